#!/usr/bin/env python3
"""Writes the sandbox's sample player into tools/sandbox/data/sample/ and its manifest sandbox.json.

A month of one player's matches (2026-11-15 to 2026-12-15) over all five roles, with the documents
the backend would send for them: the match history, one analysis per match (one pending, one failed),
lane lessons, the profile statistics with a stat sheet per role, mini goals, goal suggestions, the
shared-data index with its benchmark, meta and similar-heroes files, the public benchmark bucket and
the call-out rules. The role templates under tests/fixtures/pga give the shape of an analysis; every
value the screens grade or compare is written here, within its scale.

Run it from anywhere; it is deterministic (fixed seed), so the committed files only change when
this script does:  python3 tools/sandbox/make_sample_data.py
"""
import copy
import json
import os
import random
from datetime import datetime, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
DATA = os.path.join(HERE, "data")
OUT = os.path.join(DATA, "sample")

STEAM_ID = "76561198000000001"
PLAYER = "Rune Keeper"
RANK_INFO = 54          # Legend IV
RANK_NAME = "Legend IV"
BRACKET = "legend"
MIN_GAMES = 5

rng = random.Random(6401)

ROLES = ["carry", "mid", "offlane", "soft_support", "hard_support"]
ROLE_LABEL = {"carry": "Carry", "mid": "Mid", "offlane": "Offlane", "soft_support": "Soft Support", "hard_support": "Hard Support"}
POSITION = {"carry": "pos1", "mid": "pos2", "offlane": "pos3", "soft_support": "pos4", "hard_support": "pos5"}
HEROES = {
    "carry": [(8, "Juggernaut"), (1, "Anti-Mage"), (44, "Phantom Assassin")],
    "mid": [(74, "Invoker"), (11, "Shadow Fiend"), (17, "Storm Spirit")],
    "offlane": [(129, "Mars"), (2, "Axe"), (29, "Tidehunter")],
    "soft_support": [(86, "Rubick"), (100, "Tusk")],
    "hard_support": [(5, "Crystal Maiden"), (26, "Lion"), (30, "Witch Doctor")],
}
# Finished analyses per role: four roles reach the five games that unlock their insights, soft
# support stays locked with three.
PLAN = ["carry"] * 8 + ["mid"] * 6 + ["offlane"] * 5 + ["hard_support"] * 6 + ["soft_support"] * 3
PENDING_ROLE, FAILED_ROLE = "offlane", "soft_support"
FIRST_ID = 8100000101
PLAYED_ID = 8100000140

START = int(datetime(2026, 11, 15, 17, 0, tzinfo=timezone.utc).timestamp())
END = int(datetime(2026, 12, 15, 21, 0, tzinfo=timezone.utc).timestamp())


def load(rel):
    with open(os.path.join(FIXTURES, rel)) as f:
        return json.load(f)


