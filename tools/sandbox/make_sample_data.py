#!/usr/bin/env python3
"""Writes the sandbox's sample player into tools/sandbox/data/sample/ and its manifest sandbox.json.

Two weeks of one player's matches (written as 2026-12-01 to 2026-12-15, the window the profile describes; the sandbox's
loader moves them so the played match ends when the sample is loaded) over all five roles, with the documents
the backend would send for them: the match history, one analysis per match (one pending, one failed),
lane lessons, the profile statistics with a stat sheet per role, mini goals, goal suggestions, the
shared-data index with its benchmark, meta and similar-heroes files, the public benchmark bucket and
the call-out rules. The player turns the coach on three days into the fortnight and gets better with
it: later games win more often and score higher, so the profile's change "with Vexarin" is a rise.

Every match is simulated once (side, result, duration, the kills, deaths and assists of each phase
it reached, the gold and experience curves, the bracket's figures for the same hero and role) and
every document is written from that one simulation: the analysis, its history row, its trend point,
its lesson. Totals, averages, role sheets, goals and coaching notes are computed from the matches,
and every sentence is chosen from the figures it talks about.

Run it from anywhere; it is deterministic (fixed seed), so the committed files only change when
this script does:  python3 tools/sandbox/make_sample_data.py
"""
import copy
import json
import math
import os
import random
from datetime import datetime, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
ASSETS = os.path.join(ROOT, "assets")
DATA = os.path.join(HERE, "data")
OUT = os.path.join(DATA, "sample")

STEAM_ID = "76561198000000001"
PLAYER = "Rune Keeper"
RANK_INFO = 54          # Legend IV
RANK_NAME = "Legend IV"
BRACKET = "legend"
BRACKET_LABEL = "Legend"
MIN_GAMES = 5
WINDOW = 50
# The profile's trend holds the newest scored matches, as many as the widest range asks for; the
# sandbox serves each request the newest "match_limit" of them.
TREND_POINTS = 50

rng = random.Random(6401)

ROLES = ["carry", "mid", "offlane", "soft_support", "hard_support"]
ROLE_LABEL = {"carry": "Carry", "mid": "Mid", "offlane": "Offlane", "soft_support": "Soft Support", "hard_support": "Hard Support"}
ROLE_WORDS = {"carry": "carry", "mid": "mid", "offlane": "offlane", "soft_support": "soft support", "hard_support": "hard support"}
POSITION = {"carry": "pos1", "mid": "pos2", "offlane": "pos3", "soft_support": "pos4", "hard_support": "pos5"}
CORES = ("carry", "mid", "offlane")
HEROES = {
    "carry": [(8, "Juggernaut"), (1, "Anti-Mage"), (44, "Phantom Assassin")],
    "mid": [(74, "Invoker"), (11, "Shadow Fiend"), (17, "Storm Spirit")],
    "offlane": [(129, "Mars"), (2, "Axe"), (29, "Tidehunter")],
    "soft_support": [(86, "Rubick"), (100, "Tusk")],
    "hard_support": [(5, "Crystal Maiden"), (26, "Lion"), (30, "Witch Doctor")],
}
# Heroes the bracket rates in the current game version, best first; the player's own pool is
# among them, so the meta and the try-next suggestions name heroes the player knows and some new.
META = {
    "carry": [(109, "Terrorblade"), (8, "Juggernaut"), (18, "Sven"), (44, "Phantom Assassin"), (10, "Morphling"), (1, "Anti-Mage")],
    "mid": [(39, "Queen of Pain"), (74, "Invoker"), (13, "Puck"), (11, "Shadow Fiend"), (17, "Storm Spirit")],
    "offlane": [(97, "Magnus"), (129, "Mars"), (28, "Slardar"), (2, "Axe"), (33, "Enigma"), (29, "Tidehunter")],
    "soft_support": [(7, "Earthshaker"), (86, "Rubick"), (87, "Disruptor"), (100, "Tusk"), (9, "Mirana")],
    "hard_support": [(31, "Lich"), (5, "Crystal Maiden"), (20, "Vengeful Spirit"), (26, "Lion"), (84, "Ogre Magi"), (30, "Witch Doctor")],
}
# The items each role buys, in buying order (names are the item table's keys).
ITEM_PATHS = {
    "carry": ["power_treads", "bfury", "manta", "black_king_bar", "butterfly", "satanic"],
    "mid": ["magic_wand", "power_treads", "hand_of_midas", "black_king_bar", "ultimate_scepter", "orchid"],
    "offlane": ["phase_boots", "blink", "blade_mail", "crimson_guard", "pipe", "black_king_bar"],
    "soft_support": ["tranquil_boots", "blink", "force_staff", "glimmer_cape", "spirit_vessel"],
    "hard_support": ["ward_sentry", "arcane_boots", "glimmer_cape", "force_staff", "ghost", "aether_lens"],
}
# Finished analyses per role: four roles reach the five games that unlock their insights, soft
# support stays locked with three.
PLAN = ["carry"] * 8 + ["mid"] * 6 + ["offlane"] * 5 + ["hard_support"] * 6 + ["soft_support"] * 3
PENDING_ROLE, FAILED_ROLE = "offlane", "soft_support"
FIRST_ID = 8100000101
PLAYED_ID = 8100000140

# The profile and the tour speak of the last 14 days: every match, the played one included, is inside them.
WINDOW_DAYS = 14
END = int(datetime(2026, 12, 15, 21, 0, tzinfo=timezone.utc).timestamp())
START = END - WINDOW_DAYS * 86400
# The player turned the coach on three days into the window; the games before are uncoached.
COACH_FROM = START + 3 * 86400


def progress(start):
    """How far the player has come with the coach by `start`: 0 until the coach came, 1 at the window's end."""
    return min(1.0, max(0.0, (start - COACH_FROM) / (END - COACH_FROM)))

# The bracket's figures per role: gold and experience a minute, kills, deaths and assists a
# game, last hits a minute by phase, hero damage a minute.
BRACKET_FIGURES = {
    "carry": {"gpm": 640, "xpm": 720, "k": 8.5, "d": 4.5, "a": 8.0, "lh": (6.2, 7.6, 8.4), "dmg": 520, "obs": 0.4, "sen": 1.2, "camps": 1.0, "dn10": 8},
    "mid": {"gpm": 600, "xpm": 740, "k": 9.0, "d": 5.0, "a": 10.0, "lh": (5.8, 6.4, 7.0), "dmg": 700, "obs": 0.6, "sen": 1.5, "camps": 0.8, "dn10": 10},
    "offlane": {"gpm": 480, "xpm": 580, "k": 6.0, "d": 6.0, "a": 13.0, "lh": (3.6, 4.2, 4.6), "dmg": 560, "obs": 1.5, "sen": 2.5, "camps": 1.2, "dn10": 6},
    "soft_support": {"gpm": 340, "xpm": 500, "k": 4.0, "d": 7.5, "a": 17.0, "lh": (0.9, 1.1, 1.1), "dmg": 420, "obs": 9.0, "sen": 11.0, "camps": 3.0, "dn10": 2},
    "hard_support": {"gpm": 285, "xpm": 430, "k": 2.5, "d": 7.5, "a": 18.0, "lh": (0.6, 0.8, 0.8), "dmg": 330, "obs": 12.0, "sen": 14.0, "camps": 5.0, "dn10": 1},
}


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


def thousands(x):
    return "{:,}".format(int(round(x)))


with open(os.path.join(ASSETS, "hero_icons_mapped.json")) as f:
    HERO_TABLE = {h["hero_id"]: h["hero_name"] for h in json.load(f)}
with open(os.path.join(ASSETS, "key_item_mapped.json")) as f:
    ITEM_IDS = {v["key"]: int(k) for k, v in json.load(f).items()}
for _role, _pool in list(HEROES.items()) + list(META.items()):
    for _id, _name in _pool:
        assert HERO_TABLE.get(_id) == _name, (_id, _name)
for _path in ITEM_PATHS.values():
    for _key in _path:
        assert _key in ITEM_IDS, _key


def split(total, weights):
    """`total` whole units spread over the phases in proportion to `weights`, at random."""
    out = [0] * len(weights)
    live = [i for i, w in enumerate(weights) if w > 0]
    if not live:
        return out
    for _ in range(total):
        x = rng.uniform(0, sum(weights[i] for i in live))
        for i in live:
            x -= weights[i]
            if x <= 0:
                out[i] += 1
                break
        else:
            out[live[-1]] += 1
    return out


def times_in(count, lo, hi):
    """`count` distinct whole seconds in (lo, hi], ascending."""
    if count <= 0:
        return []
    return sorted(rng.sample(range(lo + 1, hi + 1), count))


# ---- one simulated match -----------------------------------------------------------------------

PHASE_BOUNDS = [(0, 600), (600, 1800), (1800, 10 ** 9)]


def phase_minutes(duration):
    return [max(0, min(duration, hi) - lo) / 60 for lo, hi in PHASE_BOUNDS]


def series_at(series, duration, second):
    """A running total read between its equal steps over the match."""
    steps = len(series) - 1
    x = second / duration * steps
    i = min(steps - 1, int(x))
    return int(series[i] + (series[i + 1] - series[i]) * (x - i))


def curve(final, duration, steps, bend, start=0.0):
    """A running total from `start` to `start + final` at equal steps over the match."""
    return [int(start + final * (i / steps) ** bend) for i in range(steps + 1)]


