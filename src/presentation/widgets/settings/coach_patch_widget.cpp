/*
 * Draws the coach patch card from a CoachPatchView, which is either a fixed preview or a fresh
 * copy of the service's state. Each change signal of the service runs rebuild(), which makes a
 * whole new card and swaps it for the old one, and then maybeShowCheckOutcome(), which reports a
 * finished check once. The buttons and the switch start coroutines on the service and do not edit
 * the card themselves. What survives from one card to the next is m_result and its result line.
 */
#include "presentation/widgets/settings/coach_patch_widget.h"

#include "core/services/coach/coach_health_service.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/rebuilt_in_place.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Returns a function and not a finished style, so the text size can be worked out again from the
// metrics it is given. The colour is read as ARGB, with its alpha kept.
KitText::StyleFn style(TextStyle (*builder)(double), unsigned colour) {
    return [builder, colour](const UiMetrics& m) { return builder(m.textScale()).withColor(QColor::fromRgba(colour)); };
}

KitText* caption(const QString& text, unsigned colour) { return new KitText(text, style(AppTheme::caption11, colour)); }

// A label 120 logical pixels wide and its value in the light colour, cut with an ellipsis.
QWidget* infoRow(const QString& label, const QString& value) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("coach-patch-info"));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* l = caption(label, SettingsColors::soft);
    // The width is tied to the UI scale and rounded because setFixedWidth() takes whole pixels: a
    // scaled width of 149.6 becomes 150.
    watchUiScale(l, [l](const UiMetrics& m) { l->setFixedWidth(qRound(m.px(120))); });
    KitTextOptions one;
    one.wrap = false;
    one.maxLines = 1;
    auto* v = new KitText(value, style(AppTheme::caption11, SettingsColors::bright), one);
    v->setObjectName(QStringLiteral("coach-patch-info-value"));
    row->addWidget(l);
    // The stretch of 1 gives the value all the width the label leaves.
    row->addWidget(v, 1);
    return w;
}

// The two states in which no work is under way. A failed state counts as one of them, so the
// player can try again after an error.
bool idleOrFailed(CoachPatchState s) { return s == CoachPatchState::idle || s == CoachPatchState::failed; }
} // namespace

CoachPatchView CoachPatchView::of(const CoachPatchService& s) {
    CoachPatchView v;
    v.state = s.state();
    v.binaryVersion = s.binaryVersion();
    v.patchVersion = s.patchVersion();
    v.env = s.env();
    v.lastCheck = s.lastCheck();
    v.patchMarker = s.patchMarker();
    v.lastError = s.lastError();
    v.installedAt = s.installedAt();
    v.killSwitchActive = s.killSwitchActive();
    v.hasPluginState = s.hasPluginState();
    v.statusReachable = s.statusReachable();
    v.waitingForRestart = s.waitingForRestart();
    // This one value comes from the health service and not from s, which is why the constructor
    // also listens to the lifecycle notifier.
    v.coachRunning = CoachHealthService::instance().lifecycle().value() == CoachLifecycle::ready;
    return v;
}

CoachPatchWidget::CoachPatchWidget(QWidget* parent, std::optional<CoachPatchView> preview) : QWidget(parent), m_preview(std::move(preview)) {
    setObjectName(QStringLiteral("coach-patch-card"));
    m_result = new ResultLineController(this);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // A preview connects to nothing and starts no fetch, so its card stays as it was given.
    if (!m_preview) {
        CoachPatchService& s = CoachPatchService::instance();
        connect(&s, &CoachPatchService::changed, this, [this] {
            rebuild();
            maybeShowCheckOutcome();
        });
        // The coroutine takes the service pointer and not the widget, so the fetch does not depend
        // on this card staying alive.
        [](CoachPatchService* svc) -> QCoro::Task<void> { co_await svc->fetchStatus(); }(&s);
        // Whether the coach runs changes what the card says of a missing patch state.
        connect(&CoachHealthService::instance().lifecycle(), &CoachLifecycleNotifier::changed, this, [this] { rebuild(); });
    }
    rebuild();
}

CoachPatchWidget::~CoachPatchWidget() {
    // QObject would drop this connection only in its base destructor, after m_result has been
    // disposed. Cutting it first keeps a late change signal from reaching the result line.
    disconnect(&CoachPatchService::instance(), nullptr, this, nullptr);
    m_result->dispose();
}

