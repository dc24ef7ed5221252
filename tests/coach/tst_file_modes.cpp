// Every file the app writes under its data and runtime folders is the player's alone from its first
// byte: the writers run over fresh folders, then each path found is held to its row of the table.
#include "coach_fixture.h"
#include "test_registry.h"

#include "core/services/app_error_log.h"
#include "core/services/coach/coach_lifecycle.h"
#include "core/services/deep_link_channel.h"
#include "core/services/performance/perf_session_log.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/app_paths.h"
#include "core/utils/console_log.h"
#include "core/json/json_read.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>
#include <sys/types.h>

namespace {
struct ModeRow {
    const char* pattern;  // matched against the path below the folder, "/" separated
    int mode;             // -1: written by the coach, not by the app
};
// First match wins.
const ModeRow kModes[] = {
    {"^fake_coach_.*$", -1},                                         // the stand-in coach's own records
    {"^(session|heartbeat|coach_control)\\.json$", -1},              // written by the coach itself
    {"^deeplink\\.sock$", 0700},                                     // a socket: only its owner connects
    {"^Vexarin$", 0700},
    {".*/$", 0700},                                                  // every folder
    {".*", 0600},                                                    // every file
};

int expectedMode(const QString& relative) {
    for (const ModeRow& row : kModes)
        if (QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(row.pattern))).match(relative).hasMatch())
            return row.mode;
    return 0600;
}

// Runs the writers whose files are checked: the store and its lock, the start-up error log and
// the coach lifecycle log, the coach's backend log and runtime folder, the performance trail and
// the deep-link socket.
QCoro::Task<void> exerciseWriters(StorageService& storage, PerfSessionLog& perf) {
    storage.init();
    storage.cacheString(QStringLiteral("game_analysis_1"), QStringLiteral("{}"));
    storage.setGsiAuthToken(QStringLiteral("gsi-token-for-the-mode-test"));
    appendAppErrorLog(QStringLiteral("mode test"), QStringLiteral("trace"));
    CoachLifecycleLog::instance().record(QStringLiteral("mode test"));
    CoachLifecycleLog::instance().flush();
    co_await perf.append(jr::parseJsonText(R"({"ts":1,"fps":60})"));
    co_await VexarinBackendService::instance().startBackend();
    co_await VexarinBackendService::instance().stopBackend();
}
}  // namespace

class FileModesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void everyFileIsPrivateFromItsFirstByte() {
        CoachFixture fx;
        // Anything the writers miss shows up as readable, whatever the test runner's umask.
        const mode_t previousUmask = ::umask(0);
        const auto restoreUmask = qScopeGuard([previousUmask] { ::umask(previousUmask); });

        const QString data = AppPaths::appSupportDir();
        PerfSessionLog perf(data);
        DeepLinkServer links;
        StorageService storage;
        QCoro::waitFor(exerciseWriters(storage, perf));
        QVERIFY(links.listen());

        QStringList checked;
        QStringList wrong;
        for (const QString& root : {data, fx.runtimeDir()}) {
            QVERIFY2(QFileInfo(root).isDir(), qPrintable(root));
            QStringList paths{root};
            QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext()) paths << it.next();
            for (const QString& path : paths) {
                struct stat st {};
                QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
                QString relative = path == root ? QFileInfo(root).fileName() : path.mid(root.size() + 1);
                if (S_ISDIR(st.st_mode) && path != root) relative += QLatin1Char('/');
                const int want = path == root ? 0700 : expectedMode(relative);
                if (want < 0) continue;
                checked << relative;
                if (int(st.st_mode & 0777) != want)
                    wrong << QStringLiteral("%1: %2 (want %3)").arg(relative).arg(st.st_mode & 0777, 4, 8, QLatin1Char('0')).arg(want, 4, 8, QLatin1Char('0'));
            }
        }
        // The files the issue is about are among those checked.
        for (const char* name : {"vexarin_store.db", "vexarin_store.db-wal", "vexarin_store.db-shm", "vexarin.lock",
                                 "app_errors.log", "vexarin_backend.log", "perf_session.jsonl", "deeplink.sock"})
            QVERIFY2(checked.contains(QLatin1String(name)), name);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }
};

VEXARIN_TEST(FileModesTest)
#include "tst_file_modes.moc"
