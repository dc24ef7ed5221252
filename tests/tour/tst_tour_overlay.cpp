#include "test_registry.h"

#include "stepped_animation_driver.h"
#include "tour_test_env.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "presentation/widgets/tour/tour_overlay.h"
#include "presentation/widgets/tour/tour_tooltip.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

namespace {
// A window like the app's: a page in a scroll area, with the tour over it.
struct Host {
    // Virtual time for the tour's timers and for its animations; outlives the widgets.
    ManualClock clock;
    SteppedAnimationDriver driver;
    QWidget window;
    QScrollArea* scroll;
    QWidget* content;
    QPushButton* pageButton;
    StorageService storage;
    AnalyticsService analytics;  // never started: sends nothing
    TourProvider provider{&storage, &analytics};
    QStringList went;
    // The page shown, as the overlay reads it; none (unknown) unless a test sets it, and then
    // every navigation of the tour moves it.
    std::optional<QString> location;
    TourOverlay* overlay;

    Host() {
        storage.init();
        window.resize(1440, 900);
        scroll = new QScrollArea(&window);
        scroll->setGeometry(0, 0, 1440, 900);
        scroll->setFrameShape(QFrame::NoFrame);
        content = new QWidget;
        content->resize(1420, 3000);
        scroll->setWidget(content);
        pageButton = new QPushButton(QStringLiteral("page"), &window);
        pageButton->setGeometry(20, 840, 120, 40);
        overlay = new TourOverlay(&window, &provider, [this](const QString& l) {
            went << l;
            if (location) location = l;
        }, [this] { return location; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // A widget in the page at a place in the scrolled content, carrying the anchor.
    QWidget* anchorAt(const TourAnchor& key, QRect geometry, QWidget* parent = nullptr) {
        auto* w = new QWidget(parent ? parent : content);
        w->setGeometry(geometry);
        w->show();
        key.attach(w);
        return w;
    }
    void goTo(int stop) {
        if (!provider.isActive()) provider.maybeStartFirstRun();
        while (provider.stopIndex() < stop) provider.next();
        settle();
    }
    // Lets a stop whose anchor is on screen find it, scroll to it and show its card.
    void settleStop() {
        settle();
        clock.advance(200);
        driver.advance(TourOverlay::kScrollMs + 60);
        settle();
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }
    void clickAt(QPoint inWindow) {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, inWindow);
        settle();
    }
    QPoint centreOf(QWidget* w) const { return w->mapTo(&window, w->rect().center()); }
};

// The hole round a shown box: the spotlight's padding round it, kept inside the window less the
// padding and, for a box in the page, inside the page's viewport.
QRectF holeRound(const QRectF& shown, const QWidget* window, const std::optional<QRectF>& page = std::nullopt) {
    const double pad = UiMetrics::of(window).logical(TourOverlay::kSpotlightPadding);
    QRectF room = QRectF(window->rect()).adjusted(pad, pad, -pad, -pad);
    if (page) room &= *page;
    return shown.adjusted(-pad, -pad, pad, pad) & room;
}
QRectF viewportIn(const QAbstractScrollArea* area, const QWidget* window) {
    return QRectF(QPointF(area->viewport()->mapTo(window, QPoint(0, 0))), QSizeF(area->viewport()->size()));
}

KitText* textIn(QWidget* card, const char* name) { return card ? card->findChild<KitText*>(QLatin1String(name)) : nullptr; }
} // namespace

class TourOverlayTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        loadBuiltInTourCopy();
        AppLifecycle::instance().resetForTest();
        setConsoleEcho(false);
        m_dirs = std::make_unique<TempAppSupport>();
    }
    void cleanup() {
        m_dirs.reset();
        AppLifecycle::instance().resetForTest();
        loadBuiltInTourCopy();
        setConsoleEcho(true);
    }

    // Escape ends the tour from wherever the focus is, as "Skip tour" does.
    void escapeEndsTheTour() {
        Host h;
        for (const TourAnchor* a : TourAnchors::all()) h.anchorAt(*a, QRect(600, 100, 200, 40));
        h.goTo(3);
        h.settleStop();
        QVERIFY(h.overlay->card());
        h.pageButton->setFocus();
        QTest::keyClick(h.pageButton, Qt::Key_Escape);
        Host::settle();
        QVERIFY(!h.provider.isActive());
        QVERIFY(!h.overlay->card());
        QVERIFY(!h.overlay->backdrop()->isVisible());
    }

