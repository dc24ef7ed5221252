/*
 * Drives the dialog that adds or edits a conditional rule and checks what it shows, what it
 * refuses and which record it hands back. A test typically builds a DialogEnv, which puts a real
 * dialog in a window and catches its closing callback. Drafts made from the editor document's
 * catalog go in as subjects, phrases and values are set on top, and saveError then runs a save.
 * Its outcome is read in two places: the error text and the record left in closed. Qt runs a slot
 * ending in _data first to supply the rows for the slot of the same name.
 */
#include "editor_test_support.h"
#include "presentation/widgets/callouts/rules/conditional_rule_dialog.h"
#include "presentation/widgets/callouts/rules/subject_picker_dialog.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "test_registry.h"

#include <QLineEdit>
#include <QObject>
#include <QTest>

namespace {
// Parses the editor document anew on every call and returns the catalog by value, so a test can
// keep or change its copy without touching another test.
FactCatalog catalog() { return CalloutRulesState::fromJson(editorDocument()).factCatalog; }

// Builds the draft the dialog would hold after a fact was picked. The loop reads a member of a
// temporary catalog, which C++ keeps alive until the loop ends, so the match has to be stored in
// the draft by value.
DraftCondition factDraft(const char* key) {
    DraftCondition d;
    for (const CatalogFact& f : catalog().facts)
        if (f.key == QLatin1String(key)) d.fact = f;
    // qFatal aborts the whole test program, so a mistyped key shows up at once and not as a
    // puzzling mismatch further on.
    if (!d.fact) qFatal("no fact %s", key);
    return d;
}

// The item counterpart of factDraft. The kind is set here because a fresh draft is taken as a
// fact: factDraft leaves that field at its default.
DraftCondition itemDraft(const char* key) {
    DraftCondition d;
    d.kind = QStringLiteral("item");
    for (const CatalogItem& i : catalog().items)
        if (i.key == QLatin1String(key)) d.item = i;
    return d;
}

// Turns a phrase's wording into the index that choosePhrase expects, so the tests stay valid when
// phrases are reordered. The label must match exactly, without the ellipsis some menu entries add.
// qFatal does not return, so no result is needed after the loop.
int phraseIndex(const DraftCondition& d, const char* label) {
    const QList<RulePhrase> phrases = d.phrases();
    for (int i = 0; i < phrases.size(); ++i)
        if (phrases[i].label == QLatin1String(label)) return i;
    qFatal("no phrase %s", label);
}

// Makes a stored rule with id r1 for the edit mode. Times are in seconds and keep the order hold,
// rearm, earliest start, so the arguments 0, 120, 60 mean no hold, a 2:00 gap and nothing before
// 1:00.
ConditionalPrompt existingRule(Json conditions, int hold = 0, int rearm = 120, int from = 0, int fires = 1) {
    return ConditionalPrompt::fromJson(ruleJson(QStringLiteral("r1"), std::move(conditions), hold, rearm, from, fires));
}

// Hosts one dialog for one test. The window owns the dialog through its layout, so the raw dialog
// pointer is valid as long as the window lives.
struct DialogEnv {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ConditionalRuleDialog* dialog = nullptr;
    // The outer optional says whether the dialog has closed at all, the inner one whether it
    // closed with a record. A refused save leaves the outer one empty.
    std::optional<std::optional<ConditionalRuleRecord>> closed;
    explicit DialogEnv(std::optional<ConditionalPrompt> existing = std::nullopt, QSet<QString> caps = {}) {
        window->resize(1440, 900);
        auto* col = new QVBoxLayout(window.get());
        // The callback captures this and writes to closed, so a DialogEnv has to stay where it was
        // constructed and must not be moved.
        dialog = new ConditionalRuleDialog(catalog(), std::move(existing), std::move(caps),
                                           [this](std::optional<ConditionalRuleRecord> r) { closed = std::move(r); });
        col->addWidget(dialog);
        window->show();
    }
    template <class T = QWidget>
    T* part(const QString& name) const { return dialog->part<T>(name); }
    // Types the text key by key, because QLineEdit emits textEdited for typing but not for
    // setText. The field is cleared first, otherwise the new text would be added to the old.
    void setMessage(const QString& text) {
        QLineEdit* edit = part<SettingsField>(QStringLiteral("rule-message-field"))->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // Types into one of the m:ss fields; the callers have the advanced section open by then. If
    // the field is missing, QVERIFY2 records the failure but returns from this helper alone, so
    // the calling test carries on.
    void setField(const char* name, const QString& text) {
        MmssPickerField* f = part<MmssPickerField>(QString::fromLatin1(name));
        QVERIFY2(f, name);
        f->editor()->clear();
        QTest::keyClicks(f->editor(), text);
    }
    // A valid gold condition and message, so the later checks are reached.
    void fillValid() {
        dialog->setSubject(0, factDraft("player.gold"));
        dialog->setValueText(0, QStringLiteral("2000"));
        // The message has no digits on purpose: a message with a number in it stops the save, as
        // aMessageProblemStaysOnTheField shows.
        setMessage(QStringLiteral("spend your gold"));
    }
    // Clears closed before saving, so a record from an earlier save can't be taken for the result
    // of this one. An empty string means there is no dialog-level error, which is not yet success:
    // a message problem is reported on its field instead, so tests look at closed too.
    QString saveError() {
        closed.reset();
        dialog->save();
        return dialog->error().value_or(QString());
    }
};
}  // namespace

class TestConditionalRuleDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newRuleDefaults() {
        DialogEnv env;
        QCOMPARE(env.dialog->title(), QStringLiteral("Add conditional rule"));
        QCOMPARE(env.dialog->conditions().size(), 1);
        QVERIFY(!env.dialog->conditions()[0].hasSubject());
        QCOMPARE(env.dialog->timesPerMatch(), 1);
        QCOMPARE(env.dialog->rearmText(), QStringLiteral("2:00"));
        QCOMPARE(env.dialog->holdText(), QStringLiteral("0:00"));
        QCOMPARE(env.dialog->notBeforeText(), QStringLiteral("0:00"));
        QCOMPARE(env.dialog->roles(), QStringList{QStringLiteral("all")});
        QVERIFY(!env.dialog->advancedOpen());
        QCOMPARE(env.part<KitText>(QStringLiteral("rule-advanced-summary"))->text(), QStringLiteral("fires once per match"));
        QCOMPARE(env.part(QStringLiteral("rule-subject-box-0"))->accessibleName(), QStringLiteral("choose a stat or item\u2026"));
        // Without a subject there is nothing to compare, so the phrase menu is absent. The sole
        // condition has no remove button either, which keeps a rule from ending up with no
        // condition.
        QVERIFY(!env.part(QStringLiteral("rule-phrase-menu-0")));
        QVERIFY(!env.part(QStringLiteral("rule-remove-condition-0")));
        QCOMPARE(textsUnder(env.part(QStringLiteral("rule-condition-row-0"))).value(0), QStringLiteral("If"));
    }

