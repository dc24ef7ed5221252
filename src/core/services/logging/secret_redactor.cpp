#include "core/services/logging/secret_redactor.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

namespace {
constexpr int kMinSecretLength = 8;

QMutex g_mutex;
QStringList g_known; // insertion order, no duplicates

// Whether the text names anything the patterns below look for. Most log lines name none, so they
// never meet a regular expression: the first one used would be compiled and JIT-compiled, at start-up,
// for lines that only say where the store is.
bool mayHoldSecret(QStringView text) {
    static constexpr QStringView kTriggers[] = {u"key", u"token", u"secret", u"authori", u"password", u"eyJ"};
    for (QStringView t : kTriggers)
        if (text.contains(t, Qt::CaseInsensitive)) return true;
    return false;
}

const QRegularExpression& jwt() {
    static const QRegularExpression re(
        QStringLiteral("eyJ[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]+"));
    return re;
}

const QRegularExpression& keyValue() {
    static const QRegularExpression re(
        QStringLiteral("((?:x[-_]?)?api[-_]?key|(?:firebase|custom|id|access|refresh|auth|session)?[-_]?token|"
                       "authorization|client[-_]?secret|secret|password)"
                       "([\"']?\\s*[:=]\\s*[\"']?(?:Bearer\\s+)?)"
                       "([^\\s\"',;&}\\]]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The home directory names the account; "~" keeps paths readable for support.
QString replaceHome(QString text) {
    QString home = QDir::homePath();
    while (home.size() > 1 && home.endsWith(QLatin1Char('/'))) home.chop(1);
    if (home.size() <= 1) return text;
    int from = 0;
    while ((from = text.indexOf(home, from)) >= 0) {
        const int end = from + home.size();
        // Only whole path components: /home/al must not eat /home/alice.
        if (end < text.size() && text.at(end) != QLatin1Char('/') && (text.at(end).isLetterOrNumber() || text.at(end) == QLatin1Char('_') || text.at(end) == QLatin1Char('-') || text.at(end) == QLatin1Char('.'))) {
            from = end;
            continue;
        }
        text.replace(from, home.size(), QStringLiteral("~"));
        from += 1;
    }
    return text;
}
} // namespace

QString SecretRedactor::redact(const QString& text, const std::optional<QStringList>& secrets) {
    if (text.isEmpty()) return text;
    const QStringList values = secrets ? *secrets : knownSecretsSnapshot();
    QString out = text;
    for (const QString& value : values) {
        if (value.size() < kMinSecretLength) continue;
        if (out.contains(value)) out.replace(value, kReplacement);
    }
    out = replaceHome(out);
    if (!mayHoldSecret(out)) return out;
    out.replace(jwt(), kReplacement);

    QString result;
    result.reserve(out.size());
    qsizetype last = 0;
    auto it = keyValue().globalMatch(out);
    while (it.hasNext()) {
        const auto m = it.next();
        result += QStringView(out).mid(last, m.capturedStart() - last);
        // The value class stops before "]", so an earlier replacement reads as "[REDACTED": look
        // at the text itself, or a second pass would append another bracket.
        if (QStringView(out).mid(m.capturedStart(3), kReplacement.size()) == kReplacement) {
            result += m.captured(0);
        } else {
            result += m.captured(1);
            result += m.captured(2);
            result += kReplacement;
        }
        last = m.capturedEnd();
    }
    result += QStringView(out).mid(last);
    return result;
}

void SecretRedactor::registerSecret(const QString& value) {
    if (value.size() < kMinSecretLength) return;
    QMutexLocker lock(&g_mutex);
    if (!g_known.contains(value)) g_known.append(value);
}

void SecretRedactor::clearKnownSecrets() {
    QMutexLocker lock(&g_mutex);
    g_known.clear();
}

QStringList SecretRedactor::knownSecretsSnapshot() {
    QMutexLocker lock(&g_mutex);
    return g_known;
}
