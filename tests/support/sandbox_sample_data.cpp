#include "sandbox_sample_data.h"

#include <QFile>
#include <QStringList>

namespace {
std::string text(const Json& obj, const char* key) {
    const Json& v = jr::at(obj, key);
    return v.is_string() ? v.get<std::string>() : std::string();
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// "a.b.c" -> value, creating the objects on the way.
void setPath(Json& root, const std::string& dotted, const Json& value) {
    Json* node = &root;
    size_t start = 0;
    for (;;) {
        const size_t dot = dotted.find('.', start);
        const std::string key = dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!node->is_object()) *node = Json::object();
        if (dot == std::string::npos) {
            (*node)[key] = value;
            return;
        }
        node = &(*node)[key];
        start = dot + 1;
    }
}

void installAll(FakeBackend& backend, const std::vector<SampleAnswer>& answers) {
    for (const SampleAnswer& a : answers) {
        std::vector<FakeBackend::Reply> replies;
        for (const auto& [status, body] : a.replies) replies.push_back(FakeBackend::json(status, body.dump()));
        backend.script(a.method, a.path, std::move(replies));
    }
}
} // namespace

SandboxSampleData::SandboxSampleData(QString dataDir, QString fixturesDir)
    : m_dataDir(std::move(dataDir)), m_fixturesDir(std::move(fixturesDir)) {
    const Json manifest = readFile(QStringLiteral("sandbox.json"));
    const Json& player = jr::at(manifest, "player");
    m_steamId = QString::fromStdString(text(player, "steam_id"));
    m_apiToken = QString::fromStdString(text(player, "api_token"));
    if (m_steamId.size() != 17 || m_apiToken.isEmpty())
        throw SampleDataError("sandbox.json: \"player\" needs a 17-digit \"steam_id\" and an \"api_token\"");
    if (!jr::at(manifest, "answers").is_array()) throw SampleDataError("sandbox.json: \"answers\" must be a list");
    for (const Json& entry : jr::at(manifest, "answers")) m_answers.push_back(resolveAnswer(entry));

    const Json& play = jr::at(manifest, "play");
    m_playedMatchId = QString::fromStdString(text(play, "match_id"));
    for (const Json& entry : jr::at(play, "after")) m_afterPlay.push_back(resolveAnswer(entry));
    const QString script = QString::fromStdString(text(play, "script"));
    if (script.isEmpty() || m_playedMatchId.isEmpty()) throw SampleDataError("sandbox.json: \"play\" needs \"script\" and \"match_id\"");
    m_playScript = readFile(script);
    if (!jr::at(m_playScript, "posts").is_array()) throw SampleDataError("the play script has no \"posts\" list");
    for (Json& post : m_playScript["posts"]) {
        if (text(post, "path").empty()) throw SampleDataError("play post without \"path\": " + post.dump());
        post["body"] = resolveBody(post);
        post.erase("file");
        post.erase("set");
    }
}

const SampleAnswer& SandboxSampleData::answer(const std::string& method, const std::string& path, bool afterPlay) const {
    const auto& list = afterPlay ? m_afterPlay : m_answers;
    for (const SampleAnswer& a : list)
        if (a.method == method && a.path == path) return a;
    throw SampleDataError("no sample answer for " + method + " " + path);
}

void SandboxSampleData::install(FakeBackend& backend) const { installAll(backend, m_answers); }
void SandboxSampleData::installAfterPlay(FakeBackend& backend) const { installAll(backend, m_afterPlay); }

Json SandboxSampleData::readFile(const QString& reference) const {
    // Names come from our own manifest, but a stray ".." would still reach outside the two folders.
    if (reference.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        throw SampleDataError(("sample file outside the data folders: " + reference).toStdString());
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

Json SandboxSampleData::resolveBody(const Json& entry) const {
    Json body;
    if (entry.contains("file")) body = readFile(QString::fromStdString(text(entry, "file")));
    else if (entry.contains("body")) body = entry["body"];
    else throw SampleDataError("answer without \"file\" or \"body\": " + entry.dump());
    if (const Json& set = jr::at(entry, "set"); set.is_object())
        for (const auto& [key, value] : set.items()) setPath(body, key, value);
    if (entry.contains("prepend_match")) {
        if (!body.contains("matches") || !body["matches"].is_array())
            throw SampleDataError("\"prepend_match\" on a body without \"matches\": " + entry.dump());
        body["matches"].insert(body["matches"].begin(), readFile(QString::fromStdString(text(entry, "prepend_match"))));
        if (body.contains("pagination") && body["pagination"].is_object()) body["pagination"]["total"] = body["matches"].size();
    }
    std::string dumped = body.dump();
    replaceAll(dumped, "{steam_id}", m_steamId.toStdString());
    return Json::parse(dumped);
}

SampleAnswer SandboxSampleData::resolveAnswer(const Json& entry) const {
    SampleAnswer a;
    a.method = text(entry, "method");
    a.path = text(entry, "path");
    if (a.method.empty() || a.path.empty() || a.path.front() != '/')
        throw SampleDataError("answer needs \"method\" and a \"path\" starting with /: " + entry.dump());
    replaceAll(a.path, "{steam_id}", m_steamId.toStdString());
    const Json& replies = jr::at(entry, "replies");
    for (const Json& r : replies.is_array() ? replies : Json::array({entry})) {
        const Json& status = jr::at(r, "status");
        a.replies.emplace_back(status.is_number_integer() ? status.get<int>() : 200, resolveBody(r));
    }
    if (a.replies.empty()) throw SampleDataError("empty \"replies\": " + entry.dump());
    return a;
}
