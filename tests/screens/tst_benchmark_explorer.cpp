// The benchmark explorer's pure side: rank brackets, per-stat summaries of a by-duration table, the
// tile texts and number formats, the stat grid's columns and the legend line's dashes.
#include "test_registry.h"

#include "presentation/widgets/benchmark_explorer/benchmark_logic.h"
#include "presentation/widgets/benchmark_explorer/explorer_modal.h"
#include "presentation/widgets/benchmark_explorer/explorer_parts.h"

#include <QTest>

using namespace BenchmarkExplorer;

namespace {
// Takes the text of a JSON object, braces included, and returns it parsed. A text that gives no
// table ends the whole test run through qFatal, so callers can use the result without checking it.
BenchmarkTable table(const char* byDuration) {
    // The argument is pasted in as it stands: {"30":{}} becomes {"by_duration":{"30":{}}}. The
    // rows therefore pass through the same benchmarkTableFrom that answerBodiesGiveTables checks.
    const std::optional<BenchmarkTable> t = benchmarkTableFrom(Json::parse(std::string(R"({"by_duration":)") + byDuration + "}"));
    if (!t) qFatal("bad table");
    return *t;
}

using Bands = QList<QPair<double, double>>;
// Copies the summary's bands into the list type the data rows use, so one QCOMPARE checks their
// number, their order and both ends of each.
Bands bandsOf(const RiBenchmarkSummary& s) {
    Bands out;
    for (const auto& [lo, hi] : s.bands) out << qMakePair(lo, hi);
    return out;
}
}  // namespace

// Qt Test runs each slot ending in _data first, then its partner once per row. The name and type
// of every QFETCH must match a column added there, or the row fails at run time.
class BenchmarkExplorerLogicTest : public QObject {
    Q_OBJECT
private slots:
    // "-" stands for no value and -1 for no reason, because the test maps missing results to them.
    // An empty normalized text is a different outcome from "-", as the last row shows.
    void ranksGiveBrackets_data() {
        QTest::addColumn<QString>("rank");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("bracket");
        QTest::addColumn<int>("reason");
        QTest::newRow("empty") << "" << "-" << "herald" << int(RiBracketReason::entry);
        QTest::newRow("blank") << "   " << "-" << "herald" << int(RiBracketReason::entry);
        QTest::newRow("Legend 5") << "Legend 5" << "legend" << "legend" << -1;
        // The digit is cut off even when no space separates it from the name.
        QTest::newRow("Ancient3") << "Ancient3" << "ancient" << "ancient" << -1;
        // The normalized name stays "immortal". The move to divine happens in rankBracket, and the
        // folded reason records it.
        QTest::newRow("Immortal") << "Immortal" << "immortal" << "divine" << int(RiBracketReason::folded);
        QTest::newRow("Uncalibrated") << "Uncalibrated" << "uncalibrated" << "herald" << int(RiBracketReason::entry);
        // An unknown name is still normalized, but it gets neither a bracket nor a reason. It does
        // not drop to herald as a blank or uncalibrated rank does.
        QTest::newRow("Mystic") << "Mystic" << "mystic" << "-" << -1;
        QTest::newRow("inner white space") << " Divine \t 2 " << "divine" << "divine" << -1;
        // A run of two spaces becomes a single underscore.
        QTest::newRow("two words") << "Grand  Master" << "grand_master" << "-" << -1;
        // Removing the digits leaves a present but empty name, which has no bracket. A rank that
        // was empty from the start gives no name at all and opens on herald.
        QTest::newRow("digits only") << "42" << "" << "-" << -1;
    }
    void ranksGiveBrackets() {
        QFETCH(QString, rank);
        QFETCH(QString, normalized);
        QFETCH(QString, bracket);
        QFETCH(int, reason);
        QCOMPARE(normalizeRank(rank).value_or(QStringLiteral("-")), normalized);
        QCOMPARE(rankBracket(rank).value_or(QStringLiteral("-")), bracket);
        const std::optional<RiBracketReason> r = bracketReason(rank);
        QCOMPARE(r ? int(*r) : -1, reason);
    }

