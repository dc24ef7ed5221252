#pragma once
// Lane-lesson availability per match. This header holds what the provider tree needs: the
// credentials the lessons client was built for, the rebuild rule that also drops every answer and
// poll of the previous player, and the cancelling of the polls. The availability checks, the
// polling itself and its foreground rule come with the lesson screens.
#include "core/di/provider_scope.h"
#include "core/utils/clock.h"
#include "data/datasources/remote/lessons_remote_data_source.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <map>
#include <memory>

class LessonsProvider : public QObject {
    Q_OBJECT
public:
    explicit LessonsProvider(QObject* parent = nullptr);
    ~LessonsProvider() override;

    // When the Steam id or the API key changed: forgets the answers and the checks in flight,
    // cancels every poll, stores both and builds a new lessons source on a lessons client with the API key.
    void updateAuth(const PlayerCredentials& credentials);
    // Cancels every poll timer and forgets the poll counts and the paused polls.
    void cancelAllPolling();

    const QString& steamId() const { return m_steamId; }
    const QString& apiKey() const { return m_apiKey; }
    LessonsRemoteDataSource* dataSource() const { return m_dataSource.get(); }
    // The latest answer per match id.
    const QHash<QString, LessonFetchResult>& results() const { return m_results; }
    int pollTimerCount() const { return static_cast<int>(m_pollTimers.size()); }
    bool isInFlight(const QString& matchId) const { return m_inFlight.contains(matchId); }

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<LessonsRemoteDataSource> m_dataSource;
    QHash<QString, LessonFetchResult> m_results;
    QString m_steamId;
    QString m_apiKey;
    QSet<QString> m_inFlight;
    std::map<QString, std::unique_ptr<ClockTimer>> m_pollTimers;
    QHash<QString, int> m_pollCounts;
    QSet<QString> m_pausedPolls;
    QHash<QString, int> m_unreachableCounts;
};
