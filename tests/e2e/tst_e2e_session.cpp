// The end of a coached session as a player meets it, in the real app (the sandbox, driven through
// its control channel): the summary that opens by itself, a second session played while the
// summary of the first is still on screen, and the session-summary stops of the guided tour.
#include "test_registry.h"

#include "child_process.h"
#include "sandbox_child.h"
#include "sandbox_sample_data.h"

#include <httplib.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

using vexarin::test::freePortBlock;
using vexarin::test::processGone;

namespace {
const QString kSandbox = QStringLiteral(VEXARIN_BINARY_DIR "/tools/sandbox");
// Safety nets only: every wait ends as soon as what it waits for is printed.
constexpr int kStartMs = 60000;



class App {
public:
    explicit App(QStringList args) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_proc.setProcessEnvironment(e);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        args << QStringLiteral("--control") << QStringLiteral("--keep") << QStringLiteral("--ports") << QString::number(freePortBlock());
        vexarin::test::endWithThisProcess(m_proc);
        m_proc.start(kSandbox, args);
    }
    ~App() {
        const qint64 coach = coachPid();
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(30000)) m_proc.kill();
            m_proc.waitForFinished(5000);
        }
        if (coach > 0 && !processGone(coach)) ::kill(pid_t(coach), SIGKILL);
        const QString h = home();
        if (!h.isEmpty() && h.contains(QLatin1String("sandbox"))) QDir(h).removeRecursively();
    }
    const QString& out() const { return m_out; }
    qsizetype mark() const { return m_out.size(); }

    // The first capture (or the match) of `pattern` in a line printed after `from`; empty when the
    // app ended or the safety net ran out first.
    QString waitFor(const QString& pattern, qsizetype from = 0, int timeoutMs = kStartMs) {
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const auto m = re.match(m_out, from);
            if (m.hasMatch()) return m.lastCapturedIndex() >= 1 ? m.captured(1) : m.captured(0);
            if (deadline.hasExpired() || m_proc.state() == QProcess::NotRunning) return {};
            if (m_proc.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) m_out += QString::fromUtf8(m_proc.readAll());
        }
    }
    // Every first capture of `pattern` printed after `from`.
    QStringList all(const QString& pattern, qsizetype from = 0) const {
        QStringList out;
        for (auto it = QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(m_out, from); it.hasNext();)
            out << it.next().captured(1);
        return out;
    }
    QString ask(const QString& command, const QString& answer) {
        const qsizetype from = m_out.size();
        m_proc.write(command.toUtf8() + '\n');
        return waitFor(QStringLiteral("^\\[Sandbox\\] (") + QRegularExpression::escape(answer) + QStringLiteral(".*)$"), from, 10000);
    }
    bool visible(const QString& name) { return ask(QStringLiteral("find ") + name, QStringLiteral("find ") + name).endsWith(QLatin1String(" visible")); }
    bool waitVisible(const QString& name, int timeoutMs = 15000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() && m_proc.state() == QProcess::Running) {
            if (visible(name)) return true;
            m_proc.waitForReadyRead(100);
            m_out += QString::fromUtf8(m_proc.readAll());
        }
        return false;
    }
    QString home() const {
        const auto m = QRegularExpression(QStringLiteral("\\[Sandbox\\] home: (\\S+)")).match(m_out);
        return m.hasMatch() ? m.captured(1) : QString();
    }
    qint64 coachPid() const {
        qint64 pid = 0;
        for (auto it = QRegularExpression(QStringLiteral("coach (?:is up|restarted) \\(pid (\\d+)\\)")).globalMatch(m_out); it.hasNext();)
            pid = it.next().captured(1).toLongLong();
        return pid;
    }

private:
    QProcess m_proc;
    QString m_out;
};

