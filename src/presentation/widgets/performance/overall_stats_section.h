#pragma once
// The "Overall stats" panel: a heading, the trend area handed in by the screen, then three columns
// (win rate with W/L tags and a meter, current streak, average game duration).
#include "presentation/widgets/performance/perf_skin.h"

#include <QPointer>
#include <QWidget>

struct OverallStatsSectionConfig {
    // Put around the row of stat columns (a persistent anchor the screen's scroll analytics follows);
    // none: the section makes its own row.
    QWidget* statsKey = nullptr;
    // The trend area shown under the heading; taken over only while the section lives (see release()).
    QWidget* trendArea = nullptr;
    int matchCount = 0;
    double winRate = 0.0;
    int wins = 0;
    int losses = 0;
    QString currentStreak;
    QString avgDuration;
};

class OverallStatsSection : public QWidget {
    Q_OBJECT
public:
    explicit OverallStatsSection(OverallStatsSectionConfig config, QWidget* parent = nullptr);
    ~OverallStatsSection() override;
    const OverallStatsSectionConfig& config() const { return m_config; }

    static QString titleFor(int matchCount);
    // Whole-number percentage.
    static QString winRateText(double winRate);
    static QColor winRateMeterColor(double winRate);
    // Green for a streak starting with W (any case), red otherwise.
    static QColor streakColor(const QString& streak);
    // What a screen reader says for the row of stats when Tab reaches it, the figures in words.
    static QString spokenStats(const OverallStatsSectionConfig& config);

    QWidget* statsRow() const { return m_row; }
    // Gives the anchors handed in (stats row and trend area) back to `keeper` before the section goes,
    // so they outlive it.
    void release(QWidget* keeper);

private:
    OverallStatsSectionConfig m_config;
    QPointer<QWidget> m_row;
    QPointer<QWidget> m_trend;
};
