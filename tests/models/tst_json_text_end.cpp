// A JSON text ends with its value: every reader of the app takes a text only when nothing but white
// space follows the value, and refuses a NUL, garbage or a second value after it.
#include "test_registry.h"

#include "core/json/json_read.h"
#include "core/services/coach/coach_persisted_state.h"
#include "core/services/coach/flight_recorder.h"
#include "core/services/webhook/webhook_request.h"
#include "data/models/pga_detailed/pga_details_model.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {
// One value that every reader below takes: an object, with a positive "ts" for the flight recorder.
const QByteArray kValue = R"({"ts":5,"status":"ok"})";

using Reader = std::function<bool(const QByteArray& text)>;

// Turns a refusal by exception into false, so readers that throw and readers that return an
// optional can share one table. Just JsonTypeError counts as a refusal; another exception passes
// through and fails the test.
bool acceptsWithoutThrowing(const std::function<void()>& read) {
    try {
        read();
        return true;
    } catch (const JsonTypeError&) {
        return false;
    }
}

// Wraps each reader as a function from text to accepted or not. The name is part of the row title
// and is also the key by which the test finds the reader again, so names must be unique.
QList<QPair<QString, Reader>> readers() {
    return {
        {QStringLiteral("parseJsonText"), [](const QByteArray& t) { return acceptsWithoutThrowing([&] { jr::parseJsonText(t); }); }},
        {QStringLiteral("analysis text reader"),
         [](const QByteArray& t) { return acceptsWithoutThrowing([&] { PGADetailsModel::fromJsonText(t); }); }},
        {QStringLiteral("webhook body"), [](const QByteArray& t) { return decodeWebhookJson(t).has_value(); }},
        {QStringLiteral("runtime file"),
         [](const QByteArray& t) {
             // Each call works in a fresh directory that is removed on return, so no row sees the
             // file of another.
             QTemporaryDir dir;
             QFile f(dir.filePath(QStringLiteral("session.json")));
             if (!f.open(QIODevice::WriteOnly) || f.write(t) != t.size()) return false;
             // Closing flushes the buffered bytes, so the file is complete on disk before it is
             // opened again for reading.
             f.close();
             return CoachPersistedState::readJsonObjectFile(f.fileName()).has_value();
         }},
        {QStringLiteral("flight recorder line"),
         [](const QByteArray& t) { return parseFlightRecorderNdjson(QString::fromUtf8(t)).size() == 1; }},
    };
}
} // namespace

class JsonTextEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Crosses the 5 readers with the 8 endings and adds two rows for each reader with a NUL
    // elsewhere, which makes 40 + 10 = 50 rows.
    void onlyWhiteSpaceMayFollowTheValue_data() {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        // Endings that hold a NUL are given with their length, because a QByteArray built from a
        // plain literal stops at the first NUL. "\0garbage{{{" is 1 + 7 + 3 = 11 bytes; with a
        // wrong length the row would test another text.
        const struct {
            const char* name;
            QByteArray after;
            bool accepted;
        } endings[] = {
            {"nothing", QByteArray(), true},
            {"white space", QByteArray(" \t\r\n "), true},
            {"NUL", QByteArray("\0", 1), false},
            {"NUL then garbage", QByteArray("\0garbage{{{", 11), false},
            {"white space then NUL", QByteArray(" \0", 2), false},
            {"NUL then a second value", QByteArray("\0{\"ts\":6}", 9), false},
            {"garbage", QByteArray(" garbage"), false},
            {"a second value", QByteArray(" {\"ts\":6}"), false},
        };
        for (const auto& reader : readers())
            for (const auto& e : endings)
                QTest::newRow(qPrintable(reader.first + QStringLiteral(", ") + QLatin1String(e.name)))
                    << reader.first << kValue + e.after << e.accepted;
        // A NUL before the value or inside it is no better.
        for (const auto& reader : readers()) {
            QTest::newRow(qPrintable(reader.first + QStringLiteral(", NUL before"))) << reader.first << QByteArray("\0", 1) + kValue << false;
            // The NUL stands between two members: 8 bytes before it, the NUL itself and 14 after
            // it make 23.
            QTest::newRow(qPrintable(reader.first + QStringLiteral(", NUL between members")))
                << reader.first << QByteArray("{\"ts\":5,\0\"status\":\"ok\"}", 23) << false;
        }
    }
    void onlyWhiteSpaceMayFollowTheValue() {
        QFETCH(QString, reader);
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        // The row carries the reader's name and not the function, so the table is built again here
        // and searched for that name. A new reader therefore needs one entry in the table and no
        // change here.
        for (const auto& r : readers())
            if (r.first == reader) QCOMPARE(r.second(text), accepted);
    }
};
VEXARIN_TEST(JsonTextEndTest)
#include "tst_json_text_end.moc"
