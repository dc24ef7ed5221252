#pragma once
// The two kit dialogs share one frame (surface, entrance reveal, optional close button) and one
// body layout (leading, title, message, content, equal-width actions).
#include "ui/theme/text_style.h"

#include <QList>
#include <QWidget>
#include <optional>

class KitText;
class OverlayRoute;
class QSpacerItem;
class QHBoxLayout;

struct DsDialogBodyConfig {
    QWidget* leading = nullptr;
    bool spaceAboveTitle = false;
    QString title;
    QString message;
    QWidget* content = nullptr;
    QList<QWidget*> actions;
    std::optional<TextStyle> messageStyle;  // logical pixels
    bool reserveCloseSpace = false;
};

// The dialogs' button row: every action an equal share of the width, 12 between neighbours. When
// a share is too narrow for an action's label the actions stack, each the full width, so the row
// wraps as a whole and never leaves one button alone on a line.
class DsDialogActionRow : public QWidget {
    Q_OBJECT
public:
    explicit DsDialogActionRow(QList<QWidget*> actions, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layoutFor(w, false); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool stacks(int width) const;
protected:
    void resizeEvent(QResizeEvent*) override { layoutFor(width(), true); }
private:
    int gap() const;
    int layoutFor(int width, bool apply) const;
    QList<QWidget*> m_actions;
};

// The surface every dialog of the app is drawn on: fill 0xFF0A111B, corner radius 2.
class DsDialogSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned kFill = 0xFF0A111B;
    using QWidget::QWidget;
protected:
    void paintEvent(QPaintEvent*) override;
};

// The entrance every dialog makes: the surface fades in while rising 8.
QWidget* dsDialogEntrance(QWidget* surface, QWidget* parent);

class DsDialogBody : public QWidget {
    Q_OBJECT
public:
    explicit DsDialogBody(DsDialogBodyConfig config, QWidget* parent = nullptr);
    KitText* titleText() const { return m_title; }
    KitText* messageText() const { return m_message; }
    QWidget* actionRow() const { return m_actionRow; }
    const DsDialogBodyConfig& config() const { return m_config; }
private:
    DsDialogBodyConfig m_config;
    KitText* m_title = nullptr;
    KitText* m_message = nullptr;
    QWidget* m_actionRow = nullptr;
};

// The close button: the close icon, hover fill, tooltip "Close"; closes the topmost route.
class DialogCloseButton : public QWidget {
    Q_OBJECT
public:
    explicit DialogCloseButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
private:
    bool m_hovered = false;
};

class DsDialogFrame : public QWidget {
    Q_OBJECT
public:
    DsDialogFrame(DsDialogBody* body, bool closeButton, QWidget* parent = nullptr);
    DsDialogBody* body() const { return m_body; }
    QWidget* surface() const { return m_surface; }
    DialogCloseButton* closeButton() const { return m_close; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
private:
    DsDialogBody* m_body;
    QWidget* m_surface;
    DialogCloseButton* m_close = nullptr;
};

struct CustomDialogConfig {
    QWidget* image = nullptr;
    QString title;
    QString message;
    QList<QWidget*> actions;
    std::optional<TextStyle> messageStyle;
    bool spaceAboveTitle = false;
};

class CustomDialog : public DsDialogFrame {
    Q_OBJECT
public:
    explicit CustomDialog(CustomDialogConfig config, QWidget* parent = nullptr);
    // Opens over context's window; the barrier and Escape close it when dismissible.
    static OverlayRoute* show(QWidget* context, CustomDialog* dialog, bool barrierDismissible = true);
};

struct NonDismissibleDialogConfig {
    QWidget* icon = nullptr;
    QString title;
    QString message;
    QWidget* content = nullptr;
    QList<QWidget*> actions;
};

class NonDismissibleDialog : public DsDialogFrame {
    Q_OBJECT
public:
    explicit NonDismissibleDialog(NonDismissibleDialogConfig config, QWidget* parent = nullptr);
    // Opens over a 0xCC000000 barrier that neither a click nor Escape dismisses; only an action
    // closing the route (OverlayRoute::close with its result) ends it.
    static OverlayRoute* show(QWidget* context, NonDismissibleDialog* dialog);
};
