// The diagnostics screen (collecting, and a filled report) and the troubleshooting group in each of
// its upload states. Uploads are answered by a scripted repository: nothing leaves the machine.
#include "page_registry.h"

#include "core/utils/clock.h"
#include "core/json/json_read.h"
#include "presentation/providers/settings_provider.h"
#include "presentation/widgets/common/page_kit.h"
#include "presentation/screens/diagnostics/diagnostics_screen.h"
#include "presentation/screens/performance_monitor/performance_monitor_screen.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "presentation/widgets/settings/troubleshooting.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

namespace {
// The pages here are built from canned sources, shown at once and then run in real time until
// their asynchronous work has reached the wanted state. Pumping keeps the event loop turning for a
// fixed span, and settleMotion() then jumps the remaining animations to their end, so a snapshot
// doesn't catch them half-way. Diagnostics pages take their data from sampleSources();
// troubleshooting pages use a provider over a scripted repository and a drive callback that taps
// the widgets. The provider's upload history outlives a single page, so the page that tests the
// limit clears it first.
void pumpForDiagnostics(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// findChildren() searches the whole tree but sees only widgets that exist now, so call this after
// pumping, once late rows and dialogs have been created. The closing processEvents() delivers the
// updates that finishing the animations has posted.
void settleMotion(QWidget* w) {
    for (Reveal* r : w->findChildren<Reveal*>()) r->finishNow();
    for (MarkLoader* m : w->findChildren<MarkLoader*>()) m->finishFade();
    for (ResultLine* l : w->findChildren<ResultLine*>()) l->settle();
    QApplication::processEvents();
}

// Everything except the lookup answers immediately, so neverAnswers alone decides whether the
// report can complete or stays in its collecting state.
DiagnosticsScreen::Sources sampleSources(bool neverAnswers) {
    DiagnosticsScreen::Sources s;
    s.session = [] {
        DiagnosticsSession session;
        session.steamId = QStringLiteral("76561198000000001");
        session.hasApiKey = true;
        session.backendReady = true;
        session.playerConfigured = true;
        session.matchHistory = {{QStringLiteral("8012345678"), 1, QStringLiteral("win"), QStringLiteral("2026-12-14")},
                                {QStringLiteral("8012345001"), 2, QStringLiteral("loss"), QStringLiteral("2026-12-13")}};
        session.sessionMatchCount = 2;
        return session;
    };
    s.gsi = [] {
        DiagnosticsGsi gsi;
        gsi.configured = true;
        gsi.dotaPath = QStringLiteral("/home/player/.steam/steam/steamapps/common/dota 2 beta");
        gsi.configPath = gsi.dotaPath.value() + QStringLiteral("/game/dota/cfg/gamestate_integration/gamestate_integration_vexarin.cfg");
        gsi.setupDate = QStringLiteral("2026-12-01T10:00:00");
        return gsi;
    };
    s.environment = [] {
        // Starts from the real environment of the machine and overrides selected fields, so a
        // field not set below still varies from one machine to another.
        DiagnosticsEnvironment env = DiagnosticsEnvironment::current();
        env.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm) (kernel 6.1.0)");
        env.supportDir = QStringLiteral("/home/player/.local/share/Vexarin");
        env.webhookPort = 18100;
        // Knows ids 1 and 2, the numbers used in the match history above; another id gives
        // nullopt.
        env.heroName = [](qint64 id) -> std::optional<QString> {
            if (id == 1) return QStringLiteral("Anti-Mage");
            if (id == 2) return QStringLiteral("Axe");
            return std::nullopt;
        };
        return env;
    };
    s.lookup = [neverAnswers]() -> QCoro::Task<DiagnosticsLookup> {
        // The delay is 86,400,000 ms, a full day, which still fits an int and far outlasts a
        // render. Captures live in the closure and not in the coroutine frame, so neverAnswers is
        // read before the first suspension and not after it.
        if (neverAnswers) co_await Clock::instance().delay(24 * 3600 * 1000);
        co_return DiagnosticsLookup{2, std::nullopt};
    };
    return s;
}

QWidget* diagnosticsPage(bool loading) {
    Reveal::markSeen(QStringLiteral("diagnostics.header"));
    auto* screen = new DiagnosticsScreen(nullptr, [] {}, sampleSources(loading));
    screen->show();
    // The loading page needs just enough time to show its first state, since its lookup won't
    // answer. The report page gets 200 ms for the collection to finish.
    pumpForDiagnostics(loading ? 50 : 200);
    settleMotion(screen);
    return screen;
}

// Answers every upload with one scripted result; `hold` never answers.
class ScriptedSettingsRepository final : public SettingsRepository {
public:
    // An empty result selects the holding behaviour; a filled one is the answer to each upload.
    ScriptedSettingsRepository(std::optional<DiagnosticsUploadResult> result) : m_result(std::move(result)) {}
    QCoro::Task<DiagnosticsUploadResult> uploadDiagnostics(QString) override {
        if (!m_result) co_await Clock::instance().delay(24 * 3600 * 1000);
        // Returns a copy, so the stored result remains for the next upload; the refused page sends
        // several through one provider.
        co_return *m_result;
    }

private:
    std::optional<DiagnosticsUploadResult> m_result;
};

DiagnosticsUploadResult ticket() {
    // Goes through the response's own JSON parser instead of setting fields, so the page shows
    // what a real reply of this form would produce.
    return DiagnosticsUploadResult::ofData(DiagnosticsUploadResponse::fromJson(
        jr::parseJsonText(QByteArrayLiteral(R"({"ticket_id":"VX-20261215-4821","received_at":"2026-12-15T18:02:11Z","files_received":["vexarin_backend_log"]})"))));
}

// The order matters: the provider is authorised before the group is built on it, the page is shown
// before drive runs, and motion is settled last. The row and provider passed to drive belong to
// this page, so drive must not keep them beyond its life.
QWidget* troubleshootingPage(std::optional<DiagnosticsUploadResult> result, std::function<void(ReportIssueWidget*, SettingsProvider*)> drive) {
    auto* page = new PageBackground(QColor::fromRgba(AppPalette::scaffold));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    // The factory captures the result by value, so it can be called after this function has
    // returned. The provider is a child of the page and is deleted with it.
    auto* provider = new SettingsProvider([result] { return std::make_shared<ScriptedSettingsRepository>(result); }, page);
    provider->updateAuth(QStringLiteral("render-key"));
    auto* group = new TroubleShootingWidget(provider, [](const QString&) {}, new PerformanceMonitorWidget([](const QString&) {}));
    col->addWidget(new CentredScrollColumn(group, CentredScrollColumn::Config{720, 0, std::nullopt, QStringLiteral("troubleshooting-column")}, page));
    page->show();
    QApplication::processEvents();
    // An empty function tests false, which is how the idle page leaves the group untouched. The
    // event pass before this lets the shown page lay itself out before it is tapped.
    if (drive) drive(group->reportRow(), provider);
    // Long enough for a dialog's entrance to finish.
    pumpForDiagnostics(600);
    settleMotion(page);
    return page;
}
} // namespace

