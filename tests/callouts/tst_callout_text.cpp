/*
 * Checks the helpers that turn callout data into text a person reads, and those that judge or
 * parse typed text, by comparing whole strings. Condition phrases are built from a fact, an
 * operator, a value and the fixture's fact catalog, which supplies item names; the message, role,
 * rule name and clock checks need no catalog. A change of wording in the helpers has to be
 * repeated here.
 */
#include "callouts_test_support.h"
#include "data/models/callouts/callout_text.h"
#include "data/models/callouts/callout_vocabulary.h"
#include "test_registry.h"

#include <QObject>

namespace {
const QString kDigits = QStringLiteral("Numbers can't be read aloud clearly. Spell them out, for example 'three'.");
// Shared by rows that fail for different reasons: a forbidden sign, an apostrophe in first place,
// a line break and a letter outside ASCII.
const QString kSymbols =
    QStringLiteral("Use letters and simple punctuation only (, . ' - ! ?). Symbols and numbers are hard for the coach voice to read.");
const QString kClean = QStringLiteral("Keep the reminder clean. Offensive language is not allowed.");

RuleCondition condition(const char* fact, const char* op, std::variant<bool, int> value) {
    RuleCondition c;
    c.fact = QString::fromLatin1(fact);
    c.op = QString::fromLatin1(op);
    c.value = value;
    return c;
}
} // namespace

