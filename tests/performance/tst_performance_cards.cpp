// The cards of the performance tab drawn from given values: the overall score card, the overall
// stats panel, the profile card, the review header and its badge, the empty screen's feature grid
// and the locked view.
#include "performance_test_env.h"
#include "test_registry.h"

#include "core/utils/icon_helpers.h"
#include "presentation/screens/performance/performance_profile_empty_screen.h"
#include "presentation/widgets/app_bar/locked_cta_card.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/performance/game_review_header.h"
#include "presentation/widgets/performance/overall_score_card.h"
#include "presentation/widgets/performance/overall_stats_section.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/performance/performance_locked_view.h"
#include "presentation/widgets/performance/profile_overview_card.h"
#include "ui/navigation/router.h"
#include "app/router_config.h"
#include "ui/theme/responsive_util.h"

#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

using namespace PerfSkin;

namespace {
// Keeps the alpha byte, so translucent colours can be compared as exactly as solid ones.
QRgb rgbaPerformanceCards(unsigned v) { return QColor::fromRgba(v).rgba(); }

// A window of the given size holding one child, so breakpoints and metrics follow that size.
struct Host {
    // The window has to stay declared above the layout, since members are initialised in order and
    // the layout is built on the window's address.
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    explicit Host(QSize size) {
        layout->setContentsMargins(0, 0, 0, 0);
        window.resize(size);
    }
    // Adds, shows and then pumps, so geometry is settled before a test reads it. The stretch takes
    // the spare height, which leaves the widget its own. The window becomes the parent and deletes
    // the widget with the Host; the returned pointer is only for use while the Host lives.
    template <class W>
    W* put(W* w) {
        layout->addWidget(w);
        layout->addStretch(1);
        window.show();
        pumpFrames();
        return w;
    }
};

// Returns a card without a parent, so the caller must put it in a Host or a layout to have it
// deleted. The change text is the same each time; tests vary whether it has a direction and
// whether it may show.
OverallScoreCard* card(double score, int matches = 0, std::optional<bool> up = std::nullopt, bool showDelta = true) {
    OverallScoreCardConfig c;
    c.score = score;
    c.matchCount = matches;
    c.deltaText = QStringLiteral("4.5%");
    c.deltaUp = up;
    c.showDelta = showDelta;
    return new OverallScoreCard(c);
}

// Gives null when nothing has that name and type, and several tests use exactly that to assert
// that a part was not created.
template <class T>
T* child(QWidget* root, const char* name) {
    return root->findChild<T*>(QString::fromUtf8(name));
}

KitText* text(QWidget* root, const char* name) { return child<KitText>(root, name); }

// Sizes are judged in layout pixels: the window pixels that give `layout` at the window's zoom.
double zoomAt(double layoutWidth) { return UiMetrics::forWindow(QSizeF(layoutWidth, 900), 1.0).zoom; }
// Flooring keeps a width just under a breakpoint below it. Were the zoom 0.9, 1199 would give
// 1079.1 and then 1079, which is still under 1200 in layout pixels; rounding up to 1080 would land
// on the breakpoint.
int windowFor(double layoutWidth) { return int(std::floor(layoutWidth * zoomAt(layoutWidth))); }
// Scales by the zoom of a 1440 by 900 window, so the result is right only for widgets placed in a
// Host of that size.
QSize px(QSize layout) { return QSize(qRound(layout.width() * zoomAt(1440)), qRound(layout.height() * zoomAt(1440))); }

// Only the KDA text and the win rate vary between tests. The nested braces become JSON objects
// because each inner pair starts with a string.
GameAnalysisStatsModel reviewStats(const char* kda = "7.1/3.4/9.8", double winRate = 54.2) {
    Json j = {{"total_games", 142}, {"games_with_vexarin", 38}, {"win_rate", winRate}, {"avg_kda", kda}, {"avg_gpm", 512}, {"avg_xpm", 634},
              {"most_played_role", "mid"}, {"most_played_hero", {{"hero_id", 1}, {"hero_name", "anti-Mage"}, {"matches", 21}}}};
    return GameAnalysisStatsModel::fromJson(j);
}

// The improvement is taken as JSON and not as a double so that a test can pass null, an integer or
// a fraction, just as a response could carry them. The remaining fields come from the fixture.
PlayerStatsResponseModel statsWithImprovement(Json improvement, bool hidden = false) {
    Json j = statsJson();
    j["vexarin_metrics"]["vexarin_improvement_percentage"] = improvement;
    j["vexarin_metrics"]["hidden"] = hidden;
    return PlayerStatsResponseModel::fromJson(j);
}
}  // namespace

class PerformanceCardsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before every test function and again for every data row.
    void init() { setConsoleEcho(false); }

    // ---- overall score card

    void verdictBands_data() {
        // The lower bound belongs to the band: 4.0 is already INCONSISTENT and 7.0 already
        // STRENGTH, while 3.99 and 6.99 stay in the band beneath.
        QTest::addColumn<double>("score");
        QTest::addColumn<QString>("band");
        QTest::addColumn<unsigned>("colour");
        QTest::newRow("3.99") << 3.99 << "AREA TO IMPROVE" << 0xFFFF4D4Du;
        QTest::newRow("4.0") << 4.0 << "INCONSISTENT" << 0xFFF5C542u;
        QTest::newRow("6.99") << 6.99 << "INCONSISTENT" << 0xFFF5C542u;
        QTest::newRow("7.0") << 7.0 << "STRENGTH" << 0xFF44D37Au;
        // NaN is neither below 4 nor at least 7, so it gets the middle band and is shown as
        // neither a failure nor a strength.
        QTest::newRow("NaN") << std::nan("") << "INCONSISTENT" << 0xFFF5C542u;
    }
    void verdictBands() {
        QFETCH(double, score);
        QFETCH(QString, band);
        QFETCH(unsigned, colour);
        Host h(QSize(600, 400));
        OverallScoreCard* c = h.put(card(score));
        QCOMPARE(text(c, "score-band")->text(), band);
        QCOMPARE(text(c, "score-band")->currentStyle().color.rgba(), rgbaPerformanceCards(colour));
        // The meter must take the colour of the band text, so the two cannot disagree about the
        // verdict.
        QCOMPARE(c->meter()->config().color.rgba(), rgbaPerformanceCards(colour));
    }

    void meterFollowsTheScore_data() {
        QTest::addColumn<double>("score");
        QTest::addColumn<double>("fill");
        // The fill is the score divided by ten and held between 0 and 1: 7.5 gives 0.75, while 11
        // would give 1.1 and is cut to 1.0.
        QTest::newRow("7.5") << 7.5 << 0.75;
        QTest::newRow("11") << 11.0 << 1.0;
        QTest::newRow("-1") << -1.0 << 0.0;
    }
    void meterFollowsTheScore() {
        QFETCH(double, score);
        QFETCH(double, fill);
        Host h(QSize(600, 400));
        OverallScoreCard* c = h.put(card(score));
        QCOMPARE(c->meter()->clampedValue(), fill);
        QCOMPARE(c->meter()->objectName(), QStringLiteral("score-meter"));
        QCOMPARE(c->meter()->findChildren<QWidget*>(QStringLiteral("perf-meter-tick")).size(), 3);
    }

    void scoreIsWrittenWithTwoDecimals() {
        Host h(QSize(600, 400));
        OverallScoreCard* c = h.put(card(7.456));
        // Settles the number before its text is read, so the check is made on the final value and
        // not on one passed on the way.
        c->number()->finishNow();
        QCOMPARE(c->number()->objectName(), QStringLiteral("score-number"));
        QCOMPARE(c->number()->text(), QStringLiteral("7.46"));
    }

    void captionsAndMatchCount_data() {
        QTest::addColumn<int>("matches");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("eyebrowCount");
        // With no matches the caption drops the number, and the count beside the heading is left
        // out entirely instead of reading zero.
        QTest::newRow("none") << 0 << "Average across analysed matches" << "";
        QTest::newRow("twelve") << 12 << "Average across 12 matches" << "12 MATCHES";
    }
    void captionsAndMatchCount() {
        QFETCH(int, matches);
        QFETCH(QString, caption);
        QFETCH(QString, eyebrowCount);
        Host h(QSize(600, 400));
        OverallScoreCard* c = h.put(card(6.0, matches));
        QCOMPARE(text(c, "score-caption")->text(), caption);
        KitText* count = text(c, "score-matches");
        // A missing label is turned into an empty string, so one comparison covers both the absent
        // and the present case.
        QCOMPARE(count ? count->text() : QString(), eyebrowCount);
    }

    void changeTagOnlyWithADirection_data() {
        QTest::addColumn<bool>("showDelta");
        QTest::addColumn<int>("direction");  // -1 none, 0 down, 1 up
        QTest::addColumn<bool>("shown");
        QTest::newRow("up") << true << 1 << true;
        QTest::newRow("down") << true << 0 << true;
        // Permission and direction are both required: a change that is allowed but has no
        // direction shows no tag, and neither does a direction when the tag is switched off.
        QTest::newRow("no direction") << true << -1 << false;
        QTest::newRow("not allowed") << false << 1 << false;
    }
    void changeTagOnlyWithADirection() {
        QFETCH(bool, showDelta);
        QFETCH(int, direction);
        QFETCH(bool, shown);
        Host h(QSize(600, 400));
        // An optional bool has three states, so the column encodes them as an int: -1 becomes
        // empty, 0 false and 1 true.
        const std::optional<bool> up = direction < 0 ? std::nullopt : std::optional<bool>(direction == 1);
        OverallScoreCard* c = h.put(card(6.0, 3, up, showDelta));
        QCOMPARE(c->findChild<ScoreDeltaTag*>(QStringLiteral("score-delta-tag")) != nullptr, shown);
    }

    void compactCardStacksCaptionAndBandOnlyWhenTheyDoNotFit_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("stacked");
        // Width decides compactness: 280 and 380 are compact and 420 is not. Stacking also needs
        // height, so the 280 wide card stacks at 240 but keeps one line at 170.
        QTest::newRow("280x240") << QSize(280, 240) << true << true;
        QTest::newRow("280x170 short") << QSize(280, 170) << true << false;
        QTest::newRow("380x240 fitting") << QSize(380, 240) << true << false;
        QTest::newRow("420 wide") << QSize(420, 240) << false << false;
    }
    void compactCardStacksCaptionAndBandOnlyWhenTheyDoNotFit() {
        QFETCH(QSize, size);
        QFETCH(bool, compact);
        QFETCH(bool, stacked);
        Host h(QSize(1440, 900));
        // A long caption that shares a line with the band at 380 but not at 280.
        OverallScoreCard* c = card(2.0, 1234567);
        // The size is fixed before the card is shown, so its first layout already has the width
        // and height under test.
        c->setFixedSize(px(size));
        h.put(c);
        QCOMPARE(c->isCompact(), compact);
        QCOMPARE(c->captionStacked(), stacked);
        KitText* caption = text(c, "score-caption");
        KitText* band = text(c, "score-band");
        // Side by side, the two texts may differ in height, so their vertical centres are compared
        // and not their tops.
        if (stacked) QVERIFY(band->geometry().top() > caption->geometry().top());
        else QCOMPARE(band->geometry().center().y(), caption->geometry().center().y());
    }

    void changeTagIsScaledDownToFitANarrowCard() {
        Host h(QSize(1440, 900));
        auto* box = new QWidget;
        auto* l = new QVBoxLayout(box);
        OverallScoreCard* wide = card(6.0, 3, true);
        wide->setFixedSize(px(QSize(420, 240)));
        OverallScoreCard* narrow = card(6.0, 3, true);
        narrow->setFixedSize(px(QSize(150, 240)));
        l->addWidget(wide);
        l->addWidget(narrow);
        h.put(box);
        // The scale stays at 1.0 when there is room, so a wide card does not enlarge the tag.
        QCOMPARE(wide->deltaTagScale(), 1.0);
        QVERIFY(narrow->deltaTagScale() < 1.0);
        // The room for the tag is the card less 16 layout pixels on either side: 150 leaves 118.
        // The comparison below allows one extra pixel for rounding.
        const int inner = narrow->width() - qRound(2 * 16 * UiMetrics::of(narrow).zoom);
        QVERIFY(narrow->deltaTag()->sizeHint().width() * narrow->deltaTagScale() <= inner + 1);
    }

    void watermarkSize() {
        // The watermark is as tall as the card but at most 190: heights of 300 and 240 both give
        // 190, and 170 gives 170. The width plays no part in these cases.
        QCOMPARE(OverallScoreCard::watermarkSizeFor(QSizeF(600, 300)), 190.0);
        QCOMPARE(OverallScoreCard::watermarkSizeFor(QSizeF(380, 170)), 170.0);
        QCOMPARE(OverallScoreCard::watermarkSizeFor(QSizeF(380, 240)), 190.0);
        Host h(QSize(1440, 900));
        OverallScoreCard* c = card(5.0);
        c->setFixedSize(px(QSize(380, 170)));
        h.put(c);
        QWidget* mark = child<QWidget>(c, "score-watermark");
        // The mark lies over part of the card, so it has to let mouse events pass to what is
        // beneath it.
        QVERIFY(mark->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(std::abs(mark->height() - 170 * UiMetrics::of(c).zoom) <= 1.0);
        // The mark is meant to run past the right edge, where the card clips it.
        QVERIFY(mark->geometry().right() > c->width());
    }

    // ---- overall stats panel

    void winRateTextAndMeter_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<unsigned>("meter");
        // The colour is judged on the exact rate and the text on the rounded one. 49.6 therefore
        // reads 50% yet gets the losing colour, while 50.0 reads the same and gets the winning
        // one.
        QTest::newRow("49.6") << 49.6 << "50%" << 0xFFFF4D4Du;
        QTest::newRow("50.0") << 50.0 << "50%" << 0xFF44D37Au;
    }
    void winRateTextAndMeter() {
        QFETCH(double, rate);
        QFETCH(QString, shown);
        QFETCH(unsigned, meter);
        OverallStatsSectionConfig c;
        c.winRate = rate;
        c.wins = 5;
        c.losses = 5;
        Host h(QSize(1200, 800));
        auto* s = h.put(new OverallStatsSection(c));
        QCOMPARE(text(s, "overall-stats-win-rate")->text(), shown);
        QCOMPARE(child<PerfMeter>(s, "overall-stats-win-meter")->config().color.rgba(), rgbaPerformanceCards(meter));
        QCOMPARE(child<PerfTag>(s, "overall-stats-wins")->shownText(), QStringLiteral("5W"));
        QCOMPARE(child<PerfTag>(s, "overall-stats-losses")->shownText(), QStringLiteral("5L"));
    }

    void noGamesNoTagsAndDashes() {
        Host h(QSize(1200, 800));
        // A default configuration stands for a player without games: the win and loss tags are not
        // created, unknown figures become a dimmed dash, and the heading names no number of
        // matches.
        auto* s = h.put(new OverallStatsSection(OverallStatsSectionConfig{}));
        QVERIFY(!child<PerfTag>(s, "overall-stats-wins"));
        QVERIFY(!child<PerfTag>(s, "overall-stats-losses"));
        QCOMPARE(text(s, "overall-stats-streak")->text(), QStringLiteral("\u2014"));
        QCOMPARE(text(s, "overall-stats-streak")->currentStyle().color.rgba(), rgbaPerformanceCards(0xFF7088A8));
        QCOMPARE(text(s, "overall-stats-duration")->text(), QStringLiteral("\u2014"));
        QCOMPARE(child<PerfPanelHeading>(s, "perf-panel-heading")->title()->text(), QStringLiteral("All roles"));
    }

    void streakColours_data() {
        QTest::addColumn<QString>("streak");
        QTest::addColumn<unsigned>("colour");
        // The first letter sets the colour whatever its case: w is green, while l and D are red.
        // The text itself is shown as given, so l4 is not upper-cased.
        QTest::newRow("l4") << "l4" << 0xFFFF4D4Du;
        QTest::newRow("w2") << "w2" << 0xFF44D37Au;
        QTest::newRow("D1") << "D1" << 0xFFFF4D4Du;
    }
    void streakColours() {
        QFETCH(QString, streak);
        QFETCH(unsigned, colour);
        OverallStatsSectionConfig c;
        c.currentStreak = streak;
        c.matchCount = 20;
        Host h(QSize(1200, 800));
        auto* s = h.put(new OverallStatsSection(c));
        QCOMPARE(text(s, "overall-stats-streak")->text(), streak);
        QCOMPARE(text(s, "overall-stats-streak")->currentStyle().color.rgba(), rgbaPerformanceCards(colour));
        QCOMPARE(child<PerfPanelHeading>(s, "perf-panel-heading")->title()->text(), QStringLiteral("Last 20 matches, all roles"));
    }

    // ---- profile card

    void rankNames_data() {
        QTest::addColumn<qint64>("rank");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("emblem");
        // The table gives the name, which is upper-cased, and the last digit may add a star: 54 is
        // Legend with a 4. No number is added for 80, which ends in 0, or for 37 and 7, which end
        // in 7.
        QTest::newRow("54") << qint64(54) << "LEGEND 4" << true << true;
        QTest::newRow("80") << qint64(80) << "IMMORTAL" << true << true;
        QTest::newRow("37") << qint64(37) << "CRUSADER" << true << false;
        QTest::newRow("7") << qint64(7) << "HERALD" << true << false;
        // Here the table's name already ends in its star, so the digit must not be added again to
        // make LEGEND 5 5.
        QTest::newRow("54 written with its star") << qint64(55) << "LEGEND 5" << true << false;
        // A rank missing from the table gets a fixed word in its own casing and a dimmer colour.
        QTest::newRow("unknown") << qint64(99) << "Unranked" << false << false;
    }
    void rankNames() {
        QFETCH(qint64, rank);
        QFETCH(QString, name);
        QFETCH(bool, known);
        QFETCH(bool, emblem);
        QTemporaryDir dir;
        QFile table(dir.filePath(QStringLiteral("ranks.json")));
        table.open(QIODevice::WriteOnly);
        // Only 54 and 80 have an icon entry, so these two show an emblem while the other known
        // ranks show just a name.
        table.write(R"({"rankIconMap": {"54": "assets/lookups/ranks/legend.svg", "80": "assets/lookups/ranks/immortal.svg"},
                       "rankNameMap": {"54": "Legend", "80": "Immortal", "37": "Crusader", "7": "Herald", "55": "Legend 5"}})");
        // The file is closed before the helper reads it, so that everything written has reached
        // the disk.
        table.close();
        // The helper's table is shared by the whole process, so what was loaded earlier is cleared
        // before this one is read.
        RankIconHelper::resetForTest();
        runTask(RankIconHelper::initialize(table.fileName()));
        ProfileOverviewCardConfig c;
        c.rank = rank;
        Host h(QSize(1440, 900));
        auto* card = h.put(new ProfileOverviewCard(c));
        KitText* shown = text(card, "profile-rank-name");
        QCOMPARE(shown->text(), name);
        QCOMPARE(shown->currentStyle().color.rgba(), rgbaPerformanceCards(known ? 0xFFC5DCFF : 0xFF7088A8));
        QCOMPARE(child<QWidget>(card, "profile-rank-emblem") != nullptr, emblem);
        if (emblem) QCOMPARE(child<QWidget>(card, "profile-rank-emblem")->height(), qRound(48 * UiMetrics::of(card).zoom));
        // Restores the default table, because later tests in the same process would otherwise look
        // up ranks in this short one.
        RankIconHelper::resetForTest();
        runTask(RankIconHelper::initialize());
    }

    void lastPlayedLine_data() {
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("matches");
        QTest::addColumn<QString>("line");
        // A count of zero removes the whole window part along with its separator, and a missing
        // date is replaced by words.
        QTest::newRow("none, no window") << "" << 0 << "Last played Not Available";
        QTest::newRow("date and window") << "5 Mar 2025" << 20 << "Last played 5 Mar 2025 \u00B7 20 matches in window";
    }
    void lastPlayedLine() {
        QFETCH(QString, last);
        QFETCH(int, matches);
        QFETCH(QString, line);
        const std::optional<QString> lp = last.isEmpty() ? std::nullopt : std::optional<QString>(last);
        QCOMPARE(ProfileOverviewCard::lastPlayedLine(lp, matches), line);
    }

    void changeTagOnTheProfileCard_data() {
        QTest::addColumn<bool>("placeholder");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("shown");
        // All three conditions have to hold for a tag: real figures and not a placeholder, metrics
        // not hidden, and a known direction. The first three rows each break just one of them.
        QTest::newRow("reloading at 0%") << true << false << 1 << false;
        QTest::newRow("metrics hidden") << false << true << 1 << false;
        QTest::newRow("no direction") << false << false << -1 << false;
        QTest::newRow("up") << false << false << 1 << true;
    }
    void changeTagOnTheProfileCard() {
        QFETCH(bool, placeholder);
        QFETCH(bool, hidden);
        QFETCH(int, direction);
        QFETCH(bool, shown);
        ProfileOverviewCardConfig c;
        c.deltaPlaceholder = placeholder;
        c.metricsHidden = hidden;
        c.deltaUp = direction < 0 ? std::nullopt : std::optional<bool>(direction == 1);
        c.deltaText = QStringLiteral("12.0%");
        Host h(QSize(1440, 900));
        auto* card = h.put(new ProfileOverviewCard(c));
        QCOMPARE(card->scoreCard()->findChild<ScoreDeltaTag*>() != nullptr, shown);
        QCOMPARE(card->identityCard()->objectName(), QStringLiteral("profile-identity-card"));
    }

    void identityAndScoreShareTheRowNineToFive() {
        Host h(QSize(1440, 900));
        auto* card = h.put(new ProfileOverviewCard(ProfileOverviewCardConfig{}));
        const double ratio = double(card->identityCard()->width()) / card->scoreCard()->width();
        // Nine to five is 1.8. The tolerance of 0.05 covers widths rounded to whole pixels.
        QVERIFY2(std::abs(ratio - 9.0 / 5.0) < 0.05, qPrintable(QString::number(ratio)));
        QCOMPARE(card->identityCard()->height(), card->scoreCard()->height());
    }

    // ---- review header and badge

    void badge_data() {
        QTest::addColumn<QString>("improvement");  // JSON
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("direction");
        QTest::addColumn<double>("magnitude");
        // The sign goes into the direction, so the text carries none: -3.26 reads 3.3% and points
        // down. The magnitude keeps the unrounded 3.26.
        QTest::newRow("-3.26") << "-3.26" << false << "3.3%" << int(ScoreBadgeDirection::down) << 3.26;
        QTest::newRow("12") << "12" << false << "12.0%" << int(ScoreBadgeDirection::up) << 12.0;
        // A change that rounds to zero gets no direction, since an arrow beside 0.0% would
        // contradict the text. The magnitude still holds 0.04.
        QTest::newRow("-0.04") << "-0.04" << false << "0.0%" << int(ScoreBadgeDirection::none) << 0.04;
        QTest::newRow("0") << "0" << false << "0%" << int(ScoreBadgeDirection::none) << 0.0;
        // Hidden metrics give the same result as no improvement at all, even though the response
        // carries 12.
        QTest::newRow("hidden") << "12" << true << "0%" << int(ScoreBadgeDirection::none) << 0.0;
        QTest::newRow("null") << "null" << false << "0%" << int(ScoreBadgeDirection::none) << 0.0;
    }
    void badge() {
        QFETCH(QString, improvement);
        QFETCH(bool, hidden);
        QFETCH(QString, text);
        QFETCH(int, direction);
        QFETCH(double, magnitude);
        const PlayerStatsResponseModel stats = statsWithImprovement(Json::parse(improvement.toStdString()), hidden);
        const ScoreImprovementBadge b = scoreImprovementBadge(&stats);
        QCOMPARE(b.text, text);
        QCOMPARE(int(b.direction), direction);
        QCOMPARE(b.magnitude, magnitude);
        // A null response is accepted and yields the default badge, so callers may ask before
        // statistics have loaded.
        QCOMPARE(scoreImprovementBadge(static_cast<const PlayerStatsResponseModel*>(nullptr)), ScoreImprovementBadge{});
    }

    void noResponseShowsDashes() {
        Host h(QSize(1440, 900));
        auto* header = h.put(new GameReviewHeader(GameReviewHeaderConfig{}));
        for (const QString& title : GameReviewHeader::tileTitles()) {
            QWidget* tile = header->findChild<QWidget*>(QStringLiteral("ga-header-tile-") + title);
            QVERIFY2(tile, qPrintable(title));
            // The KDA tile has its own value widget with its own name. Reading the accessible name
            // works for both kinds of tile, whether the value is a plain text or drawn in parts.
            QCOMPARE(tile->findChild<QWidget*>(title == QStringLiteral("avg KDA") ? QStringLiteral("ga-header-kda") : QStringLiteral("ga-header-value"))
                         ->accessibleName(),
                     QStringLiteral("\u2014"));
        }
        QWidget* line = header->findChild<QWidget*>(QStringLiteral("ga-header-most-played"));
        QCOMPARE(text(line, "ga-header-most-played-label")->text(), QStringLiteral("MOST PLAYED"));
        QCOMPARE(text(line, "ga-header-most-played-role")->text(), QStringLiteral("\u2014"));
        QCOMPARE(text(line, "ga-header-most-played-hero")->text(), QStringLiteral("\u2014"));
        QWidget* portrait = line->findChild<QWidget*>(QStringLiteral("ga-header-hero-portrait"));
        const QImage img = portrait->grab().toImage();
        // With no hero the centre of the portrait is a flat fill colour.
        QCOMPARE(img.pixel(img.width() / 2, img.height() / 2), rgbaPerformanceCards(0xFF04080E));
    }

    void oneRowOnlyOnWideDesktops_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("header");
        QTest::addColumn<bool>("oneRow");
        // Both columns are layout pixels. Space for the tiles is the header less a gap of 24 and
        // the score card's 320, so 1280 leaves about 936 and 900 about 556; only the first is
        // enough for one row.
        QTest::newRow("1280 full width") << 1280 << 1280 << true;
        QTest::newRow("1280 narrow band") << 1280 << 900 << false;
        QTest::newRow("1199") << 1199 << 1199 << false;
        QTest::newRow("1199 narrow") << 1199 << 700 << false;
    }
    void oneRowOnlyOnWideDesktops() {
        QFETCH(int, window);
        QFETCH(int, header);
        QFETCH(bool, oneRow);
        Host h(QSize(windowFor(window), 800));
        auto* g = new GameReviewHeader(GameReviewHeaderConfig{reviewStats()});
        g->setFixedWidth(qRound(header * zoomAt(window)));
        h.put(g);
        const UiMetrics m = UiMetrics::of(g);
        // Confirms that the floored window width landed on the intended side of the desktop
        // breakpoint; otherwise the row would be testing another case.
        QCOMPARE(int(ResponsiveUtil::instance().breakpointOf(g)) >= int(ResponsiveBreakpoint::desktop), window >= 1200);
        const double band = (g->width() - m.px(24) - 320 * m.zoom) / m.zoom;
        const double needed = GameReviewHeader::oneRowMinimumBandWidth(AppTheme::metric(m.textUnit).fontSize);
        QCOMPARE(g->isOneRow(), oneRow);
        // The available width decides only on desktop windows. Below 1200 the header uses two
        // rows, so the formula is not consulted there.
        if (window >= 1200) QCOMPARE(g->isOneRow(), band >= needed);
        // One row: all six tiles share a top; two rows: the fourth tile starts a second row.
        QWidget* first = g->findChild<QWidget*>(QStringLiteral("ga-header-tile-total games"));
        QWidget* fourth = g->findChild<QWidget*>(QStringLiteral("ga-header-tile-avg KDA"));
        QCOMPARE(fourth->y() == first->y(), oneRow);
        QCOMPARE(g->scoreCard()->width(), qRound(320 * m.zoom));
        // Only a minimum is checked for the height here, while the width is exact.
        QVERIFY(g->scoreCard()->height() >= qRound(148 * m.zoom));
    }

    void narrowWindowStacksTheScoreCard() {
        Host h(QSize(windowFor(560), 900));
        auto* g = h.put(new GameReviewHeader(GameReviewHeaderConfig{reviewStats()}));
        QVERIFY(!g->isWide());
        // Stacked, the score card has a fixed height of 220 and begins below the band of tiles, in
        // place of the 320 wide column it has beside them.
        QCOMPARE(g->scoreCard()->height(), qRound(220 * UiMetrics::of(g).zoom));
        QVERIFY(g->scoreCard()->y() > g->band()->geometry().bottom());
    }

    void kdaIsSplitAndTrimmed() {
        // The extra parentheses are needed because the preprocessor would split the macro's
        // arguments at the commas inside the braces.
        QCOMPARE(GameReviewHeader::kdaParts(QStringLiteral("7.1/3.4/9.8")), (std::vector<QString>{"7.1", "3.4", "9.8"}));
        QCOMPARE(GameReviewHeader::kdaParts(QStringLiteral("7.1 / 3.4 / 9.8")), GameReviewHeader::kdaParts(QStringLiteral("7.1/3.4/9.8")));
        // Splitting n/a at the slash gives two parts and not three, so there is no result.
        QVERIFY(!GameReviewHeader::kdaParts(QStringLiteral("n/a")));
        // Drawn alike.
        Host h(QSize(1440, 900));
        // Both headers share one box, so they get the same width and zoom and their grabs can be
        // compared pixel for pixel.
        auto* box = new QWidget;
        auto* l = new QVBoxLayout(box);
        auto* a = new GameReviewHeader(GameReviewHeaderConfig{reviewStats("7.1/3.4/9.8")});
        auto* b = new GameReviewHeader(GameReviewHeaderConfig{reviewStats("7.1 / 3.4 / 9.8")});
        l->addWidget(a);
        l->addWidget(b);
        h.put(box);
        const QImage ia = a->findChild<QWidget*>(QStringLiteral("ga-header-kda"))->grab().toImage();
        const QImage ib = b->findChild<QWidget*>(QStringLiteral("ga-header-kda"))->grab().toImage();
        QCOMPARE(ia, ib);
        // A KDA that cannot be split is shown as it was received. Index 3 is the KDA tile.
        QCOMPARE(GameReviewHeader::tileValues(reviewStats("n/a"))[3], QStringLiteral("n/a"));
    }

    void winRateTileText_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("shown");
        QTest::newRow("50") << 50.0 << "50.0%";
        // The tile prints the rate in full and does not round it to a whole number as the overall
        // stats panel does. A whole value keeps one decimal, so 50 reads 50.0%.
        QTest::newRow("two thirds") << 200.0 / 3.0 << "66.66666666666667%";
        QTest::newRow("54.2") << 54.2 << "54.2%";
    }
    void winRateTileText() {
        QFETCH(double, rate);
        QFETCH(QString, shown);
        QCOMPARE(GameReviewHeader::tileValues(reviewStats("1/2/3", rate))[2], shown);
    }

    void hiddenMetricsGiveNoDeltaOnTheHeader() {
        // Uses an improvement of 12, which would show a tag if it were visible, so the tag's
        // absence comes from hiding and not from a zero change.
        const PlayerStatsResponseModel stats = statsWithImprovement(12, true);
        const ScoreImprovementBadge b = scoreImprovementBadge(&stats);
        GameReviewHeaderConfig c{reviewStats()};
        c.badgeText = b.text;
        c.badgeDirection = b.direction;
        c.hidden = true;
        Host h(QSize(1440, 900));
        auto* g = h.put(new GameReviewHeader(c));
        QVERIFY(!g->scoreCard()->findChild<ScoreDeltaTag*>());
        QCOMPARE(b.text, QStringLiteral("0%"));
    }

    // ---- empty screen and locked view

    void featureGridByWindowWidth_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("perRow");
        QTest::addColumn<int>("height");
        // The two breakpoints are 600 and 1200, each belonging to the wider layout. Cards are 180
        // high in a single column and 200 once they share a row.
        QTest::newRow("599") << 599 << 1 << 180;
        QTest::newRow("600") << 600 << 2 << 200;
        QTest::newRow("1200") << 1200 << 4 << 200;
    }
    void featureGridByWindowWidth() {
        QFETCH(int, window);
        QFETCH(int, perRow);
        QFETCH(int, height);
        Host h(QSize(windowFor(window), 900));
        auto* grid = h.put(new FeatureCardGrid(NoMatchDataCard::featureCards(false)));
        // Makes sure that rounding has not moved the window across a breakpoint before the columns
        // are counted.
        QCOMPARE(UiMetrics::of(grid).layoutSize.width() < 600, window < 600);
        QCOMPARE(UiMetrics::of(grid).layoutSize.width() >= 1200, window >= 1200);
        const QList<QWidget*> cards = grid->cards();
        QCOMPARE(cards.size(), 4);
        int firstRow = 0;
        // Cards in the first row share the first card's top, so counting equal tops gives the
        // number of columns.
        for (QWidget* c : cards) firstRow += c->y() == cards[0]->y() ? 1 : 0;
        QCOMPARE(firstRow, perRow);
        const double z = UiMetrics::of(grid).zoom;
        QCOMPARE(cards[0]->height(), qRound(height * z));
    }

    void variantsAndTheirTexts() {
        // The flag picks the variant: true is the player without matches, with three cards, and
        // false the private profile, with four.
        QCOMPARE(NoMatchDataCard::featureCards(true).size(), size_t(3));
        QCOMPARE(NoMatchDataCard::featureCards(false).size(), size_t(4));
        QCOMPARE(NoMatchDataCard::texts(true).button, QStringLiteral("Start Your First Match"));
        QVERIFY(NoMatchDataCard::texts(false).description.contains(QStringLiteral("enable \"Expose Public Match Data.\" Takes about 30 seconds.")));
    }

    void noDataRouteDecodesItsFlag_data() {
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<bool>("isNoData");
        // Only a real boolean false selects the private variant. A missing value, a null and even
        // the string "false" all fall back to the no-data screen.
        QTest::newRow("no extra") << QVariantMap{} << true;
        QTest::newRow("false") << QVariantMap{{QStringLiteral("isNoData"), false}} << false;
        QTest::newRow("true") << QVariantMap{{QStringLiteral("isNoData"), true}} << true;
        QTest::newRow("not a boolean") << QVariantMap{{QStringLiteral("isNoData"), QStringLiteral("false")}} << true;
        QTest::newRow("null") << QVariantMap{{QStringLiteral("isNoData"), QVariant()}} << true;
    }
    void noDataRouteDecodesItsFlag() {
        QFETCH(QVariantMap, extra);
        QFETCH(bool, isNoData);
        Router router(RouterConfig::routes(), nullptr);
        router.go(QStringLiteral("/performance-profile-no-data"), extra);
        // The cast gives null if the route opened another page, which the check below catches
        // before the screen is used.
        auto* screen = qobject_cast<PerformanceProfileEmptyScreen*>(router.currentPage());
        QVERIFY(screen);
        QCOMPARE(screen->isNoData(), isNoData);
        QCOMPARE(screen->card()->grid()->cards().size(), isNoData ? 3 : 4);
    }

    void emptyScreenLeavesOutAMissingLastMatch() {
        PerfEnv env;
        Json body = statsJson();
        // Zero in the response means that no last match is known. It must not be shown as a date
        // at the start of the epoch.
        body["overview_summary"]["last_match_date"] = 0;
        // The reply is registered before the load, which runs to its end, so the statistics are
        // present when they are dereferenced below.
        env.serveStats(body);
        env.signIn();
        env.load();
        QVERIFY(!ProfileInfoWidget::lastPlayedLine(&*env.performance.stats()));
        Host h(QSize(1440, 900));
        auto* screen = h.put(new PerformanceProfileEmptyScreen(true, &env.performance, PerformanceEmptyActions{}));
        QVERIFY(!screen->findChild<KitText*>(QStringLiteral("profile-info-last-played")));
        body["overview_summary"]["last_match_date"] = 1741375330;
        // The dated case needs no second request, because the line is built from a model alone.
        // Comparing with the model's own date text keeps the check free of the machine's time
        // zone.
        const PlayerStatsResponseModel dated = PlayerStatsResponseModel::fromJson(body);
        QCOMPARE(ProfileInfoWidget::lastPlayedLine(&dated), QStringLiteral("Last Played: ") + dated.overviewSummary().lastMatchDateText());
    }

    void emptyScreenButtonsAct() {
        PerfEnv env;
        QStringList went;
        PerformanceEmptyActions a;
        a.go = [&went](const QString& to) { went << to; };
        a.analytics = &env.analytics;
        a.profile = &env.profile;
        Host h(QSize(1440, 900));
        auto* screen = h.put(new PerformanceProfileEmptyScreen(true, &env.performance, a));
        screen->card()->button()->click();
        // The screen offers the same action in two places. Each click has to open the goals and
        // log its own event, hence two routes and two events.
        screen->profileInfo()->startButton()->click();
        QCOMPARE(went, (QStringList{"/goals", "/goals"}));
        QCOMPARE(env.eventNames().count(QStringLiteral("b_startcoachedsession_pp")), 2);
    }

    void privateVariantTryAgainRechecksThePublicProfile() {
        PerfEnv env;
        env.signIn();
        // The private verdict has to be in before the screen is built, because the button's action
        // depends on the profile provider being able to refresh.
        env.check(R"({"status":0,"result_type":"private"})");
        QVERIFY(env.profile.canRefresh());
        PerformanceEmptyActions a;
        a.profile = &env.profile;
        Host h(QSize(1440, 900));
        auto* screen = h.put(new PerformanceProfileEmptyScreen(false, &env.performance, a));
        // Counts only checks that carry refresh=1, so the first check made during set-up is not
        // mistaken for the retry.
        const auto refreshes = [&env] {
            int n = 0;
            for (const FakeBackend::Request& r : env.backend.requests())
                if (r.path == kCheckPath && r.query.find("refresh=1") != std::string::npos) ++n;
            return n;
        };
        QCOMPARE(refreshes(), 0);
        screen->card()->button()->click();
        // The request leaves asynchronously, so the test waits for it. Exactly one must arrive,
        // which also rules out a double send.
        QVERIFY(settle([&] { return refreshes() == 1; }));
    }

    void lockedViewLetsNoPointerThrough_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("card");
        // The status decides only whether the call-to-action card appears. The shield covers the
        // body in both cases.
        QTest::newRow("15") << 15 << true;
        QTest::newRow("16") << 16 << false;
    }
    void lockedViewLetsNoPointerThrough() {
        QFETCH(int, status);
        QFETCH(bool, card);
        int clicks = 0;
        auto* body = new QWidget;
        auto* bl = new QVBoxLayout(body);
        auto* button = CustomButton::filled([&clicks] { ++clicks; }, QStringLiteral("Inside"));
        bl->addWidget(button);
        auto* inner = new QScrollArea;
        auto* tall = new QWidget;
        // The content is ten times the height of its scroll area, so a wheel event that got
        // through would move the bar and be noticed.
        tall->setMinimumHeight(2000);
        inner->setWidget(tall);
        inner->setFixedHeight(200);
        bl->addWidget(inner);
        PerformanceLockedViewConfig c;
        c.status = status;
        Host h(QSize(1440, 900));
        auto* view = h.put(new PerformanceLockedView(c, body));
        QCOMPARE(view->ctaCard() != nullptr, card);
        // The card sits wholly above the shield and so stays clickable. QRect's bottom is its last
        // row, one less than top plus height, and the added 1 lets the two touch.
        if (card) QVERIFY(view->ctaCard()->geometry().bottom() < view->shield()->mapTo(view, QPoint(0, 0)).y() + 1);
        const QPoint at = button->mapTo(&h.window, button->rect().center());
        QTest::mouseClick(&h.window, Qt::LeftButton, {}, at);
        // A simulated click goes to the widget it is given, with no search for what lies beneath
        // the point. The widget that a real pointer would hit is therefore looked up and clicked
        // as well.
        QWidget* hit = h.window.childAt(at);
        QCOMPARE(hit, view->shield());
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&h.window, at));
        QCOMPARE(clicks, 0);
        const QPoint over = inner->mapTo(&h.window, inner->rect().center());
        QWidget* under = h.window.childAt(over);
        QCOMPARE(under, view->shield());
        // An angle of -120 is one notch downwards, the direction in which a list at its top could
        // scroll.
        QWheelEvent wheel(under->mapFrom(&h.window, over), h.window.mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(under, &wheel);
        QCOMPARE(inner->verticalScrollBar()->value(), 0);
    }

    // What a screen reader says when Tab reaches the score card: the figures in words.
    void scoreCardSaysItsFigures_data() {
        QTest::addColumn<double>("score");
        QTest::addColumn<int>("matches");
        QTest::addColumn<int>("direction");  // of the change tag: 1 up, 0 down, -1 no tag
        QTest::addColumn<QString>("spoken");
        QTest::newRow("inconsistent, gone up") << 5.7 << 28 << 1 << "Vexarin score 5.70 out of 10, inconsistent, average across 28 matches, up 13.2% with Vexarin";
        QTest::newRow("a strength, gone down") << 7.25 << 3 << 0 << "Vexarin score 7.25 out of 10, strength, average across 3 matches, down 13.2% with Vexarin";
        // Without a score the figure is replaced by words, but the band is still spoken as
        // inconsistent, matching the band drawn for NaN. With no direction the change is left out,
        // although its text is set.
        QTest::newRow("no score yet, no tag") << std::nan("") << 0 << -1 << "Vexarin score not yet known, inconsistent, average across analysed matches";
    }
    void scoreCardSaysItsFigures() {
        QFETCH(double, score);
        QFETCH(int, matches);
        QFETCH(int, direction);
        QFETCH(QString, spoken);
        OverallScoreCardConfig c;
        c.score = score;
        c.matchCount = matches;
        c.deltaText = QStringLiteral("13.2%");
        // Leaves the direction unset for -1, which is what removes the last clause from the
        // sentence.
        if (direction >= 0) c.deltaUp = direction == 1;
        QCOMPARE(OverallScoreCard::spokenSummary(c), spoken);
    }

    // What a screen reader says when Tab reaches the row of overall stats.
    void overallStatsSayTheirFigures_data() {
        QTest::addColumn<int>("wins");
        QTest::addColumn<int>("losses");
        QTest::addColumn<QString>("streak");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("spoken");
        // The streak's letter becomes a word after its number, and the clock text is split into
        // minutes and seconds without the leading zero, so 35:03 ends in 3 seconds.
        QTest::newRow("a run of wins") << 19 << 9 << "W3" << "35:03" << "Win rate 68%, 19 wins, 9 losses; current streak 3 wins; average game duration 35 minutes 3 seconds";
        // Only a count of one takes the singular: 1 loss, but 0 wins.
        QTest::newRow("one loss of one game") << 0 << 1 << "L1" << "41:00" << "Win rate 68%, 0 wins, 1 loss; current streak 1 loss; average game duration 41 minutes 0 seconds";
        // With neither wins nor losses both counts are dropped, and an empty streak or duration is
        // put into words so that nothing is read out as a blank.
        QTest::newRow("nothing played") << 0 << 0 << "" << "" << "Win rate 68%; current streak none; average game duration not known";
    }
    void overallStatsSayTheirFigures() {
        QFETCH(int, wins);
        QFETCH(int, losses);
        QFETCH(QString, streak);
        QFETCH(QString, duration);
        QFETCH(QString, spoken);
        OverallStatsSectionConfig c;
        // The rate is given and not worked out from the counts, so it is spoken as 68% in all
        // three rows, even when no game was played.
        c.winRate = 68.0;
        c.wins = wins;
        c.losses = losses;
        c.currentStreak = streak;
        c.avgDuration = duration;
        QCOMPARE(OverallStatsSection::spokenStats(c), spoken);
    }
};

VEXARIN_TEST(PerformanceCardsTest)
#include "tst_performance_cards.moc"
