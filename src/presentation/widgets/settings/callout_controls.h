#pragma once
// The call-out editor's controls: segment bar, voice-preview button, icons, section header, add
// button, role selector, delivery toggle, rule row frame and layout, phrase line, m:ss field and
// its picker, info hint and stepper button. Built on the settings kit.
#include "presentation/widgets/motion/select_sweep.h"
#include "presentation/widgets/settings/settings_kit.h"

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <QCoroTask>
#include <functional>
#include <optional>

class CustomButton;
class KitText;
class QLineEdit;

// One of our own drawings, tinted so every painted pixel takes the colour. Names are those of the
// table (the listed code points are accepted too); any other name falls back to the kit's icon of
// that name, and draws nothing when there is none.
class CalloutIcon : public QWidget {
    Q_OBJECT
public:
    CalloutIcon(QString icon, double size, QColor color, QWidget* parent = nullptr);
    static const QStringList& drawingNames();
    // The resource the icon is drawn from, or none.
    static std::optional<QString> resourceFor(const QString& icon);
    static void paint(QPainter& p, const QString& icon, const QRectF& box, const QColor& color);
    void setColor(const QColor& color);
    QString icon() const { return m_icon; }
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    QString m_icon;
    double m_size;
    QColor m_color;
};

struct CalloutSegment {
    QString key;
    QString label;
    std::optional<QString> icon;
};

// Equal-width fitted, glowing chips sharing one sweep relay; the relay is told the selection first
// on every rebuild.
class CalloutSegmentBar : public QWidget {
    Q_OBJECT
public:
    CalloutSegmentBar(QList<CalloutSegment> segments, int selectedIndex, SweepRelay* relay, std::function<void(int)> onSelect,
                      QWidget* parent = nullptr);
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }
    const QList<SettingsChip*>& chips() const { return m_chips; }
private:
    QList<SettingsChip*> m_chips;
    QPointer<SweepRelay> m_relay;
    int m_selected;
};

// Speaks a call-out text through the running coach: an icon with a tooltip in rows, a small text
// button in dialogs. One request at a time; a failure shows a snack bar.
class CalloutPreviewButton : public QWidget {
    Q_OBJECT
public:
    static inline const QString failureText =
        QStringLiteral("Voice preview needs the coach running. Open the app with Dota or check your voice settings.");
    CalloutPreviewButton(QString text, double size = 18, bool iconOnly = false, QWidget* parent = nullptr);
    ~CalloutPreviewButton() override;
    void setText(const QString& text);
    QString text() const { return m_text; }
    // What a screen reader calls it where one page holds several ("Hear Rune reminder").
    void setSpokenName(const QString& name);
    bool iconOnly() const { return m_iconOnly; }
    bool playing() const { return m_playing; }
    bool isPressable() const { return !m_text.trimmed().isEmpty() && !m_playing; }
    void press();
    // Shows the playing look without a request (still snapshots).
    void setPlayingForPreview(bool playing);
    QWidget* control() const { return m_control; }
    CustomButton* textButton() const { return m_button; }
private:
    void refresh();
    QString m_text;
    double m_size;
    bool m_iconOnly;
    bool m_playing = false;
    QWidget* m_control = nullptr;
    CustomButton* m_button = nullptr;
    class CalloutIconButton* m_iconButton = nullptr;
    std::shared_ptr<bool> m_alive;
};

class CalloutSectionHeader : public QWidget {
    Q_OBJECT
public:
    CalloutSectionHeader(QString title, QString subtitle, QWidget* trailing = nullptr, QWidget* parent = nullptr);
};

// The medium filled button; disabled without an action, and then its reason (when given) is the
// tooltip.
class CalloutAddButton : public QWidget {
    Q_OBJECT
public:
    CalloutAddButton(QString label, std::function<void()> onPressed, std::optional<QString> disabledReason = std::nullopt,
                     QWidget* parent = nullptr);
    bool hasTooltip() const { return m_hasTooltip; }
    CustomButton* button() const { return m_button; }
private:
    CustomButton* m_button;
    bool m_hasTooltip = false;
};

// "FIRES FOR", its hint and six role chips.
class CalloutRoleSelector : public QWidget {
    Q_OBJECT
public:
    static const QList<QPair<QString, QString>>& roleChoices();  // identifier, label
    static QString hintText();
    // The roles after tapping the chip of id.
    static QStringList tapped(const QStringList& roles, const QString& id);
    static bool isSelected(const QStringList& roles, const QString& id);
    CalloutRoleSelector(QStringList roles, std::function<void(const QStringList&)> onChanged, QWidget* parent = nullptr);
    void setRoles(const QStringList& roles);
    QStringList roles() const { return m_roles; }
    SettingsChip* chipFor(const QString& id) const;
private:
    QStringList m_roles;
    std::function<void(const QStringList&)> m_onChanged;
    QList<QPair<QString, SettingsChip*>> m_chips;
};

// A small on/off switch in the kit's colours.
class KitSwitch : public QWidget {
    Q_OBJECT
public:
    KitSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    bool value() const { return m_value; }
    void setValue(bool v);
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
private:
    bool m_value;
    std::function<void(bool)> m_onChanged;
};

