#pragma once
// The benchmark explorer's small components: the legend line sample and its chip, the close button,
// a box that scales its child down to fit, the notice for an unrecognised rank, one stat tile and
// the quick-pick hero card.
#include "presentation/widgets/benchmark_explorer/benchmark_logic.h"
#include "presentation/widgets/motion/pressable_tap.h"

#include <QColor>
#include <QLineF>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class KitText;
namespace PerfSkin {
class PerfTag;
}

namespace BenchmarkExplorer {

// "hero_name" of the hero table, else "Hero <id>".
QString heroName(qint64 heroId);

// The dashes of a legend line sample: stroke 2.5 with round caps, 4 apart, at half the height.
struct LegendLinePainter {
    static constexpr double kStroke = 2.5;
    static constexpr double kGap = 4.0;
    QColor color;
    int dashCount = 1;
    // Nothing when there is no room for a dash of at least the stroke's width.
    static std::vector<QLineF> dashes(QSizeF size, int dashCount);
    void paint(QPainter& p, QSizeF size) const;
    bool shouldRepaint(const LegendLinePainter& old) const { return old.color != color || old.dashCount != dashCount; }
};

// A 24 x 10 line sample.
class LegendLine : public QWidget {
    Q_OBJECT
public:
    LegendLine(QColor color, int dashCount, QWidget* parent = nullptr);
    const LegendLinePainter& painter() const { return m_painter; }
    void setPainter(LegendLinePainter painter);
    int repaintRequests() const { return m_repaints; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    LegendLinePainter m_painter;
    int m_repaints = 0;
};

// A legend item: its mark, 8 px, its label.
class LegendChip : public QWidget {
    Q_OBJECT
public:
    LegendChip(QWidget* mark, const QString& label, QWidget* parent = nullptr);
    QWidget* mark() const { return m_mark; }
    QString label() const;
private:
    QWidget* m_mark;
    KitText* m_label;
};

// 28 x 28 with a 16 px close icon inside a 4 x 7 cut outline, brighter while hovered or pressed.
class CloseButton : public PressableTap {
    Q_OBJECT
public:
    explicit CloseButton(std::function<void()> onTap, QWidget* parent = nullptr);
    bool isBright() const { return m_bright; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
private:
    bool m_bright = false;
};

// Shows its child at its natural size, or scaled down to the width it is given (never up), at the
// centre left. The child is drawn, not placed: it takes no input.
class Fit : public QWidget {
    Q_OBJECT
public:
    explicit Fit(QWidget* child, QWidget* parent = nullptr);
    // The scale for a child of natural size `child` in `box`: at most 1.
    static double scaleFor(QSizeF child, QSizeF box);
    double currentScale() const;
    QWidget* child() const { return m_child; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    QWidget* m_child;
    // The child as last drawn over the whole box, and what it was drawn for: drawing the child
    // through render() on every frame costs more than the rest of the card.
    QPixmap m_drawn;
    QSize m_drawnFor;
    QSize m_drawnNatural;
    double m_drawnRatio = 0.0;
};

// Shown instead of the pickers and results when the rank gives no bracket.
class UnrankedNotice : public QWidget {
    Q_OBJECT
public:
    explicit UnrankedNotice(QWidget* parent = nullptr);
    QSize sizeHint() const override;
};

struct StatTileConfig {
    QString key;
    std::optional<RiGoalCategory> category;
    std::optional<RiBenchmarkSummary> summary;
    bool isGoal = false;
    std::optional<QString> bracketLabel;
};

// One stat of the grid: category, "Goal" tag, label, typical value, caption and the band foot.
class StatTile : public QWidget {
    Q_OBJECT
public:
    explicit StatTile(StatTileConfig config, QWidget* parent = nullptr);
    const StatTileConfig& config() const { return m_config; }
    QString eyebrowText() const;
    QString labelText() const;
    QString valueText() const;
    QString captionText() const;
    // Empty when the foot shows "No band data yet".
    QString bandHeadingText() const;
    QString bandText() const;
    QString footText() const;
    bool hasGoalTag() const { return m_goal != nullptr; }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    StatTileConfig m_config;
    // The tile's surface as last drawn, for the size and pixel ratio it was drawn at.
    QPixmap m_surface;
    double m_surfaceZoom = 0.0;
    KitText* m_eyebrow;
    PerfSkin::PerfTag* m_goal = nullptr;
    KitText* m_label;
    KitText* m_value;
    KitText* m_caption;
    KitText* m_bandHeading = nullptr;
    KitText* m_bands = nullptr;
    KitText* m_noBands = nullptr;
};

// A quick-pick card: portrait, "Most played", the hero's name and its games and wins.
class HeroCard : public PressableTap {
    Q_OBJECT
public:
    HeroCard(RiHeroTally tally, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
    const RiHeroTally& tally() const { return m_tally; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QString heroNameText() const;
    QString gamesText() const;
    QString winsText() const;
    bool showsPlaceholder() const;
    QColor borderColor() const;
    std::optional<QColor> fillColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
private:
    friend class HeroCardBody;
    void restyle(WidgetStates states);
    RiHeroTally m_tally;
    bool m_selected;
    bool m_active = false;
    QWidget* m_body;
    class HeroCardPortrait* m_portrait;
};

}  // namespace BenchmarkExplorer
