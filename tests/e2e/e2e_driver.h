#pragma once
// What the end-to-end tests drive the real binaries with: a child process and all it has printed,
// the sandbox as a child with its control channel, and a private X server. Every wait here ends as
// soon as what it waits for is printed or happens; the times are safety nets only.
#include "child_process.h"
#include "sandbox_child.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vexarin::test::e2e {

inline const QString kSandbox = QStringLiteral(VEXARIN_BINARY_DIR "/tools/sandbox");
inline const QString kVexarin = QStringLiteral(VEXARIN_BINARY_DIR "/vexarin");
// The safety nets of every e2e wait, in this one place. Each wait ends as soon as its state is
// reached, so a ceiling only costs time when the test is failing anyway; they are sized for a loaded
// 2-core CI machine running several test areas at once, where one step of the app can take many
// times what it takes on an idle one (a wait of 10 s for a row to show has run out there).
//   kStartMs   a start of the app (the coach's start included) up to its first screen
//   kStateMs   a state the app reaches after a step: a widget shown or hidden, a route, a line
//              printed, a request at a fake, a child process gone
//   kAnswerMs  one answer of the sandbox's control channel to one command
//   kQuitMs    a quit, the coach's stop included
//   kToolMs    a tool run against the X server (one that waits for a window to be mapped included)
inline constexpr int kStartMs = 120000;
inline constexpr int kStateMs = 60000;
inline constexpr int kAnswerMs = 30000;
inline constexpr int kQuitMs = 60000;
inline constexpr int kToolMs = 30000;

// A place in a child's output, so that a wait can look only at what was printed after it.
struct Mark {
    qsizetype at = 0;
};

// A child the test starts (ended with this process however it ends) and everything it has printed.
class ChildProcess {
public:
    ChildProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        endWithThisProcess(m_proc);
        m_proc.start(program, args);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    virtual ~ChildProcess() { end(); }

    QProcess& process() { return m_proc; }
    const QString& out() const { return m_out; }
    Mark mark() const { return {m_out.size()}; }

    // The first capture (or the whole match) of `pattern` in what was printed after `from`; empty
    // when the child ended or the safety net ran out first.
    QString waitFor(const QString& pattern, int timeoutMs = kStartMs) { return waitFor(pattern, Mark{}, timeoutMs); }
    QString waitFor(const QString& pattern, Mark from, int timeoutMs = kStartMs) {
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const auto m = re.match(m_out, from.at);
            if (m.hasMatch()) return m.lastCapturedIndex() >= 1 ? m.captured(1) : m.captured(0);
            if (m_proc.state() == QProcess::NotRunning) {
                // The caller shows the output's start; why the child is gone is at its end.
                readOutput();
                if (re.match(m_out, from.at).hasMatch()) continue;
                std::fprintf(stderr, "[e2e] %s ended (%s, code %d) while waited on for /%s/; its last output:\n%s\n",
                             qPrintable(m_proc.program()), m_proc.exitStatus() == QProcess::CrashExit ? "crashed" : "exited",
                             m_proc.exitCode(), qPrintable(pattern), qPrintable(m_out.right(4000)));
                return {};
            }
            if (deadline.hasExpired()) return {};
            if (m_proc.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) readOutput();
        }
    }
    // Whether `text`, as it stands, has been printed (waiting for it as above).
    bool waitForText(const QString& text, int timeoutMs = kStartMs) {
        return !waitFor(QRegularExpression::escape(text), timeoutMs).isNull();
    }
    // Every first capture of `pattern` printed so far.
    QStringList all(const QString& pattern) const {
        QStringList found;
        for (auto it = QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(m_out); it.hasNext();)
            found << it.next().captured(1);
        return found;
    }

    // Only to a running child: an ended one has pid 0, and kill(0) would reach this whole process group.
    void signal(int signo) {
        if (const qint64 pid = m_proc.processId(); pid > 0) ::kill(pid_t(pid), signo);
    }
    // Waits for the child to end by itself and takes the rest of its output.
    bool finish(int timeoutMs = kQuitMs) {
        const bool done = m_proc.waitForFinished(timeoutMs);
        readOutput();
        return done;
    }

    // Takes what the child has printed so far, without waiting for more.
    void readOutput() { m_out += QString::fromUtf8(m_proc.readAll()); }

protected:
    // A child still running when its test is over (a check failed first, or the test leaves it
    // up) is asked to quit by its own quit path, and killed only when it does not.
    void end() {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(kQuitMs)) m_proc.kill();
        m_proc.waitForFinished(kToolMs);
    }

private:
    QProcess m_proc;
    QString m_out;
};

