/*
 * Runs the guided tour as a small state machine: an active flag, a stop index, a mode and a
 * mini-tour flag in memory, with the completed, paused and session-end-seen flags in storage. Each
 * way of starting first has stopsAvailable build the stop table, and only then becomes active. A
 * move changes the index, logs the event and notifies, in that order, because the event reads the
 * current index and mode. The main tour pauses at the launch-game stop and resumes at the session
 * summary, which is also where the mini-tour begins.
 */
#include "presentation/providers/tour_provider.h"

#include "core/services/error_reporting.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/tour_copy.h"
#include "core/utils/console_log.h"

#include <array>
#include <exception>

// These strings are both stored and sent with analytics events. Changing one makes a mode already
// stored under the old text unreadable to tourModeFromWire.
QString tourModeWire(TourMode mode) {
    switch (mode) {
    case TourMode::firstRun: return QStringLiteral("first_run");
    case TourMode::replay: return QStringLiteral("replay");
    case TourMode::sessionEnd: return QStringLiteral("session_end");
    }
    return QStringLiteral("first_run");
}

// Compares against tourModeWire, so the spellings live in one place. A missing or unknown text
// gives none. A new mode must be added to the list in the loop by hand, or it is never recognised.
std::optional<TourMode> tourModeFromWire(const std::optional<QString>& wire) {
    if (!wire) return std::nullopt;
    for (TourMode m : {TourMode::firstRun, TourMode::replay, TourMode::sessionEnd})
        if (tourModeWire(m) == *wire) return m;
    return std::nullopt;
}

namespace {
// Plain pointers to literals let the table be constexpr. `copyId` is the key under which
// buildStops looks up the title, body and button label.
struct StopRow {
    const char* copyId;
    const char* anchor;  // empty: none
    TourPlacement placement;
    bool showSkip;
    bool scrollIntoView;
    bool advanceOnAnchorAction;
};

constexpr auto W = TourPlacement::welcomeModal;
constexpr auto B = TourPlacement::belowAnchor;
constexpr auto C = TourPlacement::centered;

// The row order is the tour order, and a row's position, counted from 0, is its stop index.
// Inserting or moving a row shifts the later ones, so the numbers in isSectionStart and the stop
// constants must move with it. kTotal has to equal the number of rows: too many do not compile,
// while too few leave trailing rows with null pointers that buildStops would read.
constexpr std::array<StopRow, TourStops::kTotal> kRows{{
    {"welcome", "", W, true, false, false},
    {"main_tabs.performance_profile", "MainTabsTour.tabPerformanceProfile", B, true, false, false},
    {"pp.avatar", "PpTour.avatar", B, true, true, false},
    {"pp.ai_summary", "PpTour.aiSummary", C, true, true, false},
    {"pp.strengths", "PpTour.strengths", C, true, true, false},
    {"pp.top_picks", "PpTour.topPicks", C, true, true, false},
    {"pp.start_coached_session", "PpTour.startCoachedSession", B, true, true, true},
    {"main_tabs.goal_setting", "MainTabsTour.tabGoalSetting", B, true, false, false},
    {"goals.suggested_tab", "GoalsTour.suggestedTab", B, true, true, false},
    {"goals.comfort_heroes", "GoalsTour.comfortHeroes", C, true, true, false},
    {"goals.custom_tab", "GoalsTour.customTab", B, true, true, false},
    {"goals.custom_carry_selector", "GoalsTour.customCarrySelector", C, true, false, false},
    {"goals.meta_picks", "GoalsTour.metaPicks", C, true, true, false},
    {"goals.areas_to_focus", "GoalsTour.areasToFocus", C, true, true, false},
    {"goals.launch_game", "GoalsTour.launchGameButton", B, false, true, true},
    {"session.summary", "SessionTour.summary", C, true, true, false},
    {"session.match_card", "SessionTour.matchCard", C, true, true, false},
    {"session.view_full_match", "SessionTour.viewFullMatch", C, true, true, false},
    {"main_tabs.game_analysis", "MainTabsTour.tabGameAnalysis", B, true, false, false},
    {"ga.match_history", "GaTour.matchHistory", C, true, true, true},
    {"pga.debrief_tab", "PgaTour.debriefTab", B, true, true, false},
    {"pga.match_summary", "PgaTour.matchSummary", C, true, true, false},
    {"pga.early_game", "PgaTour.earlyGame", C, true, true, false},
    {"pga.scorecard_tab", "PgaTour.scorecardTab", B, false, true, false},
    {"settings.voice_change", "SettingsTour.voiceChange", B, true, true, false},
    {"settings.voice_feedback", "SettingsTour.voiceFeedback", B, true, true, false},
    {"settings.voice_volume", "SettingsTour.voiceVolume", B, true, true, false},
    {"settings.role_hotkeys", "SettingsTour.roleHotkeys", C, true, true, false},
    {"settings.app_updates", "SettingsTour.appUpdates", C, true, true, false},
    {"settings.troubleshooting", "SettingsTour.troubleshooting", C, true, true, false},
    {"settings.delete_account", "SettingsTour.deleteAccount", C, false, true, false},
}};

std::vector<TourStop> buildStops() {
    std::vector<TourStop> out;
    out.reserve(kRows.size());
    for (const StopRow& r : kRows) {
        const QString id = QString::fromLatin1(r.copyId);
        TourStop s;
        s.title = TourCopy::title(id);
        s.body = TourCopy::body(id);
        s.primaryLabel = TourCopy::primaryButtonLabel(id);
        // Tests the first character: an empty literal holds only the terminator, so such a stop
        // gets no anchor entry at all.
        if (*r.anchor) s.anchors << QString::fromLatin1(r.anchor);
        s.placement = r.placement;
        s.showSkip = r.showSkip;
        s.scrollIntoView = r.scrollIntoView;
        s.advanceOnAnchorAction = r.advanceOnAnchorAction;
        out.push_back(std::move(s));
    }
    // The index comes from the position, so the rows need not carry one that could disagree with
    // it.
    for (int i = 0; i < int(out.size()); ++i) out[size_t(i)].index = i;
    return out;
}
} // namespace

