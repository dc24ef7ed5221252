/*
 * Turns dash-joined clauses into sentences and cuts a text after its first sentence, each by
 * matching a regular expression and building new strings from the pieces around the matches.
 */
#include "presentation/widgets/goals/goal_text_rules.h"

#include <QRegularExpression>

QString dashesToSentences(const QString& text) {
    // The clause after the dash is only looked at, so "a - b - c" joins both dashes.
    static const QRegularExpression re(QStringLiteral("(\\S)\\s+[-\\x{2013}\\x{2014}]+\\s+(?=\\S)"));
    static const QString keep = QStringLiteral(".!?:;,");
    QString out;
    qsizetype done = 0;
    bool capitalNext = false;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Once a dash has been passed, the text from done starts a new clause, so its first letter
        // is the one to raise.
        QString between = text.mid(done, m.capturedStart() - done);
        if (capitalNext && !between.isEmpty()) between[0] = between[0].toUpper();
        out += between;
        const QString first = m.captured(1);
        // A first character that is the previous clause's capital was already placed.
        QString lead = first;
        // A one-character clause leaves between empty, so the capital goes on the captured
        // character instead: "a - b - c" gives "a. B. C".
        if (capitalNext && m.capturedStart() == done) lead = first.toUpper();
        out += lead;
        if (!keep.contains(first)) out += QLatin1Char('.');
        out += QLatin1Char(' ');
        done = m.capturedEnd();
        capitalNext = true;
    }
    QString rest = text.mid(done);
    if (capitalNext && !rest.isEmpty()) rest[0] = rest[0].toUpper();
    out += rest;
    return out;
}

// "Hold 2.5 waves. Then push" splits after "waves.", because the point in 2.5 has no white space
// behind it.
std::pair<QString, QString> splitFirstSentence(const QString& text) {
    static const QRegularExpression re(QStringLiteral("[.!?](\\s+)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return {text, QString()};
    return {text.left(m.capturedStart() + 1), text.mid(m.capturedEnd())};
}
