/*
 * Turns the coach's lifecycle, recovery cause and retry offer into an app bar chip with an
 * optional Retry button beside it. The static functions choose words and visibility without
 * touching widgets; rebuild() feeds them from the health service, keeps the resulting View and
 * applies it to the row. The constructor runs rebuild() once itself, and after that the lifecycle
 * notifier's changed signal drives it. A press on Retry goes the other way, into the service, and
 * the display then waits for the notifier to report a new state.
 */
#include "presentation/widgets/app_bar/coach_health_indicator.h"

#include "core/services/coach/coach_health_service.h"
#include "presentation/widgets/common/custom_button.h"
#include "ui/theme/font_loader.h"

#include "ui/theme/ui_scale.h"

#include <QHBoxLayout>
#include <algorithm>

// An empty optional compares unequal to each enumerator, so a missing cause falls through to the
// last label, "Coach stopped — restarting…".
QString CoachHealthIndicator::restartingLabel(std::optional<CoachRecoveryCause> cause) {
    if (cause == CoachRecoveryCause::hung) return QStringLiteral("Coach not responding — restarting…");
    if (cause == CoachRecoveryCause::wontStart || cause == CoachRecoveryCause::wontLaunch || cause == CoachRecoveryCause::pluginLoop)
        return QStringLiteral("Coach restarting…");
    return QStringLiteral("Coach stopped — restarting…");
}

QString CoachHealthIndicator::unavailableText(bool retryOffered) {
    return retryOffered ? QStringLiteral("The coach kept stopping, so automatic restart is paused. Click Retry, or restart Vexarin.")
                        : QStringLiteral("The coach could not be started. Restart Vexarin to try again.");
}

namespace {
constexpr int kRetryGap = 6;  // between the chip and its Retry
}  // namespace

CoachHealthIndicator::View CoachHealthIndicator::viewFor(CoachLifecycle lifecycle, std::optional<CoachRecoveryCause> cause, bool retryOffered,
                                                         bool showWhileReconnecting) {
    // A default View has no chip and no retry, which is what the early return and the cases that
    // only break hand back.
    View v;
    switch (lifecycle) {
    case CoachLifecycle::reconnecting:
        // This flag hides the reconnecting chip alone; the degraded one below is shown either way.
        if (!showWhileReconnecting) return v;
        v.chip = AppBarChipContent{ChipIcons::sync, restartingLabel(cause), QColor::fromRgba(ChipColors::amber),
                                   QStringLiteral("The in-game coach stopped unexpectedly. Vexarin is restarting it automatically; your settings are re-applied."),
                                   std::nullopt};
        return v;
    case CoachLifecycle::degraded:
        // The same flag picks the tooltip, so the text mentions Retry only when the button is
        // there.
        v.retry = retryOffered;
        v.chip = AppBarChipContent{ChipIcons::errorOutline, QStringLiteral("Coach unavailable"), QColor::fromRgba(ChipColors::redAccent),
                                   unavailableText(retryOffered), std::nullopt};
        return v;
    case CoachLifecycle::starting:
    case CoachLifecycle::ready:
    case CoachLifecycle::stopped:
        break;
    }
    return v;
}

CustomButton* CoachHealthIndicator::makeRetryButton(std::function<void()> onPressed, QWidget* parent) {
    CustomButtonConfig cfg;
    cfg.text = QStringLiteral("Retry");
    cfg.variant = ButtonVariant::text;
    cfg.size = ButtonSize::small;
    cfg.textColor = QColor::fromRgba(ChipColors::redAccent);
    cfg.padding = QMarginsF(8, 0, 8, 0);
    cfg.height = 28;
    cfg.onPressed = std::move(onPressed);
    auto* b = new CustomButton(cfg, parent);
    b->setObjectName(QStringLiteral("coach-health-retry"));
    return b;
}

// m_health is a plain pointer that rebuild() dereferences, so a service passed in must live as
// long as the indicator can rebuild.
CoachHealthIndicator::CoachHealthIndicator(bool showWhileReconnecting, CoachHealthService* health, QWidget* parent)
    : QWidget(parent), m_health(health ? health : &CoachHealthService::instance()), m_showWhileReconnecting(showWhileReconnecting) {
    setObjectName(QStringLiteral("coach-health-indicator"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_chip = new AppBarChip({}, this);
    row->addWidget(m_chip);
    QPointer<CoachHealthService> service = m_health;
    m_retry = makeRetryButton([service] {
        // The supervisor's user retry: clears the restart caps and spawns the coach again.
        if (service) service->retryCoach();
    }, this);
    // The order is fixed: chip at index 0, gap at 1, Retry at 2. rebuild() finds the gap by its
    // index.
    row->addSpacing(kRetryGap);
    row->addWidget(m_retry);
    connect(&m_health->lifecycle(), &CoachLifecycleNotifier::changed, this, [this] { rebuild(); });
    rebuild();
}

// The unavailable form is measured with gap and button, the restarting labels without, since they
// never come with a Retry. The three causes tried cover the three labels. With label chips of 120
// and 190 and a button of 50, the result is max(120 + 6 + 50, 190) = 190.
int CoachHealthIndicator::widestWidth() const {
    const double z = UiMetrics::of(this).logical(1.0);
    int widest = AppBarChip::widthFor(QStringLiteral("Coach unavailable"), z) + kRetryGap + m_retry->sizeHint().width();
    for (const std::optional<CoachRecoveryCause> cause : {std::optional<CoachRecoveryCause>(), std::optional(CoachRecoveryCause::hung),
                                                          std::optional(CoachRecoveryCause::wontStart)})
        widest = std::max(widest, AppBarChip::widthFor(restartingLabel(cause), z));
    return widest;
}

void CoachHealthIndicator::rebuild() {
    const CoachLifecycleNotifier& n = m_health->lifecycle();
    m_view = viewFor(n.value(), n.cause(), m_health->recoveryRetryOffered(), m_showWhileReconnecting);
    if (m_view.chip) m_chip->setContent(*m_view.chip);
    m_chip->setVisible(m_view.chip.has_value());
    m_retry->setVisible(m_view.retry);
    if (auto* row = qobject_cast<QHBoxLayout*>(layout())) {
        // The 6 px gap belongs to the Retry button.
        if (QLayoutItem* gap = row->itemAt(1); gap && gap->spacerItem()) {
            const int w = m_view.retry ? kRetryGap : 0;
            gap->spacerItem()->changeSize(w, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
            // The layout caches its sizes, so a spacer changed in place counts only after this.
            row->invalidate();
        }
    }
    setVisible(m_view.chip.has_value());
    updateGeometry();
}
