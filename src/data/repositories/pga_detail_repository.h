#pragma once
// Decides between a fresh analysis, the cached copy and a failure. Never throws.
//
// A cache write that fails after a good fetch does not cost the fresh analysis: it is returned (not
// from cache) and the write failure is reported on its own. Ids are checked first: a Steam id that
// is not 17 digits, or a match id that is not an integer >= 1, gives a ValidationFailure, never the
// "still being analyzed" answer that would have the caller poll for ever.
#include "core/errors/result.h"
#include "core/network/network_info.h"
#include "data/datasources/local/pga_local_data_source.h"
#include "data/datasources/remote/pga_remote_data_source.h"

#include <memory>

using PGADetailResult = DataResult<PGADetailsModel>;

class PGADetailRepository {
public:
    virtual ~PGADetailRepository() = default;
    virtual QCoro::Task<PGADetailResult> fetchMatchAnalysis(QString matchId, QString steamId) = 0;
};

class PGADetailRepositoryImpl : public PGADetailRepository {
public:
    PGADetailRepositoryImpl(std::shared_ptr<PGARemoteDataSource> remote, std::shared_ptr<PGALocalDataSource> local,
                            NetworkInfo networkInfo = NetworkInfo())
        : m_remote(std::move(remote)), m_local(std::move(local)), m_networkInfo(std::move(networkInfo)) {}
    QCoro::Task<PGADetailResult> fetchMatchAnalysis(QString matchId, QString steamId) override;

private:
    std::shared_ptr<PGARemoteDataSource> m_remote;
    std::shared_ptr<PGALocalDataSource> m_local;
    NetworkInfo m_networkInfo;
};
