// A data folder that cannot be used is described as it is: a file in its place, a parent that is
// a file, a folder of another user; only a folder that is missing and cannot be made "could not be
// created".
#include "storage_fixture.h"
#include "test_registry.h"

#include "core/services/storage/storage_directory.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/console_log.h"

#include <QFile>
#include <QTest>

#include <unistd.h>

class StorageDirectoryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { setConsoleEcho(false); }

    void namesWhatFails_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("said");
        QTest::newRow("a file in its place") << "file" << "use the directory (a file is in its place) failed for";
        QTest::newRow("its parent is a file") << "parent-file" << "is a file, not a directory) failed for";
        QTest::newRow("another user's folder") << "foreign" << "make the directory private (it belongs to user 65534) failed for";
    }
    void namesWhatFails() {
        QFETCH(QString, setup);
        QFETCH(QString, said);
        TempAppSupport home;
        QString dir = home.appSupport();
        if (setup == QLatin1String("file")) {
            QFile f(dir);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (setup == QLatin1String("parent-file")) {
            QFile f(dir);
            QVERIFY(f.open(QIODevice::WriteOnly));
            dir += QStringLiteral("/inner");
        } else {
            if (::geteuid() != 0) QSKIP("giving a folder to another user needs root");
            QVERIFY(home.ensure());
            QCOMPARE(::chown(QFile::encodeName(dir).constData(), 65534, 65534), 0);
        }
        const QString text = StorageDirectory::problemWith(dir).message();
        QVERIFY2(text.contains(said), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("create directory")), qPrintable(text));
        if (setup != QLatin1String("file")) return;  // root may still take another user's folder
        // The service says the same when it starts on that folder.
        StorageService storage;
        try {
            storage.init();
            QFAIL("the store opened on an unusable folder");
        } catch (const StorageFileError& e) {
            QVERIFY2(e.message().contains(said), qPrintable(e.message()));
        }
    }
};

VEXARIN_TEST(StorageDirectoryTest)
#include "tst_storage_directory.moc"
