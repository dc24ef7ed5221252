// Manifests signed with the publisher's Ed25519 key: with a public key set, only that signature
// counts (an HMAC, which every copy of the app could make, is not enough); without one the HMAC
// path stays as the release host speaks it.
#include "coach_update_world.h"
#include "core/services/app_update/app_manifest_fetcher.h"
#include "core/services/app_update/manifest_signature.h"
#include "core/utils/clock.h"
#include "fake_release_host.h"
#include "test_registry.h"
#include "updates_test_helpers.h"

#include <QTest>

using namespace updates_test;

namespace {
const QByteArray kManifest =
    "{\"version\":\"2.1.0\",\"platforms\":{\"linux\":{\"url\":\"https://cdn.example.com/app.AppImage\",\"sha256\":"
    "\"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\",\"size\":10}}}";

// Made once per process: generating is cheap, but one pair keeps the rows comparable.
const FakeReleaseHost::Ed25519KeyPair& publisher() {
    static const FakeReleaseHost::Ed25519KeyPair p = FakeReleaseHost::Ed25519KeyPair::generate();
    return p;
}
const FakeReleaseHost::Ed25519KeyPair& stranger() {
    static const FakeReleaseHost::Ed25519KeyPair p = FakeReleaseHost::Ed25519KeyPair::generate();
    return p;
}

// What the app trusts in a row.
ManifestKeys keysFor(const QString& trust) {
    if (trust == QLatin1String("hmac")) return ManifestKeys(testKey());
    if (trust == QLatin1String("hmac+public")) return ManifestKeys(testKey(), publisher().publicKey);
    if (trust == QLatin1String("public")) return ManifestKeys({}, publisher().publicKey);
    if (trust == QLatin1String("short public")) return ManifestKeys(testKey(), publisher().publicKey.left(31));
    if (trust == QLatin1String("long public")) return ManifestKeys(testKey(), publisher().publicKey + '\0');
    return ManifestKeys();
}

// How the host signs in a row: the HMAC (or not) and one form of the Ed25519 header.
FakeReleaseHost::Signing signingFor(bool hmac, const QString& ed, const QString& headerName) {
    FakeReleaseHost::Signing s(hmac ? testKey() : QByteArray());
    s.headerName = headerName;
    const QString good = FakeReleaseHost::signEd25519(publisher().privateKey, kManifest);
    if (ed == QLatin1String("good")) s.ed25519PrivateKey = publisher().privateKey;
    else if (ed == QLatin1String("loud")) s.ed25519Value = QStringLiteral(" ") + good.toUpper() + QStringLiteral("\t");
    else if (ed == QLatin1String("other body")) s.ed25519Value = FakeReleaseHost::signEd25519(publisher().privateKey, kManifest + " ");
    else if (ed == QLatin1String("other pair")) s.ed25519PrivateKey = stranger().privateKey;
    else if (ed == QLatin1String("127 digits")) s.ed25519Value = good.left(127);
    else if (ed == QLatin1String("130 digits")) s.ed25519Value = good + QStringLiteral("00");
    else if (ed == QLatin1String("not hex")) s.ed25519Value = QString(128, QLatin1Char('z'));
    else if (ed == QLatin1String("hmac value")) s.ed25519Value = FakeReleaseHost::sign(testKey(), kManifest);
    else if (ed == QLatin1String("blank")) s.ed25519Value = QStringLiteral("   ");
    return s;
}

void signingRows() {
    QTest::addColumn<QString>("trust");
    QTest::addColumn<bool>("hmac");
    QTest::addColumn<QString>("ed25519");
    QTest::addColumn<QString>("verdict"); // verified, signatureMissing or signatureMismatch
    QTest::newRow("Ed25519-signed, public key set") << "hmac+public" << false << "good" << "verified";
    QTest::newRow("both signatures, public key set") << "hmac+public" << true << "good" << "verified";
    QTest::newRow("public key only, no HMAC key in the build") << "public" << false << "good" << "verified";
    QTest::newRow("Ed25519 in capitals with blanks") << "hmac+public" << false << "loud" << "verified";
    QTest::newRow("HMAC only, public key set") << "hmac+public" << true << "none" << "signatureMissing";
    QTest::newRow("HMAC only, no public key") << "hmac" << true << "none" << "verified";
    QTest::newRow("Ed25519 only, no public key") << "hmac" << false << "good" << "signatureMissing";
    QTest::newRow("blank Ed25519 header beside a good HMAC") << "hmac+public" << true << "blank" << "signatureMissing";
    QTest::newRow("tampered body") << "hmac+public" << true << "other body" << "signatureMismatch";
    QTest::newRow("another key pair") << "hmac+public" << true << "other pair" << "signatureMismatch";
    QTest::newRow("signature of 127 digits") << "hmac+public" << true << "127 digits" << "signatureMismatch";
    QTest::newRow("signature of 130 digits") << "hmac+public" << true << "130 digits" << "signatureMismatch";
    QTest::newRow("signature not hex") << "hmac+public" << true << "not hex" << "signatureMismatch";
    QTest::newRow("the HMAC sent as the Ed25519 header") << "hmac+public" << true << "hmac value" << "signatureMismatch";
    // A key of the wrong length trusts nothing, and does not fall back to the HMAC beside it.
    QTest::newRow("public key of 31 bytes") << "short public" << true << "good" << "signatureMismatch";
    QTest::newRow("public key of 33 bytes") << "long public" << true << "good" << "signatureMismatch";
}
} // namespace

