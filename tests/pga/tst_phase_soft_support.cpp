/*
 * Checks the soft support view's chips and its card of items used to save allies. The chip
 * builders are static, so smokes, wisdomChip and itemChipText call them directly on counts or
 * small JSON records; savesCard instead builds a whole view from a patched fixture and reads the
 * text lines found under named widgets. Each test is driven by the rows of its _data function, and
 * the JSON is kept there as text and parsed in the test body, so a row can also hold null or a
 * malformed entry.
 */
#include "test_registry.h"

#include "phase_view_fixture.h"

#include "presentation/widgets/pga/phase/soft_support_phases_view.h"

#include <QTest>

namespace {
PGADetailsModel softWith(const Json& early, const Json& mid, const Json& late) { return phaseFixtureWith("soft_support", early, mid, late); }
QStringList linesPhaseSoftSupport(const QWidget& root, const QString& name) { return runLines(root, name); }
}  // namespace

class PhaseSoftSupportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The two phases judge the same count differently: one smoke is good in the early phase but
    // flat in the middle one, which needs two to be good. Variants are stored as int, a type
    // QtTest can put in a column without further registration.
    void smokes_data() {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<int>("early");
        QTest::addColumn<int>("mid");
        QTest::newRow("0") << qint64(0) << int(PhaseChipVariant::muted) << int(PhaseChipVariant::muted);
        QTest::newRow("1") << qint64(1) << int(PhaseChipVariant::good) << int(PhaseChipVariant::flat);
        QTest::newRow("2") << qint64(2) << int(PhaseChipVariant::good) << int(PhaseChipVariant::good);
    }
    void smokes() {
        QFETCH(qint64, n);
        QFETCH(int, early);
        QFETCH(int, mid);
        QCOMPARE(int(SoftSupportPhasesView::earlySmokesChip(n).variant), early);
        QCOMPARE(int(SoftSupportPhasesView::midSmokesChip(n).variant), mid);
        QCOMPARE(SoftSupportPhasesView::midSmokesChip(n).value, QString::number(n));
    }

    void wisdomChip_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("subLine");
        QTest::addColumn<int>("variant");
        QTest::newRow("absent") << "null" << "0" << "Wisdom Runes" << "" << int(PhaseChipVariant::muted);
        // The label follows the count, not the number of times: a count of 1 gives the singular
        // even with two times listed. Times are seconds, so 412 is 6 min 52 s and 1050 is 17 min
        // 30 s.
        QTest::newRow("1 with two times") << R"({"count":1,"times":[412,1050]})" << "1" << "Wisdom Rune" << "6:52 \u00B7 17:30" << int(PhaseChipVariant::good);
        QTest::newRow("2 without times") << R"({"count":2,"times":[]})" << "2" << "Wisdom Runes" << "" << int(PhaseChipVariant::good);
        // Entries that are not numbers keep their place as a dash. The string "7:00" is not parsed
        // as a time, even though it looks like one.
        QTest::newRow("text and null times") << R"({"count":2,"times":["7:00",null]})" << "2" << "Wisdom Runes" << "\u2014 \u00B7 \u2014"
                                             << int(PhaseChipVariant::good);
    }
    void wisdomChip() {
        QFETCH(QString, record);
        QFETCH(QString, value);
        QFETCH(QString, label);
        QFETCH(QString, subLine);
        QFETCH(int, variant);
        const Json j = Json::parse(record.toStdString());
        // JSON null stands for a record that is absent, so it becomes nullopt here instead of
        // going through fromJson.
        const auto chip = SoftSupportPhasesView::wisdomChip(j.is_null() ? std::nullopt : std::optional(WisdomRunesSecured::fromJson(j)));
        QCOMPARE(chip.value, value);
        QCOMPARE(chip.label, label);
        // Without times the sub-line has to be absent, not an empty string. The next check alone
        // could not tell the two apart, since value_or maps both to an empty string.
        QCOMPARE(chip.subLine.has_value(), !subLine.isEmpty());
        QCOMPARE(chip.subLine.value_or(QString()), subLine);
        QCOMPARE(int(chip.variant), variant);
    }

    // The card appears when either the use count or the purchase list has something in it. A count
    // of 2 with no purchases shows the card with its "none" text, and a count of 0 with one
    // purchase shows it with a chip.
    void savesCard_data() {
        QTest::addColumn<QString>("saves");
        QTest::addColumn<bool>("card");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<bool>("noneText");
        QTest::newRow("absent") << "null" << false << "" << QStringList{} << false;
        QTest::newRow("0, no purchases") << R"({"items_used_on_allies_count":0,"items_purchased":[]})" << false << "" << QStringList{} << false;
        QTest::newRow("2, no purchases") << R"({"items_used_on_allies_count":2,"items_purchased":[]})" << true << "2" << QStringList{} << true;
        // The tags in the name must come out as literal characters in the chip, not as bold text.
        // 754 seconds is 12 min 34 s.
        QTest::newRow("0 with one") << R"({"items_used_on_allies_count":0,"items_purchased":[{"item":"<b>Glimmer Cape</b>","internal_name":"item_glimmer_cape","purchase_time":754}]})"
                                    << true << "0" << QStringList{"<b>Glimmer Cape</b> \u00B7 12:34"} << false;
    }
    void savesCard() {
        QFETCH(QString, saves);
        QFETCH(bool, card);
        QFETCH(QString, count);
        QFETCH(QStringList, chips);
        QFETCH(bool, noneText);
        Json mid{{"kills_10_30", 1}};
        Json late{{"kills_30_plus", 1}};
        const Json s = Json::parse(saves.toStdString());
        // For a null row the key is left out of both phases. Otherwise the same record goes into
        // the middle and late phases, so a card built for the late one would raise the number
        // found below to two.
        if (!s.is_null()) {
            mid["save_items_on_allies"] = s;
            late["save_items_on_allies"] = s;
        }
        const SoftSupportPhasesView view(softWith(Json{{"lane_result", "won"}}, mid, late));
        const auto cards = view.findChildren<QWidget*>("soft-saves-card");
        // Never in the late phase: at most the middle phase's card.
        QCOMPARE(cards.size(), card ? 1 : 0);
        // Without a card the list is empty, and cards[0] below would be out of range.
        if (!card) return;
        QCOMPARE(linesPhaseSoftSupport(*cards[0], "soft-saves-count"), QStringList{count});
        QCOMPARE(linesPhaseSoftSupport(*cards[0], "soft-item-chip"), chips);
        QCOMPARE(!linesPhaseSoftSupport(*cards[0], "soft-saves-none").isEmpty(), noneText);
    }

    void itemChipText_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        QTest::newRow("at 754") << R"({"item": "Glimmer Cape", "internal_name": "item_glimmer_cape", "purchase_time": 754})" << "Glimmer Cape \u00B7 12:34";
        // A purchase time of 0 is treated as no time and the chip shows the name alone, while 1
        // already prints as 0:01.
        QTest::newRow("at 0") << R"({"item": "Glimmer Cape", "internal_name": "item_glimmer_cape", "purchase_time": 0})" << "Glimmer Cape";
        QTest::newRow("at 1") << R"({"item": "Glimmer Cape", "internal_name": "item_glimmer_cape", "purchase_time": 1})" << "Glimmer Cape \u00B7 0:01";
        // The key alone reads as the item's name, from the table or, without one, from its words.
        QTest::newRow("empty name") << R"({"item": "", "internal_name": "item_glimmer_cape", "purchase_time": 0})" << "Glimmer cape";
        // The analysis may list its save items as bare keys: the key stands as both names, and the
        // chip still reads the name.
        QTest::newRow("bare key") << R"("item_force_staff")" << "Force staff";
        // Here the key sits in the field meant for the display name and there is no internal_name,
        // yet the chip must still show words and the time.
        QTest::newRow("object naming the key") << R"({"item": "item_glimmer_cape", "purchase_time": 754})" << "Glimmer cape \u00B7 12:34";
    }
    void itemChipText() {
        QFETCH(QString, entry);
        QFETCH(QString, text);
        const auto p = SaveItemPurchased::fromJson(Json::parse(entry.toStdString()));
        QCOMPARE(SoftSupportPhasesView::itemChipText(p), text);
    }
};

VEXARIN_TEST(PhaseSoftSupportTest)
#include "tst_phase_soft_support.moc"
