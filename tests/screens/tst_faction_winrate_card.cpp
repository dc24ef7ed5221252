// The faction win-rate card and its liquid spheres: the numbers the card derives from the statistics,
// the mirrored Dire tile, the sphere's label and liquid level, and its animations following the app
// into and out of the foreground.
#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "data/models/player_stats/player_stats_models.h"
#include "presentation/widgets/performance/faction_winrate_card.h"
#include "presentation/widgets/performance/liquid_sphere.h"

#include <QImage>
#include <QTest>

namespace {
// Goes through fromJson, so the card tests also cover how absent fields are read, such as an empty
// "dire" object.
FactionWinratesModel winrates(const char* json) { return FactionWinratesModel::fromJson(Json::parse(json)); }

// Renders a widget into an image without needing it on screen. A new QImage holds undefined
// pixels, so it is cleared first. Otherwise spots the widget leaves unpainted could differ between
// two grabs. The image has the widget's size, so pixel coordinates are widget coordinates.
QImage grab(QWidget& w) {
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w.render(&img);
    return img;
}
}  // namespace

class FactionWinrateCardTest : public QObject {
    Q_OBJECT
private slots:
    void init() { AppLifecycle::instance().post(AppLifecycleState::resumed); }
    // Several tests post hidden or paused to the shared AppLifecycle. cleanup runs even after a
    // failed check, so the background state doesn't leak into whatever runs next.
    void cleanup() { AppLifecycle::instance().post(AppLifecycleState::resumed); }

    void sphereLabelIsClampedAndRounded_data() {
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("label");
        QTest::newRow("empty") << 0.0 << "0%";
        QTest::newRow("full") << 100.0 << "100%";
        QTest::newRow("over full") << 130.0 << "100%";
        QTest::newRow("below empty") << -5.0 << "0%";
        // A tie goes up, 57.5 to "58%", while 42.4 goes down to "42%". Values outside 0 to 100 are
        // cut to the nearest end.
        QTest::newRow("half up") << 57.5 << "58%";
        QTest::newRow("down") << 42.4 << "42%";
    }
    void sphereLabelIsClampedAndRounded() {
        QFETCH(double, percent);
        QFETCH(QString, label);
        QCOMPARE(LiquidSphere::labelFor(percent), label);
        LiquidSphere sphere(percent, Qt::green, Qt::darkGreen);
        // The clamp has to hold for the painted fill as well as the label. For 130 or -5 the
        // liquid level would otherwise land outside the sphere.
        QVERIFY(sphere.currentPainter().fillPercent >= 0 && sphere.currentPainter().fillPercent <= 100);
    }

    void liquidLevelFollowsFillAndBob_data() {
        QTest::addColumn<double>("fill");
        QTest::addColumn<double>("bob");
        QTest::addColumn<double>("level");
        // The level is measured from the top, so a larger number means lower liquid. At height
        // 100, fill 50 puts it at 50, and a bob of 1 adds 1.4 to give 51.4.
        QTest::newRow("bob down") << 50.0 << 1.0 << 51.4;
        QTest::newRow("bob up") << 50.0 << -1.0 << 48.6;
        QTest::newRow("empty rests on the bottom") << 0.0 << 0.0 << 100.0;
        QTest::newRow("full rests on the top") << 100.0 << 0.0 << 0.0;
    }
    void liquidLevelFollowsFillAndBob() {
        QFETCH(double, fill);
        QFETCH(double, bob);
        QFETCH(double, level);
        LiquidPainter lp;
        lp.fillPercent = fill;
        lp.bob = bob;
        // An absolute tolerance is used because QCOMPARE's fuzzy match for doubles is relative and
        // gives almost no room when the expected level is 0.
        QVERIFY(qAbs(lp.level(100) - level) < 1e-9);
    }

    void waveHasOnePointPerPixelAndRepaintsOnChange() {
        LiquidPainter lp;
        lp.fillPercent = 40;
        lp.topColor = Qt::green;
        lp.bottomColor = Qt::darkGreen;
        // 0, 1 … 79 and the right edge.
        QCOMPARE(lp.crest(QSizeF(80, 80)).elementCount(), 81);
        // The argument is the previous painter. An identical one asks for no repaint, and below a
        // change of just the phase or just one colour has to be enough for one.
        QVERIFY(!lp.shouldRepaint(lp));
        LiquidPainter moved = lp;
        moved.phase = 0.1;
        QVERIFY(moved.shouldRepaint(lp));
        LiquidPainter tinted = lp;
        tinted.bottomColor = Qt::red;
        QVERIFY(tinted.shouldRepaint(lp));
    }

