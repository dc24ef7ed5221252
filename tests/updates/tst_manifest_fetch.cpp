/*
 * Checks the HMAC path of the app manifest at two levels: the signature functions alone, then a
 * fetcher reading from a local fake host. The host signs a fixed body with one key, the fetcher
 * holds its own, and a test compares the manifest, error, detail and verdict that come back. The
 * expected outcomes fix an order: no request without a key, no verdict when the HTTP status is
 * refused, and a verdict even when the JSON is refused afterwards. The host is built afresh for
 * each test, so its request log starts empty.
 */
#include "core/services/app_update/app_manifest_fetcher.h"
#include "core/services/app_update/manifest_signature.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "fake_release_host.h"
#include "test_registry.h"
#include "updates_test_helpers.h"

#include <QTest>

using namespace updates_test;

namespace {
// The signature covers these exact bytes, spaces included, so tests sign and serve the same
// constant. The 2.1.0 in it is what signedManifest expects back.
const QByteArray kManifestManifestFetch =
    "{\"version\":\"2.1.0\",\"platforms\":{\"linux\":{\"url\":\"https://cdn.example.com/app.AppImage\",\"sha256\":"
    "\"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\",\"size\":10}}}";
// Another casing of the header name, capitals in the hex and blanks around it.
FakeReleaseHost::Signing loudSigning() {
    FakeReleaseHost::Signing s(updates_test::testKey());
    s.headerName = QStringLiteral("X-App-Manifest-Signature");
    // One fetch with this signing covers header case, hex case and padding together; the verdict
    // rows below try hex case and blanks without a host.
    s.upperCase = true;
    s.padding = QStringLiteral(" ");
    return s;
}
} // namespace

// Calls the check functions directly, with no host or fetcher, so a failure here points at the
// signature rules and not at the transport.
class ManifestSignatureTest : public QObject {
    Q_OBJECT
private slots:
    // The rows separate two refusals: an absent or blank header is signatureMissing, while text
    // that is there but does not match is signatureMismatch.
    void verdicts_data() {
        // Optional, so that a header that was not sent stays distinct from one sent with blanks,
        // even though both end in the same verdict.
        QTest::addColumn<std::optional<QString>>("header");
        QTest::addColumn<int>("verdict");
        const QString good = FakeReleaseHost::sign(testKey(), kManifestManifestFetch);
        QTest::newRow("absent") << std::optional<QString>() << int(ManifestSignatureVerdict::signatureMissing);
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral("   ")) << int(ManifestSignatureVerdict::signatureMissing);
        QTest::newRow("good") << std::optional<QString>(good) << int(ManifestSignatureVerdict::verified);
        QTest::newRow("upper case with blanks") << std::optional<QString>(QStringLiteral("  ") + good.toUpper() + QStringLiteral("\t "))
                                                << int(ManifestSignatureVerdict::verified);
        // The 63 characters are a correct prefix, so a comparison that stopped at the shorter
        // length would wrongly accept them.
        QTest::newRow("63 characters") << std::optional<QString>(good.left(63)) << int(ManifestSignatureVerdict::signatureMismatch);
        // The correct digest is in there, but the check takes bare hex and does not strip a scheme
        // name.
        QTest::newRow("scheme prefix") << std::optional<QString>(QStringLiteral("sha256=") + good) << int(ManifestSignatureVerdict::signatureMismatch);
        QTest::newRow("other key") << std::optional<QString>(FakeReleaseHost::sign(otherKey(), kManifestManifestFetch))
                                   << int(ManifestSignatureVerdict::signatureMismatch);
        // The signed body has one more trailing blank than the checked one. As JSON the two are
        // equal, so this row proves that raw bytes are compared, not content.
        QTest::newRow("other body") << std::optional<QString>(FakeReleaseHost::sign(testKey(), kManifestManifestFetch + " "))
                                    << int(ManifestSignatureVerdict::signatureMismatch);
    }
    void verdicts() {
        QFETCH(std::optional<QString>, header);
        QFETCH(int, verdict);
        QCOMPARE(int(appManifestSignatureVerdict(kManifestManifestFetch, header, testKey())), verdict);
    }

    // A missing key must refuse, not wave through: the header is a good signature under the test
    // key, and the verdict is a mismatch because a header was present.
    void withoutKeyEveryCheckFails() {
        const QString good = FakeReleaseHost::sign(testKey(), kManifestManifestFetch);
        QVERIFY(!verifyManifestSignature(QByteArray(), kManifestManifestFetch, good));
        // Header and check share the same empty key here, so the refusal has to come from the key
        // being empty rather than from two digests that differ.
        QVERIFY(!verifyCoachManifestSignature(QString::fromUtf8(kManifestManifestFetch), FakeReleaseHost::sign(QByteArray(), kManifestManifestFetch), QByteArray()));
        // The calls below pass no key. Their refusal is expected just where updates are not
        // configured, so other builds skip them.
        if (!updatesConfigured()) {
            QCOMPARE(int(appManifestSignatureVerdict(kManifestManifestFetch, good)), int(ManifestSignatureVerdict::signatureMismatch));
            QVERIFY(!verifyCoachManifestSignature(QString::fromUtf8(kManifestManifestFetch), good));
        }
    }

    // The coach check takes text, not bytes, so both sides must agree on the encoding. The
    // u-umlaut is one QChar but two bytes in UTF-8 (C3 BC); hashing it as Latin-1 would give
    // another digest and fail the first check.
    void coachCheckSignsTheUtf8Text() {
        const QString body = QString::fromUtf8("{\"note\":\"Spiel \u00fcber\"}");
        const QString header = FakeReleaseHost::sign(testKey(), body.toUtf8());
        QVERIFY(verifyCoachManifestSignature(body, header, testKey()));
        QVERIFY(!verifyCoachManifestSignature(body, header, otherKey()));
        QVERIFY(!verifyCoachManifestSignature(body + QLatin1Char(' '), header, testKey()));
    }
};
VEXARIN_TEST(ManifestSignatureTest)

