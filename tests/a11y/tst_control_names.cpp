// What a screen reader says for the controls one of a row is chosen by, and for the controls that
// repeat on a page: the real main layout with the sample player, read through the accessibility
// interfaces the app hands out. A row of "Edit" buttons names each by the role it acts on; the
// main tabs and the role chips say which one is chosen as a state, not only as a look; a locked
// role chip says it is locked.
#include "a11y_world.h"
#include "test_registry.h"

#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/role_insights/ri_chrome.h"

#include <QAccessible>
#include <QSet>

namespace {
using a11y_world::shownNamed;

QAccessibleInterface* readerOf(QWidget* w) { return w ? QAccessible::queryAccessibleInterface(w) : nullptr; }
QString spokenName(QWidget* w) {
    QAccessibleInterface* i = readerOf(w);
    return i ? i->text(QAccessible::Name) : QString();
}
QList<QWidget*> allShown(QWidget* root, const QString& name) {
    QList<QWidget*> out;
    for (QWidget* w : root->findChildren<QWidget*>(name))
        if (w->isVisible()) out << w;
    return out;
}
}  // namespace

class ControlNamesTest : public QObject {
    Q_OBJECT
    std::unique_ptr<LayoutWorld> m_w;
    SandboxSampleData m_sample;

    QString go(const QString& location, const QString& ready) {
        m_w->router->go(location);
        if (!settle([&] { return shownNamed(&m_w->window, ready) != nullptr; })) return ready + QStringLiteral(" never showed on ") + location;
        return {};
    }

private Q_SLOTS:
    void initTestCase() {
        setConsoleEcho(false);
        m_w = std::make_unique<LayoutWorld>();
        const QString notShown = a11y_world::showSamplePlayer(*m_w, m_sample);
        QVERIFY2(notShown.isEmpty(), qPrintable(notShown));
        a11y_world::installAppBar(*m_w);
    }
    void cleanupTestCase() { m_w.reset(); }

    // Five rows of Edit and Reset, and Reset in app updates: each says what it acts on.
    void hotkeyRowsNameTheRoleTheyActOn() {
        const QString shown = go(QStringLiteral("/settings"), QStringLiteral("hotkey-edit"));
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        QStringList edits, resets;
        QVERIFY(settle([&] { return allShown(&m_w->window, QStringLiteral("hotkey-edit")).size() == 5; }));
        for (QWidget* w : allShown(&m_w->window, QStringLiteral("hotkey-edit"))) edits << spokenName(w);
        for (QWidget* w : allShown(&m_w->window, QStringLiteral("hotkey-reset"))) resets << spokenName(w);
        QCOMPARE(edits, (QStringList{"Edit Carry hotkey", "Edit Mid hotkey", "Edit Offlane hotkey", "Edit Soft support hotkey", "Edit Hard support hotkey"}));
        QCOMPARE(resets, (QStringList{"Reset Carry hotkey", "Reset Mid hotkey", "Reset Offlane hotkey", "Reset Soft support hotkey", "Reset Hard support hotkey"}));
        QWidget* resetUpdates = nullptr;
        QVERIFY(settle([&] { return (resetUpdates = shownNamed(&m_w->window, QStringLiteral("app-updates-reset"))) != nullptr; }));
        QCOMPARE(spokenName(resetUpdates), QStringLiteral("Reset updates"));
    }

    // The main tab of the page shown is the selected one, to a reader as well as to the eye.
    void mainTabsSayWhichIsSelected_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("selected");
        QTest::newRow("profile") << "/performance-profile" << "MainTabsTour.tabPerformanceProfile";
        QTest::newRow("history") << "/game-analysis" << "MainTabsTour.tabGameAnalysis";
        QTest::newRow("goals") << "/goals" << "MainTabsTour.tabGoalSetting";
    }
    void mainTabsSayWhichIsSelected() {
        QFETCH(QString, location);
        QFETCH(QString, selected);
        const QString shown = go(location, selected);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        const QStringList tabs{"MainTabsTour.tabPerformanceProfile", "MainTabsTour.tabGameAnalysis", "MainTabsTour.tabGoalSetting"};
        QVERIFY(settle([&] {
            QAccessibleInterface* i = readerOf(shownNamed(&m_w->window, selected));
            return i && i->state().selected;
        }));
        for (const QString& name : tabs) {
            QAccessibleInterface* i = readerOf(shownNamed(&m_w->window, name));
            QVERIFY2(i, qPrintable(name));
            QCOMPARE(i->role(), QAccessible::PageTab);
            QVERIFY2(i->state().selectable, qPrintable(name));
            QCOMPARE(bool(i->state().selected), name == selected);
            QVERIFY2(i->parent() && i->parent()->role() == QAccessible::PageTabList, qPrintable(name));
        }
    }

    // The role chips of the insights panel: one is checked, each can be, and a locked one says so.
    void roleChipsSayCheckedAndLocked() {
        const QString shown = go(QStringLiteral("/performance-profile"), QStringLiteral("role-tab-carry"));
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        const QList<RoleTab*> tabs = m_w->window.findChildren<RoleTab*>();
        QVERIFY(!tabs.isEmpty());
        int checked = 0, locked = 0;
        QSet<QString> names;
        for (RoleTab* t : tabs) {
            if (!t->isVisible()) continue;
            QAccessibleInterface* i = readerOf(t->chip());
            QVERIFY(i);
            QVERIFY2(i->state().checkable, qPrintable(t->chip()->objectName()));
            if (i->state().checked) ++checked;
            const QString name = i->text(QAccessible::Name);
            QVERIFY2(!names.contains(name), qPrintable(name));
            names.insert(name);
            QCOMPARE(name.startsWith(t->chip()->chipConfig().label), true);
            QCOMPARE(name.endsWith(QLatin1String(", locked")), t->lockMark() != nullptr);
            if (t->lockMark()) ++locked;
        }
        QCOMPARE(checked, 1);
        // The sample player has a role with too few games: the check above met a locked chip.
        QVERIFY2(locked > 0, qPrintable(QStringList(names.values()).join(QStringLiteral(" | "))));
    }
};

VEXARIN_TEST(ControlNamesTest)
#include "tst_control_names.moc"
