#include "presentation/screens/settings/settings_screen.h"

#include "core/services/telemetry/analytics_service.h"
#include "core/utils/clock.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/screens/auth/auth_screen_support.h"
#include "presentation/screens/performance_monitor/performance_monitor_screen.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/settings/account_deletion.h"
#include "presentation/widgets/settings/coach_binary_channel_widget.h"
#include "presentation/widgets/settings/app_updates_widget.h"
#include "presentation/widgets/settings/coach_patch_widget.h"
#include "presentation/widgets/settings/match_switches.h"
#include "presentation/widgets/settings/role_hotkeys.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "presentation/widgets/settings/telemetry_consent_widget.h"
#include "presentation/widgets/settings/troubleshooting.h"
#include "presentation/widgets/settings/ui_size_widget.h"
#include "presentation/widgets/common/sizes_again.h"
#include "presentation/widgets/settings/voice_settings.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <utility>

namespace {
QWidget* gap(QWidget* owner, double design) {
    auto* g = new QWidget(owner);
    g->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    watchUiScale(g, [g, design](const UiMetrics& m) { g->setFixedHeight(qRound(m.px(design))); });
    return g;
}

QWidget* named(QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QWidget* anchored(QWidget* w, const TourAnchor& anchor) {
    anchor.attach(w);
    return w;
}
}  // namespace

WelcomeTourReplayWidget::WelcomeTourReplayWidget(TourProvider* tour, std::function<void(const QString&)> go, QWidget* parent)
    : QWidget(parent), m_tour(tour), m_go(std::move(go)) {
    setObjectName(QStringLiteral("welcome-tour-replay"));
    auto* button = CustomButton::outlined([this] { showTour(); }, QStringLiteral("Show tour"), false, ButtonSize::small);
    button->setObjectName(QStringLiteral("show-tour"));
    SettingsRowConfig cfg;
    cfg.title = QStringLiteral("Welcome tour");
    cfg.subtitle = QStringLiteral("Replay the tour across Performance, Goal setting, Session end, Game analysis and Settings.");
    cfg.trailing = button;
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new SettingsRow(cfg));
}

void WelcomeTourReplayWidget::showTour() {
    // Leaving settings destroys this row: the rest runs on the tour provider alone.
    [](QPointer<TourProvider> tour, std::function<void(const QString&)> go) -> QCoro::Task<void> {
        if (go) go(QStringLiteral("/performance-profile"));
        // The profile page lays out before the first stop looks for its anchors.
        co_await Clock::instance().delay(kLayoutWaitMs);
        if (tour) tour->replay();
    }(m_tour, m_go);
}

SettingsScreen::SettingsScreen(SettingsProvider* provider, std::function<void(const QString&)> go, QWidget* parent)
    : SettingsScreen(SettingsScreenDeps{provider, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, std::move(go)}, parent) {}

