#include "test_registry.h"

#include "core/utils/clock.h"
#include "presentation/screens/match_history/game_analysis_screen.h"
#include "presentation/widgets/common/glow_cache.h"

#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <cmath>

namespace {
// A body of a few rows, drawn with hard edges so a blur shows plainly.
class StripedBody : public QWidget {
public:
    explicit StripedBody(QWidget* parent = nullptr) : QWidget(parent) {}
    int barWidth = 120;  // stands for a row's text: drawn without any font
    QColor stripe = QColor(0x3A, 0x7B, 0xD5);

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x0A, 0x11, 0x1B));
        for (int y = 0; y < height(); y += 24) p.fillRect(QRect(0, y, width(), 8), stripe);
        p.fillRect(QRect(16, 40, barWidth, 12), Qt::white);
    }
};

// A child of the body that paints one colour: it changes without the rest of the body.
class Tile : public QWidget {
public:
    explicit Tile(QWidget* parent) : QWidget(parent) {}
    QColor colour = QColor(0x20, 0x30, 0x40);

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
};

// The page around the body, as the locked page holds it; the page is what gets rendered.
struct PageLockedBlurCache {
    QWidget host;
    StripedBody* body;
    LockedBlurEffect* blur;
    explicit PageLockedBlurCache(QSize size) : body(new StripedBody(&host)), blur(new LockedBlurEffect(body)) {
        host.resize(size + QSize(40, 40));
        body->setGeometry(QRect(QPoint(20, 20), size));
        body->setGraphicsEffect(blur);
        host.show();
    }
    void resize(QSize size) {
        host.resize(size + QSize(40, 40));
        body->resize(size);
    }
};

// A body far taller than the window, seen through a viewport at a scroll offset, as the page's
// scroll area holds it.
struct TallPage {
    QWidget viewport;
    StripedBody* body;
    LockedBlurEffect* blur;
    TallPage(QSize view, int bodyHeight) : body(new StripedBody(&viewport)), blur(new LockedBlurEffect(body)) {
        viewport.resize(view);
        body->setGeometry(QRect(0, 0, view.width(), bodyHeight));
        body->setGraphicsEffect(blur);
        viewport.show();
    }
    void scrollTo(int y) { body->move(0, -y); }
};

