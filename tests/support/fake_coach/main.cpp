// A stand-in coach for tests: serves the coach's loopback HTTP API and writes its runtime files.
//
// Behaviour by environment:
//   FAKE_COACH_READY_AFTER_MS  /ready says false until this long after start
//   FAKE_COACH_READY_FILE=path  /ready says false until that file exists (the test says when)
//   FAKE_COACH_NEVER_READY=1   /ready answers 503 forever
//   FAKE_COACH_NEVER_READY_VERSION=v  the same, but only for a build whose "_internal/VERSION" beside
//                              the executable reads v (a new build that never comes up)
//   FAKE_COACH_HANG=1          accepts connections and never answers
//   FAKE_COACH_HANG_FILE=path  the same, but only while that file exists (a coach that hangs later)
//   FAKE_COACH_HOLD_PATH=path, FAKE_COACH_HOLD_FILE=file  a request to that path is answered only
//                              once the file is gone (the test says when)
//   FAKE_COACH_EXIT_AFTER_MS, FAKE_COACH_EXIT_CODE   exit by itself (crash, 42, ...)
//   FAKE_COACH_EXIT42_ONCE_FILE  exit 42 once, just after its first "ready" answer, remembered in that file
//   FAKE_COACH_IGNORE_SIGTERM=1, FAKE_COACH_IGNORE_STOP=1, FAKE_COACH_STOP_EXIT_CODE
//   FAKE_COACH_FAIL_STARTS=n, FAKE_COACH_START_COUNT_FILE=path  the first n starts (counted in that
//                              file) print their starting line and exit 1 before they are ready
//   FAKE_COACH_HEARTBEAT_MS    cadence of heartbeat.json
//   FAKE_COACH_PLAY_SCRIPT=path  plays a coached match: once the app sends "/set_player", posts each
//                              entry of the script's "posts" ({"path", "body"}) to the app's webhook
//                              (VEXARIN_WEBHOOK_PORT, VEXARIN_APP_WEBHOOK_TOKEN), "gap_ms" apart, one
//                              after the other's answer; answers go to "<runtime dir>/fake_coach_posts.jsonl",
//                              closed by a line {"done": true}
//   FAKE_COACH_CALLOUT_CATALOG=path  "/callout_catalog" answers 200 with that file's text, read
//                              on every request (unset or unreadable: 404)
//   FAKE_COACH_CALLOUT_PREVIEW_STATUS  status of "/callout_preview" (200 unless set); "garbage" sends
//                              bytes that are not HTTP, "close" closes the connection unanswered
//   FAKE_COACH_CALLOUT_PREVIEW_DELAY_MS  answer "/callout_preview" only after this long
//   FAKE_COACH_READY_PLAIN=1   /ready answers 200 with a body that is not JSON (an older coach)
//   FAKE_COACH_PATCH_STATUS=json  "/patch_status" answers 200 with it (unset: 404)
//   FAKE_COACH_PATCH_RESET=json, FAKE_COACH_PATCH_ENV=json  "/patch_reset", "/patch_env" answer 200
//                              with it (unset: 404, a coach that cannot do it by itself)
//   FAKE_COACH_PLUGIN_STATE=1  keeps a plug-in patch state as the coach does: at start it writes
//                              "plugin_state.json" into the plugins cache folder ($XDG_CACHE_HOME, else
//                              $HOME/.cache, then "vexarin/plugins") on the channel that
//                              "_internal/plugin_env.json" beside the executable names (production
//                              without it), with the bundled code and no patch
//   FAKE_COACH_UPDATE_STATUS, FAKE_COACH_UPDATE_BODY  the answer to "/update_and_restart" (200 and
//                              {"status":"current"} unless set)
//   FAKE_COACH_ANSWERS=path     scripted answers, read on every request: a JSON object from a path
//                              ("/watcher_status", "/voice_set", ...) to {"status": n, "body": any};
//                              a path listed there is answered so, before the built-in answers
//                              (never "/ready" or "/stop")
//   FAKE_COACH_FLIGHT_RECORDER=1  appends a resource sample (its own resident MB and CPU, made-up GPU
//                              figures) to "<runtime dir>/flight_recorder.ndjson"
//                              at every heartbeat, as the coach's flight recorder does
//   FAKE_COACH_VOICES=1        a coach with speech: "/voice_list" offers three voices, "/voice_get"
//                              gives the one "/voice_set" chose last, and "/voice_sample",
//                              "/tts_status" and "/volume_get" answer (unset: the plain answers)
// Every request is checked against the coach's API (coach_contract.h): one that does not fit is
// answered 400 naming the first difference, written to standard error and appended, as the line
// "contract: <path>: <difference>", to "<runtime dir>/fake_coach_contract.log"; its entry in the
// request log carries the difference under "contract".
// Every request is appended to "<runtime dir>/fake_coach_requests.jsonl"; the launch (arguments,
// selected environment, parent-death signal) goes to "<runtime dir>/fake_coach_launch_<pid>.json".
#include "coach_contract.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <ctime>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
QString env(const char* name) { return qEnvironmentVariable(name); }
int envInt(const char* name, int def = 0) {
    bool ok = false;
    const int v = qEnvironmentVariable(name).toInt(&ok);
    return ok ? v : def;
}
QString g_runtimeDir;
QString g_voice = QStringLiteral("en_us_amy");
qint64 g_startMs = 0;

