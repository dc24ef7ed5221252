/*
 * Stateless rules that turn coach output, errors and match-end JSON into short texts. An empty
 * optional means there is nothing to show or nothing to object to. Status texts come from a chain
 * of filters whose order decides the result, and both start-up error overloads end in the same
 * generic sentence unless an install stage has its own.
 */
#include "presentation/providers/coached_session_texts.h"

#include "core/services/coach/coach_manifest.h"
#include "core/json/json_read.h"

#include <QRegularExpression>
#include <QSet>

const QStringList& coachNoiseTags() {
    static const QStringList tags = {QStringLiteral("[KOKORO-PREGEN]"),        QStringLiteral("[KOKORO-CACHE]"),
                                     QStringLiteral("[KOKORO] Pre-generating"), QStringLiteral("[KOKORO] Cached in"),
                                     QStringLiteral("[KOKORO] synthesis "),     QStringLiteral("[BUFFER]")};
    return tags;
}

std::optional<QString> coachStatusText(const QString& chunk) {
    QString text = chunk;
    // The open "[KOKORO" covers the tags with and without a suffix. A line with that prefix but
    // none of the listed tags is kept.
    if (text.contains(QLatin1String("[KOKORO")) || text.contains(QLatin1String("[BUFFER]"))) {
        QStringList kept;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            bool noise = false;
            for (const QString& tag : coachNoiseTags())
                if (line.contains(tag)) {
                    noise = true;
                    break;
                }
            if (!noise) kept << line;
        }
        // The remaining lines are joined again because the rules below look at the chunk as a
        // whole.
        text = kept.join(QLatin1Char('\n')).trimmed();
        if (text.isEmpty()) return std::nullopt;
    }
    // Tested before the table, so a message meant for the player is shown as written. The prefix
    // is 8 characters long and must open the chunk: "UIMSG - Ready" gives "Ready", and any further
    // lines stay in the text.
    if (text.startsWith(QLatin1String("UIMSG - "))) {
        const QString rest = text.mid(8).trimmed();
        if (rest.isEmpty()) return std::nullopt;
        return rest;
    }
    struct Rule {
        const char* needle;
        const char* status;
    };
    // Table order decides, not position in the chunk: with both "PromptManager loaded" and "TTS
    // started" present, the voice engine text wins. The table also comes before the INFO rule, so
    // a known log line gets its friendly text.
    static const Rule rules[] = {
        {"TTS started", "Initializing voice engine..."},
        {"PromptManager loaded", "Loading AI prompts..."},
        {"DotaAnalyzer initialized", "Setting up Dota analyzer..."},
        {"Application startup complete", "Almost ready..."},
        {"Started server process", "Almost ready..."},
        {"Waiting for application startup", "Starting server..."},
    };
    for (const Rule& rule : rules)
        if (text.contains(QLatin1String(rule.needle))) return QString::fromLatin1(rule.status);
    if (text.contains(QLatin1String("INFO"))) {
        // The dot stops at a line feed, so the message runs to the end of its own line.
        static const QRegularExpression info(QStringLiteral("INFO\\s*-\\s*(.+)"));
        // Only the first match counts: "INFO - Listening" gives "Listening", while INFO without a
        // dash after it gives none.
        const QRegularExpressionMatch m = info.match(text);
        if (!m.hasMatch()) return std::nullopt;
        const QString message = m.captured(1).trimmed();
        // Reached by "INFO - " followed only by blanks, since the pattern accepts a blank as the
        // message.
        if (message.isEmpty()) return std::nullopt;
        return message;
    }
    return std::nullopt;
}

QString shortErrorReason(const QString& error) {
    QString s = error.trimmed();
    // The outer prefix (11 characters) goes first, so a text carrying both in this order loses
    // both; the second is 21 characters.
    if (s.startsWith(QLatin1String("Exception: "))) s = s.mid(11);
    if (s.startsWith(QLatin1String("CoachInstallException"))) s = s.mid(21);
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // White space is collapsed before the length is measured. Trimming again removes a space left
    // behind by a cut prefix.
    s = s.replace(spaces, QStringLiteral(" ")).trimmed();
    // The result never passes 120 characters: 130 become 117 plus three dots, while exactly 120
    // stay whole.
    if (s.size() > 120) s = s.left(117) + QStringLiteral("...");
    return s;
}

