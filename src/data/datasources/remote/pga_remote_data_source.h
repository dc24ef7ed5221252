#pragma once
// The post-game analysis of one match, from the statistics API.
//
// fetchMatchAnalysis gives nothing while there is no analysis to show yet (a success status other
// than 200, or a 404/410 without a failed-analysis body). A match id that is not an integer >= 1 is
// refused before any request with ValidationException "INVALID_MATCH_ID": it can never become an
// analysis, so callers must not treat it as "still processing" and poll it.
#include "data/models/pga_detailed/pga_details_model.h"

#include "core/errors/http_client_error.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class ApiClient;

class PGARemoteDataSource {
public:
    virtual ~PGARemoteDataSource() = default;
    // Throws AppException kinds.
    virtual QCoro::Task<std::optional<PGADetailsModel>> fetchMatchAnalysis(QString matchId, QString steamId) = 0;
};

class PGARemoteDataSourceImpl : public PGARemoteDataSource {
public:
    explicit PGARemoteDataSourceImpl(std::shared_ptr<ApiClient> client) : m_client(std::move(client)) {}
    QCoro::Task<std::optional<PGADetailsModel>> fetchMatchAnalysis(QString matchId, QString steamId) override;

private:
    // The model of a 200 whose JSON text the client kept, read on a worker; throws what the same body
    // decoded by the client would have led to.
    QCoro::Task<PGADetailsModel> readFetchedText(HttpResponse response, QString path, QString matchId);
    QCoro::Task<std::optional<PGADetailsModel>> parse410Body(Json body, QString matchId);
    std::shared_ptr<ApiClient> m_client;
};