// Resident MB of this process, and its share of all cores (percent) since the previous call.
struct OwnUsage {
    double rssMb = 0;
    double cpuPct = 0;
};
OwnUsage ownUsage() {
    static double lastCpuS = -1, lastWallS = 0;
    OwnUsage u;
    const long page = ::sysconf(_SC_PAGESIZE);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> f = statm.readAll().split(' ');
        if (f.size() > 1) u.rssMb = std::round(f.at(1).toDouble() * double(page) / (1024.0 * 1024.0) * 10) / 10;
    }
    struct timespec cpu {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    const double cpuS = double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
    const double wallS = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    if (lastCpuS >= 0 && wallS > lastWallS) u.cpuPct = std::round((cpuS - lastCpuS) / (wallS - lastWallS) / double(cores) * 10000) / 100;
    lastCpuS = cpuS;
    lastWallS = wallS;
    return u;
}

void writeJson(const QString& name, const QJsonObject& obj) {
    QFile f(g_runtimeDir + QLatin1Char('/') + name + QStringLiteral(".tmp"));
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(QJsonDocument(obj).toJson(QJsonDocument::Compact));
    f.close();
    QFile::remove(g_runtimeDir + QLatin1Char('/') + name);
    f.rename(g_runtimeDir + QLatin1Char('/') + name);
}

void appendRequest(const QJsonObject& obj) {
    QFile f(g_runtimeDir + QStringLiteral("/fake_coach_requests.jsonl"));
    if (!f.open(QIODevice::Append)) return;
    f.write(QJsonDocument(obj).toJson(QJsonDocument::Compact) + '\n');
}

// The first way the request differs from the coach's API, empty when it fits.
std::string contractDifferenceOf(const QByteArray& method, const QByteArray& path, const QMap<QByteArray, QByteArray>& headers,
                                 const QByteArray& body) {
    vexarin::test::ContractRequest r;
    r.method = method.toStdString();
    r.path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?')).toStdString();
    for (auto it = headers.begin(); it != headers.end(); ++it) r.headers.emplace(it.key().toStdString(), it.value().toStdString());
    r.body = body.toStdString();
    return vexarin::test::contractDifference(vexarin::test::coachContract(), r,
                                             {{"token", env("VEXARIN_COACH_CONTROL_TOKEN").toStdString()}});
}

void logContract(const QByteArray& path, const std::string& difference) {
    const std::string line = vexarin::test::logContractBreach(path.toStdString(), difference);
    QFile f(g_runtimeDir + QStringLiteral("/fake_coach_contract.log"));
    if (f.open(QIODevice::Append)) f.write(QByteArray::fromStdString(line) + '\n');
}

bool neverReady() {
    if (env("FAKE_COACH_NEVER_READY") == QLatin1String("1")) return true;
    const QString version = env("FAKE_COACH_NEVER_READY_VERSION");
    if (version.isEmpty()) return false;
    QFile f(QCoreApplication::applicationDirPath() + QStringLiteral("/_internal/VERSION"));
    return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).trimmed() == version;
}

bool isReady() {
    if (neverReady()) return false;
    const QString gate = env("FAKE_COACH_READY_FILE");
    if (!gate.isEmpty() && !QFile::exists(gate)) return false;
    return QDateTime::currentMSecsSinceEpoch() - g_startMs >= envInt("FAKE_COACH_READY_AFTER_MS");
}

void appendPost(const QJsonObject& obj) {
    QFile f(g_runtimeDir + QStringLiteral("/fake_coach_posts.jsonl"));
    if (!f.open(QIODevice::Append)) return;
    f.write(QJsonDocument(obj).toJson(QJsonDocument::Compact) + '\n');
}

