/*
 * Sets up the editing surface end to end: JSON prompts and rules go into a document served by fake
 * HTTP routes, the provider loads it, and widgets are placed in a window to work on it. A write
 * travels from the provider to a route handler, which edits the shared document under a mutex, so
 * the reload that follows reads the changed version. EditorEnv does the wiring in its constructor;
 * a test then calls load(), adds its widget, acts on it, and calls settle() before it reads
 * writes() or the document.
 */
#pragma once
// The timed-prompt and conditional-rule tabs over the real provider: a loopback backend that keeps
// the player's rules as a document (creates, updates and deletes change what the next GET
// answers), the coach's capabilities from the catalog cache file or from the fake coach, and a
// shown window whose overlay carries the dialogs.
#include "../data/fake_coach_process.h"
#include "callouts_test_support.h"
#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/kit_text.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <atomic>
#include <mutex>

inline Json editorDocument() { return Json::parse(fixtureText(QStringLiteral("callouts/editor_document.json"))); }

// Optional trigger fields are left out, not sent as null: promptJson("a", 600, 120) gives
// at_time_seconds 600 and repeat_interval_seconds 120, with no repeat_until_seconds key.
inline Json promptJson(const QString& id, int at, std::optional<int> every = std::nullopt, std::optional<int> until = std::nullopt,
                       Json roles = Json::array({"all"}), bool enabled = true, const char* text = "check the map") {
    Json trigger{{"type", "time"}, {"at_time_seconds", at}};
    if (every) trigger["repeat_interval_seconds"] = *every;
    if (until) trigger["repeat_until_seconds"] = *until;
    return Json{{"id", id.toStdString()}, {"text", text}, {"trigger", trigger}, {"roles", roles}, {"enabled", enabled}};
}

// The conditions must come as an array, since they land unchanged under when.all. The active
// window is open-ended: it starts at `from` and its to_seconds is null.
inline Json ruleJson(const QString& id, Json conditions, int hold = 0, int rearm = 120, int from = 0, int fires = 1,
                     Json roles = Json::array({"all"}), bool enabled = true, const char* text = "use your manta") {
    Json trigger{{"type", "condition"}, {"when", {{"all", conditions}}}, {"rearm_seconds", rearm}, {"max_fires_per_match", fires},
                 {"duration_seconds", hold}, {"active_window", {{"from_seconds", from}, {"to_seconds", nullptr}}}};
    return Json{{"id", id.toStdString()}, {"text", text}, {"trigger", trigger}, {"roles", roles}, {"enabled", enabled}};
}

inline Json conditionJson(const char* fact, const char* op, Json value) { return Json{{"fact", fact}, {"op", op}, {"value", value}}; }

// The rules backend: "custom_prompts" and "conditional_prompts" of `document` as the player's.
class RulesBackend {
public:
    explicit RulesBackend(FakeBackend& backend, Json document) : m_backend(backend), m_doc(std::move(document)) {
        m_backend.route("GET", "/callouts/rules", [this](const FakeBackend::Request&) {
            std::lock_guard lock(m_mutex);
            return FakeBackend::json(200, m_doc.dump());
        });
        // Each handler captures its own copy of the kind, because it is called after the loop
        // variable is gone.
        for (const char* list : {"custom", "conditional"}) {
            const std::string kind = list;
            m_backend.route("POST", "/callouts/rules/" + kind, [this, kind](const FakeBackend::Request& r) {
                // A forced failure answers before the body is parsed or the document touched, so
                // the player's rules stay as they were.
                if (m_failWrites) return FakeBackend::json(m_failWrites, m_failBody);
                Json body = Json::parse(r.body);
                std::string id;
                {
                    std::lock_guard lock(m_mutex);
                    // One counter serves both kinds, so ids stay unique across them: a first
                    // custom prompt becomes custom-new-1 and a conditional rule created after it
                    // conditional-new-2.
                    id = kind + "-new-" + std::to_string(++m_created);
                    body["id"] = id;
                    m_doc["user_rules"][listOf(kind)].push_back(body);
                }
                // The new id gets its PUT and DELETE routes before the reply leaves, so the client
                // can't learn an id that has no route yet. The inner block has released the mutex
                // by then.
                routeId(kind, id);
                return FakeBackend::json(200, Json{{"id", id}}.dump());
            });
        }
        std::lock_guard lock(m_mutex);
        for (const char* list : {"custom", "conditional"})
            for (const Json& p : m_doc["user_rules"][listOf(list)]) m_initial.push_back({list, p["id"].get<std::string>()});
    }
    // The routes capture this object, which goes before the backend: a request still in flight at the
    // end of a test must find the server stopped, not this object gone.
    ~RulesBackend() { m_backend.stop(); }
    // Routes for the ids of the starting document (after the constructor, outside its lock).
    void start() {
        for (const auto& [kind, id] : m_initial) routeId(kind, id);
    }
    // Every write answers this status and body from now on (0: they succeed again).
    void failWrites(int status, std::string body = "{}") {
        m_failWrites = status;
        m_failBody = std::move(body);
    }
    Json document() const {
        std::lock_guard lock(m_mutex);
        return m_doc;
    }
    // Ids that first appear in the new document get no PUT or DELETE route, because those routes
    // come from the starting ids and from POST.
    void setDocument(Json doc) {
        std::lock_guard lock(m_mutex);
        m_doc = std::move(doc);
    }

private:
    static std::string listOf(const std::string& kind) { return kind == "custom" ? "custom_prompts" : "conditional_prompts"; }
    void routeId(const std::string& kind, const std::string& id) {
        const std::string path = "/callouts/rules/" + kind + "/" + id;
        // An update merges at the top level: {"enabled": false} leaves the text alone, while a
        // sent trigger replaces the old trigger whole. An id no longer in the list changes nothing
        // and still gets 200.
        m_backend.route("PUT", path, [this, kind, id](const FakeBackend::Request& r) {
            if (m_failWrites) return FakeBackend::json(m_failWrites, m_failBody);
            const Json changes = Json::parse(r.body);
            std::lock_guard lock(m_mutex);
            for (Json& p : m_doc["user_rules"][listOf(kind)])
                if (p["id"] == id)
                    for (auto it = changes.begin(); it != changes.end(); ++it) p[it.key()] = it.value();
            return FakeBackend::json(200, "{}");
        });
        m_backend.route("DELETE", path, [this, kind, id](const FakeBackend::Request&) {
            if (m_failWrites) return FakeBackend::json(m_failWrites, m_failBody);
            std::lock_guard lock(m_mutex);
            Json& list = m_doc["user_rules"][listOf(kind)];
            Json kept = Json::array();
            for (const Json& p : list)
                if (p["id"] != id) kept.push_back(p);
            list = kept;
            return FakeBackend::json(200, "{}");
        });
    }
    FakeBackend& m_backend;
    mutable std::mutex m_mutex;
    Json m_doc;
    int m_created = 0;
    std::atomic<int> m_failWrites{0};
    std::string m_failBody;
    std::vector<std::pair<std::string, std::string>> m_initial;
};

