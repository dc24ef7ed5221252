#pragma once
// The rows and small parts of the built-in call-outs tab: one row kind per trigger type (timed,
// smart, event), the ±15 s time stepper with its cut value box, the save bar, the summary strip
// and the empty card. Rows hold no state: the tab builds them anew from the provider after every
// change, so all they know comes in their input.
#include "data/models/callouts/callout_rules.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class CustomButton;
class KitSwitch;
class KitText;
class StepperButton;

// The texts the rows are made of, kept apart from the widgets.
namespace BuiltinRowText {
// Event call-outs of the coach's own flow (greeting, role detection, match end): never listed.
bool isHiddenEvent(const QString& ruleId);
// "when you arrive in your lane" and the like; a general phrase for ids the table lacks.
QString eventDescription(const QString& ruleId);
// "4 times · 11:00, 21:00, 31:00…", each fire time moved by the override's shift; empty without
// fire times.
QString fireTimesTag(const CalloutTrigger& trigger, const std::optional<BuiltinOverride>& override);
// " · spoken during the pre-horn countdown", then " · default m:ss" when re-timed.
QString timedSubtitle(const CalloutTrigger& trigger, const std::optional<BuiltinOverride>& override);
// "unspent gold" for the gold fact, else the last dotted part with underscores as spaces.
QString conditionFactName(const CalloutTrigger& trigger);
// "goes over", "drops below" or "is".
QString conditionVerb(const std::optional<QString>& op);
QString conditionSubtitle(const CalloutTrigger& trigger, const std::optional<BuiltinOverride>& override);
// A condition's threshold with the unit of its fact: "25%" for a health share, "2000" for gold.
QString thresholdText(const CalloutTrigger& trigger, int value);
}  // namespace BuiltinRowText

// What every row is given.
struct BuiltinRowInput {
    CatalogRule rule;
    std::optional<BuiltinOverride> override;   // the override in effect for the row's key
    bool pending = false;
    bool saving = false;
    std::function<void(bool)> onToggle;
    std::function<void()> onReset;
    std::function<void()> onEdit;   // empty: no reword offered
};

// A 28-high cut box of tabular text; tappable when it has an action.
class CutValueBox : public QWidget {
    Q_OBJECT
public:
    CutValueBox(QString text, std::function<void()> onTap = {}, std::optional<double> width = std::nullopt, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    bool tappable() const { return bool(m_onTap); }
    void tap();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
private:
    QString m_text;
    std::function<void()> m_onTap;
    std::optional<double> m_width;
};

// "−", the time in a 64-wide box, "+".
class TimeStepper : public QWidget {
    Q_OBJECT
public:
    TimeStepper(QString text, bool canDecrease, bool canIncrease, std::function<void()> onDecrease, std::function<void()> onIncrease,
                std::function<void()> onTapValue, QWidget* parent = nullptr);
    StepperButton* minus() const { return m_minus; }
    StepperButton* plus() const { return m_plus; }
    CutValueBox* value() const { return m_value; }
private:
    StepperButton* m_minus;
    CutValueBox* m_value;
    StepperButton* m_plus;
};

// The common frame of the three row kinds: the rule's key, the labels of its tags and its controls.
class BuiltinRowBase : public QWidget {
    Q_OBJECT
public:
    const CatalogRule& rule() const { return m_input.rule; }
    const QStringList& tagLabels() const { return m_tags; }
    QString spokenText() const;
    bool ruleEnabled() const;
    bool hasOverride() const;
    CustomButton* editButton() const { return m_edit; }
    CustomButton* resetButton() const { return m_reset; }
    KitSwitch* toggle() const { return m_switch; }
protected:
    explicit BuiltinRowBase(BuiltinRowInput input, QWidget* parent);
    QWidget* tag(const QString& label, bool amber = false);
    // Edit and preview first, then `middle`, then Reset and the switch.
    QList<QWidget*> actions(QList<QWidget*> middle);
    void finish(QList<QWidget*> tags, QString subtitle, QWidget* extra, QList<QWidget*> actions);
    BuiltinRowInput m_input;
    QStringList m_tags;
    CustomButton* m_edit = nullptr;
    CustomButton* m_reset = nullptr;
    KitSwitch* m_switch = nullptr;
};

// A timed built-in: fire-time tags, its time on a stepper.
class BuiltinRuleRow : public BuiltinRowBase {
    Q_OBJECT
public:
    BuiltinRuleRow(BuiltinRowInput input, std::function<void(int)> onNudge, std::function<void()> onPickTime, QWidget* parent = nullptr);
    int effectiveTime() const;
    TimeStepper* stepper() const { return m_stepper; }
private:
    TimeStepper* m_stepper = nullptr;
};

// A smart built-in: "Speaks when … and stays there for …" with the threshold and hold boxes.
class ConditionBuiltinRow : public BuiltinRowBase {
    Q_OBJECT
public:
    ConditionBuiltinRow(BuiltinRowInput input, std::function<void()> onEditThreshold, std::function<void()> onEditHold,
                        QWidget* parent = nullptr);
    // The sentence as read aloud: its words and values joined by spaces.
    QString sentence() const { return m_sentence; }
    CutValueBox* thresholdBox() const { return m_threshold; }
    CutValueBox* holdBox() const { return m_hold; }
private:
    QString m_sentence;
    CutValueBox* m_threshold = nullptr;
    CutValueBox* m_hold = nullptr;
};

// An event built-in: what sets it off as a hint, its mute state and, when scoped, the role tag.
class EventRuleRow : public BuiltinRowBase {
    Q_OBJECT
public:
    EventRuleRow(BuiltinRowInput input, std::optional<QString> scopeTag, QWidget* parent = nullptr);
    QString hintText() const { return m_hint; }
private:
    QString m_hint;
};

// "n unsaved change(s) across all roles. …", "Discard" and "Save changes" / "Saving…".
class SaveBar : public QWidget {
    Q_OBJECT
public:
    SaveBar(int count, bool saving, std::function<void()> onDiscard, std::function<void()> onSave, QWidget* parent = nullptr);
    static QString sentence(int count);
    KitText* text() const { return m_text; }
    CustomButton* discardButton() const { return m_discard; }
    CustomButton* saveButton() const { return m_save; }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    KitText* m_text;
    CustomButton* m_discard;
    CustomButton* m_save;
};

// Three counts side by side: timed built-ins, customised by you, custom prompts.
class SummaryStrip : public QWidget {
    Q_OBJECT
public:
    SummaryStrip(int timed, int customised, int custom, QWidget* parent = nullptr);
protected:
    void paintEvent(QPaintEvent*) override;
private:
    QList<QWidget*> m_columns;
};

// The empty card of a call-out tab.
class CalloutEmptyState : public QWidget {
    Q_OBJECT
public:
    CalloutEmptyState(QString title, QString message, QWidget* parent = nullptr);
protected:
    void paintEvent(QPaintEvent*) override;
};
