/*
 * Keeps a process-wide registry from anchor keys to the widgets that stand for them, so the tour
 * can find an element on screen by name. Screens attach a widget, or register a build step that
 * runs at the first lookup; a key never has both a holder and a waiting build. Lookups by name go
 * through the table of known anchors to the anchor itself, which runs a waiting build, reads the
 * holder and narrows it to its showing parts. Changes of holder or parts are announced through one
 * shared event object, after the maps have been updated.
 */
#include "presentation/widgets/tour/tour_anchors.h"

#include <QHash>

namespace {
// Who holds each key now. QPointer lets go when the widget is destroyed.
QHash<QString, QPointer<QWidget>>& holders() {
    static QHash<QString, QPointer<QWidget>> map;
    return map;
}
// The parts go with the entry in holders(). When a holder is destroyed its list stays behind, but
// targets() stops at the null holder before reading it, and the next attach overwrites it.
QHash<QString, QStringList>& partsOf() {
    static QHash<QString, QStringList> map;
    return map;
}
struct Pending {
    // Guards the callback: once the owner is gone, build is dropped without being run, since it
    // may reach into the owner.
    QPointer<QObject> owner;
    std::function<void()> build;
};
// Keys whose holder is still to be built.
QHash<QString, Pending>& pending() {
    static QHash<QString, Pending> map;
    return map;
}
void buildPending(const QString& name) {
    auto it = pending().find(name);
    if (it == pending().end()) return;
    // The entry is moved out and erased before build runs. Build is expected to call attach, which
    // removes this key from the same map and would otherwise destroy the function while it is
    // running. It also means that a lookup of the key from inside build finds nothing waiting and
    // does not recurse.
    const Pending p = std::move(it.value());
    pending().erase(it);
    if (p.owner && p.build) p.build();
}
} // namespace

TourAnchorEvents& TourAnchorEvents::instance() {
    static TourAnchorEvents events;
    return events;
}

void TourAnchor::attach(QWidget* widget, QStringList parts) const {
    // A direct attach replaces a waiting build; left in place, that build would run at the next
    // lookup and could take the key back.
    pending().remove(m_name);
    QPointer<QWidget>& slot = holders()[m_name];
    QStringList& wanted = partsOf()[m_name];
    // Attaching the same widget with the same parts again is silent, so a repeat does not wake the
    // tour.
    if (slot == widget && wanted == parts) return;
    // Must be read before slot is overwritten. It tells a mere change of parts from a new holder,
    // which also needs a destroyed connection.
    const bool sameHolder = slot == widget;
    slot = widget;
    wanted = std::move(parts);
    if (sameHolder) {
        Q_EMIT TourAnchorEvents::instance().changed(m_name);
        return;
    }
    if (widget) {
        const QString name = m_name;
        // QPointer clears itself without telling anyone, so this connection passes the news on; by
        // the time destroyed is emitted the pointer is already null. The connection outlasts a
        // move of the key, so the end of a former holder emits changed too: listeners should look
        // the key up again, not assume it is free.
        QObject::connect(widget, &QObject::destroyed, &TourAnchorEvents::instance(),
                         [name] { Q_EMIT TourAnchorEvents::instance().changed(name); });
    }
    Q_EMIT TourAnchorEvents::instance().changed(m_name);
}

void TourAnchor::attachWhenBuilt(QObject* owner, std::function<void()> build) const {
    // The old holder goes at once, so if owner dies or build attaches nothing, a lookup gives null
    // and not the earlier widget. A second registration before any lookup replaces the first.
    holders().remove(m_name);
    partsOf().remove(m_name);
    pending().insert(m_name, {owner, std::move(build)});
    Q_EMIT TourAnchorEvents::instance().changed(m_name);
}

void TourAnchor::detach(QWidget* widget) const {
    auto it = holders().find(m_name);
    if (it == holders().end() || it.value() != widget) return;
    holders().erase(it);
    partsOf().remove(m_name);
    Q_EMIT TourAnchorEvents::instance().changed(m_name);
}

QWidget* TourAnchor::widget() const {
    // Build runs synchronously here, before the holder is read, so a widget it attaches is
    // returned by this same call. A lookup can therefore create widgets and emit changed, although
    // the method is const.
    buildPending(m_name);
    return holders().value(m_name);
}

