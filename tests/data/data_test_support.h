#pragma once
#include <QFloat16>
// What the data-stack tests share: a fresh storage in a temporary app-support directory, a fake
// backend with a client on it, a settable reachability answer, and collected error reports.
#include "../storage/storage_fixture.h"
#include "event_wait.h"
#include "core/network/api_client.h"
#include "core/network/network_info.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/console_log.h"
#include "../network/network_test_helpers.h"
#include "core/utils/clock.h"
#include "fake_backend.h"
#include "fixed_reachability.h"

#include <QCoroTask>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTest>

// A loopback address nobody listens on: a port just bound and released.
inline QString deadLoopbackUrl() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) qFatal("no loopback port");
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Runs a task to its end on the event loop (network replies and worker results are events).
// Virtual time does not move here: tests on a ManualClock advance it themselves.
template <typename T>
QCoro::Task<void> collectInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
    out->emplace(co_await std::move(task));
}
template <typename T>
T runTask(QCoro::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    auto detached = collectInto(std::move(task), out);
    QDeadlineTimer guard(30000);
    while (!out->has_value()) {
        if (guard.hasExpired()) qFatal("task did not finish");
        waitForEvents(50);
    }
    return std::move(**out);
}
inline void runTask(QCoro::Task<void> task) {
    auto wrap = [](QCoro::Task<void> t) -> QCoro::Task<bool> { co_await std::move(t); co_return true; };
    runTask(wrap(std::move(task)));
}

// Runs a task on virtual time: each transient-retry wait the client logs is advanced at once.
template <typename T>
T runOnClock(ManualClock& clock, const RetryLogCapture& log, QCoro::Task<T> task) {
    static const QRegularExpression wait(QStringLiteral("retrying in (\\d+)ms$"));
    auto out = std::make_shared<std::optional<T>>();
    auto detached = collectInto(std::move(task), out);
    auto waits = [&] {
        QStringList m;
        for (const QString& l : log.lines())
            if (wait.match(l).hasMatch()) m << l;
        return m;
    };
    qsizetype seen = 0;
    while (!out->has_value()) {
        if (!QTest::qWaitFor([&] { return out->has_value() || waits().size() > seen; }, 30000)) qFatal("task did not finish");
        const QStringList m = waits();
        while (seen < m.size()) clock.advance(wait.match(m.at(seen++)).captured(1).toLongLong());
    }
    return std::move(**out);
}

inline std::string fixtureText(const QString& rel) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/") + rel);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", qPrintable(rel));
    return f.readAll().toStdString();
}

inline const QString kSteam = QStringLiteral("76561198000000001");

struct DataStackEnv {
    TempAppSupport dirs;
    StorageService storage;
    FakeBackend backend;
    std::shared_ptr<FixedReachability> reach = std::make_shared<FixedReachability>(true);
    ReportCollector reports;
    ConsoleCapture console;
    std::shared_ptr<ApiClient> client;

    DataStackEnv() {
        storage.init();
        ReachabilityChecker::setShared(reach);
        client = std::make_shared<ApiClient>(backend.baseUrl());
    }
    // Calls left in flight end while the storage they would answer into is still here.
    ~DataStackEnv() {
        endCallsLeftInFlight();
        ReachabilityChecker::setShared(nullptr);
    }

    bool consoleHas(const QString& line) const { return console.lines().contains(line); }
};

// Holds the database's write lock from a second connection while alive, so every write of the
// storage service fails at once (it never waits for a busy file).
class WriteBlocker {
public:
    explicit WriteBlocker(const QString& file) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(file);
        if (!m_db.open() || !QSqlQuery(m_db).exec(QStringLiteral("BEGIN EXCLUSIVE"))) qFatal("cannot lock database");
    }
    ~WriteBlocker() {
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }

private:
    QString m_name = QStringLiteral("write_blocker");
    QSqlDatabase m_db;
};
