#pragma once
// The sandbox's sample player, for the sandbox and for tests that want a whole player's data.
//
// tools/sandbox/data/sandbox.json (VEXARIN_SANDBOX_DATA_DIR) lists the backend's answers, each a
// file of that folder or of tests/fixtures ("fixtures:<path>"), optionally with a few values set on
// load ("set": {"general_match_info.match_id": 8100000001}) so one fixture stands for several
// matches. "{steam_id}" in a path or body is the sample player's Steam id.
//
//     SandboxSampleData sample;                  // throws SampleDataError on a broken manifest
//     FakeBackend backend;
//     sample.install(backend);
//     Json history = sample.answer("GET", "/stats-api-dev/player/" + id + "/history").replies.at(0).second;
#include "fake_backend.h"

#include "core/json/json_read.h"

#include <QString>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// Copies every file under `from` to the same place under `to`, for a test to change a copy of the
// sample; false when one cannot be copied.
bool copySampleTree(const QString& from, const QString& to);

class SampleDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An answer whose list follows a query parameter, as the backend's does: "limit": {"query":
// "match_limit", "list": "match_trends", "keep": "newest", "default": 20} serves the last
// match_limit entries of the body's "match_trends" (the file holds the most a request may ask for).
struct SampleListLimit {
    std::string query;
    std::string list;
    bool keepNewest = true;  // the list is oldest first: keep its end
    int fallback = 0;        // without the parameter (0: the whole list)
};

struct SampleAnswer {
    std::string method;
    std::string path;
    std::vector<std::pair<int, Json>> replies; // status and body; successive answers, the last repeats
    std::vector<std::string> sources;          // per reply, the file it was read from, or "inline"
    std::optional<SampleListLimit> limit;
    // The body served for a request with this (undecoded) query text.
    Json bodyFor(const Json& body, const std::string& query) const;
};

// What every answer of the player's data turns into for a run that wants to see the app's error
// states: a 500, a 200 whose body is not JSON, or no answer at all. The sign-in answers stay.
enum class SampleFault { none, serverError, garbage, hold };

class SandboxSampleData {
public:
    // Reads and resolves the whole manifest; throws SampleDataError naming the faulty entry.
    explicit SandboxSampleData(QString dataDir = QStringLiteral(VEXARIN_SANDBOX_DATA_DIR),
                               QString fixturesDir = QStringLiteral(VEXARIN_FIXTURES_DIR));

    QString steamId() const { return m_steamId; }
    QString apiToken() const { return m_apiToken; }
    QString playedMatchId() const { return m_playedMatchId; }
    // The sample is written on a fixed calendar ("clock": {"played_end"} of the manifest); every date
    // in it is moved by this many seconds, so the played match ends when the sample was loaded (by
    // the app's clock) and the weeks before it follow.
    qint64 clockShiftSecs() const { return m_clockShift; }

    // Before any match is played, and the answers that change once the scripted match was played.
    const std::vector<SampleAnswer>& answers() const { return m_answers; }
    const std::vector<SampleAnswer>& answersAfterPlay() const { return m_afterPlay; }
    // The answer for a method and path (the after-play one when `afterPlay`); throws when none.
    const SampleAnswer& answer(const std::string& method, const std::string& path, bool afterPlay = false) const;

    void install(FakeBackend& backend, SampleFault fault = SampleFault::none) const;
    void installAfterPlay(FakeBackend& backend, SampleFault fault = SampleFault::none) const;
    // The answers that follow what the app sent before: call-out rule writes (PUT, POST, DELETE)
    // change what the next read of the rules returns, and a diagnostics upload gets its ticket.
    void installLiveRoutes(FakeBackend& backend) const;
    // Whether a path is one of the sign-in and consent answers, which a fault leaves alone.
    static bool isAccountPath(const std::string& path);

    // The coach's own call-out catalog ("/callout_catalog" of the fake coach), a file path.
    QString coachCalloutCatalogPath() const { return m_coachCatalog; }

    // The fake coach's script ({"gap_ms", "posts": [{"path", "body"}]}) with every body resolved.
    const Json& playScript() const { return m_playScript; }

private:
    Json readFile(const QString& reference) const;
    Json resolveBody(const Json& entry) const;
    SampleAnswer resolveAnswer(const Json& entry) const;

    QString m_dataDir;
    QString m_fixturesDir;
    QString m_steamId;
    QString m_apiToken;
    QString m_playedMatchId;
    QString m_coachCatalog;
    qint64 m_clockShift = 0;
    std::vector<SampleAnswer> m_answers;
    std::vector<SampleAnswer> m_afterPlay;
    Json m_playScript;
};
