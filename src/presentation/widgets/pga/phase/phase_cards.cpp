#include "presentation/widgets/pga/phase/phase_cards.h"

#include "ui/theme/number_formats.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_format.h"
#include "presentation/widgets/pga/pga_painters.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QPainter>
#include <algorithm>
#include <cmath>

using namespace pga_colour;

namespace {
const QMarginsF kCardPadding(16, 14, 16, 14);

PhaseBox::Look cardLook() { return {c(card), c(hairline), 1.0}; }

bool present(std::optional<double> v) { return v && std::isfinite(*v); }

KitText::StyleFn caps(double tracking, int weight = 500, unsigned colour = label) {
    return [=](const UiMetrics& m) { return phase_text::smallLabel(m, tracking, weight, c(colour)); };
}
}  // namespace

// Verdict card

PhaseVerdictCard::PhaseVerdictCard(const QString& labelText, const QString& verdict, PhaseTone tone, std::vector<PhaseVerdictStat> stats,
                                   QWidget* parent)
    : QWidget(parent), m_tone(tone), m_hasStrip(!stats.empty()) {
    setObjectName(QStringLiteral("phase-verdict-card"));
    auto* l = phaseText(labelText.toUpper(), caps(1.4), 1, this);
    auto* v = phaseText(verdict, [](const UiMetrics& m) { return phase_text::display(m, 33, 700, 0.6, c(value)); }, 1, this);
    v->setObjectName(QStringLiteral("phase-verdict-text"));
    std::vector<PhaseStackItem> items{{l}, {v, 6}};
    if (m_hasStrip) {
        auto* strip = new QWidget(this);
        strip->setObjectName(QStringLiteral("phase-verdict-strip"));
        auto* row = new QHBoxLayout(strip);
        for (const PhaseVerdictStat& s : stats) {
            auto* col = new QWidget(strip);
            col->setObjectName(QStringLiteral("phase-verdict-stat"));
            auto* value = phaseText(s.value, [](const UiMetrics& m) { return phase_text::value(m, 17); }, 2, col);
            auto* name = phaseText(s.label.toUpper(), caps(1.0), 2, col);
            phaseStack(col, {{value}, {name, 4}});
            row->addWidget(col, 0, Qt::AlignTop);
        }
        row->addStretch(1);
        pgaSpacingFollowsScale(strip, row, 22, QMarginsF(0, 10, 0, 0));
        items.push_back({strip, 10});
    }
    phaseStack(this, items, QMarginsF(18, 14, 16, 14));
}

void PhaseVerdictCard::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    pgaStrokeBox(p, rect(), z, c(hairline));
    p.setPen(Qt::NoPen);
    p.setBrush(edgeColour());
    QPainterPath edgePath;
    edgePath.addRoundedRect(QRectF(0, 0, 2 * z, height()), std::min(2 * z, 1.0 * z), std::min(2 * z, 1.0 * z));
    p.drawPath(edgePath);
    if (m_hasStrip) {
        if (auto* strip = findChild<QWidget*>(QStringLiteral("phase-verdict-strip"))) {
            p.fillRect(QRectF(strip->x(), strip->y(), strip->width(), std::max(1.0, z)), c(hairline));
        }
    }
}

// KDA card

PhaseKdaCard::PhaseKdaCard(const QString& title, std::int64_t kills, std::int64_t deaths, std::int64_t assists, QWidget* parent)
    : PhaseBox(cardLook(), parent) {
    setObjectName(QStringLiteral("phase-kda-card"));
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setSpacing(0);
    h->setContentsMargins(0, 0, 0, 0);
    const auto column = [&](std::int64_t n, unsigned colour, const char* name, const char* key) {
        auto* col = new QWidget(row);
        col->setObjectName(QString::fromLatin1(key));
        auto* num = phaseText(QString::number(n), [colour](const UiMetrics& m) { return phase_text::value(m, 23, c(colour)); }, 1, col);
        num->setObjectName(QStringLiteral("phase-kda-value"));
        phaseStack(col, {{num}, {phaseText(QString::fromLatin1(name).toUpper(), caps(1.0), 1, col), 4}});
        h->addWidget(col, 0, Qt::AlignTop);
    };
    const auto slash = [&] {
        auto* s = phaseText(QStringLiteral("/"), [](const UiMetrics& m) { return phase_text::display(m, 21, 500, 0, c(muted)); }, 1, row);
        auto* box = new QWidget(row);
        phaseStack(box, {{s}}, QMarginsF(12, 0, 12, 0));
        h->addWidget(box, 0, Qt::AlignTop);
    };
    column(kills, good, "Kills", "phase-kda-kills");
    slash();
    column(deaths, bad, "Deaths", "phase-kda-deaths");
    slash();
    column(assists, value, "Assists", "phase-kda-assists");
    h->addStretch(1);
    phaseStack(this, {{new PhaseSubHeader(title, this)}, {row, 10}}, kCardPadding)->addStretch(1);
}

