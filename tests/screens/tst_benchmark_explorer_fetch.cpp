// The benchmark explorer against the public storage host (FakeBackend under FakeBackendHosts, serving
// our own benchmark files): what each rank opens with, the loads, the per-window cache, the failure
// texts, answers that arrive too late, and the window's barrier.
#include "test_registry.h"

#include "benchmark_fixture_host.h"
#include "fake_backend.h"
#include "network/network_test_helpers.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/network/api_client.h"
#include "core/utils/icon_helpers.h"
#include "presentation/widgets/benchmark_explorer/explorer_modal.h"
#include "presentation/widgets/benchmark_explorer/explorer_parts.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/performance/perf_skin.h"

#include <QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace BenchmarkExplorer;

namespace {
// The file asked for by an Immortal rank with hero 8 as carry, since Immortal is folded into
// divine.
const QString kCarry8 = QStringLiteral("8/divine/carry.json");

// Gives the heroes falling game counts in the order of the ids: {8, 1} becomes 40 games for hero 8
// and 39 for hero 1. The explorer opens on the first. Only carry gets an entry, so other roles
// have no heroes unless a test adds them.
RiHeroesByRole carryHeroes(std::vector<qint64> ids) {
    std::vector<RiHeroTally> tallies;
    qint64 games = 40;
    for (qint64 id : ids) tallies.push_back({id, games--, 55.0});
    return {{RiRole::carry, tallies}};
}

// Gives an empty text for a null widget or a missing title, so a wrong view shows up as a failed
// comparison and not as a crash.
QString emptyTitle(QWidget* w) {
    auto* t = w ? w->findChild<KitText*>(QStringLiteral("empty-state-title")) : nullptr;
    return t ? t->text() : QString();
}

// Reads from the folder that the fixture host uses, so a scripted or held reply can carry a real
// benchmark body.
QByteArray fixture(const QString& rel) {
    QFile f(BenchmarkFixtureHost::fixtureFolder() + QLatin1Char('/') + rel);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The reply stays in the backend until releaseHeld, which lets a test act between the request and
// its answer.
FakeBackend::Reply heldReply(int status, std::string body) {
    FakeBackend::Reply r = FakeBackend::json(status, std::move(body));
    r.hold = true;
    return r;
}

// The public host with every fixture file, on virtual time.
struct Host {
    // Members are built in this order and destroyed in reverse. The backend must come before hosts
    // and files, which take a reference to it. Tests declare their Host before the modal or state,
    // so that the load has a backend for as long as it can run.
    ManualClock clock;
    FakeBackend backend;
    FakeBackendHosts hosts{backend};
    BenchmarkFixtureHost files{backend};
};

// Runs the client's own retries (and their waits) on virtual time until the load ends.
void driveRetries(ExplorerModalState* s, ManualClock& clock, RetryLogCapture& log) {
    // The wait is read from the end of the client's log line: "retrying in 500ms" captures 500.
    static const QRegularExpression wait(QStringLiteral("retrying in (\\d+)ms$"));
    // Counts the log lines already handled, so each announced wait moves the clock once.
    int seen = 0;
    while (s->isLoading()) {
        // Waits in real time for the load to end or for a new log line. The clock may move only
        // after a wait has been announced. A failure here leaves this helper, not the calling
        // test, whose own checks then follow.
        QVERIFY(QTest::qWaitFor([&] { return !s->isLoading() || log.lines().size() > seen; }, 5000));
        const QStringList lines = log.lines();
        // The list is a snapshot. Lines logged while the clock advances are picked up on the next
        // turn of the outer loop.
        while (seen < lines.size()) {
            const auto m = wait.match(lines.at(seen++));
            if (m.hasMatch()) clock.advance(m.captured(1).toLongLong());
        }
    }
}
}  // namespace

// Each test builds its own Host, so replies and request counts start fresh. Loads end through the
// event loop, which is why results are awaited with QTRY, and why "nothing was asked" is checked
// only after a short wait that gives a stray request time to arrive.
class BenchmarkExplorerFetchTest : public QObject {
    Q_OBJECT
private slots:
    // The helper loads asynchronously. Waiting here keeps the first test from starting while that
    // is still under way.
    void initTestCase() { QCoro::waitFor(HeroIconHelper::initialize()); }
    // Runs before every test and every data row, so each starts in the resumed state whatever the
    // one before it left behind.
    void init() { AppLifecycle::instance().post(AppLifecycleState::resumed); }

