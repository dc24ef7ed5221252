// sign_in_fonts_probe (held|all) WxH STEP out.png
// Draws the signed-out sign-in page, whole, with the faces held back as they are until the app's
// first frame is out ("held": the page registers its own) or every face registered first ("all"),
// and writes the window as a PNG.
// Prints the families registered before the page was made on a line "before: a, b", then the
// families registered in the end, one a line. The page is drawn once its entrances are at rest.
#include "app/desktop_motion.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/font_loader.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QPixmap>
#include <QVBoxLayout>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: sign_in_fonts_probe held|all WxH STEP out.png\n");
        return 2;
    }
    if (args[1] == QLatin1String("held")) FontLoader::holdFacesForFirstPage();
    installAppTheme(app);
    std::printf("before: %s\n", qPrintable(FontLoader::loadEmbeddedFonts().join(QStringLiteral(", "))));
    DesktopMotionPreference::install([] {
        DesktopMotionAnswers answers;
        answers.gnomeEnableAnimations = false;
        return answers;
    });
    UiScaleController::instance().restore(args[3].toDouble());

    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new LoginScreen(nullptr, {}));
    const QStringList size = args[2].split(QLatin1Char('x'));
    root.resize(size.value(0).toInt(), size.value(1).toInt());
    AppScaleShell::install(&root);
    root.show();
    QApplication::processEvents();
    AppScaleShell::repolish(&root);
    QApplication::processEvents();
    // The header and the actions fade in; the page is drawn once every entrance is at rest.
    const auto atRest = [&root] {
        for (const Reveal* r : root.findChildren<Reveal*>())
            if (r->isRunning() || r->isWaitingForMotion() || r->opacity() < 1.0) return false;
        return true;
    };
    const QDeadlineTimer giveUp(20000);
    while (!atRest() && !giveUp.hasExpired()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!atRest()) return 3;
    if (!root.grab().save(args[4], "PNG")) return 1;
    for (const QString& family : FontLoader::loadEmbeddedFonts()) std::printf("%s\n", qPrintable(family));
    return 0;
}
