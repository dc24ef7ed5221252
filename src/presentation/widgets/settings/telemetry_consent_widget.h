#pragma once
// The telemetry choice of "ACCOUNT AND DATA": the same choice the agreement offers, so that
// withdrawing it is one switch away. The state lives in the settings provider; the row follows it.
#include <QPointer>
#include <QWidget>

#include <functional>

class KitSwitch;
class KitText;
class SettingsProvider;
class SettingsRow;

class TelemetryConsentWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "I consent to telemetry to help improve Vexarin";

    // `steamId` gives the signed-in player's id (the consent record is kept per account).
    TelemetryConsentWidget(SettingsProvider* settings, std::function<QString()> steamId, QWidget* parent = nullptr);
    KitSwitch* toggle() const { return m_switch; }
    SettingsRow* row() const { return m_row; }
    KitText* errorText() const { return m_error; }
    QString subtitle() const;
    // The switch was flipped to the value.
    void onToggle(bool value);

private:
    void refresh();
    QPointer<SettingsProvider> m_settings;
    std::function<QString()> m_steamId;
    bool m_pending = false;
    KitSwitch* m_switch = nullptr;
    SettingsRow* m_row = nullptr;
    KitText* m_error = nullptr;
};
