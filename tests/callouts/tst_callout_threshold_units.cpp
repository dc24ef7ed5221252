/*
 * Checks that a condition's number carries its unit wherever a built-in row shows it: first
 * through the bare text helper for single facts, then in the box, sentence and subtitle of a real
 * ConditionBuiltinRow, with and without an override.
 */
#include "test_registry.h"

#include "builtin_tab_test_support.h"

#include "presentation/widgets/callouts/builtin/builtin_callout_rows.h"

#include <QTest>

// A condition's threshold and its default are written with the unit of what they measure.
class CalloutThresholdUnitsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void thresholdTexts_data() {
        QTest::addColumn<QString>("fact");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("health share") << "hero.health_percent" << 25 << "25%";
        QTest::newRow("mana share") << "hero.mana_percent" << 40 << "40%";
        QTest::newRow("gold has no unit to add") << "player.gold" << 2000 << "2000";
        QTest::newRow("kills are a count") << "player.kills" << 5 << "5";
        // The empty name stands for a trigger whose fact is left unset; the number is then shown
        // bare.
        QTest::newRow("no fact") << "" << 3 << "3";
    }
    void thresholdTexts() {
        QFETCH(QString, fact);
        QFETCH(int, value);
        QFETCH(QString, text);
        CalloutTrigger trigger;
        trigger.type = QStringLiteral("condition");
        if (!fact.isEmpty()) trigger.fact = fact;
        QCOMPARE(BuiltinRowText::thresholdText(trigger, value), text);
    }

    void rowsCarryTheUnit_data() {
        QTest::addColumn<std::optional<int>>("customised");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("subtitle");
        // Sentence and subtitle are separate columns: the subtitle opens with a space and a dot
        // because it continues the sentence.
        QTest::newRow("the default") << std::optional<int>() << "30%"
                                     << "Speaks when health percent drops below 30% and stays there for 0:02"
                                     << " \u00B7 from 2:00 \u00B7 at most every 1:00";
        // The override puts 25 in the box and sentence, while the rule's own 30% moves to the end
        // of the subtitle as the default.
        QTest::newRow("customised to 25") << std::optional<int>(25) << "25%"
                                          << "Speaks when health percent drops below 25% and stays there for 0:02"
                                          << " \u00B7 from 2:00 \u00B7 at most every 1:00 \u00B7 default 30% for 0:02";
    }
    void rowsCarryTheUnit() {
        QFETCH(std::optional<int>, customised);
        QFETCH(QString, box);
        QFETCH(QString, sentence);
        QFETCH(QString, subtitle);
        BuiltinRowInput input;
        input.rule = builtinRule(QStringLiteral("low_health_retreat"));
        // Left unset for the default row, whose subtitle therefore has no "default" part.
        if (customised) {
            BuiltinOverride o;
            o.value = *customised;
            input.override = o;
        }
        QCOMPARE(BuiltinRowText::conditionSubtitle(input.rule.trigger, input.override), subtitle);
        ConditionBuiltinRow row(input, [] {}, [] {});
        // Ends the slot here if there is no box, before the next line dereferences it.
        QVERIFY(row.thresholdBox());
        QCOMPARE(row.thresholdBox()->text(), box);
        QCOMPARE(row.sentence(), sentence);
    }
};

// Lets Qt's type system store std::optional<int> values in the customised column.
Q_DECLARE_METATYPE(std::optional<int>)
VEXARIN_TEST(CalloutThresholdUnitsTest)
#include "tst_callout_threshold_units.moc"
