#include "presentation/screens/settings/settings_screen.h"

#include "core/services/telemetry/analytics_service.h"
#include "core/utils/clock.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/widgets/common/page_kit.h"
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

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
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
    m_above << gap(column, 48)
            << new SettingsHeader({QStringLiteral("SETTINGS"), QStringLiteral("Settings"), QStringLiteral("Customise your coaching."),
                                   QStringLiteral("settings.header")},
                                  column)
            << gap(column, 32);
    for (QWidget* w : m_above) col->addWidget(w);

    // The panels in their order, each built into its slot when its turn comes.
    const auto section = [this](const char* name, std::function<QWidget*()> make) {
        auto* slot = new QWidget;
        slot->setObjectName(QString::fromLatin1(name) + QStringLiteral("-section"));
        auto* l = new QVBoxLayout(slot);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        m_sections.push_back({slot, std::move(make)});
        return int(m_sections.size()) - 1;
    };
    // 1. Voice coaching.
    section("settings-voice-group", [go, voice] {
        auto* manage = CustomButton::outlined([go] { if (go) go(QStringLiteral("/settings/coach-callouts")); }, QStringLiteral("Manage"), false,
                                              ButtonSize::small);
        manage->setObjectName(QStringLiteral("coach-callouts-manage"));
        SettingsRowConfig callouts;
        callouts.title = QStringLiteral("Coach callouts");
        callouts.subtitle = QStringLiteral("When built-in callouts play, and your own timed reminders. Changes apply from your next match.");
        callouts.trailing = manage;
        return named(new SettingsGroup(QStringLiteral("Voice coaching").toUpper(),
                                       {anchored(new VoiceFeedbackWidget(voice), SettingsTour::voiceFeedback()),
                                        anchored(new VoiceChangeWidget(voice), SettingsTour::voiceChange()),
                                        anchored(new VoiceVolumeWidget(voice), SettingsTour::voiceVolume()),
                                        named(new SettingsRow(callouts), "coach-callouts-row")}),
                     "settings-voice-group");
    });
    // 2. Display.
    section("settings-display-group", [deps] {
        return named(new SettingsGroup(QStringLiteral("DISPLAY"), {new UiSizeWidget(deps.uiScale), new AutoHideDuringMatchesWidget(deps.storage)}),
                     "settings-display-group");
    });
    // 3. Hotkeys.
    const int hotkeysSection = section("role-hotkeys", [deps] { return anchored(new RoleHotkeysWidget(deps.goals, deps.analytics), SettingsTour::roleHotkeys()); });
    // 4. Coach.
    section("settings-coach-group", [deps] {
        return named(new SettingsGroup(QStringLiteral("COACH"), {new BotLobbyCoachingWidget(deps.storage), new MatchLogAutoUploadWidget(deps.goals, deps.storage),
                                                                new CoachBinaryChannelWidget}),
                     "settings-coach-group");
    });
    // 5-7. The update cards and troubleshooting.
    const int updatesSection = section("app-updates", [] { return anchored(new AppUpdatesWidget, SettingsTour::appUpdates()); });
    section("coach-patch-card", [] { return new CoachPatchWidget; });
    const int troubleshootingSection = section("troubleshooting-group", [this, deps, go] {
        m_troubleshooting = new TroubleShootingWidget(deps.settings, go, new PerformanceMonitorWidget(go));
        SettingsTour::troubleshooting().attach(m_troubleshooting);
        return m_troubleshooting;
    });
    // 8. Getting started.
    section("settings-getting-started-group", [deps, go] {
        return named(new SettingsGroup(QStringLiteral("GETTING STARTED"), {new WelcomeTourReplayWidget(deps.tour, go)}), "settings-getting-started-group");
    });
    // 9. Account and data: the telemetry choice the agreement offers, then the two deletions.
    const int accountSection = section("settings-account-group", [deps, go] {
        const AccountDeletionDeps deletion{deps.auth, deps.performance, deps.profile, go};
        auto* telemetry = new TelemetryConsentWidget(deps.settings, [auth = QPointer<AuthProvider>(deps.auth)] {
            return auth ? auth->steamId().value_or(QString()) : QString();
        });
        return named(new SettingsGroup(QStringLiteral("ACCOUNT AND DATA"),
                                       {telemetry, new DeleteMyDataWidget(deletion), anchored(new DeleteMyAccountWidget(deletion), SettingsTour::deleteAccount())}),
                     "settings-account-group");
    });

    QList<QWidget*> holders;
    for (const Section& s : m_sections) holders << s.slot;
    const auto rc = RevealGroup::Config::panels(QStringLiteral("settings.panels"));
    m_panels = new RevealGroup(holders, rc, [](QWidget* group, const QList<Reveal*>& items) {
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

    // The top group is in view in any window; the rest follows when the page shows (what the
    // window shows of it) and on the next turns (the rest).
    buildNext();
    // A tour stop on a group not built yet finds it by building it (and those above it, so that
    // scrolling to it lands where it stays).
    const auto promise = [this](const TourAnchor& anchor, int index) {
        anchor.attachWhenBuilt(this, [self = QPointer<SettingsScreen>(this), index] {
            if (self) self->ensureBuiltThrough(index);
        });
    };
    promise(SettingsTour::roleHotkeys(), hotkeysSection);
    promise(SettingsTour::appUpdates(), updatesSection);
    promise(SettingsTour::troubleshooting(), troubleshootingSection);
    promise(SettingsTour::deleteAccount(), accountSection);
    scheduleStep();
}

void SettingsScreen::buildNext() {
    if (isBuilt()) return;
    Section& s = m_sections[m_next++];
    QWidget* content = std::exchange(s.make, nullptr)();
    s.slot->layout()->addWidget(content);
    if (s.slot->isVisible()) {
        // Added to a slot already on screen, it would only show at the next turn.
        content->show();
        // The page's first layout is still to come while it is being shown.
        if (!m_showing) settleLayout();
    }
    if (!isBuilt()) return;
    if (m_scrollWatch) disconnect(m_scrollWatch);
    m_scrollWatch = {};
    Q_EMIT built();
}

void SettingsScreen::scheduleStep() {
    if (m_stepScheduled || isBuilt()) return;
    m_stepScheduled = true;
    // One group per turn, so the frames and the player's input in between are not held up.
    QTimer::singleShot(0, this, [this] {
        m_stepScheduled = false;
        // A page left before it was whole waits to be shown again (its groups would take the tour's
        // keys from the page now shown).
        if (m_measuredInWindow && !isVisible()) return;
        buildNext();
        scheduleStep();
    });
}

void SettingsScreen::ensureBuilt() { ensureBuiltThrough(int(m_sections.size()) - 1); }

void SettingsScreen::ensureBuiltThrough(int index) {
    if (isSectionBuilt(std::min(index, int(m_sections.size()) - 1))) return;
    while (m_next <= index && !isBuilt()) buildNext();
}

void SettingsScreen::settleLayout() {
    // The page grows by the group: every holder up to the page area takes its new size now, in
    // this step, so no frame shows the groups above squeezed into the page's old height, and
    // whoever asked for the group measures or scrolls to it where it stays.
    for (int i = 0; i < 8; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

namespace {
int heightAt(const QWidget* w, int width) {
    const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    return std::max(h, w->minimumHeight());
}
}  // namespace

void SettingsScreen::buildInView() {
    if (isBuilt()) return;
    const UiMetrics m = UiMetrics::of(this);
    const QWidget* win = window();
    // What the window can show below the page's top: down to the window's edge from where the
    // page area starts (not laid out yet, from the window's top), past what is scrolled away.
    int bottom = win->height();
    if (m_area)
        bottom = m_area->verticalScrollBar()->value() +
                 std::max(m_area->viewport()->height(), win->height() - m_area->viewport()->mapTo(win, QPoint(0, 0)).y());
    // The column's width before it is laid out: the design width, or what a narrower window leaves
    // of it (a narrower guess only makes the groups taller, so more of them are built).
    const int width = std::clamp(win->width() - qRound(m.px(2 * (120 + 16))), qRound(m.px(320)), qRound(m.px(720)));
    const int spacing = qRound(m.px(24));
    int y = 0;
    for (const QWidget* w : m_above) y += heightAt(w, width);
    for (int i = 0; i < int(m_sections.size()) && y < bottom; ++i) {
        if (!isSectionBuilt(i)) buildNext();
        y += heightAt(m_sections[i].slot, width) + spacing;
    }
}

void SettingsScreen::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    const bool first = !std::exchange(m_measuredInWindow, true);
    if (first)
        for (QWidget* p = parentWidget(); p && !m_area; p = p->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(p); area && area->viewport()->isAncestorOf(this)) m_area = area;
    m_showing = true;
    buildInView();
    m_showing = false;
    scheduleStep();
    if (!first) return;
    // Scrolled before the rest was built: what comes into view is built at once.
    if (m_area && !isBuilt()) m_scrollWatch = connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildInView(); });
    // Built before the router put it in the window: its first frame there is measured there.
    askSizesAgain(this);
}

QStringList SettingsScreen::panelOrder() const {
    QStringList out;
    if (!m_panels) return out;
    for (Reveal* r : m_panels->items()) {
        QLayoutItem* item = r->child()->layout()->itemAt(0);
        QWidget* w = item ? item->widget() : nullptr;
        if (!w) continue;
        if (auto* g = qobject_cast<SettingsGroup*>(w); g && g->titleText()) out << g->titleText()->text();
        else out << w->objectName();
    }
    return out;
}
