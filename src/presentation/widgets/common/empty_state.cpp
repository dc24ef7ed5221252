/*
 * Builds two centred placeholder columns and the raised button one of them ends in. Each
 * constructor fills a vertical layout once, with equal stretches at both ends; callbacks
 * registered through watchUiScale then refit margins and gaps to the interface scale without
 * rebuilding anything. Presses travel out through the std::function given at construction, so
 * these widgets hold no state beyond hover and a pointer to their button.
 */
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/focus_order.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/vexarin_mark.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
using argb::c;

// A gap is a real widget, not layout spacing, because its height has to follow the scale after the
// column is built. The height is rounded to whole pixels.
QWidget* vgap(QWidget* parent, double logical) {
    auto* w = new QWidget(parent);
    watchUiScale(w, [w, logical](const UiMetrics& m) { w->setFixedHeight(qRound(m.logical(logical))); });
    return w;
}

KitTextOptions centred(int maxLines = 0) {
    KitTextOptions o;
    o.alignment = Qt::AlignHCenter | Qt::AlignTop;
    o.maxLines = maxLines;
    return o;
}

// The raised retry button of the error view: refresh icon and "Try Again" on white at 10 %.
class RetryButton : public QWidget {
public:
    // Tab can reach the button, but a click does not move focus to it.
    RetryButton(std::function<void()> onRetry, QWidget* parent) : QWidget(parent), m_onRetry(std::move(onRetry)) {
        setObjectName(QStringLiteral("app-error-retry"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(QStringLiteral("Try Again"));
        // Never narrower than icon, label and both paddings, however tight the column: a layout
        // that is short of room hands an aligned item less than its hint, but never less than
        // the widget's own minimum.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The hint depends on both zoom and text scale, so the minimum has to be taken again when
        // either moves.
        watchUiScale(this, [this](const UiMetrics&) { setMinimumSize(sizeHint()); });
    }
    // At zoom 1 the width is the label plus 18 + 8 + 2 * 24 = 74, and the height is the taller of
    // icon and text line plus 24. Rounding up keeps a fractional label width from being cut.
    QSize sizeHint() const override {
        const UiMetrics m = UiMetrics::of(this);
        const double w = kitTextWidth(QStringLiteral("Try Again"), style(m)) + (kIcon + kGap + 2 * kPadX) * m.zoom;
        const double h = std::max(kIcon * m.zoom, style(m).lineHeightPx()) + 2 * kPadY * m.zoom;
        return QSize(int(std::ceil(w)), int(std::ceil(h)));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
protected:
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, m_hover ? 0.16 : 0.10));
        p.drawRoundedRect(rect(), 8 * m.zoom, 8 * m.zoom);
        // Icon and label centred together, so any width beyond the hint is shared by both sides.
        const double icon = kIcon * m.zoom, gap = kGap * m.zoom;
        const double label = kitTextWidth(QStringLiteral("Try Again"), style(m));
        // With zoom 1, width 200 and a 60 wide label, x is (200 - 18 - 8 - 60) / 2 = 57. At the
        // hinted width it comes to about the padding of 24, which is also its lower limit.
        const double x = std::max(kPadX * m.zoom, (width() - icon - gap - label) / 2);
        IconCache::instance().paint(p, QStringLiteral(":/icons/refresh.svg"), QRectF(x, (height() - icon) / 2, icon, icon), QColor(Qt::white));
        KitTextOptions o;
        o.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        o.wrap = false;
        // The extra pixel gives the unwrapped label slack against fractional widths.
        drawKitText(p, QRectF(x + icon + gap, 0, std::ceil(label) + 1, height()), QStringLiteral("Try Again"), style(m), o);
    }
    void enterEvent(QEnterEvent*) override { m_hover = true, update(); }
    void leaveEvent(QEvent*) override { m_hover = false, update(); }
    // Acts on release and only inside the button, so dragging off before letting go cancels the
    // press.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onRetry) m_onRetry();
    }
    // Held-down repeats and Ctrl, Alt or Meta combinations do not count as a press. Those and
    // other keys go to the base class, which leaves them for the parent to handle.
    void keyPressEvent(QKeyEvent* e) override {
        if (focus_order::isPressKey(e) && m_onRetry) return m_onRetry();
        QWidget::keyPressEvent(e);
    }
