/*
 * Tests the tab that lists the conditional rules, from what it shows down to the requests it
 * sends. A test prepares a backend document, wraps it in an EditorEnv, loads it and builds the tab
 * on the env's provider. Clicks then run through the real dialogs and the provider to the fake
 * backend, and the test reads the result line, the recorded writes or the stored document. Replies
 * arrive through the event loop, so a test settles the env or polls before it checks the outcome.
 */
#include "editor_test_support.h"
#include "presentation/widgets/callouts/rules/conditional_rule_dialog.h"
#include "presentation/widgets/callouts/rules/conditional_rules_tab.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "test_registry.h"

#include <QLineEdit>
#include <QObject>
#include <QTest>

namespace {
const QString kSaved = QStringLiteral("Saved. Applies from your next match.");

// Appends rules with the ids r0, r1 and so on, which later appear in the request paths. The
// document is taken by value, so the caller's copy is left alone.
Json withRules(int count, Json doc = editorDocument()) {
    for (int i = 0; i < count; ++i)
        doc["user_rules"]["conditional_prompts"].push_back(ruleJson(QStringLiteral("r%1").arg(i), Json::array({conditionJson("player.gold", "gte", 2500)})));
    return doc;
}

// Loads before the tab is built, so the tab starts from a finished load, failed or not. The env
// takes in the tab and also holds the provider it uses, so it has to outlive the returned pointer.
ConditionalRulesTab* loadedTab(EditorEnv& env) {
    env.load();
    return env.add(new ConditionalRulesTab(env.provider.get()));
}

// Gives an empty string when there is no message. A test that needs to prove there is none asks
// the controller directly.
QString resultText(ConditionalRulesTab* tab) { return tab->resultLineController()->message().value_or(QString()); }
}  // namespace