static RenderPageRegistrar diagLoading("diagnostics-loading", "Diagnostics while the report is collected", [] { return diagnosticsPage(true); });
static RenderPageRegistrar diagReport("diagnostics-report", "Diagnostics with a collected report", [] { return diagnosticsPage(false); });
static RenderPageRegistrar tsIdle("troubleshooting-idle", "Troubleshooting group at rest", [] { return troubleshootingPage(ticket(), {}); });
static RenderPageRegistrar tsSending("troubleshooting-sending", "Troubleshooting while an issue report is sent", [] {
    // Passing nullopt makes the repository hold its answer, so the row is still sending when the
    // snapshot is taken.
    return troubleshootingPage(std::nullopt, [](ReportIssueWidget* row, SettingsProvider*) { row->tap(); });
});
static RenderPageRegistrar tsTicket("troubleshooting-ticket", "Troubleshooting after a report was received", [] {
    return troubleshootingPage(ticket(), [](ReportIssueWidget* row, SettingsProvider*) { row->tap(); });
});
static RenderPageRegistrar tsError("troubleshooting-error", "Troubleshooting after a failed report", [] {
    // The failure is returned as an ordinary result and not thrown, so the upload itself ends
    // normally and the row shows its error state.
    return troubleshootingPage(DiagnosticsUploadResult::ofFailure(ServerFailure(
                                   QStringLiteral("Could not send the report. Please try again, or contact support if it keeps failing."), QStringLiteral("500"))),
                               [](ReportIssueWidget* row, SettingsProvider*) { row->tap(); });
});
static RenderPageRegistrar tsRefused("troubleshooting-refused", "Troubleshooting refusing a sixth report within the hour", [] {
    // The history is static and pages can share a process, so uploads made for an earlier page
    // would otherwise count towards this hour.
    SettingsProvider::clearUploadHistoryForTest();
    return troubleshootingPage(ticket(), [](ReportIssueWidget* row, SettingsProvider* p) {
        // Uses up exactly kUploadsPerHour through the provider, with events processed after each
        // so it can complete before the next. The tap that follows is the first one over the
        // limit.
        for (int i = 0; i < SettingsProvider::kUploadsPerHour; ++i) {
            p->uploadDiagnostics();
            QApplication::processEvents();
        }
        row->tap();
    });
});
static RenderPageRegistrar logDialog("log-location-dialog", "Where the log file is, with its copy button", [] {
    return troubleshootingPage(ticket(), [](ReportIssueWidget* row, SettingsProvider*) {
        // The group is looked up from the window because the row's direct parent need not be the
        // group itself. A row without a parent gives null, and then nothing is tapped.
        if (auto* group = qobject_cast<TroubleShootingWidget*>(row->parentWidget() ? row->window()->findChild<TroubleShootingWidget*>() : nullptr))
            group->exportRow()->tap();
    });
});
