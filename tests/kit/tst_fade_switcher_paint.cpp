// The fade between two contents of a switcher, painted into the window while it runs: contents
// holding the kit's buttons (each with an effect of its own) paint without a second painter being
// opened on the window's device, at the first frame of the change and when it has ended.
#include "test_registry.h"

#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/page_kit.h"

#include <QGraphicsEffect>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

namespace {
QWidget* buttonPage(const QString& label) {
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    l->addWidget(CustomButton::filled([] {}, label));
    l->addWidget(CustomButton::outlined([] {}, label + QStringLiteral(" again")));
    return page;
}
}  // namespace

class FadeSwitcherPaintTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aFadeOverButtonsPaintsWithOnePainter() {
        QWidget window;
        window.resize(480, 240);
        auto* l = new QVBoxLayout(&window);
        auto* switcher = new FadeSwitcher(&window);
        l->addWidget(switcher);
        switcher->show(QStringLiteral("first"), [] { return buttonPage(QStringLiteral("First")); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.repaint();

        QTest::failOnWarning(QRegularExpression(QStringLiteral("QPainter|paint device|Painter not active")));
        switcher->show(QStringLiteral("second"), [] { return buttonPage(QStringLiteral("Second")); });
        QVERIFY(switcher->isAnimating());
        // The first frame: the leaving content still whole, the next one not yet there.
        window.repaint();
        switcher->finishNow();
        window.repaint();
    }
};

VEXARIN_TEST(FadeSwitcherPaintTest)
#include "tst_fade_switcher_paint.moc"
