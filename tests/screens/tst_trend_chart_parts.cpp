// The trend chart's arithmetic and painters without a window: the y axis, the runs, the ranges,
// the value, status and label texts, the axis painters and the dot painter.
#include "test_registry.h"

#include "presentation/widgets/common/glow_cache.h"
#include "presentation/widgets/performance/trend_chart_parts.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace TrendChart;

namespace {
// Score and GPM are variants so that a test can pass text, a boolean or nothing. By default
// match_id is present but null, which is not the same as a row that lacks the key.
QVariantMap pointTrendChartParts(QVariant score, QVariant gpm = 500, bool coached = false, QString result = QStringLiteral("won"), QString id = {}) {
    QVariantMap p;
    p.insert(QStringLiteral("match_id"), id);
    p.insert(QStringLiteral("vexarin_score"), score);
    p.insert(QStringLiteral("gpm"), gpm);
    p.insert(QStringLiteral("xpm"), 600);
    p.insert(QStringLiteral("start_time"), qint64(1700000000));
    p.insert(QStringLiteral("isVexairn"), coached);
    p.insert(QStringLiteral("result"), result);
    return p;
}

// The score stays at 7 while GPM varies, so a result that follows these values can only have come
// from GPM.
QVariantList gpmPoints(const QList<double>& values) {
    QVariantList out;
    for (double v : values) out << pointTrendChartParts(7.0, v);
    return out;
}

// Only the letter c counts as coached: "uuc" gives false, false, true, and an empty pattern gives
// an empty list.
std::vector<bool> flags(const QString& pattern) {
    std::vector<bool> out;
    for (QChar ch : pattern) out.push_back(ch == QLatin1Char('c'));
    return out;
}
}  // namespace

// These tests call the chart's functions and painters directly and draw into images in memory, so
// they need neither a backend nor a window. The state they share is the glow cache, which the test
// that counts its entries clears first.
class TrendChartPartsTest : public QObject {
    Q_OBJECT
private slots:
    void metricsAndRanges() {
        QCOMPARE(metrics().size(), size_t(3));
        QCOMPARE(metrics()[0].label, QStringLiteral("Vexarin Score"));
        QCOMPARE(metrics()[0].tooltipWord, QStringLiteral("score"));
        QCOMPARE(metrics()[1].label, QStringLiteral("GPM"));
        QCOMPARE(metrics()[2].tooltipWord, QStringLiteral("XPM"));
        QCOMPARE(dataKeyFor(QStringLiteral("XPM")), QStringLiteral("xpm"));
        // An unknown label falls back to the score's key.
        QCOMPARE(dataKeyFor(QStringLiteral("something else")), QStringLiteral("vexarin_score"));
        QCOMPARE(rangeSize(QStringLiteral("Last 10 Games")), 10);
        QCOMPARE(rangeSize(QStringLiteral("Last 50 Games")), 50);
        // Text without a number falls back to 20 games. The number in the next case is too large
        // for an int and ends in the same fallback, not in a wrapped value.
        QCOMPARE(rangeSize(QStringLiteral("All games")), 20);
        QCOMPARE(rangeSize(QStringLiteral("Last 99999999999999 Games")), 20);
    }