namespace {
// There is no default case, so a compiler that checks enum switches can point out a stage without
// a text. The empty return covers values outside the list.
QString stageText(CoachInstallStage stage) {
    switch (stage) {
    case CoachInstallStage::manifest:
        return QStringLiteral("Couldn't reach the Vexarin download server to get the coach. Check your internet connection, then "
                              "restart Vexarin.");
    case CoachInstallStage::incompatible:
        // Named as the settings screen shows it.
        return QStringLiteral("No coach is available for this version of Vexarin yet. Update Vexarin, or turn off Experimental "
                              "coach builds in Settings, then restart Vexarin.");
    case CoachInstallStage::unverifiable:
        return QStringLiteral("The coach download couldn't be verified, so it wasn't installed. Restart Vexarin to try again.");
    case CoachInstallStage::download:
        return QStringLiteral("The coach download didn't finish. Check your internet connection, then restart Vexarin.");
    case CoachInstallStage::diskSpace:
        return QStringLiteral("Not enough disk space to install the coach. Free up some space, then restart Vexarin.");
    case CoachInstallStage::verify:
        return QStringLiteral("The coach download was damaged and was discarded. Restart Vexarin to download it again.");
    case CoachInstallStage::extract:
        return QStringLiteral("The coach download couldn't be unpacked. Restart Vexarin to try again.");
    case CoachInstallStage::swap:
        return QStringLiteral("The coach update couldn't be installed. Restart Vexarin to try again.");
    case CoachInstallStage::unconfigured:
        return QStringLiteral("This build of Vexarin can't install the coach: it was built without the manifest signing key. "
                              "Build it with the key, or put a coach in place, then restart Vexarin.");
    }
    return {};
}
}  // namespace

QString coachStartupErrorText(const QString& error) {
    const QString reason = shortErrorReason(error);
    // Avoids a sentence with empty parentheses when nothing is left of the reason.
    if (reason.isEmpty()) return QStringLiteral("The coach failed to start. Restart Vexarin to try again.");
    return QStringLiteral("The coach failed to start (") + reason + QStringLiteral("). Restart Vexarin to try again.");
}

QString coachStartupErrorText(std::exception_ptr error) {
    try {
        // Rethrowing is how the type behind an exception_ptr is found. A null pointer must not be
        // rethrown, so it falls through to the generic text.
        if (error) std::rethrow_exception(error);
    } catch (const CoachInstallException& e) {
        return stageText(e.stage());
    } catch (const std::exception& e) {
        return coachStartupErrorText(QString::fromStdString(e.what()));
    } catch (...) {
    }
    // Reached for a null pointer and for thrown objects that are not standard exceptions.
    return coachStartupErrorText(QString());
}

std::optional<QString> matchEndMalformedReason(const Json& body) {
    const Json& id = jr::at(body, "match_id");
    // A blank id counts as missing. This check runs first, so a body lacking both parts reports
    // match_id.
    if (jr::isAbsent(id) || jr::textForm(id).trimmed().isEmpty()) return QStringLiteral("missing match_id");
    if (!jr::at(body, "session_data").is_object()) return QStringLiteral("missing session_data");
    return std::nullopt;
}

std::optional<QString> matchEndIgnoreReason(const Json& sessionData) {
    // Comes before the result check, so a recovered match is ignored even when it carries a
    // result.
    if (jr::lenientText(sessionData, "status") == QLatin1String("recovered_after_restart"))
        return QStringLiteral("status=recovered_after_restart");
    const Json& result = jr::at(sessionData, "result");
    const bool noResult = jr::isAbsent(result) || jr::textForm(result).trimmed().isEmpty();
    const Json& win = jr::at(sessionData, "Win");
    // A boolean Win is an answer either way: false means a loss, not a missing value. Either field
    // is enough, so {"Win": false} without a result is not ignored.
    const bool noWin = jr::isAbsent(win) || (!win.is_boolean() && jr::textForm(win).trimmed().isEmpty());
    if (noResult && noWin) return QStringLiteral("no result");
    return std::nullopt;
}

std::optional<QString> dotaBindingConflict(const QList<DotaBinding>& bindings, const QString& key, const QStringList& modifiers) {
    if (bindings.isEmpty()) return std::nullopt;
    const QString wantedKey = key.toLower();
    // Sets make order, case and repeats irrelevant: "Ctrl, Alt" equals alt and ctrl. The match is
    // exact, so ctrl alone does not conflict with ctrl and alt.
    QSet<QString> wanted;
    for (const QString& m : modifiers) wanted.insert(m.toLower());
    for (const DotaBinding& b : bindings) {
        if (b.key().toLower() != wantedKey) continue;
        QSet<QString> theirs;
        // Splitting a blank text would put an empty string in the set, and a binding without
        // modifiers would then never equal an empty `wanted`.
        if (b.modifier() && !b.modifier()->trimmed().isEmpty())
            for (const QString& part : b.modifier()->split(QLatin1Char(','))) theirs.insert(part.trimmed().toLower());
        if (theirs == wanted) return b.action();
    }
    return std::nullopt;
}
