/*
 * Exercises the debrief widgets and their helper functions through Qt Test slots. Most widget
 * tests parse a JSON fixture, change a few fields, turn it into a model, build the widget and read
 * back its texts, flags or geometry. The helpers for placement, dashes and graph geometry are
 * called directly and compared with worked numbers. Sizes are given in design pixels, so a test
 * multiplies them by the widget's zoom before laying it out and divides to compare. Timed
 * behaviour runs on a clock that the test moves by hand.
 */
#include "../data/data_test_support.h"
#include "core/utils/clock.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/pga/debrief/pga_debrief_layout.h"
#include "presentation/widgets/pga/debrief/pga_debrief_view.h"
#include "presentation/widgets/pga/debrief/pga_key_items.h"
#include "presentation/widgets/pga/debrief/pga_phase_take.h"
#include "presentation/widgets/pga/debrief/pga_sparkline_card.h"
#include "presentation/widgets/pga/debrief/pga_status_state.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "test_registry.h"
#include "ui/theme/ui_scale.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QPainterPath>

namespace {
// Parses the fixture anew on each call, so a test may overwrite or erase fields in its copy
// without touching the data of another test.
Json carryJson() { return Json::parse(fixtureText(QStringLiteral("pga/analysis_carry.json"))); }
PGADetailsModel modelOf(const Json& j) { return PGADetailsModel::fromJson(j); }

// Sizes `w` so that `inner` ends up `designPx` design pixels wide.
void layOutInner(QWidget* w, QWidget* inner, double designPx, int height = 900);

// Takes real pixels, not design pixels. The event loop runs six times because handling one layout
// event can post another; geometry read after a single pass could still be on its way to its final
// value.
void layOut(QWidget* w, int width, int height = 900) {
    w->resize(width, height);
    w->show();
    for (int i = 0; i < 6; ++i) QApplication::processEvents();
}

// Works in two passes. The first, at 1400 pixels, measures how much width lies around `inner`; the
// second adds that to the wanted width. With a zoom of 1 and 80 pixels around, asking for 1100
// resizes `w` to 1180. This relies on the surrounding width being the same at both sizes.
void layOutInner(QWidget* w, QWidget* inner, double designPx, int height) {
    layOut(w, 1400, height);
    const int around = w->width() - inner->width();
    layOut(w, qRound(designPx * UiMetrics::of(w).zoom) + around, height);
}

// Design pixels of a widget's width.
double designWidth(const QWidget* w) { return w->width() / UiMetrics::of(w).zoom; }

// Goes from JSON through the phase model and the adapter, so the takes under test are built from
// parsed data and not put together by hand.
std::vector<PgaV3PhaseTake> takesOf(const Json& analysis) { return PgaV3DataAdapter::phaseTakes(AiPhaseAnalysisModel::fromJson(analysis)); }

// With `logic` false the `score_logic` key is absent altogether, not present with an empty value.
Json phase(Json did, Json fix, bool logic = true) {
    Json p{{"score", 7.4}, {"score_justification", "Held the lane."}, {"did_well", did}, {"areas_for_improvement", fix}};
    if (logic) p["score_logic"] = "lane share";
    return p;
}

}  // namespace

