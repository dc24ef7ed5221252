#pragma once
// One mini goal as the tracker of the role card shows it: an edge bar in the goal's tone, the
// category eyebrow with the status tag, the goal sentence, one pip per game of the run and, for an
// open goal, a note of what is still needed.
//
// The sentence is laid out from plain runs with QTextLayout (never markup): each segment is a run
// styled by its emphasis, and the "the benchmark" segment is an inline link run, kept on one line
// with the outward arrow after it, whose rectangle takes the tap.
#include "data/models/role_insights/role_insights_models.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/role_insights/ri_mini_goals.h"
#include "ui/theme/text_style.h"

#include <QList>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KitText;
class QTextLayout;

// Runs of text in their own styles on one shared baseline (a big number, then its caption).
class RiBaselineRow : public QWidget {
    Q_OBJECT
public:
    struct Run {
        QString text;
        std::function<TextStyle(double textScale)> style;
        double gapBefore = 0.0;  // logical pixels before the run
    };
    explicit RiBaselineRow(std::vector<Run> runs, QWidget* parent = nullptr);
    const std::vector<Run>& runs() const { return m_runs; }
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<Run> m_runs;
};

// The style a goal-sentence segment is drawn in, at text scale s.
TextStyle riSegmentStyle(RiGoalEmphasis emphasis, double s);

// The inline link of a goal sentence: its text in the accent colour over a dashed underline, then
// the outward arrow. Not a widget: the sentence lays it out as a run and routes taps to it.
class RiBenchmarkLink {
public:
    static constexpr double kArrowSize = 7.5;
    static constexpr double kArrowGap = 3.0;
    static constexpr double kDash = 3.0;
    static constexpr double kDashGap = 2.0;
    RiBenchmarkLink(QString text, RiBenchmarkAction onTap) : m_text(std::move(text)), m_onTap(std::move(onTap)) {}
    const QString& text() const { return m_text; }
    const RiBenchmarkAction& onTap() const { return m_onTap; }
    void tap(QWidget* source) const { m_onTap.run(source); }
    // Underline and arrow for a run whose text spans [left, textRight] on `baseline`; `zoom` turns
    // logical pixels into window pixels.
    static void paintDecoration(QPainter& p, double left, double textRight, double baseline, double lineTop, double lineHeight,
                                double zoom, bool arrow = true);

private:
    QString m_text;
    RiBenchmarkAction m_onTap;
};

// The laid-out sentence for one width.
struct RiGoalSentenceLayout {
    std::shared_ptr<QTextLayout> layout;
    int lineCount = 0;
    bool elided = false;
    double height = 0.0;
    double lineHeight = 0.0;
    // Where the link run sits (one rectangle per line it covers; none when cut off or absent).
    QList<QRectF> linkRects;
    // The rectangle that ends with the arrow; -1 when the ellipsis cut the link short.
    int arrowRect = -1;
    // The text as drawn (no-break spaces inside the link, an ellipsis when cut).
    QString shownText() const;
};

RiGoalSentenceLayout layoutGoalSentence(const std::vector<RiGoalSegment>& segments, double width, double textScale, double zoom,
                                        int maxLines = 3);

class RiGoalSentence : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 3;
    RiGoalSentence(std::vector<RiGoalSegment> segments, RiBenchmarkAction onOpenBenchmark, QWidget* parent = nullptr);
    const std::vector<RiGoalSegment>& segments() const { return m_segments; }
    // The link of the sentence, none when no segment is a link.
    const RiBenchmarkLink* link() const { return m_link ? &*m_link : nullptr; }
    RiGoalSentenceLayout currentLayout() const;
    // The link's tap rectangles at the current width, in widget coordinates.
    QList<QRectF> linkRects() const { return currentLayout().linkRects; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    bool overLink(QPointF pos) const;
    std::vector<RiGoalSegment> m_segments;
    std::optional<RiBenchmarkLink> m_link;
    bool m_pressedOnLink = false;
};

// The state of game i of a run for one goal.
enum class RiPipState { notPlayed, hit, missed, notJudged };
// One entry per pip: runLength pips, or one per entry of matchHits when runLength is below 1.
std::vector<RiPipState> riGoalPips(qint64 runLength, const std::vector<std::optional<bool>>& matchHits);

class RiGoalPips : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHeight = 7.0;
    static constexpr double kGap = 3.0;
    RiGoalPips(std::vector<RiPipState> pips, QWidget* parent = nullptr);
    const std::vector<RiPipState>& pips() const { return m_pips; }
    // Fill (none for a game not played) and border of a pip.
    static std::optional<QColor> fillFor(RiPipState s);
    static QColor borderFor(RiPipState s);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<RiPipState> m_pips;
};

// Derived values of a goal within its run.
struct RiGoalProgress {
    static qint64 remainingGames(qint64 runLength, qint64 played);
    static qint64 missingHits(const RiMiniGoal& goal);
    static bool isOpen(const RiMiniGoal& goal);
    static bool isAtRisk(const RiMiniGoal& goal, qint64 remaining);
    static PerfSkin::PerfTone toneFor(const RiMiniGoal& goal, qint64 remaining);
    // Empty when the goal has no note.
    static QString noteFor(const RiMiniGoal& goal, qint64 remaining);
};

class RiGoalRow : public QWidget {
    Q_OBJECT
public:
    RiGoalRow(const RiMiniGoal& goal, qint64 runLength, qint64 played, RiBenchmarkAction onOpenBenchmark, QWidget* parent = nullptr);
    PerfSkin::PerfTone tone() const { return m_tone; }
    PerfSkin::PerfEdgeBar* edgeBar() const { return m_edge; }
    PerfSkin::PerfEyebrow* eyebrow() const { return m_eyebrow; }
    PerfSkin::PerfTag* statusTag() const { return m_status; }
    RiGoalSentence* sentence() const { return m_sentence; }
    RiGoalPips* pips() const { return m_pips; }
    // None for a goal without a note.
    KitText* note() const { return m_note; }

private:
    PerfSkin::PerfTone m_tone;
    PerfSkin::PerfEdgeBar* m_edge = nullptr;
    PerfSkin::PerfEyebrow* m_eyebrow = nullptr;
    PerfSkin::PerfTag* m_status = nullptr;
    RiGoalSentence* m_sentence = nullptr;
    RiGoalPips* m_pips = nullptr;
    KitText* m_note = nullptr;
};
