/*
 * Draws an amber notice strip and decides from two facts, the restart-loop guard's recent record
 * and a local dismissed flag, whether it is visible. The constructor, the guard's change signal
 * and a one-second timer all lead to refresh(), which applies that decision. Clicks and keys end
 * in tap(), which hands "/settings" to the stored callback, or in dismiss(). heightForWidth(),
 * closeRect() and paintEvent() repeat the same paddings, so a change to one has to be made in the
 * others.
 */
#include "presentation/widgets/app_update/loop_guard_banner.h"

#include "core/services/restart_loop_guard.h"
#include "core/utils/clock.h"
#include "presentation/widgets/app_update/update_indicators.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
constexpr unsigned kAmber = 0xFFF5C542;
constexpr unsigned kInk = 0xFF1A1300;

TextStyle bannerStyle(const UiMetrics& m) { return AppTheme::caption11(m.textScale()).withColor(QColor::fromRgba(kInk)); }
} // namespace

LoopGuardBanner::LoopGuardBanner(std::function<void(const QString&)> go, QWidget* parent, RestartLoopGuard* guard)
    : QWidget(parent), m_go(std::move(go)), m_guard(guard ? guard : &RestartLoopGuard::instance()) {
    setObjectName(QStringLiteral("loop-guard-banner"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, move events would arrive only while a button is held, and the close
    // button's tooltip and hover circle would not follow the pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // The keyboard does what the two taps do: Enter or Space opens the settings, Escape dismisses.
    setFocusPolicy(Qt::StrongFocus);
    kit_a11y::setRole(this, kit_a11y::Role::button);
    setAccessibleName(QString::fromUtf8(kText));
    setAccessibleDescription(QStringLiteral("Enter opens the settings; Escape dismisses the notice"));
    connect(m_guard, &RestartLoopGuard::loopStateChanged, this, [this] { refresh(); });
    refresh();
}

// Defined here because the header only forward-declares ClockTimer, and the unique_ptr needs the
// full type to delete it.
LoopGuardBanner::~LoopGuardBanner() = default;

void LoopGuardBanner::refresh() {
    bool recent = false;
    // A guard that throws counts as no recent loop, so the banner hides.
    try {
        recent = m_guard->isLoopDetectedRecently();
    } catch (...) {
        recent = false;
    }
    const bool show = !m_dismissed && recent;
    setVisible(show);
    updateGeometry();
    // The record ages out after a minute whether or not anything rebuilds: look again each second
    // while shown.
    if (show && !m_recheck) {
        m_recheck = Clock::instance().createTimer(this);
        connect(m_recheck.get(), &ClockTimer::timeout, this, [this] { refresh(); });
        m_recheck->start(1000);
    } else if (!show && m_recheck) {
        m_recheck->stop();
        m_recheck.reset();
    }
}

void LoopGuardBanner::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Re-evaluated whenever the layout shows it again, so an old record does not linger.
    if (!m_dismissed && !m_guard->isLoopDetectedRecently()) hide();
}

void LoopGuardBanner::dismiss() {
    // Set before the record is cleared, so that a refresh() set off by the clearing already finds
    // the banner dismissed. Nothing sets the flag back; the dismissal lasts as long as this
    // widget.
    m_dismissed = true;
    hide();
    updateGeometry();
    m_guard->clearLoopState();
}

void LoopGuardBanner::tap() {
    if (m_go) m_go(QStringLiteral("/settings"));
}

QRectF LoopGuardBanner::closeRect() const {
    const UiMetrics m = UiMetrics::of(this);
    const double side = m.logical(24);
    return QRectF(width() - m.px(16) - side, (height() - side) / 2.0, side, side);
}

int LoopGuardBanner::heightForWidth(int w) const {
    const UiMetrics m = UiMetrics::of(this);
    // Left padding, icon, gap, text, gap, close square, right padding, as in paintEvent(). At
    // scale 1 a width of 400 leaves 400 - 32 - 18 - 10 - 24 - 10 = 306 for the text; the floor of
    // 40 keeps the layout usable in very narrow windows.
    const double textWidth = w - m.px(16) * 2 - m.logical(18) - m.px(10) - m.logical(24) - m.px(10);
    const KitTextLayout l = layoutKitText(QString::fromUtf8(kText), bannerStyle(m), KitTextOptions{}, std::max(40.0, textWidth));
    // The close square sets the minimum: at scale 1 a text lower than 24 still gives 24 + 16 = 40.
    return int(std::ceil(std::max(l.height, m.logical(24)) + m.pxY(8) * 2));
}

QSize LoopGuardBanner::sizeHint() const { return QSize(400, heightForWidth(width() > 0 ? width() : 1200)); }

void LoopGuardBanner::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor::fromRgba(kAmber));
    const QColor ink = QColor::fromRgba(kInk);
    const double icon = m.logical(18);
    const double x = m.px(16);
    IconCache::instance().paint(p, UpdateIcons::warningAmber, QRectF(x, (height() - icon) / 2.0, icon, icon), ink);
    const QRectF close = closeRect();
    const double textX = x + icon + m.px(10);
    const QRectF textBox(textX, m.pxY(8), close.left() - m.px(10) - textX, height() - m.pxY(16));
    drawKitText(p, textBox, QString::fromUtf8(kText), bannerStyle(m), KitTextOptions{Qt::AlignLeft | Qt::AlignVCenter});
    if (close.contains(mapFromGlobal(QCursor::pos()))) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 30));
        p.drawEllipse(close);
    }
    const double glyph = m.logical(14);
    IconCache::instance().paint(p, UpdateIcons::close, QRectF(close.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)), ink);
}

void LoopGuardBanner::mouseMoveEvent(QMouseEvent* e) {
    setToolTip(closeRect().contains(e->position()) ? QStringLiteral("Dismiss") : QString());
    // paintEvent() reads the cursor position itself, so each move has to ask for a repaint.
    update();
}

void LoopGuardBanner::keyPressEvent(QKeyEvent* e) {
    if (focus_order::isPressKey(e)) return tap();
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) return dismiss();
    QWidget::keyPressEvent(e);
}

void LoopGuardBanner::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    // The close square lies inside the banner, so it is tested first; otherwise dismissing would
    // open the settings.
    if (closeRect().contains(e->position())) dismiss();
    else tap();
}
