#pragma once
// The three loopback ports shared with the coach, the free-port probe and the spawn plan.
#include <QCoroTask>
#include <QString>
#include <QStringList>

struct CoachPorts {
    static inline int coachHttp = 39144;
    static inline int webhook = 18100;
    static inline int gsi = 19151;
    static constexpr int defaultCoachHttp = 39144;
    static constexpr int defaultWebhook = 18100;
    static constexpr int defaultGsi = 19151;
    // Where each free-port probe starts. The product's defaults; a sandbox or a test moves them so it
    // never reaches a coach or webhook that another copy of the app runs on this machine.
    static inline int baseCoachHttp = defaultCoachHttp;
    static inline int baseWebhook = defaultWebhook;
    static inline int baseGsi = defaultGsi;
    static void useBases(int coachHttpBase, int webhookBase, int gsiBase);
    // Always the IPv4 loopback literal: "localhost" may resolve elsewhere, and secrets travel here.
    static QString coachBaseUrl();
    static void resetToDefaults();
};

// First port from `start` (at most 20 candidates, never above 65535) that binds on 127.0.0.1;
// `start` itself when none does.
int findFreeLoopbackPort(int start);
// True when nothing can bind 127.0.0.1:<port> right now.
bool isLoopbackPortBusy(int port);

struct CoachSpawnPlan {
    QString executable;
    QStringList arguments;
    bool parentDeathProtected = false;

    static CoachSpawnPlan forExecutable(const QString& coachExecutable, bool protectedSpawn);
    QString toString() const;
};

inline constexpr const char* kSetprivPath = "/usr/bin/setpriv";

// Whether setpriv can ask the kernel to SIGTERM the coach when we die; computed once per run.
QCoro::Task<bool> probeSetprivPdeathsig();
void resetSetprivProbeForTest();
