/*
 * Turns a manifest of sample answers into ready HTTP replies and installs them on a fake backend.
 * Loading happens wholly in the constructor: each body is read, edited, given the player's id and
 * moved in time, so a broken manifest throws before a route exists. Installing then either scripts
 * those replies, swaps them for a fault, or cuts their lists per request. Call-out rules and
 * diagnostics uploads are different: their handlers share state that earlier requests change, so
 * it sits behind a mutex or an atomic.
 */
#include "sandbox_sample_data.h"

#include "core/utils/clock.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

namespace {
// A value that is not a string reads as empty text, so callers need just one empty() test to
// refuse a missing or mistyped entry.
std::string text(const Json& obj, const char* key) {
    const Json& v = jr::at(obj, key);
    return v.is_string() ? v.get<std::string>() : std::string();
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again. The searched text must not be empty, as it would match at every
    // position.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// "a.b.c" -> value, creating the objects on the way.
void setPath(Json& root, const std::string& dotted, const Json& value) {
    // With "general_match_info.match_id" the first pass steps into general_match_info, and the
    // second finds no further dot and assigns match_id.
    Json* node = &root;
    size_t start = 0;
    for (;;) {
        const size_t dot = dotted.find('.', start);
        const std::string key = dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Anything on the way that is not an object is replaced by an empty one and its old value
        // is lost. Array elements therefore cannot be addressed: "matches.0" would turn the array
        // into an object.
        if (!node->is_object()) *node = Json::object();
        if (dot == std::string::npos) {
            (*node)[key] = value;
            return;
        }
        // For a missing key this creates a null member, which the next pass turns into an object.
        node = &(*node)[key];
        start = dot + 1;
    }
}

// Moves the sample's dates: the Unix seconds of a match's start and end and of the last match, and
// the ISO texts of when things were started, generated, tried, analysed or dated.
void shiftDates(Json& node, qint64 secs) {
    // Members are picked by name alone, at whatever depth they stand, so a new date field in the
    // sample stays on the old calendar until its name is added to one of these sets.
    static const std::set<std::string> seconds{"start_time", "end_time", "last_match_date"};
    static const std::set<std::string> texts{"started_at", "generated_at", "last_attempt_at", "analysis_timestamp", "date"};
    if (node.is_array()) {
        for (Json& e : node) shiftDates(e, secs);
        return;
    }
    // Plain values end the recursion here unchanged.
    if (!node.is_object()) return;
    for (auto it = node.begin(); it != node.end(); ++it) {
        Json& v = it.value();
        if (seconds.count(it.key())) {
            // The value keeps its JSON type: with a shift of 86400, the text "1700000000" becomes
            // the text "1700086400". The digits test keeps other text away from stoll, which would
            // throw on it.
            if (v.is_number_integer()) v = v.get<std::int64_t>() + secs;
            else if (v.is_string() && !v.get<std::string>().empty() && v.get<std::string>().find_first_not_of("0123456789") == std::string::npos)
                v = std::to_string(std::stoll(v.get<std::string>()) + secs);
        } else if (texts.count(it.key()) && v.is_string() && v.get<std::string>().find('T') != std::string::npos) {
            const QDateTime t = QDateTime::fromString(QString::fromStdString(v.get<std::string>()), Qt::ISODate);
            // The result is written in UTC whatever offset the text had: 2024-05-01T23:30:00+02:00
            // moved by 3600 becomes 2024-05-01T22:30:00Z. Text that does not parse stays as it
            // was.
            if (t.isValid()) v = t.toUTC().addSecs(secs).toString(Qt::ISODate).toStdString();
        } else {
            // A listed text without a time part, such as 2024-05-01, also comes here and is left
            // alone, since the recursion does nothing to a string.
            shiftDates(v, secs);
        }
    }
}

// Builds the reply list for each answer first, then registers it either as a fixed script or, for
// an answer with a limit, as a handler that computes the body per request.
void installAll(FakeBackend& backend, const std::vector<SampleAnswer>& answers, SampleFault fault) {
    for (const SampleAnswer& a : answers) {
        std::vector<FakeBackend::Reply> replies;
        // Account paths keep their real replies under a fault, so a run can still sign in and
        // reach the screens whose errors it wants to see.
        if (fault == SampleFault::none || SandboxSampleData::isAccountPath(a.path)) {
            for (const auto& [status, body] : a.replies) replies.push_back(FakeBackend::json(status, body.dump()));
        } else if (fault == SampleFault::serverError) {
            replies.push_back(FakeBackend::json(500, R"({"detail":"internal error"})"));
        } else if (fault == SampleFault::garbage) {
            // The status stays 200, so a client notices this fault when it parses the body, not
            // from the status.
            replies.push_back(FakeBackend::json(200, "<html>this is not the document you asked for"));
        } else {
            replies.push_back(FakeBackend::held());
        }
        // The limit is skipped under a fault: the replies built above must then be served as they
        // are, and the handler below would answer with the real body.
        if (a.limit && fault == SampleFault::none) {
            // Successive answers as a script gives them, each cut to what the request asked for.
            auto next = std::make_shared<std::atomic<size_t>>(0);
            // The handler holds its own copy of the answer, so it does not depend on the vector
            // being looped over. The counter is shared, so copies of the handler continue one
            // sequence.
            backend.route(a.method, a.path, [a, next](const FakeBackend::Request& r) {
                // With two replies, successive requests get indexes 0, 1, 1, 1. The subtraction
                // cannot wrap because resolveAnswer refuses an answer without replies.
                const size_t i = std::min(next->fetch_add(1), a.replies.size() - 1);
                return FakeBackend::json(a.replies[i].first, a.bodyFor(a.replies[i].second, r.query).dump());
            });
            // The route above already serves this path, so the script below must not be registered
            // for it as well.
            continue;
        }
        backend.script(a.method, a.path, std::move(replies));
    }
}

// The value of one parameter of a query text ("a=1&b=2"), percent-decoded; empty when absent.
std::optional<std::string> queryValue(const std::string& query, const std::string& name) {
    // The text is split before it is decoded, so an encoded "&" or "=" inside a value does not cut
    // it. The first parameter of the name wins.
    for (const QString& pair : QString::fromStdString(query).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString key = QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 0, 0).toUtf8());
        // Section 1 runs to the end of the pair, so "k=a=b" gives "a=b". "k=" gives an empty text,
        // which differs from the absent result below.
        if (key.toStdString() == name) return QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 1).toUtf8()).toStdString();
    }
    return std::nullopt;
}

