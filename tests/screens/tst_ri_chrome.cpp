// The small pieces around the role-insights webs: the legend and its measured height, the legend's
// benchmark sample, the backdrop, the two glyphs, the corner brackets, the gem, the scroll viewport
// reading, the unavailable notice, the section heading and the role tab.
#include "test_registry.h"

#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/role_insights/ri_backdrop.h"
#include "presentation/widgets/role_insights/ri_brackets.h"
#include "presentation/widgets/role_insights/ri_chrome.h"
#include "presentation/widgets/role_insights/ri_gem.h"
#include "presentation/widgets/role_insights/ri_glyphs.h"
#include "presentation/widgets/role_insights/ri_scroll_extent.h"
#include "presentation/widgets/role_insights/ri_web_legend.h"
#include "presentation/widgets/common/kit_text.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QRawFont>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

namespace {
// A new QImage holds undefined pixels, so the fill is what lets the tests read alpha above 0 as
// ink and alpha 0 as untouched.
QImage blank(QSize s) {
    QImage img(s, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}
// Passing only DrawChildren leaves out the window background that render() paints by default. With
// it, the image could be filled behind the widget and the checks for transparent or inked pixels
// would mean nothing.
QImage grabRiChrome(QWidget& w) {
    QImage img = blank(w.size());
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}
// Compares each axis with an absolute tolerance of 1e-9, for points that come out of divisions and
// square roots and may differ in their last bits.
bool near(QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9; }
}  // namespace

// QTest runs each private slot as a test, and a slot ending in _data feeds its rows to the slot of
// the same name. Most geometry is checked through static functions with no widget. Where a widget
// is needed, it is usually made with new as a child of a window on the stack, so it dies with that
// window. Because Q_OBJECT sits in a .cpp, the moc include at the end of the file has to stay.
class RiChromeTest : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this after every test and every data row, even one that returned early on a
    // failed check. The overrides are set through static functions and outlive the mark, so
    // without the reset a forced font list would leak into the next row's "installed fonts" case.
    void cleanup() {
        RiTabLockMark::overrideEmojiAvailable(std::nullopt);
        RiTabLockMark::overridePadlockFamilies(std::nullopt);
    }

