// The main layout's pages, with the sandbox's sample player, keep the application's style: no style
// sheet on a container reaches the widgets of a page. A sheet applies to every descendant of the
// widget that carries it, and each of them is then polished and drawn through Qt's style-sheet
// style; only leaf controls (a scroll bar, an editor, a button) may carry one.
#include "layout_world.h"
#include "sandbox_sample_data.h"
#include "test_registry.h"

#include "presentation/providers/coach_callouts_provider.h"
#include "ui/theme/ui_scale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

namespace {
bool isLeafControl(const QWidget* w) {
    return qobject_cast<const QScrollBar*>(w) || qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w);
}

QString nameOf(const QWidget* w) {
    return QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
}

// Every widget under root drawn through another style than the application's, unless a leaf
// control's own sheet put it there; each named with the widget whose sheet reaches it.
QStringList cascaded(const QWidget* root) {
    QStringList found;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (w->style() == QApplication::style()) continue;
        const QWidget* carrier = w;
        while (carrier && carrier->styleSheet().isEmpty()) carrier = carrier->parentWidget();
        if (carrier && isLeafControl(carrier)) continue;
        found << nameOf(w) + QStringLiteral(" under ") + (carrier ? nameOf(carrier) : QStringLiteral("no sheet"));
        if (found.size() == 8) break;  // enough to name the carrier
    }
    return found;
}
}  // namespace

class PageStylesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void pagesKeepTheApplicationStyle_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("profile tab") << "/performance-profile" << "role-insights-panel";
        QTest::newRow("game analysis") << "/game-analysis" << "ga-row-net-worth";
        QTest::newRow("goals") << "/goals" << "goal-setting-card";
        QTest::newRow("call-outs") << "/settings/coach-callouts" << "callout-time-stepper";
        QTest::newRow("session") << "/session" << "session-summary";
        QTest::newRow("profile") << "/profile" << "profile-account";
        QTest::newRow("settings") << "/settings" << "settings-account-group";
    }
    void pagesKeepTheApplicationStyle() {
        QFETCH(QString, route);
        QFETCH(QString, loaded);
        LayoutWorld w;
        const SandboxSampleData sample;
        sample.install(w.env.backend);
        if (!sample.coachCalloutCatalogPath().isEmpty()) w.coach.behave("FAKE_COACH_CALLOUT_CATALOG", sample.coachCalloutCatalogPath().toLocal8Bit());
        AppScaleShell::install(&w.window);
        QVERIFY(w.ready(14, QStringLiteral("/performance-profile")));
        QVERIFY(settle([&] { return w.performance.stats().has_value(); }));
        if (auto* callouts = w.scope.get<CoachCalloutsProvider>()) callouts->updateAuth(kApiKey);
        if (route == QLatin1String("/session")) {
            // One coached match ends the session, which brings its summary.
            Json match = Json::parse(fixtureText(QStringLiteral("game_session/match_end.json")));
            match["match_id"] = "8100000999";
            const std::string bench = statsPath("/v1/benchmark/" + std::to_string(match["session_data"]["hero_id"].get<qint64>()) + "/legend/" +
                                                match["session_data"]["role"].get<std::string>());
            w.env.backend.reply("GET", bench, FakeBackend::json(200, fixtureText(QStringLiteral("game_session/benchmark.json"))));
            w.goals.handleMatchEnded(match);
            QVERIFY(settle([&] { return w.goals.processedMatches().size() == 1; }));
            w.goals.handleSessionEnded(Json::object());
            QVERIFY(settle([&] { return w.goals.sessionSummaryReady(); }));
        }
        w.router->go(route);
        QVERIFY2(settle([&] { return w.window.findChild<QWidget*>(loaded) != nullptr; }), qPrintable(loaded));
        w.frames();
        const QStringList found = cascaded(w.layout);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("\n  "))));
    }
};

VEXARIN_TEST(PageStylesTest)
#include "tst_page_styles.moc"
