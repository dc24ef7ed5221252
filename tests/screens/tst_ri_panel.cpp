// The role-insights panel and its section: the width the page gives it, the role it starts on, the
// hover and pin the webs share, the presses that clear the pin, the measured room of the web, the
// chrome signature, the locked view and the slot of the performance screen fed by the real provider.
#include "performance/performance_test_env.h"
#include "test_registry.h"

#include "core/utils/clock.h"
#include "core/utils/icon_helpers.h"
#include "core/json/json_read.h"
#include "data/models/role_insights/role_insights_payload.h"
#include "presentation/screens/performance/performance_screen.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/role_insights/ri_chrome.h"
#include "presentation/widgets/role_insights/ri_mini_goals.h"
#include "presentation/widgets/role_insights/ri_mode_bar.h"
#include "presentation/widgets/role_insights/ri_panel_header.h"
#include "presentation/widgets/role_insights/role_insights_locked.h"
#include "presentation/widgets/role_insights/role_insights_panel.h"
#include "presentation/widgets/role_insights/role_insights_perf_view.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/role_insights_role_card.h"
#include "presentation/widgets/role_insights/role_insights_section.h"
#include "ui/theme/ui_scale.h"

#include <QScrollArea>
#include <QTest>
#include <cmath>
#include <memory>

namespace {
// Stands in for the benchmark explorer: a request is counted and nothing opens.
class NullOpener : public RiBenchmarkOpener {
public:
    void openBenchmarkExplorer(QWidget*, const RiBenchmarkRequest&) override { ++opened; }
    int opened = 0;
};

// Parses the fixture anew on each call, so a test can change its copy without touching the data of
// another.
RoleInsightsData fiveRoles() {
    const Json j = Json::parse(fixtureText(QStringLiteral("role_insights/five_roles.json")));
    return RoleInsightsPayload::parse(j.at("payload"), j.at("insights"));
}

// Moves the data into a new shared object. Two calls with equal contents give two different
// pointers, which matters wherever the panel compares the object and not its values.
std::shared_ptr<const RoleInsightsData> shared(RoleInsightsData d) { return std::make_shared<const RoleInsightsData>(std::move(d)); }

// The five-role fixture with the role-games entries replaced.
RoleInsightsData withGames(std::map<RiRole, qint64> games) {
    // Replaces the whole map of game counts and leaves the sheets as the fixture has them.
    RoleInsightsData d = fiveRoles();
    d.roleGames = std::move(games);
    return d;
}

// A window of the screen's size holding the panel (or section) at the top.
struct Host {
    QWidget window;
    NullOpener opener;
    Host() { window.resize(1440, 900); }
    // Builds the panel as a child of the window, which owns it, so the returned pointer is good as
    // long as the Host lives. The width is in the layout's own units and is turned into pixels for
    // the geometry. The pumped frames let the first build and measurement finish before a test
    // looks at the panel.
    RoleInsightsPanel* panel(std::shared_ptr<const RoleInsightsData> data, double width = 1200) {
        auto* p = new RoleInsightsPanel(RoleInsightsPanelInputs{std::move(data), std::nullopt, false, width}, &window, &opener);
        const int w = int(std::lround(UiMetrics::of(&window).px(width)));
        p->setGeometry(0, 0, w, p->heightForWidth(w));
        window.show();
        pumpFrames();
        return p;
    }
};

// The first stat keys of the panel's performance web.
QStringList webKeys(RoleInsightsPanel* panel, int n) {
    // Takes the stats in the order of the web's flat list and stops after n. A shorter web gives
    // fewer keys, so tests that index the result rely on the fixture having enough.
    QStringList out;
    for (const RiStat& s : panel->perfView()->flat()) {
        if (out.size() == n) break;
        out << s.key;
    }
    return out;
}
}  // namespace

class RiPanelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { runTask(RankIconHelper::initialize()); }

    void sectionClampsTheOfferedWidth_data() {
        QTest::addColumn<double>("offered");
        QTest::addColumn<double>("expected");
        // 900 is the least width the panel takes. The offered 700 is raised to it, while 1200 and
        // 2000 pass through unchanged.
        QTest::newRow("narrow") << 700.0 << 900.0;
        QTest::newRow("within") << 1200.0 << 1200.0;
        QTest::newRow("wide") << 2000.0 << 2000.0;
    }
    void sectionClampsTheOfferedWidth() {
        QFETCH(double, offered);
        QFETCH(double, expected);
        QWidget window;
        window.resize(1440, 900);
        NullOpener opener;
        auto* section = new RoleInsightsSection(shared(fiveRoles()), std::nullopt, false, &window, &opener);
        // Pixels per layout unit. The widths in the table and panelWidth() are in layout units,
        // the widget geometry in pixels, so the two are compared through this factor.
        const double u = UiMetrics::of(&window).px(1.0);
        section->setGeometry(0, 0, int(std::lround(offered * u)), 1000);
        window.show();
        pumpFrames();
        QVERIFY(section->panel());
        QVERIFY(!section->notice());
        QCOMPARE(section->panel()->panelWidth(), expected);
        QCOMPARE(section->panel()->width(), int(std::lround(expected * u)));
        // Centred in what the page offers.
        QCOMPARE(section->panel()->x(), (section->width() - section->panel()->width()) / 2);
        QVERIFY(section->panel()->height() >= int(std::lround(RoleInsightsPanel::kMinHeight * u)));
    }

    void sectionWithoutDataShowsTheNotice() {
        QWidget window;
        window.resize(1440, 900);
        auto* section = new RoleInsightsSection(nullptr, std::nullopt, false, &window);
        section->setGeometry(0, 0, 1200, 600);
        window.show();
        pumpFrames();
        QVERIFY(section->notice());
        QVERIFY(!section->panel());
        // Searches the whole window, so a panel that was built but not handed out by the section
        // would be found as well.
        QVERIFY(!window.findChild<RoleInsightsPanel*>());
        // The notice has to ask for height of its own, or the page would give the section no room.
        QVERIFY(section->heightForWidth(1200) > 0);
    }

    void initialRoleByGames_data() {
        QTest::addColumn<int>("carry");
        QTest::addColumn<int>("mid");
        QTest::addColumn<int>("offlane");
        QTest::addColumn<RiRole>("expected");
        // Mid and offlane both have 12 games, and the role that comes first in the role order is
        // chosen.
        QTest::newRow("mid ties offlane, earlier wins") << 3 << 12 << 12 << RiRole::mid;
        QTest::newRow("no games") << 0 << 0 << 0 << RiRole::carry;
        QTest::newRow("offlane most") << 1 << 2 << 9 << RiRole::offlane;
    }
    void initialRoleByGames() {
        QFETCH(int, carry);
        QFETCH(int, mid);
        QFETCH(int, offlane);
        QFETCH(RiRole, expected);
        std::map<RiRole, qint64> games;
        // A count of zero adds no entry, so the "no games" row works with an empty map and not
        // with a map of zeros.
        if (carry) games[RiRole::carry] = carry;
        if (mid) games[RiRole::mid] = mid;
        if (offlane) games[RiRole::offlane] = offlane;
        Host host;
        RoleInsightsPanel* panel = host.panel(shared(withGames(games)));
        QCOMPARE(panel->role(), expected);
        // The static function must pick the same role without a panel, so the rule can be used
        // before one is built.
        QCOMPARE(RoleInsightsPanel::initialRoleFor(withGames(games)), expected);
        // Later data never moves the selection.
        panel->setInputs(RoleInsightsPanelInputs{shared(withGames({{RiRole::hardSupport, 40}})), std::nullopt, false, 1200});
        pumpFrames();
        QCOMPARE(panel->role(), expected);
        QCOMPARE(panel->header()->role(), expected);
    }

    void selectedRoleThatBecomesLockedShowsTheLockedView() {
        Host host;
        RoleInsightsPanel* panel = host.panel(shared(fiveRoles()));
        const RiRole role = panel->role();
        QVERIFY(panel->perfView());
        QVERIFY(!panel->lockedView());
        RoleInsightsData d = fiveRoles();
        // Taking away the sheet of the selected role is what locks it.
        d.sheets.erase(role);
        panel->setInputs(RoleInsightsPanelInputs{shared(d), std::nullopt, false, 1200});
        pumpFrames();
        // The panel stays on the locked role and does not jump to one that still has data. The
        // locked view replaces both the web and the mode bar, and the box that held the web is
        // hidden.
        QCOMPARE(panel->role(), role);
        QVERIFY(panel->lockedView());
        QCOMPARE(panel->lockedView()->role(), role);
        QVERIFY(!panel->perfView());
        QVERIFY(!panel->modeBar());
        QVERIFY(!panel->viewBox()->isVisible());
    }

    void choosingAgainClearsHoverAndPin_data() {
        QTest::addColumn<bool>("byRole");
        QTest::addColumn<bool>("same");
        QTest::newRow("same role") << true << true;
        QTest::newRow("other role") << true << false;
        QTest::newRow("same mode") << false << true;
        QTest::newRow("other mode") << false << false;
    }
    void choosingAgainClearsHoverAndPin() {
        QFETCH(bool, byRole);
        QFETCH(bool, same);
        // Time moves only through advance(), so the pending hover clear can't run out by itself
        // and the test sees what the choice does to it.
        ManualClock clock;
        Host host;
        RoleInsightsPanel* panel = host.panel(shared(fiveRoles()));
        // Two different keys, so the pin and the hover can be told apart and both must be cleared.
        const QStringList keys = webKeys(panel, 2);
        panel->setPin(keys[0]);
        panel->setHover(keys[1]);
        panel->setHover(std::nullopt);  // a pending clear
        QVERIFY(panel->hoverClearPending());
        // Choosing the role or mode that is already set is not a no-op: it still drops the hover,
        // the pin and the waiting clear, just as a change does.
        if (byRole) panel->setRole(same ? panel->role() : RiRole::hardSupport);
        else panel->setMode(same ? RiViewMode::performance : RiViewMode::allStats);
        QCOMPARE(panel->hoveredKey(), std::nullopt);
        QCOMPARE(panel->pinnedKey(), std::nullopt);
        QVERIFY(!panel->hoverClearPending());
        // Lets work queued by the choice run while the panel and its host still exist.
        pumpFrames();
    }

    void pinToggles() {
        Host host;
        RoleInsightsPanel* panel = host.panel(shared(fiveRoles()));
        const QStringList keys = webKeys(panel, 2);
        panel->setPin(keys[0]);
        QCOMPARE(panel->pinnedKey(), std::optional<QString>(keys[0]));
        // Another key moves the pin in one step, with no need to clear it first. The same key a
        // second time takes it off.
        panel->setPin(keys[1]);
        QCOMPARE(panel->pinnedKey(), std::optional<QString>(keys[1]));
        panel->setPin(keys[1]);
        QCOMPARE(panel->pinnedKey(), std::nullopt);
        // Nothing pinned: clearing does not rebuild.
        pumpFrames();
        // Read after the frames have run, so rebuilds queued by the pins above are already counted
        // and can't be taken for one caused by clearPin().
        const int rebuilds = panel->rebuildCount();
        panel->clearPin();
        pumpFrames();
        QCOMPARE(panel->rebuildCount(), rebuilds);
    }

    void hoverSurvivesMovesBetweenStats() {
        ManualClock clock;
        Host host;
        RoleInsightsPanel* panel = host.panel(shared(fiveRoles()));
        const QStringList keys = webKeys(panel, 2);
        panel->setHover(keys[0]);
        // Leaving a stat does not clear the hover at once but starts a delay of 90. Here the next
        // stat is entered after 50, which cancels the clear, so the new key is still there 200
        // later. This is what keeps the web from flickering as the pointer crosses a gap.
        panel->setHover(std::nullopt);
        clock.advance(50);
        panel->setHover(keys[1]);
        clock.advance(200);
        QCOMPARE(panel->hoveredKey(), std::optional<QString>(keys[1]));
        // Entering the hovered stat again only cancels the timer.
        panel->setHover(std::nullopt);
        clock.advance(40);
        panel->setHover(keys[1]);
        clock.advance(200);
        QCOMPARE(panel->hoveredKey(), std::optional<QString>(keys[1]));
        panel->setHover(std::nullopt);
        // Pins down the edge of the delay: at 89 the key is still there, and one step later, at
        // 90, it is gone.
        clock.advance(89);
        QCOMPARE(panel->hoveredKey(), std::optional<QString>(keys[1]));
        clock.advance(1);
        QCOMPARE(panel->hoveredKey(), std::nullopt);
        pumpFrames();
        // The panel's own state clears at once, while the web gets its focus from the rebuild and
        // so needs frames first.
        QCOMPARE(panel->perfView()->config().focusedKey, std::nullopt);
    }

    void hoverClearWaitsForAShownPanel() {
        ManualClock clock;
        Host host;
        RoleInsightsPanel* panel = host.panel(shared(fiveRoles()));
        const QString key = webKeys(panel, 1)[0];
        panel->setHover(key);
        panel->setHover(std::nullopt);
        // The clear comes due at 90, while the panel is hidden, and leaves the hovered key in
        // place. Code that shows a panel again must expect an old hover to be there.
        panel->hide();
        clock.advance(100);
        QCOMPARE(panel->hoveredKey(), std::optional<QString>(key));
    }

    void pressesThatClearThePin() {
        Host host;
        // A sibling of the panel and not a child of it, so a press on it does not travel through
        // the panel's own widgets.
        auto* outside = new QWidget(&host.window);
        RoleInsightsPanel* panel = host.panel(shared(fiveRoles()));
        outside->setGeometry(0, host.window.height() - 20, 20, 20);
        outside->show();
        const QString key = webKeys(panel, 1)[0];

        panel->setPin(key);
        pumpFrames();
        // The card belongs to the pinned stat and is built with the web, so the frames above have
        // to run before it can be fetched.
        RiPerfDetailCard* card = panel->perfView()->detailCard();
        QVERIFY(card);
        // A press on the detail card belongs to the pinned stat and must keep the pin. Frames are
        // pumped before the check so that a late clear would show too.
        QTest::mousePress(card, Qt::LeftButton, {}, QPoint(4, 4));
        QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(4, 4));
        pumpFrames();
        QCOMPARE(panel->pinnedKey(), std::optional<QString>(key));

        // Inside the panel where no control takes the press.
        const QPoint inside(panel->header()->width() / 2, 2);
        QTest::mousePress(panel->header(), Qt::LeftButton, {}, inside);
        QTest::mouseRelease(panel->header(), Qt::LeftButton, {}, inside);
        // No frames are pumped before this check, so the pin has to go within the handling of the
        // press itself.
        QCOMPARE(panel->pinnedKey(), std::nullopt);

        panel->setPin(key);
        pumpFrames();
        // The panel has to notice presses on widgets it does not contain, so handling its own
        // mouse events would not be enough.
        QTest::mousePress(outside, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(outside, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(panel->pinnedKey(), std::nullopt);
    }

    void measuresWithoutScrollArea() {
        Host host;
        RoleInsightsPanel* panel = host.panel(shared(fiveRoles()));
        pumpFrames();
        // With no scroll area around the panel the gap is a known zero and not an empty optional,
        // which would mean it was not measured.
        QCOMPARE(panel->viewportGap(), std::optional<double>(0.0));
        QVERIFY(panel->viewTop());
        const double u = UiMetrics::of(panel).px(1.0);
        // Measured from the top of the panel in layout units, so the pixel position is divided by
        // the factor.
        QCOMPARE(*panel->viewTop(), (panel->viewBox()->mapTo(panel, QPoint(0, 0)).y()) / u);
        // The room for the web is the window height less what lies above the web. At one pixel per
        // unit, a window of 900 and a web starting at 300 would leave 600. The next check makes
        // sure that the web was given this same value.
        QCOMPARE(*panel->availableHeight(), host.window.height() / u - *panel->viewTop());
        QCOMPARE(panel->perfView()->config().availableHeight, panel->availableHeight());
        QVERIFY(panel->appliedLayout());
        // Equal signatures mean that the last layout asked for is also the one measured, so
        // nothing is left to do.
        QCOMPARE(*panel->appliedLayout(), *panel->pendingLayout());
    }

    void measuresTheScrollViewport() {
        QScrollArea area;
        area.resize(1440, 900);
        // The page keeps its own size of 1400 by 3000 and is scrolled, where a resizable one would
        // be fitted to the viewport.
        area.setWidgetResizable(false);
        auto* page = new QWidget;
        page->resize(1400, 3000);
        NullOpener opener;
        auto* panel = new RoleInsightsPanel(RoleInsightsPanelInputs{shared(fiveRoles()), std::nullopt, false, 1200}, page, &opener);
        panel->setGeometry(0, 100, 1200, panel->heightForWidth(1200));
        // The scroll area takes ownership of the page, and with it of the panel.
        area.setWidget(page);
        area.show();
        pumpFrames(10);
        const double u = UiMetrics::of(panel).px(1.0);
        QVERIFY(panel->viewportGap());
        // Inside a scroll area the gap is what the area's frame and bars take from its height, so
        // it is worked out from the real widgets and not from a fixed number.
        QCOMPARE(*panel->viewportGap(), (area.height() - area.viewport()->height()) / u);
    }

    void windowResizeMeasuresOnceMore() {
        Host host;
        RoleInsightsPanel* panel = host.panel(shared(fiveRoles()));
        pumpFrames();
        // The counts are taken once the panel has settled. Measuring can cause a rebuild and a
        // rebuild can ask for a measurement, so the frames that follow check that the two do not
        // keep each other going.
        const int measures = panel->measureCount();
        const int rebuilds = panel->rebuildCount();
        pumpFrames();
        QCOMPARE(panel->measureCount(), measures);  // settled: nothing loops
        QCOMPARE(panel->rebuildCount(), rebuilds);
        // The width stays and the height drops from 900 to 700. The window size is part of the
        // layout signature, so this alone makes the applied layout out of date and leads to one
        // more measurement.
        host.window.resize(1440, 700);
        pumpFrames(10);
        QCOMPARE(panel->measureCount(), measures + 1);
        QCOMPARE(panel->appliedLayout()->window, QSize(1440, 700));
        // The extra measurement must not start a new round, so the count is held against ten more
        // frames.
        const int after = panel->measureCount();
        pumpFrames(10);
        QCOMPARE(panel->measureCount(), after);
    }

    void lockedRoleStopsBeforeMeasuring() {
        Host host;
        RoleInsightsData d = fiveRoles();
        d.sheets.erase(RiRole::carry);
        RoleInsightsPanel* panel = host.panel(shared(d));
        panel->setRole(RiRole::carry);
        pumpFrames();
        QVERIFY(panel->lockedView());
        const std::optional<RiPanelLayoutSignature> applied = panel->appliedLayout();
        // The applied layout may be empty or may belong to the role shown before. What it must not
        // be is one for the locked role, which has no web to measure.
        QVERIFY(!applied || applied->role != RiRole::carry);
        panel->setPin(QStringLiteral("kills"));  // any rebuild queues another look
        pumpFrames();
        QVERIFY(!panel->appliedLayout() || panel->appliedLayout()->role != RiRole::carry);
        // The layout asked for does name the locked role, so the pending and applied signatures
        // differ for as long as it is shown. Code that waits for them to match would wait in vain
        // here.
        QCOMPARE(panel->pendingLayout()->role, RiRole::carry);
    }

    void chromeSignatureEquality() {
        const RoleInsightsData a = fiveRoles();
        const RoleInsightsData b = fiveRoles();  // equal values, other lists
        // The two data sets are parsed separately, so equality has to come from the values and not
        // from shared objects.
        QCOMPARE(ChromeSignature::of(a, RiRole::carry), ChromeSignature::of(b, RiRole::carry));
        RoleInsightsData games = fiveRoles();
        // The signature is for carry, yet one more offlane game changes it, because the header's
        // tabs show the count of each role. Locking mid changes it below for the same reason: its
        // tab looks different.
        games.roleGames[RiRole::offlane] += 1;
        QVERIFY(!(ChromeSignature::of(games, RiRole::carry) == ChromeSignature::of(a, RiRole::carry)));
        RoleInsightsData locked = fiveRoles();
        locked.sheets.erase(RiRole::mid);
        QVERIFY(!(ChromeSignature::of(locked, RiRole::carry) == ChromeSignature::of(a, RiRole::carry)));
        const ChromeSignature s = ChromeSignature::of(a, RiRole::carry);
        QCOMPARE(s.roles.size(), size_t(5));
        QCOMPARE(s.header.statCount, std::optional<qsizetype>(qsizetype(a.sheetFor(RiRole::carry)->stats.size())));
        // A role without a sheet has no stat count at all, which is kept apart from a count of
        // zero.
        QCOMPARE(ChromeSignature::of(locked, RiRole::mid).header.statCount, std::nullopt);
    }

    void chromeSignatureComputedOncePerDataAndRole() {
        Host host;
        RoleInsightsPanel* panel = host.panel(shared(fiveRoles()));
        // The base for the counts below. A pin adds nothing, a new role adds one, and new inputs
        // add one more.
        const int first = panel->chromeComputations();
        panel->setPin(webKeys(panel, 1)[0]);
        pumpFrames();
        QCOMPARE(panel->chromeComputations(), first);
        panel->setRole(RiRole::offlane);
        pumpFrames();
        QCOMPARE(panel->chromeComputations(), first + 1);
        // The new data has the same values but is another object, and the signature is still
        // computed again: the saved one is tied to the data object and the role. Passing the same
        // shared object again is how a caller avoids the work.
        panel->setInputs(RoleInsightsPanelInputs{shared(fiveRoles()), std::nullopt, false, 1200});
        pumpFrames();
        QCOMPARE(panel->chromeComputations(), first + 2);
    }

    void lockedTexts_data() {
        QTest::addColumn<RiRole>("role");
        QTest::addColumn<int>("games");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<double>("meter");
        // The meter is games divided by the games needed, cut off at 1: 4 of 5 gives 0.8, 3 of 5
        // gives 0.6, and 12 of 5 would be 2.4 but shows as 1.0. The body has three forms: no
        // games, too few games with the number still missing, and enough games but no sheet.
        QTest::newRow("no games") << RiRole::softSupport << 0 << "Soft Support insights locked"
                                  << "No Soft Support games in your last 50 matches. Role insights unlock at 5 games." << 0.0;
        QTest::newRow("4 of 5") << RiRole::mid << 4 << "Mid insights locked"
                                << "4 of 5 qualifying games in your last 50 matches. Role insights unlock at 5 games, 1 more to go." << 0.8;
        QTest::newRow("3 of 5") << RiRole::carry << 3 << "Carry insights locked"
                                << "3 of 5 qualifying games in your last 50 matches. Role insights unlock at 5 games, 2 more to go." << 0.6;
        QTest::newRow("12, no sheet") << RiRole::offlane << 12 << "Offlane insights locked"
                                      << "12 Offlane games in your last 50 matches. Your Offlane statistics have not come through yet, so there are no insights to show." << 1.0;
    }
    void lockedTexts() {
        QFETCH(RiRole, role);
        QFETCH(int, games);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(double, meter);
        RoleInsightsData d = fiveRoles();
        // Fixed here because the expected texts spell out 50 and 5, so they do not depend on the
        // fixture's own numbers.
        d.window = 50;
        d.minGames = 5;
        d.roleGames[role] = games;
        // There are two ways to be locked. With 5 games or more the count no longer locks the
        // role, so its sheet has to go. Below 5 an existing sheet gets the same count, so that it
        // and roleGames agree.
        if (games >= 5) d.sheets.erase(role);  // locked by the missing sheet
        else if (d.sheets.count(role)) d.sheets[role].gamesInWindow = games;
        // Checks the set-up before any widget is built, so a wrong text below can't be blamed on
        // data that was not locked or had another count.
        QVERIFY(d.isLocked(role));
        QCOMPARE(d.gamesFor(role), qint64(games));
        Host host;
        RoleInsightsPanel* panel = host.panel(shared(d));
        panel->setRole(role);
        pumpFrames();
        RoleInsightsLocked* locked = panel->lockedView();
        QVERIFY(locked);
        QCOMPARE(locked->title()->text(), title);
        QCOMPARE(locked->body()->text(), body);
        QCOMPARE(locked->meter()->clampedValue(), meter);
        QVERIFY(locked->height() >= int(std::lround(UiMetrics::of(locked).px(RoleInsightsLocked::kMinHeight))));
        // Both limits are in layout units and are rounded to pixels here. The body text must wrap
        // at its greatest width even though the panel is much wider.
        QVERIFY(locked->body()->width() <= int(std::lround(UiMetrics::of(locked).px(RoleInsightsLocked::kBodyMaxWidth))));
    }

    void headerTabsAndPlayerLine() {
        RoleInsightsData d = fiveRoles();
        // The sheets stay while the counts go, so the tabs below show 0 games for roles that still
        // have data.
        d.roleGames.clear();
        d.rankName.clear();
        d.playerName = QStringLiteral("Tessel");
        QWidget window;
        window.resize(1440, 900);
        // Starts on a role other than the one tapped later, so the callback must have run for the
        // last check to pass.
        RiRole tapped = RiRole::carry;
        auto* header = new RiPanelHeader(shared(d), RiRole::mid, [&](RiRole r) { tapped = r; }, &window);
        header->setGeometry(0, 0, 1200, header->heightForWidth(1200));
        window.show();
        pumpFrames();
        // The name is put in capitals, and with no rank the line ends after the separator and its
        // blank.
        QCOMPARE(RiPanelHeader::playerLineText(d), QStringLiteral("TESSEL · "));
        QCOMPARE(header->playerLine()->text(), QStringLiteral("TESSEL · "));
        QCOMPARE(header->heading()->shownEyebrow(), QStringLiteral("PROFILE · 50-GAME WINDOW"));
        QStringList labels;
        for (RoleTab* t : header->tabs()) labels << t->tabConfig().label;
        QCOMPARE(labels, (QStringList{"Carry · 0", "Mid · 0", "Offlane · 0", "Soft Support · 0", "Hard Support · 0"}));
        // The tabs follow the role order, so mid is at index 1, counted from zero.
        QCOMPARE(header->relay()->selectedIndex(), std::optional<int>(1));
        QVERIFY(header->tabs()[1]->tabConfig().selected);
        // A locked tab still answers.
        d.sheets.erase(RiRole::offlane);
        // New inputs go to the existing header, whose tabs must take on the changed lock state.
        header->setInputs(shared(d), RiRole::mid);
        QVERIFY(header->tabs()[2]->tabConfig().locked);
        // Calls the tab's handler directly. A locked tab has to pass on its role as the others do,
        // because that is how the user reaches the locked view.
        header->tabs()[2]->tabConfig().onTap();
        QCOMPARE(tapped, RiRole::offlane);
    }

    void modeBarDirection() {
        const RoleInsightsData d = fiveRoles();
        const RiRoleSheet& sheet = *d.sheetFor(RiRole::carry);
        RiModeBar bar(RiViewMode::performance, sheet, {});
        // Before any change of mode the direction counts as forward.
        QVERIFY(bar.movingForward());
        QCOMPARE(bar.chips()[0]->chipConfig().label, QStringLiteral("Performance · %1").arg(sheet.perfStats.size()));
        QCOMPARE(bar.chips()[1]->chipConfig().label, QStringLiteral("All stats · %1").arg(sheet.stats.size()));
        QCOMPARE(bar.chips()[0]->chipConfig().height, 40.0);
        bar.setInputs(RiViewMode::allStats, sheet);
        // Performance to all stats is forward and sweeps left. The way back is not forward and
        // sweeps right, so the motion matches the order of the chips.
        QVERIFY(bar.movingForward());
        QCOMPARE(bar.chips()[1]->chipConfig().direction, SweepDirection::left);
        bar.setInputs(RiViewMode::performance, sheet);
        QVERIFY(!bar.movingForward());
        QCOMPARE(bar.chips()[0]->chipConfig().direction, SweepDirection::right);
        // Setting the same mode again is not a move, so the last direction is kept and not put
        // back to forward. Otherwise a plain data update could turn a sweep around.
        bar.setInputs(RiViewMode::performance, sheet);
        QVERIFY(!bar.movingForward());
    }

    void roleCardOnlyWithGames() {
        Host host;
        RoleInsightsData d = fiveRoles();
        // Two ways for a role to have no games: a summary that counts zero, and no summary at all.
        // Both must lead to no card.
        d.summaries[RiRole::mid].games = 0;
        d.summaries.erase(RiRole::offlane);
        RoleInsightsPanel* panel = host.panel(shared(d));
        panel->setRole(RiRole::carry);
        pumpFrames();
        QVERIFY(panel->roleCard());
        // The card is handed to the performance view as its side widget, so the view must hold the
        // same object that the panel returns.
        QCOMPARE(panel->perfView()->config().side.data(), static_cast<QWidget*>(panel->roleCard()));
        for (RiRole role : {RiRole::mid, RiRole::offlane}) {
            // A locked role has no performance view, and the checks below would dereference a null
            // pointer.
            if (d.isLocked(role)) continue;
            panel->setRole(role);
            pumpFrames();
            QVERIFY(!panel->roleCard());
            QVERIFY(!panel->perfView()->config().side);
        }
    }

    // The slot of the performance screen, fed by the provider's statistics and mini goals.
    void screenSlotFollowsTheProvider_data() {
        QTest::addColumn<int>("goalsStatus");
        
        QTest::newRow("goals answered") << 200;
        QTest::newRow("goals failed") << 500;
    }
    void screenSlotFollowsTheProvider() {
        QFETCH(int, goalsStatus);
        PerfEnv env;
        env.serveStats(statsWithRoleInsights());
        // The answer is set up before signing in, so it is in place whenever the screen asks for
        // the goals.
        env.backend.reply("GET", playerPath("/minigoals"),
                          goalsStatus == 200 ? FakeBackend::json(200, fixtureText(QStringLiteral("mini_goals/mini_goals.json")))
                                             : FakeBackend::json(500, "{}"));
        // The screen is up before the statistics and the goals arrive.
        PerformanceScreen screen(PerformanceScreenDeps{&env.performance, &env.profile, &env.goals, &env.analytics});
        screen.resize(1440, 900);
        screen.show();
        pumpFrames();
        env.signIn();
        env.load();
        // Waits for either outcome. Waiting for the goals alone would not end well in the row
        // where the request fails.
        settle([&env] { return env.performance.miniGoals().has_value() || env.performance.miniGoalsMissing(); });
        pumpFrames(10);
        auto* section = screen.findChild<RoleInsightsSection*>();
        QVERIFY(section);
        QVERIFY(section->panel());
        RoleInsightsPanel* panel = section->panel();
        // The same object as the screen's and not an equal one: the slot passes on the kept data
        // without building its own.
        QCOMPARE(panel->inputs().data.get(), screen.roleInsights().get());
        // The two flags tell a failed request from goals that have not arrived yet, where both
        // would be unset.
        QCOMPARE(panel->inputs().miniGoalsFailed, goalsStatus != 200);
        QCOMPARE(panel->inputs().miniGoals.has_value(), goalsStatus == 200);
        QCOMPARE(panel->role(), RiRole::carry);
        QVERIFY(panel->perfView());
        RoleInsightsRoleCard* card = panel->roleCard();
        QVERIFY(card);
        // A failure has to reach the card as its own state, or it would go on showing that it is
        // loading. With an answer the test leaves open which of the remaining states it is, since
        // that depends on the goals in the fixture.
        if (goalsStatus != 200) QCOMPARE(card->inputs().goalsState, RiMiniGoalsState::unavailable);
        else QVERIFY(card->inputs().goalsState != RiMiniGoalsState::loading && card->inputs().goalsState != RiMiniGoalsState::unavailable);
    }
};

VEXARIN_TEST(RiPanelTest)
#include "tst_ri_panel.moc"
