/*
 * Puts a floating bar at the bottom of a window, with a message, a "View" button and a swipe down
 * to dismiss it. show() removes an older notice, creates the new one as a child of the top-level
 * window, registers it with the overlay host and places it. An event filter on that window calls
 * place() again on resize, and the resulting resizeEvent() lays out the text and button. Both ways
 * out, view() and a long enough drag, end in dismiss(), which undoes the filter and the layer.
 */
#include "presentation/widgets/session/session_summary_notice.h"

#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "ui/theme/app_shape.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QMouseEvent>
#include <QtMath>
#include <algorithm>
#include <QPainter>
#include <memory>

SessionSummaryNotice* SessionSummaryNotice::of(QWidget* window) {
    if (!window) return nullptr;
    // Any widget inside the window will do as the argument: the search climbs to the top-level
    // window and looks at its direct children, where show() creates the notice.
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
    // Placed before it is shown, so the bar first appears at its final position.
    notice->place();
    // Qualified because the static show() of this class hides the one inherited from QWidget.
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
    // Lets eventFilter() see the window's resizes; dismiss() takes the filter off again.
    window->installEventFilter(this);
}

void SessionSummaryNotice::view() {
    // The callback is moved to a local first, so it no longer depends on the notice when it runs
    // after dismiss(). Whatever it opens therefore comes up with the notice already hidden.
    std::function<void()> onView = std::move(m_onView);
    dismiss();
    if (onView) onView();
}

SessionSummaryNotice::~SessionSummaryNotice() = default;

void SessionSummaryNotice::dismiss() {
    if (parentWidget()) {
        parentWidget()->removeEventFilter(this);
        OverlayHost::of(parentWidget())->removeLayer(this);
    }
    hide();
    // Deferred because dismiss() is called from the notice's own mouse handler and from its
    // button's action; deleting at once would destroy objects whose code is still running.
    deleteLater();
}

namespace {
constexpr double kIconSize = 18;
constexpr double kIconGap = 12;

// The analytics glyph: a rounded frame holding three bars of rising height.
void paintAnalyticsIcon(QPainter& p, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The glyph is laid out on a grid of 24 units. In an 18 px box a unit is 0.75 px, so the frame
    // starts 2.25 px in and is 13.5 px wide.
    const double u = box.width() / 24.0;
    const QRectF frame(box.left() + 3 * u, box.top() + 3 * u, 18 * u, 18 * u);
    p.setPen(QPen(color, 2 * u));
    p.setBrush(Qt::NoBrush);
    // Inset by one unit, half the pen's width, so the stroke stays within the frame instead of
    // straddling its edge.
    p.drawRoundedRect(frame.adjusted(u, u, -u, -u), 2 * u, 2 * u);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The common baseline of the bars, 5 units above the frame's lower edge. Above it they stand
    // 4, 8 and 6 units tall.
    const double bottom = frame.bottom() - 5 * u;
    p.drawRect(QRectF(frame.left() + 4 * u, bottom - 4 * u, 2 * u, 4 * u));
    p.drawRect(QRectF(frame.left() + 8 * u, bottom - 8 * u, 2 * u, 8 * u));
    p.drawRect(QRectF(frame.left() + 12 * u, bottom - 6 * u, 2 * u, 6 * u));
    p.restore();
}
}  // namespace

// Unscaled; callers apply the zoom themselves with scaled().
EdgeBarBorder SessionSummaryNotice::border() { return EdgeBarBorder(QColor::fromRgba(0xFF3D8BFF), 2); }

// Worked out from the current height on each call, so resizeEvent(), which starts the text after
// the glyph, and paintEvent(), which draws it, agree.
QRectF SessionSummaryNotice::iconRect() const {
    const UiMetrics m = UiMetrics::of(this);
    const double left = border().scaled(m.zoom).dimensions().left() + m.px(16);
    const double s = m.px(kIconSize);
    return QRectF(left, (height() - s) / 2, s, s);
}

