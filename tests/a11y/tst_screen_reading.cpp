// Every screen reads out and shows the keyboard: built inside the real main layout with the sample
// player, each screen's accessibility tree names every control and every line of text, each Tab
// stop is a control one can see, a focused control changes pixels where a click would not, and
// toasts and dialogs tell the reader what they say.
#include "a11y_world.h"
#include "test_registry.h"

#include "data/datasources/local/auth_local_data_source.h"
#include "data/datasources/remote/auth_remote_data_source.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/widgets/app_bar/app_bar.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/pga/debrief/pga_debrief_view.h"
#include "presentation/widgets/pga/scorecard/pga_scorecard_view.h"
#include "presentation/widgets/performance/trend_analysis_chart.h"
#include "ui/theme/ui_scale.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMap>
#include <QPaintEngine>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {
using a11y_world::installAppBar;
using a11y_world::nameOf;
using a11y_world::isTabStop;
using a11y_world::shownNamed;
// A paint device that keeps only the text painted on it: what a widget's own paint event shows in
// words, whichever way it lays them out.
class TextRecorder final : public QPaintDevice {
public:
    explicit TextRecorder(QSize size) : m_size(size.expandedTo(QSize(1, 1))) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    QStringList texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return QPaintDevice::metric(m);
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& ti) override {
            if (!ti.text().trimmed().isEmpty()) texts << ti.text();
        }
        Type type() const override { return User; }
        QStringList texts;
    };
    QSize m_size;
    mutable Engine m_engine;
};

// The words w's own paint event draws, its children left out.
QString paintedText(QWidget* w) {
    TextRecorder rec(w->size());
    w->render(&rec, QPoint(), QRegion(), {});
    return rec.texts().join(QString()).trimmed();
}

struct TreeCount {
    int named = 0, unnamed = 0;
    QStringList faults;
};

// A surface the player presses: it shows the pointing hand.
bool pressable(const QWidget* w) { return w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor; }
// Roles a screen reader says nothing for: a control with one is read out as its name alone.
bool unsaid(QAccessible::Role r) { return r == QAccessible::NoRole || r == QAccessible::Client || r == QAccessible::Whitespace || r == QAccessible::UserRole; }

// Walks the tree from iface: a node for a control one can focus, or for a widget that shows text
// (a text widget's own, or words it paints itself), must have a name; a control one presses or
// focuses must have a role a reader says.
void walk(QAccessibleInterface* iface, TreeCount& c, int depth = 0) {
    if (!iface || !iface->isValid() || depth > 80) return;
    const QString name = iface->text(QAccessible::Name).trimmed();
    (name.isEmpty() ? c.unnamed : c.named)++;
    auto* w = qobject_cast<QWidget*>(iface->object());
    if (w && w->isVisible() && w->isEnabled() && (pressable(w) || isTabStop(w)) && unsaid(iface->role()))
        c.faults << nameOf(w) + " (no role: read out as \"" + name + "\" alone)";
    if (w && w->isVisible() && name.isEmpty()) {
        const auto* text = qobject_cast<KitText*>(w);
        const bool showsText = text && !text->text().trimmed().isEmpty();
        const bool editor = qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
        if (showsText || (isTabStop(w) && !editor)) c.faults << nameOf(w);
        else if (const QString painted = paintedText(w); !painted.isEmpty()) c.faults << nameOf(w) + " (paints \"" + painted.left(40) + "\")";
    }
    for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), c, depth + 1);
}

TreeCount readOut(QWidget* window) {
    TreeCount c;
    walk(QAccessible::queryAccessibleInterface(window), c);
    return c;
}

// The controls Tab visits in window, in the order it visits them.

// Window pixels around w with room for a ring just outside it.
QImage around(QWidget* window, QWidget* w) {
    const int pad = qCeil(4 * UiMetrics::of(window).zoom);
    const QRect r = QRect(w->mapTo(window, QPoint(0, 0)), w->size()).adjusted(-pad, -pad, pad, pad) & window->rect();
    return window->grab(r).toImage();
}

