// The real app's text log stays in memory: a start, a coach start and a quit leave no log file in
// the player's documents folder (the file is made only by the player's log export).
#include "test_registry.h"

#include "e2e_driver.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTest>

#include <csignal>

using namespace vexarin::test::e2e;

namespace {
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
}  // namespace

class LogFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aRunWritesNoLogFileUntilTheLogsAreExported() {
        Sandbox app({QStringLiteral("--signed-in")});
        QVERIFY2(!app.waitFor(QStringLiteral("\\[Sandbox\\] home: \\S+")).isNull(), qPrintable(app.out().right(3000)));
        const QString root = app.home();
        QVERIFY2(!app.waitFor(QStringLiteral("coach is up")).isNull(), qPrintable(app.out().right(3000)));
        // Lines have been logged all along (sign-in, the coach start); none went to a file.
        QVERIFY(app.out().contains(QStringLiteral("[Vexarin] Steam ID: ")));
        QCOMPARE(logFilesUnder(root), QStringList());
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/home/Documents")));

        app.signal(SIGTERM);
        QVERIFY(app.finish(kQuitMs));
        QCOMPARE(app.process().exitCode(), 0);
        QCOMPARE(logFilesUnder(root), QStringList());
    }
};
VEXARIN_TEST(LogFileTest)
#include "tst_e2e_logs.moc"