    void fullSphereShowsLiquidWhereAnEmptyOneIsDark() {
        LiquidSphere full(100, QColor::fromRgba(0xFF84D3A2), QColor::fromRgba(0xFF44D37A));
        LiquidSphere empty(0, QColor::fromRgba(0xFF84D3A2), QColor::fromRgba(0xFF44D37A));
        for (LiquidSphere* s : {&full, &empty}) s->resize(104, 104);
        // A quarter of the way up, off the label and the highlight.
        const QColor liquid = grab(full).pixelColor(52, 78);
        const QColor dry = grab(empty).pixelColor(52, 78);
        // Both liquid colours have a green of 0xD3 (211) and less red, so 120 leaves room for
        // shading. The sampled row is far below the full sphere's surface, which keeps the waves
        // from mattering.
        QVERIFY2(liquid.green() > 120 && liquid.green() > liquid.red(), qPrintable(liquid.name()));
        // The limit is well under the liquid's 120, so the two spheres can't both pass with the
        // same colour.
        QVERIFY2(dry.green() < 60, qPrintable(dry.name()));
    }

    // Out of sight the sphere keeps no pictures of its body and overlay; shown again, it draws the
    // same (the app in the background holds the waves still).
    void aSphereHiddenAndShownAgainDrawsTheSame() {
        LiquidSphere sphere(64, QColor::fromRgba(0xFF84D3A2), QColor::fromRgba(0xFF44D37A));
        sphere.resize(104, 104);
        sphere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sphere));
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        // Taken after the app went to the background. With the waves still running, the two grabs
        // would differ through motion alone.
        const QImage before = grab(sphere);
        sphere.hide();
        sphere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sphere));
        // Compares the images pixel by pixel, so a body or overlay rebuilt even slightly
        // differently fails.
        QCOMPARE(grab(sphere), before);
    }

    void animationsStopInTheBackgroundAndResumeWhereTheyStopped() {
        LiquidSphere sphere(50, Qt::green, Qt::darkGreen);
        // The sphere is not shown here, so construction in the foreground is enough to start its
        // animations.
        for (QAbstractAnimation* a : sphere.gatedControllers()) QCOMPARE(a->state(), QAbstractAnimation::Running);
        // Lets the animations move off time 0. Otherwise one that restarted could not be told from
        // one that continued.
        QTest::qWait(60);
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        // Read after the state was posted, as these are the times the animations must still have
        // 60 ms later.
        const int wave = sphere.waveController()->currentTime();
        const int bob = sphere.bobController()->currentTime();
        for (QAbstractAnimation* a : sphere.gatedControllers()) QCOMPARE(a->state(), QAbstractAnimation::Paused);
        QTest::qWait(60);
        QCOMPARE(sphere.waveController()->currentTime(), wave);
        QCOMPARE(sphere.bobController()->currentTime(), bob);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        for (QAbstractAnimation* a : sphere.gatedControllers()) QCOMPARE(a->state(), QAbstractAnimation::Running);
        // Continued, not restarted from zero.
        QVERIFY(sphere.waveController()->currentTime() >= wave);
    }

    // Scrolled out of sight the liquid holds where it is; scrolled back, it goes on from there, and a
    // frame then repaints the sphere alone (opaque over what lies around it).
    void aSphereOutOfSightHoldsAndGoesOnWhenBack() {
        QWidget window;
        window.resize(300, 300);
        // The content widget belongs to the window and the sphere to the content, so the window on
        // the stack frees both.
        auto* content = new QWidget(&window);
        content->setGeometry(0, 0, 300, 300);
        auto* sphere = new LiquidSphere(50, Qt::green, Qt::darkGreen, 104.0, content);
        sphere->setGeometry(20, 20, 104, 104);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(sphere->testAttribute(Qt::WA_OpaquePaintEvent));
        // Moves the parent, as a scroll area does, so the sphere's own geometry stays the same. It
        // ends up at y -980 in the window, wholly outside it, and has to notice that without being
        // moved itself.
        content->move(0, -1000);
        // The pause may come a little later, so it is polled for. Once the wave is paused, the bob
        // must be paused too, without more waiting.
        QTRY_COMPARE(sphere->waveController()->state(), QAbstractAnimation::Paused);
        QCOMPARE(sphere->bobController()->state(), QAbstractAnimation::Paused);
        const int wave = sphere->waveController()->currentTime();
        QTest::qWait(60);
        QCOMPARE(sphere->waveController()->currentTime(), wave);
        content->move(0, 0);
        // Unlike the pause, this is not polled. No events are processed after the move back, so
        // the animations have to resume within move() itself.
        for (QAbstractAnimation* a : sphere->gatedControllers()) QCOMPARE(a->state(), QAbstractAnimation::Running);
        QVERIFY(sphere->waveController()->currentTime() >= wave);
    }

    void sphereMadeInTheBackgroundWaitsForTheForeground() {
        AppLifecycle::instance().post(AppLifecycleState::paused);
        LiquidSphere sphere(50, Qt::green, Qt::darkGreen);
        // Stopped rather than Paused, because these animations were never started. Coming to the
        // foreground must therefore start them, not merely resume paused ones.
        for (QAbstractAnimation* a : sphere.gatedControllers()) QCOMPARE(a->state(), QAbstractAnimation::Stopped);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        for (QAbstractAnimation* a : sphere.gatedControllers()) QCOMPARE(a->state(), QAbstractAnimation::Running);
    }

    void cardNumbersComeFromTheStatistics_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QList<qint64>>("numbers");  // radiant rate, wins, losses, dire rate, wins, losses, total
        // The rate is cut to a whole number, 57.9 to 57, unlike the sphere's label, which rounds.
        // Losses are games minus wins, 20 - 12 = 8 and 9 - 3 = 6.
        QTest::newRow("both sides") << R"({"radiant":{"games":20,"wins":12,"win_rate_percentage":57.9},"dire":{"games":9,"wins":3,"win_rate_percentage":33.3}})"
                                    << QList<qint64>{57, 12, 8, 33, 3, 6, 29};
        // More wins than games: the losses stop at 0 rather than going negative.
        QTest::newRow("counts disagree") << R"({"radiant":{"games":10,"wins":12,"win_rate_percentage":100},"dire":{}})"
                                         << QList<qint64>{100, 12, 0, 0, 0, 0, 12};
        // With neither side present each number is 0.
        QTest::newRow("no faction data") << R"({})" << QList<qint64>{0, 0, 0, 0, 0, 0, 0};
    }
    void cardNumbersComeFromTheStatistics() {
        QFETCH(QString, json);
        QFETCH(QList<qint64>, numbers);
        const FactionWinrateCardData d = FactionWinrateCardData::fromFactionWinrates(winrates(json.toUtf8().constData()));
        // The total adds up wins and losses rather than games: 12 + 8 + 3 + 6 = 29, and the row
        // with 12 wins in 10 games totals 12. The extra parentheses keep the preprocessor from
        // splitting the braced list at its commas.
        QCOMPARE((QList<qint64>{d.radiantWinRate, d.radiantWins, d.radiantLosses, d.direWinRate, d.direWins, d.direLosses, d.totalMatches()}), numbers);
        // No statistics at all must give the same data as a default-constructed card, with no
        // special empty state.
        QCOMPARE(FactionWinrateCardData::fromFactionWinrates(std::nullopt), FactionWinrateCardData{});
    }

    void direTileMirrorsTheRadiantTile() {
        FactionWinrateCard card(FactionWinrateCardData::fromFactionWinrates(
            winrates(R"({"radiant":{"games":20,"wins":12,"win_rate_percentage":60},"dire":{"games":9,"wins":3,"win_rate_percentage":33.3}})")));
        card.resize(1000, 320);
        card.show();
        // The column positions compared below depend on the layout, so the card has to be on
        // screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QCOMPARE(card.pill()->total(), qint64(29));
        QCOMPARE(card.pill()->suffix(), QStringLiteral("  MATCHES"));

        FactionWinrateCard::Tile* r = card.radiantTile();
        FactionWinrateCard::Tile* d = card.direTile();
        // shownOrder() lists a chip's texts as displayed. The Radiant tile puts the label before
        // the number and the Dire tile the number before the label, so the two tiles face each
        // other.
        QCOMPARE(r->winsChip()->shownOrder(), (QStringList{"WINS", "12"}));
        QCOMPARE(r->lossesChip()->shownOrder(), (QStringList{"LOSSES", "8"}));
        QCOMPARE(r->matchesChip()->shownOrder(), (QStringList{"MATCHES", "20"}));
        QCOMPARE(d->winsChip()->shownOrder(), (QStringList{"3", "WINS"}));
        QCOMPARE(d->lossesChip()->shownOrder(), (QStringList{"6", "LOSSES"}));
        QCOMPARE(d->matchesChip()->shownOrder(), (QStringList{"9", "MATCHES"}));
        // x() is relative to a widget's parent, so the comparison relies on both columns of a tile
        // sharing one.
        QVERIFY(r->sphereColumn()->x() < r->statsColumn()->x());
        QVERIFY(d->sphereColumn()->x() > d->statsColumn()->x());
        QCOMPARE(r->sphere()->labelText(), QStringLiteral("60%"));
        // The sphere shows the whole-number rate, 33 for the 33.3 in the statistics.
        QCOMPARE(d->sphere()->labelText(), QStringLiteral("33%"));
    }
};

// Placed after the class and before its moc include, which supplies the meta-object through which
// QTest finds the slots.
VEXARIN_TEST(FactionWinrateCardTest)
#include "tst_faction_winrate_card.moc"
