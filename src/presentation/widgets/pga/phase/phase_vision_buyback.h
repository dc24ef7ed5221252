#pragma once
// The vision bar of a phase (wards placed of each kind and enemy wards removed, as one proportional
// bar with a legend) and the buyback pieces: the state of one death, its marker and the legend of
// counts.
#include "data/models/pga_detailed/phase_stats_records.h"
#include "presentation/widgets/pga/phase/phase_kit.h"

#include <QPainterPath>

QString visionLabel(VisionKind kind);
// "observer", "sentry", "dewarded": the tail of the bar's keys.
QString visionKeyName(VisionKind kind);
QColor visionCountColour(VisionKind kind);

// A kind's fill over the whole box (hatched for dewarded), clipped to a radius of 2 when asked.
class VisionFill : public QWidget {
    Q_OBJECT
public:
    VisionFill(VisionKind kind, bool rounded, QWidget* parent = nullptr);
    VisionKind kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent*) override;
    // The region painted, in this widget's coordinates.
    virtual QPainterPath clip() const;

    VisionKind m_kind;
    bool m_rounded;
};

// One segment of the bar: the fill and its count, centred, cut off when the segment is narrow.
class VisionSegment : public VisionFill {
    Q_OBJECT
public:
    VisionSegment(VisionKind kind, std::int64_t count, QWidget* parent = nullptr);
    QString countText() const { return QString::number(m_count); }

protected:
    void paintEvent(QPaintEvent*) override;
    // The bar's rounded box seen from the segment, so the bar's ends keep their corners.
    QPainterPath clip() const override;

private:
    std::int64_t m_count;
};

class PhaseVisionBar : public QWidget {
    Q_OBJECT
public:
    PhaseVisionBar(std::int64_t observers, std::int64_t sentries, std::int64_t dewarded, QWidget* parent = nullptr);
    // The kinds with a count above 0, in the kinds' order.
    std::vector<VisionKind> presentKinds() const;
    bool isEmpty() const { return presentKinds().empty(); }

private:
    std::array<std::int64_t, 3> m_counts;
};

enum class BuybackDeathState { ready, exposed, used };
BuybackDeathState buybackDeathState(const DeathLog& death);
QColor buybackStateColour(BuybackDeathState state);

// The cut-square glyph of a death: a dark halo under it when outlined, an accent ring when ringed.
class BuybackMarkerPainter {
public:
    static constexpr double kSize = 10;
    BuybackMarkerPainter(QColor colour, bool outlined, bool ringed) : m_colour(colour), m_outlined(outlined), m_ringed(ringed) {}
    // A square of side s grown by `grow` around centre, cut at 61 degrees with cut width w.
    static QPainterPath cutSquare(QPointF centre, double side, double cutWidth);
    static double cutHeight(double cutWidth);
    void paint(QPainter& p, QSizeF box, double unit = 1.0) const;
    bool shouldRepaint(const BuybackMarkerPainter& o) const {
        return o.m_colour != m_colour || o.m_outlined != m_outlined || o.m_ringed != m_ringed;
    }

private:
    QColor m_colour;
    bool m_outlined, m_ringed;
};

class PhaseBuybackMarker : public QWidget {
    Q_OBJECT
public:
    PhaseBuybackMarker(BuybackDeathState state, bool halo, double size = 10, QWidget* parent = nullptr);
    // 10, 14 with the halo, 17 for a used death.
    static double sideFor(BuybackDeathState state, bool halo, double size = 10);
    BuybackDeathState state() const { return m_state; }
    double side() const { return sideFor(m_state, m_halo, m_size); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    BuybackDeathState m_state;
    bool m_halo;
    double m_size;
};

struct BuybackCounts {
    int ready = 0, exposed = 0, used = 0;
};
BuybackCounts countBuybackStates(const std::vector<DeathLog>& deaths);

class PhaseBuybackLegend : public PhaseWrap {
    Q_OBJECT
public:
    explicit PhaseBuybackLegend(const std::vector<DeathLog>& deaths, QWidget* parent = nullptr);
};
