/*
 * Drives the local credential store against a fake keyring and the real database, and checks where
 * each value ends up. A test plants state directly in the fake's map or, through authtest::putRaw,
 * in the auth box, awaits a call on AuthLocalDataSource and then reads both places back. Failures
 * are scripted by key name through failingReads, failingWrites and failingDeletes, and in those
 * tests the logged line is part of the expected result. The boxes are shared by the whole process,
 * so init() has to empty them before each test.
 */
#include "test_registry.h"

#include "auth_test_env.h"
#include "fake_secure_store.h"

#include "core/utils/console_log.h"
#include "data/datasources/local/auth_local_data_source.h"

#include <QTest>

using authtest::errorOf;

class AuthLocalDataSourceTest : public QObject {
    Q_OBJECT
    std::shared_ptr<FakeSecureStore> m_store;
    std::unique_ptr<AuthLocalDataSource> m_local;

    // The arguments are taken by value so that they live in the coroutine's frame. The lambdas
    // given to errorOf build them as temporaries, which are gone once the lambda returns, while
    // the save may still be suspended.
    QCoro::Task<void> save(QString steamId, QString apiKey, std::optional<QString> token, std::optional<QString> uid) {
        co_await m_local->saveCredentials(steamId, apiKey, token, uid);
    }

private Q_SLOTS:
    // Qt Test calls this before each data row as well, so writeCount and the sets of failing keys
    // start anew for each row of migration().
    void init() {
        authtest::freshStorage();
        m_store = std::make_shared<FakeSecureStore>();
        m_local = std::make_unique<AuthLocalDataSource>(m_store);
    }

    void saveWritesSecretsAndMetadata() {
        QCOMPARE(errorOf([&] { return save("76561198000000001", "key-123456", QString("a.b.c"), QString("uid-1")); }), QString());
        QCOMPARE(m_store->entries.value("steam_id"), QString("76561198000000001"));
        QCOMPARE(m_store->entries.value("api_key"), QString("key-123456"));
        QCOMPARE(m_store->entries.value("firebase_token"), QString("a.b.c"));
        QCOMPARE(authtest::rawText(StorageService::kAuthBox, "steam_id"), std::optional<QString>("76561198000000001"));
        QCOMPARE(authtest::rawText(StorageService::kAuthBox, "firebase_uid"), std::optional<QString>("uid-1"));
        // No secret ever lands in the plain box.
        QVERIFY(!authtest::rawText(StorageService::kAuthBox, "api_key"));
    }

    // QString() turns into an optional that holds an empty string, not into an empty optional. A
    // token given as empty text therefore has to remove the one from an earlier session.
    void emptySessionTokenDeletesStoredOne() {
        m_store->entries.insert("firebase_token", "old.token.value");
        QCOMPARE(errorOf([&] { return save("76561198000000001", "key-123456", QString(), std::nullopt); }), QString());
        QVERIFY(!m_store->entries.contains("firebase_token"));
    }

    void refusedWriteLeavesNoSecureEntry_data() {
        QTest::addColumn<QString>("failingKey");
        QTest::newRow("api_key refused after steam_id") << "api_key";
        QTest::newRow("steam_id refused") << "steam_id";
        QTest::newRow("firebase_token refused") << "firebase_token";
    }
    // Refusing a different key in each row moves the failure to another of the three writes.
    // Entries written before it have to be taken back, and the caller has to see the exception.
    void refusedWriteLeavesNoSecureEntry() {
        QFETCH(QString, failingKey);
        m_store->failingWrites.insert(failingKey);
        ConsoleCapture console;
        QCOMPARE(errorOf([&] { return save("76561198000000001", "key-123456", QString("a.b.c"), QString("uid")); }),
                 QString("SecureStorageUnavailableException"));
        QVERIFY(m_store->entries.isEmpty());
        QVERIFY(console.contains("[AuthLocal] secure storage write failed: "));
        // A Steam ID left in the box would still be returned by getSteamId(), which falls back to
        // it, although no API key was saved with it.
        QVERIFY(!authtest::rawText(StorageService::kAuthBox, "steam_id"));
    }

    void unreadableSecretCountsAsMissing() {
        m_store->entries.insert("api_key", "key-123456");
        m_store->failingReads.insert("api_key");
        ConsoleCapture console;
        QCOMPARE(QCoro::waitFor(m_local->getApiKey()), std::optional<QString>());
        QVERIFY(console.contains("[AuthLocal] secure storage read failed (api_key): The keyring is locked"));
        // A stored empty string is reported like an absent token, so callers have one case to
        // handle instead of two.
        m_store->entries.insert("firebase_token", "");
        QCOMPARE(QCoro::waitFor(m_local->readFirebaseToken()), std::optional<QString>());
    }

