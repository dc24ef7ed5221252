/*
 * Supplies the pieces from which the role phase views build their blocks: text lines, spacing, a
 * segment bar, cards and the shell around a phase. The builders return widgets made without a
 * parent, so the layout or card that receives them takes them over. Sizes are design pixels; text
 * styles are functions of the current UiMetrics, and fixed heights are set through watchUiScale,
 * so both follow the zoom. A view collects its children, passes them to roleShell, which puts the
 * gaps between them, and places the finished frame in itself with fillWith.
 */
#include "presentation/widgets/pga/phase/role_phase_parts.h"

#include "ui/theme/ui_scale.h"

namespace role_phase {
PhaseRunsLine* oneLine(const QString& text, KitText::StyleFn style) { return new PhaseRunsLine({{text, std::move(style)}}); }

// Only the style is set here, not the case of the letters: callers pass text that is already in
// capitals. The tracking is captured by value, so the returned function can outlive this call.
KitText::StyleFn smallCaps(double tracking) {
    return [tracking](const UiMetrics& m) { return phase_text::smallLabel(m, tracking); };
}

// A gap goes before each child except the first, so three children give five widgets and an empty
// list stays empty. Indexes in the result therefore differ from those in the input.
std::vector<QWidget*> spacedWidgets(std::vector<QWidget*> children, double gap) {
    std::vector<QWidget*> out;
    for (QWidget* w : children) {
        if (!out.empty()) {
            auto* g = new QWidget;
            g->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The design height is scaled and then rounded to whole pixels: a gap of 12 at zoom
            // 1.25 gives 15.
            watchUiScale(g, [g, gap](const UiMetrics& m) { g->setFixedHeight(qRound(gap * m.zoom)); });
            out.push_back(g);
        }
        out.push_back(w);
    }
    return out;
}

// Unlike spacedWidgets this adds no widgets: the gap travels with each item as the space before
// it, and is 0 for the first.
std::vector<PhaseStackItem> spacedItems(const std::vector<QWidget*>& children, double gap) {
    std::vector<PhaseStackItem> out;
    for (QWidget* w : children) out.push_back({w, out.empty() ? 0.0 : gap});
    return out;
}
}  // namespace role_phase

#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/phase/phase_buyback_timeline.h"
#include "presentation/widgets/pga/phase/phase_cards.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

using namespace pga_colour;

