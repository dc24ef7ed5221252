/*
 * Builds the pieces at the top of a page: a cut-corner back button that rises on hover, a bar that
 * shows it when location and history allow, a heading block with animated lines, and a simpler
 * header with a bare arrow. The bar is driven by the history's changed signal and by setLocation,
 * which both end in the same refresh. Painted sizes read the zoom on each paint, while gaps are
 * spacer widgets resized through watchUiScale.
 */
#include "presentation/widgets/custom/page_headers.h"

#include "ui/navigation/navigation_history.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/custom/cut_corner.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/reveal.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
using argb::c;
// The gap is a widget because spacing added to a layout would stay at the scale it was added with.
// px is kept for later scale changes, so it must not refer to the caller's locals.
QWidget* vgap(QWidget* parent, std::function<double(const UiMetrics&)> px) {
    auto* w = new QWidget(parent);
    watchUiScale(w, [w, px](const UiMetrics& m) { w->setFixedHeight(qRound(px(m))); });
    return w;
}
}  // namespace

CutBackButton::CutBackButton(std::function<void()> onTap, QWidget* parent) : QWidget(parent), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("cut-back-button"));
    setAccessibleName(QStringLiteral("Back"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Taken from the same default Config that paintEvent draws, so the focus ring and the box keep
    // matching cuts if the defaults change.
    focus_ring::setShape(this, QSizeF(CutEdgeBox::Config{}.shape.cutX(), CutEdgeBox::Config{}.shape.cutY()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_anim.setDuration(MotionTimings::hoverMs);
    // m_shift runs from 0 at rest to 1 when raised, and paintEvent turns it into the box's offset.
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shift = v.toDouble();
        update();
    });
}

QSize CutBackButton::sizeHint() const {
    const int s = qRound(33 * UiMetrics::of(this).zoom);  // the box and room for its 1 px rise
    // The width takes the rise off again, since the box only moves vertically: 32 by 33 at zoom 1,
    // 64 by 66 at zoom 2.
    return QSize(s - qRound(UiMetrics::of(this).zoom), s);
}

void CutBackButton::setHovered(bool h) {
    m_hovered = h;
    // With reduced motion the target is 0 either way, so the box stays down and hovering changes
    // just the icon's colour.
    const double target = h && !reduceMotionOf(this) ? 1.0 : 0.0;
    m_anim.stop();
    if (reduceMotionOf(this)) {
        m_shift = target;
    } else {
        // Starting from the current shift avoids a jump: a pointer that leaves when the box is at
        // 0.4 sends it down from 0.4, not from 1.
        m_anim.setStartValue(m_shift);
        m_anim.setEndValue(target);
        m_anim.start();
    }
    update();
}

void CutBackButton::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    // At rest the box sits one scaled pixel down and at full shift it touches the top edge: at
    // zoom 2, y goes from 2 to 0. The extra height in sizeHint keeps the resting box from being
    // clipped.
    const QRectF box(0, (1.0 - m_shift) * z, 32 * z, 32 * z);
    CutEdgeBox::paintBox(p, box, CutEdgeBox::Config{}, z);
    const double is = 14 * z;
    IconCache::instance().paint(p, QStringLiteral(":/icons/arrow-back.svg"), QRectF(box.center() - QPointF(is / 2, is / 2), QSizeF(is, is)),
                                c(m_hovered ? 0xFFC5DCFF : 0xFF7088A8));
}

void CutBackButton::enterEvent(QEnterEvent*) { setHovered(true); }
void CutBackButton::leaveEvent(QEvent*) { setHovered(false); }
void CutBackButton::mouseReleaseEvent(QMouseEvent* e) {
    // Tested on release, so pressing and then dragging off the button before letting go cancels
    // the tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap) m_onTap();
}
void CutBackButton::keyPressEvent(QKeyEvent* e) {
    // A press key is consumed only when there is a callback; otherwise the base class gets it and
    // can leave it to the parent.
    if (focus_order::isPressKey(e) && m_onTap) return m_onTap();
    QWidget::keyPressEvent(e);
}

// This is a prefix test, so locations below that page hide the button as well, whatever the
// history holds.
bool GlobalBackBar::shouldShow(const QString& location, bool canGoBack) {
    return !location.startsWith(QStringLiteral("/performance-profile")) && canGoBack;
}

GlobalBackBar::GlobalBackBar(QString location, QWidget* parent) : QWidget(parent), m_location(std::move(location)) {
    setObjectName(QStringLiteral("global-back-bar"));
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_button = new CutBackButton([] { NavigationHistory::instance().goBack(); }, this);
    l->addWidget(m_button, 0, Qt::AlignLeft);
    l->addStretch(1);
    // The bar is the receiver, so the connection ends with it although the history instance
    // outlives it.
    connect(&NavigationHistory::instance(), &NavigationHistory::changed, this, &GlobalBackBar::refresh);
    refresh();
}

