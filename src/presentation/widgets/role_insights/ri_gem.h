#pragma once
// A small diamond: a square of `size` filled with the colour, turned 45 degrees about its centre.
// The widget's box is the diamond's extent, size x sqrt 2 on each side.
#include <QColor>
#include <QPolygonF>
#include <QWidget>

class QPainter;

class RiGem : public QWidget {
    Q_OBJECT
public:
    RiGem(QColor color, double size, QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    double gemSize() const { return m_size; }
    // The turned square of side `size` centred on `centre`.
    static QPolygonF diamond(QPointF centre, double size);
    static void paint(QPainter& p, QPointF centre, double size, const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_color;
    double m_size;
};
