/*
 * Serves four fetches, each through its own ApiClient: areas to focus, meta data, session analysis
 * and hero benchmarks. Meta and benchmarks ask the shared static data first and turn to the
 * backend only when that throws. Session analysis posts the matches, takes a task id from the
 * answer and polls until the task completes, fails or runs out of attempts. Areas and meta raise
 * exceptions on failure, while session analysis and benchmarks log or report it and return an
 * empty optional, so callers must handle both styles.
 */
#include "data/datasources/remote/goal_settings_remote_datasource.h"

#include "core/errors/app_exception.h"
#include "core/errors/http_error_mapping.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "core/utils/off_thread.h"
#include "data/datasources/remote/model_off_thread.h"
#include "data/datasources/request_ids.h"

#include <QRegularExpression>
#include <typeinfo>

namespace {
const QString kAreasPath = QStringLiteral("/goal-setting");
const QString kMetaPath = QStringLiteral("/dota2-meta");
const QString kSessionPath = QStringLiteral("/session-summary");
const QString kFrame = QStringLiteral("[Analytics] ══════════════════════════════════════");

// Rethrows the stored exception to learn its type, since an exception_ptr cannot be inspected
// directly. A StaticDataException gives its own toString(); other kinds, and a null pointer, go on
// to exceptionText.
QString staticErrorText(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const StaticDataException& e) {
        return e.toString();
    } catch (...) {
    }
    return exceptionText(error);
}

QString jsonText(const Json& v) { return QString::fromUtf8(jr::toJsonText(v)); }

// A poll answer as its log lines and checks read it: the tree, its text, and the text of its
// result. Made on a worker from the answer's text: a finished summary is the largest answer the
// session end waits for, and it lands on the UI thread while the next match may be starting.
struct PollAnswer {
    Json data;
    QString text;
    QString resultText;
};

// Both texts are made before the tree is moved into the answer; moving it first would leave
// nothing in `data` to write them from.
PollAnswer readPollAnswer(Json data) {
    PollAnswer answer;
    answer.text = jsonText(data);
    answer.resultText = jsonText(jr::at(data, "result"));
    answer.data = std::move(data);
    return answer;
}

// The answer read on a worker when the client kept its text; a body that is no JSON fails as the
// client fails one.
QCoro::Task<PollAnswer> readPollAnswerOffThread(HttpResponse response, HttpRequest request) {
    // Without kept text there is nothing to parse on a worker: the client's tree is used as it is,
    // and its texts are made on the calling thread.
    if (!response.jsonTextKept) co_return readPollAnswer(response.data);
    // Set only when parsing fails. A successful read returns inside the try, so the throw at the
    // end always finds a value here.
    std::optional<QString> notJson;
    // Named, not a temporary of the awaited call: it lives in this frame across the wait.
    auto read = [text = response.rawBody] { return readPollAnswer(jr::parseJsonText(text)); };
    // Only a JSON syntax error is turned into a client error; whatever else the worker throws goes
    // straight to the caller. The lambda holds its own copy of the body text, so the response is
    // still whole when it is moved into that error.
    try {
        PollAnswer answer = co_await off_thread::run(std::move(read));
        co_return answer;
    } catch (const JsonSyntaxError& e) {
        notJson = QString::fromUtf8(e.what());
    }
    throw HttpClientError::bodyNotJson(std::move(request), std::move(response), *notJson);
}

// A path segment built from outside text: encoded, and never one that moves up or stays put.
std::optional<QString> safeSegment(const QString& text) {
    // Percent-encoding leaves dots as they are, so "." and ".." have to be refused by hand:
    // "/session-summary/.." could resolve to the parent path. An empty text would address the
    // collection instead of an item.
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("..")) return std::nullopt;
    return request_ids::segment(text);
}

// Lower-cases the text and replaces each whitespace character by itself: "Hard Support" gives
// "hard_support", and two spaces in a row give two underscores.
QString underscored(const QString& text) {
    static const QRegularExpression blank(QStringLiteral("\\s"));
    QString out = text.toLower();
    out.replace(blank, QStringLiteral("_"));
    return out;
}