// The scripted match: posts the script's entries to the app's webhook with the launch's token.
class MatchPlayer {
public:
    void startOnce() {
        if (m_started || env("FAKE_COACH_PLAY_SCRIPT").isEmpty()) return;
        m_started = true;
        QFile f(env("FAKE_COACH_PLAY_SCRIPT"));
        const QJsonObject script = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
        m_posts = script.value(QStringLiteral("posts")).toArray();
        m_gapMs = script.value(QStringLiteral("gap_ms")).toInt(200);
        // Loopback only: a proxy from the environment must never see the token.
        m_net.setProxy(QNetworkProxy::NoProxy);
        QTimer::singleShot(m_gapMs, [this] { postNext(); });
    }

private:
    void postNext() {
        if (m_next >= m_posts.size()) {
            appendPost({{"done", true}});
            return;
        }
        const QJsonObject entry = m_posts.at(m_next++).toObject();
        const QString path = entry.value(QStringLiteral("path")).toString();
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(env("VEXARIN_WEBHOOK_PORT"), path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("X-Vexarin-Webhook-Token", env("VEXARIN_APP_WEBHOOK_TOKEN").toUtf8());
        QNetworkReply* reply =
            m_net.post(request, QJsonDocument(entry.value(QStringLiteral("body")).toObject()).toJson(QJsonDocument::Compact));
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, path] {
            appendPost({{"path", path},
                        {"status", reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()},
                        {"body", QString::fromUtf8(reply->readAll())}});
            reply->deleteLater();
            QTimer::singleShot(m_gapMs, [this] { postNext(); });
        });
    }

    QNetworkAccessManager m_net;
    QJsonArray m_posts;
    int m_gapMs = 200;
    qsizetype m_next = 0;
    bool m_started = false;
};
MatchPlayer* g_player = nullptr;

void reply(QTcpSocket* s, int status, const QByteArray& body) {
    s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
             + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    s->flush();
    s->disconnectFromHost();
}

// A coach that has applied a plug-in update exits 42 once: here as soon as its first "ready"
// answer has gone out, so the app has seen it ready and then sees it go.
void exit42OnceAfter(QTcpSocket* s) {
    static bool leaving = false;
    const QString once = env("FAKE_COACH_EXIT42_ONCE_FILE");
    if (leaving || once.isEmpty() || QFile::exists(once)) return;
    leaving = true;
    QFile f(once);
    if (f.open(QIODevice::WriteOnly)) f.write("1");
    f.close();
    auto leave = [] { QCoreApplication::exit(42); };
    if (s->state() == QAbstractSocket::UnconnectedState) QTimer::singleShot(0, leave);
    else QObject::connect(s, &QTcpSocket::disconnected, leave);
}

