#pragma once
// The role-insights panel: one role at a time, with its header of role tabs, then either the locked
// notice or the mode bar, the role's web and its coaching notes. The panel owns the selected role and
// mode, the hovered and pinned stat both webs share, the one animated web core they mount, and the
// measurement of how much of the scrolling page is left for the web.
#include "data/models/mini_goals/mini_goals_document.h"
#include "data/models/role_insights/role_insights_models.h"

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <memory>
#include <optional>

class ClockTimer;
class RiBackdrop;
class RiBenchmarkOpener;
class RiModeBar;
class RiPanelHeader;
class RiWebCore;
class RoleInsightsAllStatsView;
class RoleInsightsCoaching;
class RoleInsightsLocked;
class RoleInsightsPerfView;
class RoleInsightsRoleCard;

// Everything the header and the mode bar show; the panel notices a changed chrome by it.
struct ChromeSignature {
    struct Header {
        std::optional<qsizetype> statCount;  // none without a sheet
        bool locked = false;
        std::optional<qsizetype> perfStatCount;
        QString playerName;
        QString rankName;
        qint64 window = 0;
        bool operator==(const Header&) const = default;
    };
    struct RoleEntry {
        qint64 games = 0;
        bool locked = false;
        RiRole role = RiRole::carry;
        bool operator==(const RoleEntry&) const = default;
    };
    Header header;
    std::vector<RoleEntry> roles;  // in RoleInsightsData::rolesByGames order

    static ChromeSignature of(const RoleInsightsData& data, RiRole role);
    bool operator==(const ChromeSignature&) const = default;
};

// What the web view's measured room depends on.
struct RiPanelLayoutSignature {
    double width = 0.0;
    RiRole role = RiRole::carry;
    RiViewMode mode = RiViewMode::performance;
    QSize window;
    ChromeSignature chrome;
    bool operator==(const RiPanelLayoutSignature&) const = default;
};

struct RoleInsightsPanelInputs {
    std::shared_ptr<const RoleInsightsData> data;
    std::optional<MiniGoalsDocument> miniGoals;
    bool miniGoalsFailed = false;
    double width = 900.0;  // design pixels
};

class RoleInsightsPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinHeight = 920.0;
    static constexpr int kHoverClearMs = 90;
    static inline const QColor kBackground = QColor::fromRgba(0xFF0A111Bu);

    // `opener` runs the role card's benchmark link; the explorer's own opener unless a test gives one.
    explicit RoleInsightsPanel(RoleInsightsPanelInputs inputs, QWidget* parent = nullptr, RiBenchmarkOpener* opener = nullptr);
    ~RoleInsightsPanel() override;

    // New data keeps the selected role and mode.
    void setInputs(RoleInsightsPanelInputs inputs);
    const RoleInsightsPanelInputs& inputs() const { return m_in; }
    void setPanelWidth(double width);
    double panelWidth() const { return m_in.width; }

    // The first role by role games, ties in role order; carry when there are no games.
    static RiRole initialRoleFor(const RoleInsightsData& data);
    static OrderedMap<RiRubric> rubricsForRole(RiRole role);

    // The actions handed to the children.
    void setRole(RiRole role);
    void setMode(RiViewMode mode);
    void setHover(std::optional<QString> key);
    void setPin(const QString& key);
    void clearPin();

    RiRole role() const { return m_role; }
    RiViewMode mode() const { return m_mode; }
    const std::optional<QString>& hoveredKey() const { return m_hovered; }
    const std::optional<QString>& pinnedKey() const { return m_pinned; }
    bool hoverClearPending() const;
    std::optional<double> viewTop() const { return m_viewTop; }
    std::optional<double> viewportGap() const { return m_viewportGap; }
    // window height - gap - view top, once both are measured (design pixels).
    std::optional<double> availableHeight() const;
    const std::optional<RiPanelLayoutSignature>& appliedLayout() const { return m_applied; }
    const std::optional<RiPanelLayoutSignature>& pendingLayout() const { return m_pending; }
    bool measureQueued() const { return m_measureQueued; }
    int rebuildCount() const { return m_rebuilds; }
    // How often a changed hover or pin went to the shown web view without a rebuild.
    int focusUpdateCount() const { return m_focusUpdates; }
    int measureCount() const { return m_measures; }
    int chromeComputations() const { return m_chromeComputations; }
    const ChromeSignature& chromeSignature();

    QWidget* panelBox() const { return m_box; }
    QWidget* viewBox() const { return m_viewBox; }
    RiWebCore* webCore() const { return m_core; }
    RiBackdrop* backdrop() const { return m_backdrop; }
    RiPanelHeader* header() const { return m_header; }
    RiModeBar* modeBar() const { return m_modeBar; }
    RoleInsightsLocked* lockedView() const { return m_locked; }
    RoleInsightsPerfView* perfView() const { return m_perfView; }
    RoleInsightsAllStatsView* allStatsView() const { return m_allStats; }
    RoleInsightsRoleCard* roleCard() const;
    RoleInsightsCoaching* coaching() const { return m_coaching; }
    QWidget* coachingLayer() const { return m_coachingLayer; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void scheduleFocus();
    void applyFocus();
    void measure();
    void rebuildRoleCard();
    RiPanelLayoutSignature layoutSignature();
    int contentHeight(int width) const;
    void placeContent();

    RoleInsightsPanelInputs m_in;
    RiBenchmarkOpener* m_opener;
    RiRole m_role;
    RiViewMode m_mode = RiViewMode::performance;
    std::optional<QString> m_hovered;
    std::optional<QString> m_pinned;
    std::unique_ptr<ClockTimer> m_hoverTimer;
    std::optional<double> m_viewTop;
    std::optional<double> m_viewportGap;
    std::optional<RiPanelLayoutSignature> m_applied;
    std::optional<RiPanelLayoutSignature> m_pending;
    bool m_measureQueued = false;
    bool m_rebuildQueued = false;
    bool m_focusQueued = false;
    int m_rebuilds = 0;
    int m_focusUpdates = 0;
    int m_measures = 0;
    int m_chromeComputations = 0;
    // The chrome cache: the data object and role the signature was computed for.
    const RoleInsightsData* m_chromeData = nullptr;
    std::optional<RiRole> m_chromeRole;
    ChromeSignature m_chrome;
    // What the present role card and coaching were built from.
    const RoleInsightsData* m_cardData = nullptr;
    std::optional<RiRole> m_cardRole;
    int m_cardGoalsGeneration = -1;
    int m_goalsGeneration = 0;
    const RoleInsightsData* m_coachingData = nullptr;
    std::optional<RiRole> m_coachingRole;
    bool m_filtering = false;

    QWidget* m_box = nullptr;
    RiBackdrop* m_backdrop = nullptr;
    RiWebCore* m_core = nullptr;
    RiPanelHeader* m_header = nullptr;
    RiModeBar* m_modeBar = nullptr;
    RoleInsightsLocked* m_locked = nullptr;
    QWidget* m_viewBox = nullptr;
    RoleInsightsPerfView* m_perfView = nullptr;
    RoleInsightsAllStatsView* m_allStats = nullptr;
    QPointer<RoleInsightsRoleCard> m_card;
    QWidget* m_coachingLayer = nullptr;
    RoleInsightsCoaching* m_coaching = nullptr;
};
