/*
 * Keeps the coach's output within fixed limits, as recent lines in memory and as a log on disk.
 * BoundedOutputBuffer joins chunks into lines and drops the oldest. BackendLog::log redacts and
 * stamps a line and checks it against the spawn's allowance, then write rotates if needed, appends
 * and flushes; open must come first, since log ignores lines while the file is closed.
 */
#include "core/services/coach/coach_output.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

namespace {
QString keepTail(const QString& s, bool& truncated) {
    if (s.size() <= BoundedOutputBuffer::maxLineChars) return s;
    truncated = true;
    return s.right(BoundedOutputBuffer::maxLineChars);
}
}  // namespace

void BoundedOutputBuffer::add(const QString& chunk) {
    // The unfinished end of the previous chunk goes in front, so a line split across chunks comes
    // out whole: "ab" followed by "c\nd" stores "abc" and keeps "d" as the partial line.
    QStringList pieces = (m_partial + chunk).split(QLatin1Char('\n'));
    m_partial = keepTail(pieces.takeLast(), m_truncated);
    for (const QString& piece : pieces) {
        m_lines.push_back(keepTail(piece, m_truncated));
        if (static_cast<int>(m_lines.size()) > maxLines) {
            m_lines.pop_front();
            m_truncated = true;
        }
    }
}

QString BoundedOutputBuffer::text() const {
    QString out;
    if (m_truncated) out += QStringLiteral("(truncated to last %1 lines)\n").arg(maxLines);
    QStringList lines(m_lines.begin(), m_lines.end());
    out += lines.join(QLatin1Char('\n'));
    if (!m_partial.isEmpty()) out += QLatin1Char('\n') + m_partial;
    return out;
}

void BackendLog::open(const QString& path, qint64 maxBytes, qint64 rotateBytes, int keptFiles) {
    close();
    m_file.setFileName(path);
    m_maxBytes = maxBytes;
    m_rotateBytes = rotateBytes;
    // At least one old file is kept, because rotate always renames the current file to ".1".
    m_keptFiles = std::max(1, keptFiles);
    if (!openFile()) throw std::runtime_error(("cannot open backend log: " + m_file.errorString()).toStdString());
    m_written = 0;
    m_capNoted = false;
    log(QStringLiteral("=== Vexarin Backend Log started at %1 ===")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs)));
}

bool BackendLog::openFile() {
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return false;
    m_fileSize = m_file.size();
    return true;
}

void BackendLog::rotate() {
    const QString path = m_file.fileName();
    m_file.close();
    QFile::remove(path + QStringLiteral(".%1").arg(m_keptFiles));
    // Renaming runs from the oldest down because QFile::rename does not overwrite: with four kept
    // files, .4 is removed, then .3 becomes .4, .2 becomes .3 and .1 becomes .2.
    for (int n = m_keptFiles - 1; n >= 1; --n) {
        const QString from = path + QStringLiteral(".%1").arg(n);
        if (QFileInfo::exists(from)) QFile::rename(from, path + QStringLiteral(".%1").arg(n + 1));
    }
    QFile::rename(path, path + QStringLiteral(".1"));
    m_file.setFileName(path);
    openFile();
}

void BackendLog::close() {
    if (!m_file.isOpen()) return;
    m_file.flush();
    m_file.close();
}

void BackendLog::write(const QByteArray& bytes) {
    // An empty file is never rotated, so a line larger than the limit still gets written.
    if (m_fileSize > 0 && m_fileSize + bytes.size() > m_rotateBytes) rotate();
    // The file is closed here if rotate could not reopen it, and the line is dropped.
    if (!m_file.isOpen()) return;
    const qint64 n = m_file.write(bytes);
    m_file.flush();
    if (n > 0) {
        m_fileSize += n;
        m_written += n;
    }
}

void BackendLog::log(const QString& line) {
    if (!m_file.isOpen()) return;
    const QString text = m_redactor ? m_redactor(line) : line;
    const QByteArray bytes = (QLatin1Char('[') + QDateTime::currentDateTime().toString(Qt::ISODateWithMs)
                              + QStringLiteral("] ") + text + QLatin1Char('\n')).toUtf8();
    if (m_written + bytes.size() > m_maxBytes) {
        // The notice goes straight to write, past the allowance check that would refuse it.
        if (!m_capNoted) {
            m_capNoted = true;
            write("[" + QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8()
                  + "] (backend log reached its size limit; further lines are dropped until the next spawn)\n");
        }
        return;
    }
    write(bytes);
}