// Survival card

PhaseSurvivalCard::PhaseSurvivalCard(std::int64_t deaths, std::int64_t assists, QWidget* parent)
    : PhaseBox(cardLook(), parent), m_footnote(footnote(deaths, assists)), m_flawless(deaths == 0) {
    setObjectName(QStringLiteral("phase-survival-card"));
    auto* line = new PhaseRunsLine({{QString::number(deaths), [](const UiMetrics& m) {
                                         TextStyle s = bigNumberStyle(m.textScale());
                                         s.lineHeight = 1.0;
                                         return s;
                                     }},
                                    {QStringLiteral(" deaths"), [](const UiMetrics& m) { return phase_text::display(m, 17, 600, 0, c(muted)); }}},
                                   this);
    line->setObjectName(QStringLiteral("phase-survival-line"));
    const bool flawless = m_flawless;
    auto* note = phaseText(m_footnote, caps(0, flawless ? 600 : 500, flawless ? good : label), 2, this);
    note->setObjectName(QStringLiteral("phase-survival-note"));
    phaseStack(this, {{new PhaseSubHeader(QStringLiteral("Survival & Presence"), this)}, {line, 8}, {note, 8}}, kCardPadding)->addStretch(1);
}

QString PhaseSurvivalCard::footnote(std::int64_t deaths, std::int64_t assists) {
    if (deaths == 0) return QStringLiteral("Flawless \u00B7 stayed alive when it mattered");
    return QStringLiteral("%1 assists on %2 deaths").arg(assists).arg(deaths);
}

QColor PhaseSurvivalCard::footnoteColour() const { return c(m_flawless ? good : label); }

// Progress bar

PhaseProgressBar::PhaseProgressBar(double fraction, double height, QWidget* parent)
    : QWidget(parent), m_fraction(std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0) {
    setObjectName(QStringLiteral("phase-progress-bar"));
    watchUiScale(this, [this, height](const UiMetrics& m) { setFixedHeight(std::max(1, qRound(height * m.zoom))); });
}

void PhaseProgressBar::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c(hairline));
    p.drawRoundedRect(rect(), 2 * z, 2 * z);
    if (m_fraction > 0) {
        p.setBrush(c(accent));
        p.drawRoundedRect(QRectF(0, 0, width() * m_fraction, height()), 2 * z, 2 * z);
    }
}

// Teamfight card

PhaseTfCard::PhaseTfCard(const QString& title, std::optional<double> participation, const QString& caption, QWidget* parent)
    : PhaseBox(cardLook(), parent), m_number(numberText(participation)), m_fraction(barFraction(participation)) {
    setObjectName(QStringLiteral("phase-tf-card"));
    auto* line = new PhaseRunsLine({{m_number, [](const UiMetrics& m) {
                                         TextStyle s = bigNumberStyle(m.textScale());
                                         s.lineHeight = 1.0;
                                         return s;
                                     }},
                                    {QStringLiteral("%"), [](const UiMetrics& m) { return phase_text::display(m, 17, 600, 0, c(muted)); }}},
                                   this);
    line->setObjectName(QStringLiteral("phase-tf-line"));
    auto* cap = phaseText(caption.toUpper(), caps(1.0), 2, this);
    phaseStack(this, {{new PhaseSubHeader(title, this)}, {line, 8}, {new PhaseProgressBar(m_fraction, 6, this), 8}, {cap, 8}}, kCardPadding)
        ->addStretch(1);
}

