// The storage behaviours that need a second real process: the single-instance lock and a writer
// killed with SIGKILL in the middle of a burst of writes.
//
// The child is this test executable itself, started with VEXARIN_STORAGE_CHILD=<role>: the role
// class below is registered only then, so the child runs the real StorageService code.
#include "test_registry.h"

#include "storage_fixture.h"

#include "core/services/storage/instance_lock.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/detached.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const kRoleVariable = "VEXARIN_STORAGE_CHILD";
const char* const kProbeLockVariable = "VEXARIN_STORAGE_PROBE_LOCK";
// Each entry is committed with a full sync: far more than the exit takes.
constexpr int kLateWrites = 300;

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Whether any descriptor of this process refers to the file.
bool holdsDescriptorTo(const QString& path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target) return true;
    }
    return false;
}

} // namespace

// Runs in the child process only.
class StorageChildRole : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void run() {
        const QByteArray role = qgetenv(kRoleVariable);
        if (role == "lock-holder") {
            StorageService storage;
            storage.init();
            say(QStringLiteral("ready"));
            while (std::fgetc(stdin) != EOF) {
            } // hold the lock until the parent closes our stdin or kills us
            std::_Exit(0);
        }
        if (role == "writer") {
            StorageService storage;
            storage.init();
            const StorageBox box = storage.coachUpdaterBox();
            say(QStringLiteral("ready"));
            for (qint64 i = 0;; ++i) {
                const QString n = QString::number(i);
                box.transaction([&] {
                    box.put("value_" + n, Json(i));
                    box.put("pair_" + n, Json::array({i, "second half of one change"}));
                });
                storage.cacheString("burst_" + n, n);
                say("committed " + n);
            }
        }
        if (role == "late-writes") {
            // As the app's own: a store that lives to the end of the process, with a burst of cache
            // entries still on the writer thread when the run ends. The process then ends the way the
            // app does, through the application object's destruction and Qt's own clean-up.
            auto* storage = new StorageService;
            storage->init();
            for (int i = 0; i < kLateWrites; ++i) {
                const QByteArray n = QByteArray::number(i);
                detached(storage->cacheStringOffThread(QStringLiteral("late_") + QString::fromLatin1(n), [n] { return n; }));
            }
            say(QStringLiteral("queued"));
            storage->endOffThreadWrites();
            say(QStringLiteral("writer ended"));
            // One that comes later still (a reply landing as the application object goes) is
            // written on this thread, at once.
            detached(storage->cacheStringOffThread(QStringLiteral("after_end"), [] { return QByteArray("late"); }));
            // The tasks that waited for the entries hear of them and end, so nothing of them is left.
            QCoreApplication::sendPostedEvents();
            return;
        }
        if (role == "fd-probe") {
            const QString lockPath = qEnvironmentVariable(kProbeLockVariable);
            say(holdsDescriptorTo(lockPath) ? QStringLiteral("descriptor inherited") : QStringLiteral("descriptor not inherited"));
            try {
                InstanceLock::acquire(QFileInfo(lockPath).absolutePath());
                say(QStringLiteral("lock acquired"));
            } catch (const StorageLockException& e) {
                say(QStringLiteral("lock refused: ") + e.toString());
            }
            std::_Exit(0);
        }
        QFAIL("unknown child role");
    }
};

static const bool g_childRoleRegistered = [] {
    if (qEnvironmentVariableIsSet(kRoleVariable))
        vexarin::test::registry().push_back({"StorageChildRole", [] { return std::make_unique<StorageChildRole>(); }});
    return true;
}();

class StorageProcessTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { m_env = std::make_unique<TempAppSupport>(); }
    void cleanup() {
        if (m_child) {
            m_child->kill();
            m_child->waitForFinished(10000);
            m_child.reset();
        }
        m_env.reset();
    }

    void heldLockRefusesInitUntilTheHolderDies() {
        startChild("lock-holder");
        QVERIFY(waitForLine("ready").has_value());

        StorageService second;
        try {
            second.init();
            QFAIL("init took a lock held by another process");
        } catch (const StorageLockException& e) {
            QCOMPARE(e.box(), QStringLiteral("vexarin.lock"));
            QCOMPARE(e.attempts(), 1);
            QVERIFY(e.cause().osError() == EAGAIN || e.cause().osError() == EACCES);
            QCOMPARE(e.toString(), QStringLiteral("StorageLockException(box=vexarin.lock, attempts=1, errno=%1)").arg(*e.cause().osError()));
        }
        QVERIFY(!second.initialized());
        QVERIFY(second.databasePath().isEmpty());
        QVERIFY_THROWS_EXCEPTION(StorageNotOpenError, second.updateGuardBox());

        // A holder that crashes releases the lock with its process.
        m_child->kill();
        QVERIFY(m_child->waitForFinished(10000));
        second.init();
        QVERIFY(second.initialized());
        second.setTelemetrySelected(true);
        QVERIFY(second.getTelemetrySelected());
    }

    void lockIsNotInheritedByChildProcesses() {
        StorageService holder;
        holder.init();
        const QString lockPath = m_env->appSupport() + QStringLiteral("/vexarin.lock");
        QVERIFY(InstanceLock::isHeld(m_env->appSupport()));
        {
            // A second opening in this process must not touch the file: closing any descriptor of
            // it would silently drop the process's lock.
            StorageService again;
            again.init();
        }
        startChild("fd-probe", {{kProbeLockVariable, lockPath}});
        QCOMPARE(waitForLine("descriptor").value_or(QString()), QStringLiteral("descriptor not inherited"));
        const QString verdict = waitForLine("lock").value_or(QString());
        QVERIFY2(verdict.startsWith(QStringLiteral("lock refused: StorageLockException(box=vexarin.lock, attempts=1, errno=")),
                 qPrintable(verdict));
        QVERIFY(m_child->waitForFinished(10000));
    }

    void killDuringWriteBurstLosesNoCommittedValue() {
        startChild("writer");
        QVERIFY(waitForLine("ready").has_value());
        qint64 lastCommitted = -1;
        while (lastCommitted < 150) {
            const std::optional<QString> line = waitForLine("committed ");
            QVERIFY2(line.has_value(), "the writer stopped writing");
            lastCommitted = line->mid(10).toLongLong();
        }
        m_child->kill(); // SIGKILL, mid-burst
        QVERIFY(m_child->waitForFinished(10000));
        QCOMPARE(m_child->exitStatus(), QProcess::CrashExit);

        ReportCollector reports;
        StorageService next;
        next.init();
        QVERIFY2(next.movedAsideDatabasePath().isEmpty(), "the store left behind was treated as damaged");
        QVERIFY(reports.reports().isEmpty());
        const StorageBox box = next.coachUpdaterBox();
        for (qint64 i = 0; i <= lastCommitted; ++i) {
            const QString n = QString::number(i);
            const std::optional<Json> value = box.get("value_" + n);
            QVERIFY2(value && value->is_number_integer() && value->get<qint64>() == i, qPrintable("lost value_" + n));
            QCOMPARE(next.getCachedString("burst_" + n), std::optional<QString>(n));
        }
        // Every change of two keys is there whole or not at all, also the one the kill interrupted.
        const QStringList keys = box.keys();
        for (const QString& key : keys) {
            if (!key.startsWith(QStringLiteral("value_"))) continue;
            QVERIFY2(keys.contains("pair_" + key.mid(6)), qPrintable("half a change: " + key));
        }
        QCOMPARE(keys.size() % 2, 0);
    }

    // Cache entries still on the store's writer thread when the run ends all land, and the process
    // ends cleanly: the writer's connection is closed on its own thread before Qt's clean-up of the
    // SQL connections would close it from the UI thread under a write still using it.
    void entriesQueuedAtTheEndLandBeforeTheProcessEnds() {
        startChild("late-writes");
        QVERIFY(waitForLine("queued").has_value());
        QVERIFY(m_child->waitForFinished(60000));
        const QByteArray errors = m_child->readAllStandardError();
        QVERIFY2(m_child->exitStatus() == QProcess::NormalExit && m_child->exitCode() == 0, errors.right(3000).constData());
        QVERIFY2(m_child->readAllStandardOutput().contains("writer ended"), errors.right(3000).constData());
        for (int i = 0; i < kLateWrites; ++i)
            QCOMPARE(readRawValue(m_env->databaseFile(), QStringLiteral("cache_box"), QStringLiteral("late_%1").arg(i)), QStringLiteral("\"%1\"").arg(i));
        QCOMPARE(readRawValue(m_env->databaseFile(), QStringLiteral("cache_box"), QStringLiteral("after_end")), QStringLiteral("\"late\""));
    }

private:
    void startChild(const QByteArray& role, const QList<QPair<const char*, QString>>& extra = {}) {
        m_child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kRoleVariable), QString::fromLatin1(role));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_env->base());
        for (const auto& [name, value] : extra) env.insert(QString::fromLatin1(name), value);
        m_child->setProcessEnvironment(env);
        m_child->setProcessChannelMode(QProcess::SeparateChannels);
        m_child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("-class"), QStringLiteral("StorageChildRole")});
        QVERIFY2(m_child->waitForStarted(10000), qPrintable(m_child->errorString()));
    }

    // The next stdout line of the child that starts with `prefix`; none when the child ends first.
    std::optional<QString> waitForLine(const char* prefix) {
        for (;;) {
            while (m_child->canReadLine()) {
                const QString line = QString::fromUtf8(m_child->readLine()).trimmed();
                if (line.startsWith(QLatin1String(prefix))) return line;
            }
            if (m_child->state() == QProcess::NotRunning || !m_child->waitForReadyRead(20000)) {
                if (m_child->canReadLine()) continue;
                qWarning("child stderr: %s", m_child->readAllStandardError().constData());
                return std::nullopt;
            }
        }
    }

    std::unique_ptr<TempAppSupport> m_env;
    std::unique_ptr<QProcess> m_child;
};

VEXARIN_TEST(StorageProcessTest)
#include "tst_storage_process.moc"
