// Reading the role-insights input: defaults, sheets with their allowlists, placeholders and order,
// the role distribution and its summaries, coaching notes, and malformed values read as missing.
#include "test_registry.h"

#include "core/json/json_read.h"
#include "data/models/role_insights/role_insights_memo.h"
#include "data/models/role_insights/role_insights_payload.h"

#include <QFile>
#include <QSet>
#include <QTest>

namespace {

// Empty text stands for an empty object, so a test can leave out either input. Any other text must
// be valid JSON, since Json::parse throws on a malformed literal.
Json parseText(const QString& text) { return text.isEmpty() ? Json::object() : Json::parse(text.toStdString()); }

// Feeds both inputs through the real parser. With `insights` left out, the parser gets an empty
// object for it, so coaching notes stay empty in the tests that look only at the payload.
RoleInsightsData parse(const QString& payload, const QString& insights = QString()) {
    return RoleInsightsPayload::parse(parseText(payload), parseText(insights));
}

// A role classification of one category holding `stats` (JSON object text).
QString sheetOf(const char* role, const QString& stats, int games = 9) {
    // QString::arg fills the lowest-numbered marker left, so the order of the calls must follow
    // role, games, stats. The stats go in last, so nothing in their text is taken for a marker by
    // a later call. No min_games is written here, so sheets built this way are judged against the
    // default of 5.
    return QStringLiteral(R"({"stat_classification":{"%1":{"games_in_window":%2,"categories":{"c":{"stats":%3}}}}})")
        .arg(QLatin1String(role))
        .arg(games)
        .arg(stats);
}

// A stat that passes as judged on every count: it has the tagged source, a verdict and an n of 9,
// above the default minimum of 5. Rows paste it in with arg before handing the result to sheetOf.
const char* kTagged = R"({"source":"vxn992_tagged","verdict":"strength","n":9,"score":6.5})";

// "key" for a stat without judgement, "key*" for a judged one, "key*area_to_improve" with its verdict.
QString describe(const RiStat& s) {
    // The verdict is appended whether or not the stat is judged. A placeholder that wrongly kept
    // its verdict would read "deathsstrength" and fail to match "deaths", so the text form also
    // catches that mix-up.
    QString out = s.key;
    if (s.judged) out += QLatin1Char('*');
    if (s.verdict) out += riVerdictWire(*s.verdict);
    return out;
}

// Keeps the order of the sheet, which emptyCategoriesGiveSortedPlaceholders compares entry by
// entry.
QStringList describeAll(const std::vector<RiStat>& stats) {
    QStringList out;
    for (const RiStat& s : stats) out << describe(s);
    return out;
}

// Records the pointer of a value before going down into it, so containers are listed as well as
// their leaves and the first entry is the root. For {"a":[7]} the result is the empty pointer, /a
// and /a/0.
void collectPointers(const Json& v, const Json::json_pointer& at, std::vector<Json::json_pointer>& out) {
    out.push_back(at);
    if (v.is_object())
        for (const auto& [k, child] : v.items()) collectPointers(child, at / k, out);
    else if (v.is_array())
        for (std::size_t i = 0; i < v.size(); ++i) collectPointers(v[i], at / i, out);
}

Json fixtureDoc(const QString& file) {
    // The path is joined at compile time, so the build must define VEXARIN_FIXTURES_DIR as a
    // string literal.
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/role_insights/") + file);
    // qFatal ends the whole test process. QVERIFY would not do here, because on failure it returns
    // without a value and this helper has to return a document.
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture");
    return jr::parseJsonObject(f.readAll());
}

// Lists the games in the order of kRiRoles: carry, mid, offlane, soft support, hard support. The
// expected lists in sheetsAndRoleGames are written in that order, with 0 for a role that has no
// games.
QList<qint64> roleGamesOf(const RoleInsightsData& d) {
    QList<qint64> out;
    for (RiRole r : kRiRoles) out << d.roleGames.at(r);
    return out;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data only fills a table,
// and the slot of the same name without the suffix then runs once per row. The cases keep no
// members and build their own JSON, so they can run in any order or alone. Most go through the
// whole parser and inspect the result; a few call readStat, readBullet or the summary structs
// directly.
class RiModelTest : public QObject {
    Q_OBJECT
private slots:
    // The calls are made while the table is filled, so every row reduces to two texts and one
    // comparison serves all the enums and name functions.
    void textualFormsAndNames_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("role") << riEnumText(RiRole::softSupport) << "RiRole.softSupport";
        QTest::newRow("verdict") << riEnumText(RiVerdict::areaToImprove) << "RiVerdict.areaToImprove";
        QTest::newRow("category") << riEnumText(RiCategory::supportContribution) << "RiCategory.supportContribution";
        QTest::newRow("tag") << riEnumText(RiTag::critical) << "RiTag.critical";
        QTest::newRow("mode") << riEnumText(RiViewMode::allStats) << "RiViewMode.allStats";
        QTest::newRow("goals state") << riEnumText(RiMiniGoalsState::none) << "RiMiniGoalsState.none";
        QTest::newRow("emphasis") << riEnumText(RiGoalEmphasis::benchmarkLink) << "RiGoalEmphasis.benchmarkLink";
        QTest::newRow("goal category") << riEnumText(RiGoalCategory::experienceGrowth) << "RiGoalCategory.experienceGrowth";
        QTest::newRow("shape") << riEnumText(RiGoalShape::ceiling) << "RiGoalShape.ceiling";
        QTest::newRow("wire") << riRoleWire(RiRole::hardSupport) << "hard_support";
        QTest::newRow("label") << riRoleLabel(RiRole::softSupport) << "Soft Support";
        QTest::newRow("verdict wire") << riVerdictWire(RiVerdict::areaToImprove) << "area_to_improve";
        // The label shown differs from the enumerator's name here. coachingCategory relies on the
        // same pairing when it turns "utility" into supportContribution.
        QTest::newRow("utility") << riCategoryLabel(RiCategory::supportContribution) << "Utility";
        QTest::newRow("goal label") << riGoalCategoryLabel(RiGoalCategory::objectiveFocus) << "OBJ. FOCUS";
        QTest::newRow("xp growth") << riGoalCategoryLabel(RiGoalCategory::experienceGrowth) << "XP GROWTH";
        QTest::newRow("short delta") << riShortLabelFor(QStringLiteral("net_worth_difference_at_10")) << QStringLiteral(u"\u0394NW10");
        // A key without an entry still gets a short label, cut from its beginning and upper-cased.
        // The next row makes sure that a key of two characters comes through whole.
        QTest::newRow("short of unknown key") << riShortLabelFor(QStringLiteral("lane_kills")) << "LANE";
        QTest::newRow("short of a short key") << riShortLabelFor(QStringLiteral("ab")) << "AB";
    }
    void textualFormsAndNames() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // Pins the layout that the later checks count on: indexes 0 to 22 hold the keys every role
    // shares, and the keys of the role itself start at index 23.
    void allowlistsStartWithTheSharedKeys() {
        for (RiRole r : kRiRoles) {
            const QStringList& keys = riAllowlistFor(r).keys();
            QCOMPARE(keys.mid(0, 3), (QStringList{"net_worth", "last_hits", "denies"}));
            // The last shared key. Adding or removing a shared key moves it, and then the mid(23)
            // checks below no longer start at the role's own keys.
            QCOMPARE(keys.at(22), QStringLiteral("total_camps_stacked"));
            QVERIFY(!riAllowlistFor(r).contains(QStringLiteral("tower_damage")));
        }
        // Everything from index 23 on is compared, so an extra key at the end fails as well. Carry
        // has six keys of its own, 29 in all; soft support has three, 26 in all.
        QCOMPARE(riAllowlistFor(RiRole::carry).keys().mid(23),
                 (QStringList{"last_hits_at_10", "lane_farm_efficiency", "net_worth_at_10", "first_item_timing", "net_worth_difference_at_10",
                              "gpm_efficiency"}));
        QCOMPARE(riAllowlistFor(RiRole::softSupport).keys().mid(23), (QStringList{"runes_secured_pct", "support_contribution", "watchers_captured"}));
        // Compares addresses, not contents: the table has to be one object handed out by
        // reference, not one built anew on each call.
        QCOMPARE(&riRoleStatAllowlist(), &riRoleStatAllowlist());
    }

    void windowAndMinimum_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<qint64>("window");
        QTest::addColumn<qint64>("minGames");
        // The defaults are a window of 50 games and a minimum of 5. The rows below fall back to
        // them for values of the wrong kind too, not just for absent ones.
        QTest::newRow("missing") << R"({"stat_classification":{}})" << qint64(50) << qint64(5);
        QTest::newRow("no classification") << "{}" << qint64(50) << qint64(5);
        QTest::newRow("given") << R"({"stat_classification":{"window":20,"min_games":3}})" << qint64(20) << qint64(3);
        // Truncation goes toward zero, so -2.5 becomes -2 and not -3. The negative minimum is kept
        // as it is, without being raised to zero or to the default.
        QTest::newRow("reals truncated") << R"({"stat_classification":{"window":30.9,"min_games":-2.5}})" << qint64(30) << qint64(-2);
        QTest::newRow("texts read as missing") << R"({"stat_classification":{"window":"30","min_games":"4"}})" << qint64(50) << qint64(5);
        // Booleans must not pass as numbers: true read as 1 would give a window of one game.
        QTest::newRow("booleans read as missing") << R"({"stat_classification":{"window":true,"min_games":false}})" << qint64(50) << qint64(5);
        QTest::newRow("classification a list") << R"({"stat_classification":[1,2]})" << qint64(50) << qint64(5);
    }
    void windowAndMinimum() {
        QFETCH(QString, payload);
        const RoleInsightsData d = parse(payload);
        // QTEST compares with the column named in the text, so the expected value needs no QFETCH
        // of its own.
        QTEST(d.window, "window");
        QTEST(d.minGames, "minGames");
    }

