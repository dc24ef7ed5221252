#pragma once
// The performance view of the role insights: the role's key stats as a web grouped into the role's
// performance groups, the web core in the middle and the legend under it. Pointing at a stat's dot or
// label reports a hover and opens a detail card; a tap pins the stat. With a side view (the role card)
// the web and the side view stand side by side on an RiWebStage and the card lies over the top of the
// side column; without one the web stands alone, centred, and the card opens beside the web on the
// side the stat's spoke points to.
//
// The view keeps nothing between configurations: hover and pin live with the panel, which hands a new
// configuration on every change. The web core is the panel's: it is moved into whichever web is
// shown and handed back (unparented) when the view goes, never recreated here.
//
// Dot and label targets are hit-tested by the view itself in its own coordinates, so a label that
// reaches outside the web's square still answers; the side column, the legend and the card lie over
// the targets.
#include "data/models/role_insights/ri_perf_group_table.h"
#include "data/models/role_insights/role_insights_models.h"
#include "presentation/widgets/role_insights/ri_radar_geometry.h"
#include "ui/theme/text_style.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class RiWebBrackets;
class RiWebCore;
class RiWebLayerView;
class RiWebLegend;
class RiWebStage;
struct RiWebStageLayout;
struct UiMetrics;

// The display family "Rajdhani", weight 700, the size, letter spacing tracking x size, line height 1.
// Sizes are design units; scale the style by the text scale before drawing.
TextStyle riLabelStyle(QColor colour, double size, double tracking);
// The body family "Geist", weight 400, normal style, the size and the line height (a factor).
TextStyle riBodyStyle(QColor colour, double size, double lineHeight);

// The web's layers with the core between them, for one web size (design pixels). Ignores the pointer:
// the view hit-tests the targets.
class RiPerfWebStack : public QWidget {
    Q_OBJECT
public:
    explicit RiPerfWebStack(QWidget* parent = nullptr);
    void setWeb(std::vector<RiStat> flat, std::vector<RiPerfStatGroup> groups, double size, double scale,
                std::optional<QString> focusedKey);
    // The same web with another focused stat.
    void setFocusKey(std::optional<QString> focusedKey);
    // Moves the core into this stack, between the two layers.
    void attachCore(RiWebCore* core);
    RiWebCore* core() const { return m_core; }
    RiWebLayerView* wheel() const { return m_wheel; }
    RiWebLayerView* player() const { return m_player; }
    double webSize() const { return m_size; }
    double webScale() const { return m_scale; }
    const RiRadarGeometry& geometry() const { return m_geometry; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    RiWebLayerView* m_wheel;
    RiWebLayerView* m_player;
    QPointer<RiWebCore> m_core;
    RiRadarGeometry m_geometry{1, 1, 0.0};
    double m_size = 0.0;
    double m_scale = 1.0;
    std::vector<RiStat> m_flat;
    std::vector<RiPerfStatGroup> m_groups;
};

// What the detail card shows: the focused stat, its group and the group's stats.
struct RiPerfFocus {
    RiPerfGroup group;
    std::vector<RiStat> groupStats;
    RiStat stat;
};

// The detail card of a focused stat. A tap on it is taken and does nothing, so it never reaches the
// panel's tap that clears the pin.
class RiPerfDetailCard : public QWidget {
    Q_OBJECT
public:
    static constexpr double standAloneWidth = 244.0;

    RiPerfDetailCard(RiPerfFocus focus, RiRole role, bool pinned, QWidget* parent = nullptr);

    // "—" when no stat of the group is judged, else the mean of the judged scores, one decimal.
    static QString groupAverageText(const std::vector<RiStat>& stats);
    // "—" for a stat not judged, else the score with one decimal.
    static QString valueText(const RiStat& stat);
    static QColor valueColour(const RiStat& stat);
    // The role's label override for the key, else the stat's label; upper-cased.
    static QString statLabelText(RiRole role, const RiStat& stat);
    // The rubric's definition, or "No description for this metric yet."; and its how-judged text.
    static QString definitionText(RiRole role, const QString& key);
    static QString judgedByText(RiRole role, const QString& key);
    // "NOT JUDGED IN THIS WINDOW" or "<n> GAMES JUDGED".
    static QString footText(const RiStat& stat);

    const RiPerfFocus& focus() const { return m_focus; }
    bool isPinned() const { return m_pinned; }
    // Border width and colour: 1.5 px 0xFF3D4C63 pinned, else 1 px 0xFF182335.
    double borderWidth() const { return m_pinned ? 1.5 : 1.0; }
    QColor borderColour() const;

