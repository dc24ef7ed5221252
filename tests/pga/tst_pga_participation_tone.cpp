#include "test_registry.h"

#include "presentation/widgets/pga/pga_debrief_adapter.h"

#include <QTest>

namespace {
PGADetailsModel analysisWith(const QString& key, double raw, double benchmark) {
    const QByteArray text = QStringLiteral(R"({"session_screen":{"%1":{"raw":%2,"benchmark":%3}}})")
                                .arg(key, QString::number(raw, 'g', 17), QString::number(benchmark, 'g', 17))
                                .toUtf8();
    return PGADetailsModel::fromJson(jr::parseJsonObject(text));
}
}  // namespace

// The debrief's participation rows are painted from the gap the player sees: two percents.
class PgaParticipationToneTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowTone_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("raw");
        QTest::addColumn<double>("benchmark");
        QTest::addColumn<int>("tone");
        QTest::newRow("kill share 40 % against 18 %") << "kill_participation" << 0.40 << 0.18 << int(PgaV3Tone::up);
        QTest::newRow("kill share 18 % against 40 %") << "kill_participation" << 0.18 << 0.40 << int(PgaV3Tone::down);
        QTest::newRow("death share 40 % against 18 % is worse") << "death_participation" << 0.40 << 0.18 << int(PgaV3Tone::down);
        QTest::newRow("death share 10 % against 25 % is better") << "death_participation" << 0.10 << 0.25 << int(PgaV3Tone::up);
        // 5 % of a 50 % benchmark is 2.5 points: a gap of 2 points stays neutral, 3 points does not.
        QTest::newRow("kill share 52 % against 50 %") << "kill_participation" << 0.52 << 0.50 << int(PgaV3Tone::flat);
        QTest::newRow("kill share 53 % against 50 %") << "kill_participation" << 0.53 << 0.50 << int(PgaV3Tone::up);
        // Small benchmarks keep a floor of one point.
        QTest::newRow("kill share 10.5 % against 10 %") << "kill_participation" << 0.105 << 0.10 << int(PgaV3Tone::flat);
        QTest::newRow("kill share 12 % against 10 %") << "kill_participation" << 0.12 << 0.10 << int(PgaV3Tone::up);
        // Shares already sent as percents read the same.
        QTest::newRow("kill share sent as percents") << "kill_participation" << 40.0 << 18.0 << int(PgaV3Tone::up);
        QTest::newRow("share against a percent") << "kill_participation" << 0.40 << 18.0 << int(PgaV3Tone::up);
        // Counted metrics keep their own units.
        QTest::newRow("kills 0.4 against 0.18 is within 1") << "kills" << 0.40 << 0.18 << int(PgaV3Tone::flat);
        QTest::newRow("net worth 415 against 400") << "net_worth" << 415.0 << 400.0 << int(PgaV3Tone::flat);
    }
    void rowTone() {
        QFETCH(QString, key);
        QFETCH(double, raw);
        QFETCH(double, benchmark);
        QFETCH(int, tone);
        QCOMPARE(int(PgaV3DataAdapter::metricTone(key, raw, benchmark)), tone);
        // The rows the debrief builds carry that tone.
        const auto rows = PgaV3DataAdapter::sessionRows(analysisWith(key, raw, benchmark).sessionScreen());
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const PgaV3SessionRow& r) { return r.key == key; });
        QVERIFY(it != rows.end());
        QCOMPARE(int(it->tone), tone);
        // And so do the hero section's bars, when the metric has one.
        for (const PgaHeroBenchmarkRow& bar : heroBenchmarkRows(rows))
            if (bar.row.key == key) QCOMPARE(int(bar.row.tone), tone);
    }
};

VEXARIN_TEST(PgaParticipationToneTest)
#include "tst_pga_participation_tone.moc"
