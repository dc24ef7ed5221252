/*
 * Turns titles, values and verdicts into scorecard widgets whose content is fixed by the
 * constructor and has no setter. Composite cards and rows create their texts first, then hand
 * them, with gaps in layout pixels, to scStack or to a box layout whose spacing follows the scale.
 * The pill, the level chip and the bars have no layout of their own and read the current zoom
 * whenever they measure, place or paint. In the pill and the chip, sizeHint and paintEvent repeat
 * the same paddings, so the two have to be changed together.
 */
#include "presentation/widgets/pga/scorecard/sc_atoms.h"

#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/pga/pga_format.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "presentation/widgets/pga/phase/phase_kit.h"
#include "presentation/widgets/pga/scorecard/sc_layout.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

using namespace pga_colour;

namespace {
constexpr unsigned kSurface = 0xFF070D16;

TextStyle noteStyle(const UiMetrics& m) { return pgaBodyText(11 * m.textScale(), 400, 16.0 / 11.0, c(label)); }

KitText* noteText(const QString& text, QWidget* parent) {
    auto* t = new KitText(text, noteStyle, {}, parent);
    t->setObjectName(QStringLiteral("sc-note"));
    return t;
}

// Where the first line's baseline stands below the top of a KitText line box.
double baselineOf(const TextStyle& s) {
    const QFontMetricsF fm(s.font());
    // The spare height of the line box is split evenly above and below the glyphs. With a line
    // height of 20, ascent 11 and descent 4 the baseline is (20 - 15) / 2 + 11 = 13.5; a line
    // height below ascent plus descent makes the first term negative and moves the baseline up.
    return (std::max(s.lineHeightPx(), 1.0) - (fm.ascent() + fm.descent())) / 2.0 + fm.ascent();
}

void paintSurface(QWidget* w) {
    QPainter p(w);
    scPaintBox(p, w->rect(), UiMetrics::of(w).zoom, c(hairline), c(kSurface));
}

// Two one-line texts side by side `gap` apart, standing on one alphabetic baseline; the second
// gives way when the row is short of room.
class BaselinePair : public QWidget {
public:
    BaselinePair(KitText* first, KitText* second, double gap, QWidget* parent) : QWidget(parent), m_first(first), m_second(second), m_gap(gap) {
        // The texts are taken over because geometryFor's rectangles are in this widget's
        // coordinates. This has to happen before they are shown, as setParent hides a visible
        // widget.
        first->setParent(this);
        second->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const Geo g = geometryFor(0);
        return QSize(g.second.right() + 1, g.height);
    }
    // The first text alone sets the minimum width, so a layout may narrow the row until the second
    // has no width left.
    QSize minimumSizeHint() const override { return QSize(m_first->sizeHint().width(), geometryFor(0).height); }

protected:
    void resizeEvent(QResizeEvent*) override {
        const Geo g = geometryFor(width());
        m_first->setGeometry(g.first);
        m_second->setGeometry(g.second);
    }

private:
    struct Geo {
        QRect first, second;
        int height = 0;
    };
    // Places both texts for a row of width w, or at their natural widths when w is 0. The text
    // with the smaller baseline is pushed down to the deeper one: baselines of 20 and 12 give tops
    // of 0 and 8.
    Geo geometryFor(int w) const {
        const double z = UiMetrics::of(this).zoom;
        const TextStyle a = m_first->currentStyle(), b = m_second->currentStyle();
        const double ba = baselineOf(a), bb = baselineOf(b);
        const double base = std::max(ba, bb);
        const QSize sa = m_first->sizeHint(), sb = m_second->sizeHint();
        const int x2 = sa.width() + qRound(m_gap * z);
        // With the first text 40 wide, a gap of 8 and a row of 70, the second starts at 48 and
        // gets 22 even if it asks for 30. The outer max stops the width going negative when the
        // row ends before x2.
        const int w2 = w > 0 ? std::max(0, std::min(sb.width(), w - x2)) : sb.width();
        Geo g;
        g.first = QRect(0, int(std::lround(base - ba)), sa.width(), sa.height());
        g.second = QRect(x2, int(std::lround(base - bb)), w2, sb.height());
        g.height = std::max(g.first.bottom(), g.second.bottom()) + 1;
        return g;
    }
    KitText* m_first;
    KitText* m_second;
    double m_gap;
};

// A box of one colour (the stat bar's fill and its benchmark mark).
class Swatch : public QWidget {
public:
    Swatch(QColor colour, double radius, QWidget* parent) : QWidget(parent), m_colour(colour), m_radius(radius) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (width() <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        // The radius is held to half of the shorter side: at zoom 1 a fill 3 px wide gets 1.5
        // instead of 2.
        const double r = std::min({m_radius * UiMetrics::of(this).zoom, width() / 2.0, height() / 2.0});
        p.drawRoundedRect(QRectF(rect()), r, r);
    }

private:
    QColor m_colour;
    double m_radius;
};
}  // namespace

