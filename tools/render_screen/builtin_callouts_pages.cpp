// The call-out editor's built-in tab in its states, inside the call-outs screen. Each page runs the
// real provider against a small loopback stand-in for the rules backend (the test fixtures' rules
// with the tab's own added), with the coach's capabilities in a catalog cache file of a temporary
// folder and the coach port closed, so nothing leaves the machine.
#include "page_registry.h"
#include "loopback_responder.h"

#include "core/network/backend_config.h"
#include "core/services/coach/coach_ports.h"
#include "core/json/json_read.h"
#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/screens/callouts/coach_callouts_screen.h"
#include "presentation/widgets/callouts/builtin/builtin_callout_dialogs.h"
#include "presentation/widgets/callouts/builtin/builtin_callout_rows.h"
#include "presentation/widgets/callouts/builtin/builtin_callouts_tab.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QMap>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

namespace {
// Answers "METHOD /path" with 200 and its body ("{}" unless given); never answers the held ones.

Json fixture(const char* name) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/callouts/") + QString::fromLatin1(name));
    f.open(QIODevice::ReadOnly);
    return jr::parseJsonText(f.readAll());
}

// The call-out rules fixture with the tab's own rules and overrides added after it.
Json renderDocument() {
    Json doc = fixture("rules_document.json");
    const Json extra = fixture("builtin_tab_document.json");
    QStringList ids;
    for (const Json& r : doc["catalog"]["rules"]) ids << QString::fromStdString(r["id"].get<std::string>());
    for (const Json& r : extra["catalog"]["rules"])
        if (!ids.contains(QString::fromStdString(r["id"].get<std::string>()))) doc["catalog"]["rules"].push_back(r);
    for (auto it = extra["user_rules"]["builtin_overrides"].begin(); it != extra["user_rules"]["builtin_overrides"].end(); ++it)
        if (!doc["user_rules"]["builtin_overrides"].contains(it.key())) doc["user_rules"]["builtin_overrides"][it.key()] = it.value();
    return doc;
}

void pumpFor(int ms, const std::function<bool()>& done = [] { return false; }) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct PageEnv {
    std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
    std::unique_ptr<LoopbackResponder> server = std::make_unique<LoopbackResponder>();
    std::unique_ptr<CoachCalloutsProvider> provider;
};

void settleBuiltinCallouts(QWidget* root) {
    for (Reveal* r : root->findChildren<Reveal*>()) r->finishNow();
    for (MarkLoader* m : root->findChildren<MarkLoader*>()) m->finishFade();
}

// The screen over a provider whose backend is the responder; `prepare` sets up the responder
// before the first load, `drive` acts on the tab once the first load has ended (or been held).
QWidget* calloutsPage(std::function<void(LoopbackResponder&)> prepare, std::function<void(BuiltinCalloutsTab*, CoachCalloutsProvider*)> drive,
                      bool scrollToEnd = false) {
    Reveal::markSeen(QStringLiteral("settings.callouts.header"));
    auto env = std::make_shared<PageEnv>();
    env->server->bodies.insert(QStringLiteral("GET /callouts/rules"), QByteArray::fromStdString(renderDocument().dump()));
    if (prepare) prepare(*env->server);
    BackendEndpoints endpoints = BackendEndpoints::current();
    endpoints.primaryApiHost = env->server->url();
    BackendEndpoints::install(endpoints);
    // The coach is not running: its capabilities come from the catalog copy on disk.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    CoachPorts::coachHttp = probe.serverPort();
    probe.close();
    auto source = std::make_shared<CoachCalloutsRemoteDatasourceImpl>(env->dir->filePath(QStringLiteral("catalog.json")));
    source->writeCatalogCache(Json{{"capabilities", Json::array({"builtin_text", "role_scoped"})}});
    env->provider = std::make_unique<CoachCalloutsProvider>(source);
    env->provider->updateAuth(QStringLiteral("render-key"));

    auto* screen = new CoachCalloutsScreen(env->provider.get());
    // The page scrolls in the main layout's page area; here a plain scroll area stands in for it.
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(screen);
    QObject::connect(screen, &QObject::destroyed, [env] {});
    CoachCalloutsProvider* provider = env->provider.get();
    BuiltinCalloutsTab* tab = screen->builtinTab();
    QTimer::singleShot(0, screen, [area, screen, provider, tab, drive, env, scrollToEnd] {
        provider->loadRules();
        pumpFor(2000, [provider] { return !provider->isLoading(); });
        if (drive) drive(tab, provider);
        // Let the sweeps of the chips and the result line's entrance come to rest.
        pumpFor(450);
        settleBuiltinCallouts(screen);
        // The save bar closes the list: show the end of the page where it sits.
        if (scrollToEnd) {
            QApplication::processEvents();
            QScrollBar* bar = area->verticalScrollBar();
            bar->setValue(bar->maximum());
        }
    });
    return area;
}

