/*
 * Feeds the same JSON text to two readers of PGADetailsModel and requires equal results:
 * fromJsonText on the raw bytes, and fromJson on the object that jr::parseJsonObject decodes from
 * them. The rows come from the fixture folder, from handwritten texts and from cut copies of one
 * fixture, and they carry no expected value because the decoded path is the reference. Both
 * readings pass through outcomeOf, which turns a model or a JsonTypeError into an Outcome that can
 * be compared. A second test checks the background reader, for its model and for the error that
 * reaches the awaiting coroutine.
 */
#include "test_registry.h"

#include "core/utils/console_log.h"
#include "data/models/pga_detailed/pga_details_model.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {
QByteArray pgaFixtureText(const QString& name) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/") + name);
    // qFatal ends the whole run. Returning an empty array instead would let the comparison pass
    // whenever both readers treat empty text alike.
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture");
    return f.readAll();
}

// What reading a text gives: the model, or the text of the error that failed it.
struct Outcome {
    // Set when the read succeeded and empty after a JsonTypeError, in which case the error text is
    // filled in.
    std::optional<PGADetailsModel> model;
    QString error;
};
template <class F>
Outcome outcomeOf(F&& read) {
    // The read runs inside the try, so whatever it throws while building the model is seen here.
    // Only JsonTypeError becomes an Outcome; other exceptions leave the function and do not count
    // as a result to compare.
    try {
        return {read(), {}};
    } catch (const JsonTypeError& e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}
} // namespace

