#pragma once
// The main layout with the sample player signed in, the way the keyboard and screen-reader tests
// all start: the player's statistics loaded on the profile and the real app bar over the page.
#include "../layout/layout_world.h"
#include "sandbox_sample_data.h"

#include "presentation/widgets/app_bar/app_bar.h"
#include "ui/theme/ui_scale.h"

#include <QString>
#include <QWidget>

namespace a11y_world {

// The first shown, enabled widget of that object name under root.
inline QWidget* shownNamed(QWidget* root, const QString& name) {
    for (QWidget* w : root->findChildren<QWidget*>(name))
        if (w->isVisible() && w->isEnabled()) return w;
    return nullptr;
}

inline bool isTabStop(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() && w->isEnabled();
}

inline void installAppBar(LayoutWorld& w) { w.installAppBar(); }

// Signs the sample player in on the profile; what went wrong, or an empty text.
inline QString showSamplePlayer(LayoutWorld& w, const SandboxSampleData& sample) {
    sample.install(w.env.backend);
    AppScaleShell::install(&w.window);
    if (!w.ready(14, QStringLiteral("/performance-profile"))) return QStringLiteral("the main layout never showed the profile");
    if (!settle([&] { return w.performance.stats().has_value(); })) return QStringLiteral("the player's statistics never loaded");
    return {};
}

// A widget as a failure message names it: class/objectName, and its parent's when it has no name.
inline QString nameOf(const QWidget* w) {
    if (!w) return QStringLiteral("nothing");
    QString n = QString::fromLatin1(w->metaObject()->className()) + "/" + w->objectName();
    if (w->objectName().isEmpty() && w->parentWidget()) n += " in " + QString::fromLatin1(w->parentWidget()->metaObject()->className()) + "/" + w->parentWidget()->objectName();
    return n;
}

}  // namespace a11y_world
