/*
 * Drives the consent HTTP client and the consent service built on it against a local fake backend,
 * then checks both what was sent and what came back. A test scripts its replies first, because the
 * fake answers as soon as a request arrives, and then starts a coroutine through finish or
 * startTask. The coroutine's result or exception lands in a shared Outcome, which the test reads
 * together with the requests the fake recorded and, in many tests, the captured console text.
 * Failures matter as much as successes here: some calls turn them into a cautious answer, while
 * others pass them to the caller.
 */
#include "test_registry.h"

#include "fake_backend.h"

#include "core/errors/http_client_error.h"
#include "core/network/client_identity.h"
#include "core/services/consent/consent_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"

#include <QTest>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace {
const QString kApiKeyConsentService = QStringLiteral("consent-test-key");
const QString kSteamId = QStringLiteral("76561190000000042");

// Takes the place of a value for tasks that return void, since std::optional<void> is not a legal
// type.
struct Done {};

// Holds a task's end state. While done is false the task is still running and the other two fields
// mean nothing; once it is true, either value or error is set.
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

// Awaits the task and stores how it ended. Catching everything matters because nobody awaits this
// wrapper, so an escaping exception would be lost. The shared pointer is taken by value so that
// the coroutine frame keeps the Outcome alive even if the test has already left its scope.
template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        out->value = co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    // Set last and on both paths, so a waiter that sees done can read value or error at once.
    out->done = true;
}

