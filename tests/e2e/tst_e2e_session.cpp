// The end of a coached session as a player meets it, in the real app (the sandbox, driven through
// its control channel): the summary that opens by itself, a second session played while the
// summary of the first is still on screen, and the session-summary stops of the guided tour.
#include "test_registry.h"

#include "e2e_driver.h"
#include "sandbox_sample_data.h"

#include <httplib.h>

#include <QTest>

using namespace vexarin::test::e2e;

namespace {

QString playedE2eSession() { return SandboxSampleData().playedMatchId(); }

// A whole match end of the coach for another match of the same player.
std::string matchEndBody(const QString& matchId) {
    return R"({"match_id":)" + matchId.toStdString() + R"(,"session_data":{"hero_id":8,"is_radiant":true,"result":"Won","role":"carry",)"
           R"("duration_seconds":2100,"game_time":2000,"date":"2026-12-14T04:10:00Z","net_worth":21000,"xpm":640,"last_hits":250,)"
           R"("denies":9,"death_participant":20,"sentry_ward":0,"observer_ward":0,"kill_participant":60,"kill":9,"kills":9,"deaths":2,"assists":7}})";
}
}  // namespace

class SessionEndRoadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The player stays on the first session's summary and plays again: the second session's end
    // counts its own match only, and its summary shows that match (not the first one's, and not
    // the empty page).
    void aSecondSessionPlayedFromTheSummaryShowsItsOwnMatches() {
        Sandbox app({QStringLiteral("--signed-in"), QStringLiteral("--play")});
        const WebhookAddress hook = app.waitForWebhook();
        QVERIFY2(hook.port > 0 && !hook.token.isEmpty(), qPrintable(app.out().right(4000)));
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /session$")).isNull(), qPrintable(app.out().right(4000)));
        QVERIFY2(app.waitVisible(QStringLiteral("session_match_") + playedE2eSession(), kStateMs), qPrintable(app.out().right(3000)));
        QVERIFY2(!app.waitFor(QStringLiteral("scripted match finished")).isNull(), qPrintable(app.out().right(3000)));

        const QString second = QStringLiteral("8100000190");
        // A later session: the webhook takes a session end this soon after the last one for a
        // repeat of it, so the app's wall clock is moved on rather than waited out.
        QCOMPARE(app.ask(QStringLiteral("clock +600000"), QStringLiteral("clock")), QStringLiteral("clock +600000"));
        const Mark from = app.mark();
        httplib::Client webhook("127.0.0.1", hook.port);
        const httplib::Headers headers{{"X-Vexarin-Webhook-Token", hook.token.toStdString()}};
        const auto started = webhook.Post("/match_started", headers, R"({"match_id":")" + second.toStdString() + R"("})", "application/json");
        QVERIFY(started && started->status == 200);
        const auto ended = webhook.Post("/match_end", headers, matchEndBody(second), "application/json");
        QVERIFY2(ended && ended->status == 200, ended ? ended->body.c_str() : "no answer");
        const auto session = webhook.Post("/session_end", headers, R"({"reason":"dota_closed"})", "application/json");
        QVERIFY(session && session->status == 200);

        const QString counted = app.waitFor(QStringLiteral("\\[SessionEnd\\] Session ended with (\\d+) matches"), from);
        QVERIFY2(counted == QStringLiteral("1"), qPrintable(counted + QStringLiteral(" | ") + app.out().mid(from.at).right(5000)));
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /session$"), from).isNull(), qPrintable(app.out().right(4000)));
        QVERIFY2(app.waitVisible(QStringLiteral("session_match_") + second, kStateMs), qPrintable(app.out().right(4000)));
        // Still so once the old page is gone and the new one has settled.
        QVERIFY(!app.visible(QStringLiteral("session_match_") + playedE2eSession()));
        QVERIFY(!app.visible(QStringLiteral("session-empty")));
        QVERIFY(app.visible(QStringLiteral("session_match_") + second));
        QCOMPARE(app.all(QStringLiteral("\\[SessionEnd\\] Session ended with (\\d+) matches")), (QStringList{QStringLiteral("1"), QStringLiteral("1")}));
    }

    // A player who finished the tour without its session-summary stops: after a played session the
    // summary shows stops 15, 16 and 17, each with its card, and the last one ends the mini tour.
    void theSessionSummaryStopsEachShowACard() {
        Sandbox app({QStringLiteral("--signed-in"), QStringLiteral("--play"), QStringLiteral("--session-tour")});
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /session$")).isNull(), qPrintable(app.out().right(4000)));
        QVERIFY2(!app.waitFor(QStringLiteral("\\[TOUR\\] mini-tour started at stop 15")).isNull(), qPrintable(app.out().right(4000)));
        for (int stop = 15; stop <= 17; ++stop) {
            const QString shown = app.waitFor(QStringLiteral("\\[TOUR\\] (showing stop %1|stop %1 [^\\n]*passed)").arg(stop), kStateMs);
            QVERIFY2(shown == QStringLiteral("showing stop %1").arg(stop), qPrintable(QStringLiteral("stop %1: ").arg(stop) + app.out().right(3000)));
            QVERIFY2(app.waitVisible(QStringLiteral("tour-tooltip-card"), kStateMs), qPrintable(app.out().right(3000)));
            const Mark from = app.mark();
            QCOMPARE(app.ask(QStringLiteral("click tour-primary"), QStringLiteral("click")), QStringLiteral("click tour-primary done"));
            const QString next = stop < 17 ? QStringLiteral("\\[TOUR\\] advanced to stop %1").arg(stop + 1)
                                           : QStringLiteral("\\[TOUR\\] mini-tour completed at stop 17");
            QVERIFY2(!app.waitFor(next, from, kStateMs).isNull(), qPrintable(app.out().right(3000)));
        }
        // The tour said nothing about an anchor it could not find: each stop had its highlight.
        QVERIFY2(!app.out().contains(QStringLiteral("its anchor is not on screen")), qPrintable(app.out().right(3000)));
        QVERIFY(!app.visible(QStringLiteral("tour-tooltip-card")));
        QCOMPARE(app.ask(QStringLiteral("route"), QStringLiteral("route")), QStringLiteral("route /session"));
    }
};
VEXARIN_TEST(SessionEndRoadTest)

#include "tst_e2e_session.moc"