    // The hold follows the subjects' defaults until the player types a time of their own.
    void catalogDefaultsFollowTheSubjects() {
        DialogEnv env;
        env.dialog->setSubject(0, factDraft("player.gold"));
        QCOMPARE(env.dialog->holdText(), QStringLiteral("0:20"));
        click(env.part<CustomButton>(QStringLiteral("rule-and-if")));
        QCOMPARE(textsUnder(env.part(QStringLiteral("rule-condition-row-1"))).value(0), QStringLiteral("and if"));
        env.dialog->setSubject(1, factDraft("player.gpm"));
        QCOMPARE(env.dialog->holdText(), QStringLiteral("0:30"));
        env.dialog->setAdvancedOpen(true);
        // From here on the hold is the player's own. The next two steps, a new subject and a
        // removed condition, would each be a reason to work out a default again, and 0:45 has to
        // survive both.
        env.setField("rule-hold-field", QStringLiteral("0:45"));
        env.dialog->setSubject(1, factDraft("hero.health_percent"));
        env.dialog->removeCondition(1);
        QCOMPARE(env.dialog->holdText(), QStringLiteral("0:45"));
        // The field is checked as well as the dialog's value, since a rebuilt field could show a
        // default while the dialog still held 0:45.
        QCOMPARE(env.part<MmssPickerField>(QStringLiteral("rule-hold-field"))->text(), QStringLiteral("0:45"));
    }

