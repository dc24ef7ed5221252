/*
 * Builds the moving parts of the gallery: a section of motion samples, and a separate page held
 * still in the middle of its transitions. Both use the selection chips implemented here. A
 * SweepChipGroup tells its relay which index is selected, then hands its chips a slot and a
 * direction; a chip passes these to the sweep that draws its fill and the cue that asks for
 * repaints. The separate page is built in its starting state, and after its first show it changes
 * the selection and the content and freezes them part of the way.
 */
#include "presentation/widgets/common/kit_gallery_motion.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/date_formats.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/coach_line.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/custom/custom_hover_container.h"
#include "presentation/widgets/motion/animated_border.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/motion/pressable_tap.h"
#include "presentation/widgets/motion/smooth_scroll.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
using argb::c;

// Made without a parent; it gets one when the layout it is put in belongs to a widget.
KitText* caption(const QString& text, unsigned color = AppPalette::muted) {
    return new KitText(text, KitText::fixed(AppTheme::caption11Fixed().withColor(c(color))), KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop));
}

KitText* heading(const QString& text) { return new KitText(text.toUpper(), KitText::fixed(AppTheme::eyebrow11Fixed()), KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop)); }

// The closing stretch keeps the items to the left at their own widths. The layout is loose until
// column() or another layout takes it in.
QHBoxLayout* hrow(std::initializer_list<QWidget*> items, int spacing = 14, Qt::Alignment align = Qt::AlignVCenter) {
    auto* l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* w : items) l->addWidget(w, 0, align);
    l->addStretch(1);
    return l;
}

// A small card with a caption, the stand-in content of swaps, hover targets and taps.
class SampleCard : public QWidget {
public:
    // w and h are sizes before scaling. The fixed size is set again by the scale callback, so
    // layouts neither stretch nor squeeze the card.
    SampleCard(QString text, unsigned fill, double w = 120, double h = 40) : m_text(std::move(text)), m_fill(fill), m_w(w), m_h(h) {
        watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(m.logical(m_w)), qRound(m.logical(m_h))); });
    }
protected:
    void paintEvent(QPaintEvent*) override {
        const double z = UiMetrics::of(this).zoom;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c(0x29FFFFFF), z));
        p.setBrush(c(m_fill));
        // A stroke lies half on either side of its path, so the rect is drawn in by half the pen.
        // At zoom 1 a 120 px card is outlined from 0.5 to 119.5, and the outer half of the line is
        // not cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(z / 2, z / 2, -z / 2, -z / 2), 2 * z, 2 * z);
        KitTextOptions o = KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop);
        o.alignment = Qt::AlignCenter;
        drawKitText(p, rect(), m_text, AppTheme::caption11Fixed().withColor(c(AppPalette::text)).scaled(z), o);
    }
private:
    QString m_text;
    unsigned m_fill;
    double m_w, m_h;
};

// Returns a new parentless widget per call. The hover containers are therefore given a function
// that calls it, while the tooltip box, shown permanently, is handed a finished one.
QWidget* hoverTipContent(const QString& title, const QString& body) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    col->addWidget(new KitText(title, KitText::fixed(AppTheme::bodyStyle(600, 1.0, 13, 18, c(AppPalette::bright))), KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop)));
    col->addWidget(new KitText(body, KitText::fixed(AppTheme::caption11Fixed()), {}));
    return w;
}

