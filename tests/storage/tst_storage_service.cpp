/*
 * Exercises the typed settings and cache layer over a real database file in a temporary data
 * folder. A test typically writes through one StorageService, lets it go out of scope, then opens
 * a second one or a raw SqliteBoxStore on the same folder, so what it checks has come back through
 * storage. Getters are addressed by name through readGetter, which lets one table of rows drive
 * many of them. Failure reports are gathered by a ReportCollector, and where it is created decides
 * which steps can count: before the store for a whole run, after the setup for a single operation.
 * Bad content is put in below the typed setters, as JSON of the wrong kind through the raw store
 * or as undecodable text straight into the file.
 */
#include "test_registry.h"

#include "storage_fixture.h"

#include "core/services/storage/storage_service.h"
#include "core/utils/console_log.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <cmath>
#include <functional>


namespace {

// The two ids differ in their last digit alone, so a key built from the wrong player or cut short
// is told apart. In the clearing tests this one is the signed-in player and kSteamB the stranger
// whose entries must go.
const QString kSteamA = QStringLiteral("76561198000000001");
const QString kSteamB = QStringLiteral("76561198000000002");

// JSON text of a value read back ("<none>" when absent), for comparisons with readable failures.
QByteArray text(const std::optional<Json>& v) { return v ? jr::toJsonText(*v) : QByteArray("<none>"); }

// Every typed getter by name, its answer as a QVariant (an invalid QVariant for none).
QVariant readGetter(StorageService& s, const QString& name) {
    // Keeps "no value" apart from an empty text: none becomes an invalid QVariant, while an empty
    // QString is still a valid one.
    auto opt = [](const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); };
    if (name == "getAutoHideDuringMatches") return s.getAutoHideDuringMatches();
    if (name == "getMatchLogAutoUpload") return s.getMatchLogAutoUpload();
    if (name == "getCoachInBotLobbies") return s.getCoachInBotLobbies();
    if (name == "getTelemetrySelected") return s.getTelemetrySelected();
    if (name == "isGsiConfigured") return s.isGsiConfigured();
    if (name == "isWelcomeTourCompleted") return s.isWelcomeTourCompleted();
    if (name == "isWelcomeTourPausedAtSessionEnd") return s.isWelcomeTourPausedAtSessionEnd();
    if (name == "isWelcomeTourSessionEndSeen") return s.isWelcomeTourSessionEndSeen();
    // The per-player flags are asked for kSteamA, so a row that plants such a flag must spell that
    // same id in its key.
    if (name == "isEulaAccepted") return s.isEulaAccepted(kSteamA);
    if (name == "isSignupComplete") return s.isSignupComplete(kSteamA);
    if (name == "getUiScale") {
        const auto v = s.getUiScale();
        return v ? QVariant(*v) : QVariant();
    }
    // The bindings are turned into their JSON text, which a QVariant can hold and a failed
    // comparison can print.
    if (name == "getHotkeyBindings") {
        const auto v = s.getHotkeyBindings();
        return v ? QVariant(QString::fromUtf8(jr::toJsonText(*v))) : QVariant();
    }
    if (name == "getGsiAuthToken") return opt(s.getGsiAuthToken());
    if (name == "getGsiConfigPath") return opt(s.getGsiConfigPath());
    if (name == "getGsiSetupDate") return opt(s.getGsiSetupDate());
    if (name == "getDotaInstallPath") return opt(s.getDotaInstallPath());
    if (name == "getFirebaseUid") return opt(s.getFirebaseUid());
    if (name == "getLegacySteamId") return opt(s.getLegacySteamId());
    if (name == "getLegacyApiKey") return opt(s.getLegacyApiKey());
    if (name == "getLegacyFirebaseToken") return opt(s.getLegacyFirebaseToken());
    if (name == "getWelcomeTourMode") return opt(s.getWelcomeTourMode());
    // The key is fixed here; the "cached entry as number" row plants its value under exactly this
    // key, and the two must change together.
    if (name == "getCachedString") return opt(s.getCachedString(QStringLiteral("pga_details_1_2")));
    if (name == "getCoachBinaryTrack") return s.getCoachBinaryTrack();
    // A misspelt getter name in a table ends the run at once. Falling through to the invalid
    // QVariant instead would let the row pass wherever "no value" is the expected answer.
    qFatal("unknown getter %s", qPrintable(name));
    return {};
}

// One getter and what it answers when nothing is stored. The name has to be one that readGetter
// knows, and an invalid QVariant stands for none.
struct Default {
    const char* getter;
    QVariant value;
};
// Built on the first call and shared from then on. The answers that are neither false nor none are
// the ones to watch: auto-hide and match log upload are on by default, and the coach track is
// "production". A getter added to readGetter gets its default checked only once it has a row here
// too.
const std::vector<Default>& defaultTable() {
    static const std::vector<Default> all = {
        {"getAutoHideDuringMatches", true},   {"getMatchLogAutoUpload", true},
        {"getCoachInBotLobbies", false},      {"getTelemetrySelected", false},
        {"isGsiConfigured", false},           {"isWelcomeTourCompleted", false},
        {"isWelcomeTourPausedAtSessionEnd", false}, {"isWelcomeTourSessionEndSeen", false},
        {"isEulaAccepted", false},            {"isSignupComplete", false},
        {"getUiScale", QVariant()},           {"getHotkeyBindings", QVariant()},
        {"getGsiAuthToken", QVariant()},      {"getGsiConfigPath", QVariant()},
        {"getGsiSetupDate", QVariant()},      {"getDotaInstallPath", QVariant()},
        {"getFirebaseUid", QVariant()},       {"getLegacySteamId", QVariant()},
        {"getLegacyApiKey", QVariant()},      {"getLegacyFirebaseToken", QVariant()},
        {"getWelcomeTourMode", QVariant()},   {"getCachedString", QVariant()},
        {"getCoachBinaryTrack", QStringLiteral("production")},
    };
    return all;
}

// The boxes searched for stray keys after writes made before init. A box left out of this list
// could hold such a key without any test noticing.
const QStringList kAllBoxes = {"gsi_box", "cache_box", "eula_box", "auth_box", "coach_updater", "update_guard", "update_settings"};

} // namespace

