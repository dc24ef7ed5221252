/*
 * Gives a test a live coach child process, or a coach port with no listener, by swapping
 * process-wide coach settings and restoring them on destruction. The constructor starts the child,
 * waits until its port accepts a connection, and then points the port, the expected pid and the
 * local auth at it. As these settings are shared, overlapping instances must end in reverse order
 * of creation.
 */
#pragma once
// The fake coach as a real child process on a free loopback port, with the launch token the app's
// coach client sends; the coach port points at it while this is alive.
//
//     FakeCoachProcess coach({{"FAKE_COACH_CALLOUT_CATALOG", path}});
//     co_await CoachHttpClient::instance().get(coachUrl("/callout_catalog"), 3000);
#include "core/services/coach/coach_listener_check.h"
#include "core/services/coach/coach_local_auth.h"
#include "core/services/coach/coach_ports.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

inline int freeLoopbackPort() {
    QTcpServer probe;
    // Port 0 lets the system pick; the probe closes on return, so the port is free but not
    // reserved.
    if (!probe.listen(QHostAddress::LocalHost, 0)) qFatal("no loopback port");
    return probe.serverPort();
}

class FakeCoachProcess {
public:
    explicit FakeCoachProcess(const QMap<QString, QString>& behaviour = {}) : m_port(freeLoopbackPort()) {
        const QString token = CoachLaunchAuth::generateLaunchToken();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXARIN_COACH_HTTP_PORT"), QString::number(m_port));
        env.insert(QStringLiteral("VEXARIN_COACH_CONTROL_TOKEN"), token);
        env.insert(QStringLiteral("VEXARIN_RUNTIME_DIR"), m_runtime.path());
        // Inserted last, so a test's entry replaces a fixed one of the same name.
        for (auto it = behaviour.begin(); it != behaviour.end(); ++it) env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VEXARIN_BINARY_DIR "/tests/fake_coach"), {});
        if (!m_process.waitForStarted(10000)) qFatal("fake coach did not start");
        QDeadlineTimer deadline(10000);
        // A started process may not listen yet, so the connection is retried, each try waiting up
        // to 200 ms, for about 10 seconds.
        for (;;) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            if (probe.waitForConnected(200)) break;
            if (deadline.hasExpired()) qFatal("fake coach did not listen");
        }
        m_previousPort = CoachPorts::coachHttp;
        m_previousPid = CoachListenerCheck::expectedCoachPid();
        CoachListenerCheck::setExpectedCoachPid(m_process.processId());
        CoachPorts::coachHttp = m_port;
        // The child was given the first token; the second is generated here and not passed to it.
        CoachLocalAuth::instance().resetForSpawn(CoachLaunchAuth(token, CoachLaunchAuth::generateLaunchToken(), std::nullopt),
                                                 WebhookTokenPolicy::requiredFromStart);
    }
    ~FakeCoachProcess() {
        m_process.kill();
        m_process.waitForFinished(5000);
        CoachPorts::coachHttp = m_previousPort;
        CoachListenerCheck::setExpectedCoachPid(m_previousPid);
        CoachLocalAuth::instance().resetForTest();
    }
    int port() const { return m_port; }

private:
    int m_port;
    int m_previousPort = CoachPorts::defaultCoachHttp;
    qint64 m_previousPid = 0;
    // Declared before the process and so destroyed after it: the directory outlives the child that
    // was given its path.
    QTemporaryDir m_runtime;
    QProcess m_process;
};

// The coach port on a loopback port nobody listens on while alive.
class NoCoach {
public:
    NoCoach() : m_previous(CoachPorts::coachHttp) { CoachPorts::coachHttp = freeLoopbackPort(); }
    ~NoCoach() { CoachPorts::coachHttp = m_previous; }

private:
    int m_previous;
};
