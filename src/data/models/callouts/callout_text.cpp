/*
 * Holds the text rules of the call-out editor: it checks typed messages and turns role keys,
 * catalog labels and rule ids into shown names or keys. validateCalloutMessage runs its checks in
 * a fixed order and returns the first error, so the order decides which message the player sees.
 * The name functions are plain lookups with a fallback, so an unknown role or label still gives a
 * usable result.
 */
#include "data/models/callouts/callout_text.h"

#include <QRegularExpression>

namespace {
// The first character must be a letter, and only ASCII letters count, so accented letters and
// curly apostrophes are refused. The space is the only white space allowed inside a message.
const QRegularExpression kAllowedCalloutText(QStringLiteral("^[A-Za-z][A-Za-z ,.'\\-!?]*$"));
// Counted in UTF-16 units after trimming. The error text below spells out 120, so change both
// together.
constexpr qsizetype kMaxMessageLength = 120;

// Whole lower-case words the coach is never asked to say.
const QStringList kBlockedWords{
    QStringLiteral("fuck"),   QStringLiteral("shit"),   QStringLiteral("cunt"),   QStringLiteral("bitch"),
    QStringLiteral("asshole"), QStringLiteral("bastard"), QStringLiteral("dick"),   QStringLiteral("pussy"),
    QStringLiteral("whore"),  QStringLiteral("slut"),   QStringLiteral("faggot"), QStringLiteral("nigger"),
    QStringLiteral("retard"), QStringLiteral("rape"),
};
} // namespace

std::optional<QString> validateCalloutMessage(const QString& raw) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) return QStringLiteral("Message is required.");
    if (text.size() > kMaxMessageLength) return QStringLiteral("Message must be 120 characters or fewer.");
    // This runs before the pattern check, which would refuse digits too, so that "Ward at 3" gets
    // the advice to spell the number out.
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return QStringLiteral("Numbers can't be read aloud clearly. Spell them out, for example 'three'.");
    if (!kAllowedCalloutText.match(text).hasMatch())
        return QStringLiteral("Use letters and simple punctuation only (, . ' - ! ?). Symbols and numbers are hard for the coach "
                              "voice to read.");
    // Lower-casing first makes the check blind to case. Each unbroken run of letters is one word,
    // so punctuation ends a word and a blocked word inside a longer one does not match.
    static const QRegularExpression word(QStringLiteral("[a-z]+"));
    for (auto it = word.globalMatch(text.toLower()); it.hasNext();)
        if (kBlockedWords.contains(it.next().captured()))
            return QStringLiteral("Keep the reminder clean. Offensive language is not allowed.");
    return std::nullopt;
}

QString roleLabel(const QString& roleKey) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("all"), QStringLiteral("All roles")},       {QStringLiteral("carry"), QStringLiteral("Carry")},
        {QStringLiteral("mid"), QStringLiteral("Mid")},             {QStringLiteral("offlane"), QStringLiteral("Offlane")},
        {QStringLiteral("soft_support"), QStringLiteral("Soft Support")},
        {QStringLiteral("hard_support"), QStringLiteral("Hard Support")},
    };
    return labels.value(roleKey, roleKey);
}

QString rolesLabel(const QStringList& roleKeys) {
    if (roleKeys.isEmpty() || roleKeys.contains(QLatin1String("all"))) return roleLabel(QStringLiteral("all"));
    QStringList labels;
    for (const QString& key : roleKeys) labels << roleLabel(key);
    return labels.join(QStringLiteral(", "));
}

// Lookups are case-sensitive and expect the catalog's spelling: "All Roles" is a key here, while
// roleLabel shows "All roles".
const QHash<QString, QString> kCatalogRoleKeys{
    {QStringLiteral("Carry"), QStringLiteral("carry")},
    {QStringLiteral("Mid"), QStringLiteral("mid")},
    {QStringLiteral("Offlane"), QStringLiteral("offlane")},
    {QStringLiteral("Soft Support"), QStringLiteral("soft_support")},
    {QStringLiteral("Hard Support"), QStringLiteral("hard_support")},
    {QStringLiteral("All Roles"), QStringLiteral("all")},
};

QString catalogRoleKey(const QString& catalogLabel) { return kCatalogRoleKeys.value(catalogLabel, QStringLiteral("all")); }

QString builtinRuleName(const QString& ruleId) {
    QString name = ruleId;
    // Underscores must go first: they count as word characters, so \b would not match around pos5
    // in "stack_pos5_camp". With spaces in place the result is "Stack (pos 5) camp", while "pos50"
    // stays as it is.
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    static const QRegularExpression pos5(QStringLiteral("\\bpos5\\b"));
    static const QRegularExpression pos4(QStringLiteral("\\bpos4\\b"));
    name.replace(pos5, QStringLiteral("(pos 5)"));
    name.replace(pos4, QStringLiteral("(pos 4)"));
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    return name;
}
