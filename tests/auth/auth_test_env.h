#pragma once
// Shared set-up of the auth tests: one storage service for the whole executable in a temporary
// data directory, a second handle on the same database to plant and inspect raw box entries, and
// a way to await coroutines that may throw.
#include "core/services/storage/sqlite_box_store.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/app_paths.h"
#include "core/utils/exception_text.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <functional>

namespace authtest {
inline std::shared_ptr<SqliteBoxStore>& rawStore() {
    static std::shared_ptr<SqliteBoxStore> store;
    return store;
}

// Opens the process-wide storage in a temporary directory (once) and empties the boxes the
// sign-in code touches.
inline void freshStorage() {
    static QTemporaryDir dir;
    static bool opened = false;
    if (!opened) {
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        qputenv("XDG_CACHE_HOME", (dir.path() + QStringLiteral("/cache")).toUtf8());
        StorageService::instance().init();
        rawStore() = SqliteBoxStore::open(AppPaths::appSupportDir());
        opened = true;
    }
    for (const char* box : {StorageService::kAuthBox, StorageService::kEulaBox, StorageService::kCacheBox})
        rawStore()->clear(QString::fromLatin1(box));
}

inline std::optional<QString> rawText(const char* box, const QString& key) {
    const auto v = rawStore()->get(QString::fromLatin1(box), key);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}
inline void putRaw(const char* box, const QString& key, const Json& value) { rawStore()->put(QString::fromLatin1(box), key, value); }

// An address on loopback where nothing listens (connections are refused).
inline QString refusingBaseUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Runs `body` to its end; gives the text of what it threw, or "" when it did not throw.
inline QString errorOf(const std::function<QCoro::Task<void>()>& body) {
    return QCoro::waitFor([body]() -> QCoro::Task<QString> {
        try {
            co_await body();
        } catch (...) {
            co_return exceptionText();
        }
        co_return QString();
    }());
}
} // namespace authtest
