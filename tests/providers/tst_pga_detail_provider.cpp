/*
 * Checks the two ways PGADetailProvider gets at an analysis: loadPGADetails opens one match and
 * sets state, details or failure, while prefetchOutcomes gathers win or loss for several matches.
 * Both meet in the cache, where a loaded analysis answers a later prefetch without a request. A
 * prefetch that finds a match still processing is repeated by a timer with growing pauses, which
 * is cancelled in the background and set again on return. Polling tests move a ManualClock by
 * hand, and wait for the previous answer to be taken in before they expect the next poll.
 */
#include "provider_test_env.h"
#include "presentation/providers/pga_detail_provider.h"
#include "list_compare.h"
#include "test_registry.h"

#include <QObject>

namespace {
const QString kKeyPgaDetailProvider = QStringLiteral("key-1");

std::string analysisPath(const QString& match) { return playerPath("/pga/" + match.toStdString()); }

// The sum lies above the 32-bit range, hence the LL: 3 gives "7411000003".
QString matchNo(int i) { return QString::number(7411000000LL + i); }

struct PgaFixture {
    ProviderEnv env;
    PGADetailProvider provider{env.storage};
    PgaFixture() { provider.updateAuth({kSteam, kKeyPgaDetailProvider}); }
    // The same body is served whatever the match, so tests tell matches apart by path and cache
    // key, not by content.
    void serveAnalysis(const QString& match) {
        env.backend.reply("GET", analysisPath(match), FakeBackend::json(200, fixtureText(QStringLiteral("pga/analysis_carry.json"))));
    }
};

// The result is pasted between quotes without escaping, so it must hold no quote or backslash. Won
// gives {"status":"completed","hero_specific_info":{"result":"Won"}}.
PGADetailsModel modelWithResult(const char* result) {
    return PGADetailsModel::fromJson(Json::parse(std::string(R"({"status":"completed","hero_specific_info":{"result":")") +
                                                 result + "\"}}"));
}
} // namespace

class PgaDetailProviderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row.
    void init() { setConsoleEcho(false); }

    void invalidMatchIdFailsWithoutRequest_data() {
        QTest::addColumn<QString>("matchId");
        QTest::newRow("zero") << "0";
        QTest::newRow("letters") << "abc";
        QTest::newRow("empty") << "";
        QTest::newRow("negative") << "-5";
    }
    void invalidMatchIdFailsWithoutRequest() {
        QFETCH(QString, matchId);
        PgaFixture f;
        QSignalSpy changed(&f.provider, &PGADetailProvider::changed);
        // A refused id still ends visibly, with the error state, a validation failure and one
        // notification, though nothing was sent.
        runTask(f.provider.loadPGADetails(matchId, kSteam));
        QCOMPARE(int(f.provider.state()), int(PGADetailState::error));
        QVERIFY(f.provider.failure());
        QCOMPARE(int(f.provider.failure()->kind()), int(FailureKind::validation));
        QCOMPARE(f.provider.failure()->message(), QStringLiteral("This match has no match id, so it can't be analysed."));
        QCOMPARE(f.provider.failure()->code(), std::optional<QString>(QStringLiteral("no_match_id")));
        QVERIFY(!f.provider.details());
        QCOMPARE(changed.count(), 1);
        QVERIFY(f.env.backend.requests().empty());
        QVERIFY(f.env.consoleHas(QStringLiteral("[PGA] loadPGADetails skipped: no real match id (\"") + matchId + "\")"));
    }

    void loadBeforeTheApiKeyChangesNothing() {
        // PgaFixture would sign in with a key, so this test builds its own provider. Missing
        // credentials, unlike a bad id, leave the state at initial and send no notification.
        ProviderEnv env;
        PGADetailProvider provider(env.storage);
        provider.updateAuth({kSteam, QString()});
        QSignalSpy changed(&provider, &PGADetailProvider::changed);
        runTask(provider.loadPGADetails(matchNo(1), kSteam));
        QCOMPARE(int(provider.state()), int(PGADetailState::initial));
        QCOMPARE(changed.count(), 0);
        QVERIFY(env.backend.requests().empty());
        QVERIFY(env.consoleHas(
            QStringLiteral("[PGA] loadPGADetails skipped: credentials not yet loaded (steamId.isEmpty=false, authToken.isEmpty=true)")));
    }

    void loadTrimsTheIdAndCachesTheAnalysis() {
        PgaFixture f;
        f.serveAnalysis(matchNo(1));
        // The blanks must be gone both from the request path and from the cache key, which is
        // looked up below with the plain id.
        runTask(f.provider.loadPGADetails(QStringLiteral("  ") + matchNo(1) + QStringLiteral(" "), kSteam));
        QCOMPARE(int(f.provider.state()), int(PGADetailState::loaded));
        QVERIFY(f.provider.details());
        QCOMPARE(f.env.requestsTo(analysisPath(matchNo(1))), 1);
        QVERIFY(f.provider.cachedDetails(matchNo(1)));
    }

    void failedLoadEndsInError() {
        PgaFixture f;
        f.env.backend.reply("GET", analysisPath(matchNo(1)), FakeBackend::json(500, "{}"));
        runTask(f.provider.loadPGADetails(matchNo(1), kSteam));
        QCOMPARE(int(f.provider.state()), int(PGADetailState::error));
        QVERIFY(f.provider.failure());
        QCOMPARE(int(f.provider.failure()->kind()), int(FailureKind::server));
        QVERIFY(!f.provider.details());
    }

    void sixteenthAnalysisEvictsTheFirstLoaded() {
        PgaFixture f;
        for (int i = 1; i <= 16; ++i) f.serveAnalysis(matchNo(i));
        // Fifteen analyses fill the cache. Loading match 1 again does not move it to the back, so
        // match 16 pushes out 1; if the last use counted, 2 would go instead.
        for (int i = 1; i <= 15; ++i) runTask(f.provider.loadPGADetails(matchNo(i), kSteam));
        // Shown again: the position of the first insertion stands.
        runTask(f.provider.loadPGADetails(matchNo(1), kSteam));
        QCOMPARE(f.provider.cachedMatchIds().size(), 15);
        runTask(f.provider.loadPGADetails(matchNo(16), kSteam));
        QCOMPARE(f.provider.cachedMatchIds().size(), 15);
        QVERIFY(!f.provider.cachedDetails(matchNo(1)));
        QVERIFY(f.provider.cachedDetails(matchNo(2)));
        QVERIFY(f.provider.cachedDetails(matchNo(16)));
    }

    void processingMatchIsPolledWithGrowingPauses() {
        ManualClock clock;
        PgaFixture f;
        const QString processing = matchNo(1);
        const QString final = matchNo(2);
        // A 202 means the analysis is still processing and is tried again; a 500 is final for a
        // prefetch and is not repeated.
        f.env.backend.reply("GET", analysisPath(processing), FakeBackend::json(202, "{}"));
        f.env.backend.reply("GET", analysisPath(final), FakeBackend::json(500, "{}"));
        auto fetchesOf = [&](const QString& id) { return f.env.requestsTo(analysisPath(id)); };
        // The backend can count a request before its answer is handled, and the next poll depends
        // on that answer. Without this condition the clock could move before the timer exists.
        auto idle = [&] { return !f.provider.isOutcomeInFlight(processing) && !f.provider.isOutcomeInFlight(final); };

        f.provider.prefetchOutcomes({processing, final});
        QVERIFY(settle([&] { return fetchesOf(processing) == 1 && fetchesOf(final) == 1 && idle(); }));
        QCOMPARE(f.provider.outcomeFailure(processing)->attempts, 1);
        QVERIFY(f.provider.outcomeFailure(processing)->retryable);
        QVERIFY(!f.provider.outcomeFailure(final)->retryable);

        // Pauses in seconds, 120 doubled after each attempt and capped at 1920. Attempt 1 came
        // from the prefetch itself, so the six pauses end at attempt 7.
        const QList<qint64> pauses{120, 240, 480, 960, 1920, 1920};
        int expected = 1;
        for (qint64 pause : pauses) {
            clock.advance(pause * 1000 - 1);
            QCoreApplication::processEvents();
            QCOMPARE(fetchesOf(processing), expected);   // not a moment early
            clock.advance(1);
            ++expected;
            QVERIFY2(settle([&] { return fetchesOf(processing) == expected && idle(); }), qPrintable(QString::number(pause)));
        }
        QCOMPARE(fetchesOf(final), 1);
        QCOMPARE(f.provider.outcomeFailure(processing)->attempts, expected);
    }

    void backgroundCancelsThePollAndTheReturnSchedulesIt() {
        ManualClock clock;
        PgaFixture f;
        const QString id = matchNo(1);
        f.env.backend.reply("GET", analysisPath(id), FakeBackend::json(202, "{}"));
        f.provider.prefetchOutcomes({id});
        QVERIFY(settle([&] { return f.env.requestsTo(analysisPath(id)) == 1 && !f.provider.isOutcomeInFlight(id); }));
        QVERIFY(f.provider.isOutcomePollScheduled());

        AppLifecycle::instance().post(AppLifecycleState::hidden);
        QVERIFY(!f.provider.isOutcomePollScheduled());
        // Five times the first pause of 120 s passes, and with the timer cancelled no request may
        // follow.
        clock.advance(600 * 1000);
        QCOMPARE(f.env.requestsTo(analysisPath(id)), 1);

        // Past the due time: the return polls at the earliest allowed moment, 1 s later.
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QVERIFY(f.provider.isOutcomePollScheduled());
        clock.advance(999);
        QCoreApplication::processEvents();
        QCOMPARE(f.env.requestsTo(analysisPath(id)), 1);
        clock.advance(1);
        QVERIFY(settle([&] { return f.env.requestsTo(analysisPath(id)) == 2 && !f.provider.isOutcomeInFlight(id); }));

        // Before the due time: the return waits for the rest of the pause (240 s after attempt 2).
        AppLifecycle::instance().post(AppLifecycleState::paused);
        // The pause keeps running in the background: 100 of the 240 s pass here, so 140 s remain
        // when inactive sets the timer again. One millisecond before that the count must still be
        // 2.
        clock.advance(100 * 1000);
        AppLifecycle::instance().post(AppLifecycleState::inactive);   // still counts as in front
        clock.advance(140 * 1000 - 1);
        QCoreApplication::processEvents();
        QCOMPARE(f.env.requestsTo(analysisPath(id)), 2);
        clock.advance(1);
        QVERIFY(settle([&] { return f.env.requestsTo(analysisPath(id)) == 3; }));
    }

    void prefetchAnswersALoadedAnalysisFromTheCache() {
        PgaFixture f;
        const QString id = matchNo(1);
        f.serveAnalysis(id);
        runTask(f.provider.loadPGADetails(id, kSteam));
        QCOMPARE(f.env.requestsTo(analysisPath(id)), 1);
        // The two unusable ids are skipped without failing the call, and the good one is read from
        // the cache, so the backend has still seen just the load's own request.
        runTask(f.provider.prefetchOutcomes({id, QStringLiteral("abc"), QStringLiteral("0")}));
        COMPARE_COUNT(f.env.backend.requests(), 1);
        QVERIFY(f.provider.outcomeFor(id));
        QCOMPARE(f.provider.outcomeFor(id)->won, std::optional<bool>(true));
        QVERIFY(!f.provider.outcomeFor(QStringLiteral("abc")));
    }

    void prefetchOfANewIdFetchesOnceAndNotifies() {
        PgaFixture f;
        const QString id = matchNo(3);
        f.serveAnalysis(id);
        QSignalSpy changed(&f.provider, &PGADetailProvider::changed);
        // An id listed twice is asked for once and gives one notification.
        runTask(f.provider.prefetchOutcomes({id, id}));
        QCOMPARE(f.env.requestsTo(analysisPath(id)), 1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(f.provider.outcomeFor(id));
        QVERIFY(!f.provider.outcomeFor(id)->pendingOrFailed);
        // Already known: no second request.
        runTask(f.provider.prefetchOutcomes({id}));
        QCOMPARE(f.env.requestsTo(analysisPath(id)), 1);
    }

    void outcomeOfReadsTheResult_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("won");   // -1 none, 0 false, 1 true
        QTest::newRow("won") << "won" << 1;
        QTest::newRow("WON") << "WON" << 1;
        QTest::newRow("Won") << "Won" << 1;
        QTest::newRow("lost") << "Lost" << 0;
        // An empty result leaves won unset, which is neither a loss nor a failed fetch, so
        // pendingOrFailed stays false.
        QTest::newRow("empty") << "" << -1;
    }
    void outcomeOfReadsTheResult() {
        QFETCH(QString, result);
        QFETCH(int, won);
        // The byte array from toUtf8 lives until the end of this statement, so its pointer is
        // valid while the model is built.
        const PgaOutcome o = PGADetailProvider::outcomeOf(modelWithResult(result.toUtf8().constData()));
        QCOMPARE(o.won.has_value(), won >= 0);
        // Reading an empty optional is undefined. If a value was expected but is missing, the
        // comparison above has already ended the test.
        if (won >= 0) QCOMPARE(*o.won, won == 1);
        QVERIFY(!o.pendingOrFailed);
    }

    void retryDelays_data() {
        QTest::addColumn<int>("attempts");
        QTest::addColumn<qint64>("seconds");
        // Zero attempts is treated like one. From there the delay is 120 s times 2 to the power of
        // attempts minus one: 4 gives 120 * 8 = 960.
        QTest::newRow("0") << 0 << qint64(120);
        QTest::newRow("1") << 1 << qint64(120);
        QTest::newRow("2") << 2 << qint64(240);
        QTest::newRow("4") << 4 << qint64(960);
        QTest::newRow("5") << 5 << qint64(1920);
        // A large count must stay at the cap; without it, 40 attempts would mean 120 * 2^39 s.
        QTest::newRow("40") << 40 << qint64(1920);
    }
    void retryDelays() {
        QFETCH(int, attempts);
        QFETCH(qint64, seconds);
        // The table is in seconds, while the function answers in milliseconds.
        QCOMPARE(PGADetailProvider::outcomeRetryDelayMs(attempts), seconds * 1000);
    }
};

VEXARIN_TEST(PgaDetailProviderTest)
#include "tst_pga_detail_provider.moc"
