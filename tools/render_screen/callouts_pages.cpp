// The call-out overlap dialog over a window, as the built-in tab shows it before a save.
#include "page_registry.h"
#include "presentation/widgets/callouts/callout_overlap_dialog.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Nine rows that mix built-in names with quoted custom texts. One is much longer than the rest, so
// the dialog also has to cope with a long label.
QList<CalloutClash> nineClashes() {
    const QStringList labels{
        QStringLiteral("Bounty runes (All Roles built-in)"),
        QStringLiteral("\u201CBuy an observer ward\u201D"),
        QStringLiteral("Stack camps (pos 5) (Hard Support built-in)"),
        QStringLiteral("Lotus pool (Mid built-in)"),
        QStringLiteral("\u201CCheck Roshan and the enemy team's items before you commit to the fight\u201D"),
        QStringLiteral("Wisdom rune (All Roles built-in)"),
        QStringLiteral("\u201CPull the small camp\u201D"),
        QStringLiteral("Tormentor (All Roles built-in)"),
        QStringLiteral("\u201CSmoke up\u201D"),
    };
    QList<CalloutClash> out;
    // The numbers rise by 60 from 173 for the first row to 173 + 8 * 60 = 653 for the ninth, so no
    // two rows share one.
    for (int i = 0; i < labels.size(); ++i) out.append({QStringLiteral("Stack camps (pos 5) \u2192 ") + labels[i], 173 + i * 60});
    return out;
}
} // namespace

// The dialog as the overlay places it: centred at its own width over the barrier's tint.
static RenderPageRegistrar calloutsOverlap("callouts-overlap-dialog", "Call-out overlap dialog with 9 clashes", [] {
    auto* window = new QWidget;
    // Without this the plain widget would not be certain to paint the palette's Window colour set
    // below.
    window->setAutoFillBackground(true);
    QPalette p = window->palette();
    p.setColor(QPalette::Window, QColor(0x02, 0x04, 0x07));
    window->setPalette(p);
    auto* column = new QVBoxLayout(window);
    auto* row = new QHBoxLayout;
    DsDialogFrame* dialog = buildCalloutOverlapDialog(nineClashes(), [](bool) {});
    // Fixing the width at the size hint keeps the layout from stretching or squeezing the dialog;
    // the equal stretches around it then centre it.
    dialog->setFixedWidth(dialog->sizeHint().width());
    row->addStretch(1);
    row->addWidget(dialog);
    row->addStretch(1);
    column->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    // A still picture shows the dialog at rest, not the first frame of its entrance.
    QTimer::singleShot(0, window, [window] {
        // Runs from the event loop, after the builder has returned the window. The window is also
        // the timer's context, so the call is dropped if the window is destroyed first.
        for (Reveal* r : window->findChildren<Reveal*>()) r->finishNow();
    });
    return window;
});

// ---- the call-outs screen and its timed-prompt and conditional-rule tabs --------------------------
// Each page runs the real provider against a loopback stand-in for the rules backend (the editor's
// fixture document with a few prompts and rules), the coach's capabilities in a catalog cache file
// of a temporary folder and the coach port closed, so nothing leaves the machine.

#include "core/network/backend_config.h"
#include "core/services/coach/coach_ports.h"
#include "core/json/json_read.h"
#include "loopback_responder.h"
#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/screens/callouts/coach_callouts_screen.h"
#include "presentation/widgets/callouts/prompts/custom_prompt_dialog.h"
#include "presentation/widgets/callouts/prompts/custom_prompts_tab.h"
#include "presentation/widgets/callouts/rules/conditional_rule_dialog.h"
#include "presentation/widgets/callouts/rules/conditional_rules_tab.h"
#include "presentation/widgets/callouts/rules/subject_picker_dialog.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTcpServer>
#include <QTemporaryDir>