// Each Tab stop of scope: seen, and marked when focused from the keyboard, in the pixels of its
// window (a ring may be drawn over the control from outside it).
QStringList focusFaults(QWidget* scope) {
    QStringList faults;
    QWidget* window = scope->window();
    // A page may build or drop its rows while the events of one stop run (a table paging in as it
    // scrolls): a stop that went meanwhile is no longer on the chain.
    QList<QPointer<QWidget>> chain;
    for (QWidget* w : focus_order::tabStops(scope)) chain << w;
    for (const QPointer<QWidget>& w : std::as_const(chain)) {
        if (!w) continue;
        for (QWidget* a = w->parentWidget(); a; a = a->parentWidget())
            if (auto* sa = qobject_cast<QScrollArea*>(a)) sa->ensureWidgetVisible(w, 0, 0);
        QCoreApplication::processEvents();
        if (!w) continue;
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        if (w->width() < 2 || w->height() < 2 || !window->rect().intersects(inWindow)) {
            faults << nameOf(w) + " is a Tab stop no one can see";
            continue;
        }
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) continue;  // the caret shows
        if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
        QCoreApplication::processEvents();
        if (!w) continue;
        const QImage before = around(window, w);
        // The player has come here with the keyboard.
        focus_ring::noteKeyboardNavigation();
        w->setFocus(Qt::TabFocusReason);
        if (QApplication::focusWidget() != w) continue;  // it hands focus on to a child of its own
        const bool marked = settle([&] { return w && around(window, w) != before; }, 1500);
        if (!w) continue;
        if (!marked) faults << nameOf(w) + " shows no focus";
        w->clearFocus();
    }
    return faults;
}

PGADetailsModel analysis(const QString& role) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/analysis_%1.json").arg(role));
    if (!f.open(QIODevice::ReadOnly)) qFatal("no analysis fixture for %s", qPrintable(role));
    return PGADetailsModel::fromJson(Json::parse(f.readAll().toStdString()));
}

// Stands in for the OS keyring (an outside system).
class MemoryCredentialStore final : public SecureCredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const auto it = values.constFind(key);
        co_return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        values.remove(key);
        co_return;
    }
    QMap<QString, QString> values;
};
}  // namespace

namespace {
// The profile of the sample player in the main layout with the trend chart's range field focused,
// its first load of the trend over.
void showRangeField(LayoutWorld& w, QWidget*& field, TrendAnalysisChart*& chart) {
    const SandboxSampleData sample;
    sample.install(w.env.backend);
    QVERIFY(w.ready(14, QStringLiteral("/performance-profile")));
    QVERIFY2(settle([&] { return w.performance.stats().has_value(); }), "the player's statistics never loaded");
    w.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QVERIFY(settle([&] { return (field = a11y_world::shownNamed(&w.window, QStringLiteral("trend-range-field"))) != nullptr; }));
    chart = w.window.findChild<TrendAnalysisChart*>();
    QVERIFY(chart);
    field->setFocus(Qt::TabFocusReason);
    // The chart asks for its first range once it has been drawn; a choice is made after that.
    QVERIFY2(settle([&] { return chart->trendLoadRequested() && !w.performance.isUpdatingTrend(); }), "the chart never loaded its trend");
}

QWidget* rangeMenuOf(LayoutWorld& w) {
    for (QWidget* p : OverlayHost::of(&w.window)->popups())
        if (p->objectName() == QStringLiteral("trend-range-menu")) return p;
    return nullptr;
}

// A key where the keyboard sends it: to the focused widget.
void pressFocused(int key) {
    QWidget* at = QApplication::focusWidget();
    QVERIFY(at);
    QTest::keyClick(at, Qt::Key(key));
}
}  // namespace

class ScreenReadingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void screensReadOut_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("shows");      // a widget the loaded page shows, read once it is there
        QTest::addColumn<QString>("menuEntry");  // a profile-menu row opening a dialog, if any
        QTest::addColumn<QString>("dialog");     // the open route's content then
        QTest::newRow("profile") << "/performance-profile" << QString() << QString() << QString();
        QTest::newRow("game analysis") << "/game-analysis" << "ga-row-result" << QString() << QString();
        QTest::newRow("debrief loading") << "/postgame-game-analysis/123" << QString() << QString() << QString();
        QTest::newRow("goals") << "/goals" << QString() << QString() << QString();
        QTest::newRow("settings") << "/settings" << QString() << QString() << QString();
        QTest::newRow("call-outs") << "/settings/coach-callouts" << QString() << QString() << QString();
        QTest::newRow("log-out dialog") << "/performance-profile" << QString() << "profileMenu.entry.logout" << "sign-out-dialog";
        QTest::newRow("profile popover") << "/performance-profile" << QString() << QString() << "profileMenu.panel";
    }
    void screensReadOut() {
        QFETCH(QString, page);
        QFETCH(QString, shows);
        QFETCH(QString, menuEntry);
        QFETCH(QString, dialog);
        LayoutWorld w;
        const SandboxSampleData sample;
        const QString notShown = a11y_world::showSamplePlayer(w, sample);
        QVERIFY2(notShown.isEmpty(), qPrintable(notShown));
        w.router->go(page);
        installAppBar(w);
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        if (!shows.isEmpty()) QVERIFY2(settle([&] { return shownNamed(&w.window, shows) != nullptr; }), qPrintable(page + " never showed " + shows));
        w.frames(20);

        OverlayRoute* route = nullptr;
        QWidget* opener = nullptr;
        QImage unfocused;
        if (!dialog.isEmpty()) {
            QVERIFY(settle([&] { return (opener = shownNamed(&w.window, QStringLiteral("profile-menu-button"))) != nullptr; }));
            unfocused = around(&w.window, opener);
            opener->setFocus(Qt::TabFocusReason);
            QTest::keyClick(opener, Qt::Key_Space);
            if (!menuEntry.isEmpty()) {
                QWidget* row = nullptr;
                QVERIFY(settle([&] { return (row = shownNamed(&w.window, menuEntry)) != nullptr; }));
                row->setFocus(Qt::TabFocusReason);
                QTest::keyClick(row, Qt::Key_Return);
            }
            route = OverlayHost::of(&w.window)->topRoute();
            QVERIFY(route);
            QCOMPARE(route->content()->objectName(), dialog);
            route->finishTransition();
            w.frames(5);
            // The dialog reads out under its title.
            QAccessibleInterface* ri = QAccessible::queryAccessibleInterface(route);
            QVERIFY(ri);
            QCOMPARE(ri->role(), QAccessible::Dialog);
            QVERIFY2(!ri->text(QAccessible::Name).isEmpty(), "the dialog has no title to read out");
            // Tab never leaves it.
            const int stops = OverlayHost::of(&w.window)->focusScopeTabStops().size();
            for (int i = 0; i < stops + 2; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QVERIFY2(route->isAncestorOf(QApplication::focusWidget()), qPrintable("Tab left the dialog for " + nameOf(QApplication::focusWidget())));
            }
        }

        if (!route) {
            // Real Tab presses from the first stop go from each stop to the next one and round
            // the whole page, and Shift+Tab back: no control keeps Tab for itself, none is skipped.
            // (The stops are read again at each step: a page scrolled by the walk may hide its
            // "More below".)
            const QList<QWidget*> first = focus_order::tabStops(&w.window);
            QVERIFY(!first.isEmpty());
            first.first()->setFocus(Qt::TabFocusReason);
            QSet<QWidget*> visited{first.first()};
            for (int back = 0; back < 2; ++back) {
                for (qsizetype i = 0; i < first.size(); ++i) {
                    const QList<QWidget*> chain = focus_order::tabStops(&w.window);
                    const qsizetype at = chain.indexOf(QApplication::focusWidget());
                    QVERIFY2(at >= 0, qPrintable(nameOf(QApplication::focusWidget()) + " has focus and is no stop"));
                    QWidget* expected = chain[(at + (back ? chain.size() - 1 : 1)) % chain.size()];
                    if (back) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
                    else QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                    QVERIFY2(QApplication::focusWidget() == expected, qPrintable(QString(back ? "Shift+Tab" : "Tab") + " went to " +
                                                                               nameOf(QApplication::focusWidget()) + " instead of " + nameOf(expected)));
                    visited << expected;
                }
            }
            for (QWidget* s : first)
                QVERIFY2(visited.contains(s) || !s->isVisible(), qPrintable("Tab never reached " + nameOf(s)));
        }

        const TreeCount c = readOut(&w.window);
        qInfo("accessible nodes on %s: %d named, %d unnamed", qPrintable(QTest::currentDataTag()), c.named, c.unnamed);
        for (const QString& f : c.faults) qInfo("unnamed: %s", qPrintable(f));
        QVERIFY2(c.faults.isEmpty(), qPrintable("unnamed:\n  " + c.faults.join("\n  ")));

        const QStringList focus = focusFaults(route ? static_cast<QWidget*>(route) : &w.window);
        QVERIFY2(focus.isEmpty(), qPrintable(focus.join("; ")));

        if (route && !menuEntry.isEmpty()) {
            // Escape gives focus back to the menu's button, and it shows there as it did in the dialog.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QCOMPARE(nameOf(QApplication::focusWidget()), nameOf(opener));
            QVERIFY(focus_ring::isVisible(opener));
            QVERIFY2(settle([&] { return around(&w.window, opener) != unfocused; }, 1500), "the menu's button shows no focus");
        }
    }

    // A match's debrief and scorecard: every figure, tag and heading they paint reads out.
    void analysisReadsOut_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("role");
        for (const char* role : {"carry", "hard_support", "soft_support"}) {
            QTest::newRow((QByteArray("debrief ") + role).constData()) << "debrief" << role;
            QTest::newRow((QByteArray("scorecard ") + role).constData()) << "scorecard" << role;
        }
    }
    void analysisReadsOut() {
        QFETCH(QString, view);
        QFETCH(QString, role);
        QWidget window;
        window.resize(1440, 900);
        AppScaleShell::install(&window);
        auto* col = new QVBoxLayout(&window);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFocusPolicy(Qt::NoFocus);  // the page's own scroll, not a stop of the view
        if (view == QLatin1String("debrief")) scroll->setWidget(new PgaDebriefView(analysis(role)));
        else scroll->setWidget(new PgaScorecardView(analysis(role)));
        col->addWidget(scroll);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        const TreeCount c = readOut(&window);
        qInfo("accessible nodes on %s: %d named, %d unnamed", qPrintable(QTest::currentDataTag()), c.named, c.unnamed);
        for (const QString& f : c.faults) qInfo("unnamed: %s", qPrintable(f));
        QVERIFY2(c.faults.isEmpty(), qPrintable("unnamed:\n  " + c.faults.join("\n  ")));
    }

    void signInReadsOut() {
        auto store = std::make_shared<MemoryCredentialStore>();
        AuthProvider auth(std::make_shared<AuthRemoteDatasourceImpl>(), std::make_shared<AuthLocalDataSource>(store), &ConsentService::instance());
        auth.setUrlOpener([](QUrl, UrlLaunchMode) -> QCoro::Task<bool> { co_return false; });
        QWidget window;
        window.resize(1440, 900);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(new LoginScreen(&auth, {}));
        AppScaleShell::install(&window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

        const TreeCount c = readOut(&window);
        qInfo("accessible nodes on sign-in: %d named, %d unnamed", c.named, c.unnamed);
        QVERIFY2(c.faults.isEmpty(), qPrintable("unnamed:\n  " + c.faults.join("\n  ")));
        bool heading = false;
        std::function<void(QAccessibleInterface*)> find = [&](QAccessibleInterface* i) {
            if (!i) return;
            if (i->role() == QAccessible::Heading && i->text(QAccessible::Name).contains(QStringLiteral("Sign in"), Qt::CaseInsensitive)) heading = true;
            for (int k = 0; k < i->childCount(); ++k) find(i->child(k));
        };
        find(QAccessible::queryAccessibleInterface(&window));
        QVERIFY2(heading, "no \"Sign in\" heading");
        const QStringList focus = focusFaults(&window);
        QVERIFY2(focus.isEmpty(), qPrintable(focus.join("; ")));
    }

    // The profile's figures are on the Tab path: each card takes focus and reads as one group
    // saying its figures in words, not the bare labels one by one. (One world for every card: a
    // signed-in layout takes seconds to build.)
    void profileFiguresAreRead() {
        const QList<QPair<QString, QStringList>> pages = {
            {QStringLiteral("/performance-profile"),
             {QStringLiteral("^Rune Keeper, rank \\w.*, Last played .+, 28 matches in window\\. Vexarin coach: .+"),
              QStringLiteral("^Vexarin score \\d+\\.\\d\\d out of 10, (inconsistent|strength|area to improve), average across 28 matches"),
              QStringLiteral("^Win rate \\d+%, \\d+ wins?, \\d+ loss(es)?; current streak \\d+ (wins?|loss(es)?); average game duration \\d+ minutes \\d+ seconds$"),
              QStringLiteral("^Faction winrate over 28 matches: Radiant \\d+%, \\d+ wins?, \\d+ loss(es)?; Dire \\d+%, "),
              QStringLiteral("^Role share, Carry, most played: 8 of 28 matches\\. Win rate 37\\.5% in this role, 3 wins, 5 losses$"),
              QStringLiteral("^Top heroes by games played, 8 games: [^;]+ \\d+ wins?, \\d+ loss(es)?(; [^;]+)+$")}},
            {QStringLiteral("/profile"), {QStringLiteral("^Rune Keeper\\b")}},
        };
        LayoutWorld w;
        const SandboxSampleData sample;
        const QString notShown = a11y_world::showSamplePlayer(w, sample);
        QVERIFY2(notShown.isEmpty(), qPrintable(notShown));
        for (const auto& [page, cards] : pages) {
            w.router->go(page);
            w.frames(20);
            for (const QString& spoken : cards) {
                const QRegularExpression re(spoken);
                QStringList stops;
                QWidget* card = nullptr;
                QVERIFY2(settle([&] {
                             stops.clear();
                             for (QWidget* s : focus_order::tabStops(&w.window)) {
                                 QAccessibleInterface* i = QAccessible::queryAccessibleInterface(s);
                                 const QString name = i ? i->text(QAccessible::Name) : QString();
                                 stops << name;
                                 if (i && i->role() == QAccessible::Grouping && re.match(name).hasMatch()) card = s;
                             }
                             return card != nullptr;
                         }),
                         qPrintable(QStringLiteral("%1: no card on the Tab path reads \"%2\"; the stops read: %3").arg(page, spoken, stops.join(QStringLiteral(" | ")))));
                // Read by its name, its labels not again one by one.
                QCOMPARE(QAccessible::queryAccessibleInterface(card)->childCount(), 0);
                // A click on it does not take focus: mouse use stays as it was.
                QVERIFY(!(card->focusPolicy() & Qt::ClickFocus));
            }
        }
    }

    // The trend chart's range menu holds no focus: the arrows move in it, Enter picks, and Tab
    // closes it with focus left on its field instead of moving on behind it.
    void rangeMenuKeepsTheKeyboard() {
        LayoutWorld w;
        QWidget* field = nullptr;
        TrendAnalysisChart* chart = nullptr;
        showRangeField(w, field, chart);
        if (QTest::currentTestFailed()) return;
        auto menuOpen = [&w] { return rangeMenuOf(w) != nullptr; };
        QTest::keyClick(field, Qt::Key_Space);
        QVERIFY(menuOpen());
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(!menuOpen());
        QCOMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_Space);
        QVERIFY(menuOpen());
        QTest::keyClick(field, Qt::Key_Up);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!menuOpen());
        QCOMPARE(QApplication::focusWidget(), field);
    }

    // The range menu as a keyboard player uses it: opened from its field, the arrows move on from
    // the range shown, Enter or Space picks it and the chart asks the backend for that many
    // matches, Escape leaves without asking; once it closes the focus is back on the field.
    void rangeMenuChoosesByKeys_data() {
        QTest::addColumn<int>("openKey");
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<int>("endKey");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("Down, Down, Return") << int(Qt::Key_Down) << QList<int>{Qt::Key_Down} << int(Qt::Key_Return) << "Last 50 Games";
        QTest::newRow("Space, Up, Space") << int(Qt::Key_Space) << QList<int>{Qt::Key_Up} << int(Qt::Key_Space) << "Last 10 Games";
        QTest::newRow("Return, Down twice wraps, Enter") << int(Qt::Key_Return) << QList<int>{Qt::Key_Down, Qt::Key_Down} << int(Qt::Key_Enter)
                                                         << "Last 10 Games";
        QTest::newRow("Down, Down, Escape") << int(Qt::Key_Down) << QList<int>{Qt::Key_Down} << int(Qt::Key_Escape) << "Last 20 Games";
        QTest::newRow("Space, Return on the range shown") << int(Qt::Key_Space) << QList<int>{} << int(Qt::Key_Return) << "Last 20 Games";
    }
    void rangeMenuChoosesByKeys() {
        QFETCH(int, openKey);
        QFETCH(QList<int>, moves);
        QFETCH(int, endKey);
        QFETCH(QString, chosen);
        LayoutWorld w;
        QWidget* field = nullptr;
        TrendAnalysisChart* chart = nullptr;
        showRangeField(w, field, chart);
        if (QTest::currentTestFailed()) return;
        // The match counts the player's statistics were asked for, in order.
        auto limits = [&] {
            QList<int> out;
            for (const auto& r : w.env.backend.requests()) {
                const QUrlQuery q(QString::fromStdString(r.query));
                if (q.hasQueryItem(QStringLiteral("match_limit"))) out << q.queryItemValue(QStringLiteral("match_limit")).toInt();
            }
            return out;
        };
        const int asked = int(limits().size());
        pressFocused(openKey);
        QVERIFY2(rangeMenuOf(w), "the key did not open the menu");
        for (int key : moves) pressFocused(key);
        pressFocused(endKey);
        QVERIFY(!rangeMenuOf(w));
        QCOMPARE(QApplication::focusWidget(), field);
        QVERIFY(!QAccessible::queryAccessibleInterface(field)->state().expanded);
        QCOMPARE(chart->selectedRange(), chosen);
        if (chosen == QStringLiteral("Last 20 Games")) {
            QVERIFY(!w.performance.isUpdatingTrend());
            QCOMPARE(int(limits().size()), asked);
        } else {
            QVERIFY2(settle([&] { return limits().size() > asked && !w.performance.isUpdatingTrend(); }), "the chart never asked for the range");
            QCOMPARE(limits().mid(asked), QList<int>{chosen.mid(5, 2).toInt()});
        }
    }

    // While the range menu is open the focus is in it, as in the desktop's menus: a reader hears
    // it as a menu, each range as an item named by its label, the one shown as checked, and the
    // item the arrows are on as the focused one.
    void rangeMenuReadsAsAMenu() {
        LayoutWorld w;
        QWidget* field = nullptr;
        TrendAnalysisChart* chart = nullptr;
        showRangeField(w, field, chart);
        if (QTest::currentTestFailed()) return;
        pressFocused(Qt::Key_Down);
        QWidget* menu = rangeMenuOf(w);
        QVERIFY2(menu, "the key did not open the menu");
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus && (focus == menu || menu->isAncestorOf(focus)), qPrintable(QStringLiteral("the focus stayed on %1").arg(nameOf(focus))));
        QCOMPARE(QAccessible::queryAccessibleInterface(menu)->role(), QAccessible::PopupMenu);
        QVERIFY(QAccessible::queryAccessibleInterface(field)->state().expanded);
        const QList<QWidget*> items = menu->findChildren<QWidget*>(QStringLiteral("trend-range-item"));
        QCOMPARE(items.size(), 3);
        for (QWidget* i : items) {
            QAccessibleInterface* reads = QAccessible::queryAccessibleInterface(i);
            const QString label = i->property("label").toString();
            QCOMPARE(reads->role(), QAccessible::MenuItem);
            QCOMPARE(reads->text(QAccessible::Name), label);
            QVERIFY(reads->state().checkable);
            QCOMPARE(bool(reads->state().checked), label == QStringLiteral("Last 20 Games"));
        }
        auto focusedItems = [&] {
            QStringList at;
            for (QWidget* i : items)
                if (QAccessibleInterface* reads = QAccessible::queryAccessibleInterface(i); reads->state().focused) at << reads->text(QAccessible::Name);
            return at;
        };
        // The arrows start from the range shown.
        QCOMPARE(focusedItems(), QStringList{QStringLiteral("Last 20 Games")});
        pressFocused(Qt::Key_Down);
        QCOMPARE(focusedItems(), QStringList{QStringLiteral("Last 50 Games")});
        pressFocused(Qt::Key_Up);
        pressFocused(Qt::Key_Up);
        QCOMPARE(focusedItems(), QStringList{QStringLiteral("Last 10 Games")});
        pressFocused(Qt::Key_Escape);
        QVERIFY(!rangeMenuOf(w));
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(chart->selectedRange(), QStringLiteral("Last 20 Games"));
    }

    // Opened with the pointer and then worked with the arrows, the menu leaves its field ringed
    // when Escape closes it: the keyboard was the last input.
    void rangeMenuRingsItsFieldAfterTheArrows() {
        LayoutWorld w;
        QWidget* field = nullptr;
        TrendAnalysisChart* chart = nullptr;
        showRangeField(w, field, chart);
        if (QTest::currentTestFailed()) return;
        QTest::mouseClick(field, Qt::LeftButton);
        QVERIFY(rangeMenuOf(w));
        pressFocused(Qt::Key_Down);
        pressFocused(Qt::Key_Escape);
        QVERIFY(!rangeMenuOf(w));
        QCOMPARE(QApplication::focusWidget(), field);
        QVERIFY(focus_ring::isVisible(field));
    }

    // A toast reads out as a notification saying its text, and text built after the tree was
    // first read reads out like the rest.
    void toastIsAnnounced() {
        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(QAccessible::queryAccessibleInterface(&window));
        OverlayHost::of(&window)->showSnackBar(QStringLiteral("Copied to the clipboard"));
        auto* later = new KitText(QStringLiteral("Built later"), {}, {}, &window);
        later->show();
        QAccessibleInterface* snack = QAccessible::queryAccessibleInterface(OverlayHost::of(&window)->currentSnackBar());
        QVERIFY(snack);
        QCOMPARE(snack->role(), QAccessible::Notification);
        QCOMPARE(snack->text(QAccessible::Name), QStringLiteral("Copied to the clipboard"));
        QAccessibleInterface* text = QAccessible::queryAccessibleInterface(later);
        QCOMPARE(text->role(), QAccessible::StaticText);
        QCOMPARE(text->text(QAccessible::Name), QStringLiteral("Built later"));
    }
};

VEXARIN_TEST(ScreenReadingTest)
#include "tst_screen_reading.moc"
