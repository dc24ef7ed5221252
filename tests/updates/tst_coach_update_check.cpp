/*
 * Runs the updater's launch check against a fake release host and checks what comes out: the final
 * state, the chosen version, stored keys, console lines, requests and error reports. A typical
 * test builds a World, publishes or scripts a manifest answer, starts the updater with initialize
 * and waits for the state to settle before asserting. The updater, the storage and the Sentry
 * client are reached as singletons, so a test has to prepare the host and the stored records
 * before initialize reads them. Breadcrumbs and reports are filtered by markers, which keep one
 * test's findings apart from another's.
 */
#include "coach/coach_sentry_scope.h"
#include "coach_update_world.h"
#include "core/services/coach/coach_install.h"
#include "core/utils/clock.h"
#include "test_registry.h"

#include <QTest>

using namespace coach_update_test;
using namespace updates_test;

namespace {
using S = CoachUpdaterState;

// Console lines of the updater that contain `fragment`.
int countLines(const ConsoleCapture& c, const QString& fragment) {
    int n = 0;
    for (const QString& l : c.lines())
        if (l.contains(fragment)) ++n;
    return n;
}

// Breadcrumbs outlive a test: each test drops a marker first and looks only past it.
void markCrumbs() { SentryService::instance().addBreadcrumb(QStringLiteral("test marker"), QStringLiteral("test"), {}); }
// Walks from the newest crumb back to the marker, so a crumb of the same text left by an earlier
// test is not found. This relies on markCrumbs having run first. With several matches after the
// marker, the newest one is returned.
std::optional<Json> findBreadcrumb(const QList<Json>& crumbs, const QString& message) {
    for (auto it = crumbs.crbegin(); it != crumbs.crend(); ++it) {
        const std::string m = it->value("message", std::string());
        if (m == "test marker") break;
        if (m == message.toStdString()) return *it;
    }
    return std::nullopt;
}

// Every report sent before this call: a marker report is sent last, and it and every post still out
// are waited for.
QList<Json> reportsSoFar(SentryScope& sentry) {
    SentryService::instance().captureMessage(QStringLiteral("marker"), QStringLiteral("info"), {QStringLiteral("marker")}, {});
    QList<Json> out;
    // Envelopes are posted side by side: the marker may arrive before a report sent earlier.
    QTest::qWaitFor([&] {
        // Two conditions must hold before the wait ends: no post is still out, and the marker
        // report has arrived. Without a transport the first one is skipped and the envelopes alone
        // decide.
        const SentryTransport* transport = SentryService::instance().transport();
        if (transport && transport->inFlightCount() > 0) return false;
        // The message is dumped to text before the search, so the marker is found whether the
        // field holds a plain string or an object around it.
        for (const auto& e : sentry.fake.envelopes())
            if (e.event().value("message", Json()).dump().find("marker") != std::string::npos) return true;
        return false;
    }, 10000);
    for (const auto& e : sentry.fake.envelopes()) {
        const Json ev = e.event();
        // Drops the marker report itself from the result. A real report with "marker" in its
        // message would be dropped too, so test messages must avoid that word.
        if (ev.value("message", Json()).dump().find("marker") == std::string::npos) out << ev;
    }
    return out;
}

// A missing tag, or tags that are not an object, gives an empty string. A comparison with an
// expected value then fails with a readable message rather than an exception.
QString tagOf(const Json& event, const char* key) {
    const Json tags = event.value("tags", Json::object());
    if (tags.is_object() && tags.contains(key)) return QString::fromStdString(tags[key].get<std::string>());
    return {};
}
} // namespace

class UpdatesCoachCheckTest : public QObject {
    Q_OBJECT

    static CoachUpdaterState runLaunch(World& w) {
        // initialize returns while the check is still going on, which is why the state has to be
        // waited for afterwards. The states given to settle are the ones to wait out; the first
        // other state is the answer.
        runVoid(CoachUpdaterService::instance().initialize());
        Q_UNUSED(w);
        return settle({S::idle, S::checking});
    }

private slots:
    void stateTexts() {
        QCOMPARE(stateText(S::readyToInstall), QStringLiteral("CoachUpdaterState.readyToInstall"));
        QCOMPARE(stateName(S::fetchError), QStringLiteral("fetchError"));
    }