    // Choosing "not in inventory" in a new rule moves the earliest time to 10:00, and going back
    // to "in inventory" returns it to 0:00. In an edited rule the stored time wins: 60 seconds
    // stays 1:00 whatever phrase is chosen.
    void notInInventorySetsTenMinutesForANewRuleOnly() {
        DialogEnv fresh;
        fresh.dialog->setSubject(0, itemDraft("manta"));
        fresh.dialog->choosePhrase(0, phraseIndex(itemDraft("manta"), "not in inventory"));
        QCOMPARE(fresh.dialog->notBeforeText(), QStringLiteral("10:00"));
        fresh.dialog->choosePhrase(0, phraseIndex(itemDraft("manta"), "in inventory"));
        QCOMPARE(fresh.dialog->notBeforeText(), QStringLiteral("0:00"));

        DialogEnv editing(existingRule(Json::array({conditionJson("player.gold", "gte", 2500)}), 0, 120, 60));
        QCOMPARE(editing.dialog->title(), QStringLiteral("Edit conditional rule"));
        editing.dialog->setSubject(0, itemDraft("manta"));
        editing.dialog->choosePhrase(0, phraseIndex(itemDraft("manta"), "not in inventory"));
        QCOMPARE(editing.dialog->notBeforeText(), QStringLiteral("1:00"));
        // The same holds for the hold time. Gold would bring 0:20 to a new rule, but the stored 0
        // is kept.
        editing.dialog->setSubject(0, factDraft("player.gold"));
        QCOMPARE(editing.dialog->holdText(), QStringLiteral("0:00"));
    }

    void atMostFiveConditions() {
        DialogEnv env;
        // A new dialog already has one condition, so the loop starts at 1 and clicks four times to
        // reach five. The button is looked up again on each pass, because it disappears at the
        // limit rather than being greyed out.
        for (int i = 1; i < 5; ++i) {
            QVERIFY(env.part(QStringLiteral("rule-and-if")));
            click(env.part<CustomButton>(QStringLiteral("rule-and-if")));
        }
        QCOMPARE(env.dialog->conditions().size(), 5);
        QVERIFY(!env.part(QStringLiteral("rule-and-if")));
        // Condition indexes start at 0, so 4 is the fifth. Removing it brings the count to four
        // and the "and if" button back.
        QVERIFY(env.part(QStringLiteral("rule-remove-condition-4")));
        click(env.part<StepperButton>(QStringLiteral("rule-remove-condition-4")));
        QCOMPARE(env.dialog->conditions().size(), 4);
        QVERIFY(env.part(QStringLiteral("rule-and-if")));
    }

    // A condition on an item the catalog lost is kept as stored, shown by its key and comparison,
    // until the player picks another subject; an emptied condition must be picked again.
    void anItemTheCatalogLostIsKeptUntilReplaced() {
        DialogEnv env(existingRule(Json::array({conditionJson("item.radiance.in_inventory", "eq", false)})));
        const DraftCondition& d = env.dialog->conditions()[0];
        QCOMPARE(d.kind, QStringLiteral("item"));
        // The kind is still known to be an item although no catalog entry was found, so kind and
        // item have to be checked separately.
        QVERIFY(!d.item);
        QCOMPARE(d.phraseIndex, 0);
        QCOMPARE(env.part(QStringLiteral("rule-subject-box-0"))->accessibleName(), QStringLiteral("item.radiance.in_inventory"));
        QCOMPARE(env.part<KitText>(QStringLiteral("rule-kept-comparison-0"))->text(), QStringLiteral("is false"));
        QVERIFY(!env.part(QStringLiteral("rule-phrase-menu-0")));
        env.setMessage(QStringLiteral("buy it"));
        QCOMPARE(env.saveError(), QString());
        // The first test asks whether the callback ran, the second whether it brought a record.
        // Both are needed before the record is read in the next check.
        QVERIFY(env.closed && *env.closed);
        QCOMPARE(env.closed->value().trigger.conditions.value(0).toJson(), conditionJson("item.radiance.in_inventory", "eq", false));
        // A second, empty condition must be picked before the rule saves.
        env.dialog->addCondition();
        QCOMPARE(env.part(QStringLiteral("rule-subject-box-1"))->accessibleName(), QStringLiteral("choose a stat or item\u2026"));
        QCOMPARE(env.saveError(), QStringLiteral("Pick something for every condition."));
        // Empty again although the first save succeeded, because saveError resets it before the
        // refused save.
        QVERIFY(!env.closed);
        QVERIFY(env.part(QStringLiteral("rule-error")));
    }