// Void tasks need their own overload: co_await gives nothing to assign, so a Done marks success.
// The template above cannot match here, as T would have to be void and Done at the same time.
QCoro::Task<void> drive(QCoro::Task<void> task, std::shared_ptr<Outcome<Done>> out) {
    try {
        co_await std::move(task);
        out->value = Done{};
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// Starts a task without waiting, for tests that must act while the call is still in flight. The
// Task returned by drive is dropped on purpose: QCoro coroutines start at once and keep running
// after their Task object is gone.
template <typename T>
auto startTask(QCoro::Task<T> task) {
    using V = std::conditional_t<std::is_void_v<T>, Done, T>;
    auto out = std::make_shared<Outcome<V>>();
    drive(std::move(task), out);
    return out;
}

// Runs the task to its end on the event loop (the fake answers on loopback at once).
template <typename T>
auto finish(QCoro::Task<T> task) {
    // The wait's own verdict is ignored, so a task still stuck after 10 seconds comes back with
    // done false. Callers therefore check done before they look at value or error.
    auto out = startTask(std::move(task));
    (void)QTest::qWaitFor([&] { return out->done; }, 10000);
    return out;
}

// Gives the message of the stored exception if it is an E or derives from it. No error and an
// error of another type both give nullopt, so a test that must tell them apart has to look at
// error itself.
template <typename E, typename T>
std::optional<QString> errorOf(const Outcome<T>& out) {
    if (!out.error) return std::nullopt;
    try {
        std::rethrow_exception(out.error);
    } catch (const E& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return std::nullopt;
}

// Gives bytes rather than a QString because QVERIFY2 wants a plain char pointer for its message.
template <typename T>
QByteArray failureText(const Outcome<T>& out) {
    return out.error ? exceptionText(out.error).toUtf8() : QByteArray();
}

// Picks out the requests with one HTTP method, in arrival order. Service calls may read with GET
// before they write, so a test can count and inspect its writes without knowing their position
// among all requests.
std::vector<FakeBackend::Request> requestsTo(const FakeBackend& backend, const std::string& method) {
    std::vector<FakeBackend::Request> out;
    for (const auto& r : backend.requests())
        if (r.method == method) out.push_back(r);
    return out;
}

// One endpoint's call, its result dropped.
QCoro::Task<void> callFor(ConsentApiService& api, QString op) {
    // The operation names match the op column of requestShapes. An unknown name would match none
    // of these branches and finish without a request, which that test's count of exactly one
    // request would catch.
    if (op == QLatin1String("records")) co_await api.fetchRecords();
    if (op == QLatin1String("create")) {
        Json record = Json::object();
        record["telemetry_consent"] = true;
        co_await api.createRecord(std::move(record));
    }
    if (op == QLatin1String("update")) {
        Json fields = Json::object();
        fields["_is_mls_ac"] = true;
        co_await api.updateRecord(QStringLiteral("doc42"), std::move(fields));
    }
    if (op == QLatin1String("legal")) co_await api.fetchLegalVersions();
    if (op == QLatin1String("mapping")) co_await api.postPosthogMapping(QStringLiteral("anon_7"));
}

// Data rows carry bodies as QString, while the fake takes std::string; this converts between them.
FakeBackend::Reply answer(int status, const QString& body) { return FakeBackend::json(status, body.toStdString()); }

// The member order is a dependency order: the api needs the backend's URL and the service needs
// the api. Destruction runs the other way round, so neither outlives what it was built on.
struct Fixture {
    FakeBackend backend;
    ConsentApiService api{backend.baseUrl()};
    ConsentService service{api};
    // A key is cached from the start so that the keyed endpoints get past the key check. Tests
    // about missing keys have to clear it first.
    Fixture() { api.setCachedApiKey(kApiKeyConsentService); }
    void records(int status, const QString& body) { backend.reply("GET", "/consent/records", answer(status, body)); }
    void legal(int status, const QString& body) { backend.reply("GET", "/consent/legal-versions", answer(status, body)); }
};
} // namespace

// Qt Test calls each _data slot once and then runs the slot of the same base name for each row, so
// a new case usually needs just a new row.
class ConsentServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each data row, not once per class, and cleanup turns the echo back on after
    // each.
    void init() { setConsoleEcho(false); }
    void cleanup() { setConsoleEcho(true); }

    // Every endpoint on the account backend's host, with the identity headers, JSON headers and,
    // except for the legal versions, the player's token.
    void requestShapes_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<QString>("body");
        QTest::newRow("records") << "records" << "GET" << "/consent/records" << "limit=5" << true << "";
        QTest::newRow("create") << "create" << "POST" << "/consent/records" << "" << true << R"({"telemetry_consent":true})";
        QTest::newRow("update") << "update" << "PATCH" << "/consent/records/doc42" << "" << true << R"({"_is_mls_ac":true})";
        QTest::newRow("legal versions") << "legal" << "GET" << "/consent/legal-versions" << "" << false << "";
        QTest::newRow("analytics mapping") << "mapping" << "POST" << "/posthog-mapping" << "" << true << R"({"distinct_id":"anon_7"})";
    }
    void requestShapes() {
        QFETCH(QString, op);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(bool, keyed);
        QFETCH(QString, body);
        FakeBackend backend;
        // The api below is built without a base URL, so its request is meant for the real host.
        // With this object in scope the request reaches the fake, while the recorded host can
        // still be compared with the configured one.
        FakeBackendHosts hosts(backend);
        backend.reply(method.toStdString(), path.toStdString(), FakeBackend::json(200, "{}"));
        ConsentApiService api;   // the deployment setting's host
        api.setCachedApiKey(kApiKeyConsentService);

        // The endpoint calls have different result types, but callFor drops the results, so one
        // Outcome<Done> serves all rows.
        std::shared_ptr<Outcome<Done>> out;
        out = finish(callFor(api, op));
        QVERIFY(out->done);
        QVERIFY2(!out->error, failureText(*out).constData());

        // Exactly one request also rules out a silent retry or an extra lookup.
        QCOMPARE(backend.requests().size(), size_t(1));
        const auto r = backend.requests().front();
        QCOMPARE(QString::fromStdString(r.method), method);
        QCOMPARE(QString::fromStdString(r.path), path);
        QCOMPARE(QString::fromStdString(r.query), query);
        QCOMPARE(QString::fromStdString(r.host), QUrl(FakeBackendHosts::primaryApiHost()).host());
        // Compared in both directions: the legal versions row fails if a key header is sent at
        // all, even though a key is cached.
        QCOMPARE(r.hasHeader("x-api-key"), keyed);
        if (keyed) QCOMPARE(QString::fromStdString(r.header("x-api-key")), kApiKeyConsentService);
        QCOMPARE(r.header("accept"), std::string("application/json"));
        QCOMPARE(r.header("x-vexarin-client"), std::string("desktop"));
        // Content-type is checked just for rows with a body.
        if (body.isEmpty()) {
            QVERIFY(r.body.empty());
        } else {
            QCOMPARE(r.header("content-type"), std::string("application/json"));
            // The body is compared as text, so key order and spacing count as well as the values.
            QCOMPARE(QString::fromStdString(r.body), body);
        }
    }

    void apiKeySources_data() {
        QTest::addColumn<bool>("hasCached");
        QTest::addColumn<QString>("cached");
        QTest::addColumn<bool>("hasReader");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("sent");   // empty: refused without a request
        QTest::newRow("cached token first") << true << "cached-key" << true << "stored-key" << "cached-key";
        // An empty cached key counts as no key, so the lookup goes on to the stored one instead of
        // sending an empty header.
        QTest::newRow("empty cached falls to stored") << true << "" << true << "stored-key" << "stored-key";
        QTest::newRow("stored only") << false << "" << true << "stored-key" << "stored-key";
        QTest::newRow("nothing stored") << false << "" << true << "" << "";
        QTest::newRow("no reader") << false << "" << false << "" << "";
    }
    void apiKeySources() {
        QFETCH(bool, hasCached);
        QFETCH(QString, cached);
        QFETCH(bool, hasReader);
        QFETCH(QString, stored);
        QFETCH(QString, sent);
        Fixture f;
        // The fixture has already cached a key; left in place, it would be sent in the "stored
        // only" row and hide the reader.
        f.api.clearCachedApiKey();
        if (hasCached) f.api.setCachedApiKey(cached);
        if (hasReader) {
            f.api.setStoredApiKeyReader([stored]() -> QCoro::Task<std::optional<QString>> {
                // An empty column means nothing is stored, so the reader answers nullopt rather
                // than an empty key.
                if (stored.isEmpty()) co_return std::nullopt;
                co_return stored;
            });
        }
        f.records(200, R"({"records":[]})");
        auto out = finish(f.api.fetchRecords());
        QVERIFY(out->done);
        if (sent.isEmpty()) {
            // Without a key the call must fail before it reaches the network, hence the empty
            // request list next to the exact message.
            QCOMPARE(errorOf<ConsentStateError>(*out), std::optional<QString>(QStringLiteral("[ConsentApiService] No API key available")));
            QVERIFY(f.backend.requests().empty());
        } else {
            QVERIFY(!out->error);
            QCOMPARE(QString::fromStdString(f.backend.requests().back().header("x-api-key")), sent);
        }
    }

    void snapshot_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("lookup");
        QTest::addColumn<int>("telemetry");   // -1 none
        QTest::newRow("no records") << 200 << R"({"records":[]})" << "ConsentLookup.noConsent" << -1;
        QTest::newRow("no records list") << 200 << R"({"other":1})" << "ConsentLookup.noConsent" << -1;
        // Entries that are not objects are skipped, so a list of nothing else counts as having no
        // consent rather than as an error.
        QTest::newRow("only non-objects") << 200 << R"({"records":[1,"x",null]})" << "ConsentLookup.noConsent" << -1;
        // The service takes the first usable record as the latest: the list holds true and then
        // false, and the expected choice is true.
        QTest::newRow("latest allows") << 200 << R"({"records":[{"telemetry_consent":true},{"telemetry_consent":false}]})"
                                        << "ConsentLookup.hasConsent" << 1;
        QTest::newRow("latest refuses") << 200 << R"({"records":["skip",{"telemetry_consent":false}]})"
                                         << "ConsentLookup.hasConsent" << 0;
        // A record exists, so the lookup says hasConsent, but the text "true" is not a boolean and
        // the choice stays unset. Guessing a yes from it would be wrong.
        QTest::newRow("choice as text") << 200 << R"({"records":[{"telemetry_consent":"true"}]})" << "ConsentLookup.hasConsent" << -1;
        // A server error must not look like missing consent, because the caller keeps its local
        // state when the lookup is unavailable.
        QTest::newRow("server error") << 500 << R"({"error":"x"})" << "ConsentLookup.unavailable" << -1;
    }
    void snapshot() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, lookup);
        QFETCH(int, telemetry);
        Fixture f;
        f.records(status, body);
        ConsoleCapture console;
        auto out = finish(f.service.getConsentSnapshot(kSteamId));
        QVERIFY(out->done && out->value);
        QCOMPARE(toString(out->value->lookup), lookup);
        // The int column codes three states: -1 becomes nullopt, 0 becomes false and 1 becomes
        // true.
        QCOMPARE(out->value->telemetryConsent, telemetry < 0 ? std::nullopt : std::optional<bool>(telemetry == 1));
        // The comparison works both ways: the failure line must appear for the 500 row and must be
        // absent for the 200 rows.
        QCOMPARE(console.contains(QStringLiteral("[ConsentService] getConsentSnapshot failed for steamId=") + kSteamId +
                                  QStringLiteral(" (treating as unavailable, keeping local state): ")),
                 status != 200);
    }

    // The consent endpoints give up after 10 s rather than the general client's 30 s.
    void snapshotGivesUpAfterTenSeconds() {
        // With a manual clock the ten seconds pass in one step instead of slowing the test run.
        ManualClock clock;
        Fixture f;
        f.backend.reply("GET", "/consent/records", FakeBackend::held());
        // Uses startTask rather than finish, as the clock has to move while the request is open.
        auto out = startTask(f.service.getConsentSnapshot(kSteamId));
        // The request must have arrived before the clock moves. An advance made earlier could pass
        // before the timeout was running, and the call would then not expire.
        QVERIFY(QTest::qWaitFor([&] { return f.backend.heldCount() == 1; }, 10000));
        clock.advance(ConsentApiService::kTimeoutMs);
        QVERIFY(QTest::qWaitFor([&] { return out->done; }, 10000));
        QCOMPARE(toString(out->value->lookup), QStringLiteral("ConsentLookup.unavailable"));
        f.backend.releaseHeld();
    }

    void reconsent_data() {
        QTest::addColumn<int>("legalStatus");
        QTest::addColumn<QString>("legal");
        QTest::addColumn<QString>("records");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<bool>("recordsAsked");
        // The player's last record for most rows: terms 2.0 and privacy 1.0.
        const QString v2 = R"({"records":[{"terms_of_use_version":"2.0","privacy_policy_version":"1.0"}]})";
        // A version the backend does not name is not compared. Terms match at 2.0 and the privacy
        // policy is left out, so no new consent is needed.
        QTest::newRow("only terms, privacy differs") << 200 << R"({"terms_of_use_version":"2.0"})" << v2 << false << true;
        QTest::newRow("only terms, terms differs") << 200 << R"({"terms_of_use_version":"3.0"})" << v2 << true << true;
        // One differing version is enough: terms agree at 2.0, but privacy went from 1.0 to 1.1.
        QTest::newRow("privacy changed") << 200 << R"({"terms_of_use_version":"2.0","privacy_policy_version":"1.1"})" << v2 << true << true;
        // Versions are compared by their text, so the number 3 equals "3" and 1.5 equals "1.5"
        // whichever side holds the number.
        QTest::newRow("numbers by text form")
            << 200 << R"({"terms_of_use_version":3,"privacy_policy_version":"1.5"})"
            << R"({"records":[{"terms_of_use_version":"3","privacy_policy_version":1.5}]})" << false << true;
        // With no remote version there is nothing to compare, so the answer is no and the records
        // are not even requested.
        QTest::newRow("remote versions empty") << 200 << R"({"terms_of_use_version":null})" << v2 << false << false;
        QTest::newRow("empty body") << 200 << "" << v2 << false << false;
        // A player without a record has nothing to renew; the first consent is not a re-consent.
        QTest::newRow("first consent") << 200 << R"({"terms_of_use_version":"3.0"})" << R"({"records":[]})" << false << true;
        // A failed read answers no, so an outage does not put the consent question before the
        // player again. It is logged, unlike the empty body row.
        QTest::newRow("legal versions fail") << 503 << "{}" << v2 << false << false;
    }
    void reconsent() {
        QFETCH(int, legalStatus);
        QFETCH(QString, legal);
        QFETCH(QString, records);
        QFETCH(bool, expected);
        QFETCH(bool, recordsAsked);
        Fixture f;
        f.legal(legalStatus, legal);
        f.records(200, records);
        ConsoleCapture console;
        auto out = finish(f.service.needsReconsentForSteamId(kSteamId));
        QVERIFY(out->done && out->value);
        QCOMPARE(*out->value, expected);
        QCOMPARE(f.backend.count("GET", "/consent/records"), recordsAsked ? 1 : 0);
        QVERIFY(console.contains(QStringLiteral("[ConsentService] Checking re-consent for steamId=") + kSteamId));
        QCOMPARE(console.contains(QStringLiteral("[ConsentService] needsReconsentForSteamId failed: ")), legalStatus != 200);
    }

    void reconsentFailureNeverAsks() {
        Fixture f;
        // The legal versions are readable here, so the check gets as far as the records request
        // and fails there instead.
        f.legal(200, R"({"terms_of_use_version":"3.0"})");
        f.records(502, "{}");
        auto out = finish(f.service.needsReconsentForSteamId(kSteamId));
        QVERIFY(out->done && out->value);
        QVERIFY(!*out->value);
    }

    void recordConsent_data() {
        QTest::addColumn<bool>("telemetry");
        QTest::addColumn<QString>("legal");
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("expectedBody");
        QTest::addColumn<QString>("expectedId");
        // Surrounding blanks and line breaks are cut before the versions are stored: " 2026-01 "
        // becomes "2026-01" and "p-4\n" becomes "p-4".
        QTest::newRow("versions trimmed")
            << true << R"({"terms_of_use_version":" 2026-01 ","privacy_policy_version":"p-4\n"})" << R"({"doc_id":"d1"})"
            << R"({"telemetry_consent":true,"terms_of_use_version":"2026-01","privacy_policy_version":"p-4","consent_method":"clickwrap_checkbox","_is_mls_pp":false,"_is_mls_ac":false,"_is_mls_firstcoachmatch":false})"
            << "d1";
        // The number 3 is stored as the text "3", while two blanks trim to nothing and fall back
        // to "v1.0". A numeric doc_id is likewise returned as text, here "42".
        QTest::newRow("empty version becomes v1.0")
            << false << R"({"terms_of_use_version":3,"privacy_policy_version":"  "})" << R"({"doc_id":42})"
            << R"({"telemetry_consent":false,"terms_of_use_version":"3","privacy_policy_version":"v1.0","consent_method":"clickwrap_checkbox","_is_mls_pp":false,"_is_mls_ac":false,"_is_mls_firstcoachmatch":false})"
            << "42";
        // A created record without a doc_id still counts as success; the caller gets an empty id.
        QTest::newRow("answer without doc_id")
            << true << R"({"terms_of_use_version":"t","privacy_policy_version":"p"})" << "{}"
            << R"({"telemetry_consent":true,"terms_of_use_version":"t","privacy_policy_version":"p","consent_method":"clickwrap_checkbox","_is_mls_pp":false,"_is_mls_ac":false,"_is_mls_firstcoachmatch":false})"
            << "";
    }
    void recordConsent() {
        QFETCH(bool, telemetry);
        QFETCH(QString, legal);
        QFETCH(QString, created);
        QFETCH(QString, expectedBody);
        QFETCH(QString, expectedId);
        Fixture f;
        f.legal(200, legal);
        f.backend.reply("POST", "/consent/records", answer(201, created));
        ConsoleCapture console;
        auto out = finish(f.service.recordConsent(kSteamId, telemetry));
        QVERIFY(out->done && out->value);
        QCOMPARE(*out->value, expectedId);
        // The legal versions are read with GET first, so the POST is not the first request the
        // fake sees.
        const auto posts = requestsTo(f.backend, "POST");
        QCOMPARE(posts.size(), size_t(1));
        QCOMPARE(QString::fromStdString(posts.front().body), expectedBody);
        QVERIFY(console.contains(QStringLiteral("[ConsentService] Consent record added with doc_id: ") + expectedId));
    }

    // Unread legal versions fail the recording with nothing sent: a record must name the versions
    // the player was shown. A failed creation reaches the caller as the request's error.
    void recordConsentFailures_data() {
        QTest::addColumn<QString>("legal");   // "drop" closes the connection
        QTest::addColumn<int>("legalStatus");
        QTest::addColumn<int>("createStatus");
        QTest::addColumn<bool>("versionsError");
        QTest::addColumn<int>("posts");
        QTest::newRow("versions answer 500") << "{}" << 500 << 201 << true << 0;
        QTest::newRow("versions connection dropped") << "drop" << 200 << 201 << true << 0;
        // A 200 answer is not enough: a JSON array holds no named versions, so it is treated like
        // a failed read.
        QTest::newRow("versions not an object") << R"(["2.0"])" << 200 << 201 << true << 0;
        // The missing privacy version does not stop the recording; the POST goes out once, is
        // refused with 500 and is not repeated.
        QTest::newRow("creation refused") << R"({"terms_of_use_version":"2.0"})" << 200 << 500 << false << 1;
    }
    void recordConsentFailures() {
        QFETCH(QString, legal);
        QFETCH(int, legalStatus);
        QFETCH(int, createStatus);
        QFETCH(bool, versionsError);
        QFETCH(int, posts);
        Fixture f;
        if (legal == "drop") f.backend.reply("GET", "/consent/legal-versions", FakeBackend::dropped());
        else f.legal(legalStatus, legal);
        // Scripted in all rows, including those that must not post, so a count of zero shows that
        // the service held back.
        f.backend.reply("POST", "/consent/records", answer(createStatus, R"({"doc_id":"d1"})"));
        ConsoleCapture console;
        auto out = finish(f.service.recordConsent(kSteamId, true));
        QVERIFY(out->done);
        QVERIFY(!out->value);
        QCOMPARE(int(requestsTo(f.backend, "POST").size()), posts);
        if (versionsError) {
            QVERIFY(errorOf<LegalVersionsUnavailableException>(*out).has_value());
            QVERIFY(console.contains(QStringLiteral("[ConsentService] Failed to read legal versions: ")));
            // The default version is meant for an empty field in a readable answer. It must not
            // turn up when the versions could not be read.
            QVERIFY(!console.contains(QStringLiteral("v1.0")));
        } else {
            // The task is done without a value, so drive must have stored an exception and there
            // is something to rethrow. The type is caught here because the status code is needed,
            // not just the message.
            try {
                std::rethrow_exception(out->error);
            } catch (const HttpClientError& e) {
                QCOMPARE(e.statusCode(), std::optional<int>(createStatus));
            } catch (...) {
                QFAIL("expected the request's error");
            }
            QVERIFY(console.contains(QStringLiteral("[ConsentService] recordConsent failed: ")));
        }
    }

    void milestonePending_data() {
        QTest::addColumn<QString>("records");
        QTest::addColumn<bool>("pending");
        // A milestone stays pending until the first record holds a real boolean true for it. No
        // record, a missing field, false and the text "true" all leave it pending.
        QTest::newRow("no record") << R"({"records":[]})" << true;
        // The second record says false but is older, so it does not reopen the milestone.
        QTest::newRow("set") << R"({"records":[{"_is_mls_pp":true},{"_is_mls_pp":false}]})" << false;
        QTest::newRow("not yet") << R"({"records":[{"_is_mls_pp":false}]})" << true;
        QTest::newRow("text true") << R"({"records":[{"_is_mls_pp":"true"}]})" << true;
        QTest::newRow("missing") << R"({"records":[{"_is_mls_ac":true}]})" << true;
    }
    void milestonePending() {
        QFETCH(QString, records);
        QFETCH(bool, pending);
        Fixture f;
        f.records(200, records);
        auto out = finish(f.service.isMilestonePending(QString::fromLatin1(ConsentService::kMilestonePerformanceProfile)));
        QVERIFY(out->done && out->value);
        QCOMPARE(*out->value, pending);
    }

    void milestoneUpdates_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("steamId");
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("patch");   // empty: no update sent
        QTest::newRow("mark") << "mark" << "" << R"({"records":[{"_doc_id":"d9","_is_mls_pp":false}]})" << R"({"_is_mls_pp":true})";
        // Without a document id there is no path to patch, so the call ends quietly, with no
        // request and no error.
        QTest::newRow("mark without doc id") << "mark" << "" << R"({"records":[{"_is_mls_pp":false}]})" << "";
        QTest::newRow("mark with empty doc id") << "mark" << "" << R"({"records":[{"_doc_id":""}]})" << "";
        // Fields already present keep their values, true or false; just the missing one is sent,
        // so a backfill cannot undo a milestone already reached.
        QTest::newRow("backfill one") << "ensure" << kSteamId
                                      << R"({"records":[{"_doc_id":"d9","_is_mls_ac":true,"_is_mls_firstcoachmatch":false}]})"
                                      << R"({"_is_mls_pp":false})";
        // A null counts as missing, so all three fields are filled with false.
        QTest::newRow("backfill null and missing") << "ensure" << kSteamId << R"({"records":[{"_doc_id":"d9","_is_mls_pp":null}]})"
                                                   << R"({"_is_mls_ac":false,"_is_mls_pp":false,"_is_mls_firstcoachmatch":false})";
        // Presence is what matters, not type: the text "x" is left alone and no update goes out.
        QTest::newRow("all present") << "ensure" << kSteamId
                                     << R"({"records":[{"_doc_id":"d9","_is_mls_ac":true,"_is_mls_pp":false,"_is_mls_firstcoachmatch":"x"}]})"
                                     << "";
        QTest::newRow("backfill without doc id") << "ensure" << kSteamId << R"({"records":[{"telemetry_consent":true}]})" << "";
        QTest::newRow("no record") << "ensure" << kSteamId << R"({"records":[]})" << "";
    }
    void milestoneUpdates() {
        QFETCH(QString, op);
        QFETCH(QString, steamId);
        QFETCH(QString, records);
        QFETCH(QString, patch);
        Fixture f;
        f.records(200, records);
        f.backend.reply("PATCH", "/consent/records/d9", FakeBackend::json(200, "{}"));
        ConsoleCapture console;
        // The conditional compiles because both calls end in the same Outcome type.
        auto out = op == "mark" ? finish(f.service.markMilestone(QString::fromLatin1(ConsentService::kMilestonePerformanceProfile)))
                                : finish(f.service.ensureMilestoneFieldsOnLatestConsent(steamId));
        QVERIFY(out->done);
        QVERIFY2(!out->error, failureText(*out).constData());
        const auto patches = requestsTo(f.backend, "PATCH");
        QCOMPARE(patches.size(), size_t(patch.isEmpty() ? 0 : 1));
        if (!patch.isEmpty()) {
            QCOMPARE(QString::fromStdString(patches.front().path), QStringLiteral("/consent/records/d9"));
            QCOMPARE(QString::fromStdString(patches.front().body), patch);
        }
        if (op == "ensure") {
            // With an empty patch the searched text ends after the colon, so any backfill line for
            // d9 would fail the row.
            QCOMPARE(console.contains(QStringLiteral("[ConsentService] Backfilling milestone fields on d9: ") + patch), !patch.isEmpty());
        }
    }

    void milestonesNeedASteamIdAndRaiseOnFailure() {
        Fixture f;
        // The 500 is there so that a request sent by mistake would show up as an error in the
        // first half, and so that the second half has a failure to raise.
        f.records(500, "{}");
        auto skipped = finish(f.service.ensureMilestoneFieldsOnLatestConsent(QString()));
        QVERIFY(skipped->done && !skipped->error);
        QVERIFY(f.backend.requests().empty());
        // Unlike the snapshot and the re-consent check, marking a milestone lets the request's
        // error through to the caller.
        auto failed = finish(f.service.markMilestone(QString::fromLatin1(ConsentService::kMilestoneAccountCreated)));
        QVERIFY(failed->done);
        QVERIFY(errorOf<HttpClientError>(*failed).has_value());
    }
};

// The moc include that follows is needed because a Q_OBJECT class defined in a .cpp must have its
// meta-object code compiled into the same file.
VEXARIN_TEST(ConsentServiceTest)
#include "tst_consent_service.moc"
