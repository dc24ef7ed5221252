// The Steam logo on the sign-in button, drawn on screens of device pixel ratio 1, 1.5 and 2: its box
// shows the whole logo, one picture pixel to each device pixel. A screen's ratio is fixed when the
// application starts, so the test runs itself again as a child per ratio, as the app starts under a
// scaled desktop.
#include "test_registry.h"

#include "presentation/screens/auth/login_screen.h"

#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>

namespace {
const char* kChildEnv = "VEXARIN_SIGN_IN_LOGO_CHILD";

// The largest difference of one channel between two pictures of the same size.
int largestDifferenceSignInLogo(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                             std::abs(qAlpha(p) - qAlpha(q))});
        }
    return most;
}
} // namespace

class SignInLogoTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What the child checks, on a screen of the ratio it was started with.
    void logoFillsItsBox() {
        if (qEnvironmentVariableIsEmpty(kChildEnv)) QSKIP("runs only as the child of logoAtEachRatio");
        const qreal ratio = qEnvironmentVariable(kChildEnv).toDouble();
        QWidget window;
        window.resize(1440, 900);
        auto* col = new QVBoxLayout(&window);
        auto* page = new LoginScreen(nullptr, {});
        col->addWidget(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.devicePixelRatioF(), ratio);
        QLabel* logo = nullptr;
        QTRY_VERIFY((logo = page->findChild<QLabel*>(QStringLiteral("sign-in-steam-logo"))) && logo->isVisible());

        // The box as the screen shows it, over nothing (the label paints only the logo).
        const QImage shown = logo->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QSize device = (QSizeF(logo->size()) * ratio).toSize();
        QCOMPARE(shown.size(), device);
        // The logo at the box's device size: every part of it, none cut and none enlarged.
        const QImage whole = QImage(QStringLiteral(":/icons/steam-seeklogo.png"))
                                 .scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(whole.size(), device);
        const int difference = largestDifferenceSignInLogo(shown, whole);
        QVERIFY2(difference <= 2, qPrintable(QStringLiteral("the box differs from the whole logo by up to %1 of 255").arg(difference)));
    }

    void logoAtEachRatio_data() {
        QTest::addColumn<QString>("ratio");
        QTest::newRow("1") << "1";
        QTest::newRow("1.5") << "1.5";
        QTest::newRow("2") << "2";
    }
    void logoAtEachRatio() {
        QFETCH(QString, ratio);
        if (!qEnvironmentVariableIsEmpty(kChildEnv)) QSKIP("the parent's check");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildEnv), ratio);
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), ratio);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
        env.remove(QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-class"), QStringLiteral("SignInLogoTest"), QStringLiteral("logoFillsItsBox")});
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output.right(2000)));
        QVERIFY2(output.contains(QLatin1String("PASS   : SignInLogoTest::logoFillsItsBox()")), qPrintable(output.right(2000)));
    }
};

VEXARIN_TEST(SignInLogoTest)
#include "tst_sign_in_logo.moc"