// Each call without a preview reads the service anew, so two calls may differ if the service
// changes in between.
CoachPatchView CoachPatchWidget::view() const { return m_preview ? *m_preview : CoachPatchView::of(CoachPatchService::instance()); }

bool CoachPatchWidget::controlsEnabled() const {
    const CoachPatchView v = view();
    // The same test as `enabled` in rebuild(); the two must stay alike for this answer to match
    // the controls on the card.
    return idleOrFailed(v.state) && v.hasPluginState;
}

void CoachPatchWidget::rebuild() {
    // One snapshot serves the whole card, so its rows, notes and controls all describe the same
    // moment.
    const CoachPatchView v = view();
    const bool enabled = idleOrFailed(v.state) && v.hasPluginState;
    // The result line lives across rebuilds so its message and timer survive them.
    ResultLine* keepLine = m_content ? m_content->findChild<ResultLine*>() : nullptr;
    // Taking the line out of the old card keeps it from being deleted along with that card. On the
    // first call there is no card yet, so a new line is made for m_result.
    if (keepLine) keepLine->setParent(nullptr);
    auto* line = keepLine ? keepLine : new ResultLine(m_result);

    auto* info = new QWidget;
    auto* col = new QVBoxLayout(info);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    col->addWidget(infoRow(QStringLiteral("Binary version"), v.binaryVersion.value_or(QStringLiteral("Unknown"))));
    // A release that is present and not empty is shown as it is. With none, a coach that has a
    // patch state reads "None, bundled code", and one without a state reads "Unknown", since
    // nothing is known about it.
    const QString release = v.patchVersion && !v.patchVersion->isEmpty() ? *v.patchVersion
                            : v.hasPluginState                            ? QStringLiteral("None, bundled code")
                                                                          : QStringLiteral("Unknown");
    col->addWidget(infoRow(QStringLiteral("Patch release"), release));
    // The build marker and the numbering note appear only while the status can be reached; the
    // other rows are shown in either case.
    if (v.statusReachable) {
        col->addWidget(infoRow(QStringLiteral("Code build"), v.patchMarker.value_or(QString())));
        if (const std::optional<QString> note = patchNumberingNote(v.patchVersion, v.patchMarker)) col->addWidget(caption(*note, SettingsColors::soft));
    }
    // A missing channel compares unequal to "staging" and so reads as Production, the same default
    // onSwitch() uses.
    col->addWidget(infoRow(QStringLiteral("Patch channel"), v.env == QStringLiteral("staging") ? QStringLiteral("Beta") : QStringLiteral("Production")));
    QString lastChecked = QStringLiteral("Never");
    if (v.lastCheck && !v.lastCheck->isEmpty()) {
        // The time is tried as ISO with milliseconds, then as plain ISO. Text that neither accepts
        // is shown unchanged, and a missing or empty value stays "Never".
        QDateTime t = QDateTime::fromString(*v.lastCheck, Qt::ISODateWithMs);
        if (!t.isValid()) t = QDateTime::fromString(*v.lastCheck, Qt::ISODate);
        lastChecked = t.isValid() ? formatPatchTime(t) : *v.lastCheck;
    }
    col->addWidget(infoRow(QStringLiteral("Last checked"), lastChecked));
    col->addWidget(infoRow(QStringLiteral("Patch installed"), formatPatchTime(v.installedAt)));
    // At most one of these amber notes is shown. The kill switch comes first, and an unknown kill
    // switch value counts as off.
    if (v.statusReachable && v.killSwitchActive.value_or(false))
        col->addWidget(caption(QStringLiteral("The kill switch is on: the server has disabled patches, so the coach runs its bundled code until it is cleared."),
                               SettingsColors::amber));
    else if (!v.hasPluginState)
        col->addWidget(caption(v.coachRunning ? QStringLiteral("The coach is running but has not written a patch state yet, so there is none to show.")
                                              : QStringLiteral("The coach hasn't run yet, so there is no patch state. Launch the coach once, then reopen this page."),
                               SettingsColors::amber));
    // The error text is tied to the failed state, so one left over in another state is not shown.
    if (v.state == CoachPatchState::failed && v.lastError) col->addWidget(caption(*v.lastError, SettingsColors::error));
    if (v.state == CoachPatchState::restarting)
        col->addWidget(caption(v.waitingForRestart ? QStringLiteral("Coach is restarting — will check when it's back")
                                                   : QStringLiteral("The coach is restarting. This can take up to 90 seconds on the first launch after an update."),
                               SettingsColors::soft));
    col->addWidget(line);

    QString label = QStringLiteral("Check now");
    // The busy states replace the label. Idle and failed fall to the default and keep "Check now",
    // which the accessible name test below relies on.
    switch (v.state) {
    case CoachPatchState::checking: label = QStringLiteral("Checking…"); break;
    case CoachPatchState::switching: label = QStringLiteral("Switching…"); break;
    case CoachPatchState::resetting: label = QStringLiteral("Resetting…"); break;
    case CoachPatchState::restarting: label = QStringLiteral("Restarting…"); break;
    default: break;
    }
    // There are three cases: a busy card or one without a patch state leaves the callback empty, a
    // preview gets one that does nothing, and a live card starts a check. A preview can thus look
    // enabled without touching the service.
    std::function<void()> onCheck;
    if (enabled && m_preview) onCheck = [] {};
    else if (enabled) onCheck = [] { [](CoachPatchService* s) -> QCoro::Task<void> { co_await s->checkForPatch(); }(&CoachPatchService::instance()); };
    auto* check = CustomButton::outlined(onCheck, label, false, ButtonSize::small);
    check->setObjectName(QStringLiteral("coach-patch-check"));
    if (label == QLatin1String("Check now")) {
        // The app updates card has a "Check now" of its own.
        CustomButtonConfig named = check->config();
        named.accessibleName = QStringLiteral("Check for coach patches");
        check->setConfig(named);
    }
    SettingsRowConfig first;
    first.title = QStringLiteral("Coach plugin patches");
    first.subtitleContent = info;
    first.trailing = check;
    first.dense = true;

    const bool beta = v.env == QStringLiteral("staging");
    auto* toggle = new KitSwitch(beta, [this](bool on) { onSwitch(on); });
    toggle->setObjectName(QStringLiteral("coach-patch-beta"));
    toggle->setEnabled(enabled);
    SettingsRowConfig second;
    second.title = QStringLiteral("Use beta patches");
    // Without a patch state the coach has no channel to switch: the row says so instead of
    // offering a switch that cannot take.
    second.subtitle = !v.hasPluginState ? QStringLiteral("Unavailable: the coach has no patch state yet, so there is no channel to switch.")
                      : beta            ? QStringLiteral("On. Pre-release patches from the beta (staging) track; they may be less stable.")
                                        : QStringLiteral("Off. Production patches only.");
    second.trailing = toggle;
    second.dense = true;

    // Follows the same three cases as onCheck. This local hides the method of the same name, so
    // the lambda has to call it through `this`.
    std::function<void()> onReset;
    if (enabled && m_preview) onReset = [] {};
    else if (enabled) onReset = [this] { this->onReset(); };
    auto* reset = CustomButton::text(QStringLiteral("Reset"), onReset, false, ButtonSize::small);
    {
        // The config is read, changed and set back so that the button's other settings are kept.
        // The visible label is just "Reset", and the accessible name says what is reset.
        CustomButtonConfig named = reset->config();
        named.accessibleName = QStringLiteral("Reset patches");
        reset->setConfig(named);
    }
    reset->setObjectName(QStringLiteral("coach-patch-reset"));
    SettingsRowConfig third;
    third.title = QStringLiteral("Reset patches");
    third.subtitle = QStringLiteral("Restarts the coach with its original bundled code.");
    third.trailing = reset;
    third.dense = true;

    auto* next = new SettingsGroup(QStringLiteral("COACH PATCHES"), {new SettingsRow(first), new SettingsRow(second), new SettingsRow(third)});
    // Every change of the service rebuilds the card, the busy states included: the control the
    // player is on hands the keyboard (and a dialog's way back) to its twin in the new card, and
    // the old card is retired later, a change may come from inside one of its controls' click.
    rebuilt_in_place::swap(m_layout, m_content, next);
    // Must follow the swap, which needs the old card. The next rebuild() looks for the result line
    // inside m_content.
    m_content = next;
}

