#pragma once
// The legend under a role-insights web: a sample of the player's line and of the benchmark ring with
// their captions, wrapping onto two runs when narrow, the note on stat direction under them, and,
// for a web whose labels show short forms, a key of those forms with the stats' full names.
// The stage sizes the web from the legend's height, so heightFor measures without a widget and
// remembers its last answer.
#include "data/models/role_insights/role_insights_models.h"
#include "ui/theme/text_style.h"

#include <QSizeF>
#include <QString>
#include <QWidget>
#include <vector>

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
    // Height of the legend at `width`, both in the pixels of `textScale` (1 for design pixels), with
    // `glossary` (glossaryFor's text) under the note when it is not empty. The last answer is kept with
    // its width, style, text scale and glossary and returned without a new layout.
    static double heightFor(double width, double textScale, const QString& glossary = QString());
    // The same in the window pixels of `context`.
    static double heightFor(const QWidget* context, double width, const QString& glossary = QString());
    // The key of the short labels of a web's stats: "SHORT Full name" for each stat whose label is a
    // short form of its name, in web order, each short form once; empty when no label is shortened.
    static QString glossaryFor(const std::vector<RiStat>& stats);
    static inline const QString kGlossarySeparator = QStringLiteral("  \u00b7  ");
    // Shows the key of these stats' short labels under the note (none for an empty text).
    void setGlossary(const std::vector<RiStat>& stats);
    const QString& glossary() const { return m_glossaryText; }
    KitText* glossaryText() const { return m_glossary; }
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
    KitText* m_glossary;
    QString m_glossaryText;
};
