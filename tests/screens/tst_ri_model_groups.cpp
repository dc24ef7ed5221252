// The performance groups of each role (the web's sectors), the detail card's label overrides and
// value colours, the rubrics, and the web's room and scale.
#include "test_registry.h"

#include "core/json/json_read.h"
#include "data/models/role_insights/role_insights_payload.h"
#include "presentation/widgets/role_insights/ri_perf_groups.h"

#include <QFile>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// Reads a fixture whole and hands its "payload" and "insights" members to the parser under test,
// so the tests work on parsed data and not on hand-built sheets. A file that can't be opened stops
// the run through qFatal, so no test goes on with an empty document.
RoleInsightsData fixture(const char* name) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/role_insights/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", name);
    const Json doc = jr::parseJsonObject(f.readAll());
    return RoleInsightsPayload::parse(jr::at(doc, "payload"), jr::at(doc, "insights"));
}

// Sets the key and the score and leaves the other fields at their defaults, since the grouping
// tests look at nothing else. The default of 5.0 is for tests where the score does not matter.
RiStat stat(const QString& key, double score = 5.0) {
    RiStat s;
    s.key = key;
    s.score = score;
    return s;
}

// Keeps the order of the given keys, so a row can list them out of group order and see the
// grouping put them right.
std::vector<RiStat> stats(const QStringList& keys) {
    std::vector<RiStat> out;
    for (const QString& k : keys) out.push_back(stat(k));
    return out;
}

// "Label: key key" per group.
QStringList describe(const std::vector<RiPerfStatGroup>& groups) {
    // Flattens the groups to plain strings, so one list comparison checks which groups exist,
    // their order and the order of the stats inside them.
    QStringList out;
    for (const auto& [g, ss] : groups) {
        QStringList keys;
        for (const RiStat& s : ss) keys << s.key;
        // A label may hold a line break, as "Objective\nImpact" does. It becomes a blank here, so
        // that group with building_damage reads "Objective Impact: building_damage".
        out << QString(g.label).replace(QLatin1Char('\n'), QLatin1Char(' ')) + QStringLiteral(": ") + keys.join(QLatin1Char(' '));
    }
    return out;
}

} // namespace

class RiModelGroupsTest : public QObject {
    Q_OBJECT
private slots:
    void groupsOfARole_data() {
        QTest::addColumn<int>("role");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("groups");
        // None of these keys belongs to a carry group, so the result is an empty list and not a
        // list of empty groups.
        QTest::newRow("no group keys: no groups") << int(RiRole::carry) << QStringList{"denies", "kda", "tower_damage"} << QStringList{};
        QTest::newRow("empty") << int(RiRole::mid) << QStringList{} << QStringList{};
        // The keys come in mixed order. Both levels are sorted by the group table: deaths is given
        // second but lands in the fourth group, and last_hits_at_10 comes before gpm_efficiency
        // although it was given after it.
        QTest::newRow("carry in group order")
            << int(RiRole::carry) << QStringList{"gpm_efficiency", "deaths", "kills", "net_worth", "building_damage", "last_hits_at_10", "xpm"}
            << QStringList{"Economy: net_worth", "Hero Impact: kills xpm", "Objective Impact: building_damage", "Survival: deaths",
                           "Lane Impact: last_hits_at_10 gpm_efficiency"};
        // With no key for Economy or Objective Impact those groups are dropped, and the rest keep
        // their relative order.
        QTest::newRow("a missing group leaves the others")
            << int(RiRole::offlane) << QStringList{"kills", "tower_take_down_time", "deaths"}
            << QStringList{"Hero Impact: kills", "Survival: deaths", "Lane Impact: tower_take_down_time"};
        // The same three keys come back in exactly the reverse of the order they were given in.
        QTest::newRow("mid lane order") << int(RiRole::mid) << QStringList{"tower_take_down_time", "denies_at_10", "runes_secured_pct"}
                                        << QStringList{"Lane Impact: runes_secured_pct denies_at_10 tower_take_down_time"};
        // The grouping depends on the role: denies_at_10 and runes_secured_pct count as Map
        // Presence for a support, while the mid row above has them under Lane Impact.
        QTest::newRow("support map presence")
            << int(RiRole::softSupport) << QStringList{"runes_secured_pct", "denies_at_10", "watchers_captured", "sen_placed", "smoke_used"}
            << QStringList{"Support Contribution: sen_placed smoke_used", "Map Presence: watchers_captured denies_at_10 runes_secured_pct"};
        // The ward counts may arrive under a second name. Each then takes the place of the group's
        // own key, obs_placed or sen_placed, but keeps the name it arrived with.
        QTest::newRow("ward aliases") << int(RiRole::hardSupport) << QStringList{"sentry_wards_placed", "observer_wards_placed", "total_dewards"}
                                      << QStringList{"Support Contribution: observer_wards_placed sentry_wards_placed total_dewards"};
        // With both names present the group's own key wins and the alias is left out, so one ward
        // count does not show twice, even though the alias was given first.
        QTest::newRow("own name before the alias") << int(RiRole::hardSupport) << QStringList{"observer_wards_placed", "obs_placed"}
                                                   << QStringList{"Support Contribution: obs_placed"};
    }
    void groupsOfARole() {
        QFETCH(int, role);
        QFETCH(QStringList, keys);
        QTEST(describe(riPerfStatGroups(RiRole(role), stats(keys))), "groups");
        // The two entry points must give the same groups for each row, so a change to one has to
        // be carried into the other.
        QCOMPARE(describe(groupPerfStats(RiRole(role), stats(keys))), describe(riPerfStatGroups(RiRole(role), stats(keys))));
    }

