// The analysis detail screen in each of its states, fed by the real analysis provider from a
// loopback responder that serves the analysis fixtures: loading ("pga-detail-loading", the
// request held), error, pending, failed (with both texts, the title only, neither), the debrief of
// each role fixture, a review with only the mid game, and the scorecard tab.
#include "page_registry.h"
#include "render_support.h"
#include "loopback_responder.h"

#include "core/network/backend_config.h"
#include "core/network/network_info.h"
#include "core/services/storage/storage_service.h"
#include "core/json/json_read.h"
#include "presentation/providers/pga_detail_provider.h"
#include "presentation/screens/pga_detail/pga_detail_screen.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/motion/reveal.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {
// Opens the analysis detail screen for one sample match in a chosen state. Every page goes through
// detailPage(), which lets the caller set the reply, points the statistics root at the responder,
// signs the provider in, shows the screen and pumps events until the provider has reached the
// state the page is about. The pages differ in the reply stored under analysisKey(), in whether an
// answer is expected at all, and in the tab. That key repeats the root's path prefix and the
// player's id, so a change to either in detailPage() must be made in the key as well.
const QString kMatch = QStringLiteral("8123456789");

// A fixture that cannot be opened ends the process through qFatal, so a page is not drawn from an
// empty reply.
QByteArray fixture(const QString& name) { return renderFixture(QStringLiteral("pga/") + name); }

// The responder's key of the analysis request.
QString analysisKey() { return QStringLiteral("GET /stats-api-dev/player/") + kRenderSteamId + QStringLiteral("/pga/") + kMatch; }

