// A hover or pin on the role-insights panel moves the focus of the web view on show in place: the
// panel is not rebuilt, the all-stats dock keeps its scroll area and shows the focused stat, the
// performance view keeps its web and role card and shows the stat's card.
#include "data/data_test_support.h"
#include "test_registry.h"

#include "core/utils/clock.h"
#include "core/json/json_read.h"
#include "data/models/role_insights/role_insights_payload.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/role_insights/ri_mini_goals.h"
#include "presentation/widgets/role_insights/ri_radar_layer.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/role_insights_all_stats_view.h"
#include "presentation/widgets/role_insights/role_insights_panel.h"
#include "presentation/widgets/role_insights/role_insights_perf_view.h"
#include "presentation/widgets/role_insights/role_insights_radar.h"

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <cstdlib>

namespace {
// Events handled in one turn may post more, hence several turns. Deferred deletes are sent by type
// because a widget given to deleteLater() would otherwise wait for an event loop, and findChild
// would still find it.
void pump(int turns = 6) {
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

// Gives the panel a real opener to call while doing nothing with the request, so no explorer opens
// during a test.
class NullOpenerRiPanelFocus : public RiBenchmarkOpener {
public:
    void openBenchmarkExplorer(QWidget*, const RiBenchmarkRequest&) override {}
};

// Each call parses the fixture again and returns a new object with equal values.
// dockInPlaceLooksLikeARebuiltOne relies on that to hand the panel new data that must look the
// same.
std::shared_ptr<const RoleInsightsData> fiveRolesRiPanelFocus() {
    const Json j = Json::parse(fixtureText(QStringLiteral("role_insights/five_roles.json")));
    return std::make_shared<const RoleInsightsData>(RoleInsightsPayload::parse(j.at("payload"), j.at("insights")));
}

struct HostRiPanelFocus {
    QWidget window;
    NullOpenerRiPanelFocus opener;
    RoleInsightsPanel* panel = nullptr;
    explicit HostRiPanelFocus(RiViewMode mode) {
        window.resize(1440, 900);
        panel = new RoleInsightsPanel(RoleInsightsPanelInputs{fiveRolesRiPanelFocus(), std::nullopt, false, 1200}, &window, &opener);
        // No layout sizes the panel, so its height is asked for at 1200, the same number its
        // inputs carry.
        panel->setGeometry(0, 0, 1200, panel->heightForWidth(1200));
        window.show();
        panel->setRole(RiRole::carry);
        panel->setMode(mode);
        // Settles the work that the role and mode changes left, so counts and pointers a test
        // reads next are a baseline from before any focus.
        pump();
    }
};

QImage layerImage(RiWebLayerView* layer) { return layer->grab().toImage(); }

// The largest difference of any channel between two pictures of the same size (256 when the sizes
// differ).
int largestDifference(const QImage& a, const QImage& b) {
    // Channels run from 0 to 255, so 256 can't be mistaken for a real difference.
    if (a.size() != b.size()) return 256;
    // Both pictures are brought to one 32-bit format first; only then may a scan line be read as
    // an array of QRgb, and equal pixels compare equal whatever format the grab returned.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c)
            largest = std::max({largest, std::abs(qRed(p[c]) - qRed(q[c])), std::abs(qGreen(p[c]) - qGreen(q[c])),
                                std::abs(qBlue(p[c]) - qBlue(q[c])), std::abs(qAlpha(p[c]) - qAlpha(q[c]))});
    }
    return largest;
}

// Looks the label up afresh on each call, as a focus change may replace what the dock holds. A
// dock without a label yields an empty string, so a comparison fails with a message instead of
// following a null pointer.
QString dockLabel(RoleInsightsAllStatsView* view) {
    auto* label = view->dock()->findChild<KitText*>(QStringLiteral("dock-label"));
    return label ? label->text() : QString();
}
}  // namespace

