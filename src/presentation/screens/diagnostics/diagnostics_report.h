#pragma once
// The plain-text report of the diagnostics screen: what Vexarin sees on this PC, line by line, for
// the player to paste into a support request. Building it only reads; nothing is created or changed.
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class GoalSettingProvider;
class StorageService;

struct DiagnosticsMatch {
    QString matchId;
    qint64 heroId = 0;
    QString result;
    QString date;
};

// What the coached-session state holds, read once.
struct DiagnosticsSession {
    QString steamId;
    bool hasApiKey = false;
    bool backendReady = false;
    bool playerConfigured = false;
    std::optional<QString> currentMatchId;
    QList<DiagnosticsMatch> matchHistory; // newest first
    bool hasSessionAnalytics = false;
    int sessionMatchCount = 0;

    static DiagnosticsSession of(const GoalSettingProvider* provider);
};

struct DiagnosticsGsi {
    bool configured = false;
    std::optional<QString> dotaPath;
    std::optional<QString> configPath;
    std::optional<QString> setupDate;

    static DiagnosticsGsi of(StorageService& storage);
};

// The address lookup of the primary API host: the number of addresses, or the error.
struct DiagnosticsLookup {
    int addresses = 0;
    std::optional<QString> error;
};

struct DiagnosticsEnvironment {
    QString osVersion;
    QString supportDir;
    // The port the webhook server listens on; 0 while it listens on none.
    int webhookPort = 0;
    // The coach executable the app starts when it is not the installed bundle's (a custom binary).
    std::optional<QString> coachExecutable;
    // Whether the coach runs now; none when not known.
    std::optional<bool> coachRunning;
    std::function<std::optional<QString>(qint64 heroId)> heroName;

    static DiagnosticsEnvironment current();
};

QString buildDiagnosticsReport(const DiagnosticsSession& session, const DiagnosticsGsi& gsi, const DiagnosticsEnvironment& env,
                               const DiagnosticsLookup& lookup);

// Looks up `host`; never throws.
QCoro::Task<DiagnosticsLookup> lookupApiHost(QString host);
// The name a connection to the primary API host really looks up: the host itself, or the proxy the
// application's proxy setting sends its requests through.
QString diagnosticsApiHostName();
QString diagnosticsConnectHost(const QUrl& apiHost);