    // Height in design pixels at a width in design pixels.
    double heightFor(double width) const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    // Content height in window pixels at a width in window pixels.
    double contentHeight(const UiMetrics& m, double widthPx) const;
    RiPerfFocus m_focus;
    RiRole m_role;
    bool m_pinned;
};

struct RoleInsightsPerfViewConfig {
    // The panel's web core; moved into the web shown.
    QPointer<RiWebCore> core;
    std::optional<double> availableHeight;
    RiRoleSheet sheet;
    RiRole role = RiRole::carry;
    // The hovered key, else the pinned one.
    std::optional<QString> focusedKey;
    std::function<void(std::optional<QString>)> onHover;
    std::function<void(const QString&)> onPin;
    std::optional<QString> pinnedKey;
    // The role card; none for a role without one. It becomes a child of the view's stage; a side
    // view that a later configuration no longer names is deleted with what the stage built.
    QPointer<QWidget> side;
};

class RoleInsightsPerfView : public QWidget {
    Q_OBJECT
public:
    static constexpr double sideWidth = 340.0;
    static constexpr double minimumSideHeight = 380.0;
    static constexpr double targetSize = 24.0;
    static constexpr double labelGrow = 5.0;

    explicit RoleInsightsPerfView(RoleInsightsPerfViewConfig config, QWidget* parent = nullptr);
    ~RoleInsightsPerfView() override;

    // A rebuild: everything is derived again from the new configuration.
    void setConfig(RoleInsightsPerfViewConfig config);
    const RoleInsightsPerfViewConfig& config() const { return m_config; }
    // Only the focused and pinned keys changed: the web's focus and the detail card follow, the
    // groups, the side view and the sizes stay as they are.
    void setFocusKeys(std::optional<QString> focusedKey, std::optional<QString> pinnedKey);

    const std::vector<RiPerfStatGroup>& groups() const { return m_groups; }
    const std::vector<RiStat>& flat() const { return m_flat; }
    const std::optional<RiPerfFocus>& focus() const { return m_focus; }
    int focusIndex() const { return m_index; }
    bool isSideBySide() const { return m_stage != nullptr; }

    // Stand-alone web size for a width (design pixels) and the available height.
    static double standAloneWebSize(double width, double availableHeight);
    // Stand-alone card box (design pixels, view coordinates) for a width, web size, the spoke's cos,
    // the label's vertical centre in the web and the card's height.
    static QRectF standAloneCardRect(double width, double webSize, double spokeCos, double labelCentreY, double cardHeight);

    struct Target {
        QString key;
        int index = 0;
        bool label = false;
        QRectF rect;  // view pixels
    };
    // Dot targets, then label targets, in stat order.
    std::vector<Target> targets() const;
    // The target the pointer would reach at a point of the view (none over the side column, the
    // legend or the card, or off every target).
    std::optional<Target> targetAt(QPointF pos) const;

    RiPerfWebStack* webStack() const { return m_web; }
    RiPerfDetailCard* detailCard() const { return m_card; }
    RiWebStage* stage() const { return m_stage; }
    RiWebLegend* legend() const;
    RiWebBrackets* brackets() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    // Pointing at a dot or label tells the stat's full name (the labels show short forms).
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double unit() const;
    void rebuild();
    void findFocus();
    // The detail card of the focused stat (there must be one).
    RiPerfDetailCard* makeCard(QWidget* parent = nullptr) const;
    void buildStandAlone();
    void buildSideBySide();
    void placeCardOverSide();
    void placeStandAlone();
    void hoverAt(std::optional<QPointF> pos);
    std::vector<QRectF> blockers() const;
    QWidget* webFor(const RiWebStageLayout& layout);
    QWidget* overlayFor(const RiWebStageLayout& layout);

    RoleInsightsPerfViewConfig m_config;
    std::vector<RiPerfStatGroup> m_groups;
    std::vector<RiStat> m_flat;
    std::optional<RiPerfFocus> m_focus;
    int m_index = -1;

    RiPerfWebStack* m_web = nullptr;
    RiWebStage* m_stage = nullptr;
    RiWebLegend* m_legend = nullptr;        // stand-alone only
    RiWebBrackets* m_brackets = nullptr;    // stand-alone only
    QPointer<RiPerfDetailCard> m_card;
    // A card the focus laid over the side column itself, which the stage does not know of.
    QPointer<RiPerfDetailCard> m_placedCard;
    std::optional<QString> m_hovered;
    std::optional<QString> m_pressed;
};