// Each slot is a test, and a slot with a `_data` partner runs once for each row of that table.
// QFETCH finds a column by name and needs the exact type, which is why the rows wrap plain numbers
// in qint64.
class DebriefPartsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and before each row of a table.
    void init() { setConsoleEcho(false); }

    // --- match-id chip ---------------------------------------------------------------------

    // A reader hears what a press does with what, not the tile's caption alone.
    void matchIdChipIsNamedByItsCopy() {
        PgaMetaChip chip(QStringLiteral("MATCH ID"), QStringLiteral("8100000127"), QStringLiteral("8100000127"), true);
        // The interface belongs to Qt's accessibility cache, so the test must not delete it.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&chip);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Copy match id 8100000127"));
    }

    void copiedMarkLastsUntil1400msAfterTheLastCopy() {
        // Declared before the chip and therefore destroyed after it, so the clock is still there
        // while the chip is being torn down.
        ManualClock clock;
        PgaMetaChip chip(QStringLiteral("MATCH ID"), QStringLiteral("8123456789"), QStringLiteral("8123456789"), true);
        // Other text goes in first, so the comparison below can pass only if the copy really wrote
        // to the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        chip.handleCopy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("8123456789"));
        QVERIFY(chip.isCopied());
        QCOMPARE(chip.shownLabel(), QStringLiteral("COPIED"));
        clock.advance(1000);
        // The second copy restarts the wait. It comes at 1000 ms, so the mark is still up at 2399
        // ms and gone at 2400 ms; a timer left over from the first copy would have cleared it at
        // 1400 ms.
        chip.handleCopy();
        clock.advance(1399);
        QVERIFY(chip.isCopied());
        clock.advance(1);
        QVERIFY(!chip.isCopied());
        QCOMPARE(chip.shownLabel(), QStringLiteral("MATCH ID"));
    }

    void chipWithoutCopyTextDoesNothingAndAClosedChipLeavesNothingBehind() {
        ManualClock clock;
        // No copy text is given here, which is different from an empty one: the press must leave
        // both the label and the clipboard as they were.
        PgaMetaChip plain(QStringLiteral("PLAYED AT"), QStringLiteral("1 Jan"), std::nullopt, false);
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        plain.handleCopy();
        QVERIFY(!plain.isCopied());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
        // Made on the heap so that it can be deleted while its timer is still running. The timer
        // count falling from 1 to 0 shows that the chip takes its timer with it.
        auto* chip = new PgaMetaChip(QStringLiteral("MATCH ID"), QStringLiteral("42"), QStringLiteral("42"), true);
        chip->handleCopy();
        QCOMPARE(clock.activeTimerCount(), 1);
        delete chip;
        QCOMPARE(clock.activeTimerCount(), 0);
        clock.advance(5000);  // nothing fires into the closed chip
    }

    // --- match facts -------------------------------------------------------------------------

    void metaStripShowsOnlyFactsWithData_data() {
        QTest::addColumn<qint64>("matchId");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QString>("lobby");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("modeText");
        // The labels are listed in the order in which the strip shows its chips, since the test
        // compares the lists as a whole.
        QTest::newRow("all") << qint64(81) << qint64(1765766952) << "Ranked" << "All Pick"
                             << QStringList{"MATCH ID", "PLAYED AT", "GAME MODE"} << "RANKED, ALL PICK";
        // A match id of 0 counts as no id. The mode text is made from whichever of lobby and mode
        // is present: underscores become blanks, letters become capitals, and a comma joins the
        // two when both are there.
        QTest::newRow("match id 0") << qint64(0) << qint64(1765766952) << "" << "all_pick" << QStringList{"PLAYED AT", "GAME MODE"} << "ALL PICK";
        QTest::newRow("start 0") << qint64(81) << qint64(0) << "ranked_matchmaking" << "" << QStringList{"MATCH ID", "GAME MODE"}
                                 << "RANKED MATCHMAKING";
        QTest::newRow("nothing") << qint64(0) << qint64(0) << "" << "" << QStringList{} << "";
    }
    void metaStripShowsOnlyFactsWithData() {
        QFETCH(qint64, matchId);
        QFETCH(qint64, start);
        QFETCH(QString, lobby);
        QFETCH(QString, mode);
        QFETCH(QStringList, labels);
        QFETCH(QString, modeText);
        // The start time sits in the hero section of the JSON, while the id, lobby and mode sit in
        // the general section; a field written to the other section would leave the fixture's
        // value in force.
        Json j = carryJson();
        j["general_match_info"]["match_id"] = matchId;
        j["general_match_info"]["lobby_type"] = lobby.toStdString();
        j["general_match_info"]["game_mode"] = mode.toStdString();
        j["hero_specific_info"]["start_time"] = start;
        PgaMatchMetaStrip strip(modelOf(j));
        QStringList shown;
        for (PgaMetaChip* c : strip.chips()) shown << c->shownLabel();
        QCOMPARE(shown, labels);
        QCOMPARE(PgaMatchMetaStrip::gameModeText(modelOf(j)), modeText);
        // A strip without chips may meet this in either of two ways, by hiding itself or by asking
        // for no height.
        if (labels.isEmpty()) QCOMPARE(strip.sizeHint().height() <= 0 || strip.isHidden(), true);
        // `value(0)` gives an empty string for an empty list, so the row without any facts skips
        // this block instead of reading past the end.
        if (labels.value(0) == QLatin1String("MATCH ID")) {
            QVERIFY(strip.chips().first()->isCopyable());
            QCOMPARE(strip.chips().first()->value(), QString::number(matchId));
        }
        for (int i = 1; i < strip.chips().size(); ++i) QVERIFY(!strip.chips()[i]->isCopyable());
    }

    void scoreLineAndTeamChipFollowTheSide_data() {
        QTest::addColumn<QString>("side");
        QTest::addColumn<QString>("score");
        QTest::addColumn<QString>("chip");
        // The player's own side is written first. Radiant has 35 and Dire 20, so a Radiant player
        // reads 35 : 20 and a Dire player 20 : 35.
        QTest::newRow("Radiant") << "Radiant" << "35 : 20" << "RADIANT";
        QTest::newRow("Dire") << "Dire" << "20 : 35" << "DIRE";
        QTest::newRow("lower-case radiant") << "radiant" << "35 : 20" << "RADIANT";
        QTest::newRow("lower-case dire") << "dire" << "20 : 35" << "DIRE";
        QTest::newRow("capitals and blanks") << " RADIANT " << "35 : 20" << "RADIANT";
        // A side other than Radiant is treated as Dire for both score and chip. The empty side
        // below takes the Dire order too, but gets no chip.
        QTest::newRow("other side") << "Spectator" << "20 : 35" << "DIRE";
        QTest::newRow("empty side") << "" << "20 : 35" << "";
    }
    void scoreLineAndTeamChipFollowTheSide() {
        QFETCH(QString, side);
        QFETCH(QString, score);
        QFETCH(QString, chip);
        Json j = carryJson();
        j["hero_specific_info"]["player_team"] = side.toStdString();
        j["general_match_info"]["radiant_score"] = 35;
        j["general_match_info"]["dire_score"] = 20;
        PgaDebriefView view(modelOf(j));
        auto* line = view.findChild<PgaRunsLine*>(QStringLiteral("debrief-score-line"));
        QVERIFY(line);
        QCOMPARE(line->plainText(), score);
        auto* pill = view.findChild<PgaV3Pill*>(QStringLiteral("debrief-team-chip"));
        // A missing pill counts as empty text, so the row with the empty side can be compared in
        // the same way as the others.
        QCOMPARE(pill ? pill->shownText() : QString(), chip);
    }

    // --- hero section and takes by width ------------------------------------------------------

    void heroSectionStandsSideBySideAbove1100() {
        // The limit itself still stacks: at 1100 design pixels the second part lies below the
        // first, and from 1101 on they share a top edge with the second to the right.
        PgaDebriefView view(modelOf(carryJson()));
        layOutInner(&view, view.heroRow(), 1100);
        QCOMPARE(designWidth(view.heroRow()), 1100.0);
        QVERIFY(!view.heroRow()->isWide());
        QVERIFY(view.heroRow()->second()->y() > view.heroRow()->first()->y());
        layOutInner(&view, view.heroRow(), 1101);
        // Widgets have whole-pixel widths, so a fractional zoom cannot hit 1101 exactly. At a zoom
        // of 1.25 the target 1376.25 becomes 1376, which is 1100.8 design pixels; the tolerance
        // takes in that rounding.
        QVERIFY(qAbs(designWidth(view.heroRow()) - 1101.0) < 0.6);
        QVERIFY(view.heroRow()->isWide());
        QCOMPARE(view.heroRow()->second()->y(), view.heroRow()->first()->y());
        QVERIFY(view.heroRow()->second()->x() > view.heroRow()->first()->x());
    }

    void takesStandSideBySideAbove1000AndTheSecondMirrors() {
        PgaDebriefView view(modelOf(carryJson()));
        QCOMPARE(view.takes().size(), 2);
        // The width is set through the first take's row. The loop then checks that the other take
        // has the same width, so one layout serves for both.
        layOutInner(&view, view.takes()[0]->row(), 1000);
        for (PgaPhaseTake* t : view.takes()) {
            QCOMPARE(designWidth(t->row()), 1000.0);
            QVERIFY(!t->row()->isWide());
            QCOMPARE(t->textSide()->x(), 0);  // stacked, nothing alternates
            QVERIFY(t->proofCard()->y() > t->row()->first()->y());
        }
        layOutInner(&view, view.takes()[0]->row(), 1001);
        PgaPhaseTake* first = view.takes()[0];
        PgaPhaseTake* second = view.takes()[1];
        QVERIFY(first->row()->isWide() && second->row()->isWide());
        QVERIFY(first->proofCard()->x() > first->row()->first()->x());
        QVERIFY(second->alternates());
        QVERIFY(second->proofCard()->x() < second->row()->first()->x());
        // The mirrored text side hangs from the top-right corner of its part.
        QCOMPARE(second->textSide()->geometry().right(), second->row()->first()->width() - 1);
        QCOMPARE(first->textSide()->x(), 0);
        // First, last and divider follow from a take's place in the list: the divider belongs to a
        // block that has another one before it.
        QVERIFY(first->block()->isFirst() && !first->block()->isLast() && !first->block()->hasDivider());
        QVERIFY(!second->block()->isFirst() && second->block()->isLast() && second->block()->hasDivider());
    }

    void aSingleMidGameTakeCarriesTheFirstKeyAndTheTourAnchor() {
        Json j = carryJson();
        // Without this phase the middle one becomes the first take. It then sits in the slot keyed
        // for laning and under the early-game tour anchor, so both are tied to the first position
        // and not to the phase.
        j["ai_phase_analysis"].erase("0_10_min");
        // The view receives a pointer to the keys, so they are declared first and outlive it. The
        // end of the test depends on this as well, since it asks for a slot after the view is
        // gone.
        PgaSectionKeys keys(PgaDebriefView::sectionNames());
        auto view = std::make_unique<PgaDebriefView>(modelOf(j), &keys);
        QCOMPARE(view->takes().size(), 1);
        PgaPhaseTake* take = view->takes().first();
        QVERIFY(take->block()->isFirst() && take->block()->isLast() && !take->block()->hasDivider());
        QVERIFY(keys.slot(QStringLiteral("debrief_laning"))->isAncestorOf(take));
        QVERIFY(keys.slot(QStringLiteral("debrief_hero"))->isAncestorOf(view->heroBlock()));
        QVERIFY(!keys.slot(QStringLiteral("debrief_midgame"))->isAncestorOf(take));
        QVERIFY(TourAnchors::widget(QStringLiteral("PgaTour.earlyGame"))->isAncestorOf(take));
        QCOMPARE(TourAnchors::widget(QStringLiteral("PgaTour.matchSummary")), view->heroBlock());
        // The number counts positions and the range names the phase, so the only take reads 01
        // although it covers minutes 10 to 30.
        QCOMPARE(take->findChild<PgaV3Label*>(QStringLiteral("phase-position-label"))->text(), QStringLiteral("01 · 10 — 30 MIN"));
        // The view goes; the slots stay with their holder.
        view.reset();
        QVERIFY(keys.slot(QStringLiteral("debrief_laning")));
        QVERIFY(!keys.slot(QStringLiteral("debrief_laning"))->parentWidget());
    }

    // Putting a section into its slot opens no window, not even for a moment: neither for the
    // first view nor for the next one, whose slots come back hidden and without a parent.
    void keyedSectionsOpenNoWindowOfTheirOwn() {
        // Installed on the application, this filter sees the events of the other objects before
        // they do. It counts Show events of top-level widgets and returns false, so each event
        // still reaches its receiver.
        struct WindowShows : QObject {
            int count = 0;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) ++count;
                return false;
            }
        } shows;
        qApp->installEventFilter(&shows);
        PgaSectionKeys keys(PgaDebriefView::sectionNames());
        auto view = std::make_unique<PgaDebriefView>(modelOf(carryJson()), &keys);
        QCOMPARE(shows.count, 0);
        view.reset();
        view = std::make_unique<PgaDebriefView>(modelOf(carryJson()), &keys);
        QCOMPARE(shows.count, 0);
        // The filter has to go before the view is shown further down, because that opens a window
        // by intent and would be counted.
        qApp->removeEventFilter(&shows);
        QWidget* hero = keys.slot(QStringLiteral("debrief_hero"));
        QVERIFY(view->isAncestorOf(hero));
        QVERIFY(!hero->isWindow());
        // Shown with its view, the slot shows too.
        view->show();
        QVERIFY(hero->isVisible());
    }

    void insightBoxesAndPlaceholders_data() {
        QTest::addColumn<QStringList>("didWell");
        QTest::addColumn<QStringList>("toFix");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("placeholders");
        // With nothing in either list there are no boxes and no placeholders. A placeholder
        // appears for an empty list only when the other list has entries, and it carries the
        // heading of the empty side.
        QTest::newRow("both empty") << QStringList{} << QStringList{} << 0 << QStringList{};
        QTest::newRow("only did_well") << QStringList{"Stacked camps", "Warded"} << QStringList{} << 2 << QStringList{"WHAT TO FIX"};
        QTest::newRow("only to fix") << QStringList{} << QStringList{"Died early"} << 1 << QStringList{"WHAT WORKED"};
        QTest::newRow("both") << QStringList{"A"} << QStringList{"B", "C"} << 3 << QStringList{};
    }
    void insightBoxesAndPlaceholders() {
        QFETCH(QStringList, didWell);
        QFETCH(QStringList, toFix);
        QFETCH(int, rows);
        QFETCH(QStringList, placeholders);
        Json did = Json::array(), fix = Json::array();
        for (const QString& s : didWell) did.push_back(s.toStdString());
        for (const QString& s : toFix) fix.push_back(s.toStdString());
        const auto takes = takesOf(Json{{"0_10_min", phase(did, fix)}});
        PgaPhaseTake take(0, takes.front(), false, modelOf(carryJson()), true, true);
        auto* boxes = take.findChild<QWidget*>(QStringLiteral("insight-boxes"));
        // The container exists exactly when at least one row does, and the number of rows is the
        // sum of both lists: one entry and two entries give three.
        QCOMPARE(boxes != nullptr, rows > 0);
        QCOMPARE(int(take.findChildren<PgaVerdictRow*>().size()), rows);
        QStringList shown;
        for (QWidget* e : take.findChildren<QWidget*>(QStringLiteral("insight-empty"))) shown << e->findChild<PgaV3Label*>()->text();
        QCOMPARE(shown, placeholders);
    }

    void proofCardAndLabels() {
        // Only the first phase lacks its score logic, so the info box must be missing from the
        // first proof card and present in the second.
        const auto takes = takesOf(Json{{"0_10_min", phase(Json::array(), Json::array(), false)},
                                        {"10_30_min", phase(Json::array(), Json::array())},
                                        {"30_plus_min", phase(Json::array(), Json::array())}});
        QCOMPARE(int(takes.size()), 3);
        const PGADetailsModel model = modelOf(carryJson());
        PgaPhaseTake noLogic(0, takes[0], false, model, true, false);
        QVERIFY(!noLogic.proofCard()->findChild<QWidget*>(QStringLiteral("pga-info-box")));
        PgaPhaseTake withLogic(1, takes[1], true, model, false, false);
        QVERIFY(withLogic.proofCard()->findChild<QWidget*>(QStringLiteral("pga-info-box")));
        PgaPhaseTake third(2, takes[2], false, model, false, true);
        // Labels count from one while the takes are indexed from zero, so index 2 reads 03.
        QVERIFY(third.findChild<PgaV3Label*>(QStringLiteral("phase-position-label"))->text().startsWith(QStringLiteral("03 · ")));
        QVERIFY(!third.proofCard()->findChildren<PgaV3ProofStat*>().isEmpty());
        // The id joins the match id of the model with the zero-based index of the take, so the
        // same take of two matches gets two different ids.
        QCOMPARE(PgaPhaseTake::revealId(model, 2), QStringLiteral("debrief.items.8123456789.2"));
    }

    // --- key items -----------------------------------------------------------------------------

    void phaseMarksOnlyForLongerMatches_data() {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("marks");
        // Marks stand at 10 and 30 minutes, and each needs a match that runs past it. 2400 seconds
        // passes both, 1500 passes the first, 600 passes none, and 1800 passes the first but
        // merely reaches the second.
        QTest::newRow("40 min") << qint64(2400) << 2;
        QTest::newRow("25 min") << qint64(1500) << 1;
        QTest::newRow("exactly 10 min") << qint64(600) << 0;
        QTest::newRow("exactly 30 min") << qint64(1800) << 1;
    }
    void phaseMarksOnlyForLongerMatches() {
        QFETCH(qint64, duration);
        QFETCH(int, marks);
        QCOMPARE(int(PgaKeyItemPlacement::phaseMarks(duration).size()), marks);
        // The count is checked twice, once from the plain function and once from a timeline laid
        // out at 600 by 86 design pixels, so the widget cannot drift from the rule.
        PgaKeyItemTimeline timeline({{QStringLiteral("Blink Dagger"), 300, 1, 1}}, duration);
        const double z = UiMetrics::of(&timeline).zoom;
        layOut(&timeline, qRound(600 * z), qRound(86 * z));
        QCOMPARE(timeline.markCount(), marks);
    }

    void placementKeepsOrderSpacingAndTheEnd_data() {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<double>("width");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QList<double>>("expected");
        // The numbers fit a track 48 narrower than the width and at least 54 between neighbours.
        // Here the track is 1200 long, 600 of 2400 seconds lands at 300, and the second item of
        // that same second is pushed to 354.
        QTest::newRow("same second") << QList<qint64>{600, 600} << 1248.0 << qint64(2400) << QList<double>{300, 354};
        // On a track of 252 six items would run to 270, so the last is held at 252 and the others
        // move back in steps of 54. The first would end up at -18 and stays at 0, which leaves a
        // gap of 36 after it.
        QTest::newRow("six at the horn") << QList<qint64>{0, 0, 0, 0, 0, 0} << 300.0 << qint64(2400)
                                         << QList<double>{0, 36, 90, 144, 198, 252};
        // Times outside the match are held to the ends of the track: -30 goes to 0 and 5000 to
        // 1000.
        QTest::newRow("after the end and before the horn") << QList<qint64>{-30, 5000} << 1048.0 << qint64(2000) << QList<double>{0, 1000};
        // A width of 48 leaves no track, and a duration of 0 gives no scale to divide by. Both
        // yield an empty list instead of positions.
        QTest::newRow("width 48") << QList<qint64>{60} << 48.0 << qint64(2400) << QList<double>{};
        QTest::newRow("duration 0") << QList<qint64>{60} << 600.0 << qint64(0) << QList<double>{};
    }
    void placementKeepsOrderSpacingAndTheEnd() {
        QFETCH(QList<qint64>, times);
        QFETCH(double, width);
        QFETCH(qint64, duration);
        QFETCH(QList<double>, expected);
        const std::vector<double> got = PgaKeyItemPlacement::positions(std::vector<qint64>(times.begin(), times.end()), width, duration);
        QCOMPARE(QList<double>(got.begin(), got.end()), expected);
    }

    void headerStaysWithoutATimeline() {
        std::vector<PgaV3KeyItem> items{{QStringLiteral("Boots"), 754, 1, 1}};
        // A single item is both first and last, so 754 seconds shows as 12:34 twice. The header
        // texts are there even though a duration of 0 keeps the timeline from showing.
        PgaKeyItemsSection zeroDuration(items, 0);
        QCOMPARE(zeroDuration.countText(), QStringLiteral("KEY ITEMS · 1"));
        QCOMPARE(zeroDuration.spanText(), QStringLiteral("FIRST @ 12:34 · LAST @ 12:34"));
        layOut(&zeroDuration, 600, 200);
        QVERIFY(!zeroDuration.timeline()->showing());
        // The duration is fine this time; it is the width of 80 design pixels that leaves the
        // timeline out.
        PgaKeyItemsSection narrow(items, 2400);
        layOut(&narrow, qRound(80 * UiMetrics::of(&narrow).zoom), 200);
        QVERIFY(!narrow.timeline()->showing());
        QCOMPARE(PgaKeyItemsSection::firstAndLast({}), QString());
        // The items are given out of order on purpose: first and last go by time, so 130 seconds,
        // listed second, is read as the first.
        QCOMPARE(PgaKeyItemsSection::firstAndLast({{QStringLiteral("b"), 900, 1, 1}, {QStringLiteral("a"), 130, 2, 1}}),
                 QStringLiteral("FIRST @ 02:10 · LAST @ 15:00"));
    }

    void formatMinSecReadsBeforeTheHornAsNegative_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "00:00";
        QTest::newRow("754") << qint64(754) << "12:34";
        // Minutes are not carried over into hours: 6000 seconds is 100 full minutes.
        QTest::newRow("6000") << qint64(6000) << "100:00";
        // Before the horn: the clock of the time's magnitude after a minus sign. Minutes truncated
        // toward zero with a non-negative remainder would show -30 as 00:30 (a time after the horn)
        // and -75 as -1:45.
        QTest::newRow("-30") << qint64(-30) << "-00:30";
        QTest::newRow("-75") << qint64(-75) << "-01:15";
        QTest::newRow("-754") << qint64(-754) << "-12:34";
    }
    void formatMinSecReadsBeforeTheHornAsNegative() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatMinSec(seconds), text);
    }

    void dashedVerticalLineSegments() {
        const auto segs = PgaDashedVLinePainter::segments(60);
        // A dash of 3 and a gap of 3 repeat every 6, so a height of 60 holds ten dashes, the last
        // from 54 to 57. The x of 0.5 is the middle of the first pixel column.
        QCOMPARE(int(segs.size()), 10);
        QCOMPARE(segs.front(), QLineF(0.5, 0, 0.5, 3));
        QCOMPARE(segs.back(), QLineF(0.5, 54, 0.5, 57));
        const auto cut = PgaDashedVLinePainter::segments(8);
        // The second dash would run from 6 to 9 and is cut at the height of 8.
        QCOMPARE(cut.back(), QLineF(0.5, 6, 0.5, 8));
        PgaDashedVLinePainter a(Qt::red);
        QVERIFY(!a.shouldRepaint(PgaDashedVLinePainter(Qt::red)));
        QVERIFY(a.shouldRepaint(PgaDashedVLinePainter(Qt::blue)));
    }

    // --- sparkline ----------------------------------------------------------------------------

    void trendBandIsEvenWithinTwoPercent_data() {
        QTest::addColumn<double>("last");
        QTest::addColumn<QList<double>>("bench");  // NaN stands for a gap
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("badge");
        QTest::newRow("4.9% above") << 104.9 << QList<double>{50, 100} << int(PgaV3Tone::up) << "+4.9%";
        // The edges of the band belong to it: exactly 2% either way is flat, and 2.1% below is
        // down.
        QTest::newRow("exactly 2% above") << 102.0 << QList<double>{100} << int(PgaV3Tone::flat) << "+2.0%";
        QTest::newRow("exactly 2% below") << 98.0 << QList<double>{100} << int(PgaV3Tone::flat) << "-2.0%";
        // The gap at the end is skipped, so the player's last value is measured against 100, the
        // latest benchmark there is: 97.9 gives -2.1%. With no benchmark at all, the badge is a
        // flat 0%.
        QTest::newRow("2.1% below") << 97.9 << QList<double>{100, qQNaN()} << int(PgaV3Tone::down) << "-2.1%";
        QTest::newRow("no benchmark") << 500.0 << QList<double>{} << int(PgaV3Tone::flat) << "0%";
        QTest::newRow("all gaps") << 500.0 << QList<double>{qQNaN(), qQNaN()} << int(PgaV3Tone::flat) << "0%";
    }
    void trendBandIsEvenWithinTwoPercent() {
        QFETCH(double, last);
        QFETCH(QList<double>, bench);
        QFETCH(int, tone);
        QFETCH(QString, badge);
        PgaBenchValues b;
        for (double v : bench) b.push_back(std::isnan(v) ? std::nullopt : std::optional<double>(v));
        const PgaSparkTrend t = PgaSparkGeometry::trend({10, last}, b);
        QCOMPARE(int(t.tone), tone);
        QCOMPARE(t.badge, badge);
        // The size is tested first so that the indexing stays in range. Two known points are
        // needed for a line; looking at the first two is enough because no row has more than two.
        QCOMPARE(PgaSparkGeometry::benchmarkLine(b, 1000, QSizeF(100, 80)).isEmpty(), b.size() < 2 || !b[0] || !b[1] ? true : false);
    }

    void chartScaleAndLines() {
        // The top of the scale does not go below 1, even when the values peak at 0.5. The
        // benchmark counts towards it as well and gaps are skipped, hence 7 in the next line.
        QCOMPARE(PgaSparkGeometry::scaleTop({0.2, 0.5}, {}), 1.0);
        QCOMPARE(PgaSparkGeometry::scaleTop({0.2, 0.5}, {std::nullopt, 7.0}), 7.0);
        // One value: the point sits on the left edge and the line is a single move.
        QCOMPARE(PgaSparkGeometry::point(0, 1, 50, 100, QSizeF(200, 80)), QPointF(0, 40));
        QCOMPARE(PgaSparkGeometry::playerLine({50}, 100, QSizeF(200, 80)).elementCount(), 1);
        // A gap is bridged: the neighbours are joined directly.
        const QPainterPath bench = PgaSparkGeometry::benchmarkLine({10.0, std::nullopt, 30.0}, 40, QSizeF(200, 80));
        QCOMPARE(bench.elementCount(), 2);
        // The last value sits at the right edge, x 200. Since 30 is three quarters of 40, y lies a
        // quarter of the way down a height of 80, at 20.
        QCOMPARE(QPointF(bench.elementAt(1)), QPointF(200, 20));
    }

    void hoverReadsTheNearestIndex_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        // Over a width of 100, three points are 50 apart, so x 25 is half a step and goes up to
        // index 1, while 24.9 stays at 0. A single value has no step and reads index 0 anywhere.
        QTest::newRow("half rounds away from zero") << 25.0 << 3 << 1;
        QTest::newRow("just under half") << 24.9 << 3 << 0;
        QTest::newRow("right edge") << 100.0 << 5 << 4;
        QTest::newRow("single value") << 77.0 << 1 << 0;
    }
    void hoverReadsTheNearestIndex() {
        QFETCH(double, x);
        QFETCH(int, count);
        QFETCH(int, index);
        QCOMPARE(PgaSparkGeometry::hoverIndex(x, 100, count), index);
    }

    void pointerOnTheRightEdgeReadsTheEndAndStaysInside() {
        PgaV3SparklineCard card(QStringLiteral("NET WORTH"), {100, 900, 2400}, {std::nullopt, 800.0, std::nullopt}, QStringLiteral("Divine"),
                                QStringLiteral("41:00"));
        const double z = UiMetrics::of(&card).zoom;
        layOut(&card, qRound(320 * z), qRound(220 * z));
        const double w = card.chart()->width() / z;
        // Hover positions are in design pixels of the chart. This one is 40 past the right edge,
        // so the index has to be held to the last point.
        card.hoverAt(QPointF(w + 40, 10));
        QCOMPARE(card.hoverIndex(), std::optional<int>(2));
        QCOMPARE(card.readoutTitle(2), QStringLiteral("41:00"));
        // The middle of three points stands for half the length: 41:00 is 2460 seconds, and half
        // of that is 1230, or 20:30.
        QCOMPARE(card.readoutTitle(1), QStringLiteral("20:30"));
        QApplication::processEvents();
        QVERIFY(card.readout());
        // Moves the box from the card's coordinates into the chart's, so it can be compared with
        // the chart's own edges.
        const QRect box = card.readout()->geometry().translated(-card.chart()->pos());
        QVERIFY(box.left() >= 0);
        QVERIFY(box.right() < card.chart()->width());
        // The box hangs 12 design pixels below the pointer, whose y is 10.
        QCOMPARE(box.top(), qRound((10 + 12) * z));
        const int rebuilds = card.rebuildCount();
        card.hoverAt(QPointF(w + 40, 10));
        // Hovering the same place again must not rebuild the readout.
        QCOMPARE(card.rebuildCount(), rebuilds);
        card.clearHover();
        QVERIFY(!card.hoverIndex());
    }

    void emptySeriesTakesNoRoom() {
        // The benchmark has a value here, yet the card still hides and gives up its room, because
        // the player's own series is empty.
        PgaV3SparklineCard card(QStringLiteral("XP"), {}, {1.0}, QString(), QString());
        QVERIFY(card.isHidden());
        QCOMPARE(card.maximumSize(), QSize(0, 0));
    }

    void dashPatternCarriesAcrossContours() {
        QPainterPath line;
        line.moveTo(0, 0);
        line.lineTo(20, 0);
        QStringList pieces;
        // Each dash comes out as a contour of its own, so its first and last x give its extent.
        // With 4 on and 4 off, a line of 20 gives three dashes, the last ending exactly at the
        // line's end.
        for (const QPolygonF& p : PgaV3BenchmarkDash::dashPath(line).toSubpathPolygons())
            pieces << QStringLiteral("%1-%2").arg(p.first().x()).arg(p.last().x());
        QCOMPARE(pieces, (QStringList{"0-4", "8-12", "16-20"}));
        // A 6-long contour, then one of 10: the second starts 6 into the pattern, in a gap.
        QPainterPath two;
        two.moveTo(0, 0);
        two.lineTo(6, 0);
        two.moveTo(100, 0);
        two.lineTo(110, 0);
        pieces.clear();
        for (const QPolygonF& p : PgaV3BenchmarkDash::dashPath(two).toSubpathPolygons())
            pieces << QStringLiteral("%1-%2").arg(p.first().x()).arg(p.last().x());
        // The first contour has used 2 of its gap of 4, so the second begins with the other 2. Its
        // dash runs from 102 to 106, and the 4 left over are gap.
        QCOMPARE(pieces, (QStringList{"0-4", "102-106"}));
        // A bend inside a dash keeps the corner.
        QPainterPath bent;
        bent.moveTo(0, 0);
        bent.lineTo(2, 0);
        bent.lineTo(2, 2);
        const QList<QPolygonF> polys = PgaV3BenchmarkDash::dashPath(bent).toSubpathPolygons();
        // Both legs together are 4 long, exactly one dash, so the result is a single piece running
        // round the corner.
        QCOMPARE(polys.size(), 1);
        QVERIFY(polys.first().contains(QPointF(2, 0)));
        QCOMPARE(polys.first().last(), QPointF(2, 2));
    }

    // --- status panel and banner ----------------------------------------------------------------

    void statusPanelKeepsItsMinimumHeightAndRetriesOncePerTap() {
        int retries = 0;
        // The counter is captured by reference and is declared before the panel, so it outlives
        // the callback. The text of 300 characters has no place to break, which puts the width
        // limit of 520 under strain.
        PgaV3StatusState panel(600, QStringLiteral("Analysis failed"), QString(300, QLatin1Char('x')), [&retries] { ++retries; });
        const double z = UiMetrics::of(&panel).zoom;
        layOut(&panel, qRound(900 * z), qRound(200 * z));
        // The panel was asked to be only 200 high; its own minimum must still report at least 600.
        QVERIFY(panel.minimumSizeHint().height() >= qRound(600 * z));
        QVERIFY(panel.emptyState()->width() <= qRound(520 * z));
        QTest::mouseClick(panel.findChild<QWidget*>(QStringLiteral("empty-state-action")), Qt::LeftButton);
        QCOMPARE(retries, 1);
        // A banner that has been given no content asks for no size and is limited to a height of
        // 0, so it leaves no gap in a layout.
        PgaLessonBanner banner;
        QCOMPARE(banner.sizeHint(), QSize(0, 0));
        QCOMPARE(banner.maximumHeight(), 0);
    }
};
// The include below is needed because a class with Q_OBJECT is defined in this source file and not
// in a header.
VEXARIN_TEST(DebriefPartsTest)
#include "tst_debrief_parts.moc"