class ManifestEd25519Test : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeReleaseHost> m_host;
    const QString m_path = QStringLiteral("/app/manifest.json");

private slots:
    void initTestCase() {
        QCOMPARE(publisher().publicKey.size(), 32);
        QVERIFY(publisher().publicKey != stranger().publicKey);
    }
    void init() {
        m_host = std::make_unique<FakeReleaseHost>();
        QVERIFY(m_host->start());
    }
    void cleanup() {
        m_host.reset();
        useHarnessManifestPublicKey({});
    }

    void appManifest_data() { signingRows(); }
    void appManifest() {
        QFETCH(QString, trust);
        QFETCH(bool, hmac);
        QFETCH(QString, ed25519);
        QFETCH(QString, verdict);
        m_host->setManifest(m_path, kManifest, signingFor(hmac, ed25519, QStringLiteral("x-app-manifest-signature")));
        const AppManifestFetchResult r = *run(AppManifestFetcher(keysFor(trust)).fetch(m_host->url(m_path)));
        QVERIFY(r.verdict);
        QCOMPARE(manifestSignatureVerdictName(*r.verdict), verdict);
        if (verdict == QLatin1String("verified")) {
            QVERIFY(!r.error);
            QVERIFY(r.manifest);
            QCOMPARE(r.manifest->version.toString(), QStringLiteral("2.1.0"));
        } else {
            // Refused before parsing, with the verdict's name as the detail.
            QVERIFY(!r.manifest);
            QCOMPARE(r.error, std::optional(AppManifestFetchError::signature));
            QCOMPARE(r.detail, std::optional(verdict));
        }
    }

    // The run-time key: a fetcher made with the build's keys trusts a public key given under the
    // harness, and then refuses what only the HMAC signs.
    void harnessPublicKeyIsTheBuildsSetting() {
        const ManifestKeys before = manifestKeys();
        QVERIFY(useHarnessManifestPublicKey(publisher().publicKey));
        QCOMPARE(manifestPublicKey(), publisher().publicKey);
        QVERIFY(manifestKeys().usesPublicKey());
        QVERIFY(updatesConfigured());
        m_host->setManifest(m_path, kManifest, signingFor(false, QStringLiteral("good"), QStringLiteral("x-app-manifest-signature")));
        QVERIFY(run(AppManifestFetcher().fetch(m_host->url(m_path)))->manifest);
        m_host->setManifest(m_path, kManifest, signingFor(true, QStringLiteral("none"), QStringLiteral("x-app-manifest-signature")));
        QCOMPARE(run(AppManifestFetcher().fetch(m_host->url(m_path)))->detail, std::optional(QStringLiteral("signatureMissing")));
        QVERIFY(useHarnessManifestPublicKey({}));
        QCOMPARE(manifestKeys().publicKey, before.publicKey);
    }

    // A manifest signed by the publisher's command line (openssl genpkey / pkey / pkeyutl -rawin, the
    // private key thrown away): the app's check agrees with the tool the publisher uses.
    void signedWithTheOpensslCommandLine() {
        const QString dir = QStringLiteral(VEXARIN_FIXTURES_DIR "/manifest_signing/");
        const QByteArray body = readFile(dir + QStringLiteral("manifest.json"));
        const QByteArray publicKey = QByteArray::fromHex(readFile(dir + QStringLiteral("public_key.hex")).trimmed());
        const QString signature = QString::fromLatin1(readFile(dir + QStringLiteral("manifest.json.ed25519")));
        QVERIFY(!body.isEmpty());
        QCOMPARE(publicKey.size(), 32);
        QVERIFY(verifyEd25519ManifestSignature(publicKey, body, signature));
        QVERIFY(!verifyEd25519ManifestSignature(publicKey, body + "\n", signature));
        m_host->setResponse(m_path, 200, body, {{QStringLiteral("X-App-Manifest-Signature-Ed25519"), signature}});
        const AppManifestFetchResult r = *run(AppManifestFetcher(ManifestKeys({}, publicKey)).fetch(m_host->url(m_path)));
        QVERIFY(r.manifest);
        QCOMPARE(r.manifest->version.toString(), QStringLiteral("2.1.0"));
    }

    void ed25519CheckAlone_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("verifies");
        const QString good = FakeReleaseHost::signEd25519(publisher().privateKey, kManifest);
        QTest::newRow("good") << publisher().publicKey << kManifest << good << true;
        QTest::newRow("one bit of the body") << publisher().publicKey << QByteArray(kManifest).replace("2.1.0", "2.1.1") << good << false;
        QTest::newRow("empty key") << QByteArray() << kManifest << good << false;
        QTest::newRow("empty header") << publisher().publicKey << kManifest << QString() << false;
        QTest::newRow("scheme prefix") << publisher().publicKey << kManifest << QStringLiteral("ed25519=") + good << false;
        QTest::newRow("all zero signature") << publisher().publicKey << kManifest << QString(128, QLatin1Char('0')) << false;
        QTest::newRow("all zero key") << QByteArray(32, '\0') << kManifest << good << false;
    }
    void ed25519CheckAlone() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, body);
        QFETCH(QString, header);
        QFETCH(bool, verifies);
        QCOMPARE(verifyEd25519ManifestSignature(key, body, header), verifies);
    }
};
VEXARIN_TEST(ManifestEd25519Test)

