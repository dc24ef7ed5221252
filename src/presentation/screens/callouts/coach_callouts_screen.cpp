/*
 * Shows one of three callout tabs under a segment bar and asks before unsaved built-in edits are
 * left behind. showTab() makes a fresh tab widget on each switch, while the bar is replaced only
 * when the counts in its labels change. Both ways out, selectTab() from the first tab and the
 * navigation guard through mayLeave(), end in confirmLeave(), a coroutine that waits on a dialog
 * and yields true when the move may go on. The screen, provider or dialog may be destroyed during
 * such a wait, so they are held in QPointers and checked again afterwards.
 */
#include "presentation/screens/callouts/coach_callouts_screen.h"

#include "core/services/telemetry/analytics_service.h"
#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/widgets/callouts/builtin/builtin_callouts_tab.h"
#include "presentation/widgets/callouts/callout_tab_support.h"
#include "presentation/widgets/callouts/prompts/custom_prompts_tab.h"
#include "presentation/widgets/callouts/rules/conditional_rules_tab.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/motion/select_sweep.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/navigation/navigation_history.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>

namespace {
// The swap of the tabs, as tall as the shown tab at the page's width, following its rebuilds.
class TabSwap : public SwapContent {
public:
    TabSwap() : SwapContent(8, Qt::AlignTop | Qt::AlignLeft) { setObjectName(QStringLiteral("callouts-tab-content")); }
    void show(QWidget* tab, int index) {
        tab->installEventFilter(this);
        setContent(tab, QString::number(index));
    }
    bool hasHeightForWidth() const override { return current() && current()->hasHeightForWidth(); }
    // Gives the page's column the height of the shown tab alone: its height at this width if it
    // wraps, otherwise its size hint, and 0 before any tab is set.
    int heightForWidth(int w) const override {
        if (!current()) return 0;
        return current()->hasHeightForWidth() ? current()->heightForWidth(w) : current()->sizeHint().height();
    }
protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // Qt sends LayoutRequest to the tab when its contents need a new layout; updateGeometry()
        // then makes the page's column ask for the height again. A replaced tab may still send
        // events here, and the comparison with current() ignores them.
        if (o == current() && e->type() == QEvent::LayoutRequest) updateGeometry();
        return SwapContent::eventFilter(o, e);
    }
};

// "Save" in the unsaved-changes dialog: the dialog stays up while the edits are sent and closes
// only once they are saved; a refusal is said in the dialog, which then offers the same choices.
QCoro::Task<void> saveFromLeaveDialog(QPointer<CoachCalloutsProvider> provider, std::shared_ptr<QPointer<OverlayRoute>> route,
                                      QPointer<CustomButton> button, QPointer<KitText> error) {
    // The arguments are taken by value because they have to live in the coroutine's frame while it
    // waits. A save already under way is not started twice.
    if (!provider || provider->isSaving() || !button) co_return;
    // Kept so that a refused save can give the button its action back at the end; until then the
    // button has none, and a second press does nothing.
    const CustomButtonConfig idle = button->config();
    CustomButtonConfig busy = idle;
    busy.onPressed = nullptr;
    button->setConfig(busy);
    if (error) error->hide();
    QCoro::Task<CalloutChangeOutcome> saving = provider->savePending();
    const CalloutChangeOutcome outcome = co_await std::move(saving);
    // The player may have closed the dialog while the save was running. Its widgets then need no
    // update, and there is nothing left to close.
    if (!*route || !(*route)->isOpen()) co_return;
    if (outcome.saved()) {
        (*route)->close(QStringLiteral("saved"));
        co_return;
    }
    if (error) {
        error->setText(outcome.error.value_or(CoachCalloutsProvider::kSaveFailedText));
        error->show();
    }
    if (button) button->setConfig(idle);
}
}  // namespace

// For 1 this gives "You have 1 built-in callout change that is not saved yet. Save it, or discard
// it?"; for 3 it gives "changes that are not saved yet. Save them, or discard them?".
QString CoachCalloutsScreen::unsavedText(int count) {
    const bool one = count == 1;
    return QStringLiteral("You have ") + QString::number(count) + QStringLiteral(" built-in callout change") + (one ? QString() : QStringLiteral("s")) +
           (one ? QStringLiteral(" that is not saved yet. Save it, or discard it?") : QStringLiteral(" that are not saved yet. Save them, or discard them?"));
}

