#pragma once
// A sign-in page inside a shown window at the design size, as the router mounts it, and what it
// shows: the text of a keyed label while it is visible.
#include "presentation/widgets/common/kit_text.h"

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

namespace authtest {

struct Shown {
    QWidget window;
    explicit Shown(QWidget* page) {
        window.resize(1440, 900);
        auto* col = new QVBoxLayout(&window);
        col->addWidget(page);
        window.show();
        QCoreApplication::processEvents();
    }
};

// The label's text while it is visible in `root`, else "".
inline QString visibleText(QWidget* root, const char* key) {
    auto* label = root->findChild<KitText*>(QString::fromUtf8(key));
    return label && label->isVisibleTo(root) ? label->text() : QString();
}

} // namespace authtest