namespace {
// An optional instead of a directly initialised static, so that resetForTest can empty it and the
// next kTourStops call builds it afresh.
std::optional<std::vector<TourStop>>& stopTable() {
    static std::optional<std::vector<TourStop>> table;
    return table;
}
} // namespace

// Throws when the copy cannot be read, and the next call then tries again. Once built, the table
// is not altered until resetForTest, so references and the pointers from currentStop stay valid
// until then.
const std::vector<TourStop>& kTourStops() {
    auto& table = stopTable();
    // Built only from a complete read: a copy fault leaves nothing half built behind.
    if (!table) table = buildStops();
    return *table;
}

void TourStops::resetForTest() { stopTable().reset(); }

// Positions in kRows: 7 is the goal-setting tab, 15 the session summary, 18 the game-analysis tab,
// 20 the debrief tab and 24 the first settings stop. The opening stops 0 and 1 do not count as
// section starts.
bool TourStops::isSectionStart(int index) {
    return index == 7 || index == 15 || index == 18 || index == 20 || index == 24;
}

TourProvider::TourProvider(StorageService* storage, AnalyticsService* analytics, QObject* parent)
    : QObject(parent), m_storage(storage), m_analytics(analytics) {}

// Resolved on each call, so without an injected service the process-wide one is first touched when
// it is needed, not at construction.
StorageService& TourProvider::storage() const { return m_storage ? *m_storage : StorageService::instance(); }
AnalyticsService& TourProvider::analytics() const { return m_analytics ? *m_analytics : AnalyticsService::instance(); }

