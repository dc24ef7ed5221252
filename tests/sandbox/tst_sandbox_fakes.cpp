/*
 * Runs a fake backend filled with sample data and checks its answers over HTTP. Each test installs
 * the data into a backend of its own, so writes made in one test cannot show up in another. The
 * call-out test goes through the app's own data source and compares fetches of the rules before
 * and after each write. The other tests send plain requests and look at the status and body,
 * including how a chosen fault alters the player routes while the sign-in routes keep their
 * answers.
 */
#include "test_registry.h"

#include "fake_backend.h"
#include "sandbox_sample_data.h"
#include "test_ports.h"

#include "core/services/coach/coach_ports.h"
#include "data/datasources/remote/coach_callouts_remote_datasource.h"
#include "data/models/settings/diagnostics_upload_response.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thread>

namespace {
// The coach's port moved to one that nothing listens on, so the rules are read without a coach
// catalog and no test reaches a real coach.
struct NoCoach {
    // Listening on port 0 makes the system pick a free port. The probe closes when it goes out of
    // scope at the return, which leaves a port number that was just free and has no listener.
    static int unusedPort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }
    // Must stay declared before bases: members are initialised in declaration order, and bases
    // reads port three times.
    const int port = unusedPort();
    vexarin::test::ScopedProbeBases bases{port, port, port};
};

struct Answer {
    // Stays 0 when the reply carries no HTTP status, for instance after a refused connection or a
    // timeout, so a comparison with an expected status fails instead of passing by accident.
    int status = 0;
    QByteArray body;
};

// One request to the fake, straight to its port, waited for on the reply (a safety net of 10 s).
Answer send(const FakeBackend& backend, const QByteArray& method, const QString& path, const QByteArray& body = {},
            QHttpMultiPart* multipart = nullptr) {
    // With a multipart the request is a POST, and both method and body are ignored. Otherwise
    // method and body go out as given. The multipart stays the caller's to delete.
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(backend.baseUrl() + path));
    // Left unset for a multipart, because Qt then writes the content type itself, with the
    // boundary the server needs to split the parts.
    if (!multipart) request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = multipart ? nam.post(request, multipart) : nam.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so a timer still pending when this function returns
    // dies with the loop and never fires into a dead object.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // The status attribute is an invalid QVariant when no response came, and toInt() turns that
    // into 0.
    Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return a;
}

// The name is the form field and the file is the name reported for the upload. They are separate,
// as in the field "logs" that carries vexarin_0.log.
QHttpPart filePart(const QString& name, const QString& file, const QByteArray& content) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(name, file));
    part.setBody(content);
    return part;
}

// Points into s, or is null when no prompt has the id. The pointer is good only until s is changed
// or assigned again, so the tests look the prompt up anew after each fetch.
const ConditionalPrompt* conditional(const CalloutRulesState& s, const QString& id) {
    for (const ConditionalPrompt& p : s.conditionalPrompts)
        if (p.id == id) return &p;
    return nullptr;
}
const CustomPrompt* custom(const CalloutRulesState& s, const QString& id) {
    for (const CustomPrompt& p : s.customPrompts)
        if (p.id == id) return &p;
    return nullptr;
}
} // namespace

