#pragma once
// Shared pieces of the update tests: running a coroutine to its end on the event loop, a signing
// key of the tests' own, and small file helpers.
#include <QByteArray>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QFile>
#include <QTest>

#include <memory>
#include <optional>

namespace updates_test {

// The tests' own key: 64 lower-case hex characters, as a configured build would have.
inline QByteArray testKey() { return QByteArrayLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0"); }
inline QByteArray otherKey() { return QByteArrayLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"); }

template <class T>
struct Pending {
    bool done = false;
    std::optional<T> value;
};

template <class T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<Pending<T>> out) {
    out->value = co_await task;
    out->done = true;
}

// Starts the task; the result fills in when it ends.
template <class T>
std::shared_ptr<Pending<T>> start(QCoro::Task<T> task) {
    auto out = std::make_shared<Pending<T>>();
    auto running = collect(std::move(task), out);
    return out;
}

// Runs the task to its end (at most timeoutMs of real time) and gives its value.
template <class T>
std::optional<T> run(QCoro::Task<T> task, int timeoutMs = 20000) {
    auto pending = start(std::move(task));
    if (!QTest::qWaitFor([&] { return pending->done; }, timeoutMs)) return std::nullopt;
    return pending->value;
}

inline QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Deterministic non-repeating content of `size` bytes.
inline QByteArray content(qint64 size, char salt = 0) {
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint8(salt);
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xff);
    }
    return out;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

} // namespace updates_test