// Null covers three cases alike: no active tour, an index outside the table and unusable copy.
// Callers need one check and no exception handling.
const TourStop* TourProvider::currentStop() const {
    if (!m_isActive) return nullptr;
    try {
        const auto& stops = kTourStops();
        if (m_stopIndex < 0 || m_stopIndex >= int(stops.size())) return nullptr;
        return &stops[size_t(m_stopIndex)];
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The check is also the build: after true, the table is in place. A failure is logged and reported
// again on each attempt, because nothing is remembered about it.
bool TourProvider::stopsAvailable() {
    try {
        kTourStops();
        return true;
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        consoleLog(QStringLiteral("[TOUR] tour copy unusable (tour disabled): ") + message);
        reportError(QStringLiteral("Tour Error - kTourStops"), message);
        return false;
    }
}

// Runs the writes in the order given and stops at the first that throws; those already done are
// not rolled back. The lambdas may capture the caller's locals by reference, since all of them run
// before this returns.
bool TourProvider::writeFlags(const QString& operation, std::initializer_list<std::function<void()>> writes) {
    try {
        for (const auto& w : writes) w();
        return true;
    } catch (const std::exception& e) {
        // The storage service has reported it under its setter's name; the state in memory stands.
        consoleLog(QStringLiteral("[TOUR] ") + operation + QStringLiteral(" could not store the tour state: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Reads the index and mode at the moment of the call, so callers set both first. An exception from
// analytics ends here and cannot interrupt the tour.
void TourProvider::logTourEvent(const QString& eventName) {
    try {
        analytics().logEvent(eventName, {{QStringLiteral("stop_index"), m_stopIndex},
                                         {QStringLiteral("tour_mode"), tourModeWire(m_mode)},
                                         {QStringLiteral("total_stops"), TourStops::kTotal}});
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[TOUR] event ") + eventName + QStringLiteral(" not sent: ") + QString::fromUtf8(e.what()));
    }
}

// Memory is set first, so the running tour has the right mode even when storing fails. The stored
// copy serves resumeFromSessionEnd.
void TourProvider::setMode(TourMode mode) {
    m_mode = mode;
    // Only reported by the storage service when it fails; nothing waits for it.
    try {
        storage().setWelcomeTourMode(tourModeWire(mode));
    } catch (const std::exception&) {
    }
}

bool TourProvider::hasCompletedTour() const { return storage().isWelcomeTourCompleted(); }
bool TourProvider::hasSeenSessionEnd() const { return storage().isWelcomeTourSessionEndSeen(); }

// The cheap refusals come first, so the copy is not read for a player who has completed the tour.
// True means a tour was started by this call.
bool TourProvider::maybeStartFirstRun() {
    if (m_isActive) {
        consoleLog(QStringLiteral("[TOUR] should show tour: no (already active)"));
        return false;
    }
    if (storage().isWelcomeTourCompleted()) {
        consoleLog(QStringLiteral("[TOUR] should show tour: false (already seen)"));
        return false;
    }
    if (!stopsAvailable()) return false;
    consoleLog(QStringLiteral("[TOUR] should show tour: true (first launch)"));
    m_isActive = true;
    m_stopIndex = 0;
    setMode(TourMode::firstRun);
    logTourEvent(QStringLiteral("tour_started"));
    logTourEvent(QStringLiteral("tour_stop_viewed"));
    notify();
    return true;
}

void TourProvider::replay() {
    consoleLog(QStringLiteral("[TOUR] replay triggered"));
    if (!stopsAvailable()) return;
    StorageService& s = storage();
    const bool stored = writeFlags(QStringLiteral("replay"), {[&] { s.setWelcomeTourCompleted(false); },
                                                              [&] { s.setWelcomeTourPausedAtSessionEnd(false); },
                                                              [&] { s.setWelcomeTourSessionEndSeen(false); }});
    // The flags are written before the state changes: a failed write leaves the tour as it was.
    if (!stored) {
        notify();
        return;
    }
    // There is no test for an active tour: a replay during one starts over at stop 0 as the main
    // tour, even from within the mini-tour.
    m_isActive = true;
    m_isMiniTour = false;
    setMode(TourMode::replay);
    m_stopIndex = 0;
    logTourEvent(QStringLiteral("tour_started"));
    logTourEvent(QStringLiteral("tour_stop_viewed"));
    notify();
}

void TourProvider::next() {
    if (!m_isActive) return;
    // Advancing from the last stop ends the tour, so the index does not run past the table.
    if (m_stopIndex >= TourStops::kLast) {
        complete();
        return;
    }
    ++m_stopIndex;
    consoleLog(QStringLiteral("[TOUR] advanced to stop %1").arg(m_stopIndex));
    logTourEvent(QStringLiteral("tour_stop_viewed"));
    notify();
}

void TourProvider::back() {
    if (!m_isActive || m_stopIndex <= 0) return;
    // The mini-tour's lower end is the session summary: from stop 16 it goes back to 15, and a
    // further call does nothing. The main tour may go back from 15 to 14.
    if (m_isMiniTour && m_stopIndex <= TourStops::kSessionSummary) return;
    --m_stopIndex;
    consoleLog(QStringLiteral("[TOUR] went back to stop %1").arg(m_stopIndex));
    logTourEvent(QStringLiteral("tour_stop_viewed"));
    notify();
}

void TourProvider::jumpToGameAnalysis() {
    if (!m_isActive) return;
    // Sets the index whatever the current stop is, so this can move forwards or backwards. Mode
    // and mini-tour flag stay as they are.
    m_stopIndex = TourStops::kGameAnalysis;
    consoleLog(QStringLiteral("[TOUR] jumped to Game Analysis at stop 18"));
    logTourEvent(QStringLiteral("tour_stop_viewed"));
    notify();
}

void TourProvider::onAnchorAction(int stopIndex) {
    // The caller names the stop its anchor belongs to, so late or repeated actions are dropped. An
    // action for stop 6 moves the tour to 7; a second one for 6 no longer matches.
    if (!m_isActive || stopIndex != m_stopIndex) return;
    consoleLog(QStringLiteral("[TOUR] anchor-action taken at stop %1").arg(m_stopIndex));
    // Launching a game pauses instead of advancing, since the next stop is the session summary.
    if (m_stopIndex == TourStops::kLaunchGame) pauseUntilSessionEnd();
    else next();
}

void TourProvider::complete() {
    if (!m_isActive) return;
    consoleLog(QStringLiteral("[TOUR] completed at stop %1").arg(m_stopIndex));
    logTourEvent(QStringLiteral("tour_completed"));
    m_isActive = false;
    StorageService& s = storage();
    // The tour has already ended in memory. If storing the completed flag fails,
    // maybeStartFirstRun can offer the tour again later.
    writeFlags(QStringLiteral("complete"),
               {[&] { s.setWelcomeTourPausedAtSessionEnd(false); }, [&] { s.setWelcomeTourCompleted(true); }});
    notify();
}

void TourProvider::skip() {
    if (!m_isActive) return;
    consoleLog(QStringLiteral("[TOUR] skipped at stop %1").arg(m_stopIndex));
    logTourEvent(QStringLiteral("tour_skipped"));
    // Copied before the reset below, because the second write still has to know which tour was
    // skipped.
    const bool wasMini = m_isMiniTour;
    m_isActive = false;
    m_isMiniTour = false;
    StorageService& s = storage();
    writeFlags(QStringLiteral("skip"), {[&] { s.setWelcomeTourPausedAtSessionEnd(false); },
                                        [&] {
                                            // Skipping the mini-tour marks only the session end as
                                            // seen, so it does not count as completing the main
                                            // tour.
                                            if (wasMini) s.setWelcomeTourSessionEndSeen(true);
                                            else s.setWelcomeTourCompleted(true);
                                        }});
    notify();
}

void TourProvider::pauseUntilSessionEnd() {
    if (!m_isActive) return;
    consoleLog(QStringLiteral("[TOUR] paused at stop %1 until session end").arg(m_stopIndex));
    logTourEvent(QStringLiteral("tour_paused"));
    m_isActive = false;
    StorageService& s = storage();
    // The stop index is not stored. The flag is enough, because resuming always begins at the
    // session summary.
    writeFlags(QStringLiteral("pauseUntilSessionEnd"), {[&] { s.setWelcomeTourPausedAtSessionEnd(true); }});
    notify();
}

void TourProvider::resumeFromSessionEnd() {
    // The paused flag comes from storage, so a tour paused before a restart can still be resumed.
    if (m_isActive || !storage().isWelcomeTourPausedAtSessionEnd()) return;
    if (!stopsAvailable()) return;
    consoleLog(QStringLiteral("[TOUR] resuming from session end at stop 15"));
    m_isActive = true;
    m_stopIndex = TourStops::kSessionSummary;
    // Memory may hold another mode after a restart or a mini-tour, so the stored one wins. Without
    // a readable one the current mode stays.
    if (const auto stored = tourModeFromWire(storage().getWelcomeTourMode())) m_mode = *stored;
    StorageService& s = storage();
    // Clearing the flag keeps a later session end from resuming again. The tour is active by now,
    // so a failed write leaves it running and only the two events are left out.
    if (writeFlags(QStringLiteral("resumeFromSessionEnd"), {[&] { s.setWelcomeTourPausedAtSessionEnd(false); }})) {
        logTourEvent(QStringLiteral("tour_resumed"));
        logTourEvent(QStringLiteral("tour_stop_viewed"));
    }
    notify();
}

// Does not look at hasSeenSessionEnd; whether the mini-tour is due is the caller's decision.
void TourProvider::startSessionEndMiniTour() {
    if (m_isActive) return;
    if (!stopsAvailable()) return;
    consoleLog(QStringLiteral("[TOUR] mini-tour started at stop 15"));
    m_isActive = true;
    m_isMiniTour = true;
    m_mode = TourMode::sessionEnd;  // not stored: a paused main tour keeps its own mode
    m_stopIndex = TourStops::kSessionSummary;
    logTourEvent(QStringLiteral("tour_session_end_started"));
    logTourEvent(QStringLiteral("tour_stop_viewed"));
    notify();
}

// next() has no upper end for the mini-tour, so the caller ends it here, at whichever stop it
// stands. The main tour's completed flag is not touched.
void TourProvider::finishMiniTour() {
    if (!m_isActive || !m_isMiniTour) return;
    consoleLog(QStringLiteral("[TOUR] mini-tour completed at stop %1").arg(m_stopIndex));
    logTourEvent(QStringLiteral("tour_completed"));
    m_isActive = false;
    m_isMiniTour = false;
    StorageService& s = storage();
    writeFlags(QStringLiteral("finishMiniTour"), {[&] { s.setWelcomeTourSessionEndSeen(true); }});
    notify();
}

void TourProvider::markSessionEndSeen() {
    // Saves a repeated write. No notification follows in either case, as nothing in memory
    // changes.
    if (storage().isWelcomeTourSessionEndSeen()) return;
    StorageService& s = storage();
    writeFlags(QStringLiteral("markSessionEndSeen"), {[&] { s.setWelcomeTourSessionEndSeen(true); }});
}
