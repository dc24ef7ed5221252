// The session screens: the notice that a coached session's summary is ready over the diagnostics
// page, the session summary screen in each of its states and its match cards.
#include "page_registry.h"
#include "render_support.h"
#include "loopback_responder.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/network/backend_config.h"
#include "core/network/network_info.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/clock.h"
#include "core/utils/icon_helpers.h"
#include "core/json/json_read.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/pga_detail_provider.h"
#include "presentation/screens/session/session_analysis_screen.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/scroll_offset_store.h"
#include "presentation/widgets/session/custom_circular_meter.h"
#include "presentation/widgets/session/session_match_card.h"
#include "presentation/widgets/session/session_summary_notice.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDeadlineTimer>
#include <QFile>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>



namespace {
// A bare page standing in for the one under the notice: its background and its title.
class NoticeBackdrop : public QWidget {
public:
    NoticeBackdrop() {
        // The text style is passed as a function of the metrics rather than as a fixed style, so
        // it can be worked out again for another UI scale.
        m_title = new KitText(QStringLiteral("Diagnostics"),
                              [](const UiMetrics& m) { return AppTheme::body13(m.textScale() * 1.6).withColor(QColor::fromRgba(0xFFF1F5F9)); },
                              {}, this);
    }

protected:
    // The title has no layout and is placed by hand on each resize, with its height taken from its
    // own size hint.
    void resizeEvent(QResizeEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        m_title->setGeometry(qRound(m.px(40)), qRound(m.pxY(40)), qRound(m.px(400)), m_title->sizeHint().height());
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(0xFF04080E)); }

private:
    KitText* m_title;
};
}  // namespace

static RenderPageRegistrar sessionSummaryNotice("session-summary-notice", "The session summary offered over the diagnostics page", [] {
    auto* page = new NoticeBackdrop;
    // The notice needs the page to exist first, as it is shown over it. The callback is empty
    // because nothing is opened from a picture.
    SessionSummaryNotice::show(page, [] {});
    return page;
});

// ---------------------------------------------------------------- the session summary screen
//
// The session screen and its cards, fed by the real goal-setting and analysis providers from a
// loopback responder that serves the match-end, benchmark, session-summary and analysis fixtures.




