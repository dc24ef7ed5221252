#pragma once
// The one path for console lines. Callers pass the whole line with its bracketed tag, e.g.
// consoleLog(QStringLiteral("[Webhook] listening on 127.0.0.1:18100")).
// Lines go to stderr and to every registered sink (the text logger, tests capturing output).
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

using ConsoleSink = std::function<void(const QString& line)>;

void consoleLog(const QString& line);
// Returns an id for removeConsoleSink.
int addConsoleSink(ConsoleSink sink);
void removeConsoleSink(int id);
// Silences stderr (sinks still run); tests use it to keep output readable.
void setConsoleEcho(bool echo);

// While alive, the console lines of this thread are kept here instead of going out; a worker keeps
// them so that the thread it works for prints them (the sinks are read on the UI thread).
class ConsoleLinesHeld {
public:
    ConsoleLinesHeld();
    ~ConsoleLinesHeld();
    ConsoleLinesHeld(const ConsoleLinesHeld&) = delete;
    ConsoleLinesHeld& operator=(const ConsoleLinesHeld&) = delete;
    QStringList take() { return std::exchange(m_lines, {}); }

private:
    friend void consoleLog(const QString& line);
    QStringList m_lines;
    ConsoleLinesHeld* m_outer;
};

// Collects every console line while alive.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& fragment) const;
    void clear() { m_lines.clear(); }

private:
    int m_id;
    QStringList m_lines;
};
