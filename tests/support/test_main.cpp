#include "test_ports.h"
#include "test_registry.h"

#include "core/utils/console_log.h"
#include "ui/adapters/frame_timing.h"

#include <QApplication>
#include <QMetaMethod>
#include <QTest>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

namespace {
void setIfMissing(const char* name, const QByteArray& value) {
    if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
}

// The signals the test framework's crash handler takes over for each test class it runs.
constexpr std::array kFatalSignals{SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGILL, SIGBUS, SIGFPE, SIGSEGV, SIGPIPE, SIGTERM};

// The framework leaves its handler installed after a class when the handler it replaced was the
// default one; the next class then takes that handler for the default and chains to it, so a crash
// in any class but the first loops on "Received signal" until CTest's timeout. Each class therefore
// starts from the handlers the process began with.
struct SignalActions {
    std::array<struct sigaction, kFatalSignals.size()> saved{};
    void save() {
        for (size_t i = 0; i < kFatalSignals.size(); ++i) ::sigaction(kFatalSignals[i], nullptr, &saved[i]);
    }
    void restore() const {
        for (size_t i = 0; i < kFatalSignals.size(); ++i) ::sigaction(kFatalSignals[i], &saved[i], nullptr);
    }
};

// A crash seen once under load is often never seen again: the frames are printed (after the test
// framework's own lines, which chain to this handler) so the one report says where it was.
void printFramesAndDie(int sig) {
    static const char head[] = "Frames (resolve with: addr2line -f -C -e <binary> <+offset>):\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, head, sizeof head - 1);
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void installFramePrinter() {
    void* warm[1];
    ::backtrace(warm, 1);   // loads the unwinder now, not inside a crashed process
    struct sigaction action{};
    action.sa_handler = printFramesAndDie;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(sig, &action, nullptr);
}

// The test functions of a class in declaration order: its private slots without parameters,
// less the framework's set-up and tear-down slots and the data tables.
QStringList testFunctions(const QObject& test) {
    static const QStringList kFixtures{QStringLiteral("initTestCase"), QStringLiteral("cleanupTestCase"),
                                       QStringLiteral("init"), QStringLiteral("cleanup"),
                                       QStringLiteral("initTestCase_data")};
    QStringList out;
    const QMetaObject* meta = test.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() != QMetaMethod::Slot || m.access() != QMetaMethod::Private || m.parameterCount() != 0) continue;
        const QString name = QString::fromLatin1(m.name());
        if (kFixtures.contains(name) || name.endsWith(QLatin1String("_data"))) continue;
        out << name;
    }
    return out;
}

// "-shard k/n": this process runs every n-th test function of the area, starting at the k-th
// (1-based), counted across all its classes, so CTest can run one area as n entries side by side.
// A class whose functions build on each other says so with Q_CLASSINFO("shard", "whole") and is
// counted as one function.
bool runsWhole(const QObject& test) {
    const QMetaObject* meta = test.metaObject();
    const int i = meta->indexOfClassInfo("shard");
    return i >= 0 && QLatin1String(meta->classInfo(i).value()) == QLatin1String("whole");
}

struct Shard {
    int index = 0;
    int count = 1;
};
}  // namespace

int main(int argc, char** argv) {
    // What CTest gives every test is set here too, so an area run by hand behaves the same.
    qputenv("VEXARIN_TEST_HARNESS", "1");
    qputenv("QT_FATAL_WARNINGS", "0");
    setIfMissing("QT_QPA_PLATFORM", "offscreen");
    setIfMissing("VEXARIN_BINARY_DIR", VEXARIN_BINARY_DIR);
    // A crash ends the area at once with its signal and function: no debugger attached for a stack
    // dump (it can hang until CTest's timeout) and no core file written.
    setIfMissing("QTEST_DISABLE_STACK_DUMP", "1");
    setIfMissing("QTEST_DISABLE_CORE_DUMP", "1");
    FrameTimingApplication app(argc, argv);
    vexarin::test::claimPortBlock();
    app.setApplicationName(QStringLiteral("Vexarin"));
    if (qEnvironmentVariableIsEmpty("VEXARIN_TEST_ECHO")) setConsoleEcho(false);

    QStringList args = app.arguments();
    QString onlyClass;
    const int classIdx = args.indexOf(QStringLiteral("-class"));
    if (classIdx >= 0 && classIdx + 1 < args.size()) {
        onlyClass = args.at(classIdx + 1);
        args.remove(classIdx, 2);
    }

    Shard shard;
    const int shardIdx = args.indexOf(QStringLiteral("-shard"));
    if (shardIdx >= 0 && shardIdx + 1 < args.size()) {
        const QStringList parts = args.at(shardIdx + 1).split(QLatin1Char('/'));
        const int k = parts.value(0).toInt();
        const int n = parts.value(1).toInt();
        if (parts.size() != 2 || n < 1 || k < 1 || k > n) {
            std::fprintf(stderr, "-shard wants k/n with 1 <= k <= n, got %s\n", qPrintable(args.at(shardIdx + 1)));
            return 2;
        }
        shard = {k - 1, n};
        args.remove(shardIdx, 2);
    }

    auto& entries = vexarin::test::registry();
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    int failedClasses = 0;
    int ran = 0;
    installFramePrinter();
    // The app writes to sockets whose peer may be gone (a deep-link sender that stopped waiting);
    // Qt turns SIGPIPE off only once per process, and each class below starts from the saved
    // handlers, so without this a later class would die on a write the app itself survives.
    ::signal(SIGPIPE, SIG_IGN);
    SignalActions original;
    original.save();
    int position = 0;
    for (const auto& e : entries) {
        if (!onlyClass.isEmpty() && onlyClass != QLatin1String(e.name)) continue;
        auto obj = e.make();
        QStringList classArgs = args;
        if (shard.count > 1 && runsWhole(*obj)) {
            if (position++ % shard.count != shard.index) continue;
        } else if (shard.count > 1) {
            QStringList mine;
            for (const QString& f : testFunctions(*obj))
                if (position++ % shard.count == shard.index) mine << f;
            if (mine.isEmpty()) continue;
            classArgs << mine;
        }
        ++ran;
        original.restore();
        if (QTest::qExec(obj.get(), classArgs) != 0) ++failedClasses;
    }
    std::printf("%d test classes run, %d failed\n", ran, failedClasses);
    if (ran == 0) return 2;
    return failedClasses == 0 ? 0 : 1;
}
