#include "presentation/widgets/common/rebuilt_in_place.h"

#include "presentation/widgets/common/overlay_host.h"

#include <QApplication>
#include <QBoxLayout>
#include <QWidget>

namespace {
bool sameKind(const QWidget* a, const QWidget* b) {
    return a->metaObject() == b->metaObject() && a->objectName() == b->objectName();
}

// The widget of `to` that stands where `control` stands in `from`: the n-th of its kind there is
// the n-th of its kind here (both built by the same code, in the same order).
QWidget* counterpart(QWidget* from, QWidget* control, QWidget* to) {
    int n = 0;
    for (QWidget* w : from->findChildren<QWidget*>()) {
        if (w == control) break;
        n += sameKind(w, control) ? 1 : 0;
    }
    for (QWidget* w : to->findChildren<QWidget*>())
        if (sameKind(w, control) && n-- == 0) return w;
    return nullptr;
}
} // namespace

void rebuilt_in_place::swap(QBoxLayout* layout, QWidget* old, QWidget* replacement) {
    const int at = old ? layout->indexOf(old) : -1;
    if (at >= 0) layout->insertWidget(at, replacement);
    else layout->addWidget(replacement);
    if (!old) return;
    layout->removeWidget(old);
    QWidget* focused = QApplication::focusWidget();
    if (focused && !old->isAncestorOf(focused)) focused = nullptr;
    QList<QWidget*> controls;
    for (QWidget* w : old->findChildren<QWidget*>())
        if (w->focusPolicy() != Qt::NoFocus || w == focused) controls << w;
    // Only a host that is there already: no dialog has anything to hand over otherwise.
    auto* host = old->window()->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly);
    if (!controls.isEmpty() && old->isVisible()) replacement->show();  // a hidden control cannot take focus
    for (QWidget* w : controls) {
        QWidget* twin = counterpart(old, w, replacement);
        if (!twin) continue;
        if (host) host->handOverFocus(w, twin);
        // Even a control that takes no focus of its own while it is busy ("Sending…") holds it
        // until the rebuild after, rather than the focus going on down the page.
        if (w == focused && twin->isEnabled()) twin->setFocus(Qt::OtherFocusReason);
    }
    old->hide();
    old->deleteLater();
}