// A short page in a scroll view with the scroll-more button floating over its bottom.
class ScrollDemo : public QWidget {
public:
    ScrollDemo() {
        m_area = new QScrollArea(this);
        m_area->setFrameShape(QFrame::NoFrame);
        m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Hiding the bars does not stop the scrolling: the scroll bar still holds the range and
        // position, and the wheel still moves the view.
        m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(8, 8, 8, 8);
        // Twelve lines and the 8 px margins overrun the 84 px view (they would have to be under 6
        // px high to fit), so there is something left to scroll to.
        for (int i = 1; i <= 12; ++i) col->addWidget(caption(QStringLiteral("Match %1 · 14 Nov 2023").arg(i), AppPalette::text));
        m_area->setWidget(content);
        m_area->setWidgetResizable(true);
        m_area->viewport()->setAutoFillBackground(false);
        // Must come after setWidget, which turns the background filling on for the widget it
        // takes. With it off here and on the viewport, the colour painted by this class shows
        // through behind the lines.
        content->setAutoFillBackground(false);
        new SmoothWheelScroll(m_area);
        // A child of the demo and not of the scrolled content, so it stays put while the lines
        // move. Being created after the area, it is stacked on top of it.
        m_indicator = new ScrollMoreIndicator(m_area, this);
        watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(m.logical(180)), qRound(m.logical(84))); });
    }
    // Lets the motion page evaluate and settle the button when it freezes.
    ScrollMoreIndicator* indicator() const { return m_indicator; }
protected:
    // Places both children by hand, since the button has to overlap the view. With a 40 by 28 hint
    // in a 180 by 84 demo at zoom 1, it lands at x 70 and y 52, which leaves 4 px under it.
    void resizeEvent(QResizeEvent*) override {
        m_area->setGeometry(rect());
        const QSize s = m_indicator->sizeHint();
        m_indicator->setGeometry((width() - s.width()) / 2, height() - s.height() - qRound(4 * UiMetrics::of(this).zoom), s.width(), s.height());
        // A new height changes how much remains below the view, so the button is evaluated again
        // after both geometries are set.
        m_indicator->evaluate();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), c(0xFF070D16));
    }
private:
    QScrollArea* m_area;
    ScrollMoreIndicator* m_indicator;
};

// Paints the standalone hover glow around a box, as the launch-game emphasis does.
class GlowDemo : public QWidget {
public:
    GlowDemo() {
        watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(m.logical(120)), qRound(m.logical(56))); });
    }
protected:
    void paintEvent(QPaintEvent*) override {
        const double z = UiMetrics::of(this).zoom;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The insets leave room for the glow, as painting is clipped to the widget. At zoom 1 the
        // 120 by 56 widget holds a 100 by 36 box, with more space under it than over it.
        const QRectF box = QRectF(rect()).adjusted(10 * z, 6 * z, -10 * z, -14 * z);
        QPainterPath outline;
        outline.addRect(box);
        // Painted before the box, so that the solid fill covers whatever part of the glow falls
        // inside the outline.
        PressableHoverGlowPainter{outline, withAlpha(c(0xFFC5DCFF), 0.25), QStringLiteral("gallery-emphasis")}.paint(p, z);
        p.fillPath(outline, c(0xFF3D8BFF));
        KitTextOptions o = KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop);
        o.alignment = Qt::AlignCenter;
        // This style is given the zoom as it is made, so it must not be scaled a second time the
        // way the caption style is in SampleCard.
        drawKitText(p, box, QStringLiteral("LAUNCH"), AppTheme::label12(z).withColor(c(0xFF04101F)), o);
    }
};

// The two arrows of a tooltip side by side.
class ArrowDemo : public QWidget {
public:
    ArrowDemo() {
        // Fits both arrows: 26 px, a gap of 10, then another 26 from x 36 to 62, with 2 px to
        // spare.
        watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(m.logical(64)), qRound(m.logical(29))); });
    }
protected:
    void paintEvent(QPaintEvent*) override {
        const double z = UiMetrics::of(this).zoom;
        QPainter p(this);
        HoverTooltipArrowPainter{}.paint(p, QSizeF(26 * z, 29 * z));
        p.translate(36 * z, 0);
        HoverTooltipArrowPainter down;
        down.pointsDown = true;
        down.paint(p, QSizeF(26 * z, 29 * z));
    }
};

// Adding a row's layout to col gives the widgets in it w as their parent, so the loose rows become
// owned here.
QWidget* column(const QString& title, const QList<QLayout*>& rows, int spacing = 10) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(8, 0, 8, 0);
    col->setSpacing(spacing);
    col->addWidget(heading(title));
    for (QLayout* r : rows) col->addLayout(r);
    col->addStretch(1);
    return w;
}

