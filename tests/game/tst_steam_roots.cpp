// Where Linux players have Steam: the native roots, Steam as a Flatpak and as a Snap, each with its
// own libraryfolders.vdf; and the folder picker that opens there with hidden folders shown.
#include "game_test_env.h"
#include "test_registry.h"

#include "presentation/screens/gsi_setup/gsi_setup_screen.h"

#include <QFile>
#include <QFileDialog>
#include <QTest>

using namespace gametest;

namespace {
// Builds Steam folders under a FakeHome, one table row at a time, and compares what GsiService
// reports with what was created. Paths in the tables are relative to that home and turned into
// full ones with home.at(). The folders, links and library lists have to be in place before the
// service is asked. The last test applies the same idea to the folder dialog, which should start
// in the Steam root or, with none, in the home itself.
const QString kFlatpak = QStringLiteral(".var/app/com.valvesoftware.Steam/.local/share/Steam");
const QString kSnap = QStringLiteral("snap/steam/common/.local/share/Steam");
} // namespace

class SteamRootsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Which roots exist (relative to HOME, ";"-separated), where the game is (a root, or a library
    // listed in that root's libraryfolders.vdf), and what is found.
    void detectionTable_data() {
        QTest::addColumn<QString>("roots");
        QTest::addColumn<QString>("gameRoot");
        QTest::addColumn<QString>("gameLibrary");
        QTest::addColumn<QString>("firstRoot");
        QTest::newRow("native only") << ".local/share/Steam" << ".local/share/Steam" << "" << ".local/share/Steam";
        QTest::newRow("flatpak only") << kFlatpak << kFlatpak << "" << kFlatpak;
        QTest::newRow("snap only") << kSnap << kSnap << "" << kSnap;
        QTest::newRow("flatpak library on another drive") << kFlatpak << kFlatpak << "mnt/games/FlatpakLibrary" << kFlatpak;
        QTest::newRow("snap library on another drive") << kSnap << kSnap << "mnt/games/SnapLibrary" << kSnap;
        // The first root and the root with the game differ here, so the search has to go on past a
        // root that holds no game.
        QTest::newRow("native root without the game, flatpak with it")
            << QStringLiteral(".steam/steam;") + kFlatpak << kFlatpak << "" << ".steam/steam";
        QTest::newRow("native and snap, game in the snap's library")
            << QStringLiteral(".local/share/Steam;") + kSnap << kSnap << "mnt/games/SnapLibrary" << ".local/share/Steam";
        // Skipping empty parts turns "" into an empty list, so no folder is made, no root is
        // expected and the game stays unset.
        QTest::newRow("nothing") << "" << "" << "" << "";
    }
    void detectionTable() {
        QFETCH(QString, roots);
        QFETCH(QString, gameRoot);
        QFETCH(QString, gameLibrary);
        QFETCH(QString, firstRoot);
        FakeHome home;
        QStringList expectedRoots;
        // The expected list keeps the order of the string, so a row must name its roots in the
        // order steamRoots() reports them.
        for (const QString& rel : roots.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            QDir().mkpath(home.at(rel));
            expectedRoots << home.at(rel);
        }
        std::optional<QString> game;
        if (!gameRoot.isEmpty()) {
            const QString root = home.at(gameRoot);
            if (gameLibrary.isEmpty()) {
                game = home.addGame(root);
            } else {
                const QString library = home.at(gameLibrary);
                // The game is put only in the library, never under the root, so finding it proves
                // that the list in this file was followed.
                home.writeVdf(root, {root, library});
                game = home.addGame(library);
            }
        }
        QCOMPARE(GsiService::steamRoots(), expectedRoots);
        QCOMPARE(GsiService::steamRoot(), firstRoot.isEmpty() ? std::nullopt : std::optional<QString>(home.at(firstRoot)));
        if (!gameLibrary.isEmpty()) QVERIFY(GsiService::steamLibraries().contains(home.at(gameLibrary)));
        QCOMPARE(GsiService::searchDotaInstallation(), game);
    }

    // "~/.steam/steam" linking to "~/.local/share/Steam" is one root, searched once.
    void aLinkedRootIsSearchedOnce() {
        FakeHome home;
        const QString real = home.at(QStringLiteral(".local/share/Steam"));
        QDir().mkpath(real);
        // QFile::link does not create parent folders, so .steam must exist first.
        QDir().mkpath(home.at(QStringLiteral(".steam")));
        QVERIFY(QFile::link(real, home.at(QStringLiteral(".steam/steam"))));
        QDir().mkpath(home.at(kFlatpak));
        // The root is reported under the link's path, not its target's, and .local/share/Steam
        // does not appear a second time.
        QCOMPARE(GsiService::steamRoots(), (QStringList{home.at(QStringLiteral(".steam/steam")), home.at(kFlatpak)}));
        QCOMPARE(GsiService::steamLibraries(), (QStringList{home.at(QStringLiteral(".steam/steam")), home.at(kFlatpak)}));
    }

    void pickerShowsHiddenFoldersAtTheFirstRoot_data() {
        QTest::addColumn<QString>("root");
        QTest::newRow("flatpak") << kFlatpak;
        QTest::newRow("snap") << kSnap;
        QTest::newRow("no steam: home") << "";
    }
    void pickerShowsHiddenFoldersAtTheFirstRoot() {
        QFETCH(QString, root);
        FakeHome home;
        if (!root.isEmpty()) QDir().mkpath(home.at(root));
        // The dialog gets no parent, so the unique_ptr is its sole owner.
        std::unique_ptr<QFileDialog> dialog(GsiSetupScreen::makeFolderDialog(nullptr, QStringLiteral("Select your Dota 2 folder")));
        QVERIFY(dialog->filter().testFlag(QDir::Hidden));
        QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
        // Canonical paths are compared because the home may itself be reached through a symbolic
        // link, which would make equal folders differ as text.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(root.isEmpty() ? home.path() : home.at(root)).canonicalPath());
    }
};

VEXARIN_TEST(SteamRootsTest)
#include "tst_steam_roots.moc"