CoachCalloutsScreen::CoachCalloutsScreen(CoachCalloutsProvider* provider, QWidget* parent) : QWidget(parent), m_provider(provider) {
    setObjectName(QStringLiteral("CoachCalloutsScreen"));
    AnalyticsService::instance().logScreenView(QStringLiteral("coach_callouts"));
    // The page scrolls in the main layout's page area, with its thin bar and its gutters: the
    // screen's own column only keeps room above and below.
    QWidget* page = this;
    auto* col = new QVBoxLayout(page);
    col->setSpacing(0);
    watchUiScale(page, [col](const UiMetrics& m) { col->setContentsMargins(0, qRound(m.px(40)), 0, qRound(m.px(96))); });
    col->addWidget(new SettingsHeader({QStringLiteral("SETTINGS"), QStringLiteral("Coach callouts"),
                                       QStringLiteral("Customise when the coach speaks. Adjust built-in callout timings or create your own "
                                                      "reminders. Changes apply from your next match and use your selected voice and volume."),
                                       QStringLiteral("settings.callouts.header")},
                                      page));
    col->addSpacing(24);
    // Holds the bar's place in the column, so rebuildTabBar() can swap the bar without having to
    // find its position among the other items.
    m_barHolder = new QWidget(page);
    auto* barLayout = new QVBoxLayout(m_barHolder);
    barLayout->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_barHolder);
    col->addSpacing(24);
    m_swap = new TabSwap;
    col->addWidget(m_swap);
    col->addStretch(1);

    showTab(0);
    rebuildTabBar();
    // The counts of the other tabs follow the loaded rules.
    if (m_provider) connect(m_provider, &CoachCalloutsProvider::changed, this, &CoachCalloutsScreen::rebuildTabBar);
    // The guard answers true when the move may happen now. False means it is held back, and
    // proceed is called later if the player agrees.
    NavigationHistory::instance().setLeaveGuard(this, [this](std::function<void()> proceed) { return mayLeave(std::move(proceed)); });
    QPointer<CoachCalloutsScreen> self(this);
    // Loading starts only after the next frame, so the page can appear first; the screen may be
    // gone by then, hence the check.
    afterNextFrame(this, [self] {
        if (self && self->m_provider) self->m_provider->loadRules();
    });
}

// The guard captures a bare this, so it must not stay registered after the screen is destroyed.
CoachCalloutsScreen::~CoachCalloutsScreen() { NavigationHistory::instance().clearLeaveGuard(this); }

bool CoachCalloutsScreen::tabRelayCreated() const { return !m_tabRelay.isNull(); }

SweepRelay* CoachCalloutsScreen::tabRelay() {
    // Made on first use and owned by the screen, not by a bar, so the same relay is handed to each
    // new bar and outlives the one being replaced.
    if (!m_tabRelay) m_tabRelay = new SweepRelay(this);
    return m_tabRelay;
}

// These three look at the one shown tab and return null when it is of another kind, so at most one
// of them gives a widget at a time.
BuiltinCalloutsTab* CoachCalloutsScreen::builtinTab() const { return qobject_cast<BuiltinCalloutsTab*>(m_swap->current()); }
CustomPromptsTab* CoachCalloutsScreen::promptsTab() const { return qobject_cast<CustomPromptsTab*>(m_swap->current()); }
ConditionalRulesTab* CoachCalloutsScreen::rulesTab() const { return qobject_cast<ConditionalRulesTab*>(m_swap->current()); }

void CoachCalloutsScreen::rebuildTabBar() {
    int prompts = 0, rules = 0;
    if (m_provider && m_provider->state()) {
        prompts = int(m_provider->state()->customPrompts.size());
        rules = int(m_provider->state()->conditionalPrompts.size());
    }
    // A count of 0 leaves the name bare: "Timed prompts" with 0, "Timed prompts · 3" with 3.
    // Before the provider has state both counts are 0, so the bar starts without numbers.
    auto label = [](const QString& name, int count) { return count < 1 ? name : name + QStringLiteral(" \u00B7 ") + QString::number(count); };
    const QStringList labels{QStringLiteral("Built-in callouts"), label(QStringLiteral("Timed prompts"), prompts),
                             label(QStringLiteral("Conditional rules"), rules)};
    // Only a change of the counts makes a new bar; a notification alone keeps the chips' sweeps.
    if (m_bar && labels == m_barLabels) return;
    m_barLabels = labels;
    const QStringList icons{QStringLiteral("record_voice_over_outlined"), QStringLiteral("alarm_add_outlined"), QStringLiteral("rule_outlined")};
    QList<CalloutSegment> tabs;
    for (int i = 0; i < 3; ++i) tabs.append({QStringLiteral("callouts-tab-%1").arg(i), labels[i], icons[i]});
    if (m_bar) {
        // The old bar is hidden at once so that two bars never show together, and deleted only
        // from the event loop, as one of its own handlers may still be running.
        m_bar->hide();
        m_bar->deleteLater();
    }
    QPointer<CoachCalloutsScreen> self(this);
    m_bar = new CalloutSegmentBar(tabs, m_selected, tabRelay(), [self](int i) {
        // The returned task is dropped on purpose: a QCoro task starts when called and runs on
        // without being awaited.
        if (self) self->selectTab(i);
    }, m_barHolder);
    m_barHolder->layout()->addWidget(m_bar);
}