// Used by the gallery section and the motion page. The motion page selects index 3 and its
// captions speak of items 0 to 3, so the list needs at least four entries and their order shows.
const QStringList kChipLabels{QStringLiteral("Carry"), QStringLiteral("Mid"), QStringLiteral("Offlane"), QStringLiteral("Soft Support"),
                              QStringLiteral("Hard Support")};
}  // namespace

// ---- SweepChip / SweepChipGroup -----------------------------------------------------------------

SweepChip::SweepChip(QString label, bool selected, QWidget* parent) : QWidget(parent), m_label(std::move(label)), m_selected(selected) {
    setObjectName(QStringLiteral("sweep-chip"));
    SelectSweep::Config cfg;
    cfg.selected = selected;
    // The same height as in sizeHint(); change both together, or the cut corners will no longer
    // suit the chip.
    cfg.shape = SelectSweep::shapeForHeight(32);
    m_sweep = new SelectSweep(this, cfg);
    // Starts without a slot, which setSweep() supplies later. The callback ignores the cue it is
    // passed and just asks for a repaint, because paintEvent() reads the current cue itself.
    m_cue = new SweepCueBuilder(std::nullopt, [this](const SweepCue&) { update(); }, this);
}

// Keeps three things in step: the flag the border and label read, the sweep that draws the fill,
// and the cue. Setting the flag alone would put a selected border around a chip whose fill had not
// changed.
void SweepChip::setSelected(bool s) {
    m_selected = s;
    m_sweep->setSelected(s);
    m_cue->rebuild();
}

// The slot goes to both the sweep and the cue, so the fill and the repaints follow the same relay;
// the direction matters to the sweep alone.
void SweepChip::setSweep(std::optional<SweepSlot> slot, SweepDirection direction) {
    m_sweep->setSlot(slot);
    m_sweep->setDirection(direction);
    m_cue->setSlot(slot);
    m_cue->rebuild();
}

// Measures the label in capitals because that is how it is drawn. The extra 28 leaves 14 px on
// both sides of the centred text: a label 40 px wide at zoom 1 asks for 68 by 32.
QSize SweepChip::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    return QSize(qRound(kitTextWidth(m_label.toUpper(), AppTheme::label12(z)) + 28 * z), qRound(32 * z));
}

void SweepChip::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // The cut comes from the sweep's own shape, so that base, fill and border share one outline.
    // It is stored unscaled and takes the zoom here.
    const QSizeF cut = m_sweep->config().shape.cutSize() * z;
    p.fillPath(cutShapePath(r, cut), c(0xFF0A111B));
    // Goes between the base and the border: painted earlier it would be hidden by the base, and
    // later it would cover the line.
    m_sweep->paint(p, r, z);
    QPen pen(c(m_selected ? 0xFF3D8BFF : 0x29FFFFFF), z);
    // Qt joins lines with a bevel by default, which would blunt the points of the cut outline.
    pen.setJoinStyle(Qt::MiterJoin);
    p.strokePath(cutShapePath(r.adjusted(z / 2, z / 2, -z / 2, -z / 2), cut), pen);
    KitTextOptions o = KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop);
    o.alignment = Qt::AlignCenter;
    const TextStyle style = AppTheme::label12(z);
    // The painter and the colour are parameters so that paintLabel can draw the same label in
    // either of its two colours, with the text, place and style unchanged.
    const auto draw = [&](QPainter& painter, const QColor& colour) { drawKitText(painter, r, m_label.toUpper(), style.withColor(colour), o); };
    // A chip the selection is passing over can be lit without being selected, so the cue is asked
    // as well. A chip that is neither draws its label once in the resting colour.
    if (m_selected || cue().lit) m_sweep->paintLabel(p, r, c(0xFF04101F), c(0xFF8FA6C4), draw);
    else draw(p, c(0xFF8FA6C4));
}

