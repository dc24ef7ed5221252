// The real app's text log stays in memory: a start, a coach start and a quit leave no log file in
// the player's documents folder (the file is made only by the player's log export).
#include "test_registry.h"

#include "child_process.h"
#include "sandbox_child.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <unistd.h>

using vexarin::test::freePortBlock;

namespace {
const QString kSandbox = QStringLiteral(VEXARIN_BINARY_DIR "/tools/sandbox");


// Every file of a "vexarin_logs" folder anywhere below `dir` (the coach's own backend log lives in
// the data folder and is not one of them).
QStringList logFilesUnder(const QString& dir) {
    QStringList out;
    for (QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/vexarin_logs/"))) out << path;
    }
    return out;
}

// Ends the sandbox by its own quit path when a check fails before the test's own quit.
struct QuitOnExit {
    QProcess& app;
    ~QuitOnExit() {
        if (app.state() == QProcess::NotRunning) return;
        if (const qint64 pid = app.processId(); pid > 0) ::kill(pid_t(pid), SIGTERM);
        if (!app.waitForFinished(30000)) app.kill();
    }
};
}  // namespace

class LogFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aRunWritesNoLogFileUntilTheLogsAreExported() {
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        vexarin::test::endWithThisProcess(app);
        app.start(kSandbox, {QStringLiteral("--signed-in"), QStringLiteral("--control"), QStringLiteral("--keep"), QStringLiteral("--ports"),
                             QString::number(freePortBlock())});
        QuitOnExit quit{app};
        QString out;
        // Safety net only: the wait ends as soon as the line is printed.
        const auto waitFor = [&](const QString& pattern) {
            const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
            QElapsedTimer t;
            t.start();
            while (!re.match(out).hasMatch()) {
                if (t.elapsed() > 60000 || app.state() == QProcess::NotRunning) return false;
                if (app.waitForReadyRead(1000)) out += QString::fromUtf8(app.readAll());
            }
            return true;
        };
        QVERIFY2(waitFor(QStringLiteral("\\[Sandbox\\] home: \\S+")), qPrintable(out.right(3000)));
        const QString root = QRegularExpression(QStringLiteral("\\[Sandbox\\] home: (\\S+)")).match(out).captured(1);
        QVERIFY2(waitFor(QStringLiteral("coach is up")), qPrintable(out.right(3000)));
        // Lines have been logged all along (sign-in, the coach start); none went to a file.
        QVERIFY(out.contains(QStringLiteral("[Vexarin] Steam ID: ")));
        QCOMPARE(logFilesUnder(root), QStringList());
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/home/Documents")));

        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(30000));
        out += QString::fromUtf8(app.readAll());
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(logFilesUnder(root), QStringList());
        if (root.contains(QLatin1String("sandbox"))) QDir(root).removeRecursively();
    }
};
VEXARIN_TEST(LogFileTest)
#include "tst_e2e_logs.moc"