class CalloutDeliveryToggle : public QWidget {
    Q_OBJECT
public:
    CalloutDeliveryToggle(QString title, QString subtitle, bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    KitSwitch* toggle() const { return m_switch; }
private:
    KitSwitch* m_switch;
};

// The child with a 2-wide bar along its left edge: accent when enabled, dim when not.
class CalloutRuleRowFrame : public QWidget {
    Q_OBJECT
public:
    CalloutRuleRowFrame(bool enabled, QWidget* child, QWidget* parent = nullptr);
    bool enabledLook() const { return m_enabled; }
    QColor barColor() const;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    bool m_enabled;
};

// The quoted text (curly quotes, italics) and a suffix: at most two lines, an ellipsis at the end.
class CalloutPhraseLine : public QWidget {
    Q_OBJECT
public:
    CalloutPhraseLine(QString text, QString suffix, QWidget* parent = nullptr);
    QString shownText() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The lines the phrase takes at width w (after eliding).
    QStringList linesFor(int w) const;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    QFont font() const;
    QString m_text, m_suffix;
};

struct RuleRowLayoutConfig {
    bool enabled = true;
    QString title;
    QList<QWidget*> tags;
    QString text;
    QString subtitle;
    QWidget* extra = nullptr;
    QList<QWidget*> actions;
};

// The body of every built-in rule row: name and tags, optional extra line, the phrase, actions.
class RuleRowLayout : public CalloutRuleRowFrame {
    Q_OBJECT
public:
    explicit RuleRowLayout(RuleRowLayoutConfig config, QWidget* parent = nullptr);
    double contentOpacity() const { return m_opacity; }
private:
    double m_opacity;
};

// A tappable info mark: the message as a tooltip on hover; a tap opens a dialog with "Got it".
class InfoHint : public QWidget {
    Q_OBJECT
public:
    explicit InfoHint(QString message, QWidget* parent = nullptr);
    QString message() const { return m_message; }
    void open();
protected:
    void mouseReleaseEvent(QMouseEvent*) override;
private:
    QString m_message;
};

// A 28 by 28 cut box with a centred icon; an accessible button that acts only when enabled.
class StepperButton : public QWidget {
    Q_OBJECT
public:
    StepperButton(QString icon, QString label, bool enabled, std::function<void()> onTap, QWidget* parent = nullptr);
    bool isActive() const { return m_enabled; }
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
private:
    QString m_icon;
    bool m_enabled;
    std::function<void()> m_onTap;
};

// One scroll wheel of the m:ss picker: the values as texts, a band with hairlines marking the
// chosen row; the wheel, a drag or the arrow keys change the choice at once.
class MmssWheel : public QWidget {
    Q_OBJECT
public:
    MmssWheel(QStringList items, int index, QWidget* parent = nullptr);
    int index() const { return m_index; }
    int count() const { return int(m_items.size()); }
    QString itemText(int i) const { return m_items.value(i); }
    void setIndex(int i);
    QSize sizeHint() const override;
Q_SIGNALS:
    void indexChanged(int index);
protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
private:
    double rowHeight() const;
    QStringList m_items;
    int m_index;
    double m_dragY = 0;
    double m_wheelRest = 0;
};

// The picker's body: title, minutes wheel, ":", seconds wheel, "Cancel" and "Set".
class MmssPickerDialog : public QWidget {
    Q_OBJECT
public:
    MmssPickerDialog(QString title, int maxMinutes, int minute, int second, std::function<void(std::optional<int>)> done = {},
                     QWidget* parent = nullptr);
    MmssWheel* minutesWheel() const { return m_minutes; }
    MmssWheel* secondsWheel() const { return m_seconds; }
    int chosenSeconds() const;
    CustomButton* setButton() const { return m_set; }
    CustomButton* cancelButton() const { return m_cancel; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    MmssWheel* m_minutes;
    MmssWheel* m_seconds;
    SettingsDialog* m_dialog = nullptr;
    CustomButton* m_set;
    CustomButton* m_cancel;
};

// Opens the picker over context's window at seconds ÷ 60 (limited to 0 … maxMinutes) and the
// remainder; the picked seconds, or none when it was dismissed.
QCoro::Task<std::optional<int>> showMmssPicker(QWidget* context, int seconds, QString title, int maxMinutes = 90);

struct MmssPickerFieldConfig {
    QString label;
    int maxMinutes = 90;
    bool enabled = true;
    std::optional<QString> hint;
    std::optional<QString> footnote;
};

// An "m:ss" text field with a clock button that opens the picker at the field's value.
class MmssPickerField : public QWidget {
    Q_OBJECT
public:
    explicit MmssPickerField(MmssPickerFieldConfig config, QWidget* parent = nullptr);
    QLineEdit* editor() const { return m_edit; }
    QString text() const;
    void setText(const QString& t);
    bool fieldEnabled() const { return m_config.enabled; }
    double paintOpacity() const { return m_config.enabled ? 1.0 : 0.45; }
    // The seconds the picker opens at for the present text.
    int pickerStartSeconds() const;
    // The clock button: opens the picker and writes its answer (does nothing when disabled).
    QCoro::Task<void> pickTime();
    QWidget* clockButton() const { return m_clock; }
private:
    MmssPickerFieldConfig m_config;
    QLineEdit* m_edit;
    QWidget* m_clock;
};
