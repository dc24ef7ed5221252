#pragma once
// A private world for one coach test: data, runtime and install folders in a temporary directory,
// the fake coach installed as "<bundle>/Vexarin Coach/Vexarin Coach", and a check that no coach
// process outlives the test.
#include "core/services/coach/coach_process_sweep.h"
#include "core/services/coach/vexarin_backend_service.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QCoroTask>
#include <csignal>

class CoachFixture {
public:
    CoachFixture() {
        QDir(m_tmp.path()).mkpath(QStringLiteral("data"));
        qputenv("XDG_DATA_HOME", (m_tmp.path() + QStringLiteral("/data")).toUtf8());
        qputenv("VEXARIN_RUNTIME_DIR", runtimeDir().toUtf8());
        const QString program = bundleDir() + QStringLiteral("/Vexarin Coach");
        QDir().mkpath(program);
        QFile::copy(QStringLiteral(VEXARIN_BINARY_DIR "/tests/fake_coach"), executable());
        auto& s = VexarinBackendService::instance();
        s.resetForTest();
        const QString bundle = bundleDir();
        s.coachBundleDir = [bundle] { return bundle; };
    }
    ~CoachFixture() {
        auto& s = VexarinBackendService::instance();
        if (s.hasProcess()) QCoro::waitFor(s.stopBackend());
        for (qint64 pid : launchedPids())
            if (isPidAlive(pid)) {
                qWarning("coach %lld outlived its test", static_cast<long long>(pid));
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        s.resetForTest();
        for (const char* v : m_fakeVars) qunsetenv(v);
        // A request the coach would not understand fails the test that made the app send it, even
        // when the test only looked at what the app did with the refusal.
        QFile contract(runtimeDir() + QStringLiteral("/fake_coach_contract.log"));
        if (!m_offContractExpected && contract.open(QIODevice::ReadOnly))
            QTest::qFail(("the fake coach refused requests off its API:\n" + contract.readAll()).constData(), __FILE__, __LINE__);
    }
    // For a test that sends the coach a wrong request on purpose.
    void expectOffContractRequests() { m_offContractExpected = true; }
    // Sets a FAKE_COACH_* behaviour for coaches spawned from now on.
    void behave(const char* name, const QByteArray& value) {
        qputenv(name, value);
        m_fakeVars.push_back(name);
    }

    QString root() const { return m_tmp.path(); }
    QString runtimeDir() const { return m_tmp.path() + QStringLiteral("/runtime"); }
    QString bundleDir() const { return m_tmp.path() + QStringLiteral("/bundle"); }
    QString executable() const { return bundleDir() + QStringLiteral("/Vexarin Coach/Vexarin Coach"); }
    QString backendLog() const { return VexarinBackendService::instance().backendLogPath(); }
    // The current log, after the one of the previous spawn (kept as ".1").
    QString readBackendLog(bool withPrevious = false) const {
        QString out;
        if (withPrevious) {
            QFile prev(backendLog() + QStringLiteral(".1"));
            if (prev.open(QIODevice::ReadOnly)) out += QString::fromUtf8(prev.readAll());
        }
        QFile f(backendLog());
        if (f.open(QIODevice::ReadOnly)) out += QString::fromUtf8(f.readAll());
        return out;
    }

    QList<qint64> launchedPids() const {
        QList<qint64> out;
        for (const QString& n : QDir(runtimeDir()).entryList({QStringLiteral("fake_coach_launch_*.json")}))
            out << n.mid(18, n.size() - 23).toLongLong();
        return out;
    }
    QJsonObject launchOf(qint64 pid) const {
        QFile f(runtimeDir() + QStringLiteral("/fake_coach_launch_%1.json").arg(pid));
        f.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // Requests the fake coach received, optionally only those of one process.
    QList<QJsonObject> requests(qint64 pid = 0) const {
        QList<QJsonObject> out;
        QFile f(runtimeDir() + QStringLiteral("/fake_coach_requests.jsonl"));
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (pid == 0 || o.value(QStringLiteral("pid")).toInteger() == pid) out << o;
        }
        return out;
    }
    QStringList paths(qint64 pid) const {
        QStringList out;
        for (const auto& r : requests(pid))
            if (r.value(QStringLiteral("path")).toString() != QLatin1String("/ready")) out << r.value(QStringLiteral("path")).toString();
        return out;
    }

private:
    QTemporaryDir m_tmp;
    std::vector<const char*> m_fakeVars;
    bool m_offContractExpected = false;
};

// Runs a task to completion on the real event loop; gives the error text, empty on success.
// (The error is caught inside the awaited task: waitFor itself never returns from a task that throws.)
inline QCoro::Task<void> catchInto(QCoro::Task<void> task, QString* error) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        *error = QString::fromStdString(e.what());
    } catch (...) {
        *error = QStringLiteral("unknown error");
    }
}
inline QString runToEnd(QCoro::Task<void> task) {
    QString error;
    QCoro::waitFor(catchInto(std::move(task), &error));
    return error;
}
