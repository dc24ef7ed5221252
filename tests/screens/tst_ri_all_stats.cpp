// The all-stats view of the role-insights panel: the rail of chips by category, the dock's summary
// and focused forms, the share bar and the tick strip's fixed order, and the hover and pin it shares
// with the panel.
#include "data/data_test_support.h"
#include "test_registry.h"

#include "core/utils/clock.h"
#include "core/json/json_read.h"
#include "data/models/role_insights/role_insights_payload.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/role_insights/ri_mini_goals.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/role_insights_all_stats_view.h"
#include "presentation/widgets/role_insights/role_insights_panel.h"
#include "presentation/widgets/role_insights/role_insights_radar.h"

#include "presentation/widgets/common/overlay_host.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QtMath>

namespace {
// How long the grading bubble stays up. The test goes to one millisecond before this and then to
// the exact time, so both sides of the limit are covered.
constexpr qint64 GradingTipMs = 8000;

// Runs several turns of the event loop because handling one event can post another, such as a
// layout followed by a repaint. It does not wait for time to pass; tests that need time advance a
// ManualClock and then pump.
void pump(int turns = 6) {
    for (int i = 0; i < turns; ++i) QApplication::processEvents();
}

// A stat with fixed figures. Judged ones have 10 games with 40% good and 20% bad, which leaves 40%
// neutral. Unjudged ones have no games and no shares but keep the score of 5.5, so a test can tell
// that the view hides it. The key doubles as the label, and its first three letters make the short
// one: net_worth gives NET.
RiStat stat(const QString& key, RiCategory category, std::optional<RiVerdict> verdict, bool judged = true) {
    RiStat s;
    s.key = key;
    s.label = key;
    s.shortLabel = key.left(3).toUpper();
    s.category = category;
    s.score = 5.5;
    s.verdict = verdict;
    s.judged = judged;
    s.games = judged ? 10 : 0;
    s.goodPct = judged ? 40 : 0;
    s.badPct = judged ? 20 : 0;
    return s;
}

// One stat for each state the view tells apart: strength, to improve, inconsistent, judged without
// a verdict, and not judged at all. The order matters, as chipsFollowDataAndPin reads the last two
// by index.
std::vector<RiStat> someStats() {
    return {stat(QStringLiteral("net_worth"), RiCategory::economy, RiVerdict::strength),
            stat(QStringLiteral("gpm"), RiCategory::economy, RiVerdict::areaToImprove),
            stat(QStringLiteral("kills"), RiCategory::heroImpact, RiVerdict::inconsistent),
            stat(QStringLiteral("deaths"), RiCategory::survival, std::nullopt),
            stat(QStringLiteral("camps_stacked"), RiCategory::supportContribution, std::nullopt, false)};
}

// A window with only the all-stats view in it. Hovers and pins that the view reports are recorded
// and not fed back, so what is in focus changes only when a test passes a new config.
struct View {
    QWidget window;
    RiWebCore core;
    RoleInsightsAllStatsView* view = nullptr;
    std::vector<std::optional<QString>> hovers;
    QStringList pins;
    explicit View(std::vector<RiStat> stats, std::optional<QString> hover = std::nullopt, std::optional<QString> pin = std::nullopt) {
        window.resize(1440, 900);
        view = new RoleInsightsAllStatsView(config(std::move(stats), hover, pin), &window);
        // There is no layout in the window, so the view is given its geometry by hand: 1200 wide
        // and as high as it asks for at that width.
        view->setGeometry(0, 0, 1200, view->heightForWidth(1200));
        window.show();
        pump();
    }
    RoleInsightsAllStatsConfig config(std::vector<RiStat> stats, std::optional<QString> hover, std::optional<QString> pin) {
        RoleInsightsAllStatsConfig c;
        c.stats = std::move(stats);
        c.roleName = QStringLiteral("Carry");
        c.rubrics = RoleInsightsPanel::rubricsForRole(RiRole::carry);
        c.hoverKey = hover;
        c.pinKey = pin;
        c.onHover = [this](std::optional<QString> k) { hovers.push_back(k); };
        c.onPin = [this](const QString& k) { pins << k; };
        c.core = &core;
        return c;
    }
    // An absent text reads as an empty string, so a test for emptiness passes both when the widget
    // is missing and when it has nothing to say.
    QString dockText(const char* name) const {
        auto* t = view->dock()->findChild<KitText*>(QString::fromLatin1(name));
        return t ? t->text() : QString();
    }
    // The view must go first. Members are destroyed in reverse order, so the core and the recorded
    // lists would be gone before the window deletes its children, while the view still holds a
    // pointer to the core and callbacks that write to the lists.
    ~View() {
        delete view;
        view = nullptr;
    }
};
}  // namespace

