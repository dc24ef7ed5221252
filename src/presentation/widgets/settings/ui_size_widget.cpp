/*
 * Offers the UI scale steps as a row of chips and keeps them in line with the scale controller. A
 * chip only writes to the controller; rebuild then reads the value back, snaps it to the nearest
 * step and updates the status line and the chips, so keyboard changes and clicks take the same
 * path. The chips are created once, in step order, and share one SweepRelay for their selection
 * sweep, which must be detached from them before it is deleted.
 */
#include "presentation/widgets/settings/ui_size_widget.h"

#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/select_sweep.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QVBoxLayout>
#include <cmath>

namespace {
// The step whose value is exactly current; the first step when none is.
int currentIndex(double current) {
    // The exact comparison of doubles relies on current being a value from the step table. Both
    // callers pass the result of nearestStep; an arbitrary scale such as 1.13 would fall back to
    // index 0.
    const auto& steps = uiScaleSteps();
    for (int i = 0; i < int(steps.size()); ++i)
        if (steps[i].value == current) return i;
    return 0;
}

// Items side by side with 8 between them, wrapping when the row runs out.
class ChipWrap : public FlowRow {
public:
    explicit ChipWrap(QList<QWidget*> items) : FlowRow(std::move(items), Qt::AlignLeft, 8) {}
};
}  // namespace

// A null controller means the shared instance. The controller is held by reference, so one passed
// in must outlive this widget.
UiSizeWidget::UiSizeWidget(UiScaleController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller ? *controller : UiScaleController::instance()) {
    setObjectName(QStringLiteral("ui-size"));
    auto* subtitle = new QWidget;
    auto* col = new QVBoxLayout(subtitle);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_status = new KitText({}, settingsCaption());
    m_status->setObjectName(QStringLiteral("ui-size-value"));
    col->addWidget(m_status);
    auto* hint = new KitText(QStringLiteral("Larger sizes show their full effect when the window is maximised. Ctrl + = is bigger, Ctrl + - "
                                            "is smaller."),
                             settingsCaption());
    hint->setObjectName(QStringLiteral("ui-size-hint"));
    col->addWidget(hint);

    QList<QWidget*> items;
    const auto& steps = uiScaleSteps();
    for (int i = 0; i < int(steps.size()); ++i) {
        SettingsChipConfig cfg;
        cfg.label = steps[i].label;
        cfg.semanticLabel = QStringLiteral("Text and UI size ") + stepText(i);
        cfg.glow = true;
        const double value = steps[i].value;
        // Choosing the step already shown still counts as a choice: no scale change announces it.
        cfg.onTap = [this, value] {
            m_controller.setScale(value);
            rebuild();
        };
        auto* chip = new SettingsChip(cfg);
        chip->setObjectName(chipKey(i));
        m_chips << chip;
        items << chip;
    }
    SettingsRowConfig rc;
    rc.title = QStringLiteral("Text and UI size");
    rc.subtitleContent = subtitle;
    rc.below = new ChipWrap(items);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsRow(rc));
    connect(&m_controller, &UiScaleController::valueChanged, this, &UiSizeWidget::rebuild);
    // Ctrl + 0 on the default size changes no value, only whether it was chosen: the status says so.
    connect(&m_controller, &UiScaleController::choiceChanged, this, &UiSizeWidget::rebuild);
    // The controller has put the size back already (the chips follow); the player hears why.
    connect(&m_controller, &UiScaleController::saveFailed, this, [this](const QString& error) { tellSettingNotSaved(this, error); });
    // The status text and the selected chip are still unset here; this first call fills them in.
    rebuild();
}

// The window is also the context object of the connection, so the connection ends with it and the
// captured pointer is not used afterwards.
void UiSizeWidget::announceSaveFailures(QWidget* window, UiScaleController& controller) {
    QObject::connect(&controller, &UiScaleController::saveFailed, window, [window](const QString& error) { tellSettingNotSaved(window, error); });
}

UiSizeWidget::~UiSizeWidget() {
    // The relay goes first: the chips' sweeps must not hear from a relay that outlives its row.
    for (SettingsChip* chip : m_chips) chip->rebuild(chip->config().selected, chip->config().sweepFrom, std::nullopt);
    // Deleted here rather than left to the base class, which would delete it among the other
    // children in an order this code does not control. The chips are still alive at this point,
    // and a relay that is already gone makes this a no-op.
    delete m_relay.data();
}

// The index must be a valid step, as it is not checked. Rounding is needed because 1.15 * 100
// comes out just below 115 in floating point, and cutting it off would show 114%.
QString UiSizeWidget::stepText(int index) {
    const UiScaleStep& s = uiScaleSteps()[std::size_t(index)];
    return s.label + QLatin1Char(' ') + QString::number(qRound(s.value * 100)) + QLatin1Char('%');
}

QString UiSizeWidget::statusText(double scale, bool chosen) {
    const double current = UiScaleController::nearestStep(scale);
    const QString shown = stepText(currentIndex(current));
    // The short form needs both conditions: a player who picked the default size on purpose still
    // gets the longer text, since Ctrl + 0 would clear that choice.
    if (!chosen && current == UiScaleController::defaultScale) return shown + QStringLiteral(", the default.");
    return shown + QStringLiteral(". Ctrl + 0 returns to the default, ") + stepText(nearestUiScaleStepIndex(UiScaleController::defaultScale)) +
           QLatin1Char('.');
}

// Gives each chip a stable object name from its value, always with a decimal point: 1.15 becomes
// "ui-size-1.15", while 1.0 is printed as "1" and gets ".0" added to become "ui-size-1.0".
QString UiSizeWidget::chipKey(int index) {
    const double v = uiScaleSteps()[std::size_t(index)].value;
    QString text = QString::number(v, 'g', 6);
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return QStringLiteral("ui-size-") + text;
}

QString UiSizeWidget::status() const { return m_status->text(); }

SweepRelay* UiSizeWidget::ensureRelay() {
    if (!m_relay) m_relay = new SweepRelay(this);
    return m_relay;
}

void UiSizeWidget::rebuild() {
    const double current = UiScaleController::nearestStep(m_controller.value());
    const int selected = currentIndex(current);
    SweepRelay* r = ensureRelay();
    // The relay learns the new selection before the loop asks it for each chip's direction, so the
    // order of these steps matters.
    r->select(selected, this);
    m_status->setText(statusText(m_controller.value(), m_controller.chosenScale().has_value()));
    for (int i = 0; i < m_chips.size(); ++i) {
        // The same index serves chip and step because the constructor added one chip for each step
        // in table order.
        const bool isSelected = uiScaleSteps()[std::size_t(i)].value == current;
        m_chips[i]->rebuild(isSelected, r->directionFor(isSelected), SweepSlot{r, i});
    }
}
