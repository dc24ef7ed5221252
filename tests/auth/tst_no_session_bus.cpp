// Started in a session without a message bus, the app starts none of its own: nothing is left
// running after it exits (no dbus-daemon, no keyring daemon), and the keyring reports itself
// unavailable. The test runs itself again as a child on a throwaway X display with its own HOME,
// the way the app meets such a session; the child does what the app does with the bus.
#include "test_registry.h"

#include "auth_test_env.h"
#include "bus_processes.h"

#include "core/services/secure_store/secure_credential_store.h"
#include "core/utils/exception_text.h"
#include "core/utils/session_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QDirIterator>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {
const char* kChildEnv = "VEXARIN_NO_BUS_CHILD";

using Leftover = vexarin::test::BusProcess;

// Started on behalf of the child, which alone has this HOME.
QList<Leftover> busProcessesOf(const QString& home) { return vexarin::test::busProcessesWith("HOME=" + QFile::encodeName(home)); }
QString names(const QList<Leftover>& list) { return vexarin::test::busProcessNames(list); }
} // namespace

class NoSessionBusTest : public QObject {
    Q_OBJECT
private slots:
    void knownBus_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("runtimeBus");
        QTest::addColumn<bool>("known");
        QTest::newRow("address given") << "unix:path=/run/user/1000/bus" << false << true;
        QTest::newRow("standard socket") << "" << true << true;
        QTest::newRow("neither") << "" << false << false;
        QTest::newRow("blank address") << "  " << false << false;
    }
    void knownBus() {
        QFETCH(QString, address);
        QFETCH(bool, runtimeBus);
        QFETCH(bool, known);
        QTemporaryDir runtime;
        // A socket where the session's bus keeps its own.
        QLocalServer socket;
        if (runtimeBus) QVERIFY(socket.listen(runtime.filePath(QStringLiteral("bus"))));
        QCOMPARE(SessionBus::known(address, runtime.path()), known);
    }

    // What the child does: main()'s guard (unless the row leaves it out, to show what the test
    // catches), then the app's uses of the bus: the early connection and the keyring.
    void childUsesTheBus() {
        if (qEnvironmentVariableIsEmpty(kChildEnv)) QSKIP("runs only as the child of noProcessLeftWithoutASessionBus");
        const bool guarded = qEnvironmentVariable(kChildEnv) == QLatin1String("guarded");
        if (guarded) QVERIFY(SessionBus::preventAutolaunch());
        QCOMPARE(SessionBus::available(), false);
        const bool connected = QDBusConnection::sessionBus().isConnected();
        if (guarded) QVERIFY(!connected);
        PlatformSecureCredentialStore store(QStringLiteral("vexarin-no-bus-test"));
        const QString refused = authtest::errorOf([&store]() -> QCoro::Task<void> { co_await store.read(QStringLiteral("api_key")); });
        QVERIFY2(refused.contains(QLatin1String("no session bus")), qPrintable(refused));
    }

    void noProcessLeftWithoutASessionBus_data() {
        QTest::addColumn<bool>("guarded");
        QTest::newRow("the app's start-up") << true;
        // Without the guard the same child leaves a bus behind: the check below sees it.
        QTest::newRow("without the guard") << false;
    }
    void noProcessLeftWithoutASessionBus() {
        QFETCH(bool, guarded);
        if (!qEnvironmentVariableIsEmpty(kChildEnv)) QSKIP("the parent's check");
        for (const char* tool : {"Xvfb", "dbus-launch"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), "run scripts/install-deps");

        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // A display of its own, kept up after the child ends, as a desktop session would be.
        QProcess xvfb;
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")});
        QVERIFY(xvfb.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 30000);
        const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine()).trimmed();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("VEXARIN_TEST_KEYRING"), QStringLiteral("1"));
        env.insert(QString::fromLatin1(kChildEnv), guarded ? QStringLiteral("guarded") : QStringLiteral("unguarded"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-class"), QStringLiteral("NoSessionBusTest"), QStringLiteral("childUsesTheBus")});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForFinished(120000));  // a safety net: the child takes well under a second
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitCode() == 0, qPrintable(output));

        const QList<Leftover> left = busProcessesOf(home.path());
        // End what the unguarded child left, by pid, before the display goes.
        for (const Leftover& l : left) ::kill(pid_t(l.pid), SIGTERM);
        xvfb.terminate();
        xvfb.waitForFinished(30000);
        if (guarded) QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left running: ") + names(left)));
        else QVERIFY2(!left.isEmpty(), "the unguarded child started no bus: the check would not see one");
    }
};

VEXARIN_TEST(NoSessionBusTest)
#include "tst_no_session_bus.moc"
