/*
 * Drives LessonsProvider against a fake backend and checks when it asks for a match's lessons,
 * when it polls again and when it stops. Tests prepare a reply for a match's path, call
 * checkAvailability or fetchNow, then wait on the provider's results, in-flight flag and timer
 * count before judging. Where pauses matter, a ManualClock is created ahead of the fixture and
 * moved by hand, so an hour passes without real waiting. In the polling loops the clock moves only
 * after the previous answer has landed and the next timer is set.
 */
#include "provider_test_env.h"
#include "presentation/providers/lessons_provider.h"
#include "test_registry.h"

#include <QObject>

namespace {
const QString kMatch = QStringLiteral("7411000001");
const QString kOtherPlayer = QStringLiteral("76561198000000002");
const std::string kGenerating = R"({"status":"generating","stage_label":"Rendering","stage_index":1,"stage_total":4})";

std::string lessonPath(const QString& match, const QString& steamId = kSteam) {
    return statsPath("/player/" + steamId.toStdString() + "/pga/" + match.toStdString() + "/visualizations/lane_lessons");
}

// Members are built in this order and destroyed in reverse, so the provider goes away while its
// environment still exists. The constructor signs a player in, since a check without a valid steam
// id sends nothing.
struct LessonsFixture {
    ProviderEnv env;
    LessonsProvider provider;
    LessonsFixture() { provider.updateAuth({kSteam, QStringLiteral("key-1")}); }
    int fetches(const QString& match = kMatch) const { return env.requestsTo(lessonPath(match)); }
    LessonAvailability availability(const QString& match = kMatch) const {
        return provider.results().value(match).availability();
    }
    // The answer of fetch number `n` is in and the next poll (if any) is set.
    bool answered(int n, const QString& match = kMatch) {
        // A request reaches the backend before its answer is stored, so the count alone would be
        // too early. The second wait lets the next timer appear, because a clock moved sooner
        // would miss it; after the give-up no timer comes, and retryOfFailed ends the wait
        // instead.
        return settle([&] { return fetches(match) == n && !provider.isInFlight(match) && provider.results().contains(match); }) &&
               settle([&] { return provider.pollTimerCount() == 1 || provider.results().value(match).retryOfFailed(); });
    }
};
} // namespace