CatalogRule ruleOf(CoachCalloutsProvider* p, const char* id) {
    for (const CatalogRule& r : p->state()->rules)
        if (r.id == QLatin1String(id)) return r;
    return {};
}
} // namespace

static RenderPageRegistrar builtinTimed("callouts-builtin-timed", "Built-in call-outs: timed, under Carry",
                                        [] { return calloutsPage(nullptr, nullptr); });

static RenderPageRegistrar builtinSmart("callouts-builtin-smart", "Built-in call-outs: smart, under Carry", [] {
    return calloutsPage(nullptr, [](BuiltinCalloutsTab* tab, CoachCalloutsProvider*) { tab->selectKind(QStringLiteral("smart")); });
});

static RenderPageRegistrar builtinEvents("callouts-builtin-events", "Built-in call-outs: on events, under Carry", [] {
    return calloutsPage(nullptr, [](BuiltinCalloutsTab* tab, CoachCalloutsProvider*) { tab->selectKind(QStringLiteral("events")); });
});

static RenderPageRegistrar builtinHardSupport("callouts-builtin-hard-support", "Built-in call-outs: timed, under Hard Support", [] {
    return calloutsPage(nullptr, [](BuiltinCalloutsTab* tab, CoachCalloutsProvider*) { tab->selectRole(QStringLiteral("Hard Support")); });
});

namespace {
void stageSome(BuiltinCalloutsTab* tab, CoachCalloutsProvider* p) {
    tab->nudge(ruleOf(p, "carry_farm_check"), 15);
    tab->retime(ruleOf(p, "wisdom_runes"), 660);
    tab->setEnabled(ruleOf(p, "horn_ready"), false);
}
} // namespace

static RenderPageRegistrar builtinPending("callouts-builtin-pending", "Built-in call-outs: pending edits and the save bar", [] {
    return calloutsPage(nullptr, stageSome, true);
});

static RenderPageRegistrar builtinSaving("callouts-builtin-saving", "Built-in call-outs: a save in flight", [] {
    return calloutsPage([](LoopbackResponder& r) { r.held << QStringLiteral("PUT /callouts/rules/builtin/carry_farm_check"); },
                        [](BuiltinCalloutsTab* tab, CoachCalloutsProvider* p) {
                            // Edits that overlap nothing, so the save starts at once.
                            tab->nudge(ruleOf(p, "carry_farm_check"), 15);
                            tab->setEnabled(ruleOf(p, "horn_ready"), false);
                            tab->save();
                        }, true);
});

static RenderPageRegistrar builtinLoading("callouts-builtin-loading", "Built-in call-outs: the first load", [] {
    return calloutsPage([](LoopbackResponder& r) { r.held << QStringLiteral("GET /callouts/rules"); }, nullptr);
});

static RenderPageRegistrar builtinFailed("callouts-builtin-failed", "Built-in call-outs: the load failed", [] {
    return calloutsPage([](LoopbackResponder& r) {
        r.statuses.insert(QStringLiteral("GET /callouts/rules"), 503);
        r.bodies.insert(QStringLiteral("GET /callouts/rules"), "{}");
    }, nullptr);
});

// The three dialogs of the tab side by side, as the overlay shows each alone.
static RenderPageRegistrar builtinDialogs("callouts-builtin-dialogs", "Built-in call-outs: reword, threshold and role-scope dialogs", [] {
    auto* window = new QWidget;
    window->setAutoFillBackground(true);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, QColor(0x02, 0x04, 0x07));
    window->setPalette(pal);
    const CalloutRulesState state = CalloutRulesState::fromJson(renderDocument());
    CatalogRule farm, health;
    for (const CatalogRule& r : state.rules) {
        if (r.id == QStringLiteral("carry_farm_check")) farm = r;
        if (r.id == QStringLiteral("low_health_retreat")) health = r;
    }
    auto* reword = new RewordDialog(farm, QStringLiteral("Check your farm, then 2 camps"), [](std::optional<QString>) {});
    reword->save();   // shows the message rule the words break
    auto* threshold = buildThresholdDialog(health, QStringLiteral("25"), [](std::optional<int>) {});
    auto* scope = buildRoleScopeDialog(QStringLiteral("Mute"), QStringLiteral("Tower lost"), QStringLiteral("Carry"), [](std::optional<QString>) {});
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    row->addStretch(1);
    for (QWidget* d : {static_cast<QWidget*>(reword), static_cast<QWidget*>(threshold), static_cast<QWidget*>(scope)}) {
        auto* col = new QVBoxLayout;
        col->addStretch(1);
        col->addWidget(d);
        col->addStretch(1);
        row->addLayout(col);
    }
    row->addStretch(1);
    auto* outer = new QVBoxLayout(window);
    outer->addLayout(row);
    return window;
});
