// "Add rule" from the moment the conditional-rules tab shows: a real click through the window
// either opens the rule dialog or finds the button saying why it can't act yet.
#include "editor_test_support.h"
#include "presentation/screens/callouts/coach_callouts_screen.h"
#include "presentation/widgets/callouts/rules/conditional_rule_dialog.h"
#include "presentation/widgets/callouts/rules/conditional_rules_tab.h"
#include "presentation/widgets/common/custom_button.h"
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
}  // namespace

class TestCalloutsAddRule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstClickOpensTheDialogOrSaysWhy_data() {
        QTest::addColumn<bool>("loadedBefore");
        QTest::addColumn<bool>("withCatalog");
        QTest::newRow("first visit") << false << true;
        QTest::newRow("rules already loaded") << true << true;
        QTest::newRow("no condition list") << false << false;
        QTest::newRow("no condition list, loaded before") << true << false;
    }
    void firstClickOpensTheDialogOrSaysWhy() {
        QFETCH(bool, loadedBefore);
        QFETCH(bool, withCatalog);
        Json doc = editorDocument();
        if (!withCatalog) {
            doc["catalog"] = nullptr;
            doc["fact_catalog"] = nullptr;
        }
        EditorEnv env(doc);
        if (loadedBefore) env.load();
        auto* screen = env.add(new CoachCalloutsScreen(env.provider.get()));
        QVERIFY(QTest::qWaitForWindowExposed(env.window.get()));
        QTRY_VERIFY(screen->tabBar());
        click(screen->tabBar()->chips().value(2));
        // The moment a button is there, it is clicked.
        QTRY_VERIFY(screen->rulesTab() && screen->rulesTab()->addButton() && screen->rulesTab()->addButton()->isVisible());
        CalloutAddButton* add = screen->rulesTab()->addButton();
        const bool canAct = pressableNow(add);
        const std::optional<QString> reason = shownReason(screen->rulesTab());
        QVERIFY2(canAct || reason, "Add rule can neither act nor says why");
        // While the condition list is being fetched again it is a wait, said as one; the lasting
        // reason ("reopen this tab") only once the answer is in.
        if (!canAct && env.provider->isLoading()) QCOMPARE(*reason, ConditionalRulesTab::kLoadingCatalogText);
        clickThroughWindow(env.window.get(), add->button());
        if (canAct) {
            QTRY_VERIFY2(env.dialogAs<ConditionalRuleDialog>(), "the click on an enabled Add rule opened nothing");
        } else {
            QVERIFY(add->hasTooltip());
            QVERIFY(!env.dialogAs<ConditionalRuleDialog>());
            // Once the fetch is over the button either works or gives the lasting reason.
            env.settle();
            QTRY_VERIFY(screen->rulesTab()->addButton());
            add = screen->rulesTab()->addButton();
            if (pressableNow(add)) {
                clickThroughWindow(env.window.get(), add->button());
                QTRY_VERIFY(env.dialogAs<ConditionalRuleDialog>());
            } else {
                QCOMPARE(shownReason(screen->rulesTab()),
                         ConditionalRulesTab::addDisabledReason(false, env.provider->state()->factCatalog, int(env.provider->state()->conditionalPrompts.size())));
            }
        }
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
