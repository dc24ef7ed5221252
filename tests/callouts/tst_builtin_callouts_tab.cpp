/*
 * Drives the built-in callouts tab over a real provider and a fake backend, and checks what it
 * lists, stages, shows and saves. An edit made by stepper, switch, picker or dialog becomes a
 * pending override in the provider, keyed by rule id or by role and rule id; the rows, counts and
 * save bar are then read back from that state. Saving turns each pending override into a request,
 * and discarding drops them. Edits that pass through a dialog finish in a resumed coroutine, so
 * those tests close the dialog and run the event loop before they look at the pending state.
 */
#include "builtin_tab_test_support.h"
#include "data/models/callouts/callout_text.h"
#include "presentation/widgets/callouts/builtin/builtin_callout_dialogs.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "test_registry.h"

#include <QObject>
#include <QSignalSpy>
#include <QTest>

namespace {
const QString kCarry = QStringLiteral("Carry");

// Gives null when no text has that key, so a test can also use it to ask whether the text exists.
KitText* textOf(QWidget* root, const QString& key) { return root->findChild<KitText*>(key); }

// A missing chip reads as an empty label, so the comparison fails with both strings printed
// instead of crashing.
QString segmentLabel(BuiltinCalloutsTab* tab, const QString& kind) {
    auto* chip = tab->body()->findChild<SettingsChip*>(QStringLiteral("callouts-kind-") + kind);
    return chip ? chip->config().label : QString();
}

// A missing button and a disabled one fail with different messages. The callback is called
// directly, so the button needn't be on screen or have focus.
void press(QWidget* root, const QString& key) {
    auto* button = root->findChild<CustomButton*>(key);
    QVERIFY2(button, qPrintable(key));
    QVERIFY2(button->config().onPressed, qPrintable(key + QStringLiteral(" is disabled")));
    button->config().onPressed();
}

// The row is looked up on each call because a step replaces the row's widget, so a pointer kept
// from an earlier step would be stale. Space on the focused stepper button takes the keyboard path
// into the same nudge.
void stepOn(BuiltinTabEnv& env, const QString& id, const char* key) {
    auto* row = env.row<BuiltinRuleRow>(id);
    QVERIFY(row && row->stepper());
    QTest::keyClick(row->findChild<StepperButton*>(QString::fromLatin1(key)), Qt::Key_Space);
}

// Clicks the switch itself rather than calling setEnabled(), so the scope question and the lock
// during a save are part of what is tested.
void toggle(BuiltinTabEnv& env, const QString& id) {
    BuiltinRowBase* row = env.tab->rowFor(id);
    QVERIFY(row && row->toggle());
    QTest::mouseClick(row->toggle(), Qt::LeftButton);
}

// Lets a flow resumed by a closed dialog run to its end (its resumption is posted).
void drain() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Picks m:ss on the picker the tab has open and presses "Set".
void pick(BuiltinTabEnv& env, int minute, int second) {
    // Wheel indexes are used as minutes and seconds directly: indexes 1 and 45 mean 1:45.
    QTRY_VERIFY(env.dialog());
    auto* picker = qobject_cast<MmssPickerDialog*>(env.dialog());
    QVERIFY(picker);
    picker->minutesWheel()->setIndex(minute);
    picker->secondsWheel()->setIndex(second);
    picker->setButton()->config().onPressed();
    // The picker must be gone first, since the tab stages the time only when its coroutine resumes
    // with the answer. drain() then lets that resumption run.
    QTRY_COMPARE(env.host()->routeCount(), 0);
    drain();
}
} // namespace

