// The role card beside the performance web: role share and win rate, top heroes and the mini-goal
// tracker, built from parsed role insights and a mini-goal document the way the panel builds it, and
// the benchmark link handing its request to the opener.
#include "test_registry.h"

#include "presentation/widgets/common/focus_order.h"

#include "core/utils/icon_helpers.h"
#include "core/json/json_read.h"
#include "data/models/role_insights/role_insights_payload.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/role_insights/role_insights_role_card.h"

#include <QCoroTask>
#include <QTest>

using namespace PerfSkin;

namespace {
// Stands in for the real explorer: each call adds one entry to both vectors, so sources[i] and
// requests[i] belong to the same opening and the size of either one counts the openings.
class RecordingOpener : public RiBenchmarkOpener {
public:
    void openBenchmarkExplorer(QWidget* source, const RiBenchmarkRequest& request) override {
        sources.push_back(source);
        requests.push_back(request);
    }
    // Borrowed pointers, kept to compare which widget asked; the recorder neither owns nor deletes
    // them.
    std::vector<QWidget*> sources;
    std::vector<RiBenchmarkRequest> requests;
};

// Splices the carry entry as raw text into a role-insights payload, so it must be a valid JSON
// object. A missing total is written as 0. The entry goes in with the last arg call, so a percent
// sign in it cannot be taken for a placeholder. Mid is present in each payload with 3 games on
// hero 11, and several expectations lean on that.
RoleInsightsData insights(const QString& carry, std::optional<qint64> total = std::nullopt) {
    const QString payload = QStringLiteral(R"({"stat_classification":{},"rank_name":"archon",
        "overview_summary":{"total_matches_analyzed":%1},
        "role_distribution":{"Carry":%2,"Mid":{"games":3,"heroes":[{"hero_id":11,"games_played":3,"win_rate":66.7}]}}})")
                                .arg(total.value_or(0))
                                .arg(carry);
    return RoleInsightsPayload::parse(Json::parse(payload.toStdString()), Json::object());
}

// A run of the carry: each goal written as its key and per-match results (T, F, - for null).
QString goalsDoc(int runLength, const QList<QPair<QString, QString>>& goals) {
    QStringList keys;
    // The longest result string sets the number of matches. With kills "TTTTT" and deaths
    // "FFFFFFF" the document gets 7 matches.
    int played = 0;
    for (const auto& g : goals) {
        keys << QLatin1Char('"') + g.first + QLatin1Char('"');
        played = std::max(played, int(g.second.size()));
    }
    QStringList matches;
    for (int i = 0; i < played; ++i) {
        QStringList hits;
        for (const auto& g : goals) {
            // A goal with fewer results is left out of the later matches altogether, with no null
            // written for it. In the 5 and 7 example, matches 6 and 7 have no kills key, and the
            // card is expected to show them as not judged, like a null.
            if (i >= g.second.size()) continue;
            const QChar r = g.second[i];
            hits << QStringLiteral("\"%1\":%2").arg(g.first, r == QLatin1Char('T') ? "true" : r == QLatin1Char('F') ? "false" : "null");
        }
        matches << QStringLiteral("{\"hits\":{%1}}").arg(hits.join(QLatin1Char(',')));
    }
    // The target is fixed at 5 hits while the run length is the caller's, which is why the rows
    // read "n/5". The keys and matches go in through one two-argument call, so text already
    // inserted is not scanned again for placeholders. No goals at all still gives a carry run,
    // with both arrays empty.
    return QStringLiteral(R"({"schema_version":2,"rules":{"run_length":%1,"hits_to_achieve":5},"roles":{"carry":[{"goals":[%2],"matches":[%3]}]}})")
        .arg(runLength)
        .arg(keys.join(QLatin1Char(',')), matches.join(QLatin1Char(',')));
}

// Cuts the first nine characters off the tone's text, leaving the bare name that the tables spell
// out, such as "warn" or "dire". If the length of that prefix changes, each comparison of a tone
// here changes with it.
QString tone(PerfTone t) { return perfToneText(t).mid(9); }