class RiPanelFocusTest : public QObject {
    Q_OBJECT
private slots:
    void allStatsFocusMovesInPlace_data() {
        QTest::addColumn<bool>("byPin");
        QTest::newRow("hover") << false;
        QTest::newRow("pin") << true;
    }
    // Runs once by hover and once by pin. It takes the view, scroll area and rebuild count before
    // any focus, then compares them again after the first focus and once the focus is gone.
    void allStatsFocusMovesInPlace() {
        QFETCH(bool, byPin);
        // Declared before the host, so it is destroyed after it. The hover's clearing delay passes
        // by advancing this clock, not by waiting.
        ManualClock clock;
        HostRiPanelFocus host(RiViewMode::allStats);
        RoleInsightsPanel* panel = host.panel;
        RoleInsightsAllStatsView* view = panel->allStatsView();
        QVERIFY(view);
        // The list is taken once and read again after later focus changes, so the test also
        // depends on the chips not being made anew. Three are needed because indexes 1 and 2 are
        // used.
        const QList<StatRailChip*> chips = view->chips();
        QVERIFY(chips.size() >= 3);
        // A QPointer turns null when its widget is deleted, so the last check proves that this
        // very scroll area lived on; a bare address could match a new one.
        const QPointer<QScrollArea> scroll = view->dockScroll();
        QVERIFY(scroll);
        // The summary is what the dock holds without a focus; its absence and return below mark
        // the focus coming and going.
        QVERIFY(view->dock()->findChild<KitText*>(QStringLiteral("dock-summary")));
        const int rebuilds = panel->rebuildCount();

        const RiStat first = chips[1]->stat();
        if (byPin) panel->setPin(first.key);
        else panel->setHover(first.key);
        pump();
        QCOMPARE(panel->rebuildCount(), rebuilds);
        QCOMPARE(panel->allStatsView(), view);
        QCOMPARE(view->dockScroll(), scroll.data());
        QCOMPARE(dockLabel(view), first.label);
        QVERIFY(!view->dock()->findChild<KitText*>(QStringLiteral("dock-summary")));
        QCOMPARE(view->radar()->focusKey(), std::optional<QString>(first.key));
        // Only a pin selects the chip; a hover leaves it unselected, so the expected value is
        // byPin itself.
        QCOMPARE(chips[1]->chip()->chipConfig().selected, byPin);

        // On to the next stat, then away: a hover clears after the delay, a pin stays.
        const RiStat second = chips[2]->stat();
        if (byPin) panel->setPin(second.key);
        else panel->setHover(second.key);
        pump();
        QCOMPARE(dockLabel(view), second.label);
        // After a second pin the first chip must have let go of its selection; in the hover row it
        // was not selected to begin with.
        QVERIFY(!chips[1]->chip()->chipConfig().selected);
        QCOMPARE(chips[2]->chip()->chipConfig().selected, byPin);
        if (!byPin) {
            panel->setHover(std::nullopt);
            // Ending a hover only starts the delay, so the clock moves by exactly that much.
            // clearPin() in the other branch needs no clock.
            clock.advance(RoleInsightsPanel::kHoverClearMs);
        } else {
            panel->clearPin();
        }
        pump();
        QVERIFY(view->dock()->findChild<KitText*>(QStringLiteral("dock-summary")));
        QCOMPARE(view->radar()->focusKey(), std::nullopt);
        QCOMPARE(panel->rebuildCount(), rebuilds);
        QCOMPARE(view->dockScroll(), scroll.data());
        QVERIFY(scroll);
    }

    // The dock a moved focus shows is the one a rebuild makes for the same focus.
    void dockInPlaceLooksLikeARebuiltOne() {
        HostRiPanelFocus host(RiViewMode::allStats);
        RoleInsightsPanel* panel = host.panel;
        RoleInsightsAllStatsView* view = panel->allStatsView();
        const QString key = view->chips()[0]->stat().key;
        panel->setPin(key);
        pump();
        // Read after the pin has settled, so the one extra build expected below can come only from
        // setInputs().
        const int builds = view->dockBuilds();
        const QImage moved = view->dock()->grab().toImage();
        // New data of the same values: a rebuild, which makes the dock's content again.
        panel->setInputs(RoleInsightsPanelInputs{fiveRolesRiPanelFocus(), std::nullopt, false, 1200});
        pump();
        QCOMPARE(panel->allStatsView(), view);
        QCOMPARE(view->dockBuilds(), builds + 1);
        QCOMPARE(view->dock()->grab().toImage(), moved);
    }

    // A focus change paints only the stats it dims or lights again; the layers end up as a web
    // painted whole with that focus.
    void webFocusInPartPaintsLikeAWhole() {
        // Copied by value: the shared pointer is a temporary that ends with this statement, and a
        // reference into it would dangle.
        const std::vector<RiStat> stats = fiveRolesRiPanelFocus()->sheetFor(RiRole::carry)->stats;
        QVERIFY(stats.size() >= 6);
        RoleInsightsRadar moving;
        moving.resize(480, 480);
        moving.setWeb(stats, 480, 1.0, std::nullopt);
        moving.show();
        QVERIFY(QTest::qWaitForWindowExposed(&moving));
        // These first grabs paint both layers whole without a focus, which gives the steps below a
        // finished picture to change in part.
        layerImage(moving.wheelLayer());
        layerImage(moving.playerLayer());
        // The last move but one lights a stat across the web from the one it dims.
        const std::optional<QString> steps[] = {stats[0].key, stats[2].key, stats[2 + stats.size() / 2].key, std::nullopt};
        for (const std::optional<QString>& focus : steps) {
            moving.setFocusKey(focus);
            // Made anew for each step with the focus already set, so its first grab has no earlier
            // picture to build on. It need not be shown, as grab() renders hidden widgets too.
            RoleInsightsRadar whole;
            whole.resize(480, 480);
            whole.setWeb(stats, 480, 1.0, focus);
            QCOMPARE(largestDifference(layerImage(moving.wheelLayer()), layerImage(whole.wheelLayer())), 0);
            QCOMPARE(largestDifference(layerImage(moving.playerLayer()), layerImage(whole.playerLayer())), 0);
        }
        // Four steps, four focus changes, four partial renders. A full repaint would pass the
        // pixel comparison but leave this count short.
        QCOMPARE(moving.wheelLayer()->partialRenderCount(), 4);
        QCOMPARE(moving.playerLayer()->partialRenderCount(), 4);
    }

