#pragma once
// The real app, run by the sandbox against its loopback fakes, as a benchmark drives it: started
// signed in with its control channel, its webhook port and token read from its output, commands
// sent on its standard input, its resident memory read from /proc, and posts made to its webhook
// over plain sockets (keep-alive or one per request).
#include "bench_loopback.h"
#include "cpu_list.h"
#include "free_port_block.h"

#include "core/json/json_read.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#ifndef VEXARIN_SANDBOX_BINARY
#define VEXARIN_SANDBOX_BINARY ""
#endif

class BenchSandboxApp {
public:
    // The sandbox from VEXARIN_SANDBOX in the environment, else the one this build was told of.
    static QString sandboxPath() {
        const QString fromEnv = qEnvironmentVariable("VEXARIN_SANDBOX");
        return fromEnv.isEmpty() ? QStringLiteral(VEXARIN_SANDBOX_BINARY) : fromEnv;
    }

    ~BenchSandboxApp() { stop(); }

    // Starts the sandbox and waits (up to timeoutMs) for its coach to be up and its webhook known.
    bool start(const QStringList& extra = {}, int timeoutMs = 120000) { return launch(true, extra, timeoutMs); }

    // Starts the sandbox signed out and waits (up to timeoutMs) for its first page.
    bool startSignedOut(const QStringList& extra = {}, int timeoutMs = 120000) {
        if (!launch(false, extra, timeoutMs)) return false;
        if (waitForLine(QStringLiteral("[Sandbox] route "), timeoutMs)) return true;
        std::fprintf(stderr, "the sandbox did not show its first page in time\n");
        return false;
    }

private:
    bool launch(bool signedIn, const QStringList& extra, int timeoutMs) {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // A free block of loopback ports unless told one: never the product's own, nor another run's.
        QString ports = qEnvironmentVariable("VEXARIN_BENCH_PORTS");
        if (ports.isEmpty()) ports = QString::number(vexarin::test::freePortBlock());
        QStringList args{QStringLiteral("--control"), QStringLiteral("--ports"), ports};
        if (signedIn) args.prepend(QStringLiteral("--signed-in"));
        args += extra;
        m_process.start(sandboxPath(), args);
        if (!m_process.waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start the sandbox at %s\n", qPrintable(sandboxPath()));
            return false;
        }
        placeDriver();
        if (!signedIn) return true;
        static const QRegularExpression webhook(QStringLiteral("\\[Sandbox\\] webhook: http://127\\.0\\.0\\.1:(\\d+) token (\\S+)"));
        static const QRegularExpression storage(QStringLiteral("^\\[Storage\\] directory: (.+)$"));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            const std::optional<QString> line = nextLine(int(timeoutMs - t.elapsed()));
            if (!line) break;
            if (const auto m = storage.match(*line); m.hasMatch() && m_storageDir.isEmpty()) m_storageDir = m.captured(1).trimmed();
            if (const auto m = webhook.match(*line); m.hasMatch()) {
                m_port = quint16(m.captured(1).toUInt());
                m_token = m.captured(2).toStdString();
                return true;
            }
        }
        std::fprintf(stderr, "the sandbox did not report its webhook in time\n");
        return false;
    }

    // VEXARIN_BENCH_DRIVER_CPUS ("6,7"): once the sandbox runs, this driver moves to those cores, and
    // the sandbox keeps the ones it was started on. The driver stands in for the coach and for what
    // reads the app's output, and it reads each line the moment it is written: on the cores being
    // measured, each of those reads took the core from the app's UI thread mid-step.
    static void placeDriver() {
        const cpu_set_t set = vexarin::test::cpuSetFromList(std::getenv("VEXARIN_BENCH_DRIVER_CPUS"));
        if (CPU_COUNT(&set) == 0) return;
        for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            ::sched_setaffinity(pid_t(tid.toInt()), sizeof set, &set);
    }

