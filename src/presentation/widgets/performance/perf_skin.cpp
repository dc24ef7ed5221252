/*
 * Sizes and paints the small pieces the performance panels are built from, from tone colours,
 * spacers and headings to meters and selectable chips. Measurements come from UiMetrics when
 * needed, and widgets that pin sizes or margins renew them through watchUiScale. The chip is the
 * most involved: setChipConfig() takes a new configuration, updates child widgets, sweep and cue,
 * then refreshes look and size. Its body widget hands painting and resizing back to the chip, so
 * chip and body share one configuration. The body has to exist before the sweep, and sweep and cue
 * before the first setChipConfig().
 */
#include "presentation/widgets/performance/perf_skin.h"

#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/glow_cache.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QResizeEvent>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace PerfSkin {

using PerfColors::c;

// ---- tones ----------------------------------------------------------------------------------------

QColor perfToneColor(PerfTone tone) {
    switch (tone) {
    case PerfTone::neutral: return c(0xFF8FA6C4);
    case PerfTone::radiant: return c(0xFF44D37A);
    case PerfTone::dire: return c(0xFFFF4D4D);
    case PerfTone::warn: return c(0xFFF5C542);
    case PerfTone::signal: return c(0xFF3D8BFF);
    }
    // Reached only by a value outside the listed tones, for example one cast from an integer; it
    // then looks neutral.
    return c(0xFF8FA6C4);
}

// Neutral has a separate edge colour; the other tones use the same colour for edge and text.
QColor perfToneEdgeColor(PerfTone tone) { return tone == PerfTone::neutral ? c(0x29FFFFFF) : perfToneColor(tone); }

QString perfToneText(PerfTone tone) {
    switch (tone) {
    case PerfTone::neutral: return QStringLiteral("PerfTone.neutral");
    case PerfTone::radiant: return QStringLiteral("PerfTone.radiant");
    case PerfTone::dire: return QStringLiteral("PerfTone.dire");
    case PerfTone::warn: return QStringLiteral("PerfTone.warn");
    case PerfTone::signal: return QStringLiteral("PerfTone.signal");
    }
    // A value outside the listed tones gives a null string.
    return {};
}

// ---- gap ------------------------------------------------------------------------------------------

PerfGap::PerfGap(double size, Qt::Orientation orientation, QWidget* parent) : QWidget(parent), m_size(size), m_orientation(orientation) {
    setObjectName(QStringLiteral("perf-gap"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (orientation == Qt::Vertical) setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    else setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
}

QSize PerfGap::sizeHint() const {
    // The gap takes space along one direction only. The other dimension is 0, so a spacer never
    // widens a column or heightens a row.
    const int s = qRound(UiMetrics::of(this).logical(m_size));
    return m_orientation == Qt::Vertical ? QSize(0, s) : QSize(s, 0);
}

// ---- eyebrow and heading --------------------------------------------------------------------------

namespace {
}  // namespace

// The style is computed from the metrics passed in, with the colour captured by value, so it does
// not depend on the caller's variables staying alive.
PerfEyebrow::PerfEyebrow(const QString& text, QColor color, QWidget* parent)
    : KitText(text.toUpper(), [color](const UiMetrics& m) { return AppTheme::eyebrow11(m.textScale()).withColor(color); }, KitTextOptions::oneLine(), parent),
      m_source(text) {
    setObjectName(QStringLiteral("perf-eyebrow"));
    // Ignored lets the layout give the eyebrow the available width whatever its text needs, so a
    // long eyebrow cannot force the heading wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void PerfEyebrow::setSourceText(const QString& text) {
    // The text is kept as given because upper-casing cannot be undone: "ß" turns into "SS", for
    // instance.
    m_source = text;
    setText(text.toUpper());
}

PerfPanelHeading::PerfPanelHeading(const QString& eyebrow, const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("perf-panel-heading"));
    // Both lines take the heading's width and draw from its start; the eyebrow is cut there, not at
    // the width of the title under it.
    auto* col = bare_layouts::vbox(this);
    // Created without a parent; adding it to the heading's layout makes the heading its owner, as
    // with the gap and title below.
    m_eyebrow = new PerfEyebrow(eyebrow);
    col->addWidget(m_eyebrow);
    col->addWidget(new PerfGap(4));
    KitTextOptions o;
    o.wrap = true;
    m_title = new KitText(title, KitText::scaled(AppTheme::title19), o);
    m_title->setObjectName(QStringLiteral("perf-panel-title"));
    col->addWidget(m_title);
    // Vertically the size hint is the upper limit, so spare height in a column goes elsewhere and
    // does not open up the heading.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// ---- panel ----------------------------------------------------------------------------------------

PerfPanel::PerfPanel(QWidget* child, QMarginsF padding, QColor color, QWidget* parent)
    : QWidget(parent), m_child(child), m_padding(padding), m_color(color) {
    setObjectName(QStringLiteral("perf-panel"));
    auto* l = bare_layouts::vbox(this);
    // A null child is allowed and leaves a panel with nothing but its padding and fill.
    if (m_child) l->addWidget(m_child);
    // The callback reaches the margins through layout(), so the layout has to be installed before
    // this line. Each side is rounded separately, which keeps unequal paddings independent.
    watchUiScale(this, [this](const UiMetrics& m) {
        layout()->setContentsMargins(qRound(m.logical(m_padding.left())), qRound(m.logical(m_padding.top())),
                                     qRound(m.logical(m_padding.right())), qRound(m.logical(m_padding.bottom())));
    });
}

void PerfPanel::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    // No pen is used here, so the fill can cover the full rectangle without the half-pixel inset
    // that outlined shapes need.
    p.drawRoundedRect(rect(), 2 * z, 2 * z);
}

void PerfOutlinedCard::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c(PerfColors::outline), 1));
    p.setBrush(c(PerfColors::panel));
    // The inset centres the one-pixel pen on the outermost pixels. In a card 100 wide the line
    // runs at 0.5 and 99.5, covering pixels 0 and 99; without it, half the stroke would fall
    // outside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2 * z, 2 * z);
}

