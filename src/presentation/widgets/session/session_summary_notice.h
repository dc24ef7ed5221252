#pragma once
// The notice that a coached session's summary is ready, offered instead of opening the session
// screen while the player is busy on the diagnostics page: a floating bar with the message and a
// "View" action, above the page, for 8 seconds. It wears the accent bar down its left edge and the
// analytics glyph before its text.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class ClockTimer;
class EdgeBarBorder;

class CustomButton;
class KitText;

class SessionSummaryNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShownMs = 8000;
    static inline const QString kText = QStringLiteral("Your session summary is ready.");
    static inline const QString kAction = QStringLiteral("View");

    // Shows the window's one notice (an older one is replaced); `onView` runs when "View" is
    // pressed, and the notice closes then or after kShownMs.
    static SessionSummaryNotice* show(QWidget* window, std::function<void()> onView);
    // The notice on `window`, or none.
    static SessionSummaryNotice* of(QWidget* window);

    ~SessionSummaryNotice() override;
    void view();
    void dismiss();
    QSize sizeHint() const override;
    // Its outline: rounded corners and a 2 px accent bar on the left edge.
    static EdgeBarBorder border();
    // Where the analytics glyph is drawn.
    QRectF iconRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SessionSummaryNotice(QWidget* window, std::function<void()> onView);
    void place();

    std::function<void()> m_onView;
    KitText* m_text = nullptr;
    CustomButton* m_button = nullptr;
    std::unique_ptr<ClockTimer> m_timer;
};
