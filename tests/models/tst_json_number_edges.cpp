/*
 * Checks what happens to numbers at the edge of what qint64 and double can hold, and to NaN and
 * the infinities, which JSON can't write as numbers. The first checks call the converters
 * directly, the next ones go through two account check models, and the last sends an analysis
 * through the local cache and back. The common rule is that a number that doesn't fit is no
 * reading, while non-finite reals are carried as texts and turned back on reading.
 */
#include "test_registry.h"

#include "../data/data_test_support.h"
#include "data/datasources/local/pga_local_data_source.h"
#include "core/json/json_read.h"
#include "data/models/public_account_check/player_public_account_check_model.h"
#include "data/models/public_account_check/public_check_unlock.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {
// The three figures are passed as texts, since JSON has no number literal for NaN or Infinity. The
// stat and type are fixed because just the figures matter here.
Json keyStat(const char* benchmark, const char* delta, const char* raw) {
    return Json{{"benchmark", benchmark}, {"delta_percent", delta}, {"raw", raw}, {"stat", "gpm"}, {"type", "strength"}};
}
} // namespace

class JsonNumberEdgesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Integers near and past the 64-bit limits, as numbers and as texts, through the converter and
    // the strict integer rule.
    void integerLimits_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("hasReading");
        QTest::addColumn<qint64>("reading");
        QTest::addColumn<bool>("strictFails");
        const qint64 max = std::numeric_limits<qint64>::max(), min = std::numeric_limits<qint64>::min();
        QTest::newRow("2^63-1") << QByteArray("9223372036854775807") << true << max << false;
        QTest::newRow("-2^63") << QByteArray("-9223372036854775808") << true << min << false;
        // This is one more than the largest qint64. Cast to a signed type it would wrap to the
        // smallest negative value, so it must give no reading.
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << false << qint64(0) << true;
        QTest::newRow("2^64-1") << QByteArray("18446744073709551615") << false << qint64(0) << true;
        QTest::newRow("2^63 as text") << QByteArray("\"9223372036854775808\"") << false << qint64(0) << true;
        QTest::newRow("1e19") << QByteArray("1e19") << false << qint64(0) << true;
        QTest::newRow("-1e19") << QByteArray("-1e19") << false << qint64(0) << true;
        // A real is accepted when it fits: 9.2e18 is below the limit of about 9.223e18, while 1e19
        // is above it.
        QTest::newRow("9.2e18 real") << QByteArray("9.2e18") << true << qint64(9200000000000000000LL) << false;
        // Above 2^53 a double can't hold each integer, and near this value its steps are 16 apart.
        // The final 1 survives just when the number stays an integer all the way.
        QTest::newRow("steam id") << QByteArray("76561198000000001") << true << qint64(76561198000000001LL) << false;
    }
    void integerLimits() {
        QFETCH(QByteArray, json);
        QFETCH(bool, hasReading);
        QFETCH(qint64, reading);
        QFETCH(bool, strictFails);
        const Json v = jr::parseJsonText(json);
        QCOMPARE(jr::parseIntOrNull(v).has_value(), hasReading);
        // The lenient form gives 0 where there is no reading, which is why those rows carry 0. A
        // real 0 can't be told from a failure this way, so parseIntOrNull is checked beside it.
        QCOMPARE(jr::parseIntLenient(v), reading);
        const Json doc = Json{{"n", v}};
        // The strict rule goes by kind before range: a text is refused whatever digits it holds.
        // In the table that is the row "2^63 as text".
        if (!v.is_number()) {
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, jr::strictInt(doc, "n"));
        } else if (strictFails) {
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, jr::strictInt(doc, "n"));
            // The OrNull form isn't a way round the range: a number that is present but too large
            // throws and doesn't become null.
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, jr::strictIntOrNull(doc, "n"));
        } else {
            QCOMPARE(jr::strictInt(doc, "n"), reading);
        }
    }

    // A status past INT64_MAX is no status at all, not a negative one that counts as present.
    void oversizedStatusIsNoStatus() {
        const auto check = PlayerPublicAccountCheckModel::fromJson(jr::parseJsonObject(R"({"status":9223372036854775808})"));
        QVERIFY(!check.hasStatus());
        QVERIFY(PlayerPublicAccountCheckModel::fromJson(jr::parseJsonObject(R"({"status":1})")).hasStatus());
        // Both documents have the same valid checked_at, so the status alone decides. As a signed
        // value 2^64-1 would be -1 and could pass for a status that is present.
        QVERIFY(!PublicCheckUnlock::fromJson(jr::parseJsonObject(R"({"status":18446744073709551615,"checked_at":"2026-01-02T03:04:05Z"})")));
        QVERIFY(PublicCheckUnlock::fromJson(jr::parseJsonObject(R"({"status":2,"checked_at":"2026-01-02T03:04:05Z"})")));
    }

    // A text beyond the range of double is still a reading: too small gives zero and too large
    // gives infinity. An empty optional would wrongly say that the text isn't a number.
    void realTextRanges_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("underflow") << QStringLiteral("1e-400") << 0.0;
        // The comparison treats -0.0 and 0.0 as equal, so the sign of this zero isn't fixed by the
        // row.
        QTest::newRow("negative underflow") << QStringLiteral("-1e-400") << 0.0;
        QTest::newRow("overflow") << QStringLiteral("1e400") << inf;
        QTest::newRow("negative overflow") << QStringLiteral("-1e400") << -inf;
        QTest::newRow("smallest normal") << QStringLiteral("2.2250738585072014e-308") << 2.2250738585072014e-308;
    }
    void realTextRanges() {
        QFETCH(QString, text);
        QFETCH(double, expected);
        const std::optional<double> v = jr::realReading(text);
        QVERIFY(v.has_value());
        QCOMPARE(*v, expected);
        // The same text inside a JSON value must give the same reading, so the converter and
        // realReading can't drift apart.
        QCOMPARE(jr::parseDoubleOrNull(Json(text.toStdString())), v);
    }

    void nonFiniteRealsAreWrittenAsReadableTexts() {
        Json out = Json::object();
        out["a"] = std::numeric_limits<double>::quiet_NaN();
        // The infinities sit inside a list so that the writer has to replace them at a depth below
        // the top-level members too.
        out["list"] = Json::array({1.5, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()});
        out["b"] = 0.0;
        const QByteArray text = jr::toCacheText(out);
        QCOMPARE(text, QByteArray(R"({"a":"NaN","list":[1.5,"Infinity","-Infinity"],"b":0.0})"));
        // After parsing, the three figures are texts. The real converter turns "NaN", "Infinity"
        // and "-Infinity" back into numbers, which closes the round trip.
        const Json back = jr::parseJsonObject(text);
        QVERIFY(std::isnan(jr::parseDoubleLenient(back["a"])));
        QCOMPARE(jr::parseDoubleLenient(back["list"][1]), std::numeric_limits<double>::infinity());
        QCOMPARE(jr::parseDoubleLenient(back["list"][2]), -std::numeric_limits<double>::infinity());
        // The value handed in is left as it was; the plain writer still refuses it.
        QVERIFY(out["a"].is_number_float());
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, jr::toJsonText(out));
    }

    // An analysis whose figures carried "NaN" and "Infinity" is cached and read back through the
    // analysis cache itself, with the same figures.
    void nonFiniteAnalysisSurvivesTheCache() {
        Json document = jr::parseJsonObject(QByteArray::fromStdString(fixtureText(QStringLiteral("pga/analysis_carry.json"))));
        // The fixture's own key stats are replaced, so the expected figures are all visible here.
        // Between them the two entries cover NaN, both infinities, a plain number, and 1e-400,
        // which reads as 0.0.
        document["summary"]["key_stats"] = Json::array({keyStat("NaN", "Infinity", "-Infinity"), keyStat("12", "NaN", "1e-400")});
        const PGADetailsModel model = parsePGADetailsForCompute(document);
        QVERIFY(std::isnan(model.summary().keyStats()[0].benchmark()));

        DataStackEnv env;
        PGALocalDataSourceImpl cache(env.storage);
        runTask(cache.cachePGADetails(QStringLiteral("7411000001"), model, kSteam));
        // Nothing may be reported while the analysis is stored, so non-finite figures don't count
        // as an error on the way into the cache.
        QCOMPARE(env.reports.reports().size(), 0);
        const std::optional<PGADetailsModel> back = runTask(cache.getCachedPGADetails(QStringLiteral("7411000001"), kSteam));
        // This must come before the optional is used below. A failed QVERIFY returns from the
        // function, so an empty result is never dereferenced.
        QVERIFY(back.has_value());

        const auto& stats = back->summary().keyStats();
        // QCOMPARE needs the same type on both sides, hence the explicit size type.
        QCOMPARE(stats.size(), std::size_t(2));
        QVERIFY(std::isnan(stats[0].benchmark()));
        QCOMPARE(stats[0].deltaPercent(), std::numeric_limits<double>::infinity());
        QCOMPARE(stats[0].raw(), -std::numeric_limits<double>::infinity());
        QCOMPARE(stats[1].benchmark(), 12.0);
        QVERIFY(std::isnan(stats[1].deltaPercent()));
        QCOMPARE(stats[1].raw(), 0.0);
        // Every other field: NaN is not equal to itself, so the two are compared by their cache text,
        // where each non-finite figure is written as its kind.
        QCOMPARE(jr::toCacheText(back->toJson()), jr::toCacheText(model.toJson()));
        // The NaN figures were put in the key stats of the summary, so these two parts can be
        // compared directly with ==.
        QVERIFY(back->generalMatchInfo() == model.generalMatchInfo());
        QVERIFY(back->phaseWiseStats() == model.phaseWiseStats());
    }
};
VEXARIN_TEST(JsonNumberEdgesTest)
#include "tst_json_number_edges.moc"
