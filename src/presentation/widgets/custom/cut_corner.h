#pragma once
// The light cut-corner shape of the kit's small square controls and the box that draws it with a
// one-pixel edge (two filled shapes, no stroke).
#include <QColor>
#include <QMarginsF>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

class CutCornerBorder {
public:
    CutCornerBorder(double cutX = 4.0, double cutY = 7.0) : m_cutX(cutX), m_cutY(cutY) {}
    double cutX() const { return m_cutX; }
    double cutY() const { return m_cutY; }
    // Top-left and bottom-right corners cut; empty for an empty, inverted or non-finite rect.
    QPainterPath path(const QRectF& r) const;
    CutCornerBorder scaled(double t) const { return CutCornerBorder(m_cutX * t, m_cutY * t); }
    bool operator==(const CutCornerBorder& o) const { return m_cutX == o.m_cutX && m_cutY == o.m_cutY; }
private:
    double m_cutX, m_cutY;
};

class CutEdgeBox : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QColor fillColor = QColor::fromRgba(0xFF0A111B);
        QColor edgeColor = QColor::fromRgba(0x29FFFFFF);
        CutCornerBorder shape{4, 7};
        QMarginsF padding;
        double width = 32, height = 32;
    };
    explicit CutEdgeBox(Config config, QWidget* child = nullptr, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Paints the box into rect (window pixels) for painters that draw it themselves.
    static void paintBox(class QPainter& p, const QRectF& rect, const Config& c, double zoom);
    void setFillColor(QColor c) { m_config.fillColor = c; update(); }
protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
private:
    Config m_config;
    QWidget* m_child;
};
