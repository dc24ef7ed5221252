/*
 * Turns a status record and a location into what the main layout shows, through functions that
 * keep no changing state. viewFor() settles coach readiness first, then a failed check, then
 * redirectFor(), and gives the normal frame last. The start-up text ranks an updater stage over a
 * first-install download over the plain status line, while the failure text depends on whether the
 * coach is degraded, restarting or simply failed to start.
 */
#include "presentation/screens/main_layout/main_layout_status.h"

#include "presentation/widgets/app_bar/coach_health_indicator.h"
#include "presentation/widgets/common/coach_line.h"

#include <cmath>

namespace MainLayoutRules {

// Prefix matching lets sub-pages and queries share one key. The no-data path also begins with
// "/performance-profile", so it is excluded by name and falls through to be its own key.
QString pageKeyOf(const QString& location) {
    if (location.startsWith(QLatin1String("/performance-profile")) && location != kNoDataPath) return QStringLiteral("Performance Profile");
    if (location.startsWith(QLatin1String("/game-analysis"))) return QStringLiteral("Game Analysis");
    if (location.startsWith(QLatin1String("/goals"))) return QStringLiteral("Goal Setting");
    if (location.startsWith(QLatin1String("/session"))) return QStringLiteral("session");
    if (location.startsWith(QLatin1String("/postgame-game-analysis"))) return QStringLiteral("pgaDetail");
    if (location.startsWith(QLatin1String("/profile"))) return QStringLiteral("profile");
    return location;
}

// The shell wraps a page as an entrance branch under this index but sets the current one from the
// router's currentBranch(), so these numbers must agree with the router's branch order. With -1
// the page is placed unwrapped.
int tabIndexOf(const QString& location) {
    if (location.startsWith(QLatin1String("/performance-profile")) && location != kNoDataPath) return 0;
    if (location.startsWith(QLatin1String("/game-analysis"))) return 1;
    if (location.startsWith(QLatin1String("/goals"))) return 2;
    return -1;
}

namespace {
// Cuts the query, so "/settings?a=1" compares as "/settings".
QString pathOf(const QString& location) {
    const qsizetype q = location.indexOf(QLatin1Char('?'));
    return q < 0 ? location : location.left(q);
}
}  // namespace

// The slash in "/settings/" keeps out a path such as "/settings-x". The profile matches exactly,
// so "/profile/x" is not reachable.
bool isAlwaysReachable(const QString& location) {
    const QString path = pathOf(location);
    return path == QLatin1String("/settings") || path.startsWith(QLatin1String("/settings/")) || path == QLatin1String("/profile");
}

bool isPublicStatus(std::optional<qint64> status) {
    return status && (*status == 1 || *status == 14 || *status == 15 || *status == 16);
}

// A failed start stops counting once the coach is ready, whereas degraded counts even then.
bool coachDown(const MainLayoutStatus& s) { return (!s.isBackendReady && s.coachStartFailed) || s.coachDegraded; }

MainLayoutView viewFor(const MainLayoutStatus& s, const QString& location) {
    // coachDown() is asked only inside this branch, so a degraded coach that is still ready, with
    // a verdict held, keeps the normal frame.
    if (!s.hasChecked || !s.isBackendReady) {
        if (!coachDown(s)) return MainLayoutView::startup;
        return isAlwaysReachable(location) ? MainLayoutView::frame : MainLayoutView::coachFailed;
    }
    // Tested before the redirect, so a failed check shows its error even when an older status of 0
    // is held.
    if (s.hasError) return MainLayoutView::error;
    if (redirectFor(s, location)) return MainLayoutView::redirecting;
    return MainLayoutView::frame;
}

std::optional<MainLayoutRedirect> redirectFor(const MainLayoutStatus& s, const QString& location) {
    // An empty status does not equal 0, so no verdict means no redirect. Excluding the no-data
    // path stops the page from redirecting to itself.
    if (s.status == 0 && location != kNoDataPath && !isAlwaysReachable(location))
        return MainLayoutRedirect{kNoDataPath, QVariantMap{{QStringLiteral("isNoData"), true}}};
    // The way back once the data is public. The target matches neither rule under that status, so
    // the two redirects cannot chase each other.
    if (isPublicStatus(s.status) && location == kNoDataPath) return MainLayoutRedirect{QStringLiteral("/performance-profile"), {}};
    return std::nullopt;
}

bool showsTabStrip(const MainLayoutStatus& s, const QString& location) {
    if (!s.hasChecked || !s.isBackendReady) return false;  // the frame shown while the coach is down
    // No verdict still shows the strip; a status such as 0 or 2 hides it.
    return (!s.status || isPublicStatus(s.status)) && location != kNoDataPath;
}

bool allowsFirstRunTour(const MainLayoutStatus& s, const QString& location) {
    // The frame is also given for settings and profile while the coach is down, hence the extra
    // readiness tests.
    if (viewFor(s, location) != MainLayoutView::frame || !s.hasChecked || !s.isBackendReady) return false;
    // Narrower than isPublicStatus(): 15 and 16 are left out, the two for which the game analysis
    // page is locked.
    return !s.status || *s.status == 1 || *s.status == 14;
}

std::optional<QString> installStageText(CoachUpdaterState state, qint64 bytesReceived, qint64 bytesTotal) {
    using S = CoachUpdaterState;
    switch (state) {
    case S::downloading: {
        // Without a known total the counter is left out.
        if (bytesTotal < 1) return QStringLiteral("Downloading Coach update…");
        // 1572864 bytes become "1.5".
        const auto mb = [](qint64 b) { return QString::number(double(b) / 1024.0 / 1024.0, 'f', 1); };
        return QStringLiteral("Downloading Coach update (") + mb(bytesReceived) + QStringLiteral(" / ") + mb(bytesTotal) +
               QStringLiteral(" MB)");
    }
    case S::verifying: return QStringLiteral("Verifying download…");
    case S::extracting: return QStringLiteral("Extracting bundle…");
    case S::smokeChecking: return QStringLiteral("Validating new Coach…");
    case S::snapshottingSettings: return QStringLiteral("Saving settings…");
    case S::stoppingOldCoach: return QStringLiteral("Stopping old Coach…");
    case S::swappingBinaries: return QStringLiteral("Swapping binary…");
    case S::startingNewCoach: return QStringLiteral("Starting new Coach (this can take a few minutes)…");
    case S::applyingSettings: return QStringLiteral("Restoring settings…");
    // No text lets startupProgressFor() try its next source; a state added to the enum lands here
    // too.
    default: return std::nullopt;
    }
}

StartupProgress startupProgressFor(const MainLayoutStatus& s) {
    StartupProgress p;
    if (const auto stage = installStageText(s.updaterState, s.updaterBytesReceived, s.updaterBytesTotal)) {
        p.kind = StartupProgress::Kind::download;
        p.text = *stage;
        // Later stages carry no value, so the bar is indeterminate instead of keeping the
        // download's last figure.
        if (s.updaterState == CoachUpdaterState::downloading && s.updaterProgress > 0) p.progress = s.updaterProgress;
    } else if (s.downloadProgress > 0) {
        p.kind = StartupProgress::Kind::download;
        p.text = StartupStatusLine::clean(s.downloadStatus);
        p.progress = s.downloadProgress;
    } else if (!s.backendStatus.isEmpty()) {
        p.kind = StartupProgress::Kind::statusLine;
        p.text = s.backendStatus;
    }
    return p;
}

// A value above 1, such as 1.2, counts as indeterminate.
bool isDeterminate(std::optional<double> progress) { return progress && *progress > 0 && *progress <= 1; }

// Rounds to the nearest whole, so 0.426 gives "43%" and 0.996 already gives "100%".
QString percentText(double progress) { return QString::number(std::lround(progress * 100)) + QLatin1Char('%'); }

QString coachFailedMessage(const QString& backendStatus) {
    if (backendStatus.isEmpty()) return QStringLiteral("The coach did not report ready. Press Retry to start it again.");
    QString text = backendStatus;
    static const QList<std::pair<QString, QString>> restarts{
        {QStringLiteral(" Restart Vexarin to try again."), QStringLiteral(" Press Retry to try again.")},
        {QStringLiteral(" Restart Vexarin to download it again."), QStringLiteral(" Press Retry to download it again.")},
        {QStringLiteral(", then restart Vexarin."), QStringLiteral(", then press Retry.")},
    };
    // Only a phrase ending the text is swapped, and the first match returns; other texts pass
    // unchanged.
    for (const auto& [from, to] : restarts)
        if (text.endsWith(from)) return text.left(text.size() - from.size()) + to;
    return text;
}

QString coachFailedLine(const MainLayoutStatus& s) {
    // Degraded wins over restarting when both are set.
    if (s.coachDegraded) return coachFailedMessage(CoachHealthIndicator::unavailableText(s.coachRetryOffered));
    if (s.coachRestarting) return CoachHealthIndicator::restartingLabel(s.coachRestartCause);
    return coachFailedMessage(s.backendStatus);
}
}  // namespace MainLayoutRules
