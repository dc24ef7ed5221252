#pragma once
// What a fake of an outside system accepts, as data: a table of request shapes (method, path,
// required headers, the body's fields and their JSON types), and one checker that names the first
// difference between a request and its table. A fake answers a request that does not fit with 400
// and that difference, and logs it in one line ("contract: /hotkey_config: hotkey_bindings.x is not
// a role key"), so a wrong request can never read as success in a test that only counts requests.
//
// Body shapes are JSON text:
//   "string", "integer", "number", "boolean", "object", "array", "null", "any", unions "string|null",
//   and "=text" for that exact text;
//   {"key": shape, "optional?": shape}: an object with exactly these members; "*": shape lets other
//   members through, "<role>": shape takes members named by the role keys "1" to "5" only;
//   [shape]: an array whose every element has that shape; []: any array.
// A path segment "{name}" matches any one segment; a final "**" matches the rest of the path.
// Shapes of the same method and path are alternatives (an event, or the identity's own event).
// A query is checked for the parameters a shape requires by name.
// A header value is exact text, "text*" for a value that starts so, or "*" for any non-empty value;
// "{name}" in it is replaced by the checker's variable of that name (a token known only at run time).
// Only Qt Core is needed, so the fake coach (a program of its own) shares this checker.
#include <map>
#include <string>
#include <vector>

namespace vexarin::test {

struct HeaderRule {
    const char* name;
    const char* value;
};

struct RequestShape {
    const char* method;
    const char* path;
    std::vector<HeaderRule> headers;
    // nullptr: the body is not looked at; "": there is no body; else the body's shape.
    const char* body;
    // Query parameters the request must carry (by name; others may come too).
    std::vector<const char*> query = {};
};

using RequestContract = std::vector<RequestShape>;
using ContractVars = std::map<std::string, std::string>;

struct ContractRequest {
    std::string method;
    std::string path;   // without the query
    std::multimap<std::string, std::string> headers;   // any case; looked up without case
    std::string body;
    std::string query;  // "a=1&b=2", undecoded
};

// A request as a cpp-httplib server hands it over, without this header needing httplib.
template <class HttpRequest>
ContractRequest contractRequestOf(const HttpRequest& req) {
    ContractRequest r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
    r.body = req.body;
    for (const auto& [k, v] : req.params) r.query += (r.query.empty() ? "" : "&") + k + "=" + v;
    return r;
}

// The first difference between `request` and every shape of `contract`, empty when one fits.
std::string contractDifference(const RequestContract& contract, const ContractRequest& request, const ContractVars& vars = {});

// Writes "contract: <path>: <difference>" on standard error and keeps it for contractBreaches();
// gives the line.
std::string logContractBreach(const std::string& path, const std::string& difference);
// The lines this process has logged, oldest first.
std::vector<std::string> contractBreaches();
// The body of the 400 answer: {"error": "contract: <difference>"}.
std::string contractRefusalBody(const std::string& difference);

// Lines of a run's output (a child's, a log file's) that a fake wrote for a refused request.
std::vector<std::string> contractLinesIn(const std::string& output);

// For a cpp-httplib route handler, first thing: a request that does not fit `contract` is
// answered 400 and logged, and true says the handler is done with it.
template <class HttpRequest, class HttpResponse>
bool refuseOffContract(const RequestContract& contract, const HttpRequest& req, HttpResponse& res) {
    const std::string difference = contractDifference(contract, contractRequestOf(req));
    if (difference.empty()) return false;
    logContractBreach(req.path, difference);
    res.status = 400;
    res.set_content(contractRefusalBody(difference), "application/json");
    return true;
}

// Checks every request a cpp-httplib server gets before its routes do (`contract` outlives the
// server), so a method or path it has no route for is refused too. The body is not read yet at
// that point: this is for servers whose requests carry none; a server that takes bodies calls
// refuseOffContract in its handlers.
template <class HttpServer>
void holdToContract(HttpServer& server, const RequestContract& contract) {
    server.set_pre_routing_handler([&contract](const auto& req, auto& res) {
        return refuseOffContract(contract, req, res) ? HttpServer::HandlerResponse::Handled : HttpServer::HandlerResponse::Unhandled;
    });
}

}  // namespace vexarin::test
