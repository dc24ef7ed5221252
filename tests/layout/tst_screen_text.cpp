// Each screen below, at the two common laptop sizes, shows each of its texts whole: nothing elided,
// cut by its box or by the boxes around it, broken inside a word or shrunk to a different size to
// fit. The routed screens are reached through the app's routes inside the real main layout, with the
// sandbox's sample player on the fakes; the rest are laid out at the width the main layout gives a
// page.
#include "layout_world.h"
#include "../providers/provider_test_env.h"
#include "laptop_sizes.h"
#include "sandbox_sample_data.h"
#include "test_registry.h"
#include "text_audit.h"

#include "data/models/callouts/callout_rules.h"
#include "presentation/screens/main_layout/main_layout_screen.h"
#include "presentation/screens/settings/settings_screen.h"
#include "presentation/widgets/pga/debrief/pga_debrief_view.h"
#include "presentation/widgets/pga/scorecard/pga_scorecard_view.h"
#include "presentation/widgets/callouts/rules/conditional_rule_dialog.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/settings/role_hotkeys.h"
#include "ui/theme/ui_scale.h"

#include <QFile>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
Json fixtureJson(const QString& path) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/") + path);
    if (!f.open(QIODevice::ReadOnly)) qFatal("no fixture %s", qPrintable(path));
    return Json::parse(f.readAll().toStdString());
}

PGADetailsModel analysis(const char* role) { return PGADetailsModel::fromJson(fixtureJson(QStringLiteral("pga/analysis_%1.json").arg(QLatin1String(role)))); }

// A window of the given size with the scale shell the app installs, whose page column sits where
// the main layout puts a page: inside its gutters, plus the analysis page's own side margins.
struct PageWindow {
    QWidget window;
    QWidget* page = nullptr;
    QVBoxLayout* column = nullptr;
    explicit PageWindow(QSize size, double sideMargin = 0) {
        window.resize(size);
        AppScaleShell::install(&window);
        auto* outer = new QVBoxLayout(&window);
        page = new QWidget;
        page->setObjectName(QStringLiteral("page"));
        column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(page);
        outer->addWidget(scroll);
        watchUiScale(&window, [outer, sideMargin, this](const UiMetrics& m) {
            const int side = MainLayoutPageArea::gutterFor(&window) + qRound(sideMargin * m.zoom);
            outer->setContentsMargins(side, 0, side, 0);
        });
    }
    void show() {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    template <class T>
    T* shown(const QString& name = {}) const {
        for (T* t : window.findChildren<T*>(name))
            if (t->isVisible()) return t;
        return nullptr;
    }
    // Waits until nothing is cut (layouts and entrances come to rest), else answers what still is.
    QStringList restingOffenders() {
        QStringList seen;
        settle([&] {
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            seen = text_audit::offenders(&window);
            return seen.isEmpty();
        }, 3000);
        return seen;
    }
};

QString listed(const QStringList& offenders) { return QStringLiteral("\n  ") + offenders.join(QStringLiteral("\n  ")); }
}  // namespace

class ScreenTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        setConsoleEcho(false);
        // Entrances run to their end at once, so what is audited is the layout at rest.
        setReduceMotion(true);
    }
    void cleanup() { setReduceMotion(false); }

    void screensShowTheirTextWhole_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("screen");
        for (const QSize size : {QSize(1440, 900), QSize(1280, 800)}) {
            const QByteArray at = QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
            for (const char* screen : {"debrief carry", "debrief hard support", "debrief soft support", "scorecard carry", "scorecard hard support",
                                       "settings", "conditional rule dialog", "hotkey dialog"})
                QTest::newRow((QByteArray(screen) + " " + at).constData()) << size << QString::fromLatin1(screen);
        }
    }
    void screensShowTheirTextWhole() {
        QFETCH(QSize, size);
        QFETCH(QString, screen);
        const bool analysisPage = screen.startsWith(QLatin1String("debrief")) || screen.startsWith(QLatin1String("scorecard"));
        PageWindow w(size, analysisPage ? 32 : 0);
        if (screen == QLatin1String("debrief carry")) w.column->addWidget(new PgaDebriefView(analysis("carry")));
        else if (screen == QLatin1String("debrief hard support")) w.column->addWidget(new PgaDebriefView(analysis("hard_support")));
        else if (screen == QLatin1String("debrief soft support")) w.column->addWidget(new PgaDebriefView(analysis("soft_support")));
        else if (screen == QLatin1String("scorecard carry")) w.column->addWidget(new PgaScorecardView(analysis("carry")));
        else if (screen == QLatin1String("scorecard hard support")) w.column->addWidget(new PgaScorecardView(analysis("hard_support")));
        else if (screen == QLatin1String("settings")) w.column->addWidget(new SettingsScreen(SettingsScreenDeps{}));
        w.show();
        if (screen == QLatin1String("conditional rule dialog")) {
            const CalloutRulesState rules = CalloutRulesState::fromJson(fixtureJson(QStringLiteral("callouts/rules_document.json")));
            auto* dialog = new ConditionalRuleDialog(rules.factCatalog, std::nullopt, {QStringLiteral("chime"), QStringLiteral("quiet_gate")},
                                                     [](std::optional<ConditionalRuleRecord>) {});
            dialog->setTimesPerMatch(3);
            dialog->setAdvancedOpen(true);
            QVERIFY(OverlayHost::of(&w.window)->showDialog(dialog));
        } else if (screen == QLatin1String("hotkey dialog")) {
            auto* dialog = new HotkeyCaptureDialog(QStringLiteral("4"), QStringLiteral("Soft Support"), nullptr);
            QVERIFY(OverlayHost::of(&w.window)->showDialog(dialog));
        }
        const QStringList offenders = w.restingOffenders();
        QVERIFY2(offenders.isEmpty(), qPrintable(listed(offenders)));
    }

    void routedScreensShowTheirTextWhole_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("loaded");  // a part shown once the screen has its data
        for (const QSize size : {QSize(1440, 900), QSize(1280, 800)}) {
            const QByteArray at = " " + QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
            QTest::newRow("game analysis" + at) << size << "/game-analysis" << "ga-row-net-worth";
            QTest::newRow("settings" + at) << size << "/settings" << "settings-voice-group";
        }
    }
    void routedScreensShowTheirTextWhole() {
        QFETCH(QSize, size);
        QFETCH(QString, route);
        QFETCH(QString, loaded);
        LayoutWorld w;
        const SandboxSampleData sample;
        sample.install(w.env.backend);
        // The app's window carries the scale shell, which also tells the responsive layouts its size.
        AppScaleShell::install(&w.window);
        w.window.resize(size);
        // Signed in, the app opens on the profile page, which loads the player's statistics that
        // the other pages show too; only then does the player go on.
        QVERIFY(w.ready(14, QStringLiteral("/performance-profile")));
        QVERIFY2(settle([&] { return w.performance.stats().has_value(); }), "the player's statistics never loaded");
        w.router->go(route);
        QVERIFY2(settle([&] {
                     for (QWidget* part : w.window.findChildren<QWidget*>(loaded))
                         if (text_audit::isShown(part)) return true;
                     return false;
                 }),
                 qPrintable(loaded + QStringLiteral(" never showed on ") + w.location()));
        QStringList seen;
        settle([&] {
            w.frames(3);
            seen = text_audit::offenders(&w.window);
            return seen.isEmpty();
        }, 3000);
        QVERIFY2(seen.isEmpty(), qPrintable(listed(seen)));
    }

    // The hero strip's thirds are narrow on a laptop: the score line is drawn whole (scaled down
    // when it must be) and a long hero name keeps a readable size.
    void heroStripFitsItsThirds_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("role");
        for (const QSize size : {QSize(1440, 900), QSize(1280, 800)}) {
            const QByteArray at = QByteArray::number(size.width());
            QTest::newRow("carry " + at) << size << "carry";
            QTest::newRow("hard support " + at) << size << "hard_support";
        }
    }
    void heroStripFitsItsThirds() {
        QFETCH(QSize, size);
        QFETCH(QString, role);
        PageWindow w(size, 32);
        w.column->addWidget(new PgaDebriefView(analysis(role.toLatin1().constData())));
        w.show();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        auto* kda = w.shown<PgaRunsLine>(QStringLiteral("debrief-kda"));
        auto* hero = w.shown<KitText>(QStringLiteral("debrief-hero-name"));
        QVERIFY(kda && hero);
        QVERIFY2(kda->drawnSize().width() <= kda->width() + text_audit::kSlack,
                 qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3").arg(kda->plainText()).arg(kda->drawnSize().width()).arg(kda->width())));
        QVERIFY2(kda->fitScale() >= text_audit::kMinFitScale, qPrintable(QString::number(kda->fitScale())));
        const KitTextLayout name = hero->currentLayout();
        QVERIFY2(name.fitScale >= text_audit::kMinFitScale, qPrintable(hero->text() + QStringLiteral(" at ") + QString::number(name.fitScale)));
        QVERIFY(!name.elided);
    }
};

VEXARIN_TEST(ScreenTextTest)
#include "tst_screen_text.moc"