// Each test works on its own data folder. Several stores may be open on that folder in this one
// process, which is how the tests look beneath a service that is still running.
class StorageServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each data row and not just once per test function, so no row sees
    // what an earlier one stored.
    void init() { m_env = std::make_unique<TempAppSupport>(); }
    // Runs after the test function has returned, also when it failed. Its local stores are gone by
    // then, so the folder is not taken away under an open database.
    void cleanup() { m_env.reset(); }

    // Every table entry yields two rows, one for a store never opened and one for an opened, empty
    // store: getUiScale gives "getUiScale before init" and "getUiScale on an empty store", both
    // expecting none. The 23 entries thus make 46 rows.
    void defaults_data() {
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("opened");
        for (const Default& d : defaultTable()) {
            QTest::addRow("%s before init", d.getter) << QString::fromLatin1(d.getter) << d.value << false;
            QTest::addRow("%s on an empty store", d.getter) << QString::fromLatin1(d.getter) << d.value << true;
        }
    }
    // Asking before init must be as harmless as asking an empty store: the same default and no
    // report. The collector is made before the store so that a report raised during init fails the
    // row as well.
    void defaults() {
        QFETCH(QString, getter);
        QFETCH(QVariant, expected);
        QFETCH(bool, opened);
        ReportCollector reports;
        StorageService storage;
        if (opened) storage.init();
        QCOMPARE(storage.initialized(), opened);
        QCOMPARE(readGetter(storage, getter), expected);
        QVERIFY(reports.reports().isEmpty());
    }

    // Before init the writers do nothing and the update boxes are not reachable.
    void writersBeforeInitDoNothing() {
        // The calls up to clearCacheOnQuit have to return quietly; an exception from one of them
        // would fail the test by itself. setGsiAuthToken also has to answer false, so its caller
        // can tell that the token was not kept.
        StorageService storage;
        storage.cacheString(QStringLiteral("k"), QStringLiteral("v"));
        storage.setTelemetrySelected(true);
        storage.setEulaAccepted(kSteamA);
        storage.setSignupComplete(kSteamA);
        QCOMPARE(storage.setGsiAuthToken(QStringLiteral("token")), false);
        storage.markGsiConfigured(QStringLiteral("/tmp/x.cfg"), QStringLiteral("/tmp/dota"));
        storage.setAutoHideDuringMatches(false);
        storage.setUiScale(1.5);
        storage.saveAuthMetadata(kSteamA, QStringLiteral("uid"));
        storage.setWelcomeTourCompleted(true);
        storage.setWelcomeTourMode(QStringLiteral("replay"));
        storage.saveHotkeyBindings(Json::object());
        storage.clearAuthSession();
        storage.clearCacheOnQuit();
        // Handing out a box or reading the calibration record has no harmless default before init,
        // so these four throw where the typed getters would answer.
        QVERIFY_THROWS_EXCEPTION(StorageNotOpenError, storage.coachUpdaterBox());
        QVERIFY_THROWS_EXCEPTION(StorageNotOpenError, storage.updateGuardBox());
        QVERIFY_THROWS_EXCEPTION(StorageNotOpenError, storage.updateSettingsBox());
        QVERIFY_THROWS_EXCEPTION(StorageNotOpenError, storage.readCalibrationLastResult());

        // Opening after the refused writes shows that they were dropped and not merely put off: a
        // write remembered and replayed by init would leave a key in one of the boxes.
        storage.init();
        storage.init(); // a second call opens nothing new
        // The boxes are read raw because a typed getter answers its default for a missing key, and
        // a stored value equal to that default would look the same.
        const auto raw = SqliteBoxStore::open(m_env->appSupport());
        for (const QString& box : kAllBoxes) QVERIFY2(raw->keys(box).isEmpty(), qPrintable(box));
        QVERIFY(QFile::exists(m_env->appSupport() + QStringLiteral("/vexarin.lock")));
    }

    // Values of every JSON kind come back from the next run with their kind; keys are data, never SQL.
    void valuesKeepTheirTypeAcrossRuns_data() {
        // Each row is a key and the JSON text of its value. The value's kind matters as much as
        // its content, since the typed getters decide by kind whether they accept what is stored.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("bool") << "install_deferred" << QByteArray("true");
        QTest::newRow("int") << "installed_version" << QByteArray("42");
        // This id lies above 2^53, where a double can no longer hold every whole number. In this
        // range doubles are 16 apart, so a detour through one would return 76561198000000000 and
        // lose the last digit.
        QTest::newRow("17-digit id") << "steam" << QByteArray("76561198000000001");
        // If the store wrote this as plain 2, it would come back as an integer and fail both the
        // kind and the text comparison.
        QTest::newRow("whole real stays real") << "scale" << QByteArray("2.0");
        QTest::newRow("real") << "ratio" << QByteArray("0.125");
        QTest::newRow("text") << "last_check_at" << QByteArray("\"2026-03-01T18:05:09.123\"");
        // One character is written as a JSON escape and the others directly. Both sides of the
        // comparison go through jr::toJsonText, so the row tests the characters and not how they
        // were spelled.
        QTest::newRow("unicode text") << "name" << QByteArray("\"Ærø \\u2603 日本\"");
        QTest::newRow("list") << "launch_timestamps" << QByteArray("[1700000000000,1700000001000]");
        QTest::newRow("map") << "calibration_last_result_v1" << QByteArray(R"({"usable":true,"summary":"ok","exit_code":0,"gpu":{"name":"x","vram":8.5}})");
        // Pasted into a statement, the quote in this key would end the literal early. The next row
        // goes further and would drop a table; the key list read back afterwards must hold
        // precisely the one odd key.
        QTest::newRow("quote in key") << "goal_setting_areas_role=x' OR '1'='1" << QByteArray("\"a\"");
        QTest::newRow("statement in key") << "k'); DROP TABLE entries; --" << QByteArray("[]");
        // An empty text is a stored value, not a missing one, so has_value must still be true for
        // it.
        QTest::newRow("empty text") << "coach_binary_track" << QByteArray("\"\"");
    }
    // Writes one value in a first run and reads it back in a second, checking its kind, its text
    // and that nothing else landed in its box.
    void valuesKeepTheirTypeAcrossRuns() {
        QFETCH(QString, key);
        QFETCH(QByteArray, json);
        const Json value = jr::parseJsonText(json);
        {
            // The block ends the first store before the next one opens, so the value cannot be
            // answered from the first store's memory.
            StorageService first;
            first.init();
            first.coachUpdaterBox().put(key, value);
            // A second key in another box shows that boxes stay apart: it must be readable there
            // and must not turn up in the key list of the coach updater box.
            first.updateSettingsBox().put(QStringLiteral("neighbour"), Json(1));
        }
        StorageService next;
        next.init();
        const std::optional<Json> back = next.coachUpdaterBox().get(key);
        QVERIFY(back.has_value());
        // The kind is compared on its own first, so a value that changed its kind on the way is
        // named as such before any difference in text.
        QCOMPARE(back->type(), value.type());
        QCOMPARE(jr::toJsonText(*back), jr::toJsonText(value));
        QCOMPARE(next.coachUpdaterBox().keys(), QStringList{key});
        QCOMPARE(text(next.updateSettingsBox().get(QStringLiteral("neighbour"))), QByteArray("1"));
    }

    // Sets nearly every typed setting in one run and reads them in the next, mostly with values
    // that differ from the defaults, because a setting that was lost would otherwise still read
    // back right. The second half then takes values away again and checks what the getters fall
    // back to.
    void typedSettersAcrossRuns() {
        const QString gsiFile = m_env->base() + QStringLiteral("/gamestate_integration_vexarin.cfg");
        // The file has to exist, because isGsiConfigured also looks for it on disk. The temporary
        // QFile closes at the end of the statement and leaves an empty file, which is enough.
        QVERIFY(QFile(gsiFile).open(QIODevice::WriteOnly));
        const Json hotkeys = jr::parseJsonText(R"({"hotkey_bindings":{"1":{"modifiers":["ctrl","shift"],"key":"1"}}})");
        {
            StorageService first;
            first.init();
            first.setTelemetrySelected(true);
            first.setEulaAccepted(kSteamA);
            // The agreement is stored for one player and the sign-up for the other. A getter that
            // ignored the id, or mixed up the two flags, would answer true in one of the crossed
            // checks below.
            first.setSignupComplete(kSteamB);
            // An empty id is passed on purpose. Without a guard it would leave a bare
            // "eula_accepted_" or "signup_complete_" key, which the key list of eula_box further
            // down would show.
            first.setEulaAccepted(QString());
            first.setSignupComplete(QString());
            QVERIFY(first.setGsiAuthToken(QStringLiteral("gsi-token")));
            first.markGsiConfigured(gsiFile, QStringLiteral("/games/dota 2 beta"));
            first.setCoachInBotLobbies(true);
            first.setAutoHideDuringMatches(false);
            first.setMatchLogAutoUpload(false);
            first.setUiScale(1.25);
            first.saveHotkeyBindings(hotkeys);
            first.saveAuthMetadata(kSteamA, QStringLiteral("uid-1"));
            first.setWelcomeTourPausedAtSessionEnd(true);
            first.setWelcomeTourMode(QStringLiteral("session_end"));
        }
        StorageService next;
        next.init();
        QVERIFY(next.getTelemetrySelected());
        QVERIFY(next.isEulaAccepted(kSteamA));
        QVERIFY(!next.isEulaAccepted(kSteamB));
        QVERIFY(next.isSignupComplete(kSteamB));
        QVERIFY(!next.isSignupComplete(kSteamA));
        QCOMPARE(next.getGsiAuthToken(), std::optional<QString>(QStringLiteral("gsi-token")));
        QCOMPARE(next.getGsiConfigPath(), std::optional<QString>(gsiFile));
        QCOMPARE(next.getDotaInstallPath(), std::optional<QString>(QStringLiteral("/games/dota 2 beta")));
        // A missing date becomes an empty text, which does not parse, so the validity check covers
        // absence as well. The date is also expected without a trailing Z, the mark of UTC.
        const QDateTime setup = QDateTime::fromString(next.getGsiSetupDate().value_or(QString()), Qt::ISODateWithMs);
        QVERIFY(setup.isValid());
        QVERIFY(!next.getGsiSetupDate()->endsWith(QLatin1Char('Z')));
        QVERIFY(next.isGsiConfigured());
        QVERIFY(next.getCoachInBotLobbies());
        QVERIFY(!next.getAutoHideDuringMatches());
        QVERIFY(!next.getMatchLogAutoUpload());
        QCOMPARE(next.getUiScale(), std::optional<double>(1.25));
        QCOMPARE(text(next.getHotkeyBindings()), jr::toJsonText(hotkeys));
        QCOMPARE(next.getLegacySteamId(), std::optional<QString>(kSteamA));
        QCOMPARE(next.getFirebaseUid(), std::optional<QString>(QStringLiteral("uid-1")));
        QVERIFY(next.isWelcomeTourPausedAtSessionEnd());
        QCOMPARE(next.getWelcomeTourMode(), std::optional<QString>(QStringLiteral("session_end")));

        // The hotkeys are kept as JSON text, not as a structured value.
        const auto raw = SqliteBoxStore::open(m_env->appSupport());
        // An absent key becomes a null Json, which is not a string, so the check fails for a
        // missing entry as well as for a structured one.
        QVERIFY(raw->get(QStringLiteral("gsi_box"), QStringLiteral("hotkey_bindings")).value_or(Json()).is_string());
        // No key was formed from an empty Steam id.
        QCOMPARE(raw->keys(QStringLiteral("eula_box")),
                 (QStringList{"eula_accepted_" + kSteamA, "signup_complete_" + kSteamB, "telemetry_selected"}));

        // Nothing stored changes here, yet the answer turns to false: the setup counts as done
        // only while the config file is still there.
        QVERIFY(QFile::remove(gsiFile));
        QVERIFY(!next.isGsiConfigured());
        // An empty uid removes the stored "uid-1" instead of leaving it beside the newly saved
        // Steam id, where it could belong to somebody else.
        next.saveAuthMetadata(kSteamA, QString());
        QCOMPARE(next.getFirebaseUid(), std::nullopt);
        // Setting no scale deletes the key. The raw look makes the difference visible, since the
        // getter would also answer none for a stored value it does not accept.
        next.setUiScale(std::nullopt);
        QVERIFY(!raw->contains(QStringLiteral("gsi_box"), QStringLiteral("ui_scale")));
        // The upload was switched off in the first run, so reading true again shows that the
        // stored choice is gone and the default is back.
        next.clearMatchLogAutoUpload();
        QVERIFY(next.getMatchLogAutoUpload());
    }

    // A whole number is accepted and widened, so 2 reads as 2.0. Zero and negative numbers are
    // refused, and neither the text "1.5" nor true is converted, although both could be turned
    // into a positive number.
    void uiScaleReadsOnlyPositiveFiniteNumbers_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("real") << QByteArray("1.25") << QVariant(1.25);
        QTest::newRow("integer") << QByteArray("2") << QVariant(2.0);
        QTest::newRow("zero") << QByteArray("0") << QVariant();
        QTest::newRow("negative") << QByteArray("-0.5") << QVariant();
        QTest::newRow("text") << QByteArray("\"1.5\"") << QVariant();
        QTest::newRow("bool") << QByteArray("true") << QVariant();
    }
    // The value is planted beneath the service after init, because setUiScale takes a number and
    // could not store a text or a bool. It also shows that the getter looks at what is stored now
    // and not at a copy made at start-up.
    void uiScaleReadsOnlyPositiveFiniteNumbers() {
        QFETCH(QByteArray, stored);
        QFETCH(QVariant, expected);
        StorageService storage;
        storage.init();
        SqliteBoxStore::open(m_env->appSupport())->put(QStringLiteral("gsi_box"), QStringLiteral("ui_scale"), jr::parseJsonText(stored));
        QCOMPARE(readGetter(storage, QStringLiteral("getUiScale")), expected);
    }

    // A value that JSON cannot hold is refused, reported and rethrown; nothing is written.
    void nonFiniteScaleIsRefused() {
        ReportCollector reports;
        StorageService storage;
        storage.init();
        QVERIFY_THROWS_EXCEPTION(StorageError, storage.setUiScale(std::numeric_limits<double>::infinity()));
        QCOMPARE(reports.countWithReason(QStringLiteral("Storage Error - StorageService.setUiScale")), 1);
        QCOMPARE(storage.getUiScale(), std::nullopt);
    }

    // A wrongly typed stored value gives the getter's default and is reported once, never thrown.
    void wrongTypeGivesDefaultReportedOnce_data() {
        // The stored values are near misses that a lenient reader would accept: the number 1 or
        // the text "true" for a flag, or the right hotkey map stored as a map where text is
        // expected. For each of them the getter has to give its default.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("auto hide as text") << "gsi_box" << "auto_hide_during_matches" << QByteArray("\"no\"") << "getAutoHideDuringMatches" << QVariant(true);
        QTest::newRow("bot lobbies as number") << "gsi_box" << "coach_in_bot_lobbies" << QByteArray("1") << "getCoachInBotLobbies" << QVariant(false);
        QTest::newRow("config path as number") << "gsi_box" << "gsi_config_path" << QByteArray("42") << "getGsiConfigPath" << QVariant();
        QTest::newRow("setup date as list") << "gsi_box" << "gsi_setup_date" << QByteArray("[1]") << "getGsiSetupDate" << QVariant();
        QTest::newRow("install path as map") << "gsi_box" << "dota_install_path" << QByteArray(R"({"a":1})") << "getDotaInstallPath" << QVariant();
        QTest::newRow("gsi flag as text") << "gsi_box" << "gsi_configured" << QByteArray("\"true\"") << "isGsiConfigured" << QVariant(false);
        QTest::newRow("telemetry as number") << "eula_box" << "telemetry_selected" << QByteArray("1") << "getTelemetrySelected" << QVariant(false);
        QTest::newRow("eula as text") << "eula_box" << "eula_accepted_76561198000000001" << QByteArray("\"true\"") << "isEulaAccepted" << QVariant(false);
        QTest::newRow("hotkeys as map") << "gsi_box" << "hotkey_bindings" << QByteArray(R"({"hotkey_bindings":{}})") << "getHotkeyBindings" << QVariant();
        QTest::newRow("tour flag as text") << "cache_box" << "welcome_tour_completed" << QByteArray("\"yes\"") << "isWelcomeTourCompleted" << QVariant(false);
        QTest::newRow("tour mode as number") << "cache_box" << "welcome_tour_mode" << QByteArray("3") << "getWelcomeTourMode" << QVariant();
        QTest::newRow("cached entry as number") << "cache_box" << "pga_details_1_2" << QByteArray("5") << "getCachedString" << QVariant();
        QTest::newRow("uid as bool") << "auth_box" << "firebase_uid" << QByteArray("true") << "getFirebaseUid" << QVariant();
        QTest::newRow("coach track as bool") << "update_settings" << "coach_binary_track" << QByteArray("false") << "getCoachBinaryTrack" << QVariant(QStringLiteral("production"));
    }
    // Asks the same getter twice: both answers must be the default, and the second must add no
    // report, or a setting that is read often would flood the reports.
    void wrongTypeGivesDefaultReportedOnce() {
        QFETCH(QString, box);
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(QString, getter);
        QFETCH(QVariant, expected);
        StorageService storage;
        storage.init();
        SqliteBoxStore::open(m_env->appSupport())->put(box, key, jr::parseJsonText(stored));
        // Created after init and the planting, so the single report counted below can only come
        // from the two reads.
        ReportCollector reports;
        QCOMPARE(readGetter(storage, getter), expected);
        QCOMPARE(readGetter(storage, getter), expected);
        QCOMPARE(reports.reports().size(), 1);
        // The reason carries the getter's own name, which ties the report to one setting. For
        // cached entries that name is the same whatever the key, so the key has to travel along as
        // an extra.
        QCOMPARE(reports.reports().first().reason, "Storage Error - StorageService." + getter);
        if (getter == "getCachedString") QCOMPARE(reports.reports().first().extras.value("cache_key").toString(), key);
    }

    // Both texts are stored as perfectly good JSON strings; the trouble sits inside them. The
    // first does not parse, the second parses but is a list where an object is needed.
    void hotkeyTextThatIsNotAnObjectIsReported_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("broken JSON") << "{\"hotkey_bindings\":";
        QTest::newRow("JSON list") << "[1,2]";
    }
    // Covers the second decoding step of the hotkeys: the entry has the right kind, text, and
    // fails only when that text is parsed in turn. The fetched variable named text hides the
    // helper function of that name in this test.
    void hotkeyTextThatIsNotAnObjectIsReported() {
        QFETCH(QString, text);
        StorageService storage;
        storage.init();
        SqliteBoxStore::open(m_env->appSupport())->put(QStringLiteral("gsi_box"), QStringLiteral("hotkey_bindings"), Json(text));
        ReportCollector reports;
        QCOMPARE(storage.getHotkeyBindings(), std::nullopt);
        QCOMPARE(reports.countWithReason(QStringLiteral("Storage Error - StorageService.getHotkeyBindings")), 1);
    }

    // Sign-out and orderly quit keep exactly their keys; the next run sees the same.
    void clearSequencesKeepExactlyTheirKeys_data() {
        // The expected key lists are compared in order and are written alphabetically, as the raw
        // store returns them: posthog_distinct_id is stored before mentor_volume but is expected
        // after it. A new kept key must go into its sorted place.
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<bool>("keptValuesUsable");
        QTest::addColumn<QStringList>("cacheAfter");
        QTest::addColumn<QStringList>("authAfter");
        QTest::addColumn<QStringList>("eulaAfter");
        const QStringList eulaAll{"eula_accepted_" + kSteamA, "signup_complete_" + kSteamA, "telemetry_selected"};
        // Sign-out drops the telemetry choice but leaves the agreement and sign-up flags, which
        // are stored per player. A quit leaves the whole eula box alone.
        const QStringList eulaKept{"eula_accepted_" + kSteamA, "signup_complete_" + kSteamA};
        const QStringList authAll{"api_key", "firebase_uid", "steam_id"};
        QTest::newRow("sign-out") << "signOut" << true << QStringList{"mentor_volume", "posthog_distinct_id"} << QStringList{} << eulaKept;
        // The signed-in player's public-check unlock and refresh time outlive a quit; another
        // player's do not.
        const QStringList publicCheckA{"public_check_refresh_" + kSteamA, "public_check_unlock_" + kSteamA};
        // A quit empties most of the cache but not the auth box: the player is still signed in at
        // the next start, so even the legacy api_key stays.
        QTest::newRow("orderly quit")
            << "quit" << true
            << QStringList{"mentor_volume", "posthog_distinct_id"} + publicCheckA +
                   QStringList{"welcome_tour_completed", "welcome_tour_paused_at_session_end"}
            << authAll << eulaAll;
        // Being on the keep list is not enough. An empty id and a volume stored as a number are
        // dropped like the rest, and in the quit row below tour flags that are false go too,
        // leaving just the two public-check entries.
        QTest::newRow("sign-out, kept values empty") << "signOut" << false << QStringList{} << QStringList{} << eulaKept;
        QTest::newRow("orderly quit, kept values empty or false") << "quit" << false << publicCheckA << authAll << eulaAll;
    }
    // Fills every box the clears could touch, runs one clear, then compares the key lists of four
    // boxes in a new run. Whole lists are compared, so both a key lost and a key left behind fail
    // the row.
    void clearSequencesKeepExactlyTheirKeys() {
        QFETCH(QString, sequence);
        QFETCH(bool, keptValuesUsable);
        QFETCH(QStringList, cacheAfter);
        QFETCH(QStringList, authAfter);
        QFETCH(QStringList, eulaAfter);
        {
            StorageService storage;
            storage.init();
            storage.cacheString(QStringLiteral("posthog_distinct_id"), keptValuesUsable ? QStringLiteral("1700000000000_42") : QString());
            if (keptValuesUsable)
                storage.cacheString(QStringLiteral("mentor_volume"), QStringLiteral("80"));
            else
                storage.cacheString(QStringLiteral("mentor_volume"), Json(80)); // not text: not kept
            // Both flags follow keptValuesUsable, while the session-end-seen flag is stored as
            // false in each row and so never survives. The tour mode is not on any keep list and
            // goes even though it holds a usable text.
            storage.setWelcomeTourCompleted(keptValuesUsable);
            storage.setWelcomeTourSessionEndSeen(false);
            storage.setWelcomeTourPausedAtSessionEnd(keptValuesUsable);
            storage.setWelcomeTourMode(QStringLiteral("replay"));
            // These three stand for the bulk of the cache: per-match details, an analysis and
            // static data. None appears in an expected list, so both clears must remove them.
            storage.cacheString("pga_details_" + kSteamA + "_8000000001", QStringLiteral("{}"));
            storage.cacheString("game_analysis_" + kSteamA, QStringLiteral("{}"));
            storage.cacheString(QStringLiteral("static_data:meta/carry.json"), QStringLiteral("{}"));
            storage.cacheString("public_check_unlock_" + kSteamA, QStringLiteral("{}"));
            storage.cacheString("public_check_refresh_" + kSteamA, QStringLiteral("2026-01-01T12:01:00.000Z"));
            storage.cacheString("public_check_unlock_" + kSteamB, QStringLiteral("{}"));
            storage.cacheString("public_check_refresh_" + kSteamB, QStringLiteral("2026-01-01T12:01:00.000Z"));
            // Makes kSteamA the signed-in player. The quit goes by this stored id to decide whose
            // public-check entries stay, so kSteamB's entries, written just above, have to
            // disappear.
            storage.saveAuthMetadata(kSteamA, QStringLiteral("uid-1"));
            // Planted raw to put a legacy secret in the auth box beside the metadata: it has to go
            // at sign-out and stay at a quit.
            SqliteBoxStore::open(m_env->appSupport())->put(QStringLiteral("auth_box"), QStringLiteral("api_key"), Json("legacy"));
            storage.setTelemetrySelected(true);
            storage.setEulaAccepted(kSteamA);
            storage.setSignupComplete(kSteamA);
            storage.setUiScale(1.5);

            ReportCollector reports;
            if (sequence == "signOut")
                storage.clearAuthSession();
            else
                storage.clearCacheOnQuit();
            // Dropping an empty or wrongly typed kept value is an ordinary outcome of a clear, not
            // a failure, so it must not be reported.
            QVERIFY(reports.reports().isEmpty());
        }
        StorageService next;
        next.init();
        const auto raw = SqliteBoxStore::open(m_env->appSupport());
        QCOMPARE(raw->keys(QStringLiteral("cache_box")), cacheAfter);
        QCOMPARE(raw->keys(QStringLiteral("auth_box")), authAfter);
        QCOMPARE(raw->keys(QStringLiteral("eula_box")), eulaAfter);
        // The gsi box belongs to neither clear; the interface scale stands in for all its
        // settings.
        QCOMPARE(raw->keys(QStringLiteral("gsi_box")), QStringList{"ui_scale"});
        if (keptValuesUsable) {
            QCOMPARE(next.getCachedString(QStringLiteral("posthog_distinct_id")), std::optional<QString>("1700000000000_42"));
            QCOMPARE(next.getCachedString(QStringLiteral("mentor_volume")), std::optional<QString>("80"));
        }
    }

    // A stored value no reader can decode never blocks a clear: it goes with the rest of the
    // cache, is reported once, and the kept keys are kept.
    void undecodableValueNeverBlocksAClear_data() {
        // Two kinds of damage are used. 1e999 is well-formed JSON but far beyond the largest
        // double, about 1.8e308, while "tru" and a text without its closing quote are cut off.
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("cacheAfter");
        // A value the clear has to read is reported; one it only deletes goes without a word.
        QTest::addColumn<int>("reported");
        // What a quit keeps when nothing is damaged. Rows that hit a value the clear depends on
        // list fewer keys, so the difference shows what that damage costs.
        const QStringList quitKept{"mentor_volume", "posthog_distinct_id", "public_check_refresh_" + kSteamA,
                                   "public_check_unlock_" + kSteamA, "welcome_tour_completed"};
        QTest::newRow("quit, cached analysis 1e999") << "quit" << "cache_box" << "pga_details_" + kSteamA + "_8000000001" << "1e999" << quitKept << 0;
        QTest::newRow("quit, tour flag cut off") << "quit" << "cache_box" << "welcome_tour_session_end_seen" << "tru" << quitKept << 1;
        // The damaged value is itself one of those to keep. It cannot be carried over, so
        // mentor_volume is missing afterwards, while the other kept keys are untouched.
        QTest::newRow("quit, kept key 1e999") << "quit" << "cache_box" << "mentor_volume" << "-1e999"
                                               << QStringList{"posthog_distinct_id", "public_check_refresh_" + kSteamA,
                                                              "public_check_unlock_" + kSteamA, "welcome_tour_completed"} << 1;
        // Without a readable id the quit cannot tell whose public-check entries to keep, so both
        // go. The damage is in the auth box, yet its cost shows in the cache.
        QTest::newRow("quit, signed-in id undecodable") << "quit" << "auth_box" << "steam_id" << "[1e999]"
                                                        << QStringList{"mentor_volume", "posthog_distinct_id", "welcome_tour_completed"} << 1;
        QTest::newRow("sign-out, cached analysis 1e999") << "signOut" << "cache_box" << "game_analysis_" + kSteamA << "1e999"
                                                         << QStringList{"mentor_volume", "posthog_distinct_id"} << 0;
        QTest::newRow("sign-out, kept key cut off") << "signOut" << "cache_box" << "posthog_distinct_id" << "\"170000"
                                                    << QStringList{"mentor_volume"} << 1;
    }
    // Clears a store holding one damaged entry and checks three things: which cache keys remain,
    // how many reports were made, and that a second clear is silent.
    void undecodableValueNeverBlocksAClear() {
        QFETCH(QString, sequence);
        QFETCH(QString, box);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QStringList, cacheAfter);
        QFETCH(int, reported);
        StorageService storage;
        storage.init();
        storage.cacheString(QStringLiteral("posthog_distinct_id"), QStringLiteral("1700000000000_42"));
        storage.cacheString(QStringLiteral("mentor_volume"), QStringLiteral("80"));
        storage.setWelcomeTourCompleted(true);
        storage.cacheString("pga_details_" + kSteamA + "_8000000001", QStringLiteral("{}"));
        storage.cacheString("game_analysis_" + kSteamA, QStringLiteral("{}"));
        storage.cacheString("public_check_unlock_" + kSteamA, QStringLiteral("{}"));
        storage.cacheString("public_check_refresh_" + kSteamA, QStringLiteral("2026-01-01T12:01:00.000Z"));
        storage.saveAuthMetadata(kSteamA, QStringLiteral("uid-1"));
        // Written last and past the JSON encoder, which would never produce such text. In several
        // rows it replaces a sound value stored just above, so an earlier place would see the
        // damage overwritten.
        QVERIFY(plantRawValue(m_env->databaseFile(), box, key, stored));

        ReportCollector reports;
        const auto run = [&] {
            if (sequence == "signOut") storage.clearAuthSession();
            else storage.clearCacheOnQuit();
        };
        run();
        const auto raw = SqliteBoxStore::open(m_env->appSupport());
        QCOMPARE(raw->keys(QStringLiteral("cache_box")), cacheAfter);
        QCOMPARE(reports.reports().size(), reported);
        if (reported) {
            // The report is a warning, since the clear itself succeeded, and its text names the
            // place as box and key, for example "cache_box/mentor_volume".
            QVERIFY(reports.reports().first().warning);
            QVERIFY2(reports.reports().first().error.contains(box + "/" + key), qPrintable(reports.reports().first().error));
        }
        // The next clear finds nothing left to report.
        run();
        // An unchanged count means the damaged value is gone and not just skipped. That holds for
        // steam_id in the auth box too, although a quit otherwise leaves that box as it is.
        QCOMPARE(reports.reports().size(), reported);
    }

    // A getter meeting an undecodable value gives its default, drops the value and reports it once.
    void undecodableValueIsDroppedByItsReader() {
        // Four reads of two damaged entries have to give exactly two reports: the first read of
        // each removes the entry, and the second finds nothing there. The raw look at the end
        // confirms the removal.
        StorageService storage;
        storage.init();
        QVERIFY(plantRawValue(m_env->databaseFile(), QStringLiteral("gsi_box"), QStringLiteral("ui_scale"), QStringLiteral("1e999")));
        QVERIFY(plantRawValue(m_env->databaseFile(), QStringLiteral("cache_box"), QStringLiteral("game_analysis_1"), QStringLiteral("{\"a\":")));
        ReportCollector reports;
        QCOMPARE(storage.getUiScale(), std::nullopt);
        QCOMPARE(storage.getUiScale(), std::nullopt);
        QCOMPARE(storage.getCachedString(QStringLiteral("game_analysis_1")), std::nullopt);
        QCOMPARE(storage.getCachedString(QStringLiteral("game_analysis_1")), std::nullopt);
        QCOMPARE(reports.reports().size(), 2);
        QCOMPARE(reports.reports().at(1).extras.value("cache_key").toString(), QStringLiteral("game_analysis_1"));
        const auto raw = SqliteBoxStore::open(m_env->appSupport());
        QVERIFY(!raw->contains(QStringLiteral("gsi_box"), QStringLiteral("ui_scale")));
        QVERIFY(!raw->contains(QStringLiteral("cache_box"), QStringLiteral("game_analysis_1")));
    }

    // The rows cover both secrets, a single one and none at all, so the purge must also cope with
    // keys that are not there.
    void purgeLegacyAuthSecrets_data() {
        QTest::addColumn<QStringList>("planted");
        QTest::newRow("both legacy secrets") << QStringList{"api_key", "firebase_token"};
        QTest::newRow("one") << QStringList{"firebase_token"};
        QTest::newRow("none") << QStringList{};
    }
    // The purge may take the two secrets and nothing else: uid and Steam id, which share the box
    // with them, have to remain.
    void purgeLegacyAuthSecrets() {
        QFETCH(QStringList, planted);
        StorageService storage;
        storage.init();
        storage.saveAuthMetadata(kSteamA, QStringLiteral("uid-1"));
        const auto raw = SqliteBoxStore::open(m_env->appSupport());
        for (const QString& key : planted) raw->put(QStringLiteral("auth_box"), key, Json("secret"));
        // Checked before the purge to show that the getter does see a planted key; otherwise its
        // answer of none afterwards would prove nothing.
        QCOMPARE(planted.contains("api_key"), storage.getLegacyApiKey().has_value());
        storage.purgeLegacyAuthSecrets();
        QCOMPARE(raw->keys(QStringLiteral("auth_box")), (QStringList{"firebase_uid", "steam_id"}));
        QCOMPARE(storage.getLegacyApiKey(), std::nullopt);
        QCOMPARE(storage.getLegacyFirebaseToken(), std::nullopt);
    }

    // With the database's write lock taken elsewhere every write fails: each operation follows its
    // failure rule (rethrown or swallowed, reported or not), and nothing is half done.
    void writeFailuresFollowTheirRule_data() {
        // Each row gives an operation's rule: whether the caller sees the exception, how many
        // reports are made, and whether the report names a cache key. setEulaAccepted throws
        // without reporting, while removeCached reports without throwing. setGsiAuthToken does not
        // throw either and answers false instead.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<int>("reports");
        QTest::addColumn<bool>("cacheKeyExtra");
        QTest::newRow("cacheString") << "cacheString" << true << 1 << true;
        QTest::newRow("removeCached") << "removeCached" << false << 1 << true;
        QTest::newRow("clearCache") << "clearCache" << true << 1 << false;
        QTest::newRow("clearCacheOnQuit") << "clearCacheOnQuit" << true << 1 << false;
        QTest::newRow("clearAuthSession") << "clearAuthSession" << false << 1 << false;
        QTest::newRow("setTelemetrySelected") << "setTelemetrySelected" << true << 1 << false;
        QTest::newRow("clearTelemetrySelected") << "clearTelemetrySelected" << false << 1 << false;
        QTest::newRow("setGsiAuthToken") << "setGsiAuthToken" << false << 1 << false;
        QTest::newRow("setWelcomeTourMode") << "setWelcomeTourMode" << false << 1 << false;
        QTest::newRow("markGsiConfigured") << "markGsiConfigured" << true << 1 << false;
        QTest::newRow("setEulaAccepted") << "setEulaAccepted" << true << 0 << false;
    }
    // Runs one operation while another holder has the write lock, then compares every box it might
    // have touched with the state set up before. The fetched count is called reports, so the
    // collector has another name here.
    void writeFailuresFollowTheirRule() {
        QFETCH(QString, operation);
        QFETCH(bool, throws);
        QFETCH(int, reports);
        QFETCH(bool, cacheKeyExtra);
        StorageService storage;
        storage.init();
        storage.cacheString(QStringLiteral("posthog_distinct_id"), QStringLiteral("1700000000000_42"));
        storage.cacheString(QStringLiteral("game_analysis_1"), QStringLiteral("{}"));
        // Saved without a uid, so steam_id is the one key the auth box should hold at the end.
        storage.saveAuthMetadata(kSteamA);
        storage.setTelemetrySelected(true);
        // The names are those of the StorageService methods, because the expected report reason is
        // built from them. All entries are made for each row but only the chosen one is called; a
        // name missing here makes at() throw.
        const std::map<QString, std::function<void()>> ops = {
            {"cacheString", [&] { storage.cacheString(QStringLiteral("k"), QStringLiteral("v")); }},
            {"removeCached", [&] { storage.removeCached(QStringLiteral("game_analysis_1")); }},
            {"clearCache", [&] { storage.clearCache(); }},
            {"clearCacheOnQuit", [&] { storage.clearCacheOnQuit(); }},
            {"clearAuthSession", [&] { storage.clearAuthSession(); }},
            {"setTelemetrySelected", [&] { storage.setTelemetrySelected(false); }},
            {"clearTelemetrySelected", [&] { storage.clearTelemetrySelected(); }},
            {"setGsiAuthToken", [&] { QCOMPARE(storage.setGsiAuthToken(QStringLiteral("t")), false); }},
            {"setWelcomeTourMode", [&] { storage.setWelcomeTourMode(QStringLiteral("replay")); }},
            {"markGsiConfigured", [&] { storage.markGsiConfigured(QStringLiteral("/x.cfg"), QStringLiteral("/dota")); }},
            {"setEulaAccepted", [&] { storage.setEulaAccepted(kSteamA); }},
        };
        // Starts after the setup, so that the count covers the locked operation alone.
        ReportCollector collected;
        bool threw = false;
        {
            // The lock is held just for the operation and released at the end of the block. The
            // catch takes StorageError alone, so a failure surfacing as any other exception is not
            // mistaken for the expected one.
            WriteLockHolder lock(m_env->databaseFile());
            QVERIFY(lock.ok());
            try {
                ops.at(operation)();
            } catch (const StorageError&) {
                threw = true;
            }
        }
        QCOMPARE(threw, throws);
        QCOMPARE(collected.reports().size(), reports);
        if (reports > 0) {
            QCOMPARE(collected.reports().first().reason, "Storage Error - StorageService." + operation);
            QCOMPARE(collected.reports().first().extras.contains("cache_key"), cacheKeyExtra);
        }
        // Nothing was half done.
        const auto raw = SqliteBoxStore::open(m_env->appSupport());
        // These are exactly the keys of the setup: the entry "k" never arrived, the one to be
        // removed is still there, and a clear that failed has deleted nothing. The empty gsi box
        // says the same of the token and of markGsiConfigured.
        QCOMPARE(raw->keys(QStringLiteral("cache_box")), (QStringList{"game_analysis_1", "posthog_distinct_id"}));
        QCOMPARE(raw->keys(QStringLiteral("auth_box")), QStringList{"steam_id"});
        QCOMPARE(raw->keys(QStringLiteral("eula_box")), QStringList{"telemetry_selected"});
        QCOMPARE(raw->keys(QStringLiteral("gsi_box")), QStringList{});
    }

    // A cache entry written off the UI thread: its text is made, encoded and written on the
    // store's writer thread, and it lands in the file. Until its task ends the store acts as if it
    // had been written at the call: a read of it gets the new text, and a write on the UI thread
    // after it is not undone by it. A failed write is reported as cacheString's is, and rethrown.
    void aCacheEntryWrittenOffTheUiThreadLandsAndReadsBack() {
        ReportCollector reports;
        StorageService storage;
        storage.init();
        const QString key = QStringLiteral("player_stats_76561198000000001");
        // Set on the writer thread and read here only after getCachedString has returned the new
        // text, by which time the text has been made.
        QThread* madeOn = nullptr;
        int ended = 0;
        // Counts the tasks that have ended. The lambda is a named local because the coroutine
        // reaches its capture through the closure, which must still exist when it resumes; the
        // task is taken by value so that it lives in the coroutine itself.
        const auto watch = [&ended](QCoro::Task<void> task) -> QCoro::Task<void> {
            co_await std::move(task);
            ++ended;
        };
        watch(storage.cacheStringOffThread(key, [&madeOn] {
            madeOn = QThread::currentThread();
            return QByteArray("{\"player_name\":\"P\u00e9tur \\\"P\\\"\",\"matches\":[1,2]}");
        }));
        // No event has been processed on this thread yet, so the task cannot have ended, however
        // quick the writer was. The read that follows therefore really tests the time between the
        // call and the task's end.
        QCOMPARE(ended, 0);
        QCOMPARE(storage.getCachedString(key), std::optional<QString>(QStringLiteral("{\"player_name\":\"P\u00e9tur \\\"P\\\"\",\"matches\":[1,2]}")));
        QVERIFY(madeOn && madeOn != QThread::currentThread());

        // Two writes of one key in a row, the first for the writer thread and the second made
        // here. The later call must win in the file as well, even if the queued entry is written
        // late.
        watch(storage.cacheStringOffThread(key, [] { return QByteArray("queued"); }));
        storage.cacheString(key, QStringLiteral("written after it"));
        // Lets events run until both tasks have ended; only then is it certain that no queued
        // write can still change the entry.
        QTRY_COMPARE(ended, 2);
        QCOMPARE(storage.getCachedString(key), std::optional<QString>(QStringLiteral("written after it")));
        // The file holds the text as a JSON string, hence the extra quotes around it.
        QCOMPARE(readRawValue(m_env->databaseFile(), QStringLiteral("cache_box"), key), QStringLiteral("\"written after it\""));
        // A text with a non-ASCII letter and inner quotes has to be stored just as jr::toJsonText
        // would write it, so that entries from either route read back alike.
        watch(storage.cacheStringOffThread(QStringLiteral("game_analysis_1"), [] { return QByteArray("[\"é\"]"); }));
        QTRY_COMPARE(ended, 3);
        QCOMPARE(readRawValue(m_env->databaseFile(), QStringLiteral("cache_box"), QStringLiteral("game_analysis_1")),
                 QString::fromUtf8(jr::toJsonText(Json(QStringLiteral("[\"é\"]")))));
        QVERIFY(reports.reports().isEmpty());

        // A text that cannot be made comes back as it was thrown, unreported; a write the file
        // refuses comes back as a StorageError, reported with its key.
        QString caught;
        // Turns the way a task ended into a text. StorageError is caught first, so the prefix
        // separates a failure of the store from whatever the text maker threw.
        const auto failing = [&caught](QCoro::Task<void> task) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
                caught = QStringLiteral("none");
            } catch (const StorageError& e) {
                caught = QStringLiteral("storage: ") + QString::fromUtf8(e.what());
            } catch (const std::exception& e) {
                caught = QStringLiteral("other: ") + QString::fromUtf8(e.what());
            }
        };
        failing(storage.cacheStringOffThread(key, []() -> QByteArray { throw std::runtime_error("no text"); }));
        QTRY_COMPARE(caught, QStringLiteral("other: no text"));
        QVERIFY(reports.reports().isEmpty());
        // Emptied so that the wait below is for the next outcome and does not end at once on the
        // previous one.
        caught.clear();
        {
            // The lock must last until the write has been tried, so the wait for the outcome
            // stands inside the block. Releasing it right after the call could let the queued
            // write succeed.
            WriteLockHolder lock(m_env->databaseFile());
            QVERIFY(lock.ok());
            failing(storage.cacheStringOffThread(key, [] { return QByteArray("locked out"); }));
            QTRY_VERIFY(!caught.isEmpty());
        }
        QVERIFY2(caught.startsWith(QStringLiteral("storage: ")), qPrintable(caught));
        QCOMPARE(reports.countWithReason(QStringLiteral("Storage Error - StorageService.cacheString")), 1);
        QCOMPARE(reports.reports().first().extras.value(QStringLiteral("cache_key")).toString(), key);
        // Neither failure has touched the entry: the text that was never made and the one that
        // could not be written both leave the earlier value in place.
        QCOMPARE(storage.getCachedString(key), std::optional<QString>(QStringLiteral("written after it")));
    }

    // A store that goes while an entry is still on its way waits for it: the entry is in the file,
    // and the task that ends afterwards touches nothing of the store.
    void aStoreThatGoesFirstLetsItsQueuedEntryLand() {
        // The store is destroyed while its entry may still be waiting, and the task ends only
        // after that. The flag is declared outside the block because it is set when the store is
        // already gone.
        const QString key = QStringLiteral("player_stats_76561198000000002");
        bool ended = false;
        {
            StorageService storage;
            storage.init();
            // This lambda is a temporary that dies with the statement, long before the coroutine
            // resumes. It therefore captures nothing and gets the task and the flag's address as
            // parameters, which the coroutine keeps for itself.
            [](QCoro::Task<void> task, bool* e) -> QCoro::Task<void> {
                co_await std::move(task);
                *e = true;
            }(storage.cacheStringOffThread(key, [] { return QByteArray("kept"); }), &ended);
        }
        // The task needs this thread's events to end, and none have run up to here, so it is the
        // wait that lets it finish.
        QTRY_VERIFY(ended);
        QCOMPARE(readRawValue(m_env->databaseFile(), QStringLiteral("cache_box"), key), QStringLiteral("\"kept\""));
    }

    // Follows the calibration record through absent, stored and removed, then checks the coach
    // track with an empty and a non-empty text.
    void calibrationRecordAndCoachTrack() {
        StorageService storage;
        storage.init();
        QCOMPARE(storage.readCalibrationLastResult(), std::nullopt);
        const Json record = jr::parseJsonText(R"({"usable":true,"uses_gpu":false,"stored_at_ms":1700000000000})");
        storage.writeCalibrationLastResult(record);
        QCOMPARE(text(storage.readCalibrationLastResult()), jr::toJsonText(record));
        // Writing no record removes the key itself, so the box is empty again and does not keep a
        // null.
        storage.writeCalibrationLastResult(std::nullopt);
        QCOMPARE(storage.coachUpdaterBox().keys(), QStringList{});

        // An empty track that was stored is returned as it is; "production" is the answer for a
        // missing or wrongly typed value, not for an empty one.
        storage.updateSettingsBox().put(QStringLiteral("coach_binary_track"), Json(""));
        QCOMPARE(storage.getCoachBinaryTrack(), QString(""));
        storage.updateSettingsBox().put(QStringLiteral("coach_binary_track"), Json("staging"));
        QCOMPARE(storage.getCoachBinaryTrack(), QStringLiteral("staging"));
    }

private:
    // The data folder of the running row. It is set in init and released in cleanup, so it
    // outlives every store that a test function creates as a local.
    std::unique_ptr<TempAppSupport> m_env;
};

VEXARIN_TEST(StorageServiceTest)
#include "tst_storage_service.moc"