// The coach manifest: named "UpdatesCoach…" to run after the update-track test, like the other
// coach updater tests.
class UpdatesCoachEd25519Test : public QObject {
    Q_OBJECT
    using S = CoachUpdaterState;

private slots:
    void cleanup() { useHarnessManifestPublicKey({}); }

    void coachManifest_data() { signingRows(); }
    void coachManifest() {
        QFETCH(QString, trust);
        QFETCH(bool, hmac);
        QFETCH(QString, ed25519);
        QFETCH(QString, verdict);
        coach_update_test::World w;
        CoachUpdaterService& u = CoachUpdaterService::instance();
        const ManifestKeys keys = keysFor(trust);
        u.signingKey = keys.hmacKey;
        u.publicKey = keys.publicKey;
        // The coach signs the manifest's own body: the same bytes served at the coach path.
        const QString path = coach_update_test::kManifestPath;
        w.host.setManifest(path, kManifest, signingFor(hmac, ed25519, QStringLiteral("x-coach-manifest-signature")));
        const std::optional<FetchedCoachManifest> got = *run(u.fetchManifestWithRetry(w.host.url(path)));
        if (verdict == QLatin1String("verified")) {
            QVERIFY2(got, qPrintable(w.console.lines().join('\n')));
            QCOMPARE(w.host.requestsFor(path).size(), 1);
            // The kept signature is the one this build judges by.
            const QString expected = keys.usesPublicKey() ? FakeReleaseHost::signEd25519(publisher().privateKey, kManifest)
                                                          : FakeReleaseHost::sign(testKey(), kManifest);
            QCOMPARE(got->signature.value_or(QString()), expected);
            return;
        }
        QVERIFY(!got);
        // Refused twice (the cache-busted retry), each time with the reason.
        QCOMPARE(w.host.requestsFor(path).size(), 2);
        const QString reason = verdict == QLatin1String("signatureMissing") ? QStringLiteral("signature_header_missing")
                                                                            : QStringLiteral("signature_mismatch");
        const QString check = keys.usesPublicKey() ? QStringLiteral("Ed25519") : QStringLiteral("HMAC");
        QVERIFY2(w.console.contains(QStringLiteral("[CoachUpdater] manifest %1 verification FAILED (%2, key=configured) — rejecting fetch")
                                        .arg(check, reason)),
                 qPrintable(w.console.lines().join('\n')));
        const QString message = verdict == QLatin1String("signatureMissing") ? QStringLiteral("Coach manifest signature header missing")
                                                                             : QStringLiteral("Coach manifest signature mismatch");
        QVERIFY(w.console.contains(message + QStringLiteral(" after a cache-busted retry — rejecting fetch")));
    }

