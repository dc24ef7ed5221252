/*
 * Builds the small painted and composed widgets of the analysis views. The painted ones measure
 * their text in sizeHint with the style that paintEvent draws with, reading the scale afresh from
 * UiMetrics; the composed ones stack these and KitText in box layouts whose spacing is rescaled by
 * pgaSpacingFollowsScale. Sizes are design pixels until multiplied by the scale, and text hints
 * are rounded up so that the last fraction of a pixel is not lost. Upper-casing is done in the
 * constructors, so measuring and painting see the same string.
 */
#include "presentation/widgets/pga/pga_atoms.h"

#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QPainter>
#include <cmath>

using namespace pga_colour;

namespace {
// Rajdhani 10 fixed, 600, tracking 0.8, line height 1.3: captions and proof-stat words.
TextStyle smallCaps(double zoom, QColor colour) { return pgaDisplayText(10 * zoom, 600, 0.8 * zoom, 1.3, colour); }

}  // namespace

// The lambda keeps the raw layout pointer, so the layout has to outlive the watch; the callers
// here pass a layout installed on the owner itself. Spacing and margins are rounded one by one:
// margins of 14 and 11 at zoom 1.25 become 18 and 14.
void pgaSpacingFollowsScale(QWidget* owner, QBoxLayout* layout, double spacing, QMarginsF margins) {
    watchUiScale(owner, [layout, spacing, margins](const UiMetrics& m) {
        layout->setSpacing(qRound(spacing * m.zoom));
        layout->setContentsMargins(qRound(margins.left() * m.zoom), qRound(margins.top() * m.zoom), qRound(margins.right() * m.zoom),
                                   qRound(margins.bottom() * m.zoom));
    });
}

PgaV3Label::PgaV3Label(const QString& text, QWidget* parent)
    : KitText(text.toUpper(), KitText::scaled(capsLabelStyle), [] {
          KitTextOptions o;
          o.maxLines = 2;
          return o;
      }(), parent) {
    setObjectName(QStringLiteral("pga-label"));
}

