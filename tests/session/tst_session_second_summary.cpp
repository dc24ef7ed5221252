// Two coached sessions in a row while the player stays on the first one's summary: the route to
// "/session" hides the old page (which clears the session it showed) and builds a new one. Each
// summary shows its own session's matches, and the second session counts only its own.
#include "session_screen_env.h"
#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"

#include <QTest>
#include <QVBoxLayout>

namespace {
const QString kFirst = QStringLiteral("7981234001");
const QString kSecond = QStringLiteral("7981234002");

QStringList cardIds(const SessionAnalysis& screen) {
    QStringList out;
    for (SessionSingleMatchAnalysis* card : screen.cards()) out << card->matchData().matchId().value_or(QString());
    return out;
}
}  // namespace

class SessionSecondSummaryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { AppLifecycle::instance().resetForTest(); }

    void eachSummaryShowsItsOwnSession() {
        SessionScreenEnv env;
        // The router's stage: a window whose page is swapped, the old one hidden first.
        QWidget window;
        auto* stage = new QVBoxLayout(&window);
        window.resize(1440, 900);
        window.show();
        const auto openPage = [&] {
            auto* page = new SessionAnalysis(env.deps());
            stage->addWidget(page);
            page->show();
            pumpFrames();
            return page;
        };

        QVERIFY(env.recordSession({sessionMatchBody(kFirst)}));
        SessionAnalysis* first = openPage();
        QCOMPARE(cardIds(*first), QStringList{kFirst});

        // Played again from this page: the second session's match and end.
        QVERIFY(env.recordSession({sessionMatchBody(kSecond, 8, "Loss", "carry")}));
        QCOMPARE(env.console.lines().count(QStringLiteral("[SessionEnd] Session ended with 1 matches")), 2);
        QVERIFY(!env.console.lines().contains(QStringLiteral("[SessionEnd] Session ended with 2 matches")));
        QCOMPARE(env.goals->sessionMatches().size(), 1);

        // The route to "/session" again: the old page goes first, then the new one is built.
        first->hide();
        QVERIFY(first->hasLeft());
        first->deleteLater();
        SessionAnalysis* second = openPage();
        QVERIFY(!second->showsEmpty());
        QCOMPARE(cardIds(*second), QStringList{kSecond});

        // The summary is shown once: leaving this page clears its session.
        second->hide();
        QVERIFY(env.goals->sessionMatches().isEmpty());
        SessionAnalysis* third = openPage();
        QVERIFY(third->showsEmpty());
    }

    // A page that opened on an ended session while the next one is played: when the player leaves
    // it before that session ends, the matches of the session under way are kept.
    void leavingTheOldSummaryKeepsTheSessionUnderWay() {
        SessionScreenEnv env;
        QWidget window;
        auto* stage = new QVBoxLayout(&window);
        window.resize(1440, 900);
        window.show();
        QVERIFY(env.recordSession({sessionMatchBody(kFirst)}));
        auto* page = new SessionAnalysis(env.deps());
        stage->addWidget(page);
        page->show();
        pumpFrames();

        const std::string bench = fixtureText(QStringLiteral("game_session/benchmark.json"));
        env.backend.reply("GET", statsPath("/v1/benchmark/8/legend/carry"), FakeBackend::json(200, bench));
        env.goals->handleMatchEnded(sessionMatchBody(kSecond, 8, "Loss", "carry"));
        QCOMPARE(env.goals->sessionMatches().size(), 1);
        QCOMPARE(env.goals->sessionMatches().first().matchId(), kSecond);
        page->hide();
        QVERIFY(page->hasLeft());
        QCOMPARE(env.goals->sessionMatches().size(), 1);
        QCOMPARE(env.goals->sessionMatches().first().matchId(), kSecond);
    }
};
VEXARIN_TEST(SessionSecondSummaryTest)

#include "tst_session_second_summary.moc"