// Adds up the parts in the order resizeEvent() lays them out: bar, padding, glyph and its gap,
// text, gap, button, padding. A change to a spacing in one has to be made in the other, or the
// text is cut short or left with spare room. The bar is rounded up so a fraction of a pixel isn't
// taken from the text.
QSize SessionSummaryNotice::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const int bar = qCeil(border().scaled(m.zoom).dimensions().left());
    const int padX = qRound(m.px(16)), padY = qRound(m.px(10)), gap = qRound(m.px(16));
    const int icon = qRound(m.px(kIconSize)) + qRound(m.px(kIconGap));
    const QSize text = m_text->sizeHint();
    const QSize button = m_button->sizeHint();
    return QSize(bar + padX + icon + text.width() + gap + button.width() + padX,
                 std::max({text.height(), button.height(), qRound(m.px(kIconSize))}) + 2 * padY);
}

void SessionSummaryNotice::place() {
    if (!parentWidget()) return;
    const UiMetrics m = UiMetrics::of(this);
    const int margin = qRound(m.px(24));
    // Keeps the margin free on all sides. With a margin of 24 in an 800 by 600 window the bar gets
    // at most 752 by 552; a 400 by 40 bar lands at x 200, y 536.
    const QSize size = sizeHint().boundedTo(parentWidget()->size() - QSize(2 * margin, 2 * margin));
    const QRect area = parentWidget()->rect();
    setGeometry((area.width() - size.width()) / 2, area.height() - margin - size.height(), size.width(), size.height());
}

// Never below 1, so a plain click, which travels 0, can't count as a swipe. A bar 44 px high has
// to be dragged 22 px.
int SessionSummaryNotice::swipeDistance() const { return std::max(1, height() / 2); }

// The notice follows a downward drag; let go past half its height, it is dismissed, otherwise it
// settles back where it was.
void SessionSummaryNotice::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Kept in global coordinates, because the notice moves with the pointer and local positions
    // would shift along with it.
    m_pressAt = event->globalPosition();
    m_restY = y();
    event->accept();
}

void SessionSummaryNotice::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressAt) return QWidget::mouseMoveEvent(event);
    // Upward movement counts as 0, so the bar can't be pulled above its resting place. From a rest
    // at 536, a pointer 10 px lower puts it at 546 and one 10 px higher leaves it at 536.
    move(x(), m_restY + std::max(0, qRound(event->globalPosition().y() - m_pressAt->y())));
    event->accept();
}

void SessionSummaryNotice::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressAt || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // Measured before the press point is cleared on the next line; the cleared point also ends the
    // drag for mouseMoveEvent().
    const double down = event->globalPosition().y() - m_pressAt->y();
    m_pressAt.reset();
    event->accept();
    if (down >= swipeDistance()) {
        dismiss();
        return;
    }
    move(x(), m_restY);
}

bool SessionSummaryNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    // Not consumed: the window still has to handle its own resize.
    return false;
}

// The button takes its preferred size at the right edge first, and the text gets what is left
// between glyph and button. In a narrow window the text shrinks, down to a width of 1, while the
// button stays whole.
void SessionSummaryNotice::resizeEvent(QResizeEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const int padX = qRound(m.px(16));
    const QSize button = m_button->sizeHint();
    m_button->setGeometry(width() - padX - button.width(), (height() - button.height()) / 2, button.width(), button.height());
    const int textH = m_text->sizeHint().height();
    const int textLeft = qRound(iconRect().right() + m.px(kIconGap));
    m_text->setGeometry(textLeft, (height() - textH) / 2, std::max(1, m_button->x() - qRound(m.px(16)) - textLeft), textH);
}

void SessionSummaryNotice::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The surface, then the accent bar down its left edge, cut to the same rounded corners.
    const EdgeBarBorder edge = border().scaled(z);
    p.fillPath(edge.outerPath(QRectF(rect())), QColor::fromRgba(0xFF0F1725));
    edge.paint(p, QRectF(rect()));
    paintAnalyticsIcon(p, iconRect(), QColor::fromRgba(0xFF8FA6C4));
}
