// The app bar and its account chrome: the full bar at desktop and narrow widths, the logo-only
// bar, every status chip, the profile menu open, the sign-out confirmation, the locked card and
// the refresh action in their states. Drawn from fixture state: no player statistics, no network.
#include "page_registry.h"

#include "core/utils/clock.h"
#include "presentation/widgets/app_bar/app_bar.h"
#include "presentation/widgets/app_bar/app_bar_chip.h"
#include "presentation/widgets/app_bar/coach_health_indicator.h"
#include "presentation/widgets/app_bar/coach_update_indicator.h"
#include "presentation/widgets/app_bar/locked_cta_card.h"
#include "presentation/widgets/app_bar/refresh_profile_action.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Returns a window without a parent. The pages create their widgets as its children, so deleting
// the window frees them all. The Window role of the palette is the colour that the auto-filled
// background uses.
QWidget* pageWindow() {
    auto* window = new QWidget;
    window->setAutoFillBackground(true);
    QPalette p = window->palette();
    p.setColor(QPalette::Window, AppPalette::c(AppPalette::surface));
    window->setPalette(p);
    return window;
}

// The style is a function of the metrics, not a fixed font, so the caption follows the text scale
// it is given.
KitText* caption(const QString& text, QWidget* parent) {
    return new KitText(text, [](const UiMetrics& m) { return AppTheme::eyebrow11(m.textScale()); }, {}, parent);
}

// A window with the bar across its top and an empty page under it; `barWidth` 0: the full width.
QWidget* barPage(AppBarConfig config, int barWidth = 0, std::function<void(CustomAppBar*)> then = {}) {
    auto* window = pageWindow();
    auto* col = new QVBoxLayout(window);
    col->setContentsMargins(0, 0, 0, 0);
    auto* bar = new CustomAppBar(std::move(config), window);
    // A fixed-width bar shares its row with a stretch, which takes the remaining space and keeps
    // the bar at the left edge.
    if (barWidth > 0) {
        auto* row = new QHBoxLayout;
        bar->setFixedWidth(barWidth);
        row->addWidget(bar);
        row->addStretch(1);
        col->addLayout(row);
    } else {
        col->addWidget(bar);
    }
    col->addStretch(1);
    // Runs on a later turn of the event loop, after the page has been returned to its caller. With
    // the window as context the call is dropped if the window goes first, so the bar, its child,
    // is still alive whenever the callback runs. The callback is captured by value because the
    // parameter ends with this function.
    if (then) QTimer::singleShot(0, window, [bar, then] { then(bar); });
    return window;
}

// Navigation gets a callback that does nothing, so the bar has a target to call but the page stays
// where it is. Everything else keeps the defaults of the config.
AppBarConfig fullBar() {
    AppBarConfig c;
    c.go = [](const QString&) {};
    return c;
}

// Jumps running transitions to their end, so a snapshot does not catch a menu or dialog half faded
// in. Only routes and reveals that exist at the time of the call are reached, so call it after the
// overlay has been opened. A window without an overlay host still gets its reveals finished.
void settleOverlay(QWidget* window) {
    if (OverlayHost* host = OverlayHost::of(window))
        for (OverlayRoute* r : host->findChildren<OverlayRoute*>()) r->finishTransition();
    for (Reveal* r : window->findChildren<Reveal*>()) r->finishNow();
}
}  // namespace

// The registrars are static objects, constructed before main() runs. They are handed a lambda and
// not a finished widget, because a QWidget cannot be created before the QApplication exists.
static RenderPageRegistrar appBar("app-bar", "The signed-in app bar at the window's width", [] { return barPage(fullBar()); });

// 1100 layout pixels (990 window pixels at the base zoom): below the desktop breakpoint.
static RenderPageRegistrar appBarNarrow("app-bar-narrow", "The signed-in app bar laid out 1100 px wide", [] {
    QWidget* page = barPage(fullBar());
    // Narrows the whole page and not just the bar, as a narrow window would. 990 window pixels for
    // 1100 layout pixels means a base zoom of 0.9.
    page->setFixedWidth(990);
    return page;
});

static RenderPageRegistrar appBarLogoOnly("app-bar-logo-only", "The logo-only bar of the sign-in pages", [] {
    return barPage(AppBarConfig::logoOnlyBar());
});

