// Failed backend calls as the crash-report host receives them, through the crash reporting the
// app's own start-up wires: the real data sources against the fake backend on loopback, the
// failures weighed by the network-failure reporter, and every envelope read by the fake Sentry.
#include "test_registry.h"

#include "../storage/storage_fixture.h"
#include "fake_backend.h"
#include "fake_sentry.h"
#include "fixed_reachability.h"

#include "app/startup/startup_sequence.h"
#include "core/errors/app_exception.h"
#include "core/network/api_client.h"
#include "core/network/network_failure_reporter.h"
#include "core/services/error_reporting.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/sentry_transport.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/clock.h"
#include "data/datasources/remote/game_analysis_remote_data_source.h"
#include "data/datasources/remote/player_stats_remote_data_source.h"

#include <QTest>
#include <memory>

namespace {
const QString kFailingPlayer = QStringLiteral("76561198000000001");
const std::string kFailingHistory = "/player/76561198000000001/history";
const std::string kFailingStats = "/player/76561198000000001";

// A marker exception sent last: once it has arrived and nothing is still out, every report sent
// before it has arrived too.
QList<Json> eventsUpToMarker(const FakeSentry& host, const QString& marker) {
    SentryService::instance().captureException(QStringLiteral("Exception"), marker, {});
    QList<Json> events;
    const auto arrived = [&] {
        const SentryTransport* transport = SentryService::instance().transport();
        if (!transport || transport->inFlightCount() > 0) return false;
        events.clear();
        for (const FakeSentry::Envelope& e : host.envelopes()) events << e.event();
        for (const Json& e : events) {
            const Json& values = jr::at(jr::at(e, "exception"), "values");
            if (values.is_array() && !values.empty() && jr::lenientText(values[0], "value") == marker) return true;
        }
        return false;
    };
    if (!QTest::qWaitFor(arrived, 20000)) qFatal("the marker report did not arrive");
    return events;
}

QList<Json> networkWarnings(const QList<Json>& events) {
    QList<Json> out;
    for (const Json& e : events)
        if (jr::lenientText(e, "level") == QLatin1String("warning") && jr::at(jr::at(e, "tags"), "network_category").is_string()) out << e;
    return out;
}

QStringList fingerprintTexts(const Json& list) {
    QStringList out;
    if (list.is_array())
        for (const Json& v : list) out << (v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString());
    return out;
}

// "message|category|level|endpoint|category|status" of each network breadcrumb an event carries.
QStringList networkCrumbs(const Json& event) {
    QStringList out;
    const Json& values = jr::at(jr::at(event, "breadcrumbs"), "values");
    if (!values.is_array()) return out;
    for (const Json& b : values) {
        if (jr::lenientText(b, "category") != QLatin1String("network")) continue;
        const Json& data = jr::at(b, "data");
        out << QStringList{jr::lenientText(b, "message"), jr::lenientText(b, "category"), jr::lenientText(b, "level"),
                           jr::lenientText(data, "endpoint"), jr::lenientText(data, "category"), jr::lenientText(data, "status")}
                   .join(QLatin1Char('|'));
    }
    return out;
}

QCoro::Task<void> swallowFailure(QCoro::Task<void> call, std::shared_ptr<bool> done) {
    try {
        co_await std::move(call);
    } catch (const AppException&) {
    }
    *done = true;
}

// The crash reporting of a started app: start-up's own step, with the crash-report host it takes
// under the test harness.
class StartedCrashReporting {
public:
    explicit StartedCrashReporting(bool consent) {
        if (!m_host.start()) qFatal("fake sentry did not start");
        qputenv("VEXARIN_TEST_SENTRY_DSN", m_host.dsn().toUtf8());
        ReachabilityChecker::setShared(m_reach);
        NetworkFailureReporter::resetForTest();
        TelemetryService::instance().applyConsent(consent);
        bool started = false;
        auto step = [](bool* out) -> QCoro::Task<void> {
            co_await defaultStartupHooks().startCrashReporting();
            *out = true;
        }(&started);
        if (!QTest::qWaitFor([&] { return started; }, 10000)) qFatal("crash reporting did not start");
    }
    ~StartedCrashReporting() {
        NetworkFailureReporter::setSink(nullptr);
        setErrorReportHandler(nullptr);
        SentryService::instance().start(CrashReportingOptions{});
        TelemetryService::instance().applyConsent(false);
        ReachabilityChecker::setShared(nullptr);
        qunsetenv("VEXARIN_TEST_SENTRY_DSN");
    }
    FakeSentry& host() { return m_host; }

private:
    TempAppSupport m_dirs;
    FakeSentry m_host;
    std::shared_ptr<FixedReachability> m_reach = std::make_shared<FixedReachability>(true);
};

// Two 500s of the match history, a 500 of the statistics document, then a statistics request that
// is never answered and times out: the calls a player's profile makes, failing.
void runFailingCalls(ManualClock& clock) {
    FakeBackend backend;
    backend.reply("GET", kFailingHistory, FakeBackend::json(500, R"({"detail":"internal error"})"));
    auto client = std::make_shared<ApiClient>(backend.baseUrl());
    GameAnalysisRemoteDataSourceImpl history(client);
    PlayerStatsRemoteDataSourceImpl stats(client, 0);
    const auto run = [](QCoro::Task<void> call) {
        auto done = std::make_shared<bool>(false);
        swallowFailure(std::move(call), done);
        if (!QTest::qWaitFor([&] { return *done; }, 20000)) qFatal("the call did not end");
    };
    const auto historyCall = [&]() -> QCoro::Task<void> { co_await history.fetchGameAnalysis(kFailingPlayer, 10, 0); };
    const auto statsCall = [&]() -> QCoro::Task<void> { co_await stats.fetchPlayerStats(kFailingPlayer, 20); };
    run(historyCall());
    run(historyCall());
    backend.reply("GET", kFailingStats, FakeBackend::json(500, R"({"detail":"internal error"})"));
    run(statsCall());
    // The reports so far are out before virtual time moves.
    if (!QTest::qWaitFor([] { const SentryTransport* t = SentryService::instance().transport(); return !t || t->inFlightCount() == 0; }, 20000))
        qFatal("reports still out");
    backend.reply("GET", kFailingStats, FakeBackend::held());
    auto done = std::make_shared<bool>(false);
    swallowFailure(statsCall(), done);
    if (!QTest::qWaitFor([&] { return backend.heldCount() == 1; }, 20000)) qFatal("the held request did not arrive");
    clock.advance(PlayerStatsRemoteDataSourceImpl::kAttemptTimeoutMs);
    if (!QTest::qWaitFor([&] { return *done; }, 20000)) qFatal("the held call did not time out");
    backend.releaseHeld();
}
} // namespace

class NetworkFailureReportsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failuresReachTheCrashHostWeighed() {
        ManualClock clock;
        StartedCrashReporting crashes(true);
        runFailingCalls(clock);
        const QList<Json> warnings = networkWarnings(eventsUpToMarker(crashes.host(), QStringLiteral("network-reports-marker-1")));

        // One warning per endpoint and category, each under its own fingerprint, its message once.
        QCOMPARE(warnings.size(), 3);
        QStringList messages, fingerprints;
        for (const Json& w : warnings) {
            messages << jr::lenientText(jr::at(w, "message"), "formatted");
            fingerprints << fingerprintTexts(jr::at(w, "fingerprint")).join(QLatin1Char(' '));
        }
        QCOMPARE(messages, (QStringList{"Server returned an error", "Server returned an error", "Network request timed out"}));
        QCOMPARE(fingerprints, (QStringList{"network /player/:id/history server-error", "network /player/:id server-error",
                                            "network /player/:id timeout"}));
        const Json& tags = jr::at(warnings[0], "tags");
        QCOMPARE(jr::lenientText(tags, "network_endpoint"), QStringLiteral("/player/:id/history"));
        QCOMPARE(jr::lenientText(tags, "network_category"), QStringLiteral("server-error"));
        QCOMPARE(jr::lenientText(tags, "network_source"), QStringLiteral("Game Analysis"));

        // Every failure left its breadcrumb, ahead of the warning it led to; the repeated 500
        // left one too, though it raised no second warning.
        const QString history = QStringLiteral("Network failure: server-error|network|warning|/player/:id/history|server-error|500");
        const QString stats = QStringLiteral("Network failure: server-error|network|warning|/player/:id|server-error|500");
        const QString timeout = QStringLiteral("Network failure: timeout|network|warning|/player/:id|timeout|");
        QCOMPARE(networkCrumbs(warnings[0]).mid(networkCrumbs(warnings[0]).size() - 1), QStringList{history});
        QCOMPARE(networkCrumbs(warnings[2]).mid(networkCrumbs(warnings[2]).size() - 4), (QStringList{history, history, stats, timeout}));
    }

    // Consent withdrawn during the run: the failures leave nothing behind, not even breadcrumbs
    // for a later event, and the host hears only the marker sent once consent is back.
    void withoutConsentNothingIsSent() {
        ManualClock clock;
        StartedCrashReporting crashes(true);
        TelemetryService::instance().applyConsent(false);
        const QList<Json> crumbsBefore = SentryService::instance().breadcrumbs();
        runFailingCalls(clock);
        QCOMPARE(crashes.host().count(), 0);
        QVERIFY(SentryService::instance().breadcrumbs() == crumbsBefore);
        TelemetryService::instance().applyConsent(true);
        QCOMPARE(eventsUpToMarker(crashes.host(), QStringLiteral("network-reports-marker-2")).size(), 1);
    }
};

VEXARIN_TEST(NetworkFailureReportsTest)
#include "tst_network_failure_reports.moc"
