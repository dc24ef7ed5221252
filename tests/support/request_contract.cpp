/*
 * Checks a request against a table of expected shapes and describes the first difference in words;
 * an empty string means it fits. contractDifference picks candidates by path and method, then
 * tests headers, query and body in that order, with check walking the JSON body recursively.
 * Breaches are printed to stderr and kept in a process-wide list behind a mutex. contractLinesIn
 * finds the same lines again in captured output, so its search text and the format
 * logContractBreach writes must change together.
 */
#include "request_contract.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <sstream>

namespace vexarin::test {
namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b"; pathMatches has to compare the trailing
// slash itself.
std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/'))
        if (!part.empty()) out.push_back(part);
    return out;
}

bool pathMatches(const std::string& pattern, const std::string& path) {
    const std::vector<std::string> want = segments(pattern);
    const std::vector<std::string> got = segments(path);
    // A trailing slash is part of some paths ("/capture/"): it must be there exactly when asked for.
    if ((!pattern.empty() && pattern.back() == '/') != (!path.empty() && path.back() == '/')) return false;
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] == "**") return got.size() > i;
        if (i >= got.size()) return false;
        // A braced segment stands for any single segment: "/players/{id}" fits "/players/7". A
        // bare "{}" is compared literally.
        if (want[i].size() > 2 && want[i].front() == '{' && want[i].back() == '}') continue;
        if (want[i] != got[i]) return false;
    }
    return want.size() == got.size();
}

std::string substitute(std::string text, const ContractVars& vars) {
    for (const auto& [name, value] : vars) {
        const std::string key = '{' + name + '}';
        // The search resumes after the inserted value, so a value that contains its own key can't
        // loop forever.
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

std::string typeName(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "boolean";
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // JSON has one number type, so 3.0 counts as "integer" and 3.5 as "number". The bound
        // stays just under 2^63, about 9.22e18.
        return std::floor(d) == d && std::fabs(d) < 9.1e18 ? "integer" : "number";
    }
    case QJsonValue::String: return "string";
    case QJsonValue::Array: return "array";
    case QJsonValue::Object: return "object";
    default: return "missing";
    }
}

// Alternatives are split on '|': "string|null" takes either. "number" also takes an integer, but
// "integer" refuses 3.5.
bool typeFits(const QString& want, const QJsonValue& v) {
    const std::string got = typeName(v);
    for (const QString& one : want.split(QLatin1Char('|'))) {
        const std::string w = one.trimmed().toStdString();
        if (w == "any" || w == got || (w == "number" && got == "integer")) return true;
    }
    return false;
}

// The top level has an empty location: it reads as "body" when named itself, while its members are
// named bare, as "id" rather than "body.id".
std::string at(const std::string& where) { return where.empty() ? std::string("body") : where; }
std::string member(const std::string& where, const QString& key) {
    return where.empty() ? key.toStdString() : where + '.' + key.toStdString();
}

bool isRoleKey(const QString& key) {
    return key.size() == 1 && key.at(0) >= QLatin1Char('1') && key.at(0) <= QLatin1Char('5');
}

// Returns the first difference found, depth first. A string shape is a type list, or an exact text
// after '='; an array shape gives the form of the elements; otherwise the shape is taken as an
// object. `where` grows on the way down, so a message can read "items[2].id is string, not
// integer".
std::string check(const QJsonValue& shape, const QJsonValue& value, const std::string& where) {
    if (shape.isString()) {
        const QString want = shape.toString();
        if (want.startsWith(QLatin1Char('='))) {
            if (value.isString() && value.toString() == want.mid(1)) return {};
            return at(where) + " is not \"" + want.mid(1).toStdString() + "\"";
        }
        if (!typeFits(want, value)) return at(where) + " is " + typeName(value) + ", not " + want.toStdString();
        return {};
    }
    if (shape.isArray()) {
        if (!value.isArray()) return at(where) + " is " + typeName(value) + ", not array";
        const QJsonArray s = shape.toArray();
        // An empty array shape accepts any array; otherwise its first element is the shape for
        // every item, and an empty array passes.
        if (s.isEmpty()) return {};
        const QJsonArray a = value.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            if (std::string d = check(s.at(0), a.at(i), at(where) + '[' + std::to_string(i) + ']'); !d.empty()) return d;
        return {};
    }
    const QJsonObject s = shape.toObject();
    if (!value.isObject()) return at(where) + " is " + typeName(value) + ", not object";
    const QJsonObject o = value.toObject();
    // First pass, over the shape: named keys must be present unless they end in '?'. A present
    // optional key is still checked, so null fails "note?": "string".
    for (auto it = s.begin(); it != s.end(); ++it) {
        QString key = it.key();
        if (key == QLatin1String("*") || key == QLatin1String("<role>")) continue;
        const bool optional = key.endsWith(QLatin1Char('?'));
        if (optional) key.chop(1);
        if (!o.contains(key)) {
            if (optional) continue;
            return member(where, key) + " is missing";
        }
        if (std::string d = check(it.value(), o.value(key), member(where, key)); !d.empty()) return d;
    }
    // Second pass, over the value: keys the shape doesn't name need a wildcard, or they are
    // refused. "<role>" is tried before "*" and limits such keys to "1" through "5".
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (s.contains(it.key()) || s.contains(it.key() + QLatin1Char('?'))) continue;
        if (s.contains(QLatin1String("<role>"))) {
            if (!isRoleKey(it.key())) return member(where, it.key()) + " is not a role key";
            if (std::string d = check(s.value(QLatin1String("<role>")), it.value(), member(where, it.key())); !d.empty()) return d;
        } else if (s.contains(QLatin1String("*"))) {
            if (std::string d = check(s.value(QLatin1String("*")), it.value(), member(where, it.key())); !d.empty()) return d;
        } else {
            return member(where, it.key()) + " is not expected";
        }
    }
    return {};
}

