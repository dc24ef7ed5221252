#pragma once
// The add and edit dialog of a timed prompt: the message, the game-clock time, an optional repeat
// (every, until), the roles and, when the coach takes them, the delivery options. It sends
// nothing: "Save prompt" checks the form, asks about overlapping call-outs, and closes with the
// record the tab turns into one request.
//
//     const std::optional<CustomPromptRecord> record = co_await showCustomPromptDialog(this, existing, std::nullopt, state);
#include "data/models/callouts/callout_rules.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class CalloutDeliveryToggle;
class CalloutPreviewButton;
class CalloutRoleSelector;
class CustomButton;
class KitSwitch;
class KitText;
class MmssPickerField;
class SettingsField;
class Shake;

struct CustomPromptRecord {
    bool chime = false;
    bool quietGate = false;
    QStringList roles;
    QString text;
    CalloutTrigger trigger;
};

class CustomPromptDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTimeSeconds = 5400;
    static constexpr int kMinRepeatSeconds = 120;
    static constexpr int kMaxRepeatSeconds = 1800;

    // The source of the first values is `existing`, else `templatePrompt`, else none.
    CustomPromptDialog(std::optional<CustomPrompt> existing, std::optional<CustomPrompt> templatePrompt, CalloutRulesState rules,
                       std::function<void(std::optional<CustomPromptRecord>)> done, QWidget* parent = nullptr);

    QString title() const;
    SettingsField* messageField() const { return m_message; }
    CalloutPreviewButton* preview() const { return m_preview; }
    MmssPickerField* timeField() const { return m_time; }
    MmssPickerField* everyField() const { return m_every; }
    MmssPickerField* untilField() const { return m_until; }
    KitSwitch* repeatSwitch() const { return m_repeatSwitch; }
    QWidget* repeatFields() const { return m_repeatFields; }
    CalloutRoleSelector* roleSelector() const { return m_roleSelector; }
    CalloutDeliveryToggle* chimeToggle() const { return m_chimeToggle; }
    CalloutDeliveryToggle* quietGateToggle() const { return m_quietToggle; }
    KitText* errorText() const { return m_errorText; }
    Shake* errorShake() const { return m_errorShake; }
    CustomButton* saveButton() const { return m_save; }
    CustomButton* cancelButton() const { return m_cancel; }

    bool repeat() const { return m_repeat; }
    QStringList roles() const { return m_roles; }
    std::optional<QString> error() const { return m_error; }
    int errorTick() const { return m_errorTick; }
    // Waiting for the answer of the overlap question.
    bool asking() const { return m_saving; }

    void setRepeat(bool on);
    // The save step; stays open on the first failing check.
    QCoro::Task<void> save();
    void cancel();

private:
    void setError(std::optional<QString> error);
    std::optional<CustomPrompt> m_existing;
    CalloutRulesState m_rules;
    std::function<void(std::optional<CustomPromptRecord>)> m_done;
    bool m_repeat = false;
    QStringList m_roles;
    bool m_chime = false;
    bool m_quietGate = false;
    std::optional<QString> m_error;
    int m_errorTick = 0;
    bool m_saving = false;

    SettingsField* m_message = nullptr;
    CalloutPreviewButton* m_preview = nullptr;
    MmssPickerField* m_time = nullptr;
    MmssPickerField* m_every = nullptr;
    MmssPickerField* m_until = nullptr;
    KitSwitch* m_repeatSwitch = nullptr;
    QWidget* m_repeatFields = nullptr;
    CalloutRoleSelector* m_roleSelector = nullptr;
    CalloutDeliveryToggle* m_chimeToggle = nullptr;
    CalloutDeliveryToggle* m_quietToggle = nullptr;
    KitText* m_errorText = nullptr;
    Shake* m_errorShake = nullptr;
    CustomButton* m_save = nullptr;
    CustomButton* m_cancel = nullptr;
};

QCoro::Task<std::optional<CustomPromptRecord>> showCustomPromptDialog(QWidget* context, std::optional<CustomPrompt> existing,
                                                                      std::optional<CustomPrompt> templatePrompt, CalloutRulesState rules);
