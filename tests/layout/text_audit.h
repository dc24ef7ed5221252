#pragma once
// Looks at every text a player can see under a root widget and reports the ones that are not shown
// whole: elided, cut by their own box or by a box around them, wrapped inside a word, or shrunk so far
// to fit that they no longer read at their size. Each offender is named by its objectName (or class)
// and its text, so one table test can name every label at fault at once.
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/pga/pga_atoms.h"

#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QLabel>
#include <QStringList>
#include <cmath>

namespace text_audit {

// Scaling a line down to fit is allowed; below half its size it reads as a different, tiny size.
inline constexpr double kMinFitScale = 0.5;
// Sub-pixel rounding of a box against its text.
inline constexpr double kSlack = 1.0;

inline QString nameOf(const QWidget* w) {
    if (!w) return QStringLiteral("?");
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The widget and every box around it up to its window is shown.
inline bool isShown(const QWidget* w) {
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) return false;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (p->width() <= 0 || p->height() <= 0) return false;
    return true;
}

// The first box around `w` that cuts `r` (in w's coordinates), or null. A scroll area's view is where
// the walk stops: content moved out of it by scrolling is not cut.
inline const QWidget* cuttingAncestor(const QWidget* w, QRectF r) {
    const QWidget* child = w;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        r.translate(child->pos());
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p) return nullptr;
        const QRectF inside = QRectF(p->rect()).adjusted(-kSlack, -kSlack, kSlack, kSlack);
        if (!inside.contains(r)) return p;
        if (p->isWindow()) return nullptr;
        child = p;
    }
    return nullptr;
}

// Where a one-box text of size `size` sits inside `box` under `alignment`.
inline QRectF placed(QRectF box, QSizeF size, Qt::Alignment alignment) {
    double x = box.left(), y = box.top();
    if (alignment & Qt::AlignHCenter) x += (box.width() - size.width()) / 2.0;
    else if (alignment & Qt::AlignRight) x += box.width() - size.width();
    if (alignment & Qt::AlignVCenter) y += (box.height() - size.height()) / 2.0;
    else if (alignment & Qt::AlignBottom) y += box.height() - size.height();
    return QRectF(QPointF(x, y), size);
}

inline bool isWordChar(QChar c) { return c.isLetterOrNumber(); }

// Lines of a wrapped layout that end inside a word of the text.
inline bool breaksInsideWord(const QString& text, const KitTextLayout& lay) {
    qsizetype at = 0;
    for (size_t i = 0; i + 1 < lay.lines.size(); ++i) {
        const QString& line = lay.lines[i].text;
        const qsizetype found = text.indexOf(line, at);
        if (line.isEmpty() || found < 0) return false;  // an elided or reshaped line: judged elsewhere
        at = found + line.size();
        if (at < text.size() && at > 0 && isWordChar(text[at - 1]) && isWordChar(text[at])) return true;
    }
    return false;
}

inline void auditKitText(const KitText* t, QStringList& out) {
    const QString text = t->text();
    if (text.trimmed().isEmpty()) return;
    const KitTextLayout lay = t->currentLayout();
    const KitTextOptions& o = t->options();
    const QString who = nameOf(t) + QStringLiteral(" \"") + text + QStringLiteral("\"");
    if (lay.elided) {
        out << who + QStringLiteral(": elided");
        return;
    }
    if (!o.overflowVisible && lay.width > t->width() + kSlack)
        out << who + QStringLiteral(": %1 px wide in a %2 px box").arg(std::ceil(lay.width)).arg(t->width());
    if (lay.height > t->height() + kSlack)
        out << who + QStringLiteral(": %1 px tall in a %2 px box").arg(std::ceil(lay.height)).arg(t->height());
    if (o.scaleToFit && lay.fitScale < kMinFitScale)
        out << who + QStringLiteral(": shrunk to %1 % to fit").arg(qRound(lay.fitScale * 100));
    if (breaksInsideWord(text, lay)) out << who + QStringLiteral(": a line breaks inside a word");
    const QRectF drawn = placed(QRectF(t->rect()), QSizeF(std::min<double>(lay.width, t->width()), std::min<double>(lay.height, t->height())),
                                o.alignment);
    if (const QWidget* cut = cuttingAncestor(t, drawn)) out << who + QStringLiteral(": cut by ") + nameOf(cut);
}

inline void auditLabel(const QLabel* l, QStringList& out) {
    const QString text = l->text();
    if (text.trimmed().isEmpty() || l->textFormat() == Qt::RichText) return;
    const QFontMetricsF fm(l->font());
    const QRect box = l->contentsRect();
    const QString who = nameOf(l) + QStringLiteral(" \"") + text + QStringLiteral("\"");
    if (l->wordWrap()) {
        const int need = l->heightForWidth(l->width());
        if (need > l->height() + kSlack) out << who + QStringLiteral(": %1 px tall in a %2 px box").arg(need).arg(l->height());
    } else {
        const double need = fm.horizontalAdvance(text);
        if (need > box.width() + kSlack) out << who + QStringLiteral(": %1 px wide in a %2 px box").arg(std::ceil(need)).arg(box.width());
    }
    const QSizeF size(std::min<double>(fm.horizontalAdvance(text), box.width()), std::min<double>(fm.height(), box.height()));
    if (const QWidget* cut = cuttingAncestor(l, placed(QRectF(box), size, l->alignment()))) out << who + QStringLiteral(": cut by ") + nameOf(cut);
}

inline void auditRuns(const PgaRunsLine* r, QStringList& out) {
    const QString text = r->plainText();
    if (text.trimmed().isEmpty()) return;
    const QString who = nameOf(r) + QStringLiteral(" \"") + text + QStringLiteral("\"");
    const QSizeF drawn = r->drawnSize();
    if (drawn.width() > r->width() + kSlack) out << who + QStringLiteral(": %1 px wide in a %2 px box").arg(std::ceil(drawn.width())).arg(r->width());
    if (r->fitScale() < kMinFitScale) out << who + QStringLiteral(": shrunk to %1 % to fit").arg(qRound(r->fitScale() * 100));
    if (const QWidget* cut = cuttingAncestor(r, placed(QRectF(r->rect()), drawn.boundedTo(QSizeF(r->size())), Qt::AlignCenter)))
        out << who + QStringLiteral(": cut by ") + nameOf(cut);
}

// Every offender under root, one line each.
inline QStringList offenders(const QWidget* root) {
    QStringList out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    for (const QWidget* w : all) {
        if (!isShown(w)) continue;
        if (auto* t = qobject_cast<const KitText*>(w)) auditKitText(t, out);
        else if (auto* l = qobject_cast<const QLabel*>(w)) auditLabel(l, out);
        else if (auto* r = qobject_cast<const PgaRunsLine*>(w)) auditRuns(r, out);
    }
    out.removeDuplicates();
    return out;
}

}  // namespace text_audit