// The sandbox's backend answers the writes the app makes, the way the real one keeps them.
class SandboxFakesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Through the app's own call-out data source: each write shows in the next read of the rules.
    void calloutWritesChangeTheNextRead() {
        const SandboxSampleData d;
        FakeBackend backend;
        FakeBackendHosts hosts(backend);
        d.install(backend);
        NoCoach noCoach;
        QTemporaryDir dir;
        CoachCalloutsRemoteDatasourceImpl source(dir.filePath(QStringLiteral("catalog_cache.json")));
        const QString key = d.apiToken();
        // The sample data brings rules of its own, so later counts are compared with this first
        // state and not with fixed numbers.
        const CalloutRulesState before = QCoro::waitFor(source.fetchRules(key));
        QVERIFY(!before.conditionalPrompts.isEmpty());

        ConditionalTrigger trigger;
        trigger.conditions = {RuleCondition{QStringLiteral("player.gold"), QStringLiteral("gte"), 3000}};
        // The backend chooses the id and the data source hands it back. The later update and
        // delete address the prompt by it.
        const QString id = QCoro::waitFor(source.createConditionalPrompt(key, QStringLiteral("Buy a Black King Bar"), trigger,
                                                                         {QStringLiteral("carry")}, true, std::nullopt));
        QVERIFY(!id.isEmpty());
        CalloutRulesState s = QCoro::waitFor(source.fetchRules(key));
        QCOMPARE(s.conditionalPrompts.size(), before.conditionalPrompts.size() + 1);
        QVERIFY(conditional(s, id));
        QCOMPARE(conditional(s, id)->text, QStringLiteral("Buy a Black King Bar"));
        QCOMPARE(conditional(s, id)->trigger.conditions.value(0).fact, QStringLiteral("player.gold"));
        QVERIFY(conditional(s, id)->chime);

        ConditionalPromptChanges changes;
        // Both the text and the enabled flag are changed in one update, and the next fetch must
        // show both.
        changes.text = QStringLiteral("Buy it now");
        changes.enabled = false;
        QCoro::waitFor(source.updateConditionalPrompt(key, id, changes));
        s = QCoro::waitFor(source.fetchRules(key));
        QCOMPARE(conditional(s, id)->text, QStringLiteral("Buy it now"));
        QVERIFY(!conditional(s, id)->enabled);

        // The prompt must be gone by id and the count back at the starting value, so the delete
        // took this prompt and no other.
        QCoro::waitFor(source.deleteConditionalPrompt(key, id));
        s = QCoro::waitFor(source.fetchRules(key));
        QVERIFY(!conditional(s, id));
        QCOMPARE(s.conditionalPrompts.size(), before.conditionalPrompts.size());

        CalloutTrigger at;
        at.atTimeSeconds = 420;
        // Custom prompts have their own create and delete calls and their own list in the rules.
        // The quiet gate is read back to show that the flag survives the round trip.
        const QString reminder = QCoro::waitFor(source.createCustomPrompt(key, QStringLiteral("Check the shop"), at, {QStringLiteral("all")}, false, true));
        s = QCoro::waitFor(source.fetchRules(key));
        QVERIFY(custom(s, reminder));
        QVERIFY(custom(s, reminder)->quietGate);
        QCoro::waitFor(source.deleteCustomPrompt(key, reminder));
        QVERIFY(!custom(QCoro::waitFor(source.fetchRules(key)), reminder));

        // An override is stored under the key of a built-in rule, with no id created for it. Its
        // enabled field is an optional, so an explicit false is a different value from one that
        // was not set.
        BuiltinOverride mute;
        mute.enabled = false;
        QCoro::waitFor(source.putBuiltinOverride(key, QStringLiteral("carry:bounty_runes"), mute));
        s = QCoro::waitFor(source.fetchRules(key));
        QCOMPARE(s.overrides.value(QStringLiteral("carry:bounty_runes")).enabled, std::optional<bool>(false));
        QCoro::waitFor(source.deleteBuiltinOverride(key, QStringLiteral("carry:bounty_runes")));
        QVERIFY(!QCoro::waitFor(source.fetchRules(key)).overrides.contains(QStringLiteral("carry:bounty_runes")));
    }

    void aChangeToARuleThatIsGoneIsRefused() {
        const SandboxSampleData d;
        FakeBackend backend;
        d.install(backend);
        // The body is valid JSON, so the 404 comes from the unknown id. The next request has a
        // known path and a body that does not parse, which gives 400.
        QCOMPARE(send(backend, "PUT", QStringLiteral("/callouts/rules/conditional/k-nothing"), R"({"text":"x"})").status, 404);
        QCOMPARE(send(backend, "POST", QStringLiteral("/callouts/rules/custom"), "not json").status, 400);
    }

    void theDiagnosticsUploadGetsATicket() {
        const SandboxSampleData d;
        FakeBackend backend;
        d.install(backend);
        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        multipart->append(filePart(QStringLiteral("report"), QStringLiteral("report.json"), "{\"summary\":\"x\"}"));
        multipart->append(filePart(QStringLiteral("logs"), QStringLiteral("vexarin_0.log"), "line 1\n"));
        const Answer a = send(backend, "POST", QStringLiteral("/diagnostics/upload"), {}, multipart);
        // Deleted only after send() has returned, since the request reads its parts from this
        // object while it is being sent.
        delete multipart;
        QCOMPARE(a.status, 200);
        // Reached only with status 200, because a failed QCOMPARE returns from the test.
        const DiagnosticsUploadResponse reply = DiagnosticsUploadResponse::fromJson(Json::parse(a.body.toStdString()));
        QVERIFY(reply.ticketId().startsWith(QStringLiteral("SBX-")));
        QStringList files = reply.filesReceived();
        // Sorted so that the comparison does not depend on the order in which the backend lists
        // the files.
        files.sort();
        QCOMPARE(files, (QStringList{QStringLiteral("report.json"), QStringLiteral("vexarin_0.log")}));
    }

    // Each row gives the expected status and whether the body still parses. The garbage fault
    // keeps status 200, so only the body gives it away.
    void aFaultChangesThePlayersDataButNotTheSignIn_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("json");
        QTest::newRow("500") << int(SampleFault::serverError) << 500 << true;
        QTest::newRow("garbage") << int(SampleFault::garbage) << 200 << false;
    }
    void aFaultChangesThePlayersDataButNotTheSignIn() {
        QFETCH(int, fault);
        QFETCH(int, status);
        QFETCH(bool, json);
        const SandboxSampleData d;
        FakeBackend backend;
        d.install(backend, SampleFault(fault));
        const Answer history = send(backend, "GET", QStringLiteral("/stats-api-dev/player/%1/history").arg(d.steamId()));
        QCOMPARE(history.status, status);
        QCOMPARE(Json::accept(history.body.toStdString()), json);
        // These two routes must answer the same under either fault: 409 for the sign-up and 200
        // for the legal versions.
        QCOMPARE(send(backend, "POST", QStringLiteral("/signup"), "{}").status, 409);
        QCOMPARE(send(backend, "GET", QStringLiteral("/consent/legal-versions")).status, 200);
    }

    void aHeldFaultAnswersOnlyWhenReleased() {
        const SandboxSampleData d;
        FakeBackend backend;
        d.install(backend, SampleFault::hold);
        QNetworkAccessManager nam;
        nam.setProxy(QNetworkProxy::NoProxy);
        QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(backend.baseUrl() + QStringLiteral("/stats-api-dev/player/") + d.steamId())));
        // The wait runs the event loop, which sends the request. Once the count is 1 the backend
        // has the request in hand, so the unfinished reply below means it is held and not merely
        // late.
        QTRY_COMPARE_WITH_TIMEOUT(backend.heldCount(), 1, 10000);
        QVERIFY(!reply->isFinished());
        backend.releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        delete reply;
    }
};
VEXARIN_TEST(SandboxFakesTest)

#include "tst_sandbox_fakes.moc"
