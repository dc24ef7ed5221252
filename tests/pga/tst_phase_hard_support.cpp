/*
 * Builds the hard-support phase view from a JSON fixture and checks what each phase block shows,
 * both with full data and with parts of the record removed. The chip tests call the view's static
 * helpers directly with small inputs. The widget tests take the fixture, sometimes edit it as
 * JSON, turn it into a model, construct the view and then search its object tree by type, title or
 * object name. Those searches make titles and object names part of what the tests depend on. Every
 * test loads its own copy of the fixture, so an edit in one cannot reach another.
 */
#include "test_registry.h"

#include "core/json/json_read.h"
#include "presentation/widgets/pga/phase/hard_support_phases_view.h"
#include "presentation/widgets/pga/phase/phase_buyback_timeline.h"

#include <QFile>
#include <QTest>

namespace {
// If the file cannot be opened this yields an empty object instead of failing on the spot, so a
// wrong fixture directory shows up later as missing phase blocks. The file is closed when f goes
// out of scope.
Json fixturePhaseHardSupport() {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/analysis_hard_support.json"));
    if (!f.open(QIODevice::ReadOnly)) return Json::object();
    return jr::parseJsonObject(f.readAll());
}

// Searches all descendants of the view and compares the whole title, so the middle dot and the en
// dash must match exactly. The result is null when no block has that title.
PhaseV3Shell* shell(const HardSupportPhasesView& view, const QString& title) {
    for (PhaseV3Shell* s : view.findChildren<PhaseV3Shell*>())
        if (s->title() == title) return s;
    return nullptr;
}

// The headers come back in object-tree order, so comparing this list checks the sequence of the
// sub-blocks as well as their presence. The expected titles are in capitals because the header
// stores its text in upper case.
QStringList subBlockTitles(const QWidget* w) {
    QStringList out;
    for (const PhaseSubHeader* h : w->findChildren<PhaseSubHeader*>()) out << h->text();
    return out;
}
}  // namespace

