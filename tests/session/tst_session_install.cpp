// The coach's first install as the coached session shows it: the download's progress fields after
// sign-in, and a failed upgrade that keeps the installed coach.
#include "session_env.h"
#include "test_registry.h"

#include "../coach/coach_bundle_zip.h"
#include "core/services/coach/coach_install.h"
#include "fake_coach_manifest_source.h"
#include "fake_release_host.h"

#include <QFileInfo>
#include <QTest>

using namespace coach_zip;

namespace {
// The coach install tree of the session world, with the release host and the updater's manifest.
struct InstallSource {
    FakeReleaseHost host;
    std::shared_ptr<FakeCoachManifestSource> manifest = std::make_shared<FakeCoachManifestSource>();
    // Key shared by the host's artifact and the manifest's URL. It stays the same whichever
    // version is offered: the failed upgrade offers 1.8.1 under this name.
    const QString bundlePath = QStringLiteral("/coach/vexarin-coach-linux-1.8.0.zip");

    // Needs a live SessionEnv, which the tests declare first so that it also outlives this object.
    // The reset comes before the assignments so that it can't undo them.
    explicit InstallSource(SessionEnv& env) {
        host.start();
        CoachInstallTree& tree = CoachInstallTree::instance();
        tree.resetForTest();
        // Shared with the tree, so a later offer() changes what the tree reads without wiring it
        // again.
        tree.manifestSource = manifest;
        tree.appVersion = [] { return QStringLiteral("2.0.0+7"); };
        wireCoachInstall(VexarinBackendService::instance());
        Q_UNUSED(env);
    }
    ~InstallSource() {
        host.releaseStalls();
        CoachInstallTree::instance().resetForTest();
    }
    // Builds a real bundle zip in dir, serves its bytes and points the manifest's channel at them.
    void offer(const QString& version, const QString& dir, bool damaged = false) {
        const QString zip = dir + QStringLiteral("/made.zip");
        // Ends the whole run: a QVERIFY here would only return from this helper and let the test
        // go on without a bundle.
        if (!writeZip(zip, coachBundle(version))) qFatal("cannot write the bundle");
        const QByteArray bytes = readAll(zip);
        host.setArtifact(bundlePath, bytes, QStringLiteral("\"b1\""));
        // A damaged offer changes only the announced hash. The served bytes and the announced size
        // still agree, so it takes hashing the download to notice.
        const QString sha = damaged ? QString(64, QLatin1Char('0')) : sha256Hex(bytes);
        manifest->channel = FakeCoachManifestSource::entry(version, host.url(bundlePath).toString(), sha, bytes.size());
    }
    static QString executable() { return CoachInstallTree::instance().coachExecutable(); }
    // True only when all bytes were accepted and the permissions were set. Owner execute is
    // included because the coach executable is planted through here too.
    static bool write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size()
            && f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};
}  // namespace

class SessionInstallTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { setConsoleEcho(false); }
    void cleanup() { setConsoleEcho(true); }

    void firstInstallShowsItsProgress() {
        SessionEnv env;
        InstallSource source(env);
        source.offer(QStringLiteral("1.8.0"), env.coach.root());
        GoalSettingProvider goals(env.services());
        QList<QPair<double, QString>> progress;
        QStringList statuses;
        // Records a value only when it differs from the last one recorded, so a signal about
        // another field adds no duplicate and each list reads as a sequence of steps.
        connect(&goals, &GoalSettingProvider::changed, this, [&] {
            const QPair<double, QString> now{goals.coachDownloadProgress(), goals.coachDownloadStatus()};
            if (progress.isEmpty() || progress.last() != now) progress << now;
            if (statuses.isEmpty() || statuses.last() != goals.statusMessage()) statuses << goals.statusMessage();
        });
        QVERIFY(startSession(goals));
        QVERIFY(QFileInfo::exists(InstallSource::executable()));

        // Five steps at least: the start at 0.0, a download text, 0.75, 1.0, and the cleared pair
        // at the end.
        QVERIFY(progress.size() >= 5);
        QCOMPARE(progress.first(), (QPair<double, QString>{0.0, QStringLiteral("Starting download...")}));
        bool downloading = false;
        // The flag stays false when no "Downloading... MB" text was recorded, so this needs such a
        // text as well as a fraction of at most 0.6, below the 0.75 of installing.
        for (const auto& [fraction, text] : progress)
            if (text.startsWith(QLatin1String("Downloading... ")) && text.endsWith(QLatin1String(" MB"))) downloading = fraction <= 0.6;
        QVERIFY(downloading);
        QVERIFY(progress.contains(QPair<double, QString>{0.75, QStringLiteral("Installing...")}));
        QVERIFY(progress.contains(QPair<double, QString>{1.0, QStringLiteral("Ready!")}));
        QCOMPARE(progress.last(), (QPair<double, QString>{0.0, QString()}));
        QCOMPARE(goals.coachDownloadProgress(), 0.0);
        QCOMPARE(goals.coachDownloadStatus(), QString());
        // Then the start itself, its output on the status line, and ready.
        const qsizetype starting = statuses.indexOf(QStringLiteral("Starting backend..."));
        // indexOf gives -1 for a missing text, so this has to hold before the list is cut at that
        // position.
        QVERIFY(starting >= 0);
        QVERIFY(statuses.mid(starting).filter(QStringLiteral("fake coach starting on")).size() == 1);
        QCOMPARE(goals.statusMessage(), QString());
        QVERIFY(goals.isBackendReady());
    }

    void failedUpgradeStartsTheInstalledCoach() {
        SessionEnv env;
        InstallSource source(env);
        // An older install made for another app build: an upgrade is due, and its download is damaged.
        QVERIFY(InstallSource::write(InstallSource::executable(), fakeCoachBytes()));
        QVERIFY(InstallSource::write(QFileInfo(InstallSource::executable()).absolutePath() + QStringLiteral("/_internal/VERSION"),
                                     "1.8.0\n"));
        // The stamp says 1.9.0+1 while InstallSource reports the app as 2.0.0+7; this difference
        // marks the install as another build's.
        QVERIFY(InstallSource::write(CoachInstallTree::instance().stampFile(), "1.9.0+1"));
        source.offer(QStringLiteral("1.8.1"), env.coach.root(), true);
        GoalSettingProvider goals(env.services());
        QStringList statuses;
        connect(&goals, &GoalSettingProvider::changed, this, [&] {
            if (statuses.isEmpty() || statuses.last() != goals.statusMessage()) statuses << goals.statusMessage();
        });
        // The start has to succeed although the download is refused, since the coach planted above
        // is there to run.
        QVERIFY(startSession(goals));
        QVERIFY(statuses.contains(QStringLiteral("Couldn't update the coach. Starting the installed version...")));
        QCOMPARE(env.data.reports.countWithReason(QStringLiteral("coach_upgrade_failed_kept_installed")), 1);
    }

    void noCoachAtAllShowsTheStage() {
        SessionEnv env;
        InstallSource source(env);
        // Nothing installed and no manifest entry: the manifest stage's text.
        GoalSettingProvider goals(env.services());
        goals.updateAuth({kSteam, QStringLiteral("key-1")});
        // Only the beginning is compared, as the message goes on with advice to the player.
        QVERIFY(settle([&] { return goals.statusMessage().startsWith(QLatin1String("Couldn't reach the Vexarin download server")); }));
        QVERIFY(!goals.isBackendReady());
        QCOMPARE(env.data.reports.countWithReason(QStringLiteral("coach_startup_failed")), 1);
    }
};

VEXARIN_TEST(SessionInstallTest)
#include "tst_session_install.moc"