namespace {
// One player id serves both the responder's keys and the analysis provider's requests; if the two
// differed, the prepared answers would not be found.
const QString kSessionSteam = QStringLiteral("76561198000000042");

QByteArray sessionFixture(const QString& name) { return renderFixture(name); }

void sessionPump(int ms) { renderPumpFor(ms); }

// Waits up to 8 seconds unless told otherwise. It returns nothing, so after a timeout the caller
// simply carries on with whatever state has been reached.
void sessionPumpUntil(const std::function<bool()>& done, int timeoutMs = 8000) { renderPumpUntil(done, timeoutMs); }


// Points the backend addresses used by these pages at a new loopback responder. The change is
// process-wide and has to come before the providers send requests. The responder has no parent
// yet; the caller gives it one once the page exists.
LoopbackResponder* installResponder() {
    auto* server = new LoopbackResponder;
    // Starts from the current endpoints, so addresses not replaced below keep their values.
    BackendEndpoints e = BackendEndpoints::current();
    e.cloudFunctionsRoot = server->url();
    e.statsApiRoot = server->url() + QStringLiteral("/stats-api-dev");
    // Derived from the stats root set on the line before, so the order of the two matters.
    e.benchmarkApi = e.statsApiRoot + QStringLiteral("/v1/benchmark");
    e.sessionSummaryService = server->url();
    BackendEndpoints::install(e);
    return server;
}

// Responder keys are the method, a space and the path, so an entry made with this key answers the
// provider's request for that match.
QString pgaKey(const QString& matchId) { return QStringLiteral("GET /stats-api-dev/player/") + kSessionSteam + QStringLiteral("/pga/") + matchId; }

// Filled by position, so a row that stops after the analysis gets a score of -1 and keeps the one
// in its fixture.
struct SessionMatch {
    QString id;
    int hero;
    const char* result;
    const char* role;
    const char* facet;
    const char* analysis;  // fixture under pga/, or none: the analysis is not there yet
    double score = -1;     // the analysis' score on the card's 0 to 10 scale; below 0: the fixture's
};

// Call only for a match that names an analysis. A score of 0 or more replaces the fixture's value,
// as 7.45 does for the first match, and the rest of the document is left unchanged.
QByteArray analysisBody(const SessionMatch& m) {
    QByteArray body = sessionFixture(QStringLiteral("pga/") + QString::fromLatin1(m.analysis));
    if (m.score < 0) return body;
    Json j = Json::parse(body.toStdString());
    j["hero_specific_info"]["vexarin_score"] = m.score;
    return QByteArray::fromStdString(j.dump());
}

// Fills the match-end fixture with one match and varies its figures by index. Index 0 gives net
// worth 24310, time 2400, 11 kills and 3 deaths; index 2 gives 14070, 1774, 5 and 7. From index 4
// the kills would drop below zero, so callers keep it at 3 or less.
Json matchEndBody(const SessionMatch& m, int index) {
    Json j = Json::parse(sessionFixture(QStringLiteral("game_session/match_end.json")).toStdString());
    j["match_id"] = m.id.toStdString();
    // A reference into the document, so the writes below change the body that is returned.
    Json& d = j["session_data"];
    d["hero_id"] = m.hero;
    d["result"] = m.result;
    d["role"] = m.role;
    d["Facet_Selected"] = m.facet;
    d["net_worth"] = 24310 - index * 5120;
    d["game_time"] = 2400 - index * 313;
    d["kill"] = 11 - index * 3;
    d["deaths"] = 3 + index * 2;
    // A fixed date keeps the picture the same from one run to the next.
    d["date"] = "2025-03-07T19:42:10Z";
    return j;
}

// Selects how the responder treats the summary: failed refuses the request that starts it, waiting
// holds back the result, and the other two deliver a finished one, with longText replacing its
// text.
enum class Summary { complete, waiting, failed, longText };

// The third match has no analysis and stands for one that is still awaited. Pages that need only
// analysed matches take the first two.
const QList<SessionMatch>& threeMatches() {
    static const QList<SessionMatch> list{
        {QStringLiteral("7981234567"), 74, "Win", "mid", "Mind Over Matter", "analysis_mid.json", 7.45},
        {QStringLiteral("7981234601"), 8, "Loss", "carry", "Bladeform", "analysis_carry.json", 4.6},
        {QStringLiteral("7981234655"), 26, "Win", "hard support", "Fortune's Favor", nullptr},
    };
    return list;
}

// A screen over a session of `matches`, its summary answered as `summary`.
QWidget* sessionScreen(QList<SessionMatch> matches, Summary summary) {
    StorageService& storage = renderStorage();
    LoopbackResponder* server = installResponder();
    const QByteArray bench = sessionFixture(QStringLiteral("game_session/benchmark.json"));
    for (const SessionMatch& m : matches) {
        server->bodies.insert(QStringLiteral("GET /stats-api-dev/v1/benchmark/%1/legend/%2").arg(m.hero).arg(QString::fromLatin1(m.role)), bench);
        // A match without an analysis gets an explicit 404, the answer for one that is not there
        // yet.
        if (m.analysis) server->bodies.insert(pgaKey(m.id), analysisBody(m));
        else server->statuses.insert(pgaKey(m.id), 404);
    }
    // The summary takes two steps: the POST is accepted with 202 and a task id, and the result is
    // then fetched under that id. The id t1 in the body must match the one in the GET keys below.
    server->statuses.insert(QStringLiteral("POST /session-summary"), summary == Summary::failed ? 500 : 202);
    server->bodies.insert(QStringLiteral("POST /session-summary"), R"({"task_id":"t1"})");
    Json done = Json::parse(sessionFixture(QStringLiteral("game_session/session_analytics.json")).toStdString());
    done["status"] = "complete";
    if (summary == Summary::longText)
        done["result"]["llm_summary"] =
            "Three games, two wins and a loss, and the pattern behind them is clear. Your laning was the strongest part of the "
            "session: in both mid games you were ahead on last hits by ten minutes and turned that into early tower pressure, and "
            "your rune control kept the enemy mid on the back foot. The loss came from the middle of the game: after a good "
            "start on Juggernaut you farmed the jungle for long stretches while your team took fights without you, and three "
            "deaths between minutes 25 and 32 handed the map away. Next session, keep the lane you already have, group with "
            "your team when the first tier-two tower is under threat, and buy a detection item before you push into unlit high "
            "ground. Your ward placement as support was above your benchmark; keep it up.";
    server->bodies.insert(QStringLiteral("GET /session-summary/t1"), QByteArray::fromStdString(done.dump()));
    // The finished answer is registered in this case too, but its key also goes on the held list,
    // and the waits further down do not expect a result.
    if (summary == Summary::waiting) server->held << QStringLiteral("GET /session-summary/t1");

    GoalSettingProvider::Services services;
    services.storage = &storage;
    auto* goals = new GoalSettingProvider(services);
    goals->updateAuth({QString(), QStringLiteral("render-token")});
    auto* pga = new PGADetailProvider(storage);
    pga->updateAuth({kSessionSteam, QStringLiteral("render-token")});
    // The index gives each match its own figures, so the cards differ in more than hero and
    // result.
    for (int i = 0; i < matches.size(); ++i) goals->handleMatchEnded(matchEndBody(matches[i], i));
    // Matches are processed asynchronously, so the session is not ended until all of them have
    // arrived; otherwise it could close over an incomplete list.
    sessionPumpUntil([&] { return goals->processedMatches().size() == matches.size(); });
    // An empty session is never ended, which leaves the screen without matches or a summary
    // request.
    if (!matches.isEmpty()) {
        goals->handleSessionEnded(Json::object());
        sessionPumpUntil([&] { return goals->sessionSummaryReady(); });
    }
    // Analyses are loaded one at a time before the screen is created, so its cards can find them
    // in the provider's cache.
    for (const SessionMatch& m : matches) {
        if (!m.analysis) continue;
        pga->loadPGADetails(m.id, kSessionSteam);
        sessionPumpUntil([&] { return pga->cachedDetails(m.id).has_value(); });
    }
    // A finished summary is waited for here, a refused one on the next line. The waiting state
    // matches neither test and goes straight on.
    if (summary == Summary::complete || summary == Summary::longText)
        sessionPumpUntil([&] { return goals->sessionAnalytics().has_value(); }, 6000);
    if (summary == Summary::failed) sessionPumpUntil([&] { return goals->sessionAnalyticsFailure().has_value(); });

    SessionAnalysisDeps deps;
    deps.goals = [goals] { return goals; };
    deps.pga = pga;
    deps.steamId = [] { return QString(); };  // no milestone and no poll in a still picture
    deps.storage = &storage;
    auto* offsets = new ScrollOffsetStore;
    deps.offsets = [offsets] { return offsets; };
    // The page sits in the main layout's content area, which gives it its sides.
    auto* shell = new QWidget;
    QPalette pal = shell->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(0xFF04080E));
    shell->setPalette(pal);
    shell->setAutoFillBackground(true);
    auto* l = new QVBoxLayout(shell);
    auto* screen = new SessionAnalysis(deps);
    l->addWidget(screen);
    // The side margins are 104 design pixels, recomputed when the UI scale changes. The layout
    // belongs to the shell, which is also the widget being watched.
    watchUiScale(shell, [l](const UiMetrics& m) { l->setContentsMargins(qRound(m.px(104)), 0, qRound(m.px(104)), 0); });
    // The helpers created without a parent are handed to the shell or to the screen inside it, so
    // deleting the returned shell frees them all.
    server->setParent(shell);
    goals->setParent(screen);
    pga->setParent(shell);
    offsets->setParent(shell);
    shell->resize(1440, 900);
    shell->show();
    sessionPump(150);
    // Meters are looked up after the pump, so those created while the screen settled are included.
    // Moving each animation to its full duration shows the final value, however much of it has
    // played.
    for (CustomCircularMeter* meter : screen->findChildren<CustomCircularMeter*>()) meter->animation()->setCurrentTime(meter->config().durationMs);
    return shell;
}