    // A stop whose anchor lives on another page opens that page first; a stop on a page that
    // cannot be opened by itself (one match's analysis) is passed rather than shown over a page
    // that lacks it.
    void stopsOnAnotherPageOpenItOrArePassed() {
        Host h;
        h.location = QStringLiteral("/settings");
        h.provider.maybeStartFirstRun();
        Host::settle();
        QVERIFY(h.went.isEmpty());
        h.provider.next();
        Host::settle();
        QCOMPARE(h.went, QStringList{QStringLiteral("/performance-profile")});
        // The stops on that page stay there.
        h.provider.next();
        Host::settle();
        QCOMPARE(h.went.size(), 1);
        while (h.provider.stopIndex() < 19) h.provider.next();
        Host::settle();
        QCOMPARE(h.location, std::optional(QStringLiteral("/game-analysis")));
        h.provider.next();
        for (int i = 0; i < 20 && h.provider.stopIndex() < 24; ++i) QCoreApplication::processEvents();
        QCOMPARE(h.provider.stopIndex(), 24);
        QCOMPARE(h.went.last(), QStringLiteral("/settings"));
        QVERIFY(h.provider.isActive());
    }

    void clicksReachThePageOnlyAtActionStops_data() {
        QTest::addColumn<int>("stop");
        QTest::addColumn<bool>("reaches");
        QTest::newRow("welcome") << 0 << false;
        QTest::newRow("tab stop 1") << 1 << false;
        QTest::newRow("stop 5") << 5 << false;
        QTest::newRow("start coached session 6") << 6 << true;
        QTest::newRow("launch game 14") << 14 << true;
        QTest::newRow("match history 19") << 19 << true;
        QTest::newRow("stop 30") << 30 << false;
    }
    void clicksReachThePageOnlyAtActionStops() {
        QFETCH(int, stop);
        QFETCH(bool, reaches);
        Host h;
        // Every anchor on screen at the top of the page, so no stop waits.
        for (const TourAnchor* a : TourAnchors::all()) h.anchorAt(*a, QRect(600, 100, 200, 40));
        h.goTo(stop);
        h.settleStop();
        QVERIFY(h.overlay->card());
        QSignalSpy clicked(h.pageButton, &QPushButton::clicked);
        h.clickAt(h.centreOf(h.pageButton));
        QCOMPARE(clicked.count(), reaches ? 1 : 0);
        // The card takes its own clicks at every stop.
        auto* skip = h.overlay->card()->findChild<CustomButton*>(QStringLiteral("tour-skip"));
        auto* primary = h.overlay->card()->findChild<CustomButton*>(QStringLiteral("tour-primary"));
        QVERIFY(skip || primary);
        h.clickAt(h.centreOf(skip ? skip : primary));
        QVERIFY(!h.provider.isActive() || h.provider.stopIndex() != stop);
    }

    // Built late in its stop's second: the backdrop alone until then, then a scroll and the card.
    void lateAnchorScrollsIntoView() {
        Host h;
        h.goTo(2);  // PpTour.avatar, below the anchor, scrolled into view
        QVERIFY(h.overlay->isScrollingToAnchor());
        QCOMPARE(h.overlay->lastScrolledStopIndex(), std::optional<int>(2));
        h.clock.advance(850);
        Host::settle();
        QVERIFY(h.overlay->backdrop()->isVisible());
        QVERIFY(h.overlay->backdrop()->rects().isEmpty());
        QCOMPARE(h.overlay->card(), nullptr);
        QVERIFY(h.overlay->borders().isEmpty());

        QWidget* anchor = h.anchorAt(PpTour::avatar(), QRect(100, 2000, 300, 80));
        h.clock.advance(100);
        h.driver.advance(TourOverlay::kScrollMs + 32);
        Host::settle();
        QVERIFY(!h.overlay->isScrollingToAnchor());
        QVERIFY(h.overlay->card());
        QVERIFY(h.overlay->arrow());
        QCOMPARE(h.overlay->anchorRects().size(), 1);
        // The anchor's top edge sits a tenth of the way into the viewport.
        const int viewport = h.scroll->viewport()->height();
        QCOMPARE(anchor->mapTo(&h.window, QPoint(0, 0)).y(), qRound(0.1 * (viewport - 80)));
        QCOMPARE(h.overlay->anchorRects().first(), holeRound(QRectF(anchor->mapTo(&h.window, QPoint(0, 0)), QSizeF(300, 80)), &h.window, viewportIn(h.scroll, &h.window)));
        QCOMPARE(h.overlay->borders().size(), 1);
    }