    void signedRecord_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("decodes");
        const QString at = QStringLiteral("2026-12-15T10:00:00.000");
        QTest::newRow("round trip") << encodeSignedRecord(kApp, QDateTime::currentDateTime(), QStringLiteral("{}"), QStringLiteral("ab")) << true;
        // A record without a signature still decodes. Refusing it is a later step with its own
        // reason, as the "unsigned" row of cachedEnvelope_data shows, so decoding must not fail
        // here.
        QTest::newRow("null sig") << encodeSignedRecord(kApp, QDateTime::currentDateTime(), QStringLiteral("{}"), std::nullopt) << true;
        QTest::newRow("not json") << QStringLiteral("nope") << false;
        // This row and the next three are JSON objects with one field spoiled in each: the
        // version, the type of the body, the time, and the type of the signature.
        QTest::newRow("v 2") << QStringLiteral(R"({"v":2,"body":"{}","at":"%1","app":"x"})").arg(at) << false;
        QTest::newRow("body not text") << QStringLiteral(R"({"v":1,"body":{},"at":"%1","app":"x"})").arg(at) << false;
        QTest::newRow("bad at") << QStringLiteral(R"({"v":1,"body":"{}","at":"yesterday","app":"x"})") << false;
        QTest::newRow("sig a number") << QStringLiteral(R"({"v":1,"body":"{}","at":"%1","app":"x","sig":5})").arg(at) << false;
        QTest::newRow("an array") << QStringLiteral("[1]") << false;
    }
    void signedRecord() {
        QFETCH(QString, text);
        QFETCH(bool, decodes);
        const std::optional<SignedRecord> r = decodeSignedRecord(text);
        QCOMPARE(r.has_value(), decodes);
        // Refused rows stop at the check above, because there is no record to look into.
        if (r) {
            QCOMPARE(r->body, QStringLiteral("{}"));
            QCOMPARE(r->app, kApp);
        }
    }

    void envelopeKeysInOrder() {
        const QString text = encodeSignedRecord(kApp, QDateTime::currentDateTime(), QStringLiteral("b"), QStringLiteral("s"));
        // The quotes belong to the searched text, so the one-letter body and signature values
        // cannot be taken for keys.
        QVERIFY(text.indexOf(QLatin1String("\"v\"")) < text.indexOf(QLatin1String("\"body\"")));
        QVERIFY(text.indexOf(QLatin1String("\"sig\"")) < text.indexOf(QLatin1String("\"at\"")));
        QVERIFY(text.indexOf(QLatin1String("\"at\"")) < text.indexOf(QLatin1String("\"app\"")));
    }

    void nothingInstalledStaysUpToDate() {
        World w;
        w.publish(QStringLiteral("1.2.0"), w.bundleZip(QStringLiteral("1.2.0")));
        // With no bundle on disk the installed version counts as 0.0.0. Although 1.2.0 is higher,
        // the check ends up to date and asks for no artifact: a missing install is not handled as
        // an outdated one.
        QCOMPARE(runLaunch(w), S::upToDate);
        QCOMPARE(CoachUpdaterService::instance().installedVersion(), QStringLiteral("0.0.0"));
        QVERIFY(w.stored("installed_version").value_or(Json()) == Json("0.0.0"));
        QVERIFY(w.console.contains(QStringLiteral("no live Coach binary on disk")));
        QCOMPARE(w.requestsFor(w.artifactPath(QStringLiteral("1.2.0"))), 0);
        // The check still counts as done: its time and the signed manifest are stored even though
        // there was nothing to update.
        QVERIFY(w.stored("last_check_at").has_value());
        QVERIFY(w.stored("cached_manifest_envelope").has_value());
    }

    void verdicts_data() {
        QTest::addColumn<QString>("available");
        QTest::addColumn<bool>("allowDowngrade");
        QTest::addColumn<QString>("minApp");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("state");
        // The rows are judged against an installed 1.2.0. For example, 1.1.0 is passed over as
        // older unless the manifest allows a downgrade, and 1.3.0 is staged unless it asks for app
        // version 9.0.0, which this app does not reach.
        QTest::newRow("same") << "1.2.0" << false << "" << "(same)" << int(S::upToDate);
        QTest::newRow("older") << "1.1.0" << false << "" << "(older)" << int(S::upToDate);
        QTest::newRow("older, downgrade allowed") << "1.1.0" << true << "" << "(OLDER (downgrade accepted))" << int(S::readyToInstall);
        QTest::newRow("newer") << "1.3.0" << false << "" << "(NEWER)" << int(S::readyToInstall);
        QTest::newRow("newer, app too old") << "1.3.0" << false << "9.0.0" << " — skipping Coach update" << int(S::upToDate);
    }
    void verdicts() {
        QFETCH(QString, available);
        QFETCH(bool, allowDowngrade);
        QFETCH(QString, minApp);
        QFETCH(QString, line);
        QFETCH(int, state);
        World w;
        w.installBundle(w.current(), QStringLiteral("1.2.0"));
        QJsonObject extra;
        // The optional fields are added just for the rows that want them, so the other rows also
        // cover a manifest in which they are absent.
        if (allowDowngrade) extra.insert(QStringLiteral("allow_downgrade"), true);
        if (!minApp.isEmpty()) extra.insert(QStringLiteral("min_app_version"), minApp);
        w.publish(available, w.bundleZip(available), extra);
        // A busy player keeps the staged build from being installed here.
        CoachUpdaterService::instance().isUserBusy = []() -> QCoro::Task<bool> { co_return true; };
        // The result is dropped because runLaunch may come back with a passing state such as
        // updateAvailable. The next line waits out the whole staging sequence and compares where
        // it ends.
        runLaunch(w);
        QCOMPARE(int(settle({S::checking, S::updateAvailable, S::downloading, S::verifying, S::extracting, S::smokeChecking})), state);
        // Holds for the staged rows too: reaching readyToInstall does not change the installed
        // version until an install has swapped the bundles.
        QCOMPARE(CoachUpdaterService::instance().installedVersion(), QStringLiteral("1.2.0"));
        QVERIFY2(w.console.contains(line), qPrintable(w.console.lines().join('\n')));
    }

    void noKeyNoRequest() {
        World w;
        w.publish(QStringLiteral("1.2.0"), w.bundleZip(QStringLiteral("1.2.0")));
        CoachUpdaterService& u = CoachUpdaterService::instance();
        u.signingKey.clear();
        // The key is cleared before the launch, so the check has nothing to verify a manifest with
        // and must stop before it sends a request.
        QCOMPARE(runLaunch(w), S::fetchError);
        QCOMPARE(u.lastError().value_or(QString()), QStringLiteral("Updates not configured"));
        // The star takes the finished task's result out of what run returns. The optional inside
        // is the updater's own answer, and it is empty here because the fetch was refused.
        const std::optional<FetchedCoachManifest> direct = *run(u.fetchManifestWithRetry(w.host.url(kManifestPath)));
        QVERIFY(!direct);
        QVERIFY(!run(u.waitForManifest())->has_value());
        QVERIFY(w.host.requests().isEmpty());
        // Three paths have asked for a manifest by now: the launch, the direct fetch and the
        // waiter. The notice must still appear once and not per attempt.
        QCOMPARE(countLines(w.console, QStringLiteral("[CoachUpdater] updates not configured (no manifest signing key)")), 1);
    }

    void rejectedTwiceIsReportedOnce_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("present");
        // The header is present but was made with another key over other bytes, so it cannot match
        // the body. That is a mismatch, reported as an error; the blank header below counts as
        // missing and is a warning.
        QTest::newRow("wrong signature") << FakeReleaseHost::sign(otherKey(), "x") << "signature_mismatch" << "true";
        QTest::newRow("blank header") << "  " << "signature_header_missing" << "false";
    }
    void rejectedTwiceIsReportedOnce() {
        QFETCH(QString, header);
        QFETCH(QString, reason);
        QFETCH(QString, present);
        SentryScope sentry;
        markCrumbs();
        World w;
        const QByteArray body = World::manifestBody(w.entryFor(QStringLiteral("1.2.0"), "zip"));
        // The answer is set for the path whatever the query, so the cache-busted retry gets the
        // same bad signature and the fetch is rejected twice.
        w.host.setResponse(kManifestPath, 200, body,
                           {{QStringLiteral("x-coach-manifest-signature"), header}, {QStringLiteral("etag"), QStringLiteral("\"e1\"")},
                            {QStringLiteral("age"), QStringLiteral("30")}});
        CoachUpdaterService& u = CoachUpdaterService::instance();
        // The address already carries a query. The retry has to add its cb parameter beside
        // track=x and not replace it, which the checks on the second request confirm.
        const QUrl withQuery(w.host.baseUrl() + kManifestPath + QStringLiteral("?track=x"));
        QVERIFY(!*run(u.fetchManifestWithRetry(withQuery)));

        const QList<FakeReleaseHost::Request> reqs = w.host.requestsFor(kManifestPath);
        QCOMPARE(reqs.size(), 2);
        // The first request is plain, so a cache on the way may answer it. The retry carries both
        // the cb parameter and the no-cache header.
        QVERIFY(!reqs[0].target.contains(QLatin1String("cb=")));
        QVERIFY(reqs[1].target.contains(QLatin1String("track=x")));
        QVERIFY(reqs[1].target.contains(QLatin1String("cb=")));
        QCOMPARE(reqs[1].header(QStringLiteral("Cache-Control")).value_or(QString()), QStringLiteral("no-cache"));
        QVERIFY(!reqs[0].header(QStringLiteral("Cache-Control")));
        const std::optional<Json> crumb = findBreadcrumb(SentryService::instance().breadcrumbs(), QStringLiteral("manifest signature rejected; retrying cache-busted"));
        QVERIFY(crumb);

        const QList<Json> reports = reportsSoFar(sentry);
        // Two rejections make one report, sent after the retry has failed as well, hence its
        // "retried" tag.
        QCOMPARE(reports.size(), 1);
        const Json& e = reports.first();
        QCOMPARE(tagOf(e, "coach_updater"), reason);
        QCOMPARE(tagOf(e, "retried"), QStringLiteral("true"));
        QCOMPARE(tagOf(e, "header_present"), present);
        // The tags from here on copy details of the rejected answer: its caching headers, its
        // status and the first 12 hex digits of the body's SHA-256.
        QCOMPARE(tagOf(e, "etag"), QStringLiteral("\"e1\""));
        QCOMPARE(tagOf(e, "age"), QStringLiteral("30"));
        QCOMPARE(tagOf(e, "http_status"), QStringLiteral("200"));
        QCOMPARE(tagOf(e, "body_sha256_prefix"), sha256Hex(body).left(12));
        QCOMPARE(QString::fromStdString(e.value("level", std::string())), reason == "signature_mismatch" ? QStringLiteral("error") : QStringLiteral("warning"));
    }

    void checkEndsInFetchErrorAfterRejection() {
        World w;
        // No signature header is sent at all, and the rejection is reached through a launch this
        // time, to show that it ends the check in fetchError.
        w.host.setResponse(kManifestPath, 200, World::manifestBody(w.entryFor(QStringLiteral("1.2.0"), "zip")));
        QCOMPARE(runLaunch(w), S::fetchError);
        QVERIFY(w.console.contains(QStringLiteral("Coach manifest signature header missing after a cache-busted retry — rejecting fetch")));
    }

    void goodAfterRetryLeavesABreadcrumbOnly() {
        SentryScope sentry;
        markCrumbs();
        World w;
        const QByteArray body = World::manifestBody(w.entryFor(QStringLiteral("1.2.0"), "zip"));
        // The plain address serves a signature from the wrong key and the address with cb in its
        // query the right one, as if a cache held an outdated answer. The first attempt is
        // rejected and the retry is accepted.
        w.host.setResponse(kManifestPath, 200, body, {{QStringLiteral("x-coach-manifest-signature"), FakeReleaseHost::sign(otherKey(), body)}});
        w.host.setResponseForQuery(kManifestPath, QStringLiteral("cb"), 200, body,
                                   {{QStringLiteral("x-coach-manifest-signature"), FakeReleaseHost::sign(testKey(), body)}});
        const std::optional<FetchedCoachManifest> got = *run(CoachUpdaterService::instance().fetchManifestWithRetry(w.host.url(kManifestPath)));
        QVERIFY(got);
        QCOMPARE(got->manifest.linux()->version(), QStringLiteral("1.2.0"));
        // The accepted signature is kept in lower case, so it has to be compared with the lowered
        // form.
        QCOMPARE(got->signature.value_or(QString()), FakeReleaseHost::sign(testKey(), body).toLower());
        QVERIFY(findBreadcrumb(SentryService::instance().breadcrumbs(), QStringLiteral("manifest signature rejected; retrying cache-busted")));
        // A rejection cured by the retry is not worth a report; the breadcrumb checked above is
        // its one trace.
        QVERIFY(reportsSoFar(sentry).isEmpty());
    }

    void cachedEnvelope_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");  // breadcrumb reason, empty when none
        // Kept and adopted are separate results. The record older than a day stays in the box but
        // is not used as the manifest, while the refused ones are removed from the box as well.
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("adopted");
        QTest::newRow("unreadable") << "unreadable" << "envelope_unreadable" << false << false;
        QTest::newRow("unsigned") << "unsigned" << "unsigned" << false << false;
        QTest::newRow("other app") << "other_app" << "other_app" << false << false;
        QTest::newRow("legacy keys only") << "legacy" << "legacy_layout" << false << false;
        QTest::newRow("older than a day") << "stale" << "" << true << false;
        // A wrong signature leaves no "discarded" breadcrumb. It is reported as
        // cache_signature_mismatch instead, which the end of the test counts.
        QTest::newRow("wrong signature") << "wrong_sig" << "" << false << false;
        QTest::newRow("good") << "good" << "" << true << true;
    }
    void cachedEnvelope() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(bool, kept);
        QFETCH(bool, adopted);
        SentryScope sentry;
        markCrumbs();
        World w;
        const QString body = QString::fromUtf8(World::manifestBody(w.entryFor(QStringLiteral("1.1.0"), "zip")));
        // Signed over the same UTF-8 bytes that the record stores as its body; a difference of one
        // byte would turn the good row into a mismatch.
        const QString good = FakeReleaseHost::sign(testKey(), body.toUtf8());
        const QDateTime now = Clock::instance().nowUtc();
        const StorageBox box = StorageService::instance().coachUpdaterBox();
        QString envelope;
        // The record's age comes from the same clock for each kind. The stale one is 25 * 3600 =
        // 90000 seconds old, one hour more than the 86400 seconds of a day.
        if (kind == "unreadable") envelope = QStringLiteral("{not json");
        else if (kind == "unsigned") envelope = encodeSignedRecord(kApp, now, body, std::nullopt);
        else if (kind == "other_app") envelope = encodeSignedRecord(QStringLiteral("1.0.0+1"), now, body, good);
        else if (kind == "stale") envelope = encodeSignedRecord(kApp, now.addSecs(-25 * 3600), body, good);
        else if (kind == "wrong_sig") envelope = encodeSignedRecord(kApp, now, body, FakeReleaseHost::sign(otherKey(), body.toUtf8()));
        else if (kind == "good") envelope = encodeSignedRecord(kApp, now, body, good);
        // The legacy row stores the old key and no envelope. The old key must be gone after the
        // launch in every row.
        if (kind == "legacy") box.put(QStringLiteral("cached_manifest"), Json("{}"));
        else box.put(QStringLiteral("cached_manifest_envelope"), Json(envelope.toStdString()));
        // The fresh fetch never answers while the test looks at what the cache gave.
        w.host.setResponse(kManifestPath, 200, "{}");
        // A delay of -1 holds the answer until releaseStalls. It has to be set before initialize,
        // or the fresh fetch could end first and hide what the cache gave.
        w.host.setDelay(kManifestPath, -1);

        CoachUpdaterService& u = CoachUpdaterService::instance();
        runVoid(u.initialize());
        QCOMPARE(u.manifest().has_value(), adopted);
        QCOMPARE(box.containsKey(QStringLiteral("cached_manifest_envelope")), kept);
        QVERIFY(!box.containsKey(QStringLiteral("cached_manifest")));
        const std::optional<Json> crumb = findBreadcrumb(SentryService::instance().breadcrumbs(), QStringLiteral("cached manifest discarded"));
        if (reason.isEmpty()) {
            QVERIFY(!crumb);
        } else {
            QVERIFY(crumb);
            QCOMPARE(QString::fromStdString(crumb->value("data", Json::object()).value("reason", std::string())), reason);
        }
        if (adopted) {
            // Answered from the cache while the fetch is still out.
            const auto waited = start(u.waitForManifest());
            QVERIFY(waited->done);
            QCOMPARE((*waited->value)->linux()->version(), QStringLiteral("1.1.0"));
            QCOMPARE(u.state(), S::checking);
            QVERIFY(w.console.contains(QStringLiteral("loaded cached manifest from ")));
        }
        // Lets the held fetch go and waits for the check to end, so that it does not run on into
        // the next test and its reports are in before they are counted.
        w.host.releaseStalls();
        settle({S::idle, S::checking});
        const QList<Json> reports = reportsSoFar(sentry);
        if (kind == "wrong_sig") {
            int mismatches = 0;
            // Counted by tag, because the fresh fetch's own rejection may add a report of another
            // kind to the list.
            for (const Json& r : reports)
                if (tagOf(r, "coach_updater") == QLatin1String("cache_signature_mismatch")) {
                    ++mismatches;
                    QCOMPARE(QString::fromStdString(r.value("level", std::string())), QStringLiteral("warning"));
                }
            QCOMPARE(mismatches, 1);
        } else {
            // Only the fresh fetch's own rejection (its "{}" body is unsigned) may be reported.
            for (const Json& r : reports) QVERIFY(tagOf(r, "coach_updater") != QLatin1String("cache_signature_mismatch"));
        }
    }

    void waitForManifestBeforeInitialize() {
        World w;
        // Before initialize there is no check to wait for, so the waiter has to finish with an
        // empty answer and not hang.
        QVERIFY(!run(CoachUpdaterService::instance().waitForManifest())->has_value());
    }

    void waitForManifestGetsTheFreshFetch() {
        World w;
        w.publish(QStringLiteral("1.4.0"), "zip");
        CoachUpdaterService& u = CoachUpdaterService::instance();
        w.host.setDelay(kManifestPath, -1);
        runVoid(u.initialize());
        const auto waited = start(u.waitForManifest());
        // With no cached manifest the waiter stays open for as long as the host holds its answer,
        // and finishes once the fetch has brought 1.4.0.
        QVERIFY(!waited->done);
        w.host.releaseStalls();
        QTRY_VERIFY_WITH_TIMEOUT(waited->done, 20000);
        QCOMPARE((*waited->value)->linux()->version(), QStringLiteral("1.4.0"));
    }

    void stagingTrackUsesItsManifest() {
        World w;
        // The track has to be in the settings before the launch, since it decides which manifest
        // address the check asks for.
        StorageService::instance().updateSettingsBox().put(QStringLiteral("coach_binary_track"), Json("staging"));
        w.publish(QStringLiteral("1.5.0"), "zip", {}, QStringLiteral("/coach/staging/manifest.json"));
        QCOMPARE(runLaunch(w), S::upToDate);
        QCOMPARE(w.requestsFor(QStringLiteral("/coach/staging/manifest.json")), 1);
        // The staging track replaces the production manifest; it is not asked for in addition.
        QCOMPARE(w.requestsFor(kManifestPath), 0);
    }

    void installSourceUsesTheUpdater() {
        World w;
        w.publish(QStringLiteral("1.6.0"), "zip");
        CoachInstallTree::instance().resetForTest();
        runVoid(CoachUpdaterService::instance().initialize());
        // Read after initialize, which hands the install tree its manifest source. The source is
        // then asked through the updater's manifest rather than a second setup.
        std::shared_ptr<CoachManifestSource> source = CoachInstallTree::instance().manifestSource;
        const std::optional<CoachPlatformEntry> entry = *run(source->channelEntry());
        QVERIFY(entry);
        QCOMPARE(entry->version(), QStringLiteral("1.6.0"));
        // The cached entry is read directly, without a task. It is filled here because
        // channelEntry has already waited for the manifest.
        QCOMPARE(source->cachedEntry()->version(), QStringLiteral("1.6.0"));
        QVERIFY(source->channelIsProduction());
        const std::optional<CoachPlatformEntry> production = *run(source->fetchProductionEntry());
        QCOMPARE(production->version(), QStringLiteral("1.6.0"));
    }
};
VEXARIN_TEST(UpdatesCoachCheckTest)

#include "tst_coach_update_check.moc"
