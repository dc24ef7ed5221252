#pragma once
// The notice that a coached session's summary is ready, offered instead of opening the session
// screen while the player is busy on the diagnostics page: a floating bar with the message and a
// "View" action, above the page. It stays until "View" is used or the player swipes it away
// downwards: a player who looked elsewhere for a while still has the road to the summary. It wears
// the accent bar down its left edge and the analytics glyph before its text.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class EdgeBarBorder;

class CustomButton;
class KitText;

class SessionSummaryNotice : public QWidget {
    Q_OBJECT
public:
    static inline const QString kText = QStringLiteral("Your session summary is ready.");
    static inline const QString kAction = QStringLiteral("View");

    // Shows the window's one notice (an older one is replaced); `onView` runs when "View" is
    // pressed, and the notice closes then.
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

    // How far down a drag that starts on the notice must go before it lets go to dismiss it.
    int swipeDistance() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SessionSummaryNotice(QWidget* window, std::function<void()> onView);
    void place();

    std::function<void()> m_onView;
    KitText* m_text = nullptr;
    CustomButton* m_button = nullptr;
    std::optional<QPointF> m_pressAt;
    int m_restY = 0;
};
