// Under the test harness no request leaves this machine. A resolver that answers every name with an
// address of its own (127.0.0.2, where this test listens on 443) stands in for one that would
// answer the maker's real hosts: a request to a built-in production host must be refused before
// the name is even asked, name the endpoint the test should have pointed at a stand-in, and leave
// the listener untouched; a stand-in name is still looked up as before.
#include "test_registry.h"

#include "core/network/api_client.h"
#include "core/network/backend_config.h"
#include "core/utils/console_log.h"
#include "data/datasources/plain_http_client.h"
#include "presentation/widgets/common/profile_image_loader.h"
#include "ui/pictures/picture_fetch.h"
#include "fake_backend.h"
#include "fake_name_server.h"
#include "network_test_helpers.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

class HarnessHostsTest : public QObject {
    Q_OBJECT

    // The address every name resolves to; a connection here is a request that left the harness.
    QTcpServer m_listener;

private Q_SLOTS:
    void initTestCase() {
        setConsoleEcho(false);
        QVERIFY(!qEnvironmentVariableIsEmpty("VEXARIN_TEST_HARNESS"));
        // Port 443 needs the right to bind below 1024; without it the questions alone tell.
        if (!m_listener.listen(QHostAddress(QStringLiteral("127.0.0.2")), 443))
            qInfo("127.0.0.2:443 could not be bound (%s): only the name server's questions are checked", qPrintable(m_listener.errorString()));
    }