// Q_OBJECT inside a .cpp needs the moc output included at the end of the same file, or the class
// does not link.
class LessonsProviderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    // The first check is not a poll: it makes fetch 1, and polls 1 to 40 make fetches 2 to 41.
    // Thirty pauses of 10 s and ten of 60 s add up to 900 s before the provider gives up.
    void generatingIsPolledFortyTimesThenGivenUp() {
        ManualClock clock;
        LessonsFixture f;
        f.env.backend.reply("GET", lessonPath(kMatch), FakeBackend::json(200, kGenerating));
        QSignalSpy changed(&f.provider, &LessonsProvider::changed);
        f.provider.checkAvailability(kMatch);
        QVERIFY(f.answered(1));
        QCOMPARE(int(f.availability()), int(LessonAvailability::generating));

        for (int poll = 1; poll <= 40; ++poll) {
            const qint64 pause = poll <= 30 ? 10000 : 60000;
            // Stopping 1 ms short shows that the poll is not early: at 59999 ms of the pause
            // before poll 31 the count is still 31.
            clock.advance(pause - 1);
            QCoreApplication::processEvents();
            QCOMPARE(f.fetches(), poll);   // the 31st comes a full minute after the 30th
            clock.advance(1);
            QVERIFY2(f.answered(poll + 1), qPrintable(QString::number(poll)));
        }
        const LessonFetchResult last = f.provider.results().value(kMatch);
        // Giving up turns the stored result into a requestable one, although the last answer still
        // said generating.
        QCOMPARE(int(last.availability()), int(LessonAvailability::requestable));
        QVERIFY(last.retryOfFailed());
        QCOMPARE(last.message(), std::optional<QString>(LessonsProvider::kGiveUpMessage));
        QCOMPARE(f.provider.pollTimerCount(), 0);
        QCOMPARE(changed.count(), 42);   // 41 answers and the give-up

        clock.advance(3600 * 1000);
        QCOMPARE(f.fetches(), 41);
    }

    void backgroundPausesAndTheReturnFetchesAtOnceKeepingTheCount() {
        ManualClock clock;
        LessonsFixture f;
        f.env.backend.reply("GET", lessonPath(kMatch), FakeBackend::json(200, kGenerating));
        f.provider.checkAvailability(kMatch);
        QVERIFY(f.answered(1));
        for (int poll = 1; poll <= 3; ++poll) {
            clock.advance(10000);
            QVERIFY(f.answered(poll + 1));
        }
        QCOMPARE(f.provider.pollCount(kMatch), 3);

        // The timer is gone as soon as post returns, so no wait is needed before the checks. The
        // four fetches are the first check and three polls.
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        QCOMPARE(f.provider.pollTimerCount(), 0);
        QVERIFY(f.provider.isPaused(kMatch));
        clock.advance(3600 * 1000);
        QCOMPARE(f.fetches(), 4);

        AppLifecycle::instance().post(AppLifecycleState::resumed);
        // The clock has not moved since the return, which itself causes fetch 5. That fetch is not
        // counted as a poll, so leaving and coming back does not use up the limit of forty; the
        // timed fetch 6 then makes the count 4.
        QVERIFY(f.answered(5));
        QVERIFY(!f.provider.isPaused(kMatch));
        QCOMPARE(f.provider.pollCount(kMatch), 3);
        clock.advance(10000);
        QVERIFY(f.answered(6));
        QCOMPARE(f.provider.pollCount(kMatch), 4);
    }

    void readyMatchIsNotCheckedAgain() {
        LessonsFixture f;
        f.env.backend.reply("GET", lessonPath(kMatch), FakeBackend::json(200, fixtureText(QStringLiteral("lessons/lane_lessons.json"))));
        f.provider.checkAvailability(kMatch);
        QVERIFY(settle([&] { return f.provider.results().contains(kMatch); }));
        QCOMPARE(int(f.availability()), int(LessonAvailability::ready));
        f.provider.checkAvailability(kMatch);
        QVERIFY(!f.provider.isInFlight(kMatch));
        QCOMPARE(f.fetches(), 1);
        QCOMPARE(f.provider.pollTimerCount(), 0);
    }

    void unreachableIsRecheckedUntilThreeAnswers() {
        LessonsFixture f;
        f.env.backend.reply("GET", lessonPath(kMatch), FakeBackend::json(500, "{}"));
        for (int n = 1; n <= 3; ++n) {
            f.provider.checkAvailability(kMatch);
            f.provider.checkAvailability(kMatch);   // one check in flight at a time
            // The result of an earlier round is still stored, so waiting for a result would pass
            // at once. The counter reaching n shows that this round's answer was taken.
            QVERIFY(settle([&] { return f.provider.unreachableCount(kMatch) == n && !f.provider.isInFlight(kMatch); }));
            QCOMPARE(f.fetches(), n);
        }
        QCOMPARE(int(f.availability()), int(LessonAvailability::unreachable));
        // Three unreachable answers are the limit: a fourth call starts nothing.
        f.provider.checkAvailability(kMatch);
        QVERIFY(!f.provider.isInFlight(kMatch));
        QCOMPARE(f.fetches(), 3);
    }

    void invalidIdsAreSkippedWithoutRequest_data() {
        QTest::addColumn<QString>("matchId");
        QTest::addColumn<QString>("steamId");
        QTest::newRow("empty match") << "" << kSteam;
        QTest::newRow("zero") << "0" << kSteam;
        // Ids become part of the request path, so text with slashes and dots has to be refused
        // before a request is made.
        QTest::newRow("path text") << "1/../../admin" << kSteam;
        QTest::newRow("short steam id") << "7411000001" << "123";
        QTest::newRow("no player") << "7411000001" << "";
    }
    void invalidIdsAreSkippedWithoutRequest() {
        QFETCH(QString, matchId);
        QFETCH(QString, steamId);
        ProviderEnv env;
        LessonsProvider provider;
        provider.updateAuth({steamId, QStringLiteral("key-1")});
        provider.checkAvailability(matchId);
        QVERIFY(!provider.isInFlight(matchId));
        QCOMPARE(runTask(provider.fetchNow(matchId)).has_value(), false);
        QVERIFY(env.backend.requests().empty());
    }

    void trimmedIdIsAskedFor() {
        LessonsFixture f;
        f.env.backend.reply("GET", lessonPath(kMatch), FakeBackend::json(200, R"({"status":"requestable","used":1,"limit":3})"));
        // The blanks must be gone from the path, or the prepared reply would not match, and also
        // from the key under which the result is stored.
        const std::optional<LessonFetchResult> r = runTask(f.provider.fetchNow(QStringLiteral(" ") + kMatch + QStringLiteral(" ")));
        QVERIFY(r);
        QCOMPARE(int(r->availability()), int(LessonAvailability::requestable));
        QCOMPARE(f.fetches(), 1);
        QVERIFY(f.provider.results().contains(kMatch));
    }

    void anotherPlayerDropsEverythingAndTheOldAnswerIsIgnored() {
        ManualClock clock;
        LessonsFixture f;
        const QString polled = QStringLiteral("7411000002");
        f.env.backend.reply("GET", lessonPath(polled), FakeBackend::json(200, kGenerating));
        f.provider.checkAvailability(polled);
        QVERIFY(f.answered(1, polled));
        FakeBackend::Reply held = FakeBackend::json(200, kGenerating);
        held.hold = true;
        f.env.backend.reply("GET", lessonPath(kMatch), held);
        f.provider.checkAvailability(kMatch);
        // One match now has a poll timer and the other a request out, so the player change has
        // both kinds of pending work to drop.
        QVERIFY(settle([&] { return f.env.backend.heldCount() == 1; }));

        f.provider.updateAuth({kOtherPlayer, QStringLiteral("key-1")});
        QVERIFY(f.provider.results().isEmpty());
        QCOMPARE(f.provider.pollTimerCount(), 0);
        QVERIFY(!f.provider.isInFlight(kMatch));

        f.env.backend.releaseHeld();
        const QString next = QStringLiteral("7411000003");
        f.env.backend.reply("GET", lessonPath(next, kOtherPlayer), FakeBackend::json(200, R"({"status":"expired"})"));
        QVERIFY(settle([&] { return f.env.backend.heldCount() == 0; }));
        // A whole check for the new player gives the released answer time to arrive. An expired
        // answer sets no timer, so the count of 0 below also shows that the old poll did not come
        // back.
        f.provider.checkAvailability(next);
        QVERIFY(settle([&] { return f.provider.results().contains(next); }));
        QVERIFY(!f.provider.results().contains(kMatch));
        QCOMPARE(f.provider.pollTimerCount(), 0);
        clock.advance(60000);
        QCOMPARE(f.fetches(polled), 1);
    }
};

VEXARIN_TEST(LessonsProviderTest)
#include "tst_lessons_provider.moc"
