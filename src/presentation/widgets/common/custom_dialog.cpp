/*
 * Builds modal dialog cards and puts them on an OverlayHost. A DsDialogBody stacks leading widget,
 * title, message, content and action row; DsDialogFrame pads that body inside a painted surface,
 * may pin a close button to its corner, and wraps the surface in an entrance animation.
 * CustomDialog and NonDismissibleDialog differ only in the body and frame options they pass and in
 * how their show functions set up dismissal. Sizes are kept as logical values and turned into
 * window pixels through UiMetrics, so UI scale watchers and size hints have to agree on the same
 * constants.
 */
#include "presentation/widgets/common/custom_dialog.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/reveal.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
using argb::c;

// A fixed logical gap that follows the zoom.
QWidget* gap(QWidget* parent, double logical) {
    auto* w = new QWidget(parent);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    watchUiScale(w, [w, logical](const UiMetrics& m) { w->setFixedHeight(qRound(m.logical(logical))); });
    return w;
}

}  // namespace

void DsDialogSurface::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c(kFill));
    p.drawRoundedRect(rect(), 2 * z, 2 * z);
}

QWidget* dsDialogEntrance(QWidget* surface, QWidget* parent) {
    Reveal::Config rc;
    rc.rise = MotionTimings::dialogRise;
    rc.durationMs = MotionTimings::dialogMs;
    rc.replayOnEntrance = true;
    return new Reveal(surface, rc, parent);
}

// The loop reads m_actions because the parameter has already been moved from. Reparenting makes
// the row own the buttons; no layout manages them, so layoutFor has to place each one.
DsDialogActionRow::DsDialogActionRow(QList<QWidget*> actions, QWidget* parent) : QWidget(parent), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("ds-dialog-actions"));
    for (QWidget* a : m_actions) a->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int DsDialogActionRow::gap() const { return qRound(UiMetrics::of(this).logical(12)); }

// The narrowest width that keeps all actions side by side in equal shares. With hints of 80 and
// 120 and a gap of 12 it is 2 * 120 + 12 = 252; at 251 the share drops to 119 and stacks() turns
// true.
QSize DsDialogActionRow::sizeHint() const {
    int widest = 0, h = 0;
    for (QWidget* a : m_actions) widest = std::max(widest, a->sizeHint().width()), h = std::max(h, a->sizeHint().height());
    const int n = int(m_actions.size());
    return QSize(n * widest + std::max(0, n - 1) * gap(), h);
}

// One action wide, so a parent may squeeze the row down to its stacked form. The height is still
// that of a single row; the stacked height comes from layoutFor.
QSize DsDialogActionRow::minimumSizeHint() const {
    int widest = 0;
    for (QWidget* a : m_actions) widest = std::max(widest, a->sizeHint().width());
    return QSize(widest, sizeHint().height());
}

// Shares are equal, so a single label wider than its share stacks the whole row, even if the
// others have room to spare. A lone action never stacks, however narrow the row.
bool DsDialogActionRow::stacks(int width) const {
    const int n = int(m_actions.size());
    if (n < 2) return false;
    const int share = (width - (n - 1) * gap()) / n;
    for (QWidget* a : m_actions)
        if (a->sizeHint().width() > share) return true;
    return false;
}

// Measuring and placing share this one routine so that the reported height cannot drift from the
// real layout. With apply false nothing moves and only the height is returned.
int DsDialogActionRow::layoutFor(int width, bool apply) const {
    const int n = int(m_actions.size());
    if (n == 0) return 0;
    if (stacks(width)) {
        int y = 0;
        for (QWidget* a : m_actions) {
            const int h = a->sizeHint().height();
            if (apply) a->setGeometry(0, y, width, h);
            y += h + gap();
        }
        // Takes off the gap added after the last action: two 40 pixel buttons with a gap of 12
        // leave y at 104, and the row is 92 high.
        return y - gap();
    }
    int h = 0;
    for (QWidget* a : m_actions) h = std::max(h, a->sizeHint().height());
    // Shares that do not divide evenly give their spare pixels to the first actions.
    const int room = width - (n - 1) * gap();
    int x = 0;
    for (int i = 0; i < n; ++i) {
        // For three actions in a width of 313 with gaps of 12, room is 289, so the widths are 97,
        // 96 and 96 and the last one ends exactly at the right edge.
        const int w = room / n + (i < room % n ? 1 : 0);
        if (apply) m_actions[i]->setGeometry(x, (h - m_actions[i]->sizeHint().height()) / 2, w, m_actions[i]->sizeHint().height());
        x += w + gap();
    }
    return h;
}