// Qt Test runs each private slot as a test; a slot with a matching _data slot runs once per row
// added there. Because the class is declared in a .cpp file, the .moc include at the end is
// required for Q_OBJECT to link.
class PhaseHardSupportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shrineChip_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("subLine");
        QTest::addColumn<int>("variant");
        // Times are in seconds: 95 is 1 minute 35 and 754 is 12 minutes 34. The value counts the
        // entries, and the label turns singular only in the row with exactly one.
        QTest::newRow("two") << "[95, 754]" << "2" << "Shrines" << "1:35 \u00B7 12:34" << int(PhaseChipVariant::good);
        QTest::newRow("one") << "[420]" << "1" << "Shrine" << "7:00" << int(PhaseChipVariant::good);
        QTest::newRow("none") << "[]" << "0" << "Shrines" << "" << int(PhaseChipVariant::muted);
        QTest::newRow("absent") << "null" << "0" << "Shrines" << "" << int(PhaseChipVariant::muted);
        // An entry without a usable time still counts as a shrine, so the value is 2 while its
        // place in the sub-line holds a dash. Text such as "35:00" in the next row is not parsed
        // as a time either.
        QTest::newRow("a null time") << "[95, null]" << "2" << "Shrines" << "1:35 \u00B7 \u2014" << int(PhaseChipVariant::good);
        QTest::newRow("a text time") << "[\"35:00\"]" << "1" << "Shrine" << "\u2014" << int(PhaseChipVariant::good);
    }
    void shrineChip() {
        QFETCH(QString, json);
        QFETCH(QString, value);
        QFETCH(QString, label);
        QFETCH(QString, subLine);
        QFETCH(int, variant);
        // The column holds JSON source, so "null" becomes a real null value here, which is how the
        // absent case reaches the helper.
        const PhaseChip chip = HardSupportPhasesView::shrineChip(Json::parse(json.toStdString()));
        QCOMPARE(chip.value, value);
        QCOMPARE(chip.label, label);
        QCOMPARE(chip.subLine.value_or(QString()), subLine);
        // An empty column stands for no sub-line at all. The comparison above would also accept an
        // optional holding an empty string, so presence is checked separately.
        QCOMPARE(chip.subLine.has_value(), !subLine.isEmpty());
        QCOMPARE(int(chip.variant), variant);
    }

    void campsAndLastHitsChips_data() {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<int>("camps");
        QTest::addColumn<int>("lastHits");
        // The two chips share the same zero and one cases but part at 2: two stacked camps are
        // already good, while two last hits are still flat.
        QTest::newRow("0") << qint64(0) << int(PhaseChipVariant::muted) << int(PhaseChipVariant::muted);
        QTest::newRow("1") << qint64(1) << int(PhaseChipVariant::flat) << int(PhaseChipVariant::flat);
        QTest::newRow("2") << qint64(2) << int(PhaseChipVariant::good) << int(PhaseChipVariant::flat);
    }
    void campsAndLastHitsChips() {
        QFETCH(qint64, n);
        QFETCH(int, camps);
        QFETCH(int, lastHits);
        QCOMPARE(int(HardSupportPhasesView::campsChip(n).variant), camps);
        QCOMPARE(HardSupportPhasesView::campsChip(n).label, QStringLiteral("Camps Stacked"));
        QCOMPARE(int(HardSupportPhasesView::lastHitsChip(n).variant), lastHits);
        QCOMPARE(HardSupportPhasesView::lastHitsChip(n).value, QString::number(n));
        // A missing last-hit count has to read as zero, not as a dash or an empty chip.
        QCOMPARE(HardSupportPhasesView::lastHitsChip(std::nullopt).value, QStringLiteral("0"));
    }

    void fixtureShowsThreeBlocks() {
        const HardSupportPhasesView view(PGADetailsModel::fromJson(fixturePhaseHardSupport()));
        // Three shells and no empty block together mean that each phase of the fixture was
        // recognised as having data.
        QCOMPARE(view.findChildren<PhaseV3Shell*>().size(), 3);
        QVERIFY(view.findChildren<PhaseEmpty*>().isEmpty());
        PhaseV3Shell* early = shell(view, QString::fromUtf8("PHASE 1 \u00B7 0\u201310 MIN"));
        QVERIFY(early);
        QCOMPARE(early->subtitle(), QStringLiteral("Laning \u00B7 Protect & deny"));
        auto* verdict = early->findChild<KitText*>(QStringLiteral("phase-verdict-text"));
        QCOMPARE(verdict->text(), QStringLiteral("WON"));
        QCOMPARE(subBlockTitles(early), (QStringList{"EARLY FIGHTS", "VISION BACKBONE", "LANE SUPPLEMENTAL"}));
        PhaseV3Shell* mid = shell(view, QString::fromUtf8("PHASE 2 \u00B7 10\u201330 MIN"));
        QCOMPARE(mid->subtitle(), QStringLiteral("Mid game \u00B7 Teamfight backbone"));
        // The ampersand and the capitals are part of the compared text, and the order is the order
        // in which the mid phase presents its blocks.
        QCOMPARE(subBlockTitles(mid), (QStringList{"TEAMFIGHT PRESENCE", "FIGHT IMPACT", "DAMAGE & HEALING", "VISION DOMINANCE",
                                                    "FARM FOR CORES", "SHRINES SECURED"}));
        PhaseV3Shell* late = shell(view, QStringLiteral("PHASE 3 \u00B7 30+ MIN"));
        QCOMPARE(late->subtitle(), QStringLiteral("Late game \u00B7 Keep cores alive"));
        QCOMPARE(subBlockTitles(late), (QStringList{"SURVIVAL & PRESENCE", "FIGHT IMPACT", "BUYBACK READINESS", "LATE DAMAGE & HEALING",
                                                     "ENDGAME VISION", "SUPPLEMENTAL"}));
        // The late fixture's second death (41:15) falls after the match's 41:00 and sits at the end.
        auto* timeline = late->findChild<PhaseBuybackTimeline*>();
        QVERIFY(timeline);
        QCOMPARE(timeline->deaths().size(), size_t(2));
        // The window runs from 1800 to 2460 seconds over 300 px. A death at 2475 would land at 675
        // / 660 * 300, about 307 px, so the position is held at the right edge, 300.
        QCOMPARE(PhaseBuybackTimeline::xFor(2475, 1800, 2460, 300), 300.0);
        QCOMPARE(timeline->findChild<KitText*>(QStringLiteral("bb-axis-end"))->text(), QStringLiteral("41:00"));
    }

    void emptyMidPhaseLeavesTheOthers() {
        Json j = fixturePhaseHardSupport();
        // Replacing the whole phase with an object holding only "Empty" marks it as not played;
        // the string is the reason that the empty block shows after the phase name.
        j["phase_wise_stats"]["10-30_min"] = Json{{"Empty", "Match ended before this phase"}};
        const HardSupportPhasesView view(PGADetailsModel::fromJson(j));
        QCOMPARE(view.findChildren<PhaseV3Shell*>().size(), 2);
        const auto empties = view.findChildren<PhaseEmpty*>();
        QCOMPARE(empties.size(), 1);
        QCOMPARE(empties[0]->shownText(), QStringLiteral("Mid game \u00B7 Match ended before this phase"));
    }

    void earlyWithoutLaneResultIsFlat() {
        Json j = fixturePhaseHardSupport();
        // Only the lane result goes, so the phase still builds its normal shell and the card has
        // to cope with a missing verdict: a dash, in the neutral edge colour instead of the good
        // or bad one.
        j["phase_wise_stats"]["0-10_min"].erase("lane_result");
        const HardSupportPhasesView view(PGADetailsModel::fromJson(j));
        auto* card = view.findChild<PhaseVerdictCard*>();
        QCOMPARE(card->findChild<KitText*>(QStringLiteral("phase-verdict-text"))->text(), QStringLiteral("\u2014"));
        QCOMPARE(card->edgeColour(), pga_colour::c(pga_colour::edge));
    }

    void lateWithoutDeathsGoesStraightToDamage() {
        Json j = fixturePhaseHardSupport();
        // Removing the whole record must drop the block and its heading too, not just the
        // timeline, so the title list below closes up from FIGHT IMPACT to LATE DAMAGE & HEALING.
        j["phase_wise_stats"]["30+_min"].erase("buyback_readiness");
        const HardSupportPhasesView view(PGADetailsModel::fromJson(j));
        PhaseV3Shell* late = shell(view, QStringLiteral("PHASE 3 \u00B7 30+ MIN"));
        QVERIFY(!late->findChild<PhaseBuybackTimeline*>());
        QVERIFY(!late->findChild<QWidget*>(QStringLiteral("phase-buyback-block")));
        QCOMPARE(subBlockTitles(late), (QStringList{"SURVIVAL & PRESENCE", "FIGHT IMPACT", "LATE DAMAGE & HEALING", "ENDGAME VISION",
                                                     "SUPPLEMENTAL"}));
        Json none = fixturePhaseHardSupport();
        // Here the record stays but lists no deaths. That is a different path from the erased
        // record, and it must not leave an empty timeline behind either.
        none["phase_wise_stats"]["30+_min"]["buyback_readiness"]["death_logs"] = Json::array();
        const HardSupportPhasesView empty(PGADetailsModel::fromJson(none));
        QVERIFY(!empty.findChild<PhaseBuybackTimeline*>());
    }

    void noMatchLengthGivesAnHourWindow() {
        // The late window starts at 30 minutes, 1800 seconds. With a length of 0 there is no end
        // to use, so it falls back to 3600; a real length of 2460 is taken as the end unchanged.
        QCOMPARE(HardSupportPhasesView::buybackWindow(0), (std::pair<std::int64_t, std::int64_t>(1800, 3600)));
        QCOMPARE(HardSupportPhasesView::buybackWindow(2460), (std::pair<std::int64_t, std::int64_t>(1800, 2460)));
        Json j = fixturePhaseHardSupport();
        // Sets the length to zero in the JSON so that the fallback is seen through the whole path,
        // from model to axis labels: 1800 reads 30:00 and 3600 reads 60:00.
        j["general_match_info"]["duration_seconds"] = 0;
        const HardSupportPhasesView view(PGADetailsModel::fromJson(j));
        auto* timeline = view.findChild<PhaseBuybackTimeline*>();
        QCOMPARE(timeline->findChild<KitText*>(QStringLiteral("bb-axis-start"))->text(), QStringLiteral("30:00"));
        QCOMPARE(timeline->findChild<KitText*>(QStringLiteral("bb-axis-end"))->text(), QStringLiteral("60:00"));
    }

    void midWithoutTeamfightShowsDashAndEmptyBar() {
        Json j = fixturePhaseHardSupport();
        // Without a participation figure the card stays in place, with a dash for the number and a
        // bar at zero, so unknown is told apart from a true 0 in the text only.
        j["phase_wise_stats"]["10-30_min"].erase("teamfight_participation");
        const HardSupportPhasesView view(PGADetailsModel::fromJson(j));
        auto* tf = view.findChild<PhaseTfCard*>();
        QCOMPARE(tf->numberShown(), QStringLiteral("\u2014"));
        QCOMPARE(tf->barShown(), 0.0);
    }

    void absentRecordsReadZero() {
        Json j = fixturePhaseHardSupport();
        // This is a reference into j, so the erasures below change the document that is passed to
        // the model. A copy would leave the fixture whole and the test would check nothing.
        Json& early = j["phase_wise_stats"]["0-10_min"];
        early.erase("KDA_info");
        early.erase("wards_information");
        early.erase("damage_and_healing");
        early.erase("camps_stacked");
        const HardSupportPhasesView view(PGADetailsModel::fromJson(j));
        PhaseV3Shell* s = shell(view, QString::fromUtf8("PHASE 1 \u00B7 0\u201310 MIN"));
        // With no ward record the vision block stays and shows its own empty state, whereas the
        // kill, death and assist figures below fall back to three zeros.
        QVERIFY(s->findChild<QWidget*>(QStringLiteral("vision-empty")));
        const auto kda = s->findChildren<KitText*>(QStringLiteral("phase-kda-value"));
        QCOMPARE(kda.size(), 3);
        for (KitText* k : kda) QCOMPARE(k->text(), QStringLiteral("0"));
    }
};

VEXARIN_TEST(PhaseHardSupportTest)
#include "tst_phase_hard_support.moc"
