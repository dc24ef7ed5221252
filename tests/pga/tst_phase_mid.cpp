/*
 * Checks the mid-role phase view: difference bars, the rune block, the split of late hero damage
 * and the objective chips. Most tests write a few JSON fields for each phase, let the shared
 * fixture helper turn them into a model, build the view and look up widgets by type or object
 * name. The damage split and the objective chips are also tested through static functions, where
 * limits are easier to reach. The recurring question is how a missing value differs from zero, so
 * keys are left out on purpose.
 */
#include "test_registry.h"

#include "phase_view_fixture.h"

#include "presentation/widgets/pga/phase/mid_phases_view.h"

#include <QTest>

namespace {
// Fixes the role to mid, so each test supplies only the three phase objects, in the order early,
// mid, late.
PGADetailsModel midWith(const Json& early, const Json& mid, const Json& late) { return phaseFixtureWith("mid", early, mid, late); }
QStringList lines(const QWidget& root, const QString& name) { return runLines(root, name); }
}  // namespace

class PhaseMidTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void goldBar_data() {
        QTest::addColumn<QString>("gold");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("fraction");
        // The bar's full scale is 1500, so 1234 fills 1234 / 1500 of its half. -2000 would be
        // -1.33 and is held at -1, while the text still shows the full number.
        QTest::newRow("1234") << "1234" << "+1,234" << 1234.0 / 1500;
        QTest::newRow("-2000 fills the negative half") << "-2000" << "-2,000" << -1.0;
        QTest::newRow("absent") << "null" << "0" << 0.0;
    }
    void goldBar() {
        QFETCH(QString, gold);
        QFETCH(QString, text);
        QFETCH(double, fraction);
        Json early{{"lane_result", "won"}};
        const Json g = Json::parse(gold.toStdString());
        // For the null row the key is left out altogether, so the view meets a missing field and
        // not a null one.
        if (!g.is_null()) early["gold_diff_vs_opponent"] = g;
        const MidPhasesView view(midWith(early, Json{{"kills_10_30", 1}}, Json{{"kills_30_plus", 1}}));
        const auto bars = view.findChildren<PhaseDiffBar*>();
        // The count is the same for all rows, including the one without gold: a missing difference
        // leaves its bar in place, reading 0.
        QCOMPARE(bars.size(), 3);
        QCOMPARE(bars[0]->valueText(), text);
        // The drawing fraction is checked through the static function with the same number, since
        // the widget above is only asked for its text.
        QCOMPARE(PhaseDiffBar::fraction(g.is_null() ? 0 : g.get<double>(), 1500), fraction);
    }

    void gpmDiffAbsentIsZero() {
        const MidPhasesView view(midWith(Json{{"lane_result", "won"}}, Json{{"kills_10_30", 1}}, Json{{"kills_30_plus", 1}}));
        const auto bars = view.findChildren<PhaseDiffBar*>();
        // No phase supplies any difference here, and the last bar must still read a plain 0
        // without a sign.
        QCOMPARE(bars.last()->valueText(), QStringLiteral("0"));
    }

    void runeDossier_data() {
        QTest::addColumn<QString>("runes");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<bool>("dash");
        QTest::addColumn<int>("tiles");
        QTest::newRow("power 0, no breakdown") << R"({"total_power_runes":0,"rune_breakdown":{}})" << QStringList{} << true << 3;
        // The total of 3 is Haste 2 plus Arcane 1; Bounty is not in it and gets no chip. Haste
        // comes before Arcane although the JSON lists it last, and a count of one drops the
        // multiplier.
        QTest::newRow("Haste 2, Arcane 1, Bounty 3") << R"({"total_power_runes":3,"rune_breakdown":{"Arcane":1,"Bounty":3,"Haste":2}})"
                                                      << QStringList{"2\u00D7Haste", "Arcane"} << false << 3;
        // Without any record the block remains but has one count tile fewer than with a record of
        // zeros, which keeps its three. Both show the dash in place of the chips.
        QTest::newRow("no record") << "null" << QStringList{} << true << 2;
    }
    void runeDossier() {
        QFETCH(QString, runes);
        QFETCH(QStringList, chips);
        QFETCH(bool, dash);
        QFETCH(int, tiles);
        Json early{{"lane_result", "won"}};
        const Json r = Json::parse(runes.toStdString());
        if (!r.is_null()) early["runes_secured_0_10"] = r;
        const MidPhasesView view(midWith(early, Json::object({{"kills_10_30", 1}}), Json{{"Empty", "x"}}));
        auto* dossier = view.findChild<QWidget*>("mid-rune-dossier");
        QVERIFY(dossier);
        QCOMPARE(lines(*dossier, "mid-rune-chip"), chips);
        QCOMPARE(!lines(*dossier, "mid-power-none").isEmpty(), dash);
        QCOMPARE(lines(*dossier, "mid-rune-count").size(), tiles);
    }

    void damageSplit_data() {
        QTest::addColumn<qint64>("hero");
        QTest::addColumn<qint64>("fight");
        QTest::addColumn<int>("fightFlex");
        QTest::addColumn<int>("otherFlex");
        // The weights are percentages of hero damage: 15000 of 20000 gives 75 and 25. Fight damage
        // above the total is capped at 100, and a total of 0 must not be divided by.
        QTest::newRow("20000/15000") << qint64(20000) << qint64(15000) << 75 << 25;
        QTest::newRow("no fight damage") << qint64(20000) << qint64(0) << 0 << 100;
        QTest::newRow("above the hero damage") << qint64(1000) << qint64(5000) << 100 << 0;
        QTest::newRow("hero 0, fight 500") << qint64(0) << qint64(500) << 100 << 0;
        // 30 of 10000 is 0.3 percent, which would round to nothing, so the fight part is raised to
        // 1. The rest rounds from 99.7 to 100. The pair then adds up to 101, which is fine for
        // stretch weights but not for percentages.
        QTest::newRow("0.3 percent") << qint64(10000) << qint64(30) << 1 << 100;
    }
    void damageSplit() {
        QFETCH(qint64, hero);
        QFETCH(qint64, fight);
        QFETCH(int, fightFlex);
        QFETCH(int, otherFlex);
        const auto s = MidPhasesView::damageSplit(hero, fight);
        QCOMPARE(s.fightFlex, fightFlex);
        QCOMPARE(s.otherFlex, otherFlex);
    }

    void splitBarOnlyWithFightDamage() {
        // Late hero damage alone does not bring up the bar, since there is nothing to split it by.
        // The second view differs only in its added teamfight damage.
        const MidPhasesView without(midWith(Json{{"lane_result", "won"}}, Json{{"hero_damage_10_30", 900}}, Json{{"total_hero_damage_30_plus", 20000}}));
        QVERIFY(!without.findChild<QWidget*>("mid-damage-split"));
        const MidPhasesView with(midWith(Json{{"lane_result", "won"}}, Json{{"hero_damage_10_30", 900}},
                                         Json{{"total_hero_damage_30_plus", 20000}, {"teamfight_damage", 15000}}));
        QVERIFY(with.findChild<QWidget*>("mid-damage-split"));
    }

    void objectiveChips_data() {
        QTest::addColumn<QVariant>("tower");
        QTest::addColumn<QVariant>("buildings");
        QTest::addColumn<QVariant>("roshan");
        QTest::addColumn<QStringList>("chips");
        // A buildings figure equal to the tower damage would only repeat it, so that chip is left
        // out; at 4500 against 3000 it says something new and appears.
        QTest::newRow("buildings equal towers") << QVariant(3000) << QVariant(3000) << QVariant() << QStringList{"3,000 Tower Dmg"};
        QTest::newRow("all three") << QVariant(3000) << QVariant(4500) << QVariant(1) << QStringList{"3,000 Tower Dmg", "4,500 Buildings", "1 Roshan*"};
        QTest::newRow("none positive") << QVariant(0) << QVariant() << QVariant(0) << QStringList{};
    }
    void objectiveChips() {
        QFETCH(QVariant, tower);
        QFETCH(QVariant, buildings);
        QFETCH(QVariant, roshan);
        QFETCH(QStringList, chips);
        // An invalid QVariant in a row stands for an absent value and becomes nullopt, which keeps
        // it apart from an explicit 0.
        const auto opt = [](const QVariant& v) { return v.isValid() ? std::optional<std::int64_t>(v.toLongLong()) : std::nullopt; };
        QStringList got;
        // Each chip is flattened into one string, with a star marking the highlighted ones, so one
        // list comparison covers value, label, highlight and order.
        for (const auto& ch : MidPhasesView::objectiveChips(opt(tower), opt(buildings), opt(roshan)))
            got << ch.value + QLatin1Char(' ') + ch.label + (ch.highlighted ? QStringLiteral("*") : QString());
        QCOMPARE(got, chips);
    }
};

VEXARIN_TEST(PhaseMidTest)
#include "tst_phase_mid.moc"
