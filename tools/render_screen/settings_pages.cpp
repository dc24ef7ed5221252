// The settings screen from its top, its middle and its end, and its dialogs: deleting the account,
// deleting data, the hotkey capture (a collision with a game binding, and a refused save) and the
// open voice list. The coach is not running; the voice rows are shown as a ready coach would
// leave them, and nothing leaves the machine.
#include "page_registry.h"

#include "presentation/providers/goal_setting_provider.h"
#include "presentation/screens/settings/settings_screen.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/motion/select_sweep.h"
#include "presentation/widgets/settings/account_deletion.h"
#include "presentation/widgets/settings/role_hotkeys.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "presentation/widgets/settings/voice_settings.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// Runs the event loop for at least ms milliseconds so that layout, timers and posted events get
// their turn. Each pass is capped at 10 ms, which keeps the overshoot small unless one handler
// runs long. With 0 or less it returns without handling an event.
void pumpFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Moves animations below w to their end so that the picture does not depend on timing. It reaches
// only widgets that already exist, so callers build the page and pump events first. The last
// processEvents handles what these jumps posted.
void settle(QWidget* w) {
    for (Reveal* r : w->findChildren<Reveal*>()) r->finishNow();
    for (ResultLine* l : w->findChildren<ResultLine*>()) l->settle();
    for (SweepRelay* r : w->findChildren<SweepRelay*>())
        if (r->isSweeping()) r->freezeAt(1.0);
    // A window without an overlay host, or with no open route, is passed over, so one function
    // serves pages with and without a dialog.
    if (OverlayHost* host = OverlayHost::of(w))
        if (OverlayRoute* route = host->topRoute()) route->finishTransition();
    QApplication::processEvents();
}

DialogOptions undismissable() {
    DialogOptions o;
    o.barrierDismissible = false;
    o.escapeDismisses = false;
    return o;
}

QList<QVariantMap> sampleVoices() {
    auto v = [](const char* id, const char* name) { return QVariantMap{{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("name"), QString::fromLatin1(name)}}; };
    return {v("fin", "Fin"), v("af_bella", "Bella"), v("am_adam", "Adam"), v("bf_emma", "Emma")};
}

// The page area of the frame: the screen in a scroll area, scrolled to a fraction of its length.
class ScrolledPage : public QScrollArea {
public:
    ScrolledPage(QWidget* content, double fraction) : m_fraction(fraction) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidget(content);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, AppPalette::c(AppPalette::scaffold));
        setPalette(pal);
        setAutoFillBackground(true);
        content->installEventFilter(this);
        // The maximum is not known until layout has run, so the position is worked out again
        // whenever the range changes.
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scroll(); });
    }
    // For content 2700 px high in a 900 px viewport the maximum is 1800, so a fraction of 0.5
    // scrolls to 900.
    void scroll() { verticalScrollBar()->setValue(qRound(verticalScrollBar()->maximum() * m_fraction)); }
protected:
    // The event must still reach QScrollArea, which updates its scroll bars from this same filter.
    // If that changes the range, rangeChanged places the page again with the new maximum.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Resize) scroll();
        return QScrollArea::eventFilter(o, e);
    }
private:
    double m_fraction;
};

// The window owns the other two: the screen through setWidget and the goals provider through
// setParent. Deleting the window is enough, and these pointers are dead after that.
struct SettingsFixture {
    GoalSettingProvider* goals;
    SettingsScreen* screen;
    QWidget* window;
};

// Builds the shown and settled screen that the settings pages start from. The reveals are marked
// as seen before the screen is built, and the voice rows are filled before the window is shown.
SettingsFixture settingsPage(double fraction) {
    Reveal::markSeen(QStringLiteral("settings.header"));
    Reveal::markSeen(QStringLiteral("settings.panels"));
    auto* goals = new GoalSettingProvider();
    SettingsScreenDeps d;
    d.goals = goals;
    // No account is attached, and go does nothing, so a request to navigate leaves the page where
    // it is.
    d.auth = nullptr;
    d.go = [](const QString&) {};
    auto* screen = new SettingsScreen(d);
    auto* window = new ScrolledPage(screen, fraction);
    goals->setParent(window);
    goals->loadHotkeyBindings();
    if (auto* w = screen->findChild<VoiceFeedbackWidget*>()) w->previewReady(true);
    if (auto* w = screen->findChild<VoiceChangeWidget*>()) w->previewReady(sampleVoices(), QStringLiteral("af_bella"), false);
    if (auto* w = screen->findChild<VoiceVolumeWidget*>()) w->previewReady(70);
    window->resize(1440, 900);
    window->show();
    pumpFor(120);
    settle(window);
    return {goals, screen, window};
}