// Reading the text straight into the model must give what decoding it and reading the document
// gives: the same model, or the same error.
class PgaTextReadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { setConsoleEcho(false); }

    // Each row is a text and nothing more. The row names tell which rule a text exercises, but the
    // check itself is only that both readers agree on it.
    void sameAsTheDecodedDocument_data() {
        QTest::addColumn<QByteArray>("text");
        // Each JSON file in the folder becomes a row of its own, so a new fixture is covered by
        // dropping it in.
        for (const QString& name : QDir(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga")).entryList({QStringLiteral("*.json")}, QDir::Files))
            QTest::newRow(qPrintable(name)) << pgaFixtureText(name);
        // The graph block's lists are read as they stream past; where they stand decides which count.
        QTest::newRow("series at the top, no raw") << QByteArray(R"({"graph_info":{"gold":[1,2.9,null,3],"xp":[4]}})");
        // The outer list stands before "raw" in the text, so a streaming reader has already passed
        // it when it learns that "raw" exists.
        QTest::newRow("raw wins over the top") << QByteArray(R"({"graph_info":{"gold":[9],"raw":{"gold":[1,2],"net_worth":[5]}}})");
        QTest::newRow("raw null reads the top") << QByteArray(R"({"graph_info":{"raw":null,"gold":[7]}})");
        // Merging the two objects would give both gold and xp, while keeping the last one gives xp
        // alone. The decoded document settles which is right.
        QTest::newRow("raw repeated") << QByteArray(R"({"graph_info":{"raw":{"gold":[1]},"raw":{"xp":[2]}}})");
        QTest::newRow("benchmarks repeated as null") << QByteArray(R"({"graph_info":{"benchmarks":{"gold":["1",2]},"benchmarks":null}})");
        // One list mixes a numeric text, a flag, null, containers, a word and a fraction. 1e30 is
        // far beyond the 64-bit integer range.
        QTest::newRow("benchmark gaps") << QByteArray(R"({"graph_info":{"benchmarks":{"gold":["12",true,null,{"a":1},[2],"x",3.7,1e30]}}})");
        // Covers signs, leading zeros, spaces, hex prefixes and fractions, then the edges of a
        // signed 64-bit integer: 9223372036854775807 is the largest value and 9223372036854775808
        // is one too many. The last two are digits outside ASCII, written as JSON escapes that the
        // raw string literal leaves for the JSON reader.
        QTest::newRow("benchmark texts") << QByteArray(R"({"graph_info":{"benchmarks":{"xp":["0","-0","+7","-42","007"," 12","12 ","0x1F","-0X1f","","-","+","12a","1.5","1e3",)"
                                                                        R"("999999999999999999","-999999999999999999","9223372036854775807","-9223372036854775808","9223372036854775808",)"
                                                                        R"("99999999999999999999","\uff11\uff12","\u0661"]}}})");
        QTest::newRow("text in a series") << QByteArray(R"({"graph_info":{"raw":{"xp":[1,"2",3]}}})");
        QTest::newRow("series list element") << QByteArray(R"({"graph_info":{"raw":{"gold":[1,[2]]}}})");
        QTest::newRow("series object element") << QByteArray(R"({"graph_info":{"gold":[{"v":1}]}})");
        // The outer list holds a text where numbers belong, but "raw" has its own gold. A
        // streaming reader meets the odd element first and must not report more than the decoded
        // reading does.
        QTest::newRow("bad series not read") << QByteArray(R"({"graph_info":{"gold":["x"],"raw":{"gold":[1]}}})");
        QTest::newRow("series not a list") << QByteArray(R"({"graph_info":{"gold":{"a":1},"xp":7}})");
        QTest::newRow("graph as list") << QByteArray(R"({"graph_info":[1,2]})");
        QTest::newRow("graph metadata") << QByteArray(R"({"graph_info":{"metadata":{"raw":{"gold":{"display_name":"G"}}},"gold":[1]}})");
        QTest::newRow("graph repeated") << QByteArray(R"({"graph_info":{"gold":[1]},"graph_info":{"xp":[2]}})");
        // Keyed maps.
        QTest::newRow("items with metadata") << QByteArray(R"({"key_items_timing":{"metadata":{"x":1},"_note":[1],"blink":{"id":1,"time":600}}})");
        // The repeated key stands on both sides of another one, so the row covers which value is
        // kept and also where the entry ends up in the order.
        QTest::newRow("items repeated key") << QByteArray(R"({"key_items_timing":{"a":{"time":1},"b":{"time":2},"a":{"time":3}}})");
        QTest::newRow("items map repeated") << QByteArray(R"({"key_items_timing":{"a":{"time":1}},"key_items_timing":{"b":{"time":2}}})");
        QTest::newRow("items as list") << QByteArray(R"({"key_items_timing":[{"time":1}]})");
        QTest::newRow("items as text") << QByteArray(R"({"key_items_timing":"x"})");
        QTest::newRow("levels of every kind") << QByteArray(R"({"level_progress":{"1":60,"2":"2:10","3":null,"4":[1],"5":{"a":2},"6":1.5}})");
        // The role of the phase and role blocks comes from the hero block wherever it stands.
        QTest::newRow("role after its blocks") << QByteArray(R"({"phase_wise_stats":{"0-10_min":{"last_hits_10":4}},"role_wise_metrics":{"camps_stacked":3},"hero_specific_info":{"position":"pos5"}})");
        // The role block stands between two hero blocks with different positions. A reader that
        // settled the role on reaching it would use "mid", although "pos4" follows.
        QTest::newRow("hero repeated") << QByteArray(R"({"hero_specific_info":{"position":"mid"},"role_wise_metrics":{},"hero_specific_info":{"position":"pos4"}})");
        // The first value has a different type from the second, so the row shows whether a value
        // that is later replaced still counts.
        QTest::newRow("block repeated") << QByteArray(R"({"detection_vision":"x","detection_vision":{"smoke_usage":2}})");
        QTest::newRow("unknown keys") << QByteArray(R"({"extra":{"a":[1,{"b":2}]},"status":" Failed ","x":3})");
        // Kept values are built when they close, from their members in order.
        QTest::newRow("repeated key in a block") << QByteArray(R"({"detection_vision":{"smoke_usage":1,"dust_purchased":2,"smoke_usage":3}})");
        QTest::newRow("repeated nested object") << QByteArray(R"({"general_match_info":{"team_wise_score":{"Dire":1},"match_id":5,"team_wise_score":{"Radiant":2}}})");
        QTest::newRow("deep nesting kept whole") << QByteArray(R"({"universal_metrics":{"metadata":{"a":[[1,[2,{"b":[{},[]]}]],{"c":{"d":{"e":null}}}],"z":{"y":[{"x":[[[]]]}]},"a":{"w":[3]}}}})");
        QTest::newRow("empty containers") << QByteArray(R"({"session_screen":{"metadata":{},"kills":{}},"summary":{"key_stats":[]},"graph_info":{"metadata":{}}})");
        QTest::newRow("lists of lists in a phase") << QByteArray(R"({"hero_specific_info":{"position":"pos5"},"phase_wise_stats":{"0-10_min":{"shrine_of_wisdom_time":[[1,2],[],{"a":[3]}],"camps_stacked":1}}})");
        QTest::newRow("unknown keys in blocks") << QByteArray(R"({"detection_vision":{"extra":{"x":[1,{"y":2}]},"smoke_usage":2},"hero_specific_info":{"new_field":[{"a":1}],"position":"pos2"}})");
        QTest::newRow("numbers as texts") << QByteArray(R"({"hero_specific_info":{"steam_id":"76561198012345678","comparison_rank":3},"summary":{"key_stats":[{"raw":"12.5","benchmark":"x","delta_percent":"-3","stat":"a"}]},"general_match_info":{"radiant_win":"yes"}})");
        QTest::newRow("number as text in a strict key") << QByteArray(R"({"general_match_info":{"match_id":"5"}})");
        QTest::newRow("nulls") << QByteArray(R"({"status":null,"detection_vision":null,"hero_specific_info":{"position":null},"phase_wise_stats":{"0-10_min":null},"key_items_timing":null,"level_progress":null,"ai_phase_analysis":null})");
        QTest::newRow("null in a strict list") << QByteArray(R"({"summary":{"key_stats":[{"stat":"a"},null]}})");
        QTest::newRow("no blocks") << QByteArray("{}");
        QTest::newRow("item entry nested") << QByteArray(R"({"key_items_timing":{"a":{"id":{"x":[1]},"img_name":{"y":{}},"time":5},"b":{"time":[2]}}})");
        {
            // An object large enough to be indexed, with repeated keys.
            QByteArray many = R"({"universal_metrics":{"combat_effectiveness":{)";
            // The index runs to 29 but the key number wraps at 20, so k0 to k9 occur twice: k0 is
            // first 0 and later 20. The comma is left out after the last member to keep the JSON
            // valid.
            for (int i = 0; i < 30; ++i) many += "\"k" + QByteArray::number(i % 20) + "\":" + QByteArray::number(i) + (i < 29 ? "," : "");
            QTest::newRow("many keys repeated") << many + "}}}";
        }
        {
            // The cuts fall at byte positions with no regard for the syntax, so a text may end
            // inside a string, a number or a nested block. The division rounds down: a file of
            // 1001 bytes cut at 35 % keeps 350.
            const QByteArray carry = pgaFixtureText(QStringLiteral("analysis_carry.json"));
            for (const int percent : {10, 35, 60, 85, 99})
                QTest::newRow(qPrintable(QStringLiteral("fixture cut at %1%").arg(percent))) << carry.left(carry.size() * percent / 100);
        }
        // Errors: the first in the document's reading order wins, wherever it stands in the text.
        QTest::newRow("two errors") << QByteArray(R"({"summary":{"key_stats":[3]},"detection_vision":"x"})");
        // The wrong type sits in a block that needs the role, and the hero block giving that role
        // only comes afterwards.
        QTest::newRow("error in a deferred block") << QByteArray(R"({"role_wise_metrics":{"camps_stacked":"3"},"hero_specific_info":{"position":"pos5"}})");
        QTest::newRow("item error") << QByteArray(R"({"key_items_timing":{"a":{"time":1},"b":null}})");
        QTest::newRow("healing text") << QByteArray(R"({"total_hero_healing_done":"12"})");
        // The text has a wrong type early on and then breaks off after the comma, so two different
        // failures compete and both readers must pick the same one.
        QTest::newRow("invalid text with a type error") << QByteArray(R"({"detection_vision":"x",)");
        QTest::newRow("trailing garbage") << QByteArray(R"({} x)");
        QTest::newRow("empty text") << QByteArray();
        QTest::newRow("a list") << QByteArray("[1,2]");
        QTest::newRow("a number") << QByteArray("5");
        QTest::newRow("null") << QByteArray("null");
    }
    void sameAsTheDecodedDocument() {
        QFETCH(QByteArray, text);
        // The lambdas delay both reads until outcomeOf calls them inside its try block.
        const Outcome decoded = outcomeOf([&] { return PGADetailsModel::fromJson(jr::parseJsonObject(text)); });
        const Outcome streamed = outcomeOf([&] { return PGADetailsModel::fromJsonText(text); });
        // The errors are compared first, so that a mismatch prints the messages. Each QCOMPARE
        // returns from the test when it fails, so the models below are dereferenced only when both
        // exist.
        QCOMPARE(streamed.error, decoded.error);
        QCOMPARE(streamed.model.has_value(), decoded.model.has_value());
        if (decoded.model) {
            // The JSON texts go before operator== because a failing QCOMPARE prints both sides,
            // while QVERIFY prints only the expression.
            QCOMPARE(jr::toJsonText(streamed.model->toJson()), jr::toJsonText(decoded.model->toJson()));
            QVERIFY(*streamed.model == *decoded.model);
        }
    }

    void backgroundTextParse() {
        const QByteArray text = pgaFixtureText(QStringLiteral("analysis_mid.json"));
        // waitFor runs an event loop until the task ends, which lets this plain test function wait
        // for a coroutine.
        const PGADetailsModel m = QCoro::waitFor(parsePGADetailsTextInBackground(text));
        QVERIFY(m == PGADetailsModel::fromJson(jr::parseJsonObject(text)));
        // The text is taken by value so that the coroutine frame owns it for as long as the call
        // is suspended. The lambda captures nothing, so the coroutine does not depend on the
        // lambda object staying alive.
        auto failsInCaller = [](QByteArray bad) -> QCoro::Task<bool> {
            try {
                co_await parsePGADetailsTextInBackground(std::move(bad));
            } catch (const JsonTypeError&) {
                co_return true;
            }
            co_return false;
        };
        // A number where the "raw" block belongs has to surface as a JsonTypeError at the
        // co_await, in the coroutine that asked for the parse.
        QVERIFY(QCoro::waitFor(failsInCaller(QByteArray(R"({"graph_info":{"raw":1}})"))));
    }
};
VEXARIN_TEST(PgaTextReadTest)
#include "tst_pga_text_read.moc"
