/*
 * Folds the process-wide flag and a local switch into one cached state, signals its changes, and
 * lets widgets below find it by walking up their parents.
 */
#include "presentation/widgets/motion/lifecycle_ticker_mode.h"

#include "core/lifecycle/app_lifecycle.h"

#include <QVBoxLayout>

LifecycleTickerMode::LifecycleTickerMode(QWidget* child, QWidget* parent)
    : QWidget(parent), m_enabled(TickersEnabled::instance().value()) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    if (child) l->addWidget(child);
    connect(&TickersEnabled::instance(), &TickersEnabled::valueChanged, this, [this](bool) { recompute(); });
}

void LifecycleTickerMode::setLocalEnabled(bool enabled) {
    m_local = enabled;
    recompute();
}

void LifecycleTickerMode::recompute() {
    const bool v = m_local && TickersEnabled::instance().value();
    // Flipping one switch while the other is off changes nothing, so no signal goes out.
    if (v == m_enabled) return;
    // Stored before the signal, because slots such as GatedLottie's read it back through
    // tickersEnabledFor().
    m_enabled = v;
    Q_EMIT tickersChanged(v);
}

LifecycleTickerMode* LifecycleTickerMode::nearest(const QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* m = qobject_cast<LifecycleTickerMode*>(p)) return m;
    return nullptr;
}

bool LifecycleTickerMode::tickersEnabledFor(const QWidget* w) {
    // Checks each ancestor, since m_enabled ignores outer instances: an inner one that is on still
    // yields false under one that is off.
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* m = qobject_cast<LifecycleTickerMode*>(p); m && !m->isEnabledTickers()) return false;
    return true;
}