void CoachPatchWidget::onSwitch(bool wanted) {
    if (m_preview) return;
    const QString channel = wanted ? QStringLiteral("staging") : QStringLiteral("production");
    // Asks nothing when the channel is already in use. With no channel known, turning the switch
    // off gives "production", which equals the default and returns here, while turning it on gives
    // "staging" and goes on to the dialog.
    if (channel == view().env.value_or(QStringLiteral("production"))) return;
    [](QPointer<CoachPatchWidget> w, QString ch) -> QCoro::Task<void> {
        const bool beta = ch == QLatin1String("staging");
        SettingsConfirmOptions o;
        o.confirmLabel = QStringLiteral("Continue");
        const QString title = beta ? QStringLiteral("Switch the coach to beta patches?") : QStringLiteral("Switch the coach to production patches?");
        const QString body = beta ? QStringLiteral("The coach restarts briefly and starts pulling patches from the beta (staging) track. These are "
                                                   "pre-release and may be less stable.")
                                  : QStringLiteral("The coach restarts briefly and switches back to production patches. Any beta-only patch state is cleared.");
        const bool ok = co_await showSettingsConfirm(w, title, body, o);
        // The card may have been destroyed while the dialog was open, so a confirmation without a
        // living widget is dropped as well and no switch is made.
        if (!ok || !w) co_return;
        co_await CoachPatchService::instance().switchEnv(ch);
    }(QPointer<CoachPatchWidget>(this), channel);
}