// Member order is a rule here. Destruction runs backwards: the window and its widgets go first,
// then the provider they use, then `rules`, which stops the server while `backend` still exists.
struct EditorEnv {
    FakeBackend backend;
    FakeBackendHosts hosts{backend};
    NoCoach noCoach;
    QTemporaryDir dir;
    ConsoleCapture console;
    RulesBackend rules;
    std::unique_ptr<CoachCalloutsProvider> provider;
    std::unique_ptr<QWidget> window;

    explicit EditorEnv(Json document = editorDocument(), QStringList capabilities = {}) : rules(backend, std::move(document)) {
        setConsoleEcho(false);
        backend.setContract(&vexarin::test::backendContract());
        rules.start();
        auto source = std::make_shared<CoachCalloutsRemoteDatasourceImpl>(dir.filePath(QStringLiteral("catalog.json")));
        if (!capabilities.isEmpty()) {
            Json caps = Json::array();
            for (const QString& c : capabilities) caps.push_back(c.toStdString());
            // The cache file is written before the provider is built, so the capabilities are
            // there for it to read from the start. An empty list writes no file at all.
            source->writeCatalogCache(Json{{"capabilities", caps}});
        }
        provider = std::make_unique<CoachCalloutsProvider>(source);
        provider->updateAuth(QStringLiteral("key-1"));
        window = std::make_unique<QWidget>();
        window->resize(1440, 900);
        // add() goes through window->layout(), which would be null without this. The window owns
        // the layout.
        new QVBoxLayout(window.get());
        window->show();
    }
    void load(bool force = false) { runTask(provider->loadRules(force)); }
    template <class W>
    W* add(W* w) {
        window->layout()->addWidget(w);
        return w;
    }
    OverlayHost* host() const { return OverlayHost::of(window.get()); }
    QWidget* dialog() const { return host()->topRoute() ? host()->topRoute()->content() : nullptr; }
    template <class T>
    T* dialogAs() const { return qobject_cast<T*>(dialog()); }
    // Waits until the provider's change and reload are over.
    void settle() {
        // Both flags are awaited because a save is followed by a reload. On a timeout the macro
        // returns from this helper only, and the test body carries on.
        QTRY_VERIFY(!provider->isSaving() && !provider->isLoading());
        QCoreApplication::processEvents();
    }
    // The writes sent so far: "METHOD path body".
    QStringList writes() const {
        QStringList out;
        for (const FakeBackend::Request& r : backend.requests())
            if (r.method != "GET") out << QString::fromStdString(r.method + " " + r.path + (r.body.empty() ? "" : " " + r.body));
        return out;
    }
};

// All texts drawn by the KitTexts under w.
inline QStringList textsUnder(const QWidget* w) {
    QStringList out;
    if (!w) return out;
    for (const KitText* t : w->findChildren<KitText*>()) out << t->text();
    return out;
}

// A null widget is reported as a failure and the helper returns before using it; the calling test
// goes on.
inline void click(QWidget* w) {
    QVERIFY2(w, "no widget to click");
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}
