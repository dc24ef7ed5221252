#include "presentation/widgets/common/overlay_host.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

OverlayRoute::OverlayRoute(QWidget* content, DialogOptions options, OverlayHost* host)
    : QWidget(host), m_content(content), m_options(options) {
    setObjectName(QStringLiteral("overlay-route"));
    setFocusPolicy(Qt::StrongFocus);
    content->setParent(this);
    content->show();
}

void OverlayRoute::close(const QVariant& result) {
    if (!m_open) return;
    m_open = false;
    hide();
    Q_EMIT finished(result);
    deleteLater();
}

bool OverlayRoute::tryDismiss() {
    if (!m_options.barrierDismissible) return false;
    close();
    return true;
}

void OverlayRoute::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_options.barrierColor);
}

void OverlayRoute::mousePressEvent(QMouseEvent* e) {
    if (!m_content->geometry().contains(e->position().toPoint())) tryDismiss();
    e->accept();
}

void OverlayRoute::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (m_options.escapeDismisses) close();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void OverlayRoute::resizeEvent(QResizeEvent*) { place(); }

void OverlayRoute::place() {
    QSize s = m_content->sizeHint();
    if (m_content->hasHeightForWidth()) s.setHeight(m_content->heightForWidth(s.width()));
    s = s.boundedTo(size());
    m_content->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

OverlayHost::OverlayHost(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("overlay-host"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    window->installEventFilter(this);
    sync();
}

OverlayHost* OverlayHost::of(QWidget* w) {
    if (!w) return nullptr;
    QWidget* win = w->window();
    if (auto* h = win->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly)) return h;
    return new OverlayHost(win);
}

bool OverlayHost::eventFilter(QObject* o, QEvent* e) {
    if (o == parentWidget() && (e->type() == QEvent::Resize || e->type() == QEvent::ChildAdded)) sync();
    return false;
}

void OverlayHost::sync() {
    if (!parentWidget()) return;
    setGeometry(parentWidget()->rect());
    bool any = false;
    for (auto& r : m_routes)
        if (r) r->setGeometry(rect()), any = true;
    for (auto& p : m_popups)
        if (p) any = true;
    setAttribute(Qt::WA_TransparentForMouseEvents, m_routes.isEmpty());
    setVisible(any);
    restack();
}

void OverlayHost::restack() {
    // A page added to the window later must not cover the layers, nor the layers the host.
    for (auto& l : m_layers)
        if (l) l->raise();
    if (isVisible() || !m_layers.isEmpty()) raise();
}

void OverlayHost::addLayer(QWidget* layer) {
    if (!layer || !parentWidget() || m_layers.contains(layer)) return;
    m_layers.push_back(layer);
    layer->setParent(parentWidget());
    restack();
}

void OverlayHost::removeLayer(QWidget* layer) {
    m_layers.removeAll(layer);
    m_layers.removeAll(nullptr);
}

QList<QWidget*> OverlayHost::layers() const {
    QList<QWidget*> out;
    for (const auto& l : m_layers)
        if (l) out.push_back(l);
    return out;
}

OverlayRoute* OverlayHost::showDialog(QWidget* dialog, DialogOptions options) {
    auto* route = new OverlayRoute(dialog, options, this);
    m_routes.push_back(route);
    connect(route, &OverlayRoute::finished, this, [this, route] {
        m_routes.removeAll(route);
        sync();
        if (OverlayRoute* top = topRoute()) top->setFocus();
    });
    sync();
    route->setGeometry(rect());
    route->show();
    route->raise();
    route->place();
    route->setFocus(Qt::PopupFocusReason);
    return route;
}

OverlayRoute* OverlayHost::topRoute() const {
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it)
        if (*it && (*it)->isOpen()) return *it;
    return nullptr;
}

void OverlayHost::popTop() {
    if (OverlayRoute* r = topRoute()) r->close();
}

void OverlayHost::showPopup(QWidget* popup, QPoint pos) {
    popup->setParent(this);
    m_popups.push_back(popup);
    popup->adjustSize();
    const QSize s = popup->size();
    pos.setX(std::clamp(pos.x(), 0, std::max(0, width() - s.width())));
    pos.setY(std::clamp(pos.y(), 0, std::max(0, height() - s.height())));
    popup->move(pos);
    popup->show();
    popup->raise();
    sync();
}

void OverlayHost::closePopup(QWidget* popup) {
    m_popups.removeAll(popup);
    if (popup) popup->deleteLater();
    sync();
}

QList<QWidget*> OverlayHost::popups() const {
    QList<QWidget*> out;
    for (const auto& p : m_popups)
        if (p) out.push_back(p);
    return out;
}
