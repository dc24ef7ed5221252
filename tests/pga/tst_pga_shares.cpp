/*
 * Runs one participation value through several widgets and text helpers and holds them all against
 * the same expected text and fill, so a scaling rule changed in one view shows up here as a
 * disagreement. QTest runs a slot once per row of the slot named like it plus _data. The remaining
 * slots check that plain figures skip the percent scaling and which name a benchmark row shows.
 */
#include "test_registry.h"

#include "presentation/widgets/pga/pga_debrief_adapter.h"
#include "presentation/widgets/pga/pga_format.h"
#include "presentation/widgets/pga/phase/carry_phases_view.h"
#include "presentation/widgets/pga/phase/phase_cards.h"
#include "presentation/widgets/pga/scorecard/sc_texts.h"

#include <QTest>

// A participation reads the same on every analysis view, whether the backend sent it as a share or
// as a percent: the phase cards, the phase rings, the carry grid, the benchmark bars and the scorecard.
class PgaSharesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The whole column is for views that round to a full percent, bench for the benchmark text
    // with one decimal, and fill for the painted fraction between 0 and 1.
    void aShareReadsAsThePercentEverywhere_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("whole");
        QTest::addColumn<QString>("bench");
        QTest::addColumn<double>("fill");
        QTest::newRow("share 0.68") << 0.68 << "68%" << "68.0%" << 0.68;
        QTest::newRow("share 0.71") << 0.71 << "71%" << "71.0%" << 0.71;
        // The bound itself belongs to the shares: exactly 1 reads as 100%, not as 1%.
        QTest::newRow("share 1") << 1.0 << "100%" << "100.0%" << 1.0;
        QTest::newRow("share 0") << 0.0 << "0%" << "0.0%" << 0.0;
        QTest::newRow("percent 68") << 68.0 << "68%" << "68.0%" << 0.68;
        // Half a percent tells the two formats apart: 55% once rounded, 54.5% with one decimal,
        // while the fill keeps the unrounded 0.545.
        QTest::newRow("percent 54.5") << 54.5 << "55%" << "54.5%" << 0.545;
    }
    void aShareReadsAsThePercentEverywhere() {
        QFETCH(double, value);
        QFETCH(QString, whole);
        QFETCH(QString, bench);
        QFETCH(double, fill);
        PhaseTfCard card(QStringLiteral("Teamfight Presence"), value, QStringLiteral("Fights attended"));
        QCOMPARE(card.findChild<PhaseRunsLine*>(QStringLiteral("phase-tf-line"))->plainText(), whole);
        QCOMPARE(card.findChild<PhaseProgressBar*>()->fraction(), fill);
        PhaseParticipationRing ring(value, QString());
        QCOMPARE(ring.ring()->text(), whole);
        QCOMPARE(ring.ring()->percent(), fill * 100);
        QCOMPARE(CarryPhasesView::percent(value), whole);
        QCOMPARE(benchTexts(value, value, true).value, bench);
        QCOMPARE(scFormatValue(QStringLiteral("kill_participation"), Json(value)), whole);
    }

    // A figure that is not a percentage keeps its own value on the bar.
    void aPlainFigureIsNotScaled() {
        // With the percent flag off 0.5 is only rounded, to 1; scaled as a share it would read 50.
        QCOMPARE(benchTexts(0.5, 1, false).value, QStringLiteral("1"));
        // Both sides are shares, so the gap 0.71 - 0.62 = 0.09 is scaled as well and reads +9.0%.
        QCOMPARE(benchTexts(0.71, 0.62, true).delta, QStringLiteral("+9.0%"));
    }

    // A label equal to the key counts as no display name and is replaced; a label that differs is
    // kept, even an empty one.
    void aBenchmarkRowWithoutADisplayNameShowsTheMetricsName_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        QTest::newRow("net worth") << "net_worth" << "net_worth" << "Net worth";
        QTest::newRow("kill participation") << "kill_participation" << "kill_participation" << "Kill participation";
        QTest::newRow("death participation") << "death_participation" << "death_participation" << "Death participation";
        QTest::newRow("last hits") << "last_hits" << "last_hits" << "Last hits";
        QTest::newRow("observer wards") << "observer_wards_placed" << "observer_wards_placed" << "Observer wards";
        QTest::newRow("abbreviation") << "xpm" << "xpm" << "XPM";
        QTest::newRow("display name kept") << "net_worth" << "Net worth (gold)" << "Net worth (gold)";
        QTest::newRow("empty display name kept") << "kills" << "" << "";
    }
    void aBenchmarkRowWithoutADisplayNameShowsTheMetricsName() {
        QFETCH(QString, key);
        QFETCH(QString, label);
        QFETCH(QString, shown);
        PgaV3SessionRow row;
        row.key = key;
        row.label = label;
        QCOMPARE(shownMetricLabel(row), shown);
    }
};
VEXARIN_TEST(PgaSharesTest)

#include "tst_pga_shares.moc"
