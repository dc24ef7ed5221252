// What the app lets go once a page has settled comes back the same: glows not drawn for a while are
// made again pixel for pixel, and the program's and libraries' read-only pages, dropped from this
// process, read back as the files hold them, while the pages the loader wrote stay as written.
#include "test_registry.h"
#include "ri_sample_web.h"

#include "core/utils/clock.h"
#include "core/utils/read_only_object_pages.h"
#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/common/glow_cache.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/role_insights/ri_radar_layer.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/role_insights_radar.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QResource>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {
// Pages of [begin, end) mapped into this process, and of those how many are private copies.
struct Mapped {
    int present = 0;
    int copied = 0;
};
Mapped mappedPages(const void* begin, const void* end) {
    Mapped m;
    const long page = ::sysconf(_SC_PAGESIZE);
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return m;
    for (quintptr at = quintptr(begin) & ~quintptr(page - 1); at < quintptr(end); at += quintptr(page)) {
        quint64 entry = 0;
        if (::pread(fd, &entry, sizeof entry, off_t(at / quintptr(page) * sizeof entry)) != sizeof entry) break;
        if (entry >> 63) {
            ++m.present;
            if (!((entry >> 61) & 1)) ++m.copied;
        }
    }
    ::close(fd);
    return m;
}

// Resident KiB of the program file's own mappings.
qint64 programResidentKiB() {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return -1;
    const QByteArray exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toLocal8Bit();
    qint64 kib = 0;
    bool inProgram = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.isEmpty() || f.front().isEmpty()) continue;
        if (!f.front().endsWith(':')) inProgram = f.size() >= 6 && f[5] == exe;
        else if (inProgram && f.front() == "Rss:") kib += f.value(1).toLongLong();
    }
    return kib;
}

QByteArray sha256(const uchar* data, qint64 size) {
    return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(data), size), QCryptographicHash::Sha256);
}

// Pointers the loader writes at start (the program is position-independent): they live in the part
// of the data made read-only once relocated.
const char* const kRelocated[] = {"first", "second", "third"};

QImage drawGlow(const QString& key, double sigma) {
    QImage target(160, 120, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    QPainterPath path;
    path.addRoundedRect(40, 30, 80, 60, 12, 12);
    QPainter p(&target);
    GlowCache::instance().paint(p, key, path, QColor(0xCC3D8BFF), sigma);
    return target;
}
}  // namespace

class SettledMemoryTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { GlowCache::instance().clear(); }

    // Of the glows, those drawn within the span stay; the others go, and drawn again they are the
    // same picture.
    void glowsNotDrawnForAWhileGoAndComeBackTheSame_data() {
        QTest::addColumn<qint64>("idleMs");
        QTest::addColumn<bool>("kept");
        QTest::newRow("drawn just before") << qint64(0) << true;
        QTest::newRow("drawn inside the span") << qint64(3999) << true;
        QTest::newRow("not drawn for the span") << qint64(4000) << false;
        QTest::newRow("not drawn for long") << qint64(60000) << false;
    }
    void glowsNotDrawnForAWhileGoAndComeBackTheSame() {
        QFETCH(qint64, idleMs);
        QFETCH(bool, kept);
        ManualClock clock;
        GlowCache& cache = GlowCache::instance();
        cache.clear();
        const QImage idle = drawGlow(QStringLiteral("idle"), 6.0);
        clock.advance(5000);
        const QImage busy = drawGlow(QStringLiteral("busy"), 9.0);
        // The idle one is drawn again idleMs before the sweep, the busy one at the sweep.
        clock.advance(20000 - idleMs);
        QCOMPARE(drawGlow(QStringLiteral("idle"), 6.0), idle);
        clock.advance(idleMs);
        QCOMPARE(drawGlow(QStringLiteral("busy"), 9.0), busy);
        const qint64 both = cache.bytes();
        QCOMPARE(cache.size(), 2);

        cache.dropUnusedFor(4000);
        QCOMPARE(cache.size(), kept ? 2 : 1);
        QVERIFY(kept ? cache.bytes() == both : cache.bytes() < both);
        QCOMPARE(drawGlow(QStringLiteral("idle"), 6.0), idle);
        QCOMPARE(drawGlow(QStringLiteral("busy"), 9.0), busy);
        QCOMPARE(cache.size(), 2);
        QCOMPARE(cache.bytes(), both);
    }

    // A web on screen, its core's glows let go and every read-only page dropped, draws the same
    // picture pixel for pixel.
    void aWebDrawsTheSameOnceItsGlowsAndPagesWentAway() {
        setReduceMotion(true);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        const RiStatList stats = sampleWebStats();
        QWidget page;
        auto* radar = new RoleInsightsRadar(&page);
        radar->resize(400, 400);
        radar->setWeb(stats, 400.0, riWebScale(400.0), std::nullopt);
        auto* core = new RiWebCore(&page);
        core->setWebGeometry(RiCoreGeometry::forSize(400));
        core->resize(400, 400);
        page.resize(400, 400);
        page.show();
        QSignalSpy baked(core, &RiWebCore::logoBakeFinished);
        QVERIFY(core->logoBaked() || baked.wait(10000));
        QImage before(400, 400, QImage::Format_ARGB32_Premultiplied);
        before.fill(Qt::transparent);
        page.render(&before);
        QVERIFY(GlowCache::instance().size() > 0);

        GlowCache::instance().dropUnusedFor(0);
        QCOMPARE(GlowCache::instance().size(), 0);
        QVERIFY(ReadOnlyObjectPages::release().objects > 0);
        QImage after(400, 400, QImage::Format_ARGB32_Premultiplied);
        after.fill(Qt::transparent);
        page.render(&after);
        QVERIFY(GlowCache::instance().size() > 0);
        setReduceMotion(false);
        QCOMPARE(after, before);
    }

    // The embedded faces, the program's code and the libraries' code are let go and read back as
    // the files hold them; the program's own resident set falls.
    void readOnlyPagesGoAndReadBackAsTheFilesHoldThem() {
        const QResource face(QStringLiteral(":/fonts/Geist-Regular.ttf"));
        QVERIFY(face.isValid() && face.data() && face.compressionAlgorithm() == QResource::NoCompression);
        QFile shipped(QStringLiteral(VEXARIN_FIXTURES_DIR "/../../assets/fonts/Geist-Regular.ttf"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const QByteArray onDisk = QCryptographicHash::hash(shipped.readAll(), QCryptographicHash::Sha256);
        // Read whole, so every page of it is mapped.
        QCOMPARE(sha256(face.data(), face.size()), onDisk);
        const uchar* faceEnd = face.data() + face.size();
        QVERIFY(mappedPages(face.data(), faceEnd).present > 4);
        const qint64 residentBefore = programResidentKiB();

        const ReadOnlyObjectPages::Released released = ReadOnlyObjectPages::release();
        // The program and the C, C++ and Qt libraries at least.
        QVERIFY2(released.objects >= 4, qPrintable(QString::number(released.objects)));
        QVERIFY(released.bytes >= quint64(face.size()));
        // The whole pages inside the face are no longer mapped (its first and last may share a page
        // with what is read meanwhile).
        QVERIFY2(mappedPages(face.data(), faceEnd).present <= 2, qPrintable(QString::number(mappedPages(face.data(), faceEnd).present)));
        QVERIFY2(programResidentKiB() < residentBefore, qPrintable(QStringLiteral("%1 -> %2").arg(residentBefore).arg(programResidentKiB())));

        // Read again: the same bytes, through code that is mapped again as it runs.
        QCOMPARE(sha256(face.data(), face.size()), onDisk);
        QCOMPARE(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
        const char* const* volatile table = kRelocated;
        QCOMPARE(std::strcmp(table[1], "second"), 0);
        QCOMPARE(std::strcmp(table[2], "third"), 0);
    }

    // A code page this process wrote to (as a debugger's breakpoint does) is its own copy: the
    // segment holding it is kept as it is.
    void aWrittenCodePageIsKept() {
        const long page = ::sysconf(_SC_PAGESIZE);
        auto* code = reinterpret_cast<uchar*>(quintptr(reinterpret_cast<void*>(&mappedPages)) & ~quintptr(page - 1));
        if (::mprotect(code, size_t(page), PROT_READ | PROT_WRITE | PROT_EXEC) != 0) QSKIP("code pages cannot be made writable here");
        // The same byte written back: the page becomes a private copy with unchanged code.
        const uchar same = code[0];
        *static_cast<volatile uchar*>(code) = same;
        QVERIFY(::mprotect(code, size_t(page), PROT_READ | PROT_EXEC) == 0);
        QCOMPARE(mappedPages(code, code + 1).copied, 1);
        ReadOnlyObjectPages::release();
        QCOMPARE(mappedPages(code, code + 1).copied, 1);
        QCOMPARE(mappedPages(code, code + 1).present, 1);
    }
};
VEXARIN_TEST(SettledMemoryTest)

#include "tst_settled_memory.moc"
