/*
 * Drives a CoachCalloutsProvider, through CoachCalloutsRemoteDatasourceImpl, against a fake HTTP
 * backend and checks both what the provider reports and the exact requests it sends. Each test
 * builds its own ProviderEnv, which prepares the rules document and a key, then loads, stages
 * edits or runs a change task, and compares writes(), reloads() and the pending edits. A reply has
 * to be set before the request that should receive it, and the rules have to be loaded before a
 * test relies on a saved override. The recurring rules are that a change which goes through is
 * followed by one reload, while a failed one keeps the edits and reloads nothing.
 */
#include "../data/fake_coach_process.h"
#include "callouts_test_support.h"
#include "presentation/providers/coach_callouts_provider.h"
#include "test_registry.h"

#include <QObject>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {
const std::string kRules = "/callouts/rules";
// Expected when a change fails and the reply has no text that is passed on to the player, such as
// a plain text 400 or a 403, and also when a key is refused before anything is sent.
const QString kGenericSave = QStringLiteral("Could not save your callout changes. Please try again.");

// Sets the time alone. The other fields stay unset, and unset fields are left out of the PUT body,
// so a value of 100 goes out as {"at_time_seconds":100}.
BuiltinOverride atCalloutsProvider(int seconds) {
    BuiltinOverride o;
    o.atTimeSeconds = seconds;
    return o;
}
// Without an argument the time stays unset, which makes this a pure mute. With one, the override
// carries both the time and enabled = false.
BuiltinOverride muted(std::optional<int> seconds = std::nullopt) {
    BuiltinOverride o;
    o.atTimeSeconds = seconds;
    o.enabled = false;
    return o;
}

// The target without the scheme and host a proxied request carries.
std::string pathOf(const std::string& target) {
    // rfind with position 0 only matches at the very start, so this is a prefix test. A target
    // that is already a bare path is returned as it is.
    if (target.rfind("http", 0) != 0) return target;
    const auto slash = target.find('/', target.find("//") + 2);
    return slash == std::string::npos ? "/" : target.substr(slash);
}

// Members are built in the order they are declared and destroyed in reverse. The provider comes
// last because it needs the directory for its file path and the backend for its requests, and so
// it is also the first to go.
struct ProviderEnv {
    FakeBackend backend;
    FakeBackendHosts hosts{backend};
    NoCoach noCoach;
    QTemporaryDir dir;
    ConsoleCapture console;
    // The catalog file lies in this environment's own temporary directory, so nothing written
    // there by one test can be seen by the next.
    CoachCalloutsProvider provider{std::make_shared<CoachCalloutsRemoteDatasourceImpl>(dir.filePath(QStringLiteral("catalog.json")))};

    ProviderEnv() {
        backend.setContract(&vexarin::test::backendContract());
        backend.reply("GET", kRules, FakeBackend::json(200, calloutDocument().dump()));
        // Both create calls answer with an id unless a test replaces the reply, as createAnswers
        // does.
        for (const char* path : {"/callouts/rules/custom", "/callouts/rules/conditional"})
            backend.reply("POST", path, FakeBackend::json(200, R"({"id": "new-1"})"));
        // Without a key a load brings no state and a change ends in "Not signed in.", so tests
        // start with one and notSignedIn clears it again.
        provider.updateAuth(QStringLiteral("key-1"));
    }
    // Comes back once the load has ended, so a test may read state() on the next line.
    void load(bool force = false) { runTask(provider.loadRules(force)); }
    CalloutChangeOutcome run(QCoro::Task<CalloutChangeOutcome> task) { return runTask(std::move(task)); }
    // The writes sent so far: "METHOD target body".
    QStringList writes() const {
        // GETs are skipped, so reloads never show up here. The body is appended only when there is
        // one, which makes a delete read as just "DELETE target".
        QStringList out;
        for (const FakeBackend::Request& r : backend.requests())
            if (r.method != "GET")
                out << QString::fromStdString(r.method + " " + pathOf(r.target) + (r.body.empty() ? "" : " " + r.body));
        return out;
    }
    // Counts every GET of the rules since the environment was built, the first load included. A
    // value of 1 after a change therefore means that nothing was fetched again.
    int reloads() const { return backend.count("GET", kRules); }
};
} // namespace

