// The role hotkeys: the key-name table and the registration check, the capture dialog driven by
// real key events, and the group against the fake coach (game-binding collisions, reset, a
// refused save, the offline state).
#include "settings_env.h"
#include "../session/session_env.h"
#include "test_registry.h"

#include "core/utils/console_log.h"
#include "presentation/widgets/settings/role_hotkeys.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QTest>

namespace {
QJsonObject gameBinding(const char* action, const char* key, const char* modifier) {
    return QJsonObject{{"action", action}, {"key", key}, {"modifier", modifier}};
}

struct HotkeyWorld {
    SessionEnv env;
    AnalyticsCapture capture;
    GoalSettingProvider goals{env.services()};
    TestWindow window;

    bool start() {
        if (!startSession(goals)) return false;
        return waitFor([&] { return goals.hotkeyBindings().has_value(); });
    }
    HotkeyCaptureDialog* open(const QString& position, const QString& role) {
        auto* dialog = new HotkeyCaptureDialog(position, role, &goals, &capture.analytics);
        OverlayRoute* route = window.host()->showDialog(dialog);
        dialog->setRoute(route);
        dialog->setFocus();
        return dialog;
    }
};
}  // namespace

class RoleHotkeysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setConsoleEcho(false); }

    void keyNames_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("registrable");
        QTest::newRow("letter") << int(Qt::Key_K) << 0 << "k" << true;
        QTest::newRow("digit") << int(Qt::Key_3) << 0 << "3" << true;
        QTest::newRow("punctuation") << int(Qt::Key_Slash) << 0 << "/" << false;
        QTest::newRow("arrow") << int(Qt::Key_Up) << 0 << "arrow up" << true;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 0 << "page down" << true;
        QTest::newRow("function") << int(Qt::Key_F5) << 0 << "f5" << true;
        QTest::newRow("enter") << int(Qt::Key_Return) << 0 << "enter" << true;
        QTest::newRow("keypad digit") << int(Qt::Key_1) << int(Qt::KeypadModifier) << "numpad 1" << false;
        QTest::newRow("caps lock") << int(Qt::Key_CapsLock) << 0 << "caps lock" << false;
        QTest::newRow("space") << int(Qt::Key_Space) << 0 << "" << false;
        QTest::newRow("no name") << int(Qt::Key_LaunchMail) << 0 << "" << false;
    }
    void keyNames() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, name);
        QFETCH(bool, registrable);
        QCOMPARE(HotkeyNames::keyName(key, Qt::KeyboardModifiers(modifiers)), name);
        if (!name.isEmpty()) QCOMPARE(HotkeyNames::isRegistrable(name), registrable);
    }

    void displayNamesAndLabels() {
        QCOMPARE(HotkeyNames::displayNames({"shift", "ctrl", "meta", "hyper"}, "arrow up"), (QStringList{"Shift", "Ctrl", "Cmd", "HYPER", "ARROW UP"}));
        QCOMPARE(HotkeyNames::firstCapital(QStringLiteral("Soft Support")), QStringLiteral("Soft support"));
    }

    // Off X11 (no keysym to read) a shifted character of a US keyboard names the key it sits on.
    void shiftedCharactersNameTheirKey_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("name");
        QTest::newRow("ctrl+shift+1") << int(Qt::Key_Exclam) << int(Qt::ControlModifier | Qt::ShiftModifier) << "1";
        QTest::newRow("shift+7") << int(Qt::Key_Ampersand) << int(Qt::ShiftModifier) << "7";
        QTest::newRow("shift+0") << int(Qt::Key_ParenRight) << int(Qt::ShiftModifier) << "0";
        QTest::newRow("shift+slash") << int(Qt::Key_Question) << int(Qt::ShiftModifier) << "/";
        QTest::newRow("shift+k") << int(Qt::Key_K) << int(Qt::ShiftModifier) << "k";
        QTest::newRow("! typed without shift") << int(Qt::Key_Exclam) << 0 << "!";
        QTest::newRow("keypad plus with shift") << int(Qt::Key_Plus) << int(Qt::ShiftModifier | Qt::KeypadModifier) << "numpad add";
    }
    void shiftedCharactersNameTheirKey() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, name);
        const QKeyEvent e(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(HotkeyNames::keyNameOf(e), name);
    }

    // Key events as a real keyboard sends them: the modifiers held ride on each event, a modifier's
    // own press carries the state before it. The combination is what is held with the key.
    void heldModifiers_data() {
        QTest::addColumn<QString>("keys");  // "ctrl" presses, "-ctrl" releases, anything else is a key
        QTest::addColumn<QString>("shown");
        QTest::newRow("ctrl+shift+1") << "ctrl shift ! -shift -ctrl" << "Ctrl + Shift + 1";
        QTest::newRow("shift then ctrl then 3") << "shift ctrl # -ctrl -shift" << "Shift + Ctrl + 3";
        QTest::newRow("a new combination drops the old modifiers") << "ctrl shift & -shift -ctrl ctrl alt k" << "Ctrl + Alt + K";
        QTest::newRow("a modifier still held carries over") << "ctrl shift & -shift shift k" << "Ctrl + Shift + K";
        QTest::newRow("released before the key still counts") << "ctrl -ctrl k" << "Ctrl + K";
    }
    void heldModifiers() {
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        HotkeyWorld w;
        HotkeyCaptureDialog* dialog = w.open(QStringLiteral("1"), QStringLiteral("Carry"));
        static const QMap<QString, QPair<Qt::Key, Qt::KeyboardModifier>> mods{{"ctrl", {Qt::Key_Control, Qt::ControlModifier}},
                                                                              {"shift", {Qt::Key_Shift, Qt::ShiftModifier}},
                                                                              {"alt", {Qt::Key_Alt, Qt::AltModifier}}};
        static const QMap<QString, Qt::Key> chars{{"!", Qt::Key_Exclam}, {"#", Qt::Key_NumberSign}, {"&", Qt::Key_Ampersand}, {"k", Qt::Key_K}};
        Qt::KeyboardModifiers held;
        for (const QString& k : keys.split(' ')) {
            const bool release = k.startsWith('-');
            const QString name = release ? k.mid(1) : k;
            if (mods.contains(name)) {
                const auto [key, flag] = mods.value(name);
                QKeyEvent e(release ? QEvent::KeyRelease : QEvent::KeyPress, key, held);
                QApplication::sendEvent(dialog, &e);
                held.setFlag(flag, !release);
                continue;
            }
            QKeyEvent down(QEvent::KeyPress, chars.value(name), held);
            QApplication::sendEvent(dialog, &down);
            QKeyEvent up(QEvent::KeyRelease, chars.value(name), held);
            QApplication::sendEvent(dialog, &up);
        }
        QCOMPARE(dialog->displayText(), shown);
        QVERIFY(dialog->canConfirm());
    }

    // Modifiers stay once pressed; the combination needs a key and at least one modifier.
    void capture_data() {
        QTest::addColumn<QString>("keys");  // space separated; "^" releases the key before it
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("confirmable");
        QTest::newRow("sticky ctrl") << "ctrl ^ k" << "Ctrl + K" << true;
        QTest::newRow("key alone") << "k" << "K" << false;
        QTest::newRow("key alone, then enter") << "k enter" << "ENTER" << false;
        QTest::newRow("order of first press") << "shift ctrl 3" << "Shift + Ctrl + 3" << true;
        QTest::newRow("modifier twice") << "ctrl shift ctrl 5" << "Ctrl + Shift + 5" << true;
        QTest::newRow("space is no key") << "ctrl space" << "Ctrl + ?" << false;
        QTest::newRow("unregistrable key") << "ctrl capslock" << "Ctrl + CAPS LOCK" << false;
    }
    void capture() {
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QFETCH(bool, confirmable);
        HotkeyWorld w;
        HotkeyCaptureDialog* dialog = w.open(QStringLiteral("1"), QStringLiteral("Carry"));
        static const QMap<QString, Qt::Key> names{{"ctrl", Qt::Key_Control}, {"shift", Qt::Key_Shift}, {"k", Qt::Key_K},
                                                  {"3", Qt::Key_3},          {"5", Qt::Key_5},         {"enter", Qt::Key_Return},
                                                  {"space", Qt::Key_Space},  {"capslock", Qt::Key_CapsLock}};
        Qt::Key last = Qt::Key_unknown;
        for (const QString& k : keys.split(' ')) {
            if (k == QLatin1String("^")) {
                QTest::keyRelease(dialog, last);
                continue;
            }
            last = names.value(k);
            QTest::keyPress(dialog, last);
        }
        QCOMPARE(dialog->displayText(), shown);
        QCOMPARE(dialog->canConfirm(), confirmable);
        QCOMPARE(pressable(dialog->confirmButton()), confirmable);
        if (keys.contains(QLatin1String("capslock"))) QCOMPARE(dialog->messageText(), HotkeyCaptureDialog::kUnusableKey);
    }

    // The window's UI size shortcuts do not take a combination being recorded.
    void uiSizeShortcutsAreCaptured() {
        HotkeyWorld w;
        auto& scale = UiScaleController::instance();
        scale.restore(1.3);
        UiScaleShortcuts shortcuts(w.window.window.get(), scale);
        HotkeyCaptureDialog* dialog = w.open(QStringLiteral("1"), QStringLiteral("Carry"));
        QTest::keyClick(dialog, Qt::Key_Control);
        QTest::keyClick(dialog, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(dialog->displayText(), QStringLiteral("Ctrl + 0"));
        QCOMPARE(scale.value(), 1.3);
        scale.restore(std::nullopt);
    }

    void escapeCloses() {
        HotkeyWorld w;
        HotkeyCaptureDialog* dialog = w.open(QStringLiteral("2"), QStringLiteral("Mid"));
        QPointer<OverlayRoute> route = w.window.host()->topRoute();
        QTest::keyPress(dialog, Qt::Key_Control);
        QTest::keyPress(dialog, Qt::Key_Escape);
        QVERIFY(!route || !route->isOpen());
    }

    void savesInPressOrderAndRefusesATakenCombo() {
        HotkeyWorld w;
        QVERIFY(w.start());
        HotkeyCaptureDialog* dialog = w.open(QStringLiteral("1"), QStringLiteral("Carry"));
        QPointer<OverlayRoute> route = w.window.host()->topRoute();
        // Offlane has Ctrl+Shift+3 by default: the same combination in another order.
        QTest::keyPress(dialog, Qt::Key_Shift);
        QTest::keyPress(dialog, Qt::Key_Control);
        QTest::keyPress(dialog, Qt::Key_3);
        QTest::keyPress(dialog, Qt::Key_Return);
        QVERIFY(waitFor([&] { return !dialog->saving(); }));
        QCOMPARE(dialog->error(), std::optional(QStringLiteral("This combo is already assigned to another role.")));
        QCOMPARE(dialog->messageText(), QStringLiteral("This combo is already assigned to another role."));
        QCOMPARE(dialog->shakeCount(), 1);
        QVERIFY(route->isOpen());
        // A new key, Shift and Ctrl still held, clears the error; confirming saves the modifiers
        // as they were pressed.
        QTest::keyPress(dialog, Qt::Key_7, Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(dialog->error(), std::nullopt);
        press(dialog->confirmButton());
        QCOMPARE(label(dialog->confirmButton()), QStringLiteral("Saving\u2026"));
        QVERIFY(waitFor([&] { return !route || !route->isOpen(); }));
        const SingleHotkey* saved = w.goals.hotkeyBindings()->bindings().find(QStringLiteral("1"));
        QVERIFY(saved);
        QCOMPARE(saved->modifiers(), (QStringList{"shift", "ctrl"}));
        QCOMPARE(saved->key(), QStringLiteral("7"));
        QTRY_COMPARE(w.capture.last(QStringLiteral("b_hotkey_confirm")).value(QStringLiteral("position")), QStringLiteral("1"));
    }

    void gameBindingCollision() {
        HotkeyWorld w;
        w.env.answer("/dota_keybinds", 200,
                     QJsonObject{{"source", "config"}, {"bindings_with_modifiers", QJsonArray{gameBinding("<b>ability_q</b>", "1", "ctrl,shift")}}});
        QVERIFY(w.start());
        QVERIFY(waitFor([&] { return !w.goals.dotaKeybinds().isEmpty(); }));
        auto* group = new RoleHotkeysWidget(&w.goals, &w.capture.analytics);
        w.window.add(group);
        QVERIFY(waitFor([&] { return group->rows().size() == 5; }));
        HotkeyRowWidget* carry = nullptr;
        for (HotkeyRowWidget* r : group->rows())
            if (r->property("position").toString() == QLatin1String("1")) carry = r;
        QVERIFY(carry && carry->warning());
        QCOMPARE(carry->warning()->text(), HotkeyRowWidget::conflictText(QStringLiteral("<b>ability_q</b>")));

        HotkeyCaptureDialog* dialog = w.open(QStringLiteral("2"), QStringLiteral("Mid"));
        QTest::keyPress(dialog, Qt::Key_Control);
        QTest::keyPress(dialog, Qt::Key_Shift);
        QTest::keyPress(dialog, Qt::Key_1);
        QCOMPARE(dialog->conflict(), std::optional(QStringLiteral("<b>ability_q</b>")));
        QVERIFY(dialog->canConfirm());  // only a warning
        QTRY_COMPARE(w.capture.last(QStringLiteral("b_hotkey_collision_warning_shown")).value(QStringLiteral("action")), QStringLiteral("<b>ability_q</b>"));
        QCOMPARE(w.capture.last(QStringLiteral("b_hotkey_collision_warning_shown")).value(QStringLiteral("position")), QStringLiteral("2"));
    }

    void resetAndEdit() {
        HotkeyWorld w;
        QVERIFY(w.start());
        const QStringList alt{QStringLiteral("alt")};
        QCOMPARE(runTask(w.goals.saveHotkeyBinding(QStringLiteral("9"), alt, QStringLiteral("1"))), std::nullopt);
        auto* group = new RoleHotkeysWidget(&w.goals, &w.capture.analytics);
        w.window.add(group);
        QCOMPARE(group->subtitleText(), QStringLiteral("Press your assigned combo during a game to override your role."));
        group->reset(QStringLiteral("1"));
        QVERIFY(waitFor([&] { return group->resultLine()->message().has_value(); }));
        QCOMPARE(group->resultLine()->message(), std::optional(QStringLiteral("Carry hotkey reset")));
        QCOMPARE(*w.goals.hotkeyBindings()->bindings().find(QStringLiteral("1")), SingleHotkey({"ctrl", "shift"}, "1"));
        QTRY_COMPARE(w.capture.last(QStringLiteral("b_hotkey_reset")).value(QStringLiteral("role")), QStringLiteral("Carry"));
        group->edit(QStringLiteral("4"));
        QVERIFY(group->dialogRoute() && group->dialogRoute()->isOpen());
        QCOMPARE(textOf(group->dialogRoute(), QStringLiteral("hotkey-capture-title")), QStringLiteral("Set hotkey for Soft support"));
        QTRY_COMPARE(w.capture.last(QStringLiteral("b_hotkey_edit")).value(QStringLiteral("position")), QStringLiteral("4"));
    }

    // The group is rebuilt at each notification of the provider: the keyboard stays on the control
    // it was on, and the capture dialog, saved, gives focus back to its row's rebuilt Edit.
    void rebuildsKeepTheKeyboard() {
        HotkeyWorld w;
        QVERIFY(w.start());
        auto* group = new RoleHotkeysWidget(&w.goals, &w.capture.analytics);
        w.window.add(group);
        QVERIFY(waitFor([&] { return group->rows().size() == 5; }));
        auto rowOf = [group](const char* position) -> HotkeyRowWidget* {
            for (HotkeyRowWidget* r : group->rows())
                if (r->property("position").toString() == QLatin1String(position)) return r;
            return nullptr;
        };
        w.window.window->activateWindow();
        rowOf("3")->resetButton()->setFocus(Qt::TabFocusReason);
        QVERIFY(rowOf("3")->resetButton()->hasFocus());
        QPointer<HotkeyRowWidget> before = rowOf("3");
        QCOMPARE(runTask(w.goals.saveHotkeyBinding(QStringLiteral("9"), {QStringLiteral("alt")}, QStringLiteral("5"))), std::nullopt);
        QTRY_VERIFY(!before);  // rebuilt
        QCOMPARE(QApplication::focusWidget(), rowOf("3")->resetButton());

        rowOf("2")->editButton()->setFocus(Qt::TabFocusReason);
        // Only the key-down goes to the button: the key-up goes where focus is by then, the dialog.
        QTest::keyPress(rowOf("2")->editButton(), Qt::Key_Return);
        QVERIFY(group->dialogRoute() && group->dialogRoute()->isOpen());
        QPointer<OverlayRoute> route = group->dialogRoute();
        auto* dialog = qobject_cast<HotkeyCaptureDialog*>(route->content());
        QTRY_VERIFY(dialog->hasFocus());
        QTest::keyPress(dialog, Qt::Key_Control);
        QTest::keyPress(dialog, Qt::Key_Alt);
        QTest::keyPress(dialog, Qt::Key_M);
        QTest::keyPress(dialog, Qt::Key_Return);
        QVERIFY(waitFor([&] { return !route || !route->isOpen(); }));
        QCOMPARE(w.goals.hotkeyBindings()->bindings().find(QStringLiteral("2"))->key(), QStringLiteral("m"));
        QTRY_COMPARE(QApplication::focusWidget(), rowOf("2")->editButton());
    }

    void offline() {
        HotkeyWorld w;
        auto* group = new RoleHotkeysWidget(&w.goals, &w.capture.analytics);
        w.window.add(group);
        QVERIFY(waitFor([&] { return group->rows().size() == 5; }));  // the defaults fill every role
        QCOMPARE(group->subtitleText(), QStringLiteral("The coach is offline. You can edit hotkeys once it reconnects."));
        QCOMPARE(textOf(group, QStringLiteral("role-hotkeys-status")), group->subtitleText());
        QVERIFY(!group->showsDotaTag());
        for (HotkeyRowWidget* r : group->rows()) {
            QVERIFY(!pressable(r->editButton()));
            QVERIFY(!pressable(r->resetButton()));
        }
    }

    // The empty key slot shows whole in the dialog as shown, and again after a capture is cleared.
    void emptyKeySlotShowsWhole() {
        HotkeyWorld w;
        HotkeyCaptureDialog* dialog = w.open(QStringLiteral("4"), QStringLiteral("Soft Support"));
        auto whole = [dialog] {
            auto* slot = dialog->findChild<QWidget*>(QStringLiteral("hotkey-empty-slot"));
            if (!slot || !slot->isVisible()) return false;
            const UiMetrics m = UiMetrics::of(slot);
            const QRect inDialog(slot->mapTo(dialog, QPoint(0, 0)), slot->size());
            QRect shown = inDialog;
            for (QWidget* p = slot->parentWidget(); p && p != dialog; p = p->parentWidget())
                shown &= QRect(p->mapTo(dialog, QPoint(0, 0)), p->size());
            return slot->size() == QSize(qRound(m.px(48)), qRound(m.px(28))) && shown == inDialog;
        };
        QTRY_VERIFY(whole());
        dialog->previewCapture({QStringLiteral("ctrl"), QStringLiteral("shift")}, QStringLiteral("4"), std::nullopt, std::nullopt);
        dialog->previewCapture({}, std::nullopt, std::nullopt, std::nullopt);
        QTRY_VERIFY(whole());
    }

    // The provider notifies at every change of the coached session, a match start among them; the
    // group is built again only when what it shows changed.
    void theRowsAreBuiltAgainOnlyForWhatTheyShow_data() {
        QTest::addColumn<bool>("newBinding");
        QTest::newRow("a match start") << false;
        QTest::newRow("a new binding") << true;
    }
    void theRowsAreBuiltAgainOnlyForWhatTheyShow() {
        QFETCH(bool, newBinding);
        WindowStaysOpenDuringMatches windowStaysOpen;
        HotkeyWorld w;
        QVERIFY(w.start());
        auto* group = new RoleHotkeysWidget(&w.goals, &w.capture.analytics);
        w.window.add(group);
        QVERIFY(waitFor([&] { return group->rows().size() == 5; }));
        const QList<HotkeyRowWidget*> built = group->rows();
        if (newBinding) QCOMPARE(runTask(w.goals.saveHotkeyBinding(QStringLiteral("9"), {QStringLiteral("alt")}, QStringLiteral("1"))), std::nullopt);
        else w.goals.handleMatchStarted(QStringLiteral("8100000001"));
        QApplication::processEvents();
        // Rows taken down are only scheduled for deletion, so a new one cannot take their address.
        QCOMPARE(group->rows() != built, newBinding);
        QCOMPARE(group->rows().size(), 5);
    }

    void aRoleWithoutABindingHasNoRow() {
        HotkeyWorld w;
        HotkeyBindingModel partial(HotkeyMap{});
        partial = partial.withBinding(QStringLiteral("2"), SingleHotkey({"alt"}, "m"));
        w.env.data.storage.saveHotkeyBindings(partial.toJson());
        auto* group = new RoleHotkeysWidget(&w.goals, &w.capture.analytics);
        w.window.add(group);
        QVERIFY(waitFor([&] { return group->rows().size() == 1; }));
        QCOMPARE(group->rows().first()->property("position").toString(), QStringLiteral("2"));
    }
};

VEXARIN_TEST(RoleHotkeysTest)
#include "tst_role_hotkeys.moc"
