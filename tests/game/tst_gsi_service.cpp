// The GSI file service on fake HOME trees: Steam roots and libraries, the installation check, the
// exact file text, the token rules, the migration before a spawn, the harness gate and atomic writes.
#include "game_test_env.h"
#include "test_registry.h"

#include "core/services/coach/coach_ports.h"
#include "core/services/gsi/gsi_constants.h"
#include "core/utils/console_log.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace gametest;

namespace {
// Runs the GSI service against small file trees laid out under a temporary HOME and checks what
// ends up on disk, in the returned result and in the console log. Tests that need a stored
// installation plant a file and name it through markGsiConfigured, then let migrateAuthToken or
// autoSetupGsi act on it. The storage singleton and the CoachPorts values outlive a single test,
// so marks are set again where they matter and the ports are reset before each one. The last test
// leaves this process and runs a helper program, because detection is refused under the harness.
const QString kGoldenToken = QStringLiteral("GoldenToken_0123456789-abcdefXYZ");

// Returns the concrete type rather than the interface, so that a test can keep its own handle and
// look at the write counter after the service has used the store.
std::shared_ptr<MemoryTokenStore> storeWith(std::optional<QString> token) { return std::make_shared<MemoryTokenStore>(std::move(token)); }

// The running check is fixed here, so the outcome doesn't depend on whether a real game is open on
// the machine. The service is built straight into the caller's variable and needs no move.
GsiService serviceWith(std::shared_ptr<GsiAuthTokenStore> store, bool gameRunning = false) {
    return GsiService(std::move(store), gameRunning ? GsiService::RunningCheck(&running) : GsiService::RunningCheck(&notRunning));
}

// Tells whether a file was replaced: a write that renames a temporary file over the old one leaves
// a new inode, even when the bytes are the same. Gives 0 if stat fails, so compare it only for
// files known to exist.
ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}
}  // namespace