// The order of the calls is the order from top to bottom. Widgets handed in through the
// configuration become children of the body when the layout takes them.
DsDialogBody::DsDialogBody(DsDialogBodyConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (m_config.leading) {
        col->addWidget(m_config.leading, 0, Qt::AlignLeft);
        col->addWidget(gap(this, 16));
    }
    // Independent of the leading widget's own gap: with both present the title starts 16 + 8 = 24
    // logical pixels below it.
    if (m_config.spaceAboveTitle) col->addWidget(gap(this, 8));
    KitTextOptions wrap;
    wrap.wrap = true;
    m_title = new KitText(m_config.title, KitText::fixed(AppTheme::title19Fixed()), wrap, this);
    m_title->setObjectName(QStringLiteral("ds-dialog-title"));
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(m_title, 1);
    if (m_config.reserveCloseSpace) {
        // Room for the close button, so a long title wraps before running under it.
        auto* room = new QWidget(this);
        watchUiScale(room, [room](const UiMetrics& m) { room->setFixedWidth(qRound(m.logical(32))); });
        titleRow->addWidget(room);
    }
    col->addLayout(titleRow);
    col->addWidget(gap(this, 8));
    m_message = new KitText(m_config.message, KitText::fixed(m_config.messageStyle.value_or(AppTheme::body13Fixed())), wrap, this);
    m_message->setObjectName(QStringLiteral("ds-dialog-message"));
    col->addWidget(m_message);
    if (m_config.content) {
        col->addWidget(gap(this, 16));
        col->addWidget(m_config.content);
    }
    if (!m_config.actions.isEmpty()) {
        col->addWidget(gap(this, 24));
        m_actionRow = new DsDialogActionRow(m_config.actions, this);
        col->addWidget(m_actionRow);
    }
}

DialogCloseButton::DialogCloseButton(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ds-dialog-close"));
    setToolTip(QStringLiteral("Close"));
    setAccessibleName(QStringLiteral("Close"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    focus_ring::setShape(this, {}, 2);
}

QSize DialogCloseButton::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    // A 16 pixel icon with 3.75 of padding on each side: 23.5, rounded to 24 at zoom 1. paintEvent
    // insets by the same 3.75, so change both together.
    const int s = qRound((16 + 2 * 3.75) * z);
    return QSize(s, s);
}

void DialogCloseButton::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(c(0xFF0F1725));
        p.drawRoundedRect(rect(), 2 * z, 2 * z);
    }
    const double pad = 3.75 * z;
    IconCache::instance().paint(p, QStringLiteral(":/icons/close-icon.svg"), QRectF(rect()).adjusted(pad, pad, -pad, -pad), c(0xFF8FA6C4));
}

void DialogCloseButton::enterEvent(QEnterEvent*) { m_hovered = true, update(); }
void DialogCloseButton::leaveEvent(QEvent*) { m_hovered = false, update(); }
// Acts on release, and only inside the button, so dragging off before letting go cancels the
// click. popTop closes whatever route is topmost on the host; this button holds no reference to
// its own dialog.
void DialogCloseButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    if (OverlayHost* h = OverlayHost::of(this)) h->popTop();
}
void DialogCloseButton::keyPressEvent(QKeyEvent* e) {
    // Other keys go to the base class, which ignores them, so they travel on to the parent
    // widgets.
    if (!focus_order::isPressKey(e)) return QWidget::keyPressEvent(e);
    if (OverlayHost* h = OverlayHost::of(this)) h->popTop();
}

