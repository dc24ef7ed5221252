#pragma once
// The signed-in player's analysed match history: the first page with its summary figures, further
// pages appended as the player scrolls (at most 200 rows, the most recent pages last), and quiet
// reloads of the first page on return to the foreground or after a coached session.
//
// Pages are asked for by the rows the backend has served since the first page, not by the rows
// still listed, so after the 200-row cap has dropped early rows the next page neither repeats nor
// skips any; a row already listed is not listed twice.
#include "core/di/provider_scope.h"
#include "core/errors/failure.h"
#include "data/repositories/game_analysis_repository.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class StorageService;

enum class GameAnalysisState { initial, loading, loaded, error };

class GameAnalysisProvider : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 200;

    explicit GameAnalysisProvider(QObject* parent = nullptr);
    // The history cache on `storage` instead of the process-wide storage.
    explicit GameAnalysisProvider(StorageService& storage, QObject* parent = nullptr);
    ~GameAnalysisProvider() override;

    // Rebuilds the data access when the Steam id or the API key changed; loaded matches stay.
    void updateAuth(const PlayerCredentials& credentials);
    void initRepository();

    QCoro::Task<void> loadGameAnalysis(QString steamId);
    QCoro::Task<void> loadMoreMatches();
    QCoro::Task<void> refreshSilently();
    void dispose();

    // What the history lists: the loaded rows (or the response's when none are loaded), without
    // the rows whose replay was never recorded.
    std::vector<GameAnalysisMatchModel> matches() const;
    const std::vector<GameAnalysisMatchModel>& loadedMatches() const { return m_loadedMatches; }
    const QString& steamId() const { return m_steamId; }
    const QString& apiKey() const { return m_apiKey; }
    GameAnalysisRepository* repository() const { return m_repository.get(); }
    GameAnalysisState state() const { return m_state; }
    const std::optional<GameAnalysisResponseModel>& response() const { return m_response; }
    const std::optional<GameAnalysisPaginationModel>& pagination() const { return m_pagination; }
    const std::optional<Failure>& failure() const { return m_failure; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    const std::optional<QString>& loadedSteamId() const { return m_loadedSteamId; }
    // The offset the next page is asked for.
    int servedOffset() const { return m_servedOffset; }

Q_SIGNALS:
    void changed();

private:
    void takeFirstPage(const GameAnalysisResponseModel& page);
    void notify();

    StorageService* m_storage;
    std::shared_ptr<GameAnalysisRepository> m_repository;
    QString m_steamId;
    QString m_apiKey;
    bool m_disposed = false;
    GameAnalysisState m_state = GameAnalysisState::initial;
    std::optional<GameAnalysisResponseModel> m_response;
    std::vector<GameAnalysisMatchModel> m_loadedMatches;
    std::optional<GameAnalysisPaginationModel> m_pagination;
    std::optional<Failure> m_failure;
    bool m_isLoadingMore = false;
    std::optional<QString> m_loadedSteamId;
    int m_servedOffset = 0;
};
