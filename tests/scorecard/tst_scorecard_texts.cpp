/*
 * Pins the exact strings, grades, colours and layout numbers that the scorecard helpers return,
 * calling them directly as free or static functions. Most checks are table driven: a slot ending
 * in _data fills named rows, and its partner fetches them and makes the call once per row. Grading
 * and wording of values come first, then the arithmetic that splits cards, items and tiles into
 * rows and columns. The slots share no changing state, so each pair can be run or edited alone.
 */
#include "test_registry.h"

#include "core/json/json_read.h"
#include "presentation/widgets/pga/scorecard/sc_layout.h"
#include "presentation/widgets/pga/scorecard/sc_model.h"
#include "presentation/widgets/pga/scorecard/sc_role_grid.h"

#include <QTest>
#include <cmath>
#include <limits>

#include "test_metatypes.h"

namespace {
// Rows stream this or num() because QTest checks that a streamed value has exactly the column's
// type; a bare double would not match a std::optional<double> column.
const std::optional<double> none;
std::optional<double> num(double v) { return v; }

// Flattens a placement into one string, with a space between cards and a bar between rows, so one
// comparison covers order, spans, inner columns and row breaks. No rows gives an empty string.
QString placementText(const ScRoleGridRows& rows) {
    QStringList out;
    for (const auto& row : rows) {
        QStringList r;
        for (const ScRolePlacement& p : row) r << p.toString();
        out << r.join(QStringLiteral(" "));
    }
    return out.join(QStringLiteral(" | "));
}
}  // namespace