// In a sanitizer build a child stops at its first report, and a test waiting on it sees only that
// it is gone. UndefinedBehaviorSanitizer's runtime, beside AddressSanitizer's, writes its reports to
// the child's output alone (it takes no log_path there): the test fails with the report, and it is
// printed where the run's log shows it.
inline void failOnSanitizerReport(const QString& output, const char* file, int line) {
    static const QRegularExpression report(QStringLiteral("^.*(?:runtime error:|ERROR: AddressSanitizer|WARNING: ThreadSanitizer)"),
                                           QRegularExpression::MultilineOption);
    const auto m = report.match(output);
    if (!m.hasMatch()) return;
    const QString text = output.mid(m.capturedStart(), 8000);
    std::fprintf(stderr, "%s\n", qPrintable(text));
    QTest::qFail(qPrintable(QStringLiteral("the app stopped at a sanitizer report:\n") + text), file, line);
}

// How a sandbox is started, beyond its own options.
struct SandboxLaunch {
    QList<QPair<QString, QString>> env = {};  // set in the environment it inherits from this process
    QStringList unset = {};                   // taken out of that environment
    QString display = {};                     // an X server to show the window on; offscreen when empty
    bool control = true;                      // --control: commands on its input, answers in its output
    bool keep = true;                         // --keep: its home outlives it for the checks after it ends
    int ports = 0;                            // first port of the block for its servers; 0: a free block of its own
};

// Where the app's webhook listens, as the sandbox prints it.
struct WebhookAddress {
    int port = 0;
    QString token;
};

// The real app in the sandbox, with the loopback backend fake and the fake coach under the app's
// own supervision. Its ports are a block this test process handed it, never the product's.
class Sandbox : public ChildProcess {
public:
    explicit Sandbox(const QStringList& args, const SandboxLaunch& launch = {})
        : ChildProcess(kSandbox, commandLine(args, launch), environment(launch)), m_keep(launch.keep) {}
    ~Sandbox() override {
        const qint64 coach = coachPid();
        end();
        readOutput();
        failOnRefusedRequests(out(), __FILE__, __LINE__);
        failOnSanitizerReport(out(), __FILE__, __LINE__);
        if (coach > 0 && !processGone(coach)) ::kill(pid_t(coach), SIGKILL);
        const QString h = home();
        if (m_keep && !h.isEmpty() && h.contains(QLatin1String("sandbox"))) QDir(h).removeRecursively();
    }

