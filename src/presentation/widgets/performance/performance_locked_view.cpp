/*
 * Shows a body widget that stays visible but takes no pointer input, with a call-to-action card
 * above it when the status is 15. The constructor stacks the card gap and a body host; inside the
 * host a transparent shield lies over the body and swallows pointer events. An event filter on the
 * host keeps the shield the size of the host and on top. Each new configuration goes through
 * rebuildCard(), which creates, updates or deletes the card.
 */
#include "presentation/widgets/performance/performance_locked_view.h"

#include "presentation/widgets/app_bar/locked_cta_card.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QMouseEvent>

namespace {
// Lies over the panels and takes every pointer event meant for them. A wheel is left to go on to the
// page around the view, so the page still scrolls while nothing inside the panels does.
class PointerShield : public QWidget {
public:
    explicit PointerShield(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("performance-locked-shield"));
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::NoFocus);
    }
protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
        case QEvent::HoverLeave:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::ContextMenu:
            e->accept();
            return true;
        case QEvent::Wheel:
            // Ignored on purpose: Qt then offers the wheel to the shield's parents, never to the
            // body, which is a sibling under the same host.
            e->ignore();
            return false;
        default:
            return QWidget::event(e);
        }
    }
};
}  // namespace

PerformanceLockedView::PerformanceLockedView(PerformanceLockedViewConfig config, QWidget* body, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_body(body) {
    setObjectName(QStringLiteral("performance-locked-view"));
    auto* col = bare_layouts::vbox(this);
    m_cardGap = new QWidget(this);
    m_cardGap->setAttribute(Qt::WA_TransparentForMouseEvents);
    watchUiScale(m_cardGap, [this](const UiMetrics& m) { m_cardGap->setFixedHeight(qRound(m.pxY(24))); });
    m_bodyHost = new QWidget(this);
    m_bodyHost->setObjectName(QStringLiteral("performance-locked-body"));
    auto* bl = bare_layouts::vbox(m_bodyHost);
    if (m_body) {
        bl->addWidget(m_body);
        // takeBody() hides the body it hands back, so a body passed on to another view needs an
        // explicit show.
        m_body->show();
    }
    m_shield = new PointerShield(m_bodyHost);
    // Installed after the shield exists, because eventFilter() uses m_shield without a check.
    m_bodyHost->installEventFilter(this);
    col->addWidget(m_cardGap);
    col->addWidget(m_bodyHost);
    rebuildCard();
}

PerformanceLockedView::~PerformanceLockedView() = default;

void PerformanceLockedView::setConfig(PerformanceLockedViewConfig config) {
    m_config = std::move(config);
    rebuildCard();
}

void PerformanceLockedView::rebuildCard() {
    auto* col = static_cast<QVBoxLayout*>(layout());
    if (m_config.status != 15) {
        if (m_card) {
            delete m_card;
            m_card = nullptr;
        }
        m_cardGap->hide();
        return;
    }
    LockedCtaCardConfig cc;
    cc.status = m_config.status;
    cc.onRefresh = m_config.onRefresh;
    cc.refreshAvailableAt = m_config.refreshAvailableAt;
    cc.isRefreshBusy = m_config.busy;
    cc.refreshGaveNoVerdict = m_config.noVerdict;
    if (m_card) {
        m_card->setConfig(cc);
    } else {
        m_card = new LockedCtaCard(cc, this);
        // Index 0 puts the card above the gap and the body host, which the constructor has already
        // added.
        col->insertWidget(0, m_card);
    }
    m_cardGap->show();
}

QWidget* PerformanceLockedView::takeBody(QWidget* keeper) {
    // m_body is a guarded pointer, so a body destroyed elsewhere gives null here, and so does a
    // second call.
    QWidget* b = m_body;
    if (b) {
        b->hide();
        b->setParent(keeper);
    }
    m_body = nullptr;
    return b;
}

bool PerformanceLockedView::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_bodyHost && (e->type() == QEvent::Resize || e->type() == QEvent::Show || e->type() == QEvent::LayoutRequest)) {
        m_shield->setGeometry(m_bodyHost->rect());
        // Raised again each time, so that a body widget added or restacked in the host does not
        // end up above the shield.
        m_shield->raise();
    }
    return QWidget::eventFilter(watched, e);
}
