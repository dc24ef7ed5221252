/*
 * Checks the subject picker, which lists facts and items in collapsible groups, filters them by a
 * search text and answers with a draft condition. Most tests host the picker alone through
 * PickerEnv, type or click, and read group titles and entry labels back. The last test opens it
 * from a conditional rule dialog instead, to check that cancelling keeps the row's condition and
 * picking replaces it.
 */
#include "editor_test_support.h"
#include "presentation/widgets/callouts/rules/conditional_rule_dialog.h"
#include "presentation/widgets/callouts/rules/subject_picker_dialog.h"
#include "presentation/widgets/common/custom_button.h"
#include "test_registry.h"

#include <QLineEdit>
#include <QObject>
#include <QTest>

namespace {
// Built from the shared editor document, so the counts, labels and fact positions expected below
// depend on that document's contents and order.
FactCatalog catalogSubjectPicker() { return CalloutRulesState::fromJson(editorDocument()).factCatalog; }

struct PickerEnv {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    SubjectPickerDialog* picker;
    // The outer optional says whether the picker closed, the inner one whether it closed with a
    // draft.
    std::optional<std::optional<DraftCondition>> closed;
    PickerEnv() {
        window->resize(1440, 900);
        auto* col = new QVBoxLayout(window.get());
        // The callback writes through this, so the object must stay in place while the picker
        // lives. The window's layout takes the picker as a child, and it is destroyed along with
        // the window.
        picker = new SubjectPickerDialog(catalogSubjectPicker(), [this](std::optional<DraftCondition> d) { closed = std::move(d); });
        col->addWidget(picker);
        window->show();
    }
    // Clears before typing, as key clicks add to existing text. The filter therefore also passes
    // through the empty search, which closes the groups.
    void type(const QString& text) {
        picker->searchField()->clear();
        QTest::keyClicks(picker->searchField(), text);
    }
    // Titles are put in upper case, so the tests check which groups show and in what order,
    // whatever casing the widget holds.
    QStringList titles() const {
        QStringList out;
        for (CollapsibleGroup* g : picker->groups()) out << g->title().toUpper();
        return out;
    }
    // Reads the entries' accessible names. A group that is not shown gives an empty list, so a
    // comparison fails instead of following a null pointer.
    QStringList labels(const QString& group) const {
        QStringList out;
        if (CollapsibleGroup* g = picker->group(group))
            for (QWidget* e : g->entries()) out << e->accessibleName();
        return out;
    }
};
}  // namespace

