/*
 * Follows one level's time from the JSON of the analysis to the chip on screen. Each data row
 * replaces the level progress of the mid fixture with a single level, and the test compares the
 * text first in the ordered levels of the model and then on the chip of the built section.
 */
#include "test_registry.h"

#include "scorecard_fixture.h"

#include "presentation/widgets/pga/scorecard/pga_scorecard_view.h"
#include "presentation/widgets/pga/scorecard/sc_atoms.h"
#include "presentation/widgets/pga/scorecard/sc_model.h"

#include <QTest>

// The level chips tell when each level came, on the game clock the rest of the analysis uses.
class ScorecardLevelTimingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The sent column is raw JSON, so quotes inside it make the value text. Whole seconds split
    // into minutes and seconds: 2691 is 44 * 60 + 51, shown as 44:51. Minutes run on past an hour,
    // so 4500 gives 75:00, and a fraction is cut off, so 242.7 gives 4:02 and not 4:03.
    void levelTimes_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole seconds") << QByteArray("2691") << "44:51";
        QTest::newRow("under a minute") << QByteArray("59") << "0:59";
        QTest::newRow("on the minute") << QByteArray("600") << "10:00";
        QTest::newRow("over an hour") << QByteArray("4500") << "75:00";
        QTest::newRow("fraction of a second") << QByteArray("242.7") << "4:02";
        QTest::newRow("seconds as text") << QByteArray("\"480\"") << "8:00";
        QTest::newRow("already a clock") << QByteArray("\"4:02\"") << "4:02";
        QTest::newRow("sent without a time") << QByteArray("null") << "\u2014";
    }
    void levelTimes() {
        QFETCH(QByteArray, sent);
        QFETCH(QString, shown);
        Json j = scFixture("mid");
        // Replaces the fixture's levels altogether, which is why exactly one level and one chip
        // are expected below.
        j["level_progress"] = jr::parseJsonObject(QByteArray("{\"6\": ") + sent + "}");
        const PGADetailsModel model = PGADetailsModel::fromJson(j);
        const auto levels = scOrderedLevels(model.levelProgress());
        QCOMPARE(levels.size(), size_t(1));
        QCOMPARE(levels[0].first, QStringLiteral("6"));
        QCOMPARE(levels[0].second, shown);

        ScHost host(buildScorecardGeneralStats(model), 1200);
        const auto chips = host.content->findChildren<ScLevelChip*>();
        QCOMPARE(chips.size(), 1);
        QCOMPARE(chips[0]->value(), shown);
    }
};

VEXARIN_TEST(ScorecardLevelTimingTest)
#include "tst_scorecard_level_timing.moc"
