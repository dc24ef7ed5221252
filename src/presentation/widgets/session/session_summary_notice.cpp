#include "presentation/widgets/session/session_summary_notice.h"

#include "core/utils/clock.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QPainter>
#include <memory>

SessionSummaryNotice* SessionSummaryNotice::of(QWidget* window) {
    if (!window) return nullptr;
    return window->window()->findChild<SessionSummaryNotice*>(QString(), Qt::FindDirectChildrenOnly);
}

SessionSummaryNotice* SessionSummaryNotice::show(QWidget* window, std::function<void()> onView) {
    if (!window) return nullptr;
    QWidget* top = window->window();
    if (SessionSummaryNotice* old = of(top)) old->dismiss();
    auto* notice = new SessionSummaryNotice(top, std::move(onView));
    // A window-wide layer takes the pointer for itself, so "View" can be pressed while the page
    // under it stays usable everywhere else.
    OverlayHost::of(top)->addLayer(notice);
    notice->place();
    notice->QWidget::show();
    notice->raise();
    return notice;
}

SessionSummaryNotice::SessionSummaryNotice(QWidget* window, std::function<void()> onView)
    : QWidget(window), m_onView(std::move(onView)) {
    setObjectName(QStringLiteral("session-summary-notice"));
    m_text = new KitText(kText, [](const UiMetrics& m) { return AppTheme::body13(m.textScale()).withColor(QColor::fromRgba(0xFFC5DCFF)); },
                         {}, this);
    m_text->setObjectName(QStringLiteral("session-summary-notice-text"));
    m_button = CustomButton::text(kAction, [this] { view(); }, false, ButtonSize::small, this);
    // The action reads as one: the accent, not the muted text of a plain text button.
    CustomButtonConfig config = m_button->config();
    config.textColor = QColor::fromRgba(0xFF3D8BFF);
    m_button->setConfig(config);
    m_button->setObjectName(QStringLiteral("session-summary-notice-view"));
    window->installEventFilter(this);
    m_timer = Clock::instance().createTimer();
    m_timer->setSingleShot(true);
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] { dismiss(); });
    m_timer->start(kShownMs);
}

void SessionSummaryNotice::view() {
    std::function<void()> onView = std::move(m_onView);
    dismiss();
    if (onView) onView();
}

SessionSummaryNotice::~SessionSummaryNotice() = default;

void SessionSummaryNotice::dismiss() {
    if (m_timer) m_timer->stop();
    if (parentWidget()) {
        parentWidget()->removeEventFilter(this);
        OverlayHost::of(parentWidget())->removeLayer(this);
    }
    hide();
    deleteLater();
}

QSize SessionSummaryNotice::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const int padX = qRound(m.px(16)), padY = qRound(m.px(10)), gap = qRound(m.px(16));
    const QSize text = m_text->sizeHint();
    const QSize button = m_button->sizeHint();
    return QSize(padX + text.width() + gap + button.width() + padX, std::max(text.height(), button.height()) + 2 * padY);
}

void SessionSummaryNotice::place() {
    if (!parentWidget()) return;
    const UiMetrics m = UiMetrics::of(this);
    const int margin = qRound(m.px(24));
    const QSize size = sizeHint().boundedTo(parentWidget()->size() - QSize(2 * margin, 2 * margin));
    const QRect area = parentWidget()->rect();
    setGeometry((area.width() - size.width()) / 2, area.height() - margin - size.height(), size.width(), size.height());
}

bool SessionSummaryNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return false;
}

void SessionSummaryNotice::resizeEvent(QResizeEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const int padX = qRound(m.px(16));
    const QSize button = m_button->sizeHint();
    m_button->setGeometry(width() - padX - button.width(), (height() - button.height()) / 2, button.width(), button.height());
    const int textH = m_text->sizeHint().height();
    m_text->setGeometry(padX, (height() - textH) / 2, std::max(1, m_button->x() - qRound(m.px(16)) - padX), textH);
}

void SessionSummaryNotice::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(0x29FFFFFF), 1));
    p.setBrush(QColor::fromRgba(0xFF0F1725));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2 * z, 2 * z);
}
