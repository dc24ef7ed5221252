/*
 * Checks the offlane phase view: the comparison with the enemy carry, tower chips, crowd control
 * and damage taken. Arithmetic and thresholds are tested on static functions, and the widget tests
 * then confirm that the same figures reach the bars and labels. Phases that a test does not need
 * are marked "Empty", so a lookup by object name can only hit the phase under test. Several tests
 * are about when a block, line or note must be absent.
 */
#include "test_registry.h"

#include "phase_view_fixture.h"

#include "presentation/widgets/pga/phase/offlane_phases_view.h"
#include "presentation/widgets/pga/phase/role_phase_parts.h"

#include <QTest>

namespace {
// Fixes the role to offlane; the phase objects follow in the order early, mid, late.
PGADetailsModel offWith(const Json& early, const Json& mid, const Json& late) { return phaseFixtureWith("offlane", early, mid, late); }
QStringList linesPhaseOfflane(const QWidget& root, const QString& name) { return runLines(root, name); }
}  // namespace

class PhaseOfflaneTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tugRow_data() {
        QTest::addColumn<qint64>("own");
        QTest::addColumn<qint64>("enemy");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<bool>("ahead");
        QTest::addColumn<QString>("diff");
        // The weights are shares of the sum in percent: 48 of 80 gives 60 and 20 of 80 gives 25.
        // The difference is own minus enemy and carries its sign.
        QTest::newRow("48/32") << qint64(48) << qint64(32) << 60 << 40 << true << "+16";
        QTest::newRow("20/60") << qint64(20) << qint64(60) << 25 << 75 << false << "-40";
        // A side with nothing would get weight 0 and vanish, so it keeps 1 and the other side
        // gives up that point, which leaves the sum at 100.
        QTest::newRow("0/50") << qint64(0) << qint64(50) << 1 << 99 << false << "-50";
        // Two zeros are an even split, not a sliver against a full bar; the tie still counts as ahead.
        QTest::newRow("0/0") << qint64(0) << qint64(0) << 50 << 50 << true << "0";
    }
    void tugRow() {
        QFETCH(qint64, own);
        QFETCH(qint64, enemy);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(bool, ahead);
        QFETCH(QString, diff);
        const auto t = OfflanePhasesView::tug(own, enemy);
        QCOMPARE(t.leftFlex, left);
        QCOMPARE(t.rightFlex, right);
        QCOMPARE(t.ahead, ahead);
        // The caller passes in the number format; here it is plain digits, so the row checks the
        // sign and not the thousands separators.
        QCOMPARE(OfflanePhasesView::tugDifference(t.difference, [](std::int64_t n) { return QString::number(n); }), diff);
    }

    void netWorthTug() {
        const OfflanePhasesView view(offWith(Json{{"last_hits_at_10", 48}, {"networth_0_10", 4200}, {"enemy_carry_cs_at_10", 32}, {"enemy_carry_nw_at_10", 3100}},
                                             Json{{"Empty", "x"}}, Json{{"Empty", "x"}}));
        // Last hits come first, 48 - 32 = 16, then net worth, 4200 - 3100 = 1100, which is shown
        // with a thousands separator.
        QCOMPARE(linesPhaseOfflane(view, "off-tug-diff"), (QStringList{"+16", "+1,100"}));
        const auto bars = view.findChildren<role_phase::SegmentBar*>("off-tug-bar");
        QCOMPARE(bars.size(), 2);
        // The left segment is the player's own figure and the right one the enemy's, matching the
        // left and right weights tested above.
        QCOMPARE(bars[1]->segments()[0].text, QStringLiteral("4,200"));
        QCOMPARE(bars[1]->segments()[1].text, QStringLiteral("3,100"));
    }

    void carrySuppressionPresence_data() {
        QTest::addColumn<QString>("early");
        QTest::addColumn<bool>("shown");
        // The player's own last hits do not bring up the block, since there is no enemy figure to
        // compare with. One enemy figure, as in the next row, is enough.
        QTest::newRow("both absent") << R"({"last_hits_at_10":40})" << false;
        QTest::newRow("only net worth") << R"({"enemy_carry_nw_at_10":2000})" << true;
    }
    void carrySuppressionPresence() {
        QFETCH(QString, early);
        QFETCH(bool, shown);
        const OfflanePhasesView view(offWith(Json::parse(early.toStdString()), Json{{"Empty", "x"}}, Json{{"Empty", "x"}}));
        QCOMPARE(view.findChild<QWidget*>("off-carry-suppression") != nullptr, shown);
    }

    void towerChips_data() {
        QTest::addColumn<qint64>("damage");
        QTest::addColumn<int>("mid");
        QTest::addColumn<int>("late");
        // The limits are strict: exactly 500 in mid and exactly 3000 in late stay flat, and one
        // more turns good. At zero the two differ, as mid stays flat but late is muted.
        QTest::newRow("0") << qint64(0) << int(PhaseChipVariant::flat) << int(PhaseChipVariant::muted);
        QTest::newRow("500") << qint64(500) << int(PhaseChipVariant::flat) << int(PhaseChipVariant::flat);
        QTest::newRow("501") << qint64(501) << int(PhaseChipVariant::good) << int(PhaseChipVariant::flat);
        QTest::newRow("3000") << qint64(3000) << int(PhaseChipVariant::good) << int(PhaseChipVariant::flat);
        QTest::newRow("3001") << qint64(3001) << int(PhaseChipVariant::good) << int(PhaseChipVariant::good);
    }
    void towerChips() {
        QFETCH(qint64, damage);
        QFETCH(int, mid);
        QFETCH(int, late);
        QCOMPARE(int(OfflanePhasesView::midTowerChip(damage).variant), mid);
        QCOMPARE(int(OfflanePhasesView::lateTowerChip(damage).variant), late);
    }

    void ccBlock_data() {
        QTest::addColumn<QString>("cc");
        QTest::addColumn<bool>("none");
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<QList<int>>("flexes");
        QTest::newRow("absent") << "null" << true << QStringList{} << QList<int>{};
        // The total decides, not its parts: a total of 0 shows the note even though stun and slow
        // hold values.
        QTest::newRow("total 0 with parts") << R"({"stun":3,"slow":2,"total":0})" << true << QStringList{} << QList<int>{};
        // 4.2 of 14.8 is 28.4 percent and 10.6 is 71.6, giving weights 28 and 72. The labels round
        // differently: 4.2 keeps its decimal while 10.6 is shown as 11.
        QTest::newRow("4.2/10.6/14.8") << R"({"stun":4.2,"slow":10.6,"total":14.8})" << false << QStringList{"4.2s STUN", "11s SLOW"} << QList<int>{28, 72};
        // A part with no duration gets no segment, so slow alone fills the bar with weight 100.
        QTest::newRow("stun 0 with slow") << R"({"stun":0,"slow":6,"total":6})" << false << QStringList{"6s SLOW"} << QList<int>{100};
    }
    void ccBlock() {
        QFETCH(QString, cc);
        QFETCH(bool, none);
        QFETCH(QStringList, segments);
        QFETCH(QList<int>, flexes);
        Json mid{{"kills_10_30", 1}};
        const Json j = Json::parse(cc.toStdString());
        if (!j.is_null()) mid["cc_duration_dealt"] = j;
        const OfflanePhasesView view(offWith(Json{{"Empty", "x"}}, mid, Json{{"Empty", "x"}}));
        QCOMPARE(linesPhaseOfflane(view, "role-note").contains("No CC applied in this phase"), none);
        auto* bar = view.findChild<role_phase::SegmentBar*>("off-cc-bar");
        // The note and the bar exclude each other: exactly one of them is present in each row.
        QCOMPARE(bar != nullptr, !none);
        // Rows without a bar have no segments to compare, and in the absent row j is null, so its
        // "stun" entry must not be read further down.
        if (!bar) return;
        QStringList texts;
        QList<int> got;
        for (const auto& s : bar->segments()) {
            texts << s.text;
            got << int(s.flex);
        }
        QCOMPARE(texts, segments);
        QCOMPARE(got, flexes);
        const auto c = OfflanePhasesView::cc(CcDurationDealt::fromJson(j));
        QCOMPARE(c.stunFlex == 0, j["stun"].get<double>() == 0);
    }

    void damageTaken_data() {
        QTest::addColumn<QVariant>("taken");
        QTest::addColumn<QVariant>("dealt");
        QTest::addColumn<bool>("none");
        QTest::addColumn<bool>("dealtLine");
        QTest::addColumn<QString>("soak");
        // With no damage taken the note replaces everything else, so the 500 dealt must not
        // produce a line.
        QTest::newRow("taken 0") << QVariant(0) << QVariant(500) << true << false << "";
        // The soak factor is taken divided by dealt, 30000 / 12000 = 2.5. In the next row dealt is
        // 0, so the line stays but no factor can be formed; when dealt is missing the line goes
        // too.
        QTest::newRow("30000/12000") << QVariant(30000) << QVariant(12000) << false << true << "\u00B7 soaked 2.5\u00D7 your output";
        QTest::newRow("dealt 0") << QVariant(30000) << QVariant(0) << false << true << "";
        QTest::newRow("dealt absent") << QVariant(30000) << QVariant() << false << false << "";
    }
    void damageTaken() {
        QFETCH(QVariant, taken);
        QFETCH(QVariant, dealt);
        QFETCH(bool, none);
        QFETCH(bool, dealtLine);
        QFETCH(QString, soak);
        Json mid{{"damage_taken_10_30", taken.toLongLong()}};
        // The key is written only when the row has a value, which is what separates dealt 0 from
        // dealt absent.
        if (dealt.isValid()) mid["hero_damage_10_30"] = dealt.toLongLong();
        const OfflanePhasesView view(offWith(Json{{"Empty", "x"}}, mid, Json{{"Empty", "x"}}));
        QCOMPARE(linesPhaseOfflane(view, "role-note").contains("No damage taken recorded"), none);
        QCOMPARE(view.findChild<QWidget*>("off-dealt") != nullptr, dealtLine);
        // Joining the lines turns a missing label into an empty string, so one comparison covers
        // the rows with a factor and those without.
        QCOMPARE(linesPhaseOfflane(view, "off-soak").join(QString()), soak);
    }
};

VEXARIN_TEST(PhaseOfflaneTest)
#include "tst_phase_offlane.moc"
