/*
 * Qt tests for a client that reads JSON files over HTTP and keeps copies in memory and on disk,
 * and for the shared-data layer above it, which finds its files through an index. The cache tests
 * set a body, tag, cache header or status on a fake host, read through the client, then check how
 * many GETs arrived and which tags they carried; that shows where an answer came from. Asking one
 * environment for another client or shared object plays a new run: memory starts empty while the
 * disk copies stay. Tests that depend on age move a manual clock by hand. The rest check the
 * parsers and URL rules directly, mostly as data tables.
 */
#include "static_data_test_support.h"
#include "fake_name_server.h"
#include "core/utils/clock.h"
#include "test_registry.h"

#include <QObject>

namespace {
// Read under the key files/a by default, so the tests that look at the disk copy ask for that key
// and not for this path.
const std::string kFile = "/shared-data/v1/files/a.json";

// Runs the read to its end. A 404 gives an empty optional, so callers dereference the result
// directly only where the host has a body to give.
std::optional<Json> read(StaticDataClient& client, const QString& url, const QString& key = QStringLiteral("files/a")) {
    return runTask(client.getJson(url, key));
}

// Lets the client's reply signals (queued from the network thread) arrive without moving time.
void settle() {
    // Each pass ends early once nothing is pending, so this is a bounded drain and not a wait for
    // a certain event. Use QTRY_ checks where a result must arrive.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which fill the table for
// the slot of the same name. Where a ManualClock is used it is declared first, so it is in place
// before the environment and client are built and is destroyed after them.
class TestStaticData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The last field of the file, true, makes the host hold its reply. Both reads therefore start
    // while the first GET is still open, and the second has to join it instead of finding a
    // finished copy.
    void twoReadersShareOneGet() {
        ManualClock clock;
        StaticDataEnv env;
        env.host.setFile(kFile, {R"({"v":1})", "\"e1\"", "max-age=60", 200, true});
        auto client = env.newClient();
        const QString url = env.host.urlOf(kFile);
        auto first = startOutcome(client->getJson(url, QStringLiteral("files/a")));
        auto second = startOutcome(client->getJson(url, QStringLiteral("files/a")));
        // Waiting for the held request before letting it go makes sure that the GET has really
        // reached the host.
        QTRY_COMPARE(env.host.backend().heldCount(), 1);
        env.host.backend().releaseHeld();
        QTRY_VERIFY(first->done && second->done);
        QCOMPARE(env.host.gets(kFile), 1);
        QVERIFY(first->value && second->value);
        // Two dereferences: the outer optional says the task finished with a result, the inner one
        // that the file was found.
        QCOMPARE(**first->value, **second->value);
        QCOMPARE((**first->value)["v"].get<int>(), 1);
    }

    // Checks both sides of the 60 s limit twice: at 59 s there is no request, at exactly 60 s
    // there is one. The 304 at 60 s starts a new lifetime, so 119 s is still served locally and
    // 120 s asks for the third time.
    void maxAgeServesFromMemoryThenRevalidates() {
        ManualClock clock;
        StaticDataEnv env;
        env.host.setFile(kFile, R"({"v":1})", "\"e1\"", "max-age=60");
        auto client = env.newClient();
        const QString url = env.host.urlOf(kFile);
        QCOMPARE((*read(*client, url))["v"].get<int>(), 1);
        clock.advance(59'000);
        read(*client, url);
        QCOMPARE(env.host.gets(kFile), 1);
        // Now exactly 60 s old, which already counts as expired: a copy is fresh only while its
        // age is below max-age.
        clock.advance(1'000);
        // Changed on the host but with the same tag: the 304 keeps our body.
        env.host.setFile(kFile, R"({"v":2})", "\"e1\"", "max-age=60");
        QCOMPARE((*read(*client, url))["v"].get<int>(), 1);
        QCOMPARE(env.host.gets(kFile), 2);
        // The stored tag goes out with the request; without it the host could not answer 304 and
        // the body would have become v 2.
        QCOMPARE(env.host.conditions(kFile).back(), std::string("\"e1\""));
        clock.advance(59'000);
        read(*client, url);
        QCOMPARE(env.host.gets(kFile), 2);
        clock.advance(1'000);
        read(*client, url);
        QCOMPARE(env.host.gets(kFile), 3);
    }

    // The clock never moves, so the copy is stale at age 0. It is still kept for its tag: the
    // first request has none, the next two send "e1". The odd capitals show that directives match
    // in any case.
    void noCacheMakesEveryReadConditional() {
        ManualClock clock;
        StaticDataEnv env;
        env.host.setFile(kFile, R"({"v":1})", "\"e1\"", "No-Cache");
        auto client = env.newClient();
        for (int i = 0; i < 3; ++i) read(*client, env.host.urlOf(kFile));
        QCOMPARE(env.host.conditions(kFile), (std::vector<std::string>{"", "\"e1\"", "\"e1\""}));
    }

    // 3600 is the fallback the test passes in, so rows that expect it mean the header gave no
    // usable lifetime. In the long row abc and -5 are skipped, 120 is taken and the later 9 is
    // ignored. A value of 1.5 is not cut down to 1 but dropped, and no-store gives 0 even after a
    // valid max-age.
    void lifetimes_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("none") << QString() << qint64(3600);
        QTest::newRow("blank") << QStringLiteral("  ") << qint64(3600);
        QTest::newRow("no-store wins") << QStringLiteral("max-age=60, no-store") << qint64(0);
        QTest::newRow("immutable") << QStringLiteral("public, Immutable") << qint64(31536000);
        QTest::newRow("first whole max-age") << QStringLiteral("max-age=abc, max-age=-5, max-age=120, max-age=9") << qint64(120);
        QTest::newRow("no usable max-age") << QStringLiteral("max-age=1.5") << qint64(3600);
    }
    void lifetimes() {
        QFETCH(QString, header);
        QFETCH(qint64, seconds);
        // A null QString stands for a missing header and a blank one for a header that is present
        // but says nothing. Testing isEmpty here would merge those two cases for an empty header.
        const auto value = header.isNull() ? std::optional<QByteArray>() : std::optional<QByteArray>(header.toLatin1());
        QCOMPARE(staticDataLifetimeSeconds(value, 3600), seconds);
    }

    // A new run whose index moved the file: the old URL's disk copy is not used for the new URL.
    void movedTemplateIgnoresTheOldDiskCopy() {
        // The key similar/carry, the tag and the unexpired lifetime are the same in both runs, and
        // only the URL differs. Matching the disk copy by key alone would answer without a
        // request, or send the tag of another address.
        ManualClock clock;
        StaticDataEnv env;
        env.host.setFile(kSimilarCarryPath, staticFixture("similar_carry.json"), "\"s1\"", "max-age=3600");
        QCOMPARE(runTask(env.newShared()->similarHeroes(QStringLiteral("carry"))).roleName(), QStringLiteral("carry"));
        QVERIFY(env.diskText(QStringLiteral("similar/carry")));

        Json moved = Json::parse(staticFixture("index.json"));
        // The template is relative to the folder of the index, so v2/similar/{role}.json ends up
        // under /shared-data/v1/, as in newPath below.
        moved["similar"] = {{"path_template", "v2/similar/{role}.json"}};
        env.host.setIndex(moved.dump());
        const std::string newPath = "/shared-data/v1/v2/similar/carry.json";
        env.host.setFile(newPath, staticFixture("similar_carry.json"), "\"s1\"", "max-age=3600");
        QCOMPARE(runTask(env.newShared()->similarHeroes(QStringLiteral("carry"))).heroes().size(), size_t(1));
        QCOMPARE(env.host.gets(kSimilarCarryPath), 1);
        // One request with an empty condition: the new address was fetched from scratch, although
        // the old copy had the same tag.
        QCOMPARE(env.host.conditions(newPath), std::vector<std::string>{""});
    }

    // max-age=0 stores the copy already expired, so the second run has to ask. Its request carries
    // the tag from disk, and the 404 then gives an empty result instead of an error and leaves the
    // stored text exactly as it was.
    void notFoundGivesNoneAndKeepsTheDiskCopy() {
        ManualClock clock;
        StaticDataEnv env;
        env.host.setFile(kFile, R"({"v":1})", "\"e1\"", "max-age=0");
        read(*env.newClient(), env.host.urlOf(kFile));
        const auto before = env.diskText(QStringLiteral("files/a"));
        QVERIFY(before);
        env.host.setStatus(kFile, 404);
        QVERIFY(!read(*env.newClient(), env.host.urlOf(kFile)));
        QCOMPARE(env.diskText(QStringLiteral("files/a")), before);
        QCOMPARE(env.host.conditions(kFile).back(), std::string("\"e1\""));
    }

    // Three failures with their own messages: an error status, a reply that never comes, and a
    // connection that is never made. Both time limits run on the manual clock, so the test does
    // not wait for real seconds.
    void serverErrorAndTimeouts() {
        ManualClock clock;
        StaticDataEnv env;
        env.host.setFile(kFile, {"{}", "", "", 500, false});
        auto client = env.newClient();
        QCOMPARE(runTask(staticFailureOf(client->getJson(env.host.urlOf(kFile), QStringLiteral("files/a")))),
                 QStringLiteral("GET failed: badResponse 500"));

        env.host.setFile(kFile, {"{}", "", "", 200, true});
        auto slow = startOutcome(client->getJson(env.host.urlOf(kFile), QStringLiteral("files/a")));
        QTRY_COMPARE(env.host.backend().heldCount(), 1);
        // Signals already queued are handled before time moves, so that they cannot arrive between
        // the two clock steps and disturb the limit being measured.
        settle();
        // One millisecond short of the limit the read must still be waiting; the next step reaches
        // 20,000 ms and ends it.
        clock.advance(19'999);
        QVERIFY(!slow->done);
        clock.advance(1);
        QTRY_VERIFY(slow->done);
        QCOMPARE(slow->error, QStringLiteral("GET failed: receiveTimeout"));
        // The client has already given up on this request, so the reply is let go only to free the
        // host for what follows.
        env.host.backend().releaseHeld();

        // This read must fail once 10,000 ms have passed, half the receive limit, and with another
        // error name, which keeps the two limits apart.
        StalledListener stalled;
        auto hung = startOutcome(client->getJson(stalled.baseUrl() + QStringLiteral("/x.json"), QStringLiteral("x")));
        settle();
        clock.advance(10'000);
        QTRY_VERIFY(hung->done);
        QCOMPARE(hung->error, QStringLiteral("GET failed: connectionTimeout"));
    }

    // The files run from 0 to kMemoryLimit, one more than memory holds. Reading 0 to 255 fills it,
    // reading 0 again makes it the newest, and reading 256 then pushes out 1, not 0. The literal
    // 256 below has to equal kMemoryLimit, so change them together.
    void the257thFileDropsTheLeastRecentlyRead() {
        ManualClock clock;
        StaticDataEnv env;
        auto client = env.newClient();
        auto path = [](int i) { return "/shared-data/v1/many/" + std::to_string(i) + ".json"; };
        for (int i = 0; i <= StaticDataClient::kMemoryLimit; ++i)
            env.host.setFile(path(i), "{\"i\":" + std::to_string(i) + "}", "", "max-age=3600");
        for (int i = 0; i < StaticDataClient::kMemoryLimit; ++i)
            read(*client, env.host.urlOf(path(i)), QStringLiteral("many/%1").arg(i));
        read(*client, env.host.urlOf(path(0)), QStringLiteral("many/0"));   // file 1 is now the oldest read
        read(*client, env.host.urlOf(path(256)), QStringLiteral("many/256"));
        QCOMPARE(client->memoryCount(), StaticDataClient::kMemoryLimit);
        QVERIFY(client->isInMemory(env.host.urlOf(path(0))));
        QVERIFY(!client->isInMemory(env.host.urlOf(path(1))));
        // Dropping a file from memory leaves its disk copy alone, and that copy answers the next
        // read.
        QVERIFY(env.diskText(QStringLiteral("many/1")));
        // Still fresh on disk: no request.
        QCOMPARE((*read(*client, env.host.urlOf(path(1)), QStringLiteral("many/1")))["i"].get<int>(), 1);
        // The single GET is the one from the filling loop.
        QCOMPARE(env.host.gets(path(1)), 1);
    }

    // Outer spaces go, letters become lower case and inner white space, a tab included, becomes an
    // underscore. A role that is still unknown after that is refused before the index is
    // requested, hence the count of 0.
    void rolesAreNormalised() {
        QCOMPARE(normalizeRole(QStringLiteral(" Soft Support ")), QStringLiteral("soft_support"));
        QCOMPARE(normalizeRole(QStringLiteral("HARD\tsupport")), QStringLiteral("hard_support"));
        StaticDataEnv env;
        QCOMPARE(runTask(staticFailureOf(env.newShared()->similarHeroes(QStringLiteral("support")))),
                 QStringLiteral("unknown role: support"));
        QCOMPARE(env.host.gets(FakeStaticHost::kIndexPath), 0);
    }

    // --- file formats ----------------------------------------------------------------------

    void indexContractVersions_data() {
        // Only whole numbers up to 1 pass, 0 included. 1.0 is refused although it equals 1,
        // because it is not written as an integer, and the text "1" is refused too, with a message
        // that shows it without quotes. An empty error column means the index is accepted.
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("error");
        QTest::newRow("2") << R"({"contract_version": 2})" << "unsupported contract_version 2";
        QTest::newRow("1.0") << R"({"contract_version": 1.0})" << "unsupported contract_version 1.0";
        QTest::newRow("text") << R"({"contract_version": "1"})" << "unsupported contract_version 1";
        QTest::newRow("missing") << R"({"meta": {}})" << "unsupported contract_version null";
        QTest::newRow("not an object") << R"([1])" << "index is not an object";
        QTest::newRow("0") << R"({"contract_version": 0})" << "";
        QTest::newRow("1") << R"({"contract_version": 1})" << "";
    }
    void indexContractVersions() {
        QFETCH(QString, index);
        QFETCH(QString, error);
        QString got;
        // The parsed result is dropped, as only the outcome matters. Catching std::exception lets
        // a parser error of a different type show up as a text mismatch.
        try {
            parseSharedDataIndex(jr::parseJsonText(index.toUtf8()), QUrl(QStringLiteral("https://h/shared-data/v1/index.json")));
        } catch (const std::exception& e) {
            got = QString::fromUtf8(e.what());
        }
        QCOMPARE(got, error);
    }

    // Under the harness a host that may be the public one is never asked, not even its name; a
    // stand-in name goes out and fails on the way.
    void onlyAStandInHostIsReadUnderTheHarness_data() {
        // The asked column is the host name expected to reach the name server. Where it is empty
        // the refusal must come before any lookup, so checking the failure text alone would not be
        // enough.
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("failure");
        QTest::newRow("public name") << "http://static.example.com:1/shared-data/v1/index.json" << ""
                                     << "the live CDN is not read under the test harness";
        QTest::newRow("the app's own host") << "https://static.vexarin.gg/shared-data/v1/index.json" << ""
                                            << "the live CDN is not read under the test harness";
        QTest::newRow("reserved test name") << "http://static.vexarin.test:1/shared-data/v1/index.json"
                                            << "static.vexarin.test" << "GET failed: connectionError";
    }
    void onlyAStandInHostIsReadUnderTheHarness() {
        QFETCH(QString, index);
        QFETCH(QString, asked);
        QFETCH(QString, failure);
        StaticDataEnv env;
        FakeNameServer names(FakeNameServer::Mode::nameError);
        FakeNameServer::Installed resolver(names);
        StaticDataClient client(index, env.disk);
        QCOMPARE(runTask(staticFailureOf(client.pointer())), failure);
        // An empty column has to become an empty list; QStringList{asked} would be a list holding
        // one empty name and would not match.
        QCOMPARE(names.questions(), asked.isEmpty() ? QStringList() : QStringList{asked});
        QCOMPARE(names.refusals(), QStringList());
    }

    // The parser's own message comes back wrapped by the client, and the first check compares the
    // full text with the exception name. A missing index is an error, unlike a missing data file,
    // which getJson reports as an empty result. Each step takes a new client, so nothing held in
    // memory by the one before can answer.
    void malformedIndexThroughTheClient() {
        StaticDataEnv env;
        env.host.setIndex(R"({"contract_version": 2})");
        QCOMPARE(runTask(staticTextOf(env.newClient()->pointer())),
                 QStringLiteral("StaticDataException: pointer file does not match contract (unsupported contract_version 2)"));
        env.host.setIndex("not json");
        QCOMPARE(runTask(staticFailureOf(env.newClient()->pointer())), QStringLiteral("body is not JSON"));
        env.host.setStatus(FakeStaticHost::kIndexPath, 404);
        QCOMPARE(runTask(staticFailureOf(env.newClient()->pointer())), QStringLiteral("pointer file not found (404)"));
    }

    void addressesResolve_data() {
        // The expected column holds either a URL or, after "error: ", the message of the
        // exception, so one table covers both outcomes.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        const QString base = QStringLiteral("https://static.example/shared-data/v1/");
        // The http address is passed over in favour of the relative path, while the https one in
        // the next row is used as it stands.
        QTest::newRow("http url_template loses to path_template")
            << R"({"url_template": "http://cdn.example/{role}.json", "path_template": "similar/{role}.json"})" << "similar"
            << "role" << "carry" << base + "similar/carry.json";
        QTest::newRow("https url_template") << R"({"url_template": "https://cdn.example/s/{role}.json"})" << "similar" << "role"
                                            << "mid" << "https://cdn.example/s/mid.json";
        QTest::newRow("root path") << R"({"path_template": "/x/{role}.json"})" << "similar" << "role" << "mid"
                                   << "https://static.example/x/mid.json";
        QTest::newRow("meta variant") << R"({"path_template": "meta/{variant}.json"})" << "meta" << "variant" << "all.rank_low"
                                      << base + "meta/all.rank_low.json";
        // Slashes, spaces, ? and # in a value are percent-encoded, so a/../b stays one path
        // segment and cannot climb out of meta/ or start a query. The dots themselves stay as they
        // are.
        QTest::newRow("hostile value encoded") << R"({"path_template": "meta/{variant}.json"})" << "meta" << "variant"
                                               << "a/../b c?#" << base + "meta/a%2F..%2Fb%20c%3F%23.json";
        QTest::newRow("unfilled") << R"({"path_template": "meta/{rank}.json"})" << "meta" << "variant" << "x"
                                  << "error: unfilled meta template: meta/{rank}.json";
        // A template of the wrong type, here the number 5, and an empty one both count as absent.
        // An entry that is not an object, as in the next row, counts as no entry at all.
        QTest::newRow("no template") << R"({"url_template": 5, "path_template": ""})" << "meta" << "variant" << "x"
                                     << "error: index meta entry has no template";
        QTest::newRow("no entry") << R"("not an object")" << "meta" << "variant" << "x" << "error: index has no meta entry";
    }
    void addressesResolve() {
        QFETCH(QString, entry);
        QFETCH(QString, dataset);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // The index holds just the dataset under test. Relative templates resolve against the
        // address given to the pointer below, which is where the shared base in the table comes
        // from.
        Json index = {{"contract_version", 1}};
        index[dataset.toStdString()] = jr::parseJsonText(entry.toUtf8());
        const StaticDataPointer pointer(index, QUrl(QStringLiteral("https://static.example/shared-data/v1/index.json")));
        QString got;
        try {
            got = pointer.urlFor(dataset, {{key, value}});
        } catch (const StaticDataException& e) {
            got = QStringLiteral("error: ") + e.message();
        }
        QCOMPARE(got, expected);
    }

    // A roles list is a limit: offlane is refused because similar names only carry and mid. An
    // entry without a list, like role_meta, accepts all five roles.
    void roleListsLimitTheRoles() {
        Json index = {{"contract_version", 1},
                      {"similar", {{"path_template", "similar/{role}.json"}, {"roles", {"carry", "mid"}}}},
                      {"role_meta", {{"path_template", "role_meta/{role}.json"}}}};
        const StaticDataPointer pointer(index, QUrl(QStringLiteral("https://s.example/v1/index.json")));
        QCOMPARE(StaticSharedData::roleFileUrl(pointer, QStringLiteral("similar"), QStringLiteral("mid")),
                 QStringLiteral("https://s.example/v1/similar/mid.json"));
        QString refused;
        try {
            StaticSharedData::roleFileUrl(pointer, QStringLiteral("similar"), QStringLiteral("offlane"));
        } catch (const StaticDataException& e) {
            refused = e.message();
        }
        QCOMPARE(refused, QStringLiteral("similar has no offlane file"));
        for (const char* role : {"carry", "mid", "offlane", "soft_support", "hard_support"})
            QVERIFY(!StaticSharedData::roleFileUrl(pointer, QStringLiteral("role_meta"), QLatin1String(role)).isEmpty());
    }

    // Missing parts do not spoil the file: the absent vocab, score and corpus come back as empty
    // optionals, while the fields beside them are still read. The numbers passed to at() are hero
    // ids used as keys, not positions, since this file has a single hero.
    void similarFileKeepsWhatIsUsable() {
        const SimilarHeroesFile f = SimilarHeroesFile::fromJson(Json::parse(staticFixture("similar_carry.json")));
        QCOMPARE(f.contractVersion(), 1);
        QCOMPARE(f.schema(), QStringLiteral("similar_heroes_v1"));
        QCOMPARE(f.heroes().size(), size_t(1));
        const SimilarAnchor& a = f.heroes().at(12);
        QCOMPARE(a.heroDisplay(), QStringLiteral("Phantom Lancer"));
        QCOMPARE(a.meta().score(), std::optional<double>(61.5));
        QCOMPARE(a.meta().insufficientData(), false);
        QCOMPARE(a.similar().size(), size_t(1));
        QCOMPARE(a.similar()[0].heroId(), 109);
        QCOMPARE(a.similar()[0].reasons(), QStringList{QStringLiteral("Illusion carry")});
        QVERIFY(!a.similar()[0].meta().score());
        QCOMPARE(a.similar()[0].meta().insufficientData(), true);
        const SharedDataVersion& v = f.dataVersion();
        QCOMPARE(v.etag(), std::optional<QString>(QStringLiteral("w-17")));
        QVERIFY(!v.vocab());
        QVERIFY(v.generatedUtc() && v.generatedUtc()->isValid());
        QVERIFY(v.patch());
        QCOMPARE(v.corpus()->bracketShares(), (BracketShares{{QStringLiteral("herald"), 0.25}, {QStringLiteral("archon"), 0.1}}));
        QCOMPARE(v.corpus()->through(), std::optional<QString>(QStringLiteral("2026-01-04")));

        const SimilarHeroesFile mid = SimilarHeroesFile::fromJson(Json::parse(staticFixture("similar_mid.json")));
        QCOMPARE(mid.heroes().at(74).heroDisplay(), QStringLiteral("Invoker (newer)"));
        QVERIFY(!mid.dataVersion().corpus());
    }

    // The order is contract version, schema, role, then the content. The first row breaks the
    // first three at once and must report only the version; the second breaks schema and role and
    // must report the schema.
    void contractIsCheckedInOrder_data() {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("error");
        QTest::newRow("contract first") << R"({"contract_version": 2, "schema": "x", "role_name": "mid"})"
                                        << "similar contract_version 2 not supported";
        QTest::newRow("schema") << R"({"schema": "similar_heroes_v2", "role_name": "mid"})"
                                << "similar schema \"similar_heroes_v2\" not supported";
        // In a merge patch null removes the key, so this row tests a file with no schema, which
        // the message shows as an empty name.
        QTest::newRow("empty schema") << R"({"schema": null})" << "similar schema \"\" not supported";
        QTest::newRow("role") << R"({"role_name": "mid"})" << "similar file is for mid, not carry";
        // The patch replaces the list by an empty object, so the file passes the three earlier
        // checks and fails only when its content is parsed.
        QTest::newRow("no heroes list") << R"({"heroes": {}})" << "similar carry does not parse";
        QTest::newRow("good") << R"({})" << "no error";
    }
    void contractIsCheckedInOrder() {
        QFETCH(QString, patch);
        QFETCH(QString, error);
        StaticDataEnv env;
        Json file = Json::parse(staticFixture("similar_carry.json"));
        // Each row changes just the fields it names in a good file, so an empty patch leaves it
        // valid and serves as the control.
        file.merge_patch(jr::parseJsonText(patch.toUtf8()));
        env.host.setFile(kSimilarCarryPath, file.dump());
        auto shared = env.newShared();
        // Asked for as Carry but looked up below as carry, so the normalised role is the memo key.
        // A file that fails any check must not be memoised, or the failure would be hidden from
        // later calls.
        QCOMPARE(runTask(staticFailureOf(shared->similarHeroes(QStringLiteral("Carry")))), error);
        QCOMPARE(shared->isMemoised(QStringLiteral("carry")), error == QLatin1String("no error"));
    }

    // no-store gives the client's copy no lifetime, so a second read through the client would ask
    // the host again. The single GET therefore shows that the parsed file itself is kept, and that
    // both methods share it.
    void memoisedPerRoleAndUrl() {
        StaticDataEnv env;
        env.host.setFile(kSimilarCarryPath, staticFixture("similar_carry.json"), "", "no-store");
        auto shared = env.newShared();
        runTask(shared->similarHeroesForRole(QStringLiteral("carry")));
        runTask(shared->similarHeroes(QStringLiteral("carry")));
        QCOMPARE(env.host.gets(kSimilarCarryPath), 1);
        QCOMPARE(env.host.gets(FakeStaticHost::kIndexPath), 1);
        // The memo belongs to one shared object, so a new one asks again, and here the 404 becomes
        // an error instead of an empty result.
        env.host.setStatus(kSimilarCarryPath, 404);
        QCOMPARE(runTask(staticFailureOf(env.newShared()->similarHeroes(QStringLiteral("carry")))),
                 QStringLiteral("similar carry not found (404)"));
    }

    // The stored text is cut off JSON. It counts as no copy at all: the request goes out without a
    // tag, and the reply replaces the broken entry.
    void unreadableDiskEntryIsRefetched() {
        StaticDataEnv env;
        env.host.setFile(kFile, R"({"v":3})", "\"e3\"", "max-age=60");
        env.storage.cacheString(StaticDataClient::kDiskPrefix + QStringLiteral("files/a"), QStringLiteral("{\"url\": 5"));
        QCOMPARE((*read(*env.newClient(), env.host.urlOf(kFile)))["v"].get<int>(), 3);
        QCOMPARE(env.host.conditions(kFile), std::vector<std::string>{""});
        // The body is stored as nested JSON and not as a quoted string, beside the tag and an
        // expiry time in ISO format with milliseconds.
        const Json stored = Json::parse(env.diskText(QStringLiteral("files/a"))->toStdString());
        QCOMPARE(stored["etag"].get<std::string>(), std::string("\"e3\""));
        QCOMPARE(stored["body"]["v"].get<int>(), 3);
        QVERIFY(QDateTime::fromString(QString::fromStdString(stored["expires_at"].get<std::string>()), Qt::ISODateWithMs).isValid());
    }

    // The compact text is 132,900 bytes. The size check guards the test itself: if the threshold
    // were raised above that, the file would no longer take the worker path and the test would
    // prove less than it says.
    void largeFilesRoundTrip() {
        StaticDataEnv env;
        Json big = Json::object();
        big["rows"] = Json::array();
        for (int i = 0; i < 12000; ++i) big["rows"].push_back("row-" + std::to_string(i));
        QVERIFY(big.dump().size() >= size_t(StaticDataClient::kWorkerThreshold));
        env.host.setFile(kFile, big.dump(), "", "max-age=60");
        QCOMPARE(*read(*env.newClient(), env.host.urlOf(kFile)), big);
        // A new run reads the disk copy (decoded on a worker) without a request.
        QCOMPARE(*read(*env.newClient(), env.host.urlOf(kFile)), big);
        QCOMPARE(env.host.gets(kFile), 1);
    }

    // Small text is decoded at once; large text is handed to a worker, so the caller's task is
    // still waiting when the call returns, and a malformed one still fails.
    void largeTextIsDecodedOnAWorker() {
        // The second argument is the size that decides the path: 8 bytes here finish inside the
        // call, while the list below, 132,891 bytes, goes to a worker.
        const QByteArray small = "{\"a\": 1}";
        auto quick = startOutcome(decodeJsonText(small, small.size()));
        QVERIFY(quick->done);
        QCOMPARE((*quick->value)["a"].get<int>(), 1);

        Json big = Json::array();
        for (int i = 0; i < 12000; ++i) big.push_back("row-" + std::to_string(i));
        const QByteArray text = QByteArray::fromStdString(big.dump());
        auto slow = startOutcome(decodeJsonText(text, text.size()));
        // Checked before the event loop has had a turn, so nothing may be put between the start
        // and this line that handles events.
        QVERIFY(!slow->done);
        QTRY_VERIFY(slow->done);
        QCOMPARE(*slow->value, big);

        // The size is passed in because the length of the encoded text is not known before the
        // work is done; the decoded text's length serves.
        auto encoded = startOutcome(encodeJsonText(big, text.size()));
        QVERIFY(!encoded->done);
        QTRY_VERIFY(encoded->done);
        QCOMPARE(Json::parse(encoded->value->toStdString()), big);

        // Only the closing bracket is cut off, so the text stays large enough for the worker and
        // the fault shows at its very end. The error has to travel back to the waiting caller and
        // leave no value.
        const QByteArray broken = text.left(text.size() - 1);
        auto failed = startOutcome(decodeJsonText(broken, broken.size()));
        QTRY_VERIFY(failed->done);
        QVERIFY(!failed->value);
        QVERIFY(!failed->error.isEmpty());
    }
};

// The .moc include has to stay below the class: with Q_OBJECT in a .cpp file, the generated code
// needs the full class definition before it.
VEXARIN_TEST(TestStaticData)
#include "tst_static_data.moc"
