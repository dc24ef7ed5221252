/*
 * Checks the path a failed request takes: an HTTP error becomes one app exception, the exception
 * becomes a failure value, and the reporter decides whether it leaves a breadcrumb, a warning or
 * an exception event. Along the way it pins down route normalisation, operation names, identity
 * headers and the rule for which hosts receive them. Most tests are pairs, where a slot ending in
 * _data fills a table and its partner runs once per row. The reporter's sink, the client identity,
 * the config text and the reachability checker are process-wide, so tests that depend on a clean
 * state reset it first and replace the fakes they installed afterwards.
 */
#include "test_registry.h"

#include "core/errors/app_exception.h"
#include "core/errors/failure.h"
#include "core/errors/http_error_mapping.h"
#include "core/errors/result.h"
#include "core/config/app_config.h"
#include "core/network/backend_config.h"
#include "core/network/client_identity.h"
#include "core/network/network_failure_reporter.h"
#include "core/network/retry_interceptors.h"
#include "core/network/route_normalizer.h"
#include "core/services/error_reporting.h"
#include "fixed_reachability.h"

#include <QTest>
#include <memory>

namespace {
// Records what the reporter hands to its sink.
struct RecordingSink : NetworkFailureSink {
    // One captured warning. The fourth argument of captureWarning is not kept, so no test here can
    // check it.
    struct Warning {
        QString message;
        QStringList fingerprint;
        QVariantMap tags;
    };
    // Message and data in call order, which lets tests use first() and size() to tell one report
    // from the next.
    QList<QPair<QString, QVariantMap>> breadcrumbs;
    QList<Warning> warnings;
    // Only the reason is kept from an exception event, since it already carries the source and the
    // normalised route.
    QStringList exceptionReasons;
    void breadcrumb(const QString& message, const QVariantMap& data) override { breadcrumbs.append({message, data}); }
    void captureWarning(const QString& message, const QStringList& fingerprint, const QVariantMap& tags,
                        const QVariantMap&) override {
        warnings.append({message, fingerprint, tags});
    }
    void captureException(const HttpClientError&, const QString&, const QString& reason) override {
        exceptionReasons << reason;
    }
};

// Builds the error of a request that did get an answer, with a default request. The default body
// is an empty object, so a test that cares about the server's own words has to pass one, as the
// 401 case of the reporting test does.
HttpClientError statusError(int status, Json body = Json::object()) {
    HttpResponse response;
    response.statusCode = status;
    response.data = std::move(body);
    return HttpClientError(HttpRequest{}, HttpErrorKind::badResponse, response);
}
} // namespace

