#pragma once
// The faint blue glow behind the whole role-insights panel: a radial gradient high in the panel,
// drawn under its content and never in the way of the pointer.
#include <QRadialGradient>
#include <QSizeF>
#include <QWidget>

class QPainter;

struct RiBackdropPainter {
    // The gradient for a canvas of `size`, laid out in the box centred at (w / 2, 0.12 h) that is
    // 1.6 w wide and 0.8 h high.
    static QRadialGradient gradient(QSizeF size);
    void paint(QPainter& p, QSizeF size) const;
    bool shouldRepaint(const RiBackdropPainter&) const { return false; }
};

// The backdrop as a layer that fills its parent and lets the pointer through.
class RiBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit RiBackdrop(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillParent();
};
