/*
 * Checks on a real X server that minimising a window moves PerfMonitor to the hidden phase. The
 * binary plays two roles, told apart by one environment variable: PerfXvfbTest starts Xvfb, then
 * runs the same binary again with the variable set and only PerfXvfbChild selected, and that inner
 * run shows, minimises and restores a window. The outer run judges the inner one by its exit code
 * and printed output, as the two are separate processes.
 */
#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/services/performance/perf_monitor.h"
#include "ui/adapters/lifecycle_bridge.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

namespace {
const char* kChildFlag = "VEXARIN_PERF_XVFB_CHILD";
}

// Runs inside this test binary again, on a private X server (see PerfXvfbTest); skipped otherwise.
class PerfXvfbChild : public QObject {
    Q_OBJECT
private slots:
    void minimisingTurnsThePhaseHidden() {
        if (qEnvironmentVariableIsEmpty(kChildFlag)) QSKIP("runs only on the private X server of PerfXvfbTest");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        installLifecycleBridge();
        PerfMonitor& m = PerfMonitor::instance();
        m.resetForTest();
        m.start();
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The phase has to differ from hidden first, or the wait after minimising would pass
        // without any change.
        QVERIFY(m.phase() != PerfPhase::hidden);
        window.showMinimized();
        QTRY_COMPARE(m.phase(), PerfPhase::hidden);
        QCOMPARE(m.tickPeriodMs(), 5000);
        window.showNormal();
        QTRY_VERIFY(m.phase() != PerfPhase::hidden);
        QCoro::waitFor(m.shutdown());
    }
};

class PerfXvfbTest : public QObject {
    Q_OBJECT
private slots:
    void minimisedWindowOnARealXServer() {
        if (!qEnvironmentVariableIsEmpty(kChildFlag)) QSKIP("the child run");
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) QSKIP("Xvfb is not installed (scripts/install-deps installs it)");
        QProcess server;
        // -displayfd 1: the server picks a free display and writes its number to stdout.
        server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24")});
        QVERIFY(server.waitForStarted());
        QByteArray display;
        // The macro evaluates this expression repeatedly and each read empties the buffer, so +=
        // keeps the earlier pieces. The newline proves the number is complete: "99\n" becomes
        // DISPLAY ":99".
        QTRY_VERIFY_WITH_TIMEOUT((display += server.readAllStandardOutput()).contains('\n'), 15000);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display.trimmed()));
        env.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-class"), QStringLiteral("PerfXvfbChild")});
        QVERIFY(child.waitForStarted());
        const bool finished = child.waitForFinished(60000);
        const QString out = QString::fromUtf8(child.readAll());
        // The server is ended before the checks, because a failing QVERIFY2 returns from the
        // function at once.
        server.terminate();
        if (!server.waitForFinished(5000)) server.kill();
        QVERIFY2(finished, qPrintable(out));
        QVERIFY2(child.exitCode() == 0, qPrintable(out));
        // A skipped test also exits with 0, so the PASS line is what shows that the child's test
        // really ran.
        QVERIFY2(out.contains(QStringLiteral("PASS   : PerfXvfbChild::minimisingTurnsThePhaseHidden()")), qPrintable(out));
    }
};

VEXARIN_TEST(PerfXvfbChild)
VEXARIN_TEST(PerfXvfbTest)

#include "tst_perf_xvfb.moc"
