/*
 * Drives the match-history provider against the fake backend and checks its states, paging and
 * refresh rules. Each test builds a HistoryFixture, sets what the backend answers on the history
 * path, runs loads to their end and then reads the provider's lists and the number of requests
 * made. A later reply set for the path takes over from the earlier one, which lets a test turn a
 * working backend into a failing one. A held reply keeps a request in flight so that overlapping
 * calls can be tried.
 */
#include "provider_test_env.h"
#include "data/datasources/local/game_analysis_local_data_source.h"
#include "presentation/providers/game_analysis_provider.h"
#include "test_registry.h"

#include <QObject>
#include <QSet>

namespace {
const QString kKey = QStringLiteral("key-1");
const std::string kHistoryPath = playerPath("/history");

// Returns -1 when the parameter is absent. std::stoi stops at the first character that is not a
// digit, so "offset=20&limit=5" gives 20 for "offset".
int queryInt(const std::string& query, const std::string& name) {
    const std::string key = name + "=";
    const auto at = query.find(key);
    return at == std::string::npos ? -1 : std::stoi(query.substr(at + key.size()));
}

// The id is sent as text, and failure_reason is always present, as JSON null when there is no
// reason.
Json row(long long matchId, const char* status = "completed", const char* reason = nullptr) {
    Json r = {{"match_id", std::to_string(matchId)}, {"status", status}, {"hero_id", 1}, {"result", "Won"}};
    r["failure_reason"] = reason ? Json(reason) : Json(nullptr);
    return r;
}

// A history of `total` rows, newest first, served page by page.
std::string page(int offset, int limit, int total) {
    Json rows = Json::array();
    // Ids fall as the index rises: with a total of 100, offset 20 and limit 20 give 8000000080
    // down to 8000000061. The upper bound is cut at the total, so the last page may be short.
    for (int i = offset; i < std::min(offset + limit, total); ++i) rows.push_back(row(8000000000LL + total - i));
    Json body = {{"matches", rows},
                 {"pagination", {{"has_more", offset + limit < total}, {"limit", limit}, {"offset", offset}, {"total", total}}},
                 {"total_matches", total}};
    return body.dump();
}

// env has to be declared before provider: the provider is built on its storage, and members are
// destroyed in reverse order, so the storage outlives it.
struct HistoryFixture {
    ProviderEnv env;
    GameAnalysisProvider provider{env.storage};
    HistoryFixture() { provider.updateAuth({kSteam, kKey}); }
    void serveHistory(int total) {
        // total is captured by value because the handler runs after serveHistory has returned.
        env.backend.route("GET", kHistoryPath, [total](const FakeBackend::Request& r) {
            return FakeBackend::json(200, page(queryInt(r.query, "offset"), queryInt(r.query, "limit"), total));
        });
    }
    void load() { runTask(provider.loadGameAnalysis(kSteam)); }
    // Counts every page whatever its offset, so a first load and one further page make 2.
    int historyRequests() const { return env.requestsTo(kHistoryPath); }
};
} // namespace

class GameAnalysisProviderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void failingFirstLoadWithACachedHistoryEndsLoaded() {
        HistoryFixture f;
        // Writes the first 20 of 30 rows straight into the storage that the provider reads, as if
        // an earlier session had cached them.
        runTask(GameAnalysisLocalDataSourceImpl(f.env.storage)
                    .cacheGameAnalysis(kSteam, GameAnalysisResponseModel::fromJson(Json::parse(page(0, 20, 30)))));
        f.env.backend.reply("GET", kHistoryPath, FakeBackend::json(500, "{}"));
        f.load();
        QCOMPARE(int(f.provider.state()), int(GameAnalysisState::loaded));
        QCOMPARE(f.provider.matches().size(), size_t(20));
    }

    // A failed reload must not take away rows already shown: the state stays loaded, the failure
    // is set beside it, and one report is made.
    void failureWhileAResponseIsHeldEndsLoadedWithTheFailure() {
        HistoryFixture f;
        f.serveHistory(30);
        f.load();
        QCOMPARE(int(f.provider.state()), int(GameAnalysisState::loaded));
        f.env.backend.reply("GET", kHistoryPath, FakeBackend::json(404, "{}"));
        f.load();
        QCOMPARE(int(f.provider.state()), int(GameAnalysisState::loaded));
        QVERIFY(f.provider.failure());
        QCOMPARE(int(f.provider.failure()->kind()), int(FailureKind::notFound));
        QCOMPARE(f.provider.matches().size(), size_t(20));
        QCOMPARE(f.env.reports.countWithReason(QStringLiteral("Provider Error - GameAnalysisProvider.loadGameAnalysis failed")), 1);
        QCOMPARE(f.env.reports.reports().last().extras.value(QStringLiteral("failure_type")).toString(),
                 QStringLiteral("NotFoundFailure"));
    }

    // With neither a cached nor a held response there is nothing to show, so the same kind of
    // failure ends in the error state.
    void failingFirstLoadWithNothingEndsInError() {
        HistoryFixture f;
        f.env.backend.reply("GET", kHistoryPath, FakeBackend::json(401, "{}"));
        f.load();
        QCOMPARE(int(f.provider.state()), int(GameAnalysisState::error));
        QVERIFY(f.provider.matches().empty());
    }

    void loadingMoreWithoutMoreDoesNothing() {
        HistoryFixture f;
        // 15 rows fit in the first page of 20, so has_more is false and the request count below
        // stays at the one first load.
        f.serveHistory(15);
        f.load();
        QVERIFY(!f.provider.pagination()->hasMore());
        runTask(f.provider.loadMoreMatches());
        QCOMPARE(f.historyRequests(), 1);
    }

    void loadingMoreWhileAPageIsInFlightDoesNothing() {
        HistoryFixture f;
        f.serveHistory(100);
        f.load();
        FakeBackend::Reply held = FakeBackend::json(200, page(20, 20, 100));
        held.hold = true;
        f.env.backend.reply("GET", kHistoryPath, held);
        // The task starts running at once and is kept without being awaited, so the loading flag
        // is already set on the next line.
        auto first = f.provider.loadMoreMatches();
        QVERIFY(f.provider.isLoadingMore());
        // This call can finish while the first is held only because it returns early instead of
        // waiting for the page.
        runTask(f.provider.loadMoreMatches());
        // The request has to have reached the backend before releaseHeld, or there would be
        // nothing to release and the first task would not end.
        QVERIFY(settle([&] { return f.env.backend.heldCount() == 1; }));
        f.env.backend.releaseHeld();
        runTask(std::move(first));
        QCOMPARE(f.historyRequests(), 2);
        QCOMPARE(f.provider.loadedMatches().size(), size_t(40));
        QVERIFY(!f.provider.isLoadingMore());
    }

    void elevenPagesKeepTheLatestTwoHundredRowsWithoutRepeats() {
        HistoryFixture f;
        f.serveHistory(400);
        f.load();
        // The first load and ten more pages serve 220 rows, of which the list keeps the last 200.
        for (int i = 0; i < 10; ++i) runTask(f.provider.loadMoreMatches());
        const auto& rows = f.provider.loadedMatches();
        QCOMPARE(rows.size(), size_t(200));
        QSet<QString> ids;
        for (const auto& m : rows) ids.insert(m.matchId());
        QCOMPARE(ids.size(), 200);
        // The oldest 20 were dropped: the list starts at the 21st row served.
        QCOMPARE(rows.front().matchId(), QString::number(8000000000LL + 400 - 20));
        // The last row served has index 219, which gives 8000000181.
        QCOMPARE(rows.back().matchId(), QString::number(8000000000LL + 400 - 219));

        runTask(f.provider.loadMoreMatches());
        const auto requests = f.env.backend.requests();
        // The next offset counts rows served, not rows kept; taken from the list size it would be
        // 200 and fetch a page again.
        QCOMPARE(queryInt(requests.back().query, "offset"), 220);
        QCOMPARE(f.provider.loadedMatches().size(), size_t(200));
        QCOMPARE(f.provider.loadedMatches().back().matchId(), QString::number(8000000000LL + 400 - 239));
        QVERIFY(f.env.consoleHas(QStringLiteral(
            "[GameAnalysis] loadMoreMatches: offset=220, matchesThisPage=20, accumulatedTotal=200, pagination.total=400")));
    }

    void rowsAlreadyListedAreNotListedTwice() {
        HistoryFixture f;
        f.serveHistory(60);
        f.load();
        // The backend shifted by two new matches: its next page starts with two rows already listed.
        Json shifted = Json::parse(page(18, 20, 60));
        f.env.backend.reply("GET", kHistoryPath, FakeBackend::json(200, shifted.dump()));
        runTask(f.provider.loadMoreMatches());
        // The page covers indexes 18 to 37. Rows 18 and 19 are already listed, so 18 new ones join
        // the first 20.
        QCOMPARE(f.provider.loadedMatches().size(), size_t(38));
        // The offset still advances by the full 20 rows served, repeats included.
        QCOMPARE(f.provider.servedOffset(), 40);
    }

    void replayNeverRecordedIsHidden_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("listed");
        QTest::newRow("FAILED, never recorded") << "FAILED" << "replay_never_recorded" << false;
        QTest::newRow("failed, never recorded") << "failed" << "replay_never_recorded" << false;
        QTest::newRow("FAILED, other reason") << "FAILED" << "parser_crash" << true;
        QTest::newRow("completed") << "completed" << "" << true;
    }
    // Only the second of two rows is replaced, so the first stays visible in every case.
    void replayNeverRecordedIsHidden() {
        QFETCH(QString, status);
        QFETCH(QString, reason);
        QFETCH(bool, listed);
        HistoryFixture f;
        Json body = Json::parse(page(0, 2, 2));
        // Keeps the bytes alive for the pointer passed to row() on the next line.
        const std::string r = reason.toStdString();
        body["matches"][1] = row(9000000001LL, status.toUtf8().constData(), reason.isEmpty() ? nullptr : r.c_str());
        f.env.backend.reply("GET", kHistoryPath, FakeBackend::json(200, body.dump()));
        f.load();
        // The hidden row stays in loadedMatches; only matches() leaves it out.
        QCOMPARE(f.provider.loadedMatches().size(), size_t(2));
        QCOMPARE(f.provider.matches().size(), size_t(listed ? 2 : 1));
    }

    void resumingDuringAFirstLoadStartsNoSilentReload() {
        HistoryFixture f;
        FakeBackend::Reply held = FakeBackend::json(200, page(0, 20, 20));
        held.hold = true;
        f.env.backend.reply("GET", kHistoryPath, held);
        auto loading = f.provider.loadGameAnalysis(kSteam);
        QCOMPARE(int(f.provider.state()), int(GameAnalysisState::loading));
        QVERIFY(settle([&] { return f.env.backend.heldCount() == 1; }));
        // Has to return while the first load is still held, without sending a request of its own.
        runTask(f.provider.refreshSilently());
        QCOMPARE(f.historyRequests(), 1);
        f.env.backend.releaseHeld();
        runTask(std::move(loading));
        QCOMPARE(int(f.provider.state()), int(GameAnalysisState::loaded));
    }

    void silentRefreshReplacesTheAppendedPagesQuietly() {
        HistoryFixture f;
        f.serveHistory(100);
        f.load();
        runTask(f.provider.loadMoreMatches());
        QCOMPARE(f.provider.loadedMatches().size(), size_t(40));
        // Attached after the two loads, so it counts only the signals of the silent refreshes.
        QSignalSpy changed(&f.provider, &GameAnalysisProvider::changed);
        runTask(f.provider.refreshSilently());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.provider.loadedMatches().size(), size_t(20));
        // The offset falls back along with the list, so that the next page follows on from the 20
        // fresh rows.
        QCOMPARE(f.provider.servedOffset(), 20);
        // A failing silent reload changes nothing and says nothing.
        f.env.backend.reply("GET", kHistoryPath, FakeBackend::json(404, "{}"));
        runTask(f.provider.refreshSilently());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(int(f.provider.state()), int(GameAnalysisState::loaded));
    }
};

VEXARIN_TEST(GameAnalysisProviderTest)
#include "tst_game_analysis_provider.moc"
