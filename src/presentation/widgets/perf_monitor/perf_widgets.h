#pragma once
// The display blocks of the performance monitor screen: colour roles, its two text styles, number
// formats, stat tiles, section panels, compact tables with cells and chips, the subprocess card
// with the coach's one-hour trends, and the sparkline with its painter. Each block is given its
// values and draws them; none keeps state of its own. Sizes are fixed design pixels under the zoom.
#include "core/services/performance/perf_monitor.h"
#include "ui/theme/argb.h"
#include "ui/theme/text_style.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

struct FlightRecorderSample;
class QLabel;
struct UiMetrics;

namespace PerfColors {
inline constexpr unsigned good = 0xFF44D37A;
inline constexpr unsigned warning = 0xFFF5C542;
inline constexpr unsigned alarm = 0xFFFF4D4D;
inline constexpr unsigned muted = 0xFF7088A8;
inline constexpr unsigned secondary = 0xFF8FA6C4;
inline constexpr unsigned primary = 0xFFC5DCFF;
inline constexpr unsigned accent = 0xFF3D8BFF;
inline constexpr unsigned hairline = 0x14FFFFFF;
inline constexpr unsigned tile = 0xFF0A111B;
inline constexpr unsigned panel = 0xFF070D16;
using argb::c;
} // namespace PerfColors

// Mono 500 at 12 over 17, tabular digits, in the primary text colour (created on first use).
const TextStyle& kPerfMono();
// Rajdhani 600 at 10, line height 1.3, letter spacing 0.8, in the secondary text colour.
const TextStyle& kPerfHeader();
// Rajdhani 600 at 23 over 27, tabular digits, letter spacing 0.
TextStyle perfTileValueStyle(QColor colour);
// kPerfMono at 10, weight 400, line height 1.2, in the secondary text colour.
TextStyle perfSmallMonoStyle();

// Number formats; a value that is not a number reads "NaN".
QString fmtMs(double v);
QString fmtMb(double v);
QString fmtPct(std::optional<double> v, int decimals = 1);
QString fmtRatioPct(double ratio);
QString fmtOneDecimal(double v);

// The coach's CPU and memory per sampling instant over the last hour, with an in-match flag each.
struct CoachTrend {
    QList<double> cpu;
    QList<bool> cpuInMatch;
    QList<double> rss;
    QList<bool> rssInMatch;
    bool isEmpty() const { return cpu.isEmpty() && rss.isEmpty(); }
    static CoachTrend from(const QList<ProcessSample>& samples);
};

// The sparkline's scale: [low, high] from the values, zero and the budget.
struct SparkScale {
    double low = 0;
    double high = 1;
    // `minSpan`: the least the scale spans, so that differences its labels round away are drawn flat
    // rather than as spikes across the whole height.
    static SparkScale of(const QList<double>& values, bool includeZero, std::optional<double> budget, double minSpan = 0);
};

// The plot of one sparkline: pure geometry for a canvas size, and the painting made of it.
class SparkPainter {
public:
    struct Dot {
        QPointF centre;
        QColor colour;
    };
    SparkPainter() = default;
    SparkPainter(std::shared_ptr<const QList<double>> values, double low, double high, QColor colour,
                 std::optional<double> budget = std::nullopt, std::optional<double> warnAbove = std::nullopt,
                 std::optional<double> alarmAbove = std::nullopt, std::shared_ptr<const QList<bool>> mask = {});

    double step(double w) const;
    double y(double v, double h) const;
    QList<QRectF> shading(double w, double h) const;
    std::optional<double> budgetY(double h) const;
    QList<QPointF> points(double w, double h) const;
    QList<Dot> dots(double w, double h) const;
    void paint(QPainter& p, QSizeF size) const;
    // Differs from `previous` by the repaint rule: other value or mask list objects, or other
    // scale, colour or budget (the thresholds take no part).
    bool shouldRepaint(const SparkPainter& previous) const;

    const QList<double>& values() const;

private:
    std::shared_ptr<const QList<double>> m_values;
    double m_low = 0;
    double m_high = 1;
    QColor m_colour;
    std::optional<double> m_budget;
    std::optional<double> m_warn;
    std::optional<double> m_alarm;
    std::shared_ptr<const QList<bool>> m_mask;
};

// The widget a SparkPainter draws on: repaints only when a new painter asks for it.
class SparkPlot : public QWidget {
    Q_OBJECT
public:
    explicit SparkPlot(QWidget* parent = nullptr);
    void setPainter(SparkPainter painter);
    const SparkPainter& painter() const { return m_painter; }
    int updatesRequested() const { return m_updates; }

