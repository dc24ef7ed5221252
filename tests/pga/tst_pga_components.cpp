/*
 * Checks the widgets, painters and tips of the pga screens by building them directly and reading
 * back their texts, colours and geometry. Pure geometry and colour rules are called as static
 * functions or on small value objects, while the hover tests send enter and leave events to a
 * widget in a shown window and step a manual clock through the tip's delay. Two settings outlive a
 * single test, the hero icon table and the reduced-motion switch, so the tests that change them
 * put them back at their end.
 */
#include "test_registry.h"

#include "core/utils/clock.h"
#include "core/utils/icon_helpers.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_benchmark_bar.h"
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/pga/pga_item_tile.h"
#include "presentation/screens/main_layout/main_layout_screen.h"
#include "presentation/widgets/pga/pga_painters.h"
#include "presentation/widgets/pga/pga_tips.h"
#include "ui/theme/ui_scale.h"

#include <QAccessible>
#include <QCoroTask>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <limits>

namespace {
// Gathers the texts of the KitText widgets under w. findChildren looks only at descendants, so w
// itself is added separately when it is a KitText; markupShowsLiterally relies on that when it
// passes the body text of an info box directly.
QStringList kitTexts(const QWidget* w) {
    QStringList out;
    for (const KitText* t : w->findChildren<KitText*>()) out << t->text();
    if (const auto* t = qobject_cast<const KitText*>(w)) out << t->text();
    return out;
}
}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name, which then runs once per row. A new check has to stay in this section to be
// run.
class PgaComponentsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Spans are in sixteenths of a degree, as QPainter's arc calls take them, so a full ring is
    // 5760 and a negative span runs clockwise. A score is a share of 10: 7.0 gives 0.7 * 5760 =
    // 4032. The arc stays between nothing and one full ring, while the text prints the score it
    // was given.
    void radialColours_data() {
        QTest::addColumn<double>("score");
        QTest::addColumn<unsigned>("colour");
        QTest::addColumn<int>("span");
        QTest::addColumn<QString>("text");
        QTest::newRow("7.0 green") << 7.0 << pga_colour::good << -4032 << "7.0";
        // The colour is chosen from the unrounded score: 6.99 prints as 7.0 but stays amber, just
        // as 4.99 prints as 5.0 and stays red. Choosing from the printed text would break both
        // rows.
        QTest::newRow("6.99 amber") << 6.99 << pga_colour::amber << -4026 << "7.0";
        QTest::newRow("5.0 amber, half") << 5.0 << pga_colour::amber << -2880 << "5.0";
        QTest::newRow("4.99 red") << 4.99 << pga_colour::bad << -2874 << "5.0";
        QTest::newRow("7.5 three quarters") << 7.5 << pga_colour::good << -4320 << "7.5";
        QTest::newRow("12 full ring, printed as is") << 12.0 << pga_colour::good << -5760 << "12.0";
        QTest::newRow("0 track only") << 0.0 << pga_colour::bad << 0 << "0.0";
        QTest::newRow("negative: no arc") << -3.0 << pga_colour::bad << 0 << "-3.0";
        // NaN fails every ordered comparison, so it needs a settled outcome of its own: red, no
        // arc, and a dash in place of a number.
        QTest::newRow("NaN red") << std::numeric_limits<double>::quiet_NaN() << pga_colour::bad << 0 << "\u2014";
    }
    void radialColours() {
        QFETCH(double, score);
        QFETCH(unsigned, colour);
        QFETCH(int, span);
        QCOMPARE(PgaV3RadialPhaseScore::colourFor(score).rgba(), colour);
        QCOMPARE(RadialPainter(PgaV3RadialPhaseScore::fraction(score), PgaV3RadialPhaseScore::colourFor(score)).spanSixteenths(), span);
        // QTEST fetches the expected value from the named column itself, which is why text has no
        // QFETCH above.
        QTEST(PgaV3RadialPhaseScore(score).scoreText(), "text");
    }

    void ringPainters() {
        // The stroke is centred on the rectangle's outline, so the rectangle is inset by half the
        // stroke to keep the ring inside its box. Here 4.5 on each side leaves 112 - 9 = 103.
        QCOMPARE(RadialPainter::ringRect(QSizeF(112, 112)), QRectF(4.5, 4.5, 103, 103));
        // A box that is not square takes the radius from its width.
        QCOMPARE(RingPainter::ringRect(QSizeF(72, 100), 7), QRectF(3.5, 17.5, 65, 65));
        // RingPainter takes a percentage where RadialPainter takes a fraction: 25 is a quarter
        // ring, 5760 / 4 = 1440. Mixing up the two scales would give a full or an almost invisible
        // arc.
        QCOMPARE(RingPainter(25, 6).spanSixteenths(), -1440);
        QCOMPARE(RingPainter(0, 6).spanSixteenths(), 0);
        QCOMPARE(RingPainter(100, 6).spanSixteenths(), -5760);
        QVERIFY(RadialPainter(0.5, Qt::red).shouldRepaint(RadialPainter(0.5, Qt::green)));
        QVERIFY(!RadialPainter(0.5, Qt::red).shouldRepaint(RadialPainter(0.5, Qt::red)));
    }

    // Stripes start one height to the left of the segment and step by 5 until they reach its
    // width. Starting at 0 would leave the upper left corner bare, because a stripe leans right by
    // the full height on its way up.
    void hatchStripesCoverANarrowSegment() {
        const auto stripes = VisionHatchPainter::stripes(QSizeF(4, 10));
        // c = -10, -5, 0 (all below the width of 4), each rising at 45 degrees across the full height.
        QCOMPARE(stripes.size(), size_t(3));
        QCOMPARE(stripes.front().from, QPointF(-10, 10));
        QCOMPARE(stripes.front().to, QPointF(0, 0));
        QCOMPARE(stripes.back().from, QPointF(0, 10));
        // A segment without width draws nothing, even though stripes starting at negative offsets
        // would otherwise still be listed.
        QVERIFY(VisionHatchPainter::stripes(QSizeF(0, 10)).empty());
        // Compared as a rounded percentage, since a colour's stored alpha need not give back
        // exactly 0.3.
        QCOMPARE(qRound(VisionHatchPainter::stripeColor().alphaF() * 100), 30);
    }

    // The readout is 96 wide and centred on x, then held inside the area. At x 150 the left edge
    // is 150 - 48 = 102; at 290 the centred 242 is cut to 300 - 96 = 204; at 10 the centred -38 is
    // raised to 0.
    void readoutLeftEdge_data() {
        QTest::addColumn<double>("area");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("left");
        QTest::newRow("x 10 in 300") << 300.0 << 10.0 << 0.0;
        QTest::newRow("x 290 in 300") << 300.0 << 290.0 << 204.0;
        QTest::newRow("x 150 in 300") << 300.0 << 150.0 << 102.0;
        // When the area is narrower than the readout both limits cannot hold, and the right one
        // wins: 80 - 96 = -16, so the readout overhangs on the left.
        QTest::newRow("narrow area of 80") << 80.0 << 40.0 << -16.0;
    }
    void readoutLeftEdge() {
        QFETCH(double, area);
        QFETCH(double, x);
        QTEST(PgaHoverTooltip::leftEdge(area, x), "left");
        PgaHoverTooltip t(area, x, 30, QStringLiteral("12:00"), QStringLiteral("1"));
        // The readout lies over the area being hovered. If it took mouse events itself, it would
        // cut the hover that feeds it.
        QVERIFY(t.testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(PgaHoverTooltip::topEdge(30), 42.0);
    }

    // Positions are relative to the target, whose width is the second value, so a tip above it has
    // a negative y. The tip is centred on the target, sits 8 above it, and is then kept 4 inside
    // the bounds on the left, right and top.
    void itemTipLayout() {
        PgaV3ItemTipLayout l{QRectF(0, -100, 200, 300), 40, 1};
        QCOMPARE(l.maxTipWidth(), 192.0);
        // Centred, the tip would start at 20 - 60 = -40, which the left limit raises to 0 + 4. Its
        // top is -30 - 8 = -38.
        QCOMPARE(l.position(QSizeF(120, 30)), QPointF(4, -38));
        QCOMPARE(l.position(QSizeF(192, 30)).x(), 4.0);
        // Pushed below the bounds' top + 4 when it would rise above them.
        PgaV3ItemTipLayout top{QRectF(0, -10, 200, 300), 40, 1};
        QCOMPARE(top.position(QSizeF(60, 30)), QPointF(4, -6));
        // Near the right edge the tip keeps 4 inside.
        PgaV3ItemTipLayout right{QRectF(-180, -100, 200, 300), 40, 1};
        // The bounds end at 20, so the centred position 20 - 50 = -30 gives way to 20 - 4 - 100 =
        // -84.
        QCOMPARE(right.position(QSizeF(100, 30)).x(), 20.0 - 4 - 100);
        // Bounds narrower than the tip: the left limit wins.
        PgaV3ItemTipLayout narrow{QRectF(0, -100, 6, 300), 40, 1};
        // 6 - 8 would be negative, so the width stops at 0. Below, the right limit of 6 - 4 - 50 =
        // -48 yields to the left one at 4, the opposite choice to the one the hover readout makes.
        QCOMPARE(narrow.maxTipWidth(), 0.0);
        QCOMPARE(narrow.position(QSizeF(50, 30)).x(), 4.0);
        PgaV3ItemTipLayout free{std::nullopt, 48, 1};
        // Without bounds there is neither a width limit nor clamping: the tip stays centred at 24
        // - 50 = -26.
        QVERIFY(std::isinf(free.maxTipWidth()));
        QCOMPARE(free.position(QSizeF(100, 30)), QPointF(-26, -38));
        QVERIFY(free.shouldRelayout(l));
        QVERIFY(!l.shouldRelayout(l));
    }

    // Up and down badges must match the score delta tag's fill exactly, so a change to one blend
    // has to reach the other. Flat has no counterpart there and is checked as fully opaque
    // instead.
    void deltaBadgeSharesTheTagBlend() {
        QCOMPARE(PgaV3DeltaBadge::fillFor(PgaV3Tone::up), ScoreDeltaTag::fillFor(true));
        QCOMPARE(PgaV3DeltaBadge::fillFor(PgaV3Tone::down), ScoreDeltaTag::fillFor(false));
        QCOMPARE(PgaV3DeltaBadge::fillFor(PgaV3Tone::flat).alpha(), 255);
        QCOMPARE(toneColour(PgaV3Tone::flat).rgba(), pga_colour::muted);
        QCOMPARE(toneFillColour(PgaV3Tone::flat).rgba(), pga_colour::label);
    }

    // Names and review texts come from data, so angle brackets in them must reach the screen as
    // characters and not as formatting. Where a widget upper-cases its text, the tags are
    // upper-cased along with it.
    void markupShowsLiterally() {
        const QString markup = QStringLiteral("<b>x</b>");
        QCOMPARE(PgaV3Label(markup).text(), QStringLiteral("<B>X</B>"));
        QCOMPARE(PgaV3Pill(markup, PgaV3PillVariant::win).shownText(), QStringLiteral("<B>X</B>"));
        QCOMPARE(PgaV3ResultTag(true, markup).shownText(), markup);
        QCOMPARE(PgaV3DeltaBadge(markup, PgaV3Tone::up).text(), markup);
        PgaVerdictRow row(PgaVerdictKind::good, markup, markup, markup);
        QVERIFY(kitTexts(&row).contains(markup));
        QCOMPARE(row.captionText(), QStringLiteral("<B>X</B>   <B>X</B>"));
        // The box is a temporary that lives until the end of this full expression, so the child
        // pointer must be used within it and not kept.
        QVERIFY(kitTexts(PgaV3InfoBox(markup, markup).findChild<KitText*>(QStringLiteral("pga-info-body"))).contains(markup));
        PgaV3ProofStat proof(QStringLiteral("Strength"), markup, markup, true);
        QVERIFY(kitTexts(&proof).contains(markup));
        // A single word gives its first two characters, so the bracket counts as one. Names in two
        // parts give the first letter of each part, as portraits checks.
        QCOMPARE(PgaV3HeroPortrait(markup, 0).initials(), QStringLiteral("<B"));
    }

    // The label and the tag are upper-cased and joined by three spaces. With only one of them
    // present the separator goes too, and with neither there is no caption at all.
    void verdictCaption() {
        PgaVerdictRow both(PgaVerdictKind::good, QStringLiteral("t"), QStringLiteral("What worked"), QStringLiteral("0 \u2014 10 min"));
        QCOMPARE(both.captionText(), QStringLiteral("WHAT WORKED   0 \u2014 10 MIN"));
        QCOMPARE(PgaVerdictRow(PgaVerdictKind::fix, QStringLiteral("t"), QString(), QStringLiteral("30+ min")).captionText(),
                 QStringLiteral("30+ MIN"));
        PgaVerdictRow bare(PgaVerdictKind::caution, QStringLiteral("t"));
        QVERIFY(!bare.hasCaption());
        QCOMPARE(bare.findChild<PgaEdgeBar*>(QStringLiteral("pga-verdict-edge"))->colour().rgba(), pga_colour::amber);
        QCOMPARE(verdictColour(PgaVerdictKind::fix).rgba(), pga_colour::bad);
    }

    void proofStatTones() {
        PgaV3ProofStat good(QStringLiteral("strength"), QStringLiteral("last hits"), QStringLiteral("68"), true);
        QCOMPARE(good.findChild<PgaEdgeBar*>(QStringLiteral("pga-proof-edge"))->colour().rgba(), pga_colour::good);
        PgaV3ProofStat bad(QStringLiteral("concern"), QStringLiteral("deaths"), QString(), false);
        QCOMPARE(bad.findChild<PgaEdgeBar*>(QStringLiteral("pga-proof-edge"))->colour().rgba(), pga_colour::bad);
        // A missing value leaves the value widget in place with an empty text, so findChild still
        // returns it.
        QCOMPARE(bad.findChild<KitText*>(QStringLiteral("pga-proof-value"))->text(), QString());
    }

    void pillsAndTags() {
        QCOMPARE(PgaV3Pill(QStringLiteral("radiant"), PgaV3PillVariant::win).shownText(), QStringLiteral("RADIANT"));
        QCOMPARE(pillTextColour(PgaV3PillVariant::neutral).rgba(), 0xFF8FA6C4u);
        QCOMPARE(pillTextColour(PgaV3PillVariant::light).rgba(), 0xFFC5DCFFu);
        QCOMPARE(pillBorderColour(PgaV3PillVariant::loss).rgba(), pga_colour::bad);
        QCOMPARE(PgaV3ResultTag(true).shownText(), QStringLiteral("W"));
        QCOMPARE(PgaV3ResultTag(false).shownText(), QStringLiteral("L"));
        QCOMPARE(PgaV3ResultTag(false, QStringLiteral("Won?")).colour().rgba(), pga_colour::bad);
        // A single letter would make a very narrow tag, so the width has a floor of 22.
        QVERIFY(PgaV3ResultTag(true).sizeHint().width() >= 22);
        QCOMPARE(debugName(PgaV3Tone::flat), QStringLiteral("PgaV3Tone.flat"));
        QCOMPARE(debugName(PgaV3PillVariant::loss), QStringLiteral("PgaV3PillVariant.loss"));
    }

    // Covers the three looks of a portrait: the picture, the gradient with initials, and initials
    // alone. The outcome depends on the hero id and on the shared icon table, so the order of the
    // steps matters.
    void portraits() {
        PgaV3HeroPortrait none(QStringLiteral("Anti-Mage"), 0);
        QVERIFY(none.showsGradient());
        QCOMPARE(none.initials(), QStringLiteral("AM"));
        QCOMPARE(PgaV3HeroPortrait::initialsSize(72), 28.0);
        // The initials do not simply scale with the side: in the proportion of 28 to 72, a side of
        // 20 would get less than 8 instead of 12.
        QCOMPARE(PgaV3HeroPortrait::initialsSize(20), 12.0);
        // The table not loaded: the gradient and the initials, nothing tried.
        HeroIconHelper::resetForTest();
        QVERIFY(PgaV3HeroPortrait(QStringLiteral("Anti-Mage"), 1).showsGradient());
        // With the table loaded a known hero shows its picture; a picture that cannot load shows
        // the initials without the gradient.
        QCoro::waitFor(HeroIconHelper::initialize(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/hero_icons_small.json")));
        PgaV3HeroPortrait known(QStringLiteral("Anti-Mage"), 1);
        QVERIFY(known.showsImage());
        PgaV3HeroPortrait lost(QStringLiteral("Lost Hero"), 2);
        QVERIFY(!lost.showsImage());
        QVERIFY(!lost.showsGradient());
        QCOMPARE(lost.initials(), QStringLiteral("LH"));
        // The icon table is shared by the whole process, so it is emptied again for the tests that
        // follow.
        HeroIconHelper::resetForTest();
    }

    void benchmarkPanel() {
        QCOMPARE(PgaV3BenchmarkPanel::scoreText(6.5), QStringLiteral("6.50"));
        // The note is trimmed before it is judged, so spaces alone count as no note and no empty
        // box appears.
        PgaV3BenchmarkPanel spaces(6.5, QStringLiteral("   "), QStringLiteral("VS BENCHMARK"), {});
        QVERIFY(!spaces.showsInfoBox());
        PgaV3BenchmarkPanel note(6.5, QStringLiteral("  Weighted.  "), QStringLiteral("VS ARCHON"), {});
        QVERIFY(note.showsInfoBox());
        QVERIFY(kitTexts(&note).contains(QStringLiteral("Weighted.")));
    }

    void benchmarkBarTextsAndTip() {
        // Declared before the window so that it is destroyed after it, and the widgets and their
        // tip never outlive the clock.
        ManualClock clock;
        QWidget window;
        window.resize(800, 400);
        auto* l = new QVBoxLayout(&window);
        auto* bar = new PgaV3BenchmarkBar({QStringLiteral("Kill participation"), 62.5, 55, PgaV3Tone::up, true, true});
        l->addWidget(bar);
        window.show();
        QCOMPARE(bar->findChild<KitText*>(QStringLiteral("pga-bench-caption"))->text(), QStringLiteral("vs 55.0%"));
        QCOMPARE(bar->findChild<KitText*>(QStringLiteral("pga-bench-value"))->text(), QStringLiteral("62.5%"));
        QCOMPARE(bar->findChild<PgaV3DeltaBadge*>()->text(), QStringLiteral("+7.5%"));
        // The benchmark sits at the middle of the track: a value equal to it fills 0.5, and 62.5
        // against 55 fills about 0.568.
        QCOMPARE(bar->track()->fill(), 62.5 / 55 * 0.5);
        QCOMPARE(bar->tooltipText(), QStringLiteral("KILL PARTICIPATION\nYou: 62.5%\nBenchmark: 55.0%\n\u0394: +7.5%"));
        // The tip waits 80 ms on the overlay host.
        QEvent enter(QEvent::Enter);
        // sendEvent delivers before it returns, so the waiting state can be checked on the next
        // line without running the event loop.
        QCoreApplication::sendEvent(bar, &enter);
        QVERIFY(bar->tip()->isWaiting());
        clock.advance(79);
        QVERIFY(!bar->tip()->tip());
        clock.advance(1);
        QVERIFY(bar->tip()->tip());
        // As a child of the overlay host and not of the bar, the tip is not clipped to the bar's
        // own rectangle.
        QCOMPARE(bar->tip()->tip()->parentWidget(), OverlayHost::of(bar));
        QCOMPARE(qobject_cast<PgaTipBox*>(bar->tip()->tip())->text(), bar->tooltipText());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(bar, &leave);
        QVERIFY(!bar->tip()->tip());
    }

    // A hover tip shown over what is under the pointer goes once that scrolls away, in a page of
    // the main layout and in a list of its own (the benchmark explorer's), instead of staying
    // pinned over whatever scrolls under it.
    void hoverTipsGoWhenTheirTargetScrolls_data() {
        QTest::addColumn<bool>("pageArea");
        QTest::addColumn<bool>("itemTile");
        QTest::newRow("benchmark bar in a page") << true << false;
        QTest::newRow("benchmark bar in a list") << false << false;
        QTest::newRow("item tile in a page") << true << true;
        QTest::newRow("item tile in a list") << false << true;
    }
    void hoverTipsGoWhenTheirTargetScrolls() {
        QFETCH(bool, pageArea);
        QFETCH(bool, itemTile);
        ManualClock clock;
        QWidget window;
        window.resize(900, 600);
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        auto* page = new QWidget;
        auto* pl = new QVBoxLayout(page);
        // The space above and below leaves the target in view at first and makes the page much
        // taller than the 600 high window, so there is a real range to scroll.
        pl->addSpacing(200);
        // The two branches are unrelated pointer types, so one is cast to QWidget to give the
        // conditional a common type.
        QWidget* target = itemTile ? static_cast<QWidget*>(new PgaV3ItemTile(QStringLiteral("Aghanim's Scepter"), 1710, 0, 1))
                                   : new PgaV3BenchmarkBar({QStringLiteral("Kill participation"), 62.5, 55, PgaV3Tone::up, true, true});
        pl->addWidget(target, 0, Qt::AlignLeft);
        pl->addSpacing(2000);
        QAbstractScrollArea* scroll = nullptr;
        if (pageArea) {
            auto* area = new MainLayoutPageArea(QStringLiteral("page"), false, {});
            area->setPage(page);
            scroll = area;
        } else {
            auto* area = new QScrollArea;
            area->setWidgetResizable(true);
            area->setWidget(page);
            scroll = area;
        }
        l->addWidget(scroll);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 300);
        // The tile returns the tip widget itself, while the bar returns a holder whose tip() is
        // the widget. It is asked anew on each call because the tip comes and goes.
        auto tipOf = [&]() -> QWidget* {
            return itemTile ? static_cast<PgaV3ItemTile*>(target)->tip() : static_cast<PgaV3BenchmarkBar*>(target)->tip()->tip();
        };
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(target, &enter);
        clock.advance(200);
        QTRY_VERIFY(tipOf());
        // QPointer turns null when the widget is destroyed, so the check after scrolling proves
        // the tip was deleted and not merely hidden.
        QPointer<QWidget> shown = tipOf();
        // A scroll of 60 is less than the 200 above the target, which therefore stays in view: the
        // tip has to go because its target moved, not because it left the viewport.
        scroll->verticalScrollBar()->setValue(60);
        QTRY_VERIFY(!shown);
        QVERIFY(!tipOf());
        QVERIFY(OverlayHost::of(&window)->popups().isEmpty());
    }

    // The target colour changes as soon as the values do, while the painted colour follows through
    // a 120 ms animation. The two accessors can therefore differ for a while after setValues.
    void benchmarkFillColourEases() {
        PgaV3BenchmarkBar bar({QStringLiteral("XPM"), 500, 400, PgaV3Tone::up, false, true});
        QCOMPARE(bar.track()->colour().rgba(), pga_colour::good);
        bar.setValues({QStringLiteral("XPM"), 300, 400, PgaV3Tone::down, false, true});
        QCOMPARE(bar.track()->targetColour().rgba(), pga_colour::bad);
        QCOMPARE(bar.track()->colourAnimation().duration(), 120);
        // Jumps the animation to its end, so the test neither waits nor depends on real time.
        bar.track()->colourAnimation().setCurrentTime(120);
        QCOMPARE(bar.track()->colour().rgba(), pga_colour::bad);
        // With reduced motion the fill takes the new colour at once.
        setReduceMotion(true);
        bar.setValues({QStringLiteral("XPM"), 500, 400, PgaV3Tone::up, false, true});
        QCOMPARE(bar.track()->colour().rgba(), pga_colour::good);
        QCOMPARE(bar.track()->colourAnimation().state(), QAbstractAnimation::Stopped);
        // The setting applies beyond this bar, so it is switched back for the tests that follow.
        setReduceMotion(false);
    }

    void tabChip() {
        bool tapped = false;
        PgaTabChip chip({QStringLiteral("Scorecard"), false, [&] { tapped = true; }, 32, true, SweepDirection::left});
        QVERIFY(chip.attentionShown());
        QVERIFY(chip.findChild<QWidget*>(QStringLiteral("pga-tab-chip-edge")));
        QVERIFY(chip.findChild<QWidget*>(QStringLiteral("pga-tab-chip-body")));
        QCOMPARE(PgaTabChip::bodyColourFor(true).rgba(), 0xFF102036u);
        QCOMPARE(PgaTabChip::textColourFor(false, false, true).rgba(), 0xFFC5DCFFu);
        QCOMPARE(PgaTabChip::edgeColourFor(false, false, true).rgba(), 0xFF3D8BFFu);
        QCOMPARE(PgaTabChip::textColourFor(true, false, false).rgba(), 0xFF04101Fu);
        QCOMPARE(PgaTabChip::edgeColourFor(false, true, false).rgba(), 0xFF8FA6C4u);
        // With all three flags off the edge is white at alpha 0x29, that is 41 of 255 or about 16
        // percent.
        QCOMPARE(PgaTabChip::edgeColourFor(false, false, false).rgba(), 0x29FFFFFFu);
        // Selected, the attention field never shows.
        PgaTabChip::Config cfg = chip.chipConfig();
        // Only the copy changes, so the chip keeps its callback and its request for attention. The
        // field is hidden by the selection alone, and Space still reaches the same callback.
        cfg.selected = true;
        chip.setChipConfig(cfg);
        QVERIFY(!chip.attentionShown());
        QVERIFY(chip.sweep()->config().selected);
        QTest::keyClick(&chip, Qt::Key_Space);
        QVERIFY(tapped);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&chip);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Scorecard"));
        // The chip reads as one checkable button: its edge and body widgets are not offered as
        // children, and its selection appears as the checked state.
        QCOMPARE(a->childCount(), 0);
        QVERIFY(a->state().checked);
    }

    void infoTipShowsAboveTheGlyph() {
        ManualClock clock;
        QWidget window;
        window.resize(400, 300);
        auto* tip = new ScInfoTip(QStringLiteral("<i>Share</i> of kills"), &window);
        tip->move(200, 150);
        window.show();
        // The glyph's side is 11 at zoom 1 and scales with the window. The expected size is worked
        // out the same way, so the check does not depend on the zoom of the machine.
        const int side = qRound(11 * UiMetrics::of(tip).zoom);
        QCOMPARE(tip->sizeHint(), QSize(side, side));
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(tip, &enter);
        clock.advance(80);
        QWidget* box = tip->tip()->tip();
        QVERIFY(box);
        QCOMPARE(qobject_cast<PgaTipBox*>(box)->text(), QStringLiteral("<i>Share</i> of kills"));
        // The glyph's top is at y 150, so the tip has to end above it. Covering the glyph could
        // take the pointer away from it.
        QVERIFY(box->geometry().bottom() < 150);
        QVERIFY(box->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void legendAndEnums() {
        QCOMPARE(PgaLegendSwatch().colour().rgba(), pga_colour::accent);
        QVERIFY(PgaLegendSwatch(std::nullopt, true).dashed());
        QCOMPARE(visionColour(VisionKind::dewarded).rgba(), pga_colour::muted);
        // Pins the number behind the name, so adding or moving a kind ahead of this one fails
        // here.
        QCOMPARE(int(VisionKind::dewarded), 2);
        QCOMPARE(phaseChipOpacity(PhaseChipVariant::muted), 0.55);
        // Widths are inclusive at the lower end: 1100 already gets thirds, while 1099 still gets
        // halves.
        QCOMPARE(int(scRoleGridModeFor(1100)), int(ScRoleGridMode::thirds));
        QCOMPARE(int(scRoleGridModeFor(1099)), int(ScRoleGridMode::halves));
        QCOMPARE(int(scRoleGridModeFor(639)), int(ScRoleGridMode::single));
        QCOMPARE(scVerdictLabel(ScVerdictTone::good), QStringLiteral("Strong"));
    }

};

// The moc output is included below because a Q_OBJECT class defined in a .cpp file needs its
// meta-object code compiled in the same unit.
VEXARIN_TEST(PgaComponentsTest)
#include "tst_pga_components.moc"