class RiAllStatsTest : public QObject {
    Q_OBJECT
private slots:
    // A stat with a how-judged text gets the mark; a tap shows the bubble for 8 s, no longer.
    void gradingTipShowsForEightSeconds() {
        // The clock is not handed to the view. It is declared first so that it is in place before
        // the view starts a timer and is still there when the view is destroyed.
        ManualClock clock;
        std::vector<RiStat> stats = someStats();
        stats.push_back(stat(QStringLiteral("made_up_stat"), RiCategory::economy, RiVerdict::strength));
        {
            // The made-up stat is pinned and so in focus, but has no how-judged text, hence no
            // mark. The block closes this window before the real one opens.
            View unknown(stats, std::nullopt, QStringLiteral("made_up_stat"));
            QVERIFY(!unknown.view->dock()->findChild<QWidget*>(QStringLiteral("ri-grading-tip")));
        }
        View v(stats, std::nullopt, QStringLiteral("kills"));
        auto* mark = v.view->dock()->findChild<QWidget*>(QStringLiteral("ri-grading-tip"));
        QVERIFY(mark);
        QTest::mouseClick(mark, Qt::LeftButton);
        pump();
        OverlayHost* host = OverlayHost::of(&v.window);
        QCOMPARE(host->popups().size(), 1);
        QWidget* bubble = host->popups().front();
        auto* body = bubble->findChild<KitText*>(QStringLiteral("ri-grading-tip-text"));
        QVERIFY(body);
        QCOMPARE(body->text(), QStringLiteral("Judged against the benchmark median for your hero, position and rank."));
        // 7999 ms after the tap the bubble is still up, and the one millisecond added below closes
        // it.
        clock.advance(GradingTipMs - 1);
        pump();
        QCOMPARE(host->popups().size(), 1);
        clock.advance(1);
        pump();
        QVERIFY(host->popups().isEmpty());
    }

