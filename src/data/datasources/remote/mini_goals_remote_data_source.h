#pragma once
// The player's mini-goal progress document, from the statistics API ("/player/<id>/minigoals").
//
// Every problem ends in "no mini-goals": the caller shows nothing rather than an error. A Steam id
// that is not 17 digits is refused before any request.
#include "data/models/mini_goals/mini_goals_document.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class ApiClient;

class MiniGoalsRemoteDataSource {
public:
    virtual ~MiniGoalsRemoteDataSource() = default;
    // Never throws.
    virtual QCoro::Task<std::optional<MiniGoalsDocument>> fetchMiniGoals(QString steamId) = 0;
};

class MiniGoalsRemoteDataSourceImpl : public MiniGoalsRemoteDataSource {
public:
    explicit MiniGoalsRemoteDataSourceImpl(std::shared_ptr<ApiClient> client) : m_client(std::move(client)) {}
    QCoro::Task<std::optional<MiniGoalsDocument>> fetchMiniGoals(QString steamId) override;

private:
    std::shared_ptr<ApiClient> m_client;
};