// The screen is settled before open runs, so the second pump and settle serve the dialog. open
// must add it to the overlay host of the window it gets.
QWidget* withDialog(double fraction, const std::function<void(SettingsFixture&)>& open) {
    SettingsFixture f = settingsPage(fraction);
    open(f);
    pumpFor(60);
    settle(f.window);
    return f.window;
}
}  // namespace

// This constructor runs before main, when there is no QApplication and no widget may be created,
// so the page is passed as a function.
static RenderPageRegistrar settingsTop("settings", "The settings screen from its top (voice coaching, display, hotkeys)",
                                       [] { return settingsPage(0.0).window; });
static RenderPageRegistrar settingsMiddle("settings-middle", "The settings screen halfway down (coach, updates, troubleshooting)",
                                          [] { return settingsPage(0.5).window; });
static RenderPageRegistrar settingsEnd("settings-end", "The settings screen at its end (getting started, account and data)",
                                       [] { return settingsPage(1.0).window; });

static RenderPageRegistrar deleteAccount("settings-delete-account", "The account deletion dialog with the phrase typed", [] {
    return withDialog(1.0, [](SettingsFixture& f) {
        auto* dialog = new DeleteConfirmationDialog(DeleteConfirmationDialog::Kind::account, {});
        OverlayHost::of(f.window)->showDialog(dialog, undismissable());
        dialog->field()->setText(QStringLiteral("DELETE MY"));
    });
});

static RenderPageRegistrar deleteData("settings-delete-data", "The data deletion dialog, empty", [] {
    return withDialog(1.0, [](SettingsFixture& f) {
        auto* dialog = new DeleteConfirmationDialog(DeleteConfirmationDialog::Kind::data, {});
        OverlayHost::of(f.window)->showDialog(dialog, undismissable());
    });
});

static RenderPageRegistrar hotkeyConflict("settings-hotkey-capture", "The hotkey capture with a combination that Dota 2 also uses", [] {
    return withDialog(0.0, [](SettingsFixture& f) {
        auto* dialog = new HotkeyCaptureDialog(QStringLiteral("4"), QStringLiteral("Soft Support"), f.goals);
        OverlayHost::of(f.window)->showDialog(dialog);
        // The fourth argument names the game binding that collides and the fifth the refusal. This
        // page sets the first of them, and the refused-save page sets the other.
        dialog->previewCapture({QStringLiteral("shift"), QStringLiteral("ctrl")}, QStringLiteral("q"), QStringLiteral("Ability 1"), std::nullopt);
    });
});

static RenderPageRegistrar hotkeyError("settings-hotkey-capture-error", "The hotkey capture after a refused save", [] {
    return withDialog(0.0, [](SettingsFixture& f) {
        auto* dialog = new HotkeyCaptureDialog(QStringLiteral("1"), QStringLiteral("Carry"), f.goals);
        OverlayHost::of(f.window)->showDialog(dialog);
        dialog->previewCapture({QStringLiteral("ctrl"), QStringLiteral("shift")}, QStringLiteral("3"), std::nullopt,
                               GoalSettingProvider::kHotkeyTaken);
    });
});

static RenderPageRegistrar hotkeyEmpty("settings-hotkey-capture-empty", "The hotkey capture before a key is pressed", [] {
    return withDialog(0.0, [](SettingsFixture& f) {
        auto* dialog = new HotkeyCaptureDialog(QStringLiteral("2"), QStringLiteral("Mid"), f.goals);
        OverlayHost::of(f.window)->showDialog(dialog);
    });
});

// settingsPage leaves the voice list closed with af_bella selected. The second previewReady opens
// it and gives am_adam as the loading sample and bf_emma as the failed one, so pumping and
// settling have to be repeated.
static RenderPageRegistrar voiceList("settings-voice-list", "The open voice list: a sample loading, one that failed", [] {
    SettingsFixture f = settingsPage(0.0);
    if (auto* w = f.screen->findChild<VoiceChangeWidget*>())
        w->previewReady(sampleVoices(), QStringLiteral("af_bella"), true, QStringLiteral("am_adam"), QStringLiteral("bf_emma"));
    pumpFor(60);
    settle(f.window);
    return static_cast<QWidget*>(f.window);
});
