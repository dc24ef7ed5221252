// The diagnostics upload against the fake backend: which parts are sent, the 5 MiB tail, redaction
// inside the gzip, the status table with its single retry, and the repository's failure kinds.
#include "test_files.h"
#include "../providers/provider_test_env.h"
#include "core/services/logging/secret_redactor.h"
#include "data/datasources/remote/settings_remote_datasource.h"
#include "data/repositories/settings_repository.h"
#include "test_registry.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTest>

#include <zlib.h>

namespace {
// Runs the diagnostics upload from the repository down to a fake backend and inspects both the
// multipart request that arrives and the result that comes back. UploadEnv provides the support
// directory where tests place log files, runs the upload and picks out the last request on the
// upload path; gunzip then unpacks a part so its text can be checked. The tests of the 503 retry
// keep the upload pending under a manual clock and advance it by hand, since the second request
// waits for the retry delay. Registered secrets are shared by the process, so cleanup clears them
// after each test.
QByteArray gunzip(const std::string& data) {
    z_stream s{};
    // 15 is zlib's largest window, and adding 16 makes it accept the gzip format only, so a part
    // sent as plain zlib data fails to unpack.
    if (inflateInit2(&s, 15 + 16) != Z_OK) return {};
    QByteArray out;
    char buf[65536];
    // The cast is needed because next_in is not a const pointer by default; inflate only reads
    // from it.
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = uInt(data.size());
    int rc = Z_OK;
    // Each pass offers the whole buffer again and appends what was filled. For 70,000 bytes of
    // text that is 65,536 bytes and then 4,464. Input that stops early makes inflate return
    // Z_BUF_ERROR once it can get no further, which ends the loop.
    while (rc == Z_OK) {
        s.next_out = reinterpret_cast<Bytef*>(buf);
        s.avail_out = sizeof buf;
        rc = inflate(&s, Z_NO_FLUSH);
        out.append(buf, qsizetype(sizeof buf - s.avail_out));
    }
    inflateEnd(&s);
    // Partial output is thrown away: a cut or damaged part gives an empty array, and the checks
    // for expected text then fail.
    return rc == Z_STREAM_END ? out : QByteArray();
}

const std::string kUploadPath = "/diagnostics/upload";
const std::string kTicket = R"({"ticket_id":"T-1","received_at":"2026-12-15T10:00:00Z","files_received":["vexarin_backend_log"]})";

struct UploadEnv : ProviderEnv {
    QString support() const { return dirs.appSupport(); }
    // The directory of the coach build; the tests put main.log and gsi_all_data.jsonl at different
    // depths below it.
    QString bundle() const { return support() + QStringLiteral("/vexarin_backend/vexarin-coach-linux"); }
    SettingsRepositoryImpl repository() const {
        const QString dir = support();
        return SettingsRepositoryImpl(std::make_shared<SettingsRemoteDatasourceImpl>([dir] { return dir; }));
    }
    // The temporary repository lives until the end of the full expression, so it is still there
    // while runTask drives the upload. Tests that leave an upload pending across statements keep
    // the repository in a local instead.
    DiagnosticsUploadResult upload() const { return runTask(repository().uploadDiagnostics(QStringLiteral("api-key-123456"))); }
    // Keeps overwriting the result, so the latest matching request wins. With no match it returns
    // an empty request, which has no parts.
    FakeBackend::Request lastUpload() const {
        FakeBackend::Request last;
        for (const auto& r : backend.requests())
            if (r.path == kUploadPath) last = r;
        return last;
    }
};
} // namespace

class DiagnosticsUploadTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { SecretRedactor::clearKnownSecrets(); }

    void withNothingFoundOnlyTheMetadataIsSent() {
        // No log file is written here, so the metadata part is all there is to send, and the
        // upload must still succeed.
        UploadEnv env;
        env.backend.reply("POST", kUploadPath, FakeBackend::json(200, kTicket));
        const auto r = env.upload();
        QVERIFY(r.data());
        QCOMPARE(r.data()->ticketId(), QStringLiteral("T-1"));
        const auto req = env.lastUpload();
        QCOMPARE(req.parts.size(), size_t(1));
        QCOMPARE(req.parts[0].name, std::string("metadata"));
        const QJsonObject meta = QJsonDocument::fromJson(QByteArray::fromStdString(req.parts[0].content)).object();
        QCOMPARE(meta.value(QStringLiteral("os")).toString(), QStringLiteral("linux"));
        // A version such as 1.2.3+4 must be sent without the plus sign and what follows it.
        QVERIFY(!meta.value(QStringLiteral("app_version")).toString().contains(QLatin1Char('+')));
        // fromString gives an invalid date for text that does not fit the format, so isValid is
        // the check that the timestamp is ISO.
        QVERIFY(QDateTime::fromString(meta.value(QStringLiteral("client_timestamp")).toString(), Qt::ISODateWithMs).isValid());
        QCOMPARE(req.header("x-api-key"), std::string("api-key-123456"));
        QVERIFY(req.hasHeader("x-vexarin-os") || req.hasHeader("user-agent"));
    }

    void theTicketIsLoggedLineByLine() {
        UploadEnv env;
        env.backend.reply("POST", kUploadPath,
                          FakeBackend::json(200, R"({"ticket_id":"T-7","received_at":"x","files_received":["vexarin_backend_log","main_log"]})"));
        // received_at is just "x" in this reply and the upload still gives data, so the field does
        // not have to hold a date.
        QVERIFY(env.upload().data());
        QVERIFY(env.consoleHas(QStringLiteral("[DiagnosticsUpload] ticket_id: T-7")));
        QVERIFY(env.consoleHas(QStringLiteral("[DiagnosticsUpload] files_received: [vexarin_backend_log, main_log]")));
    }

    void secretsArriveRedactedInEveryPart() {
        UploadEnv env;
        env.backend.reply("POST", kUploadPath, FakeBackend::json(200, kTicket));
        // Only this key is registered. The bearer token in the line below is not, so it has to be
        // recognised by the form of its Authorization header.
        SecretRedactor::registerSecret(QStringLiteral("sekrit-player-key-42"));
        const QByteArray line = "key=sekrit-player-key-42\nAuthorization: Bearer abcdefghijklmnop\nplain line\n";
        writeTestFile(env.support() + QStringLiteral("/vexarin_backend.log"), line);
        writeTestFile(env.bundle() + QStringLiteral("/Vexarin Coach/_internal/logs/main.log"), line);
        // The bytes ff and fe cannot occur in valid UTF-8. This part must still be sent, with its
        // readable lines intact.
        writeTestFile(env.bundle() + QStringLiteral("/gsi_all_data.jsonl"), line + QByteArray("\xff\xfe broken\n"));
        // A failed build's log is never preferred to the running build's.
        writeTestFile(env.support() + QStringLiteral("/vexarin_backend/a.failed/Vexarin Coach/_internal/logs/main.log"), "wrong build\n");
        QVERIFY(env.upload().data());
        const auto req = env.lastUpload();
        for (const char* field : {"vexarin_backend_log", "main_log", "gsi_all_data"}) {
            const auto* part = req.part(field);
            QVERIFY2(part, field);
            QCOMPARE(part->filename, std::string(field) + ".gz");
            QCOMPARE(part->contentType, std::string("application/octet-stream"));
            const QString text = QString::fromUtf8(gunzip(part->content));
            QVERIFY2(!text.contains(QStringLiteral("sekrit-player-key-42")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("abcdefghijklmnop")), qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("[REDACTED]")));
            QVERIFY(text.contains(QStringLiteral("plain line")));
            QVERIFY(!text.contains(QStringLiteral("wrong build")));
        }
        // The invalid bytes arrive as the replacement character, rather than making the file fail
        // or vanish from the upload.
        QVERIFY(QString::fromUtf8(gunzip(req.part("gsi_all_data")->content)).contains(QChar(0xFFFD)));
        // The console block never shows the key.
        for (const QString& l : env.console.lines()) QVERIFY2(!l.contains(QStringLiteral("api-key-123456")), qPrintable(l));
    }

    void tailCut_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("sent");
        const qint64 cap = SettingsRemoteDatasourceImpl::kTailCap;
        // As long as the cap and no longer. The line feed at index 100 must not cause a cut, since
        // nothing has to be dropped.
        QByteArray exact(cap, 'a');
        exact[100] = '\n';
        QTest::newRow("exactly the cap: whole") << exact << exact;
        // 3 + (cap - 2) is cap + 1 bytes. The last cap bytes begin with "b" and a line feed, the
        // rest of a line whose start is lost, so those two go as well and cap - 2 bytes remain.
        const QByteArray over = "ab\n" + QByteArray(cap - 2, 'b');
        QTest::newRow("one over: first byte and rest of its line dropped") << over << over.mid(3);
        // Cutting after the first line feed would leave nothing here, as it is the very last byte.
        // The expected result is the full last cap bytes.
        QByteArray lastOnly(cap + 10, 'c');
        lastOnly[lastOnly.size() - 1] = '\n';
        QTest::newRow("only line feed is the last byte") << lastOnly << lastOnly.right(cap);
        // With no line feed there is no line start to cut to, so again the last cap bytes are sent
        // whole, even though they begin in the middle of a line.
        const QByteArray none(cap + 10, 'd');
        QTest::newRow("no line feed") << none << none.right(cap);
    }
    void tailCut() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, sent);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log"));
        writeTestFile(path, file);
        // Starts at -1 to show whether readLogTail writes to it. It does so only when it cuts, and
        // then stores the full size: a file of cap + 1 bytes gives cap + 1, one of exactly cap
        // leaves -1.
        qint64 from = -1;
        const QByteArray tail = readLogTail(path, SettingsRemoteDatasourceImpl::kTailCap, &from);
        // Compared before the content, so a wrong cut shows up as two numbers.
        QCOMPARE(tail.size(), sent.size());
        QVERIFY(tail == sent);
        QCOMPARE(from, file.size() > SettingsRemoteDatasourceImpl::kTailCap ? file.size() : qint64(-1));
    }

    void statuses_data() {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString sorry = QStringLiteral("Could not send the report. Please try again, or contact support if it keeps failing.");
        QTest::newRow("401") << QList<int>{401} << QStringLiteral("{}") << int(FailureKind::unauthorized) << QStringLiteral("UNAUTHORIZED")
                             << QStringLiteral("Unauthorized. Please re-authenticate and try again.");
        QTest::newRow("413") << QList<int>{413} << QStringLiteral("{}") << int(FailureKind::server) << QStringLiteral("413")
                             << QStringLiteral("Log files too large to upload.");
        QTest::newRow("429") << QList<int>{429} << QStringLiteral("{}") << int(FailureKind::server) << QStringLiteral("429")
                             << QStringLiteral("Upload limit reached (5/hour). Please try again later.");
        QTest::newRow("500") << QList<int>{500} << QStringLiteral("{}") << int(FailureKind::server) << QStringLiteral("500") << sorry;
        // The 401 on the second try does not turn into an unauthorized failure: the result keeps
        // the kind, code and message of the 503 that came first.
        QTest::newRow("503 then 401") << QList<int>{503, 401} << QStringLiteral("{}") << int(FailureKind::server) << QStringLiteral("503")
                                      << sorry;
        // Valid JSON of the wrong shape has its own code, whereas the row below, which cannot be
        // parsed at all, ends as UNKNOWN with the general message.
        QTest::newRow("200 list") << QList<int>{200} << QStringLiteral("[]") << int(FailureKind::server)
                                  << QStringLiteral("BAD_RESPONSE_SHAPE") << QStringLiteral("Expected JSON object, got List");
        QTest::newRow("200 not JSON") << QList<int>{200} << QStringLiteral("<html>") << int(FailureKind::server) << QStringLiteral("UNKNOWN")
                                      << sorry;
    }
    void statuses() {
        QFETCH(QList<int>, statuses);
        QFETCH(QString, body);
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(QString, message);
        ManualClock clock;
        Clock::setInstance(&clock);
        UploadEnv env;
        std::vector<FakeBackend::Reply> replies;
        for (int s : statuses) replies.push_back(FakeBackend::json(s, body.toStdString()));
        env.backend.script("POST", kUploadPath, replies);
        auto pending = std::make_shared<std::optional<DiagnosticsUploadResult>>();
        // A named local, because the upload goes on running over several statements and needs its
        // repository until the result is in.
        SettingsRepositoryImpl repo = env.repository();
        auto run = collectInto(repo.uploadDiagnostics(QStringLiteral("k")), pending);
        const QString retrying = QStringLiteral("[DiagnosticsUpload] 503 received, retrying in 3s...");
        // Stops at whichever comes first. Rows with one status have their result here; the 503 row
        // has only logged that it will try again.
        QVERIFY(settle([&] { return pending->has_value() || env.consoleHas(retrying); }));
        // The clock is moved only after the retry line has appeared, when the upload has come to
        // its wait. The result must not be there yet, or the first 503 would have been final.
        if (statuses.size() > 1) {
            QVERIFY(!pending->has_value());
            clock.advance(SettingsRemoteDatasourceImpl::kRetryDelayMs);
        }
        QVERIFY(settle([&] { return pending->has_value(); }));
        // Detached before the result is checked, because a failing check returns from the test at
        // once and the clock is a local.
        Clock::setInstance(nullptr);
        const auto& r = **pending;
        QVERIFY(r.failure());
        QCOMPARE(int(r.failure()->kind()), kind);
        QCOMPARE(r.failure()->code(), std::optional(code));
        QCOMPARE(r.failure()->message(), message);
        // One request for each listed status: 401, 413, 429 and 500 are not tried again, and the
        // 503 row stops after its second.
        QCOMPARE(env.backend.count("POST", kUploadPath), int(statuses.size()));
    }

    void a503ThenSuccessTakesTheSecondTicket() {
        ManualClock clock;
        Clock::setInstance(&clock);
        UploadEnv env;
        env.backend.script("POST", kUploadPath, {FakeBackend::json(503, "{}"), FakeBackend::json(200, R"({"ticket_id":"T-2","received_at":"x","files_received":[]})")});
        auto pending = std::make_shared<std::optional<DiagnosticsUploadResult>>();
        SettingsRepositoryImpl repo = env.repository();
        auto run = collectInto(repo.uploadDiagnostics(QStringLiteral("k")), pending);
        QVERIFY(settle([&] { return env.consoleHas(QStringLiteral("[DiagnosticsUpload] 503 received, retrying in 3s...")); }));
        // One millisecond short of the delay there is still a single request. The last millisecond
        // lets the second one go, and its ticket T-2 is the one returned.
        clock.advance(SettingsRemoteDatasourceImpl::kRetryDelayMs - 1);
        QCOMPARE(env.backend.count("POST", kUploadPath), 1);
        clock.advance(1);
        QVERIFY(settle([&] { return pending->has_value(); }));
        Clock::setInstance(nullptr);
        QVERIFY((*pending)->data());
        QCOMPARE((*pending)->data()->ticketId(), QStringLiteral("T-2"));
    }

    void offlineSendsNothing() {
        UploadEnv env;
        // Set before the upload starts. The count of 0 at the end shows that reachability is
        // checked before anything is sent, not worked out from a failed request.
        env.reach->setOnline(false);
        const auto r = env.upload();
        QVERIFY(r.failure() && r.failure()->isA(FailureKind::network));
        QCOMPARE(r.failure()->message(), QStringLiteral("No internet connection"));
        QCOMPARE(env.backend.count("POST", kUploadPath), 0);
    }
};

VEXARIN_TEST(DiagnosticsUploadTest)
#include "tst_diagnostics_upload.moc"