// A snapshot shows the entrances at rest.
void settlePgaDetail(QWidget* root) {
    // Both loops see only widgets that already exist, so this runs after the last pump and after
    // any tab change.
    for (Reveal* r : root->findChildren<Reveal*>()) r->finishNow();
    for (SwapContent* s : root->findChildren<SwapContent*>()) s->settle();
    // The tab that swapped out is gone once the loop turns; the snapshot is taken before that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Set answered to false only when setup holds the request back, because it decides which provider
// state is waited for. A tab other than 1 leaves the screen on the tab it opens with.
QWidget* detailPage(std::function<void(LoopbackResponder&)> setup, bool answered = true, int tab = 0) {
    // Comes first because it sets up the temporary store, the always reachable network and the
    // lookup tables that the provider and screen may draw on.
    StorageService& storage = renderStorage();
    // Ids that end in a dot get the match id appended, so "debrief.headline." becomes
    // "debrief.headline.8123456789". The two item ids are already complete and stay as written.
    // All are marked before the screen is built.
    for (const char* id : {"debrief.headline.", "debrief.panels.", "debrief.items.8123456789.0", "debrief.items.8123456789.1"})
        Reveal::markSeen(QString::fromLatin1(id) + (QByteArray(id).endsWith('.') ? kMatch : QString()));
    auto* server = new LoopbackResponder;
    // The reply is in place before the provider exists, so even its first request finds it.
    setup(*server);
    // A copy of the current endpoints with one root replaced; the others keep their values.
    BackendEndpoints e = BackendEndpoints::current();
    e.statsApiRoot = server->url() + QStringLiteral("/stats-api-dev");
    BackendEndpoints::install(e);
    auto* pga = new PGADetailProvider(storage);
    pga->updateAuth({kRenderSteamId, QStringLiteral("render-token")});
    PgaDetailDeps deps;
    deps.pga = pga;
    // The route names the same match as the screen, so the page stands for the match currently
    // open.
    deps.routeMatchId = [] { return std::optional<QString>(kMatch); };
    auto* screen = new PgaDetailScreen(kMatch, deps);
    // From here the screen owns the responder and the provider, and deleting the returned page
    // frees both.
    server->setParent(screen);
    pga->setParent(screen);
    screen->resize(1440, 900);
    screen->show();
    // A refused request also ends the wait, through the error state. Either wait gives up after 8
    // seconds and the page is drawn as it then stands.
    if (answered) renderPumpUntil([pga] { return pga->state() == PGADetailState::loaded || pga->state() == PGADetailState::error; });
    else renderPumpUntil([pga] { return pga->state() == PGADetailState::loading; });
    // Lets the screen react to the new state and build its content before the tab is switched or
    // the entrances are settled.
    renderPumpFor(100);
    if (tab == 1) screen->onTabChanged(1);
    renderPumpFor(tab == 1 ? 500 : 100);  // the chips' selection sweep runs its 320 ms
    settlePgaDetail(screen);
    return screen;
}

// The role is part of the file name: "soft_support" reads analysis_soft_support.json. The body is
// captured by value, so the setup lambda carries its own copy.
QWidget* roleDebrief(const char* role) {
    const QByteArray body = fixture(QStringLiteral("analysis_") + QString::fromLatin1(role) + QStringLiteral(".json"));
    return detailPage([body](LoopbackResponder& r) { r.bodies.insert(analysisKey(), body); });
}

// Builds the reply in code from a status, a title and a reason, with no other analysis fields.
QByteArray failedDocument(const char* display, const char* reason) {
    Json j = Json::object();
    j["status"] = "failed";
    j["failure_display"] = display;
    j["failure_reason"] = reason;
    return QByteArray::fromStdString(j.dump());
}

// The held request and the false go together: waiting for loaded or error here would use up the
// full 8 seconds.
const RenderPageRegistrar loading("pga-detail-loading", "Analysis detail while the analysis request is pending",
                                  [] { return detailPage([](LoopbackResponder& r) { r.held << analysisKey(); }, false); });
// Still counts as answered, since the status 500 brings the provider to its error state.
const RenderPageRegistrar error("pga-detail-error", "Analysis detail after the backend refused the request", [] {
    return detailPage([](LoopbackResponder& r) { r.statuses.insert(analysisKey(), 500); });
});
const RenderPageRegistrar pending("pga-detail-pending", "Analysis detail of a match still being parsed", [] {
    return detailPage([](LoopbackResponder& r) { r.bodies.insert(analysisKey(), fixture(QStringLiteral("analysis_pending.json"))); });
});
const RenderPageRegistrar failed("pga-detail-failed", "Analysis detail of a failed analysis with its title and reason", [] {
    return detailPage([](LoopbackResponder& r) { r.bodies.insert(analysisKey(), fixture(QStringLiteral("analysis_failed.json"))); });
});
const RenderPageRegistrar failedTitle("pga-detail-failed-title-only", "A failed analysis with only its title", [] {
    return detailPage([](LoopbackResponder& r) { r.bodies.insert(analysisKey(), failedDocument("Replay unavailable", "")); });
});
const RenderPageRegistrar failedBare("pga-detail-failed-bare", "A failed analysis without title or reason",
                                     [] { return detailPage([](LoopbackResponder& r) { r.bodies.insert(analysisKey(), failedDocument("", "")); }); });
const RenderPageRegistrar carry("pga-detail-carry", "Debrief of the carry fixture", [] { return roleDebrief("carry"); });
const RenderPageRegistrar mid("pga-detail-mid", "Debrief of the mid fixture", [] { return roleDebrief("mid"); });
const RenderPageRegistrar offlane("pga-detail-offlane", "Debrief of the offlane fixture", [] { return roleDebrief("offlane"); });
const RenderPageRegistrar soft("pga-detail-soft-support", "Debrief of the soft-support fixture", [] { return roleDebrief("soft_support"); });
const RenderPageRegistrar hard("pga-detail-hard-support", "Debrief of the hard-support fixture", [] { return roleDebrief("hard_support"); });
const RenderPageRegistrar midOnly("pga-detail-mid-game-only", "Debrief of a review with only the mid game", [] {
    Json j = Json::parse(fixture(QStringLiteral("analysis_carry.json")).toStdString());
    // Removes the opening phase from the parsed copy only, so the carry fixture on disk, which
    // other pages read too, is unchanged.
    j["ai_phase_analysis"].erase("0_10_min");
    const QByteArray body = QByteArray::fromStdString(j.dump());
    return detailPage([body](LoopbackResponder& r) { r.bodies.insert(analysisKey(), body); });
});
// Uses the carry fixture again; the screen is first loaded on its opening tab and then switched to
// tab 1, as a user would reach it.
const RenderPageRegistrar scorecard("pga-detail-scorecard", "Analysis detail on its scorecard tab", [] {
    const QByteArray body = fixture(QStringLiteral("analysis_carry.json"));
    return detailPage([body](LoopbackResponder& r) { r.bodies.insert(analysisKey(), body); }, true, 1);
});
}  // namespace
