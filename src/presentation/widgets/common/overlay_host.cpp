#include "presentation/widgets/common/overlay_host.h"

#include "core/utils/clock.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/sizes_again.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "core/lifecycle/app_lifecycle.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

OverlayRoute::OverlayRoute(QWidget* content, DialogOptions options, OverlayHost* host)
    : QWidget(host), m_content(content), m_options(options) {
    setObjectName(QStringLiteral("overlay-route"));
    setFocusPolicy(Qt::StrongFocus);
    content->setParent(this);
    // Content is mostly built before it joins the window.
    askSizesAgain(content);
    content->show();
    content->installEventFilter(this);
    installEventFilter(this);
    if (m_options.position) setAttribute(Qt::WA_NoSystemBackground);
    if (m_options.enterMs > 0 || m_options.exitMs > 0) {
        m_fade = new QGraphicsOpacityEffect(content);
        content->setGraphicsEffect(m_fade);
        m_anim = new QVariantAnimation(this);
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this] { applyTransition(); });
        connect(m_anim, &QVariantAnimation::finished, this, [this] {
            m_value = m_open ? 1.0 : 0.0;
            applyTransition();
        });
    }
    startTransition(true);
}

void OverlayRoute::startTransition(bool in) {
    const int ms = in ? m_options.enterMs : m_options.exitMs;
    // Outside the foreground nothing animates: the transition ends at once.
    if (!m_anim || ms <= 0 || !AppLifecycle::instance().isAppInForeground()) {
        m_value = in ? 1.0 : 0.0;
        applyTransition();
        return;
    }
    m_anim->stop();
    m_anim->setDuration(ms);
    m_anim->setStartValue(in ? 0.0 : m_value);
    m_anim->setEndValue(in ? 1.0 : 0.0);
    m_anim->setEasingCurve(QEasingCurve::Linear);
    m_value = in ? 0.0 : m_value;
    applyTransition();
    m_anim->start();
}

void OverlayRoute::applyTransition() {
    if (m_anim && m_anim->state() == QAbstractAnimation::Running) {
        const double t = m_anim->currentTime() / double(std::max(1, m_anim->duration()));
        const double from = m_anim->startValue().toDouble();
        // Opening follows the entrance curve, closing an ease-in from wherever it stood.
        m_value = m_open ? MotionCurves::entrance.valueAt(t) : from * (1.0 - CubicCurve{0.42, 0.0, 1.0, 1.0}.valueAt(t));
    }
    if (m_fade) {
        m_fade->setOpacity(m_value);
        // A content fully in place draws without the fade: an effect over widgets that carry
        // effects of their own (the kit's buttons) leaves those widgets undrawn.
        m_fade->setEnabled(m_value < 1.0);
    }
    place();
}

void OverlayRoute::finishTransition() {
    if (!m_anim || m_anim->state() != QAbstractAnimation::Running) return;
    m_anim->setCurrentTime(m_anim->duration());
}

