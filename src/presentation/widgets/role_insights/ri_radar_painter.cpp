/*
 * Chooses colours, texts and sectors for a web of grouped stats and hands them to the shared
 * routines that draw the wheel or the player. paint branches on the layer given at construction,
 * and both branches read the same stats, focus and scale. Spokes follow m_stats while sectors come
 * from the group sizes, so the stats must stand in the order of the groups laid end to end for a
 * label to fall in its own sector. The two comparison methods tell a layer view whether its image
 * and its accessible nodes still hold.
 */
#include "presentation/widgets/role_insights/ri_radar_painter.h"

#include "presentation/widgets/role_insights/ri_radar_drawing.h"
#include "ui/theme/text_style.h"

#include <QPainter>

namespace {
constexpr unsigned kNoGroupAccent = 0xFF277CFF;
constexpr unsigned kStrength = 0xFF44D37A;
constexpr unsigned kAreaToImprove = 0xFFFF4D4D;
constexpr unsigned kInconsistent = 0xFFF5C542;

const RiPerfGroup& groupOf(const RiPerfStatGroup& entry) { return entry.first; }
const RiStatList& statsOf(const RiPerfStatGroup& entry) { return entry.second; }

// The nodes depend on the groups' labels and sizes only, not on their stats' scores.
bool sameSectors(const RiPerfStatGroupList& a, const RiPerfStatGroupList& b) {
    // Checked first because the loop reads b at a's indices.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].first.label != b[i].first.label || a[i].second.size() != b[i].second.size()) return false;
    return true;
}

QString oneLine(QString s) {
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}
}  // namespace

// Labels are compared exactly, including the line break in the objective label, so pass the stored
// label and not its one-line form. A label that matches none of these keeps the colour passed in.
QColor riGroupAccent(const QString& label, const QColor& own) {
    if (label == QLatin1String("Hero Impact")) return QColor::fromRgba(0xFF3FBFD6);
    if (label == QLatin1String("Survival")) return QColor::fromRgba(0xFF8F82D9);
    if (label == QLatin1String("Support Contribution")) return QColor::fromRgba(0xFF5ABF85);
    if (label == QLatin1String("Economy")) return QColor::fromRgba(0xFFD9AD4A);
    if (label == QLatin1String("Objective\nImpact")) return QColor::fromRgba(0xFF5ABF85);
    if (label == QLatin1String("Map Presence") || label == QLatin1String("Lane Impact")) return QColor::fromRgba(0xFF6B8FD6);
    return own;
}

QColor riGroupAccent(const RiPerfGroup& group) { return riGroupAccent(group.label, riPerfGroupColour(group)); }

PerfRadarPainter::PerfRadarPainter(Stats stats, Groups groups, RiRadarGeometry geometry, std::optional<QString> focusedKey, double scale,
                                   RiWebLayer layer)
    : m_stats(std::move(stats)), m_groups(std::move(groups)), m_geometry(geometry), m_focused(std::move(focusedKey)), m_scale(scale),
      m_layer(layer) {}

std::vector<RiSectorSpan> PerfRadarPainter::spans() const {
    std::vector<int> sizes;
    sizes.reserve(size_t(m_groups.size()));
    // Empty groups are passed on as size 0, so that the group index in a span still matches
    // m_groups.
    for (const auto& entry : m_groups) sizes.push_back(int(statsOf(entry).size()));
    return riSectorSpans(m_geometry, sizes);
}

// An unjudged stat takes the unjudged colour even if it has a verdict. Next the verdict decides,
// and last the accent of the first group holding the stat's key; a key found in no group gets
// kNoGroupAccent.
QColor PerfRadarPainter::statColour(const RiStat& stat) const {
    if (!stat.judged) return QColor::fromRgba(kRiUnjudgedColour);
    if (stat.verdict) {
        switch (*stat.verdict) {
        case RiVerdict::strength: return QColor::fromRgba(kStrength);
        case RiVerdict::areaToImprove: return QColor::fromRgba(kAreaToImprove);
        case RiVerdict::inconsistent: return QColor::fromRgba(kInconsistent);
        }
    }
    for (const auto& entry : m_groups)
        for (const RiStat& s : statsOf(entry))
            if (s.key == stat.key) return riGroupAccent(groupOf(entry));
    return QColor::fromRgba(kNoGroupAccent);
}

// Without a focus every stat counts as emphasised; with a focused key that no stat carries, none
// does and the whole web is dimmed.
bool PerfRadarPainter::emphasised(const RiStat& stat) const { return !m_focused || stat.key == *m_focused; }