    // The bubble is painted as tall as its wrapped text: under "HOW THIS IS GRADED" every line of
    // the how-judged text shows ink, and the bubble's fill runs on below the last one.
    void gradingTipBubbleGrowsForItsWrappedText() {
        View v(someStats(), std::nullopt, QStringLiteral("kills"));
        auto* mark = v.view->dock()->findChild<QWidget*>(QStringLiteral("ri-grading-tip"));
        QVERIFY(mark);
        QTest::mouseClick(mark, Qt::LeftButton);
        pump();
        OverlayHost* host = OverlayHost::of(&v.window);
        QCOMPARE(host->popups().size(), 1);
        QWidget* bubble = host->popups().front();
        auto* body = bubble->findChild<KitText*>(QStringLiteral("ri-grading-tip-text"));
        QVERIFY(body);
        // Lays the text out again with the label's own style, options and width, to learn how many
        // lines the picture should show. With a single line the test would prove nothing about
        // growing, so at least two are required.
        const KitTextLayout wrapped = layoutKitText(body->text(), body->currentStyle(), body->options(), body->width());
        QVERIFY2(wrapped.lines.size() >= 2, "the text must wrap at the bubble's width for this check");
        // The bubble's rectangle in window coordinates. The window is grabbed, not the bubble
        // alone, so anything cut off or covered on screen is missing from the picture too.
        const QRect box(bubble->mapTo(&v.window, QPoint(0, 0)), bubble->size());
        const QImage shot = v.window.grab(box).toImage().convertToFormat(QImage::Format_ARGB32);
        const QColor fill = QColor::fromRgba(0xFF0F1725u);
        // Rows holding ink other than the fill, inside the border; runs of them are lines of text.
        const int inset = qCeil(UiMetrics::of(bubble).px(6));
        // A row has ink when one of its pixels differs from the fill by more than 60, summed over
        // the three channels. A faint edge that is 20 off in each channel adds up to 60 and does
        // not count, while 21 in each gives 63 and does.
        auto inked = [&](int y) {
            for (int x = inset; x < shot.width() - inset; ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (qAbs(c.red() - fill.red()) + qAbs(c.green() - fill.green()) + qAbs(c.blue() - fill.blue()) > 60) return true;
            }
            return false;
        };
        // Counts the changes from a plain row to an inked one, so each line of text adds one band
        // however tall it is. lastInk ends up as the lowest inked row.
        int bands = 0, lastInk = -1;
        bool in = false;
        for (int y = inset; y < shot.height() - inset; ++y) {
            const bool ink = inked(y);
            if (ink && !in) ++bands;
            if (ink) lastInk = y;
            in = ink;
        }
        // The heading is one band and each wrapped line another: a text of two lines must give
        // three. A line cut off at the bottom would be missing from the count.
        QCOMPARE(bands, 1 + int(wrapped.lines.size()));
        // Fill under the last line, then the bubble's edge.
        QVERIFY2(shot.height() - 1 - lastInk >= inset, qPrintable(QStringLiteral("%1 of %2").arg(lastInk).arg(shot.height())));
        // An exact match, without the tolerance used above: at the bottom of the inset the middle
        // of the bubble must be pure fill.
        QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() - inset).rgba(), fill.rgba());
    }

    void summaryCountsTheVerdicts() {
        View v(someStats());
        // With neither hover nor pin no stat is in focus, and the dock shows its summary.
        QCOMPARE(v.view->focusedStat(), nullptr);
        // Only the three verdicts are counted, so the two stats without one appear in none of the
        // numbers, although the sentence speaks of every point. The radar below still gets all
        // five.
        QCOMPARE(v.dockText("dock-summary"),
                 QStringLiteral("Every point is one stat: 1 strengths, 1 to improve, 1 swings. Hover a chip or a point, and click a chip to pin it."));
        QCOMPARE(v.view->radar()->stats().size(), size_t(5));
        QCOMPARE(v.view->radar()->core(), static_cast<QWidget*>(&v.core));
    }

    void blocksOnlyForCategoriesWithStats() {
        View v(someStats());
        // Blocks come in this category order, and a category without stats gets none. Economy
        // holds two of the five stats, hence four blocks and five chips.
        QCOMPARE(v.view->blockCategories(),
                 (std::vector<RiCategory>{RiCategory::economy, RiCategory::heroImpact, RiCategory::survival, RiCategory::supportContribution}));
        QCOMPARE(v.view->chips().size(), 5);
    }

    void chipsFollowDataAndPin() {
        View v(someStats(), std::nullopt, QStringLiteral("gpm"));
        for (StatRailChip* chip : v.view->chips()) {
            // Selection follows the pin, and muting follows the judged flag, not the verdict:
            // deaths has no verdict but was judged, so its chip is not muted. Only camps_stacked
            // is.
            const PerfSkin::PerfChipConfig& c = chip->chip()->chipConfig();
            QCOMPARE(c.selected, chip->stat().key == QStringLiteral("gpm"));
            QCOMPARE(c.muted, !chip->stat().judged);
            QCOMPARE(c.height, 32.0);
        }
        // A stat without data and a judged one without a verdict have different colours, so the
        // two cases stay apart on the rail.
        QCOMPARE(StatRailChip::verdictColour(someStats()[4]), QColor::fromRgba(0xFF7088A8u));
        QCOMPARE(StatRailChip::verdictColour(someStats()[3]), QColor::fromRgba(0xFF8FA6C4u));
        StatRailChip* chip = v.view->chips().first();
        // Calls the tap handler directly instead of sending a click. The view only reports the key
        // through onPin; making it the pin is up to its owner.
        chip->chip()->chipConfig().onTap();
        QCOMPARE(v.pins, QStringList{chip->stat().key});
    }

    void focusedForms_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("shares");
        QTest::addColumn<QString>("score");
        QTest::newRow("strength") << "net_worth" << "Consistent strength" << true << "5.5 / 10";
        QTest::newRow("judged, no verdict") << "deaths" << "Unjudged" << true << "5.5 / 10";
        // The stat does carry a score of 5.5, but without judged games the dock shows a dash in
        // its place and leaves out the share bar and the tick strip.
        QTest::newRow("no data") << "camps_stacked" << "No data" << false << "\u2014";
    }
    void focusedForms() {
        QFETCH(QString, key);
        QFETCH(QString, tag);
        QFETCH(bool, shares);
        QFETCH(QString, score);
        // The key goes in as the hover, with no pin, so a hover alone is enough to open the
        // focused form.
        View v(someStats(), key);
        QVERIFY(v.view->focusedStat());
        auto* verdict = v.view->dock()->findChild<PerfSkin::PerfTag*>();
        QVERIFY(verdict);
        QCOMPARE(verdict->text(), tag);
        QCOMPARE(v.view->dock()->findChild<ShareBar*>() != nullptr, shares);
        QCOMPARE(v.view->dock()->findChild<TickStrip*>() != nullptr, shares);
        QCOMPARE(v.dockText("dock-share-strong").isEmpty(), !shares);
        QCOMPARE(v.dockText("dock-score"), score);
    }

    void hoverWinsOverPin() {
        // Both are set to different stats, and the dock and the radar must agree on the hovered
        // one.
        View v(someStats(), QStringLiteral("kills"), QStringLiteral("gpm"));
        QCOMPARE(v.view->focusedStat()->key, QStringLiteral("kills"));
        QCOMPARE(v.view->radar()->focusKey(), std::optional<QString>(QStringLiteral("kills")));
        // The same stats without the hover fall back to the pin as soon as the config is set. The
        // view has no delay of its own; the 90 ms tested below belong to the panel.
        v.view->setConfig(v.config(someStats(), std::nullopt, QStringLiteral("gpm")));
        pump();
        QCOMPARE(v.view->focusedStat()->key, QStringLiteral("gpm"));
        QCOMPARE(v.view->radar()->focusKey(), std::optional<QString>(QStringLiteral("gpm")));
    }

    // In the panel: leaving a hovered chip while another stat is pinned shows the pinned one after 90 ms.
    void panelReturnsToThePinAfterTheDelay() {
        ManualClock clock;
        QWidget window;
        window.resize(1440, 900);
        const Json j = Json::parse(fixtureText(QStringLiteral("role_insights/five_roles.json")));
        auto data = std::make_shared<const RoleInsightsData>(RoleInsightsPayload::parse(j.at("payload"), j.at("insights")));
        auto* panel = new RoleInsightsPanel(RoleInsightsPanelInputs{data, std::nullopt, false, 1200}, &window);
        panel->setGeometry(0, 0, 1200, panel->heightForWidth(1200));
        window.show();
        // Role and mode are set before the events are pumped. The all-stats view exists only in
        // its own mode, so it is fetched after that.
        panel->setRole(RiRole::carry);
        panel->setMode(RiViewMode::allStats);
        pump();
        QVERIFY(panel->allStatsView());
        const QList<StatRailChip*> chips = panel->allStatsView()->chips();
        QVERIFY(chips.size() >= 2);
        // Two different chips of the fixture's carry role. The keys are copied because the chips
        // themselves need not outlive the changes of hover and pin.
        const QString pinned = chips[0]->stat().key, hovered = chips[1]->stat().key;
        panel->setPin(pinned);
        panel->setHover(hovered);
        pump();
        QCOMPARE(panel->allStatsView()->focusedStat()->key, hovered);
        panel->setHover(std::nullopt);
        // At 80 ms the hovered stat must still be in focus, and 10 ms more reach the limit of 90.
        // The delay keeps the dock from jumping to the pin while the pointer crosses from one chip
        // to the next.
        clock.advance(80);
        pump();
        QCOMPARE(panel->allStatsView()->focusedStat()->key, hovered);
        clock.advance(10);
        pump();
        QCOMPARE(panel->allStatsView()->focusedStat()->key, pinned);
        // Back to performance: the one core goes with the view.
        panel->setMode(RiViewMode::performance);
        pump();
        QVERIFY(!panel->allStatsView());
        // The all-stats view is gone at this point, yet the panel's core must still have a parent:
        // it has to be taken back before the view is deleted, or it would go with it.
        QCOMPARE(panel->webCore()->parentWidget() != nullptr, true);
    }

    void shareSegments_data() {
        QTest::addColumn<int>("good");
        QTest::addColumn<int>("bad");
        QTest::addColumn<int>("neutral");
        QTest::addColumn<int>("segments");
        // Shares can add up to more than 100. Here 100 - 70 - 40 would be -10, so the neutral
        // share stops at 0 and only the good and bad segments remain.
        QTest::newRow("70 and 40") << 70 << 40 << 0 << 2;
        QTest::newRow("40 and 20") << 40 << 20 << 40 << 3;
        // A share of 0 makes no segment: with nothing good, the bad 30 and the neutral 70 give
        // two.
        QTest::newRow("nothing good") << 0 << 30 << 70 << 2;
        QTest::newRow("only bad") << 0 << 100 << 0 << 1;
    }
    void shareSegments() {
        QFETCH(int, good);
        QFETCH(int, bad);
        QFETCH(int, neutral);
        QFETCH(int, segments);
        RiStat s = stat(QStringLiteral("kills"), RiCategory::heroImpact, RiVerdict::strength);
        s.goodPct = good;
        s.badPct = bad;
        QCOMPARE(ShareBar::neutralShare(s), qint64(neutral));
        QCOMPARE(int(ShareBar::segments(s).size()), segments);
    }

    void tickOrderIsFixedByKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QString>("order");  // T standout, S solid, O opportunity, C critical
        // The counts are standout, solid, opportunity and critical, and the string holds just as
        // many of each letter: two T, three S, one O and two C. They are mixed rather than
        // grouped, in an order that depends on the key.
        QTest::newRow("kills") << "kills" << QList<int>{2, 3, 1, 2} << "STSOSTCC";
        QTest::newRow("net_worth") << "net_worth" << QList<int>{1, 1, 1, 1} << "OCTS";
        QTest::newRow("no tags") << "gpm" << QList<int>{0, 0, 0, 0} << "";
    }
    void tickOrderIsFixedByKey() {
        QFETCH(QString, key);
        QFETCH(QList<int>, counts);
        QFETCH(QString, order);
        RiStat s = stat(key, RiCategory::economy, RiVerdict::strength);
        s.tags = RiTagCounts{counts[0], counts[1], counts[2], counts[3]};
        QString got;
        // The tag's number is used as the index into the letters, so this relies on RiTag being
        // declared in the order standout, solid, opportunity, critical. Reordering the enum would
        // change the strings here.
        for (RiTag t : TickStrip::ticks(s)) got += QStringLiteral("TSOC").at(int(t));
        QCOMPARE(got, order);
        // Asked a second time, the order must be the same. A strip shuffled anew on each call
        // would jump about on every repaint.
        got.clear();
        for (RiTag t : TickStrip::ticks(s)) got += QStringLiteral("TSOC").at(int(t));
        QCOMPARE(got, order);
        // The 10 is the stat's number of games, not the sum of the tags, which is 8 for kills and
        // 0 in the row without tags.
        QCOMPARE(TickStrip::countsText(s), QStringLiteral("%1 standout   %2 solid   %3 opportunity   %4 critical, of 10 games")
                                               .arg(counts[0]).arg(counts[1]).arg(counts[2]).arg(counts[3]));
    }

    void scoreText_data() {
        QTest::addColumn<double>("score");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 7.0 << "7.0 / 10";
        // Two decimals are kept when the score has them, while a whole score still gets one, as in
        // 7.0.
        QTest::newRow("fraction") << 3.86 << "3.86 / 10";
        QTest::newRow("zero") << 0.0 << "0.0 / 10";
        QTest::newRow("ten") << 10.0 << "10.0 / 10";
    }
    void scoreText() {
        QFETCH(double, score);
        QFETCH(QString, text);
        QCOMPARE(RoleInsightsAllStatsView::scoreText(score), text);
    }
};

VEXARIN_TEST(RiAllStatsTest)
#include "tst_ri_all_stats.moc"
