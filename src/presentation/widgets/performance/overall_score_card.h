#pragma once
// The average score on the 0-10 scale with its verdict band, a meter and the change against the
// previous period. Drawn only from the values given; compact under 420 wide, short under 180 high.
#include "presentation/widgets/performance/perf_skin.h"

#include <QWidget>
#include <optional>

class CountUpText;
class KitText;
namespace PerfSkin {
class PerfMeter;
}
class ScoreDeltaTag;
class ScoreMarkWidget;

enum class ScoreVerdict { strength, inconsistent, areaToImprove };

// 7 and above strength, under 4 area to improve, anything else (a score that is not a number too)
// inconsistent.
ScoreVerdict scoreVerdictFor(double score);
QString scoreVerdictBandText(ScoreVerdict verdict);
PerfSkin::PerfTone scoreVerdictTone(ScoreVerdict verdict);

struct OverallScoreCardConfig {
    double score = 0.0;
    int matchCount = 0;
    QString deltaText;
    std::optional<bool> deltaUp;
    bool showDelta = true;
};

class OverallScoreCard : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCompactWidth = 420.0;
    static constexpr double kShortHeight = 180.0;
    static constexpr double kWatermarkSize = 190.0;

    explicit OverallScoreCard(OverallScoreCardConfig config, QWidget* parent = nullptr);
    const OverallScoreCardConfig& config() const { return m_config; }
    ScoreVerdict verdict() const { return scoreVerdictFor(m_config.score); }
    QColor verdictColor() const { return perfToneColor(scoreVerdictTone(verdict())); }
    static QString captionFor(int matchCount);
    // What a screen reader says for the card when Tab reaches it: its figures in words.
    static QString spokenSummary(const OverallScoreCardConfig& config);

    // Judged on the size the card was given, in logical pixels.
    bool isCompact() const;
    bool isShort() const;
    bool captionStacked() const { return m_stacked; }
    // The watermark's side S for a card of this logical size.
    static double watermarkSizeFor(QSizeF logicalSize);

    CountUpText* number() const { return m_number; }
    PerfSkin::PerfMeter* meter() const { return m_meter; }
    ScoreDeltaTag* deltaTag() const { return m_delta; }
    // The factor the change tag is drawn at (1 when it fits).
    double deltaTagScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    void relayout();
    OverallScoreCardConfig m_config;
    ScoreMarkWidget* m_watermark = nullptr;
    KitText* m_eyebrow = nullptr;
    KitText* m_matches = nullptr;
    QWidget* m_numberRow = nullptr;
    ScoreMarkWidget* m_numberMark = nullptr;
    CountUpText* m_number = nullptr;
    KitText* m_outOf = nullptr;
    PerfSkin::PerfMeter* m_meter = nullptr;
    KitText* m_caption = nullptr;
    KitText* m_band = nullptr;
    ScoreDeltaTag* m_delta = nullptr;
    double m_numberFit = 1.0;
    bool m_stacked = false;
};