    void aLaterStatOfAKeyReplacesAnEarlierOne() {
        // The same key twice, with scores 2.0 and 7.0, gives one group holding one stat with score
        // 7.0: the later entry takes the slot and is not appended.
        const auto groups = riPerfStatGroups(RiRole::carry, {stat(QStringLiteral("kills"), 2.0), stat(QStringLiteral("kills"), 7.0)});
        QCOMPARE(groups.size(), std::size_t(1));
        QCOMPARE(groups[0].second.size(), std::size_t(1));
        QCOMPARE(groups[0].second[0].score, 7.0);
    }

    void supportSheetWithObserverWardsOnly() {
        const RoleInsightsData d = fixture("support_observer_only.json");
        const RiRoleSheet& sheet = d.sheets.at(RiRole::hardSupport);
        const auto groups = riPerfStatGroups(RiRole::hardSupport, sheet.stats);
        QStringList labels;
        for (const auto& [g, ss] : groups) labels << g.label;
        // This check also guards the indexes used below. QCOMPARE leaves the test on failure, so
        // groups[3] is Support Contribution and groups[4] is Map Presence from here on.
        QCOMPARE(labels, (QStringList{"Economy", "Hero Impact", "Survival", "Support Contribution", "Map Presence"}));
        const auto& support = groups[3].second;
        // The fixture's ward count must come through under its alias and still be a judged stat,
        // in the first slot of the group.
        QCOMPARE(support.front().key, QStringLiteral("observer_wards_placed"));
        QVERIFY(support.front().judged);
        QCOMPARE(support[1].key, QStringLiteral("sen_placed")); // the placeholder of the other ward count

        // denies_at_10 and runes_secured_pct sit only in Map Presence.
        for (const auto& [g, ss] : groups)
            for (const RiStat& s : ss)
                if (s.key == QStringLiteral("denies_at_10") || s.key == QStringLiteral("runes_secured_pct"))
                    QCOMPARE(g.label, QStringLiteral("Map Presence"));
        // Checks the exact order inside the group, with the two keys shared with the lane groups
        // of other roles at the end.
        QCOMPARE(describe({groups[4]}), (QStringList{"Map Presence: shrine_of_wisdom_pct total_camps_stacked watchers_captured denies_at_10 runes_secured_pct"}));

        // The sheet's performance list is the groups joined.
        QStringList joined, perf;
        // Walks the groups in order and the stats inside them in order, so the comparison fails on
        // a moved stat as well as on a missing one.
        for (const auto& [g, ss] : groups)
            for (const RiStat& s : ss) joined << s.key;
        for (const RiStat& s : sheet.perfStats) perf << s.key;
        QCOMPARE(perf, joined);
    }

