// Tab goes in the window's reading order whatever order the widgets were made in, brings the control
// it reaches into view with room for its ring, and the ring stays whole where a view that does not
// scroll ends.
#include "test_registry.h"

#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/focus_ring.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {
QWidget* control(const QString& name, QWidget* parent = nullptr) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setFocusPolicy(Qt::StrongFocus);
    w->setFixedSize(80, 24);
    return w;
}

// One of the window shapes the rows below name, laid into window.
void build(const QString& shape, QWidget& window) {
    if (shape == QLatin1String("built late")) {
        // C is made last but laid between A and B, as a page's body is once its data comes.
        auto* col = new QVBoxLayout(&window);
        col->addWidget(control("A"));
        col->addWidget(control("B"));
        col->insertWidget(1, control("C"));
    } else if (shape == QLatin1String("grid filled by columns")) {
        auto* grid = new QGridLayout(&window);
        grid->addWidget(control("A"), 0, 0);
        grid->addWidget(control("C"), 1, 0);
        grid->addWidget(control("B"), 0, 1);
        grid->addWidget(control("D"), 1, 1);
    } else if (shape == QLatin1String("row laid right to left")) {
        auto* row = new QHBoxLayout(&window);
        row->setDirection(QBoxLayout::RightToLeft);
        row->addWidget(control("C"));
        row->addWidget(control("B"));
        row->addWidget(control("A"));
    } else if (shape == QLatin1String("control floating over the page")) {
        // F is placed by hand between A and B, as a back arrow over a page.
        auto* col = new QVBoxLayout(&window);
        col->setSpacing(60);
        col->addWidget(control("A"));
        col->addWidget(control("B"));
        QWidget* f = control("F", &window);
        f->move(200, 60);
    } else if (shape == QLatin1String("scroll area with controls")) {
        auto* col = new QVBoxLayout(&window);
        col->addWidget(control("A"));
        auto* area = new QScrollArea;
        area->setObjectName("view");
        area->setFocusPolicy(Qt::StrongFocus);
        auto* inner = new QWidget;
        auto* l = new QVBoxLayout(inner);
        l->addWidget(control("B"));
        l->addWidget(control("C"));
        area->setWidget(inner);
        col->addWidget(area);
    } else if (shape == QLatin1String("scroll area with text only")) {
        auto* col = new QVBoxLayout(&window);
        col->addWidget(control("A"));
        auto* area = new QScrollArea;
        area->setObjectName("view");
        area->setFocusPolicy(Qt::StrongFocus);
        area->setWidget(new QLabel("Only words to scroll through"));
        col->addWidget(area);
        col->addWidget(control("B"));
    }
}
}  // namespace

class FocusOrderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tabFollowsTheReadingOrder_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("built late") << "built late" << QStringList{"A", "C", "B"};
        QTest::newRow("grid filled by columns") << "grid filled by columns" << QStringList{"A", "B", "C", "D"};
        QTest::newRow("row laid right to left") << "row laid right to left" << QStringList{"A", "B", "C"};
        QTest::newRow("control floating over the page") << "control floating over the page" << QStringList{"A", "F", "B"};
        QTest::newRow("scroll area with controls") << "scroll area with controls" << QStringList{"A", "B", "C"};
        QTest::newRow("scroll area with text only") << "scroll area with text only" << QStringList{"A", "view", "B"};
    }
    void tabFollowsTheReadingOrder() {
        QFETCH(QString, shape);
        QFETCH(QStringList, order);
        QWidget window;
        window.resize(400, 300);
        build(shape, window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* first = window.findChild<QWidget*>(order.first());
        QVERIFY(first);
        first->setFocus(Qt::TabFocusReason);
        QStringList went{QApplication::focusWidget()->objectName()};
        for (qsizetype i = 1; i < order.size() + 1; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            went << QApplication::focusWidget()->objectName();
        }
        // Round the window and back to the start.
        QCOMPARE(went, order + QStringList{order.first()});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), order.last());
    }

    // A control Tab reaches at the very bottom of a view, whole but touching its edge, is brought
    // up far enough for the ring drawn round it to show.
    void tabLeavesRoomForTheRing() {
        QWidget window;
        window.resize(300, 200);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        QWidget* top = control("top");
        col->addWidget(top);
        auto* area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setFocusPolicy(Qt::NoFocus);
        auto* inner = new QWidget;
        auto* l = new QVBoxLayout(inner);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        col->addWidget(area);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A spacer as tall as the view less the control: the control ends on the view's edge.
        const int view = area->viewport()->height();
        auto* spacer = new QWidget;
        spacer->setFixedHeight(view - 24);
        l->addWidget(spacer);
        QWidget* edge = control("edge");
        l->addWidget(edge);
        auto* below = new QWidget;
        below->setFixedHeight(400);
        l->addWidget(below);
        area->setWidget(inner);
        QCoreApplication::processEvents();
        QCOMPARE(edge->mapTo(area->viewport(), QPoint(0, edge->height())).y(), view);
        top->setFocus(Qt::TabFocusReason);
        QTest::keyClick(top, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), edge);
        const int bottom = edge->mapTo(area->viewport(), QPoint(0, edge->height())).y();
        QVERIFY2(bottom + qCeil(focus_ring::reach(1.0)) < view, qPrintable(QString("the control still ends at %1 of %2").arg(bottom).arg(view)));
    }

    // The first control of a list that lets its page scroll (the list itself never does) keeps the
    // top of its ring: only a view that scrolls cuts the ring where it cuts the control.
    void theRingIsWholeAtTheEdgeOfAViewThatDoesNotScroll() {
        QWidget window;
        window.resize(400, 300);
        auto* col = new QVBoxLayout(&window);
        col->addSpacing(40);
        auto* list = new QScrollArea;
        list->setFocusPolicy(Qt::NoFocus);
        list->setFrameShape(QFrame::NoFrame);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setWidgetResizable(true);
        auto* rows = new QWidget;
        auto* l = new QVBoxLayout(rows);
        l->setContentsMargins(0, 0, 0, 0);
        QWidget* first = control("first");
        first->setFixedSize(200, 40);
        l->addWidget(first);
        l->addWidget(control("second"));
        list->setWidget(rows);
        list->setFixedHeight(rows->sizeHint().height());
        col->addWidget(list);
        col->addStretch(1);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(list->verticalScrollBar()->maximum(), 0);
        focus_ring::noteKeyboardNavigation();
        first->setFocus(Qt::TabFocusReason);
        QWidget* layer = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            layer = window.findChild<QWidget*>(QStringLiteral("focus-ring-layer"));
            return layer && layer->isVisible();
        }));
        const QRect ring(layer->mapTo(&window, QPoint(0, 0)), layer->size());
        const QRect box(first->mapTo(&window, QPoint(0, 0)), first->size());
        const int reach = int(focus_ring::reach(1.0));
        QVERIFY2(ring.top() <= box.top() - reach && ring.left() <= box.left() - reach,
                 qPrintable(QString("the ring is cut to %1,%2 round a control at %3,%4").arg(ring.left()).arg(ring.top()).arg(box.left()).arg(box.top())));
    }
};

VEXARIN_TEST(FocusOrderTest)
#include "tst_focus_order.moc"
