/*
 * Paints a soft blue glow over the top of a panel and keeps the widget that carries it as large as
 * its parent. RiBackdrop watches its parent's events to follow its size, and its paint event hands
 * the current size to the stateless RiBackdropPainter.
 */
#include "presentation/widgets/role_insights/ri_backdrop.h"

#include <QEvent>
#include <QPainter>

QRadialGradient RiBackdropPainter::gradient(QSizeF size) {
    const double w = size.width(), h = size.height();
    // The layout box: centred at (w / 2, 0.12 h), 1.6 w by 0.8 h. The centre sits at alignment
    // (0, -0.76) of it and the radius is 0.8 of its shorter side.
    const QRectF box(w / 2.0 - 0.8 * w, 0.12 * h - 0.4 * h, 1.6 * w, 0.8 * h);
    // For 1000 by 500 the box is 1600 by 400 around (500, 60), so the centre lies at y = 60 - 152
    // = -92, above the panel, and the radius is 320.
    const QPointF centre(box.center().x(), box.center().y() - 0.76 * box.height() / 2.0);
    const double radius = 0.8 * std::min(box.width(), box.height());
    QRadialGradient g(centre, radius);
    QColor a = QColor::fromRgba(0xFF3D8BFF);
    a.setAlphaF(0.14);
    QColor b = QColor::fromRgba(0xFF3D8BFF);
    b.setAlphaF(0.0);
    g.setColorAt(0.0, a);
    // Already clear at 0.6 of the radius; using the same blue at alpha 0 fades the strength
    // without shifting the hue.
    g.setColorAt(0.6, b);
    g.setColorAt(1.0, b);
    return g;
}

void RiBackdropPainter::paint(QPainter& p, QSizeF size) const {
    if (!(size.width() > 0) || !(size.height() > 0)) return;
    p.fillRect(QRectF(QPointF(0, 0), size), gradient(size));
}

RiBackdrop::RiBackdrop(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ri-backdrop"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent) {
        parent->installEventFilter(this);
        fillParent();
    }
}

void RiBackdrop::fillParent() {
    if (!parentWidget()) return;
    setGeometry(parentWidget()->rect());
    // Goes beneath the sibling widgets, so the glow does not cover the content.
    lower();
}

bool RiBackdrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) fillParent();
    return QWidget::eventFilter(watched, event);
}

void RiBackdrop::paintEvent(QPaintEvent*) {
    QPainter p(this);
    RiBackdropPainter{}.paint(p, size());
}