    void carryFixtureFillsEveryGroup() {
        const RoleInsightsData d = fixture("carry_every_group.json");
        const auto groups = riPerfStatGroups(RiRole::carry, d.sheets.at(RiRole::carry).stats);
        // Groups without stats are left out of the result, so equal counts mean that none was
        // dropped. The loop then checks that each group holds as many stats as it has keys.
        QCOMPARE(groups.size(), riPerfGroups(RiRole::carry).size());
        for (std::size_t i = 0; i < groups.size(); ++i) QCOMPARE(groups[i].second.size(), std::size_t(groups[i].first.keys.size()));
    }

    void groupColours() {
        QCOMPARE(riPerfGroupColour(riPerfGroups(RiRole::mid).at(2)), QColor::fromRgba(0xFFF5A623u));
        // Ties index 2 to its group, so the colour check above can't pass for another group
        // unnoticed. The label keeps its line break here.
        QCOMPARE(riPerfGroups(RiRole::mid).at(2).label, QStringLiteral("Objective\nImpact"));
        QCOMPARE(riPerfGroupColour(riPerfGroups(RiRole::hardSupport).at(4)), QColor::fromRgba(0xFF26C6DAu));
        QCOMPARE(riVerdictValueColour(RiVerdict::strength), QColor::fromRgba(0xFF3DFF7Cu));
        QCOMPARE(riVerdictValueColour(RiVerdict::inconsistent), QColor::fromRgba(0xFFFFE03Du));
        QCOMPARE(riVerdictValueColour(RiVerdict::areaToImprove), QColor::fromRgba(0xFFFF6E6Eu));
    }

    void labelOverrides_data() {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label"); // empty: none
        QTest::newRow("carry item") << int(RiRole::carry) << "first_item_timing" << "First key item timing";
        // The same key as the row above with another role: an override is looked up by role and
        // key together.
        QTest::newRow("offlane item") << int(RiRole::offlane) << "first_item_timing" << "";
        QTest::newRow("mid runes") << int(RiRole::mid) << "runes_secured_pct" << "Power runes secured %";
        QTest::newRow("soft runes") << int(RiRole::softSupport) << "runes_secured_pct" << "Runes contested %";
        QTest::newRow("hard runes") << int(RiRole::hardSupport) << "runes_secured_pct" << "Runes contested %";
        QTest::newRow("other key") << int(RiRole::mid) << "kills" << "";
    }
    void labelOverrides() {
        QFETCH(int, role);
        QFETCH(QString, key);
        QFETCH(QString, label);
        // The empty text in the table means no override and is turned into nullopt, so an override
        // that exists but holds an empty string would fail.
        QCOMPARE(riPerfLabelOverride(RiRole(role), key), label.isEmpty() ? std::nullopt : std::optional<QString>(label));
    }

    void rubrics_data() {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("measures"); // empty: no rubric
        QTest::newRow("mid runes") << int(RiRole::mid) << "runes_secured_pct" << "Number of power runes personally picked up by the player.";
        QTest::newRow("soft runes") << int(RiRole::softSupport) << "runes_secured_pct"
                                    << "The number of Power Runes secured for your Mid hero by the 10-minute mark.";
        QTest::newRow("hard runes") << int(RiRole::hardSupport) << "runes_secured_pct"
                                    << "The number of Power Runes secured for your Mid hero by the 10-minute mark.";
        // The expected text is read from the base table and not written out, so the row checks
        // that carry falls back to the base rubric, whatever its wording.
        QTest::newRow("carry runes: base") << int(RiRole::carry) << "runes_secured_pct" << riRubrics().find("runes_secured_pct")->measures;
        QTest::newRow("unknown key") << int(RiRole::mid) << "lane_kills" << "";
    }
    void rubrics() {
        QFETCH(int, role);
        QFETCH(QString, key);
        QFETCH(QString, measures);
        const std::optional<RiRubric> r = riRubricFor(RiRole(role), key);
        // Presence is checked before the contents because the lines below dereference the
        // optional. A row with an empty text ends at the return.
        QCOMPARE(r.has_value(), !measures.isEmpty());
        if (!r) return;
        QCOMPARE(r->measures, measures);
        QCOMPARE(r->judgedBy, QStringLiteral("Judged against the benchmark median for your hero, position and rank."));
        // The table built for a role must agree with the single lookup, including the texts that
        // differ by role.
        QCOMPARE(riRubricsForRole(RiRole(role)).find(key)->measures, measures);
    }

