#include "builtin_tab_test_support.h"
#include "presentation/screens/callouts/coach_callouts_screen.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "test_registry.h"

#include <QObject>
#include <QTest>

class TestBuiltinCalloutsScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The call-outs route's screen asks for the rules once it is on screen, shows the built-in tab,
    // and its tab bar counts the player's prompts and rules from the loaded document.
    void loadsOnceShownAndHostsTheBuiltInTab() {
        BuiltinTabEnv env;
        auto* screen = new CoachCalloutsScreen(env.provider.get(), env.window.get());
        env.window->layout()->addWidget(screen);
        QCOMPARE(env.backend.count("GET", "/callouts/rules"), 0);
        QCOMPARE(screen->tabBar()->chips().value(1)->config().label, QStringLiteral("Timed prompts"));
        QTRY_VERIFY(env.provider->state());
        QCOMPARE(env.backend.count("GET", "/callouts/rules"), 1);
        QVERIFY(!screen->builtinTab()->rows().isEmpty());
        QTRY_COMPARE(screen->tabBar()->chips().value(1)->config().label, QStringLiteral("Timed prompts \u00B7 1"));
        QCOMPARE(screen->tabBar()->chips().value(2)->config().label, QStringLiteral("Conditional rules"));
        QCOMPARE(screen->tabBar()->selectedIndex(), 0);
        // Opened again later in the run: the loaded rules are shown at once, nothing is fetched.
        auto* again = new CoachCalloutsScreen(env.provider.get(), env.window.get());
        env.window->layout()->addWidget(again);
        QVERIFY(!again->builtinTab()->rows().isEmpty());
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QCOMPARE(env.backend.count("GET", "/callouts/rules"), 1);
    }
};

VEXARIN_TEST(TestBuiltinCalloutsScreen)
#include "tst_builtin_callouts_screen.moc"