namespace {
// Parses the file anew on each call, so the caller can add to its copy without affecting other
// pages.
Json editorFixture() {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/callouts/editor_document.json"));
    f.open(QIODevice::ReadOnly);
    return jr::parseJsonText(f.readAll());
}

// Builds one timed prompt as the backend would send it, with times in seconds. A missing every or
// until leaves its key out altogether instead of writing null.
Json prompt(const char* id, const char* text, int at, std::optional<int> every, std::optional<int> until, Json roles, bool enabled = true) {
    Json trigger{{"type", "time"}, {"at_time_seconds", at}};
    if (every) trigger["repeat_interval_seconds"] = *every;
    if (until) trigger["repeat_until_seconds"] = *until;
    return Json{{"id", id}, {"text", text}, {"trigger", trigger}, {"roles", roles}, {"enabled", enabled}};
}

// Builds one conditional rule. Four plain ints follow each other in the order hold, rearm, from,
// fires, so a swap compiles unnoticed: r3 passes 2, 120, 0, 1 for a 2 s hold, a 120 s rearm, a
// window from 0 and one fire per match.
Json rule(const char* id, const char* text, Json conditions, int hold, int rearm, int from, int fires, Json roles, bool enabled = true) {
    // The doubled braces matter: a braced list becomes a JSON object only when each element is a
    // pair starting with a string. With single braces, "when" would turn into an array of "all"
    // and the conditions. The null in to_seconds is written out and leaves the window without an
    // end.
    return Json{{"id", id},
                {"text", text},
                {"roles", roles},
                {"enabled", enabled},
                {"trigger",
                 {{"type", "condition"}, {"when", {{"all", conditions}}}, {"rearm_seconds", rearm}, {"max_fires_per_match", fires},
                  {"duration_seconds", hold}, {"active_window", {{"from_seconds", from}, {"to_seconds", nullptr}}}}}};
}

// Gives the bare fixture, or the fixture with three prompts and three rules appended. Pages open
// entries by position, customPrompts[0] for a repeating prompt and conditionalPrompts[2] for a
// rule of two conditions, so the order of the entries must be kept.
Json editorRenderDocument(bool withLists) {
    Json doc = editorFixture();
    if (!withLists) return doc;
    Json& prompts = doc["user_rules"]["custom_prompts"];
    // Starts at 720 s, which is 12:00, and repeats every 5 minutes until 2400 s, which is 40:00.
    prompts.push_back(prompt("p1", "check the map and count the missing heroes", 720, 300, 2400, Json::array({"all"})));
    prompts.push_back(prompt("p2", "stack the triangle camps", 113, 60, 600, Json::array({"soft_support", "hard_support"})));
    // Has neither repeat key and is disabled, so the list also shows a one-time prompt that is
    // switched off.
    prompts.push_back(prompt("p3", "buy a smoke before the rotation", 900, std::nullopt, std::nullopt, Json::array({"all"}), false));
    Json& rules = doc["user_rules"]["conditional_prompts"];
    rules.push_back(rule("r1", "use your manta, it's been sitting idle", Json::array({{{"fact", "item.manta.seconds_since_last_use"}, {"op", "gte"}, {"value", 180}}}),
                         0, 300, 600, 3, Json::array({"carry", "mid"})));
    rules.push_back(rule("r2", "you are sitting on a lot of gold, spend it", Json::array({{{"fact", "player.gold"}, {"op", "gte"}, {"value", 2500}}}), 15, 300,
                         600, 3, Json::array({"all"})));
    // The only rule here with two conditions under "all", and the only disabled one.
    rules.push_back(rule("r3", "back off and heal",
                         Json::array({{{"fact", "hero.health_percent"}, {"op", "lt"}, {"value", 25}}, {{"fact", "hero.alive"}, {"op", "eq"}, {"value", true}}}),
                         2, 120, 0, 1, Json::array({"all"}), false));
    return doc;
}

// Members are destroyed in reverse order, so the provider goes first, then the responder it talks
// to, then the folder with its catalog file. Keep this order when adding members.
struct EditorPageEnv {
    std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
    std::unique_ptr<LoopbackResponder> server = std::make_unique<LoopbackResponder>();
    std::unique_ptr<CoachCalloutsProvider> provider;
};

// With the default condition this pumps for the full time; with a real one it stops as soon as
// that holds. Reaching the limit is not reported.
void pumpEditor(int ms, const std::function<bool()>& done = [] { return false; }) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void settleEditor(QWidget* root) {
    for (Reveal* r : root->findChildren<Reveal*>()) r->finishNow();
    for (MarkLoader* m : root->findChildren<MarkLoader*>()) m->finishFade();
    for (SwapContent* s : root->findChildren<SwapContent*>()) s->settle();
    // Only the topmost route is finished. A dialog beneath it, such as the rule dialog under the
    // subject picker, has just the time pumped beforehand to complete its own transition.
    if (OverlayHost* host = OverlayHost::of(root))
        if (host->topRoute()) host->topRoute()->finishTransition();
}

using ScreenDrive = std::function<void(CoachCalloutsScreen*, CoachCalloutsProvider*)>;

// The screen on `tab`, over a provider whose backend is the responder; `prepare` sets up the
// responder before the first load, `drive` acts once the first load has ended (or been held).
QWidget* editorPage(int tab, bool withLists, std::function<void(LoopbackResponder&)> prepare, ScreenDrive drive = nullptr) {
    Reveal::markSeen(QStringLiteral("settings.callouts.header"));
    auto env = std::make_shared<EditorPageEnv>();
    // The normal answer is set before prepare runs, so prepare can replace it, change its status
    // or hold the request.
    env->server->bodies.insert(QStringLiteral("GET /callouts/rules"), QByteArray::fromStdString(editorRenderDocument(withLists).dump()));
    if (prepare) prepare(*env->server);
    // The endpoints are global to the process: the current set is copied, only the host is
    // replaced, and the result is installed before the provider is created. It stays installed
    // after the page is gone.
    BackendEndpoints endpoints = BackendEndpoints::current();
    endpoints.primaryApiHost = env->server->url();
    BackendEndpoints::install(endpoints);
    // Listening on port 0 makes the system pick a free port. Closing the probe again leaves a port
    // number on which nothing answers, so coach requests fail instead of reaching a running coach.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    CoachPorts::coachHttp = probe.serverPort();
    probe.close();
    auto source = std::make_shared<CoachCalloutsRemoteDatasourceImpl>(env->dir->filePath(QStringLiteral("catalog.json")));
    // Written before the provider is created, so the capabilities are on disk by the time it looks
    // for them.
    source->writeCatalogCache(Json{{"capabilities", Json::array({"builtin_text", "role_scoped", "chime", "quiet_gate"})}});
    env->provider = std::make_unique<CoachCalloutsProvider>(source);
    env->provider->updateAuth(QStringLiteral("render-key"));
    auto* screen = new CoachCalloutsScreen(env->provider.get());
    // The slot is empty on purpose: its captured shared_ptr keeps the provider, responder and
    // folder alive as long as the connection exists. QObject emits destroyed from its base
    // destructor, so the environment outlives the screen's own destructor.
    QObject::connect(screen, &QObject::destroyed, [env] {});
    CoachCalloutsProvider* provider = env->provider.get();
    // Deferred until the event loop runs, when the caller already has the screen. From there the
    // order is fixed: load, select the tab, drive, let animations play, settle. Driving earlier
    // would find no rules, and settling earlier would miss dialogs that drive opens.
    QTimer::singleShot(0, screen, [screen, provider, tab, drive, env] {
        provider->loadRules();
        // A held request never ends the load, so this runs the full 2 seconds and the page carries
        // on in its loading state.
        pumpEditor(2000, [provider] { return !provider->isLoading(); });
        // Tab 0 is the built-in tab, 1 the timed prompts and 2 the conditional rules; 0 is not
        // selected explicitly.
        if (tab > 0) screen->selectTab(tab);
        pumpEditor(100);
        if (drive) drive(screen, provider);
        pumpEditor(450);
        settleEditor(screen);
    });
    return screen;
}

// Gives the content of the topmost route as a T, or null when there is no overlay host, no open
// route, or a dialog of another type on top. Callers check for null and leave the page as it is.
template <class T>
T* topDialog(QWidget* screen) {
    OverlayHost* host = OverlayHost::of(screen);
    return host && host->topRoute() ? qobject_cast<T*>(host->topRoute()->content()) : nullptr;
}

// Accepts null, so a field that was not found is skipped. setText replaces the content and emits
// textChanged but not textEdited.
void typeInto(QLineEdit* edit, const QString& text) {
    if (edit) edit->setText(text);
}
} // namespace

