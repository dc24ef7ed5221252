/*
 * Puts the tab in a shown window and lets tests see it from both ends: the rows and dialogs the
 * user gets, and the requests the backend receives. The constructor prepares the backend's answer
 * and the catalog cache before it builds the provider and the tab; load() then runs the provider's
 * rule loading. Free helpers supply the fixture's rules and build overrides to compare with.
 */
#pragma once
// The built-in tab over the real provider: a loopback backend serving the tab's fixture document,
// no coach (the capabilities come from the catalog cache file when a test gives some), and a shown
// window so dialogs open on its overlay.
#include "../data/fake_coach_process.h"
#include "callouts_test_support.h"
#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/widgets/callouts/builtin/builtin_callout_rows.h"
#include "presentation/widgets/callouts/builtin/builtin_callouts_tab.h"
#include "presentation/widgets/common/overlay_host.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

inline Json builtinTabDocument() { return Json::parse(fixtureText(QStringLiteral("callouts/builtin_tab_document.json"))); }

// An unknown id ends the whole run through qFatal, so a misspelt one cannot pass unnoticed, and no
// return is needed after the loop.
inline CatalogRule builtinRule(const QString& id) {
    for (const CatalogRule& r : CalloutRulesState::fromJson(builtinTabDocument()).rules)
        if (r.id == id) return r;
    qFatal("no rule %s in the fixture", qPrintable(id));
}

// The target without the scheme and host a proxied request carries.
inline std::string requestPath(const std::string& target) {
    if (target.rfind("http", 0) != 0) return target;
    const auto slash = target.find('/', target.find("//") + 2);
    return slash == std::string::npos ? "/" : target.substr(slash);
}

// Members are destroyed from the last to the first, so the window and the tab in it go before the
// provider, and the provider before the backend.
struct BuiltinTabEnv {
    FakeBackend backend;
    FakeBackendHosts hosts{backend};
    NoCoach noCoach;
    QTemporaryDir dir;
    ConsoleCapture console;
    std::unique_ptr<CoachCalloutsProvider> provider;
    std::unique_ptr<QWidget> window;
    // Owned by the window through Qt's parent link; not to be deleted by a test.
    BuiltinCalloutsTab* tab = nullptr;

    explicit BuiltinTabEnv(QStringList capabilities = {QStringLiteral("builtin_text"), QStringLiteral("role_scoped")}, Json document = builtinTabDocument()) {
        setConsoleEcho(false);
        backend.setContract(&vexarin::test::backendContract());
        backend.reply("GET", "/callouts/rules", FakeBackend::json(200, document.dump()));
        auto source = std::make_shared<CoachCalloutsRemoteDatasourceImpl>(dir.filePath(QStringLiteral("catalog.json")));
        // With an empty list no cache file is written at all, which differs from a cache that
        // lists no capabilities.
        if (!capabilities.isEmpty()) {
            Json caps = Json::array();
            for (const QString& c : capabilities) caps.push_back(c.toStdString());
            source->writeCatalogCache(Json{{"capabilities", caps}});
        }
        provider = std::make_unique<CoachCalloutsProvider>(source);
        provider->updateAuth(QStringLiteral("key-1"));
        window = std::make_unique<QWidget>();
        window->resize(1440, 900);
        auto* col = new QVBoxLayout(window.get());
        tab = new BuiltinCalloutsTab(provider.get(), window.get());
        col->addWidget(tab);
        window->show();
    }
    void load() { runTask(provider->loadRules()); }
    OverlayHost* host() const { return OverlayHost::of(window.get()); }
    // Null while no dialog is open.
    QWidget* dialog() const { return host()->topRoute() ? host()->topRoute()->content() : nullptr; }
    // Null when the rule has no row, and also when its row is of another type than the one asked
    // for.
    template <class Row = BuiltinRowBase>
    Row* row(const QString& id) const { return qobject_cast<Row*>(tab->rowFor(id)); }
    QStringList tags(const QString& id) const {
        BuiltinRowBase* r = tab->rowFor(id);
        // The marker keeps a missing row apart from a row without tags, which gives an empty list.
        return r ? r->tagLabels() : QStringList{QStringLiteral("<no row>")};
    }
    QStringList rowIds() const {
        QStringList out;
        for (BuiltinRowBase* r : tab->rows()) out << r->rule().id;
        return out;
    }
    // The writes sent so far: "METHOD path body".
    QStringList writes() const {
        QStringList out;
        for (const FakeBackend::Request& r : backend.requests())
            if (r.method != "GET") out << QString::fromStdString(r.method + " " + requestPath(r.target) + (r.body.empty() ? "" : " " + r.body));
        return out;
    }
    // Gives nothing unless a change is pending under the key, so an override that is merely in
    // effect is not mistaken for one.
    std::optional<BuiltinOverride> pending(const QString& key) const {
        return provider->hasPending(key) ? provider->effectiveOverride(key) : std::nullopt;
    }
};

// The values are passed on by position, so their order has to match the struct's fields:
// overrideOf(5, std::nullopt, 2) sets at to 5 and value to 2 and leaves the others unset.
inline BuiltinOverride overrideOf(std::optional<int> at, std::optional<bool> enabled = std::nullopt, std::optional<int> value = std::nullopt,
                                  std::optional<int> duration = std::nullopt, std::optional<QString> text = std::nullopt) {
    return BuiltinOverride{at, enabled, value, duration, text};
}
