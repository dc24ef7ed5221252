// The main layout in each of its views and the profile page in each of its states, from fixed
// records: the start-up view's progress variants, the coach-failure and error views, the frame on
// each tab, on settings, without the tab strip and on the no-data page; the profile page with and
// without statistics, checking, failed, with the sign-out dialog and with the edit dialog.
#include "page_registry.h"

#include "presentation/screens/main_layout/main_layout_shell.h"
#include "presentation/screens/profile/profile_screen.h"
#include "presentation/widgets/common/kit_gallery.h"
#include "presentation/widgets/common/steam_avatar.h"
#include "ui/navigation/router.h"
#include "app/router_config.h"
#include "app/root/root_window.h"

#include <QTimer>
#include <QVBoxLayout>

namespace {
// Builds windows for the main layout and the profile page from hand-made records instead of live
// services. A layout page starts as a MainLayoutStatus, which fixed() turns into the callbacks the
// layout reads, each with its own copy of the record; layoutWindow() then lets a real router show
// the chosen location. A profile page hands its ProfileScreen::Shown straight to profileWindow().
// Both window builders queue a zero-delay timer to settle animations, so the caller has to process
// events before taking the picture.
MainLayoutSources fixed(MainLayoutStatus s) {
    MainLayoutSources src;
    src.backendStatus = [s] { return s.backendStatus; };
    src.downloadProgress = [s] { return s.downloadProgress; };
    src.downloadStatus = [s] { return s.downloadStatus; };
    src.isBackendReady = [s] { return s.isBackendReady; };
    src.hasChecked = [s] { return s.hasChecked; };
    src.hasError = [s] { return s.hasError; };
    src.status = [s] { return s.status; };
    src.updaterState = [s] { return s.updaterState; };
    src.updaterProgress = [s] { return s.updaterProgress; };
    src.updaterBytesReceived = [s] { return s.updaterBytesReceived; };
    src.updaterBytesTotal = [s] { return s.updaterBytesTotal; };
    src.coachStartFailed = [s] { return s.coachStartFailed; };
    src.coachDegraded = [s] { return s.coachDegraded; };
    return src;
}

// The app window with the router's shell on `location`, the layout reading `status`.
QWidget* layoutWindow(MainLayoutStatus status, QString location) {
    auto* window = new RootWindow;
    auto* router = new Router(RouterConfig::routes(), nullptr, window);
    // The lambda copies `status` because it may run after layoutWindow has returned. The raw
    // router pointer holds because the window is the router's parent.
    installMainLayoutShell(*router, [status, router] {
        MainLayoutConfig cfg;
        cfg.sources = fixed(status);
        cfg.go = [router](const QString& l, const QVariantMap& e) { router->go(l, e); };
        return cfg;
    });
    window->setContent(router->view());
    router->go(location);
    // Fires when the caller next processes events, by which time the widgets made for `location`
    // can be found. With `window` as context, the timer is dropped if the window goes first.
    QTimer::singleShot(0, window, [window] { settleKitAnimations(window); });
    return window;
}

// A start that went through: backend ready and check done. nullopt means the check ended without a
// status, which main-layout-error combines with hasError.
MainLayoutStatus verdict(std::optional<qint64> status) {
    MainLayoutStatus s;
    s.isBackendReady = true;
    s.hasChecked = true;
    s.status = status;
    return s;
}

// A start still under way. Fields not set here keep their defaults, and the start-up pages add the
// one detail they are about.
MainLayoutStatus starting() {
    MainLayoutStatus s;
    s.isBackendReady = false;
    return s;
}

ProfileScreen::Shown sample() {
    ProfileScreen::Shown s;
    s.name = QStringLiteral("Rune Keeper");
    s.photo = SteamAvatar::kDefaultAvatarUrl;
    s.rank = QStringLiteral("Legend 4");
    s.steamId = QStringLiteral("76561198000000001");
    return s;
}

// The profile page in the frame (status 14, "/profile") is the router's; the still pages show the
// page alone in a window of the app's background.
// `plainHost`: a bare window of the app's background, for host sizes below the app's minimum.
QWidget* profileWindow(ProfileScreen::Shown shown, std::function<void(QWidget*)> after = {}, bool plainHost = false) {
    auto* host = new QWidget;
    auto* col = new QVBoxLayout(host);
    // The side margins take 208 pixels together, so a host 1440 wide leaves 1232 for the profile
    // page.
    col->setContentsMargins(104, 0, 104, 0);
    col->addWidget(new ProfileScreen(std::move(shown)));
    // Takes up the spare height, so the page stays at the top instead of being stretched.
    col->addStretch(1);
    QWidget* window = host;
    if (plainHost) {
        host->setAutoFillBackground(true);
        QPalette pal = host->palette();
        // fromRgba reads the value as alpha, red, green, blue: fully opaque with 4, 8 and 14.
        pal.setColor(QPalette::Window, QColor::fromRgba(0xFF04080E));
        host->setPalette(pal);
    } else {
        auto* root = new RootWindow;
        root->setContent(host);
        window = root;
    }
    // `after` runs before the settling, so a dialog it opens has its animations settled as well.
    // It is captured by value because profileWindow has returned by then.
    QTimer::singleShot(0, window, [window, after] {
        if (after) after(window);
        settleKitAnimations(window);
    });
    return window;
}

// Bytes and progress are passed separately and neither is worked out from the other, so the caller
// has to keep them in agreement.
MainLayoutStatus updater(CoachUpdaterState state, qint64 received, qint64 total, double progress) {
    MainLayoutStatus s = starting();
    s.updaterState = state;
    s.updaterBytesReceived = received;
    s.updaterBytesTotal = total;
    s.updaterProgress = progress;
    return s;
}
}  // namespace