void handle(QTcpSocket* s, const QByteArray& method, const QByteArray& path, const QMap<QByteArray, QByteArray>& headers,
            const QByteArray& body) {
    const QString holdFile = env("FAKE_COACH_HOLD_FILE");
    if (!holdFile.isEmpty() && path == env("FAKE_COACH_HOLD_PATH").toUtf8() && QFile::exists(holdFile)) {
        QPointer<QTcpSocket> sock(s);
        QTimer::singleShot(20, s, [sock, method, path, headers, body] {
            if (sock) handle(sock, method, path, headers, body);
        });
        return;
    }
    const bool tokenOk = headers.value("x-vexarin-coach-token") == env("VEXARIN_COACH_CONTROL_TOKEN").toUtf8()
        && !env("VEXARIN_COACH_CONTROL_TOKEN").isEmpty();
    const std::string difference = tokenOk ? contractDifferenceOf(method, path, headers, body) : std::string();
    QJsonObject entry{{"pid", static_cast<qint64>(::getpid())}, {"method", QString::fromLatin1(method)},
                      {"path", QString::fromLatin1(path)}, {"token_ok", tokenOk}, {"body", QString::fromUtf8(body)}};
    if (!difference.empty()) entry.insert(QStringLiteral("contract"), QString::fromStdString(difference));
    appendRequest(entry);
    if (env("FAKE_COACH_HANG") == QLatin1String("1")) return;  // never answered
    if (!env("FAKE_COACH_HANG_FILE").isEmpty() && QFile::exists(env("FAKE_COACH_HANG_FILE"))) return;
    // A coach refuses a request without its launch token in its own way, before reading it.
    if (!tokenOk) return reply(s, 401, R"({"error":"bad token"})");
    if (!difference.empty()) {
        logContract(path, difference);
        return reply(s, 400, QByteArray::fromStdString(vexarin::test::contractRefusalBody(difference)));
    }
    if (path != "/ready" && path != "/stop" && !env("FAKE_COACH_ANSWERS").isEmpty()) {
        QFile answers(env("FAKE_COACH_ANSWERS"));
        const QJsonObject table = answers.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(answers.readAll()).object() : QJsonObject();
        const QJsonValue entry = table.value(QString::fromLatin1(path));
        if (entry.isObject()) {
            const QJsonValue body = entry.toObject().value(QStringLiteral("body"));
            const QByteArray bytes = body.isString() ? body.toString().toUtf8()
                : body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
            if (path == "/set_player" && g_player) g_player->startOnce();
            return reply(s, entry.toObject().value(QStringLiteral("status")).toInt(200), bytes);
        }
    }
    if (path == "/ready") {
        if (env("FAKE_COACH_READY_PLAIN") == QLatin1String("1")) return reply(s, 200, "OK");
        if (neverReady()) return reply(s, 503, R"({"ready":false})");
        const bool ready = isReady();
        reply(s, 200, ready ? R"({"ready":true,"capabilities":["webhook_token"]})" : R"({"ready":false})");
        if (ready) exit42OnceAfter(s);
        return;
    }
    if (path == "/patch_status" || path == "/patch_reset" || path == "/patch_env") {
        const char* var = path == "/patch_status" ? "FAKE_COACH_PATCH_STATUS" : path == "/patch_reset" ? "FAKE_COACH_PATCH_RESET" : "FAKE_COACH_PATCH_ENV";
        if (!qEnvironmentVariableIsSet(var)) return reply(s, 404, R"({"error":"not found"})");
        return reply(s, 200, env(var).toUtf8());
    }
    if (path == "/update_and_restart") {
        const QByteArray body = qEnvironmentVariableIsSet("FAKE_COACH_UPDATE_BODY") ? env("FAKE_COACH_UPDATE_BODY").toUtf8()
                                                                                 : QByteArray(R"({"status":"current"})");
        return reply(s, envInt("FAKE_COACH_UPDATE_STATUS", 200), body);
    }
    if (path == "/stop") {
        const bool leaving = env("FAKE_COACH_IGNORE_STOP") != QLatin1String("1");
        // The caller sends SIGTERM as soon as it has the answer; a coach that is already leaving
        // must not die of it, or the exit code would be the signal's instead of ours.
        if (leaving) ::signal(SIGTERM, SIG_IGN);
        reply(s, 200, R"({"status":"stopping"})");
        if (leaving) {
            s->waitForBytesWritten(1000);
            std::fflush(stdout);
            ::_exit(envInt("FAKE_COACH_STOP_EXIT_CODE"));
        }
        return;
    }
    if (path == "/callout_catalog") {
        QFile catalog(env("FAKE_COACH_CALLOUT_CATALOG"));
        if (env("FAKE_COACH_CALLOUT_CATALOG").isEmpty() || !catalog.open(QIODevice::ReadOnly))
            return reply(s, 404, R"({"error":"not found"})");
        return reply(s, 200, catalog.readAll());
    }
    if (path == "/set_player" && g_player) g_player->startOnce();
    if (path == "/set_player" || path == "/clear_player" || path == "/role_override")
        return reply(s, 200, R"({"status":"success"})");
    if (path == "/hotkey_config" || path == "/volume_set") return reply(s, 200, R"({"status":"ok"})");
    if (path == "/callout_preview") {
        const QString status = env("FAKE_COACH_CALLOUT_PREVIEW_STATUS");
        QPointer<QTcpSocket> sock(s);
        auto answer = [sock, status] {
            if (!sock) return;
            if (status == QLatin1String("garbage")) {
                sock->write("not http at all\r\n\r\n");
                sock->flush();
                sock->disconnectFromHost();
            } else if (status == QLatin1String("close")) {
                sock->abort();
            } else {
                const int code = status.isEmpty() ? 200 : status.toInt();
                reply(sock, code, code == 200 ? R"({"status":"ok"})" : R"({"error":"preview failed"})");
            }
        };
        const int delay = envInt("FAKE_COACH_CALLOUT_PREVIEW_DELAY_MS");
        if (delay > 0) QTimer::singleShot(delay, sock.data(), answer);
        else answer();
        return;
    }
    const bool voices = env("FAKE_COACH_VOICES") == QLatin1String("1");
    if (voices && path == "/voice_list")
        return reply(s, 200, R"({"voices":[{"id":"en_us_amy","name":"Amy","description":"Calm and clear"},)"
                             R"({"id":"en_us_ryan","name":"Ryan","description":"Quick and direct"},)"
                             R"({"id":"en_gb_alba","name":"Alba","description":"Warm, unhurried"}]})");
    if (voices && path == "/voice_set") {
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        if (o.value(QStringLiteral("voice")).isString()) g_voice = o.value(QStringLiteral("voice")).toString();
        return reply(s, 200, R"({"status":"ok"})");
    }
    if (voices && path == "/voice_get") return reply(s, 200, QJsonDocument(QJsonObject{{"voice", g_voice}}).toJson(QJsonDocument::Compact));
    if (voices && path == "/voice_sample") return reply(s, 200, R"({"status":"ok","played":true})");
    if (voices && path == "/tts_status") return reply(s, 200, R"({"enabled":true})");
    if (voices && path == "/volume_get") return reply(s, 200, R"({"volume":80})");
    if (path == "/watcher_status")
        return reply(s, 200, R"({"dota_detected":true,"voice_warmup":{"state":"loading","done":7,"total":5}})");
    return reply(s, 200, R"({"status":"ok"})");
}