const RenderPageRegistrar sessionFull("session", "Session summary with three matches and the written summary", [] {
    return sessionScreen(threeMatches(), Summary::complete);
});
const RenderPageRegistrar sessionOne("session-one-match", "Session summary of a single match", [] {
    return sessionScreen({threeMatches().first()}, Summary::complete);
});
const RenderPageRegistrar sessionEmpty("session-empty", "Session summary after the session was cleared", [] {
    return sessionScreen({}, Summary::complete);
});
const RenderPageRegistrar sessionWaiting("session-summary-waiting", "Session summary while the written summary is generated", [] {
    // Two analysed matches, so the written summary is the only part still pending.
    return sessionScreen(threeMatches().mid(0, 2), Summary::waiting);
});
const RenderPageRegistrar sessionLong("session-summary-long", "Session summary with a long written summary", [] {
    return sessionScreen(threeMatches().mid(0, 2), Summary::longText);
});
const RenderPageRegistrar sessionFailed("session-summary-failed", "Session summary whose written summary could not be had", [] {
    return sessionScreen(threeMatches().mid(0, 2), Summary::failed);
});

// One card of each state: waiting, ready win, ready loss, failed, not analysable, timed out.
class CardColumn : public QScrollArea {
public:
    CardColumn() {
        setObjectName(QStringLiteral("session-cards"));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        auto* content = new QWidget;
        QPalette pal = content->palette();
        pal.setColor(QPalette::Window, QColor::fromRgba(0xFF04080E));
        content->setPalette(pal);
        content->setAutoFillBackground(true);
        // The layout is installed before the content goes into the scroll area, which QScrollArea
        // needs in order to size it. Cards can still be added afterwards through the public
        // column.
        column = new QVBoxLayout(content);
        column->setContentsMargins(32, 32, 32, 32);
        column->setSpacing(24);
        setWidget(content);
    }
    QVBoxLayout* column;
};