QList<QWidget*> TourAnchor::targets() const {
    QWidget* holder = widget();
    // Visibility is tested relative to the holder, so parts still count while the holder itself is
    // on a hidden page; parts without a size are left out. With parts {"coaching"} and that child
    // hidden, the result is the holder alone.
    if (!holder) return {};
    QList<QWidget*> out;
    for (const QString& part : partsOf().value(m_name))
        for (QWidget* w : holder->findChildren<QWidget*>(part))
            if (w->isVisibleTo(holder) && !w->size().isEmpty()) out.push_back(w);
    if (out.isEmpty()) out.push_back(holder);
    return out;
}

const TourAnchor& MainTabsTour::tabPerformanceProfile() {
    // Built on the first call and kept at one address for the rest of the run, which the pointers
    // in TourAnchors::all() rely on. The first string is the key under which the maps store it;
    // the accessors below follow the same pattern.
    static const TourAnchor a("MainTabsTour.tabPerformanceProfile", "tour_tab_pp");
    return a;
}
const TourAnchor& MainTabsTour::tabGoalSetting() {
    static const TourAnchor a("MainTabsTour.tabGoalSetting", "tour_tab_goal_setting");
    return a;
}
const TourAnchor& MainTabsTour::tabGameAnalysis() {
    static const TourAnchor a("MainTabsTour.tabGameAnalysis", "tour_tab_game_analysis");
    return a;
}
const TourAnchor& PpTour::avatar() {
    static const TourAnchor a("PpTour.avatar", "tour_pp_avatar");
    return a;
}
const TourAnchor& PpTour::aiSummary() {
    static const TourAnchor a("PpTour.aiSummary", "tour_pp_ai_summary");
    return a;
}
const TourAnchor& PpTour::strengths() {
    static const TourAnchor a("PpTour.strengths", "tour_pp_strengths");
    return a;
}
const TourAnchor& PpTour::topPicks() {
    static const TourAnchor a("PpTour.topPicks", "tour_pp_top_picks");
    return a;
}
const TourAnchor& PpTour::startCoachedSession() {
    static const TourAnchor a("PpTour.startCoachedSession", "tour_pp_start_coached_session");
    return a;
}
const TourAnchor& GoalsTour::suggestedTab() {
    static const TourAnchor a("GoalsTour.suggestedTab", "tour_goals_suggested_tab");
    return a;
}
const TourAnchor& GoalsTour::comfortHeroes() {
    static const TourAnchor a("GoalsTour.comfortHeroes", "tour_goals_comfort_heroes");
    return a;
}
const TourAnchor& GoalsTour::customTab() {
    static const TourAnchor a("GoalsTour.customTab", "tour_goals_custom_tab");
    return a;
}
const TourAnchor& GoalsTour::customCarrySelector() {
    static const TourAnchor a("GoalsTour.customCarrySelector", "tour_goals_custom_carry_selector");
    return a;
}
const TourAnchor& GoalsTour::metaPicks() {
    static const TourAnchor a("GoalsTour.metaPicks", "tour_goals_meta_picks");
    return a;
}
const TourAnchor& GoalsTour::areasToFocus() {
    static const TourAnchor a("GoalsTour.areasToFocus", "tour_goals_areas_to_focus");
    return a;
}
const TourAnchor& GoalsTour::launchGameButton() {
    static const TourAnchor a("GoalsTour.launchGameButton", "tour_goals_launch_game_button");
    return a;
}
const TourAnchor& GoalsTour::header() {
    static const TourAnchor a("GoalsTour.header", "tour_goals_header");
    return a;
}
const TourAnchor& SessionTour::summary() {
    static const TourAnchor a("SessionTour.summary", "tour_session_summary");
    return a;
}
const TourAnchor& SessionTour::matchCard() {
    static const TourAnchor a("SessionTour.matchCard", "tour_session_match_card");
    return a;
}
const TourAnchor& SessionTour::viewFullMatch() {
    static const TourAnchor a("SessionTour.viewFullMatch", "tour_session_view_full_match");
    return a;
}
const TourAnchor& GaTour::matchHistory() {
    static const TourAnchor a("GaTour.matchHistory", "tour_ga_match_history");
    return a;
}
const TourAnchor& PgaTour::debriefTab() {
    static const TourAnchor a("PgaTour.debriefTab", "tour_pga_debrief_tab");
    return a;
}
const TourAnchor& PgaTour::matchSummary() {
    static const TourAnchor a("PgaTour.matchSummary", "tour_pga_match_summary");
    return a;
}
const TourAnchor& PgaTour::earlyGame() {
    static const TourAnchor a("PgaTour.earlyGame", "tour_pga_early_game");
    return a;
}
const TourAnchor& PgaTour::scorecardTab() {
    static const TourAnchor a("PgaTour.scorecardTab", "tour_pga_scorecard_tab");
    return a;
}
const TourAnchor& SettingsTour::voiceChange() {
    static const TourAnchor a("SettingsTour.voiceChange", "tour_settings_voice_change");
    return a;
}
const TourAnchor& SettingsTour::voiceFeedback() {
    static const TourAnchor a("SettingsTour.voiceFeedback", "tour_settings_voice_feedback");
    return a;
}
const TourAnchor& SettingsTour::voiceVolume() {
    static const TourAnchor a("SettingsTour.voiceVolume", "tour_settings_voice_volume");
    return a;
}
const TourAnchor& SettingsTour::roleHotkeys() {
    static const TourAnchor a("SettingsTour.roleHotkeys", "tour_settings_role_hotkeys");
    return a;
}
const TourAnchor& SettingsTour::appUpdates() {
    static const TourAnchor a("SettingsTour.appUpdates", "tour_settings_app_updates");
    return a;
}
const TourAnchor& SettingsTour::troubleshooting() {
    static const TourAnchor a("SettingsTour.troubleshooting", "tour_settings_troubleshooting");
    return a;
}
const TourAnchor& SettingsTour::deleteAccount() {
    static const TourAnchor a("SettingsTour.deleteAccount", "tour_settings_delete_account");
    return a;
}