// Last stop for errors that are neither client errors nor AppExceptions: reports the text under
// `context`, then raises it with the code UNKNOWN. Being noreturn, it lets a coroutine end with
// this call and no co_return after it.
[[noreturn]] void throwUnexpected(const QString& context, std::exception_ptr error) {
    const QString text = exceptionText(error);
    reportException(text, context);
    throw ServerException(QStringLiteral("Unexpected error: ") + text, QStringLiteral("UNKNOWN"));
}

// True only for an answered 401 or 503. An error without a response, such as a lost connection,
// counts as status 0 and is not retried. A true result also means that statusCode() holds a value,
// which fetchAreasToFocus relies on when it logs it.
bool isRetryableAreasStatus(const HttpClientError& e) {
    const int status = e.statusCode().value_or(0);
    return e.response() && (status == 401 || status == 503);
}

// A missing benchmark gives an empty object, not null, so "session_benchmarks" is an object for
// every match sent. The keys here end in "_participation", while sessionBody writes "_participant"
// for the match itself; the two sets are not interchangeable.
Json benchmarkJson(const std::optional<BenchmarGCSModel>& b) {
    Json out = Json::object();
    if (!b) return out;
    out["xpm"] = b->xpm();
    out["net_worth"] = b->netWorth();
    out["last_hits"] = b->lastHits();
    out["denies"] = b->denies();
    out["kills"] = b->kills();
    out["deaths"] = b->deaths();
    out["assists"] = b->assists();
    out["kill_participation"] = b->killParticipant();
    out["death_participation"] = b->deathParticipant();
    return out;
}
} // namespace

GoalSettingsRemoteDatasourceImpl::GoalSettingsRemoteDatasourceImpl(std::shared_ptr<ApiClient> metaClient,
                                                                   std::shared_ptr<ApiClient> goalSettingClient,
                                                                   std::shared_ptr<ApiClient> sessionSummaryClient,
                                                                   std::shared_ptr<ApiClient> benchmarkClient,
                                                                   StaticSharedData& staticData,
                                                                   StaticFallback staticFallbackBreadcrumb)
    : m_metaClient(std::move(metaClient)), m_goalSettingClient(std::move(goalSettingClient)),
      m_sessionSummaryClient(std::move(sessionSummaryClient)), m_benchmarkClient(std::move(benchmarkClient)),
      m_staticData(staticData), m_staticFallbackBreadcrumb(std::move(staticFallbackBreadcrumb)) {}

// Builds the four clients from the same key and uses the process-wide static data. The breadcrumb
// callback is left at its declared default.
std::shared_ptr<GoalSettingsRemoteDatasourceImpl> GoalSettingsRemoteDatasourceImpl::forApiKey(const QString& apiKey) {
    return std::make_shared<GoalSettingsRemoteDatasourceImpl>(ApiClient::metaApi(apiKey), ApiClient::goalSetting(apiKey),
                                                              ApiClient::sessionSummary(apiKey),
                                                              ApiClient::benchmarkApi(apiKey), StaticSharedData::instance());
}

// The console line carries the full error text, the breadcrumb only the name of the exception's
// type.
void GoalSettingsRemoteDatasourceImpl::staticFallbackBreadcrumb(const QString& what, std::exception_ptr error) {
    try {
        consoleLog(QStringLiteral("[static-data] ") + what + QStringLiteral(" fell back to the function: ") +
                   staticErrorText(error));
        SentryService::instance().addBreadcrumb(QStringLiteral("Static data fallback: ") + what, QStringLiteral("static-data"),
                                                {{QStringLiteral("what"), what}, {QStringLiteral("error"), exceptionTypeName(error)}},
                                                QStringLiteral("info"));
    } catch (...) {
        // A breadcrumb never decides a fetch.
    }
}

// --- areas to focus ----------------------------------------------------------------------------

QCoro::Task<HttpResponse> GoalSettingsRemoteDatasourceImpl::postAreas(QStringList roles, QString steamId) {
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = kAreasPath;
    request.query.append({QStringLiteral("steam_id"), steamId});
    // Each role becomes a "roles" pair of its own, so "carry" and "mid" are sent as
    // roles=carry&roles=mid. All parameters travel in the query; no body is set although this is a
    // POST.
    for (const QString& role : roles) request.query.append({QStringLiteral("roles"), role});
    co_return co_await m_goalSettingClient->send(std::move(request));
}

