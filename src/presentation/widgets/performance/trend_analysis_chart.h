#pragma once
// The trend chart of the performance profile: one metric (the score, GPM or XPM) per match for
// the player's recent matches, coached runs blue and solid, uncoached runs grey and dashed, a dot
// per match with a hover card telling its value, date, time and outcome. Chips choose the metric
// and a field the number of matches; a new number asks the performance provider for that many.
//
// The chart keeps its own choices across new points from the screen. Outcomes come from the
// post-game analysis provider, which it asks to fetch them for the matches on show; hover targets
// sit on the dot positions the settler commits, so they move once per settled change rather than
// on every frame of the line's transition.
#include "presentation/widgets/performance/trend_chart_parts.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QVariantList>
#include <QWidget>
#include <memory>

class CustomHoverContainer;
class DotPositionSettler;
class KitText;
class PGADetailProvider;
class PerformanceProvider;
class QBoxLayout;
class SweepRelay;
namespace PerfSkin {
class PerfChip;
}

struct TrendChartDeps {
    PerformanceProvider* performance = nullptr;
    PGADetailProvider* pga = nullptr;
};

// The content of a dot's hover card.
class TrendAnalysisHoverTooltip : public QWidget {
    Q_OBJECT
public:
    explicit TrendAnalysisHoverTooltip(TrendChart::TrendTooltipData data, QWidget* parent = nullptr);
    const TrendChart::TrendTooltipData& data() const { return m_data; }
    // 0xFF44D37A for a win, 0xFFFF4D4D for a loss or a failure, white otherwise.
    static QColor resultColor(const QString& resultText);
private:
    TrendChart::TrendTooltipData m_data;
};

// The range chooser: a cut-corner box with the shown range and a chevron; a press opens a menu of
// the ranges on the window's overlay.
class TrendRangeField : public QWidget {
    Q_OBJECT
public:
    using ChooseFn = std::function<void(const QString&)>;
    TrendRangeField(QString value, ChooseFn onChoose, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const { return m_value; }
    // Opens the menu (what a press does); it closes on a choice, a press outside it or Escape.
    QWidget* openMenu();
    QWidget* menu() const { return m_menu; }
    void closeMenu();
    void choose(const QString& label);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;
private:
    QString m_value;
    ChooseFn m_onChoose;
    QPointer<QWidget> m_menu;
};

class TrendAnalysisChart : public QWidget {
    Q_OBJECT
public:
    TrendAnalysisChart(QVariantList points, TrendChartDeps deps, QWidget* parent = nullptr);
    ~TrendAnalysisChart() override;

    // New points from the screen; a list with other match ids starts a settle window and a new
    // outcome prefetch, the same ids change nothing but the drawing.
    void setPoints(QVariantList points);
    const QVariantList& points() const { return m_points; }
    // The last N of them, oldest first.
    QVariantList keptPoints() const;

    QString selectedMetric() const { return m_selectedMetric; }
    int selectedMetricIndex() const { return TrendChart::metricIndexOf(m_selectedMetric); }
    QString selectedRange() const { return m_selectedRange; }
    int rangeSize() const { return TrendChart::rangeSize(m_selectedRange); }
    bool trendLoadRequested() const { return m_trendLoadRequested; }
    const QStringList& matchIds() const { return m_matchIds; }

    // A chip's tap: ignored for the selected metric or an unknown label.
    void selectMetric(const QString& label);
    // A menu choice: ignored when empty or the range shown.
    void selectRange(const QString& label);

    double maxY() const;
    TrendChart::TrendYTicks yTicks() const;
    std::vector<TrendChart::TrendSeries> series() const { return TrendChart::lineSeries(keptPoints(), rangeSize()); }
    TrendChart::CapturingDotPainter dotPainterFor(int index) const;
    TrendChart::TrendTooltipData tooltipFor(int index) const;
    TrendChart::XAxisTicksPainter xAxisPainter() const;
    TrendChart::YAxisTicksPainter yAxisPainter() const;

    // Window pixels.
    static double plotHeightFor(double windowLayoutHeight);
    QSizeF plotSize() const;
    // The widget the plot draws in; it stands out of the plot by a margin that keeps edge dots whole.
    QWidget* plotArea() const { return m_plot; }
    // Where the plot's top-left corner lies in the chart row (drawn positions count from it).
    QPointF plotOrigin() const;
    QWidget* chartRow() const { return m_row; }
    QWidget* header() const { return m_header; }
    QList<CustomHoverContainer*> hoverTargets() const;
    // Kept point index of each target, in the order of hoverTargets().
    QList<int> hoverTargetIndexes() const;
    QList<PerfSkin::PerfChip*> metricChips() const { return m_chips; }
    TrendRangeField* rangeField() const { return m_range; }
    // "Performance trends over the last 20 games": the matches the line holds, not the range's size.
    QString subtitleText() const;
    // Whether the chips and the range field share one row (desktop windows).
    bool controlsInRow() const;
    DotPositionSettler* dots();
    SweepRelay* metricRelay();

    // The line's change between series: running, and ended at once (still pictures, tests).
    bool isTransitioning() const { return m_change.state() == QAbstractAnimation::Running; }
    void finishTransition();
    // The drawn position of kept point i in plot pixels at the transition's present value.
    QPointF drawnPosition(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    friend class TrendPlot;
    friend class TrendChartRow;
    void refresh();
    void rebuildChips();
    void startTransition();
    void schedulePrefetch();
    void placeTargets();
    void onDotCaptured(int index, QPointF position);
    void applyEmpty();
    QPointF normalisedPosition(int index) const;
    // Counts every change of what the plot and the axes draw; their cached pictures follow it.
    quint64 revision() const { return m_revision; }
    void bumpRevision();

    TrendChartDeps m_deps;
    QPointer<PGADetailProvider> m_pga;
    QPointer<PerformanceProvider> m_performance;
    QVariantList m_points;
    QString m_selectedMetric;
    QString m_selectedRange = TrendChart::kDefaultRange;
    bool m_trendLoadRequested = false;
    QStringList m_matchIds;
    std::unique_ptr<DotPositionSettler> m_dots;
    SweepRelay* m_metricRelay = nullptr;

    // The transition from the drawn positions (normalised 0..1 on both axes, y upwards) to the new.
    QVariantAnimation m_change;
    double m_t = 1.0;
    std::vector<QPointF> m_from;

    QWidget* m_body = nullptr;
    QWidget* m_container = nullptr;
    QWidget* m_header = nullptr;
    QBoxLayout* m_controls = nullptr;
    QWidget* m_row = nullptr;
    QWidget* m_plot = nullptr;
    QList<PerfSkin::PerfChip*> m_chips;
    TrendRangeField* m_range = nullptr;
    KitText* m_subtitle = nullptr;
    QList<CustomHoverContainer*> m_targets;
    QList<int> m_targetIndexes;
    quint64 m_revision = 0;
};
