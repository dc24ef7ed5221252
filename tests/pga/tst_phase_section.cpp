/*
 * Checks which phase view PhaseWiseSection builds for a player's position, the subtitle shown with
 * it, and that the header can be left out. The tests take a fixture analysis through withPosition,
 * which rewrites the position in the JSON and can blank the phases, then build a section from the
 * model and look up its child widgets by object name or class. QtTest runs roleChoosesView once
 * for each row of roleChoosesView_data.
 */
#include "test_registry.h"

#include "core/json/json_read.h"
#include "presentation/widgets/pga/phase/carry_phases_view.h"
#include "presentation/widgets/pga/phase/phase_wise_section.h"
#include "presentation/widgets/pga/phase/soft_support_phases_view.h"

#include <QFile>
#include <QTest>

namespace {
// Edits the JSON before parsing, so the new position reaches the section through fromJson like the
// rest of the analysis. A fixture that cannot be opened does not stop the test here: the model is
// then built from an object holding just these edits.
PGADetailsModel withPosition(const char* fixture, const QString& position, bool emptyPhases = false) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/analysis_%1.json").arg(QLatin1String(fixture)));
    Json j = f.open(QIODevice::ReadOnly) ? jr::parseJsonObject(f.readAll()) : Json::object();
    j["hero_specific_info"]["position"] = position.toStdString();
    if (emptyPhases) {
        const Json empty{{"Empty", "Match ended before this phase"}};
        j["phase_wise_stats"] = Json{{"0-10_min", empty}, {"10-30_min", empty}, {"30+_min", empty}};
    }
    return PGADetailsModel::fromJson(j);
}
}  // namespace

class PhaseSectionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roleChoosesView_data() {
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("viewName");
        QTest::addColumn<QString>("subtitle");
        const QString soft = QStringLiteral("Soft support \u00B7 tempo, rotations & vision");
        const QString carry = QStringLiteral("Carry layout \u00B7 farm, fights, late-game closer");
        QTest::newRow("pos 4") << "pos 4" << "soft-support-phases" << soft;
        QTest::newRow("softsupport") << "softsupport" << "soft-support-phases" << soft;
        QTest::newRow("4") << "4" << "soft-support-phases" << soft;
        // A bare "support" does not count as soft support. Like an empty position it falls back to
        // the carry view, while "4" and "pos 4" both give the soft support view.
        QTest::newRow("support") << "support" << "carry-phases" << carry;
        QTest::newRow("empty") << "" << "carry-phases" << carry;
        QTest::newRow("mid") << "mid" << "mid-phases" << QStringLiteral("Mid layout \u00B7 1v1 duel, tempo pivot, damage dealer");
        QTest::newRow("offlane") << "offlane" << "offlane-phases" << QStringLiteral("Offlane layout \u00B7 contest the carry, frontline & CC");
        QTest::newRow("pos5") << "pos5" << "hard-support-phases" << QStringLiteral("Hard support \u00B7 protection, healing & vision backbone");
    }
    void roleChoosesView() {
        QFETCH(QString, position);
        QFETCH(QString, viewName);
        QFETCH(QString, subtitle);
        // Empty phases: another role's figures would not read as this role's class.
        const PhaseWiseSection section(withPosition("carry", position, true));
        QCOMPARE(section.view()->objectName(), viewName);
        QCOMPARE(section.subtitle(), subtitle);
        auto* shownSub = section.findChild<PhaseRunsLine*>("phase-wise-subtitle");
        QVERIFY(shownSub);
        QCOMPARE(shownSub->plainText(), subtitle);
        QCOMPARE(section.findChild<PhaseRunsLine*>("phase-wise-title")->plainText(), QStringLiteral("Phase-wise stats"));
    }

    void presentWhenEveryPhaseIsEmpty() {
        const PhaseWiseSection section(withPosition("carry", "pos1", true));
        QVERIFY(qobject_cast<CarryPhasesView*>(section.view()));
        // One placeholder for each blanked phase: the view is still built when it has no figures
        // to show.
        QCOMPARE(section.view()->findChildren<PhaseEmpty*>().size(), 3);
    }

    // With false as the second argument the section still picks its view by position but creates
    // no title line, so a frame around it can supply one.
    void headerLeftToAnOuterFrame() {
        const PhaseWiseSection section(withPosition("soft_support", "pos 4"), false);
        QVERIFY(qobject_cast<SoftSupportPhasesView*>(section.view()));
        QVERIFY(!section.findChild<PhaseRunsLine*>("phase-wise-title"));
    }
};

VEXARIN_TEST(PhaseSectionTest)
#include "tst_phase_section.moc"
