/*
 * Pins down how three small models read JSON that is complete, partial or of the wrong type. Each
 * table row pairs a text with a compact result, either one string that sums up the model or a flag
 * for failure, and the matching test builds the model and compares. The account check falls back
 * to defaults for the odd values listed, whereas the lesson review and the diagnostics reply throw
 * JsonTypeError for some of theirs. Fixture files cover a full reply for each model.
 */
#include "test_registry.h"
#include "model_fixtures.h"
#include "core/json/json_read.h"

#include "data/models/lessons/lesson_review_model.h"
#include "data/models/public_account_check/player_public_account_check_model.h"
#include "data/models/settings/diagnostics_upload_response.h"

#include <QFile>
#include <QTest>

namespace {
using model_fixtures::fixture;
// Packs the model into six fields on one line so that a table row can state all of them at once.
// The status appears twice: the first field is "-" when none was read, while the last prints
// status() regardless, so a missing status gives "- ... 0" and an explicit zero "0 ... 0". The
// quotes around the result type tell an empty text from null. All values go into one arg() call,
// so a "%1" inside a value is not replaced again.
QString describe(const PlayerPublicAccountCheckModel& m) {
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(m.hasStatus() ? QString::number(m.status()) : QStringLiteral("-"),
             m.resultType() ? "'" + *m.resultType() + "'" : QStringLiteral("null"),
             m.refreshAfterSeconds() ? QString::number(*m.refreshAfterSeconds()) : QStringLiteral("null"),
             m.refreshInProgress() ? QStringLiteral("refreshing") : QStringLiteral("settled"),
             m.retryable() ? QStringLiteral("retryable") : QStringLiteral("final"),
             QString::number(m.status()));
}
} // namespace

class SmallModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // status, result type, refresh-after, refresh flag, retry flag, raw status
    void publicCheck_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("read");
        QTest::newRow("empty has no status") << QByteArray("{}") << "- null null settled final 0";
        QTest::newRow("explicit zero") << QByteArray(R"({"status":0})") << "0 null null settled final 0";
        // A word in place of the number counts as no status at all rather than as an error.
        QTest::newRow("unreadable status") << QByteArray(R"({"status":"public"})") << "- null null settled final 0";
        QTest::newRow("status text") << QByteArray(R"({"status":"14"})") << "14 null null settled final 14";
        // The fraction is cut off, not rounded: 1.9 reads as 1.
        QTest::newRow("status real") << QByteArray(R"({"status":1.9})") << "1 null null settled final 1";
        // A wait of zero or less is treated as no wait, so this row and the next both give null.
        QTest::newRow("refresh zero") << QByteArray(R"({"status":1,"refresh_after_seconds":0})") << "1 null null settled final 1";
        QTest::newRow("refresh negative") << QByteArray(R"({"status":1,"refresh_after_seconds":-5})") << "1 null null settled final 1";
        QTest::newRow("refresh text") << QByteArray(R"({"status":1,"refresh_after_seconds":"30"})") << "1 null 30 settled final 1";
        // Only a JSON true sets a flag. The text "true" and the number 1 both leave it off.
        QTest::newRow("flags need true") << QByteArray(R"({"status":1,"refresh_in_progress":"true","retryable":1})") << "1 null null settled final 1";
        QTest::newRow("flags true") << QByteArray(R"({"status":1,"refresh_in_progress":true,"retryable":true})") << "1 null null refreshing retryable 1";
        // A result type that is not a text is dropped, while the empty text in the next row is
        // kept as it is.
        QTest::newRow("type number") << QByteArray(R"({"status":15,"result_type":3})") << "15 null null settled final 15";
        QTest::newRow("type empty") << QByteArray(R"({"status":15,"result_type":""})") << "15 '' null settled final 15";
    }
    void publicCheck() {
        QFETCH(QByteArray, json);
        QFETCH(QString, read);
        QCOMPARE(describe(PlayerPublicAccountCheckModel::fromJson(jr::parseJsonText(json))), read);
    }

    void publicCheckFixtureAndStoredRecord() {
        QCOMPARE(describe(PlayerPublicAccountCheckModel::fromJson(fixture("public_account_check/public_check.json"))),
                 QStringLiteral("14 'public_recent' 30 settled retryable 14"));
        // A record built from just a status and a type has no refresh wait and both flags off.
        QCOMPARE(describe(PlayerPublicAccountCheckModel(1, QStringLiteral("public"))), QStringLiteral("1 'public' null settled final 1"));
    }

    void laneLessonFixture() {
        const auto review = LessonReviewModel::fromJson(fixture("lessons/lane_lessons.json"));
        // The result can be empty, so it is checked before the lines below dereference it.
        QVERIFY(review);
        QVERIFY(review->isComplete());
        // Only the end of the link is compared, which leaves the rest of the fixture's URL free to
        // change.
        QVERIFY(review->visualHtmlUrl().endsWith(QLatin1String("visual.html?sig=abc123")));
        QCOMPARE(toString(LessonAvailability::ready), QStringLiteral("LessonAvailability.ready"));
    }

    void laneLessonReading_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("outcome"); // "none", "fails", or the status and completeness
        QTest::newRow("status inside") << QByteArray(R"({"modules":{"lane_lessons":{"status":"complete","signed_urls":{"visual_html":"u"}}}})") << "complete ready";
        // The status may stand at the top level or inside the module. This row reads the outer
        // one, and the next shows that the inner one wins when both are there.
        QTest::newRow("status at top") << QByteArray(R"({"status":"complete","modules":{"lane_lessons":{"signed_urls":{"visual_html":"u"}}}})") << "complete ready";
        QTest::newRow("inside wins") << QByteArray(R"({"status":"complete","modules":{"lane_lessons":{"status":"generating","signed_urls":{"visual_html":"u"}}}})") << "generating not ready";
        // The comparison with "complete" is case-sensitive, and the status is handed on as
        // written.
        QTest::newRow("capital C") << QByteArray(R"({"modules":{"lane_lessons":{"status":"Complete","signed_urls":{"visual_html":"u"}}}})") << "Complete not ready";
        // Without a status the text is empty, so the expected outcome begins with the space that
        // comes before "not ready".
        QTest::newRow("no status") << QByteArray(R"({"modules":{"lane_lessons":{"signed_urls":{"visual_html":"u"}}}})") << " not ready";
        // No link means no review, even with a complete status. A missing signed_urls block and an
        // empty link give the same answer.
        QTest::newRow("no signed urls") << QByteArray(R"({"modules":{"lane_lessons":{"status":"complete"}}})") << "none";
        QTest::newRow("empty link") << QByteArray(R"({"modules":{"lane_lessons":{"status":"complete","signed_urls":{"visual_html":""}}}})") << "none";
        QTest::newRow("no module") << QByteArray(R"({"modules":{"other":{}}})") << "none";
        QTest::newRow("modules a list") << QByteArray(R"({"modules":[]})") << "none";
        // The link is present here and in the next row, so the failure comes from the number given
        // as text and not from a review that could not be built.
        QTest::newRow("hero id text") << QByteArray(R"({"hero_id":"1","modules":{"lane_lessons":{"signed_urls":{"visual_html":"u"}}}})") << "fails";
        QTest::newRow("lesson count text") << QByteArray(R"({"card":{"lesson_count":"3"},"modules":{"lane_lessons":{"signed_urls":{"visual_html":"u"}}}})") << "fails";
        // Not every odd type fails: a numeric match id, a view window of texts and moments that
        // are not objects still give a ready review.
        QTest::newRow("match id number, odd card") << QByteArray(R"({"match_id":5,"card":{"view_window":["a"],"moments":[1,{"time":null}]},"modules":{"lane_lessons":{"status":"complete","signed_urls":{"visual_html":"u"}}}})") << "complete ready";
        QTest::newRow("view window one number") << QByteArray(R"({"card":{"view_window":[30]},"modules":{"lane_lessons":{"status":"complete","signed_urls":{"visual_html":"u"}}}})") << "complete ready";
    }
    void laneLessonReading() {
        QFETCH(QByteArray, json);
        QFETCH(QString, outcome);
        // The parse stays outside the try, so only a type error raised by the model itself can be
        // recorded as "fails".
        const Json body = jr::parseJsonText(json);
        QString got;
        try {
            const auto r = LessonReviewModel::fromJson(body);
            // Three endings are kept apart: a review with its status, an empty result as "none",
            // and an exception as "fails".
            got = r ? r->status() + (r->isComplete() ? " ready" : " not ready") : QStringLiteral("none");
        } catch (const JsonTypeError&) {
            got = QStringLiteral("fails");
        }
        QCOMPARE(got, outcome);
    }

    void diagnosticsReply_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        // The one row that has to succeed. Its file list is empty because the test also checks
        // that filesReceived() is empty whenever no error is thrown.
        QTest::newRow("no files") << QByteArray(R"({"ticket_id":"T1","received_at":"2025-03-07T21:10:02Z","files_received":[]})") << false;
        QTest::newRow("no received_at") << QByteArray(R"({"ticket_id":"T1","files_received":[]})") << true;
        QTest::newRow("ticket number") << QByteArray(R"({"ticket_id":5,"received_at":"x","files_received":[]})") << true;
        // One element of the wrong type fails the whole reply; the good file name beside it is not
        // returned on its own.
        QTest::newRow("file number") << QByteArray(R"({"ticket_id":"T1","received_at":"x","files_received":["a.log",2]})") << true;
        QTest::newRow("files missing") << QByteArray(R"({"ticket_id":"T1","received_at":"x"})") << true;
        QTest::newRow("received_at number") << QByteArray(R"({"ticket_id":"T1","received_at":1,"files_received":[]})") << true;
    }
    void diagnosticsReply() {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        const Json j = jr::parseJsonText(json);
        bool threw = false;
        try {
            // On success the list is checked inside the try, and JsonTypeError is the only
            // exception turned into a result.
            QVERIFY(DiagnosticsUploadResponse::fromJson(j).filesReceived().isEmpty());
        } catch (const JsonTypeError&) {
            threw = true;
        }
        QCOMPARE(threw, fails);
    }

    void diagnosticsFixture() {
        const auto r = DiagnosticsUploadResponse::fromJson(fixture("settings/diagnostics_upload.json"));
        QCOMPARE(r.ticketId(), QStringLiteral("DIAG-20250307-4F2A"));
        // The list is compared as a whole, so the order of the names counts as well as their
        // number.
        QCOMPARE(r.filesReceived(), (QStringList{"app_errors.log", "coach_lifecycle.log", "system_info.json"}));
    }
};

VEXARIN_TEST(SmallModelsTest)
#include "tst_small_models.moc"
