#pragma once
// What the game-integration tests share: the storage opened once per run in a private directory,
// a token store in memory, and fake HOME trees with Steam roots, library lists and game folders.
#include "test_files.h"
#include "core/services/gsi/gsi_service.h"
#include "core/services/storage/storage_service.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

namespace gametest {

inline void openStorageOnce() {
    static QTemporaryDir dir;
    if (StorageService::instance().initialized()) return;
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    StorageService::instance().init();
}

class MemoryTokenStore final : public GsiAuthTokenStore {
public:
    explicit MemoryTokenStore(std::optional<QString> token = std::nullopt, bool writable = true)
        : m_token(std::move(token)), m_writable(writable) {}
    std::optional<QString> read() override { return m_token; }
    bool write(const QString& token) override {
        if (!m_writable) return false;
        m_token = token;
        ++writes;
        return true;
    }
    int writes = 0;

private:
    std::optional<QString> m_token;
    bool m_writable;
};

inline QCoro::Task<bool> notRunning() { co_return false; }
inline QCoro::Task<bool> running() { co_return true; }

inline void writeFile(const QString& path, const QByteArray& bytes) { writeTestFile(path, bytes); }

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A HOME inside a temporary directory; HOME points at it while the object lives.
class FakeHome {
public:
    FakeHome() : m_previous(qgetenv("HOME")) { qputenv("HOME", m_dir.path().toUtf8()); }
    ~FakeHome() { qputenv("HOME", m_previous); }
    QString path() const { return m_dir.path(); }
    QString at(const QString& rel) const { return m_dir.path() + QLatin1Char('/') + rel; }

    // "<library>/steamapps/common/dota 2 beta", with the Linux game binary or without it.
    QString addGame(const QString& library, bool withBinary = true) const {
        const QString dota = library + QStringLiteral("/steamapps/common/dota 2 beta");
        QDir().mkpath(dota + QStringLiteral("/game/dota"));
        if (withBinary) writeFile(dota + QStringLiteral("/game/bin/linuxsteamrt64/dota2"), "ELF");
        return dota;
    }
    static QString gameFolder(const QString& root) {
        QDir().mkpath(root + QStringLiteral("/game/dota"));
        writeFile(root + QStringLiteral("/game/bin/linuxsteamrt64/dota2"), "ELF");
        return root;
    }
    void writeVdf(const QString& root, const QStringList& libraries) const {
        QByteArray text = "\"libraryfolders\"\n{\n";
        int i = 0;
        for (const QString& lib : libraries)
            text += "\t\"" + QByteArray::number(i++) + "\"\n\t{\n\t\t\"path\"\t\t\"" + lib.toUtf8() + "\"\n\t\t\"label\"\t\t\"\"\n\t}\n";
        text += "}\n";
        writeFile(root + QStringLiteral("/steamapps/libraryfolders.vdf"), text);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

}  // namespace gametest

namespace gametest {
// The real search under a confined HOME in place of the harness-gated detection.
class ConfinedGsiService final : public GsiService {
public:
    explicit ConfinedGsiService(std::shared_ptr<GsiAuthTokenStore> tokens)
        : GsiService(std::move(tokens), [] { return notRunning(); }) {}
    std::optional<QString> detectDotaInstallation() const override { return searchDotaInstallation(); }
};

// The confined search, held as a slow disk would hold it: it notes the thread it runs on, says it
// has begun, and goes on only once released (or after a safety net, so that a search run on the
// waiting thread itself fails its test instead of hanging it).
class HeldGsiService final : public GsiService {
public:
    explicit HeldGsiService(std::shared_ptr<GsiAuthTokenStore> tokens) : GsiService(std::move(tokens), [] { return notRunning(); }) {}
    std::optional<QString> detectDotaInstallation() const override {
        ranOn = QThread::currentThread();
        begun.release();
        released.tryAcquire(1, 5000);
        return searchDotaInstallation();
    }
    mutable std::atomic<QThread*> ranOn{nullptr};
    mutable QSemaphore begun;
    mutable QSemaphore released;
};
}  // namespace gametest
