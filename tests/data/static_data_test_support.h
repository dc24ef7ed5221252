#pragma once
// What the static-data and goal-setting tests share: the fake static host with the fixture index,
// a client on it over the test's storage, and a way to read a task's StaticDataException text.
#include "data_test_support.h"
#include "data/datasources/static_data/static_shared_data.h"
#include "fake_static_host.h"

#include <memory>

inline std::string staticFixture(const char* name) { return fixtureText(QStringLiteral("static_data/") + QLatin1String(name)); }

inline constexpr const char* kSimilarCarryPath = "/shared-data/v1/similar/carry.json";

struct StaticDataEnv : DataStackEnv {
    FakeStaticHost host;
    std::shared_ptr<StorageServiceStaticDataDiskCache> disk = std::make_shared<StorageServiceStaticDataDiskCache>(storage);

    StaticDataEnv() { host.setIndex(staticFixture("index.json"), "\"i1\"", "max-age=300"); }
    std::unique_ptr<StaticDataClient> newClient() { return std::make_unique<StaticDataClient>(host.indexUrl(), disk); }
    std::unique_ptr<StaticSharedData> newShared() { return std::make_unique<StaticSharedData>(newClient()); }
    std::optional<QString> diskText(const QString& cacheKey) { return storage.getCachedString(StaticDataClient::kDiskPrefix + cacheKey); }
};

// The message of the StaticDataException the task ends in ("no error" when it succeeds).
template <typename T>
QCoro::Task<QString> staticFailureOf(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
        co_return QStringLiteral("no error");
    } catch (const StaticDataException& e) {
        co_return e.message();
    } catch (const std::exception& e) {
        co_return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
}

// The whole text form of the StaticDataException, cause included.
template <typename T>
QCoro::Task<QString> staticTextOf(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (const StaticDataException& e) {
        co_return e.toString();
    }
    co_return QStringLiteral("no error");
}

template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    QString error;
};
template <typename T>
QCoro::Task<void> collectOutcome(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        out->value = co_await std::move(task);
    } catch (const StaticDataException& e) {
        out->error = e.message();
    } catch (const std::exception& e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}
template <typename T>
std::shared_ptr<Outcome<T>> startOutcome(QCoro::Task<T> task) {
    auto out = std::make_shared<Outcome<T>>();
    auto detached = collectOutcome(std::move(task), out);
    return out;
}