QString PhaseTfCard::numberText(std::optional<double> participation) {
    if (!present(participation)) return kEmDash;
    return QString::number(qint64(std::llround(sharePercent(*participation))));
}

double PhaseTfCard::barFraction(std::optional<double> participation) {
    return std::clamp(present(participation) ? sharePercent(*participation) : 0.0, 0.0, 100.0) / 100.0;
}

// Text tile

PhaseTextTile::PhaseTextTile(std::vector<Line> lines, QColor border, std::optional<QColor> fill, double opacity, QMarginsF padding,
                             QWidget* parent)
    : QWidget(parent), m_lines(std::move(lines)), m_border(border), m_fill(fill), m_opacity(opacity), m_padding(padding) {
    kit_a11y::setPaintedText(this, texts().join(QLatin1Char(' ')));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

QStringList PhaseTextTile::texts() const {
    QStringList out;
    for (const Line& l : m_lines) out << l.text;
    return out;
}

namespace {
KitTextOptions lineOptions(int maxLines) {
    KitTextOptions o;
    o.maxLines = maxLines;
    if (maxLines == 1) o.wrap = false;
    return o;
}
}  // namespace

int PhaseTextTile::heightForWidth(int w) const {
    const UiMetrics m = UiMetrics::of(this);
    const double inner = std::max(1.0, w - (m_padding.left() + m_padding.right()) * m.zoom);
    double h = (m_padding.top() + m_padding.bottom()) * m.zoom;
    for (const Line& l : m_lines) h += l.gapBefore * m.zoom + layoutKitText(l.text, l.style(m), lineOptions(l.maxLines), inner).height;
    return int(std::ceil(h));
}

QSize PhaseTextTile::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    double w = 0;
    for (const Line& l : m_lines) w = std::max(w, kitTextWidth(l.text, l.style(m)) + 1);
    w += (m_padding.left() + m_padding.right()) * m.zoom;
    return QSize(int(std::ceil(w)), heightForWidth(int(std::ceil(w))));
}

QSize PhaseTextTile::minimumSizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const int w = int(std::ceil((m_padding.left() + m_padding.right() + 24) * m.zoom));
    return QSize(w, heightForWidth(sizeHint().width()));
}

void PhaseTextTile::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom;
    QPainter p(this);
    p.setOpacity(m_opacity);
    pgaStrokeBox(p, rect(), z, m_border, m_fill);
    const QRectF inner = QRectF(rect()).adjusted(m_padding.left() * z, m_padding.top() * z, -m_padding.right() * z, -m_padding.bottom() * z);
    double y = inner.top();
    for (const Line& l : m_lines) {
        y += l.gapBefore * z;
        KitTextOptions o = lineOptions(l.maxLines);
        const KitTextLayout lay = drawKitText(p, QRectF(inner.left(), y, inner.width(), inner.bottom() - y + 1), l.text, l.style(m), o);
        y += lay.height;
    }
}

// Damage and healing

PhaseDmgHealCard::PhaseDmgHealCard(const QString& title, std::int64_t heroDamage, std::int64_t healing, const QString& damageLabel,
                                   const QString& healingLabel, QWidget* parent)
    : PhaseBox(cardLook(), parent) {
    setObjectName(QStringLiteral("phase-dmg-heal-card"));
    const auto tile = [this](std::int64_t amount, const QString& name, unsigned colour, double opacity, const char* key) {
        auto* t = new PhaseTextTile({{fmtN(amount), [colour](const UiMetrics& m) { return phase_text::value(m, 19, c(colour)); }},
                                     {name.toUpper(), caps(1.0), 4, 2}},
                                    c(hairline), std::nullopt, opacity, QMarginsF(12, 10, 12, 10), this);
        t->setObjectName(QString::fromLatin1(key));
        return t;
    };
    m_healing = tile(healing, healingLabel, healing > 0 ? good : value, healing > 0 ? 1.0 : 0.55, "phase-heal-tile");
    m_damage = tile(heroDamage, damageLabel, value, 1.0, "phase-dmg-tile");
    auto* row = new PhaseFlexRow({m_healing, m_damage}, {1, 1}, 20, this);
    phaseStack(this, {{new PhaseSubHeader(title, this)}, {row, 10}}, kCardPadding)->addStretch(1);
}