def write(rel, doc):
    path = os.path.join(OUT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(doc, f, indent=1, sort_keys=False)
        f.write("\n")
    return "sample/" + rel


def r2(x):
    return round(x, 2)


def mmss(seconds):
    return "%d:%02d" % (seconds // 60, seconds % 60)


# ---- the month of matches ----------------------------------------------------------------------

def make_matches():
    order = PLAN[:]
    rng.shuffle(order)
    # The pending and the failed analysis are the two most recent games before the session.
    count = len(order) + 2
    times = sorted(rng.randint(START, END - 4 * 3600) for _ in range(count))
    roles = order + [FAILED_ROLE, PENDING_ROLE]
    matches = []
    for i, (role, start) in enumerate(zip(roles, times)):
        hero_id, hero = rng.choice(HEROES[role])
        won = rng.random() < 0.55
        radiant = rng.random() < 0.5
        duration = rng.randint(26 * 60, 52 * 60)
        core = role in ("carry", "mid", "offlane")
        k = rng.randint(6, 14) if core else rng.randint(1, 6)
        d = rng.randint(2, 8) if core else rng.randint(5, 11)
        a = rng.randint(6, 16) if core else rng.randint(12, 26)
        if not won:
            k, d = max(0, k - 3), d + 2
        minutes = duration / 60
        gpm = {"carry": rng.randint(560, 760), "mid": rng.randint(520, 700), "offlane": rng.randint(420, 560),
               "soft_support": rng.randint(300, 400), "hard_support": rng.randint(240, 330)}[role]
        xpm = int(gpm * rng.uniform(1.05, 1.3)) if core else int(gpm * rng.uniform(1.3, 1.7))
        score = r2(min(9.6, max(2.4, (6.6 if won else 4.9) + rng.uniform(-1.4, 1.6))))
        matches.append({
            "match_id": FIRST_ID + i, "role": role, "hero_id": hero_id, "hero": hero, "won": won, "radiant": radiant,
            "start": start, "duration": duration, "k": k, "d": d, "a": a, "gpm": gpm, "xpm": xpm,
            "net_worth": int(gpm * minutes * rng.uniform(0.85, 0.95)), "score": score,
            "status": "completed", "coached": rng.random() < 0.8,
        })
    matches[-2]["status"] = "failed"
    matches[-1]["status"] = "pending"
    return matches


def played_match(last_start):
    return {
        "match_id": PLAYED_ID, "role": "mid", "hero_id": 74, "hero": "Invoker", "won": True, "radiant": False,
        "start": last_start + 3 * 3600, "duration": 42 * 60 + 11, "k": 11, "d": 3, "a": 9, "gpm": 655, "xpm": 812,
        "net_worth": 24310, "score": 7.85, "status": "completed", "coached": True,
    }


def history_row(m):
    done = m["status"] == "completed"
    return {
        "assists": m["a"], "coached": m["coached"], "deaths": m["d"], "duration": mmss(m["duration"]), "facet": None,
        "gpm": m["gpm"] if done else 0, "hero_id": m["hero_id"], "hero_name": m["hero"],
        "kda": "%d/%d/%d" % (m["k"], m["d"], m["a"]), "kills": m["k"], "match_id": str(m["match_id"]),
        "vexarin_score": m["score"] if done else None, "net_worth": m["net_worth"] if done else 0,
        "result": "Won" if m["won"] else "Lost", "role": m["role"], "start_time": m["start"], "status": m["status"],
        "xpm": m["xpm"] if done else 0, "is_radiant": m["radiant"],
        "failure_reason": "replay_parse_error" if m["status"] == "failed" else None,
    }


def history(matches, extra=None):
    rows = [history_row(m) for m in reversed(matches)]
    if extra:
        rows.insert(0, history_row(extra))
    everything = matches + ([extra] if extra else [])
    done = [m for m in everything if m["status"] == "completed"]
    wins = sum(1 for m in done if m["won"])
    # The summary covers the same 20 newest matches the first page and its chart hold, those still
    # being analysed included (their result is known, their score is not).
    recent = sorted(everything, key=lambda m: m["start"])[-20:]
    recent_done = [m for m in recent if m["status"] == "completed"]
    roles = {}
    heroes = {}
    for m in done:
        roles[m["role"]] = roles.get(m["role"], 0) + 1
        heroes.setdefault(m["hero_id"], [m["hero"], 0])[1] += 1
    top_hero = max(heroes.items(), key=lambda kv: kv[1][1])
    avg = lambda key: int(sum(m[key] for m in done) / len(done))
    return {
        "matches": rows,
        "pagination": {"has_more": False, "limit": len(rows), "offset": 0, "total": len(rows)},
        "recent_20": {"losses": sum(1 for m in recent if not m["won"]),
                      "vexarin_score_trend": [m["score"] for m in recent_done],
                      "win_rate": r2(100 * sum(1 for m in recent if m["won"]) / len(recent)),
                      "wins": sum(1 for m in recent if m["won"])},
        "stats": {"avg_gpm": avg("gpm"), "avg_kda": "%d/%d/%d" % (avg("k"), avg("d"), avg("a")), "avg_xpm": avg("xpm"),
                  "games_with_vexarin": sum(1 for m in done if m["coached"]),
                  "most_played_hero": {"hero_id": top_hero[0], "hero_name": top_hero[1][0], "matches": top_hero[1][1]},
                  "most_played_role": max(roles.items(), key=lambda kv: kv[1])[0],
                  "overall_score": r2(sum(m["score"] for m in done) / len(done)),
                  "total_games": len(done), "win_rate": r2(100 * wins / len(done))},
        "steam_id": STEAM_ID, "state": "ready",
        "data_status": {"matches_analyzed": len(done), "matches_failed": sum(1 for m in everything if m["status"] == "failed"),
                        "matches_pending": sum(1 for m in everything if m["status"] == "pending"), "total_matches": len(rows)},
    }


# ---- one analysis --------------------------------------------------------------------------------

TEMPLATES = {role: load("pga/analysis_%s.json" % role) for role in ROLES}


def clamp_shares(node, path=""):
    """Participation and impact figures are fractions; the templates hold a few percentages."""
    if isinstance(node, dict):
        for k, v in node.items():
            if isinstance(v, (int, float)) and not isinstance(v, bool) and ("participation" in k or k == "damage_share"):
                node[k] = r2(min(0.95, max(0.05, v / 100 if v > 1 else v)))
            else:
                clamp_shares(v, path + "." + k)
    elif isinstance(node, list):
        for v in node:
            clamp_shares(v, path)


def series(per_minute, minutes, noise):
    out, total = [], 0.0
    for i in range(minutes // 5 + 1):
        out.append(int(total))
        total += per_minute * 5 * rng.uniform(1 - noise, 1 + noise)
    return out


def role_scores(role, won):
    base = 3.3 if won else 2.5
    s = lambda: r2(min(4.9, max(0.6, base + rng.uniform(-1.0, 1.2))))
    if role in ("carry", "mid", "offlane"):
        return {"scaling_and_farming_efficiency_score": s(), "relative_core_impact_score": s(), "resilience_score": s(),
                "early_game_impact_score": s()}
    if role == "soft_support":
        return {"gank_participation": r2(rng.uniform(0.45, 0.8)), "tempo_setting_score": r2(rng.uniform(0.4, 0.85)),
                "resilience_score": s()}
    return {"combat_score": r2(rng.uniform(45, 80))}


SCORE_LOGIC = {
    "0_10_min": "Laning: last hits, denies and deaths by minute 10 against your lane opponent.",
    "10_30_min": "Mid game: fights joined, farm kept up and objectives taken between minutes 10 and 30.",
    "30_plus_min": "Late game: deaths, buyback gold and damage in the fights that decided the match.",
}


def analysis(m):
    doc = copy.deepcopy(TEMPLATES[m["role"]])
    role, won = m["role"], m["won"]
    minutes = m["duration"] // 60
    radiant_win = won == m["radiant"]
    own_kills = max(m["k"] + m["a"], int((m["k"] + m["a"]) / rng.uniform(0.55, 0.8)))
    other_kills = own_kills + rng.randint(4, 14) if not won else max(5, own_kills - rng.randint(4, 14))
    kp = r2(min(0.92, (m["k"] + m["a"]) / own_kills))
    dp = r2(min(0.4, m["d"] / max(other_kills, 1) * 1.4))
    team = "Radiant" if m["radiant"] else "Dire"

    doc["status"] = "completed"
    doc["failure_display"] = ""
    doc["failure_reason"] = ""
    g = doc["general_match_info"]
    g.update({"benchmark_interval": "Legend-Ancient", "comparison_rank": 5, "match_id": m["match_id"],
              "duration_display": mmss(m["duration"]), "duration_seconds": m["duration"],
              "radiant_score": own_kills if m["radiant"] else other_kills,
              "dire_score": other_kills if m["radiant"] else own_kills,
              "radiant_win": "1" if radiant_win else "0", "game_mode": "All Pick", "lobby_type": "Ranked"})
    g["combined_score"] = r2(m["score"] * 10)
    g["team_wise_score"] = {"Dire": r2(rng.uniform(4, 8)), "Radiant": r2(rng.uniform(4, 8))}

    bench = lambda v, spread=0.12: v * rng.uniform(1 - spread, 1 + spread)
    doc["graph_info"]["raw"] = {"gold": series(m["gpm"] * 0.55, minutes, 0.2), "net_worth": series(m["gpm"], minutes, 0.15),
                                "xp": series(m["xpm"], minutes, 0.1)}
    doc["graph_info"]["benchmarks"] = {"gold": series(m["gpm"] * 0.5, minutes, 0.05), "net_worth": series(bench(m["gpm"]), minutes, 0.05),
                                       "xp": series(bench(m["xpm"]), minutes, 0.05)}

    h = doc["hero_specific_info"]
    lh = int(m["gpm"] * minutes / 95) if role in ("carry", "mid") else int(m["gpm"] * minutes / 160)
    phase_scores = [r2(min(9.8, max(1.0, m["score"] + rng.uniform(-1.5, 1.5)))) for _ in range(3)]
    h.update({
        "GPM": m["gpm"], "XPM": m["xpm"], "KDA": r2((m["k"] + m["a"]) / max(1, m["d"])),
        "GPM_efficiency": r2(rng.uniform(0.8, 1.25)), "XPM_efficiency": r2(rng.uniform(0.8, 1.25)),
        "actual_position": POSITION[role], "position": POSITION[role], "comparison_rank": 5,
        "bps_score": r2(rng.uniform(3, 8)), "bps_score_0_10": r2(rng.uniform(3, 8)), "bps_score_10_30": r2(rng.uniform(3, 8)),
        "bps_score_30_plus": r2(rng.uniform(3, 8)),
        "das_score": r2(rng.uniform(3, 8)), "das_score_0_10": r2(rng.uniform(3, 8)), "das_score_10_30": r2(rng.uniform(3, 8)),
        "das_score_30_plus": r2(rng.uniform(3, 8)),
        "damage_output_efficiency_score": r2(rng.uniform(1.8, 4.6)), "objective_score": r2(rng.uniform(1.5, 4.5)),
        "death_participation": dp, "kill_participation": kp, "teamfight_participation": r2(min(0.9, kp + rng.uniform(-0.1, 0.05))),
        "deaths_at_10": rng.randint(0, 2), "kills_at_10": rng.randint(0, 3), "assists_at_10": rng.randint(0, 4),
        "denies_at_10": rng.randint(2, 14) if role in ("carry", "mid", "offlane") else rng.randint(0, 3),
        "last_hits_at_10": rng.randint(48, 82) if role in ("carry", "mid") else rng.randint(8, 40),
        "dn_efficiency": r2(rng.uniform(0.6, 1.3)), "lh_efficiency": r2(rng.uniform(0.7, 1.3)),
        "gold_efficiency": r2(rng.uniform(0.7, 1.3)), "xp_efficiency": r2(rng.uniform(0.7, 1.3)),
        "game_score_contribution": r2(rng.uniform(0.15, 0.3)), "team_score_contribution": r2(rng.uniform(0.15, 0.3)),
        "gold_difference_at_10": rng.randint(-900, 1400), "net_worth_difference_at_10": rng.randint(-1100, 1600),
        "hero": m["hero"], "hero_id": m["hero_id"], "match_id": m["match_id"], "facet_id": 1, "facet_name": "",
        "hero_damage": int(m["gpm"] * minutes * rng.uniform(0.9, 1.4)), "hero_healing": rng.randint(0, 4000) if role != "carry" else 0,
        "tower_damage": rng.randint(300, 9000) if role != "hard_support" else rng.randint(0, 900),
        "lane_result": rng.choice(["won", "drawn", "lost"]),
        "vexarin_score": m["score"], "vexarin_score_0_10": phase_scores[0], "vexarin_score_10_30": phase_scores[1],
        "vexarin_score_30_plus": phase_scores[2], "net_worth": m["net_worth"],
        "player_kills": m["k"], "player_deaths": m["d"], "player_assists": m["a"], "player_team": team,
        "result": "Won" if won else "Lost", "start_time": m["start"], "end_time": m["start"] + m["duration"] + 180,
        "steam_id": STEAM_ID, "total_lh": lh, "total_dh": rng.randint(4, 20), "total_xp": m["xpm"] * minutes,
        "total_obs_placed": rng.randint(0, 2) if role in ("carry", "mid") else rng.randint(6, 16),
        "total_sen_placed": rng.randint(0, 3) if role in ("carry", "mid") else rng.randint(8, 20),
        "total_camps_stacked": rng.randint(0, 3) if role != "hard_support" else rng.randint(3, 9),
        "watchers_captured": rng.randint(0, 3),
    })

    # The per-minute level and item timings, whole seconds.
    doc["level_progress"] = {"metadata": {"_description": "Game second at which each level was reached."}}
    # Levels come quickly at first and slowly late; the last one well inside the match.
    levels = min(25, 8 + minutes // 3)
    for level in range(1, levels + 1):
        share = (level - 1) / (levels - 1)
        doc["level_progress"][str(level)] = int(m["duration"] * 0.92 * share ** 1.7)
    for key, item in doc["key_items_timing"].items():
        if isinstance(item, dict) and "time" in item:
            item["time"] = rng.randint(420, min(m["duration"] - 60, 1900))

    clamp_shares(doc["phase_wise_stats"])
    for phase in doc["phase_wise_stats"].values():
        # An impact figure on a 0..100 scale, not a share.
        if isinstance(phase, dict) and "teamfight_impact" in phase:
            phase["teamfight_impact"] = rng.randint(35, 85)
    clamp_shares(doc["universal_metrics"])

    rw = doc["role_wise_metrics"]
    for key in [k for k in rw if k.endswith("_score") and isinstance(rw[k], (int, float))]:
        del rw[key]
    rw.update(role_scores(role, won))
    clamp_shares(rw)
    if "survival_score" in rw:
        rw["survival_score"] = {"raw": r2(rng.uniform(0.5, 1.0)), "benchmark": r2(rng.uniform(0.6, 0.9))}
    if "watchers_captured" in rw:
        rw["watchers_captured"] = rng.randint(0, 4)

    ss = doc["session_screen"]
    ss["kills"] = {"raw": m["k"], "benchmark": r2(bench(m["k"], 0.3))}
    ss["deaths"] = {"raw": m["d"], "benchmark": r2(bench(m["d"], 0.3))}
    ss["assists"] = {"raw": m["a"], "benchmark": r2(bench(m["a"], 0.3))}
    ss["net_worth"] = {"raw": m["net_worth"], "benchmark": int(bench(m["net_worth"]))}
    ss["xpm"] = {"raw": m["xpm"], "benchmark": int(bench(m["xpm"]))}
    ss["last_hits"] = {"raw": lh, "benchmark": int(bench(lh))}
    ss["denies"] = {"raw": h["total_dh"], "benchmark": int(bench(h["total_dh"], 0.3))}
    ss["kill_participation"] = {"raw": kp, "benchmark": r2(min(0.9, bench(0.6)))}
    ss["death_participation"] = {"raw": dp, "benchmark": r2(bench(0.2))}
    ss["observer_wards_placed"] = {"raw": h["total_obs_placed"], "benchmark": r2(bench(max(1, h["total_obs_placed"]), 0.3))}
    ss["sentry_wards_placed"] = {"raw": h["total_sen_placed"], "benchmark": r2(bench(max(1, h["total_sen_placed"]), 0.3))}

    ks = doc["summary"].get("key_stats", [])
    for entry in ks:
        if isinstance(entry, dict) and entry.get("stat") == "GPM":
            entry.update({"raw": m["gpm"], "benchmark": int(m["gpm"] / 1.08), "delta_percent": 8.0})
        elif isinstance(entry, dict):
            for key in ("raw", "benchmark", "delta_percent"):
                if isinstance(entry.get(key), str):
                    entry[key] = float(entry[key]) if entry[key].replace(".", "", 1).lstrip("-").isdigit() else 0.0
    doc["summary"]["defining_statement"] = ("A won game: your %s carried into the mid game." if won else
                                            "A lost game: the mid game turned against your %s.") % m["hero"]

    ai = doc.get("ai_phase_analysis", {})
    for i, key in enumerate(("0_10_min", "10_30_min", "30_plus_min")):
        phase = ai.get(key)
        if not isinstance(phase, dict):
            if key == "30_plus_min" and minutes >= 30:
                phase = ai[key] = {"did_well": ["Kept buyback gold"], "areas_for_improvement": ["Ward before Roshan"],
                                   "score_justification": "Closed out with fewer mistakes.", "score_logic": "late"}
            else:
                continue
        phase["score"] = phase_scores[i]
        phase["score_logic"] = SCORE_LOGIC[key]
        phase["areas_for_improvement"] = [a for a in phase.get("areas_for_improvement", []) if isinstance(a, str) and a] or ["Join fights earlier"]
        phase["did_well"] = [a for a in phase.get("did_well", []) if isinstance(a, str) and a] or ["Kept the lane even"]
        if isinstance(phase.get("concern"), dict):
            phase["concern"]["value"] = str(m["d"])
    ai["score_logic"] = ("Your score weighs the three phases by how long each lasted, against %s players of your hero and role."
                         % "Legend and Ancient")
    doc["total_hero_healing_done"] = h["hero_healing"]
    return doc


def lane_lessons(m):
    doc = load("lessons/lane_lessons.json")
    doc["match_id"] = m["match_id"]
    doc["steam_id"] = STEAM_ID
    doc["hero_id"] = m["hero_id"]
    doc["modules"]["lane_lessons"]["signed_urls"]["visual_html"] = \
        "http://lessons.vexarin.test/l/%d/visual.html?sig=sandbox" % m["match_id"]
    doc["card"].update({"role": m["role"], "lane_result": "won" if m["won"] else "lost",
                        "moments": [{"time": 95, "label": "Missed ranged creep", "danger": False},
                                    {"time": 250, "label": "Gank from river", "danger": True},
                                    {"time": 410, "label": "Took the bounty rune", "danger": False}]})
    return doc


# ---- profile statistics ----------------------------------------------------------------------------

def role_tallies(done):
    out = {}
    for role in ROLES:
        games = [m for m in done if m["role"] == role]
        heroes = {}
        for m in games:
            heroes.setdefault(m["hero_id"], []).append(m)
        out[role] = (games, heroes)
    return out


def hero_averages(ms):
    n = len(ms)
    avg = lambda key: r2(sum(m[key] for m in ms) / n)
    return {"avg_assists": avg("a"), "avg_deaths": avg("d"), "avg_kills": avg("k"), "avg_gpm": avg("gpm"), "avg_xpm": avg("xpm"),
            "avg_net_worth": avg("net_worth"), "avg_denies": r2(rng.uniform(3, 12)), "avg_hero_damage": r2(avg("gpm") * 32),
            "avg_last_hits": r2(avg("gpm") * 0.4), "avg_tower_damage": r2(rng.uniform(500, 6000)),
            "games_played": n, "win_rate": r2(100 * sum(1 for m in ms if m["won"]) / n)}


def stat_sheets(tallies):
    template = load("role_insights/five_roles.json")
    sheets = copy.deepcopy(template["payload"]["stat_classification"])
    sheets["window"] = 50
    sheets["min_games"] = MIN_GAMES
    for role in ROLES:
        sheets[role]["games_in_window"] = len(tallies[role][0])
    return sheets, template["insights"]["ai_insights"]["insights_v2"]


def player_stats(done):
    doc = {"ai_insights": {
        "carry": {"strengths": ["Farm efficiency", "Item timings"], "areas_to_improve": ["Late-game positioning"]},
        "mid": {"strengths": ["Rune control", "Tempo ganks"], "areas_to_improve": ["Lane equilibrium"]},
        "offlane": {"strengths": ["Initiation"], "areas_to_improve": ["Farm after laning", "Buyback saving"]},
        "soft_support": {"strengths": ["Stacking", "Smoke ganks"], "areas_to_improve": ["Ward timing"]},
        "hard_support": {"strengths": ["Lane pulls"], "areas_to_improve": ["Positioning in fights"]}},
        "player_photo": None}
    tallies = role_tallies(done)
    wins = sum(1 for m in done if m["won"])
    sheets, insights_v2 = stat_sheets(tallies)
    doc["stat_classification"] = sheets
    doc["ai_insights"]["insights_v2"] = insights_v2
    doc.pop("ai_insights_raw", None)
    doc["ai_insights"]["performance_summary"] = "Steady carry and mid games; deaths climb after thirty minutes."
    radiant = [m for m in done if m["radiant"]]
    dire = [m for m in done if not m["radiant"]]
    faction = lambda ms: {"games": len(ms), "win_rate_percentage": r2(100 * sum(1 for m in ms if m["won"]) / max(1, len(ms))),
                          "wins": sum(1 for m in ms if m["won"])}
    doc["faction_winrates"] = {"radiant": faction(radiant), "dire": faction(dire)}
    doc["match_trends"] = [{"gpm": m["gpm"], "hero_id": m["hero_id"], "match_id": str(m["match_id"]), "vexarin_score": m["score"],
                            "result": "Won" if m["won"] else "Lost", "start_time": m["start"], "xpm": m["xpm"], "coached": m["coached"]}
                           for m in sorted(done, key=lambda m: m["start"])[-20:]]
    scores = [m["score"] for m in sorted(done, key=lambda m: m["start"])]
    first, last = sum(scores[:10]) / 10, sum(scores[-10:]) / 10
    doc["vexarin_metrics"] = {"avg_vexarin_score": r2(sum(scores) / len(scores)), "last_vexarin_score": scores[-1],
                              "vexarin_improvement_percentage": r2(100 * (last - first) / first), "hidden": False}
    per_hero = {}
    for m in done:
        per_hero.setdefault(m["hero_id"], []).append(m)
    most = []
    for hero_id, ms in sorted(per_hero.items(), key=lambda kv: -len(kv[1]))[:5]:
        a = hero_averages(ms)
        role = ms[0]["role"]
        most.append({"attack_type": "Ranged" if role in ("mid", "soft_support", "hard_support") else "Melee",
                     "roles": [ROLE_LABEL[role].split()[0]], "avg_a": a["avg_assists"], "avg_d": a["avg_deaths"], "avg_k": a["avg_kills"],
                     "avg_denies": a["avg_denies"], "avg_gpm": a["avg_gpm"], "avg_hero_damage": a["avg_hero_damage"],
                     "avg_last_hits": a["avg_last_hits"], "avg_vexarin_score": r2(sum(m["score"] for m in ms) / len(ms)),
                     "avg_net_worth": a["avg_net_worth"], "avg_tower_damage": a["avg_tower_damage"], "avg_xpm": a["avg_xpm"],
                     "games_played": len(ms), "hero": ms[0]["hero"], "hero_id": hero_id,
                     "kda": "%.1f/%.1f/%.1f" % (a["avg_kills"], a["avg_deaths"], a["avg_assists"]), "win_rate": a["win_rate"]})
    doc["most_played_heroes"] = most
    durations = sum(m["duration"] for m in done) // len(done)
    streak_won = done[-1]["won"]
    streak = 0
    for m in reversed(sorted(done, key=lambda m: m["start"])):
        if m["won"] != streak_won:
            break
        streak += 1
    doc["overview_summary"] = {"avg_game_duration_formatted": mmss(durations), "current_streak": ("W" if streak_won else "L") + str(streak),
                               "last_match_date": max(m["start"] for m in done), "total_losses": len(done) - wins,
                               "total_matches_analyzed": len(done), "total_wins": wins, "win_rate_percentage": r2(100 * wins / len(done))}
    doc["player_name"] = PLAYER
    doc["player_steam_id"] = STEAM_ID
    doc["rank_info"] = RANK_INFO
    doc["rank_name"] = RANK_NAME
    doc["total_matches_available"] = len(done) + 2
    distribution = {}
    for role in ROLES:
        games, heroes = tallies[role]
        entry = {"games": len(games), "heroes": [], "percentage": r2(100 * len(games) / len(done))}
        for hero_id, ms in heroes.items():
            entry["heroes"].append(dict(hero_id=hero_id, **hero_averages(ms)))
        entry["win_rate"] = r2(100 * sum(1 for m in games if m["won"]) / len(games))
        distribution[ROLE_LABEL[role]] = entry
    doc["role_distribution"] = distribution
    return doc


def mini_goals(done):
    doc = {"schema_version": 2, "steam_id": int(STEAM_ID), "rules": {"run_length": 10, "hits_to_achieve": 5}, "roles": {}}
    goals = {"carry": ["net_worth", "last_hits", "deaths"], "mid": ["kills", "deaths"], "offlane": ["assists", "deaths"],
             "hard_support": ["observer_wards_placed", "deaths"], "soft_support": ["assists"]}
    for role in ROLES:
        ms = [m for m in done if m["role"] == role]
        run = {"goals": goals[role], "started_at": "2026-11-15T17:00:00Z", "matches": []}
        for m in ms:
            run["matches"].append({"match_id": m["match_id"], "hits": {g: rng.random() < (0.65 if m["won"] else 0.4) for g in goals[role]}})
        doc["roles"][role] = [run]
    return doc


def areas_to_focus():
    return {"goals": {
        "carry": {"focus_areas": ["Hit 70 last hits by 10:00", "Die at most 5 times"], "games_analyzed": 8, "personalized": True},
        "mid": {"focus_areas": ["Rune control at 6:00", "Rotate after your first item"], "games_analyzed": 6, "personalized": True},
        "offlane": {"focus_areas": ["Contest the safe lane pull"], "games_analyzed": 5, "personalized": True},
        "soft_support": {"focus_areas": ["Stack a camp before 5:00"], "games_analyzed": 3, "personalized": False},
        "hard_support": {"focus_areas": ["Place 4 observer wards by 10:00", "Die at most 7 times"], "games_analyzed": 6, "personalized": True}},
        "steam_id": STEAM_ID, "success": True}


# ---- shared data, benchmarks, call-outs --------------------------------------------------------------

def benchmark_file(hero_id, role):
    t = load("benchmarks/8/legend/carry.json")
    t["hero_id"], t["bracket"], t["role"] = hero_id, BRACKET, role
    scale = {"carry": 1.0, "mid": 0.95, "offlane": 0.8, "soft_support": 0.55, "hard_support": 0.45}[role]
    for bucket in t.get("by_duration", {}).values():
        if isinstance(bucket, dict):
            for k, v in bucket.items():
                if isinstance(v, float) and k not in ("kill_participation", "death_participation", "kills", "deaths", "assists"):
                    bucket[k] = r2(v * scale)
    return t


def shared_index():
    return {"contract_version": 1,
            "meta": {"path_template": "meta/{variant}.json", "version": "2026.12"},
            "benchmarks": {"path_template": "benchmarks/{hero_id}/{rank}/{role}.json", "version": 3},
            "role_meta": {"path_template": "role_meta/{role}.json", "roles": ROLES},
            "similar": {"path_template": "similar/{role}.json"}}


def similar_file(role):
    doc = {"contract_version": 1, "schema": "similar_heroes_v1", "role": ROLES.index(role) + 1, "role_name": role, "top_n": 3,
           "published_at": "2026-12-14T08:00:00Z",
           "data_version": {"etag": "w-52", "generated_utc": "2026-12-14T07:59:12Z", "model": "knn-4", "vocab": "",
                            "patch": {"patch": "7.39b", "major_patch": "7.39", "patch_source": "client"},
                            "corpus": {"brackets": ["Legend", "Ancient"], "bracket_shares": {"legend": 0.55, "ancient": 0.45},
                                       "matches": 184000, "through": "2026-12-13"}},
           "heroes": []}
    pool = [h for r in ROLES for h in HEROES[r]]
    for rank, (hero_id, name) in enumerate(HEROES[role], 1):
        others = [h for h in pool if h[0] != hero_id][:6]
        rng.shuffle(others)
        doc["heroes"].append({"hero_id": hero_id, "hero": name.lower().replace(" ", "_").replace("-", ""), "hero_display": name,
                              "role": ROLES.index(role) + 1,
                              "meta": {"score": r2(rng.uniform(48, 62)), "rank": rank, "of": 24, "insufficient_data": False},
                              "similar": [{"hero_id": o[0], "hero_display": o[1], "similarity": r2(rng.uniform(0.55, 0.9)),
                                           "reasons": ["Similar farm pattern", "Comparable item path"],
                                           "meta": {"score": r2(rng.uniform(45, 60))}} for o in others[:3]]})
    return doc


def meta_file(role):
    heroes = [name for _, name in HEROES.get(role, [h for r in ROLES for h in HEROES[r]])]
    return {"game": "dota2", "version": "7.39b", "updated_at": "2026-12-14T10:15:30Z", "selected_role": role,
            "meta_heroes": {BRACKET: heroes[:3], "ancient": heroes[::-1][:3]},
            "coaching_data": {}, "data_available": True}


def role_meta_file(role):
    return {"role": role, "heroes": [{"hero_id": h, "hero_display": n} for h, n in HEROES[role]]}


def callout_rules():
    doc = load("callouts/rules_document.json")
    doc["catalog"]["version"] = "2026.12"
    doc["fact_catalog"] = load("callouts/fact_catalog.json")
    # Conditions of every kind the editor composes: a fact that is a number, a yes/no fact, a fact
    # that is a time, an item's yes/no property and an item's time property; one rule holds several
    # tests with an active window, one is muted.
    doc["user_rules"]["conditional_prompts"] = [
        {"id": "k-gold", "text": "Spend your gold", "roles": ["carry", "mid"], "enabled": True,
         "trigger": {"type": "condition", "when": {"all": [{"fact": "player.gold", "op": "gte", "value": 2500}]},
                     "rearm_seconds": 90, "max_fires_per_match": 4, "duration_seconds": 5,
                     "active_window": {"from_seconds": 300, "to_seconds": 2400}}},
        {"id": "k-dead", "text": "Buy back if the fight is still on", "roles": ["all"],
         "trigger": {"type": "condition", "when": {"all": [{"fact": "hero.alive", "op": "eq", "value": False},
                                                           {"fact": "hero.respawn_seconds", "op": "gt", "value": 40}]}}},
        {"id": "k-night", "text": "Night is coming, ward the river", "roles": ["soft_support", "hard_support"], "chime": True,
         "trigger": {"type": "condition", "when": {"all": [{"fact": "map.daytime", "op": "eq", "value": False},
                                                           {"fact": "map.clock_time", "op": "gte", "value": 600}]},
                     "rearm_seconds": 300}},
        {"id": "k-manta", "text": "Use Manta", "roles": ["carry"],
         "trigger": {"type": "condition", "when": {"all": [
             {"fact": "item.manta.seconds_since_last_use", "op": "gte", "value": 180},
             {"fact": "hero.alive", "op": "eq", "value": True}]}}},
        {"id": "k-bkb", "text": "Black King Bar is ready", "roles": ["carry", "offlane"], "quiet_gate": True,
         "trigger": {"type": "condition", "when": {"all": [{"fact": "item.bkb.off_cooldown", "op": "eq", "value": True}]},
                     "rearm_seconds": 120}},
        {"id": "k-low", "text": "Health is low, back off", "roles": ["hard_support", "soft_support"], "enabled": False,
         "trigger": {"type": "condition", "when": {"all": [{"fact": "hero.health_percent", "op": "lt", "value": 30},
                                                           {"fact": "item.boots.in_inventory", "op": "eq", "value": True}]},
                     "duration_seconds": 2, "active_window": {"from_seconds": 120}}},
    ]
    return doc


# ---- the manifest ------------------------------------------------------------------------------------

def main():
    matches = make_matches()
    played = played_match(max(m["start"] for m in matches))
    done = [m for m in matches if m["status"] == "completed"]

    answers = []
    keep = []
    with open(os.path.join(DATA, "sandbox.json")) as f:
        manifest = json.load(f)
    for a in manifest["answers"]:
        # The account answers stay; everything about the player's matches is written below.
        if a["path"] in ("/signup", "/consent/legal-versions", "/consent/records", "/posthog-mapping", "/account/delete",
                         "/public-check-dev", "/session-summary") or a["path"].startswith("/session-summary/"):
            keep.append(a)
    answers += keep
    player = "/stats-api-dev/player/{steam_id}"
    answers.append({"method": "GET", "path": player, "file": write("player_stats.json", player_stats(done))})
    answers.append({"method": "GET", "path": player + "/history", "file": write("match_history.json", history(matches))})
    answers.append({"method": "GET", "path": player + "/minigoals", "file": write("mini_goals.json", mini_goals(done))})
    answers.append({"method": "POST", "path": "/goal-setting", "file": write("areas_to_focus.json", areas_to_focus())})
    rules = callout_rules()
    answers.append({"method": "GET", "path": "/callouts/rules", "file": write("callout_rules.json", rules)})
    manifest["coach"] = {"callout_catalog": write("coach_callout_catalog.json", {
        "status": "success", "catalog": rules["catalog"], "fact_catalog": rules["fact_catalog"],
        "capabilities": ["builtin_text", "role_scoped", "chime", "quiet_gate"]})}
    for m in matches:
        path = player + "/pga/%d" % m["match_id"]
        if m["status"] == "pending":
            answers.append({"method": "GET", "path": path, "body": {"status": "pending", "failure_display": "", "failure_reason": ""}})
        elif m["status"] == "failed":
            answers.append({"method": "GET", "path": path, "body": {"status": "failed", "failure_display": "Replay unavailable",
                                                                      "failure_reason": "The replay of this match could not be read."}})
        else:
            answers.append({"method": "GET", "path": path, "file": write("pga/%d.json" % m["match_id"], analysis(m))})
            answers.append({"method": "GET", "path": path + "/visualizations/lane_lessons",
                            "file": write("lessons/%d.json" % m["match_id"], lane_lessons(m))})

    # The public benchmark bucket and the shared-data host.
    bucket = "/benchmarks/hero_specific/current_week"
    statics = "/shared-data/v1"
    answers.append({"method": "GET", "path": statics + "/index.json", "file": write("shared/index.json", shared_index())})
    for role in ROLES:
        answers.append({"method": "GET", "path": statics + "/similar/%s.json" % role, "file": write("shared/similar/%s.json" % role, similar_file(role))})
        answers.append({"method": "GET", "path": statics + "/role_meta/%s.json" % role, "file": write("shared/role_meta/%s.json" % role, role_meta_file(role))})
        for band in ("low", "high"):
            answers.append({"method": "GET", "path": statics + "/meta/%s.rank_%s.json" % (role, band),
                            "file": write("shared/meta/%s.rank_%s.json" % (role, band), meta_file(role))})
        for hero_id, _ in HEROES[role]:
            rel = "%d/%s/%s.json" % (hero_id, BRACKET, role)
            f = write("benchmarks/" + rel, benchmark_file(hero_id, role))
            answers.append({"method": "GET", "path": bucket + "/" + rel, "file": f})
            answers.append({"method": "GET", "path": statics + "/benchmarks/" + rel, "file": f})
    for band in ("low", "high"):
        answers.append({"method": "GET", "path": statics + "/meta/all.rank_%s.json" % band,
                        "file": write("shared/meta/all.rank_%s.json" % band, meta_file("all"))})
    game_bench = load("game_session/benchmark.json")
    answers.append({"method": "GET", "path": "/stats-api-dev/v1/benchmark", "file": write("game_session_benchmark.json", game_bench)})

    # The scripted session: one mid game that lands in the history pending, then finished.
    match_end = load("game_session/match_end.json")
    match_end["match_id"] = PLAYED_ID
    sd = match_end.setdefault("session_data", {})
    sd.update({"hero_id": played["hero_id"], "is_radiant": played["radiant"], "result": "Won", "role": "mid",
               "duration_seconds": played["duration"], "kills": played["k"], "deaths": played["d"], "assists": played["a"],
               "net_worth": played["net_worth"], "xpm": played["xpm"],
               "date": datetime.fromtimestamp(played["start"], timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")})
    write("played_match_end.json", match_end)
    pending_played = dict(played, status="pending")
    play_script = {"gap_ms": 300, "posts": [
        {"path": "/match_started", "body": {"match_id": str(PLAYED_ID)}},
        {"path": "/match_end", "file": "sample/played_match_end.json"},
        {"path": "/match_end", "file": "sample/played_match_end.json"},
        {"path": "/session_end", "body": {"reason": "dota_closed"}}]}
    write("play_script.json", play_script)
    summary = {"task_id": "3f0c9a2e-6b1d-4c55-9a51-0a7e2b9d8f10", "status": "complete", "result": {
        "session_id": "sess_20261215_2100", "session_overview": {},
        "session_averages": {"xpm": played["xpm"], "net_worth": played["net_worth"], "last_hits": 301, "denies": 17, "kills": played["k"],
                             "deaths": played["d"], "assists": played["a"], "kda": r2((played["k"] + played["a"]) / played["d"]),
                             "kill_participation": 54.5, "death_participation": 12.0},
        "benchmark_comparisons": [
            {"metric": "xpm", "user_avg": played["xpm"], "benchmark": 745.2, "percentage": r2(100 * played["xpm"] / 745.2), "status": "above"},
            {"metric": "last_hits", "user_avg": 301, "benchmark": 280, "percentage": 107.5, "status": "above"},
            {"metric": "deaths", "user_avg": played["d"], "benchmark": 4.2, "percentage": r2(100 * played["d"] / 4.2), "status": "above"}]}}
    res = summary["result"]
    res["steam_id"] = STEAM_ID
    res["analysis_timestamp"] = datetime.fromtimestamp(played["start"] + played["duration"] + 900, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    res["session_overview"].update({"total_games": 1, "wins": 1, "losses": 0, "win_rate": 100.0,
                                    "total_duration_minutes": r2(played["duration"] / 60), "roles_played": {"mid": 1},
                                    "heroes_played": {"Invoker": 1}, "primary_role": "mid"})
    res["game_analysis"] = [{"match_id": PLAYED_ID, "hero": "Invoker", "role": "mid", "result": "Win",
                             "stats": {"xpm": played["xpm"], "net_worth": played["net_worth"], "last_hits": 301, "denies": 17,
                                       "kills": played["k"], "deaths": played["d"], "assists": played["a"],
                                       "kda": r2((played["k"] + played["a"]) / played["d"]), "kill_participation": 54.5}}]
    res["hero_utilization"] = {"Invoker": {"games_played": 1, "wins": 1, "win_rate": 100.0,
                                           "avg_performance": {"xpm": played["xpm"], "kills": played["k"], "deaths": played["d"],
                                                               "assists": played["a"], "kda": r2((played["k"] + played["a"]) / played["d"])}}}
    res["llm_summary"] = "One clean mid game: Invoker won the lane and the game. Keep the early rotations."
    summary_file = write("session_summary_poll.json", summary)
    for a in answers:
        if a["path"].startswith("/session-summary/"):
            a.pop("body", None)
            a["file"] = summary_file

    manifest["answers"] = answers
    manifest["play"] = {
        "script": "sample/play_script.json",
        "match_id": str(PLAYED_ID),
        "after": [
            # The new game is in the history as pending until its analysis is read, then with its score.
            {"method": "GET", "path": player + "/history",
             "replies": [{"file": write("match_history_played_pending.json", history(matches, pending_played))},
                         {"file": write("match_history_played.json", history(matches, played))}]},
            {"method": "GET", "path": player + "/pga/%d" % PLAYED_ID,
             "replies": [{"body": {"status": "pending", "failure_display": "", "failure_reason": ""}},
                         {"file": write("pga/%d.json" % PLAYED_ID, analysis(played))}]},
        ],
    }
    with open(os.path.join(DATA, "sandbox.json"), "w") as f:
        json.dump(manifest, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