    // The padlock glyph is only ever drawn in a face that holds it among its own glyphs; a face
    // that would borrow it from another font gets the stroked padlock instead.
    void padlockIsDrawnInAFaceThatHoldsIt_data() {
        QTest::addColumn<QStringList>("families");  // empty: the installed ones
        QTest::addColumn<QString>("expected");      // the face drawn in; empty: the stroked padlock
        const QString emoji = QStringLiteral("Noto Color Emoji");
        // The "?" stands for a result that depends on the machine. The test replaces it with
        // whatever padlockFamily() finds, which may be no face at all.
        QTest::newRow("installed fonts") << QStringList{} << QString(QStringLiteral("?"));
        QTest::newRow("a face without it") << QStringList{QStringLiteral("DejaVu Sans")} << QString();
        // The face without the glyph comes first on purpose: the mark has to pass over it and not
        // accept a padlock that font merging would lend it.
        QTest::newRow("a face without it, then one with it") << QStringList{QStringLiteral("DejaVu Sans"), emoji} << emoji;
    }
    void padlockIsDrawnInAFaceThatHoldsIt() {
        QFETCH(QStringList, families);
        QFETCH(QString, expected);
        const QStringList installed = QFontDatabase::families();
        // A missing family skips only this row. Asking for a font that isn't there would make Qt
        // substitute another, and the row would then test the wrong face.
        for (const QString& f : families)
            if (!installed.contains(f)) QSKIP(qPrintable(f + QStringLiteral(" is not installed here")));
        // The override goes in before the mark is built, so the mark can't already have settled on
        // another face.
        if (!families.isEmpty()) RiTabLockMark::overridePadlockFamilies(families);
        QWidget window;
        window.resize(1440, 900);
        auto* shown = new RiTabLockMark(false, &window);
        RiTabLockMark& mark = *shown;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window has no layout, so the mark has to be given its size by hand before it is
        // drawn.
        mark.resize(mark.sizeHint());
        // Resolved here, after any override is in place. When no installed face qualifies this
        // becomes an empty string, and the next check then expects the stroked padlock.
        if (expected == QLatin1String("?")) expected = RiTabLockMark::padlockFamily().value_or(QString());
        QCOMPARE(mark.usesEmoji(), !expected.isEmpty());
        const QImage img = grabRiChrome(mark);
        // The scan covers both ways of drawing, so a mark that chose a face but drew nothing still
        // fails.
        bool inked = false;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) inked = inked || qAlpha(img.pixel(x, y)) > 0;
        QVERIFY(inked);
        // The rest concerns the font face, which the stroked padlock doesn't have.
        if (!mark.usesEmoji()) return;
        const QFont face = mark.drawingFont();
        // QFontInfo gives the family Qt really matched, while QFont::family() would only repeat
        // the one asked for.
        QCOMPARE(QFontInfo(face).family(), expected);
        // Without NoFontMerging Qt may fetch a missing glyph from another font without any sign of
        // it. The raw font check that follows asks the face itself, where no merging takes place.
        QVERIFY(face.styleStrategy() & QFont::NoFontMerging);
        QVERIFY2(QRawFont::fromFont(face).supportsCharacter(RiTabLockMark::kPadlock),
                 qPrintable(face.family() + QStringLiteral(" lacks the padlock")));
        // The glyph comes from a kept picture of it: the same pixels the face draws, at any box.
        for (const QSize box : {mark.sizeHint(), mark.sizeHint() + QSize(7, 4)}) {
            // The second box is 7 px wider and 4 px taller than the hint, so the glyph has to be
            // centred afresh and a picture kept for the first box can't simply be placed at the
            // same spot.
            mark.resize(box);
            QImage direct = blank(box);
            {
                // The inner block ends the painter before the image is compared; an image
                // shouldn't be read while a painter is still active on it.
                QPainter p(&direct);
                p.setRenderHint(QPainter::Antialiasing);
                p.setFont(face);
                p.setPen(mark.color());
                const char32_t cp = RiTabLockMark::kPadlock;
                p.drawText(mark.rect(), Qt::AlignCenter, QString::fromUcs4(&cp, 1));
                // SourceIn keeps the alpha already drawn and replaces the colour, so even a colour
                // emoji becomes a silhouette in the mark's one colour. The fill must come after
                // the text, because it only shows where the glyph has left alpha.
                p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                p.fillRect(mark.rect(), mark.color());
            }
            QCOMPARE(grabRiChrome(mark), direct);
        }
    }

    // What reaches the pixels is the mark's one colour, dark on a selected chip and dim elsewhere,
    // whether the face is a colour one or the stroked padlock stands in for it.
    void padlockIsPaintedInOneColour_data() {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QStringList>("families");  // empty: the installed ones
        QTest::addColumn<QRgb>("colour");
        // These are the two colours the mark may use: onAccent when selected, eyebrow otherwise.
        // Each is paired below with the installed face and with the stroked form.
        const QRgb dark = PerfSkin::PerfColors::onAccent, dim = PerfSkin::PerfColors::eyebrow;
        QTest::newRow("selected, installed face") << true << QStringList{} << dark;
        QTest::newRow("unselected, installed face") << false << QStringList{} << dim;
        QTest::newRow("selected, stroked") << true << QStringList{QStringLiteral("DejaVu Sans")} << dark;
        QTest::newRow("unselected, stroked") << false << QStringList{QStringLiteral("DejaVu Sans")} << dim;
    }
    void padlockIsPaintedInOneColour() {
        QFETCH(bool, selected);
        QFETCH(QStringList, families);
        QFETCH(QRgb, colour);
        if (!families.isEmpty()) RiTabLockMark::overridePadlockFamilies(families);
        QWidget window;
        window.resize(400, 200);
        auto* mark = new RiTabLockMark(selected, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        mark->resize(mark->sizeHint());
        // Four device pixels to a point, so an 8 px glyph has enough of them to judge.
        QImage img(mark->size() * 4, QImage::Format_ARGB32_Premultiplied);
        // Set before rendering, so the painter scales by 4 and the mark fills the enlarged image.
        // Without it the mark would cover only the top left sixteenth.
        img.setDevicePixelRatio(4);
        img.fill(Qt::transparent);
        mark->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        // The premultiplied format stores each channel already scaled by alpha, so a half-covered
        // edge pixel of a channel at 200 holds about 100. Converting to plain ARGB32 restores
        // about 200, which makes edge pixels comparable with the full colour.
        img = img.convertToFormat(QImage::Format_ARGB32);
        int inked = 0, off = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb px = img.pixel(x, y);
                // Faint pixels lose precision when the alpha is divided out again. At alpha 64 one
                // stored step is worth about 255 / 64, or 4 levels, which fits the tolerance of 6;
                // at alpha 10 it would be about 25 and good pixels would fail.
                if (qAlpha(px) < 64) continue;
                ++inked;
                const bool same = std::abs(qRed(px) - qRed(colour)) <= 6 && std::abs(qGreen(px) - qGreen(colour)) <= 6 &&
                                  std::abs(qBlue(px) - qBlue(colour)) <= 6;
                if (!same) ++off;
            }
        // Without this an empty image would pass, since no pixel would be off.
        QVERIFY(inked > 0);
        QVERIFY2(off == 0, qPrintable(QStringLiteral("%1 of %2 inked pixels are another colour").arg(off).arg(inked)));
    }

    void legendWrapsWhenNarrow_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("web of 680") << 680.0 << false;
        QTest::newRow("web of 440") << 440.0 << false;
        QTest::newRow("narrow") << 220.0 << true;
        // At zero width the row can't fit, so the legend must report wrapping and still return a
        // usable height.
        QTest::newRow("nothing") << 0.0 << true;
    }
    void legendWrapsWhenNarrow() {
        QFETCH(double, width);
        QFETCH(bool, wraps);
        const TextStyle style = RiWebLegend::textStyle(1.0);
        const double w1 = layoutKitText(RiWebLegend::kYouText, style, {}, 0).width;
        const double w2 = layoutKitText(RiWebLegend::kBenchmarkText, style, {}, 0).width;
        // The row needs both captions plus 72 px of fixed space. The comparison is strict: a width
        // equal to the sum still fits on one row.
        QCOMPARE(RiWebLegend::wrapsAt(width, 1.0), w1 + 48 + 24 + w2 > width);
        // The fixed verdict from the table guards against a change in font or caption that would
        // move both sides of the formula above together.
        QCOMPARE(RiWebLegend::wrapsAt(width, 1.0), wraps);
        const double line = style.lineHeightPx();
        const double h = RiWebLegend::heightFor(width, 1.0);
        // Unwrapped, the height is the sample row, a 4 px gap and one line of note. Wrapping adds
        // at least another gap and line; it is only a lower bound because the note may itself
        // break at a narrow width.
        if (!wraps) QCOMPARE(h, line + 4 + line);  // one run, the note on one line
        else QVERIFY(h >= line + 4 + line + 4 + line);
    }

    void legendHeightIsLaidOutOncePerNewWidth() {
        const double a = RiWebLegend::heightFor(612.5, 1.0);
        // The counter is shared by all legends and other tests move it too, so the checks compare
        // against this reading and not against fixed numbers. It is read after the first call,
        // when the entry for 612.5 is sure to be there.
        const int after = RiWebLegend::measureCount();
        QCOMPARE(RiWebLegend::heightFor(612.5, 1.0), a);
        QCOMPARE(RiWebLegend::measureCount(), after);
        // A new width costs one layout and pushes out the entry for 612.5, which the next step
        // relies on.
        RiWebLegend::heightFor(300.5, 1.0);
        QCOMPARE(RiWebLegend::measureCount(), after + 1);
        // One entry only: the first width is laid out again.
        QCOMPARE(RiWebLegend::heightFor(612.5, 1.0), a);
        QCOMPARE(RiWebLegend::measureCount(), after + 2);
        // A larger text scale is another entry and a taller legend.
        QVERIFY(RiWebLegend::heightFor(612.5, 1.5) > a);
        QCOMPARE(RiWebLegend::measureCount(), after + 3);
    }

    // The legend spells out the short labels of its web: each short form once, with the full name
    // from the same table, and only for labels that are short forms. The key adds its height.
    void legendKeysTheShortLabels() {
        // Builds a stat whose labels come from the same lookup functions the product uses, so the
        // expected text follows the tables when their wording changes.
        auto stat = [](const char* key) {
            RiStat s;
            s.key = QString::fromLatin1(key);
            s.label = riLabelFor(s.key);
            s.shortLabel = riShortLabelFor(s.key);
            return s;
        };
        RiStat plain;
        plain.key = QStringLiteral("plain");
        // Equal label and short label mean there is nothing to spell out, so this stat must leave
        // no trace in the key.
        plain.label = plain.shortLabel = QStringLiteral("GPM");
        // Four stats go in and two entries come out: the plain one is dropped, the second
        // net_worth is a duplicate, and the order is that of first appearance.
        const std::vector<RiStat> stats = {stat("net_worth"), stat("kills"), plain, stat("net_worth")};
        const QString sep = RiWebLegend::kGlossarySeparator;
        const QString expected = stats[0].shortLabel + QLatin1Char(' ') + stats[0].label + sep + stats[1].shortLabel + QLatin1Char(' ') + stats[1].label;
        QCOMPARE(RiWebLegend::glossaryFor(stats), expected);
        QCOMPARE(RiWebLegend::glossaryFor({plain}), QString());

        const double bare = RiWebLegend::heightFor(680.0, 1.0);
        const double keyed = RiWebLegend::heightFor(680.0, 1.0, expected);
        // At 680 the key fits on one line, so it costs exactly one 4 px gap and one line height.
        QCOMPARE(keyed, bare + 4 + RiWebLegend::textStyle(1.0).lineHeightPx());
        RiWebLegend legend;
        legend.resize(680, 100);
        const int plainHeight = legend.heightForWidth(680);
        legend.setGlossary(stats);
        QCOMPARE(legend.glossary(), expected);
        // Widget heights are whole pixels, so the fractional height is rounded up; rounding down
        // could cut the last line.
        QCOMPARE(legend.heightForWidth(680), int(std::ceil(RiWebLegend::heightFor(&legend, 680, expected))));
        QVERIFY(legend.heightForWidth(680) > plainHeight);
        QVERIFY(!legend.glossaryText()->isHidden());
        // The key belongs at the bottom: its top may lie no higher than its own height above the
        // legend's end, with 1 px allowed for rounding.
        QVERIFY(legend.glossaryText()->geometry().top() >= legend.heightForWidth(680) - legend.glossaryText()->height() - 1);
        // Going back to a stat without a short form has to hide the key and give its height back,
        // not leave an empty line.
        legend.setGlossary({plain});
        QVERIFY(legend.glossaryText()->isHidden());
        QCOMPARE(legend.heightForWidth(680), plainHeight);
    }

    void legendPlacesItsSamples() {
        QWidget window;
        window.resize(1440, 900);
        auto* legend = new RiWebLegend(&window);
        // The scale is read from the legend inside its 1440 x 900 window. Design sizes are
        // multiplied by it, so the test holds at any text scale.
        const double k = UiMetrics::of(legend).textScale();
        legend->setGeometry(0, 0, int(680 * k), int(std::ceil(RiWebLegend::heightFor(legend, 680 * k))));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* you = legend->findChild<QWidget*>(QStringLiteral("web-legend-you"));
        QWidget* bench = legend->findChild<QWidget*>(QStringLiteral("web-legend-benchmark"));
        QVERIFY(you && bench);
        // 18 x 2 design pixels.
        QVERIFY(std::abs(you->width() - 18 * k) <= 1 && std::abs(you->height() - 2 * k) <= 1);
        QCOMPARE(bench->size(), you->size());
        // At 680 both samples share one row, yours on the left. After the resize to 220 below, the
        // benchmark must drop to a lower row.
        QCOMPARE(you->y(), bench->y());
        QVERIFY(you->x() < bench->x());
        legend->resize(int(220 * k), int(std::ceil(RiWebLegend::heightFor(legend, 220 * k))));
        QVERIFY(bench->y() > you->y());
        // heightForWidth takes an int, so the expected height is worked out from the truncated
        // width too; the fractional one might wrap differently.
        QCOMPARE(legend->heightForWidth(int(220 * k)), int(std::ceil(RiWebLegend::heightFor(legend, int(220 * k)))));
        // The captions sit beside their samples, all inside the legend.
        for (QWidget* w : legend->findChildren<QWidget*>()) QVERIFY(legend->rect().contains(w->geometry()));
    }

    void benchmarkSampleDashes() {
        QImage img = blank(QSize(18, 2));
        QPainter p(&img);
        BenchmarkSamplePainter{}.paint(p, QSizeF(18, 2));
        // Ends the painter so that all drawing has reached the image before pixels are read.
        p.end();
        // Samples the lower of the two pixel rows. Dashes of 3 with gaps of 2 ink 0-3, 5-8, 10-13
        // and 15-18, so x = 1, 6 and 16 are drawn while 4 and 9 fall in gaps.
        auto inked = [&](int x) { return qAlpha(img.pixel(x, 1)) > 0; };
        QVERIFY(inked(1));
        QVERIFY(!inked(4));  // the gap between 3 and 5
        QVERIFY(inked(6));
        QVERIFY(!inked(9));
        QVERIFY(inked(16));
        QCOMPARE(QColor(img.pixel(1, 1)).rgb(), QColor::fromRgba(0xFF7088A8).rgb());
        QVERIFY(!BenchmarkSamplePainter{}.shouldRepaint(BenchmarkSamplePainter{}));
    }

    void backdropSitsHighInThePanel() {
        const QRadialGradient g = RiBackdropPainter::gradient(QSizeF(1000, 600));
        // For 1000 x 600 the centre works out at y = 72 - 182.4 = -110.4, above the top edge. With
        // a radius of 384 the glow ends at about y = 273.6 in the middle column.
        QVERIFY(near(g.center(), QPointF(500, 72 - 0.76 * 240)));
        QCOMPARE(g.radius(), 0.8 * 480);
        // Needs a tolerance because QColor keeps its components as integers, so 0.14 isn't stored
        // exactly.
        QVERIFY(std::abs(g.stops().first().second.alphaF() - 0.14) < 1e-3);
        QCOMPARE(g.stops().at(1).first, 0.6);
        QVERIFY(!RiBackdropPainter{}.shouldRepaint(RiBackdropPainter{}));
        QImage img = blank(QSize(1000, 600));
        QPainter p(&img);
        RiBackdropPainter{}.paint(p, QSizeF(1000, 600));
        p.end();
        // In the middle column y = 0 lies 110 px from the centre and y = 250 about 360 px, close
        // to the edge of the glow. The bottom row is well past the radius and must stay fully
        // transparent.
        QVERIFY(qAlpha(img.pixel(500, 0)) > qAlpha(img.pixel(500, 250)));
        QCOMPARE(qAlpha(img.pixel(500, 599)), 0);
    }

    void padlockScalesWithTheWidth_data() {
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<QRectF>("bounds");
        // Body (11, 22)-(37, 40), arch top at 8.
        QTest::newRow("design box") << QSizeF(48, 48) << QRectF(11, 8, 26, 32);
        // The scale is width / 48, here 2, and the scaled 96 px square is centred on the height:
        // the arch top is 8 * 2 + (48 - 96) / 2 = -8. A wide box therefore lets the glyph run past
        // its top and bottom.
        QTest::newRow("wide box keeps the glyph's shape") << QSizeF(96, 48) << QRectF(22, -8, 52, 64);
        // Here the scale is 0.5 and the 24 px square is centred in 48, so the top is 8 * 0.5 + 12
        // = 16.
        QTest::newRow("tall box") << QSizeF(24, 48) << QRectF(5.5, 16, 13, 16);
    }
    void padlockScalesWithTheWidth() {
        QFETCH(QSizeF, box);
        QFETCH(QRectF, bounds);
        const QRectF b = LockPainter::path(box).boundingRect();
        QVERIFY2(std::abs(b.left() - bounds.left()) < 1e-6 && std::abs(b.top() - bounds.top()) < 1e-6 &&
                     std::abs(b.width() - bounds.width()) < 1e-6 && std::abs(b.height() - bounds.height()) < 1e-6,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(b.left()).arg(b.top()).arg(b.width()).arg(b.height())));
        // The keyhole from (24, 29) to (24, 34) in the design box.
        const QPainterPath path = LockPainter::path(QSizeF(48, 48));
        // Reads the keyhole as the last two elements of the path, so it has to stay the last thing
        // LockPainter adds.
        const QPainterPath::Element end = path.elementAt(path.elementCount() - 1);
        const QPainterPath::Element start = path.elementAt(path.elementCount() - 2);
        QVERIFY(near(QPointF(start.x, start.y), QPointF(24, 29)));
        QVERIFY(near(QPointF(end.x, end.y), QPointF(24, 34)));
    }

    void outwardArrowCorners() {
        const QSizeF box(7.5, 7.5);
        const QPainterPath shaft = OutwardArrowPainter::shaft(box);
        // The points are fixed shares of the box: 0.75 is a tenth of 7.5 and 6.75 nine tenths. The
        // shaft runs from bottom left to top right, where the head's corner lies.
        QVERIFY(near(shaft.elementAt(0), QPointF(0.75, 6.75)));
        QVERIFY(near(shaft.elementAt(1), QPointF(6.75, 0.75)));
        const QPainterPath head = OutwardArrowPainter::head(box);
        QCOMPARE(head.elementCount(), 3);
        QVERIFY(near(head.elementAt(0), QPointF(2.625, 0.75)));
        QVERIFY(near(head.elementAt(2), QPointF(6.75, 4.875)));
        QVERIFY(!OutwardArrowPainter{}.shouldRepaint(OutwardArrowPainter{}));
        // A changed colour has to trigger a repaint, while two default painters, as checked above,
        // must not.
        QVERIFY(OutwardArrowPainter{Qt::red}.shouldRepaint(OutwardArrowPainter{}));
    }

    void bracketsMarkTwoCornersAndLetThePointerThrough() {
        QWidget stage;
        stage.resize(400, 300);
        // Created before the brackets, so it lies beneath them in the stacking order and is what
        // childAt should find through them.
        auto* below = new QWidget(&stage);
        below->setGeometry(0, 0, 400, 300);
        auto* brackets = new RiWebBrackets(12, &stage);
        stage.show();
        QCOMPARE(brackets->geometry(), stage.rect());
        // The brackets have to follow their parent's size by themselves, as no layout does it for
        // them here.
        stage.resize(500, 320);
        QCOMPARE(brackets->geometry(), stage.rect());
        QVERIFY(brackets->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(stage.childAt(200, 150), below);
        // (14, 14) lies within the top left bracket's square, so the pointer passes through there
        // as well as in the empty middle.
        QCOMPARE(stage.childAt(14, 14), below);

        QCOMPARE(RiWebBrackets::topLeftBracket(QSizeF(500, 320), 12), QRectF(12, 12, 16, 16));
        // The square is 16 px with an inset of 12, so its left is 500 - 12 - 16 = 472 and its top
        // 320 - 12 - 16 = 292.
        QCOMPARE(RiWebBrackets::bottomRightBracket(QSizeF(500, 320), 12), QRectF(472, 292, 16, 16));
        QImage img = blank(QSize(500, 320));
        QPainter p(&img);
        RiWebBrackets::paint(p, QSizeF(500, 320), 12);
        p.end();
        const QRgb accent = QColor::fromRgba(0xFF3D8BFF).rgba();
        QCOMPARE(img.pixel(20, 12), accent);   // top side
        QCOMPARE(img.pixel(12, 20), accent);   // left side
        QCOMPARE(qAlpha(img.pixel(20, 20)), 0);  // inside, no side
        QCOMPARE(qAlpha(img.pixel(27, 27)), 0);  // its own bottom-right corner is open
        // The square ends at x = 488 and y = 308, and the sides are drawn inside it, so the last
        // pixels are column 487 and row 307.
        QCOMPARE(img.pixel(487, 300), accent);  // right side
        QCOMPARE(img.pixel(480, 307), accent);  // bottom side
        // This is the corner of the lower bracket that faces the middle, where neither of its two
        // sides reaches.
        QCOMPARE(qAlpha(img.pixel(472, 292)), 0);
    }

    void gemIsATurnedSquare() {
        const QPolygonF d = RiGem::diamond(QPointF(10, 10), 10);
        QCOMPARE(d.size(), 4);
        // The second argument is the side of the square, not its width across. Turned by 45
        // degrees its corners lie half a diagonal from the centre, 10 / sqrt(2) or about 7.07.
        const double half = 10 / std::sqrt(2.0);
        QVERIFY(near(d.at(0), QPointF(10, 10 - half)));
        QVERIFY(near(d.at(1), QPointF(10 + half, 10)));
        // A square's area.
        double area = 0;
        // The shoelace sum gives twice the area, with a sign that depends on the direction of the
        // corners, hence the abs. Turning keeps the area at 10 * 10 = 100.
        for (int i = 0; i < 4; ++i) area += d.at(i).x() * d.at((i + 1) % 4).y() - d.at((i + 1) % 4).x() * d.at(i).y();
        QVERIFY(std::abs(std::abs(area) / 2 - 100) < 1e-9);
        QWidget window;
        window.resize(1440, 900);
        auto* gem = new RiGem(QColor::fromRgba(0xFF44D37A), 10, &window);
        gem->resize(gem->sizeHint());
        // The box holds the whole turned square.
        QVERIFY(gem->width() >= int(10 * std::sqrt(2.0) * UiMetrics::of(gem).px(1.0)));
        const QImage img = grabRiChrome(*gem);
        QCOMPARE(img.pixel(img.width() / 2, img.height() / 2), QColor::fromRgba(0xFF44D37A).rgba());
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
    }

    void scrollViewportExtentReadsTheNearestViewport() {
        QWidget loose;
        auto* child = new QWidget(&loose);
        // Without a scroll area above it, or with a null widget, the reading is empty and not
        // zero, so callers can tell "no viewport" from a height.
        QVERIFY(!scrollViewportExtent(child));
        QVERIFY(!scrollViewportExtent(nullptr));

        QScrollArea area;
        auto* content = new QWidget;
        auto* inner = new QWidget(content);
        content->resize(300, 1200);
        // setWidget hands the content over to the scroll area, which deletes it.
        area.setWidget(content);
        // Not laid out yet.
        QVERIFY(!scrollViewportExtent(inner));
        area.resize(320, 240);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        const auto h = scrollViewportExtent(inner);
        QVERIFY(h);
        QCOMPARE(*h, double(area.viewport()->height()));
        // The upper bound rules out the 1200 px height of the content; the lower one leaves room
        // for a frame and a scroll bar within the 240.
        QVERIFY(*h > 200 && *h <= 240);
    }

    void unavailableNoticeTexts() {
        RoleInsightsUnavailable notice;
        QCOMPARE(notice.heading()->shownEyebrow(), QStringLiteral("PROFILE · PERFORMANCE WEB"));
        QCOMPARE(notice.heading()->shownTitle(), QStringLiteral("PERFORMANCE WEB"));
        QCOMPARE(notice.message()->text(),
                 QStringLiteral("Deep stat analysis isn\u2019t available for this profile yet. Play more ranked games and it\u2019ll appear once "
                                "your profile is processed."));
        QVERIFY(!notice.message()->text().contains(QLatin1Char('\'')));
    }

    void sectionHeadingUsesTheLargeTitle() {
        QWidget window;
        window.resize(1440, 900);
        auto* heading = new RiSectionHeading(QStringLiteral("Profile · 50-game window"), QStringLiteral("Performance "), QStringLiteral("Web"), &window);
        QCOMPARE(heading->shownEyebrow(), QStringLiteral("PROFILE · 50-GAME WINDOW"));
        // The two title parts are joined as they stand and put in capitals, so the space between
        // the words has to come from the end of the first part.
        QCOMPARE(heading->shownTitle(), QStringLiteral("PERFORMANCE WEB"));
        QCOMPARE(RiSectionHeading::kTitleSize, 33.0);
        // The eyebrow line, a gap and the 33-unit title line.
        const double s = UiMetrics::of(heading).textScale();
        QVERIFY(heading->sizeHint().height() >= (33 + 15) * s);
        QVERIFY(heading->sizeHint().width() > 0);
    }

    void roleTabIsAFortyPixelChip_data() {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("emoji");
        QTest::newRow("open") << false << false << true;
        QTest::newRow("open, selected") << true << false << true;
        QTest::newRow("locked") << false << true << true;
        QTest::newRow("locked, selected") << true << true << true;
        QTest::newRow("locked, no padlock font") << false << true << false;
    }
    void roleTabIsAFortyPixelChip() {
        QFETCH(bool, selected);
        QFETCH(bool, locked);
        QFETCH(bool, emoji);
        // Forces the emoji answer before the tab is built, so the rows don't depend on the fonts
        // of the machine.
        RiTabLockMark::overrideEmojiAvailable(emoji);
        // Declared before the window, so it outlives the tab whose callback holds a reference to
        // it.
        int taps = 0;
        QWidget window;
        window.resize(1440, 900);
        auto* t = new RoleTab({QStringLiteral("Mid · 12"), selected, locked, SweepDirection::left, std::nullopt, [&] { ++taps; }, QStringLiteral("role-tab-mid")},
                              &window);
        RoleTab& tab = *t;
        tab.resize(tab.sizeHint());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The last config field becomes the chip's object name, by which it is looked up here.
        QCOMPARE(window.findChild<PerfSkin::PerfChip*>(QStringLiteral("role-tab-mid")), tab.chip());
        QCOMPARE(tab.chip()->chipConfig().height, 40.0);
        QCOMPARE(tab.chip()->chipConfig().muted, locked);
        QCOMPARE(tab.chip()->chipConfig().label, QStringLiteral("Mid · 12"));
        QCOMPARE(bool(tab.lockMark()), locked);
        if (locked) {
            RiTabLockMark* mark = tab.lockMark();
            QCOMPARE(mark->usesEmoji(), emoji);
            QCOMPARE(mark->color(), QColor::fromRgba(selected ? 0xFF04101F : 0xFF7088A8));
            mark->resize(mark->sizeHint());
            QVERIFY(mark->width() > 0 && mark->height() > 0);
            if (!emoji) {
                // The stroked padlock draws something in the dim colour.
                const QImage img = grabRiChrome(*mark);
                bool inked = false;
                for (int y = 0; y < img.height(); ++y)
                    for (int x = 0; x < img.width(); ++x) inked = inked || qAlpha(img.pixel(x, y)) > 0;
                QVERIFY(inked);
            }
        }
        // This also runs for the locked rows: a locked tab is muted but still reports its tap, and
        // the padlock on top must not swallow the click.
        QTest::mouseClick(tab.chip(), Qt::LeftButton, {}, tab.chip()->rect().center());
        QCOMPARE(taps, 1);
        // Unlocking drops the padlock.
        RoleTabConfig open = tab.tabConfig();
        open.locked = false;
        tab.setTabConfig(open);
        QVERIFY(!tab.lockMark());
        QVERIFY(!tab.chip()->chipConfig().muted);
        // Locked again, twice over: the replaced padlocks leave the chip's face at once, not only
        // when the event loop deletes them.
        open.locked = true;
        tab.setTabConfig(open);
        tab.setTabConfig(open);
        int shownMarks = 0;
        // Replaced marks may still be children until the event loop deletes them, so counting
        // children alone would be wrong; only the visible ones are added up.
        for (RiTabLockMark* m : tab.findChildren<RiTabLockMark*>()) shownMarks += m->isVisible();
        QCOMPARE(shownMarks, 1);
        // A rebuild that keeps the lock keeps its padlock (a widget shown anew asks the X server where
        // the pointer is); another selection draws it in the other colour.
        RiTabLockMark* const kept = tab.lockMark();
        tab.setTabConfig(open);
        QCOMPARE(tab.lockMark(), kept);
        open.selected = !open.selected;
        tab.setTabConfig(open);
        // After a change of selection only the presence and colour are checked, so the tab is free
        // to recolour its mark or replace it.
        QVERIFY(tab.lockMark());
        QCOMPARE(tab.lockMark()->color(), QColor::fromRgba(open.selected ? 0xFF04101F : 0xFF7088A8));
    }
};

VEXARIN_TEST(RiChromeTest)
#include "tst_ri_chrome.moc"
