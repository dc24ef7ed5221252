// The GSI setup screen's flow on virtual time: permission, the loader while looking, the not-found
// and wrong-folder dialogs with the picker, leaving mid-way, and the way out to the profile.
#include "game_test_env.h"
#include "test_registry.h"

#include "core/utils/clock.h"
#include "presentation/providers/gsi_setup_provider.h"
#include "presentation/screens/gsi_setup/gsi_setup_screen.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "ui/navigation/navigation_history.h"
#include "ui/navigation/router.h"

#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace gametest;
using Dialog = GsiSetupScreen::Dialog;

namespace {
// Stands in for the folder dialog: it hands out `answers` from front to back and records each
// title it was asked with. An empty list acts like a cancelled dialog. The chooser holds a pointer
// to this object, so a Picker must outlive the screen using it; the tests declare it before the
// window.
struct Picker {
    QList<std::optional<QString>> answers;
    QStringList titles;
    GsiSetupScreen::FolderChooser chooser() {
        // The coroutine never suspends and a QCoro task starts at once, so the title is recorded
        // and the answer ready before the call returns. That lets tests check `titles` straight
        // after a click.
        return [this](QWidget*, QString title) -> QCoro::Task<std::optional<QString>> {
            titles << title;
            co_return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        };
    }
};

// Finds the button by object name anywhere below the window, dialogs included. On a missing button
// QVERIFY2 records the failure with the key and leaves this helper only, so the calling test goes
// on to its next check.
void press(QWidget* window, const char* key) {
    auto* b = window->findChild<CustomButton*>(QString::fromLatin1(key));
    QVERIFY2(b, key);
    b->click();
}
}  // namespace

class GsiSetupScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<GsiSetupProvider> makeProvider() {
        // Each test gets a fresh provider and token store, but storage is the shared instance. The
        // second service argument is a probe that answers notRunning() at every call.
        return std::make_unique<GsiSetupProvider>(StorageService::instance(),
                                                  std::make_shared<GsiService>(std::make_shared<MemoryTokenStore>(QStringLiteral("ScreenToken_0123456789abcdef")),
                                                                               [] { return notRunning(); }));
    }

    // The screen alone in a shown window, its permission dialog open.
    struct Shown {
        std::unique_ptr<QWidget> window;
        // Owned by the window through Qt's parent link once added to its layout, so it is valid
        // only as long as `window` lives.
        GsiSetupScreen* screen = nullptr;
    };
    // The empty second argument means the screen has no way to navigate, which suits tests that
    // stay on it. The permission dialog may not be open yet on return, so callers poll for it
    // first.
    Shown show(GsiSetupProvider* provider, Picker& picker) {
        Shown s;
        s.window = std::make_unique<QWidget>();
        s.window->resize(1280, 800);
        auto* l = new QVBoxLayout(s.window.get());
        s.screen = new GsiSetupScreen(provider, {}, picker.chooser());
        l->addWidget(s.screen);
        s.window->show();
        return s;
    }