    // A stop that names a part of a section highlights that part alone, cut where the page's
    // viewport starts, and its card keeps clear of the fixed header (app bar and tab strip) above
    // the page, at both window sizes.
    void partsAreHighlightedBelowTheHeader_data() {
        QTest::addColumn<int>("stop");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QList<QRect>>("parts");  // in the section; none: the whole section
        QTest::addColumn<int>("sectionHeight");
        for (const QSize size : {QSize(1440, 900), QSize(1280, 800)}) {
            const QString at = QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
            // The avatar and the rank block at either end of the card's top row.
            QTest::newRow(qPrintable(QStringLiteral("avatar") + at)) << 2 << size << QList<QRect>{{20, 20, 56, 56}, {700, 28, 90, 40}} << 190;
            // The coaching points below a tall web.
            QTest::newRow(qPrintable(QStringLiteral("strengths") + at)) << 4 << size << QList<QRect>{{0, 900, 1100, 300}} << 1300;
            // The role tabs over the role column.
            QTest::newRow(qPrintable(QStringLiteral("top picks") + at))
                << 5 << size << QList<QRect>{{700, 0, 90, 34}, {800, 0, 90, 34}, {700, 120, 300, 640}} << 1000;
            // A section taller than the page.
            QTest::newRow(qPrintable(QStringLiteral("match summary") + at)) << 21 << size << QList<QRect>{} << 1500;
        }
    }
    void partsAreHighlightedBelowTheHeader() {
        QFETCH(int, stop);
        QFETCH(QSize, window);
        QFETCH(QList<QRect>, parts);
        QFETCH(int, sectionHeight);
        Host h;
        constexpr int kHeader = 130;
        h.window.resize(window);
        auto* header = new QWidget(&h.window);
        header->setGeometry(0, 0, window.width(), kHeader);
        header->show();
        h.scroll->setGeometry(0, kHeader, window.width(), window.height() - kHeader);
        Host::settle();
        auto* section = new QWidget(h.content);
        section->setGeometry(100, 1200, 1100, sectionHeight);
        QStringList names;
        for (int i = 0; i < parts.size(); ++i) {
            auto* part = new QWidget(section);
            // Two parts share a name, as a row of tabs does.
            part->setObjectName(i < 2 && stop == 5 ? QStringLiteral("tab") : QStringLiteral("part%1").arg(i));
            part->setGeometry(parts[i]);
            if (!names.contains(part->objectName())) names << part->objectName();
        }
        // A part the section does not show is not highlighted.
        auto* hidden = new QWidget(section);
        hidden->setObjectName(QStringLiteral("part0"));
        hidden->setGeometry(0, 0, 1100, sectionHeight);
        hidden->hide();
        section->show();
        const TourAnchor* key = TourAnchors::find(kTourStops().at(stop).anchors.first());
        QVERIFY(key);
        key->attach(section, names);
        h.goTo(stop);
        h.settleStop();
        QVERIFY(!h.overlay->isScrollingToAnchor());
        QCOMPARE(h.overlay->anchorRects().size(), 1);
        const QRectF hole = h.overlay->anchorRects().first();
        QRectF expected;
        const QList<QWidget*> shown = parts.isEmpty() ? QList<QWidget*>{section} : key->targets();
        QCOMPARE(shown.size(), qMax<qsizetype>(1, parts.size()));
        for (QWidget* w : shown) expected |= QRectF(QPointF(w->mapTo(&h.window, QPoint(0, 0))), QSizeF(w->size()));
        const QWidget* viewport = h.scroll->viewport();
        expected &= QRectF(QPointF(viewport->mapTo(&h.window, QPoint(0, 0))), QSizeF(viewport->size()));
        QCOMPARE(hole, holeRound(expected, &h.window, viewportIn(h.scroll, &h.window)));
        QVERIFY2(hole.top() >= kHeader, qPrintable(QString::number(hole.top())));
        const QRect card = h.overlay->card()->geometry();
        QVERIFY2(card.top() >= kHeader, qPrintable(QStringLiteral("card top %1").arg(card.top())));
        QVERIFY(QRect(QPoint(0, 0), window).contains(card));
        key->detach(section);
    }