    // A comparison the vocabulary has no phrase for is shown in words and saved as stored; choosing
    // a phrase replaces it.
    void aComparisonWithoutAPhraseIsShownInWords() {
        DialogEnv env(existingRule(Json::array({conditionJson("player.gold", "gt", 2500)})));
        QCOMPARE(env.part(QStringLiteral("rule-phrase-menu-0"))->accessibleName(), QStringLiteral("is above 2500"));
        QVERIFY(!env.part(QStringLiteral("rule-value-field-0-fact-player.gold")));
        // Picking "reaches" swaps the operator and keeps the number: "gt 2500" becomes "gte 2500",
        // as the saved condition below shows.
        env.dialog->choosePhrase(0, phraseIndex(factDraft("player.gold"), "reaches"));
        QCOMPARE(env.part(QStringLiteral("rule-phrase-menu-0"))->accessibleName(), QStringLiteral("reaches"));
        QCOMPARE(env.saveError(), QString());
        QCOMPARE(env.closed->value().trigger.conditions.value(0).toJson(), conditionJson("player.gold", "gte", 2500));
    }

    // A duration phrase shows a sample time before the player has set one. The sample is display
    // text and not a value, so saving with it untouched has to fail.
    void anUnpickedDurationShowsItsSampleAndFails() {
        DialogEnv env;
        env.dialog->setSubject(0, itemDraft("manta"));
        env.dialog->choosePhrase(0, phraseIndex(itemDraft("manta"), "has been unused for"));
        QWidget* box = env.part(QStringLiteral("rule-value-box-0"));
        QVERIFY(box);
        QCOMPARE(box->accessibleName(), QStringLiteral("1:30"));
        env.setMessage(QStringLiteral("use your manta"));
        QCOMPARE(env.saveError(), QStringLiteral("Enter a time as m:ss (e.g. 1:30)."));
        // The picker opens at the sample and stores what is set.
        env.dialog->pickDuration(0);
        // The picker is the content of the topmost overlay route. The cast gives null if something
        // else is on top, which the next check catches before the picker is used.
        auto* picker = qobject_cast<MmssPickerDialog*>(OverlayHost::of(env.window.get())->topRoute()->content());
        QVERIFY(picker);
        // The sample 1:30 is 90 seconds, so accepting the picker as it opens turns the sample into
        // a real value.
        QCOMPARE(picker->chosenSeconds(), 90);
        click(picker->setButton());
        // QTRY_COMPARE keeps the event loop running while it waits, so the picker's result may
        // arrive some time after the click.
        QTRY_COMPARE(env.dialog->conditions()[0].valueText, QStringLiteral("1:30"));
        QCOMPARE(env.saveError(), QString());
        QVERIFY(env.closed && env.closed->has_value());
        // Comparing the dumped text also proves that the time is written as the number 90 and not
        // as the string "1:30".
        QCOMPARE((*env.closed)->trigger.conditions[0].toJson().dump(), std::string(R"({"fact":"item.manta.seconds_since_last_use","op":"gte","value":90})"));
    }

