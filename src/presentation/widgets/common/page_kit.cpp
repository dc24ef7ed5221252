/*
 * Builds the parts a page is put together from: a painted background, a centred scrolling column,
 * a holder that cross-fades its contents, a floating notice and a spinning ring. Sizes follow the
 * UI scale, either through watchUiScale callbacks that set margins and limits again or by reading
 * UiMetrics while painting. The switcher, notice and ring each own a QVariantAnimation and ask
 * AppLifecycle first: outside the foreground they go straight to the end state or stay still. The
 * notice is a popup of the window's OverlayHost, and one static pointer shared by all windows
 * remembers which notice is current.
 */
#include "presentation/widgets/common/page_kit.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/scroll_offset_store.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {
using argb::c;

}  // namespace

// Walks from the page up to its window; at each QStackedWidget on the way, the child the walk came
// through has to be the current one. A page that is current in an inner stack still gives false
// when that inner stack is not current in an outer one. Null gives false, a page without a parent
// gives true, and visibility is not looked at.
bool isPageMounted(const QWidget* page) {
    if (!page) return false;
    const QWidget* w = page;
    while (const QWidget* parent = w->parentWidget()) {
        if (const auto* stack = qobject_cast<const QStackedWidget*>(parent); stack && stack->currentWidget() != w) return false;
        w = parent;
    }
    return true;
}

// The height is worked out again from px on each scale callback, rounded to the nearest pixel and
// kept from going negative: 10.5 gives 11, -3 gives 0. Mouse events go through the gap to whatever
// is behind it.
QWidget* scaledGap(QWidget* parent, std::function<double(const UiMetrics&)> px) {
    auto* w = new QWidget(parent);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    watchUiScale(w, [w, px](const UiMetrics& m) { w->setFixedHeight(std::max(0, int(std::lround(px(m))))); });
    return w;
}

// ---- PageBackground, CentredScrollColumn ------------------------------------------------------

PageBackground::PageBackground(QColor colour, QWidget* parent) : QWidget(parent), m_colour(colour) {
    // An opaque page covers everything behind it: the toolkit then skips painting the screen and
    // the window underneath, three full-window fills on every full repaint.
    setAttribute(Qt::WA_OpaquePaintEvent, colour.alpha() == 255);
}

void PageBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_colour);
}

// Two nested columns: the outer one stretches the background over the page, the returned one
// belongs to the background. Widgets added to it therefore become children of the background, not
// of page.
QVBoxLayout* pageBackgroundColumn(QWidget* page) {
    auto* fill = bare_layouts::vbox(page);
    auto* background = new PageBackground(c(AppPalette::scaffold), page);
    fill->addWidget(background);
    return bare_layouts::vbox(background);
}

namespace {
// Paints a rounded fill behind its children, or nothing at all without a fill, so the page colour
// shows through. The radius is read at paint time and so needs no scale callback.
class FilledBox : public QWidget {
public:
    FilledBox(std::optional<QColor> fill, QWidget* parent) : QWidget(parent), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_fill) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = UiMetrics::of(this).logical(2);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), r, r);
        p.fillPath(path, *m_fill);
    }

private:
    std::optional<QColor> m_fill;
};
} // namespace