QImage renderOf(QWidget& w, double dpr = 1.0) {
    QImage image((QSizeF(w.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::black);
    w.render(&image);
    return image;
}
// What the viewport shows of the same body without the effect, blurred whole, at that scroll.
QImage wholeBlurView(const TallPage& page, int scroll, double dpr) {
    const QSize view = page.viewport.size();
    const int height = page.body->height();
    StripedBody plain;
    plain.resize(view.width(), height);
    plain.stripe = page.body->stripe;
    plain.barWidth = page.body->barWidth;
    QImage all(QSize(view.width(), height) * dpr, QImage::Format_ARGB32_Premultiplied);
    all.setDevicePixelRatio(dpr);
    all.fill(Qt::transparent);
    plain.render(&all, QPoint(), QRegion(), QWidget::DrawChildren);
    GlowCache::blurColour(all, LockedBlurEffect::kSigma * dpr);
    QImage expected(view * dpr, QImage::Format_ARGB32_Premultiplied);
    expected.setDevicePixelRatio(dpr);
    expected.fill(Qt::black);
    QPainter painter(&expected);
    painter.drawImage(QPointF(0, -scroll), all);
    painter.end();
    return expected;
}
}  // namespace

// The locked page's blur is made once per picture of the body: a repaint of an unchanged body
// reuses it, and a body that draws something else is blurred anew.
class LockedBlurCacheTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void anUnchangedBodyIsBlurredOnce_data() {
        QTest::addColumn<double>("dpr");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
    }
    void anUnchangedBodyIsBlurredOnce() {
        QFETCH(double, dpr);
        ManualClock clock;
        PageLockedBlurCache page(QSize(480, 300));
        LockedBlurEffect* blur = page.blur;

        const QImage first = renderOf(page.host, dpr);
        const int afterFirst = blur->blurCount();
        QVERIFY(afterFirst >= 1);
        const QImage second = renderOf(page.host, dpr);
        QCOMPARE(blur->blurCount(), afterFirst);
        QCOMPARE(second, first);

        // The body draws something new, a while after the last blur: a row, then its colours. (The
        // time moves on without a turn of the event loop, which would paint the shown page at 1x.)
        clock.jump(LockedBlurEffect::kSettleMs);
        page.body->barWidth = 121;
        page.body->update();
        const QImage third = renderOf(page.host, dpr);
        QCOMPARE(blur->blurCount(), afterFirst + 1);
        QVERIFY(third != first);
        clock.jump(LockedBlurEffect::kSettleMs);
        page.body->stripe = QColor(0xD5, 0x7B, 0x3A);
        page.body->update();
        const QImage fourth = renderOf(page.host, dpr);
        QCOMPARE(blur->blurCount(), afterFirst + 2);

        // A fresh effect over the same body gives the same picture as the kept one.
        PageLockedBlurCache twin(QSize(480, 300));
        twin.body->barWidth = page.body->barWidth;
        twin.body->stripe = page.body->stripe;
        QCOMPARE(renderOf(twin.host, dpr), fourth);
        QCOMPARE(renderOf(page.host, dpr), fourth);
        QCOMPARE(blur->blurCount(), afterFirst + 2);
    }

    // Changes that come one after another keep the last blur until they have stopped a moment;
    // then the picture is the one a fresh blur of the body gives.
    void changesInQuickSuccessionAreBlurredOnceSettled() {
        ManualClock clock;
        PageLockedBlurCache page(QSize(480, 300));
        LockedBlurEffect* blur = page.blur;
        const QImage first = renderOf(page.host);
        const int afterFirst = blur->blurCount();
        for (int row = 0; row < 5; ++row) {
            clock.advance(10);
            page.body->barWidth = 130 + 10 * row;
            page.body->update();
            QCOMPARE(renderOf(page.host), first);
        }
        QCOMPARE(blur->blurCount(), afterFirst);

        // The kept blur asks for the paint that blurs the newest pixels once the moment is over.
        clock.advance(LockedBlurEffect::kSettleMs);
        const QImage settled = renderOf(page.host);
        QCOMPARE(blur->blurCount(), afterFirst + 1);
        PageLockedBlurCache twin(QSize(480, 300));
        twin.body->barWidth = page.body->barWidth;
        QCOMPARE(renderOf(twin.host), settled);
        QVERIFY(settled != first);

        // A body that never stops changing: its first change after the still spell is blurred at
        // once, the ones after it once in a while, the longest wait kMaxStaleMs.
        const int beforeRun = blur->blurCount();
        for (qint64 t = 0; t <= LockedBlurEffect::kMaxStaleMs; t += 50) {
            clock.advance(50);
            page.body->barWidth = 200 + int(t / 50);
            page.body->update();
            renderOf(page.host);
        }
        QCOMPARE(blur->blurCount(), beforeRun + 2);
    }

    // Only the part of the body in view is drawn and blurred, with the blur's reach around it; the
    // picture in view is the one a blur of the whole body gives, at every scroll offset and scale,
    // and after a change inside the view.
    void onlyThePartInViewIsBlurred_data() {
        QTest::addColumn<double>("dpr");
        QTest::addColumn<int>("scroll");
        QTest::newRow("top, 1x") << 1.0 << 0;
        QTest::newRow("middle, 1x") << 1.0 << 1000;
        QTest::newRow("bottom, 1x") << 1.0 << 2400 - 300;
        QTest::newRow("middle, 2x") << 2.0 << 1010;
        QTest::newRow("middle, 1.25x") << 1.25 << 997;
    }
    void onlyThePartInViewIsBlurred() {
        QFETCH(double, dpr);
        QFETCH(int, scroll);
        ManualClock clock;
        const QSize view(480, 300);
        TallPage page(view, 2400);
        page.scrollTo(scroll);
        const QImage seen = renderOf(page.viewport, dpr);
        const int reach = GlowCache::colourBlurReach(LockedBlurEffect::kSigma * dpr);
        const QRect held = page.blur->heldArea();
        QVERIFY2(held.height() <= int(std::ceil(view.height() * dpr)) + 2 * reach + 8, qPrintable(QString::number(held.height())));
        QVERIFY(held.top() <= std::max(0, int(scroll * dpr) - reach));

        QCOMPARE(seen, wholeBlurView(page, scroll, dpr));

        // A change in view is blurred again in its own rows; the view still equals a whole blur.
        clock.jump(LockedBlurEffect::kSettleMs);
        const int blurs = page.blur->blurCount();
        page.body->stripe = QColor(0xD5, 0x7B, 0x3A);
        page.body->barWidth = 300;
        page.body->update();
        const QImage changed = renderOf(page.viewport, dpr);
        QCOMPARE(page.blur->blurCount(), blurs + 1);
        QCOMPARE(page.blur->heldArea(), held);
        QCOMPARE(changed, wholeBlurView(page, scroll, dpr));
    }

    // A scroll keeps the blur of the rows still in view and blurs the rows coming in; a jump far
    // along the body blurs the new view whole.
    void aScrollBlursTheRowsComingIntoView_data() {
        QTest::addColumn<double>("dpr");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
        QTest::newRow("1.25x") << 1.25;
    }
    void aScrollBlursTheRowsComingIntoView() {
        QFETCH(double, dpr);
        ManualClock clock;
        TallPage page(QSize(480, 300), 2400);
        int scroll = 1000;
        page.scrollTo(scroll);
        renderOf(page.viewport, dpr);
        for (const int step : {60, 60, -152, 4, 280, -1000, 1500}) {
            const int blurs = page.blur->blurCount();
            const QRect before = page.blur->heldArea();
            scroll += step;
            page.scrollTo(scroll);
            const QImage seen = renderOf(page.viewport, dpr);
            QCOMPARE(page.blur->blurCount(), blurs + 1);
            // The area moves with the view; it does not grow (cuts on whole device pixels may move it a step).
            QVERIFY(std::abs(page.blur->heldArea().height() - before.height()) <= 8);
            QCOMPARE(seen, wholeBlurView(page, scroll, dpr));
        }

        // A scroll that paints only the strip coming into view (the window moved the rest) moves the
        // area along: the whole view painted next needs no blur.
        const QRect before = page.blur->heldArea();
        scroll += 20;
        page.scrollTo(scroll);
        QImage strip(QSize(480, 300) * dpr, QImage::Format_ARGB32_Premultiplied);
        strip.setDevicePixelRatio(dpr);
        page.viewport.render(&strip, QPoint(0, 280), QRegion(0, 280, 480, 20));
        QVERIFY(std::abs(page.blur->heldArea().height() - before.height()) <= 8);
        QVERIFY(page.blur->heldArea().bottom() > before.bottom());
        const int blurs = page.blur->blurCount();
        QCOMPARE(renderOf(page.viewport, dpr), wholeBlurView(page, scroll, dpr));
        QCOMPARE(page.blur->blurCount(), blurs);
    }

    // A window made taller shows more of the body: the kept rows stay, the new ones are blurred.
    void aTallerViewKeepsTheRowsItHas() {
        ManualClock clock;
        TallPage page(QSize(480, 300), 2400);
        page.scrollTo(1000);
        renderOf(page.viewport);
        const QRect before = page.blur->heldArea();
        const int blurs = page.blur->blurCount();
        page.viewport.resize(480, 360);
        page.scrollTo(1020);
        QCOMPARE(renderOf(page.viewport), wholeBlurView(page, 1020, 1.0));
        QCOMPARE(page.blur->blurCount(), blurs + 1);
        QCOMPARE(page.blur->heldArea().height(), before.height() + 60);
    }

    // A child that changes repaints only its own rect, but its blur reaches past it: the window
    // shows the change with its blur around it, as a fresh blur of the body has it.
    void aChildsChangeIsShownWithItsBlurAround() {
        ManualClock clock;
        PageLockedBlurCache page(QSize(480, 300));
        auto* tile = new Tile(page.body);
        tile->setGeometry(200, 120, 40, 40);
        tile->show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.host));
        auto bodyOnScreen = [&] {
            const QImage window = page.host.screen()->grabWindow(page.host.winId()).toImage();
            return window.copy(page.body->geometry()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        auto bodyOfTwin = [&] {
            PageLockedBlurCache twin(QSize(480, 300));
            auto* twinTile = new Tile(twin.body);
            twinTile->setGeometry(tile->geometry());
            twinTile->colour = tile->colour;
            twinTile->show();
            return renderOf(twin.host).copy(twin.body->geometry());
        };
        QTRY_COMPARE(bodyOnScreen(), bodyOfTwin());

        clock.jump(LockedBlurEffect::kSettleMs);
        const int blurs = page.blur->blurCount();
        tile->colour = QColor(0xF0, 0xE0, 0x20);
        tile->update();
        QTRY_VERIFY(page.blur->blurCount() > blurs);
        QTRY_COMPARE(bodyOnScreen(), bodyOfTwin());
    }

    void aNewSizeOrScaleIsBlurredAnew() {
        PageLockedBlurCache page(QSize(480, 300));
        LockedBlurEffect* blur = page.blur;
        renderOf(page.host);
        const int before = blur->blurCount();
        renderOf(page.host);
        QCOMPARE(blur->blurCount(), before);
        page.resize(QSize(520, 300));
        const QImage wider = renderOf(page.host);
        QCOMPARE(blur->blurCount(), before + 1);
        QCOMPARE(wider.width(), 560);
        renderOf(page.host, 2.0);
        QCOMPARE(blur->blurCount(), before + 2);
        renderOf(page.host, 2.0);
        QCOMPARE(blur->blurCount(), before + 2);
    }
};
VEXARIN_TEST(LockedBlurCacheTest)

#include "tst_locked_blur_cache.moc"
