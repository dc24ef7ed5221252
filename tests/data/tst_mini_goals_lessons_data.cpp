/*
 * Exercises the remote sources for mini goals and lane lessons and the local store of public-check
 * unlocks, with a fake backend, temporary storage and a manually driven clock. The remote tests
 * are mostly tables: a row gives a status and body, and the test compares the parsed answer along
 * with its side effects, namely console lines, crash reports or breadcrumbs. Breadcrumbs and
 * telemetry consent live in process-wide singletons, so tests note the breadcrumb count before
 * fetching and consent is reset after each run. The store tests check the exact stored text as
 * well as what is read back.
 */
#include "data_test_support.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/clock.h"
#include "data/datasources/local/public_check_unlock_store.h"
#include "data/datasources/remote/lessons_remote_data_source.h"
#include "data/datasources/remote/mini_goals_remote_data_source.h"
#include "test_registry.h"

#include <QObject>

namespace {
const QString kMatch = QStringLiteral("7981234567");
const std::string kMiniGoals = "/player/76561198000000001/minigoals";
const std::string kLessons = "/player/76561198000000001/pga/7981234567/visualizations/lane_lessons";

// A dash stands for an absent value, while a present but empty string prints as nothing, so the
// two cases stay distinguishable in an expected line.
QString opt(const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("-"); }
QString opt(const std::optional<QString>& v) { return v ? *v : QStringLiteral("-"); }

// Every field of an answer on one line, so a table row states the whole expected answer.
QString describe(const LessonFetchResult& r) {
    // Keeps what follows the first dot of the enum's text, so a form such as "Type.ready" gives
    // "ready". A text without a dot would give an empty string.
    QString s = toString(r.availability()).section(QLatin1Char('.'), 1);
    // The review part appears only when a review exists; the other parts are always printed, so
    // most expected lines go straight from the availability to requests.
    if (r.review()) s += QStringLiteral(" review=") + r.review()->visualHtmlUrl();
    s += QStringLiteral(" requests=%1/%2/%3").arg(opt(r.requestsUsed()), opt(r.requestsLimit()), opt(r.requestsPeriod()));
    s += QStringLiteral(" retry=") + (r.retryOfFailed() ? QStringLiteral("true") : QStringLiteral("false"));
    s += QStringLiteral(" message=") + opt(r.message());
    s += QStringLiteral(" stage=%1/%2/%3").arg(opt(r.stageLabel()), opt(r.stageIndex()), opt(r.stageTotal()));
    return s;
}

// Returns the messages added after the given count. Earlier breadcrumbs from other tests stay in
// the shared list, so callers must take the count before the fetch. If the list had become shorter
// than that count, the result would be empty.
QStringList breadcrumbsSince(qsizetype before) {
    QStringList out;
    const QList<Json> all = SentryService::instance().breadcrumbs();
    for (qsizetype i = before; i < all.size(); ++i) out << QString::fromStdString(all[i].value("message", std::string()));
    return out;
}

// Matches by prefix because some console lines end in error text that the tables deliberately
// leave open.
bool consoleStartsWith(const DataStackEnv& env, const QString& prefix) {
    for (const QString& line : env.console.lines())
        if (line.startsWith(prefix)) return true;
    return false;
}

// The expected line for the ready fixture: the review address is present, and the request counts,
// message and stage are all absent.
const QString kFixtureReady = QStringLiteral(
    "ready review=https://lessons.example.invalid/l/7981234567/visual.html?sig=abc123 requests=-/-/- retry=false "
    "message=- stage=-/-/-");
} // namespace

