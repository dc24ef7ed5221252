/*
 * Checks how the update track is read, stored, turned into a manifest URL and an analytics
 * channel, and announced to listeners. The slots run in the order they are declared and share one
 * process-wide store: the first needs it closed, openStore() opens it, and the later ones that
 * read or write the track rely on that. Values left in the store by one slot are still there for
 * the next.
 */
#include "core/network/backend_config.h"
#include "core/services/app_update/app_update_track.h"
#include "core/services/storage/box_listenable.h"
#include "core/services/storage/storage_service.h"
#include "core/services/coach/coach_manifest.h"
#include "test_registry.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Uses the process-wide store, opened once for this executable in a private directory; the first
// functions run before it is open.
class UpdateTrackTest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("shard", "whole")
    static QTemporaryDir& appSupportBase() {
        // Created on first use and kept until the process exits, because the store opened in it
        // outlives this test object.
        static QTemporaryDir dir;
        return dir;
    }
    static void put(const QString& key, const Json& value) { StorageService::instance().updateSettingsBox().put(key, value); }

private slots:
    void beforeTheStoreOpens() {
        // The closed state can't be brought back, so this case is skipped if something else in the
        // executable opened the store first.
        if (StorageService::instance().initialized()) QSKIP("the process-wide store is already open");
        QCOMPARE(readAppUpdateTrack(), QStringLiteral("stable"));
        QCOMPARE(AppUpdateTrack::analyticsChannel(), QStringLiteral("production"));
        BoxListenable* inert = trackListenable();
        QVERIFY(inert);
        QVERIFY(!inert->listensTo(nullptr));
        // Reading falls back to a default while the store is closed, but writing throws, so a
        // choice can't be lost silently.
        QVERIFY_THROWS_EXCEPTION(StorageNotOpenError, AppUpdateTrack::persist(true));
    }

    void openStore() {
        if (!StorageService::instance().initialized()) {
            // Must be set before init(), or the store would open in the real user data directory.
            // The variable stays set for the rest of the process.
            qputenv("XDG_DATA_HOME", appSupportBase().path().toUtf8());
            StorageService::instance().init();
        }
        QVERIFY(StorageService::instance().initialized());
    }

    void reading_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("read");
        QTest::addColumn<bool>("staging");
        QTest::newRow("absent") << QByteArray() << "stable" << false;
        // The text is returned as stored, blanks and capitals included; only isStaging() ignores
        // them.
        QTest::newRow("staging with blanks") << QByteArray("\" Staging \"") << " Staging " << true;
        QTest::newRow("stable") << QByteArray("\"stable\"") << "stable" << false;
        QTest::newRow("empty") << QByteArray("\"\"") << "stable" << false;
        QTest::newRow("a number") << QByteArray("5") << "stable" << false;
        QTest::newRow("something else") << QByteArray("\"beta\"") << "beta" << false;
    }
    void reading() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, read);
        QFETCH(bool, staging);
        const StorageBox box = StorageService::instance().updateSettingsBox();
        // An empty column means that the key is absent. The "empty" row is different: its two
        // quote characters are JSON for an empty string, so it is stored.
        if (stored.isEmpty()) box.remove(QStringLiteral("track"));
        else box.put(QStringLiteral("track"), Json::parse(stored.toStdString()));
        QCOMPARE(readAppUpdateTrack(), read);
        QCOMPARE(AppUpdateTrack::isStaging(readAppUpdateTrack()), staging);
        QCOMPARE(AppUpdateTrack::analyticsChannel(), staging ? QStringLiteral("staging") : QStringLiteral("production"));
        const QString path = appManifestUrlForTrack(readAppUpdateTrack()).path();
        QCOMPARE(path, staging ? QStringLiteral("/app/staging/manifest.json") : QStringLiteral("/app/manifest.json"));
    }

    void manifestUrlsUseTheStaticContentHost() {
        QCOMPARE(BackendEndpoints::defaults().staticContentHost, QString::fromLatin1(kDefaultCoachStaticHost));
        // The track is matched whatever its case, and a host with a trailing slash gives the same
        // single slash as the host without one below.
        QCOMPARE(appManifestUrlForTrack(QStringLiteral("STAGING"), QStringLiteral("https://h.example/")).toString(),
                 QStringLiteral("https://h.example/app/staging/manifest.json"));
        QCOMPARE(appManifestUrlForTrack(QStringLiteral("stable"), QStringLiteral("https://h.example")).toString(),
                 QStringLiteral("https://h.example/app/manifest.json"));
    }

    void persistNotifiesOnceAndOnlyForTheTrack() {
        BoxListenable* listenable = trackListenable();
        QVERIFY(listenable->listensTo(StorageService::instance().updateSettingsBox().storeInstance()));
        QCOMPARE(trackListenable(), listenable); // kept while the box instance stays
        QSignalSpy spy(listenable, &BoxListenable::changed);
        AppUpdateTrack::persist(true);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(readAppUpdateTrack(), QStringLiteral("staging"));
        // None of these three writes may signal: two use other keys of the same box, and the third
        // uses the same key in another box.
        put(QStringLiteral("coach_binary_track"), Json("staging"));
        put(QStringLiteral("app_binary_last_check_at"), Json("2026-01-01T00:00:00Z"));
        StorageService::instance().coachUpdaterBox().put(QStringLiteral("track"), Json("other box"));
        QCOMPARE(spy.count(), 1);
        AppUpdateTrack::persist(false);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(readAppUpdateTrack(), QStringLiteral("stable"));
    }

    void aTransactionNotifiesAfterCommitOnly() {
        BoxListenable* listenable = trackListenable();
        QSignalSpy spy(listenable, &BoxListenable::changed);
        const StorageBox box = StorageService::instance().updateSettingsBox();
        // The exception leaves the transaction after the write, so the new value is dropped and
        // the spy must still be empty.
        try {
            box.transaction([&] {
                box.put(QStringLiteral("track"), Json("staging"));
                throw std::runtime_error("rolled back");
            });
        } catch (const std::runtime_error&) {
        }
        QCOMPARE(spy.count(), 0);
        // The same write, this time committed, gives exactly one signal.
        box.transaction([&] { box.put(QStringLiteral("track"), Json("staging")); });
        QCOMPARE(spy.count(), 1);
    }
};
VEXARIN_TEST(UpdateTrackTest)

#include "tst_update_track.moc"