void onReadable(QTcpSocket* s) {
    QByteArray buf = s->property("buf").toByteArray() + s->readAll();
    s->setProperty("buf", buf);
    const qsizetype headEnd = buf.indexOf("\r\n\r\n");
    if (headEnd < 0) return;
    const QList<QByteArray> lines = buf.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    QMap<QByteArray, QByteArray> headers;
    for (int i = 1; i < lines.size(); ++i) {
        const qsizetype c = lines[i].indexOf(':');
        if (c > 0) headers.insert(lines[i].left(c).trimmed().toLower(), lines[i].mid(c + 1).trimmed());
    }
    const int length = headers.value("content-length").toInt();
    if (buf.size() < headEnd + 4 + length) return;
    if (s->property("done").toBool()) return;
    s->setProperty("done", true);
    handle(s, first.value(0), first.value(1), headers, buf.mid(headEnd + 4, length));
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    g_startMs = QDateTime::currentMSecsSinceEpoch();
    if (env("FAKE_COACH_IGNORE_SIGTERM") == QLatin1String("1")) std::signal(SIGTERM, SIG_IGN);
    g_runtimeDir = env("VEXARIN_RUNTIME_DIR");
    QDir().mkpath(g_runtimeDir);
    // Never the product's own port: a coach of a real app may be there.
    const int port = envInt("VEXARIN_COACH_HTTP_PORT");
    if (port <= 0) {
        std::fprintf(stderr, "VEXARIN_COACH_HTTP_PORT is not set\n");
        return 2;
    }

    int pdeath = 0;
    ::prctl(PR_GET_PDEATHSIG, &pdeath);
    QJsonObject launch{{"pid", static_cast<qint64>(::getpid())}, {"pdeathsig", pdeath},
                       {"argv", QJsonArray::fromStringList(app.arguments())}, {"cwd", QDir::currentPath()}};
    QJsonObject envOut;
    for (const char* name : {"PYTHONUNBUFFERED", "LOGURU_LEVEL", "VEXARIN_WEBHOOK_PORT", "VEXARIN_COACH_HTTP_PORT",
                             "VEXARIN_GSI_PORT", "VEXARIN_RUNTIME_DIR", "ESPEAK_DATA_PATH", "VEXARIN_COACH_ENABLE_BOT_LOBBY",
                             "VEXARIN_COACH_CONTROL_TOKEN", "VEXARIN_APP_WEBHOOK_TOKEN", "VEXARIN_GSI_AUTH_TOKEN"})
        if (qEnvironmentVariableIsSet(name)) envOut.insert(QLatin1String(name), env(name));
    launch.insert(QStringLiteral("env"), envOut);
    writeJson(QStringLiteral("fake_coach_launch_%1.json").arg(::getpid()), launch);
    writeJson(QStringLiteral("session.json"), {{"session_id", QStringLiteral("fake-%1").arg(::getpid())},
                                               {"pid", static_cast<qint64>(::getpid())},
                                               {"runtime_dir", g_runtimeDir}, {"runtime_dir_injected", true},
                                               {"schema_version", 1}});
    writeJson(QStringLiteral("coach_control.json"), {{"token", env("VEXARIN_COACH_CONTROL_TOKEN")}, {"port", port}});

    auto beat = [] {
        const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        writeJson(QStringLiteral("heartbeat.json"), {{"ts", now}, {"pid", static_cast<qint64>(::getpid())}});
        if (env("FAKE_COACH_FLIGHT_RECORDER") != QLatin1String("1")) return;
        static int n = 0;
        ++n;
        // Its own memory and processor time, as the app measures them from outside by pid: the
        // self-report must not tell another story about the same process.
        const OwnUsage usage = ownUsage();
        const QJsonObject sample{{"ts", now}, {"rss_mb", usage.rssMb}, {"cpu_pct", usage.cpuPct},
                                 {"available_mb", 9200.0 - (n % 9) * 40}, {"commit_pct", 41.0 + (n % 4)},
                                 {"gpu_util", 12.0 + (n % 6)}, {"gpu_mem_used_mb", 1830.0}, {"gpu_mem_total_mb", 8192.0},
                                 {"gpu_temp_c", 58.0 + (n % 3)}};
        QFile f(g_runtimeDir + QStringLiteral("/flight_recorder.ndjson"));
        if (f.open(QIODevice::Append)) f.write(QJsonDocument(sample).toJson(QJsonDocument::Compact) + "\n");
    };
    beat();
    if (env("FAKE_COACH_PLUGIN_STATE") == QLatin1String("1")) {
        QString channel = QStringLiteral("production");
        QFile envFile(QCoreApplication::applicationDirPath() + QStringLiteral("/_internal/plugin_env.json"));
        if (envFile.open(QIODevice::ReadOnly)) {
            const QString wanted = QJsonDocument::fromJson(envFile.readAll()).object().value(QStringLiteral("env")).toString();
            if (wanted == QLatin1String("staging") || wanted == QLatin1String("production")) channel = wanted;
        }
        QString cache = env("XDG_CACHE_HOME");
        if (cache.isEmpty()) cache = env("HOME") + QStringLiteral("/.cache");
        const QString dir = cache + QStringLiteral("/vexarin/plugins");
        QFile version(QCoreApplication::applicationDirPath() + QStringLiteral("/_internal/VERSION"));
        const QString binary = version.open(QIODevice::ReadOnly) ? QString::fromUtf8(version.readAll()).trimmed() : QString();
        QDir().mkpath(dir);
        QFile state(dir + QStringLiteral("/plugin_state.json"));
        if (state.open(QIODevice::WriteOnly | QIODevice::Truncate))
            state.write(QJsonDocument(QJsonObject{{"binary_version", binary}, {"patch_version", QString()}, {"env", channel},
                                                  {"last_check", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}, {"patch_sha256", QString()}})
                            .toJson(QJsonDocument::Compact));
    }

    QTimer heartbeat;
    if (envInt("FAKE_COACH_HEARTBEAT_MS") > 0) {
        QObject::connect(&heartbeat, &QTimer::timeout, beat);
        heartbeat.start(envInt("FAKE_COACH_HEARTBEAT_MS"));
    }

    MatchPlayer player;
    g_player = &player;

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
        std::fprintf(stderr, "cannot listen on %d\n", port);
        return 3;
    }
    const QString countFile = env("FAKE_COACH_START_COUNT_FILE");
    if (envInt("FAKE_COACH_FAIL_STARTS") > 0 && !countFile.isEmpty()) {
        QFile counter(countFile);
        const int starts = counter.open(QIODevice::ReadOnly) ? counter.readAll().trimmed().toInt() : 0;
        counter.close();
        if (counter.open(QIODevice::WriteOnly | QIODevice::Truncate)) counter.write(QByteArray::number(starts + 1));
        counter.close();
        if (starts < envInt("FAKE_COACH_FAIL_STARTS")) {
            std::printf("INFO - fake coach starting on %d\n", port);
            std::fflush(stdout);
            return 1;
        }
    }
    // Printed only once the port is bound: callers take this first line as "ready for requests".
    std::printf("INFO - fake coach starting on %d\n", port);
    std::fflush(stdout);
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { onReadable(s); });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });

    if (envInt("FAKE_COACH_EXIT_AFTER_MS") > 0)
        QTimer::singleShot(envInt("FAKE_COACH_EXIT_AFTER_MS"), [] { QCoreApplication::exit(envInt("FAKE_COACH_EXIT_CODE", 1)); });
    return app.exec();
}
