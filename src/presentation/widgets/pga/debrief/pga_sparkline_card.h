#pragma once
// One running total of the player (net worth, experience, gold) over the match against the
// bracket's benchmark curve: title with the delta badge, the final value, a small area chart with
// the benchmark dashed, the time axis and legend, and a read-out of the point under the pointer.
// The geometry, the trend and the dash walk are pure functions, tested without a window.
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/pga/pga_enums.h"

#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

using PgaBenchValues = std::vector<std::optional<double>>;

// The dashed stroke of every benchmark line: 4 on, 4 off, 1.5 wide, butt ends, round joins.
class PgaV3BenchmarkDash {
public:
    static QPen pen(double zoom = 1.0);
    static void paint(QPainter& p, const QPainterPath& source, double zoom = 1.0);
    // A dashed copy of the path: the pattern runs on across contours (it does not restart at a move).
    // Lengths are in the path's own units; `unit` stretches the 4/4 pattern (the zoom).
    static QPainterPath dashPath(const QPainterPath& source, double unit = 1.0);
};

struct PgaSparkTrend {
    double deltaPct = 0.0;
    PgaV3Tone tone = PgaV3Tone::flat;
    QString badge;     // "+12.3%", "0%"
    QString headline;  // fmtCompact of the last value
};

class PgaSparkGeometry {
public:
    static constexpr double kChartHeight = 80;
    // The last value against the last benchmark value that is present (0 when none).
    static PgaSparkTrend trend(const std::vector<double>& series, const PgaBenchValues& bench);
    // At least 1, and every value of both lists.
    static double scaleTop(const std::vector<double>& series, const PgaBenchValues& bench);
    static QPointF point(int index, int count, double value, double top, QSizeF chart);
    // round(x / width × (n − 1)) half away from zero, kept inside the series; 0 for one value.
    static int hoverIndex(double x, double width, int count);
    static QPainterPath playerLine(const std::vector<double>& series, double top, QSizeF chart);
    // The present benchmark values in index order (gaps bridged); empty with fewer than two.
    static QPainterPath benchmarkLine(const PgaBenchValues& bench, double top, QSizeF chart);
};

class PgaSparklinePainter {
public:
    PgaSparklinePainter(const std::vector<double>* series, const PgaBenchValues* bench, std::optional<int> hover)
        : m_series(series), m_bench(bench), m_hover(hover) {}
    void paint(QPainter& p, QSizeF chart, double zoom) const;
    bool shouldRepaint(const PgaSparklinePainter& old) const {
        return old.m_series != m_series || old.m_bench != m_bench || old.m_hover != m_hover;
    }

private:
    const std::vector<double>* m_series;
    const PgaBenchValues* m_bench;
    std::optional<int> m_hover;
};

class PgaSparkChart;

class PgaV3SparklineCard : public QWidget {
    Q_OBJECT
public:
    // endSeconds is the match's length: the points are spread evenly from 0:00 to it, so a point's
    // read-out can name its game time. Without it the length is read from endLabel ("41:00").
    PgaV3SparklineCard(const QString& title, std::vector<double> series, PgaBenchValues benchmarkSeries, const QString& benchmarkLabel,
                       const QString& endLabel, std::optional<double> endSeconds = std::nullopt, QWidget* parent = nullptr);
    const PgaSparkTrend& trend() const { return m_trend; }
    std::optional<int> hoverIndex() const { return m_hoverIndex; }
    // The pointer at a position in the chart's coordinates (design pixels), or gone.
    void hoverAt(QPointF chartPos);
    void clearHover();
    PgaHoverTooltip* readout() const { return m_readout; }
    // The read-out's title for an index: the game time of that point, the end label for the last.
    QString readoutTitle(int index) const;
    PgaSparkChart* chart() const { return m_chart; }
    const std::vector<double>& series() const { return m_series; }
    const PgaBenchValues& benchmarkSeries() const { return m_bench; }
    int rebuildCount() const { return m_rebuilds; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuildReadout();
    std::vector<double> m_series;
    PgaBenchValues m_bench;
    QString m_endLabel;
    std::optional<double> m_endSeconds;
    PgaSparkTrend m_trend;
    std::optional<int> m_hoverIndex;
    std::optional<double> m_hoverX, m_hoverY;
    PgaSparkChart* m_chart = nullptr;
    QPointer<PgaHoverTooltip> m_readout;
    int m_rebuilds = 0;
};

// The 80-high chart of a card; the card owns the hover state.
class PgaSparkChart : public QWidget {
    Q_OBJECT
public:
    explicit PgaSparkChart(PgaV3SparklineCard* card);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    PgaV3SparklineCard* m_card;
};

// A horizontal dashed benchmark line through the middle of its box (the legend's dashed sample).
class PgaDashedLinePainter {
public:
    void paint(QPainter& p, QSizeF size, double zoom) const;
};