    void valueChecks_data() {
        QTest::addColumn<QString>("fact");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        // 2.5 lies within 0 to 100, so this row can fail on the whole-number check alone.
        QTest::newRow("not whole") << "hero.health_percent" << "2.5" << "Enter a whole number.";
        QTest::newRow("above both bounds") << "hero.health_percent" << "120" << "Value must be between 0 and 100.";
        QTest::newRow("within") << "hero.health_percent" << "100" << "";
        // A duration is compared in seconds, here 10 against a minimum of 30, while the message
        // gives both bounds as m:ss. The wording also depends on which bounds the catalog has:
        // both, one or none.
        QTest::newRow("duration below") << "hero.respawn_seconds" << "0:10" << "Value must be between 0:30 and 10:00.";
        QTest::newRow("only a minimum") << "player.gold" << "-1" << "Value must be at least 0.";
        QTest::newRow("only a maximum") << "player.gpm" << "2001" << "Value must be at most 2000.";
        QTest::newRow("no bounds") << "misc.ping" << "-40" << "";
    }
    void valueChecks() {
        QFETCH(QString, fact);
        QFETCH(QString, value);
        QFETCH(QString, error);
        DialogEnv env;
        env.dialog->setSubject(0, factDraft(qPrintable(fact)));
        env.dialog->setValueText(0, value);
        env.setMessage(QStringLiteral("watch this"));
        QCOMPARE(env.saveError(), error);
        // Ties the two outcomes together: the dialog closes exactly when there is no error, so a
        // row can't pass by showing an error and closing anyway.
        QCOMPARE(env.closed.has_value(), error.isEmpty());
    }