class TestSubjectPicker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptySearchShowsClosedGroupsWithCounts() {
        PickerEnv env;
        QCOMPARE(env.titles(), (QStringList{"ITEMS", "HERO", "PLAYER", "MAP", "OTHER"}));
        QStringList counts;
        for (CollapsibleGroup* g : env.picker->groups()) {
            QVERIFY(!g->isOpen());
            counts << g->findChild<KitText*>(QStringLiteral("subject-group-count"))->text();
        }
        QCOMPARE(counts, (QStringList{"2", "4", "3", "2", "2"}));
        // "combat" and no group at all both land under OTHER, after MAP.
        QCOMPARE(env.labels(QStringLiteral("OTHER")), (QStringList{"In a fight", "Ping"}));
        QCOMPARE(env.labels(QStringLiteral("HERO")).value(1), QStringLiteral("hero alive / dead"));
        // A tap on a header opens it.
        click(env.picker->group(QStringLiteral("MAP"))->header());
        QVERIFY(env.picker->group(QStringLiteral("MAP"))->isOpen());
    }

    void searchOpensTheMatchingGroups() {
        PickerEnv env;
        // ITEMS is opened by hand before searching, so the last check also proves that clearing
        // the search closes a group the user had opened.
        click(env.picker->group(QStringLiteral("ITEMS"))->header());
        // The spaces and capitals are deliberate: the search must ignore both and still find
        // "Unspent gold".
        env.type(QStringLiteral("  GOLD "));
        QCOMPARE(env.titles(), (QStringList{"HERO", "PLAYER"}));
        for (CollapsibleGroup* g : env.picker->groups()) QVERIFY(g->isOpen());
        QCOMPARE(env.labels(QStringLiteral("PLAYER")), (QStringList{"Unspent gold", "Gold per minute"}));
        // Closing one and typing on keeps it closed; clearing the search closes every group again.
        click(env.picker->group(QStringLiteral("PLAYER"))->header());
        // One more space changes the typed text but not what it matches, so a group the user has
        // just closed must not spring open again.
        QTest::keyClicks(env.picker->searchField(), QStringLiteral(" "));
        QVERIFY(!env.picker->group(QStringLiteral("PLAYER"))->isOpen());
        env.picker->searchField()->clear();
        QCOMPARE(env.titles().size(), 5);
        for (CollapsibleGroup* g : env.picker->groups()) QVERIFY(!g->isOpen());
    }

    void searches_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QString>("first");
        // "dead" has to find the alive fact through its label "hero alive / dead", and no other
        // group may show.
        QTest::newRow("dead finds the alive fact") << "dead" << QStringList{"HERO"} << "hero alive / dead";
        QTest::newRow("manta only under items") << "manta" << QStringList{"ITEMS"} << "Manta Style";
        QTest::newRow("day or night") << "night" << QStringList{"MAP"} << "day / night";
    }
    void searches() {
        QFETCH(QString, query);
        QFETCH(QStringList, groups);
        QFETCH(QString, first);
        PickerEnv env;
        env.type(query);
        QCOMPARE(env.titles(), groups);
        QCOMPARE(env.labels(groups.value(0)).value(0), first);
        // The notice is null while something matches, so its mere presence means an empty result.
        QVERIFY(!env.picker->noMatches());
    }

    void noMatchesSaysSo() {
        PickerEnv env;
        env.type(QStringLiteral("zzz"));
        QVERIFY(env.titles().isEmpty());
        QVERIFY(env.picker->noMatches());
        QCOMPARE(env.picker->noMatches()->text(), QStringLiteral("No matches. Try another name."));
    }

    void pickingAnEntryAnswersAFreshDraft() {
        PickerEnv env;
        env.type(QStringLiteral("manta"));
        click(env.picker->group(QStringLiteral("ITEMS"))->entries().value(0));
        QVERIFY(env.closed && env.closed->has_value());
        // The first star unwraps whether the picker closed, the second the draft itself. The check
        // above returns from the test if either is absent.
        const DraftCondition& d = **env.closed;
        QCOMPARE(d.kind, QStringLiteral("item"));
        QCOMPARE(d.item->key, QStringLiteral("manta"));
        // A fresh draft starts at the first phrase with no value typed; one click on the entry is
        // enough to answer.
        QCOMPARE(d.phraseIndex, 0);
        QVERIFY(d.valueText.isEmpty());
    }

    // From a rule's condition row: the picker opens on the overlay; Cancel leaves the condition.
    void cancelLeavesTheCondition() {
        std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
        window->resize(1440, 900);
        auto* col = new QVBoxLayout(window.get());
        auto* dialog = new ConditionalRuleDialog(catalogSubjectPicker(), std::nullopt, {}, {});
        col->addWidget(dialog);
        window->show();
        DraftCondition gold;
        // Position 4 in the catalog must be player.gold; the key comparison after Cancel would
        // expose a changed order.
        gold.fact = catalogSubjectPicker().facts[4];
        dialog->setSubject(0, gold);
        click(dialog->part(QStringLiteral("rule-subject-box-0")));
        OverlayHost* host = OverlayHost::of(window.get());
        QTRY_VERIFY(host->topRoute());
        auto* picker = qobject_cast<SubjectPickerDialog*>(host->topRoute()->content());
        QVERIFY(picker);
        // Focus arrives after the picker opens, hence the wait. With it, the user can type without
        // clicking the field first.
        QTRY_VERIFY(picker->searchField()->hasFocus());
        QCOMPARE(picker->searchField()->placeholderText(), QStringLiteral("Search anything\u2026"));
        click(picker->findChild<CustomButton*>(QStringLiteral("subject-cancel")));
        // A route may stay on the host for a while after it closes, so either no route or one no
        // longer open counts as closed.
        QTRY_VERIFY(!host->topRoute() || !host->topRoute()->isOpen());
        QCOMPARE(dialog->conditions()[0].fact->key, QStringLiteral("player.gold"));
        // Picking replaces the condition.
        click(dialog->part(QStringLiteral("rule-subject-box-0")));
        // Here both conditions are needed: a route that is still closing must not be taken for the
        // newly opened picker.
        QTRY_VERIFY(host->topRoute() && host->topRoute()->isOpen());
        // The picker is fetched from the host again, since the pointer from the first opening may
        // no longer be valid.
        picker = qobject_cast<SubjectPickerDialog*>(host->topRoute()->content());
        QTest::keyClicks(picker->searchField(), QStringLiteral("health"));
        click(picker->group(QStringLiteral("HERO"))->entries().value(0));
        QTRY_COMPARE(dialog->conditions()[0].fact->key, QStringLiteral("hero.health_percent"));
        // The row must show the new subject as well, not just hold it in its condition.
        QCOMPARE(dialog->part(QStringLiteral("rule-subject-box-0"))->accessibleName(), QStringLiteral("health"));
    }
};

VEXARIN_TEST(TestSubjectPicker)
#include "tst_subject_picker.moc"