QCoro::Task<AreasToFocusResponse> GoalSettingsRemoteDatasourceImpl::fetchAreasToFocus(QStringList roles, QString steamId) {
    if (roles.isEmpty())
        throw ValidationException(QStringLiteral("At least one role is required"), QStringLiteral("INVALID_ROLES"));
    std::optional<HttpClientError> httpError;
    std::exception_ptr other;
    try {
        // Stays empty when the first request fails with a retryable status. C++ does not allow
        // co_await inside a catch handler, so the handler only logs, and the wait and the second
        // request follow after it.
        std::optional<HttpResponse> response;
        try {
            response = co_await postAreas(roles, steamId);
        } catch (const HttpClientError& first) {
            if (!isRetryableAreasStatus(first)) throw;
            consoleLog(QStringLiteral("[AreasToFocus] %1 from goal-setting — retrying once in 1500ms").arg(*first.statusCode()));
        }
        if (!response) {
            co_await Clock::instance().delay(kAreasRetryDelayMs);
            // The second request has no handler of its own: whatever it throws, another 503
            // included, reaches the outer handlers, so there is at most one retry.
            response = co_await postAreas(roles, steamId);
        }
        // Null is tested before the general shape check, as a null is no object either and would
        // otherwise be raised as INVALID_RESPONSE instead of EMPTY_RESPONSE.
        if (response->data.is_null())
            throw ServerException(QStringLiteral("Empty response from server"), QStringLiteral("EMPTY_RESPONSE"));
        if (!response->data.is_object())
            throw ServerException(QStringLiteral("Invalid response format for areas to focus"), QStringLiteral("INVALID_RESPONSE"));
        co_return AreasToFocusResponse::fromJson(response->data);
    } catch (const HttpClientError& e) {
        httpError = e;
    } catch (const AppException&) {
        throw;
    } catch (...) {
        other = std::current_exception();
    }
    // Has to throw when httpError is set, because `other` is null on that path and the next call
    // would report an error that does not exist.
    if (httpError) throwForHttpError(*httpError, {}, kAreasPath, HttpErrorSource::goalSettings());
    throwUnexpected(QStringLiteral("GoalSettingsRemoteDatasource.fetchAreasToFocus"), other);
}

// --- meta --------------------------------------------------------------------------------------

QCoro::Task<MetaDataModel> GoalSettingsRemoteDatasourceImpl::fetchMetaData(std::optional<int> playerRank, QString selectedRole) {
    int rank = playerRank.value_or(0);
    // A missing rank counts as 0, and everything below 10 is replaced by 30: 9 becomes 30, 10
    // stays 10. Static data and backend are both asked with the adjusted value.
    if (rank < 10) rank = 30;
    // Keeps the static data's failure beyond its handler, where the backend request can be
    // awaited.
    std::exception_ptr staticError;
    try {
        co_return co_await m_staticData.fetchMeta(rank, selectedRole);
    } catch (...) {
        staticError = std::current_exception();
    }
    // The callback may be empty, hence the test. It runs outside any try block here, so an
    // exception from it would end the fetch before the backend is asked.
    if (m_staticFallbackBreadcrumb) m_staticFallbackBreadcrumb(QStringLiteral("meta"), staticError);

    std::optional<HttpClientError> httpError;
    std::exception_ptr other;
    try {
        QueryParams query;
        query.append({QStringLiteral("selected_role"), selectedRole});
        query.append({QStringLiteral("no_coach"), QStringLiteral("false")});
        query.append({QStringLiteral("player_rank"), QString::number(rank)});
        const HttpResponse response = co_await m_metaClient->get(kMetaPath, query);
        if (response.data.is_null())
            throw ServerException(QStringLiteral("Empty response from server"), QStringLiteral("EMPTY_RESPONSE"));
        co_return MetaDataModel::fromJson(jr::asObject(response.data, "meta response"));
    } catch (const HttpClientError& e) {
        httpError = e;
    } catch (const AppException&) {
        throw;
    } catch (...) {
        other = std::current_exception();
    }
    if (httpError) throwForHttpError(*httpError, {}, kMetaPath, HttpErrorSource::goalSettingsMeta());
    throwUnexpected(QStringLiteral("GoalSettingsRemoteDatasource.fetchMetaData"), other);
}

