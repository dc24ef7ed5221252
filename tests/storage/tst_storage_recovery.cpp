#include "test_registry.h"

#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/storage_reset_notice.h"

#include "storage_fixture.h"

#include "core/services/storage/storage_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QFile>
#include <QTest>

class StorageRecoveryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { m_env = std::make_unique<TempAppSupport>(); }
    void cleanup() { m_env.reset(); }

    // A damaged database file does not stop start-up: it is kept aside, a fresh store opens, and
    // the event is logged and reported.
    void damagedFileIsMovedAsideAndAFreshStoreOpens_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("damaged pages") << "pages";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("empty (0 bytes)") << "empty";
    }
    void damagedFileIsMovedAsideAndAFreshStoreOpens() {
        QFETCH(QString, damage);
        const QString file = m_env->databaseFile();
        if (damage == "garbage" || damage == "empty") {
            QVERIFY(m_env->ensure());
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (damage == "garbage")
                for (int i = 0; i < 512; ++i) f.write("this is not a store file. ");
        } else if (damage == "truncated") {
            {
                StorageService earlier;
                earlier.init();
                for (int i = 0; i < 400; ++i)
                    earlier.cacheString(QStringLiteral("game_analysis_%1").arg(i), QString(300, QLatin1Char('x')));
            }
            QFile f(file);
            QVERIFY(f.size() > 4096 * 8);
            QVERIFY(f.resize(f.size() / 2 + 100));
        } else {
            {
                StorageService earlier;
                earlier.init();
                for (int i = 0; i < 400; ++i)
                    earlier.cacheString(QStringLiteral("game_analysis_%1").arg(i), QString(300, QLatin1Char('x')));
            } // closing the last connection folds the log into the file
            QVERIFY(!QFile::exists(file + QStringLiteral("-wal")) || QFileInfo(file + QStringLiteral("-wal")).size() == 0);
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 4096 * 8);
            f.seek(4096); // page 2 onwards: the table's b-tree
            f.write(QByteArray(4096 * 4, '\xA5'));
        }
        QFile original(file);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray damagedBytes = original.readAll();
        original.close();

        ManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(18, 5, 9), Qt::UTC));
        ConsoleCapture console;
        ReportCollector reports;
        StorageService storage;
        storage.init();

        QVERIFY(storage.initialized());
        const QString aside = m_env->appSupport() + QStringLiteral("/vexarin_store.db.damaged-20260301-180509");
        QCOMPARE(storage.movedAsideDatabasePath(), aside);
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damagedBytes);
        QVERIFY(console.contains(QStringLiteral("[Storage] the store file was damaged")));
        QVERIFY(console.contains(aside));
        QCOMPARE(reports.reports().size(), 1);
        QCOMPARE(reports.reports().first().reason, QStringLiteral("Storage Error - StorageService.init"));

        // The fresh store is empty and works, and the next start opens it as it is.
        QCOMPARE(storage.getCachedString(QStringLiteral("game_analysis_1")), std::nullopt);
        storage.cacheString(QStringLiteral("posthog_distinct_id"), QStringLiteral("1772388309000_7"));
        StorageService next;
        next.init();
        QVERIFY(next.movedAsideDatabasePath().isEmpty());
        QCOMPARE(next.getCachedString(QStringLiteral("posthog_distinct_id")), std::optional<QString>("1772388309000_7"));
        QCOMPARE(reports.reports().size(), 1);
    }

    // The player is told once, inside the window, what was reset and where the old file is.
    void resetStoreIsToldOnceInTheWindow_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray(4096, 'g');
        QTest::newRow("empty (0 bytes)") << QByteArray();
    }
    void resetStoreIsToldOnceInTheWindow() {
        QFETCH(QByteArray, content);
        QVERIFY(m_env->ensure());
        QFile f(m_env->databaseFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        ReportCollector reports;
        StorageService storage;
        storage.init();
        const QString aside = storage.movedAsideDatabasePath();
        QVERIFY(!aside.isEmpty());
        QCOMPARE(reports.reports().size(), 1);
        QWidget window;
        window.resize(1440, 900);
        window.show();
        QVERIFY(StorageResetNotice::showIfReset(&window, aside));
        OverlayHost* host = OverlayHost::of(&window);
        const QString shown = host->currentSnackText();
        QVERIFY2(shown.contains(aside), qPrintable(shown));
        for (const char* what : {"sign in", "agreement", "GSI set-up", "settings"})
            QVERIFY2(shown.contains(QLatin1String(what)), what);
        // Once: a second call for the same file shows nothing more.
        QVERIFY(!StorageResetNotice::showIfReset(&window, aside));
        QCOMPARE(host->queuedSnackCount(), 0);
        // A sound store says nothing.
        StorageService next;
        next.init();
        QVERIFY(!StorageResetNotice::showIfReset(&window, next.movedAsideDatabasePath()));
    }

    // A store that cannot be reached at all (not a damaged file) is not moved or replaced.
    void unreachableStoreFailsInit() {
        QVERIFY(m_env->ensure());
        QVERIFY(QDir().mkpath(m_env->databaseFile())); // a directory where the file should be
        StorageService storage;
        QVERIFY_THROWS_EXCEPTION(StorageError, storage.init());
        QVERIFY(!storage.initialized());
        QVERIFY(QFileInfo(m_env->databaseFile()).isDir());
    }

private:
    std::unique_ptr<TempAppSupport> m_env;
};

VEXARIN_TEST(StorageRecoveryTest)
#include "tst_storage_recovery.moc"
