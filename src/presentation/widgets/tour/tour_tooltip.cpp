/*
 * Builds the guided tour's cards and works out where an anchored one sits. A stop and its
 * callbacks pass through anchoredTooltipCard into a TourTooltipCard, while the welcome dialog
 * takes its stop directly; both share TourBox for the column of text and the painted frame.
 * Placement is plain arithmetic on the overlay size, the anchor and the card's size, so a card has
 * to be built and measured before it can be placed. The result holds the card's rectangle and, for
 * stops placed below their anchor, an arrow with its direction. Sizes are design values scaled
 * through UiMetrics, and the widgets follow scale changes through watchUiScale.
 */
#include "presentation/widgets/tour/tour_tooltip.h"

#include "presentation/widgets/common/kit_text.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
constexpr unsigned kFill = 0xFF0A111B;
// The same value as the default colour of BreathingBorderPainter, so the card's edge matches the
// glow round the hole.
constexpr unsigned kBorder = 0xFF3D8BFF;

// The nearest value to x within lo..hi; in a window too narrow for the range the low edge wins.
double clampTo(double x, double lo, double hi) { return std::max(lo, std::min(x, hi)); }

QWidget* vGap(QWidget* parent, double designY) {
    auto* w = new QWidget(parent);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    watchUiScale(w, [w, designY](const UiMetrics& m) { w->setFixedHeight(qRound(m.pxY(designY))); });
    return w;
}

// The style is worked out from the metrics passed in, not fixed here: base supplies the typeface
// and designSize replaces its size, multiplied by the text scale. Wrapping is on, so the text's
// height depends on the width it gets.
KitText* copyText(const QString& text, std::function<TextStyle()> base, double designSize, const char* name, QWidget* parent) {
    KitTextOptions wrap;
    wrap.wrap = true;
    auto* t = new KitText(text, [base, designSize](const UiMetrics& m) { return base().withFontSize(designSize * m.textScale()); }, wrap,
                          parent);
    t->setObjectName(QLatin1String(name));
    return t;
}

}  // namespace

TourBox::TourBox(bool bordered, QWidget* parent) : QWidget(parent), m_bordered(bordered) { setAttribute(Qt::WA_TranslucentBackground); }

// Call it once per box, since a widget holds a single layout. The column comes back open at the
// bottom, after the gap below the body, so that each card can append its own row of buttons.
QVBoxLayout* TourBox::buildColumn(const QString& title, const QString& body, Column sizes) {
    auto* col = new QVBoxLayout(this);
    col->setSpacing(0);
    watchUiScale(this, [col, pad = sizes.padding](const UiMetrics& m) {
        const int px = qRound(m.px(pad));
        col->setContentsMargins(px, px, px, px);
    });
    col->addWidget(copyText(title, &AppTheme::title19Fixed, sizes.titleSize, "tour-title", this));
    col->addWidget(vGap(this, sizes.titleGap));
    col->addWidget(copyText(body, &AppTheme::body13Fixed, sizes.bodySize, "tour-body", this));
    col->addWidget(vGap(this, sizes.bodyGap));
    return col;
}

// The wrapped text decides the height, so it can only be asked for a known width. Before
// buildColumn has run there is no layout and the answer is 0.
int TourBox::heightForWidth(int w) const { return layout() ? layout()->totalHeightForWidth(w) : 0; }

void TourBox::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double line = m_bordered ? 1.0 * z : 0.0;
    // A pen is centred on its path, so the rectangle is drawn in by half the line to keep the
    // whole stroke inside the widget: at zoom 2 the line is 2 wide and each side moves in by 1.
    // Without a border nothing is drawn in.
    const QRectF r = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    p.setBrush(AppPalette::c(kFill));
    if (m_bordered) p.setPen(QPen(AppPalette::c(kBorder), line));
    else p.setPen(Qt::NoPen);
    p.drawRoundedRect(r, 2 * z, 2 * z);
}

// The tip lies in the middle of the side the direction names, and the opposite side is the
// triangle's full base.
QPolygonF TourArrowPainter::corners(TourArrowDirection direction, QSizeF box) {
    const double w = box.width(), h = box.height();
    switch (direction) {
    case TourArrowDirection::up: return QPolygonF({{w / 2, 0}, {w, h}, {0, h}});
    case TourArrowDirection::down: return QPolygonF({{0, 0}, {w, 0}, {w / 2, h}});
    case TourArrowDirection::left: return QPolygonF({{0, h / 2}, {w, 0}, {w, h}});
    case TourArrowDirection::right: return QPolygonF({{0, 0}, {w, h / 2}, {0, h}});
    }
    return {};
}

void TourArrowPainter::paint(QPainter& p, QSizeF box) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawPolygon(corners(m_direction, box));
    p.restore();
}