    // An empty request marks a rank with no bracket, for which nothing may be loaded. An empty
    // caption means that the row leaves the captions unchecked, as Ancient3 does.
    void ranksOpenTheirBracket_data() {
        QTest::addColumn<QString>("rank");
        QTest::addColumn<QString>("eyebrow");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("caption");
        QTest::newRow("empty") << "" << "BENCHMARKS \u00B7 HERALD BRACKET"
                               << "You're not ranked yet. These are Herald benchmarks, shown as a starting target." << "8/herald/carry.json"
                               << "Typical per game at Herald";
        QTest::newRow("Legend 5") << "Legend 5" << "BENCHMARKS \u00B7 LEGEND BRACKET" << "" << "8/legend/carry.json" << "Typical per game at your rank";
        QTest::newRow("Ancient3") << "Ancient3" << "BENCHMARKS \u00B7 ANCIENT BRACKET" << "" << "8/ancient/carry.json" << "";
        // The note and the caption name Divine, the bracket actually loaded, and not the player's
        // own rank.
        QTest::newRow("Immortal") << "Immortal" << "BENCHMARKS \u00B7 DIVINE BRACKET"
                                  << "Immortal is measured against the Divine bracket, the same bar your mini goals are scored against."
                                  << "8/divine/carry.json" << "Typical per game at Divine";
        QTest::newRow("Uncalibrated") << "Uncalibrated" << "BENCHMARKS \u00B7 HERALD BRACKET"
                                      << "You're not ranked yet. These are Herald benchmarks, shown as a starting target." << "8/herald/carry.json"
                                      << "Typical per game at Herald";
        QTest::newRow("Mystic") << "Mystic" << "BENCHMARKS" << "" << "" << "";
    }
    void ranksOpenTheirBracket() {
        QFETCH(QString, rank);
        QFETCH(QString, eyebrow);
        QFETCH(QString, note);
        QFETCH(QString, request);
        QFETCH(QString, caption);
        Host host;
        ExplorerModal modal(rank, RiRole::carry, carryHeroes({8}), {});
        modal.resize(1440, 900);
        modal.show();
        QCOMPARE(modal.eyebrowText(), eyebrow);
        QCOMPARE(modal.noteText(), note);
        if (request.isEmpty()) {
            // An unrecognised rank: no pickers, the notice, and nothing asked of the host.
            QVERIFY(!modal.hasPickers());
            QCOMPARE(modal.resultsKey(), QStringLiteral("results.unranked"));
            QVERIFY(modal.findChild<UnrankedNotice*>());
            // Without the wait the list could be empty just because a request had not arrived yet.
            QTest::qWait(50);
            QVERIFY(host.files.requests().empty());
            return;
        }
        QVERIFY(modal.hasPickers());
        QTRY_VERIFY(!modal.state()->isLoading());
        // Exactly one request: opening the window must not load the same file twice.
        QCOMPARE(host.files.count(request), 1);
        if (caption.isEmpty()) return;
        auto* kills = modal.findChild<StatTile*>(QStringLiteral("kills"));
        QVERIFY(kills);
        QCOMPARE(kills->captionText(), caption);
        // Net worth keeps its own caption whatever the bracket.
        QCOMPARE(modal.findChild<StatTile*>(QStringLiteral("net_worth"))->captionText(), QStringLiteral("Typical at end of game"));
    }

