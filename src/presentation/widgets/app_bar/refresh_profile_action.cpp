/*
 * Derives the button's text, look and availability and the guidance line from the config and the
 * app clock. A new config and each timer tick take the same path: rebuild sets everything afresh,
 * then syncTimer starts, keeps or drops the one second timer. The static functions work only from
 * their arguments, so the wording can be checked without a widget or a running clock.
 */
#include "presentation/widgets/app_bar/refresh_profile_action.h"

#include "core/utils/clock.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "ui/theme/app_theme.h"

#include <QVBoxLayout>

qint64 RefreshProfileAction::remainingMs(const std::optional<QDateTime>& availableAt, const QDateTime& nowUtc) {
    // An invalid date counts as no cooldown, so it cannot keep the button disabled.
    if (!availableAt || !availableAt->isValid()) return 0;
    return std::max<qint64>(0, nowUtc.msecsTo(*availableAt));
}

// A running check wins over the countdown. As the seconds are rounded up, the last millisecond
// still reads 1s and the countdown never shows 0s.
QString RefreshProfileAction::labelFor(bool busy, qint64 ms) {
    if (busy) return QStringLiteral("Checking…");
    // Whole seconds rounded up: 59.2 s left reads 60.
    if (ms > 0) return QStringLiteral("Refresh in %1s").arg((ms + 999) / 1000);
    return QStringLiteral("Refresh profile");
}

QString RefreshProfileAction::accessibleLabelFor(bool busy, qint64 ms) {
    if (ms > 0 && !busy) return QStringLiteral("Refresh profile, available in %1 seconds").arg(ms / 1000 + 1);
    return labelFor(busy, ms);
}

// The order decides: a running check hides the message about the last one, and the card's hint
// appears only when neither applies.
QString RefreshProfileAction::guidanceFor(const RefreshProfileActionConfig& c) {
    if (c.isRefreshBusy) return QStringLiteral("Checking your profile…");
    if (!c.refreshGaveNoVerdict) return c.hint;
    return QStringLiteral("We could not check your profile. Try again when the timer ends.");
}

RefreshProfileAction::RefreshProfileAction(RefreshProfileActionConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("refresh-profile-action"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    m_button = new CustomButton(CustomButtonConfig{}, this);
    m_button->setObjectName(QStringLiteral("refresh-profile-button"));
    col->addWidget(m_button, 0, Qt::AlignLeft);
    KitTextOptions one;
    one.wrap = false;
    m_guidance = new KitText({}, [](const UiMetrics& m) { return AppTheme::caption11(m.textScale()); }, one, this);
    m_guidance->setObjectName(QStringLiteral("refresh-profile-guidance"));
    col->addWidget(m_guidance);
    // The button and the guidance are created empty; this first call gives them their content and
    // starts the timer if a cooldown is already running.
    rebuild();
}

// Defined here because the header only forward-declares ClockTimer, and unique_ptr needs the
// complete type to delete it.
RefreshProfileAction::~RefreshProfileAction() = default;

void RefreshProfileAction::setConfig(RefreshProfileActionConfig config) {
    m_config = std::move(config);
    rebuild();
}

bool RefreshProfileAction::isCoolingDown() const { return remainingMs(m_config.refreshAvailableAt, Clock::instance().nowUtc()) > 0; }

void RefreshProfileAction::rebuild() {
    const qint64 ms = remainingMs(m_config.refreshAvailableAt, Clock::instance().nowUtc());
    const bool busy = m_config.isRefreshBusy;
    CustomButtonConfig b;
    b.text = labelFor(busy, ms);
    b.size = ButtonSize::medium;
    b.width = kButtonWidth;
    // The handler is set only when a refresh may be asked for, and the enabled state below is
    // taken from it. A config without onRefresh therefore also gives a disabled button.
    if (!busy && ms <= 0) b.onPressed = m_config.onRefresh;  // empty: disabled
    if (m_config.isPrimary) {
        b.variant = ButtonVariant::filled;
        b.backgroundColor = QColor::fromRgba(0xFFC5DCFF);
        b.textColor = QColor::fromRgba(0xFF04080E);
    } else {
        b.variant = ButtonVariant::outlined;
        b.isOutlined = true;
        b.backgroundColor = QColor(Qt::transparent);
        b.textColor = QColor::fromRgba(0xFFC5DCFF);
        b.borderColor = QColor::fromRgba(0x29FFFFFF);
    }
    m_button->setConfig(b);
    m_button->setEnabled(bool(b.onPressed));
    m_button->setAccessibleName(accessibleLabelFor(busy, ms));
    m_guidance->setText(guidanceFor(m_config));
    syncTimer();
}

void RefreshProfileAction::syncTimer() {
    if (!isCoolingDown()) {
        if (m_timer) {
            // May be running its own tick: stopped now, deleted once the tick is over.
            m_timer->stop();
            // Ownership is given up before the deferred delete, so the timer is not deleted twice
            // and hasTimer is false at once.
            m_timer.release()->deleteLater();
        }
        return;
    }
    // A timer already running is kept, so ticks and new configs during the cooldown do not restart
    // its second.
    if (m_timer) return;
    m_timer = Clock::instance().createTimer();
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] {
        // Each tick redraws the countdown; the timer goes once the cooldown is over.
        rebuild();
    });
    m_timer->start(1000);
}