// --- session summary ---------------------------------------------------------------------------

Json GoalSettingsRemoteDatasourceImpl::sessionBody(const BenchmarkList& benchmarks, const MatchList& matches) {
    // Benchmarks belong to matches by position, so a shorter list would be read past its end
    // below. Surplus benchmarks are ignored. In analyzeSession this exception is caught, reported
    // and turned into an empty result.
    if (benchmarks.size() < matches.size()) throw std::invalid_argument("fewer benchmarks than matches");
    Json body = Json::array();
    for (size_t i = 0; i < matches.size(); ++i) {
        const MatchEndModel& m = matches[i];
        // With no deaths the ratio is just kills plus assists, which avoids a division by zero: 7
        // kills and 5 assists give 12. With 4 deaths the same match gives 3.0. The casts keep the
        // fraction that integer division would drop.
        const double kda = m.deaths() == 0 ? double(m.kills() + m.assists()) : double(m.kills() + m.assists()) / double(m.deaths());
        Json data = Json::object();
        data["hero_id"] = m.heroId();
        data["result"] = m.result();
        data["duration_seconds"] = m.gameTime();
        data["role"] = m.role();
        data["xpm"] = m.xpm();
        data["net_worth"] = m.networth();
        data["last_hits"] = m.lastHit();
        data["denies"] = m.denies();
        data["kills"] = m.kills();
        data["deaths"] = m.deaths();
        data["assists"] = m.assists();
        data["kda"] = kda;
        data["kill_participant"] = m.killParticipant();
        data["death_participant"] = m.deathParticipant();
        Json match = Json::object();
        match["match_id"] = m.matchId();
        match["session_data"] = std::move(data);
        match["session_benchmarks"] = benchmarkJson(benchmarks[i]);
        body.push_back(std::move(match));
    }
    return body;
}

// Submits the matches as one task and hands its id to pollForResult. An empty optional stands for
// every failure as well as for an empty or oversized list, so the caller cannot tell these apart.
QCoro::Task<std::optional<SessionAnalyticsModel>> GoalSettingsRemoteDatasourceImpl::analyzeSession(BenchmarkList benchmarks,
                                                                                                  MatchList matches) {
    if (matches.empty()) {
        consoleLog(QStringLiteral("[Analytics] No matches to analyze"));
        co_return std::nullopt;
    }
    // Exactly kMaxMatches is still accepted. The log text spells the limit out and has to be
    // changed along with the constant.
    if (matches.size() > size_t(kMaxMatches)) {
        consoleLog(QStringLiteral("[Analytics]  Too many matches (max 20)"));
        co_return std::nullopt;
    }
    // Declared outside the try because polling starts after it; pollForResult reports its own
    // failures under its own context.
    QString taskId;
    try {
        const Json body = sessionBody(benchmarks, matches);
        consoleLog(kFrame);
        consoleLog(QStringLiteral("[Analytics] Submitting %1 match(es) for analysis...").arg(matches.size()));
        consoleLog(QStringLiteral("[Analytics] Full request payload:"));
        consoleLog(QStringLiteral("[Analytics] ") + jsonText(body));
        consoleLog(kFrame);
        const HttpResponse response = co_await m_sessionSummaryClient->post(kSessionPath, body);
        const int status = response.statusCode.value_or(0);
        consoleLog(QStringLiteral("[Analytics] Submit response status: %1").arg(status));
        consoleLog(QStringLiteral("[Analytics] Submit response body: ") + jsonText(response.data));
        // Only 202 counts as accepted. Even a 200 ends here, since the result is read from the
        // poll answers and not from this one.
        if (status != 202) {
            consoleLog(QStringLiteral("[Analytics] Submit failed: %1").arg(status));
            co_return std::nullopt;
        }
        const Json& id = jr::at(response.data, "task_id");
        // The id may come as a string or a number. Any other kind leaves taskId empty, which the
        // next check refuses.
        if (id.is_string() || id.is_number()) taskId = jr::textForm(id);
        if (!response.data.is_object() || taskId.isEmpty()) {
            reportException(QStringLiteral("task_id missing or wrong type in 202 response"),
                            QStringLiteral("analyzeSession.submit body_type=") + QString::fromLatin1(jr::kindName(response.data)));
            co_return std::nullopt;
        }
        // Refuses an id such as "..", so that pollForResult can build its path without checking
        // again.
        if (!safeSegment(taskId)) {
            reportException(QStringLiteral("task_id is not a usable path segment in 202 response"),
                            QStringLiteral("analyzeSession.submit body_type=object"));
            co_return std::nullopt;
        }
    } catch (...) {
        reportException(exceptionText(), QStringLiteral("GoalSettingsRemoteDatasource.analyzeSession"));
        co_return std::nullopt;
    }
    consoleLog(QStringLiteral("[Analytics] Task submitted: ") + taskId);
    co_return co_await pollForResult(taskId);
}

