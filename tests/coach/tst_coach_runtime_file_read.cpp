#include "test_registry.h"

#include "core/json/json_read.h"
#include "core/services/coach/coach_persisted_state.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdlib>

// The largest single heap request made on this thread while a probe watches. malloc is taken over
// for the whole test executable only to measure: every request goes straight on to glibc's. In a
// sanitizer build the sanitizer owns malloc, and its allocator tells a hook of every request instead.
namespace {
thread_local bool t_watching = false;
thread_local size_t t_largest = 0;
void noteRequest(size_t size) {
    if (t_watching && size > t_largest) t_largest = size;
}
}  // namespace
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
static const int g_hooksInstalled = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, size_t size) { noteRequest(size); }, [](const volatile void*) {});
#else
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
    noteRequest(size);
    return __libc_malloc(size);
}
#endif

namespace {
struct LargestAllocation {
    LargestAllocation() {
        t_largest = 0;
        t_watching = true;
    }
    ~LargestAllocation() { t_watching = false; }
    size_t bytes() const { return t_largest; }
};

QByteArray objectOfSize(qint64 size) {
    QByteArray text = "{\"ts\": 1700000000.5, \"pid\": 4242}";
    if (text.size() < size) text.append(QByteArray(size - text.size(), ' '));
    return text;
}
}  // namespace

// The coach's runtime files are read on every heartbeat: small files cost what they hold, and the
// size cap still turns an oversized file away.
class CoachRuntimeFileReadTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
        f.write(bytes);
        return path;
    }

private Q_SLOTS:
    void theCapAndTheContents_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("read");
        QTest::newRow("a heartbeat") << QByteArray("{\"ts\": 1700000000.5, \"pid\": 4242}\n") << qint64(4 * 1024 * 1024) << true;
        QTest::newRow("exactly the cap") << objectOfSize(4096) << qint64(4096) << true;
        QTest::newRow("one byte over the cap") << objectOfSize(4097) << qint64(4096) << false;
        QTest::newRow("far over the cap") << objectOfSize(100 * 1024) << qint64(4096) << false;
        QTest::newRow("over the default cap") << objectOfSize(4 * 1024 * 1024 + 1) << qint64(4 * 1024 * 1024) << false;
        QTest::newRow("larger than one read block") << objectOfSize(40 * 1024) << qint64(4 * 1024 * 1024) << true;
        QTest::newRow("not an object") << QByteArray("[1, 2]") << qint64(4096) << false;
        QTest::newRow("blank") << QByteArray(" \n ") << qint64(4096) << false;
        QTest::newRow("cut short") << QByteArray("{\"ts\": 17") << qint64(4096) << false;
    }
    void theCapAndTheContents() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, cap);
        QFETCH(bool, read);
        const QString path = write(QStringLiteral("file.json"), bytes);
        QVERIFY(!path.isEmpty());
        const auto j = CoachPersistedState::readJsonObjectFile(path, cap);
        QCOMPARE(j.has_value(), read);
        if (read) QCOMPARE(j->at("pid").get<int>(), 4242);
    }

    void aMissingFileIsNone() {
        QVERIFY(!CoachPersistedState::readJsonObjectFile(m_dir.filePath(QStringLiteral("absent.json"))));
    }

    void aSmallFileCostsWhatItHolds() {
        const QByteArray heartbeat = "{\"ts\": 1700000000.5, \"pid\": 4242, \"state\": \"idle\"}\n";
        const QString path = write(QStringLiteral("heartbeat.json"), heartbeat);
        std::optional<Json> j;
        size_t largest = 0;
        {
            LargestAllocation probe;
            j = CoachPersistedState::readJsonObjectFile(path);
            largest = probe.bytes();
        }
        QVERIFY(j.has_value());
        // The default cap is 4 MiB; a buffer anywhere near it for a 50-byte file is the fault.
        QVERIFY2(largest < 64 * 1024, qPrintable(QStringLiteral("largest allocation %1 bytes").arg(largest)));
    }
};
VEXARIN_TEST(CoachRuntimeFileReadTest)

#include "tst_coach_runtime_file_read.moc"