PgaRunsLine::PgaRunsLine(std::vector<Run> runs, QWidget* parent) : QWidget(parent), m_runs(std::move(runs)) {
    setObjectName(QStringLiteral("pga-runs-line"));
    kit_a11y::setPaintedText(this, plainText());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString PgaRunsLine::plainText() const {
    QString out;
    for (const Run& r : m_runs) out += r.first;
    return out;
}

// The widths add up and the tallest line height wins, so runs of different styles share one box.
// Without runs both are 0.
QSizeF PgaRunsLine::naturalSize() const {
    const UiMetrics m = UiMetrics::of(this);
    double w = 0, h = 0;
    for (const Run& r : m_runs) {
        const TextStyle s = r.second(m);
        w += kitTextWidth(r.first, s);
        h = std::max(h, s.lineHeightPx());
    }
    return QSizeF(w, h);
}

QSize PgaRunsLine::sizeHint() const {
    const QSizeF s = naturalSize();
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

// A repaint is enough: the size hints come from naturalSize() and do not depend on the flag.
void PgaRunsLine::setScaleToFit(bool on) {
    if (m_scaleToFit == on) return;
    m_scaleToFit = on;
    update();
}

double PgaRunsLine::fitScale() const {
    const double natural = naturalSize().width();
    // A line of no width returns here, which also keeps the division below from dividing by zero.
    // The scale never exceeds 1: runs 200 wide give 0.75 in a box of 150 and stay at 1 in a box of
    // 300.
    if (!m_scaleToFit || natural <= 0.0 || width() >= natural) return 1.0;
    return std::max(0.0, width() / natural);
}

void PgaRunsLine::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setClipRect(rect());
    double boxH = height();
    // Runs of 200 by 20 in a box of 150 by 20 give k = 0.75 and a drawn size of 150 by 15, so the
    // origin moves to (0, 2.5). Translating before scaling keeps that offset in widget pixels,
    // while the loop below goes on in unscaled units.
    if (const double k = fitScale(); k < 1.0) {
        const QSizeF drawn = drawnSize();
        p.translate((width() - drawn.width()) / 2.0, (height() - drawn.height()) / 2.0);
        p.scale(k, k);
        // Under the painter's scale the runs need their unscaled height; the widget's own height
        // would be multiplied by k as well.
        boxH = naturalSize().height();
    }
    double x = 0;
    for (const Run& r : m_runs) {
        const TextStyle s = r.second(m);
        const double w = kitTextWidth(r.first, s);
        // The extra pixel is slack for the text alone; x advances by the bare width so that
        // neighbouring runs stay flush.
        drawKitText(p, QRectF(x, 0, w + 1, boxH), r.first, s, pgaOneLine());
        x += w;
    }
}

PgaV3Pill::PgaV3Pill(const QString& label, PgaV3PillVariant variant, QWidget* parent)
    : QWidget(parent), m_text(label.toUpper()), m_variant(variant) {
    setObjectName(QStringLiteral("pga-pill"));
    kit_a11y::setPaintedText(this, m_text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

TextStyle PgaV3Pill::style() const {
    const double ts = UiMetrics::of(this).textScale();
    return pgaDisplayText(10 * ts, 600, 0.8 * ts, 1.3, pillTextColour(m_variant));
}

// The 16 of width are the 8 on each side that paintEvent insets, so the two have to change
// together. The padding follows the zoom, while the text follows textScale().
QSize PgaV3Pill::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    const TextStyle s = style();
    return QSize(int(std::ceil(kitTextWidth(m_text, s) + 16 * z)), int(std::ceil(s.lineHeightPx() + 6 * z)));
}

void PgaV3Pill::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    pgaStrokeBox(p, rect(), z, pillBorderColour(m_variant), std::nullopt);
    drawKitText(p, QRectF(rect()).adjusted(8 * z, 0, -8 * z, 0), m_text, style(), pgaOneLine(Qt::AlignCenter));
}

// An empty label falls back to the letter of the result. A given label is kept as it is, without
// the upper-casing that the pill applies.
PgaV3ResultTag::PgaV3ResultTag(bool won, const QString& label, QWidget* parent)
    : QWidget(parent), m_won(won), m_text(label.isEmpty() ? QString(won ? QStringLiteral("W") : QStringLiteral("L")) : label) {
    setObjectName(QStringLiteral("pga-result-tag"));
    kit_a11y::setPaintedText(this, m_text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor PgaV3ResultTag::colour() const { return c(m_won ? good : bad); }

TextStyle PgaV3ResultTag::style() const {
    const double z = UiMetrics::of(this).zoom;
    return pgaDisplayText(10 * z, 700, 0.66 * z, 1.3, colour());
}

QSize PgaV3ResultTag::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    const TextStyle s = style();
    // The floor of 22 gives single letters a common width: at zoom 1 a text 7 wide yields max(22,
    // 19) = 22, and one 30 wide yields 42.
    const double w = std::max(22 * z, kitTextWidth(m_text, s) + 12 * z);
    return QSize(int(std::ceil(w)), int(std::ceil(s.lineHeightPx() + 4 * z)));
}

void PgaV3ResultTag::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    pgaStrokeBox(p, rect(), z, colour(), std::nullopt);
    drawKitText(p, rect(), m_text, style(), pgaOneLine(Qt::AlignCenter));
}

// A null child leaves a bare padded card. Otherwise addWidget makes the card the child's parent,
// so the child is deleted with the card.
PgaV3Card::PgaV3Card(QWidget* child, double padding, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pga-card"));
    auto* l = new QVBoxLayout(this);
    if (child) l->addWidget(child);
    pgaSpacingFollowsScale(this, l, 0, QMarginsF(padding, padding, padding, padding));
}

void PgaV3Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    pgaStrokeBox(p, rect(), UiMetrics::of(this).zoom, c(hairline), c(card));
}

PgaV3DeltaBadge::PgaV3DeltaBadge(const QString& text, PgaV3Tone tone, QWidget* parent) : QWidget(parent), m_text(text), m_tone(tone) {
    setObjectName(QStringLiteral("pga-delta-badge"));
    kit_a11y::setPaintedText(this, m_text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor PgaV3DeltaBadge::fillFor(PgaV3Tone tone) { return ScoreDeltaTag::toneOverCard(toneColour(tone)); }

TextStyle PgaV3DeltaBadge::style() const { return monoStyle(UiMetrics::of(this).textScale(), 11, toneColour(m_tone)); }

// Measures with the same two-line limit as paintEvent and adds the insets used there, 6 on each
// side and 1 above and below. A text of 30 by 14 at zoom 1 asks for 43 by 16, slack pixel
// included.
QSize PgaV3DeltaBadge::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    KitTextOptions o;
    o.maxLines = 2;
    const KitTextLayout l = layoutKitText(m_text, style(), o, 0);
    // A pixel of slack: a line painted into exactly its own width would wrap.
    return QSize(int(std::ceil(l.width + 1 + 12 * z)), int(std::ceil(l.height + 2 * z)));
}

void PgaV3DeltaBadge::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    pgaStrokeBox(p, rect(), z, toneColour(m_tone), fillFor(m_tone));
    KitTextOptions o;
    o.maxLines = 2;
    o.alignment = Qt::AlignCenter;
    drawKitText(p, QRectF(rect()).adjusted(6 * z, z, -6 * z, -z), m_text, style(), o);
}