static RenderPageRegistrar screenBuiltin("callouts-screen-builtin", "Call-outs screen: the built-in tab", [] {
    return editorPage(0, true, nullptr);
});
static RenderPageRegistrar screenPrompts("callouts-screen-prompts", "Call-outs screen: timed prompts", [] {
    return editorPage(1, true, nullptr, [](CoachCalloutsScreen* s, CoachCalloutsProvider*) {
        // Puts the message straight into the result line; no save is made and no request is sent.
        s->promptsTab()->resultLineController()->show(QStringLiteral("Saved. Applies from your next match."));
    });
});
static RenderPageRegistrar screenRules("callouts-screen-rules", "Call-outs screen: conditional rules", [] {
    return editorPage(2, true, nullptr);
});
static RenderPageRegistrar screenEmpty("callouts-screen-empty", "Call-outs screen: no prompts and no rules", [] {
    return editorPage(1, false, nullptr);
});
static RenderPageRegistrar screenEmptyRules("callouts-screen-empty-rules", "Call-outs screen: no conditional rules", [] {
    return editorPage(2, false, nullptr);
});
static RenderPageRegistrar screenLoading("callouts-screen-loading", "Call-outs screen: timed prompts while the rules load", [] {
    return editorPage(1, true, [](LoopbackResponder& r) { r.held << QStringLiteral("GET /callouts/rules"); });
});
static RenderPageRegistrar screenFailed("callouts-screen-failed", "Call-outs screen: conditional rules after a failed load", [] {
    // Only the status changes. The body is still the full document, so it is the 503 that makes
    // the load fail.
    return editorPage(2, true, [](LoopbackResponder& r) { r.statuses.insert(QStringLiteral("GET /callouts/rules"), 503); });
});

