#pragma once
// The legend under a role-insights web: a sample of the player's line and of the benchmark ring with
// their captions, wrapping onto two runs when narrow, and the note on stat direction under them.
// The stage sizes the web from the legend's height, so heightFor measures without a widget and
// remembers its last answer.
#include "ui/theme/text_style.h"

#include <QSizeF>
#include <QString>
#include <QWidget>

class KitText;
class QPainter;

// The benchmark ring's look in the legend: 3 px dashes every 5 px across the middle, 1 px, 0xFF7088A8.
struct BenchmarkSamplePainter {
    void paint(QPainter& p, QSizeF size) const;
    bool shouldRepaint(const BenchmarkSamplePainter&) const { return false; }
};

class RiWebLegend : public QWidget {
    Q_OBJECT
public:
    static inline const QString kYouText = QStringLiteral("Your performance");
    static inline const QString kBenchmarkText = QStringLiteral("Benchmark (average for your bracket)");
    static inline const QString kNoteText = QStringLiteral("Higher is better for all stats. Lower-is-better stats are inverted.");
    static constexpr double kItemSpacing = 24.0;
    static constexpr double kRunSpacing = 4.0;
    static constexpr double kNoteGap = 4.0;
    static constexpr double kSampleWidth = 18.0;
    static constexpr double kSampleHeight = 2.0;
    static constexpr double kSampleGap = 6.0;

    explicit RiWebLegend(QWidget* parent = nullptr);

    // The caption style of the legend for one text unit of `textScale` pixels.
    static TextStyle textStyle(double textScale);
    // Height of the legend at `width`, both in the pixels of `textScale` (1 for design pixels).
    // The last answer is kept with its width, style and text scale and returned without a new layout.
    static double heightFor(double width, double textScale);
    // The same in the window pixels of `context`.
    static double heightFor(const QWidget* context, double width);
    // Text layouts heightFor has run (tests count them).
    static int measureCount();
    // Whether the two items stack at `width`.
    static bool wrapsAt(double width, double textScale);

    QWidget* youSample() const { return m_you; }
    QWidget* benchmarkSample() const { return m_benchmark; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void place();
    QWidget* m_you;
    QWidget* m_benchmark;
    KitText* m_youText;
    KitText* m_benchmarkText;
    KitText* m_note;
};
