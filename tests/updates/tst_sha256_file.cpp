/*
 * Writes known bytes to a temporary file and compares the SHA-256 that the update code reads back
 * from disk with a fixed or in-memory digest. The data-driven test covers each engine by name, and
 * a second one covers the default engine and the coroutine form. The cases share one payload file,
 * so each write replaces the content of the one before.
 */
#include "test_registry.h"

#include "core/services/app_update/download_helpers.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

// Lets the engine travel through QVariant, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(Sha256Engine)

// The verify step's digest: both engines give the digest of the whole file, across read blocks.
class Sha256FileTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Gives the path, or an empty string if the file can't be opened. Truncating matters because
    // the name is reused: a shorter payload would otherwise keep the tail of a longer one. The
    // QFile destructor flushes the bytes before the caller hashes them.
    QString write(const QByteArray& bytes) {
        const QString path = m_dir.filePath(QStringLiteral("payload.bin"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
        f.write(bytes);
        return path;
    }
    // A xorshift generator with a fixed seed, so the same size gives the same bytes on each run.
    // The seed must not be zero, since xorshift would then yield only zeros.
    static QByteArray pattern(qint64 size) {
        QByteArray b(size, Qt::Uninitialized);
        quint32 x = 2463534242u;
        for (qint64 i = 0; i < size; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b[i] = char(x & 0xFF);
        }
        return b;
    }

private Q_SLOTS:
    void digests_data() {
        QTest::addColumn<Sha256Engine>("engine");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        for (const auto& [engine, name] : {std::pair{Sha256Engine::openssl, "libcrypto"}, std::pair{Sha256Engine::qt, "qt"}}) {
            QTest::addRow("%s, empty", name) << engine << QByteArray() << QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
            QTest::addRow("%s, abc", name) << engine << QByteArray("abc") << QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
            // Two whole read blocks and part of a third.
            const QByteArray big = pattern(2 * 1024 * 1024 + 12345);
            // The expected value comes from one in-memory hash, so an error in joining the read
            // blocks shows up as a difference.
            QTest::addRow("%s, across blocks", name)
                << engine << big << QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex());
        }
    }
    void digests() {
        QFETCH(Sha256Engine, engine);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        // Skips only the current row; the rows of the other engine still run.
        if (!sha256EngineAvailable(engine)) QSKIP("libcrypto.so.3 is not installed here");
        const QString path = write(bytes);
        QVERIFY(!path.isEmpty());
        QCOMPARE(sha256OfFileBlocking(path, engine), expected);
    }

    void theVerifyStepUsesTheFasterEngineWhereItIs() {
        // libcrypto ships with every Debian 12 desktop (Qt's TLS needs it).
        QVERIFY(sha256EngineAvailable(Sha256Engine::openssl));
        const QByteArray bytes = pattern(300000);
        const QString path = write(bytes);
        const QString expected = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        QCOMPARE(sha256OfFileBlocking(path), expected);
        QCOMPARE(QCoro::waitFor(sha256OfFile(path)), expected);
    }

    void aMissingFileIsAnError() {
        bool threw = false;
        try {
            sha256OfFileBlocking(m_dir.filePath(QStringLiteral("absent.bin")));
        } catch (const std::runtime_error&) {
            threw = true;
        }
        QVERIFY(threw);
    }
};
VEXARIN_TEST(Sha256FileTest)

#include "tst_sha256_file.moc"