CentredScrollColumn::CentredScrollColumn(QWidget* content, Config config, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Without a style sheet: one here would route every widget of the sign-in page through the
    // style-sheet engine, the largest cost of the first frame.
    auto* scroll = clearVerticalScrollArea(this);
    outer->addWidget(scroll);

    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(inner);
    col->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_box = new FilledBox(config.boxFill, inner);
    if (!config.boxKey.isEmpty()) m_box->setObjectName(config.boxKey);
    m_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* boxLayout = new QVBoxLayout(m_box);
    boxLayout->setSpacing(0);
    // The layout is already installed on the box, so adding the content makes the box its parent
    // and owner.
    boxLayout->addWidget(content);
    // The 1:1000:1 stretch gives the box nearly all the width until it reaches its maximum; what
    // is left then goes to the two sides equally. With 1000 pixels between the margins and a
    // maximum of 440, each side gets 280. The equal stretches above and below centre it vertically
    // while there is spare height.
    row->addStretch(1);
    row->addWidget(m_box, 1000);
    row->addStretch(1);
    col->addStretch(1);
    col->addLayout(row);
    col->addStretch(1);
    // The area measures its content against its own size when the content is set. Until a layout
    // sizes it that is the toolkit's 100x30, where every text wraps into many lines and the
    // vertical bar is shown, to be hidden again once the page is laid out: an extra full repaint
    // and text measured for nothing. The design window is what the layout nearly always ends with.
    // A content already sized is not measured for its natural size either: the resizable area
    // sizes it to the viewport in any case.
    const QSize provisional{int(kDesignWidth), int(kDesignHeight)};
    scroll->resize(provisional);
    scroll->viewport()->resize(provisional);
    inner->resize(provisional);
    scroll->setWidget(inner);
    // The area turns its content's background fill on; the content is transparent over the page.
    inner->setAutoFillBackground(false);
    watchUiScale(this, [col, boxLayout, box = m_box, config](const UiMetrics& m) {
        col->setContentsMargins(int(m.logical(16)), int(m.logical(32)), int(m.logical(16)), int(m.logical(32)));
        const int pad = int(std::lround(m.logical(config.boxPadding)));
        boxLayout->setContentsMargins(pad, pad, pad, pad);
        box->setMaximumWidth(int(std::lround(m.logical(config.maxWidth))));
    });
}

// ---- FadeSwitcher -----------------------------------------------------------------------------

namespace {
// A fade at full opacity draws its widget straight into the painter it was given, and a widget
// below it that carries an effect of its own (the kit's buttons) then opens a second painter on
// the same device: it is left undrawn and Qt warns. Fully there, the content paints without it.
void setFade(QGraphicsEffect* effect, double opacity) {
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(effect);
    // A widget whose effect was already removed passes null here and is left alone.
    if (!fade) return;
    fade->setOpacity(opacity);
    fade->setEnabled(opacity < 1.0);
}
}  // namespace

FadeSwitcher::FadeSwitcher(QWidget* parent) : QWidget(parent) {
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would go by sizeHint() alone and not ask for the height at
    // the width it really gives.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    m_anim.setDuration(kDurationMs);
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    m_anim.setEasingCurve(MotionCurves::entrance.easing());
    // One value drives both fades in opposite directions: at 0.25 the new content has opacity 0.25
    // and the old one 0.75.
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        if (m_current) setFade(m_current->graphicsEffect(), t);
        if (m_leaving) setFade(m_leaving->graphicsEffect(), 1.0 - t);
    });
    connect(&m_anim, &QVariantAnimation::finished, this, [this] { finishNow(); });
}

// Holds two contents at most. When C is shown while A still fades out under B, A is deleted at
// once, B becomes the leaving one and C fades in. A key already shown returns early without
// calling make, unless its widget has been destroyed meanwhile. make must return a widget, since
// the result is used unchecked.
QWidget* FadeSwitcher::show(const QString& key, const std::function<QWidget*()>& make) {
    if (m_hasKey && key == m_key && m_current) return m_current;
    if (m_leaving) delete m_leaving.data();
    m_leaving = m_current;
    m_key = key;
    m_hasKey = true;
    QWidget* next = make();
    next->setParent(this);
    next->installEventFilter(this);
    m_current = next;
    next->show();
    place();
    updateGeometry();
    // With nothing to fade from, while hidden or outside the foreground, the change is immediate:
    // finishNow() deletes the old content and leaves the new one without an effect.
    const bool animate = m_leaving && isVisible() && AppLifecycle::instance().isAppInForeground();
    if (!animate) {
        finishNow();
        return next;
    }
    auto* in = new QGraphicsOpacityEffect(next);
    next->setGraphicsEffect(in);
    setFade(in, 0.0);
    auto* out = new QGraphicsOpacityEffect(m_leaving);
    // Setting an effect deletes the one the widget had, so a content still fading in loses its old
    // effect here.
    m_leaving->setGraphicsEffect(out);
    setFade(out, 1.0);
    m_leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_anim.stop();
    m_anim.start();
    return next;
}

