#include "test_registry.h"

#include "core/utils/lazy_library.h"

#include <QTest>
#include <thread>
#include <vector>

// The archive reader and the animation player are opened through this on first use; a library
// that is missing must come back as an error the caller can show, never as a crash.
class LazyLibraryTest : public QObject {
    Q_OBJECT
private slots:
    void opensAndResolves_data() {
        QTest::addColumn<QByteArray>("soname");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("errorHas");
        QTest::newRow("present") << QByteArray("libz.so.1") << QByteArray("zlibVersion") << true << true << QString();
        QTest::newRow("unknown name") << QByteArray("libz.so.1") << QByteArray("no_such_function") << true << false
                                      << QStringLiteral("libz.so.1 has no no_such_function");
        QTest::newRow("missing library") << QByteArray("libvexarin-missing.so.9") << QByteArray("zlibVersion") << false << false
                                         << QStringLiteral("cannot open libvexarin-missing.so.9");
    }
    void opensAndResolves() {
        QFETCH(QByteArray, soname);
        QFETCH(QByteArray, name);
        QFETCH(bool, opens);
        QFETCH(bool, found);
        QFETCH(QString, errorHas);
        LazyLibrary library(soname.constData());
        QCOMPARE(library.load(), opens);
        const char* (*fn)() = nullptr;
        QCOMPARE(library.resolve(fn, name.constData()), found);
        QCOMPARE(fn != nullptr, found);
        if (found) QVERIFY(fn()[0] != '\0');
        if (!errorHas.isEmpty()) QVERIFY2(library.errorString().contains(errorHas), qPrintable(library.errorString()));
        // A failed open is not retried into a different answer.
        QCOMPARE(library.load(), opens);
    }

    // Extraction runs on a worker thread while another may start: one open, one answer for all.
    void firstUseFromManyThreads() {
        LazyLibrary library("libz.so.1");
        std::vector<void*> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&library, &seen, i] { seen[i] = library.symbol("zlibVersion"); });
        for (std::thread& t : threads) t.join();
        for (void* p : seen) {
            QVERIFY(p != nullptr);
            QCOMPARE(p, seen.front());
        }
    }
};

VEXARIN_TEST(LazyLibraryTest)
#include "tst_lazy_library.moc"
