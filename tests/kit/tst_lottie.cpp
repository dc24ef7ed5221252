#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"
#include "presentation/widgets/motion/gated_lottie.h"
#include "presentation/widgets/motion/lifecycle_ticker_mode.h"

#include <QTest>

class LottieTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { AppLifecycle::instance().resetForTest(); }

    void playsOnlyInTheForeground() {
        ManualClock clock;
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        GatedLottie player(QStringLiteral(":/animation/Vexrin_converted.json"), 64);
        player.show();
        QVERIFY(player.isLoaded());
        QVERIFY(player.durationMs() > 1900 && player.durationMs() <= 2000);  // the file's own 60 frames at 30 fps
        QVERIFY(player.isPlaying());
        clock.advance(500);
        const double p = player.progress();
        QVERIFY(p > 0.2 && p < 0.3);

        AppLifecycle::instance().post(AppLifecycleState::hidden);
        QVERIFY(!player.isPlaying());
        clock.advance(5000);
        QCOMPARE(player.progress(), p);

        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QVERIFY(player.isPlaying());
        clock.advance(500);
        QVERIFY(player.progress() > p);
        // It loops rather than stopping at the end.
        clock.advance(2000);
        QVERIFY(player.isPlaying());
        QVERIFY(player.progress() < 1.0);
    }

    void loadedInTheBackgroundWaitsForTheForeground() {
        ManualClock clock;
        AppLifecycle::instance().post(AppLifecycleState::paused);
        GatedLottie player(QStringLiteral(":/animation/Ellipsis.json"), 39);
        player.show();
        QVERIFY(player.isLoaded());
        QVERIFY(!player.isPlaying());
        clock.advance(1000);
        QCOMPARE(player.progress(), 0.0);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QVERIFY(player.isPlaying());
    }

    void mutedTickersFreezeIt() {
        ManualClock clock;
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        auto* player = new GatedLottie(QStringLiteral(":/animation/Ellipsis.json"), 39);
        LifecycleTickerMode mode(player);
        mode.show();
        QVERIFY(LifecycleTickerMode::tickersEnabledFor(player));
        QVERIFY(player->isPlaying());
        // Inactive: the gate stops it now and the tickers mute after their grace period.
        AppLifecycle::instance().post(AppLifecycleState::inactive);
        QVERIFY(!player->isPlaying());
        clock.advance(TickersEnabled::kMuteDelayMs + 1);
        QVERIFY(!mode.isEnabledTickers());
        QVERIFY(!LifecycleTickerMode::tickersEnabledFor(player));
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QVERIFY(mode.isEnabledTickers());
        QVERIFY(player->isPlaying());
    }

    // A loop nobody can see wakes the app for nothing: a hidden page or a part scrolled away holds it,
    // and it goes on from where it stopped once it shows again.
    void holdsWhileNobodyCanSeeIt() {
        ManualClock clock;
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QWidget page;
        page.resize(200, 200);
        auto* clip = new QWidget(&page);
        clip->setGeometry(0, 0, 200, 100);
        auto* player = new GatedLottie(QStringLiteral(":/animation/Vexrin_converted.json"), 20, 30.0, {}, clip);
        player->setGeometry(10, 10, 20, 20);
        QVERIFY(!player->isPlaying());  // made on a page not shown yet
        page.show();
        QVERIFY(player->isPlaying());
        clock.advance(500);
        const double p = player->progress();

        page.hide();
        QVERIFY(!player->isPlaying());
        clock.advance(5000);
        page.show();
        QVERIFY(player->isPlaying());
        QCOMPARE(player->progress(), p);

        // Moved below its clip, as a scroll moves a page's content: held at its next frame.
        player->move(10, 150);
        clock.advance(100);
        QVERIFY(!player->isPlaying());
        const double held = player->progress();
        clock.advance(5000);
        QCOMPARE(player->progress(), held);
        player->move(10, 40);
        QVERIFY(player->isPlaying());
    }

    // On screen a frame is made on the lottie worker and drawn once it is back; a picture of a
    // player off screen is made in place, so it is never blank.
    void framesOnScreenComeFromTheWorker() {
        ManualClock clock;
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        const auto inked = [](const QImage& image) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
            return n;
        };
        GatedLottie offScreen(QStringLiteral(":/animation/Vexrin_converted.json"), 64);
        offScreen.resize(64, 64);
        QVERIFY(inked(offScreen.grab().toImage()) > 0);

        GatedLottie player(QStringLiteral(":/animation/Vexrin_converted.json"), 64);
        player.resize(64, 64);
        player.show();
        QVERIFY(player.isPlaying());
        QTRY_VERIFY(inked(player.grab().toImage()) > 0);
        const QImage first = player.grab().toImage();
        clock.advance(700);
        QTRY_VERIFY(player.grab().toImage() != first);
    }

    void missingAssetNeverPlays() {
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        GatedLottie player(QStringLiteral(":/animation/absent.json"), 10);
        QVERIFY(!player.isLoaded());
        QVERIFY(!player.isPlaying());
    }
};

VEXARIN_TEST(LottieTest)
#include "tst_lottie.moc"
