#pragma once
#include "presentation/widgets/motion/content_motion.h"

#include <QEvent>

// The tab swap as tall as its content is at the given width (the swap itself only knows hints).
class PgaTabSwap : public SwapContent {
public:
    PgaTabSwap() : SwapContent(8, Qt::AlignTop | Qt::AlignLeft) {}
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        const QWidget* c = current();
        if (!c) return 0;
        return c->hasHeightForWidth() ? c->heightForWidth(w) : c->sizeHint().height();
    }
    QSize sizeHint() const override {
        const QSize hint = SwapContent::sizeHint();
        return QSize(hint.width(), width() > 0 ? heightForWidth(width()) : hint.height());
    }
    // The height follows the width: the tab's height at its narrowest (its tiles in one column) is
    // no floor, or the page would scroll that far past the tab's end at any real width.
    QSize minimumSizeHint() const override { return QSize(SwapContent::minimumSizeHint().width(), 0); }

protected:
    // The content is not in a layout of ours: its new wishes reach the page through this.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest) updateGeometry();
        return SwapContent::event(e);
    }
};