QWidget* scColumn(const std::vector<QWidget*>& children, double gap, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("sc-column"));
    auto* l = new QVBoxLayout(w);
    for (QWidget* child : children) l->addWidget(child);
    // The spacer takes spare height ahead of children that don't ask to expand, which keeps them
    // at the top.
    l->addStretch(0);
    pgaSpacingFollowsScale(w, l, gap);
    return w;
}

// Title row

ScTitleRow::ScTitleRow(const QString& title, const std::optional<QString>& info, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sc-title-row"));
    KitTextOptions o;
    o.maxLines = 2;
    m_title = new KitText(title.toUpper(), KitText::scaled(capsLabelStyle), o, this);
    m_title->setObjectName(QStringLiteral("sc-title"));
    auto* l = new QHBoxLayout(this);
    l->addWidget(m_title, 0, Qt::AlignVCenter);
    if (info && !info->isEmpty()) {
        m_tip = new ScInfoTip(*info, this);
        l->addWidget(m_tip, 0, Qt::AlignVCenter);
    }
    // Spare width goes behind the tip, so the tip stays next to the title and not at the far edge.
    l->addStretch(1);
    pgaSpacingFollowsScale(this, l, 6);
}

QString ScTitleRow::shownTitle() const { return m_title->text(); }

// Card

ScCard::ScCard(const QString& title, const std::optional<QString>& info, QWidget* child, QWidget* parent)
    : QWidget(parent), m_titleRow(new ScTitleRow(title, info, this)), m_child(child) {
    setObjectName(QStringLiteral("sc-card"));
    std::vector<ScStackItem> items{{m_titleRow}};
    if (child) items.push_back({child, 12});
    auto* l = scStack(this, items, QMarginsF(16, 14, 16, 16));
    // When the card is made taller than its content, as in an equal-height grid row, the extra
    // height ends up below the child.
    l->addStretch(1);
}

void ScCard::paintEvent(QPaintEvent*) { paintSurface(this); }

// Stat bar

ScStatBar::ScStatBar(double fraction, QColor colour, QWidget* parent)
    : QWidget(parent), m_fraction(std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0)) {
    // The initialiser above maps NaN to 0 before the clamp, since std::clamp hands NaN back and
    // resizeEvent would then have no usable width to round.
    setObjectName(QStringLiteral("sc-stat-bar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_fill = new Swatch(colour, 2, this);
    m_fill->setObjectName(QStringLiteral("sc-stat-fill"));
    // Made after the fill so that it is stacked above it; in the other order a long fill would
    // cover the mark.
    m_mark = new Swatch(c(hairline), 0, this);
    m_mark->setObjectName(QStringLiteral("sc-stat-mark"));
    watchUiScale(this, [this](const UiMetrics& m) { setFixedHeight(std::max(1, qRound(6 * m.zoom))); });
}

QSize ScStatBar::sizeHint() const { return QSize(qRound(40 * UiMetrics::of(this).zoom), std::max(1, qRound(6 * UiMetrics::of(this).zoom))); }

void ScStatBar::resizeEvent(QResizeEvent*) {
    m_fill->setGeometry(0, 0, int(std::lround(m_fraction * width())), height());
    const int markW = std::max(1, qRound(UiMetrics::of(this).zoom));
    // At width 200 and zoom 2 the mark is 2 wide and starts at 98, so its right edge is at 100,
    // just where a fill of fraction 0.5 ends.
    m_mark->setGeometry(width() / 2 - markW, 0, markW, height());
}

// Paints the track alone; the fill and the mark are child widgets, which Qt paints on top of their
// parent.
void ScStatBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c(hairline));
    const double r = std::min(2 * UiMetrics::of(this).zoom, height() / 2.0);
    p.drawRoundedRect(QRectF(rect()), r, r);
}

