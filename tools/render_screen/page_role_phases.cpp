// The role phase views inside the phase-wise section, on their fixtures ("phase-carry", "phase-mid",
// "phase-offlane", "phase-soft-support", each also "-late" scrolled to the end), a carry match shorter
// than ten minutes ("phase-short-carry"), an unknown position ("phase-unknown-position") and the
// "pos 4" text ("phase-pos4").
#include "analysis_page.h"
#include "page_registry.h"

#include "core/json/json_read.h"
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/pga/phase/phase_wise_section.h"

#include <QBoxLayout>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <functional>

namespace {
// Renders the phase-wise section for each role by taking a fixture, optionally editing its JSON,
// parsing it into PGADetailsModel and wrapping the section in a scrolling page. The edits are made
// on the document before parsing, so they pass through the same model code as a fixture. Each
// factory reads its file anew, and no state is shared between pages.
Json fixture(const char* role) {
    // The role goes straight into the file name, so it needs the underscore form soft_support,
    // while the page names use a hyphen.
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/analysis_%1.json").arg(QLatin1String(role)));
    if (!f.open(QIODevice::ReadOnly)) return Json::object();
    return jr::parseJsonObject(f.readAll());
}

using Make = std::function<QWidget*(const PGADetailsModel&)>;

QWidget* makeSection(const PGADetailsModel& a) { return new PhaseWiseSection(a); }

// The model is a temporary that ends with this statement, so a view built by make has to copy
// whatever it keeps.
QWidget* viewPagePageRolePhases(const Json& doc, double scrollShare, const Make& make = makeSection) {
    return analysisScrollPage(make(PGADetailsModel::fromJson(doc)), scrollShare);
}

// The carry fixture with the late phase's blocks all present: objective focus, deaths, the Aegis.
Json carryFull() {
    // Works on its own copy of the fixture and overwrites blocks in it, so the page shows them
    // whatever values the fixture has.
    Json j = fixture("carry");
    Json& ps = j["phase_wise_stats"];
    // The late phase may be stored under either of two keys. The first wins if both exist, and an
    // empty object is used if neither does. This is a copy, so the edits below reach the document
    // when it is written back.
    Json late = ps.contains("30+_min") ? ps["30+_min"] : ps.value("30_plus_min", Json::object());
    late["teamfight_impact"] = 7.6;
    late["hero_damage_dealt"] = 31840;
    late["objective_focus"] = Json{{"kills", 4}, {"roshan_killed", 1}, {"tower_damaged", 6120}};
    // The total has to agree with the three logs. Their times, 2280, 1950 and 2390, are
    // deliberately not in ascending order.
    late["buyback_readiness"] = Json{{"total_deaths", 3},
                                     {"death_logs", Json::array({Json{{"death_time", 2280}, {"had_buyback", true}, {"used_buyback", false}},
                                                                 Json{{"death_time", 1950}, {"had_buyback", false}, {"used_buyback", false}},
                                                                 Json{{"death_time", 2390}, {"had_buyback", true}, {"used_buyback", true}}})}};
    // Covers a lead, a zero and a tie: 12400 against 9800 hero damage, 3100 against 0 building
    // damage, and 2400 tower damage on both sides.
    late["post_aegis_objective"] = Json{{"team_got_aegis", true},
                                        {"team_stats", {{"total_hero_damage", 12400}, {"total_building_damage", 3100}, {"total_tower_damage", 2400}}},
                                        {"opponent_stats", {{"total_hero_damage", 9800}, {"total_building_damage", 0}, {"total_tower_damage", 2400}}}};
    // Writing under one key and erasing the other leaves a single late phase, so the model cannot
    // pick up the unedited one.
    ps["30+_min"] = late;
    ps.erase("30_plus_min");
    Json& mid = ps["10-30_min"];
    // Both sides need the same number of samples to be compared point by point. The hero leads by
    // 510, 600 and 1500.
    mid["farming_velocity"] = Json{{"hero", {{"networth", {4910, 8200, 12000}}}}, {"opponent", {{"networth", {4400, 7600, 10500}}}}};
    mid["death_situation"] = Json{{"deaths_in_teamfights", 1}, {"deaths_not_in_teamfights", 1}};
    mid["team_kills_participation"] = 66.6;
    return j;
}

Json shortCarry() {
    Json j = fixture("carry");
    // 540 seconds is nine minutes, so the match ends inside the first phase.
    j["general_match_info"]["duration_seconds"] = 540;
    const Json empty{{"Empty", "Match ended before this phase"}};
    // Replaces the whole block, so nothing from the fixture's phases is left, and even the first
    // phase carries the Empty message.
    j["phase_wise_stats"] = Json{{"0-10_min", empty}, {"10-30_min", empty}, {"30+_min", empty}};
    return j;
}

const RenderPageRegistrar carryReg("phase-carry", "The carry phase view, every block shown, from the top", [] { return viewPagePageRolePhases(carryFull(), 0); });
const RenderPageRegistrar carryLateReg("phase-carry-late", "The carry phase view scrolled to the late phase", [] { return viewPagePageRolePhases(carryFull(), 1); });
const RenderPageRegistrar shortReg("phase-short-carry", "A carry match shorter than ten minutes: three empty phases", [] {
    return viewPagePageRolePhases(shortCarry(), 0);
});
const RenderPageRegistrar midReg("phase-mid", "The mid phase view on its fixture, from the top", [] {
    return viewPagePageRolePhases(fixture("mid"), 0);
});
const RenderPageRegistrar midLateReg("phase-mid-late", "The mid phase view scrolled to the late phase", [] {
    return viewPagePageRolePhases(fixture("mid"), 1);
});
const RenderPageRegistrar offReg("phase-offlane", "The offlane phase view on its fixture, from the top", [] {
    return viewPagePageRolePhases(fixture("offlane"), 0);
});
const RenderPageRegistrar offLateReg("phase-offlane-late", "The offlane phase view scrolled to the late phase", [] {
    return viewPagePageRolePhases(fixture("offlane"), 1);
});
const RenderPageRegistrar softReg("phase-soft-support", "The soft-support phase view on its fixture, from the top", [] {
    return viewPagePageRolePhases(fixture("soft_support"), 0);
});
const RenderPageRegistrar softLateReg("phase-soft-support-late", "The soft-support phase view scrolled to the late phase", [] {
    return viewPagePageRolePhases(fixture("soft_support"), 1);
});
// Starts from the same document as phase-carry and changes the position alone, so the two pages
// can be compared directly.
const RenderPageRegistrar unknownReg("phase-unknown-position", "A position the role table does not know: the carry layout", [] {
    Json j = carryFull();
    j["hero_specific_info"]["position"] = "jungle";
    return viewPagePageRolePhases(j, 0);
});
// The position text is the one difference from phase-soft-support, so a differing layout would
// come from how that text is read.
const RenderPageRegistrar pos4Reg("phase-pos4", "The position text \"pos 4\" on the soft-support fixture", [] {
    Json j = fixture("soft_support");
    j["hero_specific_info"]["position"] = "pos 4";
    return viewPagePageRolePhases(j, 0);
});
}  // namespace