    // The path is made of hero id, bracket and role; "-" marks input for which no path may be
    // built.
    void requestPathIsBuiltFromKnownParts_data() {
        QTest::addColumn<qint64>("hero");
        QTest::addColumn<QString>("bracket");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("path");
        QTest::newRow("hero 8 carry divine") << qint64(8) << "divine" << int(RiRole::carry) << "/8/divine/carry.json";
        // The role's file name is in snake case, unlike the enumerator.
        QTest::newRow("soft support") << qint64(26) << "herald" << int(RiRole::softSupport) << "/26/herald/soft_support.json";
        // The bracket becomes part of the path, so text outside the known brackets has to give no
        // path instead of being pasted in.
        QTest::newRow("not a bracket") << qint64(8) << "../admin" << int(RiRole::carry) << "-";
        // Immortal has no file of its own. A caller must pass the result of rankBracket, which is
        // divine, and not the normalized rank.
        QTest::newRow("immortal is no bracket") << qint64(8) << "immortal" << int(RiRole::mid) << "-";
        QTest::newRow("no hero id") << qint64(0) << "divine" << int(RiRole::carry) << "-";
    }
    void requestPathIsBuiltFromKnownParts() {
        QFETCH(qint64, hero);
        QFETCH(QString, bracket);
        QFETCH(int, role);
        QFETCH(QString, path);
        QCOMPARE(benchmarkRequestPath(hero, bracket, RiRole(role)).value_or(QStringLiteral("-")), path);
    }