class TestBuiltinCalloutsTab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstLoadThenFailureThenRetry() {
        BuiltinTabEnv env;
        // The answers are used up in order: the first load gets the 500, and the retry gets the
        // document.
        env.backend.script("GET", "/callouts/rules", {FakeBackend::json(500, "{}"), FakeBackend::json(200, builtinTabDocument().dump())});
        QCOMPARE(env.tab->rows().size(), 0);   // nothing loaded, nothing asked: nothing shown
        QVERIFY(!env.tab->body()->findChild<MarkLoader*>());
        QVERIFY(!env.tab->relaysCreated());
        auto loading = std::make_shared<std::optional<bool>>();
        // The provider and the result go in as parameters, not captures. Parameters are copied
        // into the coroutine's frame, while captures live in the lambda object, which is destroyed
        // at the end of this statement with the load still waiting.
        auto detached = [](CoachCalloutsProvider* p, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            co_await p->loadRules();
            out->emplace(true);
        }(env.provider.get(), loading);
        // A QCoro task runs at once up to its first suspension, so the loader is already there
        // before the event loop has turned.
        QVERIFY(env.tab->body()->findChild<MarkLoader*>());
        QTRY_VERIFY(loading->has_value());
        auto* failed = env.tab->body()->findChild<EmptyState*>(QStringLiteral("callouts-load-failed"));
        QVERIFY(failed);
        QStringList texts;
        for (KitText* t : failed->findChildren<KitText*>()) texts << t->text();
        QVERIFY(texts.contains(QStringLiteral("Callouts did not load")));
        // The failure panel shows the provider's own error text under the fixed heading.
        QVERIFY(texts.contains(*env.provider->error()));
        QCOMPARE(failed->actionButton()->config().text, QStringLiteral("Retry"));
        // Retry starts a second load through the same tab, with no new widget or provider.
        failed->actionButton()->config().onPressed();
        QTRY_VERIFY(!env.tab->rows().isEmpty());
        QVERIFY(!env.tab->body()->findChild<EmptyState*>(QStringLiteral("callouts-load-failed")));
        QVERIFY(env.tab->relaysCreated());
    }

    void listsByRoleAndKind() {
        BuiltinTabEnv env;
        env.load();
        BuiltinCalloutsTab* tab = env.tab;
        QCOMPARE(tab->selectedRole(), kCarry);
        QCOMPARE(tab->selectedKind(), QStringLiteral("timed"));
        // Catalog order, the role's own group first, then the all-roles group.
        QCOMPARE(env.rowIds(), (QStringList{"carry_farm_check", "late_game_check", "horn_ready", "wisdom_runes"}));
        auto* shared = tab->body()->findChild<SettingsGroup*>(QStringLiteral("callouts-all-roles-group"));
        QCOMPARE(shared->titleText()->text(), QStringLiteral("PLAYS FOR EVERY ROLE, CHANGES APPLY TO ALL ROLES"));
        QVERIFY(shared->findChild<BuiltinRowBase*>(QStringLiteral("builtin-row-horn_ready")));
        // The chip counts what this role can see, four rules. The summary further down says five,
        // because it counts across roles and so includes mid_rune_check, which is listed under Mid
        // alone.
        QCOMPARE(segmentLabel(tab, "timed"), QStringLiteral("Timed \u00B7 4"));
        QCOMPARE(segmentLabel(tab, "smart"), QStringLiteral("Smart \u00B7 2"));
        // Four listed events: the hidden ids (one of them the carry's own) are not counted.
        QCOMPARE(segmentLabel(tab, "events"), QStringLiteral("On events \u00B7 4"));
        QCOMPARE(textOf(tab->body(), "callouts-kind-helper")->text(), QStringLiteral("Fixed clock moments. Re-time or mute them."));
        // Summary: five timed built-ins, none changed (an override the catalog lacks does not count), one prompt.
        QCOMPARE(textOf(tab->body(), "callouts-summary-value-0")->text(), QStringLiteral("5"));
        QCOMPARE(textOf(tab->body(), "callouts-summary-value-1")->text(), QStringLiteral("0"));
        QCOMPARE(textOf(tab->body(), "callouts-summary-value-2")->text(), QStringLiteral("1"));
        QVERIFY(!tab->rowFor(QStringLiteral("not_in_the_catalog")));

        tab->selectKind(QStringLiteral("events"));
        QCOMPARE(env.rowIds(), (QStringList{"lane_push_carry", "tower_lost", "roshan_spawn_imminent", "aegis_pickup_notice"}));
        QVERIFY(textOf(tab->body(), "callouts-events-note"));
        // This event has a hint of its own; tower_lost below falls back to the general sentence.
        QCOMPARE(env.row<EventRuleRow>(QStringLiteral("roshan_spawn_imminent"))->hintText(),
                 QStringLiteral("Plays about eight minutes after Roshan dies."));
        QCOMPARE(env.row<EventRuleRow>(QStringLiteral("tower_lost"))->hintText(), QStringLiteral("Plays when the moment happens in game."));

        // Every role sees the all-roles rules in the second group, and no other role's own rules.
        for (const QString& role : BuiltinCalloutsTab::roleLabels()) {
            // The kind is chosen again on each pass because the loop body ends on "events", and
            // the timed checks would otherwise look at the wrong list.
            tab->selectRole(role);
            tab->selectKind(QStringLiteral("timed"));
            QVERIFY(env.rowIds().contains(QStringLiteral("wisdom_runes")));
            QCOMPARE(env.rowIds().contains(QStringLiteral("mid_rune_check")), role == QStringLiteral("Mid"));
            QCOMPARE(env.rowIds().contains(QStringLiteral("carry_farm_check")), role == kCarry);
            tab->selectKind(QStringLiteral("events"));
            for (const char* hidden : {"welcome", "match_ended", "detected_role"}) QVERIFY(!env.rowIds().contains(QString::fromLatin1(hidden)));
        }
        tab->selectRole(QStringLiteral("Hard Support"));
        tab->selectKind(QStringLiteral("smart"));
        // A kind with no rules keeps its chip and counts 0, and the list gives way to the empty
        // state.
        QCOMPARE(segmentLabel(tab, "smart"), QStringLiteral("Smart \u00B7 0"));
        auto* empty = tab->body()->findChild<CalloutEmptyState*>();
        QVERIFY(empty);
        QVERIFY(empty->findChild<KitText*>());
        QStringList texts;
        for (KitText* t : empty->findChildren<KitText*>()) texts << t->text();
        QVERIFY(texts.contains(QStringLiteral("No smart callouts for this role yet")));
        QVERIFY(texts.contains(QStringLiteral("Pick another role or kind above.")));
        // Chip taps select.
        tab->body()->findChild<SettingsChip*>(QStringLiteral("callouts-role-Mid"))->config().onTap();
        QCOMPARE(tab->selectedRole(), QStringLiteral("Mid"));
        tab->body()->findChild<SettingsChip*>(QStringLiteral("callouts-kind-timed"))->config().onTap();
        QCOMPARE(tab->selectedKind(), QStringLiteral("timed"));
    }

    void stepperNudges() {
        BuiltinTabEnv env;
        env.load();
        const QString farm = QStringLiteral("carry_farm_check");
        // 0:15 steps back to 0:00, and there is no earlier step from there.
        QVERIFY(env.row<BuiltinRuleRow>(farm)->stepper()->minus()->isActive());
        stepOn(env, farm, "callout-stepper-minus");
        // A time of 0 is a real override, not the lack of one: 15 - 15 = 0 is staged and the rule
        // stays pending.
        QCOMPARE(env.pending(farm), overrideOf(0));
        QCOMPARE(env.row<BuiltinRuleRow>(farm)->stepper()->value()->text(), QStringLiteral("0:00"));
        QVERIFY(!env.row<BuiltinRuleRow>(farm)->stepper()->minus()->isActive());
        QVERIFY(env.tags(farm).contains(QStringLiteral("Unsaved")));
        // Back to the catalog time: nothing pending, no unsaved mark.
        stepOn(env, farm, "callout-stepper-plus");
        QVERIFY(!env.provider->hasPending(farm));
        QVERIFY(!env.tags(farm).contains(QStringLiteral("Unsaved")));

        const QString late = QStringLiteral("late_game_check");
        // The catalog time is 89:50, or 5390 s. One step of 15 s would give 5405, which is held at
        // the upper limit of 5400; the second step below finds no room and leaves the edit as it
        // is.
        stepOn(env, late, "callout-stepper-plus");
        QCOMPARE(env.pending(late), overrideOf(5400));
        QCOMPARE(env.row<BuiltinRuleRow>(late)->stepper()->value()->text(), QStringLiteral("90:00"));
        QCOMPARE(env.tags(late), (QStringList{"Unsaved"}));
        stepOn(env, late, "callout-stepper-plus");
        QCOMPARE(env.pending(late), overrideOf(5400));

        const QString horn = QStringLiteral("horn_ready");
        // A countdown rule has a lower ceiling of 90 s. From its default of 60 the steps give 75,
        // then 90, and the third, 105, is held at 90.
        for (int i = 0; i < 3; ++i) stepOn(env, horn, "callout-stepper-plus");
        QCOMPARE(env.pending(horn), overrideOf(90));
        QCOMPARE(env.tags(horn), (QStringList{"Unsaved", "Countdown"}));
        QCOMPARE(env.row<BuiltinRuleRow>(horn)->findChild<CalloutPhraseLine*>()->shownText(),
                 QStringLiteral("\u201CGet ready for the horn\u201D \u00B7 spoken during the pre-horn countdown \u00B7 default 1:00"));

        // A mute over the pending re-time keeps the time in the same edit.
        stepOn(env, farm, "callout-stepper-plus");
        toggle(env, farm);
        // 15 + 15 = 30 from the step, and enabled = false from the switch, both in one override.
        QCOMPARE(env.pending(farm), overrideOf(30, false));
        QVERIFY(!env.row(farm)->toggle()->value());
        // The three are the farm, late-game and horn rules; two edits to one rule count once.
        QCOMPARE(env.provider->pendingCount(), 3);
    }

    // A press changes its own row, the counts and the save bar where they are: the other rows stay
    // the very same widgets, and the tab then reads exactly as one built afresh from the provider.
    void aPressChangesOnlyItsRow() {
        BuiltinTabEnv env;
        env.load();
        const QString farm = QStringLiteral("carry_farm_check");
        // Collects what a user would read. Hidden texts are skipped, and each time is tied to its
        // rule id so that a time on the wrong row still shows up after sorting. Sorting is needed
        // because findChildren() follows the order in which children were added, and a replaced
        // row comes later than in a fresh tab.
        const auto shownTexts = [](QWidget* tab) {
            QStringList out;
            for (KitText* t : tab->findChildren<KitText*>())
                if (t->isVisibleTo(tab)) out << t->text();
            for (BuiltinRowBase* r : tab->findChildren<BuiltinRowBase*>())
                if (auto* timed = qobject_cast<BuiltinRuleRow*>(r)) out << r->rule().id + QLatin1Char('=') + timed->stepper()->value()->text();
            out.sort();
            return out;
        };
        // Builds a second tab on the same provider, in a window of the same size, as the
        // reference. It is local, so it is gone once its texts have been returned.
        const auto freshTexts = [&env, &shownTexts] {
            QWidget window;
            window.resize(env.window->size());
            auto* col = new QVBoxLayout(&window);
            auto* fresh = new BuiltinCalloutsTab(env.provider.get(), &window);
            col->addWidget(fresh);
            window.show();
            return shownTexts(fresh);
        };
        // A QPointer turns null when its widget is destroyed, so a row that was deleted and
        // rebuilt can't pass as the original, even at the same address.
        QList<QPointer<BuiltinRowBase>> others;
        for (BuiltinRowBase* r : env.tab->rows())
            if (r->rule().id != farm) others << r;
        QVERIFY(!others.isEmpty());
        const QPointer<BuiltinRowBase> pressed = env.tab->rowFor(farm);
        const int rebuilds = env.tab->rebuildCount();

        // The order matters: minus stages 0:00, and plus returns to the catalog's 0:15, which
        // removes the edit. The checks after the loop rely on ending with nothing pending.
        for (const char* key : {"callout-stepper-minus", "callout-stepper-plus"}) {
            stepOn(env, farm, key);
            drain();
            // An unchanged rebuild count shows that the tab replaced one row in place and did not
            // rebuild its whole body.
            QCOMPARE(env.tab->rebuildCount(), rebuilds);
            QVERIFY(env.tab->rowFor(farm) && env.tab->rowFor(farm) != pressed);
            for (const QPointer<BuiltinRowBase>& r : others) QVERIFY(r && env.tab->rows().contains(r.data()));
            // Together with the membership check above, this rules out a lost row and a leftover
            // copy of the pressed one.
            QCOMPARE(env.tab->rows().size(), others.size() + 1);
            QCOMPARE(shownTexts(env.tab), freshTexts());
        }
        // The first press staged an edit (the save bar came), the second took it back (it went).
        QVERIFY(!env.provider->hasAnyPending());
        QVERIFY(!env.tab->findChild<SaveBar*>());
    }

    void pickedTimesStayInRange_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("second");
        QTest::addColumn<std::optional<int>>("staged");
        // 1:45 is 105 s, above the countdown ceiling, so 90 is staged. The 0:40 in the next row is
        // kept as it is: picked times are not rounded to the stepper's 15 s.
        QTest::newRow("countdown 1:45") << "horn_ready" << 1 << 45 << std::optional<int>(90);
        QTest::newRow("countdown 0:40") << "horn_ready" << 0 << 40 << std::optional<int>(40);
        // 90 * 60 + 30 = 5430, held at 5400.
        QTest::newRow("90:30") << "late_game_check" << 90 << 30 << std::optional<int>(5400);
        // 89 * 60 + 50 = 5390 is the catalog time itself, so nothing becomes pending.
        QTest::newRow("the time it has") << "late_game_check" << 89 << 50 << std::optional<int>();
    }
    void pickedTimesStayInRange() {
        QFETCH(QString, id);
        QFETCH(int, minute);
        QFETCH(int, second);
        QFETCH(std::optional<int>, staged);
        BuiltinTabEnv env;
        env.load();
        env.row<BuiltinRuleRow>(id)->stepper()->value()->tap();
        QTRY_VERIFY(env.dialog());
        QCOMPARE(env.dialog()->findChild<KitText*>(QStringLiteral("settings-dialog-title"))->text(), builtinRuleName(id));
        // The minutes wheel runs from 0 to 1 for the countdown rule and from 0 to 90 otherwise.
        // The seconds stay free, so 1:45 and 90:30 can be picked and have to be brought into range
        // afterwards.
        QCOMPARE(qobject_cast<MmssPickerDialog*>(env.dialog())->minutesWheel()->count(), id == QStringLiteral("horn_ready") ? 2 : 91);
        pick(env, minute, second);
        QCOMPARE(env.pending(id), staged ? std::optional<BuiltinOverride>(overrideOf(*staged)) : std::nullopt);
    }

    void smartRowAndItsDialogs() {
        BuiltinTabEnv env;
        env.load();
        env.tab->selectKind(QStringLiteral("smart"));
        auto* health = env.row<ConditionBuiltinRow>(QStringLiteral("low_health_retreat"));
        // The condition's operator and value give the first half of the sentence, and its hold
        // gives the last: 2 seconds is written 0:02.
        QCOMPARE(health->sentence(), QStringLiteral("Speaks when health percent drops below 30% and stays there for 0:02"));
        QCOMPARE(health->tagLabels(), (QStringList{"Condition"}));
        QCOMPARE(health->findChild<CalloutPhraseLine*>()->shownText(),
                 QStringLiteral("\u201CYour health is low, back off\u201D \u00B7 from 2:00 \u00B7 at most every 1:00"));
        QCOMPARE(env.row<ConditionBuiltinRow>(QStringLiteral("gold_bank"))->sentence(),
                 QStringLiteral("Speaks when unspent gold goes over 2000 and stays there for 0:00"));

        const QString gold = QStringLiteral("gold_bank");
        // Opens, fills and applies the threshold dialog, then waits until the staging is over. It
        // finds the row afresh each time, as an earlier edit may have replaced it.
        auto threshold = [&](const QString& typed) {
            env.row<ConditionBuiltinRow>(gold)->thresholdBox()->tap();
            QTRY_VERIFY(env.dialog());
            env.dialog()->findChild<SettingsField*>(QStringLiteral("callout-threshold-field"))->setText(typed);
            press(env.dialog(), QStringLiteral("callout-threshold-apply"));
            QTRY_COMPARE(env.host()->routeCount(), 0);
            drain();
        };
        threshold(QStringLiteral("2500"));
        // Only the threshold is set; the time, the switch, the hold and the words stay absent and
        // so keep their catalog values.
        QCOMPARE(env.pending(gold), overrideOf(std::nullopt, std::nullopt, 2500));
        QCOMPARE(env.row<ConditionBuiltinRow>(gold)->findChild<CalloutPhraseLine*>()->shownText(),
                 QStringLiteral("\u201CSpend your gold\u201D \u00B7 default 2000 for 0:00"));
        threshold(QStringLiteral("100000"));   // above the range: nothing
        // 100000 parses as a number but is out of range. The earlier 2500 stays pending: a refused
        // value neither replaces nor clears the edit. The text that doesn't parse, below, behaves
        // the same way.
        QCOMPARE(env.pending(gold), overrideOf(std::nullopt, std::nullopt, 2500));
        threshold(QStringLiteral("12ab"));
        QCOMPARE(env.pending(gold), overrideOf(std::nullopt, std::nullopt, 2500));
        threshold(QStringLiteral("2000"));   // the catalog value: the value is cleared
        QVERIFY(!env.provider->hasPending(gold));
        threshold(QStringLiteral("0"));
        // 0 is staged as a threshold of its own, unlike 2000 just before it, which matched the
        // catalog and cleared the edit.
        QCOMPARE(env.pending(gold), overrideOf(std::nullopt, std::nullopt, 0));
        QCOMPARE(env.row<ConditionBuiltinRow>(gold)->sentence(), QStringLiteral("Speaks when unspent gold goes over 0 and stays there for 0:00"));

        // The hold picker: a hold of 0 without a catalog hold clears it.
        env.row<ConditionBuiltinRow>(gold)->holdBox()->tap();
        QTRY_VERIFY(env.dialog());
        QCOMPARE(env.dialog()->findChild<KitText*>(QStringLiteral("settings-dialog-title"))->text(), QStringLiteral("Gold bank: must stay true for"));
        // Eleven entries, minutes 0 to 10, so the hold picker is far shorter than the one for
        // clock times.
        QCOMPARE(qobject_cast<MmssPickerDialog*>(env.dialog())->minutesWheel()->count(), 11);
        pick(env, 0, 5);
        // The hold joins the threshold already pending: 0 for the value and 5 for the hold, in one
        // override.
        QCOMPARE(env.pending(gold), overrideOf(std::nullopt, std::nullopt, 0, 5));
        env.tab->setHold(builtinRule(gold), 0);
        QCOMPARE(env.pending(gold), overrideOf(std::nullopt, std::nullopt, 0));
    }

    void rewording() {
        BuiltinTabEnv env;
        env.load();
        const QString farm = QStringLiteral("carry_farm_check");
        QVERIFY(!env.row(QStringLiteral("late_game_check"))->editButton());   // its text is not editable
        press(env.row(farm), QStringLiteral("callout-row-edit"));
        QTRY_VERIFY(env.dialog());
        auto* dialog = qobject_cast<RewordDialog*>(env.dialog());
        QCOMPARE(dialog->field()->text(), QStringLiteral("Check your farm"));
        dialog->field()->setText(QStringLiteral("  Look at your farm "));
        // Saves through the dialog's own method. The spaces around the typed words are gone by the
        // time they are staged.
        dialog->save();
        QTRY_COMPARE(env.host()->routeCount(), 0);
        drain();
        QCOMPARE(env.pending(farm), overrideOf(std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Look at your farm")));
        QCOMPARE(env.tags(farm), (QStringList{"Unsaved", "Reworded"}));
        QCOMPARE(env.row(farm)->spokenText(), QStringLiteral("Look at your farm"));
        // The default words store no text: "Reworded" goes at once.
        env.tab->reword(builtinRule(farm), QStringLiteral("Check your farm"));
        // Words equal to the catalog's are the same as no override, so an edit that held nothing
        // else disappears altogether.
        QVERIFY(!env.provider->hasPending(farm));
        QVERIFY(!env.tags(farm).contains(QStringLiteral("Reworded")));
        // Over a mute, "Use default" keeps the mute and drops only the words.
        toggle(env, farm);
        env.tab->reword(builtinRule(farm), QStringLiteral("Farm check"));
        press(env.row(farm), QStringLiteral("callout-row-edit"));
        QTRY_VERIFY(env.dialog());
        press(env.dialog(), QStringLiteral("callout-reword-default"));
        QTRY_COMPARE(env.host()->routeCount(), 0);
        drain();
        // The override still holds enabled = false, so the rule remains pending after its words
        // are gone.
        QCOMPARE(env.pending(farm), overrideOf(std::nullopt, false));
        QCOMPARE(env.tags(farm), (QStringList{"Unsaved"}));
        // Cancel and a tap outside change nothing.
        press(env.row(farm), QStringLiteral("callout-row-edit"));
        QTRY_VERIFY(env.dialog());
        QVERIFY(env.host()->topRoute()->tryDismiss());
        QTRY_COMPARE(env.host()->routeCount(), 0);
        drain();
        QCOMPARE(env.pending(farm), overrideOf(std::nullopt, false));
    }

    void noRewordWithoutTheCapability() {
        // The list leaves out builtin_text, the capability that lets built-in words be edited;
        // mutedEventRule() has the opposite set.
        BuiltinTabEnv env(QStringList{QStringLiteral("role_scoped")});
        env.load();
        // Goes through each pair of role and kind, because a row class that ignored the capability
        // would show up only where its own kind is listed.
        for (const QString& role : BuiltinCalloutsTab::roleLabels())
            for (const QString& kind : BuiltinCalloutsTab::kindIds()) {
                env.tab->selectRole(role);
                env.tab->selectKind(kind);
                QVERIFY(env.tab->body()->findChildren<CustomButton*>(QStringLiteral("callout-row-edit")).isEmpty());
            }
    }

    void mutedEventRule() {
        // Words can be edited here but roles can't be told apart, so the switch acts on the plain
        // rule id and asks no scope question.
        BuiltinTabEnv env({QStringLiteral("builtin_text")});
        env.load();
        env.tab->selectKind(QStringLiteral("events"));
        const QString rosh = QStringLiteral("roshan_spawn_imminent");
        // The mute comes from the saved overrides in the document, which is why there is no
        // "Unsaved" yet.
        QCOMPARE(env.tags(rosh), (QStringList{"On event", "Muted"}));
        QVERIFY(env.row(rosh)->findChild<InfoHint*>());
        toggle(env, rosh);
        // An override with no fields is still a pending change: it takes back the saved mute. On
        // save it goes out as a DELETE, as the overlap test shows for this same rule.
        QCOMPARE(env.pending(rosh), BuiltinOverride());
        QCOMPARE(env.tags(rosh), (QStringList{"On event", "Unsaved"}));
        // Without role-scoped edits the carry's saved override plays no part: the plain rule shows.
        QCOMPARE(env.tags(QStringLiteral("tower_lost")), (QStringList{"On event"}));
    }

    void roleScopedEventRules() {
        BuiltinTabEnv env;
        env.load();
        env.tab->selectKind(QStringLiteral("events"));
        // The carry's own saved override is in force under Carry only.
        const QString tower = QStringLiteral("tower_lost");
        QCOMPARE(env.tags(tower), (QStringList{"On event", "Reworded", "Muted", "Carry only"}));
        // The words come from the carry's saved override; Mid, below, hears the catalog's.
        QCOMPARE(env.row(tower)->spokenText(), QStringLiteral("Tower down"));

        const QString aegis = QStringLiteral("aegis_pickup_notice");
        toggle(env, aegis);
        QTRY_VERIFY(env.dialog());
        QCOMPARE(env.dialog()->findChild<KitText*>(QStringLiteral("settings-dialog-title"))->text(), QStringLiteral("Mute for which roles?"));
        QCOMPARE(env.dialog()->findChild<CustomButton*>(QStringLiteral("callout-scope-this"))->config().text, QStringLiteral("Carry only"));
        press(env.dialog(), QStringLiteral("callout-scope-this"));
        QTRY_VERIFY(env.provider->hasPending(QStringLiteral("carry:aegis_pickup_notice")));
        // The answer "this" puts the role in front of the rule id, carry:aegis_pickup_notice. The
        // plain key stays free, so the other roles are unaffected.
        QCOMPARE(env.pending(QStringLiteral("carry:aegis_pickup_notice")), overrideOf(std::nullopt, false));
        QVERIFY(!env.provider->hasPending(aegis));
        QCOMPARE(env.tags(aegis), (QStringList{"On event", "Unsaved", "Carry only"}));
        QVERIFY(!env.row(aegis)->toggle()->value());

        env.tab->selectRole(QStringLiteral("Mid"));
        // The same rule reads as untouched under Mid, since the pending edit belongs to the
        // carry's key. Tags, switch and words all come from the override in force for the selected
        // role.
        QCOMPARE(env.tags(aegis), (QStringList{"On event"}));
        QVERIFY(env.row(aegis)->toggle()->value());
        QCOMPARE(env.tags(tower), (QStringList{"On event"}));
        QCOMPARE(env.row(tower)->spokenText(), QStringLiteral("We lost a tower"));

        // Back on under Carry: the empty override under the carry's key, its words dropped too.
        env.tab->selectRole(kCarry);
        toggle(env, tower);
        QCOMPARE(env.host()->routeCount(), 0);   // switching on never asks
        // Switching back on clears the whole override for this role rather than setting enabled to
        // true, so the rule returns to the catalog state.
        QCOMPARE(env.pending(QStringLiteral("carry:tower_lost")), BuiltinOverride());
        QCOMPARE(env.tags(tower), (QStringList{"On event", "Unsaved"}));
        QCOMPARE(env.row(tower)->spokenText(), QStringLiteral("We lost a tower"));

        // A reword for every role goes under the plain id and keeps that key's state.
        press(env.row(aegis), QStringLiteral("callout-row-edit"));
        QTRY_VERIFY(env.dialog());
        qobject_cast<RewordDialog*>(env.dialog())->field()->setText(QStringLiteral("Aegis is gone"));
        press(env.dialog(), QStringLiteral("callout-reword-save"));
        // The name is checked as well because the reword dialog may still be the top route at
        // first, and any open dialog would satisfy a plain wait.
        QTRY_VERIFY(env.dialog() && env.dialog()->objectName() == QStringLiteral("callout-scope-dialog"));
        QCOMPARE(env.dialog()->findChild<KitText*>(QStringLiteral("settings-dialog-title"))->text(), QStringLiteral("Reword for which roles?"));
        press(env.dialog(), QStringLiteral("callout-scope-all"));
        QTRY_VERIFY(env.provider->hasPending(aegis));
        // No enabled value is carried over from Carry's pending mute. The edit starts from the
        // plain key's own state, which had no override.
        QCOMPARE(env.pending(aegis), overrideOf(std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Aegis is gone")));
        // A cancelled scope question stages nothing.
        env.tab->selectRole(QStringLiteral("Mid"));
        toggle(env, aegis);
        QTRY_VERIFY(env.dialog());
        QCOMPARE(env.dialog()->findChild<CustomButton*>(QStringLiteral("callout-scope-this"))->config().text, QStringLiteral("Mid only"));
        press(env.dialog(), QStringLiteral("callout-scope-cancel"));
        QTRY_COMPARE(env.host()->routeCount(), 0);
        drain();
        // The three are carry:aegis_pickup_notice, carry:tower_lost and the plain
        // aegis_pickup_notice. The cancelled mute under Mid added no fourth.
        QCOMPARE(env.provider->pendingCount(), 3);
        env.tab->selectRole(kCarry);
        // Reset-scoped drops the key in force.
        press(env.row(aegis), QStringLiteral("callout-row-reset"));
        QVERIFY(!env.provider->hasPending(QStringLiteral("carry:aegis_pickup_notice")));
    }

    void fireTimesFollowTheNewTime() {
        BuiltinTabEnv env;
        env.load();
        const QString runes = QStringLiteral("wisdom_runes");
        // The count covers all fire times, but only the first three are written out, followed by
        // an ellipsis.
        QCOMPARE(env.tags(runes), (QStringList{"4 times \u00B7 10:00, 20:00, 30:00\u2026"}));
        // The first time moves from 600 to 660, and the rest shift by the same 60 s, which keeps
        // the spacing.
        env.tab->retime(builtinRule(runes), 660);
        QCOMPARE(env.tags(runes), (QStringList{"Unsaved", "4 times \u00B7 11:00, 21:00, 31:00\u2026"}));
        CalloutTrigger early;
        early.atTimeSeconds = 100;
        early.fireTimes = QList<int>{100, 200, 300};
        // The shift is 40 - 100 = -60, so 100, 200 and 300 become 40, 140 and 240, shown as 0:40,
        // 2:20 and 4:00. Three times fit, so there is no ellipsis.
        QCOMPARE(BuiltinRowText::fireTimesTag(early, overrideOf(40)), QStringLiteral("3 times \u00B7 0:40, 2:20, 4:00"));
        QCOMPARE(BuiltinRowText::fireTimesTag(early, overrideOf(0)), QStringLiteral("3 times \u00B7 0:00, 1:40, 3:20"));
        early.fireTimes = QList<int>{50, 150};
        // The shift is 0 - 100 = -100, measured from the trigger's time and not from the first
        // entry. 50 would become -50 and is held at 0:00, and 150 becomes 0:50.
        QCOMPARE(BuiltinRowText::fireTimesTag(early, overrideOf(0)), QStringLiteral("2 times \u00B7 0:00, 0:50"));
        early.fireTimes = QList<int>{};
        QCOMPARE(BuiltinRowText::fireTimesTag(early, std::nullopt), QString());
    }

    void conditionWords_data() {
        QTest::addColumn<QString>("fact");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("words");
        // "lt" and "lte" share one wording, as do "gt" and "gte", so the sentence doesn't say
        // whether the limit itself counts.
        QTest::newRow("health") << "hero.health_percent" << "lt" << "health percent drops below";
        QTest::newRow("gold") << "player.gold" << "gte" << "unspent gold goes over";
        QTest::newRow("gt") << "hero.level" << "gt" << "level goes over";
        QTest::newRow("lte") << "hero.mana_percent" << "lte" << "mana percent drops below";
        QTest::newRow("eq") << "map.day_time" << "eq" << "day time is";
        QTest::newRow("no fact, no op") << QString() << QString() << "value is";
    }
    void conditionWords() {
        QFETCH(QString, fact);
        QFETCH(QString, op);
        QFETCH(QString, words);
        CalloutTrigger t;
        // An empty column leaves the optional unset, which is how the last row reaches the
        // fallback words "value" and "is".
        if (!fact.isEmpty()) t.fact = fact;
        if (!op.isEmpty()) t.op = op;
        QCOMPARE(BuiltinRowText::conditionFactName(t) + QLatin1Char(' ') + BuiltinRowText::conditionVerb(t.op), words);
    }

    void saveBarAndSaves_data() {
        QTest::addColumn<int>("edits");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("result");
        QTest::newRow("one") << 1 << "1 unsaved change across all roles. Nothing is applied until you save."
                             << "1 callout saved. Applies from your next match.";
        QTest::newRow("two") << 2 << "2 unsaved changes across all roles. Nothing is applied until you save."
                             << "2 callouts saved. Applies from your next match.";
        QTest::newRow("three") << 3 << "3 unsaved changes across all roles. Nothing is applied until you save."
                               << "3 callouts saved. Applies from your next match.";
    }
    void saveBarAndSaves() {
        QFETCH(int, edits);
        QFETCH(QString, sentence);
        QFETCH(QString, result);
        BuiltinTabEnv env;
        // Both methods get an answer for each rule, because an edit with content is sent as PUT
        // and an emptied one as DELETE.
        for (const char* path : {"/callouts/rules/builtin/late_game_check", "/callouts/rules/builtin/mid_rune_check",
                                 "/callouts/rules/builtin/roshan_spawn_imminent"}) {
            env.backend.reply("PUT", path, FakeBackend::json(200, "{}"));
            env.backend.reply("DELETE", path, FakeBackend::json(200, "{}"));
        }
        env.load();
        QVERIFY(!env.tab->body()->findChild<SaveBar*>());
        // 5390 - 15 = 5375, well inside the range, so this edit isn't held at a limit.
        env.tab->nudge(builtinRule(QStringLiteral("late_game_check")), -15);
        // Resetting this rule counts as a change because a mute is saved for it.
        if (edits > 1) env.tab->reset(builtinRule(QStringLiteral("roshan_spawn_imminent")));
        if (edits > 2) env.tab->nudge(builtinRule(QStringLiteral("mid_rune_check")), 15);   // another role's edit counts too
        auto* bar = env.tab->body()->findChild<SaveBar*>();
        QVERIFY(bar);
        QCOMPARE(bar->text()->text(), sentence);
        QCOMPARE(bar->saveButton()->config().text, QStringLiteral("Save changes"));
        press(bar, QStringLiteral("callout-save-changes"));
        // While the save runs every editing control is inert; the preview still speaks.
        QVERIFY(env.provider->isSaving());
        // The bar is looked up again so the checks don't depend on the old widget outliving the
        // change to the saving state.
        bar = env.tab->body()->findChild<SaveBar*>();
        QCOMPARE(bar->saveButton()->config().text, QStringLiteral("Saving\u2026"));
        QVERIFY(!bar->saveButton()->config().onPressed && !bar->discardButton()->config().onPressed);
        auto* farm = env.row<BuiltinRuleRow>(QStringLiteral("carry_farm_check"));
        QVERIFY(!farm->stepper()->minus()->isActive() && !farm->stepper()->plus()->isActive());
        QVERIFY(!farm->stepper()->value()->tappable());
        QVERIFY(!farm->editButton()->config().onPressed);
        QVERIFY(farm->findChild<CalloutPreviewButton*>()->isPressable());
        // The click must be swallowed, since an edit staged now would change the set being saved;
        // the count below stays the same.
        QTest::mouseClick(farm->toggle(), Qt::LeftButton);
        QCOMPARE(env.provider->pendingCount(), edits);
        QTRY_VERIFY(!env.provider->isSaving());
        QCOMPARE(env.tab->resultLineController()->message(), result);
        QCOMPARE(env.tab->resultLineController()->color(), QColor::fromRgba(0xFF8FA6C4));
        QVERIFY(!env.tab->body()->findChild<SaveBar*>());
        // One request per edit, with no extra writes for rules that weren't touched.
        QCOMPARE(env.writes().size(), edits);
    }

    void overlapAnswersDecideTheSave_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("writes");
        // The time goes out as a PUT carrying only the changed field, and the reset as a DELETE,
        // in the order they were staged.
        QTest::newRow("keep overlap") << "callout-overlap-keep"
                                      << QStringList{R"(PUT /callouts/rules/builtin/carry_farm_check {"at_time_seconds":605})",
                                                     "DELETE /callouts/rules/builtin/roshan_spawn_imminent"};
        QTest::newRow("change time") << "callout-overlap-change" << QStringList{};
        QTest::newRow("dismissed") << "" << QStringList{};
    }
    void overlapAnswersDecideTheSave() {
        QFETCH(QString, answer);
        QFETCH(QStringList, writes);
        BuiltinTabEnv env;
        env.backend.reply("PUT", "/callouts/rules/builtin/carry_farm_check", FakeBackend::json(200, "{}"));
        env.backend.reply("DELETE", "/callouts/rules/builtin/roshan_spawn_imminent", FakeBackend::json(200, "{}"));
        env.load();
        env.tab->retime(builtinRule(QStringLiteral("carry_farm_check")), 605);   // 5 s from the wisdom runes at 10:00
        env.tab->reset(builtinRule(QStringLiteral("roshan_spawn_imminent")));
        press(env.tab->body()->findChild<SaveBar*>(), QStringLiteral("callout-save-changes"));
        QTRY_VERIFY(env.dialog());
        QCOMPARE(env.dialog()->objectName(), QStringLiteral("callout-overlap-dialog"));
        if (answer.isEmpty()) QVERIFY(env.host()->topRoute()->tryDismiss());
        else press(env.dialog(), answer);
        // Only "keep" leads to requests, and the pending edits vanish once those are done. The
        // other answers have nothing to wait for beyond the closing dialog.
        if (!writes.isEmpty()) QTRY_VERIFY(!env.provider->hasAnyPending());
        QTRY_COMPARE(env.host()->routeCount(), 0);
        drain();
        QCOMPARE(env.writes(), writes);
        // Backing out holds up the whole save. The reset had no overlap of its own, yet it stays
        // pending beside the new time.
        QCOMPARE(env.provider->pendingCount(), writes.isEmpty() ? 2 : 0);
    }

    void failedSaveKeepsTheEdits() {
        BuiltinTabEnv env;
        env.backend.reply("PUT", "/callouts/rules/builtin/late_game_check", FakeBackend::json(400, R"({"message": "Time out of range"})"));
        env.load();
        env.tab->nudge(builtinRule(QStringLiteral("late_game_check")), 15);
        // save() is run to its end here instead of being started by a press. The new time raises
        // no overlap question, so no dialog is left waiting for an answer.
        runTask(env.tab->save());
        // The text is the message field of the 400 reply, shown as it came and in a colour
        // different from that of a successful save.
        QCOMPARE(env.tab->resultLineController()->message(), QStringLiteral("Time out of range"));
        QCOMPARE(env.tab->resultLineController()->color(), QColor::fromRgba(0xFFFF4D4D));
        QCOMPARE(env.pending(QStringLiteral("late_game_check")), overrideOf(5400));
        QVERIFY(env.tags(QStringLiteral("late_game_check")).contains(QStringLiteral("Unsaved")));
        QVERIFY(env.tab->body()->findChild<SaveBar*>());
    }

    void savedButNotRefreshed() {
        BuiltinTabEnv env;
        env.backend.reply("PUT", "/callouts/rules/builtin/late_game_check", FakeBackend::json(200, "{}"));
        env.load();
        // The GET is changed after the first load, so the write succeeds and only the reload
        // behind it fails.
        env.backend.reply("GET", "/callouts/rules", FakeBackend::json(500, "{}"));
        env.tab->nudge(builtinRule(QStringLiteral("late_game_check")), 15);
        runTask(env.tab->save());
        QCOMPARE(env.tab->resultLineController()->message(), QStringLiteral("Saved. The list could not be refreshed."));
        QCOMPARE(env.tab->resultLineController()->color(), QColor::fromRgba(0xFF8FA6C4));
        // The edits are gone even though the reload failed, because the server accepted them;
        // keeping them would send the same change twice. The result line therefore uses the
        // success colour.
        QVERIFY(!env.provider->hasAnyPending());
    }

    void discardDropsEverything() {
        BuiltinTabEnv env;
        env.load();
        env.tab->nudge(builtinRule(QStringLiteral("late_game_check")), 15);
        env.tab->setEnabled(builtinRule(QStringLiteral("wisdom_runes")), false);
        // The summary's "changed" figure includes pending edits, one re-time and one mute here,
        // and falls back to 0 on discard.
        QCOMPARE(textOf(env.tab->body(), "callouts-summary-value-1")->text(), QStringLiteral("2"));
        press(env.tab->body()->findChild<SaveBar*>(), QStringLiteral("callout-save-discard"));
        QVERIFY(!env.provider->hasAnyPending());
        QVERIFY(!env.tab->body()->findChild<SaveBar*>());
        QCOMPARE(textOf(env.tab->body(), "callouts-summary-value-1")->text(), QStringLiteral("0"));
    }

    void catalogTextsArePlain() {
        Json doc = builtinTabDocument();
        // Text that looks like markup must reach the screen character for character, with the tags
        // and &amp; intact. A label that detected rich text would drop them.
        doc["catalog"]["rules"][0]["text"] = "<b>Farm</b> &amp; <i>stack</i>";
        doc["catalog"]["rules"][0]["id"] = "<img src=x>";
        BuiltinTabEnv env({}, doc);
        env.load();
        BuiltinRowBase* row = env.tab->rows().value(0);
        QCOMPARE(row->rule().id, QStringLiteral("<img src=x>"));
        QCOMPARE(row->findChild<CalloutPhraseLine*>()->shownText(), QStringLiteral("\u201C<b>Farm</b> &amp; <i>stack</i>\u201D"));
        // The expected name is worked out by builtinRuleName() from the same id, so this checks
        // that the label shows that name unaltered, whatever the naming rule makes of the
        // brackets.
        QCOMPARE(row->findChild<KitText*>(QStringLiteral("callout-row-name"))->text(), builtinRuleName(QStringLiteral("<img src=x>")));
    }
};

VEXARIN_TEST(TestBuiltinCalloutsTab)
#include "tst_builtin_callouts_tab.moc"
