// The page a data folder that cannot be opened leaves the player with, from folders made on disk
// the way players end up with them: the cause in a player's words, the path to act on and what to
// do, and the error as the system gave it only behind "Copy details".
#include "test_registry.h"

#include "app/startup/storage_failure_text.h"
#include "core/services/storage/storage_directory.h"
#include "presentation/screens/error/fatal_error_screen.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
enum class FolderCase { fileInPlace, parentIsFile, otherUser, diskFull, unknown };

// The player the start runs as (an unprivileged user every system has), and another user of the
// same machine, who owns folders on the player's way.
constexpr uid_t kPagePlayer = 65534;
constexpr uid_t kFolderOwner = 4242;
const QString kPagePlayerName = QStringLiteral("nobody");

// Runs `program` as the player, with a plain environment; its output and whether it ended with 0.
QPair<QString, bool> runAsPagePlayer(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/"));
    env.insert(QStringLiteral("USER"), kPagePlayerName);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QStringLiteral("/"));
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kPagePlayer) != 0 || ::setuid(kPagePlayer) != 0) ::_exit(97);
    });
    p.start(program, args);
    const bool finished = p.waitForFinished(30000);
    return {QString::fromUtf8(p.readAll()), finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0};
}

// The probe's line "KEY: value".
QString probeLine(const QString& out, const QString& key) {
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(key + QStringLiteral(": "))) return line.mid(key.size() + 2);
    return QStringLiteral("(no %1 in: %2)").arg(key, out);
}

bool makeOwnedFolder(const QString& path, uid_t owner, mode_t mode) {
    return QDir().mkpath(path) && ::chown(QFile::encodeName(path).constData(), owner, owner) == 0 &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QString labelText(const QWidget& page, const char* name) {
    const auto* l = page.findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("(no %1)").arg(QString::fromLatin1(name));
}
} // namespace

Q_DECLARE_METATYPE(FolderCase)

class FatalPageTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Makes the case under `root` and answers the data folder and the error the start would have.
    static bool makeCase(FolderCase c, const QString& root, QString* folder, QString* error, QString* inTheWay) {
        *folder = root + QStringLiteral("/data/Vexarin");
        if (!QDir().mkpath(root + QStringLiteral("/data"))) return false;
        switch (c) {
        case FolderCase::fileInPlace: {
            QFile f(*folder);
            if (!f.open(QIODevice::WriteOnly)) return false;
            *inTheWay = *folder;
            break;
        }
        case FolderCase::parentIsFile: {
            QFile f(root + QStringLiteral("/data/share"));
            if (!f.open(QIODevice::WriteOnly)) return false;
            *folder = root + QStringLiteral("/data/share/Vexarin");
            *inTheWay = f.fileName();
            break;
        }
        case FolderCase::otherUser:
            if (::geteuid() == 0) {
                // As root the folder can be given away, as a copy run once with sudo leaves it.
                if (!QDir().mkpath(*folder) || ::chown(QFile::encodeName(*folder).constData(), 65534, 65534) != 0) return false;
            } else {
                // Not root: a folder of root's stands in for one of another user.
                *folder = QStringLiteral("/usr");
            }
            *inTheWay = *folder;
            break;
        case FolderCase::diskFull:
        case FolderCase::unknown:
            if (!QDir().mkpath(*folder)) return false;
            *inTheWay = *folder;
            break;
        }
        if (c == FolderCase::diskFull) *error = QStringLiteral("database or disk is full Unable to fetch row");
        else if (c == FolderCase::unknown) *error = QStringLiteral("disk I/O error Unable to execute statement");
        else *error = StorageDirectory::problemWith(*folder).message();
        return true;
    }