// Waits before each request, the first included, and gives up after kPollAttempts. Only a
// "pending" or unknown state, or a status other than 200 that the client did not raise, leads to
// another attempt; each other outcome ends the polling at once.
QCoro::Task<std::optional<SessionAnalyticsModel>> GoalSettingsRemoteDatasourceImpl::pollForResult(QString taskId) {
    // The empty fallback is not reached from analyzeSession, which has already refused ids without
    // a usable segment.
    const QString path = kSessionPath + QLatin1Char('/') + safeSegment(taskId).value_or(QString());
    for (int n = 1; n <= kPollAttempts; ++n) {
        co_await Clock::instance().delay(kPollIntervalMs);
        const QString attemptContext = QStringLiteral("_pollForResult task_id=%1 attempt=%2").arg(taskId).arg(n);
        try {
            RequestOptions options;
            model_off_thread::keepText(options.extras);
            HttpResponse response = co_await m_sessionSummaryClient->get(path, {}, options);
            // Read now because the response is moved into readPollAnswerOffThread below.
            const int status = response.statusCode.value_or(0);
            // Rebuilt only so that a body that is no JSON can be raised as a client error naming
            // its request.
            HttpRequest request;
            request.path = path;
            request.baseUrl = m_sessionSummaryClient->baseUrl();
            const PollAnswer answer = co_await readPollAnswerOffThread(std::move(response), std::move(request));
            consoleLog(QStringLiteral("[Analytics] Poll Response (Attempt %1):").arg(n));
            consoleLog(QStringLiteral("[Analytics] Status Code: %1").arg(status));
            consoleLog(QStringLiteral("[Analytics] Full Response: ") + answer.text);
            if (status != 200) continue;
            const Json& data = answer.data;
            if (!data.is_object()) {
                reportException(QStringLiteral("Poll response.data is %1, expected Map").arg(QString::fromLatin1(jr::kindName(data))),
                                attemptContext);
                co_return std::nullopt;
            }
            QStringList keys;
            // The reports below name the top-level keys, such as "[status, result]", to show the
            // answer's shape without its values.
            for (auto it = data.begin(); it != data.end(); ++it) keys << jr::qs(it.key());
            const QString dataKeys = QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
            if (!data.contains("status")) {
                reportException(QStringLiteral("Poll response missing status field"),
                                QStringLiteral("_pollForResult task_id=%1 data_keys=%2").arg(taskId, dataKeys));
                co_return std::nullopt;
            }
            // Compared in text form, so a status that is not a string causes no type error; it
            // simply matches none of the states.
            const QString state = jr::textForm(data["status"]);
            if (state == QLatin1String("pending")) {
                // Logs on every third attempt. The seconds are calculated, not measured: attempt 6
                // logs 18s, whatever time the requests took. The factor 3 here and below, and the
                // "10 minutes" at the end, must be kept in step with kPollIntervalMs and
                // kPollAttempts.
                if (n % 3 == 0) consoleLog(QStringLiteral("[Analytics] Still waiting... (%1s elapsed)").arg(3 * n));
                continue;
            }
            if (state == QLatin1String("complete")) {
                const Json& result = jr::at(data, "result");
                consoleLog(QStringLiteral("[Analytics] Analysis complete after %1s!").arg(3 * n));
                consoleLog(QStringLiteral("[Analytics] Result Data:"));
                consoleLog(QStringLiteral("[Analytics] ") + answer.resultText);
                consoleLog(QStringLiteral("[Analytics] Analysis complete!"));
                if (!result.is_object()) {
                    reportException(QStringLiteral("result field missing or wrong type on complete status"),
                                    QStringLiteral("_pollForResult task_id=%1 result_type=%2 data_keys=%3")
                                        .arg(taskId, QString::fromLatin1(jr::kindName(result)), dataKeys));
                    co_return std::nullopt;
                }
                // The model is built from the whole answer, not from `result`, which is only
                // checked and logged here.
                co_return SessionAnalyticsModel::fromJson(data);
            }
            // A state that is none of the three falls out of the try and is polled again until the
            // attempts run out.
            if (state == QLatin1String("error")) {
                reportBackendAnalysisFailure(jr::at(data, "error"));
                co_return std::nullopt;
            }
        } catch (const HttpClientError& e) {
            // A 410 is an expected end and is only logged. Any other client error is reported and
            // also stops the polling, so a single failed request gives up the wait.
            if (e.statusCode() == 410) {
                consoleLog(QStringLiteral("[Analytics] Task expired or already consumed"));
                co_return std::nullopt;
            }
            reportException(e.toString(), attemptContext);
            co_return std::nullopt;
        } catch (...) {
            reportException(exceptionText(), attemptContext);
            co_return std::nullopt;
        }
    }
    consoleLog(QStringLiteral("[Analytics] Timeout after 10 minutes"));
    co_return std::nullopt;
}

