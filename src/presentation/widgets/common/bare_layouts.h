#pragma once
// Box layouts without margins or spacing: the kit's widgets set their own gaps on the UI scale.
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace bare_layouts {
inline QHBoxLayout* hbox(QWidget* owner = nullptr) {
    auto* l = owner ? new QHBoxLayout(owner) : new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return l;
}

inline QVBoxLayout* vbox(QWidget* owner = nullptr) {
    auto* l = owner ? new QVBoxLayout(owner) : new QVBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return l;
}
} // namespace bare_layouts
