// The sandbox in a desktop session that has no message bus: on a display, signed in, with its coach
// up, it starts no bus of its own (one started for it would outlive the run), and the coach it
// supervises runs with every signal at its default, not with the sandbox's own hold on Ctrl+C.
#include "test_registry.h"

#include "bus_processes.h"
#include "e2e_driver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <csignal>

using namespace vexarin::test::e2e;

namespace {
// One line of /proc/<pid>/status that holds a signal set ("SigBlk:\t0000000000010002").
quint64 signalSet(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return ~quint64(0);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':')) return line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
    return ~quint64(0);
}
quint64 bit(int sig) { return quint64(1) << (sig - 1); }
}  // namespace

class SandboxSessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noBusLeftAndTheCoachHasDefaultSignals() {
        XServer x(QSize(1280, 800));
        QVERIFY2(x.start(), "Xvfb could not be started (scripts/install-deps installs it)");
        // The session's runtime folder, without the bus socket a desktop would have put there.
        QTemporaryDir runtime;
        const QString mark = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QList<vexarin::test::BusProcess> left;
        {
            Sandbox app({QStringLiteral("--signed-in")},
                        {.env = {{QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()}, {QStringLiteral("VEXARIN_E2E_SESSION_MARK"), mark}},
                         .unset = {QStringLiteral("DBUS_SESSION_BUS_ADDRESS")},
                         .display = x.display(),
                         .keep = false});
            const QString pid = app.waitFor(QStringLiteral("coach is up \\(pid (\\d+)\\)"));
            QVERIFY2(!pid.isEmpty(), qPrintable(app.out().right(3000)));
            QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /performance-profile$")).isNull(), qPrintable(app.out().right(3000)));
            const qint64 coach = pid.toLongLong();
            QCOMPARE(signalSet(coach, "SigBlk"), quint64(0));
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
                QVERIFY2(!(signalSet(coach, "SigIgn") & bit(sig)), qPrintable(QStringLiteral("the coach ignores signal %1").arg(sig)));

            app.signal(SIGTERM);
            QVERIFY2(app.finish(), qPrintable(app.out().right(3000)));
            left = vexarin::test::busProcessesWith("VEXARIN_E2E_SESSION_MARK=" + mark.toLatin1());
        }
        for (const vexarin::test::BusProcess& p : left) ::kill(pid_t(p.pid), SIGKILL);
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left running: ") + vexarin::test::busProcessNames(left)));
    }
};

VEXARIN_TEST(SandboxSessionTest)
#include "tst_e2e_sandbox_session.moc"
