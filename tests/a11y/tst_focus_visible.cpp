// The focus ring follows the player's last input, not the reason Qt gives for a focus change:
// inside the real main layout with the sample player, a Tab rings the control it lands on, a click
// rings nothing and takes a shown ring away, a route change that hides the focused control rings
// where focus goes only after a Tab, and Escape on a dialog gives focus back to its opener with the
// ring only when the dialog was opened from the keyboard. The kit controls' "focused" look is the
// ring itself.
#include "a11y_world.h"
#include "test_registry.h"

#include "presentation/widgets/app_bar/app_bar.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/custom/main_tab_bar.h"
#include "presentation/widgets/motion/pressable_tap.h"
#include "ui/theme/ui_scale.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>

namespace {
using a11y_world::installAppBar;
using a11y_world::nameOf;
using a11y_world::shownNamed;
// The window's Tab stops in the order Tab visits them.
QList<QWidget*> tabChain(QWidget* window) { return focus_order::tabStops(window); }

// The first control of the routed page that a click focuses (below the main tab strip).
QWidget* pageControl(QWidget* window) {
    QWidget* strip = shownNamed(window, QStringLiteral("main-tab-strip"));
    if (!strip) return nullptr;
    const int below = strip->mapTo(window, QPoint()).y() + strip->height();
    for (QWidget* w : tabChain(window)) {
        if ((w->focusPolicy() & Qt::ClickFocus) != Qt::ClickFocus || qobject_cast<QAbstractScrollArea*>(w)) continue;
        if (w->mapTo(window, QPoint()).y() >= below && w->width() > 4 && w->height() > 4) return w;
    }
    return nullptr;
}

// Focus comes to w by a Tab from the stop before it.
bool tabTo(QWidget* window, QWidget* w) {
    const QList<QWidget*> chain = tabChain(window);
    const qsizetype at = chain.indexOf(w);
    if (at < 0) return false;
    QWidget* before = chain[(at + chain.size() - 1) % chain.size()];
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    return QApplication::focusWidget() == w;
}

// A ring layer is drawn over w.
bool ringDrawnOn(QWidget* window, QWidget* w) {
    if (!w) return false;
    const QPoint centre = w->mapTo(window, w->rect().center());
    for (QWidget* l : window->findChildren<QWidget*>(QStringLiteral("focus-ring-layer")))
        if (l->isVisible() && QRect(l->mapTo(window, QPoint()), l->size()).contains(centre)) return true;
    return false;
}

bool anyRingDrawn(QWidget* window) {
    for (QWidget* l : window->findChildren<QWidget*>(QStringLiteral("focus-ring-layer")))
        if (l->isVisible()) return true;
    return false;
}

// The kit control's own "focused" look, where w is one.
std::optional<bool> focusedLook(QWidget* w) {
    if (auto* b = qobject_cast<CustomButton*>(w)) return b->surface()->flags().focusRing;
    if (auto* t = qobject_cast<MainTab*>(w)) return t->surface()->flags().focusRing;
    if (auto* p = qobject_cast<PressableTap*>(w)) return p->surface()->flags().focusRing;
    return std::nullopt;
}

}  // namespace

class FocusVisibleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void ringFollowsTheLastInput_data() {
        QTest::addColumn<QString>("how");   // "tab" or "click": how focus comes to the control
        QTest::addColumn<QString>("then");  // "", "click away", "route" or "dialog"
        QTest::addColumn<bool>("ring");     // the ring shows where focus is at the end
        QTest::newRow("Tab") << "tab" << "" << true;
        QTest::newRow("click") << "click" << "" << false;
        QTest::newRow("click on a Tab-only control after Tab") << "tab" << "click away" << false;
        QTest::newRow("route change after a click") << "click" << "route" << false;
        QTest::newRow("route change after Tab") << "tab" << "route" << true;
        QTest::newRow("Escape on a dialog opened by keyboard") << "tab" << "dialog" << true;
        QTest::newRow("Escape on a dialog opened by mouse") << "click" << "dialog" << false;
    }
    void ringFollowsTheLastInput() {
        QFETCH(QString, how);
        QFETCH(QString, then);
        QFETCH(bool, ring);
        LayoutWorld w;
        const SandboxSampleData sample;
        const QString notShown = a11y_world::showSamplePlayer(w, sample);
        QVERIFY2(notShown.isEmpty(), qPrintable(notShown));
        installAppBar(w);
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.frames(20);
        // The previous row's last input does not carry over.
        QTest::mouseClick(&w.window, Qt::LeftButton, {}, QPoint(1, 1));

        QWidget* control = nullptr;
        const QString name = then == QLatin1String("dialog") ? QStringLiteral("profile-menu-button") : QString();
        QVERIFY(settle([&] { return (control = name.isEmpty() ? pageControl(&w.window) : shownNamed(&w.window, name)) != nullptr; }));
        if (how == QLatin1String("tab")) {
            QVERIFY2(tabTo(&w.window, control), qPrintable("Tab reached " + nameOf(QApplication::focusWidget())));
            QVERIFY2(focus_ring::isVisible(control) && ringDrawnOn(&w.window, control), qPrintable(nameOf(control)));
        } else if (then != QLatin1String("dialog")) {
            QTest::mouseClick(control, Qt::LeftButton);
            QCOMPARE(nameOf(QApplication::focusWidget()), nameOf(control));
        }

        OverlayHost* host = OverlayHost::of(&w.window);
        if (then == QLatin1String("click away")) {
            // The selected main tab takes no focus from a click: focus stays, the ring goes.
            MainTab* selected = nullptr;
            for (MainTab* t : w.window.findChildren<MainTab*>())
                if (t->isVisible() && t->isSelected()) selected = t;
            QVERIFY(selected);
            QTest::mouseClick(selected, Qt::LeftButton);
            QCOMPARE(nameOf(QApplication::focusWidget()), nameOf(control));
        } else if (then == QLatin1String("route")) {
            w.router->go(QStringLiteral("/game-analysis"));
            w.frames(10);
            // The page is hidden with its control, and Qt has moved focus on by itself.
            QVERIFY(!control->isVisible());
            QVERIFY2(QApplication::focusWidget() && QApplication::focusWidget()->isVisible(), qPrintable(nameOf(QApplication::focusWidget())));
        } else if (then == QLatin1String("dialog")) {
            if (how == QLatin1String("tab")) {
                QTest::keyClick(control, Qt::Key_Space);
            } else {
                QTest::mouseClick(control, Qt::LeftButton);
            }
            QWidget* row = nullptr;
            QVERIFY(settle([&] { return (row = shownNamed(&w.window, QStringLiteral("profileMenu.entry.logout"))) != nullptr; }));
            if (how == QLatin1String("tab")) {
                for (int i = 0; i < 3 && QApplication::focusWidget() != row && QApplication::focusWidget(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QCOMPARE(nameOf(QApplication::focusWidget()), nameOf(row));
                QTest::keyClick(row, Qt::Key_Return);
            } else {
                QTest::mouseClick(row, Qt::LeftButton);
            }
            OverlayRoute* route = host->topRoute();
            QVERIFY(route);
            QCOMPARE(route->content()->objectName(), QStringLiteral("sign-out-dialog"));
            route->finishTransition();
            w.frames(5);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QVERIFY(!host->topRoute());
            QCOMPARE(nameOf(QApplication::focusWidget()), nameOf(control));
        }

        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QCOMPARE(focus_ring::isVisible(focus), ring);
        const bool drawsItsOwn = qobject_cast<QAbstractScrollArea*>(focus) || qobject_cast<QLineEdit*>(focus);
        if (ring && !drawsItsOwn) QVERIFY2(ringDrawnOn(&w.window, focus), qPrintable(nameOf(focus)));
        else QVERIFY2(!anyRingDrawn(&w.window), qPrintable(nameOf(focus)));
        // The kit control's look and the ring say the same.
        if (const std::optional<bool> look = focusedLook(focus)) QCOMPARE(*look, ring);

        if (then == QLatin1String("click away")) {
            // The next navigation key brings it back, whether or not it moves focus.
            QTest::keyClick(focus, Qt::Key_Left);
            QTRY_VERIFY(focus_ring::isVisible(QApplication::focusWidget()));
            QVERIFY(ringDrawnOn(&w.window, QApplication::focusWidget()));
        }
    }
};

VEXARIN_TEST(FocusVisibleTest)
#include "tst_focus_visible.moc"