void GlobalBackBar::setLocation(const QString& location) {
    m_location = location;
    refresh();
}

// Only the button is hidden; the bar itself stays in its parent's layout.
void GlobalBackBar::refresh() { m_button->setVisible(shouldShow(m_location, NavigationHistory::instance().canGoBack())); }

HeaderBand::HeaderBand(HeaderBandConfig config, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("header-band"));
    // The result decides below whether the headline and subtitle animate: true shows them at rest.
    m_atRest = Reveal::markSeen(config.revealId);
    const Qt::Alignment align = config.centred ? Qt::AlignHCenter : Qt::AlignLeft;
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (config.leading) {
        // Adding it to the layout makes the band its parent, so the band deletes it from then on.
        col->addWidget(config.leading, 0, align);
        col->addWidget(vgap(this, [](const UiMetrics& m) { return m.logical(24); }));
    }
    // The eyebrow and headline use copies of these options with their own line limits; the
    // subtitle uses them as they are, so all three share one alignment.
    KitTextOptions o;
    o.alignment = align | Qt::AlignTop;
    if (config.eyebrow) {
        KitTextOptions one = o;
        one.wrap = false;
        col->addWidget(new KitText(config.eyebrow->toUpper(), KitText::fixed(AppTheme::eyebrow11Fixed(c(0xFF7088A8))), one, this));
        col->addWidget(vgap(this, [](const UiMetrics& m) { return m.logical(8); }));
    }
    KitTextOptions two = o;
    two.maxLines = 2;
    auto* headline = new KitText(config.title, [](const UiMetrics& m) { return AppTheme::displayStyle(700, m.zoom, 27, 29, c(0xFFC5DCFF)); }, two);
    headline->setObjectName(QStringLiteral("header-band-headline"));
    Reveal::Config rc;
    rc.rise = MotionTimings::entranceRise;
    rc.durationMs = MotionTimings::entranceMs;
    rc.animate = !m_atRest;
    rc.replayOnEntrance = true;
    m_headline = new Reveal(headline, rc, this);
    col->addWidget(m_headline);
    col->addWidget(vgap(this, [](const UiMetrics& m) { return m.logical(8); }));
    auto* sub = new KitText(config.subtitle, KitText::fixed(AppTheme::body13Fixed()), o);
    sub->setMaxWidth(520);
    // The subtitle reuses the headline's reveal settings with this delay added, so the two lines
    // come in one after the other.
    rc.delayMs = 60;
    m_subtitle = new Reveal(sub, rc, this);
    col->addWidget(m_subtitle);
}

CommonGameHeader::CommonGameHeader(QString title, QString subtitle, std::function<void()> onBack, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("common-game-header"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // A class local to a function can't have Q_OBJECT, so the click goes out through a
    // std::function instead of a signal of its own.
    class Arrow : public QWidget {
    public:
        Arrow(std::function<void()> fn, QWidget* p) : QWidget(p), m_fn(std::move(fn)) {
            setCursor(Qt::PointingHandCursor);
            setAccessibleName(QStringLiteral("Back"));
            setObjectName(QStringLiteral("common-game-header-back"));
        }
        QSize sizeHint() const override {
            const int s = qRound(32 * UiMetrics::of(this).zoom);
            return QSize(s, s);
        }
    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            IconCache::instance().paint(p, QStringLiteral(":/icons/arrow-back.svg"), rect(), AppPalette::c(0xFFC5DCFF));
        }
        void mouseReleaseEvent(QMouseEvent* e) override {
            if (rect().contains(e->position().toPoint()) && m_fn) m_fn();
        }
    private:
        std::function<void()> m_fn;
    };
    row->addWidget(new Arrow(std::move(onBack), this), 0, Qt::AlignVCenter);
    auto* g = new QWidget(this);
    watchUiScale(g, [g](const UiMetrics& m) { g->setFixedWidth(qRound(m.px(12))); });
    row->addWidget(g);
    KitTextOptions one;
    one.wrap = false;
    one.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // This is the row's only stretch, so the title takes the width that the arrow and the gap
    // leave over.
    row->addWidget(new KitText(std::move(title), [](const UiMetrics& m) {
        TextStyle s = AppTheme::displayStyle(700, m.textScale(), 29, 35, c(0xFFF1F5F9));
        s.letterSpacing = 0.2 * m.zoom;
        return s;
    }, one, this), 1);
    // The row was made without a parent; adding it here hands it to col, and its widgets already
    // belong to this header.
    col->addLayout(row);
    col->addWidget(vgap(this, [](const UiMetrics& m) { return m.pxY(4); }));
    KitTextOptions o;
    col->addWidget(new KitText(std::move(subtitle), [](const UiMetrics& m) { return rajdhani30Regular(m.textScale()); }, o, this));
    col->addWidget(vgap(this, [](const UiMetrics& m) { return m.pxY(4); }));
}
