/*
 * Sends a console line to one of two places. While the calling thread has a ConsoleLinesHeld
 * alive, the line is stored in the innermost one and goes no further; otherwise it goes to stderr,
 * if echo is on, and then to the registered sinks. The registry is shared by the process behind
 * one mutex, while the hold pointer is per thread.
 */
#include "core/utils/console_log.h"

#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <cstdio>
#include <map>

namespace {
// Never destroyed: process-wide objects created before the first sink (the logger) unsubscribe in
// their own destructors at exit, after a static registry would already be gone.
QMutex& sinkMutex() { static auto* m = new QMutex; return *m; }
std::map<int, ConsoleSink>& sinks() { static auto* s = new std::map<int, ConsoleSink>; return *s; }
std::atomic<int> g_nextId{1};
std::atomic<bool> g_echo{true};
thread_local ConsoleLinesHeld* t_held = nullptr;
} // namespace

// Holds nest as a per-thread stack linked through m_outer, so they must be destroyed in reverse
// order on the thread that made them.
ConsoleLinesHeld::ConsoleLinesHeld() : m_outer(t_held) { t_held = this; }
ConsoleLinesHeld::~ConsoleLinesHeld() { t_held = m_outer; }

void consoleLog(const QString& line) {
    if (t_held) {
        t_held->m_lines.append(line);
        return;
    }
    if (g_echo.load()) {
        const QByteArray bytes = line.toUtf8();
        std::fprintf(stderr, "%s\n", bytes.constData());
    }
    // Sinks run from a copy, in id order, after the mutex is released: it is not recursive, so a
    // sink that logs or registers another would otherwise deadlock.
    std::map<int, ConsoleSink> copy;
    {
        QMutexLocker lock(&sinkMutex());
        copy = sinks();
    }
    for (auto& [id, sink] : copy) sink(line);
}

int addConsoleSink(ConsoleSink sink) {
    QMutexLocker lock(&sinkMutex());
    const int id = g_nextId++;
    sinks()[id] = std::move(sink);
    return id;
}

void removeConsoleSink(int id) {
    QMutexLocker lock(&sinkMutex());
    sinks().erase(id);
}

void setConsoleEcho(bool echo) { g_echo = echo; }

ConsoleCapture::ConsoleCapture() {
    m_id = addConsoleSink([this](const QString& line) { m_lines.append(line); });
}

ConsoleCapture::~ConsoleCapture() { removeConsoleSink(m_id); }

bool ConsoleCapture::contains(const QString& fragment) const {
    for (const auto& l : m_lines)
        if (l.contains(fragment)) return true;
    return false;
}