class TestMiniGoalsLessonsData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, so consent granted in one row
    // cannot influence the next.
    void cleanup() { TelemetryService::instance().resetForTest(); }

    // Separates three kinds of unusable answer: a body of the wrong shape gives a console line
    // only, a document that fails to parse gives a parse report, and a failed request gives a
    // fetch report.
    void miniGoals_data() {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("expectDocument");
        QTest::addColumn<QString>("line");     // a console line starting with this
        QTest::addColumn<QString>("reason");   // the one crash report, or none
        const QString fixture = QString::fromStdString(fixtureText(QStringLiteral("mini_goals/mini_goals.json")));
        QTest::newRow("document") << false << 200 << fixture << true << "" << "";
        // Having roles is not enough: without schema_version the body is not accepted as a
        // document, and the console names the keys that were found.
        QTest::newRow("roles without schema_version")
            << false << 200 << R"({"roles":{"carry":[]}})" << false
            << "[MiniGoals] 200 but not a mini-goals document (keys=[roles]) — treating as unavailable" << "";
        // Seven keys are sent and the expected line stops at f, so the listing is capped and a
        // large body cannot flood the console.
        QTest::newRow("at most six keys listed")
            << false << 200 << R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7})" << false
            << "[MiniGoals] 200 but not a mini-goals document (keys=[a, b, c, d, e, f]) — treating as unavailable" << "";
        // Both keys are present here, so it is the array type of roles that causes the rejection.
        // The keys are listed in the order they were sent.
        QTest::newRow("roles not an object") << false << 200 << R"({"schema_version":2,"roles":[]})" << false
                                             << "[MiniGoals] 200 but not a mini-goals document (keys=[schema_version, roles])"
                                             << "";
        // An empty body is reported as type null and a list as type array, so the line tells the
        // two apart.
        QTest::newRow("204 without body") << false << 204 << "" << false
                                          << "[MiniGoals] Unexpected response: status=204 type=null" << "";
        QTest::newRow("200 list") << false << 200 << "[1]" << false << "[MiniGoals] Unexpected response: status=200 type=array"
                                  << "";
        // The outer shape is acceptable, so parsing starts and fails on the text value of
        // run_length. That is why this row expects a crash report while the shape mismatches above
        // do not.
        QTest::newRow("rule of the wrong kind")
            << false << 200 << R"({"schema_version":2,"roles":{},"rules":{"run_length":"ten"}})" << false
            << "[MiniGoals] Unexpected failure: " << "mini_goals_parse_failed";
        QTest::newRow("404") << false << 404 << "{}" << false
                             << "[MiniGoals] Fetch failed: Request failed with status code 404" << "mini_goals_fetch_failed";
        // Status 0 and the empty body are placeholders, since the client is pointed at another
        // address and does not reach the fake backend.
        QTest::newRow("offline") << true << 0 << "" << false << "[MiniGoals] Fetch failed: " << "mini_goals_fetch_failed";
    }
    void miniGoals() {
        QFETCH(bool, offline);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, expectDocument);
        QFETCH(QString, line);
        QFETCH(QString, reason);
        DataStackEnv env;
        ManualClock clock;
        RetryLogCapture log;
        // The client must be swapped before the source is built, because the source receives the
        // pointer in its constructor.
        if (offline) env.client = std::make_shared<ApiClient>(deadLoopbackUrl());
        env.backend.reply("GET", kMiniGoals, FakeBackend::json(status, body.toStdString()));
        MiniGoalsRemoteDataSourceImpl source(env.client);

        // The manual clock lets any waiting inside the fetch pass without real time going by.
        const std::optional<MiniGoalsDocument> doc = runOnClock(clock, log, source.fetchMiniGoals(kSteam));
        QCOMPARE(doc.has_value(), expectDocument);
        // Looking up a run for a role shows that the fixture's content was parsed, not just that
        // some document came back.
        if (expectDocument) QVERIFY(doc->currentRun(QStringLiteral("carry")) != nullptr);
        if (!line.isEmpty()) QVERIFY2(consoleStartsWith(env, line), qPrintable(env.console.lines().join('\n')));
        // The size is checked first, which also makes the first() call below valid: a non-empty
        // reason implies exactly one report.
        QCOMPARE(env.reports.reports().size(), reason.isEmpty() ? 0 : 1);
        if (!reason.isEmpty()) QCOMPARE(env.reports.reports().first().reason, reason);
        // One request in total means that none of these answers, the 404 included, is retried.
        // Offline, nothing arrives at the backend, so there is nothing to count.
        if (!offline) {
            QCOMPARE(env.backend.requests().size(), size_t(1));
            QCOMPARE(env.backend.requests().back().query, std::string());
        }
    }

    // Ids that must be refused before a URL is built: letters, 16 digits where the accepted id has
    // 17, and a valid id followed by path segments that could change the request path.
    void miniGoalsRefusesAnInvalidSteamId_data() {
        QTest::addColumn<QString>("steamId");
        QTest::newRow("letters") << "abc";
        QTest::newRow("16 digits") << "7656119800000000";
        QTest::newRow("path text") << "76561198000000001/../x";
    }
    void miniGoalsRefusesAnInvalidSteamId() {
        QFETCH(QString, steamId);
        DataStackEnv env;
        MiniGoalsRemoteDataSourceImpl source(env.client);
        QVERIFY(!runTask(source.fetchMiniGoals(steamId)));
        QVERIFY(env.consoleHas(QStringLiteral("[MiniGoals] Skipping fetch — invalid steamId \"") + steamId + QLatin1Char('"')));
        // The empty request list is the essential check: a null result alone could also come from
        // a request that was sent and failed.
        QVERIFY(env.backend.requests().empty());
    }

    // Each expected value is a full line from describe(), so a field that is set unexpectedly
    // fails the row as well. The breadcrumb column is empty for answers treated as normal and
    // filled for unexpected errors.
    void lessons_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("breadcrumb");   // the one breadcrumb (prefix), or none
        const QString fixture = QString::fromStdString(fixtureText(QStringLiteral("lessons/lane_lessons.json")));
        QTest::newRow("ready") << 200 << fixture << kFixtureReady << "";
        // An empty stage label is treated as absent, hence the dash in stage=-/2/5.
        QTest::newRow("generating, empty label")
            << 200 << R"({"status":"generating","stage_label":"","stage_index":2,"stage_total":5})"
            << "generating requests=-/-/- retry=false message=- stage=-/2/5" << "";
        // A real number is cut, not rounded: stage_index 1.9 becomes 1 rather than 2.
        QTest::newRow("generating, reals cut")
            << 200 << R"({"status":"generating","stage_label":"Rendering","stage_index":1.9,"stage_total":4,"message":"Soon"})"
            << "generating requests=-/-/- retry=false message=Soon stage=Rendering/1/4" << "";
        QTest::newRow("requestable")
            << 200 << R"({"status":"requestable","requests":{"used":1,"limit":3,"period":"week"}})"
            << "requestable requests=1/3/week retry=false message=- stage=-/-/-" << "";
        // When requests is a text instead of an object, all three request fields are absent and
        // the rest of the answer is still used.
        QTest::newRow("requestable retry of failed")
            << 200 << R"({"status":"requestable","retry_of_failed":true,"message":"Try again","requests":"none"})"
            << "requestable requests=-/-/- retry=true message=Try again stage=-/-/-" << "";
        // The flag counts only as a JSON boolean; the text "true" leaves retry at false.
        QTest::newRow("retry flag as text") << 200 << R"({"status":"requestable","retry_of_failed":"true"})"
                                            << "requestable requests=-/-/- retry=false message=- stage=-/-/-" << "";
        QTest::newRow("expired in a 200") << 200 << R"({"status":"expired","message":"Gone"})"
                                          << "expired requests=-/-/- retry=false message=Gone stage=-/-/-" << "";
        // The capital letter makes the status unknown, so the availability is none. The numeric
        // message is still kept, converted to the text 7.
        QTest::newRow("status compared exactly") << 200 << R"({"status":"Requestable","message":7})"
                                                 << "none requests=-/-/- retry=false message=7 stage=-/-/-" << "";
        // A complete status without a usable visual address does not count as ready; the empty
        // visual_html leads to none.
        QTest::newRow("complete without visual")
            << 200 << R"({"status":"complete","modules":{"lane_lessons":{"status":"complete","signed_urls":{"visual_html":""}}}})"
            << "none requests=-/-/- retry=false message=- stage=-/-/-" << "";
        QTest::newRow("list body") << 200 << "[1]" << "none requests=-/-/- retry=false message=- stage=-/-/-" << "";
        QTest::newRow("other 2xx") << 202 << R"({"status":"generating","stage_index":1,"stage_total":3})"
                                   << "generating requests=-/-/- retry=false message=- stage=-/1/3" << "";
        // Unlike a numeric message, a text stage_index is a type error. In a 200 it discards the
        // whole answer, yields unreachable and leaves a breadcrumb.
        QTest::newRow("type error in a 200") << 200 << R"({"status":"generating","stage_index":"two"})"
                                             << "unreachable requests=-/-/- retry=false message=- stage=-/-/-"
                                             << "lessons: unexpected availability error for 7981234567: ";
        // A 410 does not automatically mean expired: a recognised status in its body takes
        // precedence. The period is missing from the body, so the requests read 0/2/-.
        QTest::newRow("410 body wins") << 410 << R"({"status":"requestable","requests":{"used":0,"limit":2}})"
                                       << "requestable requests=0/2/- retry=false message=- stage=-/-/-" << "";
        QTest::newRow("410 empty") << 410 << "" << "expired requests=-/-/- retry=false message=- stage=-/-/-" << "";
        // With an unrecognised status the 410 falls back to expired, but the message from the body
        // survives.
        QTest::newRow("410 unknown status keeps message") << 410 << R"({"status":"deleted","message":"Old match"})"
                                                          << "expired requests=-/-/- retry=false message=Old match stage=-/-/-" << "";
        // The same sort of type error that makes a 200 unreachable is absorbed in a 410: the
        // answer is plain expired, without a breadcrumb.
        QTest::newRow("410 malformed") << 410 << R"({"status":"requestable","requests":{"used":"one"}})"
                                       << "expired requests=-/-/- retry=false message=- stage=-/-/-" << "";
        // The body says generating, yet a 404 gives none, so the body is not consulted for this
        // status.
        QTest::newRow("404") << 404 << R"({"status":"generating"})" << "none requests=-/-/- retry=false message=- stage=-/-/-"
                             << "";
        QTest::newRow("500") << 500 << "{}" << "unreachable requests=-/-/- retry=false message=- stage=-/-/-"
                             << "lessons: availability fetch failed for 7981234567 (code 500): Request failed with status code 500";
    }
    void lessons() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        QFETCH(QString, breadcrumb);
        // Consent has to be granted before the fetch, since without it a failed fetch leaves no
        // breadcrumb and the rows that expect one would fail.
        TelemetryService::instance().applyConsent(true);
        const qsizetype before = SentryService::instance().breadcrumbs().size();
        DataStackEnv env;
        env.backend.reply("GET", kLessons, FakeBackend::json(status, body.toStdString()));
        LessonsRemoteDataSourceImpl source(env.client);

        QCOMPARE(describe(runTask(source.fetchLaneLessons(kMatch, kSteam))), expected);
        // One request per row shows that neither the 500 nor the 410 rows trigger a retry.
        QCOMPARE(env.backend.count("GET", kLessons), 1);
        QCOMPARE(env.backend.requests().back().query, std::string());
        const QStringList crumbs = breadcrumbsSince(before);
        QCOMPARE(crumbs.size(), breadcrumb.isEmpty() ? 0 : 1);
        if (!breadcrumb.isEmpty()) QVERIFY2(crumbs.first().startsWith(breadcrumb), qPrintable(crumbs.first()));
    }

    // The result tells whether an attempt was made: with a dead address, valid ids end in
    // unreachable, while refused ids end in none without a breadcrumb.
    void lessonsOfflineAndInvalidIds_data() {
        QTest::addColumn<bool>("consent");
        QTest::addColumn<QString>("matchId");
        QTest::addColumn<QString>("steamId");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("breadcrumb");
        const QString none = QStringLiteral("none requests=-/-/- retry=false message=- stage=-/-/-");
        const QString unreachable = QStringLiteral("unreachable requests=-/-/- retry=false message=- stage=-/-/-");
        QTest::newRow("offline") << true << kMatch << kSteam << unreachable
                                 << "lessons: availability fetch failed for 7981234567 (code null): ";
        // Consent affects only the breadcrumb; the returned answer is the same as in the row
        // above.
        QTest::newRow("offline without consent") << false << kMatch << kSteam << unreachable << "";
        QTest::newRow("match id 0") << true << "0" << kSteam << none << "";
        QTest::newRow("match id text") << true << "12/../34" << kSteam << none << "";
        QTest::newRow("short steam id") << true << kMatch << "765611980" << none << "";
    }
    void lessonsOfflineAndInvalidIds() {
        QFETCH(bool, consent);
        QFETCH(QString, matchId);
        QFETCH(QString, steamId);
        QFETCH(QString, expected);
        QFETCH(QString, breadcrumb);
        TelemetryService::instance().applyConsent(consent);
        const qsizetype before = SentryService::instance().breadcrumbs().size();
        ManualClock clock;
        RetryLogCapture log;
        // The client points at a dead address in all rows, including those with bad ids, so an id
        // that slipped through would show up as unreachable instead of none.
        LessonsRemoteDataSourceImpl source(std::make_shared<ApiClient>(deadLoopbackUrl()));
        QCOMPARE(describe(runOnClock(clock, log, source.fetchLaneLessons(matchId, steamId))), expected);
        const QStringList crumbs = breadcrumbsSince(before);
        QCOMPARE(crumbs.size(), breadcrumb.isEmpty() ? 0 : 1);
        if (!breadcrumb.isEmpty()) QVERIFY2(crumbs.first().startsWith(breadcrumb), qPrintable(crumbs.first()));
    }

    // A lessons request lives as long as its interceptors keep it alive: four rate-limited answers
    // 60 s apart end in the last answer's status, where a call under the safety net would have been
    // cut off at 90 s.
    void lessonsRequestOutlivesTheSafetyNet() {
        // The clock is set up before the environment and the request, so the waits that follow are
        // measured on it.
        ManualClock clock;
        TelemetryService::instance().applyConsent(true);
        const qsizetype before = SentryService::instance().breadcrumbs().size();
        DataStackEnv env;
        env.backend.reply("GET", kLessons, FakeBackend::json(429, "{}", {{"Retry-After", "60"}}));
        LessonsRemoteDataSourceImpl source(env.client);
        // The slot is shared between the running task and the test, which polls it while the
        // request is still in progress.
        auto out = std::make_shared<std::optional<LessonFetchResult>>();
        auto task = collectInto(source.fetchLaneLessons(kMatch, kSteam), out);
        // Three answers are followed by a wait and the fourth is final. The backoff line must
        // appear before the clock moves, so that each advance of 60000 ms matches the Retry-After
        // of 60 seconds just received. Together the waits come to 180 seconds, twice the 90-second
        // limit.
        for (int answered = 1; answered <= 3; ++answered) {
            QTRY_VERIFY(env.console.contains(QStringLiteral("(attempt %1/3) — backing off 60000ms").arg(answered)));
            QCOMPARE(env.backend.count("GET", kLessons), answered);
            clock.advance(60000);
        }
        QTRY_VERIFY(out->has_value());
        // The first request plus three retries makes four, after which the last 429 is reported as
        // unreachable.
        QCOMPARE(env.backend.count("GET", kLessons), 4);
        QCOMPARE(toString((*out)->availability()), toString(LessonAvailability::unreachable));
        const QStringList crumbs = breadcrumbsSince(before);
        QCOMPARE(crumbs.size(), 1);
        QVERIFY2(crumbs.first().startsWith(QStringLiteral("lessons: availability fetch failed for 7981234567 (code 429)")),
                 qPrintable(crumbs.first()));
    }

    void unlockStoreRoundTrip() {
        DataStackEnv env;
        const LocalPublicCheckUnlockStore store(env.storage);
        // A non-UTC offset and a fraction of a second are chosen on purpose: 14:30:00.250 at
        // +02:00 must be stored as 12:30:00.250Z, which exposes a lost offset or lost
        // milliseconds.
        const QDateTime at = QDateTime::fromString(QStringLiteral("2026-03-01T14:30:00.250+02:00"), Qt::ISODateWithMs);

        runTask(store.write(kSteam, PublicCheckUnlock(14, QStringLiteral("public"), at)));
        // Comparing the raw text pins key names, key order and time format, which a mere
        // write-and-read check would not notice changing.
        QCOMPARE(env.storage.getCachedString(LocalPublicCheckUnlockStore::unlockKey(kSteam)).value_or(QString()),
                 QStringLiteral(R"({"status":14,"result_type":"public","checked_at":"2026-03-01T12:30:00.250Z"})"));
        std::optional<PublicCheckUnlock> read = store.read(kSteam);
        QVERIFY(read);
        QCOMPARE(read->status(), qint64(14));
        QCOMPARE(read->resultType(), std::optional<QString>(QStringLiteral("public")));
        QCOMPARE(read->checkedAt(), at);
        // QDateTime equality compares instants, so the check above would pass for any offset; the
        // UTC form needs its own check.
        QCOMPARE(read->checkedAt().timeSpec(), Qt::UTC);

        // Writing again for the same id replaces the record. An absent result type is left out of
        // the JSON instead of being stored as null, and the earlier "public" must not linger.
        runTask(store.write(kSteam, PublicCheckUnlock(1, std::nullopt, at)));
        read = store.read(kSteam);
        QVERIFY(read && !read->resultType());
        QCOMPARE(env.storage.getCachedString(LocalPublicCheckUnlockStore::unlockKey(kSteam)).value_or(QString()),
                 QStringLiteral(R"({"status":1,"checked_at":"2026-03-01T12:30:00.250Z"})"));
        QVERIFY(!store.read(QStringLiteral("76561198000000002")));   // per Steam id

        runTask(store.clear(kSteam));
        QVERIFY(!store.read(kSteam));

        // The refresh time has its own key and is still absent after the unlock record was written
        // and cleared. It is stored as bare ISO text, not as JSON.
        QVERIFY(!store.readRefreshedAt(kSteam));
        runTask(store.writeRefreshedAt(kSteam, at));
        QCOMPARE(env.storage.getCachedString(LocalPublicCheckUnlockStore::refreshKey(kSteam)).value_or(QString()),
                 QStringLiteral("2026-03-01T12:30:00.250Z"));
        QCOMPARE(store.readRefreshedAt(kSteam), std::optional<QDateTime>(at));

        // An empty Steam id is ignored by every operation.
        runTask(store.write(QString(), PublicCheckUnlock(1, std::nullopt, at)));
        runTask(store.writeRefreshedAt(QString(), at));
        // Checking the raw keys as well as the reads shows that nothing was stored, not just that
        // reading refuses an empty id.
        QVERIFY(!env.storage.getCachedString(LocalPublicCheckUnlockStore::unlockKey(QString())));
        QVERIFY(!env.storage.getCachedString(LocalPublicCheckUnlockStore::refreshKey(QString())));
        QVERIFY(!store.read(QString()));
        QVERIFY(!store.readRefreshedAt(QString()));
        QVERIFY(env.reports.reports().isEmpty());
    }

    // Status and checked_at are required and strictly typed, so a fault in either discards the
    // record. The result type is optional, and a bad one costs only that field.
    void unlockStoreReadsOnlyWellFormedRecords_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");   // "status/result type", or "" for none
        QTest::newRow("status as text") << R"({"status":"14","checked_at":"2026-03-01T12:30:00Z"})" << "";
        // 14.0 equals 14 in value but is a real number in JSON, and only an integer is accepted.
        QTest::newRow("status as real") << R"({"status":14.0,"checked_at":"2026-03-01T12:30:00Z"})" << "";
        QTest::newRow("no checked_at") << R"({"status":14})" << "";
        QTest::newRow("checked_at not a time") << R"({"status":14,"checked_at":"yesterday"})" << "";
        QTest::newRow("not JSON") << "{status" << "";
        QTest::newRow("a list") << R"([{"status":14}])" << "";
        // The number 5 is dropped as a result type while status and time remain valid, so the
        // record reads as 1/-.
        QTest::newRow("result_type not a text") << R"({"status":1,"result_type":5,"checked_at":"2026-03-01T12:30:00Z"})"
                                                << "1/-";
        QTest::newRow("well formed") << R"({"status":1,"result_type":"public","checked_at":"2026-03-01T12:30:00Z"})"
                                     << "1/public";
    }
    void unlockStoreReadsOnlyWellFormedRecords() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        DataStackEnv env;
        const LocalPublicCheckUnlockStore store(env.storage);
        env.storage.cacheString(LocalPublicCheckUnlockStore::unlockKey(kSteam), stored);
        // The same text goes under the refresh key too. None of the rows is a bare ISO time, so
        // the refresh read must come back empty each time, even for a well-formed unlock record.
        env.storage.cacheString(LocalPublicCheckUnlockStore::refreshKey(kSteam), stored);
        const std::optional<PublicCheckUnlock> read = store.read(kSteam);
        // A missing record gives an empty string, which differs from a record without a result
        // type, shown as the status followed by /-.
        QCOMPARE(read ? QString::number(read->status()) + QLatin1Char('/') + opt(read->resultType()) : QString(), expected);
        QVERIFY(!store.readRefreshedAt(kSteam));
    }

    void unlockStoreWritesNeverRaise() {
        DataStackEnv env;
        const LocalPublicCheckUnlockStore store(env.storage);
        const QDateTime at = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        {
            // The blocker covers just the two writes. It goes out of scope before the reads, so
            // the empty results below reflect what was stored and not a database that is still
            // blocked.
            WriteBlocker blocker(env.dirs.databaseFile());
            runTask(store.write(kSteam, PublicCheckUnlock(1, std::nullopt, at)));
            runTask(store.writeRefreshedAt(kSteam, at));
        }
        // Each failed write is noted on the console under its own wording, so a maintainer can
        // tell the unlock record from the refresh time.
        QVERIFY(consoleStartsWith(env, QStringLiteral("[PublicCheckUnlockStore] write failed: ")));
        QVERIFY(consoleStartsWith(env, QStringLiteral("[PublicCheckUnlockStore] refresh write failed: ")));
        QVERIFY(!store.read(kSteam));
        QVERIFY(!store.readRefreshedAt(kSteam));
    }
};

VEXARIN_TEST(TestMiniGoalsLessonsData)
#include "tst_mini_goals_lessons_data.moc"