// Both sections take their chip content from the indicators' own static functions, so a change of
// wording there shows up here. Each row also prints the chip's tooltip as text beside it, since a
// still picture cannot show a hover.
static RenderPageRegistrar appBarChips("app-bar-chips", "Every coach health and coach update chip", [] {
    auto* window = pageWindow();
    auto* col = new QVBoxLayout(window);
    col->setContentsMargins(48, 32, 48, 32);
    col->setSpacing(10);
    col->addWidget(caption(QStringLiteral("COACH HEALTH"), window));
    // The cause is set only on the reconnecting rows. The two degraded rows differ in the retry
    // flag alone.
    struct Health {
        CoachLifecycle lifecycle;
        std::optional<CoachRecoveryCause> cause;
        bool retry;
    };
    const QList<Health> health{{CoachLifecycle::reconnecting, CoachRecoveryCause::crashed, false},
                               {CoachLifecycle::reconnecting, CoachRecoveryCause::hung, false},
                               {CoachLifecycle::reconnecting, CoachRecoveryCause::wontStart, false},
                               {CoachLifecycle::degraded, std::nullopt, true},
                               {CoachLifecycle::degraded, std::nullopt, false}};
    for (const Health& h : health) {
        // The chip is dereferenced without a check below, so a state added to the list must be one
        // for which viewFor() returns a chip.
        const auto view = CoachHealthIndicator::viewFor(h.lifecycle, h.cause, h.retry, true);
        auto* row = new QHBoxLayout;
        row->addWidget(new AppBarChip(*view.chip, window));
        // The view decides about the button, not the flag in the table: h.retry is only an input
        // to viewFor().
        if (view.retry) {
            row->addSpacing(6);
            row->addWidget(CoachHealthIndicator::makeRetryButton([] {}, window));
        }
        row->addSpacing(16);
        row->addWidget(new KitText(view.chip->tooltip, [](const UiMetrics& m) { return AppTheme::caption11(m.textScale()); }, {}, window), 1);
        col->addLayout(row);
    }
    col->addSpacing(16);
    col->addWidget(caption(QStringLiteral("COACH UPDATE"), window));
    struct Update {
        CoachUpdaterState state;
        double progress;
        qint64 received, total;
        QString version, error;
    };
    // Keep progress and byte counts in step: 26214400 of 52428800 bytes is 25 of 50 MiB, which
    // matches the 0.5. The failed row has an error text and no version.
    const QList<Update> updates{{CoachUpdaterState::downloading, 0.5, 26214400, 52428800, QStringLiteral("2.4.0"), {}},
                                {CoachUpdaterState::updateAvailable, 0.0, 0, 0, QStringLiteral("2.4.0"), {}},
                                {CoachUpdaterState::readyToInstall, 1.0, 0, 0, QStringLiteral("2.4.0"), {}},
                                {CoachUpdaterState::swappingBinaries, 1.0, 0, 0, QStringLiteral("2.4.0"), {}},
                                {CoachUpdaterState::installCompleted, 1.0, 0, 0, QStringLiteral("2.4.0"), {}},
                                {CoachUpdaterState::downloadFailed, 0.3, 0, 0, {}, QStringLiteral("checksum mismatch")}};
    for (const Update& u : updates) {
        CoachUpdateSnapshot s;
        s.state = u.state;
        s.progress = u.progress;
        s.bytesReceived = u.received;
        s.bytesTotal = u.total;
        s.availableVersion = u.version;
        // One table column fills both the available and the installed version, so the content
        // shows the same number whichever of the two it reads.
        s.installedVersion = u.version;
        s.lastError = u.error;
        // Two steps: the updater state is first mapped to a kind of chip, then the kind and the
        // snapshot together give the content.
        const AppBarChipContent content = CoachUpdateIndicator::contentFor(CoachUpdateIndicator::kindFor(u.state), s);
        auto* row = new QHBoxLayout;
        row->addWidget(new AppBarChip(content, window));
        row->addSpacing(16);
        row->addWidget(new KitText(content.tooltip, [](const UiMetrics& m) { return AppTheme::caption11(m.textScale()); }, {}, window), 1);
        col->addLayout(row);
    }
    col->addStretch(1);
    return window;
});

// barPage() defers this callback, so the menu opens once the event loop runs. It has to be opened
// before settling, or there would be no route to finish yet.
static RenderPageRegistrar profileMenu("profile-menu", "The profile menu open under its button", [] {
    return barPage(fullBar(), 0, [](CustomAppBar* bar) {
        bar->rightSection()->profileButton()->open();
        settleOverlay(bar->window());
    });
});

