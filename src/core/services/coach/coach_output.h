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
// Every spawn appends to the same file, so a crash series keeps the lines of all its respawns
// (their back-off lines above all). The file is rotated by size: past `rotateBytes` it becomes
// ".1" (".1" becomes ".2", and so on; the oldest of `keptFiles` goes). One spawn stops writing at
// `maxBytes` with one notice line, so a coach that floods its output cannot rotate the series away.
// Created 0600.
class BackendLog {
public:
    static constexpr qint64 kDefaultMaxBytes = 4 * 1024 * 1024;
    static constexpr qint64 kRotateBytes = 2 * 1024 * 1024;
    static constexpr int kKeptFiles = 4;

    // Throws std::runtime_error when the file cannot be opened.
    void open(const QString& path, qint64 maxBytes = kDefaultMaxBytes, qint64 rotateBytes = kRotateBytes,
              int keptFiles = kKeptFiles);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }
    void log(const QString& line);

    // Applied to every line before it is written.
    void setRedactor(std::function<QString(const QString&)> redactor) { m_redactor = std::move(redactor); }

private:
    bool openFile();
    void rotate();
    void write(const QByteArray& bytes);

    QFile m_file;
    qint64 m_maxBytes = kDefaultMaxBytes;
    qint64 m_rotateBytes = kRotateBytes;
    int m_keptFiles = kKeptFiles;
    qint64 m_written = 0;   // by this spawn
    qint64 m_fileSize = 0;  // of the current file
    bool m_capNoted = false;
    std::function<QString(const QString&)> m_redactor;
};