    // Hero 8 is known only as carry. Opening on mid must not borrow it, so there is no hero, and
    // without a hero there is no request.
    void roleWithoutTalliesOpensWithNoHero() {
        Host host;
        ExplorerModal modal(QStringLiteral("Immortal"), RiRole::mid, carryHeroes({8}), {});
        modal.resize(1440, 900);
        modal.show();
        QVERIFY(!modal.state()->heroId());
        QCOMPARE(modal.quickPickEyebrow(), QStringLiteral("QUICK PICK \u00B7 MID"));
        QCOMPARE(modal.quickPickText(), QStringLiteral("No games in this role yet"));
        QVERIFY(modal.findChild<KitText*>(QStringLiteral("explorer-quick-empty")));
        QCOMPARE(modal.heroRowText(), QStringLiteral("No hero selected"));
        // Only the start of the key is fixed here; what follows it is left open.
        QVERIFY(modal.resultsKey().startsWith(QLatin1String("results.nohero.")));
        QCOMPARE(emptyTitle(modal.results()->current()), QStringLiteral("No hero selected"));
        QTest::qWait(50);
        QVERIFY(host.files.requests().empty());
    }

    void requestCarriesNoKeyAndNoIdentity() {
        Host host;
        // The state is driven without a window, so loading does not depend on the modal. Unlike
        // the modal, it needs an explicit start.
        ExplorerModalState state(QStringLiteral("Immortal"), RiRole::carry, carryHeroes({8}));
        state.start();
        // Loading is already set when start returns, so the wait below cannot pass before the load
        // has begun.
        QVERIFY(state.isLoading());
        QTRY_VERIFY(!state.isLoading());
        const auto requests = host.files.requestsFor(kCarry8);
        QCOMPARE(int(requests.size()), 1);
        const FakeBackend::Request& r = requests.front();
        QCOMPARE(r.host, std::string("public-storage.vexarin.test"));
        QCOMPARE(r.path, std::string("/benchmarks/hero_specific/current_week/8/divine/carry.json"));
        QVERIFY(!r.hasHeader("x-api-key"));
        // rfind with position 0 can match only at the start, so this is a test for names beginning
        // with "x-vexarin". The name goes in as the failure message to show which header was sent.
        for (const auto& [name, value] : r.headers) QVERIFY2(name.rfind("x-vexarin", 0) != 0, name.c_str());
        QVERIFY(!QString::fromStdString(r.header("user-agent")).startsWith(QLatin1String("Vexarin")));
        QVERIFY(state.data());
        // The cache is looked up by hero and role. The rank is given once to the constructor, so
        // it is not part of the lookup.
        QVERIFY(state.isCached(8, RiRole::carry));
    }

    void thirdPickComesFromTheCache() {
        Host host;
        // Hero 8 has 40 games and hero 1 has 39, so 8 opens first and the picks run 8, 1, 8.
        ExplorerModal modal(QStringLiteral("Immortal"), RiRole::carry, carryHeroes({8, 1}), {});
        modal.resize(1440, 900);
        modal.show();
        ExplorerModalState* s = modal.state();
        QTRY_VERIFY(!s->isLoading());
        QCOMPARE(modal.resultsKey(), QStringLiteral("results.data.8/carry"));
        s->pickHero(1);
        QVERIFY(s->isLoading());
        QTRY_VERIFY(!s->isLoading());
        QCOMPARE(modal.resultsKey(), QStringLiteral("results.data.1/carry"));
        // Attached after the second load has ended, so it counts the signals of the third pick
        // alone.
        QSignalSpy updates(s, &ExplorerModalState::changed);
        s->pickHero(8);
        // Served at once: no loading view on the way.
        QVERIFY(!s->isLoading());
        QCOMPARE(modal.resultsKey(), QStringLiteral("results.data.8/carry"));
        QCOMPARE(updates.count(), 2);   // the pick, then the cached table
        QTest::qWait(50);
        // Still one request for hero 8 after the wait, which also rules out a refresh behind the
        // cached table.
        QCOMPARE(host.files.count(kCarry8), 1);
        QCOMPARE(host.files.count(QStringLiteral("1/divine/carry.json")), 1);
        // The cards follow the selection.
        const auto cards = modal.heroCards();
        QCOMPARE(cards.size(), 2);
        // The cards are in tally order: index 0 is hero 8, the one just picked again.
        QVERIFY(cards[0]->isSelected() && !cards[1]->isSelected());
        QCOMPARE(modal.heroRowText(), QStringLiteral("Juggernaut"));
    }