// ---- hairline, edge bar ---------------------------------------------------------------------------

PerfHairline::PerfHairline(bool vertical, QWidget* parent) : QWidget(parent), m_vertical(vertical) {
    setObjectName(QStringLiteral("perf-hairline"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (vertical) setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    else setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The thickness is one pixel at every scale, unlike the edge bar below.
QSize PerfHairline::sizeHint() const { return m_vertical ? QSize(1, 0) : QSize(0, 1); }

void PerfHairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), c(PerfColors::hairline));
}

PerfEdgeBar::PerfEdgeBar(PerfTone tone, QWidget* parent) : QWidget(parent), m_tone(tone) {
    setObjectName(QStringLiteral("perf-edge-bar"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

// The lower bound keeps the bar visible at small scales: a scaled width of 0.4 would round to 0
// and vanish.
QSize PerfEdgeBar::sizeHint() const { return QSize(std::max(1, qRound(UiMetrics::of(this).logical(2))), 0); }

void PerfEdgeBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), perfToneEdgeColor(m_tone));
}

// ---- tag ------------------------------------------------------------------------------------------

PerfTag::PerfTag(const QString& text, bool numeric, PerfTone tone, const QString& key, QWidget* parent)
    : QWidget(parent), m_text(text), m_numeric(numeric), m_tone(tone) {
    setObjectName(key.isEmpty() ? QStringLiteral("perf-tag") : key);
    // The text is painted directly, with no label widget to expose it, so the accessibility helper
    // is given the same string that is drawn.
    kit_a11y::setPaintedText(this, shownText());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString PerfTag::shownText() const { return m_numeric ? m_text : m_text.toUpper(); }

// sizeHint() and paintEvent() both take their style from here, which keeps the measured box and
// the drawn text in step. Numeric tags drop letter spacing and keep their base style's figures.
TextStyle PerfTag::textStyle(double s) const {
    TextStyle st = m_numeric ? tabularSmallStyle(s) : AppTheme::label12(s);
    st.fontSize = 10 * s;
    st.lineHeight = 1.4;
    st.letterSpacing = m_numeric ? std::nullopt : std::optional<double>(0.6 * s);
    return st.withColor(textColor());
}

QSize PerfTag::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const TextStyle s = textStyle(m.textScale());
    return QSize(qCeil(kitTextWidth(shownText(), s) + 2 * m.logical(6) + 2), qCeil(s.lineHeightPx() + 2 * m.logical(2) + 2));
}