static RenderPageRegistrar signOutDialog("sign-out-dialog", "The sign-out confirmation over the signed-in page", [] {
    return barPage(fullBar(), 0, [](CustomAppBar* bar) {
        bar->rightSection()->openSignOutConfirmation();
        // Settles twice on purpose of timing: the direct call below finishes what opening the
        // dialog has already created, and this queued one catches transitions that start only on
        // the next turn of the event loop.
        QTimer::singleShot(0, bar, [bar] { settleOverlay(bar->window()); });
        settleOverlay(bar->window());
    });
});

static RenderPageRegistrar lockedCta("locked-cta", "The locked card: not public, no eligible match without and with a launch", [] {
    auto* window = pageWindow();
    auto* columns = new QHBoxLayout(window);
    columns->setContentsMargins(40, 24, 40, 24);
    columns->setSpacing(32);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    left->setSpacing(8);
    right->setSpacing(8);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    // A callable that does nothing but is not empty. The check in the loop below looks at whether
    // a launch action is set, so this differs from the {} of the second card.
    const auto launch = [](const QString&) {};
    struct Card {
        QString title;
        LockedCtaCardConfig config;
        // The layout the card goes into. The table stores the pointers, so both columns must be
        // created before it.
        QVBoxLayout* column;
    };
    const QList<Card> cards{
        {QStringLiteral("STATUS 15, WITH A LAUNCH ACTION (NOT OFFERED)"), LockedCtaCardConfig{15, [] {}, std::nullopt, false, false, launch, [] {}}, left},
        {QStringLiteral("STATUS 16, NO LAUNCH ACTION"), LockedCtaCardConfig{16, [] {}, std::nullopt, false, false, {}, {}}, left},
        {QStringLiteral("STATUS 16, WITH A LAUNCH ACTION, MODES SHOWN"), LockedCtaCardConfig{16, [] {}, std::nullopt, false, false, launch, {}}, right}};
    for (const Card& c : cards) {
        c.column->addWidget(caption(c.title, window));
        auto* card = new LockedCtaCard(c.config, window);
        // Only the third card passes: the first has a launch action but status 15, the second has
        // status 16 but an empty action. The third gets its modes unfolded and a role selected, a
        // state otherwise reached by clicking.
        if (c.config.onLaunchCoachedSession && c.config.status != 15) {
            card->toggleSupportedModes();
            card->selectRole(QStringLiteral("Soft Support"));
        }
        c.column->addWidget(card);
        c.column->addSpacing(12);
    }
    // The columns hold different numbers of cards; a stretch at the end of each keeps the cards at
    // the top.
    left->addStretch(1);
    right->addStretch(1);
    return window;
});

static RenderPageRegistrar refreshAction("refresh-action", "The refresh action cooling down, busy, and after a refresh without verdict", [] {
    auto* window = pageWindow();
    auto* col = new QVBoxLayout(window);
    col->setContentsMargins(48, 32, 48, 32);
    col->setSpacing(14);
    // Read once, so that the cooldown ends below are counted from the same instant.
    const QDateTime now = Clock::instance().nowUtc();
    const QString hint = QStringLiteral("Made your Dota profile public? Refresh to check again.");
    // The initialisers are positional, and the last three are plain flags: busy, refreshed without
    // verdict, and filled as opposed to outlined. Reordering those members in the config would
    // still compile but would change the pictures. A cooldown is given as its end time: 42300 ms
    // from now is the 42.3 s of the first title.
    const QList<std::pair<QString, RefreshProfileActionConfig>> states{
        {QStringLiteral("COOLING DOWN (42.3 S LEFT)"), RefreshProfileActionConfig{[] {}, hint, now.addMSecs(42300), false, false, true}},
        {QStringLiteral("BUSY"), RefreshProfileActionConfig{[] {}, hint, std::nullopt, true, false, true}},
        {QStringLiteral("AFTER A REFRESH WITHOUT VERDICT, COOLING DOWN"), RefreshProfileActionConfig{[] {}, hint, now.addMSecs(12000), false, true, true}},
        {QStringLiteral("READY, OUTLINED"), RefreshProfileActionConfig{[] {}, hint, std::nullopt, false, false, false}}};
    for (const auto& [title, config] : states) {
        col->addWidget(caption(title, window));
        auto* row = new QHBoxLayout;
        row->addWidget(new RefreshProfileAction(config, window));
        row->addStretch(1);
        col->addLayout(row);
    }
    col->addStretch(1);
    return window;
});
