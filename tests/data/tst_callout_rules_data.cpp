/*
 * Checks how the callouts datasource combines the coach's local catalog with the backend's rules,
 * keeps a cache file and reports failed backend answers. A test builds a CalloutEnv, whose fake
 * backend already answers the rules route, and then starts a fake coach serving a catalog file or
 * leaves the coach port without a listener. The rule ids name their origin, so the first id in the
 * merged document tells which source won.
 */
#include "data_test_support.h"
#include "fake_coach_process.h"
#include "core/errors/app_exception.h"
#include "data/datasources/remote/coach_callouts_remote_datasource.h"
#include "test_registry.h"

#include <QObject>
#include <QTemporaryDir>

namespace {
// The backend document has no capabilities, while the coach's has, so their absence after a merge
// shows that no coach catalog took part. The user rules exist only here and must survive whichever
// catalog wins.
const char* kBackendRules = R"({
  "catalog": {"version": "b1", "rules": [{"id": "backend_rule", "text": "From the backend"}]},
  "fact_catalog": {"facts": [{"key": "player.gold"}], "items": []},
  "user_rules": {"builtin_overrides": {"backend_rule": {"enabled": false}}, "custom_prompts": []}
})";

// The same shape serves as the coach's answer and as the content of the cache file. The id is
// pasted in unescaped, so it must hold no quotes or backslashes.
std::string coachCatalog(const char* ruleId) {
    return std::string(R"({"status": "success", "catalog": {"rules": [{"id": ")") + ruleId +
           R"("}]}, "fact_catalog": {"facts": [{"key": "hero.alive", "type": "bool"}]}, "capabilities": ["chime", "builtin_text"]})";
}

void writeText(const QString& path, const std::string& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
    f.write(text.data(), qint64(text.size()));
}

// A file that cannot be opened gives a null value instead of ending the run.
Json readJsonFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return Json();
    return Json::parse(f.readAll().toStdString());
}

// The directory is declared before the two paths because their initialisers read its path. A
// source made later in the same test works on the same cache file.
struct CalloutEnv : DataStackEnv {
    FakeBackendHosts hosts{backend};
    QTemporaryDir files;
    QString catalogFile = files.path() + QStringLiteral("/coach_catalog.json");
    QString cacheFile = files.path() + QStringLiteral("/callout_catalog_cache.json");
    CalloutEnv() { backend.reply("GET", "/callouts/rules", FakeBackend::json(200, kBackendRules)); }
    std::unique_ptr<CoachCalloutsRemoteDatasourceImpl> source() { return std::make_unique<CoachCalloutsRemoteDatasourceImpl>(cacheFile); }
};

// Needs a document with at least one rule whose id is a string.
QString firstRuleId(const Json& merged) { return QString::fromStdString(merged["catalog"]["rules"][0]["id"].get<std::string>()); }

// Turns a failure into one comparable string: message, a bar, then the code, as in "Text too
// long|VALIDATION", with nothing after the bar when there is no code. An unauthorized answer puts
// its fixed prefix first and the message after it. Exceptions of other types pass through.
template <typename T>
QCoro::Task<QString> failureOf(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (const UnauthorizedException& e) {
        co_return QStringLiteral("Unauthorized|") + e.message();
    } catch (const AppException& e) {
        co_return e.message() + QLatin1Char('|') + e.code().value_or(QString());
    }
    co_return QStringLiteral("no error");
}
} // namespace

