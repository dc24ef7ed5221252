#pragma once
// Whether the player's match data is public. No cache: offline or failing, the caller gets a Failure
// and keeps its last verdict. Never throws; a Steam id that is not 17 digits is a ValidationFailure.
#include "core/errors/result.h"
#include "core/network/network_info.h"
#include "data/datasources/remote/public_account_check_remote_data_source.h"

#include <memory>

using PlayerPublicAccountCheckResult = DataResult<PlayerPublicAccountCheckModel>;

class PublicAccountCheckRepository {
public:
    virtual ~PublicAccountCheckRepository() = default;
    virtual QCoro::Task<PlayerPublicAccountCheckResult> isProfilePublic(QString steamId, bool refresh) = 0;
};

class PublicAccountCheckRepositoryImpl : public PublicAccountCheckRepository {
public:
    explicit PublicAccountCheckRepositoryImpl(std::shared_ptr<PublicAccountCheckRemoteDataSource> remote,
                                              NetworkInfo networkInfo = NetworkInfo())
        : m_remote(std::move(remote)), m_networkInfo(std::move(networkInfo)) {}
    QCoro::Task<PlayerPublicAccountCheckResult> isProfilePublic(QString steamId, bool refresh) override;

private:
    std::shared_ptr<PublicAccountCheckRemoteDataSource> m_remote;
    NetworkInfo m_networkInfo;
};