// Stat card

double ScStatCard::fillFraction(double value, double benchmark, bool higherIsBetter) { return benchFill(value, benchmark, higherIsBetter); }

ScStatCard::ScStatCard(const ScStatCardDesc& desc, QWidget* parent) : QWidget(parent), m_desc(desc) {
    setObjectName(QStringLiteral("sc-stat-card"));
    m_titleRow = new ScTitleRow(desc.title, desc.info, this);

    // The local variable value hides the colour of the same name from its own declaration on, so
    // the lambda has to write pga_colour::value.
    auto* value = new KitText(scStatNumber(desc.value), KitText::scaled([](double ts) { return statNumberStyle(ts, 23, c(pga_colour::value)); }),
                              KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop), this);
    value->setObjectName(QStringLiteral("sc-stat-value"));
    auto* bench = new KitText(QStringLiteral("vs ") + scStatNumber(desc.benchmark),
                              KitText::scaled([](double ts) { return monoStyle(ts, 11, c(label)); }), KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop), this);
    bench->setObjectName(QStringLiteral("sc-stat-bench"));
    auto* valueRow = new BaselinePair(value, bench, 8, this);

    // Made without a parent because scStack adds it as a nested layout, which attaches it to the
    // card.
    auto* bl = new QHBoxLayout;
    m_bar = new ScStatBar(fillFraction(desc.value, desc.benchmark, desc.higherIsBetter), toneFillColour(desc.tone), this);
    bl->addWidget(m_bar, 1, Qt::AlignVCenter);
    const QColor deltaColour = toneColour(desc.tone);
    auto* delta = new KitText(scStatDelta(desc.value, desc.benchmark),
                              KitText::scaled([deltaColour](double ts) { return monoStyle(ts, 11, deltaColour); }), KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop), this);
    delta->setObjectName(QStringLiteral("sc-stat-delta"));
    bl->addWidget(delta, 0, Qt::AlignVCenter);
    pgaSpacingFollowsScale(this, bl, 8);

    std::vector<ScStackItem> items{{m_titleRow}, {valueRow, 8}, {nullptr, 10, bl}};
    // An empty note adds no item, so its gap of 8 is left out as well.
    if (!desc.note.isEmpty()) items.push_back({noteText(desc.note, this), 8});
    auto* l = scStack(this, items, QMarginsF(16, 14, 16, 16));
    l->addStretch(1);
}

void ScStatCard::paintEvent(QPaintEvent*) { paintSurface(this); }

// Verdict pill and bar

