// The telemetry row of "ACCOUNT AND DATA" against a real consent backend on loopback, a real
// Sentry and PostHog fake and the real storage: switching off closes the gate at once and the next
// start (the stored choice read again, crash reporting configured again) sends nothing; switching
// on records consent with the account before anything is sent; a record that fails leaves the row
// saying so, and never opens the gate.
#include "settings_env.h"
#include "full_store.h"
#include "test_registry.h"

#include "fake_backend.h"
#include "fake_posthog.h"
#include "fake_sentry.h"

#include "core/json/json_read.h"
#include "core/services/consent/consent_service.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/sentry_transport.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/console_log.h"
#include "presentation/providers/settings_provider.h"
#include "presentation/screens/settings/settings_screen.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "presentation/widgets/settings/telemetry_consent_widget.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <mutex>
#include <vector>

namespace {
const QString kSteamIdTelemetryConsentRow = QStringLiteral("76561190000000042");
const QString kOn = QStringLiteral("On. Crash reports and usage analytics are sent to help improve Vexarin.");
const QString kOff = QStringLiteral("Off. No crash reports or usage analytics are sent.");
const QString kNotSaved = QStringLiteral("Your choice was not saved to your account. Check your connection and try again.");

void openStorageOnce() {
    static QTemporaryDir dir;
    if (StorageService::instance().initialized()) return;
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    StorageService::instance().init();
}

// The account backend's consent records: kept in order, listed latest first, posts answered with
// the status the test sets (or held until released).
struct ConsentBackend {
    FakeBackend backend;
    std::mutex mutex;
    std::vector<Json> records;
    int postStatus = 201;
    bool holdPosts = false;
    ConsentApiService api{backend.baseUrl()};
    ConsentService consent{api};

    ConsentBackend() {
        api.setCachedApiKey(QStringLiteral("consent-row-key"));
        backend.reply("GET", "/consent/legal-versions", FakeBackend::json(200, R"({"terms_of_use_version":"v2","privacy_policy_version":"v3"})"));
        backend.route("GET", "/consent/records", [this](const FakeBackend::Request&) {
            std::lock_guard lock(mutex);
            Json list = Json::array();
            for (auto it = records.rbegin(); it != records.rend(); ++it) list.push_back(*it);
            Json body = Json::object();
            body["records"] = list;
            return FakeBackend::json(200, body.dump());
        });
        backend.route("POST", "/consent/records", [this](const FakeBackend::Request& r) {
            std::lock_guard lock(mutex);
            FakeBackend::Reply reply = FakeBackend::json(postStatus, R"({"doc_id":"d-1"})");
            reply.hold = holdPosts;
            if (postStatus / 100 == 2) records.push_back(Json::parse(r.body));
            return reply;
        });
    }
    int recordCount() {
        std::lock_guard lock(mutex);
        return int(records.size());
    }
    Json latest() {
        std::lock_guard lock(mutex);
        return records.empty() ? Json() : records.back();
    }
    void setPosts(int status, bool hold) {
        std::lock_guard lock(mutex);
        postStatus = status;
        holdPosts = hold;
    }
};

CrashReportingOptions optionsFor(const QString& dsn, const QString& queueDir) {
    CrashReportingOptions o;
    o.dsn = dsn;
    o.release = QStringLiteral("vexarin-linux@1.2.3+45");
    o.queueDir = queueDir;
    return o;
}

void flip(TelemetryConsentWidget& row) { QTest::mouseClick(row.toggle(), Qt::LeftButton); }

// Whether anything of a crash report or an analytics event is on its way: the gate is read when
// each is made, so "nothing queued, nothing in flight, no entry" right after is the whole answer.
bool sentNothing(SentryService& sentry, AnalyticsService& analytics, const QString& marker) {
    const int events = int(analytics.eventLog().size());
    sentry.captureWarning(marker, {QStringLiteral("consent-row")}, {});
    analytics.logEvent(marker);
    // A start without a DSN has no transport at all.
    const SentryTransport* transport = sentry.transport();
    return (!transport || (transport->queuedCount() == 0 && transport->inFlightCount() == 0)) && int(analytics.eventLog().size()) == events;
}
}  // namespace

// Json values compare through their text so a failure shows both sides.
#define JCOMPARE(actual, expected) \
    QCOMPARE(QString::fromStdString(Json(actual).dump()), QString::fromStdString(Json(expected).dump()))

class TelemetryConsentRowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        setConsoleEcho(false);
        openStorageOnce();
    }
    void cleanup() { TelemetryService::instance().resetForTest(); }

    // Off stops reports at once and at the next start; on records consent as the agreement does,
    // and reports flow again only after the record was accepted.
    void offThenNextStartThenOn() {
        ConsentBackend account;
        FakeSentry sentryHost;
        QVERIFY(sentryHost.start());
        QTemporaryDir queue;
        StorageService::instance().setTelemetrySelected(true);
        AnalyticsCapture capture;   // analytics to the PostHog fake, consent given
        SentryService sentry;
        QVERIFY(sentry.start(optionsFor(sentryHost.dsn(), queue.path())));
        sentry.captureWarning(QStringLiteral("before"), {QStringLiteral("consent-row")}, {});
        QTRY_COMPARE(sentryHost.count(), 1);

        SettingsProvider provider;
        provider.setConsentService(&account.consent);
        auto* row = new TelemetryConsentWidget(&provider, [] { return kSteamIdTelemetryConsentRow; });
        TestWindow window(row);
        QCOMPARE(row->toggle()->value(), true);
        QCOMPARE(row->row()->titleText()->text(), QStringLiteral("I consent to telemetry to help improve Vexarin"));
        QCOMPARE(row->row()->subtitleText()->text(), kOn);

        flip(*row);
        // Before the account has answered: the gate is closed and the "no" is stored.
        QVERIFY(!TelemetryService::instance().consentGiven());
        QCOMPARE(StorageService::instance().getTelemetrySelected(), false);
        QCOMPARE(row->toggle()->value(), false);
        QVERIFY(sentNothing(sentry, capture.analytics, QStringLiteral("right_after_off")));
        QTRY_VERIFY(!provider.isSavingTelemetryConsent());
        QCOMPARE(account.recordCount(), 1);
        JCOMPARE(account.latest()["telemetry_consent"], Json(false));
        JCOMPARE(account.latest()["consent_method"], Json("clickwrap_checkbox"));
        JCOMPARE(account.latest()["terms_of_use_version"], Json("v2"));
        QVERIFY(!provider.telemetryConsentError());
        QVERIFY(row->errorText()->isHidden());
        QCOMPARE(row->row()->subtitleText()->text(), kOff);

        // The next start: the stored choice is read afresh and crash reporting configured from it.
        TelemetryService::instance().resetForTest();
        TelemetryService::instance().init([] { return StorageService::instance().getTelemetrySelected(); });
        QVERIFY(TelemetryService::instance().initialized());
        QVERIFY(!TelemetryService::instance().consentGiven());
        CrashReportingOptions next = SentryService::configureCrashReporting(sentryHost.dsn(), QStringLiteral("1.2.3+45"));
        QVERIFY(next.dsn.isEmpty());
        next.queueDir = queue.path();
        SentryService nextSentry;
        QVERIFY(nextSentry.start(next));
        AnalyticsService nextAnalytics;
        QTemporaryDir nextQueue;
        QString identity = QStringLiteral("anon_next");
        nextAnalytics.init(QStringLiteral("phc_settings"), capture.posthog.host(),
                           {[&identity] { return identity; }, [&identity](const QString& v) { identity = v; }},
                           nextQueue.filePath(QStringLiteral("q.jsonl")));
        QVERIFY(sentNothing(nextSentry, nextAnalytics, QStringLiteral("next_start")));
        // The sign-in of that start restores the account's choice: it says no as well.
        const ConsentSnapshot snapshot = QCoro::waitFor(account.consent.getConsentSnapshot(kSteamIdTelemetryConsentRow));
        QCOMPARE(toString(snapshot.lookup), toString(ConsentLookup::hasConsent));
        QCOMPARE(snapshot.telemetryConsent, std::optional<bool>(false));
        QCOMPARE(sentryHost.count(), 1);
        QCOMPARE(capture.posthog.count(), 0);

        // A new row (the screen opened again) shows the choice in effect; turning it on is held at
        // the account: the switch shows where it goes, nothing is sent until the record is taken.
        auto* again = new TelemetryConsentWidget(&provider, [] { return kSteamIdTelemetryConsentRow; });
        window.add(again);
        QCOMPARE(again->toggle()->value(), false);
        QCOMPARE(again->row()->subtitleText()->text(), kOff);
        account.setPosts(201, true);
        flip(*again);
        QTRY_COMPARE(account.backend.heldCount(), 1);
        QCOMPARE(again->toggle()->value(), true);
        QVERIFY(!again->toggle()->isEnabled());
        QCOMPARE(again->row()->subtitleText()->text(), QStringLiteral("Saving…"));
        QVERIFY(!TelemetryService::instance().consentGiven());
        QCOMPARE(StorageService::instance().getTelemetrySelected(), false);
        QVERIFY(sentNothing(nextSentry, nextAnalytics, QStringLiteral("while_recording")));
        account.backend.releaseHeld();
        QTRY_VERIFY(!provider.isSavingTelemetryConsent());
        QVERIFY(TelemetryService::instance().consentGiven());
        QCOMPARE(StorageService::instance().getTelemetrySelected(), true);
        JCOMPARE(account.latest()["telemetry_consent"], Json(true));
        QCOMPARE(again->toggle()->value(), true);
        QVERIFY(again->toggle()->isEnabled());
        QCOMPARE(again->row()->subtitleText()->text(), kOn);
        QCOMPARE(row->toggle()->value(), true);   // every row follows the provider

        // Reports flow again, to the host a start with consent is given.
        SentryService consented;
        QVERIFY(consented.start(optionsFor(sentryHost.dsn(), queue.path())));
        consented.captureWarning(QStringLiteral("after_on"), {QStringLiteral("consent-row")}, {});
        QTRY_COMPARE(sentryHost.count(), 2);
        JCOMPARE(sentryHost.envelopes().at(1).event()["message"]["formatted"], Json("after_on"));
        account.backend.stop();
    }

    // A record the account refuses: switching off still closes the gate (and stores it), switching
    // on leaves it closed; either way the row says the choice was not saved to the account.
    void refusedRecord_data() {
        QTest::addColumn<bool>("from");
        QTest::addColumn<int>("status");
        QTest::newRow("off, server error") << true << 500;
        QTest::newRow("on, server error") << false << 500;
        QTest::newRow("on, no connection") << false << 0;
    }
    void refusedRecord() {
        QFETCH(bool, from);
        QFETCH(int, status);
        ConsentBackend account;
        if (status == 0) account.backend.stop();
        else account.setPosts(status, false);
        StorageService::instance().setTelemetrySelected(from);
        TelemetryService::instance().applyConsent(from);
        SettingsProvider provider;
        provider.setConsentService(&account.consent);
        auto* row = new TelemetryConsentWidget(&provider, [] { return kSteamIdTelemetryConsentRow; });
        TestWindow window(row);
        flip(*row);
        QTRY_VERIFY(!provider.isSavingTelemetryConsent());
        QVERIFY(!TelemetryService::instance().consentGiven());
        QCOMPARE(StorageService::instance().getTelemetrySelected(), false);
        QCOMPARE(row->toggle()->value(), false);
        QCOMPARE(row->row()->subtitleText()->text(), kOff);
        QCOMPARE(provider.telemetryConsentError(), std::optional<QString>(kNotSaved));
        QVERIFY(!row->errorText()->isHidden());
        QCOMPARE(row->errorText()->text(), kNotSaved);
        QCOMPARE(account.recordCount(), 0);
    }

    // This computer's store has no room for the choice: the account ends holding what this
    // computer keeps (a "yes" it recorded is taken back with a second record; a "no" is not sent
    // until it is kept), the switch shows the choice in effect, and the row says why (the disk,
    // not the connection).
    void aFullDiskSaysWhy_data() {
        QTest::addColumn<bool>("from");
        QTest::addColumn<QString>("records");
        QTest::newRow("on") << false << QStringLiteral("true,false");
        QTest::newRow("off") << true << QString();
    }
    void aFullDiskSaysWhy() {
        QFETCH(bool, from);
        QFETCH(QString, records);
        ConsentBackend account;
        StorageService::instance().clearTelemetrySelected();
        StorageService::instance().setTelemetryWithdrawalPending(kSteamIdTelemetryConsentRow, false);
        TelemetryService::instance().applyConsent(from);
        SettingsProvider provider;
        provider.setConsentService(&account.consent);
        auto* row = new TelemetryConsentWidget(&provider, [] { return kSteamIdTelemetryConsentRow; });
        TestWindow window(row);
        {
            FullStore full(StorageService::instance().databasePath(), QStringLiteral("eula_box"), QStringLiteral("telemetry_selected"));
            QVERIFY2(full.isFull(), qPrintable(full.error()));
            flip(*row);
            QTRY_VERIFY(!provider.isSavingTelemetryConsent());
        }
        QStringList recorded;
        {
            std::lock_guard lock(account.mutex);
            for (const Json& r : account.records) recorded << QString::fromStdString(r["telemetry_consent"].dump());
        }
        QCOMPARE(recorded.join(QLatin1Char(',')), records);
        // What this computer reads at its next start, and what a sign-in anywhere reads back.
        QCOMPARE(StorageService::instance().getTelemetrySelected(), false);
        const ConsentSnapshot snapshot = QCoro::waitFor(account.consent.getConsentSnapshot(kSteamIdTelemetryConsentRow));
        QVERIFY(snapshot.telemetryConsent.value_or(false) == false);
        QVERIFY(!TelemetryService::instance().consentGiven());
        QCOMPARE(row->toggle()->value(), false);
        QCOMPARE(row->row()->subtitleText()->text(), kOff);
        QCOMPARE(provider.telemetryConsentError(), std::optional<QString>(QStringLiteral("Not enough disk space to save settings")));
        QVERIFY(!row->errorText()->isHidden());
        QCOMPARE(row->errorText()->text(), QStringLiteral("Not enough disk space to save settings"));
        StorageService::instance().setTelemetryWithdrawalPending(kSteamIdTelemetryConsentRow, false);
    }

    // Switching off is kept as a withdrawal still to record until the account has it, so the next
    // sign-in can hold it against the account's older "yes".
    void aWithdrawalIsPendingUntilRecorded_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("pending");
        QTest::newRow("recorded") << 201 << false;
        QTest::newRow("server error") << 500 << true;
    }
    void aWithdrawalIsPendingUntilRecorded() {
        QFETCH(int, status);
        QFETCH(bool, pending);
        ConsentBackend account;
        account.setPosts(status, false);
        StorageService::instance().setTelemetrySelected(true);
        StorageService::instance().setTelemetryWithdrawalPending(kSteamIdTelemetryConsentRow, false);
        TelemetryService::instance().applyConsent(true);
        SettingsProvider provider;
        provider.setConsentService(&account.consent);
        auto* row = new TelemetryConsentWidget(&provider, [] { return kSteamIdTelemetryConsentRow; });
        TestWindow window(row);
        flip(*row);
        QTRY_VERIFY(!provider.isSavingTelemetryConsent());
        QCOMPARE(StorageService::instance().isTelemetryWithdrawalPending(kSteamIdTelemetryConsentRow), pending);
        StorageService::instance().setTelemetryWithdrawalPending(kSteamIdTelemetryConsentRow, false);
    }

    // Without a signed-in player's id nothing is sent to the account and the gate stays shut.
    void noPlayerNoRecord() {
        ConsentBackend account;
        StorageService::instance().setTelemetrySelected(false);
        TelemetryService::instance().applyConsent(false);
        SettingsProvider provider;
        provider.setConsentService(&account.consent);
        auto* row = new TelemetryConsentWidget(&provider, [] { return QString(); });
        TestWindow window(row);
        flip(*row);
        QTRY_VERIFY(!provider.isSavingTelemetryConsent());
        QVERIFY(!TelemetryService::instance().consentGiven());
        QCOMPARE(account.backend.count("POST", "/consent/records"), 0);
        QCOMPARE(row->errorText()->text(), kNotSaved);
    }

    // The row sits first in "ACCOUNT AND DATA", the group of the player's own data, with a hairline
    // between it and each deletion row like every other row of a group.
    void rowInAccountGroup() {
        SettingsProvider provider;
        auto* screen = new SettingsScreen(&provider, {});
        screen->ensureBuilt();
        TestWindow window(screen);
        auto* group = screen->findChild<SettingsGroup*>(QStringLiteral("settings-account-group"));
        QVERIFY(group);
        auto* row = group->findChild<TelemetryConsentWidget*>(QStringLiteral("telemetry-consent"));
        auto* deleteData = group->findChild<QWidget*>(QStringLiteral("delete-my-data"));
        QVERIFY(row && deleteData);
        QTRY_VERIFY(row->mapTo(group, QPoint()).y() + row->height() <= deleteData->mapTo(group, QPoint()).y());
        QCOMPARE(group->separatorCount(), 2);
    }
};

VEXARIN_TEST(TelemetryConsentRowTest)
#include "tst_telemetry_consent_row.moc"
