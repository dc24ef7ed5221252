#include "test_registry.h"

#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/overlay_host.h"

#include <QSignalSpy>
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