SettingsScreen::SettingsScreen(SettingsScreenDeps deps, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SettingsScreen"));
    AnalyticsService& analytics = deps.analytics ? *deps.analytics : AnalyticsService::instance();
    analytics.logScreenView(QStringLiteral("settings"));
    analytics.logEvent(QStringLiteral("tab_appsettings"));

    auto go = deps.go;
    const VoiceRowDeps voice{deps.goals, deps.storage, deps.analytics};

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    auto* background = new PageBackground(QColor::fromRgba(AppPalette::scaffold), this);
    page->addWidget(background);
    // The groups stack from the top of the page in a centred column; the frame's page area scrolls.
    auto* row = new QHBoxLayout(background);
    auto* column = new QWidget(background);
    column->setObjectName(QStringLiteral("settings-column"));
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(gap(column, 48));
    col->addWidget(new SettingsHeader({QStringLiteral("SETTINGS"), QStringLiteral("Settings"), QStringLiteral("Customise your coaching."),
                                       QStringLiteral("settings.header")},
                                      column));
    col->addWidget(gap(column, 32));

    // 1. Voice coaching.
    auto* manage = CustomButton::outlined([go] { if (go) go(QStringLiteral("/settings/coach-callouts")); }, QStringLiteral("Manage"), false,
                                          ButtonSize::small);
    manage->setObjectName(QStringLiteral("coach-callouts-manage"));
    SettingsRowConfig callouts;
    callouts.title = QStringLiteral("Coach callouts");
    callouts.subtitle = QStringLiteral("When built-in callouts play, and your own timed reminders. Changes apply from your next match.");
    callouts.trailing = manage;
    auto* voiceGroup = new SettingsGroup(QStringLiteral("Voice coaching").toUpper(),
                                         {anchored(new VoiceFeedbackWidget(voice), SettingsTour::voiceFeedback()),
                                          anchored(new VoiceChangeWidget(voice), SettingsTour::voiceChange()),
                                          anchored(new VoiceVolumeWidget(voice), SettingsTour::voiceVolume()), named(new SettingsRow(callouts), "coach-callouts-row")});
    // 2. Display.
    auto* display = new SettingsGroup(QStringLiteral("DISPLAY"), {new UiSizeWidget(deps.uiScale), new AutoHideDuringMatchesWidget(deps.storage)});
    // 3. Hotkeys.
    auto* hotkeys = anchored(new RoleHotkeysWidget(deps.goals, deps.analytics), SettingsTour::roleHotkeys());
    // 4. Coach.
    auto* coach = new SettingsGroup(QStringLiteral("COACH"), {new BotLobbyCoachingWidget(deps.storage), new MatchLogAutoUploadWidget(deps.goals, deps.storage),
                                                              new CoachBinaryChannelWidget});
    // 5-7. The update cards and troubleshooting.
    auto* appUpdates = anchored(new AppUpdatesWidget, SettingsTour::appUpdates());
    auto* coachPatch = new CoachPatchWidget;
    m_troubleshooting = new TroubleShootingWidget(deps.settings, go, new PerformanceMonitorWidget(go));
    SettingsTour::troubleshooting().attach(m_troubleshooting);
    // 8. Getting started.
    auto* gettingStarted = new SettingsGroup(QStringLiteral("GETTING STARTED"), {new WelcomeTourReplayWidget(deps.tour, go)});
    // 9. Account and data: the telemetry choice the agreement offers, then the two deletions.
    const AccountDeletionDeps deletion{deps.auth, deps.performance, deps.profile, go};
    auto* telemetry = new TelemetryConsentWidget(deps.settings, [auth = QPointer<AuthProvider>(deps.auth)] {
        return auth ? auth->steamId().value_or(QString()) : QString();
    });
    auto* account = new SettingsGroup(QStringLiteral("ACCOUNT AND DATA"),
                                      {telemetry, new DeleteMyDataWidget(deletion), anchored(new DeleteMyAccountWidget(deletion), SettingsTour::deleteAccount())});

    const QList<QWidget*> panels{named(voiceGroup, "settings-voice-group"), named(display, "settings-display-group"), hotkeys,
                                 named(coach, "settings-coach-group"), appUpdates, coachPatch, m_troubleshooting,
                                 named(gettingStarted, "settings-getting-started-group"), named(account, "settings-account-group")};
    RevealGroup::Config rc;
    rc.staggerMs = 60;
    rc.maxStaggered = 4;
    rc.startDelayMs = 0;
    rc.rise = 12;
    rc.durationMs = 320;
    rc.replayOnEntrance = true;
    rc.id = QStringLiteral("settings.panels");
    m_panels = new RevealGroup(panels, rc, [](QWidget* group, const QList<Reveal*>& items) {
        auto* l = new QVBoxLayout(group);
        l->setContentsMargins(0, 0, 0, 0);
        watchUiScale(group, [l](const UiMetrics& m) { l->setSpacing(qRound(m.px(24))); });
        for (Reveal* r : items) l->addWidget(r);
    }, column);
    m_panels->setObjectName(QStringLiteral("settings.panels"));
    col->addWidget(m_panels);
    col->addWidget(gap(column, 160));
    col->addStretch(1);
    watchUiScale(column, [column, row](const UiMetrics& m) {
        column->setMaximumWidth(qRound(m.px(720)));
        row->setContentsMargins(m.pxMargins(16, 0));
    });
    row->addStretch(1);
    row->addWidget(column, 100);
    row->addStretch(1);
}

void SettingsScreen::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Built before the router put it in the window: its first frame there is measured there.
    if (std::exchange(m_measuredInWindow, true)) return;
    askSizesAgain(this);
}

QStringList SettingsScreen::panelOrder() const {
    QStringList out;
    if (!m_panels) return out;
    for (Reveal* r : m_panels->items()) {
        QWidget* w = r->child();
        if (auto* g = qobject_cast<SettingsGroup*>(w); g && g->titleText()) out << g->titleText()->text();
        else out << w->objectName();
    }
    return out;
}
