#pragma once
// A two-colour gradient border that turns once every period around its child (inset by the border
// width). It stops outside the foreground and turns on again from where it stopped on return.
#include <QPointF>
#include <QSizeF>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <utility>

class ForegroundAnimationGate;
class QPainter;
struct UiMetrics;

// The stroke of the border at one moment of its turn. Pure geometry plus a paint call.
struct AnimatedBorderPainter {
    double progress = 0.0;     // 0..1 of one turn
    double strokeWidth = 2.0;  // pixels
    double radius = 2.0;       // pixels
    // The gradient's end points inside a box of size w x h at progress t.
    static std::pair<QPointF, QPointF> gradientLine(QSizeF box, double t);
    void paint(QPainter& p, QSizeF size) const;
    bool shouldRepaint(const AnimatedBorderPainter& old) const { return old.progress != progress; }
};

class AnimatedBorder : public QWidget {
    Q_OBJECT
public:
    using SizeFn = std::function<QSizeF(const UiMetrics&)>;
    AnimatedBorder(QWidget* child, SizeFn size, double borderWidth = 2, double radius = 2, int periodMs = 4000, QWidget* parent = nullptr);
    ~AnimatedBorder() override;
    double progress() const { return m_progress; }
    bool isTurning() const { return m_anim.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static std::pair<QPointF, QPointF> gradientLine(QSizeF box, double t) { return AnimatedBorderPainter::gradientLine(box, t); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(class QResizeEvent*) override;

private:
    QWidget* m_child;
    SizeFn m_size;
    double m_borderWidth;
    double m_radius;
    double m_progress = 0.0;
    QVariantAnimation m_anim;
    ForegroundAnimationGate* m_gate;
};