    // One command of the control channel and the answer line that starts with `answer`.
    QString ask(const QString& command, const QString& answer) {
        const Mark from = mark();
        process().write(command.toUtf8() + '\n');
        return waitFor(QStringLiteral("^\\[Sandbox\\] (") + QRegularExpression::escape(answer) + QStringLiteral(".*)$"), from, kAnswerMs);
    }
    bool visible(const QString& name) { return ask(QStringLiteral("find ") + name, QStringLiteral("find ") + name).endsWith(QLatin1String(" visible")); }
    // Asks again, as the app's own timers run, until the widget is shown (or hidden) or the safety net ends.
    bool waitShown(const QString& name, bool shown, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() && process().state() == QProcess::Running) {
            if (visible(name) == shown) return true;
            process().waitForReadyRead(100);
            readOutput();
        }
        return false;
    }
    bool waitVisible(const QString& name, int timeoutMs) { return waitShown(name, true, timeoutMs); }
    // Waits, as the app's timers run, until `reached` holds; false as soon as the app has ended (a
    // sanitizer build stops it at its first report), not only once the safety net has run out, so
    // a job after a crash fails at once on it instead of waiting its whole safety net out.
    template <typename Reached>
    bool waitUntil(Reached reached, int timeoutMs) {
        bool got = false;
        QTest::qWaitFor([&] { return (got = reached()) || process().state() != QProcess::Running; }, timeoutMs);
        return got;
    }
    // Clicks the widget once nothing covers its middle: a dialog's barrier still fading out does for
    // a moment after the dialog itself has gone.
    bool clickWhenUncovered(const QString& name, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            if (ask(QStringLiteral("click ") + name, QStringLiteral("click ") + name).endsWith(QLatin1String(" done"))) return true;
            if (deadline.hasExpired() || process().state() != QProcess::Running) return false;
            process().waitForReadyRead(100);
            readOutput();
        }
    }
    // "NAME ID ring" or "NAME ID plain": the focused widget, an id telling two of one name apart,
    // and whether the ring shows on it.
    QString focused() { return ask(QStringLiteral("focus"), QStringLiteral("focus ")).mid(6); }

    WebhookAddress waitForWebhook() {
        const QString port = waitFor(QStringLiteral("webhook: http://127\\.0\\.0\\.1:(\\d+) token"));
        const QString token = waitFor(QStringLiteral("webhook: http://127\\.0\\.0\\.1:\\d+ token (\\S+)"));
        return {port.toInt(), token};
    }
    QString home() const {
        const auto m = QRegularExpression(QStringLiteral("\\[Sandbox\\] home: (\\S+)")).match(out());
        return m.hasMatch() ? m.captured(1) : QString();
    }
    // The coach the app started last.
    qint64 coachPid() const {
        const QStringList pids = all(QStringLiteral("coach (?:is up|restarted) \\(pid (\\d+)\\)"));
        return pids.isEmpty() ? 0 : pids.last().toLongLong();
    }
    QString backendLog() const {
        QDirIterator it(home(), {QStringLiteral("vexarin_backend.log")}, QDir::Files, QDirIterator::Subdirectories);
        if (!it.hasNext()) return {};
        QFile f(it.next());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The single-instance lock of the app's store is free again.
    bool lockReleased() const {
        QDirIterator it(home(), {QStringLiteral("vexarin.lock")}, QDir::Files, QDirIterator::Subdirectories);
        if (!it.hasNext()) return false;
        const int fd = ::open(QFile::encodeName(it.next()).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool free = ::fcntl(fd, F_SETLK, &lock) == 0;
        ::close(fd);
        return free;
    }

private:
    static QStringList commandLine(QStringList args, const SandboxLaunch& launch) {
        if (launch.control) args << QStringLiteral("--control");
        if (launch.keep) args << QStringLiteral("--keep");
        args << QStringLiteral("--ports") << QString::number(launch.ports > 0 ? launch.ports : freePortBlock());
        return args;
    }
    static QProcessEnvironment environment(const SandboxLaunch& launch) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        if (launch.display.isEmpty()) {
            e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            e.insert(QStringLiteral("DISPLAY"), launch.display);
            e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        for (const auto& [k, v] : launch.env) e.insert(k, v);
        for (const QString& k : launch.unset) e.remove(k);
        return e;
    }

    bool m_keep;
};

// A private X server for one test; it picks a free display itself.
class XServer {
public:
    explicit XServer(QSize screen) : m_screen(screen) {}
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() {
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) m_proc.kill();
    }
    // False when Xvfb is not installed or announced no display.
    bool start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return false;
        endWithThisProcess(m_proc);
        m_proc.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(m_screen.width()).arg(m_screen.height())});
        if (!m_proc.waitForStarted()) return false;
        QByteArray out;
        QDeadlineTimer deadline(kToolMs);
        while (!out.contains('\n') && !deadline.hasExpired() && m_proc.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            out += m_proc.readAllStandardOutput();
        m_display = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
        return out.contains('\n');
    }
    QString display() const { return m_display; }

    // A tool run against this server: its standard output, empty when it failed (`ok` says which).
    QByteArray run(const QString& tool, const QStringList& args, bool* ok = nullptr) const {
        QProcess x;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), m_display);
        x.setProcessEnvironment(e);
        x.start(tool, args);
        const bool done = x.waitForFinished(kToolMs);
        if (!done) {
            x.kill();
            x.waitForFinished();
        }
        const bool good = done && x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0;
        if (ok) *ok = good;
        return good ? x.readAllStandardOutput() : QByteArray();
    }
    QString xdotool(const QStringList& args, bool* ok = nullptr) const {
        return QString::fromUtf8(run(QStringLiteral("xdotool"), args, ok)).trimmed();
    }
    void key(const QString& keys) const { xdotool({QStringLiteral("key"), keys}); }

    // The whole screen as the server has it (xwd's dump of the root window, 32-bit pixels).
    QImage screen() const {
        const QByteArray d = run(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent")});
        if (d.size() < 100) return {};
        auto field = [&](int i) { return qFromBigEndian<quint32>(d.constData() + 4 * i); };
        const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12),
                      colours = field(19);
        const qsizetype pixels = qsizetype(headerSize) + qsizetype(colours) * 12;
        if (bitsPerPixel != 32 || d.size() < pixels + qsizetype(bytesPerLine) * height) return {};
        QImage img(int(width), int(height), QImage::Format_RGB32);
        for (quint32 y = 0; y < height; ++y) {
            const uchar* line = reinterpret_cast<const uchar*>(d.constData() + pixels + qsizetype(bytesPerLine) * y);
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(int(y)));
            for (quint32 x = 0; x < width; ++x) {
                const uchar* p = line + 4 * x;
                row[x] = byteOrder == 0 ? qRgb(p[2], p[1], p[0]) : qRgb(p[1], p[2], p[3]);
            }
        }
        return img;
    }

private:
    QSize m_screen;
    QProcess m_proc;
    QString m_display;
};

}  // namespace vexarin::test::e2e
