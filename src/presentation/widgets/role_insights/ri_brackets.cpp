/*
 * Draws two corner brackets on a transparent layer kept above its parent's other children. An
 * event filter on the parent triggers fillParent, which matches the size and raises the layer
 * again, and event moves that filter along when the parent changes. Painting works in design
 * pixels, with the scale applied once in paintEvent.
 */
#include "presentation/widgets/role_insights/ri_brackets.h"

#include "presentation/widgets/performance/perf_skin.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QPainter>

RiWebBrackets::RiWebBrackets(double inset, QWidget* parent) : QWidget(parent), m_inset(inset) {
    setObjectName(QStringLiteral("web-brackets"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    if (parent) {
        parent->installEventFilter(this);
        fillParent();
    }
}

QRectF RiWebBrackets::topLeftBracket(QSizeF, double inset) { return QRectF(inset, inset, kBracketSize, kBracketSize); }

// For 300 by 200 with inset 12 the square starts at (272, 172) and ends at (288, 188), 12 short of
// both edges.
QRectF RiWebBrackets::bottomRightBracket(QSizeF size, double inset) {
    return QRectF(size.width() - inset - kBracketSize, size.height() - inset - kBracketSize, kBracketSize, kBracketSize);
}

void RiWebBrackets::paint(QPainter& p, QSizeF size, double inset) {
    // The negated tests also turn away NaN.
    if (!(size.width() > 0) || !(size.height() > 0)) return;
    const QColor accent = PerfSkin::perfToneColor(PerfSkin::PerfTone::signal);
    const double h = kLineWidth;
    // Lines drawn inside the squares: the top and left sides of one, the right and bottom of the other.
    const QRectF a = topLeftBracket(size, inset);
    p.fillRect(QRectF(a.left(), a.top(), a.width(), h), accent);
    p.fillRect(QRectF(a.left(), a.top(), h, a.height()), accent);
    const QRectF b = bottomRightBracket(size, inset);
    p.fillRect(QRectF(b.right() - h, b.top(), h, b.height()), accent);
    p.fillRect(QRectF(b.left(), b.bottom() - h, b.width(), h), accent);
}

void RiWebBrackets::paintEvent(QPaintEvent*) {
    // Design pixels: the inset and the brackets follow the UI scale.
    const double z = UiMetrics::of(this).px(1.0);
    QPainter p(this);
    // Size is divided by the same factor the painter is scaled by: 300 widget pixels at factor 1.5
    // are 200 design pixels, so the far bracket still meets its corner.
    p.scale(z, z);
    paint(p, QSizeF(width() / z, height() / z), m_inset);
}

void RiWebBrackets::fillParent() {
    if (!parentWidget()) return;
    setGeometry(parentWidget()->rect());
    raise();
}

bool RiWebBrackets::eventFilter(QObject* watched, QEvent* event) {
    // A child added later is stacked on top, so ChildAdded has to raise the brackets again.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded || event->type() == QEvent::Show))
        fillParent();
    return QWidget::eventFilter(watched, event);
}

bool RiWebBrackets::event(QEvent* event) {
    // parentWidget() is still the old parent here, the last chance to take the filter off it; at
    // ParentChange it is already the new one.
    if (event->type() == QEvent::ParentAboutToChange && parentWidget()) parentWidget()->removeEventFilter(this);
    if (event->type() == QEvent::ParentChange && parentWidget()) {
        parentWidget()->installEventFilter(this);
        fillParent();
    }
    return QWidget::event(event);
}