// The player's call-out rules as the backend keeps them: one document that every write changes.
class LiveCalloutRules {
public:
    // Brings the document into the shape the handlers rely on: both prompt lists are arrays and
    // the overrides are an object. Parts of another type are replaced by empty ones, so the write
    // methods need not check them.
    explicit LiveCalloutRules(Json document) : m_doc(std::move(document)) {
        if (!m_doc.is_object()) m_doc = Json::object();
        Json& rules = m_doc["user_rules"];
        if (!rules.is_object()) rules = Json::object();
        for (const char* key : {"custom_prompts", "conditional_prompts"})
            if (!rules[key].is_array()) rules[key] = Json::array();
        if (!rules["builtin_overrides"].is_object()) rules["builtin_overrides"] = Json::object();
    }

    // `self` must be the shared pointer that owns this object. Each handler keeps a copy, so the
    // rules live as long as a route that uses them.
    void install(FakeBackend& backend, const std::shared_ptr<LiveCalloutRules>& self) {
        backend.route("GET", "/callouts/rules", [self](const FakeBackend::Request&) { return self->read(); });
        const std::string builtin = "/callouts/rules/builtin/";
        backend.routePrefix("PUT", builtin, [self, builtin](const FakeBackend::Request& r) {
            // The key is cut from the raw path and decoded afterwards, so an encoded slash stays
            // part of the key.
            return self->putOverride(decoded(r.path.substr(builtin.size())), r.body);
        });
        backend.routePrefix("DELETE", builtin, [self, builtin](const FakeBackend::Request& r) {
            return self->deleteOverride(decoded(r.path.substr(builtin.size())));
        });
        // Both kinds of prompt share the same handlers and differ in path, list name and id
        // prefix. Creation uses the bare path, while changes and removals need the id after the
        // slash.
        for (const auto& [kind, list, idPrefix] : {std::tuple{"custom", "custom_prompts", "c-"}, std::tuple{"conditional", "conditional_prompts", "k-"}}) {
            const std::string base = std::string("/callouts/rules/") + kind;
            const std::string item = base + "/";
            // The handlers outlive this loop, so they capture string copies of the row's values.
            const std::string key = list;
            const std::string prefix = idPrefix;
            backend.route("POST", base, [self, key, prefix](const FakeBackend::Request& r) { return self->create(key, prefix, r.body); });
            backend.routePrefix("PUT", item, [self, key, item](const FakeBackend::Request& r) {
                return self->update(key, decoded(r.path.substr(item.size())), r.body);
            });
            backend.routePrefix("DELETE", item, [self, key, item](const FakeBackend::Request& r) {
                return self->remove(key, decoded(r.path.substr(item.size())));
            });
        }
    }

private:
    static std::string decoded(const std::string& segment) {
        return QUrl::fromPercentEncoding(QByteArray::fromStdString(segment)).toStdString();
    }
    // Broken JSON and valid JSON that is not an object both give nullopt, which the write handlers
    // answer with 400.
    static std::optional<Json> object(const std::string& body) {
        try {
            Json j = Json::parse(body);
            if (j.is_object()) return j;
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    static FakeBackend::Reply ok() { return FakeBackend::json(200, R"({"status":"ok"})"); }
    static FakeBackend::Reply invalid() { return FakeBackend::json(400, R"({"message":"The change is not a JSON object."})"); }
    static FakeBackend::Reply missing() { return FakeBackend::json(404, R"({"message":"No such rule."})"); }

    FakeBackend::Reply read() {
        // The text is produced under the lock, so a read cannot see a write half done.
        std::lock_guard lock(m_mutex);
        return FakeBackend::json(200, m_doc.dump());
    }
    FakeBackend::Reply putOverride(const std::string& key, const std::string& body) {
        const std::optional<Json> change = object(body);
        if (key.empty() || !change) return invalid();
        std::lock_guard lock(m_mutex);
        // The override is replaced as a whole; members of an earlier one that the new body lacks
        // are gone.
        m_doc["user_rules"]["builtin_overrides"][key] = *change;
        return ok();
    }
    FakeBackend::Reply deleteOverride(const std::string& key) {
        std::lock_guard lock(m_mutex);
        // Erasing an unknown key does nothing and still answers ok, unlike remove(), which answers
        // 404.
        m_doc["user_rules"]["builtin_overrides"].erase(key);
        return ok();
    }
    FakeBackend::Reply create(const std::string& list, const std::string& prefix, const std::string& body) {
        std::optional<Json> prompt = object(body);
        if (!prompt) return invalid();
        std::lock_guard lock(m_mutex);
        // One counter numbers both lists: a custom prompt created first is c-sandbox-1, and a
        // conditional one after it is k-sandbox-2. An id sent in the body is overwritten.
        const std::string id = prefix + "sandbox-" + std::to_string(++m_created);
        (*prompt)["id"] = id;
        if (!prompt->contains("enabled")) (*prompt)["enabled"] = true;
        m_doc["user_rules"][list].push_back(*prompt);
        return FakeBackend::json(200, Json{{"id", id}}.dump());
    }
    FakeBackend::Reply update(const std::string& list, const std::string& id, const std::string& body) {
        const std::optional<Json> change = object(body);
        if (!change) return invalid();
        std::lock_guard lock(m_mutex);
        for (Json& prompt : m_doc["user_rules"][list])
            if (prompt.is_object() && prompt.value("id", std::string()) == id) {
                // A shallow merge: members the change does not name keep their value, and a nested
                // object or array is replaced whole.
                for (const auto& [k, v] : change->items()) prompt[k] = v;
                return ok();
            }
        return missing();
    }
    FakeBackend::Reply remove(const std::string& list, const std::string& id) {
        std::lock_guard lock(m_mutex);
        Json& prompts = m_doc["user_rules"][list];
        for (auto it = prompts.begin(); it != prompts.end(); ++it)
            if (it->is_object() && it->value("id", std::string()) == id) {
                // Erasing invalidates the iterator, so the loop has to be left at once.
                prompts.erase(it);
                return ok();
            }
        return missing();
    }

    // Guards m_doc and m_created. Handlers parse the request body before they take it.
    std::mutex m_mutex;
    Json m_doc;
    int m_created = 0;
};
} // namespace

// The order of the steps matters: resolving an answer uses the Steam id and the clock shift, so
// both must be set before the first resolveAnswer call.
SandboxSampleData::SandboxSampleData(QString dataDir, QString fixturesDir)
    : m_dataDir(std::move(dataDir)), m_fixturesDir(std::move(fixturesDir)) {
    const Json manifest = readFile(QStringLiteral("sandbox.json"));
    const Json& player = jr::at(manifest, "player");
    m_steamId = QString::fromStdString(text(player, "steam_id"));
    m_apiToken = QString::fromStdString(text(player, "api_token"));
    // The id is checked for its length alone.
    if (m_steamId.size() != 17 || m_apiToken.isEmpty())
        throw SampleDataError("sandbox.json: \"player\" needs a 17-digit \"steam_id\" and an \"api_token\"");
    if (!jr::at(manifest, "answers").is_array()) throw SampleDataError("sandbox.json: \"answers\" must be a list");
    // With a played_end of 1000 and a clock at 5000 the shift is 4000 seconds. A value of zero or
    // less leaves the shift at 0, and the sample keeps its written dates.
    if (const qint64 playedEnd = jr::parseIntLenient(jr::at(jr::at(manifest, "clock"), "played_end")); playedEnd > 0)
        m_clockShift = Clock::instance().nowUtc().toSecsSinceEpoch() - playedEnd;
    for (const Json& entry : jr::at(manifest, "answers")) m_answers.push_back(resolveAnswer(entry));

    if (const std::string catalog = text(jr::at(manifest, "coach"), "callout_catalog"); !catalog.empty()) {
        const QString ref = QString::fromStdString(catalog);
        readFile(ref);  // refused here when it is missing or not JSON
        m_coachCatalog = m_dataDir + QLatin1Char('/') + ref;
    }
    const Json& play = jr::at(manifest, "play");
    m_playedMatchId = QString::fromStdString(text(play, "match_id"));
    for (const Json& entry : jr::at(play, "after")) m_afterPlay.push_back(resolveAnswer(entry));
    const QString script = QString::fromStdString(text(play, "script"));
    if (script.isEmpty() || m_playedMatchId.isEmpty()) throw SampleDataError("sandbox.json: \"play\" needs \"script\" and \"match_id\"");
    m_playScript = readFile(script);
    if (!jr::at(m_playScript, "posts").is_array()) throw SampleDataError("the play script has no \"posts\" list");
    // After this loop a post carries its finished body in place of the instructions for building
    // it, so whoever plays the script needs no access to the sample files.
    for (Json& post : m_playScript["posts"]) {
        if (text(post, "path").empty()) throw SampleDataError("play post without \"path\": " + post.dump());
        post["body"] = resolveBody(post);
        post.erase("file");
        post.erase("set");
    }
}

// The reference points into this object's own list, so it is valid no longer than the object. When
// entries share a method and path, the first is returned.
const SampleAnswer& SandboxSampleData::answer(const std::string& method, const std::string& path, bool afterPlay) const {
    const auto& list = afterPlay ? m_afterPlay : m_answers;
    for (const SampleAnswer& a : list)
        if (a.method == method && a.path == path) return a;
    throw SampleDataError("no sample answer for " + method + " " + path);
}

// The comparison is exact, so a longer path under one of these is not an account path.
bool SandboxSampleData::isAccountPath(const std::string& path) {
    for (const char* p : {"/signup", "/consent/legal-versions", "/consent/records", "/posthog-mapping", "/account/delete", "/public-check-dev"})
        if (path == p) return true;
    return false;
}

void SandboxSampleData::install(FakeBackend& backend, SampleFault fault) const {
    installAll(backend, m_answers, fault);
    // Live routes are left out under a fault, because they would answer normally where the run
    // wants an error.
    if (fault == SampleFault::none) installLiveRoutes(backend);
}
void SandboxSampleData::installAfterPlay(FakeBackend& backend, SampleFault fault) const { installAll(backend, m_afterPlay, fault); }

void SandboxSampleData::installLiveRoutes(FakeBackend& backend) const {
    Json rules = Json::object();
    // The live document starts from the first reply of the sample's own rules answer, already
    // resolved. Without such an answer it starts as an empty object, which LiveCalloutRules fills
    // in.
    for (const SampleAnswer& a : m_answers)
        if (a.method == "GET" && a.path == "/callouts/rules") rules = a.replies.front().second;
    auto live = std::make_shared<LiveCalloutRules>(std::move(rules));
    live->install(backend, live);

    auto tickets = std::make_shared<std::atomic<int>>(0);
    backend.route("POST", "/diagnostics/upload", [tickets](const FakeBackend::Request& r) {
        Json files = Json::array();
        // A part sent without a file name is listed under its form field name.
        for (const FakeBackend::Request::Part& p : r.parts) files.push_back(p.filename.empty() ? p.name : p.filename);
        // The counter is raised before use, so the first ticket is SBX-1001.
        const Json body = {{"ticket_id", "SBX-" + std::to_string(1000 + ++*tickets)},
                           {"received_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()},
                           {"files_received", files}};
        return FakeBackend::json(200, body.dump());
    });
}

Json SandboxSampleData::readFile(const QString& reference) const {
    // Names come from our own manifest, but a stray ".." would still reach outside the two folders.
    if (reference.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        throw SampleDataError(("sample file outside the data folders: " + reference).toStdString());
    // "fixtures:" is nine characters long, so mid(9) leaves the path inside the fixtures folder.
    // Other references are relative to the data folder.
    const QString path = reference.startsWith(QLatin1String("fixtures:")) ? m_fixturesDir + QLatin1Char('/') + reference.mid(9)
                                                                          : m_dataDir + QLatin1Char('/') + reference;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw SampleDataError(("cannot read sample file " + path + ": " + f.errorString()).toStdString());
    try {
        return Json::parse(f.readAll().toStdString());
    } catch (const std::exception& e) {
        throw SampleDataError("sample file " + path.toStdString() + " is not JSON: " + e.what());
    }
}

// Works in a fixed order: load, set values, prepend a match, fill in the Steam id, shift dates.
// Values from "set" and a prepended match therefore get the id and the shift too, and must be
// written on the sample's calendar.
Json SandboxSampleData::resolveBody(const Json& entry) const {
    Json body;
    // When an entry has both members, "file" wins and "body" is ignored.
    if (entry.contains("file")) body = readFile(QString::fromStdString(text(entry, "file")));
    else if (entry.contains("body")) body = entry["body"];
    else throw SampleDataError("answer without \"file\" or \"body\": " + entry.dump());
    if (const Json& set = jr::at(entry, "set"); set.is_object())
        for (const auto& [key, value] : set.items()) setPath(body, key, value);
    if (entry.contains("prepend_match")) {
        if (!body.contains("matches") || !body["matches"].is_array())
            throw SampleDataError("\"prepend_match\" on a body without \"matches\": " + entry.dump());
        body["matches"].insert(body["matches"].begin(), readFile(QString::fromStdString(text(entry, "prepend_match"))));
        // The total is counted after the insertion, so a body with three matches now reports four.
        if (body.contains("pagination") && body["pagination"].is_object()) body["pagination"]["total"] = body["matches"].size();
    }
    // Replacing in the serialized text reaches each string at any depth, member names included,
    // without walking the tree.
    std::string dumped = body.dump();
    replaceAll(dumped, "{steam_id}", m_steamId.toStdString());
    Json out = Json::parse(dumped);
    if (m_clockShift != 0) shiftDates(out, m_clockShift);
    return out;
}

Json SampleAnswer::bodyFor(const Json& body, const std::string& query) const {
    // A body without the named list is served unchanged.
    if (!limit || !body.is_object() || !body.contains(limit->list) || !body[limit->list].is_array()) return body;
    int wanted = limit->fallback;
    if (const std::optional<std::string> v = queryValue(query, limit->query)) {
        bool ok = false;
        const int n = QString::fromStdString(*v).toInt(&ok);
        // A negative or non-numeric value falls back to the default, while an explicit 0 is
        // accepted and means the whole list.
        if (ok && n >= 0) wanted = n;
    }
    Json out = body;
    Json& list = out[limit->list];
    if (wanted > 0 && list.size() > size_t(wanted)) {
        // With 50 entries and 20 wanted, keeping the newest erases the first 30. Keeping the
        // oldest erases everything from index 20 on.
        if (limit->keepNewest) list.erase(list.begin(), list.end() - wanted);
        else list.erase(list.begin() + wanted, list.end());
    }
    return out;
}

SampleAnswer SandboxSampleData::resolveAnswer(const Json& entry) const {
    SampleAnswer a;
    a.method = text(entry, "method");
    a.path = text(entry, "path");
    if (a.method.empty() || a.path.empty() || a.path.front() != '/')
        throw SampleDataError("answer needs \"method\" and a \"path\" starting with /: " + entry.dump());
    replaceAll(a.path, "{steam_id}", m_steamId.toStdString());
    const Json& replies = jr::at(entry, "replies");
    // An entry without a "replies" list is itself the one reply, so the short form with "file" or
    // "body" beside the path takes the same route as the long one.
    for (const Json& r : replies.is_array() ? replies : Json::array({entry})) {
        const Json& status = jr::at(r, "status");
        a.replies.emplace_back(status.is_number_integer() ? status.get<int>() : 200, resolveBody(r));
        // Filled in step with the replies, so the same index names the source of a reply.
        a.sources.push_back(r.contains("file") ? text(r, "file") : std::string("inline"));
    }
    // An empty list must fail here, since later code takes the first or last reply without
    // checking.
    if (a.replies.empty()) throw SampleDataError("empty \"replies\": " + entry.dump());
    if (const Json& l = jr::at(entry, "limit"); l.is_object()) {
        SampleListLimit limit;
        limit.query = text(l, "query");
        limit.list = text(l, "list");
        // Whatever is not exactly "oldest", a missing "keep" included, keeps the newest entries.
        limit.keepNewest = text(l, "keep") != "oldest";
        limit.fallback = l.value("default", 0);
        if (limit.query.empty() || limit.list.empty()) throw SampleDataError("\"limit\" needs \"query\" and \"list\": " + entry.dump());
        a.limit = limit;
    }
    return a;
}

// `from` must not end with a slash, because the rest of each path brings its own: from /a/data to
// /t, /a/data/x/y.json lands at /t/x/y.json. Empty folders are not recreated.
bool copySampleTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        // QFile::copy does not overwrite, so an existing target also gives false. Files copied
        // before the failure stay in place.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target)) return false;
    }
    return true;
}