    // Status 0 leaves the fixture host's own answer in place: heroes 11 and 44 have files of the
    // wrong shape and 77 has none. The other rows replace the answer for hero 8.
    void noBenchmarkAnswers_data() {
        QTest::addColumn<qint64>("hero");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("by_duration missing") << qint64(11) << 0 << QByteArray();
        QTest::newRow("by_duration a list") << qint64(44) << 0 << QByteArray();
        QTest::newRow("404") << qint64(8) << 404 << QByteArray(R"({"error":"NoSuchKey"})");
        QTest::newRow("no such file") << qint64(77) << 0 << QByteArray();
        QTest::newRow("body not JSON") << qint64(8) << 200 << QByteArray("{not json");
    }
    void noBenchmarkAnswers() {
        QFETCH(qint64, hero);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Host host;
        const QString rel = QStringLiteral("%1/divine/carry.json").arg(hero);
        // Set before the modal is created, since opening it starts the load.
        if (status) host.files.reply(rel, FakeBackend::json(status, body.toStdString()));
        ExplorerModal modal(QStringLiteral("Immortal"), RiRole::carry, carryHeroes({hero}), {});
        modal.resize(1440, 900);
        modal.show();
        QTRY_VERIFY(!modal.state()->isLoading());
        // A missing file, a table of the wrong shape and a body that is not JSON all end in the
        // same text. To the user each means that there is no benchmark, not that the host is down.
        QCOMPARE(modal.state()->error().value_or(QString()), QString::fromLatin1(kNoBenchmarkText));
        QVERIFY(!modal.state()->data());
        QCOMPARE(modal.resultsKey(), QStringLiteral("results.error.%1/carry").arg(hero));
        QCOMPARE(emptyTitle(modal.results()->current()), QStringLiteral("No benchmark yet"));
        // The failure must not be stored, or the hero would stay without a benchmark until the
        // window is closed.
        QCOMPARE(modal.state()->cacheSize(), 0);
        // One request shows that the client does not repeat these answers, not even the 404.
        QCOMPARE(host.files.count(rel), 1);
    }

    // Follows a file with mixed members through a real load. The number read at the end shows that
    // a surviving bucket keeps its contents.
    void mixedMembersKeepOnlyObjects() {
        Host host;
        ExplorerModalState state(QStringLiteral("Immortal"), RiRole::carry, carryHeroes({12}));
        state.start();
        QTRY_VERIFY(!state.isLoading());
        QVERIFY(state.data());
        QCOMPARE(state.data()->keys(), (QStringList{QStringLiteral("30_min"), QStringLiteral("40_min")}));
        QCOMPARE(state.data()->value(QStringLiteral("40_min"))["net_worth"].get<double>(), 20000.0);
    }