// Chips

namespace {
std::vector<PhaseTextTile::Line> chipLines(const PhaseChip& chip) {
    const QColor v = (chip.variant == PhaseChipVariant::good || chip.variant == PhaseChipVariant::bad) ? phaseChipColour(chip.variant) : c(value);
    std::vector<PhaseTextTile::Line> lines{{chip.value, [v](const UiMetrics& m) { return phase_text::value(m, 19, v); }},
                                           {chip.label.toUpper(), caps(0.8), 4, 2}};
    if (chip.subLine) lines.push_back({*chip.subLine, [](const UiMetrics& m) { return phase_text::mono(m, 10, c(label)); }, 4, 2});
    return lines;
}
QColor chipBorder(PhaseChipVariant v) {
    return (v == PhaseChipVariant::good || v == PhaseChipVariant::bad) ? phaseChipColour(v) : c(hairline);
}
}  // namespace

PhaseChipBox::PhaseChipBox(const PhaseChip& chip, QWidget* parent)
    : PhaseTextTile(chipLines(chip), chipBorder(chip.variant), c(card), chip.variant == PhaseChipVariant::muted ? 0.55 : 1.0,
                    QMarginsF(12, 10, 12, 10), parent),
      m_chip(chip) {
    setObjectName(QStringLiteral("phase-chip"));
}

QColor PhaseChipBox::valueColour() const {
    return (m_chip.variant == PhaseChipVariant::good || m_chip.variant == PhaseChipVariant::bad) ? phaseChipColour(m_chip.variant) : c(value);
}

namespace {
std::vector<QWidget*> chipBoxes(const std::vector<PhaseChip>& chips) {
    std::vector<QWidget*> out;
    for (const PhaseChip& chip : chips) out.push_back(new PhaseChipBox(chip));
    return out;
}
}  // namespace

PhaseChipRow::PhaseChipRow(const std::vector<PhaseChip>& chips, QWidget* parent)
    : PhaseFlexRow(chipBoxes(chips), std::vector<double>(chips.size(), 1.0), 8, parent) {
    setObjectName(QStringLiteral("phase-chip-row"));
}

// Difference bar

PhaseDiffBar::PhaseDiffBar(const QString& title, double value, double range, Formatter formatter, QWidget* parent)
    : QWidget(parent), m_title(title.toUpper()), m_value(value), m_range(range), m_formatter(std::move(formatter)) {
    setObjectName(QStringLiteral("phase-diff-bar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

double PhaseDiffBar::fraction(double value, double range) {
    if (!(range > 0) || !std::isfinite(value)) return 0.0;
    return std::clamp(std::clamp(value, -range, range) / range, -1.0, 1.0);
}

QRectF PhaseDiffBar::fillRect(double value, double range, double width, double height) {
    const double f = fraction(value, range), half = width / 2.0, length = std::abs(f) * half;
    if (!(length > 0)) return {};
    return QRectF(f >= 0 ? half : half - length, 0, length, height);
}

QString PhaseDiffBar::valueText() const {
    const QString body = m_formatter ? m_formatter(m_value) : QString::number(m_value);
    return (m_value > 0 ? QStringLiteral("+") : QString()) + body;
}

QColor PhaseDiffBar::toneColour() const { return c(m_value > 0 ? good : m_value < 0 ? bad : label); }

double PhaseDiffBar::headerHeight() const {
    const UiMetrics m = UiMetrics::of(this);
    return std::max(phase_text::subHeader(m).lineHeightPx(), phase_text::mono(m, 12).lineHeightPx());
}

QSize PhaseDiffBar::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    return QSize(qRound(200 * z), int(std::ceil(headerHeight() + 18 * z)));
}

QSize PhaseDiffBar::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void PhaseDiffBar::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom, hh = headerHeight();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TextStyle vs = phase_text::mono(m, 12, toneColour());
    const QString vt = valueText();
    const double vw = kitTextWidth(vt, vs) + 1;
    drawKitText(p, QRectF(width() - vw, 0, vw, hh), vt, vs, pgaOneLine(Qt::AlignRight | Qt::AlignVCenter));
    drawKitText(p, QRectF(0, 0, std::max(0.0, width() - vw - 8 * z), hh), m_title, phase_text::subHeader(m), pgaOneLine());
    const QRectF bar(0, hh + 8 * z, width(), 10 * z);
    p.setPen(Qt::NoPen);
    p.setBrush(c(hairline));
    p.drawRoundedRect(bar, 2 * z, 2 * z);
    p.fillRect(QRectF(bar.width() / 2.0 - 0.5 * z, bar.top(), z, bar.height()), c(hairline));
    const QRectF fill = fillRect(m_value, m_range, bar.width(), bar.height());
    if (!fill.isEmpty()) {
        p.setOpacity(0.85);
        p.setBrush(toneColour());
        p.drawRoundedRect(fill.translated(0, bar.top()), 2 * z, 2 * z);
    }
}

// Rings

PhaseRingBox::PhaseRingBox(double percent, double side, double stroke, const QString& text, KitText::StyleFn style, QWidget* parent)
    : QWidget(parent), m_percent(std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0), m_side(side), m_stroke(stroke),
      m_text(text), m_style(std::move(style)) {
    setObjectName(QStringLiteral("phase-ring"));
    kit_a11y::setPaintedText(this, m_text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PhaseRingBox::sizeHint() const {
    const int s = qRound(m_side * UiMetrics::of(this).zoom);
    return QSize(s, s);
}

void PhaseRingBox::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    RingPainter(m_percent, m_stroke).paint(p, QSizeF(size()), m.zoom);
    drawKitText(p, rect(), m_text, m_style(m), pgaOneLine(Qt::AlignCenter));
}

double PhaseLevelBlock::progressPercent(const std::optional<QString>& toNext) {
    if (!toNext || !toNext->contains(QLatin1Char('/'))) return 0.0;
    const QStringList parts = toNext->split(QLatin1Char('/'));
    bool ok = false;
    double first = parts.value(0).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(first)) first = 0;
    double second = parts.value(1).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(second)) second = 0;
    if (!(second > 0)) return 0.0;
    return std::clamp(first / second * 100.0, 0.0, 100.0);
}

