#include "test_registry.h"

#include "core/utils/clock.h"
#include "presentation/widgets/common/beneath_snapshot.h"

#include <QPainter>
#include <QTest>

namespace {
// A widget that paints one colour all over.
class Fill : public QWidget {
public:
    Fill(QColor colour, QWidget* parent) : QWidget(parent), m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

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
};

VEXARIN_TEST(BeneathSnapshotTest)
#include "tst_beneath_snapshot.moc"
