/*
 * Draws one SVG resource through svgWindowIcon and through a plain QIcon and requires equal sizes,
 * pixel ratios and pixels for each data row; a second test covers a path that does not exist.
 */
#include "test_registry.h"

#include "app/root/window_icon.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QTest>

// The mode travels from the data table to QFETCH inside a QVariant, which needs its type known to
// the meta-type system.
Q_DECLARE_METATYPE(QIcon::Mode)

// The window's icon looks as the toolkit's own SVG icon engine draws the same file: every size the
// desktop asks for, in every look.
class WindowIconTest : public QObject {
    Q_OBJECT
    const QString m_mark = QStringLiteral(":/icons/vexarin.svg");

private Q_SLOTS:
    void drawnAsTheToolkitDrawsIt_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QIcon::Mode>("mode");
        QTest::addColumn<double>("dpr");
        // The window manager's sizes, one in between, and a box that is not square.
        for (const QSize& s : {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64), QSize(128, 128), QSize(96, 40)})
            QTest::addRow("%dx%d", s.width(), s.height()) << s << QIcon::Normal << 1.0;
        QTest::newRow("disabled") << QSize(32, 32) << QIcon::Disabled << 1.0;
        QTest::newRow("selected") << QSize(32, 32) << QIcon::Selected << 1.0;
        QTest::newRow("active") << QSize(32, 32) << QIcon::Active << 1.0;
        // The size is in logical pixels: 32x32 at 2.0 asks for 64x64 device pixels, and 64x64 at
        // 1.5 for 96x96.
        QTest::newRow("32x32 at 2x") << QSize(32, 32) << QIcon::Normal << 2.0;
        QTest::newRow("64x64 at 1.5x") << QSize(64, 64) << QIcon::Normal << 1.5;
    }
    void drawnAsTheToolkitDrawsIt() {
        QFETCH(QSize, size);
        QFETCH(QIcon::Mode, mode);
        QFETCH(double, dpr);
        const QIcon ours = svgWindowIcon(m_mark);
        const QIcon toolkit(m_mark);
        // Two null icons would agree in every comparison below, so this keeps the test from
        // passing on nothing.
        QVERIFY(!ours.isNull());
        QCOMPARE(ours.actualSize(size, mode), toolkit.actualSize(size, mode));
        QCOMPARE(ours.availableSizes(mode), toolkit.availableSizes(mode));
        const QPixmap drawn = ours.pixmap(size, dpr, mode);
        const QPixmap expected = toolkit.pixmap(size, dpr, mode);
        QCOMPARE(drawn.size(), expected.size());
        // Image equality ignores the pixel ratio, so a wrong one would show up only here.
        QCOMPARE(drawn.devicePixelRatio(), expected.devicePixelRatio());
        // Images of different formats compare unequal even when they look the same, so both are
        // brought to one format first.
        QCOMPARE(drawn.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 expected.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    void aMissingFileIsANullIcon() {
        // Must be set before the call that warns; the test also fails if no such warning comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot open file")));
        const QIcon missing = svgWindowIcon(QStringLiteral(":/icons/no-such-mark.svg"));
        QVERIFY(missing.isNull());
        QVERIFY(missing.pixmap(32, 32).isNull());
    }
};
VEXARIN_TEST(WindowIconTest)
#include "tst_window_icon.moc"
