/*
 * Opens the reword, threshold and role-scope dialogs alone in a bare window and checks the answer
 * each one gives for its buttons and for a dismissal. A test starts the dialog's coroutine with
 * started(), waits until the overlay shows its content, types or presses, then waits for the
 * answer to arrive. The event loop has to run between those steps, which is why the waits are the
 * retrying kind of check. The tasks are held in `keep` so that they live on while the dialog is
 * open.
 */
#include "builtin_tab_test_support.h"
#include "presentation/widgets/callouts/builtin/builtin_callout_dialogs.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "test_registry.h"

#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QTest>

namespace {
// dialog() is null while no route is open, so a test waits for it before calling press() or
// title(), which need an open dialog.
struct DialogWindow {
    QWidget window;
    DialogWindow() {
        window.resize(1280, 800);
        window.show();
    }
    OverlayHost* host() { return OverlayHost::of(&window); }
    QWidget* dialog() { return host()->topRoute() ? host()->topRoute()->content() : nullptr; }
    // Calls the button's callback directly instead of clicking. A button without a callback, which
    // is how a disabled one looks, fails the test.
    void press(const QString& key) {
        auto* b = dialog()->findChild<CustomButton*>(key);
        QVERIFY2(b && b->config().onPressed, qPrintable(key));
        b->config().onPressed();
    }
    QString title() { return dialog()->findChild<KitText*>(QStringLiteral("settings-dialog-title"))->text(); }
};

// The outer optional tells whether the dialog has finished, the inner value what it answered. With
// T = std::optional<QString>, a dialog still open is an empty outer optional, and a cancelled one
// is a filled outer optional around an empty inner one.
template <class T>
std::shared_ptr<std::optional<T>> started(QCoro::Task<T> task, std::vector<QCoro::Task<void>>& keep) {
    auto out = std::make_shared<std::optional<T>>();
    keep.push_back(collectInto(std::move(task), out));
    return out;
}
} // namespace

class TestBuiltinCalloutDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row.
    void init() { setConsoleEcho(false); }

    void rewordChecksOnlyOnSave() {
        DialogWindow w;
        std::vector<QCoro::Task<void>> keep;
        const CatalogRule rule = builtinRule(QStringLiteral("carry_farm_check"));
        auto answer = started(showRewordDialog(&w.window, rule, QStringLiteral("Check your farm")), keep);
        QTRY_VERIFY(w.dialog());
        QCOMPARE(w.title(), QStringLiteral("Reword \u201CCarry farm check\u201D"));
        auto* dialog = qobject_cast<RewordDialog*>(w.dialog());
        QCOMPARE(dialog->field()->labelText()->text(), QStringLiteral("WORDS"));
        // The field takes two lines and 120 characters at most.
        auto* multi = qobject_cast<QPlainTextEdit*>(dialog->field()->editor());
        QVERIFY(multi);
        dialog->field()->setText(QString(130, QLatin1Char('a')));
        QCOMPARE(dialog->field()->text().size(), 120);
        // The preview follows the field.
        dialog->field()->setText(QStringLiteral("Buy 3 wards"));
        QCOMPARE(dialog->preview()->text(), QStringLiteral("Buy 3 wards"));
        w.press(QStringLiteral("callout-reword-save"));
        // Gives a dialog that wrongly accepts the text the chance to close before the route count
        // and the answer are checked.
        QCoreApplication::processEvents();
        QCOMPARE(w.host()->routeCount(), 1);
        QVERIFY(!answer->has_value());
        QVERIFY(dialog->field()->errorShown());
        QCOMPARE(dialog->field()->errorText()->text(), QStringLiteral("Numbers can't be read aloud clearly. Spell them out, for example 'three'."));
        // "Use default" answers the catalog words without a check.
        w.press(QStringLiteral("callout-reword-default"));
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(**answer, std::optional<QString>(QStringLiteral("Check your farm")));
    }

    void rewordAnswers_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("action");   // a button key, or empty for a tap outside
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::newRow("trimmed") << "  Farm now please  " << "callout-reword-save" << std::optional<QString>(QStringLiteral("Farm now please"));
        QTest::newRow("unchanged") << "Check your farm" << "callout-reword-save" << std::optional<QString>(QStringLiteral("Check your farm"));
        QTest::newRow("cancel") << "Farm now" << "callout-reword-cancel" << std::optional<QString>();
        QTest::newRow("outside tap") << "Farm now" << "" << std::optional<QString>();
    }
    void rewordAnswers() {
        QFETCH(QString, typed);
        QFETCH(QString, action);
        QFETCH(std::optional<QString>, answer);
        DialogWindow w;
        std::vector<QCoro::Task<void>> keep;
        auto result = started(showRewordDialog(&w.window, builtinRule(QStringLiteral("carry_farm_check")), QStringLiteral("Check your farm")), keep);
        QTRY_VERIFY(w.dialog());
        qobject_cast<RewordDialog*>(w.dialog())->field()->setText(typed);
        // tryDismiss() stands in for the tap outside, and must report that the dialog let itself
        // be closed.
        if (action.isEmpty()) QVERIFY(w.host()->topRoute()->tryDismiss());
        else w.press(action);
        QTRY_VERIFY(result->has_value());
        QCOMPARE(**result, answer);
    }

    void thresholdText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<int>>("value");
        QTest::newRow("trailing space") << "12 " << std::optional<int>(12);
        QTest::newRow("zero") << "0" << std::optional<int>(0);
        // 100000 is still a value to the parser; the range is applied later by the tab, which
        // stages nothing for it.
        QTest::newRow("large") << "100000" << std::optional<int>(100000);
        QTest::newRow("real") << "1.5" << std::optional<int>();
        QTest::newRow("empty") << "" << std::optional<int>();
        QTest::newRow("letters") << "ten" << std::optional<int>();
        QTest::newRow("digits and letters") << "12ab" << std::optional<int>();
        // 99999999999 is above 2147483647, the largest 32-bit int, so it yields no value rather
        // than a wrapped number.
        QTest::newRow("beyond int") << "99999999999" << std::optional<int>();
    }
    void thresholdText() {
        QFETCH(QString, text);
        QFETCH(std::optional<int>, value);
        QCOMPARE(parseThresholdText(text), value);
    }

    void thresholdDialog() {
        DialogWindow w;
        std::vector<QCoro::Task<void>> keep;
        const CatalogRule rule = builtinRule(QStringLiteral("low_health_retreat"));
        auto applied = started(showThresholdDialog(&w.window, rule, QStringLiteral("25")), keep);
        QTRY_VERIFY(w.dialog());
        QCOMPARE(w.title(), QStringLiteral("Low health retreat"));
        auto* field = w.dialog()->findChild<SettingsField*>(QStringLiteral("callout-threshold-field"));
        QCOMPARE(field->labelText()->text(), QStringLiteral("THRESHOLD"));
        QCOMPARE(field->helpText()->text(), QStringLiteral("Default 30%"));
        // The field starts from the value passed in, 25, while the help line keeps naming the
        // catalog's 30.
        QCOMPARE(field->text(), QStringLiteral("25"));
        QVERIFY(field->lineEdit());
        field->setText(QStringLiteral("12 "));
        w.press(QStringLiteral("callout-threshold-apply"));
        QTRY_VERIFY(applied->has_value());
        QCOMPARE(**applied, std::optional<int>(12));

        auto letters = started(showThresholdDialog(&w.window, rule, QStringLiteral("25")), keep);
        QTRY_VERIFY(w.dialog());
        w.dialog()->findChild<SettingsField*>(QStringLiteral("callout-threshold-field"))->setText(QStringLiteral("lots"));
        w.press(QStringLiteral("callout-threshold-apply"));
        QTRY_VERIFY(letters->has_value());
        // Text that isn't a whole number closes the dialog with no value, the same answer as the
        // dismissal below, so a caller can't tell the two apart. The reword dialog differs: it
        // stays open and shows its error.
        QCOMPARE(**letters, std::nullopt);

        auto dismissed = started(showThresholdDialog(&w.window, rule, QStringLiteral("25")), keep);
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.host()->topRoute()->tryDismiss());
        QTRY_VERIFY(dismissed->has_value());
        QCOMPARE(**dismissed, std::nullopt);
    }

    void roleScope_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::newRow("this role") << "callout-scope-this" << std::optional<QString>(QStringLiteral("this"));
        QTest::newRow("all roles") << "callout-scope-all" << std::optional<QString>(QStringLiteral("all"));
        QTest::newRow("cancel") << "callout-scope-cancel" << std::optional<QString>();
        QTest::newRow("outside tap") << "" << std::optional<QString>();
    }
    void roleScope() {
        QFETCH(QString, action);
        QFETCH(std::optional<QString>, answer);
        DialogWindow w;
        std::vector<QCoro::Task<void>> keep;
        auto result = started(askRoleScope(&w.window, QStringLiteral("Mute"), QStringLiteral("Tower lost"), QStringLiteral("Carry")), keep);
        QTRY_VERIFY(w.dialog());
        QCOMPARE(w.title(), QStringLiteral("Mute for which roles?"));
        QCOMPARE(w.dialog()->findChild<KitText*>(QStringLiteral("settings-dialog-body"))->text(),
                 QStringLiteral("\u201CTower lost\u201D plays for every role. Apply this to Carry only, or to all roles?"));
        auto* only = w.dialog()->findChild<CustomButton*>(QStringLiteral("callout-scope-this"));
        QCOMPARE(only->config().text, QStringLiteral("Carry only"));
        // The choice limited to one role is the filled button, the more prominent style.
        QCOMPARE(only->config().variant, ButtonVariant::filled);
        QCOMPARE(w.dialog()->findChild<CustomButton*>(QStringLiteral("callout-scope-all"))->config().text, QStringLiteral("All roles"));
        if (action.isEmpty()) QVERIFY(w.host()->topRoute()->tryDismiss());
        else w.press(action);
        QTRY_VERIFY(result->has_value());
        // Cancel and a dismissal both give a finished dialog with an empty answer, for which the
        // tab stages nothing.
        QCOMPARE(**result, answer);
    }
};

VEXARIN_TEST(TestBuiltinCalloutDialogs)
#include "tst_builtin_callout_dialogs.moc"
