#pragma once
// The post-game analysis of one match: a loading panel, an error panel, a status panel for an
// analysis still being worked on or failed, or the analysis itself (navigation bar, lesson banner,
// and the debrief or scorecard tab). It asks the analysis provider for the route's match id once
// the player's Steam id is known, starts the lesson-availability check, follows the guided tour's
// post-game stops and reports screen, tab and scroll-depth analytics.
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/pga/pga_match_nav_bar.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AnalyticsService;
class GameAnalysisProvider;
class LessonsProvider;
class PGADetailProvider;
class PGADetailsModel;
class PgaSectionKeys;
class SectionScrollAnalyticsHandler;
class TourProvider;

// The rectangle the scrolling body is clipped to: 16 px beyond each side, never above or below.
// Its clip follows its size only; a rebuild at the same size keeps it.
class PgaBodyClip : public QWidget {
    Q_OBJECT
public:
    static constexpr double kOverhang = 16;
    explicit PgaBodyClip(QWidget* child, QWidget* parent = nullptr);
    // The clip in the body's coordinates (design pixels) for a body of this size.
    static QRectF clipFor(QSizeF body) { return QRectF(-kOverhang, 0, body.width() + 2 * kOverhang, body.height()); }
    int reclipCount() const { return m_reclips; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QSize m_clipped;
    int m_reclips = 0;
};

struct PgaDetailDeps {
    QPointer<PGADetailProvider> pga;
    QPointer<LessonsProvider> lessons;
    QPointer<GameAnalysisProvider> history;  // the navigation bar's neighbours; none gives no neighbours
    // The tour provider of the provider tree, read when the dependencies resolve.
    std::function<TourProvider*()> tour;
    AnalyticsService* analytics = nullptr;  // none: the process-wide service
    // The router's current "matchId" path parameter; none when the router has none.
    std::function<std::optional<QString>()> routeMatchId;
    PgaMatchNavBar::GoFn go;
    // Hears the sign-in change (the provider tree passes the player's credentials to the analysis
    // provider without a notification of its own); `fn` runs once the tree has passed them on.
    std::function<QMetaObject::Connection(QObject* context, std::function<void()> fn)> watchCredentials;
};

class PgaDetailScreen : public QWidget {
    Q_OBJECT
public:
    enum class Content { empty, error, loading, pending, failed, body };
    static constexpr double kPanelInset = 210;

    PgaDetailScreen(QString matchId, PgaDetailDeps deps, QWidget* parent = nullptr);
    ~PgaDetailScreen() override;

    // The route shows this screen again with other parameters.
    void setMatchId(const QString& matchId);
    QString matchId() const { return m_matchId; }
    QString selectedTab() const { return m_selectedTab; }
    Content content() const { return m_content; }
    // The match id of the screen's own last request, none before one went out.
    std::optional<QString> requestedMatchId() const { return m_requested; }
    bool isWaitingForAuth() const { return bool(m_retryConnection); }
    void stopWaitingForAuth();

    // Asks for the analysis and the lesson availability of the route's match (every "Try again").
    void loadPgaDetailScreen();
    void onTabChanged(int index);

    QWidget* contentWidget() const { return m_contentWidget; }
    QScrollArea* pageScroll() const { return m_page; }
    QScrollArea* bodyScroll() const { return m_bodyScroll; }
    PgaMatchNavBar* navBar() const { return m_navBar; }
    PgaBodyClip* bodyClip() const { return m_clip; }
    SwapContent* tabSwap() const { return m_swap; }
    PgaSectionKeys* debriefKeys() const { return m_debriefKeys; }
    PgaSectionKeys* scorecardKeys() const { return m_scorecardKeys; }
    SectionScrollAnalyticsHandler* scrollAnalytics() const { return m_scrollHandler.get(); }
    // The body's height now: the viewport of the page's scroll area.
    int viewportHeight() const;
    double panelHeight() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void showPanel(Content kind, QWidget* panel);
    void swapContent(QWidget* next, bool settled);
    void buildBody(const PGADetailsModel& details);
    void showTab();
    // Puts the body's scroll at `offset` once the tab just swapped in has been laid out.
    void restoreTabScroll(int offset);
    void settleTabScroll(int offset, int framesLeft);
    QWidget* tabView(const PGADetailsModel& details);
    void retryLoadWhenAuthArrives();
    void loadHistoryWhenMissing();
    void resolveDependencies();
    void onTourChanged();
    void attachScrollAnalytics();
    std::unique_ptr<SectionScrollAnalyticsHandler> makeScrollHandler();
    AnalyticsService& analytics() const;

    QString m_matchId;
    PgaDetailDeps m_deps;
    qint64 m_openedAtMs = 0;
    QString m_selectedTab = QStringLiteral("debrief");
    PgaSectionKeys* m_debriefKeys;
    PgaSectionKeys* m_scorecardKeys;
    std::unique_ptr<SectionScrollAnalyticsHandler> m_scrollHandler;
    QPointer<TourProvider> m_tour;
    QMetaObject::Connection m_tourConnection;
    QMetaObject::Connection m_retryConnection;
    QMetaObject::Connection m_credentialsConnection;
    std::optional<QString> m_requested;

    QScrollArea* m_page = nullptr;
    QWidget* m_contentWidget = nullptr;
    Content m_content = Content::empty;
    QString m_refocus;  // the control that had the focus when the content went, to take it back
    QString m_panelKey;  // what the shown panel says, so an unchanged state keeps its widget
    std::unique_ptr<PGADetailsModel> m_shownDetails;
    bool m_viewportRetry = false;
    QPointer<QScrollArea> m_bodyScroll;
    QPointer<PgaMatchNavBar> m_navBar;
    QPointer<PgaBodyClip> m_clip;
    QPointer<SwapContent> m_swap;
    QPointer<QWidget> m_body;
    // Where each tab of the shown analysis was left; a tab not in it opens at its top.
    QHash<QString, int> m_tabScroll;
    std::optional<int> m_scrollToRestore;
    QMetaObject::Connection m_restoreConnection;
};