bool FadeSwitcher::isAnimating() const { return m_anim.state() == QAbstractAnimation::Running; }

// Ends in the same state whether the fade ran out, was cut short or never started, and may be
// called repeatedly. The leaving content is deleted immediately, not deferred, so raw pointers to
// it are dead on return.
void FadeSwitcher::finishNow() {
    m_anim.stop();
    if (m_leaving) delete m_leaving.data();
    if (m_current) m_current->setGraphicsEffect(nullptr);
}

QSize FadeSwitcher::sizeHint() const {
    if (!m_current) return QSize(0, 0);
    const QSize s = m_current->sizeHint();
    // The height is taken at the real width once there is one. A content hinting 300 wide in a
    // switcher 200 wide reports width 300 with the height needed at 200.
    return QSize(s.width(), heightForWidth(width() > 0 ? width() : s.width()));
}

// The width may shrink to nothing, but the height stays the full one, so a layout does not cut the
// content off.
QSize FadeSwitcher::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

int FadeSwitcher::heightForWidth(int w) const {
    if (!m_current) return 0;
    if (m_current->hasHeightForWidth()) return m_current->heightForWidth(w);
    return m_current->sizeHint().height();
}

void FadeSwitcher::place() {
    for (QWidget* w : {m_current.data(), m_leaving.data()}) {
        if (!w) continue;
        const int h = w->hasHeightForWidth() ? w->heightForWidth(width()) : w->sizeHint().height();
        // The current content fills at least the switcher: needing 120 in a switcher 200 tall, it
        // gets 200, while the leaving one keeps its own 120. In a switcher only 80 tall the
        // current one still gets 120 and is clipped until the parent grants more.
        w->setGeometry(0, 0, width(), std::max(h, w == m_current ? height() : 0));
    }
}

void FadeSwitcher::resizeEvent(QResizeEvent*) { place(); }

bool FadeSwitcher::eventFilter(QObject* watched, QEvent* event) {
    // The content changed its own layout (a row shown or hidden): ask for a new height.
    if (watched == m_current && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        // Placed right away as well, because no resize event follows if the parent layout leaves
        // the switcher's size as it was.
        place();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- FloatingNotice ---------------------------------------------------------------------------

namespace {
// Weak, so it turns null by itself when a notice is destroyed along with its window.
QPointer<FloatingNotice>& currentNotice() {
    static QPointer<FloatingNotice> notice;
    return notice;
}
TextStyle noticeStyle(const UiMetrics& m) {
    TextStyle s = AppTheme::displayStyle(400, m.textScale(), 15, 15 * 1.5, c(0xFF475569));
    return s;
}
} // namespace

FloatingNotice::FloatingNotice(const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("floating-notice"));
    auto* l = new QHBoxLayout(this);
    KitTextOptions o;
    o.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    m_label = new KitText(text, noticeStyle, o, this);
    m_label->setObjectName(QStringLiteral("floating-notice-text"));
    l->addWidget(m_label);
    watchUiScale(this, [this, l](const UiMetrics& m) {
        l->setContentsMargins(int(m.logical(16)), int(m.logical(14)), int(m.logical(16)), int(m.logical(14)));
        m_label->setMaxWidth(m.logical(560));
        place();
    });
    m_fade = new QGraphicsOpacityEffect(this);
    m_fade->setOpacity(0.0);
    setGraphicsEffect(m_fade);
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    m_anim.setDuration(kInMs);
    m_anim.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { m_fade->setOpacity(v.toDouble()); });
    m_timer = Clock::instance().createTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] { dismiss(); });
}