    // A list holding "-" means that no table came out. An empty list means a table without
    // buckets, which is what an empty by_duration object gives.
    void answerBodiesGiveTables_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("buckets");
        QTest::newRow("objects kept") << R"({"by_duration":{"30_min":{"total_games":12},"40_min":{"total_games":3}}})" << QStringList{"30_min", "40_min"};
        // Members whose value is text, a number, a list or null are dropped one by one, and the
        // rest of the table survives.
        QTest::newRow("mixed members") << R"({"by_duration":{"30_min":{"a":1},"note":"x","n":2,"l":[1],"z":null}})" << QStringList{"30_min"};
        QTest::newRow("empty object") << R"({"by_duration":{}})" << QStringList{};
        QTest::newRow("missing") << R"({"buckets":{}})" << QStringList{"-"};
        QTest::newRow("a list") << R"({"by_duration":[{"total_games":3}]})" << QStringList{"-"};
        // This body and the next are valid JSON without an object at the top, so there is no
        // member to look up and the result is no table.
        QTest::newRow("a text body") << R"("<html>")" << QStringList{"-"};
        QTest::newRow("a list body") << R"([1,2])" << QStringList{"-"};
    }
    void answerBodiesGiveTables() {
        QFETCH(QString, body);
        QFETCH(QStringList, buckets);
        const std::optional<BenchmarkTable> t = benchmarkTableFrom(Json::parse(body.toStdString()));
        QCOMPARE(t ? t->keys() : QStringList{QStringLiteral("-")}, buckets);
    }

    // The typical value comes from the usable bucket with the most games, and the bands are the
    // lowest and highest values within groups of minutes. Where has is false, the typical and
    // bands columns are fillers that the test does not compare.
    void summaries_data() {
        QTest::addColumn<QString>("byDuration");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("has");
        QTest::addColumn<double>("typical");
        QTest::addColumn<Bands>("bands");
        // Minute 30 has 9 games, too few to count, so its 50 kills touch neither result. Minute 40
        // is left alone and gives typical 10 and the band 10 to 10. Bucket names work with or
        // without "_min".
        QTest::newRow("a 9-game bucket is ignored") << R"({"30":{"total_games":9,"kills":50},"40":{"total_games":20,"kills":10}})" << "kills" << true
                                                    << 10.0 << Bands{{10, 10}};
        // The key gpm reads gold_per_min. Minute 20 would win with 500 games but lies under 30, so
        // minute 30 with 20 games beats minute 50 with 10, giving 510.
        QTest::newRow("rate key drops minutes under 30") << R"({"20_min":{"total_games":500,"gold_per_min":400},"30_min":{"total_games":20,"gold_per_min":510},"50_min":{"total_games":10,"gold_per_min":560}})"
                                                         << "gpm" << true << 510.0 << Bands{};
        QTest::newRow("xpm too") << R"({"29_min":{"total_games":500,"xp_per_min":400}})" << "xpm" << false << 0.0 << Bands{};
        // Minute 20 is left out in spite of its 900 games, so 15000 from 40 games is typical.
        // Minutes 30 and 40 share the first band, 15000 to 21000, and minute 50 stands alone in
        // the second.
        QTest::newRow("net worth bands from minute 30") << R"({"20_min":{"total_games":900,"net_worth":9000},"30_min":{"total_games":40,"net_worth":15000},"40_min":{"total_games":30,"net_worth":21000},"50_min":{"total_games":20,"net_worth":27000}})"
                                                        << "net_worth" << true << 15000.0 << Bands{{15000, 21000}, {27000, 27000}};
        // Minute 40 is written first in the text, so this row fails if a tie goes to the first
        // bucket listed.
        QTest::newRow("equal games: the lower minute") << R"({"40_min":{"total_games":50,"kills":9},"30_min":{"total_games":50,"kills":7}})" << "kills" << true
                                                       << 7.0 << Bands{{7, 9}};
        // A group of minutes with no buckets adds no band, so two early buckets give one band and
        // not one plus two blanks.
        QTest::newRow("slow, all under 30: one band") << R"({"10_min":{"total_games":20,"kills":3},"20_min":{"total_games":25,"kills":5}})" << "kills" << true
                                                      << 5.0 << Bands{{3, 5}};
        // Pins both cuts: 30 starts the second group, 44 still belongs to it (5 to 6.5), and 45
        // starts the third.
        QTest::newRow("slow, three bands") << R"({"20":{"total_games":20,"deaths":4},"30":{"total_games":30,"deaths":5},"44":{"total_games":10,"deaths":6.5},"45":{"total_games":10,"deaths":7}})"
                                           << "deaths" << true << 5.0 << Bands{{4, 4}, {5, 6.5}, {7, 7}};
        // Minute 34 is alone in the first band and minute 35 opens the second, which runs from 9
        // to 11.
        QTest::newRow("plateau cut at 35") << R"({"34_min":{"total_games":20,"denies":8},"35_min":{"total_games":30,"denies":9},"50_min":{"total_games":10,"denies":11}})"
                                           << "denies" << true << 9.0 << Bands{{8, 8}, {9, 11}};
        QTest::newRow("fast: one group") << R"({"20_min":{"total_games":20,"last_hits":150},"50_min":{"total_games":10,"last_hits":420}})" << "last_hits" << true
                                         << 150.0 << Bands{{150, 420}};
        QTest::newRow("flat: no bands") << R"({"20_min":{"total_games":20,"kda":3.1},"50_min":{"total_games":30,"kda":2.8}})" << "kda" << true << 2.8 << Bands{};
        // The stat key differs from the file's member: total_camps_stacked reads camps_stacked.
        QTest::newRow("coarse: no bands") << R"({"20_min":{"total_games":20,"camps_stacked":2},"40_min":{"total_games":10,"camps_stacked":4}})"
                                          << "total_camps_stacked" << true << 2.0 << Bands{};
        // Three ways to lose a bucket: 9 games, no game count, and a count given as text. With
        // none left there is no summary at all, not one filled with zeros.
        QTest::newRow("all buckets dropped") << R"({"30_min":{"total_games":9,"kills":5},"40_min":{"kills":6},"50_min":{"total_games":"20","kills":7}})" << "kills"
                                             << false << 0.0 << Bands{};
        // Both odd names carry 100 games and would win over minute 30 if they were accepted.
        // "3.5_min" must not be read as minute 3.
        QTest::newRow("leading part not an integer") << R"({"abc_min":{"total_games":100,"kills":99},"3.5_min":{"total_games":100,"kills":98},"30_min":{"total_games":20,"kills":7}})"
                                                     << "kills" << true << 7.0 << Bands{{7, 7}};
        // The bucket with 100 games holds its kills as text, so it is passed over and the 20-game
        // bucket decides.
        QTest::newRow("value not a number") << R"({"30_min":{"total_games":100,"kills":"9"},"40_min":{"total_games":20,"kills":8}})" << "kills" << true << 8.0
                                            << Bands{{8, 8}};
        // A member of that name in the bucket is not enough; the key itself must be a known
        // benchmark stat.
        QTest::newRow("not a benchmark key") << R"({"30_min":{"total_games":100,"gpm_efficiency":1}})" << "gpm_efficiency" << false << 0.0 << Bands{};
    }
    void summaries() {
        QFETCH(QString, byDuration);
        QFETCH(QString, key);
        QFETCH(bool, has);
        QFETCH(double, typical);
        QFETCH(Bands, bands);
        const std::optional<RiBenchmarkSummary> s = summarizeBenchmark(table(byDuration.toUtf8().constData()), key);
        QCOMPARE(s.has_value(), has);
        if (!s) return;
        QCOMPARE(s->typical, typical);
        QCOMPARE(bandsOf(*s), bands);
    }

    void gamesTotalCountsEveryNumericBucket() {
        // 9 + 20.9 gives 29, with the fraction dropped, while the text count and the missing one
        // add nothing. The 9-game bucket counts here although summaries ignore it.
        const BenchmarkTable t = table(R"({"30":{"total_games":9},"40":{"total_games":20.9},"x":{"total_games":"50"},"y":{}})");
        QCOMPARE(benchmarkGamesTotal(t), qint64(29));
    }

    // An exact tie goes to the larger number, for negative values too. What counts as a tie is
    // decided by the stored binary value, not by the decimal text.
    void fixedPointRoundsTiesUp_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("2.25 tie") << 2.25 << 1 << "2.3";
        QTest::newRow("2.35 is above its tie in binary") << 2.35 << 1 << "2.4";
        // The stored value is slightly under 0.15. Multiplying by ten first would land on exactly
        // 1.5 and give 0.2.
        QTest::newRow("0.15 is below its tie in binary") << 0.15 << 1 << "0.1";
        QTest::newRow("0.5 whole") << 0.5 << 0 << "1";
        // Rounding halves to the even digit would give 2 here, and 0 in the row above.
        QTest::newRow("2.5 whole") << 2.5 << 0 << "3";
        QTest::newRow("999.6") << 999.6 << 0 << "1000";
        QTest::newRow("9.96 carries") << 9.96 << 1 << "10.0";
        QTest::newRow("negative tie to the larger") << -2.25 << 1 << "-2.2";
        // The sign has to go once the digits are all zero, so the text is not "-0.0".
        QTest::newRow("negative rounds to zero") << -0.04 << 1 << "0.0";
    }
    void fixedPointRoundsTiesUp() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(roundedFixed(value, decimals), text);
    }

    void statValues_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("net worth 1000") << "net_worth" << 1000.0 << "1.0k";
        // The switch to thousands looks at the value before rounding: 999.6 is under 1000, so it
        // prints as "1000" and not "1.0k".
        QTest::newRow("net worth 999.6") << "net_worth" << 999.6 << "1000";
        QTest::newRow("net worth 12400") << "net_worth" << 12400.0 << "12.4k";
        // 18550 is 18.55 thousands, shown as 18.6k.
        QTest::newRow("hero damage 18550") << "hero_damage" << 18550.0 << "18.6k";
        QTest::newRow("tower damage 640.4") << "tower_damage" << 640.4 << "640";
        // A whole count loses its decimal, while 2.25 in the next row keeps one.
        QTest::newRow("kills 12.0") << "kills" << 12.0 << "12";
        QTest::newRow("assists 2.25") << "assists" << 2.25 << "2.3";
        QTest::newRow("kill participation 54") << "kill_participation" << 54.0 << "54%";
        // Percentages are shown whole, with the tie at 12.5 going up.
        QTest::newRow("death participation 12.5") << "death_participation" << 12.5 << "13%";
        QTest::newRow("not a number") << "kills" << qQNaN() << "-";
    }
    void statValues() {
        QFETCH(QString, key);
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(formatBenchmarkValue(key, value), text);
    }

    void bandTextsAndHeadings() {
        QCOMPARE(benchmarkBandText(QStringLiteral("kills"), {{12.0, 12.0}}), QStringLiteral("12"));
        // The two ends differ as numbers but both print as "12.0k". They are merged by comparing
        // texts, which avoids "12.0k-12.0k".
        QCOMPARE(benchmarkBandText(QStringLiteral("net_worth"), {{12010, 12040}}), QStringLiteral("12.0k"));
        QCOMPARE(benchmarkBandText(QStringLiteral("net_worth"), {{15400, 21200}, {27600, 27600}}), QStringLiteral("15.4k-21.2k  \u00B7  27.6k"));
        QCOMPARE(benchmarkBandText(QStringLiteral("kills"), {}), QString());
        QCOMPARE(benchmarkBandHeading(3), QStringLiteral("LOW \u00B7 MID \u00B7 HIGH"));
        QCOMPARE(benchmarkBandHeading(2), QStringLiteral("LOW \u00B7 HIGH"));
        QCOMPARE(benchmarkBandHeading(1), QStringLiteral("TYPICAL RANGE"));
    }

    void statLabels() {
        QCOMPARE(benchmarkStatLabel(QStringLiteral("net_worth")), QStringLiteral("Net worth"));
        // An unknown key falls back to its own text with spaces for underscores, and is not
        // capitalized.
        QCOMPARE(benchmarkStatLabel(QStringLiteral("made_up_key")), QStringLiteral("made up key"));
    }

    // The rows sit on both sides of each limit: more than 1000 gives five columns, more than 700
    // gives four. Gaps are 8 wide, so five columns lose 32 and each cell is (1001 - 32) / 5 =
    // 193.8.
    void gridColumnsFollowTheWidth_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("cell");
        QTest::newRow("1001") << 1001.0 << 5 << (1001.0 - 32) / 5;
        QTest::newRow("1000") << 1000.0 << 4 << (1000.0 - 24) / 4;
        QTest::newRow("701") << 701.0 << 4 << (701.0 - 24) / 4;
        QTest::newRow("700") << 700.0 << 3 << (700.0 - 16) / 3;
    }
    void gridColumnsFollowTheWidth() {
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(double, cell);
        QCOMPARE(ExplorerModal::gridColumnsFor(width), columns);
        QCOMPARE(ExplorerModal::cellWidthFor(width), cell);
    }

    // Heights are 86% of the host: 900 gives 774. A 1280 host gives 82% of its width, 1049.6,
    // while 1440 stays at 1080 instead of 1180.8. At 800 the box is 720, wider than the 656 that
    // 82% would give.
    void windowBoxFollowsTheHost_data() {
        QTest::addColumn<QSizeF>("host");
        QTest::addColumn<QSizeF>("box");
        QTest::newRow("1440x900") << QSizeF(1440, 900) << QSizeF(1080, 774);
        QTest::newRow("1280x800") << QSizeF(1280, 800) << QSizeF(1049.6, 688);
        QTest::newRow("narrow") << QSizeF(800, 600) << QSizeF(720, 516);
    }
    void windowBoxFollowsTheHost() {
        QFETCH(QSizeF, host);
        QFETCH(QSizeF, box);
        const QSizeF got = ExplorerModal::boxSizeFor(host);
        // The tolerance is there because a width such as 1049.6 has no exact binary form.
        QVERIFY2(qAbs(got.width() - box.width()) < 1e-9 && qAbs(got.height() - box.height()) < 1e-9, qPrintable(QString::number(got.width())));
    }

    // The shift starts at 12 and ends at 0. A straight line would still be at 6 at half time, so
    // the last check also tells the curve from a linear one.
    void entranceShift() {
        QCOMPARE(ExplorerModal::shiftAt(0.0), 12.0);
        QCOMPARE(ExplorerModal::shiftAt(1.0), 0.0);
        // The entrance curve runs ahead of time: at half time the box is most of the way in.
        QVERIFY(ExplorerModal::shiftAt(0.5) < 2.0);
    }

    // The line keeps 1.25 free at each end, so a 24 wide box has 21.5 to fill. Gaps are 4 wide:
    // three dashes get (21.5 - 8) / 3 = 4.5 each and start 8.5 apart.
    void legendDashes_data() {
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<double>>("starts");
        QTest::addColumn<double>("length");
        QTest::newRow("one in 24") << QSizeF(24, 10) << 1 << QList<double>{1.25} << 21.5;
        QTest::newRow("three in 24") << QSizeF(24, 10) << 3 << QList<double>{1.25, 9.75, 18.25} << 4.5;
        QTest::newRow("zero counts as one") << QSizeF(24, 10) << 0 << QList<double>{1.25} << 21.5;
        // 4 - 2.5 leaves 1.5, which is too short to draw.
        QTest::newRow("no room in 4") << QSizeF(4, 10) << 1 << QList<double>{} << 0.0;
        // Five dashes would be (21.5 - 16) / 5 = 1.1 long, so none are drawn rather than five
        // specks.
        QTest::newRow("dashes too short") << QSizeF(24, 10) << 5 << QList<double>{} << 0.0;
    }
    void legendDashes() {
        QFETCH(QSizeF, box);
        QFETCH(int, count);
        QFETCH(QList<double>, starts);
        QFETCH(double, length);
        const auto dashes = LegendLinePainter::dashes(box, count);
        // The sizes are compared first, and a mismatch ends the test here, so the indexing below
        // stays in range.
        QCOMPARE(int(dashes.size()), int(starts.size()));
        for (int i = 0; i < starts.size(); ++i) {
            QCOMPARE(dashes[std::size_t(i)].x1(), starts[i]);
            QCOMPARE(dashes[std::size_t(i)].length(), length);
            QCOMPARE(dashes[std::size_t(i)].y1(), box.height() / 2);
        }
    }

    void legendLineRepaintsOnChangeOnly() {
        LegendLine line(QColor(0xFFC5DCFF), 1);
        // An equal painter must not ask for a repaint. The next two calls change the colour and
        // then the count, one request each.
        line.setPainter({QColor(0xFFC5DCFF), 1});
        QCOMPARE(line.repaintRequests(), 0);
        line.setPainter({QColor(0xFF7088A8), 1});
        line.setPainter({QColor(0xFF7088A8), 3});
        QCOMPARE(line.repaintRequests(), 2);
    }

    // The heights are equal in both rows, so the width alone decides: 100 / 200 gives 0.5, while
    // 200 / 80 is held at 1.0.
    void fitScalesDownOnly_data() {
        QTest::addColumn<QSizeF>("child");
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<double>("scale");
        QTest::newRow("room to spare") << QSizeF(80, 20) << QSizeF(200, 20) << 1.0;
        QTest::newRow("half the width") << QSizeF(200, 20) << QSizeF(100, 20) << 0.5;
    }
    void fitScalesDownOnly() {
        QFETCH(QSizeF, child);
        QFETCH(QSizeF, box);
        QFETCH(double, scale);
        QCOMPARE(Fit::scaleFor(child, box), scale);
    }
};

VEXARIN_TEST(BenchmarkExplorerLogicTest)
#include "tst_benchmark_explorer.moc"