// --- benchmarks --------------------------------------------------------------------------------

QCoro::Task<std::optional<BenchmarGCSModel>> GoalSettingsRemoteDatasourceImpl::fetchBenchmarkDataV2(qint64 durationSeconds,
                                                                                                   qint64 heroId, QString rank,
                                                                                                   QString role) {
    std::exception_ptr staticError;
    try {
        // Static data gets rank and role as the caller wrote them; the underscored forms are made
        // only for the backend path.
        co_return co_await m_staticData.fetchBenchmark(durationSeconds, heroId, rank, role);
    } catch (...) {
        staticError = std::current_exception();
    }
    if (m_staticFallbackBreadcrumb) m_staticFallbackBreadcrumb(QStringLiteral("benchmark"), staticError);

    const std::optional<QString> rankSegment = safeSegment(underscored(rank));
    const std::optional<QString> roleSegment = safeSegment(underscored(role));
    // An empty or dot-only rank or role would change which path is requested, so it ends without a
    // request.
    if (!rankSegment || !roleSegment) {
        consoleLog(QStringLiteral("Error fetching benchmark v2: unusable rank or role \"%1\"/\"%2\"").arg(rank, role));
        co_return std::nullopt;
    }
    // Hero 14 with rank "Divine" and role "Hard Support" gives "/14/divine/hard_support"; the
    // duration goes into the query.
    const QString path = QLatin1Char('/') + QString::number(heroId) + QLatin1Char('/') + *rankSegment + QLatin1Char('/') + *roleSegment;
    consoleLog(QStringLiteral("Fetching benchmark v2: %1?duration_seconds=%2").arg(path).arg(durationSeconds));
    try {
        QueryParams query;
        query.append({QStringLiteral("duration_seconds"), QString::number(durationSeconds)});
        const HttpResponse response = co_await m_benchmarkClient->get(path, query);
        const int status = response.statusCode.value_or(0);
        if (status != 200) {
            consoleLog(QStringLiteral("Benchmark v2 failed: %1").arg(status));
            co_return std::nullopt;
        }
        // An answer that cannot be read as a benchmark throws inside the try, so it also ends as
        // an empty result.
        BenchmarGCSModel model = BenchmarGCSModel::fromJson(jr::asObject(response.data, "benchmark response"));
        consoleLog(QStringLiteral("Benchmark v2 fetched for hero %1").arg(heroId));
        co_return model;
    } catch (const HttpClientError& e) {
        // Both handlers only write to the console, without the reportException used for sessions,
        // and fall through to the empty return.
        consoleLog(QStringLiteral("Error fetching benchmark v2: ") + e.toString());
    } catch (...) {
        consoleLog(QStringLiteral("Error fetching benchmark v2: ") + exceptionText());
    }
    co_return std::nullopt;
}
