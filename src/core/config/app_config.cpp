/*
 * Resolves settings from two layers that both count an empty value as missing, while the analytics
 * getters add a default as a third. Parsing fills a file-level table and sets a loaded flag, which
 * every later read shares. Loading therefore has to come before the reads that need file values;
 * earlier reads fall back to macros and defaults.
 */
#include "core/config/app_config.h"

#include <QFile>
#include <QStringList>

#ifndef VEXARIN_POSTHOG_TOKEN
#define VEXARIN_POSTHOG_TOKEN ""
#endif
#ifndef VEXARIN_POSTHOG_HOST
#define VEXARIN_POSTHOG_HOST ""
#endif
#ifndef VEXARIN_LESSONS_BASE_URL
#define VEXARIN_LESSONS_BASE_URL ""
#endif
// Deployment settings: the project's analytics token and the vendor's ingestion host.
#ifndef VEXARIN_DEFAULT_POSTHOG_TOKEN
#define VEXARIN_DEFAULT_POSTHOG_TOKEN ""
#endif
#ifndef VEXARIN_DEFAULT_POSTHOG_HOST
#define VEXARIN_DEFAULT_POSTHOG_HOST "https://us.i.posthog.com"
#endif

namespace {
bool g_loaded = false;
QHash<QString, QString> g_values;

QString buildTimeValue(const QString& key) {
    // Just these two keys have a compile-time form; any other key yields a null string and so
    // falls through to the parsed file.
    if (key == QLatin1String("POSTHOG_TOKEN")) return QStringLiteral(VEXARIN_POSTHOG_TOKEN);
    if (key == QLatin1String("POSTHOG_HOST")) return QStringLiteral(VEXARIN_POSTHOG_HOST);
    return QString();
}

void parse(const QString& text) {
    // Starting from an empty table keeps keys of an earlier text from surviving a reload.
    g_values.clear();
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips lines with no '=' (index -1) and lines with no key (index 0, as in "=x").
        if (eq <= 0) continue;
        // The first '=' is the separator, so A=b=c stores "b=c" under A.
        QString value = line.mid(eq + 1).trimmed();
        // The size check stops a lone quote from counting as both opening and closing. One
        // matching pair is removed, and spaces inside it stay.
        if (value.size() >= 2 && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) ||
                                  (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
            value = value.mid(1, value.size() - 2);
        // A key that appears twice keeps its last value.
        g_values.insert(line.left(eq).trimmed(), value);
    }
    g_loaded = true;
}
} // namespace

bool AppConfig::configFileExists() { return QFile::exists(QStringLiteral(":/config/.env")); }

// The table is replaced only after every check passes, so a failed load leaves earlier values in
// place.
QString AppConfig::loadConfigFile() {
    QFile f(QStringLiteral(":/config/.env"));
    if (!f.exists()) return QStringLiteral("asset \".env\" not found");
    if (!f.open(QIODevice::ReadOnly)) return f.errorString();
    const QString text = QString::fromUtf8(f.readAll());
    if (text.trimmed().isEmpty()) return QStringLiteral("asset \".env\" is empty");
    parse(text);
    return QString();
}

void AppConfig::setConfigFileText(const std::optional<QString>& text) {
    if (text) {
        parse(*text);
    } else {
        g_values.clear();
        g_loaded = false;
    }
}

std::optional<QString> readConfigValue(const QString& key) {
    const QString built = buildTimeValue(key);
    if (!built.isEmpty()) return built;
    if (g_loaded) {
        const QString v = g_values.value(key);
        if (!v.isEmpty()) return v;
    }
    return std::nullopt;
}

QString analyticsToken() {
    // Trimming comes before the emptiness test, so a token of blanks also yields the default.
    const QString v = readConfigValue(QStringLiteral("POSTHOG_TOKEN")).value_or(QString()).trimmed();
    return v.isEmpty() ? QStringLiteral(VEXARIN_DEFAULT_POSTHOG_TOKEN) : v;
}

QString analyticsHost() {
    const auto v = readConfigValue(QStringLiteral("POSTHOG_HOST"));
    if (!v || v->isEmpty()) return QStringLiteral(VEXARIN_DEFAULT_POSTHOG_HOST);
    return v->trimmed();
}