    // Each stop at each of four window sizes, its element where the room is least: at the very end
    // of a page that cannot scroll it any higher (or at the foot of the view, for a stop that does
    // not scroll), or taller than the page's view. The card stays 16
    // inside the window and the hole inside it with its padding, framing the element's shown part
    // with that padding wherever the page does not cut it.
    void cardsAndHolesStayInTheWindow_data() {
        QTest::addColumn<int>("stop");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("tall");
        for (const QSize size : {QSize(1440, 900), QSize(1280, 800), QSize(1366, 768), QSize(1920, 1080)})
            for (int stop = 1; stop < 31; ++stop)
                for (const bool tall : {false, true})
                    QTest::newRow(qPrintable(QStringLiteral("stop %1, %2x%3, %4").arg(stop).arg(size.width()).arg(size.height())
                                                 .arg(tall ? QStringLiteral("taller than the view") : QStringLiteral("end of the page"))))
                        << stop << size << tall;
    }
    void cardsAndHolesStayInTheWindow() {
        QFETCH(int, stop);
        QFETCH(QSize, window);
        QFETCH(bool, tall);
        Host h;
        constexpr int kHeader = 130;
        h.window.resize(window);
        auto* header = new QWidget(&h.window);
        header->setGeometry(0, 0, window.width(), kHeader);
        header->show();
        h.scroll->setGeometry(0, kHeader, window.width(), window.height() - kHeader);
        h.content->resize(window.width() - 20, 3000);
        Host::settle();
        const int height = tall ? window.height() : 60;
        const TourAnchor* key = TourAnchors::find(kTourStops().at(stop).anchors.first());
        QVERIFY(key);
        // A stop that does not scroll to its element finds it where the page shows it: at the foot
        // of the view.
        const bool scrolls = kTourStops().at(stop).scrollIntoView;
        const int bottom = scrolls ? 3000 - 24 : h.scroll->viewport()->height() - 4;
        QWidget* element = h.anchorAt(*key, QRect(window.width() / 2 - 200, std::max(0, bottom - height), 400, height));
        h.goTo(stop);
        h.settleStop();
        QVERIFY(!h.overlay->isScrollingToAnchor());
        QVERIFY(h.overlay->card());
        const QRect frame(QPoint(0, 0), window);
        const QRect card = h.overlay->card()->geometry();
        QVERIFY2(frame.adjusted(16, 16, -16, -16).contains(card), qPrintable(QStringLiteral("card at %1, %2 high").arg(card.top()).arg(card.height())));
        QCOMPARE(h.overlay->anchorRects().size(), 1);
        const QRectF hole = h.overlay->anchorRects().first();
        const QRectF shown = TourOverlay::visibleRectInWindow(element);
        QVERIFY(!shown.isEmpty());
        const QRectF expected = holeRound(shown, &h.window, viewportIn(h.scroll, &h.window));
        QCOMPARE(hole, expected);
        const double pad = UiMetrics::of(&h.window).logical(TourOverlay::kSpotlightPadding);
        QVERIFY(QRectF(frame).adjusted(pad, pad, -pad, -pad).contains(hole));
        QVERIFY(hole.top() >= kHeader);
        // A card under or over its element points at it; only one held in by the window covers it.
        if (TourArrow* arrow = h.overlay->arrow()) {
            QVERIFY(!QRectF(card).intersects(hole));
            QCOMPARE(arrow->direction(), card.top() > hole.top() ? TourArrowDirection::up : TourArrowDirection::down);
        }
        key->detach(element);
    }

    // Every stop shows its card within a second: one whose anchor is never built shows it without
    // a hole, and says why.
    void anchorNeverBuiltShowsTheCardWithinASecond() {
        Host h;
        ConsoleCapture console;
        h.goTo(3);  // PpTour.aiSummary
        h.clock.advance(950);
        Host::settle();
        QVERIFY(h.overlay->isScrollingToAnchor());
        QCOMPARE(h.overlay->card(), nullptr);
        h.clock.advance(100);
        Host::settle();
        QVERIFY(!h.overlay->isScrollingToAnchor());
        QVERIFY(h.overlay->card());
        QVERIFY(console.lines().contains(QStringLiteral("[TOUR] stop 3: its anchor is not on screen; shown without a highlight")));
        QCOMPARE(h.overlay->arrow(), nullptr);
        QVERIFY(h.overlay->backdrop()->rects().isEmpty());
        QVERIFY(h.overlay->borders().isEmpty());
        // No anchor: centred a little above the middle.
        const QRect card = h.overlay->card()->geometry();
        QVERIFY(qAbs(card.center().x() - 720) <= 1);
        QVERIFY(card.center().y() < 450);
    }