// What the card shows, as "name=value" facts.
QStringList facts(RoleInsightsRoleCard& card) {
    // Reads the built widgets through their accessors, not the inputs, so the facts cover the
    // card's own formatting and choices. A part that was not created mostly gives "none", which
    // lets a row assert that something is absent.
    QStringList f;
    f << "share=" + card.shareLine()->text();
    // Rounded to two decimals so that the share can be matched as text: 12 of 40 gives "0.30".
    f << "share-meter=" + QString::number(card.shareMeter()->clampedValue(), 'f', 2);
    f << "most-played=" + QString(card.shareHeading()->tag() ? card.shareHeading()->tag()->shownText() : "none");
    f << "tags=" + (card.winsTag() ? card.winsTag()->text() + "," + card.lossesTag()->text() : QString("none"));
    f << "rate=" + (card.winRateLine() ? card.winRateLine()->runs().front().text : QString("none"));
    if (card.winRateLine()) {
        // The colour is taken from the text run and from the meter separately, so a row can notice
        // if the two stop agreeing.
        f << "rate-colour=" + card.winRateLine()->runs().front().style(1.0).color.name();
        f << "rate-meter-colour=" + card.winRateMeter()->config().color.name();
    }
    // Unlike its neighbours this fact is left out when the text is absent, so a row can require
    // the message but cannot require its absence.
    if (card.noRateText()) f << "no-rate=" + card.noRateText()->text();
    if (!card.topHeroesPanel()) {
        f << "heroes=none";
    } else {
        // An empty slot is a null pointer and is written as "-", which keeps the positions
        // visible: two heroes give two entries and one dash.
        QStringList cells;
        for (RiHeroCard* h : card.heroSlots())
            cells << (!h ? QString("-") : h->name() + (h->showsPersonIcon() ? " (person)" : "") + " " + h->winsTag()->text() + "/" + h->lossesTag()->text());
        f << "heroes=" + cells.join(", ");
    }
    RiMiniGoalsTracker* t = card.tracker();
    f << "tracker-tag=" + (t->heading()->tag() ? t->heading()->tag()->shownText() : QString("none"));
    f << "tracker-message=" + (t->message() ? t->message()->text() : QString("none"));
    for (int i = 0; i < t->rows().size(); ++i) {
        RiGoalRow* r = t->rows()[i];
        // One character per pip: T hit, F missed, - played but not judged, and a dot for the
        // remaining state, a game still to come. A row without pips leaves the string empty.
        QString pips;
        if (r->pips())
            for (RiPipState p : r->pips()->pips())
                pips += p == RiPipState::hit ? 'T' : p == RiPipState::missed ? 'F' : p == RiPipState::notJudged ? '-' : '.';
        // The fields are eyebrow, status text with the tag's tone, the row's own tone, note and
        // pips. The two tones are kept apart because they can differ: a goal at risk has a "warn"
        // row while its tag stays "neutral".
        f << QStringLiteral("goal%1=%2|%3|%4|%5|%6")
                 .arg(i)
                 .arg(r->eyebrow()->text(), r->statusTag()->shownText() + " " + tone(r->statusTag()->tone()), tone(r->tone()),
                      r->note() ? r->note()->text() : QString("no note"), pips);
    }
    f << "reanalysis=" + QString(t->reanalysisNote() ? "shown" : "none");
    return f;
}
}  // namespace

