#pragma once
// The match-history tab: the player's analysed matches as the backend sees them. A header, the
// review summary, the recent-matches graph and the paged match table; a row or a graph point
// opens the match's post-game analysis. It loads (or quietly refreshes) the history when first
// shown, refreshes it every minute in the foreground, and while the public-data check says no
// match can be analysed shows the whole page blurred under the locked card.
#include "data/models/game_analysis/game_analysis_models.h"
#include "presentation/widgets/app_bar/locked_cta_card.h"
#include "presentation/widgets/common/common_table.h"
#include "presentation/widgets/match_history/recent_matches_graph.h"

#include <QCoroTask>
#include <QGraphicsEffect>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AnalyticsService;
class FocusGatedPeriodic;
class GameAnalysisProvider;
class GameHistoryRowFeed;
class GoalSettingProvider;
class PerformanceProvider;
class ProfileProvider;
class QVBoxLayout;
class RebuildWhenShown;
class Router;
class SectionScrollAnalyticsHandler;
class TourProvider;

struct GameAnalysisDeps {
    QPointer<GameAnalysisProvider> history;
    QPointer<PerformanceProvider> performance;
    QPointer<ProfileProvider> profile;
    QPointer<GoalSettingProvider> goals;
    std::function<TourProvider*()> tour;
    AnalyticsService* analytics = nullptr;  // none: the process-wide service
    // The router whose top page decides whether the table is built; none: always on top.
    QPointer<Router> router;
    std::function<void(const QString& location)> go;
};

// The blur of the locked page: the body as drawn, blurred (sigma 5 on both axes). Only the part of
// the body in view is drawn and blurred, with the blur's reach around it (the page is far taller
// than the window), and only the pixels the body draws anew are blurred again; a scroll blurs the
// rows coming into view and keeps the blur of the rest. A body still for
// kSettleMs is blurred anew at its first change; changes that follow one another sooner (a score
// counting up, rows and pictures coming in) keep the last blur until the body is still again, or
// kMaxStaleMs at most: each would otherwise cost a blur, frame after frame.
class LockedBlurEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    static constexpr double kSigma = 5;
    static constexpr qint64 kSettleMs = 120;
    static constexpr qint64 kMaxStaleMs = 1000;
    // The effect of `body`, which owns it.
    explicit LockedBlurEffect(QWidget* body);
    ~LockedBlurEffect() override;
    // Blurs made, whole or of a changed part.
    int blurCount() const { return m_blurs; }
    // The part of the body the kept pictures hold, in the body's device pixels.
    QRect heldArea() const { return m_area; }

protected:
    void draw(QPainter* painter) override;
    void sourceChanged(ChangeFlags flags) override;

private:
    // Blurs `part` of the kept pixels again; returns the pixels whose blur that changed.
    QRect blurPart(const QRect& part);
    QPointer<QWidget> m_body;
    // Both in the body's device pixels over m_area: the body's pixels as last drawn, and their blur.
    QImage m_source;
    QImage m_blurred;
    QImage m_drawn;  // the part needed, as the body drew it at the last paint
    QRect m_area;
    qreal m_dpr = 0;
    QRect m_stale;  // drawn anew since the blur, kept while changes come quickly
    bool m_dirty = true;
    int m_blurs = 0;
    qint64 m_blurredAtMs = 0;
    qint64 m_changedAtMs = 0;  // when the body last drew other pixels
    std::unique_ptr<class ClockTimer> m_settle;  // asks for the paint that blurs the newest pixels
};

class GameAnalysisScreen : public QWidget {
    Q_OBJECT
public:
    enum class View { loading, error, body, locked };
    static constexpr double kPanelInset = 210;
    static constexpr qint64 kRefreshMs = 60000;
    static constexpr int kLaunchFailureMs = 5000;
    static constexpr int kLaunchMessageMs = 6000;
    static constexpr int kTourStop = 19;

    explicit GameAnalysisScreen(GameAnalysisDeps deps, QWidget* parent = nullptr);
    ~GameAnalysisScreen() override;

    View view() const { return m_view; }
    // The section blocks of the body, by name ("screen_header", "review_summary", ...).
    QWidget* section(const QString& name) const;
    CommonTableWidget* table() const { return m_table; }
    // What makes the table's rows whole over the turns after a build: its `completed` signal says
    // every built row has its cells, `flush()` makes them whole at once.
    GameHistoryRowFeed* rowFeed() const { return m_rowFeed; }
    MostRecentMatchesGraph* graph() const { return m_graph; }
    LockedCtaCard* lockedCard() const { return m_lockedCard; }
    LockedBlurEffect* lockedBlur() const { return m_blur; }
    QWidget* body() const { return m_body; }
    QWidget* viewWidget() const { return m_viewWidget; }
    FocusGatedPeriodic* refreshTimer() const { return m_refresh.get(); }
    SectionScrollAnalyticsHandler* scrollAnalytics() const { return m_scrollHandler.get(); }
    RebuildWhenShown* rebuildWhenShown() const { return m_rebuildWhenShown; }
    // The rows the table shows, as copied at its last build.
    const std::vector<GameAnalysisMatchModel>& rowMatches() const { return m_rowMatches; }
    // The public-check status that counts (an answer without one counts as none).
    std::optional<qint64> publicCheckStatus() const;
    // Another page of the router is over this one: the table is not built.
    bool isCoveredByPage() const;
    // A dialog or menu route is open over the window: the table stays as it was.
    bool isUnderDialog() const;

    void onRowTap(int index);
    // The locked card's launch for a role.
    QCoro::Task<void> launchFromLockedCard(QString role);

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void rebuild();
    void showView(View view, QWidget* widget);
    void buildBody();
    void updateBody();
    void updateTable();
    void updateLockedCard(int status);
    void startOrRefresh();
    void resolveDependencies();
    void attachScrollAnalytics();
    double availableHeight() const;
    AnalyticsService& analytics() const;

    GameAnalysisDeps m_deps;
    qint64 m_openedAtMs = 0;
    std::unique_ptr<SectionScrollAnalyticsHandler> m_scrollHandler;
    std::unique_ptr<FocusGatedPeriodic> m_refresh;
    QPointer<GameAnalysisProvider> m_timerProvider;
    RebuildWhenShown* m_rebuildWhenShown = nullptr;
    QList<QMetaObject::Connection> m_conns;
    QMetaObject::Connection m_overlayConn;

    View m_view = View::loading;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_viewWidget;
    QString m_panelKey;
    QPointer<QWidget> m_body;
    std::map<QString, QPointer<QWidget>> m_sections;
    QPointer<QWidget> m_summaryContent;
    QString m_summaryKey;
    QPointer<MostRecentMatchesGraph> m_graph;
    QPointer<CommonTableWidget> m_table;
    GameHistoryRowFeed* m_rowFeed = nullptr;
    QPointer<QWidget> m_tableHolder;
    std::vector<GameAnalysisMatchModel> m_rowMatches;
    std::optional<double> m_rowAverage;  // the average score the table's rows were made with
    QPointer<QWidget> m_lockedPage;
    QPointer<LockedCtaCard> m_lockedCard;
    QPointer<LockedBlurEffect> m_blur;
};
