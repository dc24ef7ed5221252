// `make install` / `make uninstall` as a player runs them, checked the way a desktop reads the
// result (under a throwaway X display, with the desktop's folders in a temporary home).
#include "test_registry.h"

#include "app/root/root_window.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

class InstallTest : public QObject {
    Q_OBJECT
private slots:
    // The window carries the very mark that install puts in the icon theme.
    void windowIconIsTheInstalledMark() {
        QFile embedded(QStringLiteral(":/icons/vexarin.svg"));
        QVERIFY(embedded.open(QIODevice::ReadOnly));
        QFile asset(QStringLiteral(VEXARIN_FIXTURES_DIR "/../../assets/icons/vexarin.svg"));
        QVERIFY(asset.open(QIODevice::ReadOnly));
        QCOMPARE(embedded.readAll(), asset.readAll());
        RootWindow window;
        const QImage shown = window.windowIcon().pixmap(64, 64).toImage();
        QVERIFY(!shown.isNull());
        QCOMPARE(shown.size(), QSize(64, 64));
        // Drawn, not blank: the V's left arm in the mark's light blue, on the dark tile.
        QCOMPARE(shown.pixelColor(19, 17).name(), QStringLiteral("#c5dcff"));
        QCOMPARE(shown.pixelColor(32, 58).name(), QStringLiteral("#04080e"));
    }

    void installThenUninstallRoundTrip() {
        const QString src = QDir(QStringLiteral(VEXARIN_FIXTURES_DIR "/../..")).canonicalPath();
        const QString build = QStringLiteral(VEXARIN_BINARY_DIR);
        QVERIFY2(QFileInfo(build + QStringLiteral("/vexarin")).isExecutable(), "build the vexarin target first");
        for (const char* tool : {"xvfb-run", "make", "rsvg-convert", "desktop-file-validate", "update-desktop-database", "gio"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing: run scripts/install-deps").arg(QString::fromLatin1(tool))));
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The desktop session of whoever runs the tests stays out of it.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        run.setProcessEnvironment(env);
        run.start(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("bash"),
                                              src + QStringLiteral("/tests/install/install_roundtrip.sh"), src, build});
        QVERIFY(run.waitForStarted());
        // A safety net only: the round trip takes about a second.
        QVERIFY(run.waitForFinished(180000));
        const QString output = QString::fromUtf8(run.readAll());
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("install round trip passed")), qPrintable(output));
    }
};

VEXARIN_TEST(InstallTest)
#include "tst_install.moc"