    // The session-end tour starts straight at a stop that scrolls to its anchor, with nothing of the
    // tour on screen yet, over a page that covers the whole window (so the window itself never
    // paints): each of its stops still shows its card, with its hole.
    void sessionEndStopsShowTheirCardsOverACoveringPage() {
        Host h;
        QWidget* summary = h.anchorAt(SessionTour::summary(), QRect(100, 300, 900, 200));
        h.anchorAt(SessionTour::matchCard(), QRect(100, 560, 900, 300));
        h.anchorAt(SessionTour::viewFullMatch(), QRect(700, 800, 200, 40));
        h.provider.startSessionEndMiniTour();
        for (int stop = 15; stop <= 17; ++stop) {
            QCOMPARE(h.provider.stopIndex(), stop);
            h.settleStop();
            QVERIFY2(!h.overlay->isScrollingToAnchor(), qPrintable(QString::number(stop)));
            QVERIFY2(h.overlay->card(), qPrintable(QString::number(stop)));
            QCOMPARE(h.overlay->anchorRects().size(), 1);
            if (stop == 15)
                QCOMPARE(h.overlay->anchorRects().first(),
                         holeRound(QRectF(summary->mapTo(&h.window, QPoint(0, 0)), QSizeF(900, 200)), &h.window, viewportIn(h.scroll, &h.window)));
            auto* primary = h.overlay->card()->findChild<CustomButton*>(QStringLiteral("tour-primary"));
            QVERIFY(primary);
            QTest::mouseClick(primary, Qt::LeftButton, {}, primary->rect().center());
            Host::settle();
        }
        QVERIFY(!h.provider.isActive());
        QVERIFY(h.storage.isWelcomeTourSessionEndSeen());
    }

    // The old stop's wait ends with it, and does not end the new stop's wait.
    void stopChangeWhileWaiting() {
        Host h;
        h.goTo(2);
        h.clock.advance(500);
        h.provider.next();  // stop 3 waits now
        Host::settle();
        QCOMPARE(h.overlay->lastScrolledStopIndex(), std::optional<int>(3));
        h.clock.advance(600);  // past the end of stop 2's second
        Host::settle();
        QVERIFY(h.overlay->isScrollingToAnchor());
        QCOMPARE(h.overlay->card(), nullptr);
        h.clock.advance(500);
        Host::settle();
        QVERIFY(!h.overlay->isScrollingToAnchor());
        QVERIFY(h.overlay->card());
        // A stop without a wait of its own shows at once, ending any wait left.
        h.provider.back();  // 2 waits again
        Host::settle();
        QVERIFY(h.overlay->isScrollingToAnchor());
        h.provider.back();  // 1: a tab, never scrolled to
        Host::settle();
        QVERIFY(!h.overlay->isScrollingToAnchor());
        QVERIFY(h.overlay->card());
        h.clock.advance(1100);
        Host::settle();
        QVERIFY(h.overlay->card());
        // The stop scrolled for last is shown again without a wait.
        h.provider.next();
        Host::settle();
        QVERIFY(!h.overlay->isScrollingToAnchor());
        QVERIFY(h.overlay->card());
    }

    void holeFollowsAMovingAnchor() {
        Host h;
        QWidget* tab = h.anchorAt(MainTabsTour::tabPerformanceProfile(), QRect(100, 10, 200, 40), &h.window);
        h.goTo(1);
        QCOMPARE(h.overlay->anchorRects(), (QList<QRectF>{holeRound(QRectF(100, 10, 200, 40), &h.window)}));
        const QRect cardBefore = h.overlay->card()->geometry();
        tab->move(101, 10);
        Host::settle();
        QCOMPARE(h.overlay->anchorRects(), (QList<QRectF>{holeRound(QRectF(101, 10, 200, 40), &h.window)}));
        QCOMPARE(h.overlay->backdrop()->rects(), h.overlay->anchorRects());
        QCOMPARE(h.overlay->borders().first()->hole(), holeRound(QRectF(101, 10, 200, 40), &h.window));
        QCOMPARE(h.overlay->card()->geometry(), cardBefore.translated(1, 0));
        // A key attached elsewhere moves the hole there.
        QWidget* other = h.anchorAt(MainTabsTour::tabPerformanceProfile(), QRect(400, 10, 100, 40), &h.window);
        Host::settle();
        QCOMPARE(h.overlay->anchorRects(), (QList<QRectF>{holeRound(QRectF(400, 10, 100, 40), &h.window)}));
        delete other;
        Host::settle();
        QVERIFY(h.overlay->anchorRects().isEmpty());
        QVERIFY(h.overlay->borders().isEmpty());
    }

