#pragma once
// Lane-lesson availability per match. A check asks the lessons service whether a match's lesson
// exists, can be requested, is being generated or has expired; while it is being generated the
// match is polled (10 s for the first 30 polls, then 60 s, given up after 40), only in the
// foreground: the background pauses the polls and keeps their counts, the return fetches at once.
// The latest answer per match is in results(). A change of player drops every answer and poll, and
// answers still arriving for the old player are ignored. Ids are checked before any request.
#include "core/di/provider_scope.h"
#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"
#include "data/datasources/remote/lessons_remote_data_source.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <optional>

class LessonsProvider : public QObject {
    Q_OBJECT
public:
    static constexpr int kFastPolls = 30;
    static constexpr int kMaxPolls = 40;
    static constexpr qint64 kFastPollMs = 10000;
    static constexpr qint64 kSlowPollMs = 60000;
    static constexpr int kMaxUnreachable = 3;
    static inline const QString kGiveUpMessage =
        QStringLiteral("This is taking longer than expected — the attempt may have failed. You can try again.");

    explicit LessonsProvider(QObject* parent = nullptr);
    ~LessonsProvider() override;

    // When the Steam id or the API key changed: forgets the answers and the checks in flight,
    // cancels every poll, stores both and builds a new lessons source on a lessons client with the API key.
    void updateAuth(const PlayerCredentials& credentials);
    // Starts a check of the match unless one is running, an answer other than unreachable is held,
    // or three unreachable answers in a row were recorded.
    void checkAvailability(const QString& matchId);
    // Fetches now (outside the in-flight rule) and handles the answer; none without a usable id,
    // player or source.
    QCoro::Task<std::optional<LessonFetchResult>> fetchNow(QString matchId);
    // Cancels every poll timer and forgets the poll counts and the paused polls.
    void cancelAllPolling();
    void didChangeAppLifecycleState(AppLifecycleState state);
    void dispose();

    const QString& steamId() const { return m_steamId; }
    const QString& apiKey() const { return m_apiKey; }
    LessonsRemoteDataSource* dataSource() const { return m_dataSource.get(); }
    // The latest answer per match id.
    const QHash<QString, LessonFetchResult>& results() const { return m_results; }
    int pollTimerCount() const { return static_cast<int>(m_pollTimers.size()); }
    bool isInFlight(const QString& matchId) const { return m_inFlight.contains(matchId); }
    int pollCount(const QString& matchId) const { return m_pollCounts.value(matchId); }
    bool isPaused(const QString& matchId) const { return m_pausedPolls.contains(matchId); }
    int unreachableCount(const QString& matchId) const { return m_unreachableCounts.value(matchId); }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> runCheck(QString matchId);
    void handleResult(const QString& matchId, const LessonFetchResult& result);
    void schedulePoll(const QString& matchId);
    void stopPolling(const QString& matchId);
    void onPollTimer(const QString& matchId);
    void giveUp(const QString& matchId);
    // The trimmed id when it and the player may reach a request path.
    std::optional<QString> requestableId(const QString& matchId) const;

    std::shared_ptr<LessonsRemoteDataSource> m_dataSource;
    QString m_steamId;
    QString m_apiKey;
    bool m_disposed = false;
    QHash<QString, LessonFetchResult> m_results;
    QSet<QString> m_inFlight;
    std::map<QString, std::unique_ptr<ClockTimer>> m_pollTimers;
    QHash<QString, int> m_pollCounts;
    QSet<QString> m_pausedPolls;
    QHash<QString, int> m_unreachableCounts;
};