PgaEdgeBar::PgaEdgeBar(QColor colour, const QString& key, QWidget* parent) : QWidget(parent), m_colour(colour) {
    setObjectName(key);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // One pixel is the least, because below a zoom of 0.25 the rounding would give 0 and the bar
    // would vanish. sizeHint() repeats the formula and has to stay in step.
    watchUiScale(this, [this](const UiMetrics& m) { setFixedWidth(std::max(1, qRound(2 * m.zoom))); });
}

QSize PgaEdgeBar::sizeHint() const { return QSize(std::max(1, qRound(2 * UiMetrics::of(this).zoom)), 0); }

void PgaEdgeBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_colour);
    const double z = UiMetrics::of(this).zoom;
    // The radius stops at half the bar's width: at zoom 1 a bar 2 wide gets radius 1 instead of 2.
    p.drawRoundedRect(rect(), std::min(2 * z, width() / 2.0), std::min(2 * z, width() / 2.0));
}

PgaVerdictRow::PgaVerdictRow(PgaVerdictKind kind, const QString& body, const QString& eyebrow, const QString& tag, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pga-verdict-row"));
    auto* row = new QHBoxLayout(this);
    row->addWidget(new PgaEdgeBar(verdictColour(kind), QStringLiteral("pga-verdict-edge"), this));
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    row->addLayout(column, 1);
    pgaSpacingFollowsScale(this, row, 12);
    // The caption exists only when there is an eyebrow or a tag. With neither, m_caption stays
    // null and the body stands alone in the column.
    if (!eyebrow.isEmpty() || !tag.isEmpty()) {
        const auto caps = [](QColor colour) { return [colour](const UiMetrics& m) { return smallCaps(m.zoom, colour); }; };
        std::vector<PgaRunsLine::Run> runs;
        if (!eyebrow.isEmpty()) runs.emplace_back(eyebrow.toUpper(), caps(c(label)));
        // The separator is a run of its own, added only between two parts, so a lone eyebrow or
        // tag carries no stray spaces, in captionText() either.
        if (!eyebrow.isEmpty() && !tag.isEmpty()) runs.emplace_back(QStringLiteral("   "), caps(c(label)));
        if (!tag.isEmpty()) runs.emplace_back(tag.toUpper(), caps(c(muted)));
        m_caption = new PgaRunsLine(std::move(runs), this);
        column->addWidget(m_caption);
        // The column's own spacing is 0, so this fixed-height widget makes the gap of 4 above the
        // body, and it exists only along with the caption.
        auto* gap = new QWidget(this);
        watchUiScale(gap, [gap](const UiMetrics& m) { gap->setFixedHeight(qRound(4 * m.zoom)); });
        column->addWidget(gap);
    }
    auto* text = new KitText(body, KitText::fixed(pgaBodyText(13, 600, 19.0 / 13.0, c(value))), {}, this);
    text->setObjectName(QStringLiteral("pga-verdict-body"));
    column->addWidget(text);
}

QString PgaVerdictRow::captionText() const { return m_caption ? m_caption->plainText() : QString(); }

PgaV3InfoBox::PgaV3InfoBox(const QString& title, const QString& body, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pga-info-box"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(new PgaV3Label(title, this));
    auto* text = new KitText(body, [](const UiMetrics& m) { return pgaBodyText(12 * m.textScale(), 400, 1.55, c(label)); }, {}, this);
    text->setObjectName(QStringLiteral("pga-info-body"));
    l->addWidget(text);
    // The stretch takes up spare height, so title and body stay at the top when the box is taller
    // than its text.
    l->addStretch(1);
    pgaSpacingFollowsScale(this, l, 6, QMarginsF(14, 11, 14, 11));
}