// QTest finds these slots by name and pairs X with X_data, so both halves must be renamed together
// or the test loses its rows.
class ScorecardTextsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void verdicts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<std::optional<double>>("bench");
        QTest::addColumn<QString>("label");  // "" for no verdict
        QTest::addColumn<double>("fill");
        // Keys on the five-point scale fill value / 5 * 100, so 4 gives 80 and 3.99 gives 79.8.
        // The two rows hold the Elite boundary at 4 inclusive.
        QTest::newRow("score 4 is elite") << "resilience_score" << num(4) << none << "Elite" << 80.0;
        QTest::newRow("score 3.99 is strong") << "early_game_impact_score" << num(3.99) << none << "Strong" << 79.8;
        // The fill has a floor of 3, so a graded zero still draws a visible bar instead of looking
        // like a missing verdict.
        QTest::newRow("score 0 keeps a sliver") << "objective_score" << num(0) << none << "Needs work" << 3.0;
        // Participation arrives either as a share or as a percentage. Exactly 1 still counts as a
        // share and becomes 100, while 1.5 is already a percentage and sinks to the floor of 3.
        QTest::newRow("participation 1 is a share") << "kill_participation" << num(1) << none << "Elite" << 100.0;
        QTest::newRow("participation 1.5 is percent") << "gank_participation" << num(1.5) << none << "Needs work" << 3.0;
        QTest::newRow("participation 0.456") << "teamfight_participation" << num(0.456) << none << "On par" << 45.6;
        QTest::newRow("combat 120 caps the fill") << "combat_score" << num(120) << none << "Elite" << 100.0;
        QTest::newRow("combat 25 is below par") << "combat_score" << num(25) << none << "Below par" << 25.0;
        QTest::newRow("tempo is a share") << "tempo_setting_score" << num(0.55) << none << "Strong" << 55.0;
        // Efficiency fills value * 50, which puts par (1.0) at the middle: 0.69 gives 34.5, and
        // 2.5 would give 125 but is capped at 100.
        QTest::newRow("GPM 2.5") << "GPM_efficiency" << num(2.5) << none << "Elite" << 100.0;
        QTest::newRow("GPM 1.0") << "GPM_efficiency" << num(1.0) << none << "On par" << 50.0;
        QTest::newRow("XPM 0.69") << "XPM_efficiency" << num(0.69) << none << "Needs work" << 34.5;
        QTest::newRow("keys are case-sensitive") << "gpm_efficiency" << num(2.5) << none << "" << 0.0;
        // Zero survival yields no verdict even with a benchmark; the fill divides by the value, so
        // zero has no usable ratio.
        QTest::newRow("survival without value 0") << "survival_score" << num(0) << num(3) << "" << 0.0;
        QTest::newRow("survival without bench") << "survival_score" << num(2) << none << "" << 0.0;
        // Lower is better here, so the ratio is turned round: bench / value * 50. 3 / 2 gives 75,
        // 0.6 / 0.5 gives 60, and 3 / 0.1 would give 1500 but is capped at 100.
        QTest::newRow("survival 2 against 3") << "survival_score" << num(2) << num(3) << "Elite" << 75.0;
        QTest::newRow("survival 0.5 against 0.6") << "survival_score" << num(0.5) << num(0.6) << "Strong" << 60.0;
        QTest::newRow("survival far ahead") << "survival_score" << num(0.1) << num(3) << "Elite" << 100.0;
        // These counts get no verdict however large they are, and a benchmark does not change
        // that.
        QTest::newRow("camps never graded") << "camps_stacked" << num(40) << none << "" << 0.0;
        QTest::newRow("watchers never graded") << "watchers_captured" << num(4) << num(1) << "" << 0.0;
        QTest::newRow("no value") << "combat_score" << none << none << "" << 0.0;
        QTest::newRow("not a number") << "combat_score" << num(std::numeric_limits<double>::quiet_NaN()) << none << "" << 0.0;
    }
    void verdicts() {
        QFETCH(QString, key);
        QFETCH(std::optional<double>, value);
        QFETCH(std::optional<double>, bench);
        QFETCH(QString, label);
        QFETCH(double, fill);
        const auto v = scVerdictFor(key, value, bench);
        QCOMPARE(v.has_value(), !label.isEmpty());
        // Rows without a verdict end here, which keeps the dereferences below off an empty
        // optional; their fill column is therefore not checked.
        if (!v) return;
        QCOMPARE(v->label, label);
        // Ties the stored label to the tone, so the wording cannot drift from the value that
        // scVerdictColour is given.
        QCOMPARE(v->label, scVerdictLabel(v->tone));
        // Fills come from floating-point scaling, so a tiny absolute tolerance is allowed, and a
        // failure prints the actual fill.
        QVERIFY2(std::fabs(v->fill - fill) < 1e-9, qPrintable(QString::number(v->fill)));
    }

    // ScVerdict::of keeps the fill within 3 to 100 whatever the caller computed. NaN needs its own
    // row because it fails every ordered comparison and could slip through a plain clamp; it must
    // land on 3.
    void verdictFillClamps_data() {
        QTest::addColumn<double>("raw");
        QTest::addColumn<double>("fill");
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 3.0;
        QTest::newRow("negative") << -20.0 << 3.0;
        QTest::newRow("kept") << 42.5 << 42.5;
        QTest::newRow("over") << 250.0 << 100.0;
    }
    void verdictFillClamps() {
        QFETCH(double, raw);
        QFETCH(double, fill);
        QCOMPARE(ScVerdict::of(ScVerdictTone::onpar, raw).fill, fill);
    }

    void verdictColours() {
        QCOMPARE(scVerdictColour(ScVerdictTone::elite), QColor::fromRgba(0xFF44D37A));
        // Elite and good share one green, so colour alone does not tell those two tones apart.
        QCOMPARE(scVerdictColour(ScVerdictTone::good), QColor::fromRgba(0xFF44D37A));
        QCOMPARE(scVerdictColour(ScVerdictTone::onpar), QColor::fromRgba(0xFF7088A8));
        QCOMPARE(scVerdictColour(ScVerdictTone::below), QColor::fromRgba(0xFFF5C542));
        QCOMPARE(scVerdictColour(ScVerdictTone::weak), QColor::fromRgba(0xFFFF4D4D));
        // The typed empty optional stands for a value without a verdict, which gets a colour of
        // its own and not the on-par one.
        QCOMPARE(scVerdictColour(std::optional<ScVerdict>()), QColor::fromRgba(0xFFC5DCFF));
    }

    void notes_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("note");
        QTest::newRow("after the first dot") << "rune_control.total_bounty_runes" << "Bounty runes secured";
        // The full key is tried before its tail; otherwise this would show the note for plain
        // "kills" instead.
        QTest::newRow("whole path first") << "roaming_impact.kills" << "Kills made while roaming";
        QTest::newRow("plain") << "kills" << "Enemy heroes you finished off";
        // Only the part up to the first dot is dropped, leaving "vision.obs_placed", which has no
        // note. Cutting at the last dot would wrongly find "obs_placed".
        QTest::newRow("only the first dot") << "a.vision.obs_placed" << "";
        QTest::newRow("two levels") << "x.obs_placed" << "Observer wards placed for vision";
        QTest::newRow("unlisted") << "hero_damage" << "";
        // The tail after the dot is empty, and the part before it is not used as a fallback.
        QTest::newRow("ends in its only dot") << "kills." << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("case matters") << "Kills" << "";
    }
    void notes() {
        QFETCH(QString, key);
        QFETCH(QString, note);
        QCOMPARE(scMetricNote(key), note);
    }

    void humanise_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("runes") << "total_bounty_runes" << "Total Bounty Runes";
        QTest::newRow("obs") << "obs_placed" << "Observer Placed";
        // "wisdom runes" is replaced as a phrase, so the word "Runes" disappears from the label.
        QTest::newRow("wisdom") << "wisdom_runes_secured" << "Shrines Of Wisdom Secured";
        QTest::newRow("keeps the rest") << "GPM_efficiency" << "GPM Efficiency";
        QTest::newRow("any case") << "OBS_and_Sen" << "Observer And Sentry";
        // Short forms are replaced only as whole words; a following letter or digit, as in "obs2",
        // blocks the match.
        QTest::newRow("not inside a word") << "observer_sentinel_obs2" << "Observer Sentinel Obs2";
        // Punctuation bounds a word for the replacement but not for capitals: both short forms
        // expand, yet only the first letter after a blank or the start is raised.
        QTest::newRow("punctuation bounds") << "ward.obs-sen" << "Ward.observer-sentry";
        QTest::newRow("runs of blanks") << "__a___b_" << "A B";
    }
    void humanise() {
        QFETCH(QString, key);
        QFETCH(QString, label);
        QCOMPARE(scHumanizeKey(key), label);
    }

    void formats_data() {
        QTest::addColumn<QString>("key");
        // Values are given as JSON text and parsed in the test, so the formatter sees real JSON
        // types, including null, booleans and reals such as 3.0.
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole real") << "kills" << "3.0" << "3";
        QTest::newRow("fraction") << "kills" << "2.5" << "2.50";
        // Score keys keep two decimals even for whole numbers, unlike "kills", where 3.0 becomes
        // 3.
        QTest::newRow("score") << "resilience_score" << "3" << "3.00";
        QTest::newRow("efficiency") << "gpm_efficiency" << "1.176" << "1.18";
        QTest::newRow("true") << "kills" << "true" << "Yes";
        // The boolean check wins over the key's number format, so a score key still reads "No".
        QTest::newRow("false") << "combat_score" << "false" << "No";
        QTest::newRow("none") << "kills" << "null" << "\u2014";
        QTest::newRow("text") << "kills" << "\"<b>lots</b>\"" << "<b>lots</b>";
        QTest::newRow("share") << "kill_participation" << "0.45" << "45%";
        // Same rule as in grading: 1 is a full share and shows 100%, whereas 45.4 is already a
        // percentage and is only rounded.
        QTest::newRow("whole share") << "gank_participation" << "1" << "100%";
        QTest::newRow("percent") << "kill_participation" << "45.4" << "45%";
        QTest::newRow("grouped") << "healing" << "1234567" << "1,234,567";
        QTest::newRow("grouped real") << "healing" << "21000.0" << "21,000";
    }
    void formats() {
        QFETCH(QString, key);
        QFETCH(QString, json);
        QFETCH(QString, text);
        QCOMPARE(scFormatValue(key, jr::parseJsonText(json.toUtf8())), text);
    }

    void grouping_data() {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("millions") << qint64(1234567) << "1,234,567";
        QTest::newRow("negative") << qint64(-1234) << "-1,234";
        QTest::newRow("short") << qint64(999) << "999";
        QTest::newRow("zero") << qint64(0) << "0";
        // This value has no positive counterpart in qint64, so grouping must not simply negate it
        // first; that would overflow.
        QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << "-9,223,372,036,854,775,808";
    }
    void grouping() {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(scGroupThousands(n), text);
    }

    void statNumbers() {
        QCOMPARE(scStatNumber(6), QStringLiteral("6"));
        QCOMPARE(scStatNumber(3.456), QStringLiteral("3.46"));
        QCOMPARE(scStatNumber(702.0), QStringLiteral("702"));
        QCOMPARE(scStatDelta(6, 6), QStringLiteral("0"));
        QCOMPARE(scStatDelta(3.456, 4), QStringLiteral("-1"));
        // A gain of 0.004 rounds away and must read as a bare 0 without a sign, while 0.006 below
        // becomes +0.01.
        QCOMPARE(scStatDelta(1.004, 1), QStringLiteral("0"));
        QCOMPARE(scStatDelta(1.006, 1), QStringLiteral("+0.01"));
        QCOMPARE(scStatDelta(1.3, 1), QStringLiteral("+0.3"));
    }

    void gridModes_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("mode");
        // Both limits are inclusive: 1100 already gets thirds and 640 already gets halves, with
        // the rows just under them falling to the next mode.
        QTest::newRow("1100") << 1100.0 << int(ScRoleGridMode::thirds);
        QTest::newRow("1099.9") << 1099.9 << int(ScRoleGridMode::halves);
        QTest::newRow("640") << 640.0 << int(ScRoleGridMode::halves);
        QTest::newRow("639.9") << 639.9 << int(ScRoleGridMode::single);
    }
    void gridModes() {
        QFETCH(double, width);
        QFETCH(int, mode);
        QCOMPARE(int(ScRoleGrid::modeFor(width)), mode);
    }

    // Each expected entry reads as card index, span out of 12, and the card's inner column count.
    // The input numbers are the row counts of the cards, in order.
    void placements_data() {
        QTest::addColumn<std::vector<int>>("rowCounts");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("rows");
        const int thirds = int(ScRoleGridMode::thirds), halves = int(ScRoleGridMode::halves), single = int(ScRoleGridMode::single);
        // In thirds a card starts at span 4, or 8 with 6 rows. Here 4 + 8 fills the row, so the
        // last card wraps and, being alone, stretches to 12.
        QTest::newRow("3 6 2") << std::vector<int>{3, 6, 2} << thirds
                               << "ScRolePlacement(0, span 4, 1 col) ScRolePlacement(1, span 8, 2 col) | ScRolePlacement(2, span 12, 2 col)";
        QTest::newRow("2 6 2 2") << std::vector<int>{2, 6, 2, 2} << thirds
                                 << "ScRolePlacement(0, span 4, 1 col) ScRolePlacement(1, span 8, 2 col) | "
                                    "ScRolePlacement(2, span 6, 1 col) ScRolePlacement(3, span 6, 1 col)";
        QTest::newRow("lone 6") << std::vector<int>{6} << thirds << "ScRolePlacement(0, span 12, 3 col)";
        // Two wide cards need 16 of 12 units, so each gets its own row, stretched to 12 with three
        // inner columns.
        QTest::newRow("6 6") << std::vector<int>{6, 6} << thirds << "ScRolePlacement(0, span 12, 3 col) | ScRolePlacement(1, span 12, 3 col)";
        QTest::newRow("wide card takes the rest") << std::vector<int>{6, 1} << thirds
                                                  << "ScRolePlacement(0, span 8, 2 col) ScRolePlacement(1, span 4, 1 col)";
        // Two cards of span 4 leave 4 units over, which are split evenly so that both end at 6.
        QTest::newRow("small cards share the rest") << std::vector<int>{1, 1} << thirds << "ScRolePlacement(0, span 6, 1 col) ScRolePlacement(1, span 6, 1 col)";
        QTest::newRow("three small") << std::vector<int>{4, 3, 2} << thirds
                                     << "ScRolePlacement(0, span 4, 1 col) ScRolePlacement(1, span 4, 1 col) ScRolePlacement(2, span 4, 1 col)";
        // In halves each card takes 6 whatever its row count, so the card with 6 rows stays at one
        // inner column; only a card left alone stretches.
        QTest::newRow("halves three") << std::vector<int>{4, 6, 3} << halves
                                      << "ScRolePlacement(0, span 6, 1 col) ScRolePlacement(1, span 6, 1 col) | ScRolePlacement(2, span 12, 2 col)";
        QTest::newRow("halves lone row") << std::vector<int>{1} << halves << "ScRolePlacement(0, span 12, 1 col)";
        QTest::newRow("single") << std::vector<int>{6, 2} << single << "ScRolePlacement(0, span 12, 1 col) | ScRolePlacement(1, span 12, 1 col)";
        QTest::newRow("none") << std::vector<int>{} << thirds << "";
    }
    void placements() {
        QFETCH(std::vector<int>, rowCounts);
        QFETCH(int, mode);
        QFETCH(QString, rows);
        QCOMPARE(placementText(scPlaceRoleCards(rowCounts, ScRoleGridMode(mode))), rows);
    }

    // Spans and the 12-pixel gaps between them must add up to the full row. At 1200, span 4 is 392
    // and span 8 is 796: 3 * 392 + 24 = 1200 and 796 + 392 + 12 = 1200.
    void spanWidthsTileTheRow() {
        QCOMPARE(scRoleSpanWidth(1200, 12), 1200.0);
        QCOMPARE(scRoleSpanWidth(1200, 4) * 3 + 2 * 12, 1200.0);
        QCOMPARE(scRoleSpanWidth(1200, 8) + scRoleSpanWidth(1200, 4) + 12, 1200.0);
    }

    void chunks_data() {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("cols");
        QTest::addColumn<std::vector<int>>("sizes");
        QTest::newRow("5 in 3") << 5 << 3 << std::vector<int>{2, 2, 1};
        // Each column takes up to ceil(4 / 3) = 2 items, so the first two use everything and the
        // third stays as an explicit 0.
        QTest::newRow("4 in 3 keeps an empty column") << 4 << 3 << std::vector<int>{2, 2, 0};
        QTest::newRow("6 in 2") << 6 << 2 << std::vector<int>{3, 3};
        QTest::newRow("one column") << 4 << 1 << std::vector<int>{4};
        // The column count is capped at the item count, so one item gives a single chunk and not
        // trailing zeros.
        QTest::newRow("one item") << 1 << 3 << std::vector<int>{1};
    }
    void chunks() {
        QFETCH(int, items);
        QFETCH(int, cols);
        QFETCH(std::vector<int>, sizes);
        QCOMPARE(ScRoleCard::chunkSizes(items, cols), sizes);
    }

    void tileNotes_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("metricKey");
        QTest::addColumn<QString>("note");
        QTest::newRow("metric note wins") << "Healing" << "Healing" << "hero_healing_provided.healing" << "Health restored to allied heroes";
        QTest::newRow("label when no note") << "Economy" << "GPM Efficiency" << "economy.gpm" << "GPM Efficiency";
        // The fallback label is dropped when it matches the title, ignoring case, so a tile does
        // not say the same thing twice.
        QTest::newRow("label equal to title") << "gpm efficiency" << "GPM Efficiency" << "economy.gpm" << "";
    }
    void tileNotes() {
        QFETCH(QString, title);
        QFETCH(QString, label);
        QFETCH(QString, metricKey);
        QFETCH(QString, note);
        ScKvDesc kv;
        kv.label = label;
        kv.metricKey = metricKey;
        QCOMPARE(ScRoleTile::noteText(title, kv), note);
    }

    void gridColumnsAndRows_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("maxColumns");
        QTest::addColumn<double>("minTile");
        QTest::addColumn<int>("n");
        QTest::addColumn<std::vector<int>>("rows");
        // Three columns fit, since (700 - 24) / 3 is about 225, but four cards are balanced over
        // two rows as 2 and 2, not 3 and 1.
        QTest::newRow("700: three columns, four cards") << 700.0 << 4 << 220.0 << 4 << std::vector<int>{2, 2};
        QTest::newRow("400: one column") << 400.0 << 4 << 220.0 << 4 << std::vector<int>{1, 1, 1, 1};
        QTest::newRow("support at full width") << 1380.0 << 4 << 220.0 << 6 << std::vector<int>{3, 3};
        // Two rows are needed for five cards on three columns, and the earlier row takes the extra
        // one.
        QTest::newRow("five on three") << 1000.0 << 3 << 280.0 << 5 << std::vector<int>{3, 2};
        QTest::newRow("nothing") << 1000.0 << 4 << 220.0 << 0 << std::vector<int>{};
    }
    void gridColumnsAndRows() {
        QFETCH(double, width);
        QFETCH(int, maxColumns);
        QFETCH(double, minTile);
        QFETCH(int, n);
        QFETCH(std::vector<int>, rows);
        QCOMPARE(ScResponsiveGrid::rowSizes(n, ScResponsiveGrid::columnsFor(width, maxColumns, minTile)), rows);
    }

    void gridColumnThresholds() {
        QCOMPARE(ScResponsiveGrid::columnsFor(700, 4, 220), 3);
        QCOMPARE(ScResponsiveGrid::columnsFor(916, 4, 220), 4);  // (916 - 36) / 4 = 220
        // One pixel less leaves (915 - 36) / 4 = 219.75 per tile, under the minimum of 220, so a
        // column is dropped.
        QCOMPARE(ScResponsiveGrid::columnsFor(915, 4, 220), 3);
        // A width below one minimum tile still gives one column, so the row split is not handed a
        // zero.
        QCOMPARE(ScResponsiveGrid::columnsFor(10, 4, 220), 1);
    }
};

// The .moc include that follows is required because the Q_OBJECT class is defined in a source
// file; its generated meta-object code has to be compiled here, after the class.
VEXARIN_TEST(ScorecardTextsTest)
#include "tst_scorecard_texts.moc"
