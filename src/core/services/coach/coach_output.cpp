#include "core/services/coach/coach_output.h"

#include <QDateTime>
#include <QFileInfo>
#include <stdexcept>

namespace {
QString keepTail(const QString& s, bool& truncated) {
    if (s.size() <= BoundedOutputBuffer::maxLineChars) return s;
    truncated = true;
    return s.right(BoundedOutputBuffer::maxLineChars);
}
}  // namespace

void BoundedOutputBuffer::add(const QString& chunk) {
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

void BackendLog::open(const QString& path, qint64 maxBytes) {
    close();
    if (QFileInfo::exists(path)) {
        const QString previous = path + QStringLiteral(".1");
        QFile::remove(previous);
        QFile::rename(path, previous);
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(("cannot open backend log: " + m_file.errorString()).toStdString());
    m_maxBytes = maxBytes;
    m_written = 0;
    m_capNoted = false;
    log(QStringLiteral("=== Vexarin Backend Log started at %1 ===")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs)));
}

void BackendLog::close() {
    if (!m_file.isOpen()) return;
    m_file.flush();
    m_file.close();
}

void BackendLog::log(const QString& line) {
    if (!m_file.isOpen()) return;
    const QString text = m_redactor ? m_redactor(line) : line;
    const QByteArray bytes = (QLatin1Char('[') + QDateTime::currentDateTime().toString(Qt::ISODateWithMs)
                              + QStringLiteral("] ") + text + QLatin1Char('\n')).toUtf8();
    if (m_written + bytes.size() > m_maxBytes) {
        if (!m_capNoted) {
            m_capNoted = true;
            const QByteArray notice = "[" + QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8()
                + "] (backend log reached its size limit; further lines are dropped until the next spawn)\n";
            m_file.write(notice);
            m_file.flush();
        }
        return;
    }
    m_written += m_file.write(bytes);
    m_file.flush();
}