class TestCalloutText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void messages_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");   // empty: valid
        // Outer spaces are accepted, yet a message of nothing but spaces counts as missing in the
        // next row.
        QTest::newRow("padded") << QStringLiteral("  Stack the camp now!  ") << QString();
        QTest::newRow("spaces only") << QStringLiteral("   ") << QStringLiteral("Message is required.");
        // The limit is inclusive: 120 letters pass and 121 fail.
        QTest::newRow("121 letters") << QString(121, QLatin1Char('a')) << QStringLiteral("Message must be 120 characters or fewer.");
        QTest::newRow("120 letters") << QString(120, QLatin1Char('a')) << QString();
        // Holds both a digit and a forbidden #. The digit message wins, so this row fixes which of
        // the two is reported first.
        QTest::newRow("digit with symbols") << QStringLiteral("Buy 2 wards #now") << kDigits;
        QTest::newRow("hash alone") << QStringLiteral("Ward #") << kSymbols;
        // The apostrophe is an allowed mark, but not as the first character.
        QTest::newRow("leading apostrophe") << QStringLiteral("'ward now") << kSymbols;
        QTest::newRow("line break") << QStringLiteral("Ward\nnow") << kSymbols;
        QTest::newRow("non-ascii letter") << QStringLiteral("Caf\u00e9 time") << kSymbols;
        // Blocked words match as whole words, in capitals too: this word merely begins with one
        // and passes, while a comma right after a blocked word doesn't hide it.
        QTest::newRow("blocked inside a word") << QStringLiteral("Shitake mushrooms") << QString();
        QTest::newRow("blocked before punctuation") << QStringLiteral("Oh shit, run") << kClean;
        QTest::newRow("blocked in capitals") << QStringLiteral("SHIT") << kClean;
    }
    void messages() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QCOMPARE(validateCalloutMessage(text).value_or(QString()), error);
    }

    void roleLabels() {
        QCOMPARE(rolesLabel({QStringLiteral("mid"), QStringLiteral("carry")}), QStringLiteral("Mid, Carry"));
        QCOMPARE(rolesLabel({}), QStringLiteral("All roles"));
        // One "all" in the list outweighs the roles beside it. In the next line a key without a
        // label is shown as it stands.
        QCOMPARE(rolesLabel({QStringLiteral("mid"), QStringLiteral("all")}), QStringLiteral("All roles"));
        QCOMPARE(rolesLabel({QStringLiteral("soft_support"), QStringLiteral("jungle")}), QStringLiteral("Soft Support, jungle"));
        QCOMPARE(catalogRoleKey(QStringLiteral("All Roles")), QStringLiteral("all"));
        QCOMPARE(catalogRoleKey(QStringLiteral("Hard Support")), QStringLiteral("hard_support"));
        QCOMPARE(catalogRoleKey(QStringLiteral("All roles")), QStringLiteral("all"));
        QCOMPARE(kCatalogRoleKeys.size(), 6);
    }

    void ruleNames_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("pos5") << QStringLiteral("stack_camps_pos5") << QStringLiteral("Stack camps (pos 5)");
        // Capitalising acts on the first character, here the bracket, so "pull" stays in lower
        // case.
        QTest::newRow("pos4 first") << QStringLiteral("pos4_pull_timing") << QStringLiteral("(pos 4) pull timing");
        // Two digits after pos don't make a position, so the word is treated like any other and
        // gets the capital.
        QTest::newRow("pos45 is no word") << QStringLiteral("pos45_x") << QStringLiteral("Pos45 x");
        QTest::newRow("empty") << QString() << QString();
    }
    void ruleNames() {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QCOMPARE(builtinRuleName(id), name);
    }

    void clockTexts() {
        QCOMPARE(formatMmss(0), QStringLiteral("0:00"));
        QCOMPARE(formatMmss(65), QStringLiteral("1:05"));
        // The sign has to be written separately: the minutes part of -30 is 0, which can't carry a
        // minus of its own.
        QCOMPARE(formatMmss(-30), QStringLiteral("-0:30"));
        QCOMPARE(formatMmss(3600), QStringLiteral("60:00"));
        QCOMPARE(formatMmss(5999), QStringLiteral("99:59"));
        QCOMPARE(formatClock(0), QStringLiteral("0:00"));
        QCOMPARE(formatClock(59), QStringLiteral("0:59"));
        QCOMPARE(formatClock(61), QStringLiteral("1:01"));
        QCOMPARE(formatClock(600), QStringLiteral("10:00"));
        // 2 * 60 + 5 = 125, with the outer spaces ignored; a bare number, next, is taken as
        // seconds.
        QCOMPARE(parseMmss(QStringLiteral(" 2:05 ")), 125);
        QCOMPARE(parseMmss(QStringLiteral("90")), 90);
        // Refused in turn: seconds above 59, a one-digit seconds part, a word, four digits of
        // minutes, and no text. The result must be unset, not 0, which is a time of its own.
        for (const char* none : {"1:75", "1:5", "ten", "1000:00", ""}) QCOMPARE(parseMmss(QString::fromLatin1(none)), std::nullopt);
    }

    void describe_data() {
        QTest::addColumn<QString>("fact");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("value");   // "true", "false" or a number
        QTest::addColumn<QString>("phrase");
        QTest::newRow("gold") << "player.gold" << "gte" << "2500" << QStringLiteral("my unspent gold reaches 2500");
        QTest::newRow("health") << "hero.health_percent" << "lt" << "30" << QStringLiteral("my health drops below 30%");
        QTest::newRow("dead") << "hero.alive" << "eq" << "false" << QStringLiteral("my hero is dead");
        QTest::newRow("alive") << "hero.alive" << "eq" << "true" << QStringLiteral("my hero is alive");
        QTest::newRow("daytime") << "map.daytime" << "eq" << "true" << QStringLiteral("it is daytime");
        QTest::newRow("clock") << "map.clock_time" << "gte" << "600" << QStringLiteral("the game clock passes 10:00");
        QTest::newRow("respawn") << "hero.respawn_seconds" << "lt" << "15" << QStringLiteral("my respawn timer drops below 0:15");
        // The name comes from the catalog's label, and the seconds are shown as a clock: 180 gives
        // 3:00.
        QTest::newRow("manta unused") << "item.manta.seconds_since_last_use" << "gte" << "180"
                                      << QStringLiteral("my Manta Style has been unused for 3:00");
        // mantle isn't in the catalog, so key and property appear raw, and neither operator nor
        // value is shown.
        QTest::newRow("item not in catalog") << "item.mantle.seconds_since_last_use" << "gte" << "180"
                                             << QStringLiteral("my mantle seconds_since_last_use");
        QTest::newRow("not in inventory") << "item.manta.in_inventory" << "eq" << "false" << QStringLiteral("my Manta Style not in inventory");
        QTest::newRow("unknown fact") << "player.networth" << "gte" << "5" << QStringLiteral("player.networth");
        QTest::newRow("operator without phrase") << "hero.health_percent" << "gt" << "50" << QStringLiteral("my health drops below 50%");
        QTest::newRow("bool fact without rows") << "hero.smoked" << "eq" << "true" << QStringLiteral("my Smoked is on");
    }
    void describe() {
        QFETCH(QString, fact);
        QFETCH(QString, op);
        QFETCH(QString, value);
        QFETCH(QString, phrase);
        // toInt gives 0 for the two bool words; the next line then replaces it with a real bool,
        // so the variant holds the kind the fact needs.
        std::variant<bool, int> v = value.toInt();
        if (value == QLatin1String("true") || value == QLatin1String("false")) v = value == QLatin1String("true");
        const FactCatalog catalog = calloutState().factCatalog;
        QCOMPARE(describeCondition(catalog, condition(fact.toLatin1().constData(), op.toLatin1().constData(), v)), phrase);
    }

    void phraseTables() {
        QCOMPARE(kSubjectMeta.size(), 29);
        const FactCatalog catalog = calloutState().factCatalog;
        QCOMPARE(phrasesForItem(catalog.items[0]).size(), 5);
        // This item is inactive in the fixture and offers two phrases, against five for items[0].
        QCOMPARE(phrasesForItem(catalog.items[2]).size(), 2);
        QCOMPARE(phrasesForItem(catalog.items[2])[1].hint, QStringLiteral("reminder to buy it"));
        const QList<RulePhrase> gold = phrasesForFact(catalog.facts[3]);
        QCOMPARE(gold.size(), 2);
        QCOMPARE(gold[1].label, QStringLiteral("reaches"));
        // Default values are held as text. A fact without a unit, next, has an unset unit, not an
        // empty one.
        QCOMPARE(gold[1].defaultValue, QStringLiteral("2000"));
        QCOMPARE(gold[0].unit, std::nullopt);
        QCOMPARE(phrasesForFact(catalog.facts[0])[0].unit, QStringLiteral("%"));
        QCOMPARE(pickerLabel(catalog.facts[1]), QStringLiteral("hero alive / dead"));
        QCOMPARE(pickerLabel(catalog.facts[3]), QStringLiteral("Unspent gold"));
        QCOMPARE(subjectForFact(catalog.facts[6]).noun, QStringLiteral("Smoked"));
    }
};

VEXARIN_TEST(TestCalloutText)
#include "tst_callout_text.moc"
