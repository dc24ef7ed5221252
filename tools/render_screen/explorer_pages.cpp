// The benchmark explorer over a page, in its main states. The benchmark files are the test fixtures,
// served by a loopback responder standing in for the public storage host; the window opens once the
// page is on screen and the snapshot waits for its load to end.
#include "page_registry.h"
#include "loopback_responder.h"
#include "render_support.h"

#include "core/network/backend_config.h"
#include "presentation/widgets/benchmark_explorer/explorer_modal.h"

#include <QPainter>
#include <QTimer>

namespace {
// A Scene value describes one state of the explorer, and explorerPage() turns it into a backdrop
// page with its own loopback responder. Answers are keyed by method and path, "GET " plus this
// bucket path plus the file, so the endpoint installed for the explorer must end in the same
// bucket path. The endpoints are process-wide and are replaced before a zero-delay timer opens the
// modal; the timer then pumps until loading ends and settles the motion. The registrations at the
// end differ in one or two Scene fields each.
const QString kBucket = QStringLiteral("/benchmarks/hero_specific/current_week");

// Gives the modal something to lie over: a near-black fill with faint vertical lines every 48
// pixels, so a width of 100 has them at x = 0, 48 and 96. The line colour's alpha is 0x14, 20 of
// 255 or about 8 percent.
class PageBackdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(0xFF04080E));
        p.setPen(QColor::fromRgba(0x14FFFFFF));
        for (int x = 0; x < width(); x += 48) p.drawLine(x, 0, x, height());
    }
};

// The defaults alone make a complete working scene, so a page sets just the fields that make its
// state different.
struct Scene {
    QString rank = QStringLiteral("Immortal");
    RiRole role = RiRole::carry;
    // Only carry and mid have entries. The page without tallies depends on offlane being absent
    // here.
    RiHeroesByRole heroes{{RiRole::carry, {{8, 34, 58.8}, {1, 21, 52.4}, {44, 12, 41.7}, {12, 9, 66.7}, {11, 6, 50.0}, {2, 3, 33.3}}},
                          {RiRole::mid, {{74, 14, 57.1}}}};
    QSet<QString> goals{QStringLiteral("kills"), QStringLiteral("net_worth")};
    // Fixture files served, by request path under the bucket.
    QStringList files{QStringLiteral("8/divine/carry.json"), QStringLiteral("8/legend/carry.json"), QStringLiteral("8/herald/carry.json"),
                      QStringLiteral("1/divine/carry.json"), QStringLiteral("74/divine/mid.json")};
    // Status codes by the same relative paths as files; an entry here takes precedence over a
    // fixture of that path.
    QMap<QString, int> statuses;
    // Paths whose answer the responder holds back, which keeps the explorer loading.
    QStringList held;
    // Point of the entrance at which to stop, where 0.5 is half-way; without a value the modal is
    // shown settled.
    std::optional<double> freezeAt;
};

// The responder is a child of the page, so it keeps serving for as long as the page lives. The
// page is also the timer's context object: if it is destroyed first, the modal is never opened.
QWidget* explorerPage(Scene scene) {
    renderStorage();
    auto* page = new PageBackdrop;
    auto* server = new LoopbackResponder;
    server->setParent(page);
    for (const QString& f : scene.files) server->bodies.insert(QStringLiteral("GET ") + kBucket + QLatin1Char('/') + f, renderFixture(QStringLiteral("benchmarks/") + f));
    // Runs after the fixtures are inserted, because insert() replaces an existing value. With
    // 8/divine/carry.json set to 404, its fixture body gives way to the short error body.
    for (auto it = scene.statuses.cbegin(); it != scene.statuses.cend(); ++it) {
        server->statuses.insert(QStringLiteral("GET ") + kBucket + QLatin1Char('/') + it.key(), it.value());
        server->bodies.insert(QStringLiteral("GET ") + kBucket + QLatin1Char('/') + it.key(), R"({"error":"answer"})");
    }
    for (const QString& h : scene.held) server->held << QStringLiteral("GET ") + kBucket + QLatin1Char('/') + h;
    // Copies the current endpoints and changes one field, so the other services keep their
    // addresses.
    BackendEndpoints endpoints = BackendEndpoints::current();
    endpoints.publicBenchmarkBucket = server->url() + kBucket;
    BackendEndpoints::install(endpoints);
    // Opened once the page has its size and is on screen, as the panel's link would.
    QTimer::singleShot(0, page, [page, scene] {
        ExplorerModal* modal = openBenchmarkExplorer(page, scene.rank, scene.role, scene.heroes, {{scene.role, scene.goals}});
        // Normally the wait ends as soon as loading does, with 4000 ms as the ceiling. With a held
        // file loading can't end, so 300 ms is enough to reach the loading state.
        renderPumpUntil([modal] { return !modal->state()->isLoading(); }, scene.held.isEmpty() ? 4000 : 300);
        renderPumpFor(60);
        modal->settle();
        renderPumpFor(420);
        // Settled a second time because the 420 ms of event processing can start new motion after
        // the first call.
        modal->settle();
        // Has to come last: a later settle() would carry the entrance on to its end.
        if (scene.freezeAt) modal->freezeTransitionAt(*scene.freezeAt);
    });
    return page;
}
}  // namespace

static RenderPageRegistrar explorerLegend("explorer", "Benchmark explorer, Legend 5, carry tiles", [] {
    Scene s;
    s.rank = QStringLiteral("Legend 5");
    return explorerPage(s);
});
static RenderPageRegistrar explorerImmortal("explorer-immortal", "Benchmark explorer, Immortal folded into Divine", [] { return explorerPage(Scene{}); });
static RenderPageRegistrar explorerEntry("explorer-entry", "Benchmark explorer without a rank (entry bracket)", [] {
    Scene s;
    // A null string stands for a player without a rank, unlike "Mystic" below, which is a rank
    // that isn't recognised.
    s.rank = QString();
    return explorerPage(s);
});
static RenderPageRegistrar explorerUnranked("explorer-unranked", "Benchmark explorer for a rank it does not recognise", [] {
    Scene s;
    s.rank = QStringLiteral("Mystic");
    return explorerPage(s);
});
static RenderPageRegistrar explorerNoTallies("explorer-no-tallies", "Benchmark explorer on a role without games", [] {
    Scene s;
    s.role = RiRole::offlane;
    return explorerPage(s);
});
static RenderPageRegistrar explorerLoading("explorer-loading", "Benchmark explorer while a file loads", [] {
    Scene s;
    s.held << QStringLiteral("8/divine/carry.json");
    return explorerPage(s);
});
static RenderPageRegistrar explorerNoBenchmark("explorer-no-benchmark", "Benchmark explorer when no file is published", [] {
    Scene s;
    // The same path answers 404 here and 500 on the next page; the status alone separates an
    // unpublished benchmark from a failing host.
    s.statuses.insert(QStringLiteral("8/divine/carry.json"), 404);
    return explorerPage(s);
});
static RenderPageRegistrar explorerUnreachable("explorer-unreachable", "Benchmark explorer when the storage host fails", [] {
    Scene s;
    s.statuses.insert(QStringLiteral("8/divine/carry.json"), 500);
    return explorerPage(s);
});
static RenderPageRegistrar explorerOpening("explorer-opening", "Benchmark explorer half-way through its entrance", [] {
    Scene s;
    s.freezeAt = 0.5;
    return explorerPage(s);
});