private:
    static constexpr double kIcon = 18, kGap = 8, kPadX = 24, kPadY = 12;
    // Measuring and painting share this style; if they differed, the label would no longer fit the
    // computed size.
    static TextStyle style(const UiMetrics& m) { return AppTheme::bodyStyle(600, m.textScale(), 14, 20, QColor(Qt::white)); }
    std::function<void()> m_onRetry;
    bool m_hover = false;
};
}  // namespace

EmptyState::EmptyState(QString title, QString message, std::optional<QString> actionLabel, std::function<void()> onAction, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("empty-state"));
    auto* col = new QVBoxLayout(this);
    watchUiScale(this, [col](const UiMetrics& m) {
        const int p = qRound(m.logical(24));
        col->setContentsMargins(p, p, p, p);
    });
    // The gap widgets carry the distances, so the style's default spacing must not be added to
    // them.
    col->setSpacing(0);
    col->addStretch(1);
    col->addWidget(new VexarinMark(48, c(0xFF7088A8), false, this), 0, Qt::AlignHCenter);
    col->addWidget(vgap(this, 16));
    auto* t = new KitText(std::move(title), KitText::fixed(AppTheme::title19Fixed()), centred(), this);
    t->setObjectName(QStringLiteral("empty-state-title"));
    // Added without an alignment, the text gets the full column width to wrap in and centres its
    // lines itself.
    col->addWidget(t);
    col->addWidget(vgap(this, 8));
    auto* msg = new KitText(std::move(message), KitText::fixed(AppTheme::body13Fixed()), centred(), this);
    msg->setObjectName(QStringLiteral("empty-state-message"));
    msg->setMaxWidth(280);
    col->addWidget(msg);
    // Both a label and a callback are needed. With either absent no button is made and
    // actionButton() returns null.
    if (actionLabel && onAction) {
        col->addWidget(vgap(this, 24));
        m_button = CustomButton::filled(std::move(onAction), *actionLabel, false, ButtonSize::large, std::nullopt, this);
        m_button->setObjectName(QStringLiteral("empty-state-action"));
        col->addWidget(m_button, 0, Qt::AlignHCenter);
    }
    col->addStretch(1);
}

// Unlike EmptyState, this creates its button even when onRetry is empty; pressing it then does
// nothing.
AppErrorWidget::AppErrorWidget(QString title, QString message, std::function<void()> onRetry, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("app-error"));
    auto* col = new QVBoxLayout(this);
    watchUiScale(this, [col](const UiMetrics& m) {
        const int p = qRound(m.logical(24));
        col->setContentsMargins(p, p, p, p);
    });
    col->setSpacing(0);
    col->addStretch(1);
    class Icon : public QWidget {
    public:
        using QWidget::QWidget;
        QSize sizeHint() const override {
            const int s = qRound(64 * UiMetrics::of(this).zoom);
            return QSize(s, s);
        }
    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            IconCache::instance().paint(p, QStringLiteral(":/icons/error-outline.svg"), rect(), withAlpha(AppPalette::c(AppPalette::error), 0.8));
        }
    };
    // The alignment makes the layout keep the icon at its square hint, 64 times the zoom, instead
    // of stretching it across the column, where painting into rect() would follow the wider shape.
    col->addWidget(new Icon(this), 0, Qt::AlignHCenter);
    col->addWidget(vgap(this, 16));
    col->addWidget(new KitText(std::move(title), [](const UiMetrics& m) { return AppTheme::bodyStyle(600, m.textScale(), 17, 23, QColor(Qt::white)); }, centred(), this));
    col->addWidget(vgap(this, 8));
    col->addWidget(new KitText(std::move(message), [](const UiMetrics& m) { return AppTheme::bodyStyle(400, m.textScale(), 13, 19, QColor::fromRgbF(1, 1, 1, 0.7)); }, centred(), this));
    col->addWidget(vgap(this, 24));
    m_retry = new RetryButton(std::move(onRetry), this);
    col->addWidget(m_retry, 0, Qt::AlignHCenter);
    col->addStretch(1);
}