    // Attempts include the first one: a 503 or a dropped connection is tried once and repeated
    // three times, giving 4. A 500 and a timeout are final at once. Every row ends in the same
    // text for the user.
    void unreachableAnswers_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("attempts");
        QTest::newRow("500") << "500" << 1;
        QTest::newRow("503 after the client's retries") << "503" << 4;
        QTest::newRow("dropped after the client's retries") << "dropped" << 4;
        QTest::newRow("no answer in 30 s") << "timeout" << 1;
    }
    void unreachableAnswers() {
        QFETCH(QString, failure);
        QFETCH(int, attempts);
        Host host;
        RetryLogCapture log;
        if (failure == QLatin1String("500")) host.files.reply(kCarry8, FakeBackend::json(500, "{}"));
        if (failure == QLatin1String("503")) host.files.reply(kCarry8, FakeBackend::json(503, "{}"));
        if (failure == QLatin1String("dropped")) host.files.reply(kCarry8, FakeBackend::dropped());
        if (failure == QLatin1String("timeout")) host.files.reply(kCarry8, FakeBackend::held());
        ExplorerModal modal(QStringLiteral("Immortal"), RiRole::carry, carryHeroes({8}), {});
        modal.resize(1440, 900);
        modal.show();
        ExplorerModalState* s = modal.state();
        QVERIFY(s->isLoading());
        QCOMPARE(modal.resultsKey(), QStringLiteral("results.loading.8/carry"));
        if (failure == QLatin1String("timeout")) {
            // The request must have reached the backend before the clock moves, so that its
            // timeout is already running and is measured from the start.
            QTRY_COMPARE(host.backend.heldCount(), 1);
            // One millisecond short of the limit the load must still be running, and the single
            // step below ends it. Together they pin the exact limit.
            host.clock.advance(ApiClient::kDefaultTimeoutMs - 1);
            QTest::qWait(20);
            QVERIFY(s->isLoading());
            host.clock.advance(1);
            QTRY_VERIFY(!s->isLoading());
        } else {
            // These answers need the virtual clock only for the waits between attempts. The 500
            // logs no wait, so the helper simply returns when the load ends.
            driveRetries(s, host.clock, log);
        }
        QCOMPARE(s->error().value_or(QString()), QString::fromLatin1(kUnreachableText));
        QCOMPARE(emptyTitle(modal.results()->current()), QStringLiteral("Benchmarks unavailable"));
        QCOMPARE(modal.resultsKey(), QStringLiteral("results.error.8/carry"));
        QCOMPARE(host.files.count(kCarry8), attempts);
        QCOMPARE(s->cacheSize(), 0);
    }

    void failureIsRetriedOnTheNextPick() {
        Host host;
        // The replies are used in order: the first request gets the 500 and the second gets the
        // real file.
        host.files.script(kCarry8, {FakeBackend::json(500, "{}"), FakeBackend::json(200, fixture(kCarry8).toStdString())});
        ExplorerModalState state(QStringLiteral("Immortal"), RiRole::carry, carryHeroes({8}));
        state.start();
        QTRY_VERIFY(!state.isLoading());
        QVERIFY(state.error());
        // Picking the hero already selected still starts a load, because the failure left nothing
        // in the cache. The old error is gone at once, not when the new answer comes.
        state.pickHero(8);
        QVERIFY(state.isLoading());
        QVERIFY(!state.error());
        QTRY_VERIFY(!state.isLoading());
        QCOMPARE(host.files.count(kCarry8), 2);
        QVERIFY(state.data());
        QVERIFY(!state.error());
    }