static RenderPageRegistrar promptDialogNew("callouts-prompt-dialog", "Timed prompt dialog: a new prompt", [] {
    return editorPage(1, true, nullptr, [](CoachCalloutsScreen* s, CoachCalloutsProvider*) { s->promptsTab()->openEditor(); });
});
static RenderPageRegistrar promptDialogFilled("callouts-prompt-dialog-filled", "Timed prompt dialog: editing a repeating prompt", [] {
    // The first prompt is p1, which has both an interval and an end.
    return editorPage(1, true, nullptr, [](CoachCalloutsScreen* s, CoachCalloutsProvider* p) { s->promptsTab()->openEditor(p->state()->customPrompts[0]); });
});
static RenderPageRegistrar promptDialogErrors("callouts-prompt-dialog-errors", "Timed prompt dialog: a refused repeat", [] {
    return editorPage(1, true, nullptr, [](CoachCalloutsScreen* s, CoachCalloutsProvider*) {
        s->promptsTab()->openEditor();
        // Gives the overlay time to put the dialog up before it is looked for.
        pumpEditor(50);
        auto* d = topDialog<CustomPromptDialog>(s);
        if (!d) return;
        d->messageField()->setText(QStringLiteral("pull the small camp"));
        d->timeField()->setText(QStringLiteral("12:00"));
        d->setRepeat(true);
        // Message and time are filled in, which leaves the repeat as the part in question: an
        // interval of 90 seconds, with the end of the repeat not entered.
        d->everyField()->setText(QStringLiteral("1:30"));
        d->save();
    });
});