def simulate(match_id, role, start, hero=None, won=None, radiant=None, duration=None, coached=None):
    hero_id, hero_name = hero or rng.choice(HEROES[role])
    # The player gets better over the fortnight, and faster once the coach is with them: their
    # games win more often and go further above the bracket the more coached games lie behind them.
    grown = progress(start)
    won = rng.random() < 0.4 + 0.22 * grown if won is None else won
    radiant = rng.random() < 0.5 if radiant is None else radiant
    duration = duration or rng.choice([rng.randint(25 * 60, 29 * 60 + 50), rng.randint(31 * 60, 52 * 60), rng.randint(31 * 60, 45 * 60)])
    minutes = duration / 60
    mins = phase_minutes(duration)
    reached = [m > 0 for m in mins]
    b = BRACKET_FIGURES[role]
    core = role in CORES
    form = (0.08 if won else -0.06) + rng.uniform(-0.1, 0.1) + 0.08 * (grown - 0.5)     # how far above the bracket this game went

    gpm = int(b["gpm"] * (1 + form) * rng.uniform(0.95, 1.05))
    xpm = int(b["xpm"] * (1 + form) * rng.uniform(0.95, 1.05))
    bench_gpm = int(b["gpm"] * rng.uniform(0.97, 1.03))
    bench_xpm = int(b["xpm"] * rng.uniform(0.97, 1.03))
    scale = minutes / 38
    k = max(0, int(round(b["k"] * scale * (1 + 2 * form) * rng.uniform(0.6, 1.4))))
    d = max(0, int(round(b["d"] * scale * (1 - 2 * form) * rng.uniform(0.6, 1.4))))
    a = max(1, int(round(b["a"] * scale * (1 + form) * rng.uniform(0.7, 1.3))))

    # The two teams' kills: the player's share of their own team's kills and deaths.
    kp = rng.uniform(0.5, 0.8) if core else rng.uniform(0.55, 0.85)
    own = max(k + a + 1, int(math.ceil((k + a) / kp)))
    if won:
        other = max(d, 3, own - rng.randint(4, 14))
        if other >= own:
            own = other + rng.randint(2, 6)
    else:
        other = max(d, own + rng.randint(4, 14))

    # Where the kills, deaths and assists fell: fights grow later in the match.
    weights = [mins[0] * 0.6, mins[1] * 1.0, mins[2] * 1.3]
    ks, ds, as_ = split(k, weights), split(d, [w * (1.0 if won else 1.2 ** i) for i, w in enumerate(weights)]), split(a, weights)
    team_ks = [ks[i] + as_[i] + n for i, n in enumerate(split(own - k - a, weights))]
    enemy_ks = [ds[i] + n for i, n in enumerate(split(other - d, weights))]
    death_times = []
    for i, (lo, hi) in enumerate(PHASE_BOUNDS):
        death_times.append(times_in(ds[i], lo, min(hi, duration)))

    # The laning stage against the lane opponent.
    edge = rng.gauss(0.15 if won else -0.05, 0.45)
    nw_diff10 = int(edge * 900)
    lane = "won" if nw_diff10 > 300 else "lost" if nw_diff10 < -300 else "drawn"
    lh_rates = [r * (1 + form) * rng.uniform(0.9, 1.1) for r in b["lh"]]
    lh = [int(lh_rates[i] * mins[i]) for i in range(3)]
    bench_lh = [int(b["lh"][i] * mins[i]) for i in range(3)]
    dn10 = max(0, int(b["dn10"] * (1 + 2 * edge / 3) * rng.uniform(0.7, 1.3)))
    denies = [dn10, int(dn10 * rng.uniform(0.2, 0.5) * mins[1] / 20), int(dn10 * 0.1 * mins[2] / 10)]
    dmg_rate = b["dmg"] * (1 + form) * rng.uniform(0.85, 1.15)
    dmg = [int(dmg_rate * mins[i] * (0.6, 1.0, 1.4)[i]) for i in range(3)]
    towers = [rng.randint(0, 500) if core else rng.randint(0, 150), int((rng.randint(2000, 6000) if core else rng.randint(300, 1500)) * mins[1] / 20),
              int((rng.randint(1000, 5000) if core else rng.randint(200, 1200)) * mins[2] / 15)]
    obs = split(int(round(b["obs"] * scale * rng.uniform(0.7, 1.3))), weights)
    sen = split(int(round(b["sen"] * scale * rng.uniform(0.7, 1.3))), weights)
    # Stacks fall before 30:00; a soft support's analysis counts them in the lane only, so that is
    # where they all are.
    camps = split(int(round(b["camps"] * scale * rng.uniform(0.5, 1.5))), [mins[0], mins[1] if role != "soft_support" else 0, 0])
    dewards = split(rng.randint(0, 3) if core else rng.randint(2, 8), weights)
    healing = 0 if role == "carry" else int(rng.uniform(0, 90 if core else 160) * minutes)
    # Healing per phase in proportion to its length; the last phase reached takes the remainder so
    # the phases add up to the match.
    heal = [int(healing * mins[i] / minutes) for i in range(3)]
    heal[max(i for i in range(3) if reached[i])] += healing - sum(heal)
    # Smokes are bought for the early rotations and the mid-game ganks; dust and gems once a match.
    smokes = split(rng.randint(0, 3) if core else rng.randint(1, 5), [mins[0], mins[1], 0])
    dust = rng.randint(0, 3)
    gem = rng.randint(0, 1) if role != "carry" else 0
    # Runes of each phase (none after 30:00, where the views show no rune count), and the match's
    # rune totals are theirs.
    phase_runes = [runes(0, min(600, duration)), runes(600, min(1800, duration)), runes(0, 0)]
    # Each phase's kills of both teams: the player's kills and assists of a phase are among their
    # team's kills of it, their deaths among the enemy's.

    # The economy over the match: total gold earned with the 600 starting gold, net worth below it.
    steps = max(6, int(round(minutes / 2)))
    earned = gpm * duration / 60
    gold = curve(earned, duration, steps, 1.15, 600)
    # The share of the gold kept in items and the purse falls slowly as consumables and buybacks add up.
    kept = [0.92 - 0.08 * i / steps + rng.uniform(-0.01, 0.01) for i in range(steps + 1)]
    net = [min(gold[i], int(600 + (gold[i] - 600) * kept[i])) for i in range(steps + 1)]
    for i in range(1, steps + 1):
        net[i] = min(gold[i], max(net[i], net[i - 1]))
    xp = curve(xpm * duration / 60, duration, steps, 1.05)
    bench_gold = curve(bench_gpm * duration / 60, duration, steps, 1.15, 600)
    bench_net = [int(600 + (g - 600) * 0.86) for g in bench_gold]
    bench_xp = curve(bench_xpm * duration / 60, duration, steps, 1.05)

    at = lambda series, second: series_at(series, duration, second)

    net_worth = net[-1]
    # Phase scores follow the phase: the lane edge, the fights of the mid game, the result late.
    s = [5.6 + 3.0 * edge - 0.6 * ds[0] + rng.uniform(-0.6, 0.6),
         5.4 + 8 * form + 0.25 * (ks[1] + as_[1] - 2 * ds[1]) / max(1, mins[1] / 10) + rng.uniform(-0.6, 0.6),
         (6.6 if won else 4.2) - 0.4 * ds[2] + rng.uniform(-0.8, 0.8)]
    phase_scores = [r2(min(9.6, max(1.2, x))) if reached[i] else 0.0 for i, x in enumerate(s)]
    impact = [int(min(95, max(20, phase_scores[i] * 10 + rng.uniform(-8, 8)))) if reached[i] and i > 0 else 0 for i in range(3)]
    teamfight = r2(min(0.95, (k + a) / own + rng.uniform(-0.08, 0.05)))

    bench = {
        "net_worth": bench_net[-1], "xpm": bench_xpm, "last_hits": sum(bench_lh), "denies": int(b["dn10"] * 1.6),
        "kills": r2(b["k"] * scale), "deaths": r2(b["d"] * scale), "assists": r2(b["a"] * scale),
        "kill_participation": 0.62 if core else 0.66, "death_participation": 0.18 if core else 0.24,
        "observer_wards_placed": r2(b["obs"] * scale), "sentry_wards_placed": r2(b["sen"] * scale),
        "hero_damage": int(b["dmg"] * minutes * 1.05), "last_hits_at_10": bench_lh[0], "denies_at_10": b["dn10"],
        "total_camps_stacked": r2(b["camps"] * scale), "gpm": bench_gpm, "building_damage": int((4600 if core else 1100) * scale),
        "net_worth_at_10": at(bench_net, 600),
    }
    items = []
    t = rng.randint(240, 420)
    for key in ITEM_PATHS[role]:
        if t > duration - 45:
            break
        items.append((key, t))
        t += rng.randint(260, 520) + (120 if items and len(items) > 2 else 0)

    phase_kp = [r2((ks[i] + as_[i]) / team_ks[i]) if team_ks[i] else 0.0 for i in range(3)]
    m = {
        "match_id": match_id, "role": role, "hero_id": hero_id, "hero": hero_name, "won": won, "radiant": radiant,
        "start": start, "duration": duration, "minutes": mins, "reached": reached,
        "k": k, "d": d, "a": a, "ks": ks, "ds": ds, "as": as_, "death_times": death_times,
        "own_kills": own, "other_kills": other, "kp": r2((k + a) / own), "dp": r2(d / other) if other else 0.0,
        "gpm": gpm, "xpm": xpm, "bench_gpm": bench_gpm, "bench_xpm": bench_xpm,
        "edge": edge, "lane": lane, "nw_diff10": nw_diff10, "lh": lh, "bench_lh": bench_lh, "denies": denies,
        "dmg": dmg, "towers": towers, "obs": obs, "sen": sen, "camps": camps, "dewards": dewards, "healing": healing,
        "heal": heal, "smokes": smokes, "dust": dust, "gem": gem, "runes": phase_runes, "team_ks": team_ks, "enemy_ks": enemy_ks,
        "phase_kp": phase_kp, "teamfight": [r2(min(1.0, x + rng.uniform(0, 0.06))) if reached[i] else 0.0 for i, x in enumerate(phase_kp)],
        "gold": gold, "net": net, "xp": xp, "bench_gold": bench_gold, "bench_net": bench_net, "bench_xp": bench_xp,
        "nw10": at(net, 600), "nw30": at(net, min(1800, duration)), "xp10": at(xp, 600),
        "net_worth": net_worth, "phase_scores": phase_scores, "bench": bench, "items": items, "impact": impact, "tf": teamfight,
        "status": "completed", "coached": (start >= COACH_FROM and rng.random() < 0.9) if coached is None else coached,
    }
    # A phase's score agrees with its review: nothing to fix is never a failing phase, and only
    # damage dealt is not enough to keep doing what the phase did.
    for i in range(3):
        if reached[i]:
            good, fix = verdicts(m, i)
            if not fix:
                phase_scores[i] = max(phase_scores[i], 5.2)
            if all(stat == "Hero damage" for stat, _, _ in good):
                phase_scores[i] = min(phase_scores[i], 6.8)
    m["score"] = r2(sum(phase_scores[i] * mins[i] for i in range(3)) / minutes)
    return m


def figures(m):
    """The per-game figures that role sheets, goals and notes judge, with the bracket's for the same game."""
    b = m["bench"]
    v = {"net_worth": m["net_worth"], "xpm": m["xpm"], "last_hits": sum(m["lh"]), "denies": sum(m["denies"]), "kills": m["k"],
         "deaths": m["d"], "assists": m["a"], "kill_participation": m["kp"], "death_participation": m["dp"],
         "observer_wards_placed": sum(m["obs"]), "sentry_wards_placed": sum(m["sen"]), "hero_damage": sum(m["dmg"]),
         "last_hits_at_10": m["lh"][0], "denies_at_10": m["denies"][0], "total_camps_stacked": sum(m["camps"]),
         "gpm_efficiency": r2(m["gpm"] / m["bench_gpm"]), "building_damage": sum(m["towers"]), "net_worth_at_10": m["nw10"],
         "net_worth_difference_at_10": m["nw_diff10"], "kda": r2((m["k"] + m["a"]) / max(1, m["d"]))}
    bv = dict(b, gpm_efficiency=1.0, net_worth_difference_at_10=0, kda=r2((b["kills"] + b["assists"]) / max(1, b["deaths"])))
    return v, bv


LOWER_IS_BETTER = {"deaths", "death_participation"}


def ratio(key, value, bench):
    if key == "net_worth_difference_at_10":
        return 1 + value / 1500
    if key in LOWER_IS_BETTER:
        return (bench + 0.5) / (value + 0.5)
    return (value + 0.01) / (bench + 0.01)


# ---- one analysis --------------------------------------------------------------------------------

TEMPLATES = {role: load("pga/analysis_%s.json" % role) for role in ROLES}
PHASE_KEYS = ["0-10_min", "10-30_min", "30+_min"]
AI_KEYS = ["0_10_min", "10_30_min", "30_plus_min"]
SUFFIX = ["0_10", "10_30", "30_plus"]
TITLES = ["Laning", "Mid game", "Late game"]


def buyback(m, i):
    logs = []
    for t in m["death_times"][i]:
        had = m["role"] in CORES and t > 1200 or t > 2100
        used = had and m["role"] in ("carry", "mid") and t > 2400 and rng.random() < 0.4
        back = mmss(min(m["duration"], t + rng.randint(5, 25))) if used else None
        logs.append({"death_time": t, "had_buyback": had, "used_buyback": used, "buyback_time": back})
    return {"total_deaths": len(logs), "buyback_status": {"had_buyback": sum(1 for x in logs if x["had_buyback"]),
                                                          "used_buyback": sum(1 for x in logs if x["used_buyback"])},
            "death_logs": logs}