    // A launch with a public key adopts an Ed25519-signed coach manifest, caches it with that
    // signature, and the next launch trusts the cache; a cache signed only by the HMAC (kept from a
    // build without a public key) is discarded instead.
    void cachedManifestIsJudgedTheSameWay_data() {
        QTest::addColumn<bool>("cachedUnderHmac");
        QTest::newRow("cached under Ed25519") << false;
        QTest::newRow("cached under the HMAC alone") << true;
    }
    void cachedManifestIsJudgedTheSameWay() {
        QFETCH(bool, cachedUnderHmac);
        coach_update_test::World w;
        CoachUpdaterService& u = CoachUpdaterService::instance();
        const QByteArray body = coach_update_test::World::manifestBody(w.entryFor(QStringLiteral("1.1.0"), "zip"));
        const QString sig = cachedUnderHmac ? FakeReleaseHost::sign(testKey(), body) : FakeReleaseHost::signEd25519(publisher().privateKey, body);
        StorageService::instance().coachUpdaterBox().put(
            QStringLiteral("cached_manifest_envelope"),
            Json(encodeSignedRecord(coach_update_test::kApp, Clock::instance().nowUtc(), QString::fromUtf8(body), sig).toStdString()));
        // The fresh fetch fails (nothing served), so only the cache can give a manifest.
        u.publicKey = publisher().publicKey;
        QVERIFY(coach_update_test::runVoid(u.initialize()));
        QTRY_VERIFY(u.state() != S::checking && u.state() != S::idle);
        if (cachedUnderHmac) {
            QVERIFY(!u.manifest());
            QVERIFY(w.console.contains(QStringLiteral("[CoachUpdater] cached manifest signature mismatch — discarding cache")));
            QVERIFY(!StorageService::instance().coachUpdaterBox().get(QStringLiteral("cached_manifest_envelope")));
        } else {
            QVERIFY2(u.manifest(), qPrintable(w.console.lines().join('\n')));
            QCOMPARE(u.entry()->version(), QStringLiteral("1.1.0"));
        }
    }
};
VEXARIN_TEST(UpdatesCoachEd25519Test)

#include "tst_manifest_ed25519.moc"
