/*
 * Fixes the rules of the JSON helpers that turn loosely typed values into integers, reals,
 * booleans and texts. Three families are set against each other: lenient forms fall back to a
 * default, OrNull forms tell a failure from a real zero or false, and strict forms throw
 * JsonTypeError on a wrong kind. The last check covers the writer, which keeps reals apart from
 * integers and refuses NaN.
 */
#include "test_registry.h"

#include "core/json/json_read.h"

#include <QTest>
#include <cmath>


class JsonReadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The lenient result 0 stands both for a true zero and for a failure, and the hasValue column
    // tells the two apart.
    void intConverters_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("lenient");
        QTest::addColumn<bool>("hasValue");
        QTest::newRow("text") << QByteArray("\"42\"") << qint64(42) << true;
        QTest::newRow("padded") << QByteArray("\" 42 \"") << qint64(42) << true;
        QTest::newRow("plus") << QByteArray("\"+7\"") << qint64(7) << true;
        // Integer texts may be hexadecimal: 0x1F is 1*16 + 15 = 31. The real converter further
        // down gives 0.0 for "0x10", so the two don't accept the same texts.
        QTest::newRow("hex") << QByteArray("\"0x1F\"") << qint64(31) << true;
        // A text has to be written as an integer, so "3.0" and "1e3" fail although both are whole.
        // The JSON number 7.0 below is accepted, because a real number is cut and not parsed as
        // text.
        QTest::newRow("real text") << QByteArray("\"3.0\"") << qint64(0) << false;
        QTest::newRow("exp text") << QByteArray("\"1e3\"") << qint64(0) << false;
        QTest::newRow("word") << QByteArray("\"abc\"") << qint64(0) << false;
        QTest::newRow("empty") << QByteArray("\"\"") << qint64(0) << false;
        QTest::newRow("12a") << QByteArray("\"12a\"") << qint64(0) << false;
        QTest::newRow("real") << QByteArray("3.99") << qint64(3) << true;
        // Reals are cut towards zero, so 3.99 gives 3 and -0.5 gives 0. The latter still counts as
        // a value, unlike the zeros of the failed rows.
        QTest::newRow("neg real") << QByteArray("-0.5") << qint64(0) << true;
        QTest::newRow("whole real") << QByteArray("7.0") << qint64(7) << true;
        QTest::newRow("bool") << QByteArray("true") << qint64(0) << false;
        QTest::newRow("null") << QByteArray("null") << qint64(0) << false;
        QTest::newRow("overflow") << QByteArray("\"9223372036854775808\"") << qint64(0) << false;
        // The smallest qint64 has a magnitude one above the largest, so reading the digits first
        // and negating afterwards would overflow on this valid input.
        QTest::newRow("min") << QByteArray("\"-9223372036854775808\"") << std::numeric_limits<qint64>::min() << true;
        QTest::newRow("steam id") << QByteArray("76561198000000001") << qint64(76561198000000001LL) << true;
    }
    void intConverters() {
        QFETCH(QByteArray, json);
        QFETCH(qint64, lenient);
        QFETCH(bool, hasValue);
        const Json v = jr::parseJsonText(json);
        QCOMPARE(jr::parseIntLenient(v), lenient);
        QCOMPARE(jr::parseIntOrNull(v).has_value(), hasValue);
    }

    void doubleAndBoolConverters() {
        using jr::parseJsonText;
        QCOMPARE(jr::parseDoubleLenient(parseJsonText("\"2\"")), 2.0);
        QCOMPARE(jr::parseDoubleLenient(parseJsonText("\" 1e3 \"")), 1000.0);
        // A decimal comma isn't understood. The text fails as a whole and gives 0.0, not the 1
        // before the comma.
        QCOMPARE(jr::parseDoubleLenient(parseJsonText("\"1,5\"")), 0.0);
        QCOMPARE(jr::parseDoubleLenient(parseJsonText("\"0x10\"")), 0.0);
        QCOMPARE(jr::parseDoubleLenient(parseJsonText("\".5\"")), 0.5);
        QCOMPARE(jr::parseDoubleLenient(parseJsonText("\"5.\"")), 5.0);
        QCOMPARE(jr::parseDoubleLenient(parseJsonText("4")), 4.0);
        QCOMPARE(jr::parseDoubleLenient(parseJsonText("false")), 0.0);
        QVERIFY(std::isnan(jr::parseDoubleLenient(parseJsonText("\"NaN\""))));
        // isinf is true for either sign, so this line shows that the text is read as infinite but
        // not that the minus is kept.
        QVERIFY(std::isinf(jr::parseDoubleLenient(parseJsonText("\"-Infinity\""))));
        QVERIFY(!jr::parseDoubleOrNull(parseJsonText("\"x\"")).has_value());
        // A zero that was really sent is a value, while "x" on the line above is none. Callers
        // need this form when 0 and unreadable mean different things.
        QCOMPARE(*jr::parseDoubleOrNull(parseJsonText("0")), 0.0);

        QVERIFY(jr::parseBoolLenient(parseJsonText("\"TRUE\"")));
        // The lenient form ignores case but doesn't trim, so one leading space makes the text
        // false. It also doesn't know "yes".
        QVERIFY(!jr::parseBoolLenient(parseJsonText("\" true\"")));
        QVERIFY(!jr::parseBoolLenient(parseJsonText("\"yes\"")));
        QVERIFY(jr::parseBoolLenient(parseJsonText("\"1\"")));
        QVERIFY(jr::parseBoolLenient(parseJsonText("2")));
        QVERIFY(!jr::parseBoolLenient(parseJsonText("0.0")));
        QVERIFY(!jr::parseBoolLenient(parseJsonText("null")));
        // parseBoolOrNull has a wider vocabulary: it trims, ignores case and knows yes and no.
        // Swapping one form for the other would change the answer for such texts.
        QCOMPARE(jr::parseBoolOrNull(parseJsonText("\" Yes \"")), std::optional<bool>(true));
        QCOMPARE(jr::parseBoolOrNull(parseJsonText("\"NO\"")), std::optional<bool>(false));
        QVERIFY(!jr::parseBoolOrNull(parseJsonText("\"maybe\"")).has_value());
        // Any number but zero counts as true, negative ones included.
        QCOMPARE(jr::parseBoolOrNull(parseJsonText("-1")), std::optional<bool>(true));
        QCOMPARE(jr::parseBoolOrNull(parseJsonText("0")), std::optional<bool>(false));
        QVERIFY(!jr::parseBoolOrNull(parseJsonText("[]")).has_value());
    }

    void strictRulesFailLenientRulesDont() {
        // One document holds a member of the wrong kind for each rule: a number where a text is
        // wanted, an object where a list is, and a list whose second element isn't an object.
        const Json doc = jr::parseJsonText(R"({"name": 5, "items": {}, "list": [{}, 3], "real": 2.0, "big": 1e21})");
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, jr::strictText(doc, "name"));
        QCOMPARE(jr::lenientText(doc, "name"), QStringLiteral("5"));
        // The text form keeps the mark of a real: 2.0 doesn't shrink to "2". Large values are
        // written with an exponent, as in "1e+21" below.
        QCOMPARE(jr::lenientText(doc, "real"), QStringLiteral("2.0"));
        QCOMPARE(jr::lenientText(doc, "big"), QStringLiteral("1e+21"));
        QCOMPARE(jr::lenientText(doc, "missing", QStringLiteral("d")), QStringLiteral("d"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, jr::strictArray(doc, "items"));
        // The list itself is fine, and the error comes from the element reader: {} passes asObject
        // and 3 throws. One bad element fails the whole list and isn't skipped.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, jr::strictList(doc, "list", [](const Json& e) { return jr::asObject(e).size(); }));
        QVERIFY(jr::lenientObject(doc, "name").empty());
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, jr::strictObject(doc, "name"));
        // Strict concerns the kind, not the presence: a missing member gives an empty object, and
        // just a present one of the wrong kind throws.
        QVERIFY(jr::strictObject(doc, "absent") == Json::object());
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, jr::strictInt(jr::parseJsonText(R"({"n":"5"})"), "n"));
    }

    void writingKeepsRealsAndRejectsNonFinite() {
        Json out = Json::object();
        // "b" is set before "a" and must be written first, so members keep their insertion order.
        // The real 0.0 has to stay "0.0", or a reader would see an integer.
        out["b"] = 0.0;
        out["a"] = 5;
        QCOMPARE(jr::toJsonText(out), QByteArray(R"({"b":0.0,"a":5})"));
        out["n"] = std::nan("");
        // JSON has no literal for NaN, so the plain writer throws rather than write something else
        // in its place.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, jr::toJsonText(out));
        // Valid JSON isn't enough for parseJsonObject: the top-level value has to be an object.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, jr::parseJsonObject("[1]"));
    }
};
VEXARIN_TEST(JsonReadTest)
#include "tst_json_read.moc"