void PerfTag::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2 * m.zoom, 2 * m.zoom);
    KitTextOptions o = KitTextOptions::oneLine(Qt::AlignCenter);
    o.overflowVisible = true;
    drawKitText(p, rect(), shownText(), textStyle(m.textScale()), o);
}

// ---- meter ----------------------------------------------------------------------------------------

namespace {
// Used for the meter's tick marks; it ignores the mouse so that pointer events go to what lies
// beneath.
class FilledBox : public QWidget {
public:
    FilledBox(QColor color, QWidget* parent) : QWidget(parent), m_color(color) { setAttribute(Qt::WA_TransparentForMouseEvents); }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), m_color);
    }
private:
    QColor m_color;
};
}  // namespace

PerfMeter::PerfMeter(PerfMeterConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(m_config.key.isEmpty() ? QStringLiteral("perf-meter") : m_config.key);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The strip exists only when there are ticks, and a null m_strip is how the sizing and placing
    // code knows there is none. One mark is made per tick in the same order, so m_marks[i] belongs
    // to ticks[i].
    if (!m_config.ticks.empty()) {
        m_strip = new QWidget(this);
        m_strip->setObjectName(QStringLiteral("perf-meter-ticks"));
        m_strip->setAttribute(Qt::WA_TransparentForMouseEvents);
        for (size_t i = 0; i < m_config.ticks.size(); ++i) {
            auto* mark = new FilledBox(m_config.tickColor, m_strip);
            mark->setObjectName(QStringLiteral("perf-meter-tick"));
            m_marks.push_back(mark);
        }
    }
    watchUiScale(this, [this](const UiMetrics&) {
        setFixedHeight(sizeHint().height());
        // Called explicitly because a new scale can change tick sizes without changing the
        // widget's own size, in which case no resize event would arrive.
        placeTicks();
    });
}

double PerfMeter::clampedValue() const {
    const double v = m_config.value;
    // NaN has to be caught first: its comparisons are false, so std::clamp would return it
    // unchanged and it would reach the fill width.
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, 0.0, 1.0);
}

double PerfMeter::tickLeft(double t, double width, double markWidth) {
    if (std::isnan(t)) t = 0.0;
    // Scaling by the width left over after the mark keeps both ends inside the strip. For width
    // 200 and a mark of 1, t = 0.5 gives 99.5 and t = 1 gives 199; a strip narrower than the mark
    // gives 0.
    t = std::clamp(t, 0.0, 1.0);
    // Alignment a = 2t - 1 puts the mark's left edge at (width - mark) * (a + 1) / 2.
    return std::max(0.0, width - markWidth) * t;
}

QSize PerfMeter::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    // The bar and the strip are each whole pixels, placed one under the other.
    const int bar = std::max(1, qRound(m.logical(m_config.height)));
    // The same rounding is repeated in placeTicks(); the two must agree, or the strip would
    // overlap the fixed height or leave a gap.
    const int strip = m_strip ? std::max(1, qRound(m.logical(m_config.tickHeight))) : 0;
    return QSize(qRound(m.logical(40)), bar + strip);
}

// Width may shrink to nothing in a tight row, but the height for bar and ticks is kept.
QSize PerfMeter::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void PerfMeter::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Ticks are positioned from the current width, so a resize has to move them.
    placeTicks();
}

void PerfMeter::placeTicks() {
    if (!m_strip) return;
    const UiMetrics m = UiMetrics::of(this);
    const int barH = std::max(1, qRound(m.logical(m_config.height)));
    const int stripH = std::max(1, qRound(m.logical(m_config.tickHeight)));
    m_strip->setGeometry(0, barH, width(), stripH);
    const int markW = std::max(1, qRound(m.logical(1)));
    for (size_t i = 0; i < m_marks.size(); ++i)
        m_marks[i]->setGeometry(qRound(tickLeft(m_config.ticks[i], width(), markW)), 0, markW, stripH);
}

