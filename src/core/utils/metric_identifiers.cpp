/*
 * Finds snake-case identifiers in prose and replaces each with readable words. One pass walks the
 * matches from left to right, copying the text between them and asking the lookup table first, the
 * spelling rules second. Both give a form fit for a sentence start, which is then lowered inside a
 * sentence unless its first word is an abbreviation. The patterns and tables are built on first
 * use and only read afterwards.
 */
#include "core/utils/metric_identifiers.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {
// Lower case only, with at least one underscore: plain words, "Hero_damage" and names with a
// leading or trailing underscore do not match.
const QRegularExpression& identifierPattern() {
    static const QRegularExpression re(QStringLiteral("\\b[a-z]+(?:_[a-z0-9]+)+\\b"));
    return re;
}
const QRegularExpression& trailingRangePattern() {
    // Anchored at the end, so only the last two numbers form a range: "kills_5_10_30" gives 10 and
    // 30. The single number of "kills_at_10" is no range.
    static const QRegularExpression re(QStringLiteral("(?<![0-9])(\\d+)_(\\d+)$"));
    return re;
}

const QSet<QString>& abbreviations() {
    static const QSet<QString> set{QStringLiteral("gpm"), QStringLiteral("xpm"), QStringLiteral("kda"), QStringLiteral("cs"),
                                   QStringLiteral("lh"),  QStringLiteral("xp"),  QStringLiteral("hp"),  QStringLiteral("cc"),
                                   QStringLiteral("obs"), QStringLiteral("bkb")};
    return set;
}

const QHash<QString, QString>& knownMetrics() {
    static const QHash<QString, QString> table = [] {
        // These rows win over the general rules, by which "net_worth_difference_at_10" would read
        // "Net worth difference at 10". Keys are matched exactly, so a key with a capital would
        // never be met by identifierPattern.
        const char* rows[][2] = {
            {"objective_score", "Objective participation"},
            {"gpm_efficiency", "GPM efficiency"},
            {"xpm_efficiency", "XPM efficiency"},
            {"building_damage_10_30", "Building damage (10-30 min)"},
            {"early_game_impact_score", "Early game impact"},
            {"relative_core_impact_score", "Relative core impact"},
            {"resilience_score", "Resilience"},
            {"scaling_and_farming_efficiency_score", "Scaling and farming efficiency"},
            {"tempo_setting_score", "Tempo setting"},
            {"damage_output_efficiency", "Damage output efficiency"},
            {"damage_output_efficiency_score", "Damage output efficiency"},
            {"teamfight_participation", "Teamfight participation"},
            {"gank_participation", "Gank participation"},
            {"roaming_kill_participation", "Roaming kill participation"},
            {"kill_participation", "Kill participation"},
            {"death_participation", "Death participation"},
            {"hero_damage", "Hero damage"},
            {"net_worth", "Net worth"},
            {"last_hits", "Last hits"},
            {"last_hits_at_10", "Last hits @10"},
            {"denies_at_10", "Denies @10"},
            {"net_worth_at_10", "Net worth @10"},
            {"net_worth_difference_at_10", "Net worth diff vs lane"},
            {"enemy_carry_cs_at_10", "Pressure on enemy carry"},
            {"lane_farm_efficiency", "Lane farm efficiency"},
            {"first_item_timing", "First item timing"},
            {"tower_take_down_time", "Tower takedown time"},
            {"runes_secured_pct", "Runes secured %"},
            {"shrine_of_wisdom_pct", "Shrine of wisdom"},
            {"total_camps_stacked", "Camps stacked"},
            {"total_dewards", "Dewards (obs + sen)"},
            {"smoke_used", "Smoke used"},
            {"obs_placed", "Observer wards"},
            {"sen_placed", "Sentry wards"},
            {"observer_wards_placed", "Observer wards"},
            {"sentry_wards_placed", "Sentry wards"},
            {"watchers_captured", "Watchers taken"},
            {"death_type", "Death quality"},
            {"support_contribution", "Support contribution (gold)"},
        };
        QHash<QString, QString> h;
        for (const auto& r : rows) h.insert(QString::fromUtf8(r[0]), QString::fromUtf8(r[1]));
        return h;
    }();
    return table;
}

QString generalForm(const QString& identifier) {
    QString id = identifier.trimmed().toLower();
    if (id.isEmpty()) return {};
    QString range;
    // The range comes off first so that "score" can be the last part: "lane_score_10_30" leaves
    // "lane_score" and ends as "Lane 10–30 min".
    if (const QRegularExpressionMatch m = trailingRangePattern().match(id); m.hasMatch()) {
        range = m.captured(1) + QChar(0x2013) + m.captured(2) + QStringLiteral(" min");
        id = id.left(m.capturedStart(0));
        while (id.endsWith(QLatin1Char('_'))) id.chop(1);
    }
    // Skipping empty parts keeps parts[i][0] valid below; an input of underscores alone gives an
    // empty string.
    QStringList parts = id.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    // A lone "score" stays, since dropping it would leave no word.
    if (parts.size() >= 2 && parts.last() == QLatin1String("score")) parts.removeLast();
    for (int i = 0; i < parts.size(); ++i) {
        if (abbreviations().contains(parts[i])) parts[i] = parts[i].toUpper();
        else if (i == 0) parts[i][0] = parts[i][0].toUpper();
    }
    if (!range.isEmpty()) parts << range;
    return parts.join(QLatin1Char(' '));
}

bool atSentenceStart(const QString& before) {
    QString t = before;
    while (!t.isEmpty() && t.back().isSpace()) t.chop(1);
    if (t.isEmpty()) return true;
    // Spaces and line breaks were skipped, so a new line alone starts no sentence; neither does an
    // opening bracket or a quotation mark.
    const QChar last = t.back();
    return last == QLatin1Char('.') || last == QLatin1Char('!') || last == QLatin1Char('?') || last == QLatin1Char(':');
}
}  // namespace

QString readableMetric(const QString& identifier) {
    // Both calls return the same static table, so the two iterators can be compared.
    const auto it = knownMetrics().constFind(identifier);
    return it != knownMetrics().constEnd() ? *it : generalForm(identifier);
}

QString humaniseMetricIdentifiers(const QString& text) {
    if (!text.contains(QLatin1Char('_'))) return text;
    QString out;
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = identifierPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(done, m.capturedStart() - done);
        QString readable = readableMetric(m.captured());
        // The place is judged on the original text, not on the output so far. In "Your hero_damage
        // and gpm_efficiency" the two become "hero damage" and "GPM efficiency".
        if (!readable.isEmpty() && !atSentenceStart(text.left(m.capturedStart()))) {
            const QString firstWord = readable.section(QLatin1Char(' '), 0, 0);
            // The length test keeps a single capital letter from passing as an abbreviation.
            const bool shouted = firstWord.size() >= 2 && firstWord == firstWord.toUpper();
            if (!shouted) readable[0] = readable[0].toLower();
        }
        out += readable;
        done = m.capturedEnd();
    }
    // The tail after the last match, or the whole text when nothing matched.
    out += text.mid(done);
    return out;
}