void CoachCalloutsScreen::showTab(int index) {
    QWidget* tab = nullptr;
    if (index == 1) tab = new CustomPromptsTab(m_provider);
    else if (index == 2) tab = new ConditionalRulesTab(m_provider);
    else tab = new BuiltinCalloutsTab(m_provider);
    // The cast holds because the constructor makes m_swap a TabSwap and nothing here replaces it.
    static_cast<TabSwap*>(m_swap)->show(tab, index);
    // The rules tab tells the player to reopen it once the coach has sent its condition list:
    // opening it with the list still missing asks for the document again.
    if (index == 2 && m_provider && m_provider->state() && !m_provider->isSaving()) {
        const FactCatalog& catalog = m_provider->state()->factCatalog;
        // Both lists have to be empty before the document is asked for again. The catalog is a
        // reference into the provider's state, so don't read it after this call, which may change
        // that state.
        if (catalog.facts.isEmpty() && catalog.items.isEmpty()) m_provider->loadRules(true);
    }
}

QCoro::Task<void> CoachCalloutsScreen::selectTab(int index) {
    if (index < 0 || index > 2 || index == m_selected) co_return;
    QPointer<CoachCalloutsScreen> self(this);
    // Only the built-in tab is asked about here; moving away from tab 1 or 2 goes ahead without a
    // question.
    if (m_selected == 0) {
        const bool go = co_await confirmLeave();
        if (!self || !go) co_return;
    }
    // Changed only after the player has agreed, so with "Keep editing" the bar, the index and the
    // tab all stay as they were.
    m_selected = index;
    if (m_bar) m_bar->setSelectedIndex(index);
    showTab(index);
}

QCoro::Task<bool> CoachCalloutsScreen::confirmLeave() {
    if (!m_provider || !m_provider->hasAnyPending()) co_return true;
    OverlayHost* host = OverlayHost::of(this);
    // With nowhere to show the question the answer is to stay, which keeps the edits.
    if (!host) co_return false;
    QPointer<CoachCalloutsProvider> provider = m_provider;
    // The buttons are built before the dialog is opened, so there is no route to give them yet.
    // They share this slot, which is passed to runDialog() below, and read it only when pressed.
    auto route = std::make_shared<QPointer<OverlayRoute>>();
    auto answer = [route](const char* choice) {
        return [route, choice] {
            if (*route) (*route)->close(QString::fromLatin1(choice));
        };
    };
    auto* keep = CustomButton::text(QStringLiteral("Keep editing"), answer("cancel"), false, ButtonSize::medium);
    keep->setObjectName(QStringLiteral("callouts-leave-keep"));
    auto* discard = CustomButton::text(QStringLiteral("Discard"), answer("discard"), true, ButtonSize::medium);
    discard->setObjectName(QStringLiteral("callouts-leave-discard"));
    auto* error = new KitText(QString(), callout_tabs::textStyle(AppTheme::body13, QColor::fromRgba(SettingsColors::error)));
    error->setObjectName(QStringLiteral("callouts-leave-error"));
    error->hide();
    // The same arrangement for the Save button: its own callback needs a pointer to it, which
    // exists only once filled() has returned.
    auto saveButton = std::make_shared<QPointer<CustomButton>>();
    auto* save = CustomButton::filled([provider, route, saveButton, error = QPointer<KitText>(error)] {
        saveFromLeaveDialog(provider, route, *saveButton, error);
    }, QStringLiteral("Save"), false, ButtonSize::medium);
    *saveButton = save;
    save->setObjectName(QStringLiteral("callouts-leave-save"));
    SettingsDialogConfig dc;
    dc.title = QStringLiteral("Unsaved callout changes");
    dc.body = unsavedText(m_provider->pendingCount());
    dc.content = error;
    dc.actions = {keep, discard, save};
    dc.width = 460;
    auto* dialog = new SettingsDialog(dc);
    dialog->setObjectName(QStringLiteral("callouts-leave-dialog"));
    const QVariant result = co_await callout_tabs::runDialog(this, dialog, route);
    const QString choice = result.toString();
    // Only "discard" and "saved" let the move go on. "cancel", or a dialog closed without a
    // choice, yields false, as does a provider that went away during the wait.
    if (!provider) co_return false;
    if (choice == QStringLiteral("discard")) {
        provider->discardPending();
        co_return true;
    }
    // "saved": the dialog's own save went through before it closed.
    co_return choice == QStringLiteral("saved");
}

bool CoachCalloutsScreen::mayLeave(std::function<void()> proceed) {
    if (!m_provider || !m_provider->hasAnyPending()) return true;
    // Starts the question and returns false straight away, since navigation needs an answer now
    // and the dialog gives one later.
    leaveAfterAsking(std::move(proceed));
    return false;
}

QCoro::Task<void> CoachCalloutsScreen::leaveAfterAsking(std::function<void()> proceed) {
    // A second move while the dialog is up does not ask twice.
    if (OverlayHost* host = OverlayHost::of(this)) {
        const OverlayRoute* top = host->topRoute();
        if (top && top->content() && top->content()->objectName() == QLatin1String("callouts-leave-dialog")) co_return;
    }
    QPointer<CoachCalloutsScreen> self(this);
    const bool go = co_await confirmLeave();
    // The callback was moved into this coroutine's frame, so it is still there after the wait. It
    // is dropped uncalled if the player stays or the screen is gone.
    if (self && go && proceed) proceed();
}

void CoachCalloutsScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::c(AppPalette::scaffold));
}