void PerfMeter::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Covers just the bar's part of the widget; the strip below is painted by its own child
    // widgets.
    const QRectF bar(0, 0, width(), std::round(m.logical(m_config.height)));
    const double r = 2 * m.zoom;
    p.setPen(Qt::NoPen);
    p.setBrush(c(PerfColors::track));
    p.drawRoundedRect(bar, r, r);
    const double fill = bar.width() * clampedValue();
    if (fill > 0) {
        p.setBrush(m_config.color);
        // The corner radii shrink with a short fill, so they never exceed half its size. At radius
        // 2, a bar 200 wide with value 0.01 has a fill of 2 and a horizontal radius of 1.
        p.drawRoundedRect(QRectF(bar.left(), bar.top(), fill, bar.height()), std::min(r, fill / 2), std::min(r, bar.height() / 2));
    }
}

// ---- chip -----------------------------------------------------------------------------------------

class PerfChipBody : public QWidget {
public:
    // The chip is the body's parent and so outlives it in normal use, which is why a plain pointer
    // is enough.
    PerfChipBody(PerfChip* chip, QWidget* parent = nullptr) : QWidget(parent), m_chip(chip) {}
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        m_chip->paintBody(p, this);
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // Only the body's children are moved by this call, not the body itself, so it does not
        // trigger another resize.
        m_chip->layoutBody();
    }
private:
    PerfChip* m_chip;
};

namespace {
class PerfChipAccessible : public QAccessibleWidget {
public:
    // One of a row is chosen: a reader says "radio button, checked" for the chosen one.
    explicit PerfChipAccessible(PerfChip* chip) : QAccessibleWidget(chip, QAccessible::RadioButton), m_chip(chip) {}
    // The label and the selection are the whole announcement; the painted parts are not separate.
    int childCount() const override { return 0; }
    // Agrees with the child count of 0, so a reader looking for parts by index or by object finds
    // none.
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        // The label is used only when no accessible name is set; a name set to an empty string is
        // returned as it is.
        return t == QAccessible::Name ? m_chip->chipConfig().accessibleName.value_or(m_chip->chipConfig().label) : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // State is read from the chip's current configuration at each query, so nothing here needs
        // updating when the selection changes.
        s.checkable = true;
        s.checked = m_chip->chipConfig().selected;
        return s;
    }
private:
    PerfChip* m_chip;
};

QAccessibleInterface* perfChipAccessibleFactory(const QString&, QObject* o) {
    if (auto* chip = qobject_cast<PerfChip*>(o)) return new PerfChipAccessible(chip);
    // Returning null lets Qt go on to its other factories for objects that are not chips.
    return nullptr;
}

constexpr double kChipPadding = 12.0;
constexpr double kVerdictGap = 8.0;
constexpr double kTrailingGap = 6.0;
}  // namespace

PerfChip::PerfChip(PerfChipConfig config, QWidget* parent) : PressableTap(nullptr, {}, {}, {}, parent), m_chip(std::move(config)) {
    // The static initialiser runs once per process, when the first chip is built, so later chips
    // do not install the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(perfChipAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(m_chip.key.isEmpty() ? QStringLiteral("perf-chip") : m_chip.key);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_body = new PerfChipBody(this, this);
    m_body->setObjectName(QStringLiteral("perf-chip-body"));
    // Presses pass through the body to the chip, which handles taps and hover.
    m_body->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout()->addWidget(m_body);

    SelectSweep::Config sweep;
    sweep.selected = m_chip.selected;
    sweep.color = c(PerfColors::accent);
    sweep.direction = m_chip.direction;
    sweep.shape = CutShapeBorder(cutFor(m_chip.height));
    sweep.slot = m_chip.slot;
    m_sweep = new SelectSweep(m_body, sweep);
    m_cue = new SweepCueBuilder(m_chip.slot, [this](const SweepCue&) {
        // The glow follows the cue (withheld until the highlight arrives), so the surface is rebuilt.
        if (m_cue) applyLook();
    }, this);
    connect(states(), &WidgetStatesController::changed, this, [this](WidgetStates s) {
        const bool active = s.testFlag(WidgetState::hovered) || s.testFlag(WidgetState::pressed);
        // Hover and press count as one active state. Moving from hovered to pressed leaves
        // m_active true and causes no repaint.
        if (active == m_active) return;
        m_active = active;
        m_body->update();
    });
    watchUiScale(this, [this](const UiMetrics&) {
        setFixedSize(sizeHint());
        layoutBody();
    });
    // Passes a copy of the stored configuration, so the trailing widget compares equal and is not
    // deleted. It comes last because it uses the body, sweep and cue made above.
    setChipConfig(m_chip);
}

