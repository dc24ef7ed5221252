/*
 * Drives the callouts screen with clicks and navigation calls and checks its tab labels, the
 * question asked about unsaved edits, and when the rules are fetched. RoutedScreen puts the screen
 * behind a Router attached to the shared NavigationHistory; those tests wait for the rules, stage
 * an edit, try to leave, answer the dialog and then compare route, tab and pending edits. Tests
 * that need no navigation add the screen directly to an EditorEnv. Replies, dialogs and page
 * changes may arrive through the event loop, so results are awaited with the QTRY macros.
 */
#include "builtin_tab_test_support.h"
#include "editor_test_support.h"
#include "presentation/screens/callouts/coach_callouts_screen.h"
#include "presentation/widgets/callouts/builtin/builtin_callout_rows.h"
#include "presentation/widgets/callouts/builtin/builtin_callouts_tab.h"
#include "presentation/widgets/callouts/prompts/custom_prompts_tab.h"
#include "presentation/widgets/callouts/rules/conditional_rules_tab.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "test_registry.h"
#include "ui/navigation/navigation_history.h"
#include "ui/navigation/router.h"

#include <QObject>
#include <QTest>

namespace {
// The screen on its route behind a settings page, so the back button has somewhere to go.
struct RoutedScreen {
    // Declared first and so destroyed last: the provider that the screen points to lives in here
    // and must outlast the router.
    EditorEnv env{builtinTabDocument()};
    // Turns null by itself when the screen is deleted, which is how the tests see that it has
    // closed.
    QPointer<CoachCalloutsScreen> screen;
    std::unique_ptr<Router> router;
    RoutedScreen() {
        CoachCalloutsProvider* provider = env.provider.get();
        // The second builder captures this and stores the new screen in the member, so a
        // RoutedScreen has to stay at the address where it was constructed.
        std::vector<RouteDef> routes{
            RouteDef{QStringLiteral("/settings"), RouteLevel::top, -1, [](const RouteMatch&) { return new QWidget; }},
            RouteDef{QStringLiteral("/settings/coach-callouts"), RouteLevel::top, -1,
                     [this, provider](const RouteMatch&) { return screen = new CoachCalloutsScreen(provider); }}};
        router = std::make_unique<Router>(routes, [](const QString&) { return std::optional<QString>(); });
        env.add(router->view());
        // The history is one instance for the whole process. It is cleared before attaching so
        // that visited pages or a leave guard from an earlier test do not carry over.
        NavigationHistory::instance().resetForTest();
        NavigationHistory::instance().attach(router.get());
        router->go(QStringLiteral("/settings"));
        router->go(QStringLiteral("/settings/coach-callouts"));
    }
    // The body of a destructor runs before the members are destroyed, so the history lets go of
    // the router while it still exists.
    ~RoutedScreen() { NavigationHistory::instance().resetForTest(); }
    void loaded() { QTRY_VERIFY(env.provider->state() && !env.provider->isLoading()); }
    // Re-times the farm check by the row's plus step: one pending edit.
    void retime() {
        // Rows exist on the built-in tab only, so that tab must be showing and loaded() must have
        // been called before.
        BuiltinRuleRow* row = qobject_cast<BuiltinRuleRow*>(screen->builtinTab()->rowFor(QStringLiteral("carry_farm_check")));
        QVERIFY(row);
        click(row->stepper()->plus());
        // Also a precondition: with another edit already pending the count would be 2.
        QCOMPARE(env.provider->pendingCount(), 1);
    }
    // 0 is the built-in tab, 1 the timed prompts and 2 the conditional rules.
    void chooseTab(int i) { click(screen->tabBar()->chips().value(i)); }
    SettingsDialog* leaveDialog() const { return env.dialog() ? env.dialog()->findChild<SettingsDialog*>() : nullptr; }
    // Looks at the object name, so some other open dialog is not taken for the question about
    // leaving.
    QWidget* leaveDialogRoot() const {
        QWidget* d = env.dialog();
        return d && d->objectName() == QStringLiteral("callouts-leave-dialog") ? d : nullptr;
    }
    // Takes the object name of the button. It waits for the dialog first, so a test may call it
    // directly after the click or move that raises the question.
    void answer(const char* button) {
        QTRY_VERIFY(leaveDialogRoot());
        click(leaveDialogRoot()->findChild<CustomButton*>(QString::fromLatin1(button)));
    }
};
}  // namespace

class TestCalloutsScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tabLabelsCountPromptsAndRules_data() {
        QTest::addColumn<int>("prompts");
        QTest::addColumn<int>("rules");
        QTest::addColumn<QString>("timed");
        QTest::addColumn<QString>("conditional");
        // A count of zero is left off the label, so no "0" is expected after it.
        QTest::newRow("none") << 0 << 0 << "Timed prompts" << "Conditional rules";
        QTest::newRow("three prompts, one rule") << 3 << 1 << "Timed prompts \u00B7 3" << "Conditional rules \u00B7 1";
    }
    void tabLabelsCountPromptsAndRules() {
        QFETCH(int, prompts);
        QFETCH(int, rules);
        QFETCH(QString, timed);
        QFETCH(QString, conditional);
        Json doc = editorDocument();
        // Each prompt gets its own time, 60, 120 and 180 seconds for three of them.
        for (int i = 0; i < prompts; ++i) doc["user_rules"]["custom_prompts"].push_back(promptJson(QStringLiteral("p%1").arg(i), 60 * (i + 1)));
        for (int i = 0; i < rules; ++i)
            doc["user_rules"]["conditional_prompts"].push_back(ruleJson(QStringLiteral("r%1").arg(i), Json::array({conditionJson("player.gold", "gte", 2500)})));
        EditorEnv env(doc);
        auto* screen = env.add(new CoachCalloutsScreen(env.provider.get()));
        QTRY_VERIFY(env.provider->state());
        // The labels follow the loaded document, so the first one is awaited. Once it is right,
        // the others can be compared directly.
        QTRY_COMPARE(screen->tabBar()->chips().value(1)->config().label, timed);
        QCOMPARE(screen->tabBar()->chips().value(2)->config().label, conditional);
        QCOMPARE(screen->tabBar()->chips().value(0)->config().label, QStringLiteral("Built-in callouts"));
        for (int i = 0; i < 3; ++i) QCOMPARE(screen->tabBar()->chips().value(i)->objectName(), QStringLiteral("callouts-tab-%1").arg(i));
    }

    // Without pending edits nothing asks: every tab is reached straight away and back leaves.
    void nothingPendingNeverAsks() {
        RoutedScreen r;
        r.loaded();
        QVERIFY(r.screen->builtinTab());
        r.chooseTab(1);
        QTRY_VERIFY(r.screen->promptsTab());
        QVERIFY(!r.env.dialog());
        r.chooseTab(2);
        QTRY_VERIFY(r.screen->rulesTab());
        r.chooseTab(1);
        QTRY_VERIFY(r.screen->promptsTab());
        r.chooseTab(0);
        QTRY_VERIFY(r.screen->builtinTab());
        QVERIFY(!r.env.dialog());
        // The key of the shown content is the tab index as text.
        QCOMPARE(r.screen->tabContent()->currentKey(), QStringLiteral("0"));
        NavigationHistory::instance().goBack();
        QTRY_COMPARE(r.router->currentLocation(), QStringLiteral("/settings"));
        // The screen may be deleted a little later than the route changes, so this is awaited as
        // well.
        QTRY_VERIFY(!r.screen);
    }

    void leavingTheBuiltInTabAsksFirst() {
        RoutedScreen r;
        r.loaded();
        r.retime();
        r.chooseTab(1);
        QTRY_VERIFY(r.leaveDialogRoot());
        QStringList texts = textsUnder(r.leaveDialogRoot());
        QVERIFY(texts.contains(QStringLiteral("Unsaved callout changes")));
        // With one edit the sentence is in the singular. The plural form is checked with two edits
        // in the failed save test.
        QVERIFY(texts.contains(QStringLiteral("You have 1 built-in callout change that is not saved yet. Save it, or discard it?")));
        // Keep cancels the move: the tab that was clicked is not opened, and the edit is still
        // there.
        r.answer("callouts-leave-keep");
        QTRY_VERIFY(!r.env.dialog());
        QCOMPARE(r.screen->selectedTab(), 0);
        QVERIFY(r.screen->builtinTab());
        QCOMPARE(r.env.provider->pendingCount(), 1);

        // Between the other two tabs nothing asks, whatever is pending.
        r.chooseTab(2);
        // Discard drops the edit and then completes the move that was held, so the rules tab opens
        // without a second click.
        r.answer("callouts-leave-discard");
        QTRY_VERIFY(r.screen->rulesTab());
        QCOMPARE(r.env.provider->pendingCount(), 0);
        // Staged on the provider directly, because the rows that retime() needs are not on the
        // rules tab.
        r.env.provider->stageOverride(QStringLiteral("carry_farm_check"), BuiltinOverride{.atTimeSeconds = 30});
        r.chooseTab(1);
        QTRY_VERIFY(r.screen->promptsTab());
        QVERIFY(!r.env.dialog());
    }

    void aFailedSaveKeepsThePlayerAndTheEdits() {
        RoutedScreen r;
        r.loaded();
        // Only the farm check gets a reply for now. It is staged first and so saved first, and the
        // save stops at its 500 before horn_ready is sent.
        r.env.backend.reply("PUT", "/callouts/rules/builtin/carry_farm_check", FakeBackend::json(500, "{}"));
        r.retime();
        r.env.provider->stageOverride(QStringLiteral("horn_ready"), BuiltinOverride{.enabled = false});
        r.chooseTab(2);
        QTRY_VERIFY(r.leaveDialogRoot());
        QVERIFY(textsUnder(r.leaveDialogRoot()).contains(CoachCalloutsScreen::unsavedText(2)));
        QVERIFY(CoachCalloutsScreen::unsavedText(2).contains(QStringLiteral("2 built-in callout changes that")));
        r.answer("callouts-leave-save");
        // Waiting for the request first matters: isSaving() is also false before the save has
        // begun, so the next check alone could pass too early.
        QTRY_COMPARE(r.env.backend.count("PUT", "/callouts/rules/builtin/carry_farm_check"), 1);
        QTRY_VERIFY(!r.env.provider->isSaving());
        // The refusal is said in the dialog, which stays up with the same choices.
        QTRY_VERIFY(r.leaveDialogRoot() && r.leaveDialogRoot()->findChild<KitText*>(QStringLiteral("callouts-leave-error"))->isVisible());
        QCOMPARE(r.leaveDialogRoot()->findChild<KitText*>(QStringLiteral("callouts-leave-error"))->text(),
                 QStringLiteral("Could not save your callout changes. Please try again."));
        // A button without an onPressed handler cannot be used, so this shows that the save can be
        // tried again from the same dialog.
        QVERIFY(r.leaveDialogRoot()->findChild<CustomButton*>(QStringLiteral("callouts-leave-save"))->config().onPressed);
        r.answer("callouts-leave-keep");
        QTRY_VERIFY(!r.env.dialog());
        QCOMPARE(r.screen->selectedTab(), 0);
        QVERIFY(r.screen->builtinTab());
        // Both edits survive the failed save and the keep that followed, ready for the second
        // attempt below.
        QCOMPARE(r.env.provider->pendingCount(), 2);
        // The back button is held the same way, and a working save lets it through.
        r.env.backend.reply("PUT", "/callouts/rules/builtin/carry_farm_check", FakeBackend::json(200, "{}"));
        // Both paths need a good reply now, since this save goes past the farm check and on to
        // horn_ready.
        r.env.backend.reply("PUT", "/callouts/rules/builtin/horn_ready", FakeBackend::json(200, "{}"));
        NavigationHistory::instance().goBack();
        r.answer("callouts-leave-save");
        // The message prints the pending count, the saving flag and the dialog's error text, which
        // tells a refused save from one that never finished.
        QTRY_VERIFY2(!r.leaveDialogRoot(), qPrintable(QStringLiteral("pending %1 saving %2 error '%3'")
                                                          .arg(r.env.provider->pendingCount())
                                                          .arg(r.env.provider->isSaving())
                                                          .arg(r.leaveDialogRoot() ? r.leaveDialogRoot()->findChild<KitText*>(QStringLiteral("callouts-leave-error"))->text() : QString())));
        QTRY_COMPARE(r.router->currentLocation(), QStringLiteral("/settings"));
        QCOMPARE(r.env.provider->pendingCount(), 0);
    }

    void discardOnBackClosesTheScreen() {
        RoutedScreen r;
        r.loaded();
        r.retime();
        NavigationHistory::instance().goBack();
        QTRY_VERIFY(r.leaveDialogRoot());
        // The move is held back while the question is open and not undone afterwards, so the route
        // has not changed yet.
        QCOMPARE(r.router->currentLocation(), QStringLiteral("/settings/coach-callouts"));
        // Pressed again while asking: still one dialog.
        NavigationHistory::instance().goBack();
        // The second press must not stack another dialog on the first; a single answer has to be
        // enough to leave.
        QCOMPARE(r.env.host()->routeCount(), 1);
        r.answer("callouts-leave-discard");
        QTRY_COMPARE(r.router->currentLocation(), QStringLiteral("/settings"));
        QTRY_VERIFY(!r.screen);
        QVERIFY(!r.env.provider->hasAnyPending());
        // The guard has to go away with the screen, or it would go on holding moves made from
        // other pages.
        QVERIFY(!NavigationHistory::instance().hasLeaveGuard());
    }

    // A move the player asks for elsewhere (the app bar) is held the same way, and made once the
    // edits are discarded.
    void leavingByTheAppBarAsksFirst() {
        RoutedScreen r;
        r.loaded();
        r.retime();
        NavigationHistory::instance().go(QStringLiteral("/settings"));
        QTRY_VERIFY(r.leaveDialogRoot());
        QCOMPARE(r.router->currentLocation(), QStringLiteral("/settings/coach-callouts"));
        r.answer("callouts-leave-keep");
        QTRY_VERIFY(!r.env.dialog());
        QCOMPARE(r.router->currentLocation(), QStringLiteral("/settings/coach-callouts"));
        // goHome() is held by the same question as go(). It is answered with keep, so the home
        // page is never visited here.
        NavigationHistory::instance().goHome();
        QTRY_VERIFY2(r.leaveDialogRoot(), qPrintable(QStringLiteral("pending %1 guard %2 at %3").arg(r.env.provider->pendingCount())
                                                         .arg(NavigationHistory::instance().hasLeaveGuard()).arg(r.router->currentLocation())));
        r.answer("callouts-leave-keep");
        QTRY_VERIFY(!r.env.dialog());
        // The question comes up a third time: an earlier keep is not remembered for later moves.
        NavigationHistory::instance().go(QStringLiteral("/settings"));
        r.answer("callouts-leave-discard");
        QTRY_COMPARE(r.router->currentLocation(), QStringLiteral("/settings"));
        QVERIFY(!r.env.provider->hasAnyPending());
    }

    void keepEditingOnBackStays() {
        RoutedScreen r;
        r.loaded();
        r.retime();
        NavigationHistory::instance().goBack();
        r.answer("callouts-leave-keep");
        QTRY_VERIFY(!r.env.dialog());
        QCOMPARE(r.router->currentLocation(), QStringLiteral("/settings/coach-callouts"));
        // The same screen object is still alive, so it was neither closed nor built again.
        QVERIFY(r.screen);
        QCOMPARE(r.env.provider->pendingCount(), 1);
    }

    // Opened again in the same run: the rules are on the built-in tab at once, nothing is fetched.
    void reopeningShowsTheLoadedRules() {
        EditorEnv env(builtinTabDocument());
        auto* first = env.add(new CoachCalloutsScreen(env.provider.get()));
        QTRY_VERIFY(env.provider->state());
        // Leaves from the prompts tab on purpose, so that finding tab 0 afterwards shows the
        // chosen tab is not carried over to a new screen.
        click(first->tabBar()->chips().value(1));
        QTRY_VERIFY(first->promptsTab());
        // Only the screen goes. The provider belongs to env and keeps the loaded document for the
        // next one.
        delete first;
        auto* again = env.add(new CoachCalloutsScreen(env.provider.get()));
        QCOMPARE(again->selectedTab(), 0);
        QVERIFY(again->builtinTab());
        // Checked without waiting, since the rows have to be there as soon as the screen is added.
        QVERIFY(!again->builtinTab()->rows().isEmpty());
        // A fetch that should not happen cannot be awaited, so a few turns of the event loop give
        // it the chance to reach the backend before the count is compared.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QCOMPARE(env.backend.count("GET", "/callouts/rules"), 1);
    }

    // The rules tab's reason says to reopen it once the coach has sent its condition list: opening
    // it asks for the document again while the list is missing, and not once it is there.
    void openingTheRulesTabFetchesAMissingConditionList() {
        Json bare = editorDocument();
        // Without this entry the rules still load, but the list of conditions that a new rule is
        // built from is missing.
        bare.erase("fact_catalog");
        EditorEnv env(bare);
        auto* screen = env.add(new CoachCalloutsScreen(env.provider.get()));
        QTRY_VERIFY(env.provider->state() && !env.provider->isLoading());
        QCOMPARE(env.backend.count("GET", "/callouts/rules"), 1);
        click(screen->tabBar()->chips().value(2));
        QTRY_VERIFY(screen->rulesTab());
        QVERIFY(screen->rulesTab()->addButton());
        // The button is shown but has no handler, so it cannot be pressed while the list is
        // missing.
        QVERIFY(!screen->rulesTab()->addButton()->button()->config().onPressed);
        // The first load plus the fetch caused by opening the tab.
        QTRY_COMPARE(env.backend.count("GET", "/callouts/rules"), 2);
        env.settle();

        // The coach has sent its list since; the next opening of the tab offers Add rule.
        env.rules.setDocument(editorDocument());
        // The fetch is tied to opening the tab, so the test has to go to another tab and come
        // back.
        click(screen->tabBar()->chips().value(0));
        QTRY_VERIFY(screen->builtinTab());
        click(screen->tabBar()->chips().value(2));
        QTRY_COMPARE(env.backend.count("GET", "/callouts/rules"), 3);
        env.settle();
        // The tab is looked up again on each try and each step is tested for null, because its
        // content can change when the new document arrives.
        QTRY_VERIFY(screen->rulesTab() && screen->rulesTab()->addButton() && screen->rulesTab()->addButton()->button()->config().onPressed);

        // With the list loaded, opening the tab again asks for nothing.
        click(screen->tabBar()->chips().value(0));
        QTRY_VERIFY(screen->builtinTab());
        click(screen->tabBar()->chips().value(2));
        QTRY_VERIFY(screen->rulesTab());
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        // Still three, so with the list present opening the tab adds no request.
        QCOMPARE(env.backend.count("GET", "/callouts/rules"), 3);
    }
};

// As this .cpp defines the Q_OBJECT class itself, its .moc is included below, where the class is
// already complete.
VEXARIN_TEST(TestCalloutsScreen)
#include "tst_callouts_screen.moc"