    void everyLabelledStatHasARubric() {
        // Compares the two key lists, so a label added without a rubric, or a rubric without a
        // label, fails here.
        QCOMPARE(riRubrics().keys(), riStatLabels().keys());
        for (const auto& [key, rubric] : riRubrics()) {
            // Asks for a full sentence: more than 20 characters and a full stop at the end. The
            // key is the failure message, which names the rubric at fault.
            QVERIFY2(rubric.measures.endsWith(QLatin1Char('.')) && rubric.measures.size() > 20, qPrintable(key));
            QVERIFY(!rubric.judgedBy.isEmpty());
        }
    }

    // The scale is size * 0.026 / 12, held between 0.85 and 1.7. 648 gives 16.848 / 12 = 1.404.
    // 330 gives 0.715 and is raised to 0.85, and 1000 gives about 2.17 and is cut to 1.7.
    void webScale_data() {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("scale");
        QTest::newRow("smallest web") << 330.0 << 0.85;
        QTest::newRow("largest stand-alone web") << 648.0 << 1.404;
        QTest::newRow("middle") << 500.0 << 500 * 0.026 / 12;
        QTest::newRow("clamped high") << 1000.0 << 1.7;
        QTest::newRow("zero") << 0.0 << 0.85;
    }
    void webScale() {
        QFETCH(double, size);
        QFETCH(double, scale);
        QVERIFY(std::abs(riWebScale(size) - scale) < 1e-9);
    }

    void availableHeight_data() {
        QTest::addColumn<double>("given"); // negative infinity: none
        QTest::addColumn<double>("viewport"); // below 0: none
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("expected");
        // Negative infinity marks a missing height because the other odd values, not-a-number,
        // positive infinity, zero and a negative number, are tested as heights that were really
        // given.
        const double none = -std::numeric_limits<double>::infinity();
        QTest::newRow("given") << 500.0 << 800.0 << 900.0 << 500.0;
        // A given height counts when it is finite and above zero. Otherwise 320 is taken off the
        // viewport, here 866 - 320 = 546.
        QTest::newRow("zero falls back to the viewport") << 0.0 << 866.0 << 900.0 << 546.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 866.0 << 900.0 << 546.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 1184.0 << 1300.0 << 864.0;
        // Without a viewport the window takes its place: 900 - 320 = 580.
        QTest::newRow("none, no viewport") << none << -1.0 << 900.0 << 580.0;
        QTest::newRow("negative, no viewport") << -20.0 << -1.0 << 800.0 << 480.0;
    }
    void availableHeight() {
        QFETCH(double, given);
        QFETCH(double, viewport);
        QFETCH(double, window);
        // isinf is true for both signs, so the sign is tested too. Without that, the "infinite"
        // row would pass no height at all and not an infinite one.
        const std::optional<double> g = std::isinf(given) && given < 0 ? std::nullopt : std::optional<double>(given);
        const std::optional<double> v = viewport < 0 ? std::nullopt : std::optional<double>(viewport);
        QTEST(riAvailableWebHeight(g, v, window), "expected");
    }

    // The overload that takes a widget has to find the viewport itself, from the scroll area above
    // the widget, or else use its window.
    void availableHeightOfAWidget() {
        QWidget window;
        window.resize(1000, 900);
        auto* area = new QScrollArea(&window);
        area->setGeometry(0, 100, 1000, 700);
        auto* inner = new QWidget;
        inner->resize(1000, 2000);
        auto* child = new QWidget(inner);
        area->setWidget(inner);
        window.show();
        // The geometry is read after the window is exposed, when the scroll area has laid out its
        // viewport.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Read from the widget and not taken as 700, because the frame and scroll bars of the area
        // may take part of its height.
        const double vp = area->viewport()->height();
        QCOMPARE(riAvailableWebHeight(child, std::nullopt), vp - 320);
        QCOMPARE(riAvailableWebHeight(child, 400.0), 400.0);

        // A child of the window outside the scroll area has no viewport above it, so the window's
        // 900 is used even though an area exists beside it.
        auto* loose = new QWidget(&window);
        QCOMPARE(riAvailableWebHeight(loose, std::nullopt), 900.0 - 320);
    }
};

VEXARIN_TEST(RiModelGroupsTest)
#include "tst_ri_model_groups.moc"