void CoachPatchWidget::onReset() {
    // The card is passed as a QPointer parameter, so it lives in the coroutine frame and turns
    // null if the card goes away during the dialog.
    [](QPointer<CoachPatchWidget> w) -> QCoro::Task<void> {
        SettingsConfirmOptions o;
        o.confirmLabel = QStringLiteral("Reset patches");
        o.destructive = true;
        const bool ok = co_await showSettingsConfirm(
            w, QStringLiteral("Reset coach patches?"),
            QStringLiteral("This clears every cached coach plugin patch and restarts the coach with its original bundled code. Any beta override "
                           "is removed. The coach checks for patches again on the next launch."),
            o);
        // The reset starts only after a confirmation given while the card still exists; its
        // progress then reaches the card through the service's change signal.
        if (!ok || !w) co_return;
        co_await CoachPatchService::instance().resetPatches();
    }(QPointer<CoachPatchWidget>(this));
}

void CoachPatchWidget::maybeShowCheckOutcome() {
    if (m_preview) return;
    CoachPatchService& s = CoachPatchService::instance();
    // An outcome is held back until the service rests. If a change arrives with upToDate while the
    // state is still checking, nothing is shown, and a later change with the state idle shows it.
    if (s.lastCheckOutcome() == CoachPatchCheckOutcome::none || !idleOrFailed(s.state())) return;
    QString message;
    bool error = false;
    switch (s.lastCheckOutcome()) {
    case CoachPatchCheckOutcome::upToDate: message = QStringLiteral("The coach is on the latest patch"); break;
    case CoachPatchCheckOutcome::updated: message = QStringLiteral("New coach patch downloaded and applied"); break;
    case CoachPatchCheckOutcome::unauthorized:
        message = QStringLiteral("Coach needs a restart to accept updates");
        error = true;
        break;
    case CoachPatchCheckOutcome::failed:
        // The service's own error is preferred, and the fixed sentence stands in when there is
        // none.
        message = s.lastError().value_or(QStringLiteral("The patch check failed. Try again."));
        error = true;
        break;
    case CoachPatchCheckOutcome::notChecked:
        // A check that could not be made is told as plain information, so `error` stays false.
        message = s.checkOutcomeMessage().value_or(QStringLiteral("The coach could not check for patches right now."));
        break;
    case CoachPatchCheckOutcome::none: return;
    }
    // Cleared once the message has been copied, so the next change signal finds `none` and does
    // not repeat it.
    s.clearCheckOutcome();
    const QPointer<CoachPatchWidget> self(this);
    // A zero timer shows the message on a later turn of the event loop, after the handling of the
    // current change signal has finished.
    QTimer::singleShot(0, this, [self, message, error] {
        if (self) self->m_result->show(message, error);
    });
}