    // With an ID in the box alone, that one is returned; once the secure store holds another, the
    // secure one wins (...002 first, then ...003).
    void steamIdFallsBackToAuthBox() {
        authtest::putRaw(StorageService::kAuthBox, "steam_id", Json("76561198000000002"));
        QCOMPARE(QCoro::waitFor(m_local->getSteamId()), std::optional<QString>("76561198000000002"));
        m_store->entries.insert("steam_id", "76561198000000003");
        QCOMPARE(QCoro::waitFor(m_local->getSteamId()), std::optional<QString>("76561198000000003"));
    }

    void clearGoesOnPastFailedDelete() {
        m_store->entries = {{"api_key", "k"}, {"firebase_token", "t"}, {"steam_id", "s"}};
        m_store->failingDeletes.insert("firebase_token");
        ConsoleCapture console;
        QCoro::waitFor(m_local->clearSecureCredentials());
        // The refused key is the one left over: the deletes of the other two went through, and no
        // exception reached the caller.
        QCOMPARE(m_store->entries.keys(), QStringList{"firebase_token"});
        QVERIFY(console.contains("[AuthLocal] secure storage delete failed (firebase_token): "));
    }

    void migration_data() {
        QTest::addColumn<QString>("legacyKey");
        QTest::addColumn<QString>("legacyToken");
        QTest::addColumn<QString>("legacySteamId");
        QTest::addColumn<QString>("secureKey");
        QTest::addColumn<bool>("secureWriteFails");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("expectedSecureKey"); // "" = none
        QTest::addColumn<int>("writes");
        const QString id = "76561198000000001";
        QTest::newRow("nothing legacy") << "" << "" << id << "" << false << int(LegacyCredentialMigration::none) << "" << 0;
        // Three writes because the key, the token and the Steam ID all go to the secure store.
        QTest::newRow("moved") << "legacy-key-1" << "x.y.z" << id << "" << false << int(LegacyCredentialMigration::moved)
                               << "legacy-key-1" << 3;
        QTest::newRow("same key already secure") << "legacy-key-1" << "" << id << "legacy-key-1" << false
                                                 << int(LegacyCredentialMigration::duplicateRemoved) << "legacy-key-1" << 0;
        // Without a Steam ID, or with just a token as in the next row, there is no complete
        // sign-in to move. The old values are dropped, nothing is written and the secure key
        // "other" is left alone.
        QTest::newRow("no steam id") << "legacy-key-1" << "" << "" << "other" << false
                                     << int(LegacyCredentialMigration::dropped) << "other" << 0;
        QTest::newRow("token only") << "" << "x.y.z" << id << "other" << false << int(LegacyCredentialMigration::dropped)
                                    << "other" << 0;
        // A refused write also costs the earlier secure key: "other" is planted, but the row
        // expects no key afterwards.
        QTest::newRow("keyring refuses") << "legacy-key-1" << "" << id << "other" << true
                                         << int(LegacyCredentialMigration::dropped) << "" << 1;
    }
    void migration() {
        QFETCH(QString, legacyKey);
        QFETCH(QString, legacyToken);
        QFETCH(QString, legacySteamId);
        QFETCH(QString, secureKey);
        QFETCH(bool, secureWriteFails);
        QFETCH(int, outcome);
        QFETCH(QString, expectedSecureKey);
        QFETCH(int, writes);
        // An empty column plants nothing, so these rows test an absent entry, not one that holds
        // an empty string.
        if (!legacyKey.isEmpty()) authtest::putRaw(StorageService::kAuthBox, "api_key", Json(legacyKey));
        if (!legacyToken.isEmpty()) authtest::putRaw(StorageService::kAuthBox, "firebase_token", Json(legacyToken));
        if (!legacySteamId.isEmpty()) authtest::putRaw(StorageService::kAuthBox, "steam_id", Json(legacySteamId));
        if (!secureKey.isEmpty()) m_store->entries.insert("api_key", secureKey);
        if (secureWriteFails) m_store->failingWrites.insert("api_key");

        QCOMPARE(int(QCoro::waitFor(m_local->migrateLegacyCredentials())), outcome);
        QCOMPARE(m_store->entries.value("api_key"), expectedSecureKey);
        QCOMPARE(m_store->writeCount, writes);
        if (outcome == int(LegacyCredentialMigration::moved)) {
            QCOMPARE(m_store->entries.value("steam_id"), legacySteamId);
            QCOMPARE(m_store->entries.value("firebase_token"), legacyToken);
        }
        // Whatever happened, no secret stays in the plain box.
        QVERIFY(!authtest::rawText(StorageService::kAuthBox, "api_key"));
        QVERIFY(!authtest::rawText(StorageService::kAuthBox, "firebase_token"));
    }
};

VEXARIN_TEST(AuthLocalDataSourceTest)
#include "tst_auth_local_data_source.moc"
