// The GSI setup page with each of its dialogs and busy captions. The provider keeps its token in
// memory and writes only inside a temporary folder; the busy states are caught during their pauses.
#include "page_registry.h"

#include "presentation/providers/gsi_setup_provider.h"
#include "presentation/screens/gsi_setup/gsi_setup_screen.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/motion/reveal.h"

#include "core/services/storage/storage_service.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {
// Puts the GSI setup screen into one dialog or busy state per registered page. gsiPage does the
// shared work: it points HOME at a temporary folder, builds the provider and the screen, and pumps
// events until a dialog opens. It then hands over to the page's drive callback, which shows
// another dialog, or closes the open one and starts provider work. Animations are finished last,
// so the returned widget can be grabbed as it stands.
class MemoryTokenStore final : public GsiAuthTokenStore {
public:
    std::optional<QString> read() override { return m_token; }
    bool write(const QString& token) override {
        m_token = token;
        return true;
    }

private:
    std::optional<QString> m_token;
};

// Runs the event loop in slices of about 20 ms until `done` holds or limitMs has passed. A timeout
// is not reported: the caller goes on either way and the page shows whatever state it reached.
void pumpUntilGsiSetup(const std::function<bool()>& done, int limitMs = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A folder that passes as a Dota 2 installation, inside a temporary directory the page owns.
QString fakeDotaFolder(QTemporaryDir* dir) {
    const QString dota = dir->path() + QStringLiteral("/dota 2 beta");
    QDir().mkpath(dota + QStringLiteral("/game/dota"));
    QDir().mkpath(dota + QStringLiteral("/game/bin/linuxsteamrt64"));
    // Opening for writing is enough to create the file. It stays empty and is closed when `bin`
    // goes out of scope.
    QFile bin(dota + QStringLiteral("/game/bin/linuxsteamrt64/dota2"));
    bin.open(QIODevice::WriteOnly);
    return dota;
}

QWidget* gsiPage(std::function<void(GsiSetupScreen*, GsiSetupProvider*, QTemporaryDir*)> drive) {
    Reveal::markSeen(QStringLiteral("gsi-setup.header"));
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    auto* dir = new QTemporaryDir;
    // Deleting a QTemporaryDir removes its folder, so the folder is tied to the page widget:
    // provider work started by `drive` may still write there after gsiPage has returned.
    QObject::connect(w, &QObject::destroyed, [dir] { delete dir; });
    // Detection looks only inside the page's own empty folder.
    qputenv("HOME", dir->path().toUtf8());
    auto* provider = new GsiSetupProvider(StorageService::instance(),
                                          std::make_shared<GsiService>(std::make_shared<MemoryTokenStore>(), []() -> QCoro::Task<bool> { co_return false; }), w);
    // The callback finishes at once without a value, so nothing waits for a person to answer.
    auto* screen = new GsiSetupScreen(provider, {}, [](QWidget*, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, w);
    l->addWidget(screen);
    w->show();
    // The callbacks that close dialogRoute() count on a dialog having opened by this point.
    pumpUntilGsiSetup([screen] { return screen->openDialog() != GsiSetupScreen::Dialog::none; });
    if (drive) drive(screen, provider, dir);
    // Comes after `drive`, so that animated widgets the callback has just brought up are found and
    // finished too.
    for (Reveal* r : w->findChildren<Reveal*>()) r->finishNow();
    for (MarkLoader* m : w->findChildren<MarkLoader*>()) m->finishFade();
    QApplication::processEvents();
    return w;
}

void show(GsiSetupScreen* s, GsiSetupScreen::Dialog d) { s->showDialog(d); }
} // namespace

// An empty `drive` leaves the dialog the screen opened by itself; the next page is the same
// picture under a second name.
static RenderPageRegistrar gsiSetup("gsi-setup", "GSI setup asking for file access", [] { return gsiPage({}); });
static RenderPageRegistrar gsiPermission("gsi-setup-permission", "GSI setup asking for file access", [] { return gsiPage({}); });
static RenderPageRegistrar gsiNotFound("gsi-setup-not-found", "GSI setup when Dota 2 was not found", [] {
    return gsiPage([](GsiSetupScreen* s, GsiSetupProvider*, QTemporaryDir*) { show(s, GsiSetupScreen::Dialog::notFound); });
});
static RenderPageRegistrar gsiWrongFolder("gsi-setup-wrong-folder", "GSI setup after a folder that is not Dota 2", [] {
    return gsiPage([](GsiSetupScreen* s, GsiSetupProvider*, QTemporaryDir*) { show(s, GsiSetupScreen::Dialog::wrongFolder); });
});
static RenderPageRegistrar gsiConnected("gsi-setup-connected", "GSI setup once the file is in place", [] {
    return gsiPage([](GsiSetupScreen* s, GsiSetupProvider*, QTemporaryDir*) { show(s, GsiSetupScreen::Dialog::connected); });
});
static RenderPageRegistrar gsiSearching("gsi-setup-searching", "GSI setup while looking for Dota 2", [] {
    return gsiPage([](GsiSetupScreen* s, GsiSetupProvider* p, QTemporaryDir*) {
        s->dialogRoute()->close();
        // Nothing waits after this call, so the picture is taken while the search is still young.
        p->startSetup();
    });
});
static RenderPageRegistrar gsiWriting("gsi-setup-writing", "GSI setup while writing the configuration file", [] {
    return gsiPage([](GsiSetupScreen* s, GsiSetupProvider* p, QTemporaryDir* dir) {
        s->dialogRoute()->close();
        p->createConfigAt(fakeDotaFolder(dir));
    });
});
static RenderPageRegistrar gsiChecking("gsi-setup-checking", "GSI setup while checking the setup", [] {
    return gsiPage([](GsiSetupScreen* s, GsiSetupProvider* p, QTemporaryDir* dir) {
        s->dialogRoute()->close();
        p->createConfigAt(fakeDotaFolder(dir));
        // Waits for the step after writing; without it this page would be driven exactly like
        // gsi-setup-writing.
        pumpUntilGsiSetup([p] { return p->state() == GsiSetupState::verifying; });
    });
});
