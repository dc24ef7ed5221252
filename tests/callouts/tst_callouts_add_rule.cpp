// "Add rule" from the moment the conditional-rules tab shows, with the backend's answer held so
// the wait is really there when the button is looked at: a real click through the window either
// opens the rule dialog or finds the button saying why it can't act yet, and once the answer is
// in, the same click works (or the lasting reason is given).
#include "editor_test_support.h"
#include "presentation/screens/callouts/coach_callouts_screen.h"
#include "presentation/widgets/callouts/rules/conditional_rule_dialog.h"
#include "presentation/widgets/callouts/rules/conditional_rules_tab.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "test_registry.h"

#include <QObject>
#include <QTest>
#include <QWindow>

namespace {
// A press and release at the button's middle, delivered by the window as a pointer would be:
// whatever lies on top of the button at that point gets it.
void clickThroughWindow(QWidget* window, QWidget* target) {
    const QPoint at = target->mapTo(window, target->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
}

Json withoutConditionList(Json doc) {
    doc["catalog"] = nullptr;
    doc["fact_catalog"] = nullptr;
    return doc;
}

// From now on the rules document (with the condition list it carries) is answered only when the
// test releases it; the body is what the document holds when the request arrives.
void holdRulesFetches(EditorEnv& env) {
    RulesBackend* rules = &env.rules;
    env.backend.route("GET", "/callouts/rules", [rules](const FakeBackend::Request&) {
        FakeBackend::Reply reply = FakeBackend::json(200, rules->document().dump());
        reply.hold = true;
        return reply;
    });
}
}  // namespace

class TestCalloutsAddRule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rules are loaded but the condition list is missing, so opening the tab asks for the
    // document again. While that answer is held, "Add rule" says it is loading the list (at once,
    // not after a time) and a click opens nothing; after the answer it opens the dialog, or gives
    // the lasting reason when the list is still missing.
    void addRuleWaitsForTheConditionList_data() {
        QTest::addColumn<bool>("listArrives");
        QTest::newRow("condition list arrives") << true;
        QTest::newRow("condition list still missing") << false;
    }
    void addRuleWaitsForTheConditionList() {
        QFETCH(bool, listArrives);
        EditorEnv env(withoutConditionList(editorDocument()));
        env.load();
        QVERIFY(env.provider->state());
        QVERIFY(env.provider->state()->factCatalog.facts.isEmpty());
        const int fetchesBefore = env.backend.count("GET", "/callouts/rules");
        if (listArrives) env.rules.setDocument(editorDocument());
        holdRulesFetches(env);
        auto* screen = env.add(new CoachCalloutsScreen(env.provider.get()));
        QVERIFY(QTest::qWaitForWindowExposed(env.window.get()));
        QTRY_VERIFY(screen->tabBar());
        click(screen->tabBar()->chips().value(2));
        QTRY_COMPARE(env.backend.heldCount(), 1);
        QCOMPARE(env.backend.count("GET", "/callouts/rules"), fetchesBefore + 1);

        // Held: the wait is said on the button and on the page.
        QVERIFY(env.provider->isLoading());
        QVERIFY(screen->rulesTab());
        // The tab builds its button on a turn of its own.
        QTRY_VERIFY(screen->rulesTab()->addButton() && screen->rulesTab()->addButton()->isVisible());
        CalloutAddButton* add = screen->rulesTab()->addButton();
        QVERIFY(!pressableNow(add));
        QVERIFY(add->hasTooltip());
        QCOMPARE(shownReason(screen->rulesTab()), std::optional<QString>(ConditionalRulesTab::kLoadingCatalogText));
        clickThroughWindow(env.window.get(), add->button());
        QCoreApplication::processEvents();
        QVERIFY(!env.dialogAs<ConditionalRuleDialog>());

        env.backend.releaseHeld();
        env.settle();
        QTRY_VERIFY(screen->rulesTab()->addButton() && screen->rulesTab()->addButton()->isVisible());
        add = screen->rulesTab()->addButton();
        if (listArrives) {
            QVERIFY(pressableNow(add));
            QCOMPARE(shownReason(screen->rulesTab()), std::nullopt);
            clickThroughWindow(env.window.get(), add->button());
            QTRY_VERIFY2(env.dialogAs<ConditionalRuleDialog>(), "the click on an enabled Add rule opened nothing");
        } else {
            QVERIFY(!pressableNow(add));
            const std::optional<QString> lasting = ConditionalRulesTab::addDisabledReason(false, env.provider->state()->factCatalog,
                                                                                          int(env.provider->state()->conditionalPrompts.size()));
            QVERIFY(lasting);
            QVERIFY(*lasting != ConditionalRulesTab::kLoadingCatalogText);
            QCOMPARE(shownReason(screen->rulesTab()), lasting);
            clickThroughWindow(env.window.get(), add->button());
            QCoreApplication::processEvents();
            QVERIFY(!env.dialogAs<ConditionalRuleDialog>());
        }
    }