DsDialogFrame::DsDialogFrame(DsDialogBody* body, bool closeButton, QWidget* parent) : QWidget(parent), m_body(body) {
    // Read at scale 1.0 because the lambdas below apply the current scale through logical(); a
    // theme already scaled would be enlarged twice.
    const CustomDialogTheme t = AppTheme::dialogTheme(1.0);
    m_surface = new DsDialogSurface;
    m_surface->setObjectName(QStringLiteral("ds-dialog-surface"));
    auto* inner = new QVBoxLayout(m_surface);
    inner->addWidget(body);
    watchUiScale(m_surface, [inner, t](const UiMetrics& m) {
        const int h = qRound(m.logical(t.horizontalPadding)), v = qRound(m.logical(t.verticalPadding));
        inner->setContentsMargins(h, v, h, v);
    });
    if (closeButton) {
        // Left out of the inner layout so that it can overlap the padding; its position is
        // therefore set by hand.
        m_close = new DialogCloseButton(m_surface);
        auto place = [this, t](const UiMetrics& m) {
            const QSize s = m_close->sizeHint();
            // The top is lifted by the icon's padding so that the icon itself, not its hover box,
            // sits at closeButtonTop. The right offset is measured to the box.
            m_close->setGeometry(m_surface->width() - qRound(m.logical(t.closeButtonRight)) - s.width(), qRound(m.logical(t.closeButtonTop)) - qRound(3.75 * m.zoom), s.width(), s.height());
            m_close->raise();
        };
        watchUiScale(m_surface, place);
        // Keep it in the corner as the surface resizes.
        struct Corner : QObject {
            std::function<void()> fn;
            // The surface already has its new width when the resize event arrives, so fn can read
            // it. Returning false lets the surface handle the event as well.
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Resize) fn();
                return false;
            }
        };
        auto* corner = new Corner;
        // Ties the filter's lifetime to the surface it watches.
        corner->setParent(m_surface);
        corner->fn = [this, place] { place(UiMetrics::of(this)); };
        m_surface->installEventFilter(corner);
    }
    QWidget* reveal = dsDialogEntrance(m_surface, this);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(reveal);
}

QSize DsDialogFrame::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const int w = qRound(m.logical(AppTheme::dialogTheme(1.0).width));
    return QSize(w, heightForWidth(w));
}

// Relies on the layout installed at the end of the constructor; sizeHint depends on it too, since
// the height follows from how the text wraps at the theme's width.
int DsDialogFrame::heightForWidth(int w) const { return layout()->totalHeightForWidth(w); }

// The body settings are positional, so their order must match DsDialogBodyConfig. The last one
// reserves title space for the close button and belongs with the true passed to the frame.
CustomDialog::CustomDialog(CustomDialogConfig config, QWidget* parent)
    : DsDialogFrame(new DsDialogBody(DsDialogBodyConfig{config.image, config.spaceAboveTitle, config.title, config.message, nullptr,
                                                        config.actions, config.messageStyle, true}),
                    true, parent) {
    setObjectName(QStringLiteral("custom-dialog"));
}

// One flag governs both the barrier and Escape. The close button does not consult it, so it still
// calls popTop when the flag is false. The context must have an OverlayHost, as the result is used
// directly.
OverlayRoute* CustomDialog::show(QWidget* context, CustomDialog* dialog, bool barrierDismissible) {
    DialogOptions o;
    o.barrierDismissible = barrierDismissible;
    o.escapeDismisses = barrierDismissible;
    return OverlayHost::of(context)->showDialog(dialog, o);
}

// No close button and no space reserved for one, which leaves the caller's actions or content to
// offer a way out.
NonDismissibleDialog::NonDismissibleDialog(NonDismissibleDialogConfig config, QWidget* parent)
    : DsDialogFrame(new DsDialogBody(DsDialogBodyConfig{config.icon, false, config.title, config.message, config.content, config.actions,
                                                        std::nullopt, false}),
                    false, parent) {
    setObjectName(QStringLiteral("non-dismissible-dialog"));
}

OverlayRoute* NonDismissibleDialog::show(QWidget* context, NonDismissibleDialog* dialog) {
    DialogOptions o;
    o.barrierDismissible = false;
    o.escapeDismisses = false;
    // fromRgba keeps the alpha byte, which the plain QColor(QRgb) constructor would drop: 0xCC is
    // 204 of 255, an 80% black.
    o.barrierColor = QColor::fromRgba(0xCC000000);
    return OverlayHost::of(context)->showDialog(dialog, o);
}
