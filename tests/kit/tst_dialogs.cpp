#include "test_registry.h"

#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/rebuilt_in_place.h"

#include <QApplication>
#include <QScrollArea>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QTest>

class DialogsTest : public QObject {
    Q_OBJECT
private:
    QWidget* m_window = nullptr;

    static CustomDialog* dialog(QList<QWidget*> actions = {}) {
        CustomDialogConfig c;
        c.title = QStringLiteral("Reset performance data?");
        c.message = QStringLiteral("This cannot be undone.");
        c.actions = std::move(actions);
        return new CustomDialog(c);
    }
    static void clickBarrier(OverlayRoute* r) { QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(3, 3)); }

private slots:
    void init() {
        m_window = new QWidget;
        m_window->resize(1000, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanup() {
        delete m_window;
        m_window = nullptr;
    }

    void dismissRules_data() {
        QTest::addColumn<bool>("nonDismissible");
        QTest::addColumn<int>("how");  // 0 barrier click, 1 Escape, 2 close button
        QTest::addColumn<bool>("closes");
        QTest::newRow("custom, barrier") << false << 0 << true;
        QTest::newRow("custom, escape") << false << 1 << true;
        QTest::newRow("custom, close button") << false << 2 << true;
        QTest::newRow("non-dismissible, barrier") << true << 0 << false;
        QTest::newRow("non-dismissible, escape") << true << 1 << false;
    }
    void dismissRules() {
        QFETCH(bool, nonDismissible);
        QFETCH(int, how);
        QFETCH(bool, closes);
        OverlayRoute* route = nullptr;
        DsDialogFrame* frame = nullptr;
        if (nonDismissible) {
            auto* d = new NonDismissibleDialog(NonDismissibleDialogConfig{nullptr, QStringLiteral("Dota 2 not found"), QStringLiteral("m"), nullptr, {}});
            QVERIFY(!d->closeButton());
            frame = d;
            route = NonDismissibleDialog::show(m_window, d);
            QCOMPARE(route->options().barrierColor.rgba(), 0xCC000000u);
        } else {
            auto* d = dialog();
            frame = d;
            route = CustomDialog::show(m_window, d);
        }
        QSignalSpy finished(route, &OverlayRoute::finished);
        QApplication::processEvents();
        QVERIFY(frame->isVisible());
        if (how == 0) clickBarrier(route);
        if (how == 1) QTest::keyClick(route, Qt::Key_Escape);
        if (how == 2) {
            QVERIFY(frame->closeButton());
            QCOMPARE(frame->closeButton()->toolTip(), QStringLiteral("Close"));
            QTest::mouseClick(frame->closeButton(), Qt::LeftButton);
        }
        QCOMPARE(finished.count(), closes ? 1 : 0);
        if (closes) QVERIFY(!finished.at(0).at(0).value<QVariant>().isValid());
        QCOMPARE(OverlayHost::of(m_window)->routeCount(), closes ? 0 : 1);
    }

    // Focus goes back to the control that opened the dialog; when that control is gone by the time
    // the dialog closes, or the page's scroll view itself had the focus, to the first control of
    // the page it was on: never to the scroll view, which shows only a line across the window.
    void focusGoesBackToTheOpenerOrThePage_data() {
        QTest::addColumn<QString>("from");     // what has the focus as the dialog opens
        QTest::addColumn<bool>("gone");        // it is deleted while the dialog is open
        QTest::addColumn<QString>("landsOn");
        QTest::newRow("opener there") << "second" << false << "second";
        QTest::newRow("opener gone") << "second" << true << "first";
        QTest::newRow("the page's scroll view") << "page-scroll" << false << "first";
    }
    void focusGoesBackToTheOpenerOrThePage() {
        QFETCH(QString, from);
        QFETCH(bool, gone);
        QFETCH(QString, landsOn);
        auto* col = new QVBoxLayout(m_window);
        auto* outside = CustomButton::filled([] {}, QStringLiteral("Outside"));
        outside->setObjectName(QStringLiteral("outside"));
        col->addWidget(outside);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("page-scroll"));
        scroll->setFocusPolicy(Qt::ClickFocus);
        scroll->setWidgetResizable(true);
        auto* page = new QWidget;
        auto* pageCol = new QVBoxLayout(page);
        for (const char* name : {"first", "second"}) {
            auto* b = CustomButton::filled([] {}, QString::fromLatin1(name));
            b->setObjectName(QString::fromLatin1(name));
            pageCol->addWidget(b);
        }
        scroll->setWidget(page);
        col->addWidget(scroll);
        // Children laid out into a shown window show at the next turn of the loop.
        QApplication::processEvents();
        QVERIFY(scroll->isVisible());
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QWidget* opener = m_window->findChild<QWidget*>(from);
        QVERIFY(opener);
        // The scroll view takes the focus from a click on it, the buttons from Tab.
        if (opener == scroll) QTest::mouseClick(scroll->viewport(), Qt::LeftButton, {}, QPoint(2, scroll->viewport()->height() - 2));
        else opener->setFocus(Qt::TabFocusReason);
        QVERIFY2(QApplication::focusWidget() == opener, qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() + QLatin1Char(' ') + QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()) : QStringLiteral("nothing")));
        OverlayRoute* route = CustomDialog::show(m_window, dialog());
        QApplication::processEvents();
        QVERIFY(QApplication::focusWidget() != opener);
        if (gone) delete opener;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!route->isOpen());
        QWidget* f = QApplication::focusWidget();
        QCOMPARE(f ? f->objectName() : QStringLiteral("nothing"), landsOn);
    }

    // A click need not move the focus (the kit's buttons take it from Tab only), so where the focus
    // goes back to is taken from the click: the button clicked; the control nearest to a spot that
    // is no control; the focused control once a key or Tab came after the click. A control that is
    // out of view by the time the dialog closes is brought into view with the focus. The page's
    // first button has the focus from the start, far above the view.
    void focusGoesBackToWhatTheClickPressed_data() {
        QTest::addColumn<QString>("clicked");   // the object name of what the click lands on
        QTest::addColumn<bool>("thenTab");      // Tab moves the focus to "below" after the click
        QTest::addColumn<bool>("scrollAway");   // the page is scrolled back to its top while the dialog is open
        QTest::addColumn<QString>("landsOn");
        QTest::newRow("a button") << "low" << false << false << "low";
        QTest::newRow("a card that is no control") << "card" << false << false << "below";
        QTest::newRow("a click, then Tab") << "low" << true << false << "below";
        QTest::newRow("the page moved meanwhile") << "low" << false << true << "low";
    }
    void focusGoesBackToWhatTheClickPressed() {
        QFETCH(QString, clicked);
        QFETCH(bool, thenTab);
        QFETCH(bool, scrollAway);
        QFETCH(QString, landsOn);
        auto* col = new QVBoxLayout(m_window);
        auto* scroll = new QScrollArea;
        // Nothing around the page's controls takes the focus from a click.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setWidgetResizable(true);
        auto* page = new QWidget;
        auto* pageCol = new QVBoxLayout(page);
        auto button = [&](const char* name) {
            auto* b = CustomButton::filled([] {}, QString::fromLatin1(name));
            b->setObjectName(QString::fromLatin1(name));
            pageCol->addWidget(b);
            return b;
        };
        QWidget* top = button("top");
        auto* spacer = new QWidget;
        spacer->setFixedHeight(2000);
        pageCol->addWidget(spacer);
        button("low");
        auto* gap = new QWidget;
        gap->setFixedHeight(200);
        pageCol->addWidget(gap);
        auto* card = new QWidget;
        card->setObjectName(QStringLiteral("card"));
        card->setFixedHeight(60);
        pageCol->addWidget(card);
        button("below");
        scroll->setWidget(page);
        col->addWidget(scroll);
        QApplication::processEvents();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        top->setFocus(Qt::TabFocusReason);
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        QWidget* target = page->findChild<QWidget*>(clicked);
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        QCOMPARE(QApplication::focusWidget(), top);
        if (thenTab) page->findChild<QWidget*>(QStringLiteral("below"))->setFocus(Qt::TabFocusReason);
        const int at = bar->value();

        OverlayRoute* route = CustomDialog::show(m_window, dialog());
        QApplication::processEvents();
        if (scrollAway) bar->setValue(0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!route->isOpen());
        QApplication::processEvents();
        QWidget* f = QApplication::focusWidget();
        QCOMPARE(f ? f->objectName() : QStringLiteral("nothing"), landsOn);
        const QRect inView(f->mapTo(scroll->viewport(), QPoint(0, 0)), f->size());
        QVERIFY2(scroll->viewport()->rect().contains(inView), "the focus is out of view");
        if (!scrollAway) QCOMPARE(bar->value(), at);
    }

    // The dialog's confirmation sets its opener busy after focus went back to it: disabled in
    // place, or its group rebuilt with the opener disabled. The focus waits on the nearest control
    // of the opener's own group, the page does not scroll (the opener sits at the view's foot,
    // where Qt's hand-over down the chain would scroll to the next group), and once the opener,
    // or its twin, takes focus again the focus goes back to it.
    void aBusyOpenerLeavesTheFocusNearbyAndGetsItBack_data() {
        QTest::addColumn<bool>("rebuilt");
        QTest::newRow("disabled in place") << false;
        QTest::newRow("its group rebuilt") << true;
    }
    void aBusyOpenerLeavesTheFocusNearbyAndGetsItBack() {
        QFETCH(bool, rebuilt);
        auto* col = new QVBoxLayout(m_window);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* page = new QWidget;
        auto* pageCol = new QVBoxLayout(page);
        auto group = [](const QString& tag, bool busy) {
            auto* g = new QWidget;
            g->setObjectName(tag);
            auto* l = new QVBoxLayout(g);
            for (const char* name : {"check", "switch"}) {
                auto* b = CustomButton::filled([] {}, QString::fromLatin1(name));
                b->setObjectName(tag + QLatin1Char('-') + QString::fromLatin1(name));
                b->setMinimumHeight(40);
                l->addWidget(b);
            }
            if (busy) g->findChild<QWidget*>(tag + QStringLiteral("-switch"))->setEnabled(false);
            return g;
        };
        auto* spacer = new QWidget;
        spacer->setFixedHeight(900);
        pageCol->addWidget(spacer);
        QWidget* patches = group(QStringLiteral("patches"), false);
        pageCol->addWidget(patches);
        pageCol->addWidget(group(QStringLiteral("next"), false));
        auto* tail = new QWidget;
        tail->setFixedHeight(900);
        pageCol->addWidget(tail);
        scroll->setWidget(page);
        col->addWidget(scroll);
        QApplication::processEvents();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QWidget* opener = patches->findChild<QWidget*>(QStringLiteral("patches-switch"));
        // The opener's foot on the view's foot.
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->setValue(opener->mapTo(page, QPoint(0, opener->height())).y() - scroll->viewport()->height() + 2);
        // Reached by Tab: it is brought into view with its ring's margin, and that is where the
        // page stands from then on.
        opener->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const int value = bar->value();

        QPointer<OverlayRoute> route = CustomDialog::show(m_window, dialog());
        QApplication::processEvents();
        route->close(true);
        QCOMPARE(QApplication::focusWidget(), opener);

        QWidget* twin = opener;
        if (rebuilt) {
            QWidget* busy = group(QStringLiteral("patches"), true);
            rebuilt_in_place::swap(pageCol, patches, busy);
            patches = busy;
            twin = busy->findChild<QWidget*>(QStringLiteral("patches-switch"));
        } else {
            opener->setEnabled(false);
        }
        QWidget* f = QApplication::focusWidget();
        QCOMPARE(f ? f->objectName() : QStringLiteral("nothing"), QStringLiteral("patches-check"));
        QVERIFY(patches->isAncestorOf(f));
        QApplication::processEvents();
        QCOMPARE(bar->value(), value);

        if (rebuilt) {
            QWidget* idle = group(QStringLiteral("patches"), false);
            rebuilt_in_place::swap(pageCol, patches, idle);
            twin = idle->findChild<QWidget*>(QStringLiteral("patches-switch"));
        } else {
            opener->setEnabled(true);
        }
        QTRY_COMPARE(QApplication::focusWidget(), twin);
        QCOMPARE(bar->value(), value);
    }

    void nonDismissibleClosesThroughItsAction() {
        OverlayRoute* route = nullptr;
        auto* ok = CustomButton::filled([&] { route->close(42); }, QStringLiteral("OK"));
        auto* d = new NonDismissibleDialog(NonDismissibleDialogConfig{nullptr, QStringLiteral("Update required"), QStringLiteral("m"), nullptr, {ok}});
        route = NonDismissibleDialog::show(m_window, d);
        QSignalSpy finished(route, &OverlayRoute::finished);
        QApplication::processEvents();
        clickBarrier(route);
        QCOMPARE(finished.count(), 0);
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<QVariant>().toInt(), 42);
    }

    void actionRowSplitsTheWidth() {
        auto* empty = dialog();
        QVERIFY(!empty->body()->actionRow());
        auto* one = CustomButton::outlined([] {}, QStringLiteral("Cancel"));
        auto* two = CustomButton::filled([] {}, QStringLiteral("Log out"));
        auto* d = dialog({one, two});
        CustomDialog::show(m_window, d);
        QApplication::processEvents();
        QVERIFY(d->body()->actionRow());
        QVERIFY(std::abs(one->width() - two->width()) <= 1);
        const int gap = two->geometry().left() - one->geometry().right() - 1;
        QCOMPARE(gap, qRound(UiMetrics::of(d).logical(12)));
        QCOMPARE(one->width() + two->width() + gap, d->body()->actionRow()->width());
        delete empty;
    }
};

VEXARIN_TEST(DialogsTest)
#include "tst_dialogs.moc"
