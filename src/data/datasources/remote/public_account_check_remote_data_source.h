#pragma once
// Whether the player's match data is public, asked of the cloud functions ("/public-check-dev").
#include "data/models/public_account_check/player_public_account_check_model.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>

class ApiClient;

class PublicAccountCheckRemoteDataSource {
public:
    virtual ~PublicAccountCheckRemoteDataSource() = default;
    // Throws AppException kinds. `refresh` asks the backend for a fresh check.
    virtual QCoro::Task<PlayerPublicAccountCheckModel> fetchPlayerPublicAccountCheck(QString steamId, bool refresh) = 0;
};

class PublicAccountCheckRemoteDataSourceImpl : public PublicAccountCheckRemoteDataSource {
public:
    // `defaultHeaderNames`: the names (never the values) of the client's default headers, for the log.
    explicit PublicAccountCheckRemoteDataSourceImpl(std::shared_ptr<ApiClient> client,
                                                    QStringList defaultHeaderNames = {QStringLiteral("X-API-Key")})
        : m_client(std::move(client)), m_headerNames(std::move(defaultHeaderNames)) {}
    QCoro::Task<PlayerPublicAccountCheckModel> fetchPlayerPublicAccountCheck(QString steamId, bool refresh) override;

private:
    std::shared_ptr<ApiClient> m_client;
    QStringList m_headerNames;
};
