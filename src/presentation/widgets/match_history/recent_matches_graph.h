#pragma once
// The card of the recent matches: the title with the number of matches, the recent win rate with
// wins and losses, the counts still pending or failed at the backend, and a line chart of the
// per-match score (oldest on the left) with one dot per match, a hover card per point and a click
// that opens the match's analysis.
#include "data/models/game_analysis/game_analysis_models.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

// Where the chart's values land for a canvas of a size: the plot spans x 49..W and y 0..H-40, x
// from 1 to 20 and y from 0 to 10.
struct RecentMatchesChartGeometry {
    static constexpr double kLeftLabels = 49;
    static constexpr double kBottomLabels = 40;
    static constexpr double kChartHeight = 250;
    static constexpr int kMaxPoints = 20;
    static constexpr double kMaxScore = 10;

    QSizeF size;
    QRectF plot() const { return QRectF(kLeftLabels, 0, std::max(0.0, size.width() - kLeftLabels), std::max(0.0, size.height() - kBottomLabels)); }
    // Match i of the oldest-first list (from 0) at the given score, held to 0..10.
    QPointF pointAt(int index, double score) const;
    double xPixel(double x) const;  // x in 1..20
    double yPixel(double y) const;  // y in 0..10
};

// What the chart draws for one match.
struct RecentChartPoint {
    int index = 0;
    double score = 0;
    QPointF position;
    QColor colour;
    bool ring = false;
    // Dotted by the chart itself (x > 1 and y > 0); the others get the overlay dot.
    bool chartDot = false;
    QString matchId;
};
std::vector<RecentChartPoint> recentChartPoints(const std::vector<GameAnalysisMatchModel>& oldestFirst, const RecentMatchesChartGeometry& g);
// Pending or failed (any letter case).
bool isRingedStatus(const QString& status);

// The chart's dot: a filled circle of the result's colour and, for a pending or failed match, a
// white ring around it.
struct ZeroPointFlDotPainter {
    QColor colour;
    double radius = 4;
    bool ring = false;
    void paint(QPainter& p, QPointF centre, double scale = 1.0) const;
    bool operator==(const ZeroPointFlDotPainter& o) const { return colour == o.colour && radius == o.radius && ring == o.ring; }
};

// The same dot drawn at the centre of its own 24 by 24 canvas, over the chart, for the points the
// chart leaves undotted (the first one and those at 0).
struct ZeroPointGlowPainter {
    static constexpr double kCanvas = 24;
    QColor colour;
    double radius = 4;
    bool ring = false;
    void paint(QPainter& p, QSizeF canvas, double scale = 1.0) const;
    bool shouldRepaint(const ZeroPointGlowPainter& old) const { return old.colour != colour || old.ring != ring; }
};

class MostRecentMatchesLineChart : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHitBox = 20;
    static constexpr int kChangeMs = 150;
    // Room around the 250-high chart for the labels that reach past it (the top "10", the last
    // x number), so they are not cut.
    static constexpr double kTopRoom = 8;
    static constexpr double kRightRoom = 10;
    // Opens a location (the analysis of a match).
    using GoFn = std::function<void(const QString& location)>;

    MostRecentMatchesLineChart(std::vector<GameAnalysisMatchModel> oldestFirst, GoFn go, QWidget* parent = nullptr);
    void setMatches(std::vector<GameAnalysisMatchModel> oldestFirst);
    const std::vector<GameAnalysisMatchModel>& matches() const { return m_matches; }
    RecentMatchesChartGeometry geometryNow() const;
    QList<QWidget*> hitBoxes() const;
    QList<QWidget*> overlayDots() const;
    // The press on point i (what a click on its hit box does, or Enter on it).
    void pressPoint(int index);
    // The point Tab comes to (the points are one stop, the arrows move between them), and moving
    // the keyboard to point i.
    int currentPoint() const { return m_currentPoint; }
    void focusPoint(int index);
    bool isAnimating() const { return m_change.state() == QAbstractAnimation::Running; }
    void finishChange();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuildOverlay();
    void placeOverlay();
    std::vector<double> shownScores() const;
    void syncPointStops();

    std::vector<GameAnalysisMatchModel> m_matches;
    std::vector<double> m_fromScores;
    GoFn m_go;
    QVariantAnimation m_change;
    double m_t = 1.0;
    QList<QWidget*> m_hits;
    QList<QWidget*> m_dots;
    int m_currentPoint = 0;
};

class KitText;

class MostRecentMatchesGraph : public QWidget {
    Q_OBJECT
public:
    struct Data {
        std::optional<qint64> failedCount;
        std::optional<qint64> pendingCount;
        std::optional<GameAnalysisRecent20Model> recent;
        // Newest first, without matches whose replay was never recorded. The card keeps the newest
        // ones that fit the chart's axis: a longer page than was asked for is cut, so the title
        // counts the matches plotted.
        std::optional<std::vector<GameAnalysisMatchModel>> matches;
    };
    MostRecentMatchesGraph(Data data, MostRecentMatchesLineChart::GoFn go, QWidget* parent = nullptr);
    void setData(Data data);
    static QString titleFor(const std::optional<std::vector<GameAnalysisMatchModel>>& matches);
    MostRecentMatchesLineChart* chart() const { return m_chart; }
    // "ga-graph-figure-" + "win-rate", "wins", "losses", "pending", "failed" while shown.
    QStringList figureNames() const;

private:
    void rebuildFigures();
    Data m_data;
    KitText* m_title;
    QWidget* m_figures;
    MostRecentMatchesLineChart* m_chart;
};
