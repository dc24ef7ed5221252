#pragma once
// One match of a coached session on the session screen: the hero, result, role, facet, date and
// duration, seven figures beside the player's benchmark, and the analysis score on a circular meter
// once the post-game analysis exists. While the analysis is missing the card asks for it every
// 30 seconds in the foreground, at most 100 times; a failed or unanalysable match shows a failure
// panel instead of the button that opens the analysis.
#include "data/models/game_session/match_data.h"
#include "data/models/game_session/match_end_model.h"
#include "core/lifecycle/app_lifecycle.h"
#include "data/models/pga_detailed/pga_details_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AnalyticsService;
class CustomBadge;
class CustomButton;
class CustomCircularMeter;
class FocusGatedPeriodic;
class HeroPortrait;
class KitText;
class PGADetailProvider;
class SessionScreen;
class TourAnchor;

// The seven figures of a match beside its benchmark; without a benchmark every benchmark text is "".
std::vector<SessionStat> sessionStats(const MatchEndModel& match, const std::optional<BenchmarGCSModel>& bench);
// The same seven from a held analysis: its own figures beside its own benchmark, as the debrief
// and the scorecard show them.
std::vector<SessionStat> sessionStats(const SessionScreen& screen);
// The card's data of one match: its figures, hero, date and the analysis score the provider holds
// (an analysis still pending has no score yet).
// The match end date as the card shows it.
QString sessionCardDate(const QString& matchEndDate);
MatchData sessionMatchData(const MatchEndModel& match, const std::optional<BenchmarGCSModel>& bench, const PGADetailProvider* pga);

struct SessionCardDeps {
    QPointer<PGADetailProvider> pga;
    // The signed-in player's Steam id ("" while there is none).
    std::function<QString()> steamId;
    AnalyticsService* analytics = nullptr;  // none: the process-wide service
    std::function<void(const QString& location)> go;
    // How an analysis is loaded; empty: PGADetailProvider::loadPGADetails.
    std::function<QCoro::Task<void>(QString matchId, QString steamId)> load;
};

class SessionSingleMatchAnalysis : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kPollIntervalMs = 30000;
    static constexpr int kMaxAttempts = 100;
    static inline const QString kProcessing = QStringLiteral("Analysis is still processing. Please check back in a few minutes.");
    static inline const QString kViewFull = QStringLiteral("View Full Match Analysis");
    static inline const QString kTryAgain = QStringLiteral("Try again");
    static inline const QString kChecking = QStringLiteral("Checking…");
    static inline const QString kDefaultTitle = QStringLiteral("This match couldn't be analysed");
    static inline const QString kDefaultReason = QStringLiteral(
        "Replay unavailable. This match was likely a bot/practice game or custom lobby, which Valve doesn't store. Vexarin can only "
        "analyze public Dota 2 matches.");
    static inline const QString kNoMatchId = QStringLiteral("This match has no match id, so it can't be analysed.");

    enum class ScoreView { loader, meter, dash };

    SessionSingleMatchAnalysis(MatchData data, SessionCardDeps deps, const TourAnchor* viewButtonAnchor = nullptr,
                               QWidget* parent = nullptr);
    ~SessionSingleMatchAnalysis() override;

    // A rebuild of the screen hands the card its match again; the card keeps its poll and the
    // analysis it has seen.
    void setMatchData(MatchData data);
    const MatchData& matchData() const { return m_data; }
    QString matchId() const { return m_data.matchId().value_or(QString()); }
    bool carriesViewAnchor() const { return m_viewAnchor != nullptr; }
    CustomButton* viewButton() const { return m_viewButton; }
    CustomButton* retryButton() const;

    // The analysis score shown, none while there is none.
    std::optional<double> shownScore() const { return m_score; }
    bool showsFailure() const { return m_showFailure; }
    ScoreView scoreView() const { return m_scoreView; }
    bool isPolling() const { return m_poll != nullptr; }
    bool isPollInFlight() const { return m_pollInFlight; }
    int pollAttempts() const { return m_pollAttempts; }
    bool isRetrying() const { return m_isRetrying; }
    bool hasTimedOut() const { return m_timedOut; }
    FocusGatedPeriodic* poller() const { return m_poll; }

    void startPolling();
    void stopPolling();
    QCoro::Task<void> retryAnalysis();
    void viewFullMatch();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    struct Layout;
    Layout layoutFor(int width) const;
    void refresh();
    void applyMetrics();
    void applyGeometry();
    void onPollTick();
    QCoro::Task<void> pollTick();
    QCoro::Task<void> pollSteps();
    QCoro::Task<void> loadAnalysis(QString steamId);
    bool holdsReadyAnalysis() const;
    QString steamId() const;
    AnalyticsService& analytics() const;

    MatchData m_data;
    SessionCardDeps m_deps;
    const TourAnchor* m_viewAnchor;
    std::optional<PGADetailsModel> m_seen;  // the last analysis the provider held for the match
    std::optional<double> m_score;
    bool m_showFailure = false;
    ScoreView m_scoreView = ScoreView::loader;
    QPointer<FocusGatedPeriodic> m_poll;
    int m_pollGeneration = 0;
    bool m_pollInFlight = false;
    int m_pollAttempts = 0;
    bool m_isRetrying = false;
    bool m_timedOut = false;
    bool m_framed = false;  // the first frame has passed
    QString m_metricsKey;

    // Widgets, placed by applyGeometry.
    QWidget* m_body;
    HeroPortrait* m_portrait = nullptr;
    double m_portraitSize = 0;
    KitText* m_heroName;
    CustomBadge* m_badge = nullptr;
    QString m_badgeKey;
    KitText* m_role;
    KitText* m_facet;
    KitText* m_date;
    QWidget* m_dot;
    KitText* m_duration;
    QWidget* m_scoreBox;
    QWidget* m_scoreChild = nullptr;
    std::optional<ScoreView> m_scoreChildKind;
    double m_scoreChildSide = 0;
    std::vector<QWidget*> m_cells;
    CustomButton* m_viewButton;
    QWidget* m_failurePanel;
    KitText* m_failureTitle;
    KitText* m_failureMessage;
    CustomButton* m_failureRetry;
    CustomButton* m_timeoutRetry;
};