    // The first visit: the whole rules document is held, so the tab shows its loader and no
    // button that could swallow a click; once the answer is in, the first click opens the dialog.
    void firstVisitLoadsThenAddRuleOpens() {
        EditorEnv env;
        holdRulesFetches(env);
        auto* screen = env.add(new CoachCalloutsScreen(env.provider.get()));
        QVERIFY(QTest::qWaitForWindowExposed(env.window.get()));
        QTRY_COMPARE(env.backend.heldCount(), 1);
        QTRY_VERIFY(screen->tabBar());
        click(screen->tabBar()->chips().value(2));
        QTRY_VERIFY(screen->rulesTab());
        QVERIFY(env.provider->isLoading());
        QVERIFY(!screen->rulesTab()->addButton());
        QVERIFY(screen->rulesTab()->findChild<MarkLoader*>());

        env.backend.releaseHeld();
        env.settle();
        QTRY_VERIFY(screen->rulesTab()->addButton() && screen->rulesTab()->addButton()->isVisible());
        CalloutAddButton* add = screen->rulesTab()->addButton();
        QVERIFY(pressableNow(add));
        clickThroughWindow(env.window.get(), add->button());
        QTRY_VERIFY2(env.dialogAs<ConditionalRuleDialog>(), "the click on an enabled Add rule opened nothing");
    }

    // Rules and condition list already loaded: the tab asks for nothing and "Add rule" works at once.
    void loadedBeforeWorksAtOnce() {
        EditorEnv env;
        env.load();
        const int fetches = env.backend.count("GET", "/callouts/rules");
        holdRulesFetches(env);
        auto* screen = env.add(new CoachCalloutsScreen(env.provider.get()));
        QVERIFY(QTest::qWaitForWindowExposed(env.window.get()));
        QTRY_VERIFY(screen->tabBar());
        click(screen->tabBar()->chips().value(2));
        QTRY_VERIFY(screen->rulesTab() && screen->rulesTab()->addButton() && screen->rulesTab()->addButton()->isVisible());
        QVERIFY(!env.provider->isLoading());
        QCOMPARE(env.backend.count("GET", "/callouts/rules"), fetches);
        CalloutAddButton* add = screen->rulesTab()->addButton();
        QVERIFY(pressableNow(add));
        clickThroughWindow(env.window.get(), add->button());
        QTRY_VERIFY2(env.dialogAs<ConditionalRuleDialog>(), "the click on an enabled Add rule opened nothing");
    }

private:
    static bool pressableNow(const CalloutAddButton* add) { return add && add->button() && bool(add->button()->config().onPressed); }
    static std::optional<QString> shownReason(const ConditionalRulesTab* tab) {
        const KitText* why = tab->findChild<KitText*>(QStringLiteral("rules-add-reason"));
        if (!why || !why->isVisible() || why->text().isEmpty()) return std::nullopt;
        return why->text();
    }
};

VEXARIN_TEST(TestCalloutsAddRule)
#include "tst_callouts_add_rule.moc"
