/*
 * Starts the render_screen program with command line arguments and judges it by its exit code, its
 * output and the image it writes. Valid arguments must give exit code 0 and a picture of the
 * requested size; unusable ones must give 2 and leave no file. Files go to a temporary directory
 * that is removed when the test function returns.
 */
#include "test_registry.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the real render tool as a child process, the way reviewers use it.
class RenderScreenTest : public QObject {
    Q_OBJECT
    QString tool() const { return QStringLiteral(VEXARIN_BINARY_DIR "/tools/render_screen"); }

private Q_SLOTS:
    void rendersGalleryAtWindowSize_data() {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("1440x900 Normal") << "1440x900" << "1.0" << QSize(1440, 900);
        QTest::newRow("1280x800 Larger") << "1280x800" << "1.3" << QSize(1280, 800);
    }
    void rendersGalleryAtWindowSize() {
        QFETCH(QString, size);
        QFETCH(QString, step);
        QFETCH(QSize, pixels);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("gallery.png"));
        QProcess proc;
        proc.start(tool(), {"--page", "style-gallery", "--size", size, "--scale", step, "--out", out});
        // The limit is in milliseconds. The result is false on a timeout or when the program could
        // not start, so the exit code is read only after a real run.
        QVERIFY(proc.waitForFinished(60000));
        QCOMPARE(proc.exitCode(), 0);
        QVERIFY(proc.readAllStandardOutput().contains("zoom="));
        const QImage img(out);
        // An image that could not be read is null and has size 0x0, so this also covers a missing
        // file. The scale step must not change the size: 1280x800 at 1.3 still gives 1280x800
        // pixels.
        QCOMPARE(img.size(), pixels);
        QCOMPARE(img.pixel(1, 1), QColor(0xFF04080E).rgba());  // the page background
        // Something was drawn: the accent swatch and text leave the page colour somewhere.
        int other = 0;
        // Samples every seventh pixel both ways, which is 206 x 129 = 26574 points at 1440x900.
        // Each comparison adds 0 or 1.
        for (int y = 0; y < img.height(); y += 7)
            for (int x = 0; x < img.width(); x += 7) other += img.pixel(x, y) != img.pixel(1, 1);
        QVERIFY(other > 500);
    }

    void refusesUnknownPageAndBadSize_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown page") << QStringList{"--page", "nope", "--out", "x.png"};
        QTest::newRow("bad size") << QStringList{"--page", "style-gallery", "--size", "big", "--out", "x.png"};
        QTest::newRow("no output") << QStringList{"--page", "style-gallery"};
    }
    void refusesUnknownPageAndBadSize() {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        QProcess proc;
        // The relative x.png in the arguments resolves against this directory, so the last check
        // looks where a file would really appear.
        proc.setWorkingDirectory(dir.path());
        proc.start(tool(), args);
        QVERIFY(proc.waitForFinished(60000));
        QCOMPARE(proc.exitCode(), 2);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.png"))));
    }
};

VEXARIN_TEST(RenderScreenTest)
#include "tst_render_screen.moc"
