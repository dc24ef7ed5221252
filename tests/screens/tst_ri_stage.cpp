// The web stage as a widget: where the web and the side column land for a width, the height the
// sizing starts from (the panel's, the scroll viewport's, the window's), the side column's minimum
// height, the overlay over its top, the brackets over everything, and that the builders run again
// only when a new size gives another layout.
#include "test_registry.h"

#include "presentation/widgets/role_insights/ri_brackets.h"
#include "presentation/widgets/role_insights/ri_web_legend.h"
#include "presentation/widgets/role_insights/ri_web_stage.h"
#include "presentation/widgets/role_insights/ri_web_stage_body.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <cmath>
#include <limits>
#include <optional>

#include "test_metatypes.h"

namespace {
// As large as the design window at zoom 1: design and window pixels coincide.
constexpr QSize kHostRiStage(1600, 1000);

// A bare widget whose size hint the test chooses. It stands in for the web, the side content and
// the overlay, so that expected heights follow from known numbers.
class BoxRiStage : public QWidget {
public:
    explicit BoxRiStage(QSize hint) : m_hint(hint) {}
    QSize sizeHint() const override { return m_hint; }
    QSize m_hint;
};

// Counts the builder calls. The builders hold it by reference, so it must be alive whenever the
// stage can still build.
struct Counts {
    int web = 0;
    int side = 0;
    int overlay = 0;
    // A guarded pointer: it turns null when the stage deletes the web, which is how a test sees
    // that an old web was let go.
    QPointer<QWidget> lastWeb;
};

// The defaults give a side column 340 wide with content 100 tall. The counters are captured by
// reference and the side height by value, since that parameter is gone once this returns.
RiWebStageConfig config(Counts& c, std::optional<double> available, double sideWidth = 340, int sideHeight = 100) {
    RiWebStageConfig cfg;
    cfg.availableHeight = available;
    cfg.sideWidth = sideWidth;
    cfg.webBuilder = [&c](const RiWebStageLayout&) {
        ++c.web;
        c.lastWeb = new BoxRiStage(QSize(10, 10));
        return c.lastWeb.data();
    };
    cfg.sideBuilder = [&c, sideHeight](const RiWebStageLayout&) {
        ++c.side;
        return new BoxRiStage(QSize(50, sideHeight));
    };
    return cfg;
}

// Delivers the waiting events without running an event loop. Deferred deletions need the second
// call, which names their type; without it, widgets passed to deleteLater would still exist when a
// test checks for them.
void settleRiStage() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// No layout manages the stage in these tests, so its height is asked for explicitly, and pending
// work is finished before anything is measured.
void place(RiWebStage* stage, int width) {
    stage->setGeometry(0, 0, width, stage->heightForWidth(width));
    settleRiStage();
}
}  // namespace