class TestConditionalRulesTab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addRuleState_data() {
        QTest::addColumn<int>("rules");
        QTest::addColumn<bool>("facts");
        QTest::addColumn<bool>("items");
        QTest::addColumn<QString>("reason");   // empty: enabled
        const QString max = QStringLiteral("You have the maximum of 10 conditional rules. Delete one to add another.");
        // Nine and ten sit on either side of the limit. The three rows without rules show that
        // facts or items alone are enough to add a rule, and that it is blocked when both are
        // missing.
        QTest::newRow("nine rules") << 9 << true << true << QString();
        QTest::newRow("ten rules") << 10 << true << true << max;
        QTest::newRow("items without facts") << 0 << false << true << QString();
        QTest::newRow("facts without items") << 0 << true << false << QString();
        QTest::newRow("neither") << 0 << false << false
                                 << QStringLiteral("The in-game condition list has not loaded yet. Start the Coach once so it can send its condition list, "
                                                   "then reopen this tab.");
    }
    void addRuleState() {
        QFETCH(int, rules);
        QFETCH(bool, facts);
        QFETCH(bool, items);
        QFETCH(QString, reason);
        Json doc = withRules(rules);
        if (!facts) doc["fact_catalog"]["facts"] = Json::array();
        if (!items) doc["fact_catalog"]["items"] = Json::array();
        EditorEnv env(doc);
        ConditionalRulesTab* tab = loadedTab(env);
        QCOMPARE(tab->rows().size(), rules);
        CalloutAddButton* add = tab->addButton();
        QVERIFY(add);
        // A button without an onPressed handler is a disabled one, so the handler's presence is
        // the enabled state.
        QCOMPARE(bool(add->button()->config().onPressed), reason.isEmpty());
        // The static function is asked with the same inputs as the tab, so the reason and the
        // button's state can't drift apart unnoticed. The tooltip in the next check must be there
        // exactly when a reason is.
        QCOMPARE(ConditionalRulesTab::addDisabledReason(false, env.provider->state()->factCatalog, rules).value_or(QString()), reason);
        QCOMPARE(add->hasTooltip(), !reason.isEmpty());
        // Without a condition list the tab asks for it again; that answer is awaited.
        env.settle();
    }

    // Without the coach's condition list "Add rule" is disabled and the page says why in words;
    // once the list has arrived the reason goes and "Add rule" opens the dialog.
    void addRuleWithoutTheConditionListSaysWhy() {
        Json doc = editorDocument();
        doc["fact_catalog"]["facts"] = Json::array();
        doc["fact_catalog"]["items"] = Json::array();
        EditorEnv env(doc);
        ConditionalRulesTab* tab = loadedTab(env);
        QVERIFY(!tab->addButton()->button()->config().onPressed);
        // Several labels may carry this name, so the search returns one that is visible within the
        // tab, or null. The return type is spelled out because KitText* and nullptr would not
        // deduce to one type.
        const auto shownReason = [tab]() -> KitText* {
            for (KitText* t : tab->findChildren<KitText*>(QStringLiteral("rules-add-reason")))
                if (t->isVisibleTo(tab)) return t;
            return nullptr;
        };
        QVERIFY(shownReason());
        QCOMPARE(shownReason()->text(), *ConditionalRulesTab::addDisabledReason(false, {}, 0));
        // The backend's document is swapped first and loaded after that. The existing tab then has
        // to pick up the new catalog by itself, as it is not rebuilt here.
        env.rules.setDocument(editorDocument());
        env.load(true);
        env.settle();
        QTRY_VERIFY(tab->addButton()->button()->config().onPressed);
        QVERIFY(!shownReason());
        click(tab->addButton()->button());
        QTRY_VERIFY(env.dialogAs<ConditionalRuleDialog>());
        QCOMPARE(env.dialogAs<ConditionalRuleDialog>()->title(), QStringLiteral("Add conditional rule"));
    }

    // While a change is being saved the reason says so, whatever the count.
    void savingDisablesAddAtAnyCount() {
        EditorEnv env(withRules(2));
        ConditionalRulesTab* tab = loadedTab(env);
        // The held reply keeps the PUT unanswered, which freezes the provider in its saving state
        // for as long as the checks need. It has to be set up before the change is made.
        env.backend.reply("PUT", "/callouts/rules/conditional/r0", FakeBackend::held());
        tab->setEnabled(env.provider->state()->conditionalPrompts[0], false);
        // Waits until the request has reached the backend, so the checks below run while the save
        // is under way and not before it starts.
        QTRY_COMPARE(env.backend.heldCount(), 1);
        QVERIFY(env.provider->isSaving());
        QVERIFY(tab->addButton()->hasTooltip());
        QVERIFY(!tab->addButton()->button()->config().onPressed);
        // A full list of ten and an empty catalog would each give a reason of their own. Passing
        // both along with saving shows that the saving text takes precedence.
        QCOMPARE(*ConditionalRulesTab::addDisabledReason(true, {}, 10), QStringLiteral("Saving your changes\u2026"));
        for (ConditionalRuleRow* row : tab->rows()) {
            QVERIFY(!row->editButton()->config().onPressed);
            QVERIFY(!row->deleteButton()->config().onPressed);
        }
        // Lets the pending request finish while the env still exists, so no reply is left
        // outstanding when the test ends.
        env.backend.releaseHeld();
        env.settle();
    }

    void rowLines_data() {
        QTest::addColumn<int>("hold");
        QTest::addColumn<QString>("roles");   // JSON
        QTest::addColumn<QString>("conditions");
        QTest::addColumn<QString>("timing");
        // A hold of 0 drops the "holds" part altogether, while 1 second already shows as "holds
        // 0:01". An empty role list reads the same as "all".
        QTest::newRow("no hold, all roles") << 0 << R"(["all"])" << "If my unspent gold reaches 2500 \u00B7 All roles"
                                            << "rearm 5:00 \u00B7 not before 10:00 \u00B7 max 3\u00D7 a match";
        QTest::newRow("hold 15 s, carry and mid") << 15 << R"(["carry", "mid"])" << "If my unspent gold reaches 2500 \u00B7 Carry, Mid"
                                                  << "holds 0:15 \u00B7 rearm 5:00 \u00B7 not before 10:00 \u00B7 max 3\u00D7 a match";
        QTest::newRow("no roles") << 1 << R"([])" << "If my unspent gold reaches 2500 \u00B7 All roles"
                                  << "holds 0:01 \u00B7 rearm 5:00 \u00B7 not before 10:00 \u00B7 max 3\u00D7 a match";
    }
    void rowLines() {
        QFETCH(int, hold);
        QFETCH(QString, roles);
        QFETCH(QString, conditions);
        QFETCH(QString, timing);
        Json doc = editorDocument();
        // The numbers after the hold are 300 seconds between firings, 600 seconds before the first
        // and 3 firings a match. The row shows them as 5:00, 10:00 and 3×.
        doc["user_rules"]["conditional_prompts"].push_back(
            ruleJson(QStringLiteral("r1"), Json::array({conditionJson("player.gold", "gte", 2500)}), hold, 300, 600, 3, Json::parse(roles.toStdString())));
        EditorEnv env(doc);
        ConditionalRulesTab* tab = loadedTab(env);
        ConditionalRuleRow* row = tab->rows().value(0);
        // value(0) gives null when the list is empty, so a missing row fails here instead of
        // crashing in the checks below.
        QVERIFY(row);
        QCOMPARE(row->conditionLabel()->text(), conditions);
        QCOMPARE(row->timingLabel()->text(), timing);
        QCOMPARE(row->textLabel()->text(), QStringLiteral("\u201Cuse your manta\u201D"));
    }

    // Texts from the backend are plain text between curly quotes; a fact the catalog lacks shows
    // its key; conditions are joined with "and".
    void backendTextsAndUnknownFacts() {
        Json doc = editorDocument();
        Json rule = ruleJson(QStringLiteral("r1"), Json::array({conditionJson("hero.mystery", "lt", 3), conditionJson("hero.alive", "eq", false)}));
        // Qt labels can detect markup in a string and render it as rich text. The tags and the
        // ampersand have to come out as typed.
        rule["text"] = "<b>bold</b> & more";
        rule["enabled"] = false;
        doc["user_rules"]["conditional_prompts"].push_back(rule);
        EditorEnv env(doc);
        ConditionalRulesTab* tab = loadedTab(env);
        ConditionalRuleRow* row = tab->rows().value(0);
        QCOMPARE(row->textLabel()->text(), QStringLiteral("\u201C<b>bold</b> & more\u201D"));
        // For the unknown fact the row shows the bare key and leaves out "lt 3", while the known
        // one gets its full wording. The rule is also switched off, which the half opacity, the
        // dim edge and the toggle below reflect.
        QCOMPARE(row->conditionLabel()->text(), QStringLiteral("If hero.mystery and my hero is dead \u00B7 All roles"));
        QCOMPARE(row->contentOpacity(), 0.5);
        QCOMPARE(row->edgeColor(), QColor::fromRgba(SettingsColors::dim));
        QVERIFY(!row->toggle()->value());
    }

    void deleteThenCancelChangesNothing() {
        EditorEnv env(withRules(1));
        ConditionalRulesTab* tab = loadedTab(env);
        click(tab->rows().value(0)->deleteButton());
        QTRY_VERIFY(env.dialog());
        QStringList texts = textsUnder(env.dialog());
        QVERIFY(texts.contains(QStringLiteral("Delete this rule?")));
        QVERIFY(texts.contains(QStringLiteral("\u201Cuse your manta\u201D")));
        click(env.dialog()->findChild<CustomButton*>(QStringLiteral("settings-confirm-cancel")));
        QTRY_VERIFY(!env.dialog());
        // Gives a request that was wrongly queued the chance to go out, so the empty list of
        // writes means more than that it was read too early.
        QCoreApplication::processEvents();
        QVERIFY(env.writes().isEmpty());
        QVERIFY(!tab->resultLineController()->message());
        QCOMPARE(tab->rows().size(), 1);
    }

    void everyChangeReportsSaved() {
        EditorEnv env(withRules(2));
        ConditionalRulesTab* tab = loadedTab(env);
        // Switch off.
        click(tab->rows().value(0)->toggle());
        env.settle();
        QCOMPARE(resultText(tab), kSaved);
        // The body holds the changed field alone, so switching a rule off does not send back the
        // rest of it.
        QCOMPARE(env.writes().last(), QStringLiteral(R"(PUT /callouts/rules/conditional/r0 {"enabled":false})"));
        QVERIFY(!tab->rows().value(0)->toggle()->value());
        QCOMPARE(tab->rows().value(0)->contentOpacity(), 0.5);
        // Delete, confirmed.
        click(tab->rows().value(1)->deleteButton());
        QTRY_VERIFY(env.dialog());
        click(env.dialog()->findChild<CustomButton*>(QStringLiteral("settings-confirm-ok")));
        env.settle();
        QTRY_COMPARE(tab->rows().size(), 1);
        QCOMPARE(resultText(tab), kSaved);
        // A refused change shows the backend's words in red.
        env.rules.failWrites(400, R"({"message": "Too many rules"})");
        click(tab->rows().value(0)->toggle());
        env.settle();
        QCOMPARE(resultText(tab), QStringLiteral("Too many rules"));
        QCOMPARE(tab->resultLineController()->color(), QColor::fromRgba(SettingsColors::error));
    }

    void failedLoadShowsTheErrorWithoutRetry() {
        EditorEnv env;
        // The reply is set before loadedTab runs the load. Its body carries no message, so the tab
        // has to fall back on its own text.
        env.backend.reply("GET", "/callouts/rules", FakeBackend::json(503, "{}"));
        ConditionalRulesTab* tab = loadedTab(env);
        auto* failed = tab->findChild<EmptyState*>(QStringLiteral("callouts-load-failed"));
        QVERIFY(failed);
        QVERIFY(!failed->actionButton());
        const QStringList texts = textsUnder(failed);
        QVERIFY(texts.contains(QStringLiteral("Callouts did not load")));
        // A failed load says it could not load, not that something could not be saved.
        QVERIFY(texts.contains(QStringLiteral("Could not load your callouts. Please try again.")));
    }

    // A stored rule opened in the editor and saved unchanged goes back exactly as it was stored,
    // whatever its conditions say and whether or not the catalog and vocabulary can name them.
    void unchangedEditKeepsTheStoredRule_data() {
        QTest::addColumn<QString>("conditions");
        QTest::addColumn<QString>("extra");
        QTest::newRow("number drops below") << R"([{"fact": "hero.health_percent", "op": "lt", "value": 30}])" << "";
        QTest::newRow("number reaches") << R"([{"fact": "player.gold", "op": "gte", "value": 2500}])" << "";
        QTest::newRow("number comparison without a phrase") << R"([{"fact": "player.gold", "op": "gt", "value": 2500}])" << "";
        // 150 is above the 100 that the dialog accepts for a typed value. A stored condition the
        // player did not touch is not held to that limit, otherwise the rule could not be saved at
        // all.
        QTest::newRow("number beyond the catalog's bounds") << R"([{"fact": "hero.health_percent", "op": "lt", "value": 150}])" << "";
        QTest::newRow("bool true") << R"([{"fact": "hero.alive", "op": "eq", "value": true}])" << "";
        QTest::newRow("bool false") << R"([{"fact": "hero.alive", "op": "eq", "value": false}])" << "";
        // The number 1 has to come back as 1. Turning it into true would mean the same to a reader
        // but would change the stored rule.
        QTest::newRow("bool stored as a number") << R"([{"fact": "map.daytime", "op": "eq", "value": 1}])" << "";
        QTest::newRow("on or off fact") << R"([{"fact": "combat.in_fight", "op": "eq", "value": false}])" << "";
        QTest::newRow("duration longer than") << R"([{"fact": "hero.respawn_seconds", "op": "gt", "value": 75}])" << "";
        QTest::newRow("duration drops below") << R"([{"fact": "hero.respawn_seconds", "op": "lt", "value": 45}])" << "";
        QTest::newRow("clock passes") << R"([{"fact": "map.clock_time", "op": "gte", "value": 600}])" << "";
        QTest::newRow("item in inventory") << R"([{"fact": "item.boots.in_inventory", "op": "eq", "value": true}])" << "";
        QTest::newRow("item not in inventory") << R"([{"fact": "item.boots.in_inventory", "op": "eq", "value": false}])" << "";
        QTest::newRow("item off cooldown") << R"([{"fact": "item.manta.off_cooldown", "op": "eq", "value": true}])" << "";
        QTest::newRow("item unused for") << R"([{"fact": "item.manta.seconds_since_last_use", "op": "gte", "value": 180}])" << "";
        QTest::newRow("item on cooldown longer than") << R"([{"fact": "item.manta.cooldown", "op": "gt", "value": 30}])" << "";
        QTest::newRow("item property without a phrase") << R"([{"fact": "item.boots.charges", "op": "gte", "value": 2}])" << "";
        QTest::newRow("item the catalog lost") << R"([{"fact": "item.radiance.in_inventory", "op": "eq", "value": false}])" << "";
        QTest::newRow("fact the catalog lacks") << R"([{"fact": "hero.mystery", "op": "lt", "value": 3}])" << "";
        // Changes everything around the conditions at once. The window's end, 2400, matters most
        // here: it has to survive an edit even though the test sets it nowhere in the dialog.
        QTest::newRow("several, window end, delivery, roles")
            << R"([{"fact": "item.manta.seconds_since_last_use", "op": "gte", "value": 180}, {"fact": "hero.alive", "op": "eq", "value": true}])"
            << R"({"roles": ["carry", "mid"], "chime": true, "quiet_gate": true, "enabled": false,
                  "trigger": {"rearm_seconds": 90, "max_fires_per_match": 4, "duration_seconds": 5,
                              "active_window": {"from_seconds": 300, "to_seconds": 2400}}})";
    }
    void unchangedEditKeepsTheStoredRule() {
        QFETCH(QString, conditions);
        QFETCH(QString, extra);
        Json stored = ruleJson(QStringLiteral("r1"), Json::parse(conditions.toStdString()));
        // Both delivery flags are written out, since the result is compared as text and a flag
        // present on one side alone would count as a difference.
        stored["chime"] = false;
        stored["quiet_gate"] = false;
        // merge_patch merges objects key by key but replaces arrays whole. The trigger therefore
        // keeps its conditions and gains the new times, while the roles list is exchanged.
        if (!extra.isEmpty()) stored.merge_patch(Json::parse(extra.toStdString()));
        Json doc = editorDocument();
        doc["user_rules"]["conditional_prompts"].push_back(stored);
        // The coach reports both capabilities, so the dialog opens with both delivery settings on
        // offer.
        EditorEnv env(doc, {QStringLiteral("chime"), QStringLiteral("quiet_gate")});
        ConditionalRulesTab* tab = loadedTab(env);
        click(tab->rows().value(0)->editButton());
        QTRY_VERIFY(env.dialogAs<ConditionalRuleDialog>());
        auto* dialog = env.dialogAs<ConditionalRuleDialog>();
        click(dialog->findChild<CustomButton*>(QStringLiteral("rule-save")));
        // Checked before waiting for the result, so a refused save fails with the dialog's own
        // words and not with a timeout.
        QCOMPARE(dialog->error().value_or(QString()), QString());
        env.settle();
        QTRY_COMPARE(resultText(tab), kSaved);
        // An unchanged rule is still written, and under its own id: the dialog does not skip the
        // request when nothing was edited.
        QVERIFY(env.writes().value(0).startsWith(QStringLiteral("PUT /callouts/rules/conditional/r1 ")));
        // Compares the backend's document after the write with the rule as it was stored. Dumped
        // text makes the order of keys count and prints both sides readably on a mismatch.
        QCOMPARE(QString::fromStdString(env.rules.document()["user_rules"]["conditional_prompts"][0].dump()), QString::fromStdString(stored.dump()));
    }

    // "Add rule" opens the dialog on the catalog of that moment; its record reaches the backend
    // as the create body, the trigger's keys in order.
    void addedRuleIsPosted() {
        EditorEnv env(editorDocument(), {QStringLiteral("chime")});
        ConditionalRulesTab* tab = loadedTab(env);
        click(tab->addButton()->button());
        QTRY_VERIFY(env.dialogAs<ConditionalRuleDialog>());
        auto* dialog = env.dialogAs<ConditionalRuleDialog>();
        DraftCondition gold;
        // The position has to be that of player.gold in the catalog, because the field name below
        // and the expected request body both contain that key.
        gold.fact = env.provider->state()->factCatalog.facts[4];
        dialog->setSubject(0, gold);
        QLineEdit* value = dialog->part<QLineEdit>(QStringLiteral("rule-value-field-0-fact-player.gold"));
        QVERIFY(value);
        // The number is typed without choosing a phrase, so the comparison is the one the dialog
        // preselects for gold. That is where "lt" in the expected body comes from.
        QTest::keyClicks(value, QStringLiteral("2500"));
        QTest::keyClicks(dialog->part<SettingsField>(QStringLiteral("rule-message-field"))->lineEdit(), QStringLiteral("spend your gold"));
        click(dialog->findChild<CustomButton*>(QStringLiteral("rule-save")));
        env.settle();
        QTRY_COMPARE(tab->rows().size(), 1);
        // Compared as text, so the order of the keys is part of the check. Besides the typed
        // number and message, the body holds defaults: a 20-second hold that comes with gold, a
        // 120-second gap, one firing, and null for the open end of the window.
        QCOMPARE(env.writes().value(0),
                 QStringLiteral(R"(POST /callouts/rules/conditional {"text":"spend your gold","trigger":{"type":"condition","when":{"all":[{"fact":"player.gold","op":"lt","value":2500}]},)"
                                R"("rearm_seconds":120,"max_fires_per_match":1,"duration_seconds":20,"active_window":{"from_seconds":0,"to_seconds":null}},)"
                                R"("roles":["all"],"chime":false,"quiet_gate":false})"));
        QCOMPARE(resultText(tab), kSaved);
    }
};

VEXARIN_TEST(TestConditionalRulesTab)
#include "tst_conditional_rules_tab.moc"