// Qt Test runs the private slots. A slot whose name ends in _data fills the table for its
// namesake, which then runs once for each row.
class TestCalloutsProvider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void pendingEdits() {
        ProviderEnv env;
        env.load();
        CoachCalloutsProvider& p = env.provider;
        // Attached after the load, so the signals of loading are not part of the count at the end.
        QSignalSpy changed(&p, &CoachCalloutsProvider::changed);
        // Re-timed, then back to the catalog time (the tab stages the empty override): nothing pending.
        p.stageOverride(QStringLiteral("stack_camps_pos5"), atCalloutsProvider(60));
        QCOMPARE(p.pendingCount(), 1);
        p.stageOverride(QStringLiteral("stack_camps_pos5"), BuiltinOverride());
        QCOMPARE(p.pendingCount(), 0);
        // A mute over a saved re-time keeps the time; unmuting again leaves nothing pending.
        p.stageOverride(QStringLiteral("bounty_runes"), muted(185));
        QCOMPARE(p.effectiveOverride(QStringLiteral("bounty_runes")), muted(185));
        p.stageOverride(QStringLiteral("bounty_runes"), atCalloutsProvider(185));
        // Staging a value equal to the saved one removes the entry instead of keeping an edit that
        // changes nothing.
        QVERIFY(!p.hasPending(QStringLiteral("bounty_runes")));
        // With no entry pending, this value comes from the loaded document, where bounty_runes is
        // saved at 185.
        QCOMPARE(p.effectiveOverride(QStringLiteral("bounty_runes")), atCalloutsProvider(185));
        // A reset without a saved override stages nothing; with one it stages the delete.
        p.stageOverride(QStringLiteral("pos4_pull_timing"), BuiltinOverride());
        QVERIFY(!p.hasAnyPending());
        p.stageOverride(QStringLiteral("bounty_runes"), BuiltinOverride());
        QVERIFY(p.hasPending(QStringLiteral("bounty_runes")));
        // A staged delete shows as an override that is present but empty, which is not the same as
        // having no override.
        QVERIFY(p.effectiveOverride(QStringLiteral("bounty_runes"))->isEmpty());
        // There were six stageOverride calls, and each one signals, even the reset of
        // pos4_pull_timing that stages nothing.
        QCOMPARE(changed.count(), 6);
        // Neither pending nor saved gives nullopt, in contrast to the empty override of the staged
        // delete above.
        QCOMPARE(p.effectiveOverride(QStringLiteral("nothing_saved")), std::nullopt);
    }

    void pendingOrderAndCopies() {
        ProviderEnv env;
        env.load();
        CoachCalloutsProvider& p = env.provider;
        p.stageOverride(QStringLiteral("lotus_pool"), atCalloutsProvider(200));
        p.stageOverride(QStringLiteral("bounty_runes"), atCalloutsProvider(190));
        // Taken as a copy: the two calls that follow must not reach into it, so it keeps two keys
        // and the 200 for lotus_pool.
        const PendingOverrides before = p.pendingOverrides();
        p.stageOverride(QStringLiteral("carry:tower_lost"), BuiltinOverride());
        p.stageOverride(QStringLiteral("lotus_pool"), atCalloutsProvider(210));
        QCOMPARE(before.keys(), (QStringList{QStringLiteral("lotus_pool"), QStringLiteral("bounty_runes")}));
        QCOMPARE(before.value(QStringLiteral("lotus_pool")), atCalloutsProvider(200));
        // Staging lotus_pool a second time replaced its value but not its place. The order is that
        // of first staging, not alphabetical, and it matters because savePending sends in this
        // order.
        QCOMPARE(p.pendingOverrides().keys(),
                 (QStringList{QStringLiteral("lotus_pool"), QStringLiteral("bounty_runes"), QStringLiteral("carry:tower_lost")}));
        QSignalSpy changed(&p, &CoachCalloutsProvider::changed);
        p.discardPending();
        // The second discard finds nothing to drop and must stay silent, hence one signal for two
        // calls.
        p.discardPending();
        QCOMPARE(changed.count(), 1);
        QVERIFY(!p.hasAnyPending());
    }

    void savePendingSendsEveryEntryInOrder() {
        ProviderEnv env;
        for (const char* path : {"/callouts/rules/builtin/lotus_pool", "/callouts/rules/builtin/bounty_runes",
                                 "/callouts/rules/builtin/carry:tower_lost"}) {
            // Both methods are answered for every key, so a wrong choice between PUT and DELETE
            // shows up in the list of writes and not as a failed request.
            env.backend.reply("PUT", path, FakeBackend::json(200, "{}"));
            env.backend.reply("DELETE", path, FakeBackend::json(200, "{}"));
        }
        env.load();
        CoachCalloutsProvider& p = env.provider;
        // Every field is set here, in the order time, enabled, value, duration and text, to see
        // each one reach the body.
        BuiltinOverride everything{240, true, 12, 4, QStringLiteral("Pool soon")};
        p.stageOverride(QStringLiteral("lotus_pool"), everything);
        p.stageOverride(QStringLiteral("bounty_runes"), BuiltinOverride());
        p.stageOverride(QStringLiteral("carry:tower_lost"), muted());
        // Replaces the mute staged just before as a whole. An override with enabled = true is not
        // empty, so it goes out as a PUT and not as a DELETE.
        p.stageOverride(QStringLiteral("carry:tower_lost"), BuiltinOverride{std::nullopt, true, std::nullopt, std::nullopt, std::nullopt});
        const CalloutChangeOutcome outcome = env.run(p.savePending());
        QVERIFY(outcome.saved() && !outcome.notice);
        // One request for each entry, in staging order. Unset fields are missing from the body,
        // and the empty override of bounty_runes becomes a DELETE without a body.
        QCOMPARE(env.writes(),
                 (QStringList{QStringLiteral(R"(PUT /callouts/rules/builtin/lotus_pool {"at_time_seconds":240,"enabled":true,"value":12,)"
                                             R"("duration_seconds":4,"text":"Pool soon"})"),
                              QStringLiteral("DELETE /callouts/rules/builtin/bounty_runes"),
                              QStringLiteral(R"(PUT /callouts/rules/builtin/carry:tower_lost {"enabled":true})")}));
        QVERIFY(!p.hasAnyPending());
        // The first load plus a single reload after the whole batch, not one for each of the three
        // writes.
        QCOMPARE(env.reloads(), 2);
        QVERIFY(!p.isSaving());
        QCOMPARE(env.run(p.savePending()).error, std::nullopt);   // nothing pending: nothing sent
        QCOMPARE(env.writes().size(), 3);
    }

    void failedSaveKeepsEverything() {
        ProviderEnv env;
        env.backend.reply("PUT", "/callouts/rules/builtin/lotus_pool", FakeBackend::json(200, "{}"));
        // The refusal hits the second of three entries, so one write comes before it and one would
        // follow.
        env.backend.reply("PUT", "/callouts/rules/builtin/bounty_runes", FakeBackend::json(400, R"({"message": "Time out of range"})"));
        env.backend.reply("PUT", "/callouts/rules/builtin/pos4_pull_timing", FakeBackend::json(200, "{}"));
        env.load();
        CoachCalloutsProvider& p = env.provider;
        p.stageOverride(QStringLiteral("lotus_pool"), atCalloutsProvider(200));
        p.stageOverride(QStringLiteral("bounty_runes"), atCalloutsProvider(9999));
        p.stageOverride(QStringLiteral("pos4_pull_timing"), atCalloutsProvider(100));
        QSignalSpy changed(&p, &CoachCalloutsProvider::changed);
        const CalloutChangeOutcome outcome = env.run(p.savePending());
        QCOMPARE(outcome.error, QStringLiteral("Time out of range"));
        // lotus_pool was accepted and bounty_runes refused. The save stops there, and
        // pos4_pull_timing is not sent.
        QCOMPARE(env.writes().size(), 2);
        // lotus_pool stays pending too, although its PUT went through. The entries are cleared
        // only when the whole batch has succeeded.
        QCOMPARE(p.pendingCount(), 3);
        QCOMPARE(env.reloads(), 1);
        QCOMPARE(changed.count(), 2);   // saving on, saving off
        QVERIFY(!p.isSaving());
    }

    void promptWrites() {
        ProviderEnv env;
        for (const char* path : {"/callouts/rules/custom/c-ward", "/callouts/rules/conditional/k-gold"}) {
            env.backend.reply("PUT", path, FakeBackend::json(200, "{}"));
            env.backend.reply("DELETE", path, FakeBackend::json(200, "{}"));
        }
        env.load();
        CoachCalloutsProvider& p = env.provider;
        // A copy, because each change below reloads the document while the triggers of this first
        // one are still needed.
        const CalloutRulesState s = *p.state();
        // The end of the repeat is left unset, and the body then carries
        // "repeat_until_seconds":null. In a trigger an unset value is sent as null, unlike the
        // unset fields of a change, which are omitted.
        CalloutTrigger trigger;
        trigger.atTimeSeconds = 300;
        trigger.repeatIntervalSeconds = 120;
        QVERIFY(env.run(p.createCustom(true, false, {QStringLiteral("carry")}, QStringLiteral("Buy wards"), trigger)).saved());
        // Only fields that are set reach the body, so this mute sends {"enabled":false} and leaves
        // the text, roles and trigger of the prompt alone.
        CustomPromptChanges mute;
        mute.enabled = false;
        QVERIFY(env.run(p.updateCustom(QStringLiteral("c-ward"), mute)).saved());
        CustomPromptChanges some;
        some.text = QStringLiteral("Ward up");
        some.roles = QStringList{QStringLiteral("mid")};
        some.quietGate = true;
        QVERIFY(env.run(p.updateCustom(QStringLiteral("c-ward"), some)).saved());
        QVERIFY(env.run(p.deleteCustom(QStringLiteral("c-ward"))).saved());
        // The chime and quiet gate arguments are left off, and so both are missing from the body.
        // The next call passes false and true, and both are sent.
        QVERIFY(env.run(p.createConditional({QStringLiteral("all")}, QStringLiteral("Spend"), s.conditionalPrompts[0].trigger)).saved());
        // A default ConditionalTrigger shows its starting values in the body: an empty "all" list,
        // 120 seconds to rearm, 5 fires per match, duration 0 and a window from 0 with no end.
        QVERIFY(env.run(p.createConditional({QStringLiteral("mid")}, QStringLiteral("Go"), ConditionalTrigger(), false, true)).saved());
        ConditionalPromptChanges retrigger;
        retrigger.trigger = s.conditionalPrompts[1].trigger;
        retrigger.enabled = true;
        QVERIFY(env.run(p.updateConditional(QStringLiteral("k-gold"), retrigger)).saved());
        QVERIFY(env.run(p.deleteConditional(QStringLiteral("k-gold"))).saved());
        // The trigger of the document's first conditional rule. It has been read from JSON and is
        // written back, so a field lost on either way would show here.
        const QString gold = QStringLiteral(R"({"type":"condition","when":{"all":[{"fact":"player.gold","op":"gte","value":2500}]},)"
                                            R"("rearm_seconds":90,"max_fires_per_match":4,"duration_seconds":5,)"
                                            R"("active_window":{"from_seconds":300,"to_seconds":2400}})");
        QCOMPARE(env.writes(),
                 (QStringList{
                     QStringLiteral(R"(POST /callouts/rules/custom {"text":"Buy wards","trigger":{"type":"time","at_time_seconds":300,)"
                                    R"("repeat_interval_seconds":120,"repeat_until_seconds":null},"roles":["carry"],"chime":true,"quiet_gate":false})"),
                     QStringLiteral(R"(PUT /callouts/rules/custom/c-ward {"enabled":false})"),
                     QStringLiteral(R"(PUT /callouts/rules/custom/c-ward {"text":"Ward up","roles":["mid"],"quiet_gate":true})"),
                     QStringLiteral("DELETE /callouts/rules/custom/c-ward"),
                     QStringLiteral(R"(POST /callouts/rules/conditional {"text":"Spend","trigger":)") + gold + QStringLiteral(R"(,"roles":["all"]})"),
                     QStringLiteral(R"(POST /callouts/rules/conditional {"text":"Go","trigger":{"type":"condition","when":{"all":[]},)"
                                    R"("rearm_seconds":120,"max_fires_per_match":5,"duration_seconds":0,)"
                                    R"("active_window":{"from_seconds":0,"to_seconds":null}},"roles":["mid"],"chime":false,"quiet_gate":true})"),
                     QStringLiteral(R"(PUT /callouts/rules/conditional/k-gold {"trigger":{"type":"condition","when":{"all":[)"
                                    R"({"fact":"item.manta.seconds_since_last_use","op":"gte","value":180},{"fact":"hero.alive","op":"eq","value":true}]},)"
                                    R"("rearm_seconds":120,"max_fires_per_match":5,"duration_seconds":0,)"
                                    R"("active_window":{"from_seconds":0,"to_seconds":null}},"enabled":true})"),
                     QStringLiteral("DELETE /callouts/rules/conditional/k-gold"),
                 }));
        QCOMPARE(env.reloads(), 9);   // the first load and one after every change
        // Runs over GETs and deletes as well, so the key and the content type are expected even on
        // requests without a body.
        for (const FakeBackend::Request& r : env.backend.requests()) {
            QCOMPARE(r.header("x-api-key"), std::string("key-1"));
            QCOMPARE(r.header("content-type"), std::string("application/json"));
        }
    }

    void createAnswers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("error");
        // An empty error column stands for success: a create whose answer lacks the id still
        // counts as saved.
        QTest::newRow("no id") << "{}" << QString();
        QTest::newRow("not an object") << "[1]" << QStringLiteral("Expected JSON object, got list");
        // An id of the wrong kind is an error, unlike a missing one, and the player sees the
        // generic text.
        QTest::newRow("id a number") << R"({"id": 5})" << kGenericSave;
    }
    void createAnswers() {
        QFETCH(QString, answer);
        QFETCH(QString, error);
        ProviderEnv env;
        // Takes the place of the reply that the ProviderEnv constructor set for this path.
        env.backend.reply("POST", "/callouts/rules/custom", FakeBackend::json(200, answer.toStdString()));
        env.load();
        const CalloutChangeOutcome o = env.run(env.provider.createCustom(false, false, {QStringLiteral("all")}, QStringLiteral("Hi"), {}));
        QCOMPARE(o.error.value_or(QString()), error);
    }

    void failureTexts_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("401") << 401 << "{}" << QStringLiteral("Session expired. Please sign in again.");
        // The message of a 400 is shown to the player, while the one of the 403 below is not and
        // gives way to the generic text.
        QTest::newRow("400 with a message") << 400 << R"({"message": "Too many prompts"})" << QStringLiteral("Too many prompts");
        QTest::newRow("400 plain text") << 400 << "nope" << kGenericSave;
        QTest::newRow("403") << 403 << R"({"message": "Forbidden"})" << kGenericSave;
    }
    void failureTexts() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, error);
        ProviderEnv env;
        // Bodies that begin with a brace are served as JSON and the others as plain text, which
        // covers an error answer that is not JSON.
        env.backend.reply("DELETE", "/callouts/rules/custom/c-rosh",
                          body.startsWith(QLatin1Char('{')) ? FakeBackend::json(status, body.toStdString())
                                                            : FakeBackend::text(status, body.toStdString()));
        env.load();
        QCOMPARE(env.run(env.provider.deleteCustom(QStringLiteral("c-rosh"))).error, error);
        // Still the first load alone, since a failed change does not fetch the rules again.
        QCOMPARE(env.reloads(), 1);
        // The same statuses on the load.
        env.backend.reply("GET", kRules,
                          body.startsWith(QLatin1Char('{')) ? FakeBackend::json(status, body.toStdString())
                                                            : FakeBackend::text(status, body.toStdString()));
        // Has to be forced, because the rules are already loaded and a plain load would send
        // nothing.
        env.load(true);
        // A status without a message of its own says the load failed, not that a save did.
        const QString loadError = status == 401 || body.contains(QLatin1String("message\": \"Too"))
                                      ? error
                                      : QStringLiteral("Could not load your callouts. Please try again.");
        // The 401 and the 400 with a message read the same as for a change. The plain text 400 and
        // the 403 use the load text in place of the save text.
        QCOMPARE(env.provider.error(), loadError);
        QVERIFY(env.provider.state());   // the previous document stays
    }

    void notSignedIn() {
        ProviderEnv env;
        // An empty key takes back the "key-1" from the constructor.
        env.provider.updateAuth(QString());
        QCOMPARE(env.run(env.provider.deleteCustom(QStringLiteral("c-rosh"))).error, QStringLiteral("Not signed in."));
        env.load();
        QVERIFY(!env.provider.state());
        // Neither the delete nor the load got as far as a request; both stop at the missing key.
        QCOMPARE(int(env.backend.requests().size()), 0);
    }

    void loadsOnceUnlessForced() {
        ProviderEnv env;
        QSignalSpy changed(&env.provider, &CoachCalloutsProvider::changed);
        env.load();
        env.load();
        QCOMPARE(env.reloads(), 1);
        QCOMPARE(changed.count(), 2);
        env.load(true);
        QCOMPARE(env.reloads(), 2);
        QCOMPARE(env.provider.state()->customPrompts.size(), 3);
    }

    void newKeyBringsTheNewPlayersRules() {
        ProviderEnv env;
        // The answer depends on the key header of the request, so the test also proves that the
        // load after the switch goes out with the new key.
        env.backend.route("GET", kRules, [](const FakeBackend::Request& r) {
            Json doc = calloutDocument();
            // Replaces the whole user_rules object. The one prompt has nothing but an id, and the
            // load still accepts it.
            if (r.header("x-api-key") == "key-2") doc["user_rules"] = Json::parse(R"({"custom_prompts": [{"id": "theirs"}]})");
            return FakeBackend::json(200, doc.dump());
        });
        env.load();
        env.provider.stageOverride(QStringLiteral("lotus_pool"), atCalloutsProvider(200));
        env.provider.updateAuth(QStringLiteral("key-2"));
        // The switch alone drops the old player's document and staged edits, before anything is
        // fetched, so an edit cannot be saved under the new key.
        QVERIFY(!env.provider.state() && !env.provider.hasAnyPending());
        // An unforced load is enough here, because the switch left no loaded document behind.
        env.load();
        QCOMPARE(env.provider.state()->customPrompts.value(0).id, QStringLiteral("theirs"));
    }

    // Mended: every write went through and only the reload failed. The change is answered as
    // saved with a notice, the sent edits leave the pending map, the old document stays, and the
    // next load (even unforced) fetches again; nothing is sent twice.
    void savedButNotRefreshed() {
        ProviderEnv env;
        env.backend.reply("PUT", "/callouts/rules/builtin/lotus_pool", FakeBackend::json(200, "{}"));
        env.load();
        // Set only after the first load, which would otherwise use up the 500. The reload after
        // the save gets the 500 and the load after that gets the document.
        env.backend.script("GET", kRules, {FakeBackend::json(500, "{}"), FakeBackend::json(200, calloutDocument().dump())});
        env.provider.stageOverride(QStringLiteral("lotus_pool"), atCalloutsProvider(200));
        const CalloutChangeOutcome o = env.run(env.provider.savePending());
        QVERIFY(o.saved());
        QCOMPARE(o.notice, QStringLiteral("Saved. The list could not be refreshed."));
        QVERIFY(!env.provider.hasAnyPending());
        // The saved override in the old document is a mute. Finding it here shows that the staged
        // time was not written into the state.
        QVERIFY(env.provider.state()->overrides.value(QStringLiteral("lotus_pool")).enabled == false);
        QCOMPARE(env.writes().size(), 1);
        env.load();
        // The first load, the failed reload and this unforced one. A failed reload marks the rules
        // as due for fetching, and the success just now ends that, so the next call adds nothing.
        QCOMPARE(env.reloads(), 3);
        env.load();
        QCOMPARE(env.reloads(), 3);
    }

    void wrongKindFailsTheLoad() {
        ProviderEnv env;
        env.load();
        Json bad = calloutDocument();
        // A number where a text belongs. One field of the wrong kind fails the whole load instead
        // of dropping that prompt.
        bad["user_rules"]["custom_prompts"][0]["text"] = 5;
        env.backend.reply("GET", kRules, FakeBackend::json(200, bad.dump()));
        env.load(true);
        QCOMPARE(env.provider.error(), QStringLiteral("Could not load your callouts. Please try again."));
        QCOMPARE(env.provider.state()->customPrompts.value(0).text, QStringLiteral("Buy an observer ward"));
        // The player sees only a general text, so the cause has to be found in the console line.
        QVERIFY(!env.console.lines().filter(QStringLiteral("[CoachCallouts] loadRules failed: ")).isEmpty());
    }

    void hostileKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("target");   // empty: refused, nothing sent
        // The key must stay a single path segment. An unescaped slash would split it, and "?" or
        // "#" would end the path, so they go out as %2F, %3F and %23.
        QTest::newRow("slash, query, fragment") << QStringLiteral("a/b?c#d") << QStringLiteral("/callouts/rules/builtin/a%2Fb%3Fc%23d");
        QTest::newRow("dot-dot inside") << QStringLiteral("../x") << QStringLiteral("/callouts/rules/builtin/..%2Fx");
        QTest::newRow("role-scoped") << QStringLiteral("carry:tower_lost") << QStringLiteral("/callouts/rules/builtin/carry:tower_lost");
        QTest::newRow("blank") << QStringLiteral("a b") << QStringLiteral("/callouts/rules/builtin/a%20b");
        // Escaped byte by byte from UTF-8, where U+00E9 is the two bytes C3 A9.
        QTest::newRow("non-ascii") << QStringLiteral("r\u00e9") << QStringLiteral("/callouts/rules/builtin/r%C3%A9");
        // Dots are not escaped, as "..%2Fx" above shows, and a segment of only one or two dots is
        // a step within the path under the URL rules. Such a key is therefore refused, not sent.
        QTest::newRow("dot-dot") << QStringLiteral("..") << QString();
        QTest::newRow("dot") << QStringLiteral(".") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void hostileKeys() {
        QFETCH(QString, key);
        QFETCH(QString, target);
        ProviderEnv env;
        env.load();
        env.provider.stageOverride(key, atCalloutsProvider(100));
        const CalloutChangeOutcome o = env.run(env.provider.savePending());
        QVERIFY(!o.saved());   // the fake knows none of these resources
        if (target.isEmpty()) {
            // The refusal comes before any request, yet the player sees the same text as for other
            // failed saves.
            QCOMPARE(o.error, kGenericSave);
            QVERIFY(env.writes().isEmpty());
        } else {
            QCOMPARE(env.writes(), QStringList{QStringLiteral("PUT ") + target + QStringLiteral(R"( {"at_time_seconds":100})")});
        }
        // The entry stays pending in every row, whether the backend answered with an error or the
        // key was refused.
        QCOMPARE(env.provider.pendingCount(), 1);
        // Prompt ids take the same path.
        const CalloutChangeOutcome d = env.run(env.provider.deleteConditional(key));
        QVERIFY(!d.saved());
        if (!target.isEmpty())
            QCOMPARE(env.writes().last(), QStringLiteral("DELETE ") + QString(target).replace(QStringLiteral("builtin"), QStringLiteral("conditional")));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc has to be included at the
// end, after the class.
VEXARIN_TEST(TestCalloutsProvider)
#include "tst_callouts_provider.moc"
