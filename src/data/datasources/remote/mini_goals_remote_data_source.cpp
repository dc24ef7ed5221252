/*
 * Fetches the player's mini-goals and reduces every outcome to a document or none.
 * fetchMiniGoals() refuses a bad id, sends the GET and builds the model only when the answer
 * passes each check. An answer that fails one is just logged, while an exception is logged and
 * also sent to data_reports, so the result alone does not tell a caller which case it was.
 */
#include "data/datasources/remote/mini_goals_remote_data_source.h"

#include "core/network/api_client.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "data/datasources/request_ids.h"

#include <QStringList>

namespace {
constexpr int kKeysShown = 6;

// Needs an object, since it.key() works for object members only. An object with eight keys shows
// the first six with no sign of the rest; an empty one gives "[]".
QString firstKeys(const Json& object) {
    QStringList keys;
    for (auto it = object.begin(); it != object.end() && keys.size() < kKeysShown; ++it)
        keys << QString::fromStdString(it.key());
    return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}
} // namespace

QCoro::Task<std::optional<MiniGoalsDocument>> MiniGoalsRemoteDataSourceImpl::fetchMiniGoals(QString steamId) {
    if (!request_ids::isSteamId(steamId)) {
        consoleLog(QStringLiteral("[MiniGoals] Skipping fetch — invalid steamId \"") + steamId + QLatin1Char('"'));
        co_return std::nullopt;
    }
    const QString path = QStringLiteral("/player/") + request_ids::segment(steamId) + QStringLiteral("/minigoals");

    std::optional<HttpClientError> httpError;
    QString otherError;
    try {
        const HttpResponse response = co_await m_client->get(path);
        const Json& body = response.data;
        if (response.statusCode == 200 && body.is_object()) {
            // The shape is tested before the model is built; if fromJson() still throws, the
            // general handler below turns that into a "mini_goals_parse_failed" report.
            if (MiniGoalsDocument::isDocument(body)) co_return MiniGoalsDocument::fromJson(body);
            consoleLog(QStringLiteral("[MiniGoals] 200 but not a mini-goals document (keys=") + firstKeys(body) +
                       QStringLiteral(") — treating as unavailable"));
            co_return std::nullopt;
        }
        const QString status = response.statusCode ? QString::number(*response.statusCode) : QStringLiteral("null");
        // A 200 whose body is a JSON array ends here and is logged as "status=200 type=array".
        consoleLog(QStringLiteral("[MiniGoals] Unexpected response: status=") + status + QStringLiteral(" type=") +
                   QString::fromLatin1(body.type_name()));
        co_return std::nullopt;
    } catch (const HttpClientError& e) {
        httpError = e;
    } catch (...) {
        otherError = exceptionText();
    }

    // The reports carry a fixed reason and the error only, never the request.
    if (httpError) {
        consoleLog(QStringLiteral("[MiniGoals] Fetch failed: ") + httpError->description().value_or(QString()));
        data_reports::unexpected(QStringLiteral("mini_goals_fetch_failed"), httpError->toString());
    } else {
        consoleLog(QStringLiteral("[MiniGoals] Unexpected failure: ") + otherError);
        data_reports::unexpected(QStringLiteral("mini_goals_parse_failed"), otherError);
    }
    co_return std::nullopt;
}
