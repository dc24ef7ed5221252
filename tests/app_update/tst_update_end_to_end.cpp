// The full road of an application update with real processes: the driver checks, downloads and
// installs; the swap helper replaces the stand-in AppImage and starts it; the next run reports.
#include "app_update_world.h"
#include "test_registry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <signal.h>

using namespace app_update_test;

class UpdateEndToEndTest : public QObject {
    Q_OBJECT
    std::unique_ptr<World> m_world;
    QList<qint64> m_started;

    // The build's own driver, whoever started the test (CTest or a developer by hand).
    QString driver() const { return QStringLiteral(VEXARIN_BINARY_DIR "/tests/binary_update_driver"); }
    QString marker() const { return m_world->dir.filePath(QStringLiteral("marker")); }
    QString eventsFile() const { return m_world->dir.filePath(QStringLiteral("events.jsonl")); }

    int runDriver(const QString& version, const QString& mode) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DRIVER_MANIFEST_URL"), m_world->host.url(kManifestPath).toString());
        e.insert(QStringLiteral("DRIVER_KEY"), QString::fromLatin1(testKey()));
        e.insert(QStringLiteral("DRIVER_VERSION"), version);
        e.insert(QStringLiteral("DRIVER_STORE"), m_world->dir.filePath(QStringLiteral("driver-store")));
        e.insert(QStringLiteral("DRIVER_EVENTS"), eventsFile());
        e.insert(QStringLiteral("DRIVER_MODE"), mode);
        e.insert(QStringLiteral("APPIMAGE"), m_world->appImage());
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(driver(), {});
        if (!p.waitForStarted(10000)) {
            qWarning("cannot start %s: %s", qPrintable(driver()), qPrintable(p.errorString()));
            return -1;
        }
        m_started << p.processId();
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(5000);
            return -2;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
    }
    QList<QJsonObject> events() const {
        QList<QJsonObject> out;
        for (const QByteArray& line : readFile(eventsFile()).split('\n'))
            if (!line.isEmpty()) out << QJsonDocument::fromJson(line).object();
        return out;
    }
    QMap<QString, QString> markerValues() const {
        QMap<QString, QString> out;
        for (const QByteArray& line : readFile(marker()).split('\n')) {
            const int eq = line.indexOf('=');
            if (eq > 0) out.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        return out;
    }
    // The record is read and removed at the start of a run; a check run leaves the store closed.
    bool recordStored() const {
        auto store = SqliteBoxStore::open(m_world->dir.filePath(QStringLiteral("driver-store")));
        return store && store->contains(QStringLiteral("update_settings"), QString::fromLatin1(LocalBinaryUpdateStore::kPendingApply));
    }

private slots:
    void init() {
        // The build always makes the driver; a missing one is a fault to report, not a reason to skip.
        QVERIFY2(QFileInfo::exists(driver()), qPrintable(QStringLiteral("no update driver at ") + driver()));
        m_world = std::make_unique<World>();
        // The running build and the new one are both stand-ins that write the marker and end.
        QVERIFY(FakeReleaseHost::writeFakeAppImage(m_world->appImage(), marker(), QStringLiteral("1.4.2"), 0));
        const QString built = m_world->dir.filePath(QStringLiteral("new.AppImage"));
        QVERIFY(FakeReleaseHost::writeFakeAppImage(built, marker(), QStringLiteral("1.5.0"), 0));
        m_world->artifactBytes = readFile(built);
        m_world->serve();
    }
    void cleanup() {
        for (qint64 pid : std::exchange(m_started, {}))
            if (pid > 0) ::kill(pid_t(pid), SIGKILL);
        m_world.reset();
    }

    void installsSwapsAndReportsTheOutcome_data() {
        QTest::addColumn<QString>("nextRunVersion");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("new version runs") << "1.5.0" << "app_binary_update_applied";
        QTest::newRow("old version still runs") << "1.4.2" << "app_binary_update_failed";
    }
    void installsSwapsAndReportsTheOutcome() {
        QFETCH(QString, nextRunVersion);
        QFETCH(QString, outcome);
        QCOMPARE(runDriver(QStringLiteral("1.4.2"), QStringLiteral("update")), 0);
        QStringList names;
        for (const QJsonObject& e : events()) names << e.value("event").toString();
        QCOMPARE(names, (QStringList{"app_binary_update_available", "app_binary_update_downloaded"}));
        QVERIFY(recordStored());
        // The helper waits for the driver to end, moves the file into place and starts it.
        QVERIFY(QTest::qWaitFor([&] { return markerValues().value("version") == QLatin1String("1.5.0"); }, 20000));
        m_started << markerValues().value("pid").toLongLong();
        QCOMPARE(readFile(m_world->appImage()), m_world->artifactBytes);
        QVERIFY(QFileInfo(m_world->appImage()).isExecutable());
        const QString log = QString::fromUtf8(readFile(m_world->staging() + QStringLiteral("/apply-update.log")));
        QVERIFY2(!log.isEmpty(), "the helper wrote no log");

        QFile::remove(eventsFile());
        QCOMPARE(runDriver(nextRunVersion, QStringLiteral("check")), 0);
        const QList<QJsonObject> after = events();
        QVERIFY(!after.isEmpty());
        const QJsonObject first = after.first();
        QCOMPARE(first.value("event").toString(), outcome);
        QCOMPARE(first.value("from").toString(), QStringLiteral("1.4.2"));
        QCOMPARE(first.value("to").toString(), QStringLiteral("1.5.0"));
        QCOMPARE(first.contains("stage"), outcome == QLatin1String("app_binary_update_failed"));
        if (first.contains("stage")) QCOMPARE(first.value("stage").toString(), QStringLiteral("install"));
        QVERIFY(!first.contains("channel"));
        QVERIFY(!recordStored());
    }

    // A verified release that crashes at every start: the swap kept the build it replaced, and the
    // restart-loop guard puts that one back and starts it. A release that boots stably lets the
    // kept copy go.
    void aBrokenUpdateIsRolledBackByTheGuard_data() {
        QTest::addColumn<bool>("broken");
        QTest::newRow("crashes at every start") << true;
        QTest::newRow("boots stably") << false;
    }
    void aBrokenUpdateIsRolledBackByTheGuard() {
        QFETCH(bool, broken);
        const QByteArray oldBytes = readFile(m_world->appImage());
        QCOMPARE(runDriver(QStringLiteral("1.4.2"), QStringLiteral("update")), 0);
        QVERIFY(QTest::qWaitFor([&] { return markerValues().value("version") == QLatin1String("1.5.0"); }, 20000));
        m_started << markerValues().value("pid").toLongLong();
        const QString previous = m_world->staging() + QStringLiteral("/previous.AppImage");
        QCOMPARE(readFile(m_world->appImage()), m_world->artifactBytes);
        QCOMPARE(readFile(previous), oldBytes);
        QFile::remove(marker());

        if (!broken) {
            QCOMPARE(runDriver(QStringLiteral("1.5.0"), QStringLiteral("boot-stable")), 0);
            QVERIFY(!QFileInfo::exists(previous));
            QCOMPARE(readFile(m_world->appImage()), m_world->artifactBytes);
            return;
        }
        // Three starts within the loop window, each dead before it was stable.
        QCOMPARE(runDriver(QStringLiteral("1.5.0"), QStringLiteral("boot")), 1);
        QCOMPARE(runDriver(QStringLiteral("1.5.0"), QStringLiteral("boot")), 1);
        QCOMPARE(readFile(m_world->appImage()), m_world->artifactBytes);
        QCOMPARE(runDriver(QStringLiteral("1.5.0"), QStringLiteral("boot")), 0);
        QCOMPARE(readFile(m_world->appImage()), oldBytes);
        QVERIFY(!QFileInfo::exists(previous));
        QVERIFY(QTest::qWaitFor([&] { return markerValues().value("version") == QLatin1String("1.4.2"); }, 20000));
        m_started << markerValues().value("pid").toLongLong();
        // The build put back starts afresh: its next start is not a loop.
        QCOMPARE(runDriver(QStringLiteral("1.4.2"), QStringLiteral("boot-stable")), 0);
        QCOMPARE(readFile(m_world->appImage()), oldBytes);
    }
};

VEXARIN_TEST(UpdateEndToEndTest)
#include "tst_update_end_to_end.moc"
