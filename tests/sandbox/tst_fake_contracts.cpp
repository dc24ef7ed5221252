// Every fake of an outside system refuses a request that is not its protocol: a wrong body, a
// missing header, a wrong method. Each row sends one such request to a real fake on loopback (the
// fake coach as the real child process the app starts) and wants 400, the first difference in the
// answer, and the one log line the runs are checked for.
#include "test_registry.h"

#include "backend_contract.h"
#include "fake_backend.h"
#include "fake_picture_host.h"
#include "fake_posthog.h"
#include "fake_release_host.h"
#include "fake_sentry.h"
#include "fake_static_host.h"
#include "request_contract.h"
#include "test_ports.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

#include <algorithm>

namespace {
// Given to the child through its environment and sent with the coach requests, so a refusal there
// is about the row's own mistake and not the token.
constexpr const char* kCoachToken = "coach-token-of-this-launch-0123456789abcdef";

// The fake coach as the app starts it: its own process, its port and launch token from the environment.
struct CoachChild {
    // A fresh directory per child, so the contract log starts out absent and holds this row's
    // requests only. Members are destroyed in reverse order, the process before the directory it
    // writes to.
    QTemporaryDir runtime;
    QProcess proc;
    int port = vexarin::test::freeSparePorts(1);

    CoachChild() {
        // Starts from the parent's environment and adds three variables; a bare one would take
        // away what the child may need to start, such as library paths. It must be set before
        // start(), which does not wait for the child: up() does.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXARIN_COACH_HTTP_PORT"), QString::number(port));
        env.insert(QStringLiteral("VEXARIN_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("VEXARIN_COACH_CONTROL_TOKEN"), QString::fromLatin1(kCoachToken));
        proc.setProcessEnvironment(env);
        proc.start(QStringLiteral(VEXARIN_BINARY_DIR "/tests/fake_coach"), {});
    }
    ~CoachChild() {
        proc.kill();
        // Waits up to 5 s for the process to end, so that it is gone when runtime removes its
        // directory.
        proc.waitForFinished(5000);
    }
    // Its first line is printed once the port is bound.
    bool up() {
        // Output can arrive in pieces, so this waits for a whole line. The 30 s apply to one wait
        // and not to the loop; a child that exits without a line ends it with false.
        while (!proc.canReadLine())
            if (!proc.waitForReadyRead(30000)) return false;
        return proc.readLine().contains("fake coach starting");
    }
    QString contractLog() const {
        QFile f(runtime.path() + QStringLiteral("/fake_coach_contract.log"));
        // A file that cannot be opened reads as empty, so a child that logged nothing and wrote no
        // file gives the empty text aRightRequestPasses() expects.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// Status 0 stands for no HTTP answer at all, so a failed connection shows up as 0 against the
// expected 400 or 200.
struct Sent {
    int status = 0;
    std::string body;
};

// Blocks the calling thread without running a Qt event loop, so the fakes in this process have to
// answer from threads of their own. GET sends no body or content type, and a method other than
// GET, PUT and PATCH goes out as POST.
Sent send(int port, const std::string& method, const std::string& path, const httplib::Headers& headers,
          const std::string& body, const std::string& contentType) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10);
    client.set_read_timeout(10);
    httplib::Result r = method == "GET"   ? client.Get(path, headers)
                      : method == "PUT"   ? client.Put(path, headers, body, contentType)
                      : method == "PATCH" ? client.Patch(path, headers, body, contentType)
                                          : client.Post(path, headers, body, contentType);
    if (!r) return {};
    return {r->status, r->body};
}
}  // namespace

// Two tables go through the same send(). The coach runs in a process of its own, so its breaches
// are read from its log file; the other fakes run in this process and report through
// contractBreaches().
class FakeContractsTest : public QObject {
    Q_OBJECT
private slots:
    // Each row is built around one mistake, since the expected text is the first difference and is
    // compared in full. withKey matters for the backend and the crash reports only: the coach
    // requests carry the token in any case, and the analytics key is part of the body.
    void aWrongRequestIsRefusedAndLogged_data() {
        QTest::addColumn<QString>("fake");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withKey");   // the fake's key or token header
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("difference");

        const QString json = QStringLiteral("application/json");
        // The inner hotkey_bindings sits where a role key such as "1" belongs, hence the doubled
        // name in the reported path.
        QTest::newRow("coach: hotkeys wrapped twice")
            << "coach" << "POST" << "/hotkey_config" << true << json
            << R"({"hotkey_bindings":{"hotkey_bindings":{"1":{"modifiers":["ctrl"],"key":"1"}}}})"
            << "hotkey_bindings.hotkey_bindings is not a role key";
        QTest::newRow("coach: a hotkey's key as a number")
            << "coach" << "POST" << "/hotkey_config" << true << json
            << R"({"hotkey_bindings":{"2":{"modifiers":["ctrl"],"key":2}}})" << "hotkey_bindings.2.key is integer, not string";
        QTest::newRow("coach: volume as text") << "coach" << "POST" << "/volume_set" << true << json << R"({"volume":"80"})"
                                               << "volume is string, not integer";
        QTest::newRow("coach: player without its key")
            << "coach" << "POST" << "/set_player" << true << json
            << R"({"steam_id":"76561198000000001","force":true,"match_log_auto_upload":false})" << "api_key is missing";
        QTest::newRow("coach: role as plain text") << "coach" << "POST" << "/role_override" << true << "text/plain"
                                                   << R"({"role":"carry"})" << "header Content-Type is not the expected value";
        QTest::newRow("coach: a body on a readiness probe") << "coach" << "POST" << "/ready" << true << json << "{}"
                                                            << "method POST is not GET";
        QTest::newRow("coach: an endpoint it does not have") << "coach" << "POST" << "/hotkeys" << true << json << "{}"
                                                             << "no such endpoint";

        // steam_id sits one level too deep. The answer names the missing field and not the
        // unexpected signup, so the missing one has to be reported first.
        QTest::newRow("backend: sign-up check wrapped")
            << "backend" << "POST" << "/signup" << true << json << R"({"signup":{"steam_id":"76561198000000001"}})"
            << "steam_id is missing";
        QTest::newRow("backend: sign-up check without the key")
            << "backend" << "POST" << "/signup" << false << json << R"({"steam_id":"76561198000000001"})"
            << "header X-API-Key is missing";
        // The two raw strings join into one body. The mistake is the quotes around true, which
        // make telemetry_consent a string.
        QTest::newRow("backend: consent as text")
            << "backend" << "POST" << "/consent/records" << true << json
            << R"({"telemetry_consent":"true","terms_of_use_version":"v1.0","privacy_policy_version":"v1.0",)"
               R"("consent_method":"clickwrap_checkbox","_is_mls_pp":false,"_is_mls_ac":false,"_is_mls_firstcoachmatch":false})"
            << "telemetry_consent is string, not boolean";
        // The complaint is about steam_id and not _is_mls_pp: a field outside the contract is
        // refused, not ignored.
        QTest::newRow("backend: a milestone it does not keep")
            << "backend" << "PATCH" << "/consent/records/doc-1" << true << json << R"({"_is_mls_pp":true,"steam_id":"1"})"
            << "steam_id is not expected";
        QTest::newRow("backend: analytics mapping with a number")
            << "backend" << "POST" << "/posthog-mapping" << true << json << R"({"distinct_id":42})"
            << "distinct_id is integer, not string";
        QTest::newRow("backend: a session summary of one object")
            << "backend" << "POST" << "/session-summary" << true << json << R"({"match_id":"1"})" << "body is object, not array";
        QTest::newRow("backend: goals without the roles")
            << "backend" << "POST" << "/goal-setting?steam_id=76561198000000001" << true << json << "" << "query roles is missing";
        // The query is complete this time, so repeating the roles in the body is what gets
        // refused.
        QTest::newRow("backend: a body on the goal request")
            << "backend" << "POST" << "/goal-setting?steam_id=76561198000000001&roles=carry" << true << json << R"({"roles":["carry"]})" << "body is not empty";

        QTest::newRow("analytics: capture without the project key")
            << "posthog" << "POST" << "/capture/" << false << json << R"({"event":"app_open","distinct_id":"a","properties":{}})"
            << "api_key is missing";
        // The identity has to stand in properties as well as at the top level; the $identify event
        // in aRightRequestPasses_data() passes without that.
        QTest::newRow("analytics: an event without the identity in its properties")
            << "posthog" << "POST" << "/capture/" << false << json
            << R"({"api_key":"k","event":"app_open","distinct_id":"a","properties":{"screen_name":"home"}})"
            << "properties.distinct_id is missing";
        QTest::newRow("analytics: a batch of texts")
            << "posthog" << "POST" << "/batch/" << false << json << R"({"api_key":"k","batch":["app_open"]})"
            << "batch[0] is string, not object";
        QTest::newRow("crash reports: an envelope sent as JSON")
            << "sentry" << "POST" << "/api/42/envelope/" << true << json << "{}" << "header Content-Type is not the expected value";
        QTest::newRow("crash reports: without the auth header")
            << "sentry" << "POST" << "/api/42/envelope/" << false << "application/x-sentry-envelope" << "{}\n"
            << "header X-Sentry-Auth is missing";
        // The envelope bodies are ordinary string literals, since \n must become a real line
        // break, which a raw string would not make of it.
        QTest::newRow("crash reports: a header with no items")
            << "sentry" << "POST" << "/api/42/envelope/" << true << "application/x-sentry-envelope" << "{\"event_id\":\"e1\"}\n"
            << "the body is not an envelope (a JSON header line, then items framed by their length)";
        // The length 17 is the byte count of {"event_id":"e2"}, so the framing holds and the check
        // gets as far as comparing e2 with the envelope's e1. An id of another length needs
        // another number here.
        QTest::newRow("crash reports: an event of another id")
            << "sentry" << "POST" << "/api/42/envelope/" << true << "application/x-sentry-envelope"
            << "{\"event_id\":\"e1\"}\n{\"type\":\"event\",\"length\":17}\n{\"event_id\":\"e2\"}\n"
            << "the event item's event_id is not the envelope's";
        QTest::newRow("pictures: a post") << "pictures" << "POST" << "/apps/dota2/images/dota_react/heroes/axe.png" << false
                                          << json << "{}" << "method POST is not GET";
        QTest::newRow("releases: a post") << "releases" << "POST" << "/app/manifest.json" << false << json << "{}"
                                          << "method POST is not GET";
        QTest::newRow("static data: a post") << "static" << "POST" << "/shared-data/v1/index.json" << false << json << "{}"
                                             << "method POST is not GET";
    }
    void aWrongRequestIsRefusedAndLogged() {
        QFETCH(QString, fake);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(bool, withKey);
        QFETCH(QString, contentType);
        QFETCH(QString, body);
        QFETCH(QString, difference);

        httplib::Headers headers;
        int port = 0;
        // Set in coach rows alone, so the child process starts only when needed. Further down, a
        // non-null pointer also selects which log to check.
        std::unique_ptr<CoachChild> coach;
        // The fakes of this process are built for each row, but only the one the row names is
        // asked for its port; posthog, sentry and releases are started before that.
        FakeBackend backend;
        FakePostHog posthog;
        FakeSentry sentry;
        FakePictureHost pictures;
        FakeReleaseHost releases;
        FakeStaticHost statics;
        if (fake == QLatin1String("coach")) {
            coach = std::make_unique<CoachChild>();
            QVERIFY(coach->up());
            port = coach->port;
            headers.emplace("X-Vexarin-Coach-Token", kCoachToken);
        } else if (fake == QLatin1String("backend")) {
            // No reply is registered in this test, so the 400 has to come from the contract and
            // not from a prepared answer.
            backend.setContract(&vexarin::test::backendContract());
            port = backend.port();
            if (withKey) headers.emplace("X-API-Key", "sandbox-api-token");
        } else if (fake == QLatin1String("posthog")) {
            QVERIFY(posthog.start());
            port = posthog.port();
        } else if (fake == QLatin1String("sentry")) {
            QVERIFY(sentry.start());
            port = sentry.port();
            if (withKey) headers.emplace("X-Sentry-Auth", "Sentry sentry_version=7, sentry_key=0123456789abcdef0123456789abcdef");
        } else if (fake == QLatin1String("pictures")) {
            port = pictures.port();
        } else if (fake == QLatin1String("releases")) {
            QVERIFY(releases.start());
            port = releases.port();
        } else {
            port = statics.backend().port();
        }

        // The list is shared by the whole process and can hold what earlier rows logged, so the
        // test counts from here.
        const size_t loggedBefore = vexarin::test::contractBreaches().size();
        const Sent sent = send(port, method.toStdString(), path.toStdString(), headers, body.toStdString(), contentType.toStdString());
        QCOMPARE(sent.status, 400);
        QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(sent.body)).object().value("error").toString(),
                 QStringLiteral("contract: ") + difference);

