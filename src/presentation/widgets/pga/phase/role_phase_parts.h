#pragma once
// Small pieces the role phase views share: a single text line with the kit's slack, the small-label
// role at a letter spacing, and children spaced a fixed gap apart.
#include "presentation/widgets/pga/phase/phase_kit.h"

namespace role_phase {
// One line of text that never elides at its own size (PhaseRunsLine adds the 1 px slack).
PhaseRunsLine* oneLine(const QString& text, KitText::StyleFn style);
KitText::StyleFn smallCaps(double tracking);
// Children with a gap widget of a design height between each two.
std::vector<QWidget*> spacedWidgets(std::vector<QWidget*> children, double gap);
std::vector<PhaseStackItem> spacedItems(const std::vector<QWidget*>& children, double gap);
// A count the record may lack, shown as none.
inline std::int64_t z(std::optional<std::int64_t> v) { return v.value_or(0); }
}  // namespace role_phase

#include "data/models/pga_detailed/pga_details_model.h"
#include "data/models/pga_detailed/phase_stats_records.h"

class PhaseChipBox;
struct PhaseChip;

namespace role_phase {
// A bar of coloured segments laid out by flex, each with a text clipped to it.
struct Segment {
    double flex;
    QColor fill;
    QString text;
    KitText::StyleFn style;
    Qt::Alignment align = Qt::AlignCenter;
};
class SegmentBar : public QWidget {
    Q_OBJECT
public:
    SegmentBar(std::vector<Segment> segments, double height, double gap = 0, QWidget* parent = nullptr);
    const std::vector<Segment>& segments() const { return m_segments; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<Segment> m_segments;
    double m_height, m_gap;
};

// A share's flex: rounded to a whole percent and clamped into [lo, hi].
int flexOf(double share, int lo, int hi);

// The lane verdict card with "LH @10", "DN @10" and "Hero Dmg" beside the level at ten.
QWidget* laneRow(const std::optional<QString>& laneResult, std::optional<std::int64_t> lastHits, std::optional<std::int64_t> denies,
                 std::optional<std::int64_t> heroDamage, const std::optional<LevelAtTen>& level);
// The ring of kill participation beside kills, deaths and assists.
QWidget* kpCard(std::optional<double> participation, std::int64_t kills, std::int64_t deaths, std::int64_t assists);
// The buyback block over the late window (minute 30 to the match length, 3600 without one), or
// null without deaths.
QWidget* buybackBlock(const std::optional<BuybackReadiness>& readiness, std::int64_t durationSeconds);
// A count chip: muted below 1, else flat.
PhaseChip countChip(const QString& value, std::int64_t n, const QString& label);
// An italic note shown instead of a block's figures.
QWidget* note(const QString& text);
// A card of the kit: the card surface, a hairline border and an inner padding.
QWidget* cardBox(const std::vector<PhaseStackItem>& items, QMarginsF padding = QMarginsF(14, 12, 14, 14));
}  // namespace role_phase

namespace role_phase {
// A phase block: the phase's title, its name (with the view's focus after it) and the children 12 px apart.
QWidget* roleShell(PhaseSlot slot, const QString& focus, std::vector<QWidget*> children);
void fillWith(QWidget* owner, QWidget* child);

// The three-phase frame of a role view, filling its owner: the early and mid blocks from the
// stats, the late one also from the match length.
template <class Stats>
PhaseFrame* roleFrame(QWidget* owner, const PGADetailsModel& analysis, QWidget* (*early)(const Stats&), QWidget* (*mid)(const Stats&),
                      QWidget* (*late)(const Stats&, std::int64_t)) {
    const std::int64_t duration = analysis.generalMatchInfo().durationSeconds();
    PhaseFrame* frame = PhaseFrame::build<Stats>(
        analysis.phaseWiseStats(),
        [=](PhaseSlot slot, const Stats& s) -> QWidget* {
            switch (slot) {
            case PhaseSlot::early: return early(s);
            case PhaseSlot::mid: return mid(s);
            case PhaseSlot::late: break;
            }
            return late(s, duration);
        },
        owner);
    fillWith(owner, frame);
    return frame;
}
}  // namespace role_phase
