/*
 * Wraps a content widget in a clickable area that feeds its own input into a set of states and
 * runs an action on a click or an activating key. The event handlers write to the controller; from
 * there the surface animates the look and the optional callback lets the content restyle itself. A
 * graphics effect paints the surface around the widget.
 */
#include "presentation/widgets/motion/pressable_tap.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

PressableTap::PressableTap(QWidget* content, std::function<void()> onTap, Config config, StatesFn onStates, QWidget* parent)
    : QWidget(parent), m_content(content), m_onTap(std::move(onTap)), m_config(std::move(config)), m_onStates(std::move(onStates)) {
    setObjectName(QStringLiteral("pressable-tap"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    if (m_content) {
        l->addWidget(m_content);
        // Taps land on the surface over its whole area, not on the content's own controls.
        m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The controller has to exist before the surface is attached to it and before apply() updates
    // it.
    m_states = new WidgetStatesController(this);
    m_surface = new PressableSurface(this);
    m_surface->setStatesController(m_states);
    setGraphicsEffect(new PressableSurfaceEffect(m_surface, this));
    // Connected after the surface, and Qt calls slots in the order of connection, so the callback
    // runs when the surface has already taken the new set.
    connect(m_states, &WidgetStatesController::changed, this, [this](WidgetStates s) {
        if (m_onStates) m_onStates(s);
    });
    apply();
}

void PressableTap::setConfig(Config config) {
    m_config = std::move(config);
    apply();
}

void PressableTap::apply() {
    m_states->update(WidgetState::disabled, false);
    m_surface->setGlowColor(m_config.glowColor);
    m_surface->setShape(m_config.shape);
    m_surface->setBorderRadius(m_config.borderRadius);
    m_surface->setShadows(m_config.shadows);
    m_surface->setLift(m_config.lift);
    // setShadows() and setLift() only store their values, so the repaint is asked for here.
    update();
}

void PressableTap::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    m_states->update(WidgetState::hovered, true);
}

void PressableTap::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    m_states->update(WidgetState::hovered, false);
}

// A left press does not go to the base class, which would ignore it and let it pass to the parent.
// Being accepted here, it also brings the matching release to this widget, even when the pointer
// has left it.
void PressableTap::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    m_states->update(WidgetState::pressed, true);
}

void PressableTap::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    // Read before the state is cleared. A press cancelled by hideEvent() no longer counts, so its
    // release does not run the action; neither does a release outside the widget.
    const bool wasPressed = m_states->value().testFlag(WidgetState::pressed);
    m_states->update(WidgetState::pressed, false);
    if (wasPressed && rect().contains(e->position().toPoint()) && m_onTap) m_onTap();
}

void PressableTap::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        // Holding the key down runs the action once. The repeats are still accepted, which keeps
        // them from reaching the parent.
        if (!e->isAutoRepeat() && m_onTap) m_onTap();
        e->accept();
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

bool PressableTap::event(QEvent* e) {
    // "focused" while the ring shows on it, as on every other kit control.
    if (followFocusRing(this, m_states, e)) return true;
    return QWidget::event(e);
}

void PressableTap::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // A press cut short by hiding (a page switched away) is cancelled.
    m_states->update(WidgetState::pressed, false);
    // Hover is dropped too, so the widget is not still lit when it is shown again.
    m_states->update(WidgetState::hovered, false);
}