// The table-driven slots check text, colours and pips on widgets that are never shown. Just the
// benchmark link test opens a window, because it needs real clicks, focus and key presses.
class RiRoleCardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Another class may have loaded the full table first.
        HeroIconHelper::resetForTest();
        // Blocks until the table is loaded, since the cards read hero names as they are built. The
        // expected facts depend on this table: hero 1 appears by name, hero 2 by name but with the
        // person icon, and 123 falls back to "Hero 123".
        QCoro::waitFor(HeroIconHelper::initialize(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/hero_icons_small.json")));
    }
    // Drops the small table again, so a class that runs later in the same program does not find it
    // already loaded.
    void cleanupTestCase() { HeroIconHelper::resetForTest(); }

    // Each row lists only the facts it is about; the others may take any value. A positive total
    // travels through the payload, 0 is forced onto the parsed data, and -1 keeps whatever the
    // parser makes of a total of 0.
    void whatTheCardShows_data() {
        QTest::addColumn<QString>("carry");      // the carry's role-distribution entry
        QTest::addColumn<qint64>("total");       // -1: as parsed
        QTest::addColumn<QString>("miniGoals");  // "": not loaded, "failed": the load failed
        QTest::addColumn<QStringList>("expected");
        // A single net_worth goal over four matches, the last one null, for the rows whose
        // expectations concern share, rate and heroes and leave the goals aside.
        const QString fiveGoals = goalsDoc(10, {{"net_worth", "TFT-"}});

        // 12 / 40 = 0.30 fills the meter. Carry has more games than Mid's 3, so it also gets the
        // most-played tag.
        QTest::newRow("12 of 40 matches") << R"({"games":12,"win_rate":56.3,"heroes":[]})" << qint64(40) << fiveGoals
                                          << QStringList{"share=12 of 40 matches", "share-meter=0.30", "rate=56.3%", "rate-colour=#44d37a",
                                                         "rate-meter-colour=#44d37a", "heroes=none", "most-played=MOST PLAYED"};
        // Without a total there is nothing to divide by: the line drops its "of" part and the
        // meter stays at 0.
        QTest::newRow("no matches in total") << R"({"games":12,"win_rate":56.3,"heroes":[]})" << qint64(0) << fiveGoals
                                             << QStringList{"share=12 matches", "share-meter=0.00"};
        // With neither a win rate nor heroes there is nothing to count wins from, so tags and rate
        // give way to the message. Its 2 games are also fewer than Mid's 3, hence no most-played
        // tag.
        QTest::newRow("no rate and no hero games") << R"({"games":2,"heroes":[]})" << qint64(-1) << fiveGoals
                                                   << QStringList{"tags=none", "rate=none", "no-rate=Not enough games in this role yet.",
                                                                  "most-played=none"};
        // The role has no win_rate here, so it comes from the heroes: 10 games at 60% are 6W/4L,
        // 10 at 40% are 4W/6L, together 10W/10L or 50.0%. Exactly 50 already takes the green
        // colour.
        QTest::newRow("a rate from the heroes")
            << R"({"games":20,"heroes":[{"hero_id":1,"games_played":10,"win_rate":60},{"hero_id":2,"games_played":10,"win_rate":40}]})" << qint64(40)
            << fiveGoals
            << QStringList{"tags=10W,10L", "rate=50.0%", "rate-colour=#44d37a", "heroes=Anti-Mage 6W/4L, Lost Hero (person) 4W/6L, -"};
        // The colour follows the unrounded 49.96, which is below 50, although the text rounds to
        // "50.0%".
        QTest::newRow("49.96 rounds up but stays red") << R"({"games":12,"win_rate":49.96,"heroes":[]})" << qint64(40) << fiveGoals
                                                       << QStringList{"rate=50.0%", "rate-colour=#ff4d4d", "rate-meter-colour=#ff4d4d"};
        QTest::newRow("an unknown hero") << R"({"games":4,"win_rate":50,"heroes":[{"hero_id":123,"games_played":4,"win_rate":50}]})" << qint64(40)
                                         << fiveGoals << QStringList{"heroes=Hero 123 (person) 2W/2L, -, -"};
        // The null string leaves the document unset without raising the failed flag, so the
        // tracker shows neither a tag nor a message; an unfinished load must not read as "no
        // goals".
        QTest::newRow("goals not loaded yet") << R"({"games":12,"heroes":[]})" << qint64(40) << QString()
                                              << QStringList{"tracker-tag=none", "tracker-message=none", "reanalysis=none"};
        QTest::newRow("goals failed to load") << R"({"games":12,"heroes":[]})" << qint64(40) << QStringLiteral("failed")
                                              << QStringList{"tracker-tag=none", "tracker-message=Couldn't load your goals."};
        // Only mid has an entry, so there is no carry run to take a length from and the tag is
        // missing. The next row has a run with no goals: the message is the same, but its tag can
        // say "0 OF 10 GAMES".
        QTest::newRow("no run for the role")
            << R"({"games":12,"heroes":[]})" << qint64(40) << QStringLiteral(R"({"schema_version":2,"roles":{"mid":[]}})")
            << QStringList{"tracker-tag=none", "tracker-message=No goals set for this role yet."};
        QTest::newRow("a run without goals") << R"({"games":12,"heroes":[]})" << qint64(40) << goalsDoc(10, {})
                                             << QStringList{"tracker-tag=0 OF 10 GAMES", "tracker-message=No goals set for this role yet."};
        // 5 - 1 = 4 hits are still needed and 10 - 4 = 6 games are left. There is room to spare,
        // so the row stays neutral.
        QTest::newRow("4 of 10 games, 1 of 5 hits") << R"({"games":12,"heroes":[]})" << qint64(40) << goalsDoc(10, {{"kills", "TFFF"}})
                                                    << QStringList{"tracker-tag=4 OF 10 GAMES",
                                                                   "goal0=HERO IMPACT|1/5 neutral|neutral|4 more hits, 6 games left|TFFF......"};
        // 3 hits needed with 3 games left: each remaining game must be a hit, and that equality
        // turns the row to "warn" and changes the note's wording.
        QTest::newRow("7 played, 2 of 5 hits: at risk")
            << R"({"games":12,"heroes":[]})" << qint64(40) << goalsDoc(10, {{"kills", "TTFFFFF"}})
            << QStringList{"tracker-tag=7 OF 10 GAMES", "goal0=HERO IMPACT|2/5 neutral|warn|Need all 3 remaining|TTFFFFF..."};
        // The smallest case at risk, 1 hit needed and 6 - 5 = 1 game left. The "Need all" wording
        // wins over "1 more hit".
        QTest::newRow("one hit and one game to go") << R"({"games":12,"heroes":[]})" << qint64(40) << goalsDoc(6, {{"kills", "TTTTF"}})
                                                    << QStringList{"goal0=HERO IMPACT|4/5 neutral|warn|Need all 1 remaining|TTTTF."};
        // Kills is cleared by its fifth hit, and the two later matches, which lack its key, show
        // as "--". Deaths is missed before the run ends: after 7 misses only 3 games are left for
        // the 5 hits it needs.
        QTest::newRow("cleared and missed goals")
            << R"({"games":12,"heroes":[]})" << qint64(40) << goalsDoc(10, {{"kills", "TTTTT"}, {"deaths", "FFFFFFF"}})
            << QStringList{"goal0=HERO IMPACT|CLEARED radiant|radiant|no note|TTTTT--...", "goal1=SURVIVAL|MISSED dire|dire|no note|FFFFFFF..."};
        // All 5 games are played, so the tag switches from counting games to counting cleared
        // goals, and the reanalysis note appears. Denies has 2 hits of 5 and no games left, so it
        // is missed.
        QTest::newRow("a complete run, 2 of 3 cleared")
            << R"({"games":12,"heroes":[]})" << qint64(40) << goalsDoc(5, {{"kills", "TTTTT"}, {"assists", "TTTTT"}, {"denies", "TF-TF"}})
            << QStringList{"tracker-tag=2 OF 3 CLEARED", "reanalysis=shown", "goal2=DENIES|MISSED dire|dire|no note|TF-TF"};
        // A null result uses up a game without counting as a hit: three results leave 10 - 3 = 7
        // games, and the one T leaves 4 hits to go.
        QTest::newRow("3 of 10 played: ten pips") << R"({"games":12,"heroes":[]})" << qint64(40) << goalsDoc(10, {{"last_hits", "T-F"}})
                                                  << QStringList{"goal0=ECONOMY|1/5 neutral|neutral|4 more hits, 7 games left|T-F......."};
        QTest::newRow("no matches: no note, never at risk")
            << R"({"games":12,"heroes":[]})" << qint64(40) << goalsDoc(10, {{"kills", ""}})
            << QStringList{"tracker-tag=0 OF 10 GAMES", "goal0=HERO IMPACT|0/5 neutral|neutral|no note|.........."};
    }
    void whatTheCardShows() {
        QFETCH(QString, carry);
        QFETCH(qint64, total);
        QFETCH(QString, miniGoals);
        QFETCH(QStringList, expected);
        // Only a positive total goes into the payload; 0 and -1 both parse a document that says 0.
        RoleInsightsData data = insights(carry, total > 0 ? std::optional<qint64>(total) : std::nullopt);
        // Sets the zero directly on the data, so this row tests the card's handling of it whatever
        // the parser does with a total of 0.
        if (total == 0) data.totalMatches = 0;
        std::optional<MiniGoalsDocument> doc;
        const bool failed = miniGoals == QLatin1String("failed");
        // The document is handed on by pointer in the next step, so it is declared out here, where
        // it lives longer than the card. It stays unset for both the "not loaded" and the "failed"
        // rows; the flag alone tells them apart.
        if (!miniGoals.isEmpty() && !failed) doc = MiniGoalsDocument::fromJson(Json::parse(miniGoals.toStdString()));
        const std::optional<RiRoleCardInputs> in = riRoleCardInputs(data, RiRole::carry, doc ? &*doc : nullptr, failed, nullptr);
        QVERIFY(in.has_value());
        RoleInsightsRoleCard card(*in);
        card.resize(340, card.sizeHint().height());
        const QStringList got = facts(card);
        // Facts are compared as whole strings, so a wrong value counts as missing. The failure
        // message prints everything the card did show.
        for (const QString& e : expected)
            if (!got.contains(e)) QFAIL(qPrintable("missing " + e + "\n  in " + got.join("\n     ")));
    }

    // Goals as a caller might hand them over, including ones the document cannot produce.
    void goalProgress_data() {
        // Hits and results are separate columns, and so are run length and played games. Nothing
        // derives one from another, so a row may contradict itself, for example 3 hits with no
        // results.
        QTest::addColumn<qint64>("hits");
        QTest::addColumn<QString>("results");  // T, F, - per played match
        QTest::addColumn<qint64>("runLength");
        QTest::addColumn<qint64>("played");
        QTest::addColumn<bool>("missed");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("toneName");
        QTest::addColumn<QString>("pips");
        // One hit needed with 7 - 5 = 2 games left: not at risk, and "hit" is singular while
        // "games" is plural.
        QTest::newRow("one hit missing, two games left") << qint64(4) << "TTTTF" << qint64(7) << qint64(5) << false << "1 more hit, 2 games left"
                                                         << "neutral" << "TTTTF..";
        QTest::newRow("no results: no note whatever the hits") << qint64(3) << "" << qint64(10) << qint64(0) << false << "" << "neutral"
                                                                << "..........";
        // Three hits short with no games left, yet the missed flag is false. Without remaining
        // games there is no note and no warning, and the tone does not turn to "dire" by itself.
        QTest::newRow("nothing remains") << qint64(2) << "TTFFF" << qint64(5) << qint64(5) << false << "" << "neutral" << "TTFFF";
        // Six results against a run of 5: the pips stop at the run length, so the sixth result is
        // not drawn.
        QTest::newRow("more played than the run") << qint64(2) << "TTFFFF" << qint64(5) << qint64(6) << false << "" << "neutral" << "TTFFF";
        // The flag decides the tone and suppresses the note, even though 4 - 3 = 1 game is still
        // left.
        QTest::newRow("a missed goal has no note") << qint64(1) << "TFF" << qint64(4) << qint64(3) << true << "" << "dire" << "TFF.";
        // A run length of 0 cannot set the number of pips, so the results do; no dots follow them.
        QTest::newRow("no run length: one pip per result") << qint64(1) << "TF-" << qint64(0) << qint64(3) << false << "" << "neutral" << "TF-";
        QTest::newRow("no run length and no results: no pips") << qint64(0) << "" << qint64(0) << qint64(0) << false << "" << "neutral" << "";
    }
    void goalProgress() {
        QFETCH(qint64, hits);
        QFETCH(QString, results);
        QFETCH(qint64, runLength);
        QFETCH(qint64, played);
        QFETCH(bool, missed);
        QFETCH(QString, note);
        QFETCH(QString, toneName);
        QFETCH(QString, pips);
        RiMiniGoal goal;
        goal.label = QStringLiteral("Kills");
        goal.segments = goalSegments(5, goal.label, QStringLiteral("kills"));
        goal.hits = hits;
        goal.target = 5;
        goal.missed = missed;
        // A dash becomes an empty optional, which is different from false: not judged as opposed
        // to missed.
        for (QChar r : results) goal.matchHits.push_back(r == QLatin1Char('-') ? std::nullopt : std::optional<bool>(r == QLatin1Char('T')));
        const qint64 remaining = RiGoalProgress::remainingGames(runLength, played);
        // Note and tone are checked on the static functions first, then the row built from the
        // same numbers must have a note widget exactly when the text is not empty.
        QCOMPARE(RiGoalProgress::noteFor(goal, remaining), note);
        QCOMPARE(tone(RiGoalProgress::toneFor(goal, remaining)), toneName);
        RiGoalRow row(goal, runLength, played, {});
        QCOMPARE(row.note() != nullptr, !note.isEmpty());
        // This hand-made goal shows its label in capitals, where a kills goal parsed from a
        // document shows "HERO IMPACT".
        QCOMPARE(row.eyebrow()->text(), QStringLiteral("KILLS"));
        QString shown;
        if (row.pips())
            for (RiPipState p : row.pips()->pips())
                shown += p == RiPipState::hit ? 'T' : p == RiPipState::missed ? 'F' : p == RiPipState::notJudged ? '-' : '.';
        QCOMPARE(shown, pips);
    }

    void noCardWithoutGamesInTheRole_data() {
        QTest::addColumn<QString>("carry");
        QTest::newRow("a summary of 0 games") << R"({"games":0,"heroes":[]})";
    }
    // Inputs are refused for a role with 0 games as well as for a role the payload does not
    // mention. Mid, with its 3 games, is the control: it shows that the refusal comes from the
    // role and not from the payload, the missing document or the missing opener.
    void noCardWithoutGamesInTheRole() {
        QFETCH(QString, carry);
        const RoleInsightsData data = insights(carry);
        QVERIFY(!riRoleCardInputs(data, RiRole::carry, nullptr, false, nullptr));
        QVERIFY(!riRoleCardInputs(data, RiRole::offlane, nullptr, false, nullptr));  // no summary at all
        QVERIFY(riRoleCardInputs(data, RiRole::mid, nullptr, false, nullptr).has_value());
    }

    void theBenchmarkLinkOpensTheExplorer() {
        const RoleInsightsData data = insights(R"({"games":12,"heroes":[{"hero_id":1,"games_played":7,"win_rate":57.1}]})", 40);
        const MiniGoalsDocument doc = MiniGoalsDocument::fromJson(Json::parse(goalsDoc(10, {{"kills", "T"}, {"gpm_efficiency", "F"}}).toStdString()));
        // Declared before the window, so it is destroyed after it: the card, a child of the
        // window, never outlives the opener it was given.
        RecordingOpener opener;
        const std::optional<RiRoleCardInputs> in = riRoleCardInputs(data, RiRole::carry, &doc, false, &opener);
        QVERIFY(in.has_value());
        QWidget window;
        auto* card = new RoleInsightsRoleCard(*in, &window);
        window.resize(340, card->sizeHint().height() + 200);
        card->setGeometry(0, 0, 340, window.height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Ends the reveals at once, so that the clicks below meet the card in its final state and
        // not part way through a motion.
        for (Reveal* r : window.findChildren<Reveal*>()) r->finishNow();

        // Rows follow the order of the goals in the document: kills comes first and has a
        // benchmark link, gpm_efficiency comes second and has none.
        RiGoalSentence* linked = card->tracker()->rows()[0]->sentence();
        RiGoalSentence* fixedTarget = card->tracker()->rows()[1]->sentence();
        QVERIFY(linked->link());
        QVERIFY(!fixedTarget->link());
        const QList<QRectF> rects = linked->linkRects();
        QCOMPARE(rects.size(), 1);

        // A press beside the link is not a tap on it.
        QTest::mouseClick(linked, Qt::LeftButton, {}, QPoint(1, qRound(rects[0].center().y())));
        // The press landed at x = 1, on the words before the link, and must leave the recorder
        // empty.
        QCOMPARE(opener.requests.size(), std::size_t(0));
        QTest::mouseClick(linked, Qt::LeftButton, {}, rects[0].center().toPoint());
        // The arrow's end of the run takes the tap too.
        QTest::mouseClick(linked, Qt::LeftButton, {}, QPoint(qFloor(rects[0].right()) - 1, qRound(rects[0].center().y())));
        // One request for the link's centre and one for its right end. The second point is taken
        // one pixel inside the edge, so it still lies within the rectangle.
        QCOMPARE(opener.requests.size(), std::size_t(2));
        // The link's sentence is a stop of the keyboard, a sentence without one is not, and Enter
        // or Space on it opens what the link does.
        QVERIFY(focus_order::tabStops(&window).contains(linked));
        QVERIFY(!focus_order::tabStops(&window).contains(fixedTarget));
        QTest::keyClick(linked, Qt::Key_Return);
        QTest::keyClick(linked, Qt::Key_Space);
        // Two clicks and two keys, each opening exactly once.
        QCOMPARE(opener.requests.size(), std::size_t(4));
        const RiBenchmarkRequest& r = opener.requests.front();
        // The source is the sentence that was clicked, not the card or the window.
        QCOMPARE(opener.sources.front(), static_cast<QWidget*>(linked));
        QVERIFY(r.role == RiRole::carry);
        // The request carries the keys of the whole run, including the goal that has no link of
        // its own.
        QCOMPARE(r.goalKeys, (QStringList{"kills", "gpm_efficiency"}));
        // The payload says "archon"; the request carries the capitalised name.
        QCOMPARE(r.rankName, QStringLiteral("Archon"));
        QCOMPARE(r.heroesByRole.size(), std::size_t(2));
        // Heroes are sent for both roles of the payload, not just the one on the card: carry's
        // list unchanged, and Mid's with hero 11 from the shared payload.
        QVERIFY(r.heroesByRole.at(RiRole::carry) == data.summaries.at(RiRole::carry).heroes);
        QCOMPARE(r.heroesByRole.at(RiRole::mid).front().heroId, qint64(11));
    }

    // Lays out one sentence at three widths: 600 fits it on a single line, 60 forces the cut, and
    // 110 checks the link in between. No widget is needed, since the layout function returns its
    // measurements.
    void theSentenceStaysWithinThreeLines() {
        const std::vector<RiGoalSegment> segments = goalSegments(5, QStringLiteral("Building damage (10-30 min)"), QStringLiteral("building_damage_10_30"));
        const RiGoalSentenceLayout wide = layoutGoalSentence(segments, 600, 1.0, 1.0);
        QCOMPARE(wide.lineCount, 1);
        QVERIFY(!wide.elided);
        // The no-break space holds "the benchmark" together as one unbreakable piece, and the
        // label is put in lower case inside the sentence.
        QCOMPARE(wide.shownText(), QStringLiteral("Hit the\u00A0benchmark for building damage (10-30 min) in 5 games"));
        QCOMPARE(wide.linkRects.size(), 1);
        QCOMPARE(wide.arrowRect, 0);
        // The link's rectangle runs from its first letter past the arrow, not over "Hit ".
        QVERIFY(wide.linkRects[0].left() > 0);
        QVERIFY(wide.linkRects[0].width() > (RiBenchmarkLink::kArrowGap + RiBenchmarkLink::kArrowSize));
        const RiGoalSentenceLayout narrow = layoutGoalSentence(segments, 60, 1.0, 1.0);
        QCOMPARE(narrow.lineCount, 3);
        QVERIFY(narrow.elided);
        // The cut text must end in an ellipsis (U+2026), so the reader can see that something is
        // missing.
        QVERIFY(narrow.shownText().endsWith(QChar(0x2026)));
        QCOMPARE(narrow.height, 3 * narrow.lineHeight);
        // The link never breaks across lines.
        const RiGoalSentenceLayout mid = layoutGoalSentence(segments, 110, 1.0, 1.0);
        // A link broken over two lines would need a rectangle on each, so a single rectangle shows
        // that it stayed whole.
        QCOMPARE(mid.linkRects.size(), 1);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its generated .moc has to be included below,
// after the class.
VEXARIN_TEST(RiRoleCardTest)
#include "tst_ri_role_card.moc"