    void anchorPartlyOutsideIsClamped() {
        Host h;
        h.anchorAt(MainTabsTour::tabPerformanceProfile(), QRect(-50, -10, 200, 40), &h.window);
        h.goTo(1);
        // Held inside the window with the padding kept from its edges.
        const double pad = UiMetrics::of(&h.window).logical(TourOverlay::kSpotlightPadding);
        QCOMPARE(h.overlay->anchorRects(), (QList<QRectF>{QRectF(pad, pad, 150, 30)}));
        // Wholly outside: clamped to nothing, so no hole and no glow.
        h.anchorAt(MainTabsTour::tabPerformanceProfile(), QRect(-300, 10, 100, 40), &h.window);
        Host::settle();
        QCOMPARE(h.overlay->anchorRects().size(), 1);
        QCOMPARE(h.overlay->anchorRects().first().width(), 0.0);
        QVERIFY(h.overlay->borders().isEmpty());
        QCOMPARE(h.overlay->backdrop()->rects().size(), 1);
        const QPainterPath path = SpotlightBackdropPainter{h.overlay->backdrop()->rects()}.path(QSizeF(1440, 900));
        QCOMPARE(path.elementCount(), SpotlightBackdropPainter{}.path(QSizeF(1440, 900)).elementCount());
    }

    void bordersStopOutsideTheForeground() {
        Host h;
        h.anchorAt(MainTabsTour::tabPerformanceProfile(), QRect(100, 10, 200, 40), &h.window);
        h.goTo(1);
        SpotlightBorder* border = h.overlay->borders().first();
        QVERIFY(border->isBreathing());
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        QVERIFY(!border->isBreathing());
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QVERIFY(border->isBreathing());
    }

    void borderBreathes() {
        Host h;
        h.anchorAt(MainTabsTour::tabPerformanceProfile(), QRect(100, 10, 200, 40), &h.window);
        h.goTo(1);
        SpotlightBorder* border = h.overlay->borders().first();
        h.driver.advance(900);
        const double half = border->breath();
        QVERIFY(half > 0.3 && half < 0.7);
        h.driver.advance(900);
        QVERIFY(border->breath() > 0.98);
        h.driver.advance(1800);
        QVERIFY(border->breath() < 0.02);
    }

    void dialogOverTheTourTakesThePointer() {
        Host h;
        h.anchorAt(PpTour::startCoachedSession(), QRect(600, 100, 200, 40), &h.window);
        h.goTo(6);
        h.settleStop();
        auto* skip = h.overlay->card()->findChild<CustomButton*>(QStringLiteral("tour-skip"));
        QVERIFY(skip);
        const QPoint at = h.centreOf(skip);
        OverlayHost::of(&h.window)->showDialog(new QWidget, DialogOptions{.barrierDismissible = false});
        Host::settle();
        QSignalSpy clicked(h.pageButton, &QPushButton::clicked);
        h.clickAt(at);
        h.clickAt(h.centreOf(h.pageButton));
        QVERIFY(h.provider.isActive());
        QCOMPARE(clicked.count(), 0);
        OverlayHost::of(&h.window)->popTop();
        Host::settle();
        h.clickAt(at);
        QVERIFY(!h.provider.isActive());
    }