    void maxY_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<int>("metric");
        QTest::addColumn<double>("max");
        // The greatest value gets a tenth on top and is then rounded up to a hundred: 610 × 1.1 =
        // 671, so 700.
        QTest::newRow("gpm 420 512 610") << QList<double>{420, 512, 610} << 1 << 700.0;
        // The tenth is added before the rounding, so even an exact hundred gets headroom: 110
        // becomes 200.
        QTest::newRow("greatest 100") << QList<double>{100, 40} << 1 << 200.0;
        QTest::newRow("all zero") << QList<double>{0, 0, 0} << 1 << 100.0;
        QTest::newRow("negative only") << QList<double>{-30} << 1 << 100.0;
        // The score axis is fixed at 10 and ignores the data, even a value of 900.
        QTest::newRow("score whatever the values") << QList<double>{900} << 0 << 10.0;
        // An empty list gives 10 for GPM too, unlike a list of zeros, which gives 100.
        QTest::newRow("no points") << QList<double>{} << 1 << 10.0;
    }
    void maxY() {
        QFETCH(QList<double>, values);
        QFETCH(int, metric);
        QFETCH(double, max);
        QCOMPARE(computeMaxY(gpmPoints(values), metric), max);
    }

    void yTicks_data() {
        QTest::addColumn<double>("interval");  // 0: none
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("step");
        QTest::addColumn<QList<double>>("ticks");
        QTest::newRow("score") << 2.0 << 10.0 << 2.0 << QList<double>{0, 2, 4, 6, 8, 10};
        // Without a given interval the top is split into five steps: 700 / 5 = 140.
        QTest::newRow("gpm 700") << 0.0 << 700.0 << 140.0 << QList<double>{0, 140, 280, 420, 560, 700};
        QTest::newRow("gpm all zero") << 0.0 << 100.0 << 20.0 << QList<double>{0, 20, 40, 60, 80, 100};
        // A top that is zero or negative is replaced by 100 before the split.
        QTest::newRow("max not above 0") << 0.0 << -5.0 << 20.0 << QList<double>{0, 20, 40, 60, 80, 100};
        // Steps of 0.1 up to 10 would make a hundred intervals, so the given step is dropped in
        // favour of 10 / 5 = 2.
        QTest::newRow("interval too fine") << 0.1 << 10.0 << 2.0 << QList<double>{0, 2, 4, 6, 8, 10};
    }
    void yTicks() {
        QFETCH(double, interval);
        QFETCH(double, max);
        QFETCH(double, step);
        QFETCH(QList<double>, ticks);
        // The table has a plain number column, so its 0 is turned into an empty optional here.
        const TrendYTicks t = computeYTicks(interval > 0 ? std::optional<double>(interval) : std::nullopt, max);
        QCOMPARE(t.interval, step);
        QCOMPARE(QList<double>(t.ticks.begin(), t.ticks.end()), ticks);
    }

    void runs_data() {
        QTest::addColumn<QString>("pattern");  // c coached, u uncoached
        QTest::addColumn<QString>("expected");  // C/R for connector/run, then coached flag and the span
        // The two literals join into uuccu. Its runs are points 0-1, 2-3 and 4. A connector spans
        // the last point of one run and the first of the next and takes the flag of the run it
        // enters, so 1-2 is coached and 3-4 is not. All connectors stand before the runs.
        QTest::newRow("example") << "uucc" "u" << "C1:1-2 C0:3-4 R0:0-1 R1:2-3 R0:4-4";
        QTest::newRow("all coached") << "ccc" << "R1:0-2";
        QTest::newRow("alternating") << "ucu" << "C1:0-1 C0:1-2 R0:0-0 R1:1-1 R0:2-2";
        QTest::newRow("one point") << "u" << "R0:0-0";
        // No points must give no runs at all, not one empty run.
        QTest::newRow("none") << "" << "";
    }
    // Each run is written as a short text, so a failing row shows the whole sequence at once and
    // not just the first field that differs.
    void runs() {
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        QStringList got;
        for (const TrendRun& r : coachedRuns(flags(pattern)))
            got << QStringLiteral("%1%2:%3-%4").arg(r.connector ? 'C' : 'R').arg(int(r.coached)).arg(r.start).arg(r.end);
        QCOMPARE(got.join(QLatin1Char(' ')), expected);
    }

    void seriesStyleFollowsTheRuns() {
        QVariantList kept;
        for (bool coached : {false, true, false}) kept << pointTrendChartParts(5, 500, coached);
        const std::vector<TrendSeries> s = lineSeries(kept, 20);
        // Three runs of one point each and the two connectors between them make five series.
        QCOMPARE(s.size(), size_t(5));
        // Connectors first, each styled as the run it leads into, without dots.
        QVERIFY(s[0].run.connector && !s[0].dashed && !s[0].dots && s[0].color == QColor::fromRgba(kCoached));
        QVERIFY(s[1].run.connector && s[1].dashed && s[1].color == QColor::fromRgba(kUncoached));
        // Index 3 is the second run, after two connectors and the first run; it is the coached
        // one, so it is solid, and being a run it has dots.
        QVERIFY(!s[3].run.connector && !s[3].dashed && s[3].dots && s[3].width == 3);
        // The width depends on the range passed in and not on the points kept: three points still
        // give the thin line at 50.
        QCOMPARE(lineSeries(kept, 50).front().width, 2.0);
        // Qt counts dash lengths in pen widths: 4 px on and off at any width.
        QCOMPARE(dashPatternFor(2), (QList<qreal>{2, 2}));
        // The pattern holds 4 / 3 at this width, so multiplying by the pen width of 3 gives the 4
        // pixels again.
        QCOMPARE(dashPatternFor(3).first() * 3, 4.0);
    }

    void metricValueReadsOnlyNumbers_data() {
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<double>("value");
        QTest::newRow("real") << QVariant(7.25) << 7.25;
        QTest::newRow("integer") << QVariant(qint64(532)) << 532.0;
        // QVariant would convert this text to 7.5 and the boolean below to 1 if simply asked for a
        // double. The stored type therefore has to be checked before the conversion.
        QTest::newRow("text") << QVariant(QStringLiteral("7.5")) << 0.0;
        QTest::newRow("none") << QVariant() << 0.0;
        QTest::newRow("boolean") << QVariant(true) << 0.0;
    }
    void metricValueReadsOnlyNumbers() {
        QFETCH(QVariant, raw);
        QFETCH(double, value);
        QCOMPARE(metricValue(pointTrendChartParts(raw), QStringLiteral("vexarin_score")), value);
    }

    void matchIdsSkipEmptyAndMissing() {
        // Of the first four rows only the first has a usable id: the second and third hold an
        // empty one, and the last has no match_id key at all.
        QVariantList pts{pointTrendChartParts(1, 1, false, {}, QStringLiteral("11")), pointTrendChartParts(1, 1, false, {}, QString()), pointTrendChartParts(1), QVariantMap{}};
        pts << pointTrendChartParts(1, 1, false, {}, QStringLiteral("12"));
        QCOMPARE(matchIdsOf(pts), (QStringList{"11", "12"}));
        // lastPoints counts rows, not ids: the last two are the empty map and the row with id 12.
        QCOMPARE(lastPoints(pts, 2).size(), 2);
        QCOMPARE(lastPoints(pts, 2).last().toMap().value("match_id").toString(), QStringLiteral("12"));
    }

    void valueText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // A whole number keeps one decimal, so that it still reads as a real.
        QTest::newRow("whole") << 520.0 << "520.0";
        QTest::newRow("decimals") << 7.25 << "7.25";
        QTest::newRow("zero") << 0.0 << "0.0";
        // The shortest digits that read back as the same double are wanted, not the longer
        // expansion of its stored value.
        QTest::newRow("tenth") << 0.1 << "0.1";
        // Very large values are written out in full, here 22 digits before the point, where common
        // formatting would change to an exponent.
        QTest::newRow("huge without exponent") << 1e21 << "1000000000000000000000.0";
    }
    void valueText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(shortestRealText(value), text);
    }

    void tooltipStatus_data() {
        QTest::addColumn<QVariant>("score");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("outcome");  // 0 none, 1 pending, 2 won, 3 lost, 4 known without a result
        QTest::addColumn<QString>("status");
        // The rows fix an order of precedence. A missing score beats even a won outcome, then a
        // pending outcome beats the row, then the outcome's own result, and last the row's result,
        // compared without regard to case.
        QTest::newRow("no score") << QVariant() << "won" << 2 << "Failed";
        QTest::newRow("pending") << QVariant(7.0) << "won" << 1 << "Pending";
        QTest::newRow("outcome won") << QVariant(7.0) << "lost" << 2 << "Win";
        QTest::newRow("outcome lost over the row") << QVariant(7.0) << "won" << 3 << "Loss";
        QTest::newRow("no outcome, WON") << QVariant(7.0) << "WON" << 0 << "Win";
        QTest::newRow("no outcome, other") << QVariant(7.0) << "lost" << 0 << "Loss";
        QTest::newRow("outcome without result, row won") << QVariant(7.0) << "won" << 4 << "Win";
        // Only a missing score counts as failed. Text counts as present here, although it is
        // plotted as 0.
        QTest::newRow("score as text is a score") << QVariant(QStringLiteral("7.5")) << "won" << 0 << "Win";
    }
    void tooltipStatus() {
        QFETCH(QVariant, score);
        QFETCH(QString, result);
        QFETCH(int, outcome);
        QFETCH(QString, status);
        std::optional<TrendOutcome> o;
        // The first field is the pending flag and the second the result. The result is set to won
        // here, so the row also shows that pending outranks it.
        if (outcome == 1) o = TrendOutcome{true, true};
        if (outcome == 2) o = TrendOutcome{false, true};
        if (outcome == 3) o = TrendOutcome{false, false};
        if (outcome == 4) o = TrendOutcome{false, std::nullopt};
        const TrendTooltipData d = tooltipFor(pointTrendChartParts(score, 500, false, result), 0, o);
        QCOMPARE(d.resultText, status);
        QCOMPARE(d.failed, status == QLatin1String("Failed"));
        // The date and time are checked only for being there, not for their wording.
        QVERIFY(!d.dateText.isEmpty() && !d.timeText.isEmpty());
    }

    void tooltipValueAndWord() {
        const TrendTooltipData gpm = tooltipFor(pointTrendChartParts(7.0, qint64(532)), 1, std::nullopt);
        // The integer goes through the same formatting as a real, hence the added decimal.
        QCOMPARE(gpm.valueText, QStringLiteral("532.0"));
        QCOMPARE(gpm.metricLabel, QStringLiteral("GPM"));
        const TrendTooltipData text = tooltipFor(pointTrendChartParts(QStringLiteral("7.5")), 0, std::nullopt);
        QCOMPARE(text.valueText, QStringLiteral("0.0"));
        // The tooltip uses the metric's short word and not the longer label of its chip.
        QCOMPARE(text.metricLabel, QStringLiteral("score"));
    }

    void xAxisSlotsAndLabels() {
        // At step 2 the labels read 1, 2, 4, 6 and on to 50: the first slot, plus 25 even numbers,
        // makes 26. Slots count from 0, so 1 is added to get the number shown.
        std::vector<int> labelled = xLabelSlots(50, xStep(50));
        QCOMPARE(labelled.size(), size_t(26));
        QStringList labels;
        for (int i : {0, 1, 2, 3}) labels << QString::number(labelled[size_t(i)] + 1);
        QCOMPARE(labels, (QStringList{"1", "2", "4", "6"}));
        QCOMPARE(labelled.back() + 1, 50);
        // The grid lines stand at slots 1, 3 and on to 49, under the even labels. The first slot
        // is labelled but has no line, so there are 25 lines to 26 labels.
        const std::vector<int> grid = verticalGridSlots(50, 2);
        QCOMPARE(grid.front(), 1);
        QCOMPARE(grid[1], 3);
        QCOMPARE(grid.size(), size_t(25));
        QCOMPARE(xLabelSlots(20, xStep(20)).size(), size_t(20));
        QCOMPARE(verticalGridSlots(20, 1).size(), size_t(20));
        // Each bound belongs to the larger scale: 15.9 still gives 0.7, while exactly 16 gives
        // 0.85.
        QCOMPARE(xLabelScale(15.9), 0.7);
        QCOMPARE(xLabelScale(16), 0.85);
        QCOMPARE(xLabelScale(24), 1.0);
    }

    void xAxisPainterLinesAndRepaint() {
        // Twenty lines leave 19 gaps, so a width of 190 puts them 10 apart, with the last one on
        // the right edge.
        XAxisTicksPainter x{20, QColor::fromRgba(kUncoached), 1.0, 1};
        const std::vector<double> xs = x.lineXs(190);
        QCOMPARE(xs.size(), size_t(20));
        QCOMPARE(xs[1], 10.0);
        QCOMPARE(xs.back(), 190.0);
        QVERIFY(XAxisTicksPainter{0}.lineXs(100).empty());
        // A single slot has no gap to divide the width by, so it is a case of its own, with one
        // line at 0.
        QCOMPARE(XAxisTicksPainter{1}.lineXs(100), (std::vector<double>{0}));
        XAxisTicksPainter recoloured = x;
        recoloured.color = Qt::red;
        // A new colour alone does not ask for a redraw; a new step or count does, as those change
        // which lines there are.
        QVERIFY(!recoloured.shouldRepaint(x));
        XAxisTicksPainter stepped = x;
        stepped.step = 2;
        QVERIFY(stepped.shouldRepaint(x));
        XAxisTicksPainter counted = x;
        counted.count = 10;
        QVERIFY(counted.shouldRepaint(x));
    }

    void yAxisPainterLinesAndRepaint() {
        YAxisTicksPainter y;
        y.maxY = 10;
        y.ticks = {0, 2, 10};
        // Heights are measured downwards, so 0 lies at the bottom, at 100, and the value 2 of 10
        // at 100 - 20 = 80.
        QCOMPARE(y.lineYs(100), (std::vector<double>{100, 80, 0}));
        YAxisTicksPainter none;
        // The top is left at its default here; ticks without a top to scale by give no lines.
        none.ticks = {0, 2};
        QVERIFY(none.lineYs(100).empty());
        YAxisTicksPainter same = y;
        QVERIFY(!same.shouldRepaint(y));
        // The number of ticks stays the same, so the comparison has to look at their values.
        same.ticks = {0, 2, 9};
        QVERIFY(same.shouldRepaint(y));
        YAxisTicksPainter higher = y;
        higher.maxY = 12;
        QVERIFY(higher.shouldRepaint(y));
    }

    void dotPainterEqualityIgnoresTheCallback() {
        // Two std::function objects cannot be compared with each other, so equality covers only
        // what affects the picture. A painter that differs in its callback alone counts as the
        // same drawing.
        CapturingDotPainter a{QColor::fromRgba(kCoached), QColor::fromRgba(kCoachedGlow), 4, 2, false, [](int, QPointF) {}};
        CapturingDotPainter b = a;
        b.onCaptured = {};
        QVERIFY(a == b);
        b.pending = true;
        QVERIFY(!(a == b));
        QCOMPARE(a.halos().size(), size_t(2));
        QCOMPARE(a.halos().front().sigma, 25.0);
        QCOMPARE(a.halos().front().radius, 24.0);
        QCOMPARE(a.halos().back().sigma, 10.0);
        // The halos hang on the glow colour, so clearing it removes both.
        b.glowColor.reset();
        QVERIFY(b.halos().empty());
        QCOMPARE(a.ringRadius(), 4.4);
    }

    void dotReportsItsCentreAndBlursOnce() {
        // The cache is one shared instance, so entries left by other tests would spoil the counts
        // below.
        GlowCache::instance().clear();
        int reported = -1;
        QPointF at;
        // The lambda writes to the two locals by reference; they are declared before the painter
        // and so outlive it.
        CapturingDotPainter dot{QColor::fromRgba(kCoached), QColor::fromRgba(kCoachedGlow), 4, 3, true, [&](int i, QPointF p) {
                                    reported = i;
                                    at = p;
                                }};
        QImage img(80, 80, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            // The painter has its own scope because painting must have ended before the image's
            // pixels are read.
            QPainter p(&img);
            dot.paint(p, QPointF(40, 40));
        }
        QCOMPARE(reported, 3);
        QCOMPARE(at, QPointF(40, 40));
        const int cached = GlowCache::instance().size();
        // One blurred bitmap for each of the two halos.
        QCOMPARE(cached, 2);
        // The halo reaches past the ring; the fill is the dot's blue; the ring is white.
        QVERIFY(qAlpha(img.pixel(40 + 9, 40)) > 0);
        QCOMPARE(img.pixelColor(40, 40).rgb(), QColor::fromRgba(kCoached).rgb());
        // Four pixels from the centre lies the ring that the pending flag adds. White has a high
        // red channel, which tells it from the blue fill.
        QVERIFY(img.pixelColor(44, 40).red() > 200);
        {
            QPainter p(&img);
            dot.paint(p, QPointF(20, 30));
        }
        // Drawn again elsewhere: blitted from the same two bitmaps, no new blur.
        QCOMPARE(GlowCache::instance().size(), cached);

        CapturingDotPainter plain{QColor::fromRgba(kUncoached), std::nullopt, 4, 0, false, {}};
        QImage bare(80, 80, QImage::Format_ARGB32_Premultiplied);
        bare.fill(Qt::transparent);
        {
            QPainter p(&bare);
            plain.paint(p, QPointF(40, 40));
        }
        // The same spot, 9 pixels out, stays empty without a glow colour, so what was found there
        // earlier came from the halo.
        QCOMPARE(qAlpha(bare.pixel(40 + 9, 40)), 0);
    }

    void dashedFrameLeavesGaps() {
        QImage img(40, 20, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            DashedFramePainter{QColor(Qt::white)}.paint(p, QSizeF(40, 20));
        }
        int lit = 0;
        for (int x = 0; x < 40; ++x) lit += qAlpha(img.pixel(x, 0)) > 100;
        // A solid edge would light all 40 pixels of the top row and a missing one none. The bounds
        // ask for a mix without fixing where the dashes fall.
        QVERIFY2(lit > 10 && lit < 30, qPrintable(QString::number(lit)));
        // The middle stays clear, as only the frame is drawn and nothing fills it.
        QCOMPARE(qAlpha(img.pixel(20, 10)), 0);
    }
};

VEXARIN_TEST(TrendChartPartsTest)
#include "tst_trend_chart_parts.moc"
