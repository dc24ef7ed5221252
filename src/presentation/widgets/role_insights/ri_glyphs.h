#pragma once
// The two stroked glyphs of the role insights, drawn from their box so they scale with it: the padlock
// of a locked role (designed on a 48-unit square) and the outward arrow after a benchmark link.
#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <QWidget>

class QPainter;

struct LockPainter {
    static inline const QColor kColor = QColor::fromRgba(0xFF7088A8);
    // Shackle, body and keyhole as one path, scaled by the box width and centred at half the height
    // less two units.
    static QPainterPath path(QSizeF size);
    // Stroked 2 units wide with round caps and joins, in kColor unless another colour is given.
    void paint(QPainter& p, QSizeF size) const;
    void paint(QPainter& p, QSizeF size, const QColor& color) const;
    bool shouldRepaint(const LockPainter&) const { return false; }
};

struct OutwardArrowPainter {
    QColor color = QColor::fromRgba(0xFF3D8BFF);
    // The shaft and the head (an open corner at the top right).
    static QPainterPath shaft(QSizeF size);
    static QPainterPath head(QSizeF size);
    void paint(QPainter& p, QSizeF size) const;
    bool shouldRepaint(const OutwardArrowPainter& old) const { return color != old.color; }
};

// A fixed-size box that shows one of the glyphs (design pixels, following the UI scale).
class RiGlyph : public QWidget {
    Q_OBJECT
public:
    enum class Kind { lock, outwardArrow };
    RiGlyph(Kind kind, QSizeF size, QColor color, QWidget* parent = nullptr);
    Kind kind() const { return m_kind; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Kind m_kind;
    QSizeF m_size;
    QColor m_color;
};