namespace role_phase {
SegmentBar::SegmentBar(std::vector<Segment> segments, double height, double gap, QWidget* parent)
    : QWidget(parent), m_segments(std::move(segments)), m_height(height), m_gap(gap) {
    setObjectName(QStringLiteral("role-segment-bar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The callback reads m_height from the bar itself, so the design height is kept unscaled in
    // the member and multiplied afresh for each zoom.
    watchUiScale(this, [this](const UiMetrics& m) { setFixedHeight(qRound(m_height * m.zoom)); });
}

QSize SegmentBar::sizeHint() const { return QSize(qRound(120 * UiMetrics::of(this).zoom), qRound(m_height * UiMetrics::of(this).zoom)); }

void SegmentBar::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    std::vector<double> weights;
    for (const Segment& s : m_segments) weights.push_back(s.flex);
    // Spans come back in the order of the weights, each as a left edge and a width, which is why
    // the loop below can index both lists with the same i.
    const auto spans = PhaseFlexRow::spans(width(), weights, m_gap * m.zoom);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One rounded clip covers the whole bar, so only its outer corners are rounded and the edges
    // between segments stay straight.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 2 * m.zoom, 2 * m.zoom);
    p.setClipPath(clip);
    for (size_t i = 0; i < m_segments.size(); ++i) {
        const Segment& s = m_segments[i];
        const QRectF r(spans[i].first, 0, spans[i].second, height());
        p.fillRect(r, s.fill);
        p.save();
        // Intersecting keeps the rounded outline in force while the text is cut at its own
        // segment. The save and restore around it matter: without them the next segment would be
        // clipped against this one as well and vanish.
        p.setClipRect(r, Qt::IntersectClip);
        // Centred text may use the full segment width; text aligned to a side keeps 8 design
        // pixels free at both ends.
        const double inset = (s.align & Qt::AlignHCenter) ? 0 : 8 * m.zoom;
        drawKitText(p, r.adjusted(inset, 0, -inset, 0), s.text, s.style(m), pgaOneLine(s.align | Qt::AlignVCenter));
        p.restore();
    }
}

// With lo 20 and hi 80, a share of 0.456 gives 46, while 0.05 is raised to 20 and 0.97 lowered to
// 80. lo must not exceed hi, as std::clamp requires.
int flexOf(double share, int lo, int hi) { return std::clamp(int(std::lround(share * 100)), lo, hi); }

QWidget* laneRow(const std::optional<QString>& laneResult, std::optional<std::int64_t> lastHits, std::optional<std::int64_t> denies,
                 std::optional<std::int64_t> heroDamage, const std::optional<LevelAtTen>& level) {
    const PhaseLaneVerdict v = phaseLaneVerdict(laneResult);
    auto* verdict = new PhaseVerdictCard(QStringLiteral("Lane Result"), v.text, v.tone,
                                         {{QStringLiteral("LH @10"), QString::number(lastHits.value_or(0))},
                                          {QStringLiteral("DN @10"), QString::number(denies.value_or(0))},
                                          {QStringLiteral("Hero Dmg"), fmtN(heroDamage.value_or(0))}});
    // These stay empty without a level record, so the level block is told that values are absent,
    // whereas the missing counts above are shown as 0.
    std::optional<std::int64_t> lv, xp;
    std::optional<QString> toNext;
    if (level) {
        lv = level->levelGained();
        xp = level->currentXp();
        toNext = level->xpProgressToNextLevel();
    }
    return new PhaseRow2Hero(verdict, new PhaseLevelBlock(lv, xp, toNext, QStringLiteral("Level @ 10 min")));
}

QWidget* kpCard(std::optional<double> participation, std::int64_t kills, std::int64_t deaths, std::int64_t assists) {
    auto* rows = new QWidget;
    std::vector<PhaseStackItem> items;
    const std::array<std::tuple<const char*, std::int64_t, unsigned>, 3> lines{
        {{"Kills", kills, good}, {"Deaths", deaths, bad}, {"Assists", assists, value}}};
    for (const auto& [label, n, colour] : lines) {
        auto* row = new QWidget;
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->addWidget(oneLine(QString::fromLatin1(label).toUpper(), smallCaps(1.0)));
        rl->addStretch(1);
        // The init capture stores the resolved colour in the style function, which is still called
        // after the loop variable is gone.
        auto* num = oneLine(QString::number(n), [col = c(colour)](const UiMetrics& m) { return phase_text::mono(m, 12, col); });
        num->setObjectName(QStringLiteral("role-kp-") + QString::fromLatin1(label).toLower());
        rl->addWidget(num);
        items.push_back({row, items.empty() ? 0.0 : 4.0});
    }
    phaseStack(rows, items)->addStretch(1);
    auto* body = new QWidget;
    auto* bl = new QHBoxLayout(body);
    // The ring has stretch 0 and the rows stretch 1, so extra card width goes to the figures and
    // not to the ring.
    bl->addWidget(new PhaseParticipationRing(participation, QString(), 72, 7), 0, Qt::AlignVCenter);
    bl->addWidget(rows, 1, Qt::AlignVCenter);
    pgaSpacingFollowsScale(body, bl, 12);
    QWidget* w = cardBox({{body}});
    w->setObjectName(QStringLiteral("role-kp-card"));
    return w;
}

QWidget* buybackBlock(const std::optional<BuybackReadiness>& readiness, std::int64_t durationSeconds) {
    const std::vector<DeathLog> deaths = readiness ? readiness->deathLogs() : std::vector<DeathLog>{};
    // A missing record and an empty death list are treated alike. Callers must test the result for
    // null before adding it to their children.
    if (deaths.empty()) return nullptr;
    // A length below 1 counts as unknown: 0 ends the window at 3600, while 2700 ends it at 2700.
    auto* bb = new PhaseSubBlock(QStringLiteral("Buyback Readiness"), new PhaseBuybackTimeline(deaths, 1800, durationSeconds >= 1 ? durationSeconds : 3600),
                                 new PhaseBuybackLegend(deaths));
    bb->setObjectName(QStringLiteral("phase-buyback-block"));
    return bb;
}

// The variant depends on n alone and value is shown as given, so a caller may format the text
// freely without changing the look.
PhaseChip countChip(const QString& value, std::int64_t n, const QString& label) {
    return {value, label, std::nullopt, n < 1 ? PhaseChipVariant::muted : PhaseChipVariant::flat};
}

QWidget* note(const QString& text) {
    // The text path has no italic face; the note keeps the label colour and size.
    auto* t = oneLine(text, [](const UiMetrics& m) { return phase_text::display(m, 10, 500, 0, c(label)); });
    t->setObjectName(QStringLiteral("role-note"));
    return t;
}

QWidget* cardBox(const std::vector<PhaseStackItem>& items, QMarginsF padding) {
    auto* box = new PhaseBox({c(pga_colour::card), c(hairline)});
    // The closing stretch takes up spare height, so the content stays at the top when a row makes
    // the card taller than it needs.
    phaseStack(box, items, padding)->addStretch(1);
    return box;
}
}  // namespace role_phase

namespace role_phase {
QWidget* roleShell(PhaseSlot slot, const QString& focus, std::vector<QWidget*> children) {
    const PhaseInfo& info = phaseInfo(slot);
    // Without a focus the separator is dropped too, leaving just the phase name.
    const QString subtitle = focus.isEmpty() ? info.name : info.name + QStringLiteral(" \u00B7 ") + focus;
    return new PhaseV3Shell(info.title, subtitle, spacedWidgets(std::move(children), 12));
}

// The owner must not have a layout yet, because Qt does not replace an existing one; call this
// once per owner. Adding the child also makes the owner its parent.
void fillWith(QWidget* owner, QWidget* child) {
    auto* l = new QVBoxLayout(owner);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(child);
}
}  // namespace role_phase