const RenderPageRegistrar sessionCards("session-cards", "Session match cards: waiting, win, loss, failed, not analysable, timed out", [] {
    StorageService& storage = renderStorage();
    LoopbackResponder* server = installResponder();
    // The rows follow the order in the page's title. The first and the last differ only in what is
    // done later: the first is left waiting, while the last is polled until it gives up. The fifth
    // has the match id 0 and is the one that cannot be analysed.
    const QList<SessionMatch> matches{
        {QStringLiteral("7981234701"), 74, "Win", "mid", "Mind Over Matter", nullptr},
        {QStringLiteral("7981234702"), 74, "Win", "mid", "Mind Over Matter", "analysis_mid.json", 8.12},
        {QStringLiteral("7981234703"), 8, "Loss", "carry", "Bladeform", "analysis_carry.json", 3.37},
        {QStringLiteral("7981234704"), 26, "Loss", "hard support", "Fortune's Favor", "analysis_failed.json"},
        {QStringLiteral("0"), 129, "Win", "offlane", "Unknown", nullptr},
        {QStringLiteral("7981234706"), 8, "Win", "carry", "Bladeform", nullptr},
    };
    for (const SessionMatch& m : matches) {
        if (m.analysis) server->bodies.insert(pgaKey(m.id), analysisBody(m));
        else server->statuses.insert(pgaKey(m.id), 404);
    }
    auto* pga = new PGADetailProvider(storage);
    pga->updateAuth({kSessionSteam, QStringLiteral("render-token")});
    // The cache is filled before the cards are made, because their data is assembled from this
    // provider at construction.
    for (const SessionMatch& m : matches) {
        if (!m.analysis) continue;
        pga->loadPGADetails(m.id, kSessionSteam);
        sessionPumpUntil([&] { return pga->cachedDetails(m.id).has_value(); });
    }
    const Json bench = Json::parse(sessionFixture(QStringLiteral("game_session/benchmark.json")).toStdString());
    auto* page = new CardColumn;
    server->setParent(page);
    pga->setParent(page);
    SessionSingleMatchAnalysis* timedOut = nullptr;
    for (int i = 0; i < matches.size(); ++i) {
        // The remainder keeps the figures plausible: row 4 uses index 1 and gets 8 kills, where
        // index 4 would give 11 - 12 = -1.
        const MatchEndModel match = MatchEndModel::fromJson(matchEndBody(matches[i], i % 3));
        SessionCardDeps deps;
        deps.pga = pga;
        const bool last = i == matches.size() - 1;
        // Just the last card gets a player id, the others an empty one. The flag is captured by
        // value because the callback outlives this pass of the loop.
        deps.steamId = [last] { return last ? kSessionSteam : QString(); };
        auto* card = new SessionSingleMatchAnalysis(sessionMatchData(match, BenchmarGCSModel::fromJson(bench), pga), deps);
        page->column->addWidget(card);
        // The list is never empty, so this pointer is set by the time polling starts.
        if (last) timedOut = card;
    }
    page->column->addStretch(1);
    page->resize(1440, 900);
    page->show();
    sessionPump(100);
    // The last card's poll runs its hundred attempts on virtual time and gives up.
    {
        // Declared before polling starts and gone at the end of the block, so virtual time covers
        // the attempts and not the final pump.
        ManualClock clock;
        timedOut->startPolling();
        // Stops as soon as the card reports a timeout, and the attempt limit keeps the loop finite
        // if it does not.
        for (int n = 0; n < SessionSingleMatchAnalysis::kMaxAttempts && !timedOut->hasTimedOut(); ++n) {
            clock.advance(SessionSingleMatchAnalysis::kPollIntervalMs);
            // The clock is virtual but the reply still travels through the event loop. Waiting for
            // it keeps the next advance from arriving while a request is in flight.
            sessionPumpUntil([&] { return !timedOut->isPollInFlight(); }, 2000);
        }
        // The other waiting card stays as it is in the picture.
        for (SessionSingleMatchAnalysis* card : page->findChildren<SessionSingleMatchAnalysis*>())
            if (card != timedOut) card->stopPolling();
    }
    // Gives the timed-out card a chance to lay out and repaint before the meters are moved to
    // their final values.
    sessionPump(100);
    for (CustomCircularMeter* meter : page->findChildren<CustomCircularMeter*>()) meter->animation()->setCurrentTime(meter->config().durationMs);
    return page;
});
}  // namespace