std::string checkBody(const RequestShape& shape, const std::string& body) {
    // Three cases: a null shape leaves the body unchecked, an empty one demands an empty body, and
    // other text is parsed as a JSON shape.
    if (shape.body == nullptr) return {};
    if (*shape.body == '\0') return body.empty() ? std::string() : std::string("body is not empty");
    QJsonParseError shapeError{};
    const QJsonDocument shapeDoc = QJsonDocument::fromJson(QByteArray(shape.body), &shapeError);
    if (shapeError.error != QJsonParseError::NoError) return std::string("the fake's own shape is not JSON: ") + shape.body;
    if (body.empty()) return "body is missing";
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    if (error.error != QJsonParseError::NoError) return "body is not JSON";
    const QJsonValue shapeValue = shapeDoc.isArray() ? QJsonValue(shapeDoc.array()) : QJsonValue(shapeDoc.object());
    const QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    return check(shapeValue, value, {});
}

std::string checkHeaders(const RequestShape& shape, const ContractRequest& request, const ContractVars& vars) {
    for (const HeaderRule& rule : shape.headers) {
        const std::string name = lower(rule.name);
        std::string got;
        bool found = false;
        for (const auto& [k, v] : request.headers)
            if (lower(k) == name) {
                got = v;
                found = true;
                break;
            }
        const std::string want = substitute(rule.value, vars);
        // A header that is present but empty counts as missing, even when the rule is "*".
        if (!found || got.empty()) return std::string("header ") + rule.name + " is missing";
        if (want == "*") continue;
        // A trailing '*' asks for a prefix: "Bearer *" fits "Bearer abc". Without it the whole
        // value must be equal, case included.
        const bool prefix = !want.empty() && want.back() == '*';
        const bool fits = prefix ? got.rfind(want.substr(0, want.size() - 1), 0) == 0 : got == want;
        // A secret is never echoed back, even to a test.
        if (!fits) return std::string("header ") + rule.name + " is not the expected value";
    }
    return {};
}

// Only names are compared, undecoded: "a=1&b" gives "a" and "b". Values aren't checked and extra
// names are allowed.
std::string checkQuery(const RequestShape& shape, const std::string& query) {
    std::vector<std::string> names;
    std::istringstream in(query);
    std::string pair;
    while (std::getline(in, pair, '&')) names.push_back(pair.substr(0, pair.find('=')));
    for (const char* name : shape.query)
        if (std::find(names.begin(), names.end(), name) == names.end()) return std::string("query ") + name + " is missing";
    return {};
}

// Guards g_breaches, which gathers breaches from the whole process; nothing here empties it.
std::mutex g_mutex;
std::vector<std::string> g_breaches;

}  // namespace

std::string contractDifference(const RequestContract& contract, const ContractRequest& request, const ContractVars& vars) {
    const RequestShape* pathOnly = nullptr;
    std::string first;
    bool matched = false;
    // Several shapes of one method and path are alternatives: one that fits is enough, and the
    // difference named is the one from the first.
    for (const RequestShape& shape : contract) {
        if (!pathMatches(shape.path, request.path)) continue;
        // A path match under another method is kept only as a fallback. With GET and then POST for
        // one path, a PUT reports "method PUT is not GET".
        if (shape.method != request.method) {
            if (!pathOnly) pathOnly = &shape;
            continue;
        }
        std::string d = checkHeaders(shape, request, vars);
        if (d.empty()) d = checkQuery(shape, request.query);
        if (d.empty()) d = checkBody(shape, request.body);
        if (d.empty()) return {};
        if (!matched) first = d;
        matched = true;
    }
    // A shape with the right method and path explains more than a wrong method, so its difference
    // is reported first, wherever it stood in the table.
    if (matched) return first;
    if (pathOnly) return "method " + request.method + " is not " + pathOnly->method;
    return "no such endpoint";
}

std::string logContractBreach(const std::string& path, const std::string& difference) {
    const std::string line = "contract: " + path + ": " + difference;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // Taken after printing, so the lock covers only the list.
    std::lock_guard lock(g_mutex);
    g_breaches.push_back(line);
    return line;
}

std::vector<std::string> contractBreaches() {
    std::lock_guard lock(g_mutex);
    // Returns a copy made under the lock, so the caller can walk it while other threads log.
    return g_breaches;
}

std::string contractRefusalBody(const std::string& difference) {
    const QJsonObject o{{QStringLiteral("error"), QString::fromStdString("contract: " + difference)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::vector<std::string> contractLinesIn(const std::string& output) {
    std::vector<std::string> out;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("contract: /");
        // Keeps the text from "contract: /" on, dropping a log prefix: "[x] contract: /a: body is
        // missing" loses "[x] ". The slash ties the match to lines logged with a path, and the
        // character before it rules out quoted text, such as a JSON string holding the same words.
        if (at != std::string::npos && (at == 0 || line[at - 1] == ' ' || line[at - 1] == ']')) out.push_back(line.substr(at));
    }
    return out;
}

}  // namespace vexarin::test