ScVerdictPill::ScVerdictPill(const ScVerdict& verdict, QWidget* parent)
    : QWidget(parent), m_text(verdict.label.toUpper()), m_colour(scVerdictColour(verdict.tone)) {
    setObjectName(QStringLiteral("sc-verdict-pill"));
    kit_a11y::setPaintedText(this, m_text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Computed anew on each call because the text scale can change; sizeHint and paintEvent both use
// it, so the text is measured in the style it is drawn in.
TextStyle ScVerdictPill::style() const {
    const double ts = UiMetrics::of(this).textScale();
    return pgaDisplayText(10 * ts, 700, 0.88 * ts, 1.3, m_colour);
}

QSize ScVerdictPill::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    const TextStyle s = style();
    // Six layout pixels on each side, matching the inset in paintEvent, plus one spare pixel: at
    // zoom 1 a text 40 wide gives 53. The height adds 4 to the line, so 13 becomes 17.
    return QSize(int(std::ceil(kitTextWidth(m_text, s) + 12 * z + 1)), int(std::ceil(s.lineHeightPx() + 4 * z)));
}

void ScVerdictPill::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    pgaStrokeBox(p, rect(), z, m_colour, std::nullopt);
    drawKitText(p, QRectF(rect()).adjusted(6 * z, 0, -6 * z, 0), m_text, style(), pgaOneLine(Qt::AlignCenter));
}

ScVerdictBar::ScVerdictBar(double fill, QColor colour, QWidget* parent) : QWidget(parent), m_fill(fill), m_colour(colour) {
    setObjectName(QStringLiteral("sc-verdict-bar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    watchUiScale(this, [this](const UiMetrics& m) { setFixedHeight(std::max(1, qRound(5 * m.zoom))); });
}

// Takes a percentage, while ScStatBar takes 0..1: 37.5 gives 0.375 and 150 gives 1. NaN is caught
// first, as it would pass through the clamp unchanged.
double ScVerdictBar::fraction(double fill) {
    if (std::isnan(fill)) return 0.0;
    return std::clamp(fill, 0.0, 100.0) / 100.0;
}

QSize ScVerdictBar::sizeHint() const { return QSize(qRound(40 * UiMetrics::of(this).zoom), std::max(1, qRound(5 * UiMetrics::of(this).zoom))); }

void ScVerdictBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = std::min(2 * UiMetrics::of(this).zoom, height() / 2.0);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), r, r);
    // The clip rounds track and fill together, so the fill can be a plain rectangle even when it
    // is narrower than the radius. It has to be set before both fills.
    p.setClipPath(clip);
    p.fillRect(rect(), c(hairline));
    p.fillRect(QRectF(0, 0, filledWidth(), height()), m_colour);
}

// Key-value row

ScKv::ScKv(const ScKvDesc& desc, QWidget* parent) : QWidget(parent), m_desc(desc) {
    setObjectName(QStringLiteral("sc-kv"));
    // Shared by the value text and the bar. An absent verdict is passed on too, so scVerdictColour
    // has to supply a colour for a row without one.
    const QColor colour = scVerdictColour(desc.verdict);

    std::vector<QWidget*> labelItems;
    // The label, the tip and the pill are made without a parent, as ScWrap takes them over in its
    // constructor.
    auto* labelText = new KitText(desc.label, [](const UiMetrics& m) { return pgaBodyText(11 * m.textScale(), 400, 16.0 / 11.0, c(label)); }, {});
    labelText->setObjectName(QStringLiteral("sc-kv-label"));
    labelItems.push_back(labelText);
    if (desc.info && !desc.info->isEmpty()) {
        m_tip = new ScInfoTip(*desc.info);
        labelItems.push_back(m_tip);
    }
    if (desc.verdict) {
        m_pill = new ScVerdictPill(*desc.verdict);
        labelItems.push_back(m_pill);
    }
    auto* tl = new QHBoxLayout;
    auto* wrap = new ScWrap(std::move(labelItems), 8, 4, this);
    // The stretch gives the labels all the width left of the value; when they don't fit there side
    // by side, ScWrap moves the later ones to a further run.
    tl->addWidget(wrap, 1, Qt::AlignVCenter);
    std::vector<PhaseRunsLine::Run> runs{{desc.value, [colour](const UiMetrics& m) { return rajdhani17Tabular(m.textScale(), colour); }}};
    if (desc.suffix) {
        const auto mono = [](const UiMetrics& m) { return monoStyle(m.textScale(), 11, c(muted)); };
        runs.push_back({QStringLiteral(" / ") + *desc.suffix, mono, 0, true});
    }
    m_value = new PhaseRunsLine(std::move(runs), this);
    m_value->setObjectName(QStringLiteral("sc-kv-value"));
    tl->addWidget(m_value, 0, Qt::AlignRight | Qt::AlignVCenter);
    pgaSpacingFollowsScale(this, tl, 10);

    std::vector<ScStackItem> items{{nullptr, 0, tl}};
    if (desc.verdict) {
        m_bar = new ScVerdictBar(desc.verdict->fill, colour, this);
        items.push_back({m_bar, 6});
    }
    const QString n = note();
    if (!n.isEmpty()) {
        m_note = noteText(n, this);
        items.push_back({m_note, 6});
    }
    scStack(this, items);
}

