#pragma once
// The settings kit: the few components every settings-style screen is composed of (groups, rows,
// fields, dialogs, headers, tags, chips and the transient result line). Each is drawn only from
// what it is given; the stateful bits are a hover flag, a shake counter, a play-once flag and the
// result line's clear timer. Sizes are design pixels through the UI scale; all text is plain.
#include "ui/theme/text_style.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/motion/select_sweep.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class KitText;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class Reveal;
class Shake;

namespace SettingsColors {
inline constexpr unsigned error = 0xFFFF4D4D;
inline constexpr unsigned soft = 0xFF8FA6C4;
inline constexpr unsigned bright = 0xFFC5DCFF;
inline constexpr unsigned accent = 0xFF3D8BFF;
inline constexpr unsigned panel = 0xFF070D16;
inline constexpr unsigned raised = 0xFF0A111B;
inline constexpr unsigned hairline = 0x29FFFFFF;
inline constexpr unsigned separator = 0x14FFFFFF;
inline constexpr unsigned onHighlight = 0xFF04101F;
inline constexpr unsigned onDestructive = 0xFF04080E;
inline constexpr unsigned dim = 0xFF7088A8;
inline constexpr unsigned amber = 0xFFF5C542;
}  // namespace SettingsColors

struct UiMetrics;
// The small 11-px line under a setting (a status, a version, a hint), in the settings' soft colour
// unless told otherwise.
std::function<TextStyle(const UiMetrics&)> settingsCaption(unsigned colour = SettingsColors::soft);

// The separator a group puts between two of its rows.
class SettingsHairline : public QWidget {
    Q_OBJECT
public:
    explicit SettingsHairline(QWidget* parent = nullptr);
protected:
    void paintEvent(QPaintEvent*) override;
};

// One section card: an optional upper-case title, then the rows with a hairline between each two.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    SettingsGroup(std::optional<QString> title, QList<QWidget*> children, QWidget* parent = nullptr);
    KitText* titleText() const { return m_title; }
    int separatorCount() const;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    KitText* m_title = nullptr;
};

struct SettingsRowConfig {
    QString title;
    std::optional<QString> subtitle;
    QWidget* subtitleContent = nullptr;
    QWidget* trailing = nullptr;
    QWidget* below = nullptr;
    bool dense = false;
    QWidget* leading = nullptr;
};

class SettingsRow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsRow(SettingsRowConfig config, QWidget* parent = nullptr);
    KitText* titleText() const { return m_title; }
    KitText* subtitleText() const { return m_subtitle; }
private:
    KitText* m_title = nullptr;
    KitText* m_subtitle = nullptr;
};

struct SettingsLinkRowConfig {
    QString icon;  // icon name: a call-out icon or one of the kit's own
    QString title;
    QString subtitle;
    std::function<void()> onTap;  // empty: the row is inert
    QWidget* trailing = nullptr;
    QWidget* below = nullptr;
};

class SettingsLinkRow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsLinkRow(SettingsLinkRowConfig config, QWidget* parent = nullptr);
    bool hovered() const { return m_hovered; }
    bool showsHoverFill() const { return m_hovered && bool(m_onTap); }
    void setHoveredForPreview(bool h);
protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
private:
    std::function<void()> m_onTap;
    bool m_hovered = false;
};

struct SettingsFieldConfig {
    QString label;
    std::optional<QString> hint;
    std::optional<QString> help;
    std::optional<QString> error;
    std::function<void(const QString&)> onChanged;
    bool enabled = true;
    int maxLines = 1;
    std::optional<int> maxLength;
    bool autofocus = false;
    bool tabular = false;
};

