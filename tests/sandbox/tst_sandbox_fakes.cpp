#include "test_registry.h"

#include "fake_backend.h"
#include "sandbox_sample_data.h"

#include "core/services/coach/coach_ports.h"
#include "data/datasources/remote/coach_callouts_remote_datasource.h"
#include "data/models/settings/diagnostics_upload_response.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <httplib.h>

namespace {
// The coach's port moved to one that nothing listens on, so the rules are read without a coach
// catalog and no test reaches a real coach.
struct NoCoach {
    NoCoach() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const int port = probe.serverPort();
        probe.close();
        CoachPorts::useBases(port, port, port);
    }
    ~NoCoach() { CoachPorts::useBases(CoachPorts::defaultCoachHttp, CoachPorts::defaultWebhook, CoachPorts::defaultGsi); }
};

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
        const CalloutRulesState before = QCoro::waitFor(source.fetchRules(key));
        QVERIFY(!before.conditionalPrompts.isEmpty());

        ConditionalTrigger trigger;
        trigger.conditions = {RuleCondition{QStringLiteral("player.gold"), QStringLiteral("gte"), 3000}};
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
        changes.text = QStringLiteral("Buy it now");
        changes.enabled = false;
        QCoro::waitFor(source.updateConditionalPrompt(key, id, changes));
        s = QCoro::waitFor(source.fetchRules(key));
        QCOMPARE(conditional(s, id)->text, QStringLiteral("Buy it now"));
        QVERIFY(!conditional(s, id)->enabled);

        QCoro::waitFor(source.deleteConditionalPrompt(key, id));
        s = QCoro::waitFor(source.fetchRules(key));
        QVERIFY(!conditional(s, id));
        QCOMPARE(s.conditionalPrompts.size(), before.conditionalPrompts.size());

        CalloutTrigger at;
        at.atTimeSeconds = 420;
        const QString reminder = QCoro::waitFor(source.createCustomPrompt(key, QStringLiteral("Check the shop"), at, {QStringLiteral("all")}, false, true));
        s = QCoro::waitFor(source.fetchRules(key));
        QVERIFY(custom(s, reminder));
        QVERIFY(custom(s, reminder)->quietGate);
        QCoro::waitFor(source.deleteCustomPrompt(key, reminder));
        QVERIFY(!custom(QCoro::waitFor(source.fetchRules(key)), reminder));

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
        httplib::Client client("127.0.0.1", backend.port());
        const auto r = client.Put("/callouts/rules/conditional/k-nothing", R"({"text":"x"})", "application/json");
        QVERIFY(r);
        QCOMPARE(r->status, 404);
        QCOMPARE(client.Post("/callouts/rules/custom", "not json", "application/json")->status, 400);
    }

    void theDiagnosticsUploadGetsATicket() {
        const SandboxSampleData d;
        FakeBackend backend;
        d.install(backend);
        httplib::Client client("127.0.0.1", backend.port());
        const httplib::MultipartFormDataItems items = {{"report", "{\"summary\":\"x\"}", "report.json", "application/json"},
                                                      {"logs", "line 1\n", "vexarin_0.log", "text/plain"}};
        const auto r = client.Post("/diagnostics/upload", items);
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        const DiagnosticsUploadResponse reply = DiagnosticsUploadResponse::fromJson(Json::parse(r->body));
        QVERIFY(reply.ticketId().startsWith(QStringLiteral("SBX-")));
        QCOMPARE(reply.filesReceived(), (QStringList{QStringLiteral("report.json"), QStringLiteral("vexarin_0.log")}));
    }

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
        httplib::Client client("127.0.0.1", backend.port());
        const auto history = client.Get("/stats-api-dev/player/" + d.steamId().toStdString() + "/history");
        QVERIFY(history);
        QCOMPARE(history->status, status);
        QCOMPARE(Json::accept(history->body), json);
        QCOMPARE(client.Post("/signup", "{}", "application/json")->status, 409);
        QCOMPARE(client.Get("/consent/legal-versions")->status, 200);
    }

    void aHeldFaultNeverAnswersUntilReleased() {
        const SandboxSampleData d;
        FakeBackend backend;
        d.install(backend, SampleFault::hold);
        httplib::Client client("127.0.0.1", backend.port());
        std::thread waiting([&] { client.Get("/stats-api-dev/player/" + d.steamId().toStdString()); });
        QTRY_COMPARE_WITH_TIMEOUT(backend.heldCount(), 1, 10000);
        backend.releaseHeld();
        waiting.join();
    }
};
VEXARIN_TEST(SandboxFakesTest)

#include "tst_sandbox_fakes.moc"