QString played() { return SandboxSampleData().playedMatchId(); }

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
        App app({QStringLiteral("--signed-in"), QStringLiteral("--play")});
        const QString port = app.waitFor(QStringLiteral("webhook: http://127\\.0\\.0\\.1:(\\d+) token"));
        const QString token = app.waitFor(QStringLiteral("webhook: http://127\\.0\\.0\\.1:\\d+ token (\\S+)"));
        QVERIFY2(!port.isEmpty() && !token.isEmpty(), qPrintable(app.out().right(4000)));
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /session$")).isNull(), qPrintable(app.out().right(4000)));
        QVERIFY2(app.waitVisible(QStringLiteral("session_match_") + played()), qPrintable(app.out().right(3000)));
        QVERIFY2(!app.waitFor(QStringLiteral("scripted match finished")).isNull(), qPrintable(app.out().right(3000)));

        const QString second = QStringLiteral("8100000190");
        // A later session: the webhook takes a session end this soon after the last one for a
        // repeat of it, so the app's wall clock is moved on rather than waited out.
        QCOMPARE(app.ask(QStringLiteral("clock +600000"), QStringLiteral("clock")), QStringLiteral("clock +600000"));
        const qsizetype from = app.mark();
        httplib::Client webhook("127.0.0.1", port.toInt());
        const httplib::Headers headers{{"X-Vexarin-Webhook-Token", token.toStdString()}};
        const auto started = webhook.Post("/match_started", headers, R"({"match_id":")" + second.toStdString() + R"("})", "application/json");
        QVERIFY(started && started->status == 200);
        const auto ended = webhook.Post("/match_end", headers, matchEndBody(second), "application/json");
        QVERIFY2(ended && ended->status == 200, ended ? ended->body.c_str() : "no answer");
        const auto session = webhook.Post("/session_end", headers, R"({"reason":"dota_closed"})", "application/json");
        QVERIFY(session && session->status == 200);

        const QString counted = app.waitFor(QStringLiteral("\\[SessionEnd\\] Session ended with (\\d+) matches"), from);
        QVERIFY2(counted == QStringLiteral("1"), qPrintable(counted + QStringLiteral(" | ") + app.out().mid(from).right(5000)));
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /session$"), from).isNull(), qPrintable(app.out().right(4000)));
        QVERIFY2(app.waitVisible(QStringLiteral("session_match_") + second), qPrintable(app.out().right(4000)));
        // Still so once the old page is gone and the new one has settled.
        QVERIFY(!app.visible(QStringLiteral("session_match_") + played()));
        QVERIFY(!app.visible(QStringLiteral("session-empty")));
        QVERIFY(app.visible(QStringLiteral("session_match_") + second));
        QCOMPARE(app.all(QStringLiteral("\\[SessionEnd\\] Session ended with (\\d+) matches")), (QStringList{QStringLiteral("1"), QStringLiteral("1")}));
    }

    // A player who finished the tour without its session-summary stops: after a played session the
    // summary shows stops 15, 16 and 17, each with its card, and the last one ends the mini tour.
    void theSessionSummaryStopsEachShowACard() {
        App app({QStringLiteral("--signed-in"), QStringLiteral("--play"), QStringLiteral("--session-tour")});
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /session$")).isNull(), qPrintable(app.out().right(4000)));
        QVERIFY2(!app.waitFor(QStringLiteral("\\[TOUR\\] mini-tour started at stop 15")).isNull(), qPrintable(app.out().right(4000)));
        for (int stop = 15; stop <= 17; ++stop) {
            const QString shown = app.waitFor(QStringLiteral("\\[TOUR\\] (showing stop %1|stop %1 [^\\n]*passed)").arg(stop), 0, 20000);
            QVERIFY2(shown == QStringLiteral("showing stop %1").arg(stop), qPrintable(QStringLiteral("stop %1: ").arg(stop) + app.out().right(3000)));
            QVERIFY2(app.waitVisible(QStringLiteral("tour-tooltip-card")), qPrintable(app.out().right(3000)));
            const qsizetype from = app.mark();
            QCOMPARE(app.ask(QStringLiteral("click tour-primary"), QStringLiteral("click")), QStringLiteral("click tour-primary done"));
            const QString next = stop < 17 ? QStringLiteral("\\[TOUR\\] advanced to stop %1").arg(stop + 1)
                                           : QStringLiteral("\\[TOUR\\] mini-tour completed at stop 17");
            QVERIFY2(!app.waitFor(next, from, 10000).isNull(), qPrintable(app.out().right(3000)));
        }
        // The tour said nothing about an anchor it could not find: each stop had its highlight.
        QVERIFY2(!app.out().contains(QStringLiteral("its anchor is not on screen")), qPrintable(app.out().right(3000)));
        QVERIFY(!app.visible(QStringLiteral("tour-tooltip-card")));
        QCOMPARE(app.ask(QStringLiteral("route"), QStringLiteral("route")), QStringLiteral("route /session"));
    }
};
VEXARIN_TEST(SessionEndRoadTest)

#include "tst_e2e_session.moc"

