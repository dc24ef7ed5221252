#pragma once
// What the main layout decides from: the record it selects from the coach start, the public-profile
// check and the coach updater, and the pure rules that turn a record and a location into a view,
// a redirect, a tab index and the start-up texts.
#include "core/services/coach/coach_lifecycle.h"
#include "core/services/coach_updater_service.h"

#include <QString>
#include <QVariantMap>
#include <optional>

struct MainLayoutStatus {
    QString backendStatus;        // the latest coach start status line, "" when none
    double downloadProgress = 0;  // first coach install, 0..1, 0 when none runs
    QString downloadStatus;
    bool hasChecked = false;      // a public-profile verdict is held
    bool hasError = false;        // the public-profile check failed
    bool isBackendReady = false;
    std::optional<qint64> status; // the verdict's status, none without a verdict model
    qint64 updaterBytesReceived = 0;
    qint64 updaterBytesTotal = 0;
    double updaterProgress = 0;
    CoachUpdaterState updaterState = CoachUpdaterState::idle;
    // The last coach start ended without a ready coach / the coach's health gave up: the start-up
    // view turns into the failure view instead of waiting for ever.
    bool coachStartFailed = false;
    bool coachDegraded = false;
    // The coach's health restarts it now (and why), and whether its given-up state offers a retry.
    bool coachRestarting = false;
    std::optional<CoachRecoveryCause> coachRestartCause;
    bool coachRetryOffered = false;
    bool operator==(const MainLayoutStatus&) const = default;
};

enum class MainLayoutView { startup, coachFailed, error, redirecting, frame };

struct MainLayoutRedirect {
    QString location;
    QVariantMap extra;
};

namespace MainLayoutRules {
inline const QString kNoDataPath = QStringLiteral("/performance-profile-no-data");

// The key a page's scroll position is kept under.
QString pageKeyOf(const QString& location);
// 0, 1 or 2 for the three tabs, -1 elsewhere.
int tabIndexOf(const QString& location);
// Pages that stay reachable while the coach is down or the match data is not public: settings (and
// its sub-pages) and the profile, so diagnostics, data deletion and sign-out are never locked away.
bool isAlwaysReachable(const QString& location);
bool isPublicStatus(std::optional<qint64> status);  // 1, 14, 15 or 16

// The coach is down for good (until a retry): its start ended without a ready coach, or it is degraded.
bool coachDown(const MainLayoutStatus& s);
MainLayoutView viewFor(const MainLayoutStatus& s, const QString& location);
// Where the frame branch sends the player, if anywhere.
std::optional<MainLayoutRedirect> redirectFor(const MainLayoutStatus& s, const QString& location);
bool showsTabStrip(const MainLayoutStatus& s, const QString& location);
// The first-run tour may start on this record (the normal frame with a verdict of null, 1 or 14).
bool allowsFirstRunTour(const MainLayoutStatus& s, const QString& location);

// What the coach-failed view says under its title. The view offers "Retry", which starts the coach
// (and its install) again, so a status that sends the player to restart Vexarin points at Retry.
QString coachFailedMessage(const QString& backendStatus);
// What the coach-failed view says for the record: the start's own line says what was so when it
// ended, and the restarts that follow it change what is so. While the coach's health restarts the
// coach the view says it is restarting; once the restarts stopped it says so and what Retry does.
QString coachFailedLine(const MainLayoutStatus& s);

// The updater's install-stage text, none when its state is not an install stage.
std::optional<QString> installStageText(CoachUpdaterState state, qint64 bytesReceived, qint64 bytesTotal);
// What the start-up view shows under the loader.
struct StartupProgress {
    enum class Kind { none, download, statusLine } kind = Kind::none;
    QString text;
    std::optional<double> progress;  // only for download: the bar's value, none for indeterminate
};
StartupProgress startupProgressFor(const MainLayoutStatus& s);
// The bar is determinate only for 0 < progress <= 1.
bool isDeterminate(std::optional<double> progress);
QString percentText(double progress);
}  // namespace MainLayoutRules
