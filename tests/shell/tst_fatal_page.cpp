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
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {
enum class FolderCase { fileInPlace, parentIsFile, otherUser, diskFull, unknown };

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
};
VEXARIN_TEST(FatalPageTest)
#include "tst_fatal_page.moc"