private Q_SLOTS:
    void pageSaysTheCauseThePathAndWhatToDo_data() {
        QTest::addColumn<FolderCase>("folderCase");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("pathLabel");
        QTest::addColumn<QString>("advice");
        QTest::newRow("data folder is a file")
            << FolderCase::fileInPlace << QStringLiteral("A file is where Vexarin's data folder should be, so the folder can't be made.")
            << QStringLiteral("The file in the way:") << QStringLiteral("Move or rename that file, or delete it if you don't need it. Then start Vexarin again.");
        QTest::newRow("a folder above it is a file")
            << FolderCase::parentIsFile
            << QStringLiteral("A file is where one of the folders above Vexarin's data folder should be, so the folder can't be made.")
            << QStringLiteral("The file in the way:") << QStringLiteral("Move or rename that file, or delete it if you don't need it. Then start Vexarin again.");
        QTest::newRow("folder of another user") << FolderCase::otherUser << QStringLiteral("Vexarin's data folder belongs to another user of this computer")
                                                << QStringLiteral("Data folder:") << QStringLiteral("Give the folder to your account, for example in a terminal: sudo chown -R \"$USER\" \"");
        QTest::newRow("full disk") << FolderCase::diskFull << QStringLiteral("The disk that holds Vexarin's data is full, so Vexarin can't save anything.")
                                   << QStringLiteral("Data folder:")
                                   << QStringLiteral("Free some space on that disk: empty the trash or remove files you don't need. Then start Vexarin again.");
        QTest::newRow("anything else") << FolderCase::unknown << QStringLiteral("Vexarin couldn't open the folder where it keeps its data.")
                                       << QStringLiteral("Data folder:") << QStringLiteral("press Copy details and add them to your report.");
    }
    void pageSaysTheCauseThePathAndWhatToDo() {
        QFETCH(FolderCase, folderCase);
        QFETCH(QString, cause);
        QFETCH(QString, pathLabel);
        QFETCH(QString, advice);
        const QString root = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        QString folder, error, inTheWay;
        QVERIFY(makeCase(folderCase, root, &folder, &error, &inTheWay));
        QVERIFY(!error.isEmpty());

        FatalErrorScreen page(describeStorageFailure(folder, error));
        page.resize(720, 480);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(labelText(page, "fatal-title"), QStringLiteral("Vexarin could not start"));
        QVERIFY2(labelText(page, "fatal-what").startsWith(cause), qPrintable(labelText(page, "fatal-what")));
        QCOMPARE(labelText(page, "fatal-path-label"), pathLabel);
        QCOMPARE(labelText(page, "fatal-path"), inTheWay);
        QVERIFY2(labelText(page, "fatal-advice").contains(advice), qPrintable(labelText(page, "fatal-advice")));
        // The system's own words (errno numbers, SQLite's text) are not on the page.
        for (const QLabel* l : page.findChildren<QLabel*>()) {
            QVERIFY2(!l->text().contains(QLatin1String("errno")) && !l->text().contains(error), qPrintable(l->text()));
            QVERIFY(l->isVisible());
        }
        // Quit takes the keyboard, as the page's way out.
        auto* quit = page.findChild<QPushButton*>(QStringLiteral("fatal-quit"));
        QVERIFY(quit && page.focusWidget() == quit);
        // They are behind "Copy details", with the path, for a report.
        auto* copy = page.findChild<QPushButton*>(QStringLiteral("fatal-copy-details"));
        QVERIFY(copy);
        QCOMPARE(copy->text(), QStringLiteral("Copy details"));
        QApplication::clipboard()->clear();
        QTest::mouseClick(copy, Qt::LeftButton);
        const QString copied = QApplication::clipboard()->text();
        QVERIFY2(copied.contains(error) && copied.contains(inTheWay), qPrintable(copied));
    }

    // Folders on the way to the data folder that the player's own start can't pass or write in, as a
    // start under sudo, or a data folder set inside another user's home, leaves them. The start runs
    // as an unprivileged player (root passes everything), and the page names the folder that is in
    // the way; its command, typed as the page gives it (sudo's part as root), lets the next start
    // make its data folder.
    void foldersOnTheWayGetAdviceThatWorks_data() {
        QTest::addColumn<QString>("closed");      // made, relative to the row's folder, with...
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<QString>("dataFolder");  // relative too
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("pathLabel");
        QTest::addColumn<QString>("command");     // the command the advice gives, %1 the folder in the way
        QTest::newRow("another user's closed folder above") << QStringLiteral("share") << uint(kFolderOwner) << 0700u << QStringLiteral("share/data/Vexarin")
            << QStringLiteral("A folder above Vexarin's data folder belongs to another user of this computer (user 4242) and is closed to you, so Vexarin can't reach its data folder.")
            << QStringLiteral("The folder in the way:") << QStringLiteral("sudo chown -R \"$USER\" \"%1\"");
        QTest::newRow("another user's open folder to hold it") << QStringLiteral("share") << uint(kFolderOwner) << 0755u << QStringLiteral("share/Vexarin")
            << QStringLiteral("Vexarin's data folder isn't there yet, and the folder that would hold it belongs to another user of this computer (user 4242), so Vexarin can't make it.")
            << QStringLiteral("The folder in the way:") << QStringLiteral("sudo chown -R \"$USER\" \"%1\"");
        QTest::newRow("one's own closed folder above") << QStringLiteral("share") << uint(kPagePlayer) << 0000u << QStringLiteral("share/data/Vexarin")
            << QStringLiteral("A folder above Vexarin's data folder is closed to your account, so Vexarin can't reach its data folder.")
            << QStringLiteral("The folder in the way:") << QStringLiteral("chmod u+rwx \"%1\"");
        QTest::newRow("the data folder another user's") << QStringLiteral("share/Vexarin") << uint(kFolderOwner) << 0700u << QStringLiteral("share/Vexarin")
            << QStringLiteral("Vexarin's data folder belongs to another user of this computer (user 4242), so Vexarin can't use it for you.")
            << QStringLiteral("Data folder:") << QStringLiteral("sudo chown -R \"$USER\" \"%1\"");
    }
    void foldersOnTheWayGetAdviceThatWorks() {
        QFETCH(QString, closed);
        QFETCH(uint, owner);
        QFETCH(uint, mode);
        QFETCH(QString, dataFolder);
        QFETCH(QString, cause);
        QFETCH(QString, pathLabel);
        QFETCH(QString, command);
        if (::geteuid() != 0) QSKIP("needs root, to give folders to other users and start as one");
        const QString probe = QStringLiteral(VEXARIN_BINARY_DIR "/tests/storage_failure_probe");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The player's own folder, on a way open to the player.
        QVERIFY(makeOwnedFolder(dir.path(), kPagePlayer, 0755));
        if (closed.contains(QLatin1Char('/'))) QVERIFY(makeOwnedFolder(dir.filePath(QFileInfo(closed).path()), kPagePlayer, 0755));
        const QString inTheWay = dir.filePath(closed);
        QVERIFY(makeOwnedFolder(inTheWay, owner, mode));
        const QString folder = dir.filePath(dataFolder);

        const auto [page, readyAtOnce] = runAsPagePlayer(probe, {folder});
        QVERIFY2(!readyAtOnce, qPrintable(page));
        QCOMPARE(probeLine(page, QStringLiteral("cause")), cause);
        QCOMPARE(probeLine(page, QStringLiteral("path-label")), pathLabel);
        QCOMPARE(probeLine(page, QStringLiteral("path")), inTheWay);
        const QString advice = probeLine(page, QStringLiteral("advice"));
        const QString expected = command.arg(inTheWay);
        QVERIFY2(advice.contains(QStringLiteral("in a terminal: ") + expected + QLatin1Char(';')), qPrintable(advice));

        // The player types the command: sudo's part runs as root, the rest as the player.
        if (expected.startsWith(QLatin1String("sudo "))) {
            QProcess root;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("USER"), kPagePlayerName);  // sudo keeps the shell's own $USER
            root.setProcessEnvironment(env);
            root.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), expected.mid(5)});
            QVERIFY(root.waitForFinished(30000));
            QVERIFY2(root.exitCode() == 0, qPrintable(QString::fromUtf8(root.readAllStandardError())));
        } else {
            const auto [out, ok] = runAsPagePlayer(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), expected});
            QVERIFY2(ok, qPrintable(out));
        }
        const auto [after, ready] = runAsPagePlayer(probe, {folder});
        QVERIFY2(ready && after.trimmed() == QLatin1String("ready"), qPrintable(after));
    }
};
VEXARIN_TEST(FatalPageTest)
#include "tst_fatal_page.moc"
