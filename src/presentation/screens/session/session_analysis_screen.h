#pragma once
// The recap after a coached session ("/session"): a header with a back arrow, the backend's written
// summary of the session and one card per match played. It reads the session held by the
// goal-setting provider and the analyses held by the analysis provider, sends the first coached
// match's milestone, resumes the guided tour here or runs its session-end mini tour, and clears the
// session when it closes, so a session's summary is shown once.
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/widgets/session/session_match_card.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AnalyticsService;
class ConsentService;
class GoalSettingProvider;
class PGADetailProvider;
class QScrollArea;
class QVBoxLayout;
class ScrollOffsetStore;
class SectionScrollAnalyticsHandler;
class SessionSummary;
class StorageService;
class TourProvider;

struct SessionAnalysisDeps {
    // The provider tree's goal-setting provider, read when the dependencies resolve.
    std::function<GoalSettingProvider*()> goals;
    QPointer<PGADetailProvider> pga;
    // The signed-in player's Steam id ("" while there is none).
    std::function<QString()> steamId;
    std::function<TourProvider*()> tour;
    AnalyticsService* analytics = nullptr;  // none: the process-wide ones
    ConsentService* consent = nullptr;
    StorageService* storage = nullptr;
    std::function<void(const QString& location)> go;
    // The window's store of scroll offsets; none keeps no offset.
    std::function<ScrollOffsetStore*()> offsets;
};

class RebuildWhenShown;

class SessionAnalysis : public QWidget {
    Q_OBJECT
public:
    static inline const QString kScrollKey = QStringLiteral("session_scroll");
    static inline const QString kEmpty = QStringLiteral("No session data available");
    static inline const QString kEmptyMessage = QStringLiteral("A recap of your session shows here after you play a match with the coach.");
    // How long after the analysis' arrival the summary panel takes it: past the rest of that
    // turn's work, within a frame at 60 Hz.
    static constexpr int kSummaryAfterMs = 16;
    static inline const QString kSubtitle = QStringLiteral("A quick recap of the matches you just played");

    explicit SessionAnalysis(SessionAnalysisDeps deps, QWidget* parent = nullptr);
    ~SessionAnalysis() override;

    QScrollArea* scrollArea() const { return m_scroll; }
    bool showsEmpty() const { return m_mode == Mode::empty; }
    SessionSummary* summary() const { return m_summary; }
    // The cards placed so far, in the session's order; a new list of matches is placed one card
    // per turn of the event loop (placingCards() until the last is in).
    QList<SessionSingleMatchAnalysis*> cards() const;
    bool placingCards() const { return m_placed < m_cardIds.size(); }
    SectionScrollAnalyticsHandler* scrollAnalytics() const { return m_scrollHandler.get(); }
    GoalSettingProvider* heldGoalSettingProvider() const { return m_heldGoals; }
    void goBack();
    // The screen's end: the scroll analytics let go, the close event, the cards' polls stopped
    // and the session cleared. Runs once, when the screen is navigated away from (hidden in a
    // window still on screen) or destroyed, whichever comes first.
    void leave();
    bool hasLeft() const { return m_disposing; }

protected:
    void hideEvent(QHideEvent* e) override;
    bool event(QEvent* e) override;

private:
    enum class Mode { none, empty, matches };
    // What the page shows of the goal-setting provider: the summary panel's text and the cards'
    // list. The provider also notifies for what the page does not show (a match start, the coach's
    // state), and those leave the page as it is.
    struct Shown {
        bool waiting = true;
        std::optional<QString> summary;  // the analysis' text, or the failure's message
        bool failed = false;
        quint64 session = 0;
        QStringList ids;
        QStringList benchmarks;  // per match: its benchmark as written, "" for none
        bool operator==(const Shown&) const = default;
        bool sameSummary(const Shown& o) const { return waiting == o.waiting && summary == o.summary && failed == o.failed; }
        bool sameCards(const Shown& o) const { return session == o.session && ids == o.ids && benchmarks == o.benchmarks; }
    };
    static Shown shownOf(const GoalSettingProvider& g);
    void applySummary();
    void leave(bool inTeardown);
    void rebuild();
    void showEmpty();
    void showMatches();
    void rebuildCards();
    void placeNextCard();
    void forgetCards();
    QWidget* pageColumn(QVBoxLayout*& column);
    void placeColumn();
    void resolveDependencies();
    void tourCheck();
    GoalSettingProvider* goals() const;
    AnalyticsService& analytics() const;
    StorageService& storage() const;
    SessionCardDeps cardDeps() const;

    SessionAnalysisDeps m_deps;
    qint64 m_openedAtMs = 0;
    std::unique_ptr<SectionScrollAnalyticsHandler> m_scrollHandler;
    QPointer<GoalSettingProvider> m_heldGoals;
    // The session this screen opened on: the only one its end clears.
    std::optional<quint64> m_openedSession;
    QPointer<GoalSettingProvider> m_listened;
    QMetaObject::Connection m_goalsConnection;
    QMetaObject::Connection m_pgaConnection;
    RebuildWhenShown* m_rebuildWhenShown = nullptr;
    bool m_disposing = false;

    Mode m_mode = Mode::none;
    QScrollArea* m_scroll = nullptr;
    QPointer<QVBoxLayout> m_column;
    int m_barWidth = 0;
    Shown m_shown;
    // The post-game analyses changed: the cards' scores and failure panels are read again.
    bool m_analysesChanged = false;
    quint64 m_summaryTurn = 0;  // counts the summary's changes, so one queued before a later one is let go
    // The three sections the scroll analytics report, kept across rebuilds.
    QWidget* m_headerSlot;
    QWidget* m_summarySlot;
    QWidget* m_matchesSlot;
    QVBoxLayout* m_matchesColumn = nullptr;
    SessionSummary* m_summary = nullptr;
    // The matches shown, in order, with their data; the cards placed so far, and the cards of the
    // list before still to be placed again (or let go once the list is in).
    QStringList m_cardIds;
    std::vector<MatchData> m_cardData;
    qsizetype m_placed = 0;
    quint64 m_placement = 0;  // counts the lists laid out, so a turn queued for an older one is let go
    QHash<QString, QPointer<SessionSingleMatchAnalysis>> m_cards;
    QHash<QString, QPointer<SessionSingleMatchAnalysis>> m_unplaced;
};
