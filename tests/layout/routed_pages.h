#pragma once
// The main layout's pages as a player reaches them: the sandbox's sample player signed in, each
// page opened through its route once the statistics the pages share have loaded.
#include "layout_world.h"
#include "sandbox_sample_data.h"
#include "text_audit.h"

#include "presentation/providers/coach_callouts_provider.h"
#include "ui/theme/ui_scale.h"

#include <QList>
#include <QSize>
#include <QString>
#include <utility>

// The sandbox's sample player, signed in, in the main layout at `size`, with the statistics the
// pages share loaded, then on `route` once `loaded` (a part shown when the page has its data) is on
// screen. "/session" is reached with one recorded match in the session, as after a coached game.
inline bool openRouted(LayoutWorld& w, const SandboxSampleData& sample, QSize size, const QString& route, const QString& loaded) {
    sample.install(w.env.backend);
    // The coach answers with the sample's call-out catalog, as in the sandbox.
    if (!sample.coachCalloutCatalogPath().isEmpty()) w.coach.behave("FAKE_COACH_CALLOUT_CATALOG", sample.coachCalloutCatalogPath().toLocal8Bit());
    // The app's window carries the scale shell, which also tells the responsive layouts its size.
    AppScaleShell::install(&w.window);
    w.window.resize(size);
    if (!w.ready(14, QStringLiteral("/performance-profile"))) return false;
    if (!settle([&] { return w.performance.stats().has_value(); })) {
        qWarning("the player's statistics never loaded");
        return false;
    }
    // The call-outs are read with the account's key, which the app hands on at sign-in.
    if (auto* callouts = w.scope.get<CoachCalloutsProvider>()) callouts->updateAuth(kApiKey);
    if (route == QLatin1String("/session")) {
        Json match = Json::parse(fixtureText(QStringLiteral("game_session/match_end.json")));
        match["match_id"] = "8100000999";
        const std::string bench = statsPath("/v1/benchmark/" + std::to_string(match["session_data"]["hero_id"].get<qint64>()) + "/legend/" +
                                            match["session_data"]["role"].get<std::string>());
        w.env.backend.reply("GET", bench, FakeBackend::json(200, fixtureText(QStringLiteral("game_session/benchmark.json"))));
        w.goals.handleMatchEnded(match);
        if (!settle([&] { return w.goals.processedMatches().size() == 1; })) return false;
        w.goals.handleSessionEnded(Json::object());
        if (!settle([&] { return w.goals.sessionSummaryReady(); })) return false;
    }
    w.router->go(route);
    const bool shown = settle([&] {
        for (QWidget* part : w.window.findChildren<QWidget*>(loaded))
            if (text_audit::isShown(part)) return true;
        return false;
    });
    if (!shown) qWarning("%s never showed on %s", qPrintable(loaded), qPrintable(w.location()));
    return shown;
}

inline QList<QString> routedPages() {
    return {QStringLiteral("profile tab"), QStringLiteral("game analysis"), QStringLiteral("goals"), QStringLiteral("call-outs"),
            QStringLiteral("session"), QStringLiteral("profile"), QStringLiteral("settings")};
}
// The route of each page above, and a part of it shown once it has its data.
inline std::pair<QString, QString> routeOf(const QString& page) {
    if (page == QLatin1String("profile tab")) return {QStringLiteral("/performance-profile"), QStringLiteral("role-insights-panel")};
    if (page == QLatin1String("game analysis")) return {QStringLiteral("/game-analysis"), QStringLiteral("ga-row-net-worth")};
    if (page == QLatin1String("goals")) return {QStringLiteral("/goals"), QStringLiteral("goal-setting-card")};
    if (page == QLatin1String("call-outs")) return {QStringLiteral("/settings/coach-callouts"), QStringLiteral("callout-time-stepper")};
    if (page == QLatin1String("session")) return {QStringLiteral("/session"), QStringLiteral("session-summary")};
    if (page == QLatin1String("profile")) return {QStringLiteral("/profile"), QStringLiteral("profile-account")};
    // The last group: the page is built over several turns, and the audit reads all of it.
    return {QStringLiteral("/settings"), QStringLiteral("settings-account-group")};
}
