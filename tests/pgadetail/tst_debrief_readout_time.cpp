/*
 * Checks the time that a graph card names when one of its points is read out. A table feeds single
 * cards with a number of points, an end label and an optional length in seconds, and a second test
 * builds a whole debrief view and reads its cards.
 */
#include "../data/data_test_support.h"
#include "presentation/widgets/pga/debrief/pga_debrief_view.h"
#include "presentation/widgets/pga/debrief/pga_sparkline_card.h"
#include "test_registry.h"

#include <QFile>
#include <QTest>

#include "test_metatypes.h"

namespace {
// The titles depend on how many points there are, so the values themselves merely have to exist.
std::vector<double> rising(int n) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i) out.push_back(100.0 * (i + 1));
    return out;
}
}  // namespace

// A point of a graph is read out with the game time it stands for, not its place in the list.
class DebriefReadoutTimeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void titles_data() {
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("endLabel");
        QTest::addColumn<std::optional<double>>("endSeconds");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        const std::optional<double> none;
        QTest::newRow("first point") << 11 << "51:09" << std::optional<double>(3069) << 0 << "0:00";
        // Eleven points make ten steps of 306.9 seconds. Index 5 is 1534.5 seconds and reads
        // 25:34, so the fraction is dropped and not rounded; index 9 is 2762.1 seconds, or 46:02.
        QTest::newRow("a middle point") << 11 << "51:09" << std::optional<double>(3069) << 5 << "25:34";
        QTest::newRow("the one before the end") << 11 << "51:09" << std::optional<double>(3069) << 9 << "46:02";
        QTest::newRow("the last is the end label") << 11 << "51:09" << std::optional<double>(3069) << 10 << "51:09";
        QTest::newRow("a point a minute") << 31 << "30:00" << std::optional<double>(1800) << 5 << "5:00";
        QTest::newRow("length read from the label") << 3 << "41:00" << none << 1 << "20:30";
        // The label is 3720 seconds long, and half of that reads 31:00. Without seconds or a
        // readable label the title is a dash.
        QTest::newRow("hours in the label") << 3 << "1:02:00" << none << 1 << "31:00";
        QTest::newRow("no length known") << 3 << "" << none << 1 << "\u2014";
        QTest::newRow("a length of 0 falls back to the label") << 3 << "41:00" << std::optional<double>(0) << 1 << "20:30";
    }
    void titles() {
        QFETCH(int, points);
        QFETCH(QString, endLabel);
        QFETCH(std::optional<double>, endSeconds);
        QFETCH(int, index);
        QFETCH(QString, title);
        PgaV3SparklineCard card(QStringLiteral("NET WORTH"), rising(points), {}, QStringLiteral("Divine"), endLabel, endSeconds);
        QCOMPARE(card.readoutTitle(index), title);
    }

    // The debrief hands each card the match's length, so a hover names a time of that match.
    void debriefCardsReadTheMatchClock() {
        QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/analysis_mid.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        Json j = jr::parseJsonObject(f.readAll());
        j["general_match_info"]["duration_display"] = "40:00";
        j["general_match_info"]["duration_seconds"] = 2400;
        // Five points over 2400 seconds are 600 apart, so index 1 reads 10:00 and index 3 reads
        // 30:00. The three series give the three cards counted below.
        j["graph_info"] = Json::parse(R"({"raw":{"net_worth":[0,500,1200,2000,3100],"xp":[0,400,900,1500,2300],
                                                "gold":[0,600,1400,2300,3500]}})");
        PgaDebriefView view(PGADetailsModel::fromJson(j));
        const auto cards = view.findChildren<PgaV3SparklineCard*>();
        QCOMPARE(cards.size(), 3);
        for (const PgaV3SparklineCard* card : cards) {
            QCOMPARE(card->readoutTitle(1), QStringLiteral("10:00"));
            QCOMPARE(card->readoutTitle(3), QStringLiteral("30:00"));
            QCOMPARE(card->readoutTitle(4), QStringLiteral("40:00"));
        }
    }
};

VEXARIN_TEST(DebriefReadoutTimeTest)
#include "tst_debrief_readout_time.moc"