void OverlayRoute::close(const QVariant& result) {
    if (!m_open) return;
    m_open = false;
    const bool fade = m_anim && m_options.exitMs > 0 && isVisible() && AppLifecycle::instance().isAppInForeground();
    if (fade) {
        m_leaving = true;
        setAttribute(Qt::WA_TransparentForMouseEvents);
        clearFocus();
        connect(m_anim, &QVariantAnimation::finished, this, [this] {
            m_leaving = false;
            hide();
            deleteLater();
        });
        startTransition(false);
    } else {
        hide();
    }
    Q_EMIT finished(result);
    // Deleted only after what was queued for `finished` has run: an awaiter of the signal resumes
    // through a queued call on this object, which a deferred delete sent first would drop.
    if (!fade) QMetaObject::invokeMethod(this, &QObject::deleteLater, Qt::QueuedConnection);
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

// A dialog whose contents change size after it opened (fonts scaled once it joined the window,
// a text replaced) is placed again, or it keeps the size it had when it was empty.
bool OverlayRoute::eventFilter(QObject* watched, QEvent* e) {
    if ((watched == m_content || watched == this) && e->type() == QEvent::LayoutRequest) place();
    return QWidget::eventFilter(watched, e);
}

void OverlayRoute::place() {
    QSize s = m_content->sizeHint();
    if (m_content->hasHeightForWidth()) s.setHeight(m_content->heightForWidth(s.width()));
    s = s.boundedTo(size());
    QPoint at((width() - s.width()) / 2, (height() - s.height()) / 2);
    if (m_options.position) {
        at.setX(std::clamp(m_options.position->x(), 0, std::max(0, width() - s.width())));
        at.setY(std::clamp(m_options.position->y(), 0, std::max(0, height() - s.height())));
    }
    if (m_options.rise > 0.0 && !reduceMotionOf(this)) at.ry() += qRound((1.0 - m_value) * UiMetrics::of(this).logical(m_options.rise));
    m_content->setGeometry(QRect(at, s));
}

OverlayHost::OverlayHost(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("overlay-host"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    window->installEventFilter(this);
    sync();
}

OverlayHost::~OverlayHost() {
    // Routes still fading out are deleted with the host's children, after this body and its
    // members are gone: they must not call back into it.
    for (auto& r : m_leaving)
        if (r) disconnect(r, nullptr, this, nullptr);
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
    for (auto& r : m_leaving)
        if (r) r->setGeometry(rect()), any = true;
    if (m_snack) any = true, placeSnack();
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
        Q_EMIT routesChanged();
        if (route->isLeaving()) {
            m_leaving.push_back(route);
            connect(route, &QObject::destroyed, this, [this] {
                m_leaving.removeAll(nullptr);
                sync();
            });
        }
        sync();
        if (OverlayRoute* top = topRoute()) top->setFocus();
    });
    sync();
    route->setGeometry(rect());
    route->show();
    route->raise();
    route->place();
    route->setFocus(Qt::PopupFocusReason);
    Q_EMIT routesChanged();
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

// ---- snack bars ---------------------------------------------------------------------------------

namespace {
// The floating bar: raised fill, hairline border, an optional leading icon and one plain-text message.
class SnackBar : public QWidget {
public:
    SnackBar(const QString& text, QString icon, QWidget* parent) : QWidget(parent), m_icon(std::move(icon)) {
        setObjectName(QStringLiteral("overlay-snack-bar"));
        m_text = new KitText(text, [](const UiMetrics& m) { return AppTheme::body13(m.textScale()).withColor(QColor::fromRgba(kTextColor)); }, {}, this);
        m_text->setObjectName(QStringLiteral("overlay-snack-bar-text"));
    }
    QString text() const { return m_text->text(); }
    const QString& icon() const { return m_icon; }
    QSize sizeFor(int maxWidth) const {
        const UiMetrics m = UiMetrics::of(this);
        const int padX = qRound(m.px(16)), padY = qRound(m.px(12));
        const int lead = leadWidth(m);
        const int textW = std::min(m_text->sizeHint().width(), std::max(1, maxWidth - 2 * padX - lead));
        const int iconH = m_icon.isEmpty() ? 0 : qRound(m.logical(kIconSize));
        return QSize(textW + 2 * padX + lead, std::max(m_text->heightForWidth(textW), iconH) + 2 * padY);
    }
protected:
    void resizeEvent(QResizeEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        m_text->setGeometry(rect().adjusted(qRound(m.px(16)) + leadWidth(m), qRound(m.px(12)), -qRound(m.px(16)), -qRound(m.px(12))));
    }
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        const double z = m.zoom;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(0x29FFFFFF), 1));
        p.setBrush(QColor::fromRgba(0xFF0A111B));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2 * z, 2 * z);
        if (m_icon.isEmpty()) return;
        const double s = m.logical(kIconSize);
        IconCache::instance().paint(p, m_icon, QRectF(m.px(16), (height() - s) / 2.0, s, s), QColor::fromRgba(kTextColor));
    }
private:
    static constexpr unsigned kTextColor = 0xFFC5DCFF;
    static constexpr double kIconSize = 18;
    int leadWidth(const UiMetrics& m) const { return m_icon.isEmpty() ? 0 : qRound(m.logical(kIconSize + 12)); }
    KitText* m_text;
    QString m_icon;
};
}  // namespace

void OverlayHost::showSnackBar(const QString& text, int durationMs) { showSnackBar(text, QString(), durationMs); }

void OverlayHost::showSnackBar(const QString& text, const QString& leadingIcon, int durationMs) {
    m_snackQueue.push_back({text, durationMs, leadingIcon});
    if (!m_snack) showNextSnack();
}

void OverlayHost::hideCurrentSnackBar() {
    if (m_snackTimer) m_snackTimer->stop();
    m_snackTimer.reset();
    if (m_snack) {
        m_snack->hide();
        m_snack->deleteLater();
        m_snack = nullptr;
    }
    // The next one in line takes its place.
    showNextSnack();
}

void OverlayHost::dropQueuedSnackBars() { m_snackQueue.clear(); }

QString OverlayHost::currentSnackText() const {
    if (auto* s = dynamic_cast<SnackBar*>(m_snack.data())) return s->text();
    return {};
}

QString OverlayHost::currentSnackIcon() const {
    if (auto* s = dynamic_cast<SnackBar*>(m_snack.data())) return s->icon();
    return {};
}

void OverlayHost::showNextSnack() {
    if (m_snack) return;
    if (m_snackQueue.isEmpty()) {
        sync();
        return;
    }
    const PendingSnack next = m_snackQueue.takeFirst();
    m_snack = new SnackBar(next.text, next.icon, this);
    m_snackTimer = Clock::instance().createTimer();
    m_snackTimer->setSingleShot(true);
    connect(m_snackTimer.get(), &ClockTimer::timeout, this, [this] { hideCurrentSnackBar(); });
    m_snackTimer->start(next.durationMs);
    m_snack->show();
    sync();
    m_snack->raise();
}

void OverlayHost::placeSnack() {
    auto* s = dynamic_cast<SnackBar*>(m_snack.data());
    if (!s) return;
    const UiMetrics m = UiMetrics::of(this);
    const int margin = qRound(m.px(24));
    const QSize size = s->sizeFor(std::min(width() - 2 * margin, qRound(m.px(560))));
    s->setGeometry((width() - size.width()) / 2, height() - margin - size.height(), size.width(), size.height());
}