    // Status is what the late answer brings, and close chooses between shutting the state down and
    // moving to another role.
    void lateAnswersChangeNothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("close");
        QTest::newRow("answer after a role switch") << 200 << false;
        QTest::newRow("error after a role switch") << 500 << false;
        QTest::newRow("answer after closing") << 200 << true;
        QTest::newRow("error after closing") << 500 << true;
    }
    void lateAnswersChangeNothing() {
        QFETCH(int, status);
        QFETCH(bool, close);
        Host host;
        host.files.reply(kCarry8, heldReply(status, fixture(kCarry8).toStdString()));
        RiHeroesByRole heroes = carryHeroes({8});
        // Mid gets a hero of its own, so the switch loads a second table that the late carry
        // answer could wrongly replace.
        heroes[RiRole::mid] = {{74, 20, 60.0}};
        ExplorerModalState state(QStringLiteral("Immortal"), RiRole::carry, heroes);
        state.start();
        // Makes sure the carry request is really waiting in the backend before the switch or
        // close, or there would be no late answer to test.
        QTRY_COMPARE(host.backend.heldCount(), 1);
        if (close) {
            state.close();
        } else {
            state.selectRole(RiRole::mid);
            QTRY_VERIFY(!state.isLoading());
            QVERIFY(state.data());
        }
        // The state after the switch or close is recorded, and the spy attached, before the
        // release. Any signal or change seen later can come only from the late answer.
        const std::optional<BenchmarkTable> before = state.data();
        QSignalSpy updates(&state, &ExplorerModalState::changed);
        host.backend.releaseHeld();
        QTRY_COMPARE(host.backend.heldCount(), 0);
        // A released reply still has to travel through the client, so it gets time to arrive
        // before the checks that nothing happened.
        QTest::qWait(100);
        QCOMPARE(updates.count(), 0);
        QVERIFY(state.data() == before);
        QVERIFY(!state.error());
        // Even a good late answer is thrown away whole: it is not kept in the cache for a later
        // return to carry.
        QVERIFY(!state.isCached(8, RiRole::carry));
        QVERIFY(state.role() == (close ? RiRole::carry : RiRole::mid));
    }

    void roleSwitchKeepsLoadingAndClearsTheRest() {
        Host host;
        host.files.reply(kCarry8, FakeBackend::held());
        ExplorerModalState state(QStringLiteral("Immortal"), RiRole::carry, carryHeroes({8}));
        state.start();
        QTRY_COMPARE(host.backend.heldCount(), 1);
        QSignalSpy updates(&state, &ExplorerModalState::changed);
        // Offlane has no heroes here, so the switch ends without a hero and has nothing to load.
        // It signals once.
        state.selectRole(RiRole::offlane);
        QCOMPARE(updates.count(), 1);
        QVERIFY(!state.heroId());
        QVERIFY(state.isLoading());   // left as it was; the no-hero view comes first
        QVERIFY(!state.data() && !state.error());
        // Still the one held carry request: the switch asked for nothing new.
        QCOMPARE(host.files.requests().size(), std::size_t(1));
    }

    void barrierPressClosesAndDiscardsTheCache() {
        Host host;
        QWidget window;
        window.resize(1440, 900);
        window.show();
        ExplorerModal* modal = openBenchmarkExplorer(&window, QStringLiteral("Immortal"), RiRole::carry, carryHeroes({8}), {});
        QVERIFY(modal);
        OverlayHost* overlay = OverlayHost::of(&window);
        QCOMPARE(overlay->routeCount(), 1);
        OverlayRoute* route = overlay->topRoute();
        QCOMPARE(route->accessibleName(), QStringLiteral("Dismiss the benchmark explorer"));
        QCOMPARE(route->options().barrierColor.rgb(), QColor::fromRgba(0xFF04080E).rgb());
        // The colour stores its alpha in whole steps, so 0.78 is not kept exactly and needs a
        // tolerance.
        QVERIFY(qAbs(route->options().barrierColor.alphaF() - 0.78) < 0.001);
        QVERIFY(route->options().barrierDismissible);
        QTRY_VERIFY(modal->state()->isCached(8, RiRole::carry));
        // Ends the entrance at once, so the box is measured and pressed at its final place and not
        // while it is still shifted.
        modal->finishTransition();
        // For a 1440 wide window the box is 1080 logical units, which are scaled by the window's
        // metrics and rounded to whole pixels.
        QCOMPARE(modal->box()->width(), qRound(UiMetrics::of(modal).logical(1080)));

        // A press on the window stays there.
        QTest::mouseClick(modal->box(), Qt::LeftButton, {}, QPoint(40, 300));
        QVERIFY(!modal->isClosing());
        QCOMPARE(overlay->routeCount(), 1);

        // Becomes null when the modal is deleted. The plain pointer must not be used after the
        // route has gone, so the wait below asks this one.
        QPointer<ExplorerModal> gone = modal;
        // The point (10, 10) lies outside the box, so the press lands on the barrier part of the
        // modal.
        QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(modal->isClosing());
        // The cache is emptied as closing begins, before the route leaves and the widget is
        // deleted, which both happen later and are awaited.
        QCOMPARE(modal->state()->cacheSize(), 0);
        QTRY_COMPARE(overlay->routeCount(), 0);
        QTRY_VERIFY(!gone);

        // Opened again, the file is loaded again.
        ExplorerModal* again = openBenchmarkExplorer(&window, QStringLiteral("Immortal"), RiRole::carry, carryHeroes({8}), {});
        QTRY_VERIFY(again->state()->data());
        // The count covers both windows: one load each, so nothing is carried over from the first.
        QCOMPARE(host.files.count(kCarry8), 2);
        // Escape is sent to the route, not the modal, and has to start the same closing as a press
        // on the barrier.
        QTest::keyClick(overlay->topRoute(), Qt::Key_Escape);
        QVERIFY(again->isClosing());
        QTRY_COMPARE(overlay->routeCount(), 0);
    }

    // Switched to another role, the tiles carry that role's goals, not the ones of the role the
    // explorer opened on.
    void goalTagsFollowTheRoleShown() {
        Host host;
        QWidget window;
        window.resize(1440, 900);
        auto* link = new QWidget(&window);
        window.show();
        RiHeroesByRole heroes = carryHeroes({8});
        heroes[RiRole::mid] = {{74, 30, 52.0}};
        // The request's own goal list belongs to the role it opens on, here kills for carry. Goals
        // for other roles go in goalKeysByRole, here xpm for mid.
        RiBenchmarkRequest request{RiRole::carry, heroes, {QStringLiteral("kills")}, QStringLiteral("Immortal")};
        request.goalKeysByRole[RiRole::mid] = {QStringLiteral("xpm")};
        // Runs the action from a child widget, as a link in the window would. The action returns
        // no modal, so the test gets it from the opener's lastOpened.
        RiBenchmarkAction{&ExplorerBenchmarkOpener::instance(), request}.run(link);
        ExplorerModal* modal = ExplorerBenchmarkOpener::instance().lastOpened();
        QVERIFY(modal);
        QTRY_VERIFY(modal->findChild<StatTile*>(QStringLiteral("kills")));
        QVERIFY(modal->findChild<StatTile*>(QStringLiteral("kills"))->hasGoalTag());

        modal->state()->selectRole(RiRole::mid);
        // Works whether or not the role switch has already selected hero 74, and avoids a second
        // pick if it has.
        if (modal->state()->heroId() != 74) modal->state()->pickHero(74);
        QTRY_VERIFY(modal->state()->data() && modal->state()->role() == RiRole::mid && modal->findChild<StatTile*>(QStringLiteral("xpm")));
        // Finishes the running swap, so the tile lookup below does not catch a view that is on its
        // way out.
        modal->settle();
        // What the window shows once the swap has settled: the mid tiles only.
        const auto shown = [modal](const char* key) {
            StatTile* found = nullptr;
            // Carry and mid tiles share object names, so a plain findChild could return a tile
            // from a hidden view. Visibility is asked relative to the modal, which leaves out
            // tiles hidden anywhere below it.
            for (StatTile* t : modal->findChildren<StatTile*>(QLatin1String(key)))
                if (t->isVisibleTo(modal)) found = t;
            return found;
        };
        QVERIFY(shown("xpm") && shown("kills"));
        QVERIFY(shown("xpm")->hasGoalTag());
        // The kills tile is still shown for mid but has lost its tag, because kills is a goal for
        // carry alone.
        QVERIFY(!shown("kills")->hasGoalTag());
    }

    void roleCardLinkOpensTheExplorer() {
        Host host;
        QWidget window;
        window.resize(1440, 900);
        auto* link = new QWidget(&window);
        window.show();
        // Rank "Legend 5" goes in as the player's full rank. The heading and the requested file
        // below show that it is reduced to the legend bracket on the way.
        RiBenchmarkAction action{&ExplorerBenchmarkOpener::instance(), {RiRole::carry, carryHeroes({8}), {QStringLiteral("kills")}, QStringLiteral("Legend 5")}};
        action.run(link);
        ExplorerModal* modal = ExplorerBenchmarkOpener::instance().lastOpened();
        QVERIFY(modal);
        QCOMPARE(OverlayHost::of(&window)->routeCount(), 1);
        QCOMPARE(modal->eyebrowText(), QStringLiteral("BENCHMARKS \u00B7 LEGEND BRACKET"));
        QTRY_VERIFY(modal->state()->data());
        QVERIFY(modal->findChild<StatTile*>(QStringLiteral("kills"))->hasGoalTag());
        // Opening through the link loads the file once, just as opening the modal directly does.
        QCOMPARE(host.files.count(QStringLiteral("8/legend/carry.json")), 1);
    }
};

VEXARIN_TEST(BenchmarkExplorerFetchTest)
#include "tst_benchmark_explorer_fetch.moc"
