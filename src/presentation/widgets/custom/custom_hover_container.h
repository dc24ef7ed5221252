#pragma once
// A tooltip box beside a hover target, in the window's one overlay (no separate tooltip window):
// below the target when there is room, else above, joined to it by a small arrow.
#include <QColor>
#include <QPointer>
#include <QPolygonF>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;

// The triangle between a tooltip box and what it describes. Pure geometry plus a paint call.
struct HoverTooltipArrowPainter {
    QColor fillColor = QColor::fromRgba(0xFF04070C);
    QColor borderColor = QColor::fromRgba(0xFF262D3A);
    bool pointsDown = false;

    // Closed triangle in a canvas of `size`: apex at the bottom centre when pointing down, else at
    // the top centre, base along the opposite edge.
    static QPolygonF triangle(QSizeF size, bool pointsDown);
    void paint(QPainter& p, QSizeF size) const;
    bool shouldRepaint(const HoverTooltipArrowPainter& old) const {
        return old.fillColor != fillColor || old.borderColor != borderColor || old.pointsDown != pointsDown;
    }
};

// The tooltip's box: 12 px of padding, fill 0xFF04070C, a 1 px border 0xFF262D3A, corners of 2.
class HoverTooltipBox : public QWidget {
    Q_OBJECT
public:
    HoverTooltipBox(QWidget* content, double width, QWidget* parent = nullptr);
protected:
    void paintEvent(QPaintEvent*) override;
};

class CustomHoverContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDefaultWidth = 220;
    static constexpr double kGap = 10;
    static constexpr double kEstimatedHeight = 180;
    static constexpr double kArrowWidth = 26;
    static constexpr double kArrowHeight = 29;

    struct Placement {
        bool below = true;
        QPointF topLeft;  // of the whole tip (arrow and box), in the area's coordinates
    };
    // Where a tip of tipSize goes for a child at childRect of an area of areaSize (all pixels);
    // gap and estimated height are in the same pixels.
    static Placement place(const QRectF& childRect, QSizeF areaSize, QSizeF tipSize, double gap, double estimatedHeight);

    using TooltipFn = std::function<QWidget*()>;
    // tooltip builds the box's content each time the tip is shown; width in design pixels.
    CustomHoverContainer(QWidget* child, TooltipFn tooltip, std::optional<double> width = std::nullopt, QWidget* parent = nullptr);
    ~CustomHoverContainer() override;

    QWidget* child() const { return m_child; }
    // The tip shown now, if any (arrow and box together).
    QWidget* tip() const { return m_tip; }
    bool isHovered() const { return m_hovered; }
    std::optional<bool> tipBelow() const { return m_tip ? std::optional<bool>(m_below) : std::nullopt; }
    // Shows the tip at once, as a pointer resting on the child would (still snapshots).
    void showTipNow() { m_hovered = true; showTip(); }

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void showTip();
    void removeTip();
    void follow();
    void watchAncestors(bool on);
    QWidget* m_child;
    TooltipFn m_tooltip;
    double m_width;
    bool m_hovered = false;
    bool m_below = true;
    QPointer<QWidget> m_tip;
    QList<QPointer<QWidget>> m_watched;
};