PhaseLevelBlock::PhaseLevelBlock(std::optional<std::int64_t> level, std::optional<std::int64_t> xp, std::optional<QString> toNext,
                                 const QString& labelText, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("phase-level-block"));
    m_ring = new PhaseRingBox(progressPercent(toNext), 76, 6, level ? QString::number(*level) : kEmDash,
                              [](const UiMetrics& m) { return phase_text::value(m, 19); }, this);
    auto* column = new QWidget(this);
    std::vector<PhaseStackItem> items{{phaseText(labelText.toUpper(), caps(1.2), 2, column)},
                                      {phaseText(fmtN(xp.value_or(0)) + QStringLiteral(" XP"),
                                                 [](const UiMetrics& m) { return phase_text::mono(m, 13); }, 1, column),
                                       4}};
    if (toNext && !toNext->isEmpty()) {
        m_toNext = phaseText(*toNext + QStringLiteral(" to next"), caps(0), 2, column);
        m_toNext->setObjectName(QStringLiteral("phase-level-to-next"));
        items.push_back({m_toNext, 4});
    }
    phaseStack(column, items);
    auto* row = new QHBoxLayout(this);
    row->addWidget(m_ring, 0, Qt::AlignVCenter);
    row->addWidget(column, 1, Qt::AlignVCenter);
    pgaSpacingFollowsScale(this, row, 14);
}

PhaseParticipationRing::PhaseParticipationRing(std::optional<double> value, const QString& labelText, double diameter, double strokeWidth,
                                               QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("phase-participation-ring"));
    const double v = std::clamp(present(value) ? sharePercent(*value) : 0.0, 0.0, 100.0);
    const QString text = present(value) ? QString::number(qint64(std::llround(v))) + QStringLiteral("%") : kEmDash;
    m_ring = new PhaseRingBox(v, diameter, strokeWidth, text, [](const UiMetrics& m) { return phase_text::mono(m, 13); }, this);
    auto* l = phaseText(labelText, caps(0.6, 600), 2, this);
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->addWidget(m_ring, 0, Qt::AlignVCenter);
    row->addWidget(l, 0, Qt::AlignVCenter);
    pgaSpacingFollowsScale(this, row, 12);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}