QColor PerfRadarPainter::labelColour(const RiStat& stat) const {
    const bool focused = m_focused && stat.key == *m_focused;
    // The focused label gives up its verdict or group colour for white; the others keep theirs,
    // dimmed while another stat has the focus.
    return alphaTimes(focused ? QColor(Qt::white) : statColour(stat), emphasised(stat) ? 1.0 : 0.35);
}

QColor PerfRadarPainter::dotColour(const RiStat& stat) const {
    // Verdict and group play no part in a dot's colour; they show in the label.
    return withAlpha(QColor::fromRgba(stat.judged ? kRiPlayerColour : kRiUnjudgedColour), emphasised(stat) ? 1.0 : 0.35);
}

std::vector<QString> PerfRadarPainter::bandTexts() const {
    std::vector<QString> out;
    const double L = m_geometry.spokeLength();
    // riBandLabel measures a label against the arc at this radius, so the value decides which
    // labels are cut to their first word. For a side of 600 at scale 1, L is 200 and the radius
    // 2.5 + 276 + 6 = 284.5.
    const double r = 2.5 * m_scale + riWebWheel.bandRadius * L + riWebWheel.bandLabelGap * m_scale;
    for (const RiSectorSpan& span : spans()) {
        const RiPerfGroup& g = groupOf(m_groups[size_t(span.group)]);
        out.push_back(riBandLabel(g.label, riWebWheel.bandStyle(m_scale, riGroupAccent(g)), span.t0, span.t1, r));
    }
    return out;
}

void PerfRadarPainter::paint(QPainter& p, double deviceScale) const {
    // The geometry has at least one spoke even without stats, so an empty web has to be caught
    // here.
    if (m_stats.empty()) return;
    if (m_layer == RiWebLayer::wheel) paintWheel(p, deviceScale);
    else paintPlayer(p, deviceScale);
}

void PerfRadarPainter::paintWheel(QPainter& p, double deviceScale) const {
    std::vector<RiWheelSector> sectors;
    for (const RiSectorSpan& span : spans()) {
        const RiPerfGroup& g = groupOf(m_groups[size_t(span.group)]);
        sectors.push_back({span, riGroupAccent(g), g.label});
    }
    std::vector<RiWheelLabel> labels;
    labels.reserve(size_t(m_stats.size()));
    // The order matters: paintRiWheel places labels[i] at spoke i.
    for (const RiStat& s : m_stats) labels.push_back({s.shortLabel, labelColour(s)});
    paintRiWheel(p, m_geometry, m_scale, sectors, labels, deviceScale);
}

void PerfRadarPainter::paintPlayer(QPainter& p, double deviceScale) const {
    std::vector<RiPlayerDot> dots;
    dots.reserve(size_t(m_stats.size()));
    for (const RiStat& s : m_stats) dots.push_back({s.score, dotColour(s), m_focused && s.key == *m_focused});
    paintRiPlayer(p, m_geometry, m_scale, dots, deviceScale);
}

bool PerfRadarPainter::shouldRepaint(const RiWebLayerPainter& oldPainter) const {
    // A painter of another class has no fields to compare with, so it counts as changed.
    const auto* old = dynamic_cast<const PerfRadarPainter*>(&oldPainter);
    if (!old) return true;
    // Stats and groups are compared with their own operators rather than by identity, so a new
    // painter built from equal data can keep the image.
    return m_stats != old->m_stats || m_focused != old->m_focused || m_scale != old->m_scale || m_layer != old->m_layer ||
           m_groups != old->m_groups || !(m_geometry == old->m_geometry);
}

std::vector<RiSemanticNode> PerfRadarPainter::semantics() const {
    std::vector<RiSemanticNode> nodes;
    if (m_layer != RiWebLayer::wheel || m_stats.empty()) return nodes;
    for (const RiSectorSpan& span : spans()) {
        const RiPerfGroup& g = groupOf(m_groups[size_t(span.group)]);
        // The key keeps the label's line break, while the accessible name gets a space in its
        // place.
        nodes.push_back({QStringLiteral("web-sector-") + g.label, riSectorNodeRect(m_geometry, span, m_scale), oneLine(g.label)});
    }
    return nodes;
}

bool PerfRadarPainter::shouldRebuildSemantics(const RiWebLayerPainter& oldPainter) const {
    const auto* old = dynamic_cast<const PerfRadarPainter*>(&oldPainter);
    if (!old) return true;
    // Focus and scores are not compared: they change neither a node's name nor its place, so
    // moving the focus does not replace the child widgets.
    return !sameSectors(m_groups, old->m_groups) || !(m_geometry == old->m_geometry) || m_scale != old->m_scale || m_layer != old->m_layer;
}
