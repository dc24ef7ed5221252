/*
 * Shows the telemetry choice as a settings row with a switch and passes each accepted flip to the
 * settings provider. The row decides nothing about consent itself: refresh redraws the switch, the
 * subtitle and the error from the provider, at construction, after a flip and on the provider's
 * changed signal. The one piece of local state is m_pending, the value last asked for, and it
 * counts only while the provider reports a save in progress.
 */
#include "presentation/widgets/settings/telemetry_consent_widget.h"

#include "presentation/providers/settings_provider.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QVBoxLayout>

TelemetryConsentWidget::TelemetryConsentWidget(SettingsProvider* settings, std::function<QString()> steamId, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_steamId(std::move(steamId)) {
    setObjectName(QStringLiteral("telemetry-consent"));
    m_switch = new KitSwitch(m_settings && m_settings->telemetryConsent(), [this](bool v) { onToggle(v); });
    m_switch->setObjectName(QStringLiteral("telemetry-consent-switch"));
    m_switch->setAccessibleName(QString::fromUtf8(kTitle));
    // The agreement labels this choice the same way for a screen reader.
    m_switch->setAccessibleDescription(QStringLiteral("Optional"));
    m_error = new KitText({}, KitText::scaled([](double s) { return AppTheme::caption11(s).withColor(QColor::fromRgba(SettingsColors::error)); }));
    m_error->setObjectName(QStringLiteral("telemetry-consent-error"));
    m_error->hide();
    SettingsRowConfig cfg;
    cfg.title = QString::fromUtf8(kTitle);
    cfg.subtitle = subtitle();
    cfg.trailing = m_switch;
    cfg.below = m_error;
    m_row = new SettingsRow(cfg);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &TelemetryConsentWidget::refresh);
    refresh();
}

QString TelemetryConsentWidget::subtitle() const {
    // Turning consent off shows no "Saving…": with m_pending false the text falls through to what
    // telemetryConsent() reports at that moment.
    if (m_settings && m_settings->isSavingTelemetryConsent() && m_pending) return QStringLiteral("Saving…");
    if (m_settings && m_settings->telemetryConsent())
        return QStringLiteral("On. Crash reports and usage analytics are sent to help improve Vexarin.");
    return QStringLiteral("Off. No crash reports or usage analytics are sent.");
}

void TelemetryConsentWidget::onToggle(bool value) {
    // A flip without a provider or during a running save is dropped; refresh then sets the switch
    // back to the state it has to show.
    if (!m_settings || m_settings->isSavingTelemetryConsent()) {
        refresh();
        return;
    }
    // Stored before the provider is called, because a changed signal raised inside that call runs
    // refresh, which reads m_pending.
    m_pending = value;
    const QString steamId = m_steamId ? m_steamId() : QString();
    // The provider finishes the change even when this row is gone.
    m_settings->setTelemetryConsent(steamId, value);
    refresh();
}

void TelemetryConsentWidget::refresh() {
    const bool saving = m_settings && m_settings->isSavingTelemetryConsent();
    // While a "yes" is being recorded the switch shows where it is going; the gate opens only after.
    m_switch->setValue(saving ? m_pending : (m_settings && m_settings->telemetryConsent()));
    // Without a provider the switch stays off and disabled.
    m_switch->setEnabled(m_settings && !saving);
    if (m_row->subtitleText()) m_row->subtitleText()->setText(subtitle());
    const std::optional<QString> error = m_settings ? m_settings->telemetryConsentError() : std::nullopt;
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}