static RenderPageRegistrar ruleDialogNew("callouts-rule-dialog", "Conditional rule dialog: a new rule", [] {
    return editorPage(2, true, nullptr, [](CoachCalloutsScreen* s, CoachCalloutsProvider* p) {
        // The editor needs the fact catalog from the loaded document, which is there because drive
        // runs only after the load.
        s->rulesTab()->openRuleEditor(p->state()->factCatalog);
    });
});
static RenderPageRegistrar ruleDialogFilled("callouts-rule-dialog-filled", "Conditional rule dialog: editing a rule of two conditions", [] {
    return editorPage(2, true, nullptr, [](CoachCalloutsScreen* s, CoachCalloutsProvider* p) {
        s->rulesTab()->openRuleEditor(p->state()->factCatalog, p->state()->conditionalPrompts[2]);
    });
});
static RenderPageRegistrar ruleDialogErrors("callouts-rule-dialog-errors", "Conditional rule dialog: a value out of range", [] {
    return editorPage(2, true, nullptr, [](CoachCalloutsScreen* s, CoachCalloutsProvider* p) {
        s->rulesTab()->openRuleEditor(p->state()->factCatalog);
        pumpEditor(50);
        auto* d = topDialog<ConditionalRuleDialog>(s);
        if (!d) return;
        DraftCondition health;
        // Taken by position, so the fixture's first fact has to be one whose range excludes the
        // 120 entered below.
        health.fact = p->state()->factCatalog.facts[0];
        d->setSubject(0, health);
        d->setValueText(0, QStringLiteral("120"));
        // The added condition gets no subject or value, so the save meets an incomplete row beside
        // the out-of-range one.
        d->addCondition();
        if (auto* message = d->part<SettingsField>(QStringLiteral("rule-message-field"))) message->setText(QStringLiteral("back off and heal"));
        d->save();
    });
});

static RenderPageRegistrar subjectPicker("callouts-subject-picker", "Subject picker: empty search", [] {
    return editorPage(2, true, nullptr, [](CoachCalloutsScreen* s, CoachCalloutsProvider* p) {
        s->rulesTab()->openRuleEditor(p->state()->factCatalog);
        pumpEditor(50);
        // The picker opens on top of the rule dialog, for its first condition.
        if (auto* d = topDialog<ConditionalRuleDialog>(s)) d->pickSubject(0);
    });
});
static RenderPageRegistrar subjectPickerGold("callouts-subject-picker-gold", "Subject picker: searching \"gold\"", [] {
    return editorPage(2, true, nullptr, [](CoachCalloutsScreen* s, CoachCalloutsProvider* p) {
        s->rulesTab()->openRuleEditor(p->state()->factCatalog);
        pumpEditor(50);
        if (auto* d = topDialog<ConditionalRuleDialog>(s)) d->pickSubject(0);
        // The second pump is needed because topDialog looks only at the topmost route: until the
        // picker is up, that is still the rule dialog and the lookup for the picker gives null.
        pumpEditor(50);
        if (auto* picker = topDialog<SubjectPickerDialog>(s)) typeInto(picker->searchField(), QStringLiteral("gold"));
    });
});
static RenderPageRegistrar templates("callouts-templates", "Starter call-out templates", [] {
    // The library is opened from the timed prompts tab, hence tab 1.
    return editorPage(1, true, nullptr, [](CoachCalloutsScreen* s, CoachCalloutsProvider*) { s->promptsTab()->addFromLibrary(); });
});
