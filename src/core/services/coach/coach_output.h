#pragma once
// The coach's output: the last lines of each stream kept in memory, and the backend log file.
#include <QFile>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class BoundedOutputBuffer {
public:
    static constexpr int maxLines = 500;
    static constexpr int maxLineChars = 4096;

    void add(const QString& chunk);
    bool isNotEmpty() const { return !m_lines.empty() || !m_partial.isEmpty(); }
    QString text() const;

private:
    std::deque<QString> m_lines;
    QString m_partial;
    bool m_truncated = false;
};

// "vexarin_backend.log": one line per call, "[<local ISO time>] <redacted text>".
//
// Each open moves the previous file to "vexarin_backend.log.1" (so a respawn after a crash keeps
// the crash's log), and the file stops growing at `maxBytes` with one notice line.
class BackendLog {
public:
    static constexpr qint64 kDefaultMaxBytes = 16 * 1024 * 1024;

    // Throws std::runtime_error when the file cannot be opened.
    void open(const QString& path, qint64 maxBytes = kDefaultMaxBytes);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }
    void log(const QString& line);

    // Applied to every line before it is written.
    void setRedactor(std::function<QString(const QString&)> redactor) { m_redactor = std::move(redactor); }

private:
    QFile m_file;
    qint64 m_maxBytes = kDefaultMaxBytes;
    qint64 m_written = 0;
    bool m_capNoted = false;
    std::function<QString(const QString&)> m_redactor;
};