// Tests that search or write make a FakeHome first, since the service finds Steam through HOME and
// the harness accepts writes only below the temporary directory, where the fake tree lies.
class GsiServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The storage stays open for the whole run, so what one test marks as configured is still
    // there in the next one.
    void initTestCase() { openStorageOnce(); }
    // Qt Test calls this before each test and each data row. Without the reset, the port 19157 set
    // by the port change test would leak into later tests that let the service pick the port.
    void init() {
        CoachPorts::resetToDefaults();
        // Only written into config text here (nothing listens), so the golden files keep the
        // product's own port.
        CoachPorts::gsi = CoachPorts::defaultGsi;
    }

    // The golden file pins the text byte for byte, including spacing and the final line break. Its
    // token has 32 characters and uses all the kinds the rule allows: letters, digits, underscore
    // and hyphen.
    void configTextMatchesTheGoldenFile() {
        const QByteArray golden = readFile(QStringLiteral(VEXARIN_FIXTURES_DIR "/gsi/gamestate_integration_vexarin_19151.cfg"));
        // readFile gives empty bytes for a file it can't open, so this tells a missing fixture
        // from a changed text.
        QVERIFY(!golden.isEmpty());
        QCOMPARE(GsiConstants::configText(kGoldenToken, 19151).toUtf8(), golden);
    }

    // The two lengths sit just outside the allowed 16 to 128. The plus and quote rows have 17
    // characters, so it is the character alone that rules them out; a quote would also end the
    // quoted value in the file early.
    void configTextRefusesTokensOutsideTheRule_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("15 characters") << QStringLiteral("abcdefghijklmno");
        QTest::newRow("129 characters") << QString(129, QLatin1Char('a'));
        QTest::newRow("plus sign") << QStringLiteral("abcdefghijklmno+p");
        QTest::newRow("quote") << QStringLiteral("abcdefghijklmnop\"");
        QTest::newRow("empty") << QString();
    }
    void configTextRefusesTokensOutsideTheRule() {
        QFETCH(QString, token);
        // Stays empty when nothing is thrown, so a token that slips through fails the comparison
        // below without a separate check.
        QString message;
        try {
            GsiConstants::configText(token, 19151);
        } catch (const std::invalid_argument& e) {
            message = QString::fromUtf8(e.what());
        }
        QCOMPARE(message, QStringLiteral("GSI auth token must be 16-128 chars of [A-Za-z0-9_-]"));
    }

    // Three outcomes must stay apart: a token, an auth block whose token is empty (an empty
    // string), and no auth block at all (nullopt).
    void tokenIsReadFromTheFirstAuthBlock() {
        QCOMPARE(GsiConstants::tokenIn(GsiConstants::configText(kGoldenToken, 1)), std::optional<QString>(kGoldenToken));
        QCOMPARE(GsiConstants::tokenIn(QStringLiteral("\"auth\" { \"token\" \"\" }")), std::optional<QString>(QString()));
        QCOMPARE(GsiConstants::tokenIn(QStringLiteral("\"uri\" \"http://localhost:19151/\"")), std::nullopt);
    }

    // Only .local/share/Steam exists in this HOME, so the lookup has to pass over the .steam/steam
    // root that other tests use.
    void secondSteamRootIsUsedWhenTheFirstIsMissing() {
        FakeHome home;
        const QString root = home.at(QStringLiteral(".local/share/Steam"));
        const QString extra = home.at(QStringLiteral("games/lib2"));
        QDir().mkpath(extra);
        // The root itself, a library that exists, one that does not.
        home.writeVdf(root, {root, extra, home.at(QStringLiteral("gone/lib3"))});
        QCOMPARE(GsiService::steamRoot(), std::optional<QString>(root));
        // The root comes first in its own right and again as the first entry of its list, because
        // duplicates are kept. The listed folder gone/lib3 was never made and is dropped, which
        // leaves three entries.
        QCOMPARE(GsiService::steamLibraries(), (QStringList{root, root, extra}));
    }

    // The root is searched first and does hold a game folder, so this fails if the search settles
    // for the folder's name instead of asking for the binary inside it.
    void firstLibraryHoldingTheGameBinaryIsChosen() {
        FakeHome home;
        const QString root = home.at(QStringLiteral(".steam/steam"));
        const QString second = home.at(QStringLiteral("ssd/SteamLibrary"));
        home.writeVdf(root, {root, second});
        home.addGame(root, false);  // a folder without the Linux binary is not an installation
        const QString game = home.addGame(second);
        QVERIFY(!GsiService::validateDotaInstallation(root + QStringLiteral("/steamapps/common/dota 2 beta")));
        QCOMPARE(GsiService::searchDotaInstallation(), std::optional<QString>(game));
    }

    // No libraryfolders.vdf is written here, so the game can only be found by looking in the Steam
    // folder itself.
    void fallbackFolderIsFoundWithoutLibraries() {
        FakeHome home;
        const QString game = home.addGame(home.at(QStringLiteral(".steam/debian-installation")));
        QCOMPARE(GsiService::searchDotaInstallation(), std::optional<QString>(game));
    }

    // A list that can't be used must not lose the root, which is still worth searching. The third
    // kind creates nothing beyond steamapps.
    void badLibraryListsGiveOnlyTheRoot_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("not readable (a folder)") << 0;
        QTest::newRow("malformed") << 1;
        QTest::newRow("missing") << 2;
    }
    void badLibraryListsGiveOnlyTheRoot() {
        QFETCH(int, kind);
        FakeHome home;
        const QString root = home.at(QStringLiteral(".steam/steam"));
        const QString vdf = root + QStringLiteral("/steamapps/libraryfolders.vdf");
        QDir().mkpath(root + QStringLiteral("/steamapps"));
        if (kind == 0) QDir().mkpath(vdf);
        // The first path is never closed on its line and names a folder that exists, so a reader
        // that accepted the broken value up to the line's end would return a second library and
        // fail the comparison.
        if (kind == 1) writeFile(vdf, "\"path\" \"" + home.path().toUtf8() + "\n{{{ \"path\"");
        QCOMPARE(GsiService::steamLibraries(), QStringList{root});
        QCOMPARE(GsiService::searchDotaInstallation(), std::nullopt);
    }

    // An empty HOME is a normal state on a machine without Steam, so it gives empty results and no
    // error. An empty path must not pass as an installation either.
    void noSteamRootGivesNothing() {
        FakeHome home;
        QCOMPARE(GsiService::steamRoot(), std::nullopt);
        QVERIFY(GsiService::steamLibraries().isEmpty());
        QVERIFY(!GsiService::validateDotaInstallation(QString()));
    }

    // createGsiConfig takes no port, so the match with the golden file also shows that it uses the
    // one in CoachPorts::gsi, which init set to the default.
    void writtenFileEqualsTheGoldenAndIsPrivate() {
        FakeHome home;
        const QString game = FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta")));
        GsiService gsi = serviceWith(storeWith(kGoldenToken));
        const GsiResult r = gsi.createGsiConfig(game);
        QVERIFY2(r.success, qPrintable(r.errorMessage.value_or(QString())));
        // Spelled out in full instead of asking configFileIn, so that a change to the folder or
        // file name in the service shows up here.
        const QString file = game + QStringLiteral("/game/dota/cfg/gamestate_integration/gamestate_integration_vexarin.cfg");
        QCOMPARE(r.configPath, std::optional<QString>(file));
        QCOMPARE(r.dotaPath, std::optional<QString>(game));
        const QByteArray written = readFile(file);
        QCOMPARE(written, readFile(QStringLiteral(VEXARIN_FIXTURES_DIR "/gsi/gamestate_integration_vexarin_19151.cfg")));
        QVERIFY(written.contains("http://localhost:19151/"));
        QVERIFY(written.endsWith("}\n"));
        // Other users must not read the token in the file. This looks at the group and other bits
        // for reading and writing; the stat below pins the whole mode to 0600, so a stray execute
        // bit fails too.
        QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFileDevice::Permissions());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".vexarin-tmp")));
    }

    // The first row is one character too short. The second has 20 characters, a good length, and
    // is refused for its plus sign. The third is a store that holds nothing yet.
    void badStoredTokensAreReplaced_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("15 characters") << std::optional<QString>(QStringLiteral("abcdefghijklmno"));
        QTest::newRow("plus sign") << std::optional<QString>(QStringLiteral("abcdefghijklmnopq+rs"));
        QTest::newRow("none") << std::optional<QString>();
    }
    void badStoredTokensAreReplaced() {
        QFETCH(std::optional<QString>, stored);
        // The test keeps this handle while the service shares the same store, which is how the
        // saved token and the number of writes can be read afterwards.
        auto store = storeWith(stored);
        GsiService gsi = serviceWith(store);
        const std::optional<QString> token = gsi.ensureAuthToken();
        QVERIFY(token);
        QCOMPARE(token->size(), 43);
        QVERIFY(GsiConstants::isValidToken(*token));
        QCOMPARE(store->read(), token);
        // Once stored, the same token comes back.
        QCOMPARE(gsi.ensureAuthToken(), token);
        // One write for two calls: the second call found a valid token in the store and left it
        // alone. More writes would mean that a good token was replaced.
        QCOMPARE(store->writes, 1);
    }

    // This store reads as empty and refuses writes, so a new token could not be remembered.
    // Keeping the one already in the file means that the game and the app still agree on it.
    void unavailableStoreKeepsTheFileToken() {
        FakeHome home;
        const QString file = GsiService::configFileIn(FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta"))));
        writeFile(file, GsiConstants::configText(kGoldenToken, 19151).toUtf8());
        GsiService gsi = serviceWith(std::make_shared<MemoryTokenStore>(std::nullopt, false));
        ConsoleCapture log;
        QCOMPARE(gsi.tokenForConfig(file), kGoldenToken);
        QVERIFY(log.contains(QStringLiteral("[GSI] token store unavailable; keeping the cfg token")));
        // Without a file the run's own token is used, the same each time.
        const QString runToken = gsi.tokenForConfig(home.at(QStringLiteral("none.cfg")));
        QCOMPARE(runToken.size(), 43);
        QCOMPARE(gsi.tokenForConfig(home.at(QStringLiteral("none.cfg"))), runToken);
    }

    // Everything else here asks for a migration: the path is right, the game is not running and
    // the file's valid token differs from the stored one. Only the size stands in the way.
    void migrationLeavesAnOversizeFileAlone() {
        FakeHome home;
        const QString game = FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta")));
        const QString file = GsiService::configFileIn(game);
        QByteArray big = GsiConstants::configText(QString(20, QLatin1Char('x')), 19000).toUtf8();
        // Pads with spaces to 65537 bytes, one more than 64 KiB, so the configuration at the start
        // stays well formed and complete.
        big += QByteArray(65537 - big.size(), ' ');
        writeFile(file, big);
        StorageService::instance().markGsiConfigured(file, game);
        GsiService gsi = serviceWith(storeWith(kGoldenToken));
        QCOMPARE(QCoro::waitFor(gsi.migrateAuthToken(19151)), std::nullopt);
        QCOMPARE(readFile(file), big);
    }

    // A matching token is enough for the migration, even though the file names port 19000 and the
    // spawn asks for 19151. The running game doesn't matter either, as nothing has to be written,
    // so the token is returned and not nullopt.
    void migrationDoesNotWriteWhenTheFileHasTheToken() {
        FakeHome home;
        const QString game = FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta")));
        const QString file = GsiService::configFileIn(game);
        writeFile(file, GsiConstants::configText(kGoldenToken, 19000).toUtf8());
        StorageService::instance().markGsiConfigured(file, game);
        const ino_t before = inodeOf(file);
        GsiService gsi = serviceWith(storeWith(kGoldenToken), true);
        QCOMPARE(QCoro::waitFor(gsi.migrateAuthToken(19151)), std::optional<QString>(kGoldenToken));
        QCOMPARE(inodeOf(file), before);
        QVERIFY(readFile(file).contains("localhost:19000/"));
    }

    // The file has no auth block, so a rewrite is due but is put off while the game runs. The
    // result is nullopt rather than the stored token, because the file on disk doesn't carry that
    // token.
    void migrationWaitsWhileTheGameRuns() {
        FakeHome home;
        const QString game = FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta")));
        const QString file = GsiService::configFileIn(game);
        const QByteArray old = "\"Dota 2 Integration Configuration\"\n{\n    \"uri\" \"http://localhost:19151/\"\n}\n";
        writeFile(file, old);
        StorageService::instance().markGsiConfigured(file, game);
        ConsoleCapture log;
        GsiService gsi = serviceWith(storeWith(kGoldenToken), true);
        QCOMPARE(QCoro::waitFor(gsi.migrateAuthToken(19151)), std::nullopt);
        QCOMPARE(readFile(file), old);
        QVERIFY(log.contains(QStringLiteral("[GSI] cfg lacks this install token; Dota is running, so the rewrite waits for the next launch")));
    }

    // The port comes from the argument, not from CoachPorts: the file starts with port 19151 and a
    // foreign token, and both are replaced in one write, giving 19155 and this store's token.
    void migrationRewritesForTheSpawnPort() {
        FakeHome home;
        const QString game = FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta")));
        const QString file = GsiService::configFileIn(game);
        writeFile(file, GsiConstants::configText(QString(20, QLatin1Char('o')), 19151).toUtf8());
        StorageService::instance().markGsiConfigured(file, game);
        ConsoleCapture log;
        GsiService gsi = serviceWith(storeWith(kGoldenToken));
        QCOMPARE(QCoro::waitFor(gsi.migrateAuthToken(19155)), std::optional<QString>(kGoldenToken));
        QCOMPARE(readFile(file), GsiConstants::configText(kGoldenToken, 19155).toUtf8());
        QVERIFY(log.contains(QStringLiteral("[GSI] cfg migrated to an authenticated GSI block")));
    }

    // The file lies inside the stored folder, so being inside is not enough: the path must also be
    // that of a GSI file. This keeps a wrong storage entry from overwriting an unrelated file.
    void migrationRefusesAStoredPathThatIsNotAGsiFile() {
        FakeHome home;
        const QString other = home.at(QStringLiteral("notes.txt"));
        writeFile(other, "keep me");
        StorageService::instance().markGsiConfigured(other, home.path());
        GsiService gsi = serviceWith(storeWith(kGoldenToken));
        QCOMPARE(QCoro::waitFor(gsi.migrateAuthToken(19151)), std::nullopt);
        QCOMPARE(readFile(other), QByteArray("keep me"));
    }

    // The harness allows writes by location, judged after the path is normalised. With /tmp as the
    // temporary directory, /tmp/../var/lib/vexarin-no-such starts with the right prefix but means
    // /var/lib/vexarin-no-such, so it is refused.
    void harnessRefusesDetectionAndWritesOutsideTheTempDir() {
        FakeHome home;
        home.addGame(home.at(QStringLiteral(".steam/steam")));
        GsiService gsi = serviceWith(storeWith(kGoldenToken));
        // Shows that the tree does hold a game that can be found, so the nullopt on the next line
        // comes from the harness gate and not from an empty HOME.
        QVERIFY(GsiService::searchDotaInstallation());
        QCOMPARE(gsi.detectDotaInstallation(), std::nullopt);
        const GsiResult r = gsi.createGsiConfig(QStringLiteral("/var/lib/vexarin-no-such-dota"));
        QVERIFY(!r.success);
        // createGsiConfig reports the refusal in its result, while writeConfigAtomically, called
        // directly below, throws GsiWriteError. Callers of the two have to handle failure
        // differently.
        QCOMPARE(r.errorMessage, std::optional<QString>(QStringLiteral("GSI config write refused under the test harness.")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/var/lib/vexarin-no-such-dota")));
        QString error;
        try {
            GsiService::writeConfigAtomically(QStringLiteral("/var/lib/vexarin-no-such.cfg"), QStringLiteral("x"));
        } catch (const GsiWriteError& e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY(error.startsWith(QStringLiteral("GSI cfg write refused under the test harness")));
        // A path that only looks inside the temporary directory is judged in normal form.
        QVERIFY(!gsi.createGsiConfig(QDir::tempPath() + QStringLiteral("/../var/lib/vexarin-no-such")).success);
    }

    void cfgFolderLinkedOutsideTheGameFolderIsRefused() {
        FakeHome home;
        const QString game = FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta")));
        const QString elsewhere = home.at(QStringLiteral("elsewhere"));
        QDir().mkpath(elsewhere);
        // gameFolder makes game/dota but not cfg, so the name is free for the link.
        QVERIFY(QFile::link(elsewhere, game + QStringLiteral("/game/dota/cfg")));
        GsiService gsi = serviceWith(storeWith(kGoldenToken));
        const GsiResult r = gsi.createGsiConfig(game);
        QVERIFY(!r.success);
        QVERIFY(r.errorMessage->startsWith(QStringLiteral("Error creating GSI config: ")));
        // Must be empty, not merely lack the cfg: the refusal has to come before
        // gamestate_integration or a temporary file is created through the link.
        QVERIFY(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    // The old content must survive a write that breaks off. SIGXFSZ is ignored because its default
    // action ends the process; once ignored, the write beyond the limit returns an error that the
    // service can report.
    void failedWriteKeepsTheOldFileAndNoTemporary() {
        FakeHome home;
        const QString file = GsiService::configFileIn(FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta"))));
        writeFile(file, "old");
        // A file-size limit makes the write itself fail part-way.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous {};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit small = previous;
        // The text is longer than 64 bytes, so it can't be written whole. Only the soft limit is
        // lowered, since a process without privileges could not raise the hard one again. It is
        // restored before the checks, because a failed check returns at once and would leave the
        // limit on the rest of the run.
        small.rlim_cur = 64;
        ::setrlimit(RLIMIT_FSIZE, &small);
        QString error;
        try {
            GsiService::writeConfigAtomically(file, GsiConstants::configText(kGoldenToken, 19151));
        } catch (const GsiWriteError& e) {
            error = QString::fromUtf8(e.what());
        }
        ::setrlimit(RLIMIT_FSIZE, &previous);
        // The prefix proves that the failure came from the write step and not from an earlier
        // refusal of the path.
        QVERIFY2(error.startsWith(QStringLiteral("write ")), qPrintable(error));
        QCOMPARE(readFile(file), QByteArray("old"));
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".vexarin-tmp")));
    }

    // If the temporary name were opened through the link, the text would land in victim.txt, and
    // the rename would leave a link in place of the cfg. Checking both files covers both effects.
    void plantedTemporaryLinkIsNotFollowed() {
        FakeHome home;
        const QString file = GsiService::configFileIn(FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta"))));
        writeFile(file, "old");
        const QString victim = home.at(QStringLiteral("victim.txt"));
        writeFile(victim, "victim");
        QVERIFY(QFile::link(victim, file + QStringLiteral(".vexarin-tmp")));
        GsiService::writeConfigAtomically(file, QStringLiteral("new"));
        QCOMPARE(readFile(victim), QByteArray("victim"));
        QCOMPARE(readFile(file), QByteArray("new"));
    }

    void portChangeRewritesInTheStoredFolderWhenDetectionFindsNothing() {
        // A folder chosen by hand is not found by detection (here: refused by the harness); the file
        // must still follow the coach's new GSI port.
        FakeHome home;
        // Lies outside the Steam folders of this HOME, so the stored mark is what leads the
        // service to it.
        const QString game = FakeHome::gameFolder(home.at(QStringLiteral("picked/dota 2 beta")));
        const QString file = GsiService::configFileIn(game);
        writeFile(file, GsiConstants::configText(kGoldenToken, 19151).toUtf8());
        StorageService::instance().markGsiConfigured(file, game);
        // Set after the file was written for 19151, which makes the file out of date. The token is
        // the stored one already, so only the port calls for a rewrite.
        CoachPorts::gsi = 19157;
        ConsoleCapture log;
        GsiService gsi = serviceWith(storeWith(kGoldenToken));
        QCoro::waitFor(gsi.autoSetupGsi());
        QVERIFY(log.contains(QStringLiteral("[GSI] cfg present but targets a different port — rewriting for GSI port 19157...")));
        QVERIFY(log.contains(QStringLiteral("[GSI] ✅ GSI auto setup complete: ") + file));
        QCOMPARE(readFile(file), GsiConstants::configText(kGoldenToken, 19157).toUtf8());
        // Now current: nothing more is written.
        log.clear();
        const ino_t before = inodeOf(file);
        QCoro::waitFor(gsi.autoSetupGsi());
        QVERIFY(log.contains(QStringLiteral("[GSI] Already configured ✅")));
        // The log line alone would not rule out a rewrite with the same text; an unchanged inode
        // does.
        QCOMPARE(inodeOf(file), before);
    }

    // The automatic setup searches on a worker too: this thread turns its loop while the search
    // is held, and the setup ends as it does without one. What the search prints (here: a
    // libraryfolders.vdf that is a folder) reaches the log's sinks on this thread.
    void autoSetupSearchesOnAWorker() {
        FakeHome home;
        const QString game = home.addGame(home.at(QStringLiteral(".steam/steam")));
        // A folder in place of the list makes the search print a warning, which is needed to check
        // the printing thread. The root itself is still searched, so the game is found all the
        // same.
        QVERIFY(QDir().mkpath(home.at(QStringLiteral(".steam/steam/steamapps/libraryfolders.vdf"))));
        // Both stored paths lead nowhere, so the setup can't stop at an existing configuration or
        // fall back on the stored folder and has to search.
        StorageService::instance().markGsiConfigured(home.at(QStringLiteral("missing.cfg")), home.at(QStringLiteral("gone")));
        QList<QThread*> printedOn;
        const int sink = addConsoleSink([&printedOn](const QString& line) {
            if (line.startsWith(QLatin1String("[GSI] libraryfolders.vdf"))) printedOn << QThread::currentThread();
        });
        // A failed check leaves the function early, and the sink refers to the local list, so it
        // has to be removed on that path too. The guard is declared after the list and therefore
        // runs before the list is destroyed.
        const auto unsubscribe = qScopeGuard([sink] { removeConsoleSink(sink); });
        ConsoleCapture log;
        // Overrides the detection that the harness would refuse, and holds it until released. It
        // must outlive the setup task, which works on it.
        HeldGsiService gsi(storeWith(kGoldenToken));
        QCoro::Task<void> setup = gsi.autoSetupGsi();
        // Waits until the search has really begun, so the timer below is tested while the search
        // is held and not before it starts.
        QVERIFY(gsi.begun.tryAcquire(1, 10000));
        bool turned = false;
        // Fires only if this thread gets back to its event loop. A search on this thread would
        // have blocked inside autoSetupGsi until its 5 second limit ran out, and the thread check
        // below would then fail.
        QTimer::singleShot(0, this, [&] { turned = true; });
        QTRY_VERIFY(turned);
        QVERIFY(gsi.ranOn.load() != QThread::currentThread());
        gsi.released.release();
        QCoro::waitFor(std::move(setup));
        QVERIFY2(log.contains(QStringLiteral("[GSI] ✅ GSI auto setup complete: ") + GsiService::configFileIn(game)), qPrintable(log.lines().join('\n')));
        QCOMPARE(StorageService::instance().getDotaInstallPath(), std::optional<QString>(game));
        // One entry, equal to this thread, checks two things at once: the line was delivered once,
        // and it was handed over from the worker instead of being printed there.
        QCOMPARE(printedOn, QList<QThread*>{QThread::currentThread()});
        QVERIFY(log.contains(QStringLiteral("[GSI] libraryfolders.vdf is not a file; its libraries are not read: ")));
    }

    // Points the storage at paths that don't exist, so a mark left by an earlier test can't supply
    // a folder, and the setup has to end with its warning.
    void autoSetupWithNothingFoundReportsIt() {
        FakeHome home;
        StorageService::instance().markGsiConfigured(home.at(QStringLiteral("missing.cfg")), home.at(QStringLiteral("gone")));
        ConsoleCapture log;
        GsiService gsi = serviceWith(storeWith(kGoldenToken));
        QCoro::waitFor(gsi.autoSetupGsi());
        QVERIFY(log.contains(QStringLiteral("[GSI] ⚠ Auto setup failed: Dota 2 installation not found.")));
    }

    // The helper prints its findings as key=value lines, which are compared here. It is a process
    // of its own because the gate must be lifted for it without lifting it for this test run.
    void detectionRunsOutsideTheHarnessInAHelper() {
        FakeHome home;
        const QString game = home.addGame(home.at(QStringLiteral(".local/share/Steam")));
        // A process named "dota2" for the game-running check: a copy of sleep.
        const QString dota2 = home.at(QStringLiteral("bin/dota2"));
        QDir().mkpath(home.at(QStringLiteral("bin")));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), dota2));
        QProcess game2;
        // Sleeps for 30 seconds, longer than the 20 seconds allowed for the helper, so the process
        // is still there whenever the helper looks for it.
        game2.start(dota2, {QStringLiteral("30")});
        QVERIFY(game2.waitForStarted());
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removing the variable opens detection for the helper. HOME is then set to the fake tree,
        // so that the ungated search and the write stay away from a real Steam folder.
        env.remove(QStringLiteral("VEXARIN_TEST_HARNESS"));
        env.insert(QStringLiteral("HOME"), home.path());
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(VEXARIN_BINARY_DIR "/tests/gsi_detect_probe"));
        QVERIFY(probe.waitForFinished(20000));
        game2.kill();
        // Reaps the killed process before the checks, so that none of them can return while it is
        // still running.
        game2.waitForFinished();
        const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY2(lines.contains(QStringLiteral("detected=") + game), qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY(lines.contains(QStringLiteral("running=true")));
        QVERIFY(lines.contains(QStringLiteral("written=") + GsiService::configFileIn(game)));
        // The helper's token is not known here, so the check asks only that the written file has
        // an auth block with a token entry.
        QVERIFY(GsiConstants::tokenIn(QString::fromUtf8(readFile(GsiService::configFileIn(game)))));
    }
};
VEXARIN_TEST(GsiServiceTest)
#include "tst_gsi_service.moc"
