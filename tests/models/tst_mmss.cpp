/*
 * Runs tables of values through formatMmss and parseMmss, which turn seconds into
 * minute-and-second text and back.
 */
#include "test_registry.h"
#include "core/utils/mmss.h"

#include <QTest>

class MmssTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void format_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "0:00";
        QTest::newRow("padded seconds") << 65 << "1:05";
        QTest::newRow("negative") << -30 << "-0:30";
        QTest::newRow("an hour") << 3600 << "60:00";
        QTest::newRow("three digits") << 5999 << "99:59";
        // 35791394 minutes are 2147483640 seconds, which leaves 8. The row matters because the
        // negation of this value does not fit an int.
        QTest::newRow("int min") << std::numeric_limits<int>::min() << "-35791394:08";
    }
    void format() {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatMmss(seconds), text);
    }

    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds"); // -1: none
        QTest::newRow("clock") << "1:30" << 90;
        QTest::newRow("plain seconds") << "90" << 90;
        QTest::newRow("spaces around") << "  2:05 " << 125;
        QTest::newRow("signed plain") << "-15" << -15;
        QTest::newRow("seconds over 59") << "1:75" << -1;
        QTest::newRow("one second digit") << "1:5" << -1;
        QTest::newRow("four minute digits") << "1000:00" << -1;
        QTest::newRow("words") << "ten" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("beyond int") << "99999999999" << -1;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(int, seconds);
        const auto v = parseMmss(text);
        // The marker -1 means that parsing must give no value, so a row cannot expect the real
        // result -1. For the other rows an empty result turns into -999, which no row expects, so
        // it fails the comparison.
        if (seconds == -1) QVERIFY(!v);
        else QCOMPARE(v.value_or(-999), seconds);
    }
};
VEXARIN_TEST(MmssTest)
#include "tst_mmss.moc"
