/*
 * Draws a plain-text tip box and controls when a tip is on screen. Entering the host starts a
 * single-shot timer, its timeout runs showNow, and leaving or hiding the host runs hide, which
 * also cancels a wait still running. The tip widget belongs to the overlay host, so PgaDelayedTip
 * keeps a guarded pointer to it and never assumes that it still exists.
 */
#include "presentation/widgets/pga/pga_tips.h"

#include "core/utils/clock.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/pga/pga_enums.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

PgaTipBox::PgaTipBox(const QString& text, Look look, QWidget* parent) : QWidget(parent), m_text(text), m_look(std::move(look)) {
    setObjectName(QStringLiteral("pga-tip-box"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

KitTextLayout PgaTipBox::layout() const {
    const UiMetrics m = UiMetrics::of(this);
    return layoutKitText(m_text, m_look.style(m), {}, m_look.maxWidth * m.zoom);
}

QSize PgaTipBox::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    const KitTextLayout l = layout();
    // Padding counts on both sides, and the extra pixel leaves slack for the text: at zoom 1 with
    // padding 10 by 6, text of 100 by 17 gives 121 by 29.
    return QSize(int(std::ceil(l.width + 1 + 2 * m_look.padding.width() * z)), int(std::ceil(l.height + 2 * m_look.padding.height() * z)));
}

void PgaTipBox::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom;
    QPainter p(this);
    pgaStrokeBox(p, rect(), z, m_look.border, pga_colour::c(pga_colour::tooltip));
    drawKitText(p, QRectF(rect()).adjusted(m_look.padding.width() * z, m_look.padding.height() * z, -m_look.padding.width() * z, 0),
                m_text, m_look.style(m));
}

PgaDelayedTip::PgaDelayedTip(QWidget* host, Make make, Place place)
    : QObject(host), m_host(host), m_make(std::move(make)), m_place(std::move(place)) {
    m_wait = Clock::instance().createTimer(this);
    m_wait->setSingleShot(true);
    connect(m_wait.get(), &ClockTimer::timeout, this, &PgaDelayedTip::showNow);
    host->setAttribute(Qt::WA_Hover);
    host->installEventFilter(this);
}

PgaDelayedTip::~PgaDelayedTip() {
    // The tip is a child of the overlay and would outlive this object unless removed here.
    if (m_tip) m_tip->deleteLater();
}

bool PgaDelayedTip::isWaiting() const { return m_wait->isActive(); }

bool PgaDelayedTip::eventFilter(QObject* o, QEvent* e) {
    if (o == m_host) {
        switch (e->type()) {
        case QEvent::Enter: m_wait->start(TooltipThemeData{}.waitMs); break;
        case QEvent::Leave:
        case QEvent::Hide: hide(); break;
        default: break;
        }
    }
    // Events are watched but passed on, so the host still handles its own hover.
    return false;
}

void PgaDelayedTip::showNow() {
    m_wait->stop();
    if (m_tip || !m_host->window()) return;
    OverlayHost* host = OverlayHost::of(m_host);
    QWidget* tip = m_make();
    tip->setParent(host);
    tip->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The size must be settled before m_place reads it below.
    tip->adjustSize();
    // The overlay is the window's child beside the content, not an ancestor of the host.
    const QRect hostRect(host->mapFrom(m_host->window(), m_host->mapTo(m_host->window(), QPoint(0, 0))), m_host->size());
    host->showPopup(tip, m_place(tip->size(), hostRect), m_host);
    m_tip = tip;
}

void PgaDelayedTip::hide() {
    m_wait->stop();
    if (!m_tip) return;
    if (auto* host = qobject_cast<OverlayHost*>(m_tip->parentWidget())) host->closePopup(m_tip);
    else m_tip->deleteLater();
    m_tip = nullptr;
}