    void timingChecks_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // The rows below test the limits on both sides, a second apart. For the gap, 0:29 is
        // refused and 0:30 accepted, 60:00 accepted and 60:01 refused.
        const QString gap = QStringLiteral("Repeat gap must be between 0:30 and 60:00.");
        const QString before = QStringLiteral("\u201CDon't fire before\u201D must be m:ss.");
        const QString hold = QStringLiteral("\u201CMust stay true for\u201D must be between 0:00 and 10:00.");
        QTest::newRow("gap 0:29") << "rule-rearm-field" << "0:29" << gap;
        QTest::newRow("gap 0:30") << "rule-rearm-field" << "0:30" << "";
        QTest::newRow("gap 60:00") << "rule-rearm-field" << "60:00" << "";
        QTest::newRow("gap 60:01") << "rule-rearm-field" << "60:01" << gap;
        // A number without a colon is read as seconds, so 90 means 1:30 and not ninety minutes.
        // Ninety minutes would break the gap's 60:00 limit and fail this row.
        QTest::newRow("gap plain 90") << "rule-rearm-field" << "90" << "";
        QTest::newRow("not before 90:00") << "rule-not-before-field" << "90:00" << "";
        QTest::newRow("not before 90:01") << "rule-not-before-field" << "90:01" << before;
        QTest::newRow("hold 10:00") << "rule-hold-field" << "10:00" << "";
        QTest::newRow("hold 10:01") << "rule-hold-field" << "10:01" << hold;
        QTest::newRow("hold -5") << "rule-hold-field" << "-5" << hold;
        QTest::newRow("hold plain 90") << "rule-hold-field" << "90" << "";
    }
    void timingChecks() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, error);
        DialogEnv env;
        env.fillValid();
        env.dialog->setTimesPerMatch(2);   // the gap field takes input
        env.dialog->setAdvancedOpen(true);
        env.setField(qPrintable(field), text);
        QCOMPARE(env.saveError(), error);
        if (!error.isEmpty()) return;
        QVERIFY(env.closed && env.closed->has_value());
        const ConditionalTrigger& t = (*env.closed)->trigger;
        // For the two plain "90" rows, picks the trigger field that belongs to the edited input
        // and checks that 90 seconds arrived there.
        if (text == QStringLiteral("90")) QCOMPARE(field == QStringLiteral("rule-hold-field") ? t.durationSeconds : t.rearmSeconds, 90);
        // The dialog was given no end for the active window, so the saved trigger must leave it
        // open.
        QVERIFY(!t.toSeconds);
    }

    void timesPerMatchStepper() {
        DialogEnv env;
        env.dialog->setAdvancedOpen(true);
        // One is the lowest count, so minus is inactive. With a single firing there is no gap
        // between firings, hence the disabled gap field and its note.
        QVERIFY(!env.part<StepperButton>(QStringLiteral("rule-times-minus"))->isActive());
        QVERIFY(!env.part<MmssPickerField>(QStringLiteral("rule-rearm-field"))->fieldEnabled());
        QVERIFY(textsUnder(env.part(QStringLiteral("rule-rearm-field"))).contains(QStringLiteral("Not needed, it fires once")));
        click(env.part<StepperButton>(QStringLiteral("rule-times-plus")));
        QCOMPARE(env.dialog->timesPerMatch(), 2);
        QVERIFY(env.part<MmssPickerField>(QStringLiteral("rule-rearm-field"))->fieldEnabled());
        QCOMPARE(env.part<KitText>(QStringLiteral("rule-advanced-summary"))->text(), QStringLiteral("fires up to 2 times, every 2:00"));
        // The setter clamps, so 25 becomes 20 and plus goes inactive.
        env.dialog->setTimesPerMatch(25);
        QCOMPARE(env.dialog->timesPerMatch(), 20);
        QVERIFY(!env.part<StepperButton>(QStringLiteral("rule-times-plus"))->isActive());
        QVERIFY(env.part<StepperButton>(QStringLiteral("rule-times-minus"))->isActive());
        // A stored count beyond the stepper's reach is refused on save.
        DialogEnv stored(existingRule(Json::array({conditionJson("player.gold", "gte", 2500)}), 0, 120, 0, 25));
        // The stored count of 25 is not clamped on loading the way setTimesPerMatch clamps it. It
        // stays 25, and the save refuses it instead of quietly changing the player's rule.
        QVERIFY(stored.dialog->advancedOpen());
        stored.setMessage(QStringLiteral("spend it"));
        QCOMPARE(stored.saveError(), QStringLiteral("Times per match must be between 1 and 20."));
    }

    void notesFollowTheConditions() {
        DialogEnv env;
        env.dialog->setAdvancedOpen(true);
        QVERIFY(textsUnder(env.part(QStringLiteral("rule-not-before-field"))).contains(QStringLiteral("At 0:00, from match start")));
        DraftCondition clock = factDraft("map.clock_time");
        env.dialog->setSubject(0, clock);
        // No phrase was chosen here: setting the subject selects one by itself, and for the clock
        // that is "passes". That clock condition is what changes the note on the earliest time.
        QCOMPARE(env.dialog->conditions()[0].selectedPhrase()->label, QStringLiteral("passes"));
        QVERIFY(textsUnder(env.part(QStringLiteral("rule-not-before-field"))).contains(QStringLiteral("Optional, a clock condition already limits this")));
        QVERIFY(!env.part(QStringLiteral("rule-instant-note")));
        // Replacing the subject has to replace its note too. Each step therefore checks that the
        // old note is gone or the new one has come.
        env.dialog->setSubject(0, factDraft("hero.alive"));
        QVERIFY(env.part(QStringLiteral("rule-instant-note")));
        env.dialog->setSubject(0, factDraft("hero.respawn_seconds"));
        QVERIFY(env.part(QStringLiteral("rule-respawn-note")));
        QVERIFY(!env.part(QStringLiteral("rule-instant-note")));
    }

    // The "At 0:00" notes speak of 0:00: beside another time they are not shown, and they follow
    // what is typed.
    void zeroNotesShowOnlyAtZero() {
        // The stored times are a hold of 0:05, a gap of 1:30 and an earliest time of 5:00, so
        // neither zero note applies at first.
        DialogEnv env(existingRule(Json::array({conditionJson("player.gold", "gte", 2500)}), 5, 90, 300, 4));
        QVERIFY(env.dialog->advancedOpen());
        // Finds the note by its text and asks whether it is visible relative to the field. A label
        // that exists but is hidden counts as not shown, just like a missing one.
        const auto noteShown = [&env](const char* field, const char* note) {
            QWidget* f = env.part(QString::fromLatin1(field));
            for (KitText* t : f->findChildren<KitText*>())
                if (t->text() == QLatin1String(note)) return t->isVisibleTo(f);
            return false;
        };
        QCOMPARE(env.part<MmssPickerField>(QStringLiteral("rule-hold-field"))->text(), QStringLiteral("0:05"));
        QVERIFY(!noteShown("rule-hold-field", "At 0:00, right away"));
        QVERIFY(!noteShown("rule-not-before-field", "At 0:00, from match start"));
        env.setField("rule-hold-field", QStringLiteral("0:00"));
        QVERIFY(noteShown("rule-hold-field", "At 0:00, right away"));
        // The earliest time is still 5:00, so zeroing the hold must not bring up the note of the
        // other field.
        QVERIFY(!noteShown("rule-not-before-field", "At 0:00, from match start"));
    }

    void deliveryFollowsTheCapabilities_data() {
        QTest::addColumn<QStringList>("caps");
        QTest::addColumn<bool>("chime");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("none") << QStringList{} << false << false;
        QTest::newRow("quiet gate alone") << QStringList{QStringLiteral("quiet_gate")} << false << true;
        QTest::newRow("both") << QStringList{QStringLiteral("chime"), QStringLiteral("quiet_gate")} << true << true;
    }
    void deliveryFollowsTheCapabilities() {
        QFETCH(QStringList, caps);
        QFETCH(bool, chime);
        QFETCH(bool, quiet);
        DialogEnv env(std::nullopt, QSet<QString>(caps.begin(), caps.end()));
        // The delivery section appears as soon as one of its toggles does, and its heading goes
        // with it, so no empty section is left when the coach supports neither.
        QCOMPARE(bool(env.part(QStringLiteral("rule-delivery"))), chime || quiet);
        QCOMPARE(bool(env.part(QStringLiteral("rule-chime-toggle"))), chime);
        QCOMPARE(bool(env.part(QStringLiteral("rule-quiet-gate-toggle"))), quiet);
        QCOMPARE(textsUnder(env.dialog->form()).contains(QStringLiteral("DELIVERY")), chime || quiet);
    }

    // The capabilities reach the dialog from the coach's own catalog.
    void capabilitiesFromTheRunningCoach() {
        // Declared first and so destroyed last: the directory holds the catalog file and the
        // provider's cache file, and is deleted only after the objects using them are gone.
        QTemporaryDir dir;
        const QString catalogFile = dir.filePath(QStringLiteral("coach_catalog.json"));
        QFile f(catalogFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"status": "success", "capabilities": ["quiet_gate"]})");
        // Closing flushes the buffered text to disk, so the file is complete before the fake coach
        // is pointed at it.
        f.close();
        FakeBackend backend;
        FakeBackendHosts hosts{backend};
        RulesBackend rules(backend, editorDocument());
        rules.start();
        FakeCoachProcess coach({{QStringLiteral("FAKE_COACH_CALLOUT_CATALOG"), catalogFile}});
        CoachCalloutsProvider provider(std::make_shared<CoachCalloutsRemoteDatasourceImpl>(dir.filePath(QStringLiteral("cache.json"))));
        provider.updateAuth(QStringLiteral("key-1"));
        runTask(provider.loadRules());
        QVERIFY(provider.state());
        QCOMPARE(provider.state()->capabilities, QSet<QString>{QStringLiteral("quiet_gate")});
        // The empty callback is enough because this dialog is neither saved nor closed; the test
        // looks at its toggles alone.
        ConditionalRuleDialog dialog(provider.state()->factCatalog, std::nullopt, provider.state()->capabilities, {});
        QVERIFY(!dialog.part(QStringLiteral("rule-chime-toggle")));
        QVERIFY(dialog.part(QStringLiteral("rule-quiet-gate-toggle")));
    }

    void storedConditionsBecomeDrafts_data() {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("value");
        // The value text follows the kind of fact: a bool becomes "false", a number stays "30",
        // and 75 seconds becomes "1:15". With bools the phrase already carries the value, so "eq
        // false" on hero.alive reads "is dead".
        QTest::newRow("bool false") << R"({"fact": "hero.alive", "op": "eq", "value": false})" << "is dead" << "false";
        QTest::newRow("number") << R"({"fact": "hero.health_percent", "op": "lt", "value": 30})" << "drops below" << "30";
        QTest::newRow("duration") << R"({"fact": "hero.respawn_seconds", "op": "gt", "value": 75})" << "is longer than" << "1:15";
        QTest::newRow("item not in inventory") << R"({"fact": "item.boots.in_inventory", "op": "eq", "value": false})" << "not in inventory" << "false";
        QTest::newRow("item cooldown") << R"({"fact": "item.manta.cooldown", "op": "gt", "value": 30})" << "is on cooldown longer than" << "0:30";
    }
    // Runs the dialog's two static conversions against each other, without opening a dialog.
    // Stored JSON becomes a draft, and the draft has to build the same JSON again.
    void storedConditionsBecomeDrafts() {
        QFETCH(QString, condition);
        QFETCH(QString, phrase);
        QFETCH(QString, value);
        const DraftCondition d = ConditionalRuleDialog::fromModel(catalog(), RuleCondition::fromJson(Json::parse(condition.toStdString())));
        QVERIFY(d.hasSubject());
        QCOMPARE(d.selectedPhrase()->label, phrase);
        QCOMPARE(d.valueText, value);
        // And back to the same stored condition.
        const auto built = ConditionalRuleDialog::buildCondition(catalog(), d);
        // The build result is a variant, and std::get throws if it holds another alternative, so a
        // draft that did not build is caught here as a plain test failure.
        QVERIFY(std::holds_alternative<RuleCondition>(built));
        QCOMPARE(std::get<RuleCondition>(built).toJson(), Json::parse(condition.toStdString()));
    }

    void aMessageProblemStaysOnTheField() {
        DialogEnv env;
        env.fillValid();
        env.setMessage(QStringLiteral("buy 2 wards"));
        // The dialog-level error stays empty although the save was refused. The problem is in
        // textError and on the field, and the empty closed proves that nothing was saved.
        QCOMPARE(env.saveError(), QString());
        QCOMPARE(env.dialog->textError().value_or(QString()), QStringLiteral("Numbers can't be read aloud clearly. Spell them out, for example 'three'."));
        QVERIFY(!env.closed);
        QVERIFY(env.part<SettingsField>(QStringLiteral("rule-message-field"))->errorShown());
    }

    void phraseMenuOffersTheSubjectsComparisons() {
        DialogEnv env;
        env.dialog->setSubject(0, itemDraft("manta"));
        QWidget* menu = env.part(QStringLiteral("rule-phrase-menu-0"));
        QCOMPARE(menu->toolTip(), QStringLiteral("Change condition"));
        click(menu);
        OverlayHost* host = OverlayHost::of(env.window.get());
        // Waits for the menu's route to open before its content is read, since topRoute is null
        // until then.
        QTRY_VERIFY(host->topRoute());
        QWidget* list = host->topRoute()->content();
        // The phrase's own label is "has been unused for"; the menu adds the ellipsis. The number
        // in the object name is the phrase index, so option 4 below sets phraseIndex to 4.
        QCOMPARE(list->findChild<QWidget*>(QStringLiteral("rule-phrase-option-3"))->accessibleName(), QStringLiteral("has been unused for\u2026"));
        QCOMPARE(list->findChild<QWidget*>(QStringLiteral("rule-phrase-option-1"))->accessibleName(), QStringLiteral("not in inventory"));
        click(list->findChild<QWidget*>(QStringLiteral("rule-phrase-option-4")));
        QTRY_COMPARE(env.dialog->conditions()[0].phraseIndex, 4);
        QCOMPARE(env.part(QStringLiteral("rule-phrase-menu-0"))->accessibleName(), QStringLiteral("is on cooldown longer than"));
    }
};

// The .moc include that follows has to stay below the class: a Q_OBJECT class defined in a source
// file needs moc's output compiled after its full definition.
VEXARIN_TEST(TestConditionalRuleDialog)
#include "tst_conditional_rule_dialog.moc"
