/*
 * Drives the game-analysis and public-account-check repositories against a fake HTTP backend and
 * checks how response statuses, bodies and connectivity turn into data, a cached copy or a typed
 * failure. The history tests first load a good page so that a local copy exists, then replace the
 * backend's reply and call the repository again, so their steps depend on that order. The
 * account-check test makes a single call per row and looks at the query sent, the console line and
 * the failure code. Each test function builds its own environment, so no cached copy carries over
 * between rows.
 */
#include "data_test_support.h"
#include "data/repositories/game_analysis_repository.h"
#include "data/repositories/public_account_check_repository.h"
#include "test_registry.h"

#include <QObject>

namespace {
const std::string kHistory = "/player/76561198000000001/history";
}

class TestHistoryPublicCheckData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A failureKind of -1 means no failure is expected. That column and the message are read only
    // in rows where expectCached is false.
    void historyMapping_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("expectCached");
        QTest::addColumn<int>("failureKind");
        QTest::addColumn<QString>("message");
        QTest::newRow("404 shown despite the copy") << 404 << "{}" << false << int(FailureKind::notFound)
                                                    << "Game analysis unavailable (status 404)";
        QTest::newRow("401 shown despite the copy") << 401 << "{}" << false << int(FailureKind::unauthorized)
                                                    << "Invalid authorization token";
        // A server error and an unusable 200 body both fall back to the stored copy, whereas 404
        // and 401 are reported even though a copy exists.
        QTest::newRow("500 gives the copy") << 500 << "{}" << true << -1 << "";
        QTest::newRow("list body gives the copy") << 200 << "[1]" << true << -1 << "";
    }
    void historyMapping() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, expectCached);
        QFETCH(int, failureKind);
        QFETCH(QString, message);
        DataStackEnv env;
        // The test keeps its own handle on the local source so it can confirm that the first load
        // was stored; without a stored copy the fallback rows would prove nothing.
        auto local = std::make_shared<GameAnalysisLocalDataSourceImpl>(env.storage);
        GameAnalysisRepositoryImpl repo(std::make_shared<GameAnalysisRemoteDataSourceImpl>(env.client), local);
        env.backend.reply("GET", kHistory, FakeBackend::json(200, fixtureText(QStringLiteral("game_analysis/history_page.json"))));
        const GameAnalysisResult first = runTask(repo.getGameAnalysis(kSteam));
        QVERIFY(first.hasData() && !first.isFromCache());
        QVERIFY(local->getCachedGameAnalysis(kSteam));
        QCOMPARE(QString::fromStdString(env.backend.requests().back().query), QStringLiteral("limit=20&offset=0"));

        // Registering the same method and path again changes what the next call receives, while
        // the copy from the first load stays in storage.
        env.backend.reply("GET", kHistory, FakeBackend::json(status, body.toStdString()));
        const GameAnalysisResult r = runTask(repo.getGameAnalysis(kSteam));
        QCOMPARE(r.isFromCache(), expectCached);
        if (expectCached) {
            // Comparing serialized JSON shows that the fallback returns the content of the first
            // load, not merely some result marked as cached.
            QCOMPARE(r.data()->toJson(), first.data()->toJson());
            return;
        }
        QCOMPARE(int(r.failure()->kind()), failureKind);
        QCOMPARE(r.failure()->message(), message);
    }

    void laterPagesAndRefreshNeverUseTheCache() {
        DataStackEnv env;
        auto local = std::make_shared<GameAnalysisLocalDataSourceImpl>(env.storage);
        GameAnalysisRepositoryImpl repo(std::make_shared<GameAnalysisRemoteDataSourceImpl>(env.client), local);
        env.backend.reply("GET", kHistory, FakeBackend::json(200, fixtureText(QStringLiteral("game_analysis/history_page.json"))));
        QVERIFY(runTask(repo.getGameAnalysis(kSteam)).hasData());
        // The raw stored text is kept so that a later comparison can detect any rewrite of the
        // entry.
        const QString before = env.storage.getCachedString(GameAnalysisLocalDataSourceImpl::cacheKey(kSteam)).value_or(QString());
        env.backend.reply("GET", kHistory, FakeBackend::json(200, R"({"matches":[]})"));
        // The arguments 20 and 40 become limit=20&offset=40. This page is empty, so if it were
        // written to the cache the stored text would differ from the snapshot.
        QVERIFY(runTask(repo.getGameAnalysisPage(kSteam, 20, 40)).hasData());
        QCOMPARE(QString::fromStdString(env.backend.requests().back().query), QStringLiteral("limit=20&offset=40"));
        QCOMPARE(env.storage.getCachedString(GameAnalysisLocalDataSourceImpl::cacheKey(kSteam)).value_or(QString()), before);

        // Offline, the plain load returns the stored copy, while an explicit refresh reports the
        // missing connection even though that same copy is available.
        env.reach->setOnline(false);
        QVERIFY(runTask(repo.getGameAnalysis(kSteam)).isFromCache());
        const GameAnalysisResult refresh = runTask(repo.refreshGameAnalysis(kSteam));
        QCOMPARE(refresh.failure()->message(), QStringLiteral("No internet connection"));
    }

    void publicCheck_data() {
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("failureKind");
        QTest::addColumn<QString>("code");
        QTest::newRow("plain check") << false << 200 << "steam_id=76561198000000001" << -1 << "";
        QTest::newRow("forced refresh") << true << 200 << "refresh=1&steam_id=76561198000000001" << -1 << "";
        QTest::newRow("404") << false << 404 << "steam_id=76561198000000001" << int(FailureKind::notFound) << "PLAYER_NOT_FOUND";
        // A 410 has no failure kind of its own here: it is expected as a server failure whose code
        // is the status number as text.
        QTest::newRow("410") << false << 410 << "steam_id=76561198000000001" << int(FailureKind::server) << "410";
    }
    void publicCheck() {
        QFETCH(bool, refresh);
        QFETCH(int, status);
        QFETCH(QString, query);
        QFETCH(int, failureKind);
        QFETCH(QString, code);
        DataStackEnv env;
        PublicAccountCheckRepositoryImpl repo(std::make_shared<PublicAccountCheckRemoteDataSourceImpl>(env.client));
        // All rows get the same fixture body, so differing outcomes come from the status and the
        // refresh flag.
        env.backend.reply("GET", "/public-check-dev",
                          FakeBackend::json(status, fixtureText(QStringLiteral("public_account_check/public_check.json"))));
        const PlayerPublicAccountCheckResult r = runTask(repo.isProfilePublic(kSteam, refresh));
        QCOMPARE(QString::fromStdString(env.backend.requests().back().query), query);
        QVERIFY(!r.isFromCache());
        // The expected console line lists the header by name, without its value.
        QVERIFY(env.consoleHas(QStringLiteral("[PublicCheck] Headers: [X-API-Key]")));
        if (failureKind < 0) {
            QVERIFY(r.hasData());
            return;
        }
        QCOMPARE(int(r.failure()->kind()), failureKind);
        QCOMPARE(r.failure()->code().value_or(QString()), code);
    }
};

// The class declares Q_OBJECT inside a .cpp file, so the generated .moc file has to be included
// after the class definition.
VEXARIN_TEST(TestHistoryPublicCheckData)
#include "tst_history_public_check_data.moc"