QString ScKv::valueLine() const { return m_value->plainText(); }
QColor ScKv::valueColour() const { return scVerdictColour(m_desc.verdict); }
QString ScKv::note() const { return scMetricNote(m_desc.metricKey.value_or(QString())); }

// Sub-heading

ScSubhead::ScSubhead(const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sc-subhead"));
    m_text = new KitText(text.toUpper(), [](const UiMetrics& m) {
        const double ts = m.textScale();
        return pgaDisplayText(10 * ts, 600, 1.4 * ts, 1.3, c(label));
    }, {}, this);
    scStack(this, {{m_text}}, QMarginsF(0, 12, 0, 8));
}

QString ScSubhead::shownText() const { return m_text->text(); }

// Level timing

ScLevelChip::ScLevelChip(const QString& key, const QString& value, QWidget* parent) : QWidget(parent), m_key(key), m_value(value) {
    setObjectName(QStringLiteral("sc-level-chip"));
    kit_a11y::setPaintedText(this, m_key + QLatin1Char(' ') + m_value);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

namespace {
TextStyle chipKeyStyle(const UiMetrics& m) { return monoStyle(m.textScale(), 10, c(value)); }
TextStyle chipValueStyle(const UiMetrics& m) { return monoStyle(m.textScale(), 10, c(value)); }
constexpr double kChipPad = 4;
}  // namespace

QSize ScLevelChip::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom;
    // The terms follow paintEvent from left to right: padding 4, square 22, gap 6, text, one spare
    // pixel, then 6. At zoom 1 that is 39 plus the text, and 30 high. The key is not measured,
    // since it is drawn inside the fixed square.
    const double w = kChipPad * z + 22 * z + 6 * z + kitTextWidth(m_value, chipValueStyle(m)) + 1 + (kChipPad + 2) * z;
    return QSize(int(std::ceil(w)), int(std::ceil((22 + 2 * kChipPad) * z)));
}

void ScLevelChip::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom;
    QPainter p(this);
    pgaStrokeBox(p, rect(), z, c(hairline), c(kSurface));
    const QRectF square(kChipPad * z, (height() - 22 * z) / 2.0, 22 * z, 22 * z);
    pgaStrokeBox(p, square, z, c(edge), std::nullopt);
    drawKitText(p, square, m_key, chipKeyStyle(m), pgaOneLine(Qt::AlignCenter));
    // QRectF::right() is the exact edge, unlike QRect::right(), so no pixel is added: at zoom 1
    // the square ends at 26 and the text starts at 32.
    const double x = square.right() + 6 * z;
    drawKitText(p, QRectF(x, 0, width() - x, height()), m_value, chipValueStyle(m), pgaOneLine());
}

ScLevelDots::ScLevelDots(const std::vector<std::pair<QString, QString>>& entries, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sc-level-dots"));
    std::vector<QWidget*> chips;
    for (const auto& [k, v] : entries) chips.push_back(new ScLevelChip(k, v));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new ScWrap(std::move(chips), 8, 8, this));
}

// The chips are children of the wrap, not of this widget; findChildren searches the whole subtree
// and so still reaches them.
QList<ScLevelChip*> ScLevelDots::chips() const { return findChildren<ScLevelChip*>(); }
