/*
 * Table-driven checks of the formatters that turn raw doubles and strings into display text, plus
 * the fill fraction of a benchmark bar. Qt Test calls each _data slot first, then runs the slot of
 * the same name once per row, so column names and types must agree between the two. NaN is
 * expected to come out as the dash in texts and as 0.0 in the fill. The slots without a table
 * compare a few fixed inputs directly.
 */
#include "test_registry.h"

#include "presentation/widgets/pga/pga_format.h"

#include <QTest>
#include <cmath>
#include <limits>

#include "test_metatypes.h"

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const QString kDash = QStringLiteral("\u2014");
}  // namespace

// Qt finds the private slots through the meta-object, so a new slot runs without being listed
// anywhere; slots ending in _data only supply rows.
class PgaFormatsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signedDelta_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("d");
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("expected");
        QTest::newRow("NaN") << kNaN << 0 << false << kDash;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 0 << false << kDash;
        QTest::newRow("zero") << 0.0 << 1 << false << "0";
        QTest::newRow("12.34 d1") << 12.34 << 1 << false << "+12.3";
        QTest::newRow("-4 d1") << -4.0 << 1 << false << "-4.0";
        // At one decimal this would read +0.0, so the expected text widens until a digit shows:
        // two decimals here, three for 0.004. 0.0004 is still zero at three, which gives a bare 0
        // without a sign.
        QTest::newRow("0.04 d1") << 0.04 << 1 << false << "+0.04";
        QTest::newRow("0.004 d1") << 0.004 << 1 << false << "+0.004";
        QTest::newRow("0.0004 d1") << 0.0004 << 1 << false << "0";
        QTest::newRow("-0.0004 d1") << -0.0004 << 1 << false << "0";
        QTest::newRow("1234.5 d1 grouped") << 1234.5 << 1 << true << "+1,234.5";
        // 1234.5 is an exact tie in binary, so half-to-even rounding would give 1,234 and fail
        // here.
        QTest::newRow("1234.5 d0 grouped") << 1234.5 << 0 << true << "+1,235";
        QTest::newRow("whole deficit") << -850.0 << 0 << false << "-850";
        QTest::newRow("half a gold away from zero") << -12.5 << 0 << false << "-13";
        // 1e21 lies beyond the 64-bit integer range, so a formatter going through such an integer
        // would fail this row.
        QTest::newRow("huge, no exponent") << 1e21 << 0 << true << "+1,000,000,000,000,000,000,000";
    }
    void signedDelta() {
        QFETCH(double, value);
        QFETCH(int, d);
        QFETCH(bool, group);
        QTEST(fmtSigned(value, d, group), "expected");
    }

    void fixedRoundsTheExactBinaryValue_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact half up") << 0.125 << 2 << "0.13";
        QTest::newRow("exact half negative") << -2.5 << 0 << "-3";
        // The nearest double is about 2.6749999999999998. Multiplying by 100 first would round to
        // 267.5 and give 2.68, so the decimals must come from the exact value.
        QTest::newRow("2.675 is below the half") << 2.675 << 2 << "2.67";
        QTest::newRow("carry into a new digit") << 999.96 << 1 << "1000.0";
        // Unlike fmtSigned, the requested decimals are kept, and the minus sign must go once only
        // zeros remain.
        QTest::newRow("negative rounding to zero has no sign") << -0.04 << 1 << "0.0";
        QTest::newRow("NaN") << kNaN << 1 << kDash;
    }
    void fixedRoundsTheExactBinaryValue() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QTEST(fmtFixed(value, decimals), "expected");
    }

    void thousands_data() {
        QTest::addColumn<QString>("rendered");
        QTest::addColumn<QString>("expected");
        QTest::newRow("negative with decimals") << "-1234.56" << "-1,234.56";
        QTest::newRow("three digits") << "999" << "999";
        // The sign must not count as a digit, or a comma would land right behind it: -,999.9.
        QTest::newRow("three digits negative") << "-999.9" << "-999.9";
        QTest::newRow("seven digits") << "1234567" << "1,234,567";
    }
    void thousands() {
        QFETCH(QString, rendered);
        QTEST(groupThousands(rendered), "expected");
    }

    void compact_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        // The suffix depends on the value before rounding: 999.6 is below 1000 and gets no k,
        // although it then rounds to 1000.
        QTest::newRow("999.6 rounds to 1000 without suffix") << 999.6 << "1000";
        QTest::newRow("1000") << 1000.0 << "1.0k";
        QTest::newRow("12345") << 12345.0 << "12.3k";
        QTest::newRow("987.4") << 987.4 << "987";
        QTest::newRow("NaN") << kNaN << kDash;
    }
    void compact() {
        QFETCH(double, value);
        QTEST(fmtCompact(value), "expected");
    }

    void clock_data() {
        QTest::addColumn<std::optional<double>>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << std::optional<double>() << kDash;
        QTest::newRow("NaN") << std::optional<double>(kNaN) << kDash;
        QTest::newRow("5") << std::optional<double>(5) << "0:05";
        // Seconds are cut, not rounded, so the clock never shows a minute early. 754.6 is 12 * 60
        // + 34.6 and gives 12:34.
        QTest::newRow("59.99") << std::optional<double>(59.99) << "0:59";
        QTest::newRow("754.6") << std::optional<double>(754.6) << "12:34";
        // Minutes run on past 59 instead of turning into hours.
        QTest::newRow("4500") << std::optional<double>(4500) << "75:00";
        // Bought before the horn: the sign goes in front of the absolute time.
        QTest::newRow("-30") << std::optional<double>(-30) << "-0:30";
        QTest::newRow("-80") << std::optional<double>(-80) << "-1:20";
    }
    void clock() {
        QFETCH(std::optional<double>, seconds);
        QTEST(fmtClock(seconds), "expected");
    }

    void fill_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("benchmark");
        QTest::addColumn<bool>("higher");
        QTest::addColumn<double>("expected");
        QTest::newRow("benchmark 0") << 12.0 << 0.0 << true << 0.0;
        QTest::newRow("negative value") << -1.0 << 5.0 << true << 0.0;
        // The tick sits at half the bar: 400 / (2 * 400) = 0.5. For 900 the same ratio is 1.125,
        // capped at 1.
        QTest::newRow("equal fills to the tick") << 400.0 << 400.0 << true << 0.5;
        QTest::newRow("twice or more is full") << 900.0 << 400.0 << true << 1.0;
        QTest::newRow("lower better, no deaths") << 0.0 << 5.0 << false << 1.0;
        QTest::newRow("lower better, equal") << 5.0 << 5.0 << false << 0.5;
        // With lower being better the ratio turns over: 5 / (2 * 15) = 1/6. A value of 0 would
        // divide by zero there and is expected to fill the bar.
        QTest::newRow("lower better, three times") << 15.0 << 5.0 << false << 1.0 / 6.0;
        QTest::newRow("NaN") << kNaN << 5.0 << true << 0.0;
    }
    void fill() {
        QFETCH(double, value);
        QFETCH(double, benchmark);
        QFETCH(bool, higher);
        QFETCH(double, expected);
        // A NaN result also fails, since comparing NaN with the tolerance is false.
        QVERIFY(std::fabs(benchFill(value, benchmark, higher) - expected) < 1e-12);
    }

    void barTexts() {
        const PgaBenchTexts percent = benchTexts(62.5, 55, true);
        QCOMPARE(percent.value, QStringLiteral("62.5%"));
        QCOMPARE(percent.benchmark, QStringLiteral("55.0%"));
        QCOMPARE(percent.delta, QStringLiteral("+7.5%"));
        // Against a benchmark of 0 the delta is the signed value itself.
        const PgaBenchTexts zero = benchTexts(1234, 0, false);
        QCOMPARE(zero.value, QStringLiteral("1,234"));
        QCOMPARE(zero.delta, QStringLiteral("+1,234"));
        QCOMPARE(benchTexts(kNaN, 5, true).value, kDash);
    }

    void initials_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << "??";
        QTest::newRow("Io") << "Io" << "IO";
        QTest::newRow("one letter") << "x" << "X";
        QTest::newRow("hyphen") << "Anti-Mage" << "AM";
        // The apostrophe separates parts, so the second letter is the s and not the P. A name with
        // a single part gives its first two letters instead.
        QTest::newRow("apostrophe") << "Nature's Prophet" << "NS";
        QTest::newRow("three parts") << "Queen of Pain" << "QO";
        QTest::newRow("separators only") << " '-' " << "??";
    }
    void initials() {
        QFETCH(QString, name);
        QTEST(PgaV3Format::initials(name), "expected");
    }

    void itemInitialsSplitAtBlanksOnly() {
        QCOMPARE(itemInitials(QStringLiteral("Black King Bar")), QStringLiteral("BK"));
        QCOMPARE(itemInitials(QStringLiteral("Blink")), QStringLiteral("B"));
        QCOMPARE(itemInitials(QStringLiteral("  shiva's   guard ")), QStringLiteral("SG"));
        QCOMPARE(itemInitials(QString()), QString());
    }
};

VEXARIN_TEST(PgaFormatsTest)
#include "tst_pga_formats.moc"
