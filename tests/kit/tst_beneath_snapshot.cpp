#include "test_registry.h"

#include "core/utils/clock.h"
#include "presentation/widgets/common/beneath_snapshot.h"

#include <QPainter>
#include <QTest>

namespace {
// A widget that paints one colour all over, and counts its paints.
class Fill : public QWidget {
public:
    Fill(QColor colour, QWidget* parent) : QWidget(parent), m_colour(colour) {}
    void setColour(QColor colour) {
        m_colour = colour;
        update();
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), m_colour);
    }

private:
    QColor m_colour;
};
}  // namespace

// The pictures around an animated widget are kept from frame to frame, and taken again as soon as
// the widget, one of its ancestors or a layer stacked over it moves, whatever else happened.
class BeneathSnapshotTest : public QObject {
    Q_OBJECT
private slots:
    void aMoveAroundTheOwnerIsSeenAtTheNextFrame_data() {
        QTest::addColumn<QString>("moved");
        QTest::newRow("the owner") << QStringLiteral("owner");
        QTest::newRow("an ancestor") << QStringLiteral("ancestor");
        QTest::newRow("a layer over it") << QStringLiteral("layer");
    }
    void aMoveAroundTheOwnerIsSeenAtTheNextFrame() {
        QFETCH(QString, moved);
        ManualClock clock;
        QWidget window;
        window.resize(300, 300);
        auto* ancestor = new Fill(Qt::darkBlue, &window);
        ancestor->setGeometry(0, 0, 300, 300);
        auto* owner = new QWidget(ancestor);
        owner->setGeometry(50, 50, 100, 100);
        auto* layer = new Fill(Qt::red, ancestor);
        layer->setAttribute(Qt::WA_TransparentForMouseEvents);
        layer->setGeometry(60, 60, 20, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        BeneathSnapshot snapshot(owner);
        const QRect area(0, 0, 100, 100);
        QVERIFY(snapshot.take(area));
        QCOMPARE(snapshot.takeCount(), 1);
        // The layer over the owner is in the picture over it, where it stands.
        QCOMPARE(snapshot.over().pixelColor(15, 15), QColor(Qt::red));
        for (int frame = 0; frame < 5; ++frame) {
            clock.advance(16);
            QVERIFY(snapshot.take(area));
        }
        QCOMPARE(snapshot.takeCount(), 1);

        if (moved == QLatin1String("owner")) owner->move(40, 40);
        else if (moved == QLatin1String("ancestor")) ancestor->move(5, 5);
        else layer->move(100, 100);
        QVERIFY(snapshot.take(area));
        QCOMPARE(snapshot.takeCount(), 2);
        if (moved == QLatin1String("layer")) {
            QCOMPARE(snapshot.over().pixelColor(15, 15), QColor(Qt::transparent));
            QCOMPARE(snapshot.over().pixelColor(55, 55), QColor(Qt::red));
        }
        // And then kept again.
        clock.advance(16);
        QVERIFY(snapshot.take(area));
        QCOMPARE(snapshot.takeCount(), 2);
    }

    // A layer beside the owner painted anew: the part of the picture beneath it is painted again
    // from the layer alone, over what the ancestors painted there when the pictures were taken,
    // and comes out as pictures taken anew would; a refresh that names no widget paints the
    // ancestors again.
    void aSiblingPaintedAnewLeavesTheAncestorsAlone_data() {
        QTest::addColumn<bool>("siblingsOnly");
        QTest::newRow("the owner's siblings") << true;
        QTest::newRow("anything") << false;
    }
    void aSiblingPaintedAnewLeavesTheAncestorsAlone() {
        QFETCH(bool, siblingsOnly);
        ManualClock clock;
        QWidget window;
        window.resize(300, 300);
        auto* ancestor = new Fill(Qt::darkBlue, &window);
        ancestor->setGeometry(0, 0, 300, 300);
        auto* host = new Fill(Qt::darkGreen, ancestor);
        host->setGeometry(20, 20, 260, 260);
        // Under the owner, half over its part: its pixels there are the beneath picture's.
        auto* below = new Fill(Qt::red, host);
        below->setAttribute(Qt::WA_TransparentForMouseEvents);
        below->setGeometry(30, 30, 60, 60);
        auto* owner = new QWidget(host);
        owner->setGeometry(60, 60, 100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        BeneathSnapshot snapshot(owner);
        const QRect area(0, 0, 100, 100);
        QVERIFY(snapshot.take(area));
        QCOMPARE(snapshot.beneath().pixelColor(10, 10), QColor(Qt::red));
        QCOMPARE(snapshot.beneath().pixelColor(50, 50), QColor(Qt::darkGreen));

        below->setColour(Qt::yellow);
        const int ancestorPaints = ancestor->paints, hostPaints = host->paints, belowPaints = below->paints;
        // The layer's part under the owner, in owner coordinates, and a little of the host beside it.
        const QRegion part(QRect(0, 0, 40, 40));
        QVERIFY(siblingsOnly ? snapshot.refreshSiblings(part, QRegion()) : snapshot.refresh(part, QRegion()));
        QCOMPARE(snapshot.refreshCount(), 1);
        QCOMPARE(snapshot.takeCount(), 1);
        QVERIFY(below->paints > belowPaints);
        QCOMPARE(ancestor->paints == ancestorPaints && host->paints == hostPaints, siblingsOnly);
        QCOMPARE(snapshot.beneath().pixelColor(10, 10), QColor(Qt::yellow));
        QCOMPARE(snapshot.beneath().pixelColor(35, 35), QColor(Qt::darkGreen));
        QCOMPARE(snapshot.beneath().pixelColor(50, 50), QColor(Qt::darkGreen));
        const QImage refreshed = snapshot.beneath().copy();

        // Taken anew, with the layer's mask let go first so it paints as Qt shows it.
        snapshot.invalidate();
        clock.advance(16);
        QVERIFY(snapshot.take(area));
        QCOMPARE(snapshot.beneath(), refreshed);

        // Painted again once more, the layer beside the owner and the ancestors as they were.
        below->setColour(Qt::cyan);
        QVERIFY(siblingsOnly ? snapshot.refreshSiblings(part, QRegion()) : snapshot.refresh(part, QRegion()));
        QCOMPARE(snapshot.beneath().pixelColor(10, 10), QColor(Qt::cyan));
        QCOMPARE(snapshot.beneath().pixelColor(35, 35), QColor(Qt::darkGreen));
    }
};

VEXARIN_TEST(BeneathSnapshotTest)
#include "tst_beneath_snapshot.moc"