// Replaces the whole configuration and brings everything that depends on it into line. The chip
// takes over the trailing widget: passing the same pointer keeps it, while a different or null one
// deletes the previous widget, so callers must not use that one afterwards.
void PerfChip::setChipConfig(PerfChipConfig config) {
    QWidget* oldTrailing = m_chip.trailing;
    m_chip = std::move(config);
    if (m_chip.trailing != oldTrailing && oldTrailing) {
        // Out of sight at once: until the event loop deletes it, the replaced piece would still be
        // painted where it stood, beside its successor.
        oldTrailing->hide();
        // Deletion waits for the event loop, so a call made while the old widget is still handling
        // an event does not destroy it midway.
        oldTrailing->deleteLater();
    }
    if (m_chip.trailing) {
        m_chip.trailing->setParent(m_body);
        m_chip.trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_chip.trailing->show();
    }
    // Keeps one rule that painting relies on: the bar widget exists exactly when a verdict colour
    // is set.
    if (m_chip.verdictColor && !m_verdictBar) {
        m_verdictBar = new QWidget(m_body);
        m_verdictBar->setObjectName(QStringLiteral("perf-chip-verdict-bar"));
        m_verdictBar->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The body paints the bar; the child only marks its place for finding and hit tests.
    } else if (!m_chip.verdictColor && m_verdictBar) {
        delete m_verdictBar;
        m_verdictBar = nullptr;
    }
    // Direction and slot go in before the selection, so the sweep already has the new values when
    // the selected state changes.
    m_sweep->setDirection(m_chip.direction);
    m_sweep->setSlot(m_chip.slot);
    m_sweep->setSelected(m_chip.selected);
    m_cue->setSlot(m_chip.slot);
    m_cue->rebuild();
    setOnTap(m_chip.onTap);
    setAccessibleName(m_chip.accessibleName.value_or(m_chip.label));
    applyLook();
    // Label, verdict colour and trailing widget all affect the width, so the size is pinned again.
    // The explicit layout call covers a change that leaves the size as it was.
    setFixedSize(sizeHint());
    layoutBody();
    // Sent last, so a reader that asks for the state in response gets the new selection and name.
    kit_a11y::notifyChecked(this);
}

SweepCue PerfChip::cue() const { return m_cue ? m_cue->cue() : SweepCue{}; }

// A selected chip counts as lit whatever the cue says; an unselected one is lit only while its cue
// is.
bool PerfChip::isLit() const { return m_chip.selected || cue().lit; }

bool PerfChip::glowShown() const { return m_chip.selected && !cue().arrived; }

QColor PerfChip::focusColor() const { return c(m_chip.selected ? PerfColors::accent : PerfColors::muted); }

QColor PerfChip::labelColor() const {
    // The order sets priority: lit wins over muted, and muted over hover, so a muted chip does not
    // brighten under the pointer.
    if (isLit()) return c(PerfColors::onAccent);
    if (m_chip.muted) return c(PerfColors::eyebrow);
    if (m_active) return c(PerfColors::bright);
    return c(PerfColors::muted);
}

QColor PerfChip::borderColor() const {
    // Selection is tested before hover, so hovering over the selected chip keeps its accent
    // outline.
    if (m_chip.selected) return c(PerfColors::accent);
    if (m_active) return c(PerfColors::muted);
    return c(PerfColors::outline);
}

// Builds the surface from scratch each time, so shadows from an earlier state do not linger: a
// fresh configuration has none unless glowShown() adds them.
void PerfChip::applyLook() {
    PressableTapConfig tap;
    QColor glow = focusColor();
    glow.setAlphaF(hoverGlow());
    tap.glowColor = glow;
    tap.shape = CutShapeBorder(cutFor(m_chip.height));
    tap.borderRadius = 0;
    if (glowShown()) tap.shadows = AppTheme::glowTheme().scaleShadows({BoxShadow{c(PerfColors::glow), QPointF(0, 0), 12.0, 0.0}});
    setConfig(tap);
    if (m_body) m_body->update();
}

