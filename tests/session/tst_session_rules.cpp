// The coached session's pure rules: the status line read from coach output, the start-up failure
// texts, the match-end checks and the game-binding conflict lookup.
#include "test_registry.h"

#include "core/services/coach/coach_manifest.h"
#include "core/json/json_read.h"
#include "presentation/providers/coached_session_texts.h"

#include <QTest>
#include <stdexcept>

#include "test_metatypes.h"

namespace {
// The two helpers give a typed optional, because a test row's value must have exactly the type of
// its column; a bare nullopt or a plain string would not match.
std::optional<QString> none() { return std::nullopt; }
std::optional<QString> some(const char* s) { return QString::fromUtf8(s); }

// Goes through DotaBinding::fromJson, so the conflict rows also cover how the modifier text is
// read. A null modifier leaves the field out of the JSON, which is a different input from a
// modifier of spaces.
DotaBinding bindingSessionRules(const char* action, const char* key, const char* modifier) {
    Json j = {{"action", action}, {"key", key}};
    if (modifier) j["modifier"] = modifier;
    return DotaBinding::fromJson(j);
}
}  // namespace

// Table-driven checks of free functions, with no session, backend or window. Each _data function
// fills the rows for the test of the same name, which runs once per row; a new case is usually
// just a new row.
class SessionRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty optional means the chunk has nothing to show, which the comparison keeps apart from
    // an empty text.
    void statusText_data() {
        QTest::addColumn<QString>("chunk");
        QTest::addColumn<std::optional<QString>>("status");
        // The status is what follows "INFO - ", without the time stamp before it and the spaces at
        // its end.
        QTest::newRow("info line") << "2026-01-01 12:00:00 | INFO - Loading model weights  " << some("Loading model weights");
        QTest::newRow("info to the end of its line") << "INFO -  first part\nsecond line" << some("first part");
        QTest::newRow("info without the dash") << "INFO something" << none();
        QTest::newRow("uimsg") << "UIMSG - Still starting up   " << some("Still starting up");
        // Nothing is left after trimming, so the result is no status rather than a blank one.
        QTest::newRow("uimsg of spaces") << "UIMSG -    " << none();
        QTest::newRow("noise only") << "[KOKORO-CACHE] hit 3\n[BUFFER] 12 frames" << none();
        // A noise line doesn't discard the chunk it arrives in: the line after it is still read,
        // here and in the "INFO" row below.
        QTest::newRow("noise and a status") << "[KOKORO] synthesis of 12 chars\nTTS started on cpu"
                                            << some("Initializing voice engine...");
        QTest::newRow("noise and an info line") << "[BUFFER] drained\nINFO - Coach ready" << some("Coach ready");
        // One chunk gives one status even when it holds several phrases; the PromptManager text
        // decides this one.
        QTest::newRow("first rule wins") << "PromptManager loaded; Application startup complete" << some("Loading AI prompts...");
        QTest::newRow("server process") << "Started server process [42]" << some("Almost ready...");
        QTest::newRow("waiting") << "Waiting for application startup." << some("Starting server...");
        QTest::newRow("case matters") << "info - lower case" << none();
        QTest::newRow("nothing known") << "warming caches" << none();
    }
    void statusText() {
        QFETCH(QString, chunk);
        QFETCH(std::optional<QString>, status);
        QCOMPARE(coachStatusText(chunk), status);
    }

    // The rows cover prefix removal, white space and the length limit one at a time, so a failing
    // row points to the step that broke.
    void shortReason_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("exception prefix") << "Exception: port busy" << "port busy";
        // Both prefixes go, one after the other: without "Exception: " the text starts with
        // "CoachInstallException", and without that "(download): cut" remains.
        QTest::newRow("install prefix after the exception one") << "Exception: CoachInstallException(download): cut" << "(download): cut";
        QTest::newRow("white space") << "  a \n\t b   c " << "a b c";
        QTest::newRow("120 kept") << QString(120, QLatin1Char('y')) << QString(120, QLatin1Char('y'));
        // 117 characters and three dots make 120, so a cut reason is exactly as long as the
        // longest one kept whole in the row above.
        QTest::newRow("200 cut") << QString(200, QLatin1Char('x')) << QString(117, QLatin1Char('x')) + "...";
    }
    void shortReason() {
        QFETCH(QString, error);
        QFETCH(QString, reason);
        QCOMPARE(shortErrorReason(error), reason);
    }

    // Full texts are compared, so a change of wording has to be made here too. The stage is stored
    // as an int and turned back into the enum in the test.
    void startupErrorByStage_data() {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("text");
        using S = CoachInstallStage;
        QTest::newRow("manifest") << int(S::manifest)
                                  << "Couldn't reach the Vexarin download server to get the coach. Check your internet connection, "
                                     "then restart Vexarin.";
        QTest::newRow("incompatible") << int(S::incompatible)
                                      << "No coach is available for this version of Vexarin yet. Update Vexarin, or turn off "
                                         "Experimental coach builds in Settings, then restart Vexarin.";
        // Differs from "verify" below: here the download couldn't be checked at all, there it was
        // checked and found damaged.
        QTest::newRow("unverifiable") << int(S::unverifiable)
                                      << "The coach download couldn't be verified, so it wasn't installed. Restart Vexarin to try again.";
        QTest::newRow("download") << int(S::download)
                                  << "The coach download didn't finish. Check your internet connection, then restart Vexarin.";
        QTest::newRow("disk space") << int(S::diskSpace)
                                    << "Not enough disk space to install the coach. Free up some space, then restart Vexarin.";
        QTest::newRow("verify") << int(S::verify)
                                << "The coach download was damaged and was discarded. Restart Vexarin to download it again.";
        QTest::newRow("extract") << int(S::extract) << "The coach download couldn't be unpacked. Restart Vexarin to try again.";
        QTest::newRow("swap") << int(S::swap) << "The coach update couldn't be installed. Restart Vexarin to try again.";
    }
    void startupErrorByStage() {
        QFETCH(int, stage);
        QFETCH(QString, text);
        // "details" appears in none of the expected texts: for an install exception the stage
        // alone chooses the message. make_exception_ptr wraps the exception without a throw and
        // catch here.
        const auto error = std::make_exception_ptr(CoachInstallException(CoachInstallStage(stage), QStringLiteral("details")));
        QCOMPARE(coachStartupErrorText(error), text);
    }

    // Errors other than install exceptions share one sentence, with the reason in brackets when
    // there is one. "Exception: spawn   refused" loses its prefix and its extra spaces and is
    // shown as "(spawn refused)".
    void startupErrorOtherwise() {
        QCOMPARE(coachStartupErrorText(std::make_exception_ptr(std::runtime_error("Exception: spawn   refused"))),
                 QStringLiteral("The coach failed to start (spawn refused). Restart Vexarin to try again."));
        // A reason of white space shrinks to nothing, and then the brackets are left out as well.
        QCOMPARE(coachStartupErrorText(std::make_exception_ptr(std::runtime_error(" "))),
                 QStringLiteral("The coach failed to start. Restart Vexarin to try again."));
        // An int can be thrown but has no what(), so the text must come out without a reason
        // instead of the error escaping.
        QCOMPARE(coachStartupErrorText(std::make_exception_ptr(42)), QStringLiteral("The coach failed to start. Restart Vexarin to try again."));
    }

    // Two checks in order: "malformed" is about the shape of the body, "ignored" about a
    // well-formed match that isn't to be recorded. Both empty means the match counts.
    void matchEndChecks_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<std::optional<QString>>("malformed");
        QTest::addColumn<std::optional<QString>>("ignored");
        QTest::newRow("recorded") << R"({"match_id":"7","session_data":{"result":"Win"}})" << none() << none();
        QTest::newRow("numeric id") << R"({"match_id":7,"session_data":{"result":"Loss"}})" << none() << none();
        // An id of spaces is treated like an absent one, while the number 7 in the row above is
        // accepted like the string "7".
        QTest::newRow("id of spaces") << R"({"match_id":"   ","session_data":{"result":"Win"}})" << some("missing match_id") << none();
        QTest::newRow("no id") << R"({"session_data":{"result":"Win"}})" << some("missing match_id") << none();
        // Being present isn't enough for session_data; a list is reported as missing, just like no
        // field at all.
        QTest::newRow("session data a list") << R"({"match_id":"7","session_data":[1]})" << some("missing session_data") << none();
        QTest::newRow("no session data") << R"({"match_id":"7"})" << some("missing session_data") << none();
        // False is an answer, so the check asks whether a result is given, not whether it is true.
        // A text of spaces, two rows down, gives none.
        QTest::newRow("win false counts") << R"({"match_id":"7","session_data":{"Win":false}})" << none() << none();
        QTest::newRow("result of spaces") << R"({"match_id":"7","session_data":{"result":"  "}})" << none() << some("no result");
        QTest::newRow("win of spaces") << R"({"match_id":"7","session_data":{"Win":" "}})" << none() << some("no result");
        QTest::newRow("nothing") << R"({"match_id":"7","session_data":{}})" << none() << some("no result");
        // The status is enough to ignore the match, although a result of "Win" is there too.
        QTest::newRow("recovered") << R"({"match_id":"7","session_data":{"status":"recovered_after_restart","result":"Win"}})"
                                   << none() << some("status=recovered_after_restart");
    }
    void matchEndChecks() {
        QFETCH(QString, body);
        QFETCH(std::optional<QString>, malformed);
        QFETCH(std::optional<QString>, ignored);
        const Json j = Json::parse(body.toStdString());
        QCOMPARE(matchEndMalformedReason(j), malformed);
        // The second check runs only on well-formed bodies. This also avoids looking up
        // session_data in the const object for the rows that don't have it.
        if (!malformed) QCOMPARE(matchEndIgnoreReason(j["session_data"]), ignored);
    }

    // A conflict needs the same key, whatever its case, and the same set of modifiers; order,
    // case, spaces and repeats don't count.
    void bindingConflicts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("modifiers");
        QTest::addColumn<std::optional<QString>>("action");
        // "Q" meets the binding on "q", whose " Ctrl , SHIFT " is read as ctrl and shift, the same
        // two as asked for here.
        QTest::newRow("modifiers spaced, cased, reordered") << "Q" << QStringList{"Shift", "ctrl"} << some("ability_q");
        QTest::newRow("repeats do not matter") << "q" << QStringList{"ctrl", "shift", "CTRL"} << some("ability_q");
        QTest::newRow("a subset is no match") << "q" << QStringList{"ctrl"} << none();
        QTest::newRow("none against none") << "w" << QStringList{} << some("ability_w");
        // The sets must be equal in both directions: the binding on W has no modifier, so asking
        // with alt finds nothing, as a subset does above.
        QTest::newRow("none against some") << "w" << QStringList{"alt"} << none();
        QTest::newRow("empty text is none") << "e" << QStringList{} << some("ability_e");
        QTest::newRow("first binding wins") << "r" << QStringList{"alt"} << some("first_r");
        QTest::newRow("other key") << "z" << QStringList{"ctrl", "shift"} << none();
    }
    void bindingConflicts() {
        QFETCH(QString, key);
        QFETCH(QStringList, modifiers);
        QFETCH(std::optional<QString>, action);
        // The order of the list matters: first_r and second_r have the same key and modifier, and
        // the earlier one must be returned.
        const QList<DotaBinding> game = {bindingSessionRules("ability_q", "q", " Ctrl , SHIFT "), bindingSessionRules("ability_w", "W", nullptr),
                                         bindingSessionRules("ability_e", "e", "  "), bindingSessionRules("first_r", "r", "alt"),
                                         bindingSessionRules("second_r", "r", "alt")};
        QCOMPARE(dotaBindingConflict(game, key, modifiers), action);
        // Each row is also run against an empty list, which must give no conflict whatever the
        // key.
        QCOMPARE(dotaBindingConflict({}, key, modifiers), none());
    }
};

VEXARIN_TEST(SessionRulesTest)
#include "tst_session_rules.moc"
