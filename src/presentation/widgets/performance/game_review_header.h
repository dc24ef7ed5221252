#pragma once
// The review summary over the match history: six tiles and a most-played line from the history's
// statistics, beside the overall score card showing the average across analysed matches. Also the
// score-improvement badge both this header and the performance profile derive from the statistics.
#include "data/models/game_analysis/game_analysis_models.h"
#include "ui/theme/text_case.h"

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class KitText;
class OverallScoreCard;
class PerformanceProvider;
class PlayerStatsResponseModel;

enum class ScoreBadgeDirection { none, up, down };

struct ScoreImprovementBadge {
    QString text = QStringLiteral("0%");
    ScoreBadgeDirection direction = ScoreBadgeDirection::none;
    double magnitude = 0.0;
    // The score card's delta direction: none, true for up, false for down.
    std::optional<bool> deltaUp() const;
    bool operator==(const ScoreImprovementBadge&) const = default;
};

// ("0%", none, 0) without statistics, with hidden metrics or an improvement of 0 (or one that is
// not a number); else the absolute improvement with one decimal and "%", and its direction (none
// when that figure reads 0.0).
ScoreImprovementBadge scoreImprovementBadge(const PlayerStatsResponseModel* stats);
ScoreImprovementBadge scoreImprovementBadge(const PerformanceProvider& provider);

struct GameReviewHeaderConfig {
    std::optional<GameAnalysisStatsModel> stats;
    double averageScore = 0.0;
    QString badgeText = QStringLiteral("0%");
    ScoreBadgeDirection badgeDirection = ScoreBadgeDirection::none;
    bool hidden = false;
    int matchesAnalysed = 0;
};

class GameReviewTile;
class GameReviewMostPlayed;

class GameReviewHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr double kScoreCardWidth = 320.0;
    static constexpr double kScoreCardMinHeight = 148.0;
    static constexpr double kNarrowScoreCardHeight = 220.0;

    explicit GameReviewHeader(GameReviewHeaderConfig config, QWidget* parent = nullptr);
    const GameReviewHeaderConfig& config() const { return m_config; }

    // The six tile titles as stored, in order, and their values for these statistics.
    static const std::vector<QString>& tileTitles();
    static std::vector<QString> tileValues(const std::optional<GameAnalysisStatsModel>& stats);
    // Shortest decimal text, whole numbers keeping ".0", followed by "%".
    static QString winRateText(double winRate);
    // The "avg KDA" text split at "/" and trimmed: three parts, or none to draw the text as sent.
    static std::optional<std::vector<QString>> kdaParts(const QString& kda);
    // Tile band width (layout pixels) from which one row is used: f x 579 + 197, f the metric size / 24.
    static double oneRowMinimumBandWidth(double metricFontSize);

    bool isWide() const;
    bool isOneRow() const { return m_oneRow; }
    QWidget* band() const { return m_band; }
    OverallScoreCard* scoreCard() const { return m_card; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    bool oneRowFor(double width) const;
    double bandWidthFor(double width) const;
    double bandNaturalHeight(bool oneRow) const;
    void relayout();
    GameReviewHeaderConfig m_config;
    QWidget* m_band = nullptr;
    std::vector<GameReviewTile*> m_tiles;
    std::vector<QWidget*> m_vLines;
    std::vector<QWidget*> m_hLines;
    GameReviewMostPlayed* m_mostPlayed = nullptr;
    OverallScoreCard* m_card = nullptr;
    bool m_oneRow = false;
};