// A selected index outside the list matches no chip, so the group then starts with none of them
// selected.
SweepChipGroup::SweepChipGroup(QStringList labels, int selected, QWidget* parent)
    : QWidget(parent), m_relay(new SweepRelay(this)), m_selected(selected) {
    setObjectName(QStringLiteral("sweep-chip-group"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    watchUiScale(this, [row](const UiMetrics& m) { row->setSpacing(qRound(m.logical(6))); });
    // The relay has to know the selection before the loop below asks it for directions.
    m_relay->select(selected, this);
    for (int i = 0; i < labels.size(); ++i) {
        auto* chip = new SweepChip(labels[i], i == selected, this);
        // The slot's index is the chip's place in the row, counted from 0 at the left, which ties
        // the chip to its turn in the relay.
        chip->setSweep(SweepSlot{m_relay, i}, m_relay->directionFor(i == selected));
        m_chips.push_back(chip);
        row->addWidget(chip);
    }
    row->addStretch(1);
}

// The relay hears of the new index first, as in the constructor. Going from 0 to 3, chip 3 becomes
// selected and chip 0 is let go; chips 1 and 2 stay unselected throughout and can light up through
// their cues alone.
void SweepChipGroup::setSelectedIndex(int index) {
    m_selected = index;
    m_relay->select(index, this);
    for (int i = 0; i < m_chips.size(); ++i) {
        // Slot and direction go in before the selection changes, so the sweep already has its new
        // direction when setSelected() reaches it.
        m_chips[i]->setSweep(SweepSlot{m_relay, i}, m_relay->directionFor(i == index));
        m_chips[i]->setSelected(i == index);
    }
}

// ---- gallery sections ---------------------------------------------------------------------------

QWidget* makeMotionGallerySection(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("kit-gallery-motion"));

    auto* swap = new SwapContent;
    swap->setContent(new SampleCard(QStringLiteral("Debrief"), 0xFF0F1725), QStringLiteral("debrief"));
    auto* count = new CountUpText(CountUpText::Config{7.25, 2, [](const UiMetrics& m) { return AppTheme::display43(m.textScale() * 0.6); }});
    auto* shake = new Shake(caption(QStringLiteral("Key already bound"), 0xFFFF4D4D));
    auto* hover = new CustomHoverContainer(new SampleCard(QStringLiteral("Hover me"), 0xFF0A111B, 96, 32),
                                           [] { return hoverTipContent(QStringLiteral("GPM 612"), QStringLiteral("Above the benchmark of your rank.")); });
    // One config serves both tap samples, so the resting card and the one forced into the hovered
    // state differ by that state alone.
    PressableTap::Config tapCfg;
    tapCfg.shape = CutShapeBorder(QSizeF(4, 7));
    tapCfg.glowColor = c(0xFF8FA6C4);
    tapCfg.lift = 1;
    auto* tap = new PressableTap(new SampleCard(QStringLiteral("Hero card"), 0xFF0A111B, 96, 32), [] {}, tapCfg);
    auto* tapHovered = new PressableTap(new SampleCard(QStringLiteral("Hovered"), 0xFF0A111B, 96, 32), [] {}, tapCfg);
    tapHovered->states()->update(WidgetState::hovered, true);
    // The frame is asked for at 140 by 44 around a card of 136 by 40, which leaves 2 px on all
    // four sides.
    auto* border = new AnimatedBorder(new SampleCard(QStringLiteral("Sign in"), 0xFF070D16, 136, 40),
                                      [](const UiMetrics& m) { return QSizeF(m.logical(140), m.logical(44)); });
    auto* tipBox = new HoverTooltipBox(hoverTipContent(QStringLiteral("Tooltip box"), QStringLiteral("12 px padding, 1 px border.")), 180);

    auto* status = new StartupStatusLine(QStringLiteral("[Coach] [Update] downloading coach build..."));
    auto* coach = new CoachLine(QStringLiteral("Finished analyzing 38:12 of replay"), QStringLiteral("Your laning was steady; the mid game is where the match slipped away."));
    // A fixed width, so the row's height for its width counts the line's wrapping right.
    watchUiScale(coach, [coach](const UiMetrics& m) { coach->setFixedWidth(qRound(m.logical(320))); });
    // A fixed Unix time in seconds, so the text does not depend on when the page is drawn.
    auto* dates = caption(formatUnixDate(1700000000) + QStringLiteral(" · ") + formatUnixClock(1700000000), AppPalette::text);
    // The style is a function of the metrics here, since it is built from the current text scale,
    // unlike the captions that go through KitText::fixed.
    auto* legend = new KitText(QStringLiteral("Legend in rajdhani30Regular"), [](const UiMetrics& m) { return rajdhani30Regular(m.textScale()).withColor(c(0xFF3D8BFF)); }, KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop));
    auto* axis = new KitText(QStringLiteral("AXIS 0 · 5 · 10 IN RAJDHANI22REGULARTIGHT"), [](const UiMetrics& m) { return rajdhani22RegularTight(m.textScale()).withColor(c(0xFF7088A8)); }, KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop));

    // Rows rather than side-by-side columns: the section shares its column with the badges and the
    // states, and the whole gallery has to fit a 1280x800 window.
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(6);
    texts->addLayout(hrow({status, dates}, 16));
    texts->addWidget(legend);
    texts->addWidget(axis);
    auto* textRow = hrow({coach}, 24, Qt::AlignTop);
    // hrow() has already closed the row with a stretch, so the texts are inserted at index 1,
    // between the coach line and that stretch. Added at the end they would be pushed to the far
    // right.
    textRow->insertLayout(1, texts);

    auto* body = column(QStringLiteral("Motion, taps, hover, scroll-more, coach and status lines, chart styles"),
                        {hrow({new SweepChipGroup(kChipLabels, 1), shake, count}, 14), hrow({swap, tap, tapHovered, new GlowDemo, hover}),
                         hrow({new ScrollDemo, tipBox, new ArrowDemo, border}, 14, Qt::AlignTop), textRow},
                        7);
    // column() makes a widget of its own, so it is laid inside w, which carries the parent and the
    // object name.
    auto* outer = new QVBoxLayout(w);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(body);
    return w;
}