        // The log names the path without its query: the row without roles gives "contract:
        // /goal-setting: query roles is missing".
        const QString line = QStringLiteral("contract: ") + path.section(QLatin1Char('?'), 0, 0) + QStringLiteral(": ") + difference;
        if (coach) {
            // Comparing the whole file shows one line and no more. It is read right after the
            // answer, so the child has to write the line before it replies.
            QCOMPARE(coach->contractLog(), line + QLatin1Char('\n'));
        } else {
            const std::vector<std::string> logged = vexarin::test::contractBreaches();
            QCOMPARE(logged.size(), loggedBefore + 1);
            QCOMPARE(QString::fromStdString(logged.back()), line);
        }
    }

    // The same fakes take the requests their protocol gives, so the refusals above are the
    // request's fault and not the fakes'.
    void aRightRequestPasses_data() {
        QTest::addColumn<QString>("fake");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::newRow("coach: role hotkeys") << "coach" << "/hotkey_config"
                                             << R"({"hotkey_bindings":{"1":{"modifiers":["ctrl","shift"],"key":"1"},"3":{"modifiers":[],"key":"f6"}}})";
        QTest::newRow("coach: player") << "coach" << "/set_player"
                                       << R"({"steam_id":"76561198000000001","api_key":"k","force":true,"selected_roles":["mid"],"match_log_auto_upload":false})";
        QTest::newRow("analytics: an event") << "posthog" << "/capture/"
                                             << R"({"api_key":"k","event":"app_open","distinct_id":"a","properties":{"distinct_id":"a","os":"linux"}})";
        // Here properties holds $anon_distinct_id and $set but no distinct_id, which app_open is
        // refused for lacking.
        QTest::newRow("analytics: the identity's own event")
            << "posthog" << "/capture/"
            << R"({"api_key":"k","event":"$identify","distinct_id":"76561198000000001","properties":{"$anon_distinct_id":"1_2","$set":{"steam_id":"76561198000000001"}}})";
        QTest::newRow("backend: sign-up check") << "backend" << "/signup" << R"({"steam_id":"76561198000000001"})";
        // The same endpoint refuses a bare object, so even a single summary goes in a list.
        QTest::newRow("backend: session summary")
            << "backend" << "/session-summary"
            << R"([{"match_id":"8100000140","session_data":{"hero_id":74,"result":"Win","duration_seconds":2100,"role":"mid",)"
               R"("xpm":720,"net_worth":21000,"last_hits":310,"denies":14,"kills":9,"deaths":2,"assists":11,"kda":10.0,)"
               R"("kill_participant":0.62,"death_participant":0.1},"session_benchmarks":{}}])";
    }
    void aRightRequestPasses() {
        QFETCH(QString, fake);
        QFETCH(QString, path);
        QFETCH(QString, body);
        httplib::Headers headers;
        int port = 0;
        std::unique_ptr<CoachChild> coach;
        FakeBackend backend;
        FakePostHog posthog;
        if (fake == QLatin1String("coach")) {
            coach = std::make_unique<CoachChild>();
            QVERIFY(coach->up());
            port = coach->port;
            headers.emplace("X-Vexarin-Coach-Token", kCoachToken);
        } else if (fake == QLatin1String("posthog")) {
            QVERIFY(posthog.start());
            port = posthog.port();
        } else {
            backend.setContract(&vexarin::test::backendContract());
            // Meeting the contract does not produce an answer by itself, so a reply is registered
            // for the row's path to give the expected 200.
            backend.reply("POST", path.toStdString(), FakeBackend::json(200, "{}"));
            port = backend.port();
            headers.emplace("X-API-Key", "sandbox-api-token");
        }
        const size_t loggedBefore = vexarin::test::contractBreaches().size();
        const Sent sent = send(port, "POST", path.toStdString(), headers, body.toStdString(), "application/json");
        QCOMPARE(sent.status, 200);
        // A 200 alone would not show that nothing was logged, so the count must stay where it was.
        // The coach logs in its own process, which this count cannot see, hence the check of its
        // file.
        QCOMPARE(vexarin::test::contractBreaches().size(), loggedBefore);
        if (coach) QCOMPARE(coach->contractLog(), QString());
    }
};

VEXARIN_TEST(FakeContractsTest)
#include "tst_fake_contracts.moc"