    // Which stats a sheet holds: listed descriptors must be there as described ("key*" judged, with
    // its verdict wire name after the star), "-key" must be absent.
    void sheetStats_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("role");
        QTest::addColumn<QStringList>("expected");
        // Builds one tagged stat. A null verdict leaves the member out altogether; the comma
        // belongs to the verdict piece, so the object stays valid JSON either way. The n passed in
        // is what the rows set against the minimum of 5.
        const auto tagged = [](const char* verdict, int n) {
            return QStringLiteral(R"({"source":"vxn992_tagged",%1"n":%2,"score":4.5})")
                .arg(verdict ? QStringLiteral(R"("verdict":"%1",)").arg(QLatin1String(verdict)) : QString())
                .arg(n);
        };
        // The allowlist belongs to the role: watchers_captured is allowed for soft support but not
        // for carry, while tower_damage is on no role's list. Neither may appear, even with a full
        // verdict.
        QTest::newRow("outside the allowlist")
            << sheetOf("carry", QStringLiteral(R"({"tower_damage":%1,"watchers_captured":%1,"kills":%1})").arg(QLatin1String(kTagged))) << int(RiRole::carry)
            << QStringList{"kills*strength", "-tower_damage", "-watchers_captured"};
        // The later entry neither replaces the first nor adds a second stat, so a sheet holds each
        // key at most once.
        QTest::newRow("same key in two categories, first wins")
            << R"({"stat_classification":{"mid":{"categories":{"a":{"stats":{"kills":{"source":"vxn992_tagged","verdict":"strength","n":9}}},
                   "b":{"stats":{"kills":{"source":"vxn992_tagged","verdict":"area_to_improve","n":9}}}}}}})"
            << int(RiRole::mid) << QStringList{"kills*strength"};
        // With n at 2 against a minimum of 5, the verdict alone is enough. The count of games
        // matters only for a tagged stat without a usable verdict, as the rows further down show.
        QTest::newRow("tagged verdict below the minimum is judged")
            << sheetOf("offlane", QStringLiteral(R"({"deaths":%1})").arg(tagged("area_to_improve", 2))) << int(RiRole::offlane)
            << QStringList{"deaths*area_to_improve"};
        // The source decides before anything else. Nine games and a verdict do not help a stat
        // from another source, and its verdict is dropped along with its judged mark.
        QTest::newRow("untagged with a verdict is a placeholder")
            << sheetOf("offlane", QStringLiteral(R"({"deaths":{"source":"legacy","verdict":"strength","n":9,"score":8}})")) << int(RiRole::offlane)
            << QStringList{"deaths"};
        QTest::newRow("tagged without verdict below the minimum")
            << sheetOf("offlane", QStringLiteral(R"({"deaths":%1})").arg(tagged(nullptr, 3))) << int(RiRole::offlane) << QStringList{"deaths"};
        // The bound is inclusive: 5 games against a minimum of 5 are judged, where the 3 of the
        // row above are not.
        QTest::newRow("tagged without verdict at the minimum is judged")
            << sheetOf("offlane", QStringLiteral(R"({"deaths":%1})").arg(tagged(nullptr, 5))) << int(RiRole::offlane) << QStringList{"deaths*"};
        // Verdict text that is not known counts as no verdict, so the outcome rests on the 6
        // games. The expected "deaths*" has the star but no verdict after it.
        QTest::newRow("unknown verdict text")
            << sheetOf("offlane", QStringLiteral(R"({"deaths":%1})").arg(tagged("great", 6))) << int(RiRole::offlane) << QStringList{"deaths*"};
        // Each kind of ward has two key names, and a sheet shows just one of them. The long
        // observer name was supplied, so its short placeholder must stay out; no sentry name was
        // supplied, so that one is filled in under the short name.
        QTest::newRow("observer wards only: no obs placeholder")
            << sheetOf("hard_support", QStringLiteral(R"({"observer_wards_placed":%1})").arg(QLatin1String(kTagged))) << int(RiRole::hardSupport)
            << QStringList{"observer_wards_placed*strength", "-obs_placed", "sen_placed", "-sentry_wards_placed"};
        QTest::newRow("neither ward name: obs placeholder")
            << sheetOf("hard_support", QStringLiteral("{}")) << int(RiRole::hardSupport)
            << QStringList{"obs_placed", "-observer_wards_placed", "sen_placed", "-sentry_wards_placed"};
        // A malformed stat differs from a missing one. kills and deaths are present but not maps,
        // so they vanish without a placeholder, while net_worth, which is not mentioned at all,
        // gets one.
        QTest::newRow("a stat that is not a map is dropped, no placeholder")
            << sheetOf("carry", QStringLiteral(R"({"kills":7,"deaths":[1],"assists":%1})").arg(QLatin1String(kTagged))) << int(RiRole::carry)
            << QStringList{"-kills", "-deaths", "assists*strength", "net_worth"};
        QTest::newRow("a category that is not a map")
            << R"({"stat_classification":{"carry":{"categories":{"a":[1],"b":{"stats":{"kills":{"source":"vxn992_tagged","verdict":"strength","n":9}}}}}}})"
            << int(RiRole::carry) << QStringList{"kills*strength", "deaths"};
        // Nothing inside the list is read, so kills was never seen and gets a placeholder like any
        // missing key. A broken container therefore costs the values but not the sheet.
        QTest::newRow("stats that are not a map")
            << R"({"stat_classification":{"carry":{"categories":{"a":{"stats":[{"kills":1}]}}}}})" << int(RiRole::carry)
            << QStringList{"kills", "deaths"};
    }
    void sheetStats() {
        QFETCH(QString, payload);
        QFETCH(int, role);
        QFETCH(QStringList, expected);
        const RoleInsightsData d = parse(payload);
        const RiRoleSheet* sheet = d.sheetFor(RiRole(role));
        // sheetFor gives a pointer that may be null. On failure QVERIFY leaves the slot, so the
        // line below does not dereference it.
        QVERIFY(sheet);
        const QStringList got = describeAll(sheet->stats);
        for (const QString& e : expected) {
            // A "-" entry compares the bare key, so a judged stat and a placeholder both count as
            // present. The other entries need the exact description: "deaths" does not match
            // "deaths*".
            if (e.startsWith(QLatin1Char('-'))) {
                const QString key = e.mid(1);
                QVERIFY2(std::none_of(sheet->stats.begin(), sheet->stats.end(), [&](const RiStat& s) { return s.key == key; }), qPrintable(got.join(' ')));
            } else {
                QVERIFY2(got.contains(e), qPrintable(e + " not in " + got.join(' ')));
            }
        }
    }

    // Counts and percentages are cut to whole numbers, so n goes from 7.8 to 7 and good_pct from
    // 41.9 to 41, while the score keeps its fraction. The label comes from the table, because
    // kills is a known key, and the payload's "ignored" has no effect.
    void judgedStatCarriesItsNumbers() {
        const RoleInsightsData d = parse(sheetOf("carry", QStringLiteral(
            R"({"kills":{"label":"ignored","source":"vxn992_tagged","verdict":"inconsistent","n":7.8,"score":6.25,"good_pct":41.9,"bad_pct":22,
                "tags":{"standout":1,"solid":2.7,"opportunity":"3","critical":4}}})")));
        const auto& stats = d.sheetFor(RiRole::carry)->stats;
        const RiStat& s = *std::find_if(stats.begin(), stats.end(), [](const RiStat& x) { return x.key == QStringLiteral("kills"); });
        QCOMPARE(s.key, QStringLiteral("kills"));
        QCOMPARE(s.label, QStringLiteral("Kills"));
        QCOMPARE(s.shortLabel, QStringLiteral("K"));
        QCOMPARE(s.category, RiCategory::heroImpact);
        QCOMPARE(s.score, 6.25);
        QCOMPARE(s.verdict, std::optional<RiVerdict>(RiVerdict::inconsistent));
        QCOMPARE(s.games, qint64(7));
        QCOMPARE(s.goodPct, qint64(41));
        QCOMPARE(s.badPct, qint64(22));
        // The order is standout, solid, opportunity, critical. 2.7 is cut to 2, and the text "3"
        // reads as missing and so as 0, leaving the other three counts untouched.
        QCOMPARE(s.tags, (RiTagCounts{1, 2, 0, 4}));
        QVERIFY(s.judged);

        const RiStat placeholder = RoleInsightsPayload::placeholderStat(RiCategory::survival, QStringLiteral("deaths"), QStringLiteral("Deaths"),
                                                                        QStringLiteral("D"));
        // The whole struct is compared, so a placeholder must have no verdict, zero in every
        // number and a false judged mark. A field added to RiStat has to be considered here too.
        QCOMPARE(placeholder, (RiStat{"deaths", "Deaths", "D", RiCategory::survival, 0.0, std::nullopt, 0, 0, 0, {}, false}));
        // A value that is not a map gives no stat at all, not a placeholder. This matches the row
        // in sheetStats where such keys disappear.
        QCOMPARE(RoleInsightsPayload::readStat(QStringLiteral("kills"), Json(3), RiCategory::heroImpact, 5), std::nullopt);
    }

    // The payload's label is used only when the table does not know the key; compare kills above,
    // where it is ignored. When that label is not text either, the key itself serves as the label.
    void labelFromThePayloadForAKeyOutsideTheTable() {
        const Json v = Json::parse(R"({"label":"Lane kills","source":"vxn992_tagged","verdict":"strength","n":9})");
        QCOMPARE(RoleInsightsPayload::readStat(QStringLiteral("lane_kills"), v, RiCategory::otherStats, 5)->label, QStringLiteral("Lane kills"));
        QCOMPARE(RoleInsightsPayload::readStat(QStringLiteral("lane_kills"), Json::parse(R"({"label":4})"), RiCategory::otherStats, 5)->label,
                 QStringLiteral("lane_kills"));
    }

    void emptyCategoriesGiveSortedPlaceholders() {
        // Swaps the single category "c" for an empty map. The replacement works only while the
        // search text matches what sheetOf writes, character for character, so a change of spacing
        // there has to be repeated here.
        const RoleInsightsData d = parse(sheetOf("hard_support", QStringLiteral("{}")).replace(
            QStringLiteral(R"({"c":{"stats":{}}})"), QStringLiteral("{}")));
        const RiRoleSheet* sheet = d.sheetFor(RiRole::hardSupport);
        QVERIFY(sheet);
        // Pins the order of the whole sheet, not only its contents. Both wards appear under their
        // short names, which is why the sheet has 24 entries.
        QCOMPARE(describeAll(sheet->stats),
                 (QStringList{"net_worth", "last_hits", "denies", "denies_at_10", "kills", "assists", "hero_damage", "kill_participation", "kda", "xpm",
                              "building_damage_10_30", "building_damage", "deaths", "death_type", "death_participation", "obs_placed", "sen_placed",
                              "total_dewards", "smoke_used", "shrine_of_wisdom_pct", "total_camps_stacked", "support_contribution",
                              "watchers_captured", "runes_secured_pct"}));
        QCOMPARE(sheet->gamesInWindow, qint64(9));
    }

    // The payload files gpm_efficiency under survival and deaths under economy. The section a stat
    // arrives in must not matter: the key alone settles its category.
    void categoryComesFromTheTableNotThePayload() {
        const RoleInsightsData d = parse(
            R"({"stat_classification":{"carry":{"categories":{"survival":{"stats":{"gpm_efficiency":{"source":"vxn992_tagged","verdict":"strength","n":9}}},
                "economy":{"stats":{"deaths":{"source":"vxn992_tagged","verdict":"strength","n":9}}}}}}})");
        const auto& stats = d.sheetFor(RiRole::carry)->stats;
        const auto find = [&](const char* key) { return *std::find_if(stats.begin(), stats.end(), [&](const RiStat& s) { return s.key == key; }); };
        QCOMPARE(find("gpm_efficiency").category, RiCategory::otherStats);
        QCOMPARE(find("deaths").category, RiCategory::survival);
        // The sheet is sorted by category and otherStats comes last, so the final entry shows that
        // sorting used the table's categories.
        QCOMPARE(stats.back().category, RiCategory::otherStats);
    }

    void sheetsAndRoleGames_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QList<int>>("sheets");
        QTest::addColumn<QList<qint64>>("roleGames");
        QTest::addColumn<QList<int>>("summaries");
        // Without a categories map there is no sheet, and the 4 games of the classification are
        // not used anywhere. The 12 come from the distribution, which also creates the summary.
        QTest::newRow("no categories: no sheet, games from the distribution")
            << R"({"stat_classification":{"carry":{"games_in_window":4}},"role_distribution":{"Carry":{"games":12}}})" << QList<int>{}
            << QList<qint64>{12, 0, 0, 0, 0} << QList<int>{int(RiRole::carry)};
        QTest::newRow("no categories and no distribution") << R"({"stat_classification":{"carry":{"games_in_window":4}}})" << QList<int>{}
                                                           << QList<qint64>{0, 0, 0, 0, 0} << QList<int>{};
        // The two sources are combined role by role: carry takes 3 from the distribution, mid
        // takes 7 from its sheet. Only a distribution entry makes a summary, so mid has none.
        QTest::newRow("games from the sheet without a distribution entry")
            << R"({"stat_classification":{"mid":{"games_in_window":7,"categories":{}}},"role_distribution":{"Carry":{"games":3}}})"
            << QList<int>{int(RiRole::mid)} << QList<qint64>{3, 7, 0, 0, 0} << QList<int>{int(RiRole::carry)};
        QTest::newRow("categories as a list: no sheet")
            << R"({"stat_classification":{"mid":{"games_in_window":7,"categories":[{"stats":{}}]}}})" << QList<int>{}
            << QList<qint64>{0, 0, 0, 0, 0} << QList<int>{};
        QTest::newRow("a role entry that is not a map") << R"({"stat_classification":{"mid":"x","offlane":{"categories":{}}}})"
                                                        << QList<int>{int(RiRole::offlane)} << QList<qint64>{0, 0, 0, 0, 0} << QList<int>{};
        // All four keys reduce to two role names after lower-casing and turning spaces into
        // underscores. The first one met keeps its place, so the 9 and the 1 are neither added nor
        // written over the 2 and the 4.
        QTest::newRow("keys lower-cased with underscores")
            << R"({"role_distribution":{"Soft Support":{"games":4},"HARD_SUPPORT":{"games":2},"Hard Support":{"games":9},"soft support":{"games":1}}})"
            << QList<int>{} << QList<qint64>{0, 0, 0, 4, 2} << QList<int>{int(RiRole::softSupport), int(RiRole::hardSupport)};
        QTest::newRow("a distribution entry that is not a map")
            << R"({"stat_classification":{"carry":{"games_in_window":6,"categories":{}}},"role_distribution":{"Carry":[12],"Mid":7}})"
            << QList<int>{int(RiRole::carry)} << QList<qint64>{6, 0, 0, 0, 0} << QList<int>{};
        // "12" is text and reads as missing, so the role's games fall back to the sheet's 6. The
        // entry is still a map, so it does produce a summary, unlike the list in the row above.
        QTest::newRow("an entry without games falls back to the sheet")
            << R"({"stat_classification":{"carry":{"games_in_window":6,"categories":{}}},"role_distribution":{"Carry":{"games":"12"}}})"
            << QList<int>{int(RiRole::carry)} << QList<qint64>{6, 0, 0, 0, 0} << QList<int>{int(RiRole::carry)};
        QTest::newRow("distribution a list") << R"({"role_distribution":[{"games":3}]})" << QList<int>{} << QList<qint64>{0, 0, 0, 0, 0}
                                             << QList<int>{};
    }
    void sheetsAndRoleGames() {
        QFETCH(QString, payload);
        const RoleInsightsData d = parse(payload);
        QList<int> sheets, summaries;
        // The expected lists hold the roles in the order in which iterating the map yields them,
        // so a container with another order would fail here even with the same contents.
        for (const auto& [r, s] : d.sheets) sheets << int(r);
        for (const auto& [r, s] : d.summaries) summaries << int(r);
        QTEST(sheets, "sheets");
        QTEST(roleGamesOf(d), "roleGames");
        QTEST(summaries, "summaries");
    }

    void summaryReadsGamesRateAndHeroes() {
        const RoleInsightsData d = parse(R"({"stat_classification":{"carry":{"games_in_window":9,"categories":{}}},
            "role_distribution":{"Carry":{"win_rate":55.5,"heroes":[{"hero_id":1,"games_played":2,"win_rate":50},{"hero_id":0,"games_played":5},
              {"hero_id":8,"games_played":0,"win_rate":100},"x",{"hero_id":9,"games_played":6.9},{"hero_id":4,"games_played":3,"win_rate":"70"}]}}})");
        const RiRoleSummary& s = d.summaries.at(RiRole::carry);
        QCOMPARE(s.games, qint64(0)); // no fall-back to the sheet for the summary
        QCOMPARE(d.roleGames.at(RiRole::carry), qint64(9));
        QCOMPARE(s.winRate, std::optional<double>(55.5));
        // Heroes are sorted by games played, most first. Hero 0 has no valid id, hero 8 has no
        // games and "x" is not a map, so three entries drop out. 6.9 games become 6, and a rate
        // that is missing or given as text becomes 0.
        QCOMPARE(s.heroes, (std::vector<RiHeroTally>{{9, 6, 0.0}, {4, 3, 0.0}, {1, 2, 50.0}}));
    }

    void totalMatches_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<qint64>("total");
        const QString dist = QStringLiteral(R"("role_distribution":{"Carry":{"games":12},"Mid":{"games":8}})");
        // An analysed total of 0 counts as no figure, so the summaries are added up instead: 12 +
        // 8 = 20. A positive figure such as 57 is taken as it stands, even though it differs from
        // that sum.
        QTest::newRow("analysed 0: sum of summaries") << QStringLiteral(R"({"overview_summary":{"total_matches_analyzed":0},%1})").arg(dist) << qint64(20);
        QTest::newRow("missing overview") << QStringLiteral(R"({%1})").arg(dist) << qint64(20);
        QTest::newRow("analysed given") << QStringLiteral(R"({"overview_summary":{"total_matches_analyzed":57},%1})").arg(dist) << qint64(57);
        QTest::newRow("analysed as text") << QStringLiteral(R"({"overview_summary":{"total_matches_analyzed":"57"},%1})").arg(dist) << qint64(20);
        QTest::newRow("overview a list") << QStringLiteral(R"({"overview_summary":[57],%1})").arg(dist) << qint64(20);
        QTest::newRow("nothing") << "{}" << qint64(0);
    }
    void totalMatches() {
        QFETCH(QString, payload);
        QTEST(parse(payload).totalMatches, "total");
    }

    void names_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("player");
        QTest::addColumn<QString>("rank");
        QTest::newRow("divine") << R"({"rank_name":"divine","player_name":"Tessel"})" << "Tessel" << "Divine";
        QTest::newRow("missing") << "{}" << "Player" << "";
        // An empty name that was supplied stays empty. The fallback "Player" is only for a name
        // that is missing or not text.
        QTest::newRow("empty texts") << R"({"rank_name":"","player_name":""})" << "" << "";
        // Only the first letter is raised. Lower-casing the remainder would spoil the numeral in
        // "Legend IV".
        QTest::newRow("rest unchanged") << R"({"rank_name":"legend IV"})" << "Player" << "Legend IV";
        QTest::newRow("not texts") << R"({"rank_name":5,"player_name":{"a":1}})" << "Player" << "";
    }
    void names() {
        QFETCH(QString, payload);
        const RoleInsightsData d = parse(payload);
        QTEST(d.playerName, "player");
        QTEST(d.rankName, "rank");
    }

    void coachingCategory_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("expected"); // -1: none
        // The text is trimmed and compared without regard to case, and it is matched with the
        // label people see, not with the enumerator's name.
        QTest::newRow("padded mixed case") << " Hero Impact " << int(RiCategory::heroImpact);
        QTest::newRow("utility") << "utility" << int(RiCategory::supportContribution);
        QTest::newRow("economy") << "ECONOMY" << int(RiCategory::economy);
        QTest::newRow("unknown") << "gpm efficiency" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void coachingCategory() {
        QFETCH(QString, category);
        QFETCH(int, expected);
        Json bullet = {{"category", category.toStdString()}, {"headline", "h"}};
        const RiCoachingBullet b = RoleInsightsPayload::readBullet(bullet);
        // An unrecognised category leaves the bullet without one but does not discard it: the
        // headline is still checked below.
        QCOMPARE(b.category, expected < 0 ? std::nullopt : std::optional<RiCategory>(RiCategory(expected)));
        QCOMPARE(b.headline, QStringLiteral("h"));
        QCOMPARE(b.explanation, QString());
    }

    // Only mid yields an entry: carry is not a map and "support" is not a role name. Within mid
    // the text "x" is skipped, a bullet with just an explanation is kept with an empty headline,
    // and a map where a list belongs gives an empty list.
    void coachingPerRole() {
        const RoleInsightsData d = parse(QString(), R"({"ai_insights":{"insights_v2":{"mid":{"strengths":[{"headline":"Runes","category":"Economy"},"x",
            {"explanation":"e"}],"areas_to_improve":{"headline":"not a list"}},"carry":"not a map","support":{"strengths":[{"headline":"n"}]}}}})");
        QCOMPARE(d.coaching.size(), std::size_t(1));
        const RiRoleCoaching& mid = d.coaching.at(RiRole::mid);
        QCOMPARE(mid.strengths, (std::vector<RiCoachingBullet>{{"Runes", "", RiCategory::economy}, {"", "e", std::nullopt}}));
        QVERIFY(mid.areasToImprove.empty());
        QVERIFY(mid.inconsistent.empty());
        QVERIFY(parse(QString(), R"({"ai_insights":{"insights_v2":[1]}})").coaching.empty());
        QVERIFY(parse(QString(), R"({"ai_insights":"x"})").coaching.empty());
    }

    void summaryDerivedValues_data() {
        QTest::addColumn<qint64>("games");
        QTest::addColumn<double>("winRate"); // negative: absent
        QTest::addColumn<QList<double>>("heroes"); // games, rate pairs
        QTest::addColumn<double>("effective");
        QTest::addColumn<bool>("hasRate");
        QTest::addColumn<qint64>("wins");
        QTest::addColumn<qint64>("losses");
        // Each hero's rate is weighted by its games: (10 × 60 + 10 × 40) / 20 = 50, and half of
        // the 20 games makes 10 wins.
        QTest::newRow("weighted from heroes") << qint64(20) << -1.0 << QList<double>{10, 60, 10, 40} << 50.0 << true << qint64(10) << qint64(10);
        QTest::newRow("rate given wins over heroes") << qint64(10) << 70.0 << QList<double>{10, 40} << 70.0 << true << qint64(7) << qint64(3);
        // Half of 5 games is 2.5, which rounds to 3. Losses are the games left over, 5 - 3 = 2, so
        // the two always add up to the games played in these rows.
        QTest::newRow("half rounds away from zero") << qint64(5) << 50.0 << QList<double>{} << 50.0 << true << qint64(3) << qint64(2);
        // With no rate known there are no wins, and all 8 games count as losses. Only hasWinRate
        // tells this apart from a real rate of zero.
        QTest::newRow("no rate and no heroes") << qint64(8) << -1.0 << QList<double>{} << 0.0 << false << qint64(0) << qint64(8);
        QTest::newRow("uneven weights") << qint64(4) << -1.0 << QList<double>{3, 100, 1, 0} << 75.0 << true << qint64(3) << qint64(1);
    }
    void summaryDerivedValues() {
        QFETCH(qint64, games);
        QFETCH(double, winRate);
        QFETCH(QList<double>, heroes);
        RiRoleSummary s;
        s.games = games;
        if (winRate >= 0) s.winRate = winRate;
        // The flat list is read two values at a time, and a leftover single value would be
        // ignored. The index only serves to give each hero a distinct id of at least 1.
        for (qsizetype i = 0; i + 1 < heroes.size(); i += 2) s.heroes.push_back({qint64(i + 1), qint64(heroes[i]), heroes[i + 1]});
        QTEST(s.effectiveWinRate(), "effective");
        QTEST(s.hasWinRate(), "hasRate");
        QTEST(s.wins(), "wins");
        QTEST(s.losses(), "losses");
    }

    void heroTallyAndShare() {
        QCOMPARE((RiHeroTally{1, 3, 50.0}).wins(), qint64(2)); // 1.5 rounds up
        QCOMPARE((RiHeroTally{1, 3, 50.0}).losses(), qint64(1));
        QCOMPARE((RiHeroTally{1, 7, 0.0}).wins(), qint64(0));
        RiRoleSummary s;
        s.games = 12;
        QCOMPARE(s.shareOf(48), 0.25);
        // 12 games out of a total of 6 would be 2.0, so the share is capped at 1. A total of zero
        // or below gives 0 without dividing.
        QCOMPARE(s.shareOf(6), 1.0);
        QCOMPARE(s.shareOf(0), 0.0);
        QCOMPARE(s.shareOf(-3), 0.0);
    }

    void dataLookups() {
        const RoleInsightsData d = parse(R"({"stat_classification":{"min_games":5,"carry":{"games_in_window":3,"categories":{}},
            "mid":{"games_in_window":8,"categories":{}}},
            "role_distribution":{"Carry":{"games":12},"Offlane":{"games":12},"Hard Support":{"games":15}}})");
        // Most games first, with ties in role order: hard support 15, carry 12, offlane 12, mid 8,
        // soft support 0. This ranking uses carry's 12 from the distribution, not the 3 of its
        // sheet, while mid has only its sheet to count from.
        QCOMPARE(d.rolesByGames(), (std::vector<RiRole>{RiRole::hardSupport, RiRole::carry, RiRole::offlane, RiRole::mid, RiRole::softSupport}));
        QCOMPARE(d.gamesFor(RiRole::carry), qint64(3)); // the sheet's games win over the distribution's
        QCOMPARE(d.gamesFor(RiRole::offlane), qint64(12));
        QVERIFY(d.isLocked(RiRole::carry));    // a sheet with too few games
        QVERIFY(!d.isLocked(RiRole::mid));
        QVERIFY(d.isLocked(RiRole::offlane));  // games but no sheet
        QCOMPARE(d.mainRole(), std::optional<RiRole>(RiRole::hardSupport));
        // With 4 games each, the tie goes to the role that comes first. A role with zero games is
        // never the main one, so the last check expects none.
        QCOMPARE(parse(R"({"role_distribution":{"Mid":{"games":4},"Offlane":{"games":4}}})").mainRole(), std::optional<RiRole>(RiRole::mid));
        QCOMPARE(parse(R"({"role_distribution":{"Mid":{"games":0}}})").mainRole(), std::nullopt);
    }

    // A missing classification and one that is not a map both give a null result, even with a
    // distribution and insights at hand. An empty map is enough to get data, which is then filled
    // from the other inputs.
    void noClassificationGivesNoData() {
        const Json dist = Json::parse(R"({"Carry":{"games":12}})");
        const Json insights = Json::parse(R"({"insights_v2":{"carry":{"strengths":[{"headline":"h"}]}}})");
        RoleInsightsInputs in;
        // The inputs hold pointers to the JSON values, so the locals they point to must stay alive
        // until build has run.
        in.roleDistribution = &dist;
        in.insights = &insights;
        QCOMPARE(RoleInsightsMemo::build(in), nullptr);
        const Json notAMap = Json::array();
        in.statClassification = &notAMap;
        QCOMPARE(RoleInsightsMemo::build(in), nullptr);
        const Json empty = Json::object();
        in.statClassification = &empty;
        const auto d = RoleInsightsMemo::build(in);
        QVERIFY(d);
        QCOMPARE(d->roleGames.at(RiRole::carry), qint64(12));
        QCOMPARE(d->coaching.at(RiRole::carry).strengths.size(), std::size_t(1));
        QCOMPARE(d->playerName, QString()); // the model's name is passed on, empty as it is
    }

    // Every value of a fixture in turn replaced by a value of each other kind: the parse goes on and
    // its result keeps its rules.
    void anyValueOfAnotherKindIsSurvived() {
        const Json doc = fixtureDoc(QStringLiteral("carry_every_group.json"));
        std::vector<Json::json_pointer> pointers;
        collectPointers(doc, Json::json_pointer(), pointers);
        // One value of each JSON kind: null, text, a negative real, a boolean, a list and an
        // object. The negative real also puts an out-of-range number where ids and counts are
        // expected.
        const std::vector<Json> others{Json(), Json("x"), Json(-3.5), Json(true), Json::array({1}), Json::object({{"stats", 1}})};
        int parses = 0;
        for (const auto& ptr : pointers) {
            // The root is skipped, because the parser is given only the payload and insights
            // members beneath it.
            if (ptr.empty()) continue;
            for (const Json& other : others) {
                // Starts from a fresh copy each time, so exactly one value is wrong per parse and
                // the pointers collected from the intact document still lead somewhere.
                Json bad = doc;
                bad[ptr] = other;
                const RoleInsightsData d = RoleInsightsPayload::parse(jr::at(bad, "payload"), jr::at(bad, "insights"));
                ++parses;
                // Every role keeps its entry in roleGames whatever is broken, which lets
                // roleGamesOf look each one up without a check.
                QCOMPARE(d.roleGames.size(), std::size_t(5));
                for (const auto& [role, sheet] : d.sheets) {
                    QSet<QString> keys;
                    for (const RiStat& st : sheet.stats) {
                        QVERIFY(riAllowlistFor(role).contains(st.key));
                        QVERIFY(!keys.contains(st.key));
                        keys.insert(st.key);
                    }
                }
                // Damaged ids and counts must remove the hero, not leave an entry with id 0 or a
                // negative number of games.
                for (const auto& [role, summary] : d.summaries)
                    for (const RiHeroTally& h : summary.heroes) QVERIFY(h.heroId >= 1 && h.gamesPlayed >= 1);
            }
        }
        // Guards against the loops passing because they had next to nothing to do. With six
        // replacements for each value, more than 500 parses need at least 84 values below the
        // root.
        QVERIFY(parses > 500);
    }

    void fixturesParse_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("sheets");
        QTest::addColumn<int>("summaries");
        QTest::newRow("carry") << "carry_every_group.json" << 1 << 1;
        QTest::newRow("support") << "support_observer_only.json" << 1 << 1;
        QTest::newRow("empty categories") << "empty_categories.json" << 1 << 1;
        QTest::newRow("one stat") << "one_stat_role.json" << 1 << 1;
        QTest::newRow("five roles") << "five_roles.json" << 5 << 5;
    }
    void fixturesParse() {
        QFETCH(QString, file);
        const Json doc = fixtureDoc(file);
        const RoleInsightsData d = RoleInsightsPayload::parse(jr::at(doc, "payload"), jr::at(doc, "insights"));
        QTEST(int(d.sheets.size()), "sheets");
        QTEST(int(d.summaries.size()), "summaries");
        for (const auto& [role, sheet] : d.sheets) {
            // Each ward has two names on the allowlist but one place on the sheet, hence the 2
            // taken off. For hard support that is 26 allowed keys and 24 stats. The count holds
            // only for fixtures without malformed stats, since those are dropped.
            QCOMPARE(qsizetype(sheet.stats.size()), riAllowlistFor(role).size() - 2); // every allowed key once, ward names once
            // Comparing neighbours is enough to show that the whole sheet is in category order.
            // Starting at 1 keeps i - 1 in range, also for an empty sheet.
            for (std::size_t i = 1; i < sheet.stats.size(); ++i) QVERIFY(sheet.stats[i - 1].category <= sheet.stats[i].category);
        }
    }
};

// The moc include below is needed because a class with Q_OBJECT is defined in this source file and
// not in a header.
VEXARIN_TEST(RiModelTest)
#include "tst_ri_model.moc"
