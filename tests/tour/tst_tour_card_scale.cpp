// The tour's card follows a change of the UI scale (Ctrl+=) made while it is shown: it is measured
// and placed again for its larger text, so its copy is never cut.
#include "test_registry.h"

#include "../layout/text_audit.h"
#include "stepped_animation_driver.h"
#include "tour_test_env.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "presentation/widgets/tour/tour_overlay.h"
#include "presentation/widgets/tour/tour_tooltip.h"
#include "ui/theme/ui_scale.h"

#include <QTest>

class TourCardScaleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        loadBuiltInTourCopy();
        AppLifecycle::instance().resetForTest();
        setConsoleEcho(false);
    }
    // The scale controller is shared by all rows; left raised, it would make the next row measure
    // its first card at the larger scale.
    void cleanup() {
        UiScaleController::instance().reset();
        AppLifecycle::instance().resetForTest();
        setConsoleEcho(true);
    }

    // Stop 0 shows the welcome modal and stop 1 the tooltip card, which get their widths from
    // different functions, so both are tried at each window size.
    void cardFollowsTheScale_data() {
        QTest::addColumn<int>("stop");
        QTest::addColumn<QSize>("size");
        QTest::newRow("welcome 1440") << 0 << QSize(1440, 900);
        QTest::newRow("welcome 1280") << 0 << QSize(1280, 800);
        QTest::newRow("tooltip 1440") << 1 << QSize(1440, 900);
        QTest::newRow("tooltip 1280") << 1 << QSize(1280, 800);
    }
    void cardFollowsTheScale() {
        QFETCH(int, stop);
        QFETCH(QSize, size);
        TempAppSupport dirs;
        // The clock steps the search for the anchor and the driver steps the animations. Declared
        // before the window and the overlay, they are destroyed after them.
        ManualClock clock;
        SteppedAnimationDriver driver;
        StorageService storage;
        storage.init();
        AnalyticsService analytics;  // never started: sends nothing
        TourProvider provider{&storage, &analytics};
        QWidget window;
        window.resize(size);
        AppScaleShell::install(&window);
        TourOverlay overlay(&window, &provider, [](const QString&) {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        provider.maybeStartFirstRun();
        while (provider.stopIndex() < stop) provider.next();
        // No anchor in this window: the stop waits out its search and shows without a hole.
        for (int i = 0; i <= TourOverlay::kAnchorPollAttempts; ++i) {
            // Events run before each step, so a timer started by a queued event exists when the
            // clock moves.
            QCoreApplication::processEvents();
            clock.advance(TourOverlay::kAnchorPollMs);
        }
        driver.advance(TourOverlay::kScrollMs + 60);
        QCoreApplication::processEvents();
        QWidget* card = overlay.card();
        QVERIFY(card);
        const QSize before = card->size();

        UiScaleController::instance().increase();
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
        // Fetched again, so the check holds whether the overlay resizes its card or builds a new
        // one.
        card = overlay.card();
        QVERIFY(card);
        const int width = stop == 0 ? qRound(TourWelcomeModal::boxWidth(&window, window.width())) : qRound(TourTooltipCard::cardWidth(&window));
        // Without this, a scale change that had no effect would pass the width comparison below
        // with the old card.
        QVERIFY(width > before.width());
        QCOMPARE(card->width(), width);
        // Larger text wraps differently, so the height must be the one needed at the new width,
        // not the one measured before.
        QCOMPARE(card->height(), card->heightForWidth(width));
        const QStringList cut = text_audit::offenders(card);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }
};

VEXARIN_TEST(TourCardScaleTest)
#include "tst_tour_card_scale.moc"
