/*
 * Checks what an item tile shows and how its hover tip behaves. A tile looks for a picture by id,
 * then by name, and falls back to initials when there is none to show. The lookup table is static
 * state in KeyItemHelper, so tests that need it load a small fixture and cleanup empties it again.
 * The tip tests show a real window and wait for it to be exposed before they compare positions.
 */
#include "test_registry.h"

#include "core/utils/icon_helpers.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/pga/pga_item_tile.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTest>

namespace {
// Resetting first drops any table loaded earlier. waitFor spins the event loop until the coroutine
// ends, so the load has finished when this returns.
void loadSmallTable() {
    KeyItemHelper::resetForTest();
    QCoro::waitFor(KeyItemHelper::initialize(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/key_items_small.json")));
}
}  // namespace

class PgaItemTileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function and every data row, also after a failed check, so no table
    // leaks into the next test.
    void cleanup() { KeyItemHelper::resetForTest(); }

    void tableNotLoadedShowsInitials() {
        KeyItemHelper::resetForTest();
        PgaV3ItemTile bkb(QStringLiteral("Black King Bar"), 900, 116, 1);
        QVERIFY(!bkb.showsImage());
        QCOMPARE(bkb.initials(), QStringLiteral("BK"));
        QCOMPARE(PgaV3ItemTile(QStringLiteral("Blink"), 0, 1, 1).initials(), QStringLiteral("B"));
    }

    void pictureByIdThenByName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("icon");
        // The id wins: the name in this row matches nothing.
        QTest::newRow("by id") << "whatever" << qint64(1) << "assets/lookups/items/blink.svg";
        QTest::newRow("id without icon_url falls back to the name") << "Black King Bar" << qint64(116)
                                                                    << "assets/lookups/items/black_king_bar.svg";
        QTest::newRow("name ignores case") << "blink dagger" << qint64(0) << "assets/lookups/items/blink.svg";
        QTest::newRow("nothing") << "Tango" << qint64(44) << "";
    }
    void pictureByIdThenByName() {
        loadSmallTable();
        QFETCH(QString, name);
        QFETCH(qint64, id);
        QFETCH(QString, icon);
        PgaV3ItemTile tile(name, 60, id, 1);
        QCOMPARE(tile.icon(), icon);
        QCOMPARE(tile.showsImage(), !icon.isEmpty());
    }

    void missingPictureShowsInitials() {
        loadSmallTable();
        // The table knows an icon path for this item, but the picture cannot be shown. A non-empty
        // icon() therefore does not imply showsImage().
        PgaV3ItemTile tile(QStringLiteral("Lost Picture"), 60, 300, 1);
        QVERIFY(!tile.icon().isEmpty());
        QVERIFY(!tile.showsImage());
        QCOMPARE(tile.initials(), QStringLiteral("LP"));
    }

    void countBadge() {
        QCOMPARE(PgaV3ItemTile(QStringLiteral("Tango"), 0, 0, 1).badgeText(), QString());
        QCOMPARE(PgaV3ItemTile(QStringLiteral("Tango"), 0, 0, 3).badgeText(), QStringLiteral("\u00D73"));
    }

    void tipUnderAScrollAreasTopIsPushedDown() {
        QWidget window;
        window.resize(600, 400);
        // The frameless viewport starts exactly at y 150 of the window, and the tile sits at the
        // very top of the scrolled content, which leaves no visible room above it.
        auto* scroll = new QScrollArea(&window);
        scroll->setGeometry(100, 150, 300, 200);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* inner = new QWidget;
        inner->setFixedSize(280, 600);
        auto* tile = new PgaV3ItemTile(QStringLiteral("Aghanim's Scepter"), 1710, 0, 1, inner);
        tile->move(20, 0);
        scroll->setWidget(inner);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The area is measured from the given point, here the top of the tile's drawn rect. The
        // viewport's top meets the widget's y 0, so it lies tileRect().top() above that point,
        // hence the negative value.
        const auto area = visibleArea(tile, QPointF(0, tile->tileRect().top()));
        QVERIFY(area);
        QCOMPARE(area->top(), -tile->tileRect().top());
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(tile, &enter);
        QTRY_VERIFY(tile->tip());
        // 4 px below the viewport's top, over the tile, instead of above it.
        const QPoint tipInWindow = tile->tip()->mapTo(&window, QPoint(0, 0));
        QCOMPARE(tipInWindow.y(), 150 + 4);
        // The tip covers the tile here. If it took the pointer, the tile would get a Leave and the
        // tip would close under a resting mouse.
        QVERIFY(tile->tip()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(tile, &leave);
        QTRY_VERIFY(!tile->tip());
    }

    void tipNearTheRightEdgeStaysInside() {
        QWidget window;
        window.resize(500, 300);
        auto* tile = new PgaV3ItemTile(QStringLiteral("Refresher Orb with a longer name"), 2810, 0, 2, &window);
        // The tile starts at x 448, so a long tip centred over it would run past the window's
        // right edge.
        tile->move(500 - 52, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        tile->showTipNow();
        QVERIFY(tile->tip());
        const QRect r(tile->tip()->mapTo(&window, QPoint(0, 0)), tile->tip()->size());
        // QRect::right() is left + width - 1, so adding 1 gives the true edge: 496, a margin of 4
        // px.
        QCOMPARE(r.right() + 1, 500 - 4);
        QVERIFY(r.bottom() < 200 + tile->tileRect().top());
    }

    void quickPassOverTilesShowsOnlyTheLastTip() {
        QWidget window;
        window.resize(400, 200);
        auto* row = new QHBoxLayout(&window);
        PgaV3ItemTile* tiles[3];
        for (auto*& t : tiles) row->addWidget(t = new PgaV3ItemTile(QStringLiteral("Item"), 0, 0, 1));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QEvent enter(QEvent::Enter), leave(QEvent::Leave);
        // Enter and Leave follow each other without the event loop running in between, so a tip
        // waiting to open must be cancelled by the Leave.
        for (PgaV3ItemTile* t : {tiles[0], tiles[1]}) {
            QCoreApplication::sendEvent(t, &enter);
            QCoreApplication::sendEvent(t, &leave);
        }
        QCoreApplication::sendEvent(tiles[2], &enter);
        QTRY_VERIFY(tiles[2]->tip());
        QVERIFY(!tiles[0]->tip() && !tiles[1]->tip());
        // The window's overlay host holds the popups of all three tiles, so one entry proves that
        // no earlier tip was left behind.
        QCOMPARE(OverlayHost::of(&window)->popups().size(), 1);
    }

    void visibleAreaBeforeLayoutIsNone() {
        PgaV3ItemTile tile(QStringLiteral("x"), 0, 0, 1);
        // An empty widget has no visible area, so callers must check the result before using it.
        tile.resize(0, 0);
        QVERIFY(!visibleArea(&tile));
    }
};

VEXARIN_TEST(PgaItemTileTest)
#include "tst_pga_item_tile.moc"
