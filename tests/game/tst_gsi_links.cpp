// Links in the game folder: the token migration before a spawn, and a direct write of the GSI file,
// never change a file outside the Dota 2 folder, whichever level of the cfg path is the link.
#include "game_test_env.h"
#include "test_registry.h"

#include "core/services/gsi/gsi_constants.h"
#include "core/utils/console_log.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace gametest;

namespace {
const QString kToken = QStringLiteral("LinkTestToken_0123456789-abcdefXYZ");
// A GSI file of another installation: its token differs, so the migration wants to rewrite it.
QByteArray foreignCfg() { return GsiConstants::configText(QString(24, QLatin1Char('f')), 19151).toUtf8(); }

QStringList entriesOf(const QString& dir) {
    QDir d(dir);
    return d.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System | QDir::Hidden, QDir::Name);
}

// Lays out one case: the game folder, a folder outside it holding what a link leads to, and the
// file (if any) out there that must stay as it is. Returns the outside file's path.
QString plant(const QString& kind, const QString& game, const QString& outside) {
    const QString cfg = game + QStringLiteral("/game/dota/cfg");
    const QString gsiDir = cfg + QStringLiteral("/gamestate_integration");
    const QString file = GsiService::configFileIn(game);
    if (kind == QLatin1String("folder link")) {
        // gamestate_integration -> outside/, where a cfg of the same name already sits.
        writeFile(outside + QLatin1Char('/') + QLatin1String(GsiConstants::fileName), foreignCfg());
        QDir().mkpath(cfg);
        QFile::link(outside, gsiDir);
        return outside + QLatin1Char('/') + QLatin1String(GsiConstants::fileName);
    }
    if (kind == QLatin1String("cfg link")) {
        // cfg -> outside/, which holds gamestate_integration/ and its cfg.
        const QString victim = outside + QStringLiteral("/gamestate_integration/") + QLatin1String(GsiConstants::fileName);
        writeFile(victim, foreignCfg());
        QDir().mkpath(game + QStringLiteral("/game/dota"));
        QFile::link(outside, cfg);
        return victim;
    }
    if (kind == QLatin1String("file link")) {
        // The cfg itself is a link to a file outside.
        const QString victim = outside + QStringLiteral("/victim.cfg");
        writeFile(victim, foreignCfg());
        QDir().mkpath(gsiDir);
        QFile::link(victim, file);
        return victim;
    }
    // "planted temp link": a real cfg inside, and its temporary name linked to a file outside.
    const QString victim = outside + QStringLiteral("/victim.txt");
    writeFile(victim, "victim");
    writeFile(file, foreignCfg());
    QFile::link(victim, file + QStringLiteral(".vexarin-tmp"));
    return victim;
}
}  // namespace

class GsiLinksTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { openStorageOnce(); }

    void migrationNeverWritesOutsideTheGameFolder_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("migrated");
        QTest::newRow("folder link") << QStringLiteral("folder link") << false;
        QTest::newRow("cfg link") << QStringLiteral("cfg link") << false;
        QTest::newRow("file link") << QStringLiteral("file link") << false;
        QTest::newRow("planted temp link") << QStringLiteral("planted temp link") << true;
    }
    void migrationNeverWritesOutsideTheGameFolder() {
        QFETCH(QString, kind);
        QFETCH(bool, migrated);
        FakeHome home;
        const QString game = FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta")));
        const QString outside = home.at(QStringLiteral("outside"));
        QDir().mkpath(outside);
        const QString victim = plant(kind, game, outside);
        const QByteArray victimBefore = readFile(victim);
        const QStringList outsideBefore = entriesOf(outside);
        const QString file = GsiService::configFileIn(game);
        StorageService::instance().markGsiConfigured(file, game);
        QVERIFY(StorageService::instance().isGsiConfigured());

        GsiService gsi(std::make_shared<MemoryTokenStore>(kToken), [] { return notRunning(); });
        const std::optional<QString> token = QCoro::waitFor(gsi.migrateAuthToken(19155));

        QCOMPARE(readFile(victim), victimBefore);
        QCOMPARE(entriesOf(outside), outsideBefore);
        if (migrated) {
            QCOMPARE(token, std::optional<QString>(kToken));
            QCOMPARE(readFile(file), GsiConstants::configText(kToken, 19155).toUtf8());
            QVERIFY(!QFileInfo(file).isSymLink());
        } else {
            QCOMPARE(token, std::nullopt);
        }
    }

    void aLinkThatStaysInsideTheGameFolderIsFollowed() {
        // Moving the cfg folder within the game folder and linking it back is the player's own
        // business: the file there is still migrated.
        FakeHome home;
        const QString game = FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta")));
        const QString moved = game + QStringLiteral("/game/dota/cfg/gsi_moved");
        writeFile(moved + QLatin1Char('/') + QLatin1String(GsiConstants::fileName), foreignCfg());
        QVERIFY(QFile::link(moved, game + QStringLiteral("/game/dota/cfg/gamestate_integration")));
        const QString file = GsiService::configFileIn(game);
        StorageService::instance().markGsiConfigured(file, game);
        GsiService gsi(std::make_shared<MemoryTokenStore>(kToken), [] { return notRunning(); });
        QCOMPARE(QCoro::waitFor(gsi.migrateAuthToken(19155)), std::optional<QString>(kToken));
        QCOMPARE(readFile(moved + QLatin1Char('/') + QLatin1String(GsiConstants::fileName)),
                 GsiConstants::configText(kToken, 19155).toUtf8());
    }

    void aStoredPathOutsideTheStoredGameFolderIsNotMigrated() {
        // The stored file must be the stored folder's own: a second game tree elsewhere is not.
        FakeHome home;
        const QString game = FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta")));
        const QString other = FakeHome::gameFolder(home.at(QStringLiteral("other/dota 2 beta")));
        const QString otherFile = GsiService::configFileIn(other);
        writeFile(otherFile, foreignCfg());
        StorageService::instance().markGsiConfigured(otherFile, game);
        ConsoleCapture log;
        GsiService gsi(std::make_shared<MemoryTokenStore>(kToken), [] { return notRunning(); });
        QCOMPARE(QCoro::waitFor(gsi.migrateAuthToken(19155)), std::nullopt);
        QCOMPARE(readFile(otherFile), foreignCfg());
        QVERIFY(log.contains(QStringLiteral("[GSI] auth migration skipped: the stored cfg path is not a GSI file")));
    }

    void directWritesThroughALinkOutAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder link") << QStringLiteral("folder link");
        QTest::newRow("cfg link") << QStringLiteral("cfg link");
    }
    void directWritesThroughALinkOutAreRefused() {
        QFETCH(QString, kind);
        FakeHome home;
        const QString game = FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta")));
        const QString outside = home.at(QStringLiteral("outside"));
        QDir().mkpath(outside);
        const QString victim = plant(kind, game, outside);
        const QStringList outsideBefore = entriesOf(outside);
        QString error;
        try {
            GsiService::writeConfigAtomically(GsiService::configFileIn(game), GsiConstants::configText(kToken, 19151));
        } catch (const GsiWriteError& e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.startsWith(QStringLiteral("the cfg folder leads outside the Dota 2 folder: ")), qPrintable(error));
        QCOMPARE(readFile(victim), foreignCfg());
        QCOMPARE(entriesOf(outside), outsideBefore);
        // The setup's own write says the same to the player.
        GsiService gsi(std::make_shared<MemoryTokenStore>(kToken), [] { return notRunning(); });
        const GsiResult r = gsi.createGsiConfig(game);
        QVERIFY(!r.success);
        QVERIFY2(r.errorMessage->contains(QStringLiteral("the cfg folder leads outside the Dota 2 folder")), qPrintable(*r.errorMessage));
        QCOMPARE(readFile(victim), foreignCfg());
    }

    void aPathThatIsNotAGsiFileIsNeverWritten() {
        FakeHome home;
        const QString other = home.at(QStringLiteral("notes.cfg"));
        writeFile(other, "keep me");
        QString error;
        try {
            GsiService::writeConfigAtomically(other, QStringLiteral("x"));
        } catch (const GsiWriteError& e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.startsWith(QStringLiteral("not a GSI file path: ")), qPrintable(error));
        QCOMPARE(readFile(other), QByteArray("keep me"));
    }
};
VEXARIN_TEST(GsiLinksTest)
#include "tst_gsi_links.moc"