class RiStageTest : public QObject {
    Q_OBJECT
private slots:
    void placesWebAndSideForTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("side");
        QTest::addColumn<QRect>("web");
        QTest::addColumn<int>("sideX");
        QTest::addColumn<int>("sideWidth");
        // I 1164, M 684, V 680, S' 448, P 4: 2 before the web, 34 between web and side.
        QTest::newRow("1200 with side 448") << 1200 << 448.0 << QRect(2, 0, 680, 680) << 2 + 680 + 34 << 448;
        // The web keeps 330; the side column shrinks to I - 362.
        QTest::newRow("narrow") << 600 << 340.0 << QRect(0, 0, 330, 330) << 362 << 202;
        // 300 - 36 = 264 is less than the 362 where the side column starts, so its width stops at
        // 0 and does not go negative. The web keeps its 330 and runs past the body.
        QTest::newRow("narrower than the web") << 300 << 340.0 << QRect(0, 0, 330, 330) << 362 << 0;
    }
    void placesWebAndSideForTheWidth() {
        QFETCH(int, width);
        QFETCH(double, side);
        QFETCH(QRect, web);
        QFETCH(int, sideX);
        QFETCH(int, sideWidth);
        QWidget host;
        host.resize(kHostRiStage);
        Counts c;
        // An available height of 2000 is ample, so only the width decides the web's size in these
        // rows.
        auto* stage = new RiWebStage(config(c, 2000.0, side), &host);
        host.show();
        place(stage, width);
        QCOMPARE(stage->body()->geometry().topLeft(), QPoint(14, 20));
        // The body loses 14 on the left and 22 on the right. At 1200 that leaves 1164, which the
        // first row uses up exactly: 716 + 448.
        QCOMPARE(stage->body()->width(), width - 36);
        QCOMPARE(c.lastWeb->geometry().size(), web.size());
        QCOMPARE(c.lastWeb->x(), web.x());
        QCOMPARE(stage->sideBox()->x(), sideX);
        QCOMPARE(stage->sideBox()->width(), sideWidth);
        QCOMPARE(stage->sideBox()->objectName(), QStringLiteral("web-stage-side"));
        // The legend rests on the bottom of the body, centred under the web.
        RiWebLegend* legend = stage->legend();
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height,
        // hence the - 1.
        QCOMPARE(legend->geometry().bottom(), stage->body()->height() - 1);
        // Centres are whole pixels, so an odd difference in width may put them one apart.
        QVERIFY(std::abs(legend->geometry().center().x() - c.lastWeb->geometry().center().x()) <= 1);
        // 20 above the body, 24 below it, and between them the taller of the side content (100)
        // and the web with its 16 gap and legend.
        QCOMPARE(stage->height(), 20 + 24 + std::max(100, web.height() + 16 + legend->height()));
    }

    void rebuildsOnlyWhenTheLayoutChanges() {
        QWidget host;
        host.resize(kHostRiStage);
        Counts c;
        auto* stage = new RiWebStage(config(c, 2000.0), &host);
        host.show();
        place(stage, 1200);
        // The first placement may build more than once, so later checks count from this number and
        // do not assume 1.
        const int base = stage->builds();
        QCOMPARE(c.web, base);
        QPointer<QWidget> first = c.lastWeb;

        // Same width, another height: the same layout.
        stage->resize(1200, stage->height() + 50);
        settleRiStage();
        QCOMPARE(stage->builds(), base);
        QCOMPARE(c.side, base);

        // Another width spreads the spare width differently: built again, the old web let go.
        place(stage, 1300);
        QCOMPARE(stage->builds(), base + 1);
        QCOMPARE(c.web, base + 1);
        QCOMPARE(c.side, base + 1);
        // The old web is gone by now because place() also delivers deferred deletions.
        QVERIFY(first.isNull());
        QVERIFY(!c.lastWeb.isNull());

        // Back to a width whose layout is the current one: nothing runs.
        stage->resize(1300, stage->height());
        settleRiStage();
        QCOMPARE(stage->builds(), base + 1);
    }

    // The web builder hands back the same widget on each run, while the side builder makes a new
    // one. A rebuild must therefore not delete a web that is returned again, and must leave it
    // parented to the body.
    void aBuilderMayKeepItsWidget() {
        QWidget host;
        host.resize(kHostRiStage);
        QPointer<QWidget> web = new BoxRiStage(QSize(10, 10));
        RiWebStageConfig cfg;
        cfg.availableHeight = 2000.0;
        cfg.webBuilder = [web](const RiWebStageLayout&) { return web.data(); };
        cfg.sideBuilder = [](const RiWebStageLayout&) { return new BoxRiStage(QSize(50, 100)); };
        auto* stage = new RiWebStage(cfg, &host);
        host.show();
        place(stage, 1200);
        const int base = stage->builds();
        place(stage, 1300);
        QCOMPARE(stage->builds(), base + 1);
        QVERIFY(!web.isNull());
        QCOMPARE(web->parentWidget(), stage->body());
    }

    // Without a minimum the column is as tall as its content. With one it is the largest of
    // minimum, web and content: 380, 680 and 100 give 680. An available height of 300 still leaves
    // a web of 440, which then sets the column.
    void sideColumnMinimumHeight_data() {
        QTest::addColumn<std::optional<double>>("minimum");
        QTest::addColumn<double>("available");
        QTest::addColumn<int>("content");
        QTest::addColumn<int>("height");
        QTest::newRow("no minimum: as tall as its content") << std::optional<double>() << 2000.0 << 100 << 100;
        QTest::newRow("minimum below the web: the web's height") << std::optional<double>(380) << 2000.0 << 100 << 680;
        QTest::newRow("short: a 440 web") << std::optional<double>(380) << 300.0 << 100 << 440;
        QTest::newRow("minimum above the web") << std::optional<double>(700) << 2000.0 << 100 << 700;
        QTest::newRow("content taller than both") << std::optional<double>(380) << 2000.0 << 900 << 900;
    }
    void sideColumnMinimumHeight() {
        QFETCH(std::optional<double>, minimum);
        QFETCH(double, available);
        QFETCH(int, content);
        QFETCH(int, height);
        QWidget host;
        host.resize(kHostRiStage);
        Counts c;
        RiWebStageConfig cfg = config(c, available, 340, content);
        cfg.minimumSideHeight = minimum;
        auto* stage = new RiWebStage(cfg, &host);
        host.show();
        // At 1460 the width does not hold the web back, so the available height alone decides its
        // size.
        place(stage, 1460);
        auto* side = stage->findChild<QWidget*>(QStringLiteral("web-stage-side"));
        QVERIFY(side);
        QCOMPARE(side->height(), height);
    }

    void overlayLiesOverTheSideColumnsTop_data() {
        QTest::addColumn<int>("mode");  // 0 none, 1 returns nothing, 2 a view
        QTest::newRow("no overlay builder") << 0;
        QTest::newRow("builder returns nothing") << 1;
        QTest::newRow("builder returns a view") << 2;
    }
    void overlayLiesOverTheSideColumnsTop() {
        QFETCH(int, mode);
        QWidget host;
        host.resize(kHostRiStage);
        Counts c;
        RiWebStageConfig cfg = config(c, 2000.0, 340, 300);
        QPointer<QWidget> overlay;
        if (mode == 1) cfg.overlayBuilder = [](const RiWebStageLayout&) { return static_cast<QWidget*>(nullptr); };
        if (mode == 2)
            cfg.overlayBuilder = [&overlay](const RiWebStageLayout&) {
                overlay = new BoxRiStage(QSize(50, 60));
                return overlay.data();
            };
        auto* stage = new RiWebStage(cfg, &host);
        host.show();
        place(stage, 1460);
        RiWebStageSide* side = stage->sideBox();
        // The column's own content is one child and the overlay a second. A builder that returns
        // null must leave the same single child as having no builder.
        QCOMPARE(side->children().size(), mode == 2 ? 2 : 1);
        if (mode != 2) return;
        QCOMPARE(overlay->parentWidget(), side);
        // The overlay is stretched to the column's 340, ignoring its hint of 50, but keeps its own
        // height of 60.
        QCOMPARE(overlay->geometry(), QRect(0, 0, 340, 60));
        // Both widgets cover this point, so finding the overlay shows that it is stacked above the
        // content.
        QCOMPARE(side->childAt(QPoint(10, 10)), overlay.data());
        // The overlay does not make the column taller.
        QCOMPARE(side->height(), 300);
    }

    void bracketsLieOverTheWholeStage() {
        QWidget host;
        host.resize(kHostRiStage);
        Counts c;
        auto* stage = new RiWebStage(config(c, 2000.0), &host);
        host.show();
        place(stage, 1200);
        RiWebBrackets* brackets = stage->findChild<RiWebBrackets*>();
        QVERIFY(brackets);
        QCOMPARE(brackets->inset(), 12.0);
        QCOMPARE(brackets->geometry(), stage->rect());
        // On top, yet the pointer passes through to what lies below.
        QCOMPARE(stage->children().last(), brackets);
        // childAt skips widgets that are transparent to the mouse. The brackets cover this point
        // and lie on top, so they would be the answer if they took the pointer.
        QVERIFY(stage->childAt(QPoint(20, 25)) != brackets);
    }

    // A web of -1 means that the size depends on the legend's height and is worked out in the
    // test. Missing, zero and NaN heights must be treated alike.
    void availableHeightFallsBack_data() {
        QTest::addColumn<std::optional<double>>("given");
        QTest::addColumn<bool>("scrolled");
        QTest::addColumn<double>("resolved");
        QTest::addColumn<int>("web");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // A usable height wins even inside a scroll area, whose viewport would have given 480.
        QTest::newRow("the panel's height") << std::optional<double>(700) << true << 700.0 << -1;
        // Viewport 800: 480, less 40 and the legend; never below 440 for lack of height.
        QTest::newRow("no height: the viewport's") << std::optional<double>() << true << 480.0 << 440;
        QTest::newRow("zero: the viewport's") << std::optional<double>(0) << true << 480.0 << 440;
        QTest::newRow("NaN: the viewport's") << std::optional<double>(nan) << true << 480.0 << 440;
        // No scroll area: the window's 1000 less 320.
        QTest::newRow("no viewport: the window's") << std::optional<double>() << false << 680.0 << -1;
    }
    void availableHeightFallsBack() {
        QFETCH(std::optional<double>, given);
        QFETCH(bool, scrolled);
        QFETCH(double, resolved);
        QFETCH(int, web);
        QWidget host;
        host.resize(kHostRiStage);
        Counts c;
        RiWebStage* stage = nullptr;
        if (scrolled) {
            auto* area = new QScrollArea(&host);
            // A frame would take pixels from the viewport; without one its height is the full 800
            // that the rows count on.
            area->setFrameShape(QFrame::NoFrame);
            area->setGeometry(0, 0, 1600, 800);
            area->setWidgetResizable(true);
            stage = new RiWebStage(config(c, given));
            area->setWidget(stage);
        } else {
            stage = new RiWebStage(config(c, given), &host);
        }
        host.show();
        settleRiStage();
        QCOMPARE(stage->resolvedAvailableHeight(), resolved);
        // In the scrolled case the area resizes its widget itself, so only the free-standing stage
        // is placed by hand.
        if (!scrolled) place(stage, 1460);
        // At 1460 the width leaves the web free; the height decides.
        const double legend = RiWebLegend::heightFor(stage, 680);
        // The resolved height less 40 and the legend, held between 440 and 680. A resolved 480
        // leaves at most 440, so those rows can state 440 outright.
        const int expected = web >= 0 ? web : qRound(std::clamp(resolved - 40 - legend, 440.0, 680.0));
        // The layout is asked for 1460 directly, so the result does not depend on the width the
        // stage really has, which differs between the two setups.
        QCOMPARE(qRound(stage->layoutFor(1460).webSize), expected);
    }
};

VEXARIN_TEST(RiStageTest)
#include "tst_ri_stage.moc"