    void productionHostsAreRefusedBeforeAnyLookup_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("named");   // the endpoint the refusal names
        QTest::addColumn<bool>("plain");      // through the plain client, else the JSON client
        const BackendEndpoints built = BackendEndpoints::defaults();
        QTest::newRow("statistics") << built.statsApiRoot + QStringLiteral("/v1/player/76561198000000001") << "CLOUD_FUNCTIONS_ROOT" << false;
        QTest::newRow("account") << built.primaryApiHost + QStringLiteral("/signup") << "PRIMARY_API_HOST" << false;
        QTest::newRow("goal setting") << built.goalSettingService + QStringLiteral("/goals") << "GOAL_SETTING_SERVICE" << false;
        QTest::newRow("session summary") << built.sessionSummaryService + QStringLiteral("/summary") << "SESSION_SUMMARY_SERVICE" << true;
        QTest::newRow("benchmark bucket") << built.publicBenchmarkBucket + QStringLiteral("/1.json") << "PUBLIC_STORAGE_HOST" << true;
        QTest::newRow("static data") << built.staticHost + QStringLiteral("/index.json") << "STATIC_HOST" << true;
        QTest::newRow("release manifest") << built.staticContentHost + QStringLiteral("/app/manifest.json") << "STATIC_CONTENT_HOST" << true;
        QTest::newRow("a host of no endpoint") << QStringLiteral("https://elsewhere.example.org/x") << "no loopback stand-in" << true;
    }
    void productionHostsAreRefusedBeforeAnyLookup() {
        QFETCH(QString, url);
        QFETCH(QString, named);
        QFETCH(bool, plain);
        FakeNameServer names(FakeNameServer::Mode::loopbackAddress);
        FakeNameServer::Installed resolver(names);
        ConsoleCapture log;
        std::shared_ptr<CallOutcome> out;
        std::optional<ApiClient> api;
        std::optional<PlainHttpClient> plainClient;
        if (plain) {
            plainClient.emplace(PlainHttpOptions{});
            out = startCall(plainClient->get(url));
        } else {
            const QUrl full(url);
            api.emplace(full.scheme() + QStringLiteral("://") + full.host());
            RequestOptions options;
            options.extras.insert(QStringLiteral("no_transient_retry"), true);
            out = startCall(api->get(full.path(), {}, options));
        }
        QTRY_VERIFY(out->done);
        QVERIFY(out->error);
        QCOMPARE(names.questions(), QStringList());
        const QString host = QUrl(url).host();
        QVERIFY2(log.contains(QStringLiteral("[Harness] Refused a request to ") + host + QStringLiteral(" before any lookup")), qPrintable(log.lines().join('\n')));
        QVERIFY2(log.contains(named), qPrintable(log.lines().join('\n')));
        // Neither the path nor the player's id in it is printed.
        QVERIFY(!log.contains(QUrl(url).path()));
        QVERIFY(!m_listener.hasPendingConnections());
    }

    // The stand-ins a test hands the app are looked up as ever: the stand-in resolver sees them.
    void standInNamesAreStillLookedUp() {
        FakeNameServer names(FakeNameServer::Mode::nameError);
        FakeNameServer::Installed resolver(names);
        ConsoleCapture log;
        PlainHttpClient client(PlainHttpOptions{});
        auto out = startCall(client.get(QStringLiteral("https://missing-host.vexarin.invalid/x")));
        QTRY_VERIFY(out->done);
        QVERIFY(out->error);
        QCOMPARE(names.questions(), QStringList{QStringLiteral("missing-host.vexarin.invalid")});
        QVERIFY(!log.contains(QStringLiteral("[Harness] Refused")));
    }

    // A name is handed to Qt (which looks it up with this machine's resolver) only through a proxy
    // on loopback. Names of the reserved domains, which a test makes up for its fixtures, are no
    // exception: without such a proxy they are refused before any lookup, by every client.
    void namesNoLoopbackProxyCarriesAreRefusedBeforeAnyLookup_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("client");  // "plain", "api" or "picture"
        QTest::newRow("made-up .invalid name, plain client") << QStringLiteral("https://gone.vexarin.invalid/x") << "plain";
        QTest::newRow("made-up .invalid name, JSON client") << QStringLiteral("https://gone.vexarin.invalid/x") << "api";
        QTest::newRow(".test name with no proxy for it") << QStringLiteral("http://session-summary.vexarin.test/summary") << "plain";
        QTest::newRow("profile picture of a fixture") << QStringLiteral("https://avatars.example.invalid/ab/abcdef_full.jpg") << "picture";
    }
    void namesNoLoopbackProxyCarriesAreRefusedBeforeAnyLookup() {
        QFETCH(QString, url);
        QFETCH(QString, client);
        ConsoleCapture log;
        bool refused = false;
        if (client == QLatin1String("picture")) {
            QString error;
            bool done = false;
            ProfileImageLoader::instance().load(QUrl(url), this, [&](QImage, QString why) {
                error = why;
                done = true;
            });
            QTRY_VERIFY(done);
            refused = error == pictures::kRefused;
        } else {
            std::shared_ptr<CallOutcome> out;
            std::optional<ApiClient> api;
            std::optional<PlainHttpClient> plainClient;
            if (client == QLatin1String("plain")) {
                plainClient.emplace(PlainHttpOptions{});
                out = startCall(plainClient->get(url));
            } else {
                const QUrl full(url);
                api.emplace(full.scheme() + QStringLiteral("://") + full.host());
                RequestOptions options;
                options.extras.insert(QStringLiteral("no_transient_retry"), true);
                out = startCall(api->get(full.path(), {}, options));
            }
            QTRY_VERIFY(out->done);
            refused = out->error.has_value();
        }
        QVERIFY(refused);
        QVERIFY2(log.contains(QStringLiteral("[Harness] Refused a request to ") + QUrl(url).host() + QStringLiteral(" before any lookup")),
                 qPrintable(log.lines().join('\n')));
        QVERIFY(!m_listener.hasPendingConnections());
    }

    // The harness's name server answering a made-up name with an address does not let the request
    // go on: Qt would look the name up again, with this machine's resolver.
    void anAddressFromTheHarnessNameServerIsRefusedAfterIt() {
        FakeNameServer names(FakeNameServer::Mode::loopbackAddress);
        FakeNameServer::Installed resolver(names);
        ConsoleCapture log;
        PlainHttpClient client(PlainHttpOptions{});
        auto out = startCall(client.get(QStringLiteral("https://found.vexarin.invalid/x")));
        QTRY_VERIFY(out->done);
        QVERIFY(out->error);
        QCOMPARE(names.questions(), QStringList{QStringLiteral("found.vexarin.invalid")});
        QVERIFY2(log.contains(QStringLiteral("[Harness] Refused a request to found.vexarin.invalid after the harness's name server answered")),
                 qPrintable(log.lines().join('\n')));
        QVERIFY(!m_listener.hasPendingConnections());
    }

    // What a test hands the app is still reached: names a loopback proxy carries, and loopback itself.
    void standInsAreReached_data() {
        QTest::addColumn<bool>("proxied");
        QTest::newRow("a .test name through the fixture's proxy") << true;
        QTest::newRow("the loopback address itself") << false;
    }
    void standInsAreReached() {
        QFETCH(bool, proxied);
        FakeBackend backend;
        backend.reply("GET", "/x", FakeBackend::json(200, R"({"ok":true})"));
        std::optional<FakeBackendHosts> hosts;
        if (proxied) hosts.emplace(backend);
        ConsoleCapture log;
        PlainHttpClient client(PlainHttpOptions{});
        auto out = startCall(client.get((proxied ? FakeBackendHosts::primaryApiHost() : backend.baseUrl()) + QStringLiteral("/x")));
        QTRY_VERIFY(out->done);
        QVERIFY2(!out->error, out->error ? qPrintable(out->error->toString()) : "");
        QCOMPARE(out->response->statusCode, std::optional<int>(200));
        QCOMPARE(backend.count("GET", "/x"), 1);
        QVERIFY(!log.contains(QStringLiteral("[Harness] Refused")));
    }

    void cleanupTestCase() { QVERIFY(!m_listener.hasPendingConnections()); }
};

VEXARIN_TEST(HarnessHostsTest)
#include "tst_harness_hosts.moc"