// Qt Test runs the slots in the order of their declaration and calls a _data slot before its
// partner. A failed QCOMPARE or QVERIFY returns from the test function at once, so any global
// state that must be put back has to be restored before the first check that could fail.
class NetworkErrorsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row computes the text while the table is built. The prefix names the family and not the
    // concrete type: a TimeoutException prints as NetworkException and an UnauthorizedException as
    // AuthException. Of the rows that carry a code, only the AppException form appends it.
    void exceptionTextForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not found with code")
            << NotFoundException(QStringLiteral("Player profile not found"), QStringLiteral("PLAYER_NOT_FOUND")).toString()
            << "AppException: Player profile not found (Code: PLAYER_NOT_FOUND)";
        QTest::newRow("not found without code") << NotFoundException(QStringLiteral("Gone")).toString() << "AppException: Gone";
        QTest::newRow("timeout") << TimeoutException(QStringLiteral("slow")).toString() << "NetworkException: slow";
        QTest::newRow("unauthorized") << UnauthorizedException(QStringLiteral("no"), QStringLiteral("UNAUTHORIZED")).toString()
                                      << "AuthException: no";
        QTest::newRow("server hides its code") << ServerException(QStringLiteral("boom"), QStringLiteral("500")).toString()
                                               << "ServerException: boom";
        QTest::newRow("validation") << ValidationException(QStringLiteral("bad")).toString() << "ValidationException: bad";
        QTest::newRow("cache") << CacheException(QStringLiteral("disk")).toString() << "CacheException: disk";
    }
    void exceptionTextForms() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // Equality looks at message and code but not at the kind. The hashes must agree too, because a
    // QHash or QSet would otherwise hold two equal failures as separate entries.
    void failureEqualityIgnoresKind() {
        const Failure network = NetworkFailure(QStringLiteral("No internet connection"));
        const Failure server = ServerFailure(QStringLiteral("No internet connection"));
        QVERIFY(network == server);
        QCOMPARE(qHash(network), qHash(server));
        // Same kind and same message, yet unequal, because one side carries a code. The next check
        // therefore also shows that noInternet() is built without a code.
        QVERIFY(network != NetworkFailure(QStringLiteral("No internet connection"), QStringLiteral("NO_CONNECTION")));
        QVERIFY(network == Failure::noInternet());
        // The family: a timeout counts as a network failure, not the other way round.
        QVERIFY(Failure(TimeoutFailure(QStringLiteral("t"))).isA(FailureKind::network));
        QVERIFY(!network.isA(FailureKind::timeout));
        QVERIFY(Failure(UnauthorizedFailure(QStringLiteral("u"))).isA(FailureKind::auth));
    }

    // The last column holds the expected FailureKind as an int, and the flag says whether a
    // timeout keeps a kind of its own.
    void exceptionsBecomeFailures_data() {
        QTest::addColumn<std::shared_ptr<AppException>>("error");
        QTest::addColumn<bool>("distinguishTimeout");
        QTest::addColumn<int>("kind");
        using P = std::shared_ptr<AppException>;
        // Qt Test requires a value's type to match its column exactly, so every pointer is built
        // as the base type P. A shared_ptr to NotFoundException would not fit the column.
        QTest::newRow("not found") << P(new NotFoundException("nf", QStringLiteral("PLAYER_NOT_FOUND"))) << true << int(FailureKind::notFound);
        QTest::newRow("timeout kept") << P(new TimeoutException("t")) << true << int(FailureKind::timeout);
        // The same exception as the row above with the flag off: the timeout is folded into the
        // plain network kind.
        QTest::newRow("timeout folded") << P(new TimeoutException("t")) << false << int(FailureKind::network);
        QTest::newRow("network") << P(new NetworkException("n", QStringLiteral("NO_CONNECTION"))) << true << int(FailureKind::network);
        QTest::newRow("validation") << P(new ValidationException("v")) << true << int(FailureKind::validation);
        QTest::newRow("unauthorized") << P(new UnauthorizedException("u")) << true << int(FailureKind::unauthorized);
        // A cache exception has no failure kind to itself here; callers that look at the kind see
        // it as a server failure.
        QTest::newRow("cache is a server failure") << P(new CacheException("c")) << true << int(FailureKind::server);
    }
    void exceptionsBecomeFailures() {
        QFETCH(std::shared_ptr<AppException>, error);
        QFETCH(bool, distinguishTimeout);
        QFETCH(int, kind);
        // The argument is seen only as an AppException, so the kind has to come from the object
        // itself. Message and code must pass through unchanged in every row, even where the kind
        // is folded.
        const Failure f = failureFromException(*error, distinguishTimeout);
        QCOMPARE(int(f.kind()), kind);
        QCOMPARE(f.message(), error->message());
        QCOMPARE(f.code(), error->code());
    }

    // The same status can mean different things per source, so each row names the source as well.
    // A status of -1 stands for no response at all, and an empty description for none given.
    void httpErrorsBecomeOneException_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("text");   // the exception's text form
        QTest::addColumn<QString>("code");   // "-" for none
        const int bad = int(HttpErrorKind::badResponse);
        QTest::newRow("history 500") << "game" << bad << 500 << "Request failed with status code 500"
                                     << "ServerException: Request failed with status code 500" << "500";
        QTest::newRow("history refused") << "game" << int(HttpErrorKind::connectionError) << -1 << ""
                                         << "NetworkException: No internet connection" << "NO_CONNECTION";
        // A timeout yields its own wording for the source instead of the description passed in,
        // and it carries no code, unlike the refused connection above.
        QTest::newRow("history safety net") << "game" << int(HttpErrorKind::receiveTimeout) << -1 << "Request timed out (safety net)"
                                            << "NetworkException: Request timeout while fetching game analysis" << "-";
        // For the game analysis a 410 counts as not found and gets PLAYER_NOT_FOUND. The public
        // account check below gives the same status no special meaning and ends in a
        // ServerException with code 410.
        QTest::newRow("history 410") << "game" << bad << 410 << ""
                                     << "AppException: Game analysis unavailable (status 410) (Code: PLAYER_NOT_FOUND)"
                                     << "PLAYER_NOT_FOUND";
        QTest::newRow("stats 400") << "stats" << bad << 400 << "" << "ValidationException: Invalid Steam ID format" << "INVALID_STEAM_ID";
        QTest::newRow("stats 401") << "stats" << bad << 401 << "" << "AuthException: Invalid authorization token" << "UNAUTHORIZED";
        QTest::newRow("stats 429 outlived retries") << "stats" << bad << 429 << "" << "ServerException: Failed to fetch player stats" << "429";
        // Compare the stats row for 400: there it means a malformed Steam ID and becomes a
        // ValidationException, while here it stays a ServerException with the status as its code.
        QTest::newRow("pga 400 not mapped") << "pga" << bad << 400 << "" << "ServerException: Failed to fetch post-game analysis" << "400";
        QTest::newRow("public check 410") << "public" << bad << 410 << "" << "ServerException: Failed to fetch public account check" << "410";
        // With neither a response nor a known kind there is no status to use as a code, so the
        // exception has none.
        QTest::newRow("public check nothing") << "public" << int(HttpErrorKind::unknown) << -1 << ""
                                              << "ServerException: Failed to fetch public account check" << "-";
    }
    void httpErrorsBecomeOneException() {
        QFETCH(QString, source);
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, description);
        QFETCH(QString, text);
        QFETCH(QString, code);
        // Any name not listed falls through to publicAccountCheck, so a row for a new source needs
        // its own branch here or it would test the wrong mapping.
        const HttpErrorSource s = source == "game"     ? HttpErrorSource::gameAnalysis()
                                  : source == "stats"  ? HttpErrorSource::playerStats()
                                  : source == "pga"    ? HttpErrorSource::pgaDetail()
                                                       : HttpErrorSource::publicAccountCheck();
        // The response stays empty for -1, which is how a connection error or timeout looks: no
        // status to map, only the kind.
        std::optional<HttpResponse> response;
        if (status > 0) {
            response.emplace();
            response->statusCode = status;
        }
        const HttpClientError e(HttpRequest{}, HttpErrorKind(kind), response, HttpErrorCause::none, {},
                                description.isEmpty() ? std::nullopt : std::optional<QString>(description));
        // Anything reported during the call goes to a throwaway recorder instead of the sink that
        // was in place.
        auto previous = NetworkFailureReporter::setSink(std::make_shared<RecordingSink>());
        try {
            throwForHttpError(e, {}, QStringLiteral("/player/1/history"), s);
        } catch (const AppException& thrown) {
            // The old sink goes back before the comparisons, since a failing one would leave the
            // function and keep the recorder installed for later tests.
            NetworkFailureReporter::setSink(previous);
            QCOMPARE(thrown.toString(), text);
            QCOMPARE(thrown.code().value_or(QStringLiteral("-")), code);
            return;
        }
        // Reached only when the call returns normally, which breaks the rule that every HTTP error
        // ends in an exception.
        QFAIL("nothing thrown");
    }

    // A result holds either data or a failure. The cache flag belongs to the data side, so a
    // failed result reports false.
    void resultRecordHoldsDataOrFailure() {
        const auto cached = DataResult<int>::ofData(7, true);
        QCOMPARE(*cached.data(), 7);
        QVERIFY(cached.isFromCache());
        QVERIFY(!cached.failure());
        const auto failed = DataResult<int>::ofFailure(Failure::unknownError());
        QVERIFY(!failed.data());
        QVERIFY(!failed.isFromCache());
        QCOMPARE(failed.failure()->message(), QStringLiteral("An unknown error occurred"));
    }

    // Ids are replaced so that requests for different players count as one route. Two rules show
    // in the rows: a segment made of digits becomes :id even when short of 20 characters (17 and
    // 10 digits in the first row), and a segment of hex digits and dashes does so from 20
    // characters on. Query and fragment are cut, and an empty remainder becomes a single slash.
    void routesAreNormalised_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ids") << "/player/76561198000000000/pga/7800000000" << "/player/:id/pga/:id";
        QTest::newRow("query and fragment") << "/shared-data/v1/index.json?v=3#x" << "/shared-data/v1/index.json";
        // A UUID has 36 characters including its four dashes, well over the limit of 20, so the
        // whole segment is replaced as one.
        QTest::newRow("long hex with dashes") << "/session-summary/0f8e2c1a-9b7d-4e5f-a1b2-c3d4e5f60718" << "/session-summary/:id";
        QTest::newRow("short hex kept") << "/abc123" << "/abc123";
        QTest::newRow("empty") << "" << "/";
        QTest::newRow("query only") << "?a=1" << "/";
        QTest::newRow("fragment only") << "#top" << "/";
        QTest::newRow("trailing slash kept") << "/a/b/" << "/a/b/";
        // This row and the next sit on either side of the limit: 19 hex characters stay, one more
        // turns the segment into :id.
        QTest::newRow("19 hex characters kept") << "/abcdef0123456789abc" << "/abcdef0123456789abc";
        QTest::newRow("20 hex characters") << "/abcdef0123456789abcd" << "/:id";
        QTest::newRow("word segment kept") << "/match/abc" << "/match/abc";
    }
    void routesAreNormalised() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(normalizeRoute(path), expected);
    }

    // The name is built from the upper-cased method and the normalised route. Without the
    // normalisation each player id would produce an operation of its own.
    void operationNamesUseTheNormalisedPath_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("relative") << "get" << "/player/76561198000000000/history" << "http GET /player/:id/history";
        // Scheme and host are dropped as well, so a full URL and a relative path to the same route
        // share one name.
        QTest::newRow("full URL with query") << "GET" << "https://static.vexarin.gg/shared-data/v1/index.json?since=3"
                                             << "http GET /shared-data/v1/index.json";
        QTest::newRow("post") << "POST" << "/session-summary" << "http POST /session-summary";
    }
    void operationNamesUseTheNormalisedPath() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        HttpRequest request;
        request.method = method;
        request.path = path;
        QCOMPARE(PerfInterceptor::operationName(request), expected);
    }

    // The version may hold any text, but header values may not. The dedicated header keeps more of
    // it than the User-Agent product, where a slash or space would end the version token.
    void identityHeaderValues_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("header");      // "X-Vexarin-App-Version", empty = absent
        QTest::addColumn<QString>("uaProduct");
        QTest::newRow("none") << QString() << QString() << "Vexarin";
        QTest::newRow("plain") << "1.4.0" << "1.4.0" << "Vexarin/1.4.0";
        // In the header the tab gives way to a space, the slash stays and the accented letter is
        // gone. In the product the slash and the spaces go as well, which leaves 1.4betax.
        QTest::newRow("control, slash, non-ASCII") << QStringLiteral("1.4\t/beta\u00e9 x") << "1.4 /beta x" << "Vexarin/1.4betax";
        // Both forms are cut to 64 characters.
        QTest::newRow("80 characters") << QString(80, QLatin1Char('a')) << QString(64, QLatin1Char('a'))
                                       << QStringLiteral("Vexarin/") + QString(64, QLatin1Char('a'));
    }
    void identityHeaderValues() {
        QFETCH(QString, version);
        QFETCH(QString, header);
        QFETCH(QString, uaProduct);
        // The platform fields are set by hand so that the expected User-Agent does not depend on
        // the machine running the test. The os value linux is expected to come out as Linux.
        ClientIdentity id;
        id.os = QStringLiteral("linux");
        id.osVersion = QStringLiteral("6.1.0");
        id.arch = QStringLiteral("x64");
        // The null string of the first row leaves the version unset, which must drop the header
        // and the slash after the product name.
        if (!version.isNull()) id.appVersion = version;
        const HttpHeaders headers = ClientIdentity::toHeaders(id);
        const auto value = headerValue(headers, "X-Vexarin-App-Version");
        QCOMPARE(value ? QString::fromUtf8(*value) : QString(), header);
        // No patch number was set, so its header must be absent and not sent empty.
        QVERIFY(!headerValue(headers, "X-Vexarin-Patch"));
        QCOMPARE(QString::fromUtf8(*headerValue(headers, "User-Agent")), uaProduct + QStringLiteral(" (Linux 6.1.0; x64)"));
        // The order is part of the contract: User-Agent comes first, the client header second.
        QCOMPARE(headers.first().first, QByteArray("User-Agent"));
        QCOMPARE(headers.at(1), qMakePair(QByteArray("X-Vexarin-Client"), QByteArray("desktop")));
    }

    // One loader throws and the other succeeds; init must still finish and keep the value it did
    // get.
    void initKeepsValuesOfFailingLoaders() {
        ClientIdentity::resetForTest();
        bool done = false;
        // The flag comes in as a parameter and not as a capture: a coroutine copies its parameters
        // into its frame, while captures stay in the lambda object and are lost if that goes
        // first.
        auto run = [](bool* flag) -> QCoro::Task<void> {
            co_await ClientIdentity::init(
                []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("2.0.1"); },
                []() -> QCoro::Task<std::optional<int>> {
                    // The co_return after the throw is never reached, but it makes the lambda a
                    // coroutine. The exception is therefore stored in the task and surfaces where
                    // the task is awaited.
                    throw std::runtime_error("no code-push status");
                    co_return 1;
                });
            *flag = true;
        };
        auto task = run(&done);
        // Set only after init has returned, so an exception escaping from init would make this
        // wait time out.
        QTRY_VERIFY(done);
        const auto id = ClientIdentity::current();
        QCOMPARE(*id.appVersion, QStringLiteral("2.0.1"));
        QVERIFY(!id.patchNumber);
        QVERIFY(!ClientIdentity::userAgent(id).contains(QLatin1String("patch/")));
        // No platform was passed in, so the Linux part comes from what init or the identity finds
        // out by itself, and this line expects a Linux machine.
        QVERIFY(ClientIdentity::userAgent(id).startsWith(QLatin1String("Vexarin/2.0.1 (Linux")));
        ClientIdentity::resetForTest();
    }

    // The lessons address falls back to the statistics root both when the key is missing and when
    // its value is empty; only a non-empty value replaces it. A host set this way then counts as
    // one of the app's own.
    void ownHostsAndLessonsAddress() {
        const BackendEndpoints saved = BackendEndpoints::current();
        AppConfig::setConfigFileText(std::nullopt);
        QCOMPARE(lessonsBaseUrl(), saved.statsApiRoot);
        AppConfig::setConfigFileText(QStringLiteral("LESSONS_BASE_URL=\n"));
        QCOMPARE(lessonsBaseUrl(), saved.statsApiRoot);
        AppConfig::setConfigFileText(QStringLiteral("LESSONS_BASE_URL=https://lessons.example.org/v2\n"));
        QCOMPARE(lessonsBaseUrl(), QStringLiteral("https://lessons.example.org/v2"));
        ClientIdentity::resetForTest();
        // The match is on the origin: QUrl lower-cases the host while parsing, and the path /x
        // need not lie under the configured /v2.
        QVERIFY(isOwnOrigin(QUrl(QStringLiteral("https://LESSONS.example.org/x"))));
        QVERIFY(isOwnOrigin(QUrl(saved.diagnosticsUploadUrl)));
        // Being a configured endpoint is not enough; the public bucket is not an own origin, and
        // neither is a loopback address.
        QVERIFY(!isOwnOrigin(QUrl(saved.publicBenchmarkBucket)));
        QVERIFY(!isOwnOrigin(QUrl(QStringLiteral("http://127.0.0.1:8080/ready"))));
        // Identity headers go only to own origins, so a request to a foreign host carries none of
        // them.
        QVERIFY(ClientIdentity::headersFor(QUrl(QStringLiteral("https://steamcommunity.example/x"))).isEmpty());
        QVERIFY(!ClientIdentity::headersFor(QUrl(saved.statsApiRoot + QStringLiteral("/player/1"))).isEmpty());
        // Drops the lessons address again so that tests after this one do not see it as an own
        // host.
        AppConfig::setConfigFileText(std::nullopt);
        ClientIdentity::resetForTest();
    }

    // Without a response the kind and the cause decide; with one, the status does. Here too -1
    // means no response.
    void failuresAreClassified_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("category");
        QTest::newRow("receive timeout") << int(HttpErrorKind::receiveTimeout) << -1 << 0 << "timeout";
        QTest::newRow("connect timeout") << int(HttpErrorKind::connectionTimeout) << -1 << 0 << "timeout";
        QTest::newRow("connection error") << int(HttpErrorKind::connectionError) << -1 << int(HttpErrorCause::socketError) << "connection";
        QTest::newRow("unknown socket") << int(HttpErrorKind::unknown) << -1 << int(HttpErrorCause::socketError) << "connection";
        // An unknown error counts as a connection problem only if a socket error caused it, as in
        // the row above. Any other cause lands in contract-error.
        QTest::newRow("unknown other") << int(HttpErrorKind::unknown) << -1 << int(HttpErrorCause::other) << "contract-error";
        // The cause outranks the kind: a body that could not be parsed is a contract error even
        // when the kind says connection.
        QTest::newRow("format error wins") << int(HttpErrorKind::connectionError) << -1 << int(HttpErrorCause::formatError) << "contract-error";
        QTest::newRow("certificate") << int(HttpErrorKind::badCertificate) << -1 << 0 << "contract-error";
        QTest::newRow("cancel") << int(HttpErrorKind::cancel) << -1 << 0 << "contract-error";
        QTest::newRow("503") << int(HttpErrorKind::badResponse) << 503 << 0 << "server-error";
        QTest::newRow("403") << int(HttpErrorKind::badResponse) << 403 << 0 << "auth-rejected";
        QTest::newRow("410") << int(HttpErrorKind::badResponse) << 410 << 0 << "not-found";
        QTest::newRow("429") << int(HttpErrorKind::badResponse) << 429 << 0 << "rate-limited";
        // A 4xx status without a category of its own, such as 409, also falls to contract-error.
        QTest::newRow("409") << int(HttpErrorKind::badResponse) << 409 << 0 << "contract-error";
    }
    void failuresAreClassified() {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(int, cause);
        QFETCH(QString, category);
        std::optional<HttpResponse> response;
        if (status > 0) {
            response.emplace();
            response->statusCode = status;
        }
        const HttpClientError e(HttpRequest{}, HttpErrorKind(kind), response, HttpErrorCause(cause));
        const auto k = NetworkFailureReporter::classify(e);
        // Category takes the status as well as the classified kind.
        QCOMPARE(NetworkFailureReporter::category(k, e.statusCode()), category);
    }

    // Walks one sink through four weights of failure in turn. The counts build on each other, so a
    // report added in the middle shifts the numbers checked after it.
    void reportingWeighsEachFailure() {
        // The reporter remembers which warnings it has already given in this run. Clearing that
        // memory keeps an earlier test from swallowing the 503 warning expected below.
        NetworkFailureReporter::resetForTest();
        auto sink = std::make_shared<RecordingSink>();
        auto previous = NetworkFailureReporter::setSink(sink);

        // A missing analysis: breadcrumbs only, however often.
        for (int i = 0; i < 3; ++i) {
            NetworkFailureReporter::report(statusError(404), {}, QStringLiteral("/player/76561198000000000/pga/7800000000"),
                                           QStringLiteral("PGA Detail"));
        }
        QCOMPARE(sink->breadcrumbs.size(), 3);
        QCOMPARE(sink->breadcrumbs.first().first, QStringLiteral("Network failure: not-found"));
        QCOMPARE(sink->breadcrumbs.first().second.value("endpoint").toString(), QStringLiteral("/player/:id/pga/:id"));
        QCOMPARE(sink->breadcrumbs.first().second.value("status").toString(), QStringLiteral("404"));
        QVERIFY(sink->warnings.isEmpty());

        // A 503: one warning per endpoint and category per run.
        NetworkFailureReporter::report(statusError(503), {}, QStringLiteral("/player/1/history"), QStringLiteral("Game Analysis"));
        NetworkFailureReporter::report(statusError(503), {}, QStringLiteral("/player/2/history"), QStringLiteral("Game Analysis"));
        // Player 1 and player 2 normalise to the same endpoint, so the second 503 adds a
        // breadcrumb but no warning: 3 + 2 = 5 breadcrumbs, 1 warning.
        QCOMPARE(sink->breadcrumbs.size(), 5);
        QCOMPARE(sink->warnings.size(), 1);
        QCOMPARE(sink->warnings.first().message, QStringLiteral("Server returned an error"));
        // The fingerprint is made of the normalised route and the category, the same pair that
        // limits warnings to one per run.
        QCOMPARE(sink->warnings.first().fingerprint,
                 (QStringList{"network", "/player/:id/history", "server-error"}));
        // The whole map is compared, so this also proves that a 503 adds neither a status nor a
        // server_message tag, both of which the 401 below has.
        QCOMPARE(sink->warnings.first().tags,
                 (QVariantMap{{"network_endpoint", "/player/:id/history"},
                              {"network_category", "server-error"},
                              {"network_source", "Game Analysis"}}));

        // A 401 carries the server's words with identifiers masked.
        NetworkFailureReporter::report(statusError(401, Json{{"detail", "token 0123456789abcdef01234567 expired"}}), {},
                                       QStringLiteral("/player/1"), QStringLiteral("Player Stats"));
        // The message differs from that of the 503, so last() cannot pass by finding the earlier
        // warning.
        QCOMPARE(sink->warnings.last().message, QStringLiteral("Request rejected by the server"));
        // The token in the detail has 24 hex characters and is replaced as a whole, while the
        // words around it stay readable.
        QCOMPARE(sink->warnings.last().tags.value("server_message").toString(), QStringLiteral("token <id> expired"));
        QCOMPARE(sink->warnings.last().tags.value("status").toString(), QStringLiteral("401"));

        // An unreadable body is a contract error: an exception event, no breadcrumb.
        const int crumbs = sink->breadcrumbs.size();
        NetworkFailureReporter::report(HttpClientError(HttpRequest{}, HttpErrorKind::unknown, std::nullopt, HttpErrorCause::formatError),
                                       {}, QStringLiteral("/player/76561198000000000"), QStringLiteral("Player Stats"));
        QCOMPARE(sink->exceptionReasons, QStringList{"API Error - Player Stats: /player/:id"});
        QCOMPARE(sink->breadcrumbs.size(), crumbs);

        NetworkFailureReporter::setSink(previous);
    }

    // With no sink set, the reporter falls back to its default one, which hands warnings to the
    // error report handler.
    void defaultSinkReportsWarningsThroughErrorReporting() {
        NetworkFailureReporter::resetForTest();
        NetworkFailureReporter::setSink(nullptr);
        QList<ErrorReport> reports;
        // The handler writes into a local list, so it has to be taken out again before the
        // function ends, and before any check that could return early.
        auto previous = setErrorReportHandler([&](const ErrorReport& r) { reports << r; });
        NetworkFailureReporter::report(statusError(429), {}, QStringLiteral("/goal-setting"), QStringLiteral("Goal Settings"));
        setErrorReportHandler(previous);
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports.first().warning);
        QCOMPARE(reports.first().reason, QStringLiteral("Request rate limited"));
        QCOMPARE(reports.first().tags.value("network_category").toString(), QStringLiteral("rate-limited"));
    }

    // The answer must follow the shared checker on each call. The second question, asked after the
    // checker went online, would still get false if NetworkInfo kept its first answer.
    void networkInfoAsksTheSharedChecker() {
        auto fixed = std::make_shared<FixedReachability>(false);
        ReachabilityChecker::setShared(fixed);
        NetworkInfo info;
        std::optional<bool> answer;
        // Both pointers are parameters because the coroutine keeps those in its own frame; the
        // objects they point to live until the test ends.
        auto ask = [](NetworkInfo* i, std::optional<bool>* out) -> QCoro::Task<void> { *out = co_await i->isConnected(); };
        auto first = ask(&info, &answer);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, false);
        fixed->setOnline(true);
        // Emptied so that the wait below needs a new answer and is not satisfied by the old one.
        answer.reset();
        auto second = ask(&info, &answer);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, true);
        // Takes the fake checker out so that later tests do not get its fixed answer.
        ReachabilityChecker::setShared(nullptr);
    }

    // The rows fix the order in which fields are tried, message before error before detail, and
    // the treatment of the text found: ids are masked and long text is cut.
    void serverMessages_data() {
        QTest::addColumn<QString>("body");   // JSON text
        QTest::addColumn<QString>("expected");
        QTest::newRow("message first") << R"({"message":"m","error":"e"})" << "m";
        QTest::newRow("then error") << R"({"error":"e","detail":"d"})" << "e";
        QTest::newRow("plain text") << R"("player 76561198000000000 unknown")" << "player <id> unknown";
        // The 400 characters come down to 150 plus three dots. The letter x is no hex digit, so
        // masking cannot interfere with the length.
        QTest::newRow("long text cut") << QStringLiteral("\"%1\"").arg(QString(400, QLatin1Char('x')))
                                       << QString(150, QLatin1Char('x')) + QStringLiteral("...");
        // A status field is not taken as a message, so the result is empty and nothing is made up
        // from it.
        QTest::newRow("nothing usable") << R"({"status":"bad"})" << QString();
    }
    void serverMessages() {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        const auto message = NetworkFailureReporter::serverMessage(jr::parseJsonText(body.toUtf8()));
        // An absent message is compared as an empty string, so the table needs no separate column
        // for it.
        QCOMPARE(message.value_or(QString()), expected);
    }
};

VEXARIN_TEST(NetworkErrorsTest)
#include "tst_network_errors.moc"