// The width is the sum of the pieces actually present. Unscaled, a label 40 wide with a verdict
// bar and a trailing widget 20 wide needs 24 + 40 + 10 + 26 = 100. The spacing here has to match
// layoutBody() and paintBody().
QSize PerfChip::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const TextStyle s = AppTheme::label12(m.textScale());
    double w = 2 * m.logical(kChipPadding) + kitTextWidth(m_chip.label.toUpper(), s);
    if (m_chip.verdictColor) w += m.logical(2) + m.logical(kVerdictGap);
    if (m_chip.trailing) w += m.logical(kTrailingGap) + m_chip.trailing->sizeHint().width();
    return QSize(qCeil(w), qRound(m.logical(m_chip.height)));
}

void PerfChip::layoutBody() {
    if (!m_body) return;
    const UiMetrics m = UiMetrics::of(this);
    const double h = m_body->height();
    double x = m.logical(kChipPadding);
    if (m_verdictBar) {
        const double barH = m.logical(verdictBarHeightFor(m_chip.height));
        // Centred vertically, and at least one pixel wide so it survives small scales.
        m_verdictBar->setGeometry(qRound(x), qRound((h - barH) / 2), std::max(1, qRound(m.logical(2))), qRound(barH));
        x += m.logical(2) + m.logical(kVerdictGap);
    }
    if (m_chip.trailing) {
        const QSize ts = m_chip.trailing->sizeHint();
        // Placed from the right edge inwards. In the 100-wide example from sizeHint() it starts at
        // 100 - 12 - 20 = 68, which is 6 after a label running from 22 to 62.
        m_chip.trailing->setGeometry(qRound(m_body->width() - m.logical(kChipPadding) - ts.width()), qRound((h - ts.height()) / 2), ts.width(),
                                     ts.height());
    }
}

// Paints from back to front: panel, travelling highlight, outline, verdict bar, label. The outline
// follows the highlight so the fill cannot cover the edge.
void PerfChip::paintBody(QPainter& p, QWidget* body) {
    const UiMetrics m = UiMetrics::of(body);
    const double z = m.zoom;
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = body->rect();
    const QSizeF cut = cutFor(m_chip.height) * z;
    p.fillPath(cutShapePath(r, cut), c(PerfColors::panel));
    m_sweep->paint(p, r, z);
    QPen pen(borderColor(), 1);
    // Mitred joins keep the cut corners sharp; Qt's default join would bevel them.
    pen.setJoinStyle(Qt::MiterJoin);
    p.strokePath(cutShapePath(r.adjusted(0.5, 0.5, -0.5, -0.5), cut), pen);

    // Reading the optional colour relies on the bar existing only while that colour is set, as
    // setChipConfig() arranges.
    if (m_verdictBar) p.fillRect(m_verdictBar->geometry(), isLit() ? c(PerfColors::onAccent) : *m_chip.verdictColor);

    const TextStyle base = AppTheme::label12(m.textScale());
    double x = m.logical(kChipPadding);
    if (m_verdictBar) x += m.logical(2) + m.logical(kVerdictGap);
    const QString label = m_chip.label.toUpper();
    const double textW = kitTextWidth(label, base);
    const auto draw = [&](QPainter& painter, const QColor& colour) {
        KitTextOptions o = KitTextOptions::oneLine();
        o.overflowVisible = true;
        drawKitText(painter, QRectF(x, r.top(), textW + 2, r.height()), label, base.withColor(colour), o);
    };
    if (isLit()) {
        // While the highlight travels the label reads dark over the fill and in its resting colour off it.
        const QColor off = c(m_chip.muted ? PerfColors::eyebrow : (m_active ? PerfColors::bright : PerfColors::muted));
        m_sweep->paintLabel(p, r, c(PerfColors::onAccent), off, draw);
    } else {
        draw(p, labelColor());
    }
}

}  // namespace PerfSkin
