/*
 * Builds the phase cards, chips, bars and rings directly from literal values and inspects the
 * child widgets they create, without any analysis model. Children are found by type and object
 * name, so renaming either breaks the lookups even when the painting is unchanged. Expected
 * colours are the pga_colour constants, passed through the data tables as unsigned. The edge cases
 * are mostly about missing, out-of-range or unparseable input, where the text and the painted fill
 * may follow different rules.
 */
#include "test_registry.h"

#include "presentation/widgets/pga/phase/phase_cards.h"

#include <QTest>

namespace {
using namespace pga_colour;

// Gathers the text of all descendants, KitText labels first and PhaseRunsLine texts after them.
// The result is therefore not in reading order, and callers should test with contains or count
// rather than by index.
QStringList texts(const QWidget* w) {
    QStringList out;
    for (const KitText* t : w->findChildren<KitText*>()) out << t->text();
    for (const PhaseRunsLine* r : w->findChildren<PhaseRunsLine*>()) out << r->plainText();
    return out;
}
}  // namespace

// The cards put their captions in capitals themselves: tests pass mixed case such as "Lane Result"
// and look for "LANE RESULT".
class PhaseCardsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An empty stats list must leave out the strip widget altogether, not just leave it blank. The
    // tone alone picks the edge colour: up gives good, flat gives the neutral edge.
    void verdictCardWithoutStatsHasNoStrip() {
        PhaseVerdictCard bare(QStringLiteral("Lane Result"), QStringLiteral("WON"), PhaseTone::up, {});
        QVERIFY(!bare.hasStatsStrip());
        QVERIFY(!bare.findChild<QWidget*>(QStringLiteral("phase-verdict-strip")));
        QCOMPARE(bare.edgeColour(), c(good));
        PhaseVerdictCard full(QStringLiteral("Lane Result"), QStringLiteral("\u2014"), PhaseTone::flat,
                              {{QStringLiteral("Hero Dmg"), QStringLiteral("1,200")}, {QStringLiteral("Stacks"), QStringLiteral("3")}});
        QVERIFY(full.hasStatsStrip());
        QCOMPARE(full.findChildren<QWidget*>(QStringLiteral("phase-verdict-stat")).size(), 2);
        QCOMPARE(full.edgeColour(), c(edge));
        QVERIFY(texts(&full).contains(QStringLiteral("LANE RESULT")));
        QVERIFY(texts(&full).contains(QStringLiteral("HERO DMG")));
    }

    // The three numbers are found in creation order, so the indexes stand for kills, deaths and
    // assists. Their colours are fixed by position and not by size: 4 deaths are bad and 15
    // assists stay neutral.
    void kdaCardColoursItsNumbers() {
        PhaseKdaCard card(QStringLiteral("Early Fights"), 2, 4, 15);
        const auto values = card.findChildren<KitText*>(QStringLiteral("phase-kda-value"));
        QCOMPARE(values.size(), 3);
        QCOMPARE(values[0]->text(), QStringLiteral("2"));
        QCOMPARE(values[0]->currentStyle().color, c(good));
        QCOMPARE(values[1]->currentStyle().color, c(bad));
        QCOMPARE(values[2]->currentStyle().color, c(value));
        QVERIFY(texts(&card).contains(QStringLiteral("EARLY FIGHTS")));
        QCOMPARE(texts(&card).count(QStringLiteral("/")), 2);
    }

    // The count columns are qint64, so the rows wrap their literals: QTest needs the streamed type
    // to match the column's type.
    void survival_data() {
        QTest::addColumn<qint64>("deaths");
        QTest::addColumn<qint64>("assists");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("note");
        QTest::addColumn<unsigned>("colour");
        // Zero deaths switches to a fixed note that leaves the assists out, here 9 of them; any
        // other row counts assists against deaths.
        QTest::newRow("flawless") << qint64(0) << qint64(9) << "0 deaths" << "Flawless \u00B7 stayed alive when it mattered" << good;
        // The wording has no singular form, so one death reads "1 deaths" in both texts.
        QTest::newRow("one death, no assists") << qint64(1) << qint64(0) << "1 deaths" << "0 assists on 1 deaths" << label;
        QTest::newRow("three deaths") << qint64(3) << qint64(7) << "3 deaths" << "7 assists on 3 deaths" << label;
    }
    void survival() {
        QFETCH(qint64, deaths);
        QFETCH(qint64, assists);
        QFETCH(QString, line);
        QFETCH(QString, note);
        QFETCH(unsigned, colour);
        PhaseSurvivalCard card(deaths, assists);
        QCOMPARE(card.findChild<PhaseRunsLine*>(QStringLiteral("phase-survival-line"))->plainText(), line);
        auto* n = card.findChild<KitText*>(QStringLiteral("phase-survival-note"));
        QCOMPARE(n->text(), note);
        QCOMPARE(n->currentStyle().color, c(colour));
        // The flawless note is also set heavier, 600 against 500, so the weight has to change
        // together with the wording and colour.
        QCOMPARE(n->currentStyle().weight, deaths == 0 ? 600 : 500);
    }

    // The text and the bar treat range differently: the text keeps the rounded figure, while the
    // fill is held within 0 to 1. So 130 prints 130% on a full bar and -5 prints -5% on an empty
    // one.
    void teamfight_data() {
        QTest::addColumn<QVariant>("participation");
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("fill");
        // An absent value keeps the percent sign after the dash, unlike the participation ring,
        // which shows the dash alone.
        QTest::newRow("none") << QVariant() << "\u2014%" << 0.0;
        QTest::newRow("130") << QVariant(130.0) << "130%" << 1.0;
        QTest::newRow("-5") << QVariant(-5.0) << "-5%" << 0.0;
        QTest::newRow("105.4") << QVariant(105.4) << "105%" << 1.0;
        // Rounding half to even would give 64% here. The fill is taken before rounding, hence
        // 0.645 and not 0.65.
        QTest::newRow("64.5 rounds away from zero") << QVariant(64.5) << "65%" << 0.645;
        // A NaN must take the same path as an absent value, so it never reaches the text or the
        // bar's width.
        QTest::newRow("not a number") << QVariant(std::nan("")) << "\u2014%" << 0.0;
    }
    void teamfight() {
        QFETCH(QVariant, participation);
        QFETCH(QString, line);
        QFETCH(double, fill);
        // An invalid QVariant stands for an absent value in the tables, since a plain double
        // column could not hold one.
        const std::optional<double> p = participation.isValid() ? std::optional<double>(participation.toDouble()) : std::nullopt;
        PhaseTfCard card(QStringLiteral("Teamfight Presence"), p, QStringLiteral("Fights attended \u00B7 the anchor"));
        QCOMPARE(card.findChild<PhaseRunsLine*>(QStringLiteral("phase-tf-line"))->plainText(), line);
        QCOMPARE(card.findChild<PhaseProgressBar*>()->fraction(), fill);
        QVERIFY(texts(&card).contains(QStringLiteral("FIGHTS ATTENDED \u00B7 THE ANCHOR")));
    }

    // Zero healing still shows its "0" but dims the tile to 0.55; the damage tile beside it keeps
    // full opacity. A tile lists its number first and its caption second.
    void healingZeroDimsOnlyTheHealingTile() {
        PhaseDmgHealCard none(QStringLiteral("Damage & Healing"), 6100, 0, QStringLiteral("Hero Dmg"), QStringLiteral("Healing"));
        QCOMPARE(none.healingTile()->opacity(), 0.55);
        QCOMPARE(none.damageTile()->opacity(), 1.0);
        QCOMPARE(none.healingTile()->texts().first(), QStringLiteral("0"));
        PhaseDmgHealCard some(QStringLiteral("Damage & Healing"), 6100, 15250, QStringLiteral("Hero Dmg"), QStringLiteral("Healing"));
        QCOMPARE(some.healingTile()->texts(), (QStringList{QStringLiteral("15,250"), QStringLiteral("HEALING")}));
        QCOMPARE(some.healingTile()->opacity(), 1.0);
        QCOMPARE(some.damageTile()->texts().first(), QStringLiteral("6,100"));
        // The healing tile comes first, at the left.
        auto* row = some.findChild<PhaseFlexRow*>();
        // The cast gives both sides the type QWidget*, which QCOMPARE needs to compare them.
        QCOMPARE(row->items().front(), static_cast<QWidget*>(some.healingTile()));
    }

    // Flat and muted share the same border and value colours, so opacity, 1.0 against 0.55, is
    // what tells them apart.
    void chips_data() {
        QTest::addColumn<int>("variant");
        QTest::addColumn<unsigned>("border");
        QTest::addColumn<unsigned>("valueColour");
        QTest::addColumn<double>("opacity");
        // In these rows value is the colour constant from pga_colour, not a number.
        QTest::newRow("good") << int(PhaseChipVariant::good) << good << good << 1.0;
        QTest::newRow("bad") << int(PhaseChipVariant::bad) << bad << bad << 1.0;
        QTest::newRow("flat") << int(PhaseChipVariant::flat) << hairline << value << 1.0;
        QTest::newRow("muted") << int(PhaseChipVariant::muted) << hairline << value << 0.55;
    }
    void chips() {
        QFETCH(int, variant);
        QFETCH(unsigned, border);
        QFETCH(unsigned, valueColour);
        QFETCH(double, opacity);
        PhaseChipBox chip({QStringLiteral("2"), QStringLiteral("Shrines"), QStringLiteral("1:35 \u00B7 12:34"), PhaseChipVariant(variant)});
        QCOMPARE(chip.border(), c(border));
        QCOMPARE(chip.valueColour(), c(valueColour));
        QCOMPARE(chip.opacity(), opacity);
        // Only the caption is put in capitals; the number and the time line stay as given, in the
        // order number, caption, times.
        QCOMPARE(chip.texts(), (QStringList{QStringLiteral("2"), QStringLiteral("SHRINES"), QStringLiteral("1:35 \u00B7 12:34")}));
    }

    // One chip has a time line and the other has none, so this also checks that the shorter chip
    // is stretched to the same height.
    void chipRowSharesTheWidthEqually() {
        QWidget window;
        window.resize(416, 200);
        auto* row = new PhaseChipRow({{QStringLiteral("6"), QStringLiteral("Last Hits"), std::nullopt, PhaseChipVariant::flat},
                                      {QStringLiteral("1"), QStringLiteral("Shrine"), QStringLiteral("7:00"), PhaseChipVariant::good}},
                                     &window);
        // The window has no layout, so the row gets its geometry by hand, with the height it asks
        // for at that width.
        row->setGeometry(0, 0, 416, row->heightForWidth(416));
        window.show();
        // Child positions are read only once the window is exposed, when the pending layout work
        // has been done.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto chips = row->findChildren<PhaseChipBox*>();
        QCOMPARE(chips.size(), 2);
        // The expected spans use the row's own zoom, so the test holds at any scale. At zoom 1 the
        // gap is 8, leaving 408 pixels, or 204 for each chip, with the second starting at 212.
        const auto spans = PhaseFlexRow::spans(416, {1, 1}, 8 * UiMetrics::of(row).zoom);
        QCOMPARE(chips[0]->width(), spans[0].second);
        QCOMPARE(chips[1]->x(), spans[1].first);
        // An odd remainder cannot be split into whole pixels, so a difference of one is allowed.
        QVERIFY(std::abs(chips[0]->width() - chips[1]->width()) <= 1);
        QCOMPARE(chips[0]->height(), chips[1]->height());
    }

    // The fill grows from the centre, x = 100 on a 200 wide bar, and a full range covers one half.
    // For -150 of 300 that is half of 100, so 50 pixels leftwards from 100 to 50; 450 of 300 is
    // capped at 100 pixels.
    void diffBar_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("range");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRectF>("fill");
        QTest::addColumn<unsigned>("tone");
        QTest::newRow("450 of 300: full right") << 450.0 << 300.0 << "+450" << QRectF(100, 0, 100, 10) << good;
        QTest::newRow("-150 of 300: quarter left") << -150.0 << 300.0 << "-150" << QRectF(50, 0, 50, 10) << bad;
        // A zero range gives an empty fill instead of a division by zero, while text and tone
        // still follow the value.
        QTest::newRow("range 0: no fill") << 120.0 << 0.0 << "+120" << QRectF() << good;
        QTest::newRow("zero") << 0.0 << 300.0 << "0" << QRectF() << label;
    }
    void diffBar() {
        // This local hides the colour constant of the same name for the rest of the function.
        QFETCH(double, value);
        QFETCH(double, range);
        QFETCH(QString, text);
        QFETCH(QRectF, fill);
        QFETCH(unsigned, tone);
        // The formatter returns no plus sign, so the "+" in the expected text is added by the bar.
        PhaseDiffBar bar(QStringLiteral("Gold Diff"), value, range, [](double v) { return QString::number(qint64(v)); });
        QCOMPARE(bar.valueText(), text);
        QCOMPARE(bar.toneColour(), c(tone));
        QCOMPARE(PhaseDiffBar::fillRect(value, range, 200, 10), fill);
        QCOMPARE(bar.sizeHint().width(), qRound(200 * UiMetrics::of(&bar).zoom));
    }

    // The ring needs two numbers around a slash and a positive total, and is capped at 100;
    // otherwise it stays at 0. The line below only needs non-empty text, so "abc/600" is still
    // shown next to an empty ring.
    void levelBlock_data() {
        QTest::addColumn<QVariant>("toNext");
        QTest::addColumn<double>("percent");
        QTest::addColumn<bool>("line");
        QTest::newRow("320/600") << QVariant(QStringLiteral("320/600")) << 320.0 / 600.0 * 100.0 << true;
        QTest::newRow("600/0") << QVariant(QStringLiteral("600/0")) << 0.0 << true;
        QTest::newRow("no slash") << QVariant(QStringLiteral("320")) << 0.0 << true;
        QTest::newRow("700/600") << QVariant(QStringLiteral("700/600")) << 100.0 << true;
        QTest::newRow("words") << QVariant(QStringLiteral("abc/600")) << 0.0 << true;
        QTest::newRow("absent") << QVariant() << 0.0 << false;
        QTest::newRow("empty") << QVariant(QString()) << 0.0 << false;
    }
    void levelBlock() {
        QFETCH(QVariant, toNext);
        QFETCH(double, percent);
        QFETCH(bool, line);
        const std::optional<QString> t = toNext.isValid() ? std::optional<QString>(toNext.toString()) : std::nullopt;
        PhaseLevelBlock block(7, 3400, t, QStringLiteral("Level @ 10 min"));
        // qFuzzyCompare is relative and useless against 0, so both sides are shifted by 1.
        QVERIFY(qFuzzyCompare(1.0 + block.ring()->percent(), 1.0 + percent));
        QCOMPARE(block.showsToNext(), line);
        QCOMPARE(block.ring()->text(), QStringLiteral("7"));
        QVERIFY(texts(&block).contains(QStringLiteral("3,400 XP")));
        // The check on line also guards the dereference, as the absent row leaves t without a
        // value.
        if (line) QVERIFY(texts(&block).contains(*t + QStringLiteral(" to next")));
    }

    // A missing level and missing XP read differently: the level becomes a dash, the XP becomes 0.
    void levelBlockWithoutLevelShowsDash() {
        PhaseLevelBlock block(std::nullopt, std::nullopt, QStringLiteral("320/600"), QStringLiteral("Level @ 10 min"));
        QCOMPARE(block.ring()->text(), QStringLiteral("\u2014"));
        QVERIFY(texts(&block).contains(QStringLiteral("0 XP")));
        QVERIFY(texts(&block).contains(QStringLiteral("LEVEL @ 10 MIN")));
    }

    // Here the text is clamped along with the arc, so 112.6 reads 100% and -3 reads 0%, whereas
    // the teamfight card prints such figures unclamped. The arc keeps the decimals: 64.4 is drawn
    // as 64.4 and written as 64%.
    void participationRing_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("text");
        QTest::newRow("112.6") << QVariant(112.6) << 100.0 << "100%";
        QTest::newRow("64.4") << QVariant(64.4) << 64.4 << "64%";
        QTest::newRow("-3") << QVariant(-3.0) << 0.0 << "0%";
        QTest::newRow("absent") << QVariant() << 0.0 << "\u2014";
    }
    void participationRing() {
        QFETCH(QVariant, value);
        QFETCH(double, percent);
        QFETCH(QString, text);
        const std::optional<double> v = value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt;
        PhaseParticipationRing ring(v, QString());
        QCOMPARE(ring.ring()->percent(), percent);
        QCOMPARE(ring.ring()->text(), text);
        const int side = qRound(72 * UiMetrics::of(&ring).zoom);
        QCOMPARE(ring.ring()->sizeHint(), QSize(side, side));
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included after it; without
// that the meta-object code is missing at link time.
VEXARIN_TEST(PhaseCardsTest)
#include "tst_phase_cards.moc"