    void buttonsPerStop_data() {
        QTest::addColumn<int>("stop");
        QTest::addColumn<QString>("buttons");  // skip, back, primary label
        QTest::newRow("welcome") << 0 << "skip,Next";
        QTest::newRow("tab stop 1 goes back to the welcome") << 1 << "skip,back,Next";
        QTest::newRow("stop 2") << 2 << "skip,back,Next";
        QTest::newRow("start coached session 6") << 6 << "skip";
        QTest::newRow("section start 7") << 7 << "skip,Next";
        QTest::newRow("launch game 14") << 14 << "Continue Tour";
        QTest::newRow("section start 15") << 15 << "skip,Next";
        QTest::newRow("view full match 17") << 17 << "skip,back,Next";
        QTest::newRow("match history 19") << 19 << "skip";
        QTest::newRow("section start 20") << 20 << "skip,Next";
        QTest::newRow("scorecard 23") << 23 << "back,Next";
        QTest::newRow("section start 24") << 24 << "skip,Next";
        QTest::newRow("delete account 30") << 30 << "back,Got It";
    }
    void buttonsPerStop() {
        QFETCH(int, stop);
        QFETCH(QString, buttons);
        Host h;
        for (const TourAnchor* a : TourAnchors::all()) h.anchorAt(*a, QRect(600, 100, 200, 40));
        h.goTo(stop);
        h.settleStop();
        QWidget* card = h.overlay->card();
        QVERIFY(card);
        QStringList got;
        if (card->findChild<CustomButton*>(QStringLiteral("tour-skip"))) got << "skip";
        if (card->findChild<CustomButton*>(QStringLiteral("tour-back"))) got << "back";
        if (auto* p = card->findChild<CustomButton*>(QStringLiteral("tour-primary"))) got << p->config().text.value_or(QString());
        QCOMPARE(got.join(','), buttons);
        QCOMPARE(qobject_cast<TourWelcomeModal*>(card) != nullptr, stop == 0);
    }

    void mainButtonsThatNavigate_data() {
        QTest::addColumn<int>("stop");
        QTest::addColumn<bool>("mini");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("after");  // -1: the tour ended
        QTest::newRow("14 continues at game analysis") << 14 << false << "/game-analysis" << 18;
        QTest::newRow("17 goes on to game analysis") << 17 << false << "/game-analysis" << 18;
        QTest::newRow("17 ends the mini tour") << 17 << true << "" << -1;
        QTest::newRow("23 goes on to settings") << 23 << false << "/settings" << 24;
    }
    void mainButtonsThatNavigate() {
        QFETCH(int, stop);
        QFETCH(bool, mini);
        QFETCH(QString, location);
        QFETCH(int, after);
        Host h;
        for (const TourAnchor* a : TourAnchors::all()) h.anchorAt(*a, QRect(600, 100, 200, 40));
        if (mini) {
            h.storage.setWelcomeTourCompleted(true);
            h.provider.startSessionEndMiniTour();
        }
        h.goTo(stop);
        h.settleStop();
        auto* primary = h.overlay->card()->findChild<CustomButton*>(QStringLiteral("tour-primary"));
        QVERIFY(primary);
        h.clickAt(h.centreOf(primary));
        Host::settle();
        QCOMPARE(h.went, location.isEmpty() ? QStringList{} : QStringList{location});
        QCOMPARE(h.provider.isActive() ? h.provider.stopIndex() : -1, after);
        if (stop == 17) QVERIFY(h.storage.isWelcomeTourSessionEndSeen());
    }

    void inactiveTourShowsNothing() {
        Host h;
        QVERIFY(!h.overlay->backdrop()->isVisible());
        h.goTo(0);
        QVERIFY(h.overlay->backdrop()->isVisible());
        QVERIFY(qobject_cast<TourWelcomeModal*>(h.overlay->card()));
        QVERIFY(h.overlay->backdrop()->rects().isEmpty());
        h.provider.skip();
        Host::settle();
        QVERIFY(!h.overlay->backdrop()->isVisible());
        QCOMPARE(h.overlay->card(), nullptr);
        QSignalSpy clicked(h.pageButton, &QPushButton::clicked);
        h.clickAt(h.centreOf(h.pageButton));
        QCOMPARE(clicked.count(), 1);
    }

    // Copy is shown as it stands: markup is text, not formatting.
    void outsideTextIsShownLiterally() {
        QByteArray doc(kTourCopyDocument);
        doc.replace("\"title\": \"Welcome To Vexarin\"", "\"title\": \"<b>Welcome</b> &amp; <img src=x>\"");
        TourCopy::resetForTest();
        TourCopy::loadFrom(doc.constData());
        TourStops::resetForTest();
        Host h;
        h.goTo(0);
        KitText* title = textIn(h.overlay->card(), "tour-title");
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("<b>Welcome</b> &amp; <img src=x>"));
    }

private:
    std::unique_ptr<TempAppSupport> m_dirs;
};

VEXARIN_TEST(TourOverlayTest)
#include "tst_tour_overlay.moc"