void PgaV3InfoBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    pgaStrokeBox(p, rect(), UiMetrics::of(this).zoom, c(hairline), c(card));
}

PgaV3Divider::PgaV3Divider(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pga-divider"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Below a zoom of 0.5 the rounding would give 0, so one pixel is kept as the minimum.
    watchUiScale(this, [this](const UiMetrics& m) { setFixedWidth(std::max(1, qRound(m.zoom))); });
}

QSize PgaV3Divider::sizeHint() const { return QSize(std::max(1, qRound(UiMetrics::of(this).zoom)), 0); }

void PgaV3Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), c(hairline));
}

PgaWrapPair::PgaWrapPair(const QString& first, const QString& second, QWidget* parent)
    : QWidget(parent), m_first(first.toUpper()), m_second(second.toUpper()) {
    setObjectName(QStringLiteral("pga-wrap-pair"));
    kit_a11y::setPaintedText(this, m_second.isEmpty() ? m_first : m_first + QLatin1Char(' ') + m_second);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height depends on the width, as hasHeightForWidth() also reports, because the second
    // text may move to lines of its own.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

TextStyle PgaWrapPair::style(bool first) const { return smallCaps(UiMetrics::of(this).zoom, c(first ? label : muted)); }

// heightForWidth() and paintEvent() both decide through this test, so the height reserved matches
// what is drawn. At zoom 1, texts 40 and 60 wide fit from a width of 110 on and wrap at 109.
bool PgaWrapPair::oneRun(double width) const {
    const double z = UiMetrics::of(this).zoom;
    return kitTextWidth(m_first, style(true)) + 10 * z + kitTextWidth(m_second, style(false)) <= width;
}

int PgaWrapPair::heightForWidth(int w) const {
    const double z = UiMetrics::of(this).zoom;
    const double line = style(true).lineHeightPx();
    if (oneRun(w)) return int(std::ceil(line));
    // The second text gets the full width and may itself take several lines: a first line of 13
    // and a second text 26 high give 13 + 4 + 26 = 43 at zoom 1.
    const KitTextLayout second = layoutKitText(m_second, style(false), {}, w);
    return int(std::ceil(line + 4 * z + second.height));
}

QSize PgaWrapPair::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    const double w = kitTextWidth(m_first, style(true)) + 10 * z + kitTextWidth(m_second, style(false));
    return QSize(int(std::ceil(w)), int(std::ceil(style(true).lineHeightPx())));
}

// The first text is not wrapped, so its width is the floor; the second can move below it and adds
// nothing here.
QSize PgaWrapPair::minimumSizeHint() const { return QSize(int(std::ceil(kitTextWidth(m_first, style(true)))), sizeHint().height()); }

void PgaWrapPair::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    const TextStyle a = style(true), b = style(false);
    const double fw = kitTextWidth(m_first, a);
    drawKitText(p, QRectF(0, 0, fw + 1, a.lineHeightPx()), m_first, a, pgaOneLine());
    if (oneRun(width())) {
        drawKitText(p, QRectF(fw + 10 * z, 0, width() - fw - 10 * z, b.lineHeightPx()), m_second, b, pgaOneLine());
    } else {
        drawKitText(p, QRectF(0, a.lineHeightPx() + 4 * z, width(), height()), m_second, b);
    }
}

PgaV3ProofStat::PgaV3ProofStat(const QString& kind, const QString& name, const QString& value, bool isGood, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pga-proof-stat"));
    auto* row = new QHBoxLayout(this);
    row->addWidget(new PgaEdgeBar(toneFor(isGood), QStringLiteral("pga-proof-edge"), this));
    auto* column = new QVBoxLayout;
    row->addLayout(column, 1);
    pgaSpacingFollowsScale(this, row, 12);
    // The column is nested in the row, and the call above rescales only the row's own spacing, so
    // the gap of 4 between the name line and the value needs this watcher.
    watchUiScale(this, [column](const UiMetrics& m) { column->setSpacing(qRound(4 * m.zoom)); });
    column->addWidget(new PgaWrapPair(kind, name, this));
    const QColor tone = toneFor(isGood);
    auto* v = new KitText(value, [tone](const UiMetrics& m) { return statNumberStyle(m.textScale(), 23, tone); }, {}, this);
    v->setObjectName(QStringLiteral("pga-proof-value"));
    column->addWidget(v);
}

QColor PgaV3ProofStat::toneFor(bool isGood) { return c(isGood ? good : bad); }