static RenderPageRegistrar s1("main-layout-startup-download", "Start-up: a coach update downloading, 50%", [] {
    // The numbers agree: 5242880 of 10485760 bytes is 0.5.
    return layoutWindow(updater(CoachUpdaterState::downloading, 5242880, 10485760, 0.5), QStringLiteral("/performance-profile"));
});
static RenderPageRegistrar s2("main-layout-startup-indeterminate", "Start-up: a coach update of unknown size", [] {
    // A total of 0 with bytes already received is how the record expresses an unknown size.
    return layoutWindow(updater(CoachUpdaterState::downloading, 5242880, 0, 0), QStringLiteral("/performance-profile"));
});
static RenderPageRegistrar s3("main-layout-startup-swapping", "Start-up: swapping the coach binary", [] {
    MainLayoutStatus s = updater(CoachUpdaterState::swappingBinaries, 0, 0, 0);
    // The two progress values differ on purpose of the record: 0.4 for the download, 0 for the
    // updater, so the picture tells which one the view goes by.
    s.downloadProgress = 0.4;
    return layoutWindow(s, QStringLiteral("/performance-profile"));
});
static RenderPageRegistrar s4("main-layout-startup-coach-download", "Start-up: first coach install at 30%", [] {
    MainLayoutStatus s = starting();
    s.downloadProgress = 0.3;
    // The text is plain data and is not computed from the progress; 12.4 of 41.0 MB is about 0.30,
    // so the two match.
    s.downloadStatus = QStringLiteral("[CoachInstall] downloading... 12.4 MB / 41.0 MB...");
    return layoutWindow(s, QStringLiteral("/performance-profile"));
});
static RenderPageRegistrar s5("main-layout-startup-status", "Start-up: the coach start's status line", [] {
    MainLayoutStatus s = starting();
    s.backendStatus = QStringLiteral("[Vexarin] Starting backend...");
    return layoutWindow(s, QStringLiteral("/performance-profile"));
});
static RenderPageRegistrar f1("main-layout-coach-failed", "The coach's start ended without it", [] {
    // Begins with starting(), so the backend stays unready even though the check is done and gave
    // status 14.
    MainLayoutStatus s = starting();
    s.hasChecked = true;
    s.status = 14;
    s.coachStartFailed = true;
    s.backendStatus = QStringLiteral("The coach failed to start (Backend process exited before becoming ready). Restart Vexarin to try again.");
    return layoutWindow(s, QStringLiteral("/performance-profile"));
});
static RenderPageRegistrar f2("main-layout-error", "The public-profile check failed", [] {
    MainLayoutStatus s = verdict(std::nullopt);
    s.hasError = true;
    return layoutWindow(s, QStringLiteral("/performance-profile"));
});
// Status and location are independent arguments. Nothing here derives the page from the status, so
// each render has to name a pair that belongs together.
static RenderPageRegistrar t0("main-layout-tab-0", "The frame on the performance profile", [] { return layoutWindow(verdict(14), QStringLiteral("/performance-profile")); });
static RenderPageRegistrar t1("main-layout-tab-1", "The frame on the match history", [] { return layoutWindow(verdict(14), QStringLiteral("/game-analysis")); });
static RenderPageRegistrar t2("main-layout-tab-2", "The frame on goal setting", [] { return layoutWindow(verdict(1), QStringLiteral("/goals")); });
static RenderPageRegistrar t3("main-layout-settings", "The frame on settings (no tab selected)", [] { return layoutWindow(verdict(14), QStringLiteral("/settings")); });
static RenderPageRegistrar t4("main-layout-no-strip", "The frame for status 7: no tab strip", [] { return layoutWindow(verdict(7), QStringLiteral("/game-analysis")); });
static RenderPageRegistrar t5("main-layout-no-data", "The no-data page for status 0", [] {
    return layoutWindow(verdict(0), QStringLiteral("/performance-profile-no-data"));
});

static RenderPageRegistrar p1("profile", "The profile page with statistics", [] { return profileWindow(sample()); });
static RenderPageRegistrar p2("profile-no-stats", "The profile page without statistics", [] {
    // Name, photo and rank are left at their defaults; only the id is filled in.
    ProfileScreen::Shown s;
    s.steamId = QStringLiteral("76561198000000001");
    return profileWindow(s);
});
static RenderPageRegistrar p3("profile-checking", "The profile page while the check runs", [] {
    ProfileScreen::Shown s;
    s.state = ProfileScreen::State::loading;
    return profileWindow(s);
});
static RenderPageRegistrar p4("profile-failed", "The profile page after a failed check", [] {
    ProfileScreen::Shown s;
    s.state = ProfileScreen::State::failed;
    return profileWindow(s);
});
static RenderPageRegistrar p5("profile-sign-out", "The sign-out dialog over the profile page", [] {
    // Opened from the `after` step because the dialog needs the finished window to sit over.
    return profileWindow(sample(), [](QWidget* window) { showSignOutDialog(window, {}); });
});
static RenderPageRegistrar p6("profile-edit", "The edit-profile dialog (render in a 1300x500 host)", [] {
    // The page does not set its own size: pass --size 1300x500, or it is rendered at the default
    // 1440x900.
    return profileWindow(sample(), [](QWidget* window) { showEditProfileDialog(window, QString()); }, true);
});