TourArrow::TourArrow(TourArrowDirection direction, QColor color, double size, QWidget* parent)
    : QWidget(parent), m_direction(direction), m_color(color), m_size(size) {
    setObjectName(QStringLiteral("tour-arrow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TourArrow::setDirection(TourArrowDirection direction) {
    if (direction == m_direction) return;
    m_direction = direction;
    update();
}

QSize TourArrow::sizeHint() const { return QSize(int(std::ceil(boxSize().width())), int(std::ceil(boxSize().height()))); }

// Draws to the widget's actual size rather than the size hint, so the arrow fills whatever
// rectangle it was given.
void TourArrow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    TourArrowPainter(m_direction, m_color).paint(p, QSizeF(size()));
}

TourTooltipPlacement TourTooltipLayout::place(TourPlacement placement, QSizeF overlay, std::optional<QRectF> anchor, double cardWidth,
                                              double cardHeight, double pageTop) {
    const double W = overlay.width(), H = overlay.height(), CW = cardWidth;
    TourTooltipPlacement out;
    // The welcome dialog has no anchored place, so the result goes back with its defaults.
    if (placement == TourPlacement::welcomeModal) return out;
    if (!anchor) {
        // Without an anchor the card narrows to fit instead of running over: a 320 card in a 300
        // wide overlay becomes 268, with 16 left on each side. No arrow is set, as there is
        // nothing to point at.
        const double width = std::min(CW, std::max(0.0, W - 2 * kEdge));
        const double left = (W - width) / 2;
        if (placement == TourPlacement::belowAnchor) {
            out.card = QRectF(left, 80, width, cardHeight);
        } else {
            // Vertical alignment -0.2: a little above the middle.
            out.card = QRectF(left, (H - cardHeight) * 0.4, width, cardHeight);
        }
        return out;
    }
    const QRectF R = *anchor;
    // Unlike the card without an anchor, this one keeps its full width. In an overlay too narrow
    // for it the left margin holds and the right end runs over.
    const double centredLeft = clampTo(R.center().x() - CW / 2, kEdge, W - CW - kEdge);
    // The highest a card may start: 16 under the overlay's edge, or under the page's; the lowest
    // it may end: 16 over the overlay's bottom edge.
    const double ceiling = std::max(kEdge, pageTop + kEdge);
    const double lowest = H - kEdge;
    if (placement == TourPlacement::belowAnchor) {
        // The arrow follows the anchor's centre but stays 14 inside the card's ends. With a 320
        // card and an anchor centred at x 30, the card is held at 16 and the arrow starts no
        // further left than 30.
        const double arrowLeft = clampTo(R.center().x() - kArrowWidth / 2, centredLeft + 14, centredLeft + CW - kArrowWidth - 14);
        // An anchor low in the window (a row at the end of a page) has its card over it instead.
        const double overTop = R.top() - 24 - cardHeight;
        // Both conditions are needed: no room below, and enough above. In an 800 high overlay with
        // pageTop 0, a 200 high card for an anchor from 560 to 600 would end at 824, past 784, so
        // it goes to 336 and ends at 536, where the arrow begins.
        if (R.bottom() + 24 + cardHeight > lowest && overTop >= ceiling) {
            out.arrow = QRectF(arrowLeft, R.top() - 24, kArrowWidth, kArrowHeight);
            out.arrowDirection = TourArrowDirection::down;
            out.card = QRectF(centredLeft, overTop, CW, cardHeight);
            return out;
        }
        // When nothing holds it in, clampTo returns the very value passed in, which is why the
        // exact comparison below can tell whether the card was moved. Keep both expressions
        // identical.
        const double top = clampTo(R.bottom() + 24, ceiling, std::max(ceiling, lowest - cardHeight));
        // Held in, the card no longer hangs from the anchor: no arrow.
        if (top == R.bottom() + 24) out.arrow = QRectF(arrowLeft, R.bottom() + 12, kArrowWidth, kArrowHeight);
        out.card = QRectF(centredLeft, top, CW, cardHeight);
        return out;
    }
    // The card is placed as if 210 high; one taller than that (a long body, a larger UI size) is
    // placed by its real height, or the room it was given would not hold it and it would cover
    // the anchor it describes.
    const double h = std::max(kAssumedCardHeight, cardHeight);
    // An anchor taller than 60 % of the overlay, over 480 of 800, leaves little room above or
    // below, so the sides are tried first, right before left. Each side must hold the gap, the
    // whole card and the edge margin; if neither does, the vertical placement below takes over.
    if (R.height() > 0.6 * H) {
        const double top = clampTo(R.center().y() - h / 2, ceiling, H - h - kEdge);
        if (W - R.right() - kGap >= CW + kEdge) {
            out.card = QRectF(R.right() + kGap, top, CW, cardHeight);
            return out;
        }
        if (R.left() - kGap >= CW + kEdge) {
            out.card = QRectF(R.left() - CW - kGap, top, CW, cardHeight);
            return out;
        }
    }
    // Free room on each side once the gap is taken off; either may be negative. Below is
    // preferred, then above, and if neither holds the card the larger side is used, with below
    // winning a tie.
    const double below = lowest - R.bottom() - kGap;
    const double above = R.top() - kGap - ceiling;
    double top;
    if (below >= h) top = R.bottom() + kGap;
    else if (above >= h) top = R.top() - h - kGap;
    else if (below >= above) top = R.bottom() + kGap;
    else top = clampTo(R.top() - h - kGap, ceiling, lowest - h);
    // An anchor that fills the page leaves room on neither side: the card then lies over the
    // anchor's lower part rather than off the window, held in by its own height (held in by the
    // assumed 210 instead, a shorter card would cover more of the anchor than it must).
    top = clampTo(top, ceiling, std::max(ceiling, lowest - cardHeight));
    // The real height goes into the result; h only steers the choice of place.
    out.card = QRectF(centredLeft, top, CW, cardHeight);
    return out;
}

TourTextButton::TourTextButton(const QString& label, std::function<void()> onPressed, QWidget* parent)
    : CustomButton(CustomButtonConfig{.text = label, .onPressed = std::move(onPressed), .variant = ButtonVariant::text, .size = ButtonSize::small},
                   parent) {}

TourTooltipCard::TourTooltipCard(TourTooltipCardConfig config, QWidget* parent) : TourBox(true, parent) {
    setObjectName(QStringLiteral("tour-tooltip-card"));
    QVBoxLayout* col = buildColumn(config.title, config.body, {.padding = 16, .titleSize = 17, .bodySize = 12, .titleGap = 8, .bodyGap = 14});
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (config.onSkip) {
        m_skip = new TourTextButton(QStringLiteral("Skip tour"), config.onSkip, this);
        m_skip->setObjectName(QStringLiteral("tour-skip"));
        row->addWidget(m_skip);
    }
    // Added even when there is no skip button, so that back and primary stay at the right end.
    row->addStretch(1);
    if (config.onBack) {
        m_back = new TourTextButton(config.backLabel, config.onBack, this);
        m_back->setObjectName(QStringLiteral("tour-back"));
        row->addWidget(m_back);
        // The gap belongs between two buttons, so it is left out when back stands alone.
        if (config.onPrimary) {
            auto* gap = new QWidget(this);
            watchUiScale(gap, [gap](const UiMetrics& m) { gap->setFixedWidth(qRound(m.px(8))); });
            row->addWidget(gap);
        }
    }
    if (config.onPrimary) {
        m_primary = CustomButton::filled(config.onPrimary, config.primaryLabel, false, ButtonSize::small, std::nullopt, this);
        m_primary->setObjectName(QStringLiteral("tour-primary"));
        row->addWidget(m_primary);
    }
    col->addLayout(row);
}

double TourTooltipCard::cardWidth(const QWidget* inWindow) { return UiMetrics::of(inWindow).px(320); }

// The width is fixed by the UI scale and the height follows from wrapping the text at that width.
QSize TourTooltipCard::sizeHint() const {
    const int w = qRound(cardWidth(this));
    return QSize(w, heightForWidth(w));
}

TourWelcomeModal::TourWelcomeModal(const TourStop& stop, std::function<void()> onStart, std::function<void()> onSkip, QWidget* parent)
    : TourBox(false, parent) {
    setObjectName(QStringLiteral("tour-welcome"));
    QVBoxLayout* col = buildColumn(stop.title, stop.body, {.padding = 22, .titleSize = 19, .bodySize = 13, .titleGap = 12, .bodyGap = 18});
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    m_skip = new TourTextButton(QStringLiteral("Skip tour"), std::move(onSkip), this);
    m_skip->setObjectName(QStringLiteral("tour-skip"));
    row->addWidget(m_skip);
    row->addStretch(1);
    m_start = CustomButton::filled(std::move(onStart), stop.primaryLabel, false, ButtonSize::medium, std::nullopt, this);
    m_start->setObjectName(QStringLiteral("tour-primary"));
    row->addWidget(m_start);
    col->addLayout(row);
}

// The margin of 24 on each side comes off after the limit is applied. At a scale of 1 the box is
// 372 wide in a roomy window, 352 in a 400 wide one, and never below 0.
double TourWelcomeModal::boxWidth(const QWidget* inWindow, double overlayWidth) {
    const UiMetrics m = UiMetrics::of(inWindow);
    return std::max(0.0, std::min(m.px(420), overlayWidth) - 2 * m.px(24));
}

QSize TourWelcomeModal::sizeHint() const {
    const int w = qRound(boxWidth(this, window() ? window()->width() : 1440));
    return QSize(w, heightForWidth(w));
}

TourTooltipCardConfig anchoredTooltipCard(const TourStop& stop, const AnchoredTooltipActions& actions) {
    TourTooltipCardConfig c;
    c.title = stop.title;
    c.body = stop.body;
    c.primaryLabel = actions.primaryLabelOverride.value_or(stop.primaryLabel);
    c.onPrimary = actions.onPrimary;
    c.onBack = actions.onBack;
    // An empty function is how the card is told to leave a button out, so a stop that hides
    // skipping gets none even if the caller supplied the action.
    c.onSkip = stop.showSkip ? actions.onSkip : std::function<void()>{};
    return c;
}
