/*
 * Checks the vision bar, the buyback legend and the buyback timeline, from pure calculations up to
 * widgets shown in a window. The static and free functions for death state, label rows, label
 * edges and track positions are tested on plain numbers first; the timeline tests then compare its
 * child widgets with the result of geometry() for the same width. Tests that read laid-out
 * positions or visibility show a parent window and wait for it to be exposed first. The hover
 * tests send enter and leave events straight to the markers and wait for the card to follow.
 */
#include "test_registry.h"

#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/pga/pga_tips.h"
#include "presentation/widgets/pga/phase/phase_buyback_timeline.h"

#include <QTest>

namespace {
using namespace pga_colour;

// Builds the record through fromJson, with the time in seconds: 2000 is shown as 33:20 on the
// timeline.
DeathLog death(std::int64_t t, bool had, bool used) {
    return DeathLog::fromJson(Json{{"death_time", t}, {"had_buyback", had}, {"used_buyback", used}});
}

// findChildren searches the whole subtree, so texts in nested widgets are included. Callers
// compare the list as a whole, which makes the order of the texts part of the check.
QStringList kitTexts(const QWidget* w) {
    QStringList out;
    for (const KitText* t : w->findChildren<KitText*>()) out << t->text();
    return out;
}

using Rows = std::vector<BuybackLabelRow>;
constexpr auto below = BuybackLabelRow::below;
constexpr auto above = BuybackLabelRow::above;
constexpr auto hidden = BuybackLabelRow::hidden;
}  // namespace

// QtTest columns need a metatype for their type, and these vectors have none built in. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(Rows)

class PhaseVisionBuybackTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The bar and legend must not exist at all when the counts are zero. Hiding them would not
    // pass, because findChild also returns hidden widgets.
    void noVisionActivity() {
        PhaseVisionBar bar(0, 0, 0);
        QVERIFY(bar.isEmpty());
        QVERIFY(!bar.findChild<QWidget*>(QStringLiteral("vision-bar")));
        QVERIFY(!bar.findChild<QWidget*>(QStringLiteral("vision-legend")));
        QVERIFY(bar.findChild<QWidget*>(QStringLiteral("vision-empty")));
    }

    // The counts are given in the order observer, sentry, dewarded. With no sentries there is no
    // sentry segment and no legend entry for it, and one gap is left between the two remaining
    // segments.
    void observersAndDewardedShareTheBar() {
        QWidget window;
        window.resize(702, 200);
        auto* bar = new PhaseVisionBar(5, 0, 2, &window);
        bar->setGeometry(0, 0, 702, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* obs = bar->findChild<QWidget*>(QStringLiteral("vision-seg-observer"));
        auto* dew = bar->findChild<QWidget*>(QStringLiteral("vision-seg-dewarded"));
        QVERIFY(obs && dew);
        QVERIFY(!bar->findChild<QWidget*>(QStringLiteral("vision-seg-sentry")));
        auto* gap = bar->findChild<QWidget*>(QStringLiteral("vision-gap-1"));
        QVERIFY(gap);
        QVERIFY(!bar->findChild<QWidget*>(QStringLiteral("vision-gap-2")));
        // What the gap leaves is shared 5/7 and 2/7.
        const double z = UiMetrics::of(bar).zoom;
        // At zoom 1 the gap takes 2 of the 702 px and leaves 700, so observers get 500 and
        // dewarded 200.
        const auto spans = PhaseFlexRow::spans(702, {5, 2}, 2 * z);
        QCOMPARE(obs->width(), spans[0].second);
        // Works the share out again without the spans helper, so an error in that helper cannot
        // hide by appearing on both sides. One pixel is allowed for rounding.
        QVERIFY(std::abs(obs->width() - (702 - 2 * z) * 5 / 7) <= 1);
        // QRect::right() is x + width - 1, the last pixel inside, so adding 1 gives the first
        // pixel after it. These checks rule out holes and overlaps between segment, gap and
        // segment.
        QCOMPARE(gap->x(), obs->geometry().right() + 1);
        QCOMPARE(dew->x(), gap->geometry().right() + 1);
        QVERIFY(std::abs(gap->width() - 2 * z) <= 1);
        // 701 is the last pixel of a 702 px bar, so rounding leaves no empty strip at the right
        // end.
        QCOMPARE(dew->geometry().right(), 701);
        QCOMPARE(bar->findChild<QWidget*>(QStringLiteral("vision-bar"))->height(), qRound(30 * z));
        QCOMPARE(kitTexts(bar->findChild<QWidget*>(QStringLiteral("vision-legend"))), (QStringList{"Observer", "Dewarded"}));
        QVERIFY(bar->findChild<QWidget*>(QStringLiteral("vision-swatch-observer")));
        QVERIFY(bar->findChild<QWidget*>(QStringLiteral("vision-swatch-dewarded")));
    }

    // With a single kind there is nothing to separate: no gap is created and the segment takes the
    // full 300 px.
    void sentriesAloneFillTheBarInDarkText() {
        QWidget window;
        window.resize(300, 100);
        auto* bar = new PhaseVisionBar(0, 3, 0, &window);
        bar->setGeometry(0, 0, 300, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* seg = bar->findChild<VisionSegment*>(QStringLiteral("vision-seg-sentry"));
        QVERIFY(seg);
        QCOMPARE(seg->width(), 300);
        QCOMPARE(seg->countText(), QStringLiteral("3"));
        QCOMPARE(visionCountColour(VisionKind::sentry), c(0xFF04080E));
        QVERIFY(!bar->findChild<QWidget*>(QStringLiteral("vision-gap-1")));
    }

    void narrowSegmentClipsItsNumber() {
        QWidget window;
        window.resize(200, 100);
        auto* bar = new PhaseVisionBar(1000, 0, 1, &window);
        bar->setGeometry(0, 0, 200, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Its share is 1 of 1001 parts of 200 px, about 0.2 px, far less than the digit needs.
        auto* seg = bar->findChild<VisionSegment*>(QStringLiteral("vision-seg-dewarded"));
        // The segment keeps its share of the width instead of growing to its number.
        QVERIFY(seg->width() <= 1);
        // The segment still ends at the bar's right edge. If its width rounds to 0, right() is x -
        // 1, and the check then means that it starts at 200.
        QCOMPARE(seg->geometry().right(), 199);
    }

    // The used flag wins over the other one: a death marked as used counts as used even when
    // had_buyback is false. The had flag matters just for telling ready from exposed.
    void deathStates_data() {
        QTest::addColumn<bool>("had");
        QTest::addColumn<bool>("used");
        QTest::addColumn<int>("state");
        QTest::newRow("both true: used") << true << true << int(BuybackDeathState::used);
        QTest::newRow("both false: exposed") << false << false << int(BuybackDeathState::exposed);
        QTest::newRow("had only: ready") << true << false << int(BuybackDeathState::ready);
        QTest::newRow("used only: used") << false << true << int(BuybackDeathState::used);
    }
    void deathStates() {
        QFETCH(bool, had);
        QFETCH(bool, used);
        QFETCH(int, state);
        QCOMPARE(int(buybackDeathState(death(2000, had, used))), state);
    }

    // The first legend has two ready deaths, one exposed and none used. The used entry stays in
    // place with its zero but has no marker; the second legend shows that the marker returns with
    // the first used death.
    void legendCountsAndLeavesOutTheUsedMarkerAtZero() {
        PhaseBuybackLegend legend({death(1900, true, false), death(2000, true, false), death(2100, false, false)});
        auto* ready = legend.findChild<QWidget*>(QStringLiteral("bb-legend-ready"));
        auto* exposed = legend.findChild<QWidget*>(QStringLiteral("bb-legend-exposed"));
        auto* used = legend.findChild<QWidget*>(QStringLiteral("bb-legend-used"));
        QVERIFY(ready && exposed && used);
        QCOMPARE(kitTexts(ready), (QStringList{"Buyback ready", "2"}));
        QCOMPARE(kitTexts(exposed), (QStringList{"No buyback", "1"}));
        // This entry puts the number before the word, unlike the other two, which put the label
        // first.
        QCOMPARE(kitTexts(used), (QStringList{"0", "used"}));
        QVERIFY(!used->findChild<PhaseBuybackMarker*>());
        QVERIFY(ready->findChild<PhaseBuybackMarker*>());
        PhaseBuybackLegend withUsed({death(2000, true, true)});
        auto* usedMarker = withUsed.findChild<QWidget*>(QStringLiteral("bb-legend-used"))->findChild<PhaseBuybackMarker*>();
        QVERIFY(usedMarker);
        QCOMPARE(usedMarker->side(), 17.0);
        // side() is in unzoomed units; the zoom is applied and rounded in the size hint.
        QCOMPARE(usedMarker->sizeHint().width(), qRound(17 * UiMetrics::of(usedMarker).zoom));
    }

    // The halo flag tells the timeline marker from the legend one. It makes a ready marker grow
    // from 10 to 14, while a used marker is 17 in both places.
    void markerSizes_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("halo");
        QTest::addColumn<double>("side");
        QTest::newRow("ready in the legend") << int(BuybackDeathState::ready) << false << 10.0;
        QTest::newRow("ready on the timeline") << int(BuybackDeathState::ready) << true << 14.0;
        QTest::newRow("used in the legend") << int(BuybackDeathState::used) << false << 17.0;
        QTest::newRow("used on the timeline") << int(BuybackDeathState::used) << true << 17.0;
    }
    void markerSizes() {
        QFETCH(int, state);
        QFETCH(bool, halo);
        QFETCH(double, side);
        QCOMPARE(PhaseBuybackMarker::sideFor(BuybackDeathState(state), halo), side);
    }

    void markerCutsAt61Degrees() {
        // The cut's height is its width times tan 61°, about 1.804, so a width of 2 gives 3.608.
        QVERIFY(std::abs(BuybackMarkerPainter::cutHeight(2) - 3.608) < 0.001);
        const QPainterPath square = BuybackMarkerPainter::cutSquare(QPointF(10, 10), 10, 2);
        // A side of 10 around (10, 10) spans 5 to 15 on both axes, and the cut corner does not
        // shrink these bounds. The cut runs from (7, 5) to (5, 8.608), which leaves (5.2, 5.2)
        // outside the shape.
        QCOMPARE(square.boundingRect(), QRectF(5, 5, 10, 10));
        QVERIFY(!square.contains(QPointF(5.2, 5.2)));   // top-left corner cut
        QVERIFY(square.contains(QPointF(14.8, 5.2)));   // top-right kept
    }

    // Each x is the centre of a label, and w is the track width. The first and last labels by
    // position get their rows before the middle one, which goes below if it fits there, then
    // above, and is hidden when neither row has room.
    void labelPlacement_data() {
        QTest::addColumn<std::vector<double>>("xs");
        QTest::addColumn<std::vector<double>>("widths");
        QTest::addColumn<double>("w");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("none") << std::vector<double>{} << std::vector<double>{} << 300.0 << Rows{};
        QTest::newRow("one") << std::vector<double>{150} << std::vector<double>{40} << 300.0 << Rows{below};
        QTest::newRow("two apart") << std::vector<double>{50, 250} << std::vector<double>{40, 40} << 300.0 << Rows{below, below};
        QTest::newRow("two close: second above") << std::vector<double>{100, 104} << std::vector<double>{40, 40} << 300.0 << Rows{below, above};
        QTest::newRow("three crowded: middle hidden")
            << std::vector<double>{100, 102, 104} << std::vector<double>{40, 40, 40} << 300.0 << Rows{below, hidden, above};
        QTest::newRow("middle fits below") << std::vector<double>{10, 150, 290} << std::vector<double>{40, 40, 40} << 300.0
                                           << Rows{below, below, below};
        // The first label would start at 10 - 20 = -10 and is moved to 0, so it covers 0 to 40.
        // The middle one covers 40 to 80 and has no clearance left, so it goes above.
        QTest::newRow("middle goes above") << std::vector<double>{10, 60, 290} << std::vector<double>{40, 40, 40} << 300.0
                                           << Rows{below, above, below};
        // The rows come back in the order of the input, not sorted by x: the label at 104 is the
        // right-hand one and goes above, although it is given first.
        QTest::newRow("given out of order") << std::vector<double>{104, 100} << std::vector<double>{40, 40} << 300.0 << Rows{above, below};
        // Labels 40 wide at 20 and 66 cover 0 to 40 and 46 to 86, exactly 6 px apart, which is
        // enough. In the next row the second starts at 45, and 5 px sends it above.
        QTest::newRow("6 px clearance exactly") << std::vector<double>{20, 66} << std::vector<double>{40, 40} << 300.0 << Rows{below, below};
        QTest::newRow("5 px is too close") << std::vector<double>{20, 65} << std::vector<double>{40, 40} << 300.0 << Rows{below, above};
    }
    void labelPlacement() {
        QFETCH(std::vector<double>, xs);
        QFETCH(std::vector<double>, widths);
        QFETCH(double, w);
        QFETCH(Rows, rows);
        QCOMPARE(placeBuybackLabels(xs, widths, w), rows);
    }

    // The left edge is x minus half the width, kept between 0 and the track width minus the label
    // width. At x = 300 that is 280, limited to 300 - 40 = 260. For a label wider than its track
    // the limit of 0 wins.
    void labelsAtTheEndsStayInside() {
        QCOMPARE(buybackLabelLeft(0, 40, 300), 0.0);
        QCOMPARE(buybackLabelLeft(300, 40, 300), 260.0);
        QCOMPARE(buybackLabelLeft(150, 40, 300), 130.0);
        QCOMPARE(buybackLabelLeft(10, 40, 20), 0.0);  // wider than the track
    }

    // Times outside the phase are held at the ends of the 400 px track. Inside it the position is
    // proportional: 2700 is 900 of 1800 seconds in, which gives 200.
    void trackPositions_data() {
        QTest::addColumn<qint64>("t");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<double>("x");
        QTest::newRow("before the start") << qint64(1000) << qint64(1800) << qint64(3600) << 0.0;
        QTest::newRow("after the end") << qint64(5000) << qint64(1800) << qint64(3600) << 400.0;
        QTest::newRow("middle") << qint64(2700) << qint64(1800) << qint64(3600) << 200.0;
        QTest::newRow("start equals end, at it") << qint64(2000) << qint64(2000) << qint64(2000) << 0.0;
        QTest::newRow("start equals end, later") << qint64(2001) << qint64(2000) << qint64(2000) << 400.0;
    }
    void trackPositions() {
        QFETCH(qint64, t);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(double, x);
        QCOMPARE(PhaseBuybackTimeline::xFor(double(t), start, end, 400), x);
        // An interval of zero length counts as one second, which keeps the division defined. That
        // is why 2001 in a phase from 2000 to 2000 lands at (1 / 1) * 400 = 400.
        QCOMPARE(PhaseBuybackTimeline::span(2000, 2000), 1.0);
    }

    // Without deaths no band is reserved for labels above the track, so the track sits 9 zoomed
    // units from the top. The middle axis label is the midpoint, (1800 + 3600) / 2 = 2700 s, or
    // 45:00.
    void noDeathsDrawsTrackAndAxisOnly() {
        PhaseBuybackTimeline timeline({}, 1800, 3600);
        const auto g = timeline.geometry(400);
        QCOMPARE(g.band, 0.0);
        QCOMPARE(g.trackY, 9 * UiMetrics::of(&timeline).zoom);
        QVERIFY(g.markerBoxes.empty());
        QVERIFY(!timeline.findChild<QWidget*>(QStringLiteral("bb-marker-0")));
        QCOMPARE(timeline.findChild<KitText*>(QStringLiteral("bb-axis-start"))->text(), QStringLiteral("30:00"));
        QCOMPARE(timeline.findChild<KitText*>(QStringLiteral("bb-axis-mid"))->text(), QStringLiteral("45:00"));
        QCOMPARE(timeline.findChild<KitText*>(QStringLiteral("bb-axis-end"))->text(), QStringLiteral("60:00"));
    }

    // Five seconds of an 1800 s phase are about half a pixel on a track of at most 200 px, so the
    // labels collide. The second one moves above, and the band opened for it pushes the track down
    // by its height.
    void closeDeathsOpenTheTopBand() {
        QWidget window;
        window.resize(200, 100);
        auto* timeline = new PhaseBuybackTimeline({death(2000, true, false), death(2005, false, false)}, 1800, 3600, &window);
        timeline->setGeometry(0, 0, 200, timeline->heightForWidth(200));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto g = timeline->geometry(200);
        QCOMPARE(g.rows, (Rows{below, above}));
        QVERIFY(g.band > 0);
        QCOMPARE(g.trackY, g.band + 9 * UiMetrics::of(timeline).zoom);
        // toAlignedRect gives the smallest whole-pixel rectangle that contains the fractional one,
        // so a widget placed this way does not cut off a part of its marker.
        QCOMPARE(timeline->findChild<QWidget*>(QStringLiteral("bb-marker-1"))->geometry(), g.markerBoxes[1].toAlignedRect());
        QCOMPARE(timeline->findChild<KitText*>(QStringLiteral("bb-time-1"))->y(), 0);
        QCOMPARE(timeline->findChild<KitText*>(QStringLiteral("bb-time-0"))->y(), g.labels[0].toAlignedRect().y());
        QVERIFY(g.labels[0].top() >= g.band + 20 * UiMetrics::of(timeline).zoom);
        QCOMPARE(timeline->findChild<KitText*>(QStringLiteral("bb-time-0"))->text(), QStringLiteral("33:20"));
    }

    // Deaths at the exact start and end of the phase put markers on the ends of the track. Their
    // labels are held within the track, while the markers stay centred on its ends and reach past
    // them into the inset on either side.
    void endLabelsStayOverTheTrack() {
        QWidget window;
        window.resize(300, 100);
        auto* timeline = new PhaseBuybackTimeline({death(1800, true, false), death(3600, false, false)}, 1800, 3600, &window);
        timeline->setGeometry(0, 0, 300, timeline->heightForWidth(300));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto g = timeline->geometry(300);
        QCOMPARE(g.labels[0].left(), g.inset);
        QCOMPARE(g.labels[1].right(), g.inset + g.trackWidth);
        // The markers at both ends are drawn whole inside the timeline.
        QVERIFY(g.markerBoxes[0].left() >= 0);
        QVERIFY(g.markerBoxes[1].right() <= 300);
        // The marker has to fit because of the inset, not by being moved inwards: its centre stays
        // on the end of the track.
        QCOMPARE(g.markerBoxes[1].center().x(), g.inset + g.trackWidth);
    }

    void threeCrowdedDeathsHideTheMiddleLabelButKeepItsMarker() {
        QWidget window;
        window.resize(300, 100);
        auto* timeline =
            new PhaseBuybackTimeline({death(2000, true, false), death(2002, false, false), death(2004, true, true)}, 1800, 3600, &window);
        timeline->setGeometry(0, 0, 300, timeline->heightForWidth(300));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The hidden label still exists as a widget, so findChild returns it and visibility is
        // what has to be checked. isVisible() is also false while the parent window is not shown,
        // hence the wait above.
        QVERIFY(!timeline->findChild<KitText*>(QStringLiteral("bb-time-1"))->isVisible());
        QVERIFY(timeline->findChild<KitText*>(QStringLiteral("bb-time-2"))->isVisible());
        for (int i = 0; i < 3; ++i) QVERIFY(timeline->findChild<QWidget*>(QStringLiteral("bb-marker-%1").arg(i))->isVisible());
    }

    void hoverCardReadsTheDeathAndSurvivesAQuickMove() {
        QWidget window;
        window.resize(600, 300);
        auto* timeline = new PhaseBuybackTimeline({death(1925, false, false), death(2100, true, false)}, 1800, 2400, &window);
        timeline->setGeometry(50, 150, 500, timeline->heightForWidth(500));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* m0 = timeline->findChild<QWidget*>(QStringLiteral("bb-marker-0"));
        auto* m1 = timeline->findChild<QWidget*>(QStringLiteral("bb-marker-1"));
        // Sending the events by hand fixes their order, which a real pointer move would not
        // guarantee.
        QEvent enter(QEvent::Enter), leave(QEvent::Leave);
        QCoreApplication::sendEvent(m0, &enter);
        // QTRY_VERIFY keeps running the event loop until the condition holds or it times out, so
        // the card may appear some time after the event.
        QTRY_VERIFY(timeline->hoverCard());
        auto* card = qobject_cast<PgaTipBox*>(timeline->hoverCard());
        QCOMPARE(card->objectName(), QStringLiteral("bb-hover-card"));
        QCOMPARE(card->text(), QStringLiteral("32:05 \u00B7 died without buyback gold"));
        // A card that took mouse events could slide under the pointer, make the marker lose its
        // hover and so close itself again.
        QVERIFY(card->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The neighbour's enter arrives before the old marker's leave.
        QCoreApplication::sendEvent(m1, &enter);
        QCoreApplication::sendEvent(m0, &leave);
        // The late leave belongs to marker 0 while marker 1 is already hovered, so it must not
        // close the card. A handler that cleared the hover on any leave would fail here.
        QVERIFY(timeline->hoverCard());
        QTRY_COMPARE(timeline->hoverIndex(), std::optional<int>(1));
        QVERIFY(timeline->hoverCard());
        QCOMPARE(qobject_cast<PgaTipBox*>(timeline->hoverCard())->text(), QStringLiteral("35:00 \u00B7 died with buyback ready"));
        // Moving to the neighbour must replace the first card, not add a second popup to the
        // window's overlay.
        QCOMPARE(OverlayHost::of(&window)->popups().size(), 1);
        // Leaving for good clears it.
        QCoreApplication::sendEvent(m1, &leave);
        QTRY_VERIFY(!timeline->hoverCard());
        QVERIFY(!timeline->hoverIndex());
    }

    // A death at the end of the phase puts its marker at the right end of the track, where a card
    // centred on it could run out of the window.
    void hoverCardStaysInsideTheWindow() {
        QWidget window;
        window.resize(400, 200);
        auto* timeline = new PhaseBuybackTimeline({death(3600, false, true)}, 1800, 3600, &window);
        timeline->setGeometry(0, 100, 400, timeline->heightForWidth(400));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(timeline->findChild<QWidget*>(QStringLiteral("bb-marker-0")), &enter);
        QTRY_VERIFY(timeline->hoverCard());
        // The card's position is mapped to window coordinates so that it can be compared with the
        // window's width and the timeline's place in it.
        const QRect r(timeline->hoverCard()->mapTo(&window, QPoint(0, 0)), timeline->hoverCard()->size());
        // right() is the last pixel inside, so at most 396 here, which leaves at least 3 px free
        // before the window's edge.
        QVERIFY(r.right() < 400 - 3);
        // The timeline starts at y = 100, so the card has to end above the lower edge of the band,
        // clear of the track and marker under it.
        QVERIFY(r.bottom() < 100 + timeline->geometry(400).band);
        QCOMPARE(qobject_cast<PgaTipBox*>(timeline->hoverCard())->text(), QStringLiteral("60:00 \u00B7 died and bought back"));
    }
};

// The test class is defined in this .cpp, so the moc output included below has to come after it:
// the generated code needs the complete class.
VEXARIN_TEST(PhaseVisionBuybackTest)
#include "tst_phase_vision_buyback.moc"