const QList<const TourAnchor*>& TourAnchors::all() {
    // A key missing from this list still works through its accessor, but find() cannot see it, so
    // a stop naming it would get no targets and no highlight.
    static const QList<const TourAnchor*> keys = {
        &MainTabsTour::tabPerformanceProfile(),
        &MainTabsTour::tabGoalSetting(),
        &MainTabsTour::tabGameAnalysis(),
        &PpTour::avatar(),
        &PpTour::aiSummary(),
        &PpTour::strengths(),
        &PpTour::topPicks(),
        &PpTour::startCoachedSession(),
        &GoalsTour::suggestedTab(),
        &GoalsTour::comfortHeroes(),
        &GoalsTour::customTab(),
        &GoalsTour::customCarrySelector(),
        &GoalsTour::metaPicks(),
        &GoalsTour::areasToFocus(),
        &GoalsTour::launchGameButton(),
        &GoalsTour::header(),
        &SessionTour::summary(),
        &SessionTour::matchCard(),
        &SessionTour::viewFullMatch(),
        &GaTour::matchHistory(),
        &PgaTour::debriefTab(),
        &PgaTour::matchSummary(),
        &PgaTour::earlyGame(),
        &PgaTour::scorecardTab(),
        &SettingsTour::voiceChange(),
        &SettingsTour::voiceFeedback(),
        &SettingsTour::voiceVolume(),
        &SettingsTour::roleHotkeys(),
        &SettingsTour::appUpdates(),
        &SettingsTour::troubleshooting(),
        &SettingsTour::deleteAccount(),
    };
    return keys;
}

const TourAnchor* TourAnchors::find(const QString& name) {
    // A linear scan in table order, where the first match on either string wins; the comparison is
    // exact and case-sensitive.
    for (const TourAnchor* a : all())
        if (a->name() == name || a->label() == name) return a;
    return nullptr;
}

QWidget* TourAnchors::widget(const QString& name) {
    const TourAnchor* a = find(name);
    // Null means either an unknown name or a known key with no holder; use find() to tell them
    // apart.
    return a ? a->widget() : nullptr;
}

QList<QWidget*> TourAnchors::targets(const QString& name) {
    const TourAnchor* a = find(name);
    return a ? a->targets() : QList<QWidget*>{};
}

bool TourAnchors::attach(const QString& name, QWidget* widget) {
    const TourAnchor* a = find(name);
    if (!a) return false;
    // No parts are passed, so this clears any list set earlier: a section attached with
    // {"coaching"} and attached again by name is then highlighted whole.
    a->attach(widget);
    return true;
}
