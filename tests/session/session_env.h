#pragma once
// A coached-session world: a fresh storage and the fake backend behind the maker's host names, the
// fake coach as a real child process with its answers scripted through a file, a webhook server of
// the test's own wired the way the app wires it, a fake proc tree for the game detection, a
// recording stand-in for the desktop's hotkey facility and a temporary HOME.
#include "../coach/coach_fixture.h"
#include "../providers/provider_test_env.h"

#include "core/services/coach/coach_local_auth.h"
#include "core/services/coach/coach_ports.h"
#include "core/services/game_monitor.h"
#include "core/services/hibernation_service.h"
#include "core/services/hotkeys/hotkey_manager_service.h"
#include "presentation/providers/coached_session_webhook.h"
#include "presentation/providers/goal_setting_provider.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTemporaryDir>

// The desktop's global-hotkey facility as a test sees it: every grab is recorded.
class RecordingHotkeyFacility final : public HotkeyBackend {
public:
    explicit RecordingHotkeyFacility(QSet<QUuid>* grabbed) : m_grabbed(grabbed) {}
    std::optional<QString> unavailableReason() const override { return std::nullopt; }
    std::optional<QString> registerHotkey(const QUuid& id, Qt::Key, Qt::KeyboardModifiers, std::function<void()>) override {
        m_grabbed->insert(id);
        return std::nullopt;
    }
    void unregisterHotkey(const QUuid& id) override { m_grabbed->remove(id); }

private:
    QSet<QUuid>* m_grabbed;
};

// The player's "Hide Vexarin during matches" turned off for as long as this lives: a match start
// leaves the window open.
struct WindowStaysOpenDuringMatches {
    std::function<bool()> before = std::exchange(HibernationService::instance().autoHideEnabled, [] { return false; });
    ~WindowStaysOpenDuringMatches() { HibernationService::instance().autoHideEnabled = before; }
};

struct WebhookReply {
    int status = 0;
    QJsonObject body;
};

struct SessionEnv {
    QTemporaryDir home;
    QByteArray oldHome = qgetenv("HOME");
    ProviderEnv data;
    CoachFixture coach;
    CoachWebhookHost webhook;
    QSet<QUuid> grabbed;
    QJsonObject answers;
    // The fake proc tree the game detection reads, and a switch that makes the detector fail.
    QTemporaryDir proc;
    bool detectorFails = false;

    SessionEnv() {
        qputenv("HOME", home.path().toUtf8());
        coach.behave("FAKE_COACH_ANSWERS", answersFile().toUtf8());
        writeAnswers();
        webhook.wire(VexarinBackendService::instance(), data.storage);
        HotkeyManagerService::instance().setBackend(std::make_unique<RecordingHotkeyFacility>(&grabbed));
        GameMonitor::instance().resetForTest();
        const QString root = proc.path();
        GameMonitor::setDetector([this, root]() -> QCoro::Task<bool> {
            if (detectorFails) throw std::runtime_error("process list unreadable");
            co_return GameMonitor::scanProcessList(root);
        });
    }
    ~SessionEnv() {
        GameMonitor::setDetector({});
        GameMonitor::instance().resetForTest();
        HotkeyManagerService::instance().setBackend(nullptr);
        qputenv("HOME", oldHome);
    }

    QString answersFile() const { return coach.root() + QStringLiteral("/answers.json"); }
    void writeAnswers() {
        QFile f(answersFile());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the coach answers");
        f.write(QJsonDocument(answers).toJson(QJsonDocument::Compact));
    }
    // The fake coach answers `path` so from the next request on.
    void answer(const QString& path, int status, const QJsonValue& body) {
        answers.insert(path, QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("body"), body}});
        writeAnswers();
    }
    void setGameRunning(bool running) {
        const QString dir = proc.path() + QStringLiteral("/4242");
        if (!running) {
            QDir(dir).removeRecursively();
            return;
        }
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/comm"));
        if (f.open(QIODevice::WriteOnly)) f.write("dota2\n");
    }

    GoalSettingProvider::Services services(std::shared_ptr<GameLauncher> launcher = {}) {
        GoalSettingProvider::Services s;
        s.storage = &data.storage;
        s.webhook = &webhook.server();
        s.gameLauncher = launcher ? launcher : std::make_shared<GameLauncher>(QStringLiteral("/bin/true"));
        return s;
    }

    // The coach's requests of one path, oldest first.
    QList<QJsonObject> coachRequests(const QString& path) const {
        QList<QJsonObject> out;
        for (const QJsonObject& r : coach.requests())
            if (r.value(QStringLiteral("path")).toString() == path) out << r;
        return out;
    }
    static QJsonObject bodyOf(const QJsonObject& request) {
        return QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object();
    }

    // Posts to the webhook server as the spawned coach does: loopback, JSON, the launch's token.
    WebhookReply post(const QString& path, const QJsonObject& body, bool withToken = true) {
        QNetworkAccessManager net;
        net.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(webhook.server().port()).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const std::optional<CoachLaunchAuth>& auth = CoachLocalAuth::instance().launchAuth();
        if (auth && withToken) request.setRawHeader("X-Vexarin-Webhook-Token", auth->webhookToken().toUtf8());
        QNetworkReply* reply = net.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        WebhookReply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return out;
    }
};

inline QJsonObject matchEnd(const QString& id, const QJsonObject& extra = {}) {
    QJsonObject data{{"hero_id", 8},   {"result", "Win"}, {"role", "Carry"}, {"duration_seconds", 1300},
                     {"kills", 7},     {"deaths", 2},     {"assists", 11},   {"is_radiant", true}};
    for (auto it = extra.begin(); it != extra.end(); ++it) data.insert(it.key(), it.value());
    return QJsonObject{{"match_id", id}, {"session_data", data}};
}

// Starts a coached session for `steamId` and waits until the coach is configured and polled.
inline bool startSession(GoalSettingProvider& goals, const QString& steamId = kSteam, const QString& apiKey = QStringLiteral("key-1")) {
    goals.initialize();
    goals.updateAuth({steamId, apiKey});
    return settle([&] { return goals.isBackendReady() && goals.isWatcherPolling(); }, 30000);
}