// ---- kit-motion page ----------------------------------------------------------------------------

namespace {
// The constructor leaves the chips, the swap and the tips at rest; freeze() then moves them on, so
// a change to a starting value here also changes what the frozen page shows.
class MotionPage : public QWidget {
public:
    MotionPage() {
        setObjectName(QStringLiteral("kit-motion"));
        auto* col = new QVBoxLayout(this);
        watchUiScale(this, [col](const UiMetrics& m) {
            col->setContentsMargins(qRound(m.px(32)), qRound(m.pxY(20)), qRound(m.px(32)), qRound(m.pxY(20)));
            col->setSpacing(qRound(m.pxY(18)));
        });
        col->addWidget(heading(QStringLiteral("Selection sweep from item 0 to 3, 160 ms of 320")));
        m_chips = new SweepChipGroup(kChipLabels, 0);
        col->addWidget(m_chips);
        col->addWidget(caption(QStringLiteral("Item 0 has emptied and items 1 and 2 are lit in turn; the fill reaches item 3 from 206 ms, so its label keeps the resting colour outside the fill.")));

        col->addWidget(heading(QStringLiteral("Content swap half-way (170 ms of 340)")));
        m_swap = new SwapContent;
        m_swap->setContent(new SampleCard(QStringLiteral("Debrief view"), 0xFF0F1725, 220, 56), QStringLiteral("debrief"));
        auto* swapRow = new QHBoxLayout;
        swapRow->addWidget(m_swap);
        swapRow->addWidget(caption(QStringLiteral("The scorecard fades in and rises the last pixels of its 8 px.")));
        swapRow->addStretch(1);
        col->addLayout(swapRow);

        col->addWidget(heading(QStringLiteral("Hover tips: below a child near the top, above a child near the bottom")));
        m_below = new CustomHoverContainer(new SampleCard(QStringLiteral("Tip below"), 0xFF0A111B, 110, 32),
                                           [] { return hoverTipContent(QStringLiteral("14 Nov 2023"), QStringLiteral("Score 7.25 · coached match")); });
        auto* hoverRow = new QHBoxLayout;
        hoverRow->addWidget(m_below);
        hoverRow->addStretch(1);
        col->addLayout(hoverRow);
        // Pushes the last row to the foot of the page. That is what leaves the "Tip above" card
        // without room below it, while "Tip below" stays near the top.
        col->addStretch(1);

        auto* bottom = new QHBoxLayout;
        m_scroll = new ScrollDemo;
        bottom->addWidget(m_scroll, 0, Qt::AlignBottom);
        bottom->addWidget(caption(QStringLiteral("The scroll-more button shows while more than 96 px remain below.")), 0, Qt::AlignBottom);
        bottom->addStretch(1);
        m_above = new CustomHoverContainer(new SampleCard(QStringLiteral("Tip above"), 0xFF0A111B, 110, 32),
                                           [] { return hoverTipContent(QStringLiteral("Not enough room below"), QStringLiteral("So the box opens above, arrow down.")); });
        bottom->addWidget(m_above, 0, Qt::AlignBottom);
        col->addLayout(bottom);
    }
protected:
    bool event(QEvent* e) override {
        // The zero timer runs freeze() after the current event is done, so that the tips open over
        // widgets which have been shown and laid out. The flag is set before the timer fires, so a
        // second show cannot queue another run, and passing this as context drops the call if the
        // page is destroyed first.
        if (e->type() == QEvent::Show && !m_frozen) {
            m_frozen = true;
            QTimer::singleShot(0, this, [this] { freeze(); });
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), c(AppPalette::scaffold));
    }
private:
    void freeze() {
        // 160 ms into the 320 ms travel; the items' own sweeps are as far as 160 ms takes them:
        // the item left has finished its 120 ms, the destination is 160 of its 180 ms in.
        m_chips->setSelectedIndex(3);
        // Half of the travel. The sweeps and the relay are frozen by a fraction from 0 to 1, not
        // by a time.
        m_chips->relay()->freezeAt(160.0 / 320.0);
        m_chips->chips()[0]->sweep()->freezeAt(0.0);
        // About 0.89 of the way. The decimals matter: dividing 160 by 180 as whole numbers would
        // give 0 and freeze the chip empty.
        m_chips->chips()[3]->sweep()->freezeAt(160.0 / 180.0);
        m_swap->setContent(new SampleCard(QStringLiteral("Scorecard view"), 0xFF1A2A44, 220, 56), QStringLiteral("scorecard"));
        // This one takes milliseconds, unlike the calls above. The new content carries a different
        // key from the "debrief" set in the constructor, and that earlier content is what it is
        // fading over from.
        m_swap->freezeAt(170);
        // Opens the tip directly, as no pointer rests on the card while the page is being drawn.
        m_below->showTipNow();
        m_above->showTipNow();
        m_scroll->indicator()->evaluate();
        // Comes after evaluate(), which decides whether the button shows; settling first would end
        // the old state and leave the new one still in transition.
        m_scroll->indicator()->settle();
    }
    SweepChipGroup* m_chips;
    SwapContent* m_swap;
    CustomHoverContainer* m_below;
    CustomHoverContainer* m_above;
    ScrollDemo* m_scroll;
    // Set at the first show and not cleared, so hiding the page and showing it again does not run
    // the transitions a second time.
    bool m_frozen = false;
};
}  // namespace

// The page comes without a parent, so the caller owns it. It has to be shown to reach its frozen
// state; before that it is still as the constructor left it.
QWidget* makeKitMotionPage() { return new MotionPage; }
