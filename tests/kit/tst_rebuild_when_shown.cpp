#include "test_registry.h"

#include "presentation/widgets/common/rebuild_when_shown.h"

#include <QTest>
#include <QWidget>

// A page's rebuilds wait while nobody can see it: under another page, or in a window minimised
// for a match. It catches up once, as it shows again.
class RebuildWhenShownTest : public QObject {
    Q_OBJECT
private slots:
    void aPageInAMinimisedWindowCatchesUpAsItComesBack() {
        QWidget window;
        window.resize(400, 300);
        auto* page = new QWidget(&window);
        page->resize(400, 300);
        int rebuilds = 0;
        auto* rebuildWhenShown = new RebuildWhenShown(page, [&] { ++rebuilds; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        rebuildWhenShown->request();
        QCOMPARE(rebuilds, 1);

        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());
        rebuildWhenShown->request();
        rebuildWhenShown->request();
        QCOMPARE(rebuilds, 1);
        QVERIFY(rebuildWhenShown->behind());

        window.showNormal();
        QTRY_COMPARE(rebuilds, 2);
        QVERIFY(!rebuildWhenShown->behind());
        rebuildWhenShown->request();
        QCOMPARE(rebuilds, 3);
    }
};

VEXARIN_TEST(RebuildWhenShownTest)
#include "tst_rebuild_when_shown.moc"