class TestCalloutRulesData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One source object is read before and after the catalog file changes, so an answer remembered
    // from the first read would fail the second half.
    void coachCatalogWinsAndIsCachedOnEveryRead() {
        CalloutEnv env;
        writeText(env.catalogFile, coachCatalog("coach_rule"));
        FakeCoachProcess coach({{QStringLiteral("FAKE_COACH_CALLOUT_CATALOG"), env.catalogFile}});
        auto source = env.source();
        Json merged = runTask(source->fetchMergedDocument(QStringLiteral("key-1")));
        QCOMPARE(firstRuleId(merged), QStringLiteral("coach_rule"));
        QCOMPARE(merged["fact_catalog"]["facts"][0]["key"], Json("hero.alive"));
        QCOMPARE(merged["capabilities"], Json::parse(R"(["chime", "builtin_text"])"));
        // The override names a rule the coach's catalog does not have; it is still kept, since
        // user rules come from the backend.
        QCOMPARE(merged["user_rules"]["builtin_overrides"]["backend_rule"]["enabled"], Json(false));
        QCOMPARE(readJsonFile(env.cacheFile)["catalog"]["rules"][0]["id"], Json("coach_rule"));

        writeText(env.catalogFile, coachCatalog("coach_rule_2"));
        merged = runTask(source->fetchMergedDocument(QStringLiteral("key-1")));
        QCOMPARE(firstRuleId(merged), QStringLiteral("coach_rule_2"));
        QCOMPARE(readJsonFile(env.cacheFile)["catalog"]["rules"][0]["id"], Json("coach_rule_2"));
        // The state read from the same merge.
        const CalloutRulesState state = runTask(source->fetchRules(QStringLiteral("key-1")));
        QCOMPARE(state.rules.value(0).id, QStringLiteral("coach_rule_2"));
        QVERIFY(state.hasCapability(QStringLiteral("builtin_text")));
        QCOMPARE(state.overrides.value(QStringLiteral("backend_rule")).enabled, false);
        const auto reqs = env.backend.requests();
        QCOMPARE(QString::fromStdString(reqs.back().header("x-api-key")), QStringLiteral("key-1"));
        QCOMPARE(QString::fromStdString(reqs.back().header("accept")), QStringLiteral("application/json"));
    }

    void coachDownOnTheFirstRead_data() {
        QTest::addColumn<bool>("withCacheFile");
        QTest::addColumn<QString>("ruleId");
        QTest::newRow("cache file") << true << QStringLiteral("cached_rule");
        QTest::newRow("no cache file") << false << QStringLiteral("backend_rule");
    }
    // Pins the fallback order for a fresh source: with no coach the cache file wins, and without
    // that file the backend's catalog does.
    void coachDownOnTheFirstRead() {
        QFETCH(bool, withCacheFile);
        QFETCH(QString, ruleId);
        CalloutEnv env;
        NoCoach down;
        if (withCacheFile) writeText(env.cacheFile, coachCatalog("cached_rule"));
        // The temporary source lives to the end of the whole expression, so it outlasts the task
        // that runs on it.
        const Json merged = runTask(env.source()->fetchMergedDocument(QStringLiteral("key-1")));
        QCOMPARE(firstRuleId(merged), ruleId);
        QVERIFY(!env.console.lines().filter(QStringLiteral("[CoachCallouts] local /callout_catalog unavailable: ")).isEmpty());
        QCOMPARE(merged["capabilities"].is_null(), !withCacheFile);
    }

    // A coach whose lists are all empty has nothing to offer: the backend's copy stands in.
    void emptyCoachCatalogLosesToTheBackends() {
        CalloutEnv env;
        writeText(env.catalogFile, R"({"status": "success", "catalog": {"rules": []}, "fact_catalog": {"facts": [], "items": []}})");
        FakeCoachProcess coach({{QStringLiteral("FAKE_COACH_CALLOUT_CATALOG"), env.catalogFile}});
        const Json merged = runTask(env.source()->fetchMergedDocument(QStringLiteral("key-1")));
        QCOMPARE(firstRuleId(merged), QStringLiteral("backend_rule"));
        // The fact catalog falls back as well, not just the rules.
        QCOMPARE(merged["fact_catalog"]["facts"][0]["key"], Json("player.gold"));
    }

    // Empty objects, empty lists and objects holding just an empty list are passed over, while an
    // object with a plain value and no list counts as usable. If nothing qualifies, the last
    // candidate is returned as it is, even when absent.
    void firstUsable_data() {
        QTest::addColumn<QString>("candidates");   // JSON array; "absent" stands for a missing candidate
        QTest::addColumn<QString>("chosen");
        QTest::newRow("empty object skipped") << R"([{}, {"rules": [1]}])" << R"({"rules":[1]})";
        QTest::newRow("object without lists is usable") << R"([{"version": "x"}, {"rules": [1]}])" << R"({"version":"x"})";
        QTest::newRow("empty list skipped") << R"([[], [2]])" << R"([2])";
        QTest::newRow("absent skipped") << R"(["absent", {"a": [1]}])" << R"({"a":[1]})";
        QTest::newRow("none usable: the last") << R"([{"a": []}, {}])" << R"({})";
        QTest::newRow("none usable, last absent") << R"([{}, "absent"])" << R"("absent")";
    }
    void firstUsable() {
        QFETCH(QString, candidates);
        QFETCH(QString, chosen);
        std::vector<std::optional<Json>> list;
        for (const Json& c : Json::parse(candidates.toStdString()))
            list.push_back(c == Json("absent") ? std::nullopt : std::optional<Json>(c));
        const std::optional<Json> got = CoachCalloutsRemoteDatasourceImpl::firstUsable(list);
        // The chosen column holds compact JSON text as dump() writes it, so an absent result is
        // spelled with its quotes to match the row.
        QCOMPARE(got ? QString::fromStdString(got->dump()) : QStringLiteral("\"absent\""), chosen);
    }

    // A 400 passes on the backend's message only when there is one that is not empty; otherwise
    // the general text appears with HTTP_ and the status. A 403 gets the general text even though
    // its body has a message. The 200 row fails on the shape of the body.
    void failedAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("failure");
        QTest::newRow("400 with a message") << 400 << R"({"message": "Text too long"})" << QStringLiteral("Text too long|VALIDATION");
        QTest::newRow("400 plain text") << 400 << QStringLiteral("bad")
                                        << QStringLiteral("Could not save your callout changes. Please try again.|HTTP_400");
        QTest::newRow("400 empty message") << 400 << R"({"message": ""})"
                                           << QStringLiteral("Could not save your callout changes. Please try again.|HTTP_400");
        QTest::newRow("403") << 403 << R"({"message": "nope"})"
                             << QStringLiteral("Could not save your callout changes. Please try again.|HTTP_403");
        QTest::newRow("401") << 401 << R"({})" << QStringLiteral("Unauthorized|Session expired. Please sign in again.");
        QTest::newRow("200 with an array") << 200 << R"([1])" << QStringLiteral("Expected JSON object, got list|BAD_RESPONSE_SHAPE");
    }
    void failedAnswers() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, failure);
        CalloutEnv env;
        NoCoach down;
        // This must take the place of the good answer set by CalloutEnv. The first character
        // decides the reply type: "bad" goes out as plain text, the other bodies as JSON.
        env.backend.reply("GET", "/callouts/rules",
                          body.startsWith(QLatin1Char('{')) || body.startsWith(QLatin1Char('['))
                              ? FakeBackend::json(status, body.toStdString())
                              : FakeBackend::text(status, body.toStdString()));
        QCOMPARE(runTask(failureOf(env.source()->fetchRules(QStringLiteral("key-1")))), failure);
        // The 200 row is a shape failure after a good status, so no HTTP log line is expected of
        // it.
        if (status != 200)
            QVERIFY(env.consoleHas(QStringLiteral("[CoachCallouts] HTTP %1: %2").arg(status).arg(body)));
    }
};

VEXARIN_TEST(TestCalloutRulesData)
#include "tst_callout_rules_data.moc"