    // How often the plot was drawn into its picture (a repaint with the same painter copies it).
    int plotRenders() const { return m_renders; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    SparkPainter m_painter;
    bool m_hasPainter = false;
    int m_updates = 0;
    // The plot drawn at the widget's device pixels, kept until the painter, the size or the pixel
    // ratio changes: an anti-aliased line of hundreds of points is the costliest part of the screen.
    QImage m_picture;
    bool m_pictureValid = false;
    int m_renders = 0;
};

struct PerfSparklineConfig {
    QString title;
    std::shared_ptr<const QList<double>> values;
    std::function<QString(double)> format;
    QString unit;
    QColor colour;
    std::optional<double> budget;
    std::optional<QString> note;
    std::optional<double> warnAbove;
    std::optional<double> alarmAbove;
    bool includeZero = false;
    double minSpan = 0;  // see SparkScale::of
    double height = 64;
    std::shared_ptr<const QList<bool>> mask;
    std::optional<QString> maskLabel;
};

class PerfSparkline : public QWidget {
    Q_OBJECT
public:
    explicit PerfSparkline(PerfSparklineConfig config, QWidget* parent = nullptr);
    SparkPlot* plot() const { return m_plot; }
    // New values into the same plot (its painter repaints by the repaint rule); false when the
    // line would change between a plot and "not enough samples yet", which takes a new sparkline.
    bool setValues(std::shared_ptr<const QList<double>> values, std::shared_ptr<const QList<bool>> mask = {});
    const PerfSparklineConfig& config() const { return m_config; }

private:
    void applyValues();
    PerfSparklineConfig m_config;
    SparkPlot* m_plot = nullptr;
    class KitText* m_max = nullptr;
    class KitText* m_min = nullptr;
};

class PerfStatTile : public QWidget {
    Q_OBJECT
public:
    PerfStatTile(QString label, QString value, std::optional<QString> detail = std::nullopt, std::optional<QColor> accent = std::nullopt,
                 double width = 190, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    QString value() const { return m_value; }
    std::optional<QString> detail() const { return m_detail; }
    std::optional<QColor> accent() const { return m_accent; }
    double designWidth() const { return m_width; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_label;
    QString m_value;
    std::optional<QString> m_detail;
    std::optional<QColor> m_accent;
    double m_width;
};

// A label in the header style inside a 1-pixel border of the chip's colour.
class PerfChip : public QWidget {
    Q_OBJECT
public:
    PerfChip(QString label, QColor colour, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_label;
    QColor m_colour;
};

class PerfSection : public QWidget {
    Q_OBJECT
public:
    PerfSection(PerfChip* trailing, QString title, std::optional<QString> subtitle, QWidget* child, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    std::optional<QString> subtitle() const;
    void setSubtitle(const std::optional<QString>& subtitle);
    QWidget* child() const { return m_child; }
    // Replaces the child (the old one is deleted).
    void setChild(QWidget* child);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_title;
    class KitText* m_subtitle = nullptr;
    QWidget* m_subtitleGap = nullptr;
    QWidget* m_child = nullptr;
    class QVBoxLayout* m_column = nullptr;
};

QWidget* makePerfEmpty(const QString& message, QWidget* parent = nullptr);

struct PerfCellSpec {
    enum class Kind { text, restarts, eventKind };
    QString text;
    std::optional<QColor> colour;
    bool selectable = false;
    bool bold = false;
    Kind kind = Kind::text;
    // The event cell's icon, when its kind has one.
    QString icon;
    bool operator==(const PerfCellSpec&) const = default;
};
// A plain cell is kit text; a selectable one a plain-text label the user can select and copy.
QWidget* makePerfCell(const PerfCellSpec& desc, QWidget* parent = nullptr);
// "0", or the count and " restarted" in the warning colour behind a warning triangle.
PerfCellSpec perfRestartsCell(int count);
// The event kind as written in the JSON, in mono 11, behind its icon for stalls, freezes and alerts.
PerfCellSpec perfEventKindCell(PerfEventKind kind);

// Columns as wide as their flex share, one line per row, a hairline under every row (the header row
// included). Plain cells are painted by the table; selectable cells are labels it keeps, so new rows
// of the same shape update the labels instead of making new ones.
class PerfTable : public QWidget {
    Q_OBJECT
public:
    using Rows = QList<QList<PerfCellSpec>>;
    PerfTable(QStringList headers, QList<double> flex, Rows rows = {}, QWidget* parent = nullptr);
    void setRows(Rows rows);
    int rowCount() const { return int(m_rows.size()); }
    const PerfCellSpec& desc(int row, int column) const { return m_rows.at(row).at(column); }
    // The label of a selectable cell, else none.
    QLabel* label(int row, int column) const;
    QStringList headers() const { return m_headers; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    double rowHeight() const;
    QRectF cellRect(int row, int column) const;  // row -1 is the header row
    void place();
    QStringList m_headers;
    QList<double> m_flex;
    Rows m_rows;
    QHash<quint64, QLabel*> m_labels;  // (row << 32 | column) -> label
};

// A wrapping row (spacing and run spacing in design pixels), children centred vertically per run.
class PerfWrapRow : public QWidget {
    Q_OBJECT
public:
    PerfWrapRow(double spacing, double runSpacing, QWidget* parent = nullptr);
    void add(QWidget* w);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    int layoutRuns(int width, bool apply) const;
    double m_spacing;
    double m_runSpacing;
    QList<QWidget*> m_items;
};

// The status line under the page header.
QWidget* makePerfHeader(const PerfSnapshot& snapshot, bool paused, QWidget* parent = nullptr);
// The eight stat tiles.
QWidget* makePerfStatTiles(const PerfSnapshot& snapshot, const std::optional<FlightRecorderSample>& coach, QWidget* parent = nullptr);
// The detail of the coach self-report tile: GPU, VRAM, temperature and provider parts.
QString coachTileDetail(const FlightRecorderSample& sample);
// Coach processes first, each part by maximum resident MB, largest first.
QList<ProcessSnapshot> orderSubprocesses(const QList<ProcessSnapshot>& processes);

class PerfSubprocessesCard : public PerfSection {
    Q_OBJECT
public:
    PerfSubprocessesCard(int cores, const QList<ProcessSnapshot>& processes, bool coachLive, const CoachTrend& trend, QWidget* parent = nullptr);
};

// An icon of the monitor's own set, tinted.
class PerfIcon : public QWidget {
    Q_OBJECT
public:
    PerfIcon(QString name, double size, QColor colour, QString semanticLabel = {}, QWidget* parent = nullptr);
    QString name() const { return m_name; }
    static QString resource(const QString& name);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_name;
    double m_size;
    QColor m_colour;
};
