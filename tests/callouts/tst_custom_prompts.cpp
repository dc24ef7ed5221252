/*
 * Drives the custom prompts tab, its add and edit dialog and the template library through their
 * widgets, then checks the shown texts and the requests written. Tab tests build an EditorEnv from
 * a JSON document, load it and click buttons; dialog tests use PromptDialogEnv, which hosts the
 * dialog alone and records what it closed with. Dialogs and writes finish through the event loop,
 * so tests let it run before they read rows, results or requests. Labels and most request bodies
 * are compared as literal text, so a change of wording or of key order in the editor fails here.
 */
#include "editor_test_support.h"
#include "presentation/widgets/callouts/callout_overlap_dialog.h"
#include "presentation/widgets/callouts/prompts/callout_templates.h"
#include "presentation/widgets/callouts/prompts/custom_prompt_dialog.h"
#include "presentation/widgets/callouts/prompts/custom_prompts_tab.h"
#include "presentation/widgets/callouts/rules/conditional_rules_tab.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "test_registry.h"

#include <QLineEdit>
#include <QObject>
#include <QTest>

namespace {
const QString kSavedCustomPrompts = QStringLiteral("Saved. Applies from your next match.");

// Appends prompts p0, p1 and so on, one minute apart: with count 20 the last is p19 at 1200 s. The
// document is taken by value, so a caller's own copy stays unchanged.
Json withPrompts(int count, Json doc = editorDocument()) {
    for (int i = 0; i < count; ++i) doc["user_rules"]["custom_prompts"].push_back(promptJson(QStringLiteral("p%1").arg(i), 60 * (i + 1)));
    return doc;
}

// Loading comes before the tab is built, so the tab starts from whatever the provider holds by
// then, which after a failed load is no state at all. The tab works on the provider owned by env
// and must not be used after env is gone.
CustomPromptsTab* loadedTabCustomPrompts(EditorEnv& env) {
    env.load();
    return env.add(new CustomPromptsTab(env.provider.get()));
}

// A missing message becomes an empty string, so a comparison fails with a readable difference
// instead of reading an empty optional.
QString resultText(CustomPromptsTab* tab) { return tab->resultLineController()->message().value_or(QString()); }

// Clears first because key clicks add to the text already there, and the time fields can start
// with a default such as 5:00. An empty text just leaves the field empty.
void setText(MmssPickerField* f, const QString& text) {
    f->editor()->clear();
    QTest::keyClicks(f->editor(), text);
}

void setMessage(CustomPromptDialog* d, const QString& text) {
    d->messageField()->lineEdit()->clear();
    QTest::keyClicks(d->messageField()->lineEdit(), text);
}

// The dialog on its own in a shown window, with what it closed with.
struct PromptDialogEnv {
    // Owns the dialog too: adding it to the window's layout makes it a child, so the raw pointer
    // below is valid only as long as the window lives.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CustomPromptDialog* dialog;
    // The outer optional tells whether the dialog closed, the inner one whether it closed with a
    // record. A finished save is therefore closed && closed->has_value().
    std::optional<std::optional<CustomPromptRecord>> closed;
    // The close callback captures this, so the object has to stay where it was built; moving it
    // would leave the callback writing to the old address.
    explicit PromptDialogEnv(CalloutRulesState state, std::optional<CustomPrompt> existing = std::nullopt) {
        window->resize(1440, 900);
        auto* col = new QVBoxLayout(window.get());
        dialog = new CustomPromptDialog(std::move(existing), std::nullopt, std::move(state),
                                        [this](std::optional<CustomPromptRecord> r) { closed = std::move(r); });
        col->addWidget(dialog);
        window->show();
    }
    // Forgets an earlier result first, so that closed speaks for this attempt alone, then runs
    // pending events once. Returns the dialog's error, or an empty string when there is none.
    // Empty does not prove a save, because an open overlap question is no error; callers check
    // closed as well.
    QString save() {
        closed.reset();
        dialog->save();
        QCoreApplication::processEvents();
        return dialog->error().value_or(QString());
    }
    // Content of the topmost overlay route, or null when no route is up, which is how the tests
    // see whether the overlap question is showing.
    QWidget* overlap() const {
        OverlayHost* host = OverlayHost::of(window.get());
        return host->topRoute() ? host->topRoute()->content() : nullptr;
    }
};
}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Every test builds its own environment, so no prompts or recorded writes
// carry over.
class TestCustomPrompts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows sit on both sides of the limit: with 19 prompts one more may be added, with 20
    // none.
    void addPromptUpToTwenty_data() {
        QTest::addColumn<int>("prompts");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("19") << 19 << true;
        QTest::newRow("20") << 20 << false;
    }
    void addPromptUpToTwenty() {
        QFETCH(int, prompts);
        QFETCH(bool, enabled);
        EditorEnv env(withPrompts(prompts));
        CustomPromptsTab* tab = loadedTabCustomPrompts(env);
        QCOMPARE(tab->rows().size(), prompts);
        // The button's enabled state is read from its handler: an empty onPressed means it cannot
        // be pressed.
        QCOMPARE(bool(tab->addButton()->button()->config().onPressed), enabled);
        // Reaching the limit adds no tooltip, and the library button stays usable even at 20,
        // since its smart templates become conditional rules instead of prompts.
        QVERIFY(!tab->addButton()->hasTooltip());
        QVERIFY(tab->libraryButton()->config().onPressed);
    }

    void emptyListAndFailedLoadKeepTheButtons() {
        EditorEnv env;
        // The failing reply has to be registered before the tab helper runs, because that helper
        // does the load.
        env.backend.reply("GET", "/callouts/rules", FakeBackend::json(500, "{}"));
        CustomPromptsTab* tab = loadedTabCustomPrompts(env);
        QVERIFY(!env.provider->state());
        QVERIFY(textsUnder(tab).contains(QStringLiteral("No custom prompts yet")));
        QVERIFY(tab->addButton()->button()->config().onPressed);
        // Without rules the dialog needs, nothing opens.
        click(tab->addButton()->button());
        // A dialog could still open from a queued event, so the queue is run before checking that
        // there is none.
        QCoreApplication::processEvents();
        QVERIFY(!env.dialog());
    }

    void newPromptDefaults() {
        EditorEnv env;
        CustomPromptsTab* tab = loadedTabCustomPrompts(env);
        click(tab->addButton()->button());
        QTRY_VERIFY(env.dialogAs<CustomPromptDialog>());
        auto* d = env.dialogAs<CustomPromptDialog>();
        QCOMPARE(d->title(), QStringLiteral("Add custom prompt"));
        QCOMPARE(d->messageField()->text(), QString());
        QCOMPARE(d->timeField()->text(), QString());
        QVERIFY(!d->repeat());
        // isHidden reads the widget's own hidden flag, so the check does not depend on whether its
        // parents are on screen. The fields keep 5:00 and 40:00 while hidden, so switching repeat
        // on starts from a valid pair.
        QVERIFY(d->repeatFields()->isHidden());
        QCOMPARE(d->everyField()->text(), QStringLiteral("5:00"));
        QCOMPARE(d->untilField()->text(), QStringLiteral("40:00"));
        QCOMPARE(d->roles(), QStringList{QStringLiteral("all")});
        // This environment is built without the "chime" entry that editAndDelete passes in, and so
        // neither optional toggle exists.
        QVERIFY(!d->chimeToggle() && !d->quietGateToggle());
        click(d->cancelButton());
        QTRY_VERIFY(!env.dialog());
        QVERIFY(env.writes().isEmpty());
    }

    void timeChecks_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<QString>("every");
        QTest::addColumn<QString>("until");
        QTest::addColumn<QString>("error");
        const QString time = QStringLiteral("Time must be m:ss between 0:00 and 90:00.");
        const QString interval = QStringLiteral("Repeat interval must be between 2:00 and 30:00.");
        const QString end = QStringLiteral("The repeat must end after the start time.");
        // The rows step over the bounds by one second: 90:00 is 5400 s and passes, 90:01 is
        // refused; 1:59 is 119 s and too short, 2:00 passes, 30:01 is 1801 s and too long.
        QTest::newRow("90:00") << "90:00" << false << "" << "" << "";
        QTest::newRow("90:01") << "90:01" << false << "" << "" << time;
        QTest::newRow("empty") << "" << false << "" << "" << time;
        QTest::newRow("every 1:59") << "0:10" << true << "1:59" << "40:00" << interval;
        QTest::newRow("every 2:00") << "0:10" << true << "2:00" << "40:00" << "";
        QTest::newRow("every 30:01") << "0:10" << true << "30:01" << "40:00" << interval;
        // The end must be strictly later than the start, so 12:00 to 12:00 is refused. An end that
        // cannot be read gets the same message as one that is too early.
        QTest::newRow("until equal to the start") << "12:00" << true << "5:00" << "12:00" << end;
        QTest::newRow("until unreadable") << "12:00" << true << "5:00" << "soon" << end;
        // With repeat off the interval and end are not checked, so even unreadable text there does
        // not block saving.
        QTest::newRow("repeat off ignores both") << "1:00" << false << "nonsense" << "" << "";
    }
    void timeChecks() {
        QFETCH(QString, time);
        QFETCH(bool, repeat);
        QFETCH(QString, every);
        QFETCH(QString, until);
        QFETCH(QString, error);
        PromptDialogEnv env(CalloutRulesState::fromJson(editorDocument()));
        setMessage(env.dialog, QStringLiteral("check the map"));
        setText(env.dialog->timeField(), time);
        env.dialog->setRepeat(repeat);
        setText(env.dialog->everyField(), every);
        setText(env.dialog->untilField(), until);
        // The tick is read before saving so the difference can be tested: a refused save raises it
        // by exactly one, an accepted one leaves it alone.
        const int ticks = env.dialog->errorTick();
        QCOMPARE(env.save(), error);
        QCOMPARE(env.closed.has_value(), error.isEmpty());
        QCOMPARE(env.dialog->errorTick(), ticks + (error.isEmpty() ? 0 : 1));
        // The record exists only after an accepted save, so it must not be read for the error
        // rows. Interval and end are set exactly when repeat is on; text left in those fields with
        // repeat off does not reach the trigger.
        if (error.isEmpty()) {
            const CalloutTrigger& t = (*env.closed)->trigger;
            QCOMPARE(bool(t.repeatIntervalSeconds), repeat);
            QCOMPARE(bool(t.repeatUntilSeconds), repeat);
            QVERIFY(!t.countdown);
        }
    }

    // Within 10 s of another enabled timed call-out of an overlapping role: "Times overlap".
    void overlappingTimesAsk() {
        Json doc = editorDocument();
        // p-own is at 720 s, or 12:00, for carry alone. p-off is at 900 s, or 15:00, for all roles
        // but disabled.
        doc["user_rules"]["custom_prompts"].push_back(promptJson(QStringLiteral("p-own"), 720, std::nullopt, std::nullopt, Json::array({"carry"})));
        doc["user_rules"]["custom_prompts"].push_back(promptJson(QStringLiteral("p-off"), 900, std::nullopt, std::nullopt, Json::array({"all"}), false));
        const CalloutRulesState state = CalloutRulesState::fromJson(doc);
        // The built-in at 10:00 for every role: 10:05 clashes, "Change time" keeps the dialog.
        PromptDialogEnv env(state);
        setMessage(env.dialog, QStringLiteral("check the map"));
        // 10:05 is 605 s, five seconds after the built-in at 600 s and so inside the 10 s window.
        setText(env.dialog->timeField(), QStringLiteral("10:05"));
        env.dialog->save();
        QTRY_VERIFY(env.overlap());
        QVERIFY(textsUnder(env.overlap()).contains(QStringLiteral("Times overlap")));
        click(env.overlap()->findChild<CustomButton*>(QStringLiteral("callout-overlap-change")));
        QTRY_VERIFY(!env.overlap());
        // The question leaving the overlay and the dialog no longer waiting for its answer are
        // separate conditions. Both must hold before the next save is tried.
        QTRY_VERIFY(!env.dialog->asking());
        QVERIFY(!env.closed);
        // A disabled prompt never clashes.
        setText(env.dialog->timeField(), QStringLiteral("15:00"));
        // 15:00 is the very second of p-off and its roles cover everyone, so the disabled flag is
        // all that keeps the question away.
        QCOMPARE(env.save(), QString());
        QVERIFY(env.closed && env.closed->has_value());

        // Editing a prompt at its own time does not clash with its saved copy.
        PromptDialogEnv editing(state, state.customPrompts[0]);
        QCOMPARE(editing.dialog->title(), QStringLiteral("Edit custom prompt"));
        QCOMPARE(editing.dialog->timeField()->text(), QStringLiteral("12:00"));
        QCOMPARE(editing.save(), QString());
        QVERIFY(editing.closed && editing.closed->has_value());
        QVERIFY(!editing.overlap());
        // "Keep overlap" goes on saving.
        PromptDialogEnv keep(state);
        setMessage(keep.dialog, QStringLiteral("check the map"));
        // 12:09 is 729 s, nine seconds after p-own at 720 s. A new prompt starts with the role
        // all, which overlaps carry.
        setText(keep.dialog->timeField(), QStringLiteral("12:09"));
        keep.dialog->save();
        QTRY_VERIFY(keep.overlap());
        click(keep.overlap()->findChild<CustomButton*>(QStringLiteral("callout-overlap-keep")));
        QTRY_VERIFY(keep.closed && keep.closed->has_value());
    }

    void rowsAndTheirSwitch() {
        Json doc = editorDocument();
        // Start 720 s, interval 300 s and end 2400 s appear in the row as 12:00, 5:00 and 40:00.
        doc["user_rules"]["custom_prompts"].push_back(promptJson(QStringLiteral("p1"), 720, 300, 2400));
        doc["user_rules"]["custom_prompts"].push_back(
            promptJson(QStringLiteral("p2"), 90, std::nullopt, std::nullopt, Json::array({"carry", "hard_support"}), true, "<i>pull</i> now"));
        EditorEnv env(doc);
        CustomPromptsTab* tab = loadedTabCustomPrompts(env);
        PromptRow* first = tab->rows().value(0);
        QCOMPARE(first->lineLabel()->text(), QStringLiteral("12:00 \u00B7 every 5:00 until 40:00 \u00B7 All roles"));
        QCOMPARE(tab->rows().value(1)->lineLabel()->text(), QStringLiteral("1:30 \u00B7 Carry, Hard Support"));
        // The message contains markup on purpose: the label's text must keep the tags as typed,
        // inside curly quotes.
        QCOMPARE(tab->rows().value(1)->textLabel()->text(), QStringLiteral("\u201C<i>pull</i> now\u201D"));
        QCOMPARE(first->contentOpacity(), 1.0);
        click(first->toggle());
        env.settle();
        // The switch sends just the changed field, unlike saving from the dialog, which sends the
        // whole prompt.
        QCOMPARE(env.writes().value(0), QStringLiteral(R"(PUT /callouts/rules/custom/p1 {"enabled":false})"));
        QCOMPARE(resultText(tab), kSavedCustomPrompts);
        // The row is fetched again because the tab may replace its row widgets after a write,
        // which would leave the old pointer dangling.
        first = tab->rows().value(0);
        QCOMPARE(first->contentOpacity(), 0.5);
        QCOMPARE(first->edgeColor(), QColor::fromRgba(SettingsColors::dim));
    }

    void editAndDelete() {
        // Makes p0 at 1:00 and p1 at 2:00. The "chime" entry brings up the chime toggle but not
        // the quiet gate one.
        EditorEnv env(withPrompts(2), {QStringLiteral("chime")});
        CustomPromptsTab* tab = loadedTabCustomPrompts(env);
        click(tab->rows().value(1)->editButton());
        QTRY_VERIFY(env.dialogAs<CustomPromptDialog>());
        auto* d = env.dialogAs<CustomPromptDialog>();
        QVERIFY(d->chimeToggle());
        QVERIFY(!d->quietGateToggle());
        setText(d->timeField(), QStringLiteral("20:00"));
        click(d->saveButton());
        env.settle();
        QTRY_COMPARE(tab->rows().value(1)->lineLabel()->text(), QStringLiteral("20:00 \u00B7 All roles"));
        // Saving sends the complete prompt to the address of its id. 20:00 becomes 1200, the
        // unused repeat values go out as null, and quiet_gate is sent as false although the dialog
        // offers no toggle for it.
        QCOMPARE(env.writes().value(0),
                 QStringLiteral(R"(PUT /callouts/rules/custom/p1 {"text":"check the map","trigger":{"type":"time","at_time_seconds":1200,)"
                                R"("repeat_interval_seconds":null,"repeat_until_seconds":null},"roles":["all"],"chime":false,"quiet_gate":false})"));
        // Deleting asks first; the row goes only after the confirm button in that dialog is
        // clicked.
        click(tab->rows().value(0)->deleteButton());
        QTRY_VERIFY(env.dialog());
        QVERIFY(textsUnder(env.dialog()).contains(QStringLiteral("Delete this prompt?")));
        click(env.dialog()->findChild<CustomButton*>(QStringLiteral("settings-confirm-ok")));
        env.settle();
        QTRY_COMPARE(tab->rows().size(), 1);
        QCOMPARE(resultText(tab), kSavedCustomPrompts);
    }

    void mapCheckTemplateFillsTheDialog() {
        EditorEnv env;
        CustomPromptsTab* tab = loadedTabCustomPrompts(env);
        click(tab->libraryButton());
        QTRY_VERIFY(env.dialogAs<CalloutTemplateLibrary>());
        auto* library = env.dialogAs<CalloutTemplateLibrary>();
        QCOMPARE(library->entries().size(), 5);
        QStringList kinds;
        // The order matters beyond this check, because tests pick templates by index: 2 is the
        // timed map check, 3 and 4 are smart ones.
        for (QWidget* e : library->entries()) kinds << e->findChild<SettingsTag*>()->accessibleName();
        QCOMPARE(kinds, (QStringList{"Timed", "Timed", "Timed", "Smart", "Smart"}));
        QVERIFY(textsUnder(library).contains(QStringLiteral("Starter callouts")));
        // A timed template is not stored at once: it opens the add dialog filled in, and nothing
        // is written until Save.
        click(library->entries().value(2));
        QTRY_VERIFY(env.dialogAs<CustomPromptDialog>());
        auto* d = env.dialogAs<CustomPromptDialog>();
        QCOMPARE(d->title(), QStringLiteral("Add custom prompt"));
        QCOMPARE(d->messageField()->text(), QStringLiteral("check the map and count the missing heroes"));
        QCOMPARE(d->timeField()->text(), QStringLiteral("12:00"));
        QVERIFY(d->repeat());
        QCOMPARE(d->everyField()->text(), QStringLiteral("5:00"));
        QCOMPARE(d->untilField()->text(), QStringLiteral("40:00"));
        click(d->cancelButton());
        QTRY_VERIFY(!env.dialog());
        QCoreApplication::processEvents();
        QVERIFY(env.writes().isEmpty());
        // Saved, it is a new prompt: the template's empty id is never used.
        click(tab->libraryButton());
        QTRY_VERIFY(env.dialogAs<CalloutTemplateLibrary>());
        click(env.dialogAs<CalloutTemplateLibrary>()->entries().value(2));
        QTRY_VERIFY(env.dialogAs<CustomPromptDialog>());
        click(env.dialogAs<CustomPromptDialog>()->saveButton());
        env.settle();
        QTRY_COMPARE(tab->rows().size(), 1);
        // The space at the end of the prefix closes the path, so a request with an id after custom
        // would not match.
        QVERIFY(env.writes().value(0).startsWith(QStringLiteral("POST /callouts/rules/custom ")));
    }

    void smartTemplateIsAddedAtOnce() {
        EditorEnv env;
        CustomPromptsTab* tab = loadedTabCustomPrompts(env);
        click(tab->libraryButton());
        QTRY_VERIFY(env.dialogAs<CalloutTemplateLibrary>());
        // Entry 4 is smart, so this click alone writes the rule, with no dialog between.
        click(env.dialogAs<CalloutTemplateLibrary>()->entries().value(4));
        env.settle();
        QTRY_COMPARE(resultText(tab), QStringLiteral("Added. Find it under Conditional rules."));
        QCOMPARE(env.writes().value(0),
                 QStringLiteral(R"(POST /callouts/rules/conditional {"text":"your last hits are low, focus on farming","trigger":{"type":"condition",)"
                                R"("when":{"all":[{"fact":"player.last_hits","op":"lt","value":40}]},"rearm_seconds":600,"max_fires_per_match":2,)"
                                R"("duration_seconds":0,"active_window":{"from_seconds":600,"to_seconds":null}},"roles":["carry","mid"]})"));
        // The rules tab is built on the same provider without another load, so the new rule must
        // already be in the provider's state. The operator lt with value 40 reads as "drops below
        // 40".
        auto* rules = env.add(new ConditionalRulesTab(env.provider.get()));
        QCOMPARE(rules->rows().value(0)->conditionLabel()->text(), QStringLiteral("If my last hits drops below 40 \u00B7 Carry, Mid"));
    }

    // At the limits the library is still offered, and the backend's answer is what shows.
    void libraryAtTheLimits() {
        // Fills both lists: 20 prompts and 10 conditional rules, r0 to r9.
        Json doc = withPrompts(20);
        for (int i = 0; i < 10; ++i)
            doc["user_rules"]["conditional_prompts"].push_back(ruleJson(QStringLiteral("r%1").arg(i), Json::array({conditionJson("player.gold", "gte", 1)})));
        EditorEnv env(doc);
        // Must be set before the template is clicked, as a smart template writes immediately. The
        // message in this 400 reply is what the result line has to repeat, in the error colour.
        env.rules.failWrites(400, R"({"message": "You already have 10 conditional rules."})");
        CustomPromptsTab* tab = loadedTabCustomPrompts(env);
        QVERIFY(tab->libraryButton()->config().onPressed);
        click(tab->libraryButton());
        QTRY_VERIFY(env.dialogAs<CalloutTemplateLibrary>());
        click(env.dialogAs<CalloutTemplateLibrary>()->entries().value(3));
        env.settle();
        QTRY_COMPARE(resultText(tab), QStringLiteral("You already have 10 conditional rules."));
        QCOMPARE(tab->resultLineController()->color(), QColor::fromRgba(SettingsColors::error));
        // Closing the library adds nothing.
        click(tab->libraryButton());
        QTRY_VERIFY(env.dialogAs<CalloutTemplateLibrary>());
        click(env.dialog()->findChild<CustomButton*>(QStringLiteral("callout-template-close")));
        QTRY_VERIFY(!env.dialog());
        // The one write is the refused attempt, which is recorded even though it failed; opening
        // and closing the library again added none.
        QCOMPARE(env.writes().size(), 1);
    }
};

VEXARIN_TEST(TestCustomPrompts)
#include "tst_custom_prompts.moc"