// The earlier notice goes without a fade, even when it belongs to another window. The shown time
// counts from here, so it includes the fade in: 500 ms coming in, 2500 ms fully there, then 700 ms
// going out.
FloatingNotice* FloatingNotice::show(QWidget* anchor, const QString& text) {
    QWidget* window = anchor ? anchor->window() : nullptr;
    if (!window) return nullptr;
    if (FloatingNotice* old = currentNotice()) {
        OverlayHost* oldHost = qobject_cast<OverlayHost*>(old->parentWidget());
        if (oldHost) oldHost->closePopup(old);
        old->deleteLater();
    }
    OverlayHost* host = OverlayHost::of(window);
    auto* notice = new FloatingNotice(text, host);
    currentNotice() = notice;
    notice->adjustSize();
    // The position is only a placeholder; place() below moves the notice to its real spot.
    host->showPopup(notice, QPoint(0, 0));
    notice->place();
    if (AppLifecycle::instance().isAppInForeground()) {
        notice->m_anim.start();
    } else {
        // The constructor leaves the opacity at 0, so without the animation the notice would stay
        // invisible.
        notice->m_fade->setOpacity(1.0);
    }
    notice->m_timer->start(kShownMs);
    return notice;
}

FloatingNotice* FloatingNotice::current() { return currentNotice(); }

QString FloatingNotice::text() const { return m_label->text(); }

QSize FloatingNotice::sizeHint() const { return layout() ? layout()->sizeHint() : QWidget::sizeHint(); }

// Centred horizontally, 24 logical pixels above the host's bottom edge. At scale 1, a 300x50
// notice in a 1000x700 host lands at 350, 626.
void FloatingNotice::place() {
    QWidget* host = parentWidget();
    if (!host) return;
    adjustSize();
    const UiMetrics m = UiMetrics::of(this);
    move((host->width() - width()) / 2, host->height() - height() - int(m.logical(24)));
}

void FloatingNotice::dismiss() {
    // Cleared before the fade out, so current() no longer returns this notice and a new one shown
    // meanwhile lets it finish fading. The comparison keeps a newer notice from being forgotten.
    if (currentNotice() == this) currentNotice() = nullptr;
    auto finish = [this] {
        if (auto* host = qobject_cast<OverlayHost*>(parentWidget())) host->closePopup(this);
        // Deferred because this runs inside a signal of the timer or the animation, both owned by
        // the notice; deleting it directly would destroy the sender in the middle of its signal.
        deleteLater();
    };
    if (!AppLifecycle::instance().isAppInForeground()) {
        finish();
        return;
    }
    m_anim.stop();
    m_anim.setDuration(kOutMs);
    m_anim.setStartValue(m_fade->opacity());
    m_anim.setEndValue(0.0);
    // Connected only now, so that the end of the fade in does not close the notice.
    connect(&m_anim, &QVariantAnimation::finished, this, finish);
    m_anim.start();
}

void FloatingNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = UiMetrics::of(this).logical(2);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), r, r);
    p.fillPath(path, QColor(Qt::white));
}

// ---- ButtonSpinner ----------------------------------------------------------------------------

ButtonSpinner::ButtonSpinner(QColor colour, QWidget* parent) : QWidget(parent), m_colour(colour) {
    setObjectName(QStringLiteral("button-spinner"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(360.0);
    m_anim.setDuration(900);
    // Loops without end; 360 and 0 degrees draw the same ring, so the restart does not show.
    m_anim.setLoopCount(-1);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize ButtonSpinner::sizeHint() const {
    const int s = int(std::lround(UiMetrics::of(this).logical(18)));
    return QSize(s, s);
}

// The ring turns only while it is shown. Shown outside the foreground it is drawn standing still,
// and the next show event is what checks again.
void ButtonSpinner::showEvent(QShowEvent*) {
    if (AppLifecycle::instance().isAppInForeground()) m_anim.start();
}

void ButtonSpinner::hideEvent(QHideEvent*) { m_anim.stop(); }

void ButtonSpinner::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = m.logical(2);
    // The pen reaches half its width beyond the arc, so the inset keeps the round line inside the
    // widget: 18 pixels with a pen of 2 leave an arc 14 across.
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    p.setPen(QPen(m_colour, w, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so the minus
    // sign makes the ring turn clockwise. A value of 90 gives -1440, six o'clock; the arc spans
    // 270 degrees and leaves a quarter open.
    const int start = int(-m_anim.currentValue().toDouble() * 16);
    p.drawArc(r, start, 270 * 16);
}