def team_damage(m, i):
    """The team's and the enemy's hero damage in a phase, the player's part of it included."""
    share = rng.uniform(0.18, 0.32) if m["role"] in CORES else rng.uniform(0.08, 0.16)
    team = int(m["dmg"][i] / share)
    return team, int(team * (rng.uniform(1.05, 1.3) if not m["won"] else rng.uniform(0.7, 0.95)))


def velocity(m, lo, hi):
    """Gold and net worth at three moments of a stretch, the player's and the enemy carry's."""
    at = lambda series, t: series_at(series, m["duration"], t)
    moments = [lo + (hi - lo) * j // 2 for j in range(3)]
    behind = 0.92 if m["won"] else 1.08
    hero = {"gold": [at(m["gold"], t) for t in moments], "networth": [at(m["net"], t) for t in moments]}
    return {"hero": hero, "opponent": {"gold": [int(x * behind) for x in hero["gold"]], "networth": [int(x * behind) for x in hero["networth"]]}}


def aegis(m, i, team, enemy):
    """What each team did with the Aegis in a phase: hero damage, and damage to buildings and towers."""
    tower = m["towers"][i]
    own_towers = int(tower / rng.uniform(0.25, 0.45))
    other_towers = int(own_towers * (rng.uniform(0.3, 0.7) if m["won"] else rng.uniform(1.2, 1.8)))
    side = lambda dmg, towers: {"total_hero_damage": dmg, "total_building_damage": int(towers * 1.3), "total_tower_damage": towers}
    return {"team_stats": side(team, own_towers), "opponent_stats": side(enemy, other_towers), "team_got_aegis": bool(m["won"] or rng.random() < 0.3)}


def in_fights(deaths):
    fights = rng.randint(0, deaths)
    return {"deaths_in_teamfights": fights, "deaths_not_in_teamfights": deaths - fights}


def runes(lo, hi):
    """The runes the player took between second lo and hi: bounties and power runes through the
    stretch, water runes in the first minutes, a wisdom rune at most at each of its 7-minute spawns."""
    minutes = max(0, hi - lo) / 60
    if minutes <= 0:
        return {"total_power_runes": 0, "total_bounty_runes": 0, "total_water_runes": 0, "total_wisdom_runes": 0, "rune_breakdown": {}}
    power = rng.randint(0, max(1, int(minutes / 4)))
    kinds = split(power, [1, 1, 1, 1])
    wisdom_spawns = sum(1 for t in range(420, hi + 1, 420) if t > lo)
    return {"total_power_runes": power, "total_bounty_runes": rng.randint(0, max(1, int(minutes / 5))),
            "total_water_runes": rng.randint(0, 2) if lo < 240 else 0, "total_wisdom_runes": rng.randint(0, wisdom_spawns),
            "rune_breakdown": {k: n for k, n in zip(["haste", "double_damage", "invisibility", "regeneration"], kinds) if n}}


def wisdom_times(m, i):
    """The game seconds of the wisdom runes the player took in phase i (spawns every seven minutes)."""
    lo, hi = PHASE_BOUNDS[i][0], min(PHASE_BOUNDS[i][1], m["duration"])
    spawns = [t for t in range(420, hi + 1, 420) if t > lo]
    return spawns[:m["runes"][i]["total_wisdom_runes"]]


def level_at(m, second):
    levels = m["levels"]
    gained = max(lv for lv, t in levels.items() if t <= second)
    return gained


def phase_stats(m, i):
    """The phase object the analysis holds for phase i, in the shape of the player's role."""
    role = m["role"]
    if not m["reached"][i]:
        return {"Empty": "Match ended before this phase"}
    k, d, a = m["ks"][i], m["ds"][i], m["as"][i]
    lh, dmg, tower = m["lh"][i], m["dmg"][i], m["towers"][i]
    phase_kp = m["phase_kp"][i]
    teamfight = m["teamfight"][i]
    p = {"lane_result": m["lane"]}
    sfx = SUFFIX[i]
    if role == "hard_support":
        p.update({"KDA_info": {"kills": k, "deaths": d, "assists": a},
                  "wards_information": {"obs_planted": m["obs"][i], "sen_planted": m["sen"][i], "dewarded": m["dewards"][i]},
                  "camps_stacked": m["camps"][i],
                  "damage_and_healing": {"hero_damage": dmg, "hero_healing": m["heal"][i]},
                  "last_hits_" + sfx: lh})
        if i > 0:
            p["teamfight_participation"] = teamfight
        shrines = wisdom_times(m, i)
        if shrines:
            p["shrine_of_wisdom_time"] = shrines
        if i == 2:
            p["buyback_readiness"] = buyback(m, i)
        return p
    if i == 0:
        if role == "carry":
            p.update({"kills_0_10": k, "deaths_10": d, "assists_0_10": a, "lh_10": lh, "denies_10": m["denies"][0],
                      "networth_10": m["nw10"], "networth_diff": m["nw_diff10"], "gold_diff": int(m["nw_diff10"] * 0.8),
                      "gpm_diff": r2(m["nw_diff10"] / 10), "hero_damage_0_10": dmg, "tower_damage_0_10": tower, "hero_damage_dealt": dmg,
                      "farming_velocity": {"hero": {"gold": [m["gold"][0], m["gold"][1], m["gold"][2]], "networth": [m["net"][0], m["net"][1], m["net"][2]]},
                                           "opponent": {"gold": [g - int(m["nw_diff10"] * j / 2) for j, g in enumerate(m["gold"][:3])],
                                                        "networth": [n - int(m["nw_diff10"] * j / 2) for j, n in enumerate(m["net"][:3])]}},
                      "death_situation": in_fights(d), "objective_focus": {"kills": k, "tower_damaged": tower, "roshan_killed": 0}})
        else:
            p.update({"kills_at_10": k, "deaths_at_10": d, "hero_damage_0_10": dmg})
            if role == "soft_support":
                p.update({"assists_at_10": a, "last_hits_0_10": lh, "obs_placed_0_10": m["obs"][0], "sen_placed_0_10": m["sen"][0],
                          "dewarded_0_10": m["dewards"][0], "smoke_used_0_10": m["smokes"][0], "camps_stacked_0_10": m["camps"][0]})
                wisdom = wisdom_times(m, 0)
                if wisdom:
                    p["wisdom_runes_secured"] = {"count": len(wisdom), "times": wisdom}
            else:
                level = level_at(m, 600)
                p.update({"assists_0_10": a, "last_hits_at_10": lh, "denies_at_10": m["denies"][0], "networth_0_10": m["nw10"],
                          "tower_damage_0_10": tower, "kill_participation": phase_kp,
                          "level_at_10": {"level_gained": level, "current_xp": m["xp10"],
                                          "xp_progress_to_next_level": "%d%%" % rng.randint(5, 95)}})
                if role == "mid":
                    p.update({"gold_diff_vs_opponent": int(m["nw_diff10"] * 0.8), "xp_diff_vs_opponent": int(m["nw_diff10"] * 1.1),
                              "gpm_diff_vs_opponent": r2(m["nw_diff10"] / 10), "runes_secured_0_10": m["runes"][0],
                              "objective_damage": {"building_damage": tower}})
                else:
                    # The offlaner's lane opponent is the enemy carry: the lane's net worth lead is
                    # the gap to that carry, so the card's tug and the lane sentence read the same sign.
                    p.update({"enemy_carry_cs_at_10": max(10, int(m["bench_lh"][0] * 1.3 - m["nw_diff10"] / 40)),
                              "enemy_carry_nw_at_10": m["nw10"] - m["nw_diff10"]})
        return p
    p.update({"kills_" + sfx: k, "deaths_" + sfx: d, "assists_" + sfx: a, "last_hits_" + sfx: lh})
    nw = m["nw30"] if i == 1 else m["net_worth"]
    if role in CORES:
        p["networth_" + sfx] = nw
    if role == "carry":
        team, enemy = team_damage(m, i)
        p.update({"teamfight_impact": m["impact"][i], "hero_damage_dealt": dmg,
                  "death_situation": in_fights(d), "buyback_readiness": buyback(m, i),
                  "objective_focus": {"kills": k, "tower_damaged": tower, "roshan_killed": 1 if i == 1 and m["won"] else rng.randint(0, 1)},
                  "post_aegis_objective": aegis(m, i, team, enemy)})
        if i == 1:
            p.update({"hero_damage_10_30": dmg, "building_damage_10_30": tower, "gpm_diff": r2(m["gpm"] - m["bench_gpm"]),
                      "team_kills_participation": phase_kp, "farming_velocity": velocity(m, 600, min(1800, m["duration"]))})
        else:
            p["tower_damage_30_plus"] = tower
        return p
    p["buyback_readiness"] = buyback(m, i)
    if role == "mid":
        p.update({"hero_damage_10_30" if i == 1 else "total_hero_damage_30_plus": dmg, "tower_damage_" + sfx: tower,
                  "teamfight_participation": teamfight, "kill_participation": phase_kp})
        if i == 1:
            p.update({"runes_secured_10_30": m["runes"][1], "gpm_diff_vs_opponent": r2(m["gpm"] - m["bench_gpm"]), "teamfight_damage": int(dmg * rng.uniform(0.6, 0.8)),
                      "objective_damage": {"building_damage": tower, "roshan_participation": rng.randint(0, 1)}})
    elif role == "offlane":
        stun = r2(rng.uniform(0.5, 1.2) * m["minutes"][i])
        slow = r2(rng.uniform(0.6, 1.6) * m["minutes"][i])
        p.update({"hero_damage_10_30" if i == 1 else "hero_damage_30_plus": dmg, "tower_damage_" + sfx: tower, "kill_participation": phase_kp,
                  "teamfight_participation": teamfight,
                  "cc_duration_dealt": {"stun": stun, "slow": slow, "total": r2(stun + slow)},
                  "damage_taken_" + sfx: int(dmg * rng.uniform(1.1, 1.6))})
        if i == 1:
            p["networth_10_30"] = nw
    else:
        p.update({"obs_placed_" + sfx: m["obs"][i], "sen_placed_" + sfx: m["sen"][i], "dewarded_" + sfx: m["dewards"][i],
                  "kill_participation": phase_kp, "teamfight_participation": teamfight})
        # The save items bought by the end of the phase; none bought, none used.
        saves = [key for key, t in m["items"] if key in ("force_staff", "glimmer_cape") and t <= min(PHASE_BOUNDS[i][1], m["duration"])]
        p["save_items_on_allies"] = {"items_purchased": ["item_" + key for key in saves],
                                     "items_used_on_allies_count": rng.randint(1, 3) * i if saves else 0, "usage_details": {}}
        wisdom = wisdom_times(m, i)
        if wisdom:
            p["wisdom_runes_secured"] = {"count": len(wisdom), "times": wisdom}
        if i == 1:
            p["smoke_used_10_30"] = m["smokes"][1]
    return p


def signed(x):
    return ("+" if x > 0 else "") + thousands(x)


def verdicts(m, i):
    """What went well and what to fix in phase i, each (stat, figure, sentence) from that phase's own
    figures. A stat lands on one side only, and whatever the analysis screen would raise as a
    concern on its own (a net worth deficit, deaths, a gold deficit, low fight presence) is here as
    a thing to fix, so the concern it shows always has its sentence."""
    role, b = m["role"], m["bench"]
    k, d, a = m["ks"][i], m["ds"][i], m["as"][i]
    good, fix = [], []
    plural = lambda n, word: "%d %s%s" % (n, word, "" if n == 1 else "s")
    if i == 0:
        if role in CORES:
            lh, blh = m["lh"][0], b["last_hits_at_10"]
            if lh >= blh:
                good.append(("Last hits", str(lh), "Reached %d last hits by 10:00 against the bracket's %d" % (lh, blh)))
            else:
                fix.append(("Last hits", str(lh), "Took only %d last hits by 10:00 against the bracket's %d" % (lh, blh)))
        else:
            obs = m["obs"][0]
            (good if obs >= 2 else fix).append(("Observer wards", str(obs), "Placed %s before 10:00" % plural(obs, "observer ward")))
        if d == 0:
            good.append(("Deaths", "0", "Did not die in the lane"))
        else:
            fix.append(("Deaths", str(d), "Died %s before 10:00" % plural(d, "time").replace("1 time", "once")))
        if m["nw_diff10"] > 300:
            good.append(("Net worth lead", signed(m["nw_diff10"]), "Came out of the lane %s net worth ahead" % thousands(m["nw_diff10"])))
        elif m["nw_diff10"] < 0:
            fix.append(("Net worth lead", signed(m["nw_diff10"]), "Fell %s net worth behind in the lane" % thousands(-m["nw_diff10"])))
    elif i == 1:
        joined = k + a
        if joined >= 0.55 * m["own_kills"] * m["minutes"][1] / (sum(m["minutes"]) or 1) + 1:
            good.append(("Kills joined", str(joined), "Joined %d kills between 10:00 and 30:00" % joined))
        else:
            fix.append(("Kills joined", str(joined), "Joined only %d kills between 10:00 and 30:00" % joined))
        if m["towers"][1] >= (2500 if role in CORES else 700):
            good.append(("Building damage", thousands(m["towers"][1]), "Dealt %s damage to buildings" % thousands(m["towers"][1])))
        elif role in CORES:
            fix.append(("Building damage", thousands(m["towers"][1]), "Hit buildings for only %s damage" % thousands(m["towers"][1])))
        if d >= 2:
            fix.append(("Deaths", str(d), "Died %d times in the mid game" % d))
        if role in ("carry", "mid") and m["gpm"] < m["bench_gpm"]:
            fix.append(("GPM", str(m["gpm"]), "Earned %d gold a minute against the bracket's %d" % (m["gpm"], m["bench_gpm"])))
        if 0 < m["tf"] < 0.5:
            fix.append(("Teamfight participation", "%d%%" % round(100 * m["tf"]),
                        "Joined only %d %% of the team fights" % round(100 * m["tf"])))
    else:
        if d == 0:
            good.append(("Deaths", "0", "Stayed alive through the late fights"))
        else:
            fix.append(("Deaths", str(d), "Died %s after 30:00" % plural(d, "time").replace("1 time", "once")))
        if m["won"]:
            good.append(("Net worth", thousands(m["net_worth"]), "Pushed the lead into the enemy base with %s net worth" % thousands(m["net_worth"])))
        else:
            fix.append(("Result", "Lost", "Lost the deciding fights after 30:00"))
        if role == "carry" and m["impact"][2] < 50:
            fix.append(("Teamfight impact", str(m["impact"][2]), "Made a teamfight impact of only %d in the late fights" % m["impact"][2]))
    if not good:
        # Something the player did in every phase: the damage they dealt, which no sentence
        # calls a fault, so the strength the card shows always has its line.
        good.append(("Hero damage", thousands(m["dmg"][i]), "Dealt %s damage to heroes" % thousands(m["dmg"][i])))
    return good, fix


def phase_take(m, i):
    """The review of phase i, its sentences chosen from the phase's own figures: the key stat is the
    first thing that went well, the concern the first thing to fix."""
    k, d, a = m["ks"][i], m["ds"][i], m["as"][i]
    good, fix = verdicts(m, i)
    if i == 0:
        lane_words = {"won": "a won lane", "drawn": "an even lane", "lost": "a lost lane"}[m["lane"]]
        why = "%s with %d last hits and %d death%s by 10:00." % (lane_words[0].upper() + lane_words[1:], m["lh"][0], d, "" if d == 1 else "s")
    elif i == 1:
        why = "%d kill%s, %d assist%s and %d death%s in the mid game, at %d gold a minute." % (
            k, "" if k == 1 else "s", a, "" if a == 1 else "s", d, "" if d == 1 else "s", m["gpm"])
    else:
        why = "%d kill%s and %d death%s after 30:00; the match ended at %s." % (k, "" if k == 1 else "s", d, "" if d == 1 else "s", mmss(m["duration"]))
    take = {"score": m["phase_scores"][i], "score_justification": why, "score_logic": SCORE_LOGIC[AI_KEYS[i]],
            "did_well": [t for _, _, t in good], "areas_for_improvement": [t for _, _, t in fix]}
    stat, value, text = good[0]
    take["key_stat"] = {"name": stat, "value": value, "interpretation": text}
    if fix:
        stat, value, text = fix[0]
        concern = {"name": stat, "value": value, "note": text + "."}
        if stat == "Deaths":
            times = m["death_times"][i]
            concern["note"] = "At %s." % mmss(times[0]) if d == 1 else "Between %s and %s." % (mmss(times[0]), mmss(times[-1]))
        take["concern"] = concern
    return take


SCORE_LOGIC = {
    "0_10_min": "Laning: last hits, denies and deaths by minute 10 against your lane opponent.",
    "10_30_min": "Mid game: fights joined, farm kept up and objectives taken between minutes 10 and 30.",
    "30_plus_min": "Late game: deaths, buyback gold and damage in the fights that decided the match.",
}

WIN_LINES = {
    "carry": "A won game: your %s turned %d gold a minute into %s.",
    "mid": "A won game: your %s set the tempo from the mid lane.",
    "offlane": "A won game: your %s started the fights that mattered.",
    "soft_support": "A won game: your %s made plays across the map.",
    "hard_support": "A won game: your %s kept the cores alive.",
}
LOSS_LINES = {
    "carry": "A lost game: your %s's farm of %d gold a minute came too late.",
    "mid": "A lost game: your %s could not turn the lane into map control.",
    "offlane": "A lost game: your %s's fights did not turn the map.",
    "soft_support": "A lost game: your %s's rotations found too few kills.",
    "hard_support": "A lost game: your %s could not keep the cores alive.",
}
# A soft support who was in more of the team's kills than the bracket lost the game elsewhere.
SOFT_SUPPORT_IN_THE_KILLS = "A lost game: your %s was in the kills, but the enemy won the fights that decided it."


def story(m):
    line = (WIN_LINES if m["won"] else LOSS_LINES)[m["role"]]
    if m["role"] == "soft_support" and not m["won"] and m["kp"] >= m["bench"]["kill_participation"]:
        line = SOFT_SUPPORT_IN_THE_KILLS
    if m["role"] == "carry" and m["won"]:
        head = line % (m["hero"], m["gpm"], "the late game" if m["reached"][2] else "a win before the late game")
    else:
        head = line % ((m["hero"], m["gpm"]) if "%d" in line else (m["hero"],))
    lane = {"won": "You won your lane by %s net worth" % thousands(m["nw_diff10"]),
            "drawn": "Your lane stayed even",
            "lost": "You lost your lane by %s net worth" % thousands(-m["nw_diff10"])}[m["lane"]]
    own, other = m["own_kills"], m["other_kills"]
    end = ("your team took the game %d to %d" % (own, other)) if m["won"] else ("the game went to the enemy %d to %d" % (other, own))
    text = "%s, you were in %d of your team's %d kills, and %s." % (lane, m["k"] + m["a"], own, end)
    return head, text


def analysis(m):
    doc = copy.deepcopy(TEMPLATES[m["role"]])
    role, won = m["role"], m["won"]
    duration = m["duration"]
    minutes = duration / 60
    radiant_win = won == m["radiant"]
    b = m["bench"]
    # Levels come quickly at first and slowly late; the last one well inside the match.
    levels = min(25, 8 + int(minutes) // 3)
    m["levels"] = {lv: int(duration * 0.92 * ((lv - 1) / (levels - 1)) ** 1.7) for lv in range(1, levels + 1)}

    doc["status"] = "completed"
    doc["failure_display"] = ""
    doc["failure_reason"] = ""
    g = doc["general_match_info"]
    team_score = r2(min(9.5, max(1.5, m["score"] + rng.uniform(-1, 1))))
    enemy_score = r2(min(9.5, max(1.5, team_score + (-1 if won else 1) * rng.uniform(0.5, 2))))
    g.update({"benchmark_interval": "Legend-Ancient", "comparison_rank": 5, "match_id": m["match_id"],
              "duration_display": mmss(duration), "duration_seconds": duration,
              "radiant_score": m["own_kills"] if m["radiant"] else m["other_kills"],
              "dire_score": m["other_kills"] if m["radiant"] else m["own_kills"],
              "radiant_win": "1" if radiant_win else "0", "game_mode": "All Pick", "lobby_type": "Ranked",
              "combined_score": r2(m["score"] * 10),
              "team_wise_score": {"Radiant": team_score if m["radiant"] else enemy_score, "Dire": enemy_score if m["radiant"] else team_score}})

    doc["graph_info"]["raw"] = {"gold": m["gold"], "net_worth": m["net"], "xp": m["xp"]}
    doc["graph_info"]["benchmarks"] = {"gold": m["bench_gold"], "net_worth": m["bench_net"], "xp": m["bench_xp"]}

    h = doc["hero_specific_info"]
    for key in [k for k in h if k.startswith(("bps_score", "das_score"))]:
        h[key] = 0.0
    hero_damage, tower_damage = sum(m["dmg"]), sum(m["towers"])
    h.update({
        "GPM": m["gpm"], "XPM": m["xpm"], "KDA": r2((m["k"] + m["a"]) / max(1, m["d"])),
        "GPM_efficiency": r2(m["gpm"] / m["bench_gpm"]), "XPM_efficiency": r2(m["xpm"] / m["bench_xpm"]),
        "actual_position": POSITION[role], "position": POSITION[role], "comparison_rank": 5,
        "damage_output_efficiency_score": r2(min(5, max(0.5, 2.5 * hero_damage / b["hero_damage"]))),
        "objective_score": r2(min(5, max(0.5, 2.5 * (tower_damage + 1) / (b["building_damage"] + 1)))),
        "death_participation": m["dp"], "kill_participation": m["kp"],
        "teamfight_participation": m["tf"],
        "deaths_at_10": m["ds"][0], "kills_at_10": m["ks"][0], "assists_at_10": m["as"][0],
        "denies_at_10": m["denies"][0], "last_hits_at_10": m["lh"][0],
        "dn_efficiency": r2(min(2, (m["denies"][0] + 1) / (b["denies_at_10"] + 1))), "lh_efficiency": r2(min(2, (m["lh"][0] + 1) / (b["last_hits_at_10"] + 1))),
        "gold_efficiency": r2(m["gpm"] / m["bench_gpm"]), "xp_efficiency": r2(m["xpm"] / m["bench_xpm"]),
        "game_score_contribution": r2(rng.uniform(0.15, 0.3)), "team_score_contribution": r2(rng.uniform(0.15, 0.3)),
        "gold_difference_at_10": int(m["nw_diff10"] * 0.8), "net_worth_difference_at_10": m["nw_diff10"],
        "hero": m["hero"], "hero_id": m["hero_id"], "match_id": m["match_id"], "facet_id": 1, "facet_name": "",
        "hero_damage": hero_damage, "hero_healing": m["healing"], "tower_damage": tower_damage, "lane_result": m["lane"],
        "vexarin_score": m["score"], "vexarin_score_0_10": m["phase_scores"][0], "vexarin_score_10_30": m["phase_scores"][1],
        "vexarin_score_30_plus": m["phase_scores"][2], "net_worth": m["net_worth"],
        "player_kills": m["k"], "player_deaths": m["d"], "player_assists": m["a"], "player_team": "Radiant" if m["radiant"] else "Dire",
        "result": "Won" if won else "Lost", "start_time": m["start"], "end_time": m["start"] + duration + 180,
        "steam_id": STEAM_ID, "total_lh": sum(m["lh"]), "total_dh": sum(m["denies"]), "total_xp": m["xp"][-1],
        "total_obs_placed": sum(m["obs"]), "total_sen_placed": sum(m["sen"]), "total_camps_stacked": sum(m["camps"]),
        "watchers_captured": rng.randint(0, 3),
    })
    for i, sfx in enumerate(SUFFIX):
        for key in ("bps_score_", "das_score_"):
            h[key + sfx] = r2(min(9.5, max(1, m["phase_scores"][i] + rng.uniform(-1, 1)))) if m["reached"][i] else 0.0
    h["bps_score"] = r2(sum(h["bps_score_" + s] * m["minutes"][i] for i, s in enumerate(SUFFIX)) / minutes)
    h["das_score"] = r2(sum(h["das_score_" + s] * m["minutes"][i] for i, s in enumerate(SUFFIX)) / minutes)

    doc["level_progress"] = {"metadata": {"_description": "Game second at which each level was reached."}}
    for lv, t in m["levels"].items():
        doc["level_progress"][str(lv)] = t
    timing = {"metadata": doc["key_items_timing"].get("metadata", {}), "_source": "replay"}
    for key, t in m["items"]:
        timing[key] = {"id": ITEM_IDS[key], "img_name": key, "time": t}
        if key.startswith("ward_"):
            timing[key]["count"] = sum(m["sen"])
    doc["key_items_timing"] = timing
    doc["detection_vision"] = {"dust_purchased": m["dust"], "gem_purchased": m["gem"],
                               "obs_dewarded": sum(m["dewards"]), "smoke_usage": sum(m["smokes"]),
                               "total_obs_placed": sum(m["obs"]), "total_sen_placed": sum(m["sen"])}

    doc["phase_wise_stats"] = {key: phase_stats(m, i) for i, key in enumerate(PHASE_KEYS)}
    meta = TEMPLATES[role]["phase_wise_stats"].get("0-10_min", {}).get("metadata")
    if meta and m["reached"][0]:
        doc["phase_wise_stats"]["0-10_min"]["metadata"] = meta

    team_damage_total = int(hero_damage / (rng.uniform(0.2, 0.3) if role in CORES else rng.uniform(0.08, 0.15)))
    um = doc["universal_metrics"]
    um["combat_effectiveness"] = {"kda": h["KDA"], "damage_share": r2(hero_damage / team_damage_total)}
    um["economic_efficiency"] = {"gpm_efficiency": h["GPM_efficiency"], "xpm_efficiency": h["XPM_efficiency"]}
    um["strategic_decision_making"] = r2(min(0.95, max(0.2, m["score"] / 10)))

    rw = doc["role_wise_metrics"]
    # The fixture's placeholder line would be read as the scorecard's subtitle; without one the
    # screen says what the role section holds in its own words.
    rw.get("metadata", {}).pop("_description", None)
    for key in [k for k in rw if k.endswith("_score") and isinstance(rw[k], (int, float))]:
        del rw[key]
    half = lambda x: r2(min(4.9, max(0.6, x / 2 + rng.uniform(-0.4, 0.4))))
    ps = m["phase_scores"]
    if role in CORES:
        rw.update({"scaling_and_farming_efficiency_score": half(5 + 10 * (m["gpm"] / m["bench_gpm"] - 1)),
                   "relative_core_impact_score": half(m["score"]), "resilience_score": half(8 - m["d"] / max(1, minutes / 10)),
                   "early_game_impact_score": half(ps[0])})
    elif role == "soft_support":
        rw.update({"gank_participation": m["kp"], "tempo_setting_score": r2(min(0.95, max(0.1, ps[1] / 10))),
                   "resilience_score": half(8 - m["d"] / max(1, minutes / 10))})
    else:
        rw["combat_score"] = r2(min(95, max(20, m["score"] * 10 + rng.uniform(-5, 5))))
    for key, value in list(rw.items()):
        if isinstance(value, (int, float)) and not isinstance(value, bool) and "participation" in key:
            rw[key] = m["kp"]
    if "survival_score" in rw:
        # Deaths every ten minutes, the player's against the bracket's: fewer is better.
        rw["survival_score"] = {"raw": r2(m["d"] / (minutes / 10)), "benchmark": r2(b["deaths"] / (minutes / 10))}
    if "watchers_captured" in rw:
        rw["watchers_captured"] = h["watchers_captured"]
    if "rune_control" in rw:
        rw["rune_control"] = {key: sum(r[key] for r in m["runes"]) for key in ("total_bounty_runes", "total_power_runes", "total_water_runes")}
    # The role's own blocks repeat the match's figures: one count of wards, dewards, stacks, smokes,
    # kills and healing whichever block shows it.
    if "vision" in rw:
        rw["vision"] = {"dust_purchased": m["dust"], "gem_purchased": m["gem"], "obs_dewarded": sum(m["dewards"]),
                        "obs_placed": sum(m["obs"]), "sen_placed": sum(m["sen"]), "smoke_used": sum(m["smokes"])}
    if "dewarding" in rw:
        mine, allies = sum(m["dewards"]), rng.randint(0, 4)
        rw["dewarding"] = {"total_dewards": mine, "sentry_effectiveness": {"total_observers_revealed": mine + allies + rng.randint(0, 3),
                                                                         "observers_killed": {"my_kills": mine, "ally_kills": allies}}}
    if "camps_stacked" in rw:
        rw["camps_stacked"] = sum(m["camps"])
    if "roaming_impact" in rw:
        rw["roaming_impact"] = {"kills": m["k"], "assists": m["a"], "kill_participation": m["kp"]}
    if "hero_healing_provided" in rw:
        rw["hero_healing_provided"] = {"healing": m["healing"]}

    ss = doc["session_screen"]
    v, bv = figures(m)
    for key in ("kills", "deaths", "assists", "net_worth", "xpm", "last_hits", "denies", "kill_participation", "death_participation",
                "observer_wards_placed", "sentry_wards_placed"):
        ss[key] = {"raw": v[key], "benchmark": bv[key]}

    head, text = story(m)
    doc["summary"]["defining_statement"] = head
    doc["summary"]["text"] = text
    doc["summary"]["key_stats"] = [{"stat": "GPM", "type": "economy", "raw": m["gpm"], "benchmark": m["bench_gpm"],
                                    "delta_percent": r2(100 * (m["gpm"] - m["bench_gpm"]) / m["bench_gpm"])}]

    ai = doc["ai_phase_analysis"]
    for i, key in enumerate(AI_KEYS):
        if m["reached"][i]:
            ai[key] = phase_take(m, i)
        else:
            ai.pop(key, None)
    ai["score_logic"] = ("Your score weighs the three phases by how long each lasted, against %s players of your hero and role."
                         % "Legend and Ancient")
    end = datetime.fromtimestamp(m["start"] + duration + 900, timezone.utc)
    ai["generated_at"] = end.strftime("%Y-%m-%dT%H:%M:%SZ")
    ai["last_attempt_at"] = end.strftime("%Y-%m-%dT%H:%M:%SZ")
    doc["total_hero_healing_done"] = m["healing"]
    return doc


def lane_lessons(m):
    doc = load("lessons/lane_lessons.json")
    doc["match_id"] = m["match_id"]
    doc["steam_id"] = STEAM_ID
    doc["hero_id"] = m["hero_id"]
    doc["modules"]["lane_lessons"]["signed_urls"]["visual_html"] = \
        "http://lessons.vexarin.test/l/%d/visual.html?sig=sandbox" % m["match_id"]
    moments = []
    if m["lh"][0] < m["bench"]["last_hits_at_10"]:
        moments.append({"time": rng.randint(60, 200), "label": "Missed ranged creep", "danger": False})
    for t in m["death_times"][0]:
        moments.append({"time": max(1, t - 8), "label": "Gank from river", "danger": True})
    if m["lane"] == "won" or not moments:
        moments.append({"time": rng.randint(360, 420), "label": "Took the bounty rune", "danger": False})
    moments.sort(key=lambda x: x["time"])
    doc["card"].update({"role": m["role"], "lane_result": m["lane"], "lesson_count": len(moments),
                        "danger_zones": sum(1 for x in moments if x["danger"]), "moments": moments})
    return doc


# ---- the two weeks of matches ----------------------------------------------------------------------

def make_matches():
    order = PLAN[:]
    rng.shuffle(order)
    # The pending and the failed analysis are the two most recent games before the session.
    count = len(order) + 2
    times = sorted(rng.randint(START, END - 4 * 3600) for _ in range(count))
    roles = order + [FAILED_ROLE, PENDING_ROLE]
    matches = [simulate(FIRST_ID + i, role, start) for i, (role, start) in enumerate(zip(roles, times))]
    matches[-2]["status"] = "failed"
    matches[-1]["status"] = "pending"
    return matches


def played_match(last_start):
    return simulate(PLAYED_ID, "mid", last_start + 3 * 3600, hero=(74, "Invoker"), won=True, radiant=False, duration=42 * 60 + 11)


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


def most_common(counts):
    """The key with the highest count; the first one seen among equals."""
    best = None
    for key, n in counts.items():
        if best is None or n > counts[best]:
            best = key
    return best


def history(matches, extra=None):
    everything = sorted(matches + ([extra] if extra else []), key=lambda m: m["start"])
    rows = [history_row(m) for m in reversed(everything)]
    done = [m for m in everything if m["status"] == "completed"]
    wins = sum(1 for m in done if m["won"])
    # The summary covers the same 20 newest matches the first page and its chart hold. Its wins and
    # losses are the scored ones among them: the matches still pending or failed are counted apart
    # (the "P" and "F" beside them), so the four figures add up to the 20 rows.
    recent = everything[-20:]
    recent_done = [m for m in recent if m["status"] == "completed"]
    roles, heroes, names = {}, {}, {}
    for m in done:
        roles[m["role"]] = roles.get(m["role"], 0) + 1
        heroes[m["hero_id"]] = heroes.get(m["hero_id"], 0) + 1
        names[m["hero_id"]] = m["hero"]
    top_hero = most_common(heroes)
    avg = lambda key: int(sum(m[key] for m in done) / len(done))
    return {
        "matches": rows,
        "pagination": {"has_more": False, "limit": len(rows), "offset": 0, "total": len(rows)},
        "recent_20": {"losses": sum(1 for m in recent_done if not m["won"]),
                      "vexarin_score_trend": [m["score"] for m in recent_done],
                      "win_rate": r2(100 * sum(1 for m in recent_done if m["won"]) / max(1, len(recent_done))),
                      "wins": sum(1 for m in recent_done if m["won"])},
        "stats": {"avg_gpm": avg("gpm"), "avg_kda": "%d/%d/%d" % (avg("k"), avg("d"), avg("a")), "avg_xpm": avg("xpm"),
                  "games_with_vexarin": sum(1 for m in done if m["coached"]),
                  "most_played_hero": {"hero_id": top_hero, "hero_name": names[top_hero], "matches": heroes[top_hero]},
                  "most_played_role": most_common(roles),
                  "overall_score": r2(sum(m["score"] for m in done) / len(done)),
                  "total_games": len(done), "win_rate": r2(100 * wins / len(done))},
        "steam_id": STEAM_ID, "state": "ready",
        "data_status": {"matches_analyzed": len(done), "matches_failed": sum(1 for m in everything if m["status"] == "failed"),
                        "matches_pending": sum(1 for m in everything if m["status"] == "pending"), "total_matches": len(rows)},
    }


# ---- role sheets and coaching notes --------------------------------------------------------------

# Stat key: (label for sentences, coaching category, the advice that follows a weak or uneven stat).
STATS = {
    "net_worth": ("net worth", "Economy", "Spend idle minutes on the nearest wave or camp instead of waiting on a fight."),
    "last_hits": ("last hits", "Economy", "Keep taking the side lanes between fights so the farm does not stop after laning."),
    "denies": ("denies", "Economy", "Deny the ranged creep first; it is worth the most experience to your opponent."),
    "last_hits_at_10": ("last hits by 10:00", "Economy", "Stand on the creep wave's side away from the enemy support to last-hit safely."),
    "denies_at_10": ("denies by 10:00", "Economy", "Keep one attack ready for every low creep of your own wave."),
    "net_worth_at_10": ("net worth at 10:00", "Economy", "Pull or stack a camp when the lane is pushed so the gold keeps coming."),
    "net_worth_difference_at_10": ("net worth lead at 10:00", "Economy", "Trade with your opponent only when your creeps outnumber theirs."),
    "gpm_efficiency": ("gold a minute against the bracket", "Economy", "Plan your next farming route before the current wave dies."),
    "xpm": ("experience a minute", "Economy", "Stay in experience range of the wave when you cannot last-hit it."),
    "kills": ("kills", "Hero Impact", "Move with a teammate when your key item comes; it is the best time to fight."),
    "assists": ("assists", "Hero Impact", "Join fights near your lane before they start, not when they end."),
    "hero_damage": ("hero damage", "Hero Impact", "Stay in the fight long enough to use every spell twice."),
    "kill_participation": ("share of your team's kills", "Hero Impact", "Rotate to the fight the moment your lane is pushed out."),
    "kda": ("kill, death and assist ratio", "Hero Impact", "Leave a fight you cannot win before the second enemy arrives."),
    "building_damage": ("damage to buildings", "Objective Impact", "Hit the tower after every won fight before walking back."),
    "deaths": ("deaths", "Survival", "Ward the river before you walk past it, and leave the lane when enemies go missing."),
    "death_participation": ("share of your team's deaths", "Survival", "Stand behind your frontline until the enemy spends their disables."),
    "observer_wards_placed": ("observer wards", "Utility", "Take new wards from the shop every time they come back in stock."),
    "sentry_wards_placed": ("sentry wards", "Utility", "Clear the enemy wards on your side of the map before each objective."),
    "total_camps_stacked": ("camps stacked", "Utility", "Stack the nearest camp at x:53 whenever your lane is quiet."),
}
ROLE_STATS = {
    "carry": ["net_worth", "last_hits", "last_hits_at_10", "denies_at_10", "net_worth_at_10", "net_worth_difference_at_10", "gpm_efficiency",
              "xpm", "kills", "assists", "hero_damage", "kill_participation", "kda", "building_damage", "deaths", "death_participation"],
    "mid": ["net_worth", "last_hits", "last_hits_at_10", "denies_at_10", "net_worth_at_10", "net_worth_difference_at_10", "gpm_efficiency",
            "xpm", "kills", "assists", "hero_damage", "kill_participation", "kda", "building_damage", "deaths", "death_participation"],
    "offlane": ["net_worth", "last_hits", "last_hits_at_10", "net_worth_at_10", "gpm_efficiency", "xpm", "kills", "assists", "hero_damage",
                "kill_participation", "kda", "building_damage", "deaths", "death_participation", "observer_wards_placed"],
    "soft_support": ["xpm", "kills", "assists", "hero_damage", "kill_participation", "kda", "deaths", "death_participation",
                     "observer_wards_placed", "sentry_wards_placed", "total_camps_stacked"],
    "hard_support": ["xpm", "assists", "hero_damage", "kill_participation", "kda", "deaths", "death_participation",
                     "observer_wards_placed", "sentry_wards_placed", "total_camps_stacked"],
}
GROUPS = {"Economy": "farming", "Hero Impact": "fighting", "Objective Impact": "objectives", "Survival": "survival", "Utility": "vision"}


def shown(key, x):
    if key in ("kill_participation", "death_participation"):
        return "%d %%" % round(100 * x)
    if key in ("gpm_efficiency", "kda"):
        return "%.2f" % x
    if abs(x) >= 1000:
        return thousands(x)
    return ("%.1f" % x).rstrip("0").rstrip(".")


def judge(role, games):
    """The role's judged stats: per game a tag from the figure against the bracket's, then a verdict."""
    out = {}
    for key in ROLE_STATS[role]:
        tags = {"standout": 0, "solid": 0, "opportunity": 0, "critical": 0}
        grades, values, benches = [], [], []
        for m in games:
            v, bv = figures(m)
            x = ratio(key, v[key], bv[key])
            tags["standout" if x >= 1.15 else "solid" if x >= 1.0 else "opportunity" if x >= 0.85 else "critical"] += 1
            grades.append(min(10, max(0, 5 + 12.5 * (x - 1))))
            values.append(v[key])
            benches.append(bv[key])
        n = len(games)
        good = round(100 * (tags["standout"] + tags["solid"]) / n)
        score = r2(sum(grades) / n)
        verdict = ("strength" if good >= 60 and score >= 5.5 else "area_to_improve" if good <= 40 and score < 5 else "inconsistent")
        out[key] = {"score": score, "n": n, "good_pct": good, "bad_pct": 100 - good, "tags": tags, "verdict": verdict,
                    "source": "vxn992_tagged", "avg": sum(values) / n, "bench": sum(benches) / n}
    return out


def stat_sheets(done):
    sheets = {"window": WINDOW, "min_games": MIN_GAMES}
    judged = {}
    for role in ROLES:
        games = [m for m in done if m["role"] == role][-WINDOW:]
        judged[role] = judge(role, games) if games else {}
        cats = {}
        for key, st in judged[role].items():
            group = GROUPS[STATS[key][1]]
            cats.setdefault(group, {"stats": {}})["stats"][key] = {k: v for k, v in st.items() if k not in ("avg", "bench")}
        sheets[role] = {"games_in_window": len(games), "categories": cats}
    return sheets, judged


def coaching(role, judged, games):
    """Notes on the role's best, weakest and most uneven stats, each from that stat's own figures."""
    role_words = ROLE_WORDS[role]
    n = len(games)
    ranked = sorted(judged.items(), key=lambda kv: -kv[1]["score"])
    notes = {"strengths": [], "areas_to_improve": [], "inconsistent": []}
    for key, st in ranked:
        label, category, advice = STATS[key]
        beat = st["tags"]["standout"] + st["tags"]["solid"]
        avg, bench = shown(key, st["avg"]), shown(key, st["bench"])
        if st["verdict"] == "strength" and len(notes["strengths"]) < 2:
            notes["strengths"].append({"category": category, "headline": label[0].upper() + label[1:],
                                       "explanation": "Your %s %s the bracket's in %d of your %d %s games: %s on average against %s."
                                                      % (label, "stayed at or under" if key in LOWER_IS_BETTER else "beat", beat, n,
                                                         role_words, avg, bench)})
    for key, st in reversed(ranked):
        label, category, advice = STATS[key]
        beat = st["tags"]["standout"] + st["tags"]["solid"]
        avg, bench = shown(key, st["avg"]), shown(key, st["bench"])
        if st["verdict"] == "area_to_improve" and len(notes["areas_to_improve"]) < 2:
            notes["areas_to_improve"].append({"category": category, "headline": label[0].upper() + label[1:],
                                              "explanation": "Your %s %s the bracket's in only %d of %d %s games, %s on average against %s. %s"
                                                             % (label, "stayed at or under" if key in LOWER_IS_BETTER else "reached", beat, n,
                                                                role_words, avg, bench, advice)})
    uneven = sorted([kv for kv in judged.items() if kv[1]["verdict"] == "inconsistent"],
                    key=lambda kv: -min(kv[1]["good_pct"], kv[1]["bad_pct"]))
    for key, st in uneven[:2]:
        label, category, advice = STATS[key]
        notes["inconsistent"].append({"category": category, "headline": label[0].upper() + label[1:],
                                      "explanation": "From game to game your %s went both ways: %d of %d %s games beat the bracket's %s, the others fell short. %s"
                                                     % (label, st["tags"]["standout"] + st["tags"]["solid"], n, role_words, shown(key, st["bench"]), advice)})
    return notes


# ---- profile statistics ----------------------------------------------------------------------------

def hero_averages(ms):
    n = len(ms)
    avg = lambda f: r2(sum(f(m) for m in ms) / n)
    return {"avg_assists": avg(lambda m: m["a"]), "avg_deaths": avg(lambda m: m["d"]), "avg_kills": avg(lambda m: m["k"]),
            "avg_gpm": avg(lambda m: m["gpm"]), "avg_xpm": avg(lambda m: m["xpm"]), "avg_net_worth": avg(lambda m: m["net_worth"]),
            "avg_denies": avg(lambda m: sum(m["denies"])), "avg_hero_damage": avg(lambda m: sum(m["dmg"])),
            "avg_last_hits": avg(lambda m: sum(m["lh"])), "avg_tower_damage": avg(lambda m: sum(m["towers"])),
            "games_played": n, "win_rate": r2(100 * sum(1 for m in ms if m["won"]) / n)}


def player_stats(matches, done):
    sheets, judged = stat_sheets(done)
    by_role = {role: [m for m in done if m["role"] == role] for role in ROLES}
    insights_v2 = {role: coaching(role, judged[role], by_role[role]) for role in ROLES if by_role[role]}
    ai = {role: {"strengths": [b["headline"] for b in insights_v2[role]["strengths"]],
                 "areas_to_improve": [b["headline"] for b in insights_v2[role]["areas_to_improve"]]} for role in insights_v2}
    wins = sum(1 for m in done if m["won"])
    rates = {role: sum(1 for m in ms if m["won"]) / len(ms) for role, ms in by_role.items() if len(ms) >= MIN_GAMES}
    best = max(rates, key=lambda r: rates[r])
    # Deaths a minute after thirty minutes against before, over the games that got there.
    late = [m for m in done if m["reached"][2]]
    before = sum(m["ds"][0] + m["ds"][1] for m in late) / sum(m["minutes"][0] + m["minutes"][1] for m in late)
    after = sum(m["ds"][2] for m in late) / sum(m["minutes"][2] for m in late)
    ai["performance_summary"] = ("%s wins %d %% of its games; deaths %s after thirty minutes."
                                 % (ROLE_LABEL[best], round(100 * rates[best]), "climb" if after > before else "drop"))
    ai["insights_v2"] = insights_v2
    doc = {"ai_insights": ai, "player_photo": None, "stat_classification": sheets}
    faction = lambda ms: {"games": len(ms), "win_rate_percentage": r2(100 * sum(1 for m in ms if m["won"]) / max(1, len(ms))),
                          "wins": sum(1 for m in ms if m["won"])}
    doc["faction_winrates"] = {"radiant": faction([m for m in done if m["radiant"]]), "dire": faction([m for m in done if not m["radiant"]])}
    ordered = sorted(done, key=lambda m: m["start"])
    doc["match_trends"] = [{"gpm": m["gpm"], "hero_id": m["hero_id"], "match_id": str(m["match_id"]), "vexarin_score": m["score"],
                            "result": "Won" if m["won"] else "Lost", "start_time": m["start"], "xpm": m["xpm"], "coached": m["coached"]}
                           for m in ordered[-TREND_POINTS:]]
    scores = [m["score"] for m in ordered]
    first, last = sum(scores[:10]) / 10, sum(scores[-10:]) / 10
    doc["vexarin_metrics"] = {"avg_vexarin_score": r2(sum(scores) / len(scores)), "last_vexarin_score": scores[-1],
                              "vexarin_improvement_percentage": r2(100 * (last - first) / first), "hidden": False}
    per_hero = {}
    for m in ordered:
        per_hero.setdefault(m["hero_id"], []).append(m)
    most = []
    for hero_id, ms in sorted(per_hero.items(), key=lambda kv: -len(kv[1]))[:5]:
        a = hero_averages(ms)
        role = ms[0]["role"]
        most.append({"attack_type": "Ranged" if role in ("mid", "soft_support", "hard_support") and hero_id not in (100,) else "Melee",
                     "roles": [ROLE_WORDS[role]], "avg_a": a["avg_assists"], "avg_d": a["avg_deaths"], "avg_k": a["avg_kills"],
                     "avg_denies": a["avg_denies"], "avg_gpm": a["avg_gpm"], "avg_hero_damage": a["avg_hero_damage"],
                     "avg_last_hits": a["avg_last_hits"], "avg_vexarin_score": r2(sum(m["score"] for m in ms) / len(ms)),
                     "avg_net_worth": a["avg_net_worth"], "avg_tower_damage": a["avg_tower_damage"], "avg_xpm": a["avg_xpm"],
                     "games_played": len(ms), "hero": ms[0]["hero"], "hero_id": hero_id,
                     "kda": "%.1f/%.1f/%.1f" % (a["avg_kills"], a["avg_deaths"], a["avg_assists"]), "win_rate": a["win_rate"]})
    doc["most_played_heroes"] = most
    # The streak and the last played date count every match in the history, those still being analysed too.
    everything = sorted(matches, key=lambda m: m["start"])
    streak = 0
    for m in reversed(everything):
        if m["won"] != everything[-1]["won"]:
            break
        streak += 1
    doc["overview_summary"] = {"avg_game_duration_formatted": mmss(sum(m["duration"] for m in done) // len(done)),
                               "current_streak": ("W" if everything[-1]["won"] else "L") + str(streak),
                               "last_match_date": everything[-1]["start"], "total_losses": len(done) - wins,
                               "total_matches_analyzed": len(done), "total_wins": wins, "win_rate_percentage": r2(100 * wins / len(done))}
    doc["player_name"] = PLAYER
    doc["player_steam_id"] = STEAM_ID
    doc["rank_info"] = RANK_INFO
    doc["rank_name"] = RANK_NAME
    doc["total_matches_available"] = len(matches)
    distribution = {}
    for role in ROLES:
        games = by_role[role]
        heroes = {}
        for m in games:
            heroes.setdefault(m["hero_id"], []).append(m)
        # The statistics rank a role's heroes by win rate (then games), the order the goal cards show.
        ranked = sorted((dict(hero_id=h, **hero_averages(ms)) for h, ms in heroes.items()),
                        key=lambda e: (-e["win_rate"], -e["games_played"]))
        entry = {"games": len(games), "heroes": ranked,
                 "percentage": r2(100 * len(games) / len(done))}
        if games:
            entry["win_rate"] = r2(100 * sum(1 for m in games if m["won"]) / len(games))
        distribution[ROLE_LABEL[role]] = entry
    doc["role_distribution"] = distribution
    return doc, judged


# ---- goals ---------------------------------------------------------------------------------------------

MINI_GOALS = {"carry": ["net_worth", "last_hits", "deaths"], "mid": ["kills", "deaths"], "offlane": ["assists", "deaths"],
              "hard_support": ["observer_wards_placed", "deaths"], "soft_support": ["assists"]}


def mini_goals(done):
    doc = {"schema_version": 2, "steam_id": int(STEAM_ID), "rules": {"run_length": 10, "hits_to_achieve": 5}, "roles": {}}
    for role in ROLES:
        ms = [m for m in done if m["role"] == role]
        run = {"goals": MINI_GOALS[role], "started_at": datetime.fromtimestamp(START, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"), "matches": []}
        for m in ms:
            v, bv = figures(m)
            run["matches"].append({"match_id": m["match_id"], "hits": {g: ratio(g, v[g], bv[g]) >= 1.0 for g in MINI_GOALS[role]}})
        doc["roles"][role] = [run]
    return doc


FOCUS = {
    "deaths": lambda st: "Die at most %d times" % max(2, int(st["bench"])),
    "death_participation": lambda st: "Be in under %d %% of your team's deaths" % round(100 * st["bench"]),
    "last_hits_at_10": lambda st: "Hit %d last hits by 10:00" % round(st["bench"]),
    "net_worth_at_10": lambda st: "Reach %s net worth by 10:00" % thousands(st["bench"]),
    "net_worth_difference_at_10": lambda st: "Come out of the lane ahead of your opponent",
    "observer_wards_placed": lambda st: "Place %d observer wards" % max(2, round(st["bench"])),
    "sentry_wards_placed": lambda st: "Place %d sentry wards" % max(2, round(st["bench"])),
    "total_camps_stacked": lambda st: "Stack %d camps" % max(1, round(st["bench"])),
    "kill_participation": lambda st: "Join %d %% of your team's kills" % round(100 * st["bench"]),
    "building_damage": lambda st: "Deal %s damage to buildings" % thousands(st["bench"]),
}


def areas_to_focus(done, judged):
    goals = {}
    for role in ROLES:
        n = sum(1 for m in done if m["role"] == role)
        weak = sorted(judged[role].items(), key=lambda kv: kv[1]["score"])
        areas = []
        for key, st in weak:
            if len(areas) == 2:
                break
            if st["verdict"] != "strength":
                areas.append(FOCUS[key](st) if key in FOCUS else "Raise your %s to %s" % (STATS[key][0], shown(key, st["bench"])))
        goals[role] = {"focus_areas": areas, "games_analyzed": n, "personalized": n >= MIN_GAMES}
    return {"goals": goals, "steam_id": STEAM_ID, "success": True}


# ---- shared data, benchmarks, call-outs --------------------------------------------------------------

def benchmark_file(hero_id, role):
    """The public benchmark of one hero in one role for the player's bracket, per game length: the
    bracket's figures for the role, moved by how this hero plays it, so no two heroes read alike."""
    b = BRACKET_FIGURES[role]
    core = role in CORES
    own = random.Random(hero_id * 7 + ROLES.index(role))       # the hero's own lean, apart from the match simulation
    farm, fight, popularity = own.uniform(0.88, 1.12), own.uniform(0.85, 1.15), own.uniform(0.6, 1.4)
    buckets = {}
    # Three lengths of game, one to each band the explorer draws, and a few very long games too
    # rare to be read.
    for minutes, share in ((25, 0.9), (35, 1.0), (50, 0.45), (65, 0.01)):
        scale = minutes / 38
        lh = sum(b["lh"][i] * m for i, m in enumerate(phase_minutes(minutes * 60)))
        kills, deaths, assists = b["k"] * scale * fight, b["d"] * scale * (2 - fight), b["a"] * scale * fight
        buckets["%d_min" % minutes] = {
            "total_games": max(2, int(560 * share * popularity)),
            "net_worth": float(int(600 + b["gpm"] * farm * minutes * 0.86)), "last_hits": float(int(lh * farm)),
            # Denies stop growing once the lanes break.
            "denies": float(int(b["dn10"] * 1.6 * farm * min(1.0, minutes / 35))),
            "gold_per_min": float(int(b["gpm"] * farm)), "xp_per_min": float(int(b["xpm"] * farm)),
            "kills": r2(kills), "deaths": r2(deaths), "assists": r2(assists), "kda": r2((kills + assists) / deaths),
            "kill_participation": r2((62.0 if core else 66.0) * fight), "death_participation": r2((18.0 if core else 24.0) * (2 - fight)),
            "obs_placed": r2(b["obs"] * scale), "sen_placed": r2(b["sen"] * scale * farm),
            "hero_damage": float(int(b["dmg"] * fight * minutes * 1.05)), "tower_damage": float(int((4600 if core else 1100) * farm * scale)),
            "camps_stacked": r2(b["camps"] * scale)}
    return {"hero_id": hero_id, "bracket": BRACKET, "role": role, "by_duration": buckets}


def shared_index():
    return {"contract_version": 1,
            "meta": {"path_template": "meta/{variant}.json", "version": "2026.12"},
            "benchmarks": {"path_template": "benchmarks/{hero_id}/{rank}/{role}.json", "version": 3},
            "role_meta": {"path_template": "role_meta/{role}.json", "roles": ROLES},
            "similar": {"path_template": "similar/{role}.json"}}




def shared_benchmark_file(hero_id, role, played=None):
    """The bracket's figures for a hero and role per five-minute game length, as the shared data holds them.

    The played match's own length holds the figures its analysis compares it with, so the session
    card (which reads this file at the match's end) and the analysis name one benchmark."""
    b = BRACKET_FIGURES[role]
    buckets = {}
    for lo in range(15, 90, 5):
        minutes = lo + 2.5
        scale = minutes / 38
        lh = sum(b["lh"][i] * m for i, m in enumerate(phase_minutes(int(minutes * 60))))
        buckets["%d_%d" % (lo, lo + 5)] = {
            "total_games": max(40, int(900 * math.exp(-((minutes - 38) / 14) ** 2))),
            "net_worth": float(int(600 + b["gpm"] * minutes * 0.86)), "xp_per_min": float(b["xpm"]), "gold_per_min": float(b["gpm"]),
            "last_hits": r2(lh), "denies": float(int(b["dn10"] * 1.6)), "kills": r2(b["k"] * scale), "deaths": r2(b["d"] * scale),
            "assists": r2(b["a"] * scale), "kill_participation": 62.0 if role in CORES else 66.0,
            "death_participation": 18.0 if role in CORES else 24.0, "obs_placed": r2(b["obs"] * scale), "sen_placed": r2(b["sen"] * scale),
            "hero_damage": float(int(b["dmg"] * minutes * 1.05)), "tower_damage": float(int((4600 if role in CORES else 1100) * scale)),
            "hero_healing": 0.0 if role == "carry" else float(int(60 * minutes)), "camps_stacked": r2(b["camps"] * scale),
            "stuns": r2((0.6 if role in ("offlane", "soft_support", "hard_support") else 0.25) * minutes),
            "kda": r2((b["k"] + b["a"]) / b["d"])}
    if played and played["hero_id"] == hero_id and played["role"] == role:
        buckets[played_bucket_key(played)].update(analysis_benchmark(played))
    return {"hero_id": hero_id, "bracket": BRACKET, "role": role, "buckets": buckets}


def analysis_benchmark(p):
    """The benchmarks of a match's analysis in the shared data's fields (participations in percent)."""
    b = p["bench"]
    return {"net_worth": float(b["net_worth"]), "xp_per_min": float(b["xpm"]), "gold_per_min": float(b["gpm"]),
            "last_hits": float(b["last_hits"]), "denies": float(b["denies"]), "kills": b["kills"], "deaths": b["deaths"],
            "assists": b["assists"], "kill_participation": r2(100 * b["kill_participation"]),
            "death_participation": r2(100 * b["death_participation"]), "obs_placed": b["observer_wards_placed"],
            "sen_placed": b["sentry_wards_placed"], "hero_damage": float(b["hero_damage"]),
            "kda": r2((b["kills"] + b["assists"]) / b["deaths"])}


def similar_file(role):
    """Per hero of the role, the meta heroes that play like it, rated by the same meta the meta files hold."""
    doc = {"contract_version": 1, "schema": "similar_heroes_v1", "role": ROLES.index(role) + 1, "role_name": role, "top_n": 3,
           "published_at": "2026-12-14T08:00:00Z",
           "data_version": {"etag": "w-52", "generated_utc": "2026-12-14T07:59:12Z", "model": "knn-4", "vocab": "",
                            "patch": {"patch": "7.39b", "major_patch": "7.39", "patch_source": "client"},
                            "corpus": {"brackets": ["Legend", "Ancient"], "bracket_shares": {"legend": 0.55, "ancient": 0.45},
                                       "matches": 184000, "through": "2026-12-13"}},
           "heroes": []}
    ranked = META[role]
    meta = lambda hero_id: {"score": r2(62 - 3 * [h for h, _ in ranked].index(hero_id)), "rank": [h for h, _ in ranked].index(hero_id) + 1,
                            "of": len(ranked), "insufficient_data": False}
    reasons = ["Similar farm pattern", "Comparable item path", "Same fight timing", "Plays the same lane"]
    for hero_id, name in HEROES[role]:
        others = [h for h in ranked if h[0] != hero_id]
        doc["heroes"].append({"hero_id": hero_id, "hero": name.lower().replace(" ", "_").replace("-", ""), "hero_display": name,
                              "role": ROLES.index(role) + 1, "meta": meta(hero_id),
                              "similar": [{"hero_id": o[0], "hero_display": o[1], "similarity": r2(0.9 - 0.07 * j),
                                           "reasons": [reasons[(j + hero_id) % len(reasons)]], "meta": meta(o[0])}
                                          for j, o in enumerate(others[:3])]})
    return doc


def meta_file(role, band):
    """The meta picks by role key, each a hero id written as text, best first; the lower ranks get
    the easier heroes of the same list first."""
    roles = ROLES if role == "all" else [role]
    picks = {}
    for r in roles:
        ranked = [str(h) for h, _ in META[r]]
        picks[r] = ranked if band == "high" else ranked[1::2] + ranked[0::2]
    return {"game": "dota2", "version": "7.39b", "updated_at": "2026-12-14T10:15:30Z", "selected_role": "" if role == "all" else role,
            "meta_heroes": picks,
            "coaching_data": {"tarvel": {"low_rank_alternates": [str(h) for r in roles for h, _ in META[r][-1:]] if band == "low" else [],
                                         "heroes_to_avoid": []}},
            "data_available": True}


def role_meta_file(role):
    return {"role": role, "heroes": [{"hero_id": h, "hero_display": n} for h, n in META[role]]}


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




# ---- the played session ----------------------------------------------------------------------------

def session_summary(p):
    """The session analysis of the one played match, every figure from that match."""
    v, bv = figures(p)
    kda = r2((p["k"] + p["a"]) / max(1, p["d"]))
    stats = {"xpm": p["xpm"], "net_worth": p["net_worth"], "last_hits": v["last_hits"], "denies": v["denies"], "kills": p["k"],
             "deaths": p["d"], "assists": p["a"], "kda": kda, "kill_participation": r2(100 * p["kp"])}
    averages = dict(stats, death_participation=r2(100 * p["dp"]))
    # Against the same bracket figures the app reads for the match's length from the shared data.
    bucket = played_bucket(p)
    comparisons = []
    for metric, key in (("xpm", "xp_per_min"), ("last_hits", "last_hits"), ("deaths", "deaths")):
        user, bench = averages[metric], bucket[key]
        comparisons.append({"metric": metric, "user_avg": user, "benchmark": bench, "percentage": r2(100 * user / bench),
                            "status": "above" if user > bench else "below"})
    result = "Win" if p["won"] else "Loss"
    lane = {"won": "won the lane", "drawn": "held the lane even", "lost": "lost the lane"}[p["lane"]]
    summary = ("One %s game: %s %s and %s the match with %d kills, %d deaths and %d assists. %s"
               % (ROLE_WORDS[p["role"]], p["hero"], lane, "won" if p["won"] else "lost", p["k"], p["d"], p["a"],
                  "Keep the early rotations." if p["ds"][0] == 0 else "Ward the river before the early rotations."))
    return {"task_id": "3f0c9a2e-6b1d-4c55-9a51-0a7e2b9d8f10", "status": "complete", "result": {
        "session_id": "sess_20261215_2100",
        "session_overview": {"total_games": 1, "wins": int(p["won"]), "losses": int(not p["won"]), "win_rate": 100.0 if p["won"] else 0.0,
                             "total_duration_minutes": r2(p["duration"] / 60), "roles_played": {p["role"]: 1},
                             "heroes_played": {p["hero"]: 1}, "primary_role": p["role"]},
        "session_averages": averages,
        "benchmark_comparisons": comparisons,
        "steam_id": STEAM_ID,
        "analysis_timestamp": datetime.fromtimestamp(p["start"] + p["duration"] + 900, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
        "game_analysis": [{"match_id": p["match_id"], "hero": p["hero"], "role": p["role"], "result": result, "stats": stats}],
        "hero_utilization": {p["hero"]: {"games_played": 1, "wins": int(p["won"]), "win_rate": 100.0 if p["won"] else 0.0,
                                         "avg_performance": {"xpm": p["xpm"], "kills": p["k"], "deaths": p["d"], "assists": p["a"], "kda": kda}}},
        "llm_summary": summary}}


def match_end(p):
    v, _ = figures(p)
    return {"match_id": p["match_id"], "session_data": {
        "hero_id": p["hero_id"], "is_radiant": p["radiant"], "hero_facet": 1, "Facet_Selected": "Mind Over Matter",
        "result": "Won" if p["won"] else "Lost", "role": p["role"], "duration_seconds": p["duration"], "game_time": p["duration"],
        "date": datetime.fromtimestamp(p["start"], timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
        "net_worth": p["net_worth"], "xpm": p["xpm"], "last_hits": v["last_hits"], "denies": v["denies"],
        "death_participant": r2(100 * p["dp"]), "kill_participant": r2(100 * p["kp"]),
        "sentry_ward": v["sentry_wards_placed"], "observer_ward": v["observer_wards_placed"],
        "kills": p["k"], "deaths": p["d"], "assists": p["a"]}}


def played_bucket_key(p):
    lo = min(85, max(15, p["duration"] // 60 // 5 * 5))
    return "%d_%d" % (lo, lo + 5)


def played_bucket(p):
    """The shared data's bracket figures for the played hero, role and game length."""
    return shared_benchmark_file(p["hero_id"], p["role"], p)["buckets"][played_bucket_key(p)]


def session_benchmark(p):
    """The bracket's figures for the played hero and role, the same the session summary compares against."""
    return dict(played_bucket(p))


# ---- the manifest ------------------------------------------------------------------------------------

def main():
    matches = make_matches()
    played = played_match(max(m["start"] for m in matches))
    done = [m for m in matches if m["status"] == "completed"]

    answers = []
    with open(os.path.join(DATA, "sandbox.json")) as f:
        manifest = json.load(f)
    for a in manifest["answers"]:
        # The account answers stay; everything about the player's matches is written below.
        if a["path"] in ("/signup", "/consent/legal-versions", "/consent/records", "/posthog-mapping", "/account/delete",
                         "/public-check-dev", "/session-summary") or a["path"].startswith("/session-summary/"):
            answers.append(a)
    player = "/stats-api-dev/player/{steam_id}"
    stats, judged = player_stats(matches, done)
    # The backend sends the newest "match_limit" trend points (20 unless asked).
    trend_limit = {"query": "match_limit", "list": "match_trends", "keep": "newest", "default": 20}
    answers.append({"method": "GET", "path": player, "file": write("player_stats.json", stats), "limit": trend_limit})
    answers.append({"method": "GET", "path": player + "/history", "file": write("match_history.json", history(matches))})
    answers.append({"method": "GET", "path": player + "/minigoals", "file": write("mini_goals.json", mini_goals(done))})
    answers.append({"method": "POST", "path": "/goal-setting", "file": write("areas_to_focus.json", areas_to_focus(done, judged))})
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
                            "file": write("shared/meta/%s.rank_%s.json" % (role, band), meta_file(role, band))})
        for hero_id, _ in HEROES[role]:
            rel = "%d/%s/%s.json" % (hero_id, BRACKET, role)
            answers.append({"method": "GET", "path": bucket + "/" + rel, "file": write("benchmarks/" + rel, benchmark_file(hero_id, role))})
            answers.append({"method": "GET", "path": statics + "/benchmarks/" + rel,
                            "file": write("shared/benchmarks/" + rel, shared_benchmark_file(hero_id, role, played))})
    for band in ("low", "high"):
        answers.append({"method": "GET", "path": statics + "/meta/all.rank_%s.json" % band,
                        "file": write("shared/meta/all.rank_%s.json" % band, meta_file("all", band))})
    answers.append({"method": "GET", "path": "/stats-api-dev/v1/benchmark", "file": write("game_session_benchmark.json", session_benchmark(played))})

    # The scripted session: one mid game that lands in the history pending, then finished.
    write("played_match_end.json", match_end(played))
    write("play_script.json", {"gap_ms": 300, "posts": [
        {"path": "/match_started", "body": {"match_id": str(PLAYED_ID)}},
        {"path": "/match_end", "file": "sample/played_match_end.json"},
        {"path": "/match_end", "file": "sample/played_match_end.json"},
        {"path": "/session_end", "body": {"reason": "dota_closed"}}]})
    summary_file = write("session_summary_poll.json", session_summary(played))
    for a in answers:
        if a["path"].startswith("/session-summary/"):
            a.pop("body", None)
            a["file"] = summary_file

    pending_played = dict(played, status="pending")
    played_analysis = analysis(played)
    played_stats, played_judged = player_stats(matches + [played], done + [played])
    # The sample player is one the coach has helped: the profile's headline says so before the
    # played match and after it.
    for doc in (stats, played_stats):
        assert doc["vexarin_metrics"]["vexarin_improvement_percentage"] > 0, doc["vexarin_metrics"]
    manifest["answers"] = answers
    # The sample is written on a fixed calendar; the loader moves every date of it by one offset so
    # that the played match ends at the moment the sample is loaded (and the weeks before it follow).
    manifest["clock"] = {"played_end": played["start"] + played["duration"]}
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
                         {"file": write("pga/%d.json" % PLAYED_ID, played_analysis)}]},
            # The profile counts the played match among the analysed ones, with its result in the
            # win rate and its day as the last played, as the history's finished answer does.
            {"method": "GET", "path": player, "file": write("player_stats_played.json", played_stats), "limit": trend_limit},
            {"method": "GET", "path": player + "/minigoals", "file": write("mini_goals_played.json", mini_goals(done + [played]))},
            {"method": "POST", "path": "/goal-setting", "file": write("areas_to_focus_played.json", areas_to_focus(done + [played], played_judged))},
        ],
    }
    with open(os.path.join(DATA, "sandbox.json"), "w") as f:
        json.dump(manifest, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