    // The same for the performance web.
    void perfWebFocusInPartPaintsLikeAWhole() {
        const std::vector<RiPerfStatGroup> groups = riPerfStatGroups(RiRole::carry, fiveRolesRiPanelFocus()->sheetFor(RiRole::carry)->stats);
        std::vector<RiStat> flat;
        // Lines the stats up group after group; this flat list and the groups are handed to
        // setWeb() together.
        for (const auto& [group, stats] : groups) flat.insert(flat.end(), stats.begin(), stats.end());
        QVERIFY(flat.size() >= 6);
        RiPerfWebStack moving;
        moving.resize(480, 480);
        moving.setWeb(flat, groups, 480, 1.0, std::nullopt);
        moving.show();
        QVERIFY(QTest::qWaitForWindowExposed(&moving));
        layerImage(moving.wheel());
        layerImage(moving.player());
        // Starts with two neighbours and then jumps half the list: with six stats the indexes are
        // 1, 0 and 3. At least six keeps all three distinct, so every step really moves the focus.
        const std::optional<QString> steps[] = {flat[1].key, flat[0].key, flat[flat.size() / 2].key, std::nullopt};
        for (const std::optional<QString>& focus : steps) {
            moving.setFocusKey(focus);
            RiPerfWebStack whole;
            whole.resize(480, 480);
            whole.setWeb(flat, groups, 480, 1.0, focus);
            QCOMPARE(largestDifference(layerImage(moving.wheel()), layerImage(whole.wheel())), 0);
            QCOMPARE(largestDifference(layerImage(moving.player()), layerImage(whole.player())), 0);
        }
        // The partial count is checked for the wheel alone; the player layer is held to its
        // pixels.
        QCOMPARE(moving.wheel()->partialRenderCount(), 4);
    }

    void perfFocusMovesInPlace() {
        ManualClock clock;
        HostRiPanelFocus host(RiViewMode::performance);
        RoleInsightsPanel* panel = host.panel;
        RoleInsightsPerfView* view = panel->perfView();
        QVERIFY(view);
        QVERIFY(view->flat().size() >= 2);
        const QPointer<RiPerfWebStack> web = view->webStack();
        const QPointer<QWidget> side = view->config().side.data();
        const int rebuilds = panel->rebuildCount();
        const QString a = view->flat()[0].key, b = view->flat()[1].key;

        // With a pinned and b hovered the hover wins: the focused key and the card are b, and the
        // card isn't marked pinned because the pin belongs to a.
        panel->setPin(a);
        panel->setHover(b);
        pump();
        QCOMPARE(panel->rebuildCount(), rebuilds);
        QCOMPARE(panel->perfView(), view);
        QCOMPARE(view->webStack(), web.data());
        QCOMPARE(view->config().side.data(), side.data());
        QCOMPARE(view->config().focusedKey, std::optional<QString>(b));
        QVERIFY(view->detailCard());
        QCOMPARE(view->detailCard()->focus().stat.key, b);
        QVERIFY(!view->detailCard()->isPinned());

        // Leaving the hovered stat returns to the pinned one after the delay, its card marked pinned.
        panel->setHover(std::nullopt);
        clock.advance(RoleInsightsPanel::kHoverClearMs);
        pump();
        QVERIFY(view->detailCard());
        QCOMPARE(view->detailCard()->focus().stat.key, a);
        QVERIFY(view->detailCard()->isPinned());
        QCOMPARE(panel->rebuildCount(), rebuilds);
        QCOMPARE(view->webStack(), web.data());

        // A rebuild after the moved focus leaves the one card of the focused stat.
        panel->setPanelWidth(1300);
        pump();
        // findChildren() also returns hidden cards, so only visible ones count. A card left over
        // from the earlier focus would make it 2.
        int shown = 0;
        for (RiPerfDetailCard* card : view->findChildren<RiPerfDetailCard*>())
            if (card->isVisible()) ++shown;
        QCOMPARE(shown, 1);
        QCOMPARE(view->detailCard()->focus().stat.key, a);
    }
};

VEXARIN_TEST(RiPanelFocusTest)
#include "tst_ri_panel_focus.moc"