public:
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The sandbox's sample match end (its data folder's sample/played_match_end.json), as the coach
    // posts it; none, said on standard error, when it cannot be read.
    static std::optional<Json> sampleMatchEnd(const QString& dataDir) {
        QFile file(dataDir + QStringLiteral("/sample/played_match_end.json"));
        const Json body = file.open(QIODevice::ReadOnly) ? Json::parse(file.readAll().toStdString(), nullptr, false) : Json();
        if (body.is_object()) return body;
        std::fprintf(stderr, "cannot read the sample match end in %s\n", qPrintable(dataDir));
        return std::nullopt;
    }

    qint64 pid() const { return m_process.processId(); }
    quint16 port() const { return m_port; }
    const std::string& token() const { return m_token; }
    QString storageDir() const { return m_storageDir; }

    // The next output line, or none when the sandbox ended or nothing came within timeoutMs.
    std::optional<QString> nextLine(int timeoutMs) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            const qsizetype nl = m_pending.indexOf('\n');
            if (nl >= 0) {
                const QString line = QString::fromUtf8(m_pending.left(nl));
                m_pending.remove(0, nl + 1);
                if (m_echo) std::fprintf(stderr, "  | %s\n", qPrintable(line));
                return line;
            }
            const int left = int(timeoutMs - t.elapsed());
            if (left <= 0) return std::nullopt;
            if (m_process.bytesAvailable() == 0 && !m_process.waitForReadyRead(std::min(left, 1000))) {
                if (m_process.state() == QProcess::NotRunning) return std::nullopt;
                continue;
            }
            m_pending += m_process.readAll();
        }
    }

    // Reads output until a line containing `needle`; false after timeoutMs.
    bool waitForLine(const QString& needle, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            const std::optional<QString> line = nextLine(int(timeoutMs - t.elapsed()));
            if (!line) return false;
            if (line->contains(needle)) return true;
        }
        return false;
    }

    // A command of the sandbox's control channel ("go /goals", "state", ...) and its answer line.
    std::optional<QString> command(const QString& text, const QString& answerPrefix, int timeoutMs = 15000) {
        m_process.write((text + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(2000);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            const std::optional<QString> line = nextLine(int(timeoutMs - t.elapsed()));
            if (!line) return std::nullopt;
            if (line->startsWith(QStringLiteral("[Sandbox] ") + answerPrefix)) return line->mid(10);
        }
        return std::nullopt;
    }

    // Drains whatever output is waiting, so the pipe never fills while the bench is busy elsewhere.
    void drain() {
        while (m_process.bytesAvailable() > 0 || m_process.waitForReadyRead(0)) {
            m_pending += m_process.readAll();
            const qsizetype nl = m_pending.lastIndexOf('\n');
            if (nl < 0) continue;
            if (m_echo)
                for (const QByteArray& line : m_pending.left(nl).split('\n')) std::fprintf(stderr, "  | %s\n", line.constData());
            m_pending.remove(0, nl + 1);
        }
    }

    // Drains output for up to ms (returns early once nothing more comes in that time).
    void drainFor(int ms) {
        if (m_process.waitForReadyRead(ms)) drain();
    }

    // Resident set of the app in MiB (VmRSS), or a negative value when it cannot be read.
    double rssMiB() const { return statusMiB("VmRSS:"); }

    // A kB line of the app's /proc status ("VmRSS:", "RssAnon:", ...) in MiB; negative when absent.
    double statusMiB(const std::string& key) const {
        std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
        std::string name;
        while (status >> name) {
            if (name == key) {
                double kib = 0;
                status >> kib;
                return kib / 1024.0;
            }
            std::string rest;
            std::getline(status, rest);
        }
        return -1;
    }

    void setEcho(bool echo) { m_echo = echo; }

    // One request on a fresh connection; the status code, or 0 on failure. `reply` gets the body.
    int post(const std::string& path, const std::string& body, std::string* reply = nullptr) const {
        const int fd = connectSocket();
        if (fd < 0) return 0;
        const std::string request = postRequest(path, body, false);
        int status = 0;
        std::string buffer;
        if (::write(fd, request.data(), request.size()) == ssize_t(request.size())) status = bench::readReply(fd, buffer, reply);
        ::close(fd);
        return status;
    }

    std::string postRequest(const std::string& path, const std::string& body, bool keepAlive) const {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nX-Vexarin-Webhook-Token: " +
               m_token + "\r\nConnection: " + (keepAlive ? "keep-alive" : "close") +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    // A blocking loopback socket to the webhook, with a 30 s receive limit; -1 on failure.
    int connectSocket() const { return bench::connectLoopback(m_port, 30); }

private:
    QProcess m_process;
    QByteArray m_pending;
    QString m_storageDir;
    quint16 m_port = 0;
    std::string m_token;
    bool m_echo = false;
};
