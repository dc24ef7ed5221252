#pragma once
// Widgets measure their texts and gaps against the window they are in. A page or dialog built
// before it joins its window was measured against a window of its own (tiny), and the layouts
// around its parts keep those sizes until told otherwise: this tells every part of `root` to be
// measured again, once it stands in its window.
#include <QLayout>
#include <QWidget>

inline void askSizesAgain(QWidget* root) {
    if (!root) return;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        w->updateGeometry();
        if (QLayout* l = w->layout()) l->invalidate();
    }
    if (QLayout* l = root->layout()) l->invalidate();
    root->updateGeometry();
}