private Q_SLOTS:
    void initTestCase() { openStorageOnce(); }

    void allowWithoutDotaShowsTheLoaderForHalfASecondThenNotFound() {
        ManualClock clock;
        auto provider = makeProvider();
        Picker picker;
        Shown s = show(provider.get(), picker);
        QTRY_COMPARE(s.screen->openDialog(), Dialog::permission);
        // The test never calls requestPermission() itself; the screen has moved the provider here
        // by opening.
        QCOMPARE(provider->state(), GsiSetupState::permissionRequired);
        press(s.window.get(), "gsi-allow");
        QCOMPARE(s.screen->openDialog(), Dialog::none);
        QCOMPARE(s.screen->busyCaption(), QStringLiteral("Looking for Dota 2"));
        QVERIFY(s.window->findChild<MarkLoader*>(QStringLiteral("gsi-setup-loader"))->isVisible());
        clock.advance(499);
        // One millisecond before the 500 ms pause ends, the loader must still stand alone with its
        // caption unchanged.
        QCOMPARE(s.screen->openDialog(), Dialog::none);
        QCOMPARE(s.screen->busyCaption(), QStringLiteral("Looking for Dota 2"));
        clock.advance(1);
        // The search runs on a worker; its answer comes back through this thread's loop.
        QTRY_COMPARE(s.screen->openDialog(), Dialog::notFound);
        // The loader is hidden but not deleted, so findChild() still returns it.
        QVERIFY(!s.window->findChild<MarkLoader*>(QStringLiteral("gsi-setup-loader"))->isVisible());
        // The barrier does not dismiss it.
        QVERIFY(!s.screen->dialogRoute()->tryDismiss());
        QCOMPARE(s.screen->openDialog(), Dialog::notFound);
    }

    // The picker has no answers, so its first call already counts as a cancel.
    void cancelledPickerBringsTheNotFoundDialogBack() {
        ManualClock clock;
        auto provider = makeProvider();
        Picker picker;
        Shown s = show(provider.get(), picker);
        QTRY_COMPARE(s.screen->openDialog(), Dialog::permission);
        press(s.window.get(), "gsi-allow");
        clock.advance(500);
        QTRY_COMPARE(s.screen->openDialog(), Dialog::notFound);
        press(s.window.get(), "gsi-select-folder");
        // The same dialog is expected before and after the click, so the recorded title is what
        // proves the picker was opened in between.
        QCOMPARE(picker.titles, QStringList{QStringLiteral("Select your Dota 2 folder")});
        QTRY_COMPARE(s.screen->openDialog(), Dialog::notFound);
    }

    void wrongFolderOffersThePickerAgain() {
        ManualClock clock;
        FakeHome home;
        auto provider = makeProvider();
        Picker picker;
        // The first call gets an existing but empty folder, the second a cancel.
        picker.answers = {home.path(), std::nullopt};
        Shown s = show(provider.get(), picker);
        QTRY_COMPARE(s.screen->openDialog(), Dialog::permission);
        press(s.window.get(), "gsi-allow");
        clock.advance(500);
        QTRY_COMPARE(s.screen->openDialog(), Dialog::notFound);
        press(s.window.get(), "gsi-select-folder");
        // The clock is not advanced after the click, so the wrong folder is reported without the
        // 300 ms pause that precedes a write.
        QTRY_COMPARE(s.screen->openDialog(), Dialog::wrongFolder);
        // The rejected folder must stay untouched: no config file and no subfolders made on the
        // way to one.
        QVERIFY(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        press(s.window.get(), "gsi-select-again");
        QCOMPARE(picker.titles.size(), 2);
        // Cancelling the second picker leads back to the not-found dialog, not to the wrong-folder
        // one it was opened from.
        QTRY_COMPARE(s.screen->openDialog(), Dialog::notFound);
    }

    // Builds its window by hand, because the screen has to sit in a stack where another page can
    // replace it while it stays alive.
    void leavingDuringDetectionShowsNoDialog() {
        ManualClock clock;
        auto provider = makeProvider();
        Picker picker;
        QWidget window;
        window.resize(1280, 800);
        auto* stack = new QStackedWidget(&window);
        auto* l = new QVBoxLayout(&window);
        l->addWidget(stack);
        auto* screen = new GsiSetupScreen(provider.get(), {}, picker.chooser());
        auto* other = new QWidget;
        // The first widget added to a QStackedWidget becomes the current one, so the screen is
        // what window.show() displays.
        stack->addWidget(screen);
        stack->addWidget(other);
        window.show();
        QTRY_COMPARE(screen->openDialog(), Dialog::permission);
        press(&window, "gsi-allow");
        // Hides the screen before the 500 ms are over; the provider's search still runs and ends
        // in an error.
        stack->setCurrentWidget(other);
        clock.advance(500);
        // Waits on the provider, since the screen should show nothing that could be waited for.
        QTRY_COMPARE(provider->state(), GsiSetupState::error);
        // Lets events still queued by that last change be delivered, so a dialog opened late would
        // be caught by the checks below.
        QCoreApplication::processEvents();
        QCOMPARE(screen->openDialog(), Dialog::none);
        QCOMPARE(OverlayHost::of(&window)->routeCount(), 0);
    }

    void understoodSetupReplacesTheScreenWithTheProfile() {
        ManualClock clock;
        FakeHome home;
        const QString game = FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta")));
        auto provider = makeProvider();
        Picker picker;
        picker.answers = {game};
        // The screen's navigation callback needs the router, which is only built after the routes.
        // The callback captures this pointer by reference, and it is set before the first go()
        // creates a screen.
        Router* routerPtr = nullptr;
        std::vector<RouteDef> routes;
        routes.push_back(RouteDef{QStringLiteral("/gsi-setup"), RouteLevel::top, -1, [&](const RouteMatch&) -> QWidget* {
                                      return new GsiSetupScreen(provider.get(),
                                                                [&](const QString& loc, const QVariantMap& extra) { routerPtr->go(loc, extra); },
                                                                picker.chooser());
                                  }});
        routes.push_back(RouteDef{QStringLiteral("/performance-profile"), RouteLevel::top, -1, [](const RouteMatch&) { return new QWidget; }});
        routes.push_back(RouteDef{QStringLiteral("/diagnostics"), RouteLevel::top, -1, [](const RouteMatch&) { return new QWidget; }});
        Router router(std::move(routes), [](const QString&) { return std::optional<QString>(); });
        routerPtr = &router;
        // The history is one shared instance, so entries from elsewhere are cleared before this
        // router is attached.
        NavigationHistory::instance().resetForTest();
        NavigationHistory::instance().attach(&router);
        QWidget window;
        window.resize(1280, 800);
        auto* l = new QVBoxLayout(&window);
        l->addWidget(router.view());
        // Visiting another page first means that opening the setup is a move from one page to the
        // next, as history would record it.
        router.go(QStringLiteral("/diagnostics"));
        router.go(QStringLiteral("/gsi-setup"));
        window.show();
        auto* screen = window.findChild<GsiSetupScreen*>();
        QVERIFY(screen);
        QTRY_COMPARE(screen->openDialog(), Dialog::permission);
        press(&window, "gsi-allow");
        // The game folder lies directly in the home, where the search misses it, so the flow has
        // to go through the picker.
        clock.advance(500);
        QTRY_COMPARE(screen->openDialog(), Dialog::notFound);
        press(&window, "gsi-select-folder");
        // Checked without polling: the picker answers at once, so the click itself has already
        // started the write step. Its 300 ms pause and the 300 ms check follow below.
        QCOMPARE(screen->busyCaption(), QStringLiteral("Writing the configuration file"));
        clock.advance(300);
        QCOMPARE(screen->busyCaption(), QStringLiteral("Checking the setup"));
        clock.advance(300);
        QTRY_COMPARE(screen->openDialog(), Dialog::connected);
        QVERIFY(window.findChild<QWidget*>(QStringLiteral("gsi-connected-note")));
        press(&window, "gsi-understand");
        // Recording the setup is asynchronous, so the route changes some time after the click.
        QTRY_COMPARE(router.currentPath(), QStringLiteral("/performance-profile"));
        QVERIFY(StorageService::instance().isGsiConfigured());
        // The finished setup must not remain as a step to go back to, which a plain forward move
        // to the profile would leave behind.
        QVERIFY(!NavigationHistory::instance().backStack().contains(QStringLiteral("/gsi-setup")));
        QCOMPARE(OverlayHost::of(&window)->routeCount(), 0);
        // The router is local to this test while the history lives on, so it is detached before
        // the router is destroyed.
        NavigationHistory::instance().attach(nullptr);
        NavigationHistory::instance().resetForTest();
    }
};
VEXARIN_TEST(GsiSetupScreenTest)
#include "tst_gsi_setup_screen.moc"