class ManifestFetchTest : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeReleaseHost> m_host;
    const QString m_path = QStringLiteral("/app/manifest.json");

    // Waits for the outcome and dereferences it unchecked. A test that must act while the fetch is
    // still pending uses start instead, as slowResponseTimesOut does.
    AppManifestFetchResult fetch(const AppManifestFetcher& fetcher) { return *run(fetcher.fetch(m_host->url(m_path))); }

private slots:
    // Qt Test runs this before each test function and each data row, so request counts never
    // include an earlier row's traffic.
    void init() {
        m_host = std::make_unique<FakeReleaseHost>();
        QVERIFY(m_host->start());
    }
    void cleanup() { m_host.reset(); }

    void signedManifest() {
        m_host->setManifest(m_path, kManifestManifestFetch, FakeReleaseHost::Signing(testKey()));
        const auto r = fetch(AppManifestFetcher(testKey()));
        QVERIFY(r.manifest);
        QVERIFY(!r.error);
        QCOMPARE(r.verdict, std::optional(ManifestSignatureVerdict::verified));
        QCOMPARE(r.manifest->version.toString(), QStringLiteral("2.1.0"));
        // One plain GET with no headers of our own.
        const auto requests = m_host->requestsFor(m_path);
        // QCOMPARE leaves the test on failure, so the indexing below is reached with exactly one
        // logged request.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QStringLiteral("GET"));
        QVERIFY(!requests[0].header(QStringLiteral("Range")));
        QVERIFY(!requests[0].header(QStringLiteral("X-API-Key")));
    }

    void headerNameIgnoresCase() {
        m_host->setManifest(m_path, kManifestManifestFetch, loudSigning());
        QVERIFY(fetch(AppManifestFetcher(testKey())).manifest);
    }

    void unsignedOrBlank_data() {
        QTest::addColumn<bool>("blank");
        QTest::newRow("no header") << false;
        QTest::newRow("blank header") << true;
    }
    void unsignedOrBlank() {
        QFETCH(bool, blank);
        // With no key and no value set, this stands for the unsigned host; the blank row then adds
        // a value made of spaces.
        FakeReleaseHost::Signing signing;
        if (blank) signing.value = QStringLiteral("  ");
        m_host->setManifest(m_path, kManifestManifestFetch, signing);
        const auto r = fetch(AppManifestFetcher(testKey()));
        QVERIFY(!r.manifest);
        QCOMPARE(r.error, std::optional(AppManifestFetchError::signature));
        QCOMPARE(r.detail, std::optional(QStringLiteral("signatureMissing")));
        // The verdict is filled in on a refusal too, which tells a judged manifest from one that
        // never got as far as the signature.
        QCOMPARE(r.verdict, std::optional(ManifestSignatureVerdict::signatureMissing));
    }

    void otherKeyIsMismatch() {
        m_host->setManifest(m_path, kManifestManifestFetch, FakeReleaseHost::Signing(otherKey()));
        const auto r = fetch(AppManifestFetcher(testKey()));
        QCOMPARE(r.error, std::optional(AppManifestFetchError::signature));
        QCOMPARE(r.detail, std::optional(QStringLiteral("signatureMismatch")));
    }

    void statuses_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("204") << 204;
        QTest::newRow("304") << 304;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }
    void statuses() {
        QFETCH(int, status);
        // The signature header is a good one in each row, so the status alone causes the refusal.
        // HTTP allows no body with 204 and 304, hence the empty one; 204 is refused although it is
        // a success code.
        m_host->setResponse(m_path, status, status == 204 || status == 304 ? QByteArray() : kManifestManifestFetch,
                            {{QStringLiteral("x-app-manifest-signature"), FakeReleaseHost::sign(testKey(), kManifestManifestFetch)}});
        const auto r = fetch(AppManifestFetcher(testKey()));
        QCOMPARE(r.error, std::optional(AppManifestFetchError::http));
        QCOMPARE(r.detail, std::optional(QStringLiteral("HTTP %1").arg(status)));
        // An empty verdict shows that the status was judged before the signature was looked at.
        QVERIFY(!r.verdict);
    }

    void redirectIsNotFollowed() {
        // The target holds a correctly signed manifest, so following the redirect would succeed
        // and the test would notice; the zero request count confirms that nobody went there.
        m_host->setManifest(QStringLiteral("/elsewhere.json"), kManifestManifestFetch, FakeReleaseHost::Signing(testKey()));
        m_host->setRedirect(m_path, m_host->baseUrl() + QStringLiteral("/elsewhere.json"));
        const auto r = fetch(AppManifestFetcher(testKey()));
        QCOMPARE(r.detail, std::optional(QStringLiteral("HTTP 302")));
        QCOMPARE(m_host->requestsFor(QStringLiteral("/elsewhere.json")).size(), 0);
    }

    void slowResponseTimesOut() {
        // Replaces real time for the fetch, so it must exist before the fetch starts.
        ManualClock clock;
        m_host->setManifest(m_path, kManifestManifestFetch, FakeReleaseHost::Signing(testKey()));
        // The answer is held back until releaseStalls at the end, so nothing but the clock can
        // finish the fetch.
        m_host->setDelay(m_path, -1);
        auto pending = start(AppManifestFetcher(testKey()).fetch(m_host->url(m_path)));
        // Time moves on only once the host has seen the request; advancing earlier could let the
        // clock run before the fetch is under way.
        QTRY_COMPARE(m_host->requestsFor(m_path).size(), 1);
        // Tests both sides of the limit: one millisecond short the fetch is still pending, and the
        // last millisecond ends it.
        clock.advance(AppManifestFetcher::kTimeoutMs - 1);
        QVERIFY(!pending->done);
        clock.advance(1);
        QTRY_VERIFY(pending->done);
        QCOMPARE(pending->value->error, std::optional(AppManifestFetchError::network));
        QCOMPARE(pending->value->detail, std::optional(QStringLiteral("timeout")));
        m_host->releaseStalls();
    }

    // A valid signature does not make the body usable: the verdict stays verified while the error
    // is parse.
    void signedNonJson() {
        const QByteArray body = "<html>maintenance</html>";
        m_host->setManifest(m_path, body, FakeReleaseHost::Signing(testKey()));
        const auto r = fetch(AppManifestFetcher(testKey()));
        QCOMPARE(r.error, std::optional(AppManifestFetchError::parse));
        // Only the prefix is compared, since the rest is the JSON parser's own wording.
        QVERIFY(r.detail->startsWith(QStringLiteral("not valid UTF-8 JSON: ")));
        QCOMPARE(r.verdict, std::optional(ManifestSignatureVerdict::verified));
    }

    void signedArray() {
        m_host->setManifest(m_path, "[]", FakeReleaseHost::Signing(testKey()));
        const auto r = fetch(AppManifestFetcher(testKey()));
        QCOMPARE(r.detail, std::optional(QStringLiteral("top level is not an object")));
    }

    // Relies on nothing listening on port 1 of this machine. The detail's wording is left open, so
    // the test asks just for some text.
    void refusedConnectionIsNetwork() {
        const auto r = *run(AppManifestFetcher(testKey()).fetch(QUrl(QStringLiteral("http://127.0.0.1:1/app/manifest.json"))));
        QCOMPARE(r.error, std::optional(AppManifestFetchError::network));
        QVERIFY(r.detail && !r.detail->isEmpty());
    }

    void truncatedResponseIsNetwork() {
        // Served without a signature as well, so a fetcher that judged the cut-off body would
        // report a signature error instead of a network one.
        m_host->setArtifact(m_path, kManifestManifestFetch);
        m_host->setArtifactFault(m_path, FakeReleaseHost::ArtifactFault(FakeReleaseHost::Fault::dropConnection, 20));
        const auto r = fetch(AppManifestFetcher(testKey()));
        QVERIFY2(r.error == std::optional(AppManifestFetchError::network), qPrintable(r.detail.value_or(QStringLiteral("no detail"))));
        QVERIFY(!r.verdict);
    }

    void refusedAddressIsNotContacted() {
        const auto r = *run(AppManifestFetcher(testKey()).fetch(QUrl(QStringLiteral("http://example.com/app/manifest.json"))));
        QCOMPARE(r.error, std::optional(AppManifestFetchError::network));
        // The error is the same as for a failed connection; the start of the detail is what tells
        // a refused address apart.
        QVERIFY(r.detail->startsWith(QStringLiteral("refused address")));
    }

    void withoutKeyNothingIsFetched() {
        m_host->setManifest(m_path, kManifestManifestFetch, FakeReleaseHost::Signing(testKey()));
        // Must be in place before the fetch, or the logged line would be missed.
        ConsoleCapture capture;
        const auto r = fetch(AppManifestFetcher(QByteArray()));
        QCOMPARE(r.error, std::optional(AppManifestFetchError::signature));
        QCOMPARE(r.detail, std::optional(QStringLiteral("updates not configured")));
        QVERIFY(!r.verdict);
        // Counts requests on all paths, not just m_path: without a key the fetcher gives up before
        // it contacts the host.
        QCOMPARE(m_host->requests().size(), 0);
        QVERIFY(capture.contains(QStringLiteral("[AppUpdates] updates not configured")));
    }
};
VEXARIN_TEST(ManifestFetchTest)

#include "tst_manifest_fetch.moc"
