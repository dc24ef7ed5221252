#pragma once
// The all-stats mode of the role-insights panel: every stat of the role on one web, a rail of stat
// chips grouped by category beside it and, under the rail, a dock that sums up the role or explains
// the hovered or pinned stat.
#include "data/models/role_insights/role_insights_models.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class KitText;
class QScrollArea;
class RiWebStage;
class RoleInsightsRadar;
namespace PerfSkin { class PerfChip; class PerfEdgeBar; }

// A pointer region around one child: entering reports the key, leaving reports nothing.
class RiHoverRegion : public QWidget {
    Q_OBJECT
public:
    using HoverFn = std::function<void(std::optional<QString>)>;
    RiHoverRegion(QString key, HoverFn hover, Qt::CursorShape cursor, QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }
    const QString& key() const { return m_key; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString m_key;
    HoverFn m_hover;
    QWidget* m_child;
};

// One chip of the rail: the stat's label on a 32 px chip with its verdict colour.
class StatRailChip : public RiHoverRegion {
    Q_OBJECT
public:
    StatRailChip(const RiStat& stat, bool selected, HoverFn hover, std::function<void()> onTap, QWidget* parent = nullptr);
    void setSelected(bool selected);
    const RiStat& stat() const { return m_stat; }
    PerfSkin::PerfChip* chip() const;
    static QColor verdictColour(const RiStat& stat);

private:
    RiStat m_stat;
    std::function<void()> m_onTap;
};

// The good, neutral and bad shares of a stat's games as one bar.
class ShareBar : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        double share = 0.0;  // percent
        QColor colour;
        bool operator==(const Segment&) const = default;
    };
    explicit ShareBar(const RiStat& stat, QWidget* parent = nullptr);
    static qint64 neutralShare(const RiStat& stat);
    // The segments left to right; a share of 0 leaves its segment out.
    static std::vector<Segment> segments(const RiStat& stat);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    RiStat m_stat;
};

// One mark per tagged game, in an order fixed by the stat's key, and the counts under them.
class TickStrip : public QWidget {
    Q_OBJECT
public:
    explicit TickStrip(const RiStat& stat, QWidget* parent = nullptr);
    static quint32 keyHash(const QString& key);
    static std::vector<RiTag> ticks(const RiStat& stat);
    static QString countsText(const RiStat& stat);
    static QColor tickColour(RiTag tag);
    KitText* counts() const { return m_counts; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    int marksHeight(int width) const;
    RiStat m_stat;
    std::vector<RiTag> m_ticks;
    KitText* m_counts;
};

struct RoleInsightsAllStatsConfig {
    std::vector<RiStat> stats;
    QString roleName;
    OrderedMap<RiRubric> rubrics;
    std::optional<QString> hoverKey;
    std::optional<QString> pinKey;
    std::function<void(std::optional<QString>)> onHover;
    std::function<void(const QString&)> onPin;
    std::optional<double> availableHeight;
    QPointer<QWidget> core;
};

class RoleInsightsAllStatsView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSideWidth = 448.0;
    static constexpr double kDockHeight = 380.0;

    explicit RoleInsightsAllStatsView(RoleInsightsAllStatsConfig config, QWidget* parent = nullptr);
    ~RoleInsightsAllStatsView() override;
    void setConfig(RoleInsightsAllStatsConfig config);
    const RoleInsightsAllStatsConfig& config() const { return m_config; }
    // Only the hovered and pinned keys changed: the chips, the web's focus and the dock follow in
    // place. Nothing changes size, so nothing around the view is laid out again.
    void setFocusKeys(std::optional<QString> hoverKey, std::optional<QString> pinKey);

    std::optional<QString> focusKey() const;
    const RiStat* focusedStat() const;
    // "Every point is one stat: ..." for the role summary.
    static QString summaryText(const std::vector<RiStat>& stats);
    // The score's shortest form with ".0" on whole numbers, then " / 10".
    static QString scoreText(double score);
    static QString verdictLabel(const RiStat& stat);

    RiWebStage* stage() const { return m_stage; }
    RoleInsightsRadar* radar() const;
    QWidget* side() const { return m_side; }
    QWidget* dock() const { return m_dock; }
    // The dock's scrolling column; it lives as long as the rail, only its content is replaced.
    QScrollArea* dockScroll() const;
    // How often the dock's content was made.
    int dockBuilds() const { return m_dockBuilds; }
    QList<StatRailChip*> chips() const;
    // The category of each block in the rail, top to bottom.
    std::vector<RiCategory> blockCategories() const { return m_blocks; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void buildSide();
    void buildDock();
    void makeDockFrame();
    RoleInsightsAllStatsConfig m_config;
    RiWebStage* m_stage = nullptr;
    QPointer<RoleInsightsRadar> m_radar;
    QPointer<QWidget> m_side;
    QWidget* m_dock = nullptr;
    QPointer<QWidget> m_dockRow;
    QPointer<PerfSkin::PerfEdgeBar> m_edgeBar;
    QPointer<QScrollArea> m_dockScroll;
    // The key of the stat the dock explains; none for the role summary.
    std::optional<QString> m_dockShows;
    int m_dockBuilds = 0;
    std::vector<RiCategory> m_blocks;
    QString m_builtKeys;
};