// A labelled text input. The caller keeps the text through text()/setText() (the field owns its
// editor); a new error that differs from the last one shakes the input once.
class SettingsField : public QWidget {
    Q_OBJECT
public:
    explicit SettingsField(SettingsFieldConfig config, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    void setError(std::optional<QString> error);
    void setEnabled(bool enabled);
    bool errorShown() const;
    int shakeCounter() const { return m_shakes; }
    Shake* shake() const { return m_shake; }
    KitText* labelText() const { return m_label; }
    KitText* helpText() const { return m_help; }
    KitText* errorText() const { return m_errorText; }
    QWidget* editor() const;
    QLineEdit* lineEdit() const { return m_line; }
Q_SIGNALS:
    void textChanged(const QString& text);
private:
    void applyState();
    SettingsFieldConfig m_config;
    KitText* m_label;
    KitText* m_help = nullptr;
    KitText* m_errorText;
    QWidget* m_errorGap = nullptr;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    Shake* m_shake;
    int m_shakes = 0;
};

// Items side by side, wrapping into runs `gap` apart when the width runs out; each run is aligned
// left or right and its items are centred across it.
class FlowRow : public QWidget {
    Q_OBJECT
public:
    FlowRow(QList<QWidget*> items, Qt::Alignment alignment, double gap, QWidget* parent = nullptr);
    // Balanced: when the items need more than one run, every run but the last takes the same
    // count (as few runs as fit), so a set of chips wraps as a whole instead of leaving its last
    // chip alone on a line.
    void setBalanced(bool balanced);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layoutFor(w, false); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
protected:
    void resizeEvent(QResizeEvent*) override { layoutFor(width(), true); }
private:
    int gap() const;
    int layoutFor(int width, bool apply) const;
    QList<QList<QWidget*>> runsFor(int width) const;
    QList<QWidget*> m_items;
    Qt::Alignment m_alignment;
    double m_gap;
    bool m_balanced = false;
};

struct SettingsDialogConfig {
    QString title;
    std::optional<QString> eyebrow;
    std::optional<QString> body;
    QWidget* content = nullptr;
    QList<QWidget*> actions;
    double width = 440;
};

// The settings screen's dialog, of the kit dialog's family: the same surface and entrance, title
// and message type, spacing and equal-share button row; an eyebrow and content are its own.
class SettingsDialog : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDialog(SettingsDialogConfig config, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
private:
    double m_width;
};

struct SettingsHeaderConfig {
    QString eyebrow;
    QString title;
    QString description;
    QString revealId;
};

class SettingsHeader : public QWidget {
    Q_OBJECT
public:
    explicit SettingsHeader(SettingsHeaderConfig config, QWidget* parent = nullptr);
    bool atRest() const { return m_atRest; }
    Reveal* titleReveal() const { return m_titleReveal; }
    Reveal* descriptionReveal() const { return m_descriptionReveal; }
private:
    bool m_atRest;
    Reveal* m_titleReveal = nullptr;
    Reveal* m_descriptionReveal = nullptr;
};

// A small outlined label. The hairline colour means neutral: its text is the soft colour.
class SettingsTag : public QWidget {
    Q_OBJECT
public:
    SettingsTag(QString label, QColor color, QWidget* parent = nullptr);
    static QColor textColorFor(const QColor& border);
    QColor textColor() const { return textColorFor(m_color); }
    QColor borderColor() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    TextStyle style(double textScale) const;
    QString m_label;
    QColor m_color;
};

struct SettingsChipConfig {
    QString label;
    bool selected = false;
    std::function<void()> onTap;
    std::optional<QString> semanticLabel;
    bool fitted = false;
    // Draws a leading icon in the label's colour into the given box.
    std::function<void(QPainter&, const QRectF&, const QColor&)> iconPainter;
    bool glow = false;
    SweepDirection sweepFrom = SweepDirection::left;
    std::optional<SweepSlot> slot;
};

// A selectable chip: cut border, accent sweep, glow when selected (withheld while a sweep is still
// travelling to it), label colour by the sweep cue.
class SettingsChip : public QWidget {
    Q_OBJECT
public:
    explicit SettingsChip(SettingsChipConfig config, QWidget* parent = nullptr);
    // A rebuild by the group: new selection, direction and slot.
    void rebuild(bool selected, SweepDirection sweepFrom, std::optional<SweepSlot> slot);
    const SettingsChipConfig& config() const { return m_config; }
    SweepCue cue() const;
    bool highlighted() const { return m_config.selected || cue().lit; }
    bool glowShown() const;
    QColor labelColor() const;
    SelectSweep* sweep() const { return m_sweep; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
private:
    SettingsChipConfig m_config;
    SelectSweep* m_sweep;
    SweepCueBuilder* m_cue;
};

// A transient status line: a message for two seconds after the last show, red for errors.
class ResultLineController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 clearAfterMs = 2000;
    explicit ResultLineController(QObject* parent = nullptr);
    ~ResultLineController() override;
    void show(const QString& message, bool error = false);
    void dispose();
    std::optional<QString> message() const { return m_message; }
    QColor color() const { return m_color; }
    bool timerRunning() const;
Q_SIGNALS:
    void changed();
private:
    std::optional<QString> m_message;
    QColor m_color = QColor::fromRgba(SettingsColors::soft);
    std::unique_ptr<ClockTimer> m_timer;
};

// Shows the controller's message, cross-fading whenever the text changes.
class ResultLine : public QWidget {
    Q_OBJECT
public:
    explicit ResultLine(ResultLineController* controller, QWidget* parent = nullptr);
    // Count of transitions started (a new text); the same text again starts none.
    int transitionCount() const { return m_transitions; }
    QString shownText() const { return m_text; }
    QColor shownColor() const { return m_color; }
    double incomingProgress() const { return m_in; }
    void settle();
    // The line keeps its height while it has nothing to say, so a message coming and its 2 s
    // clear never move what is under it.
    void setKeepsRoom(bool keep);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    void sync();
    bool m_keepsRoom = false;
    QPointer<ResultLineController> m_controller;
    QString m_text, m_old;
    QColor m_color, m_oldColor;
    double m_in = 1.0, m_out = 0.0;
    int m_transitions = 0;
    std::unique_ptr<class QVariantAnimation> m_inAnim, m_outAnim;
};

struct SettingsConfirmOptions {
    QString confirmLabel = QStringLiteral("Confirm");
    bool destructive = false;
};
// A settings dialog with "Cancel" and the confirm button over context's window; true only when the
// confirm button was pressed (an outside tap answers false).
QCoro::Task<bool> showSettingsConfirm(QWidget* context, QString title, QString body, SettingsConfirmOptions options = {});

// Tells the player once, over the window of `anchor`, that a setting could not be stored and why
// (the local store's error text; empty when the store was not open).
void tellSettingNotSaved(QWidget* anchor, const QString& storageError);
