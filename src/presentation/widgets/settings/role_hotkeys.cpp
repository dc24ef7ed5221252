/*
 * Turns key presses into named combinations and lets the player see, change and reset the one
 * bound to each role. The settings list reads bindings, Dota 2 conflicts and refusals from the
 * provider, and builds itself again when the provider's changed signal alters something it shows.
 * Edit opens a capture dialog that holds back the app's own hotkeys, collects modifiers and a key
 * into one shared state, and redraws from that state after each change. The dialog must be given
 * its route once it is shown, because closing and letting go of the hold both run through it. Save
 * and reset are coroutines that may outlive their widget, so they check a guarded pointer after
 * the wait.
 */
#include "presentation/widgets/settings/role_hotkeys.h"

#include "core/services/hotkeys/hotkey_manager_service.h"
#include "core/services/telemetry/analytics_service.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/custom_badge.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/rebuilt_in_place.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <algorithm>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {
using argb::c;

// A null service means the shared instance, so the widgets can be built without one.
AnalyticsService& analyticsOf(AnalyticsService* a) { return a ? *a : AnalyticsService::instance(); }

// Call it once per widget: the layout installs itself on w, and Qt refuses a second one. Spacing
// is zero, so every gap comes from an explicit gap widget or a scaled margin.
QVBoxLayout* column(QWidget* w) {
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return l;
}

// The width is in design units and is converted again by the scale watcher, then rounded to whole
// pixels. The widget has no parent until a layout takes it in.
QWidget* hgap(double design) {
    auto* g = new QWidget;
    watchUiScale(g, [g, design](const UiMetrics& m) { g->setFixedWidth(qRound(m.px(design))); });
    return g;
}

// The vertical twin of hgap(): only the height is fixed, the width is left to the layout.
QWidget* vgap(double design) {
    auto* g = new QWidget;
    watchUiScale(g, [g, design](const UiMetrics& m) { g->setFixedHeight(qRound(m.px(design))); });
    return g;
}

// An unknown position comes back unchanged, so the caller still has something to show and log.
QString labelOf(const QString& position) {
    for (const auto& [p, label] : HotkeyNames::roles())
        if (p == position) return label;
    return position;
}

// A key whose words come from its Qt name; the rest of the table is built once.
const QHash<int, QString>& namedKeys() {
    static const QHash<int, QString> table = [] {
        // Qt reports Shift+Tab as its own key, Key_Backtab, so both codes share the word "tab" and
        // the shift is carried by the modifier list. Return and Enter share "enter" in the same
        // way; the keypad's Enter is told apart earlier, in keyName().
        QHash<int, QString> t{{Qt::Key_Up, QStringLiteral("arrow up")},
                              {Qt::Key_Down, QStringLiteral("arrow down")},
                              {Qt::Key_Left, QStringLiteral("arrow left")},
                              {Qt::Key_Right, QStringLiteral("arrow right")},
                              {Qt::Key_PageUp, QStringLiteral("page up")},
                              {Qt::Key_PageDown, QStringLiteral("page down")},
                              {Qt::Key_Home, QStringLiteral("home")},
                              {Qt::Key_End, QStringLiteral("end")},
                              {Qt::Key_Insert, QStringLiteral("insert")},
                              {Qt::Key_Delete, QStringLiteral("delete")},
                              {Qt::Key_Backspace, QStringLiteral("backspace")},
                              {Qt::Key_Tab, QStringLiteral("tab")},
                              {Qt::Key_Backtab, QStringLiteral("tab")},
                              {Qt::Key_Return, QStringLiteral("enter")},
                              {Qt::Key_Enter, QStringLiteral("enter")},
                              {Qt::Key_Escape, QStringLiteral("escape")},
                              {Qt::Key_CapsLock, QStringLiteral("caps lock")},
                              {Qt::Key_NumLock, QStringLiteral("num lock")},
                              {Qt::Key_ScrollLock, QStringLiteral("scroll lock")},
                              {Qt::Key_Print, QStringLiteral("print screen")},
                              {Qt::Key_Pause, QStringLiteral("pause")},
                              {Qt::Key_Menu, QStringLiteral("context menu")}};
        // Qt numbers F1 to F35 consecutively, so i = 0 gives "f1" and i = 34 gives "f35".
        for (int i = 0; i < 35; ++i) t.insert(Qt::Key_F1 + i, QStringLiteral("f%1").arg(i + 1));
        return t;
    }();
    return table;
}

// These codes are the same ones the main keyboard sends, so the table may only be consulted when
// the event carries the keypad flag. Digits are not listed because keyName() builds their names
// itself.
const QHash<int, QString>& keypadWords() {
    static const QHash<int, QString> table{{Qt::Key_Plus, QStringLiteral("numpad add")},
                                           {Qt::Key_Minus, QStringLiteral("numpad subtract")},
                                           {Qt::Key_Asterisk, QStringLiteral("numpad multiply")},
                                           {Qt::Key_Slash, QStringLiteral("numpad divide")},
                                           {Qt::Key_Period, QStringLiteral("numpad decimal")},
                                           {Qt::Key_Comma, QStringLiteral("numpad comma")},
                                           {Qt::Key_Equal, QStringLiteral("numpad equal")},
                                           {Qt::Key_Enter, QStringLiteral("numpad enter")}};
    return table;
}

// The dialog's key slot while nothing is captured.
class EmptyKeySlot : public QWidget {
public:
    EmptyKeySlot() {
        setObjectName(QStringLiteral("hotkey-empty-slot"));
        watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(m.px(48)), qRound(m.px(28))); });
    }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = UiMetrics::of(this).px(2);
        p.setBrush(c(SettingsColors::raised));
        p.setPen(QPen(c(SettingsColors::hairline), 1));
        // A 1-pixel pen is centred on its path, so the rectangle is drawn in by half a pixel;
        // otherwise the outer half of the stroke would be cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
};

// The warning texts of both the row and the dialog.
KitText* amberText(const QString& text) {
    auto* t = new KitText(text, settingsCaption(SettingsColors::amber));
    t->setObjectName(QStringLiteral("hotkey-conflict-warning"));
    return t;
}
}  // namespace

// ---- names ----

const QList<QPair<QString, QString>>& HotkeyNames::roles() {
    // The order here is the order of the rows on screen. The first string is the key under which a
    // binding is looked up, and refusalOf() converts it to a number, so it has to stay numeric.
    static const QList<QPair<QString, QString>> table{{QStringLiteral("1"), QStringLiteral("Carry")},
                                                      {QStringLiteral("2"), QStringLiteral("Mid")},
                                                      {QStringLiteral("3"), QStringLiteral("Offlane")},
                                                      {QStringLiteral("4"), QStringLiteral("Soft Support")},
                                                      {QStringLiteral("5"), QStringLiteral("Hard Support")}};
    return table;
}

// Lowers everything after the first character and leaves that one as it is: "Soft Support" becomes
// "Soft support".
QString HotkeyNames::firstCapital(const QString& label) {
    if (label.isEmpty()) return label;
    return label.left(1) + label.mid(1).toLower();
}

// An empty answer means "not a modifier", which is how handleKey() tells the two kinds of key
// apart. The four words must match those in heldModifiers(), or a pressed modifier would count as
// released.
QString HotkeyNames::modifierName(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Control: return QStringLiteral("ctrl");
    case Qt::Key_Shift: return QStringLiteral("shift");
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return QStringLiteral("alt");
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return QStringLiteral("meta");
    default: return {};
    }
}

// The order of the lookups matters: keypad words first, because the codes are shared with the main
// keys, then named keys, then printable characters. A keypad key without a word of its own falls
// through, so keypad 7 with Num Lock off is plain "home". Space and unknown keys give an empty
// name, which the dialog does not capture.
QString HotkeyNames::keyName(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (qtKey == Qt::Key_Space) return {};
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        // Qt's digit codes equal their character codes, so 0x31 turns directly into '1' and the
        // name is "numpad 1".
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return QStringLiteral("numpad ") + QChar(qtKey);
        if (const auto it = keypadWords().constFind(qtKey); it != keypadWords().constEnd()) return *it;
    }
    if (const auto it = namedKeys().constFind(qtKey); it != namedKeys().constEnd()) return *it;
    // Printable keys: Qt numbers them by their (upper-case) character.
    if (qtKey > 0x20 && qtKey <= 0x7e) return QString(QChar(qtKey)).toLower();
    // Latin-1 letters such as é. The range starts at the no-break space, which trimmed() turns
    // into an empty string, so it counts as having no name.
    if (qtKey >= 0xa0 && qtKey <= 0xff) return QString(QChar(qtKey)).toLower().trimmed();
    return {};
}

// Undoes Shift for the symbols of a US keyboard. A character outside the table is returned
// unchanged, and keyNameOf() reads that as "nothing to undo".
QChar HotkeyNames::unshiftedUsCharacter(QChar c) {
    static const QHash<QChar, QChar> table{{u'!', u'1'}, {u'@', u'2'}, {u'#', u'3'},  {u'$', u'4'}, {u'%', u'5'}, {u'^', u'6'},
                                           {u'&', u'7'}, {u'*', u'8'}, {u'(', u'9'},  {u')', u'0'}, {u'_', u'-'}, {u'+', u'='},
                                           {u'{', u'['}, {u'}', u']'}, {u'|', u'\\'}, {u':', u';'}, {u'"', u'\''}, {u'<', u','},
                                           {u'>', u'.'}, {u'?', u'/'}, {u'~', u'`'}};
    return table.value(c, c);
}

namespace {
// The keysym X11 gives the event's key at the unshifted level of the layout group the event was
// typed in; 0 off X11 or when the key has none there.
quint32 unshiftedKeysym(const QKeyEvent& e) {
    // On other platforms the native scan code is not an X keycode, so it must not be looked up in
    // an X key table.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return 0;
    const quint32 keycode = e.nativeScanCode();
    // X keycodes run from 8 to 255 and xcb_keycode_t holds 8 bits, so a larger value would be cut
    // down to some other key. An event made in code, with scan code 0, also stops here.
    if (keycode < 8 || keycode > 255) return 0;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* conn = x11 ? x11->connection() : nullptr;
    if (!conn) return 0;
    // Read afresh each time: the player may have switched layouts since the last key.
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(conn);
    if (!symbols) return 0;
    // The core mapping holds two levels per group; the group rides in bits 13-14 of the state.
    const int group = int((e.nativeModifiers() >> 13) & 0x3);
    // With two levels per group, group * 2 is the unshifted column: group 0 reads column 0, group
    // 1 reads column 2.
    xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(keycode), group * 2);
    // A key with nothing in the current group is tried once more in the first one; group 0 has
    // already been tried.
    if (!sym && group) sym = xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(keycode), 0);
    // The table belongs to this function, so it is freed on the one path that allocated it, after
    // both lookups.
    xcb_key_symbols_free(symbols);
    return sym;
}

// Latin-1 keysyms are their characters.
bool printableKeysym(quint32 sym) { return (sym > 0x20 && sym <= 0x7e) || (sym >= 0xa1 && sym <= 0xff); }
}  // namespace

// Names the key by what it gives without Shift, so a binding reads Shift+7 and not Shift+&. It
// asks X11 first, then the US table if Shift is down, and last the plain Qt name.
QString HotkeyNames::keyNameOf(const QKeyEvent& e) {
    const int key = e.key();
    // Keypad keys keep their own words ("numpad 1"), whatever Num Lock makes their first level.
    if (!e.modifiers().testFlag(Qt::KeypadModifier)) {
        // Arrows, function keys and letters beyond Latin-1, such as Cyrillic, have keysyms outside
        // the printable ranges and go on to the steps below. So does Space, which keyName() then
        // turns down.
        if (const quint32 sym = unshiftedKeysym(e); printableKeysym(sym)) return QString(QChar(char16_t(sym))).toLower();
        // For Shift+7 on a US layout Qt reports '&' (0x26); the table gives '7', and that is the
        // name. Shift+K finds no entry, so it falls through to keyName() and becomes "k".
        if (e.modifiers().testFlag(Qt::ShiftModifier) && key > 0x20 && key <= 0x7e) {
            const QChar base = unshiftedUsCharacter(QChar(char16_t(key)));
            if (base != QChar(char16_t(key))) return QString(base);
        }
    }
    return keyName(key, e.modifiers());
}

// Returns the modifiers down right now: first those in pressed that are still held, in their own
// order, then any others. With pressed {shift, ctrl, alt} and Ctrl, Alt and Meta held, the answer
// is {ctrl, alt, meta}.
QStringList HotkeyNames::heldModifiers(const QStringList& pressed, Qt::KeyboardModifiers held) {
    static const QList<QPair<QString, Qt::KeyboardModifier>> flags{{QStringLiteral("ctrl"), Qt::ControlModifier},
                                                                   {QStringLiteral("shift"), Qt::ShiftModifier},
                                                                   {QStringLiteral("alt"), Qt::AltModifier},
                                                                   {QStringLiteral("meta"), Qt::MetaModifier}};
    auto isHeld = [&](const QString& name) {
        for (const auto& [n, flag] : flags)
            if (n == name) return held.testFlag(flag);
        // A name outside the four known ones counts as not held and so drops out.
        return false;
    };
    QStringList out;
    for (const QString& m : pressed)
        if (isHeld(m) && !out.contains(m)) out << m;
    // Adds modifiers whose key-down was not recorded, for example one already held when the dialog
    // opened. They follow in the fixed order ctrl, shift, alt, meta.
    for (const auto& [n, flag] : flags)
        if (held.testFlag(flag) && !out.contains(n)) out << n;
    return out;
}

// A key can have a name to display and still be unknown to the hotkey manager. Only the key is
// judged here, not its modifiers.
bool HotkeyNames::isRegistrable(const QString& keyName) { return HotkeyManagerService::keyFor(keyName).has_value(); }

// The key comes last, after the modifiers in the order given: {"ctrl", "shift"} with "k" gives
// Ctrl, Shift, K. "cmd" and "meta" are one modifier under two names, so both read "Cmd".
QStringList HotkeyNames::displayNames(const QStringList& modifiers, const QString& key) {
    QStringList out;
    for (const QString& m : modifiers) {
        const QString l = m.toLower();
        if (l == QLatin1String("ctrl")) out << QStringLiteral("Ctrl");
        else if (l == QLatin1String("shift")) out << QStringLiteral("Shift");
        else if (l == QLatin1String("alt")) out << QStringLiteral("Alt");
        else if (l == QLatin1String("cmd") || l == QLatin1String("meta")) out << QStringLiteral("Cmd");
        else out << m.toUpper();
    }
    out << key.toUpper();
    return out;
}

// ---- HotkeyRowWidget ----

QString HotkeyRowWidget::conflictText(const QString& action) {
    return QStringLiteral("This combo conflicts with Dota 2's ") + action + QStringLiteral(". It will still work, but both actions will trigger in-game.");
}

// One known reason has a sentence of its own; any other is set into the general one. The full stop
// is added here, so a reason should come without one.
QString HotkeyRowWidget::refusalText(const QString& reason) {
    if (reason == kHotkeyHeldElsewhere) return kHeldElsewhere;
    return QStringLiteral("This combo can't be registered: ") + reason + QLatin1Char('.');
}

HotkeyRowWidget::HotkeyRowWidget(QString roleLabel, SingleHotkey binding, std::optional<QString> conflict, std::function<void()> onEdit,
                                 std::function<void()> onReset, bool enabled, std::optional<QString> refusal, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("hotkey-row"));
    auto* trailing = new QWidget;
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new HotkeyChipWidget(HotkeyNames::displayNames(binding.modifiers(), binding.key())), 0, Qt::AlignVCenter);
    row->addWidget(hgap(12));
    // With enabled false both buttons get an empty callback, so a press cannot start an edit or a
    // reset.
    m_edit = CustomButton::outlined(enabled ? std::move(onEdit) : std::function<void()>(), QStringLiteral("Edit"), false, ButtonSize::small);
    m_edit->setObjectName(QStringLiteral("hotkey-edit"));
    row->addWidget(m_edit);
    row->addWidget(hgap(4));
    m_reset = CustomButton::text(QStringLiteral("Reset"), enabled ? std::move(onReset) : std::function<void()>());
    m_reset->setObjectName(QStringLiteral("hotkey-reset"));
    row->addWidget(m_reset);
    // Five rows of one "Edit" and one "Reset": a screen reader names each by the role it acts on.
    const QString shownRole = HotkeyNames::firstCapital(roleLabel);
    for (auto [button, verb] : {std::pair{m_edit, QStringLiteral("Edit ")}, std::pair{m_reset, QStringLiteral("Reset ")}}) {
        // The whole configuration is copied, changed in one field and set back, so the button's
        // text and callback stay as they were.
        CustomButtonConfig named = button->config();
        named.accessibleName = verb + shownRole + QStringLiteral(" hotkey");
        button->setConfig(named);
    }
    SettingsRowConfig cfg;
    cfg.title = shownRole;
    cfg.dense = true;
    cfg.trailing = trailing;
    // The row is a snapshot: it keeps no link to the binding or the provider, and any later change
    // is shown by building a new row.
    if (conflict) m_warning = amberText(conflictText(*conflict));
    if (refusal) {
        m_refusal = new KitText(refusalText(*refusal), settingsCaption(SettingsColors::error));
        m_refusal->setObjectName(QStringLiteral("hotkey-refused"));
    }
    // A refusal and a conflict can hold at once. The refusal stands first, since a combination
    // that could not be registered matters more than one that also triggers something in the game.
    if (m_warning && m_refusal) {
        auto* both = new QWidget;
        column(both)->addWidget(m_refusal);
        both->layout()->addWidget(m_warning);
        cfg.subtitleContent = both;
    } else if (m_warning || m_refusal) {
        // Just one of the two exists here, so this picks whichever it is.
        cfg.subtitleContent = m_refusal ? m_refusal : m_warning;
    }
    column(this)->addWidget(new SettingsRow(cfg));
}

// ---- HotkeyCaptureDialog ----

HotkeyCaptureDialog::HotkeyCaptureDialog(QString position, QString roleLabel, GoalSettingProvider* goals, AnalyticsService* analytics,
                                         QWidget* parent)
    : QWidget(parent), m_position(std::move(position)), m_label(std::move(roleLabel)), m_goals(goals), m_analytics(analytics) {
    setObjectName(QStringLiteral("hotkey-capture-dialog"));
    // The dialog itself reads the keys, not one of its children, so it has to be able to hold the
    // keyboard focus.
    setFocusPolicy(Qt::StrongFocus);
    // Held from the first moment: a combination the app has grabbed would otherwise never reach
    // the dialog, and pressing it here would change the player's role in the coach.
    if (m_goals) m_hold = m_goals->holdHotkeysForCapture();
    auto* col = column(this);
    auto* title = new QWidget;
    auto* titleCol = column(title);
    watchUiScale(title, [titleCol](const UiMetrics& m) { titleCol->setContentsMargins(qRound(m.px(24)), qRound(m.px(24)), qRound(m.px(24)), 0); });
    titleCol->addWidget(new KitText(QStringLiteral("HOTKEY"), [](const UiMetrics& m) { return AppTheme::eyebrow11(m.textScale()); }));
    titleCol->addWidget(vgap(4));
    auto* heading = new KitText(QStringLiteral("Set hotkey for ") + HotkeyNames::firstCapital(m_label),
                                [](const UiMetrics& m) { return AppTheme::title19(m.textScale()).withColor(c(SettingsColors::bright)); });
    heading->setObjectName(QStringLiteral("hotkey-capture-title"));
    titleCol->addWidget(heading);
    col->addWidget(title);

    auto* content = new QWidget;
    auto* contentCol = column(content);
    watchUiScale(content, [contentCol](const UiMetrics& m) {
        contentCol->setContentsMargins(qRound(m.px(24)), qRound(m.px(12)), qRound(m.px(24)), qRound(m.px(8)));
    });
    contentCol->addWidget(new KitText(QStringLiteral("Press your key combination"),
                                      [](const UiMetrics& m) { return AppTheme::body13(m.textScale()).withColor(c(SettingsColors::soft)); }));
    contentCol->addWidget(vgap(16));
    m_keyArea = new QWidget;
    // The chips and the empty slot share one row between two stretches. refresh() shows exactly
    // one of them, so whichever is visible sits in the centre.
    auto* keyRow = new QHBoxLayout(m_keyArea);
    keyRow->setContentsMargins(0, 0, 0, 0);
    m_chipsHost = new QWidget;
    column(m_chipsHost);
    keyRow->addStretch(1);
    keyRow->addWidget(m_chipsHost);
    m_emptySlot = new EmptyKeySlot;
    keyRow->addWidget(m_emptySlot);
    keyRow->addStretch(1);
    // Only the key area is wrapped, so a failed save shakes the keys and leaves the message and
    // the buttons still.
    m_shake = new Shake(m_keyArea, 0, 8, 320);
    contentCol->addWidget(m_shake);
    contentCol->addWidget(vgap(16));
    m_message = new KitText;
    m_message->setObjectName(QStringLiteral("hotkey-capture-message"));
    contentCol->addWidget(m_message);
    col->addWidget(content);

    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    watchUiScale(actions, [actionRow](const UiMetrics& m) {
        actionRow->setContentsMargins(qRound(m.px(24)), qRound(m.px(8)), qRound(m.px(24)), qRound(m.px(24)));
    });
    actionRow->addStretch(1);
    m_cancel = CustomButton::text(QStringLiteral("Cancel"), [this] { close(); });
    m_cancel->setObjectName(QStringLiteral("hotkey-cancel"));
    // Neither button takes focus. A click would otherwise move the keyboard away from the dialog,
    // and the next combination would go to the button.
    m_cancel->setFocusPolicy(Qt::NoFocus);
    actionRow->addWidget(m_cancel);
    actionRow->addWidget(hgap(8));
    // Starts without a callback; refresh() attaches one as soon as the combination can be
    // confirmed.
    m_confirm = CustomButton::filled({}, QStringLiteral("Confirm"), false, ButtonSize::small);
    m_confirm->setObjectName(QStringLiteral("hotkey-confirm"));
    m_confirm->setFocusPolicy(Qt::NoFocus);
    actionRow->addWidget(m_confirm);
    col->addWidget(actions);
    // Has to come after the chips host, the slot, the message and Confirm are created, because it
    // touches all of them.
    refresh();
    // Application filters run newest first: installed after the window's shortcuts, this one wins.
    qApp->installEventFilter(this);
}

// Takes only key events addressed to the dialog and runs them through event() at once. A true
// answer ends the event here, before older filters and the window's shortcuts get a turn.
bool HotkeyCaptureDialog::eventFilter(QObject* watched, QEvent* e) {
    if (watched == this) {
        const QEvent::Type t = e->type();
        if (t == QEvent::KeyPress || t == QEvent::KeyRelease || t == QEvent::ShortcutOverride) return event(e);
    }
    return QWidget::eventFilter(watched, e);
}

QSize HotkeyCaptureDialog::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    // 360 units of content plus the 24-unit margin on each side.
    const int w = qRound(m.px(360 + 48));
    // The height depends on the width if the text wraps. A layout without such a dependency
    // answers -1, and then its ordinary size hint is used.
    return QSize(w, layout() ? layout()->heightForWidth(w) > 0 ? layout()->heightForWidth(w) : layout()->sizeHint().height() : 0);
}

// The one gate for the button, the Enter key and confirm() itself. It needs a key, at least one
// modifier, a key the manager can register, and no save under way. A Dota 2 conflict is not a bar,
// since it only warns.
bool HotkeyCaptureDialog::canConfirm() const { return m_key.has_value() && !m_modifiers.isEmpty() && !m_saving && !m_unusable; }

// A missing key reads as "?": Ctrl alone gives "Ctrl + ?". The text is empty only when neither a
// modifier nor a key is there.
QString HotkeyCaptureDialog::displayText() const {
    if (m_modifiers.isEmpty() && !m_key) return {};
    return HotkeyNames::displayNames(m_modifiers, m_key.value_or(QStringLiteral("?"))).join(QStringLiteral(" + "));
}

// One message at a time, the gravest first: a failed save, then a key that cannot be registered,
// then a conflict. refresh() picks the colour by the same order, so the two must change together.
QString HotkeyCaptureDialog::messageText() const {
    if (m_error) return *m_error;
    if (m_unusable) return kUnusableKey;
    if (m_conflict) return HotkeyRowWidget::conflictText(*m_conflict);
    return {};
}

// Draws everything from the captured state and also decides whether Confirm has a callback. Code
// that changes that state has to call this afterwards, or the button would act on the old one.
void HotkeyCaptureDialog::refresh() {
    QLayout* chips = m_chipsHost->layout();
    // takeAt() hands over the layout item but not its widget, so both are deleted by hand.
    while (QLayoutItem* item = chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool any = !m_modifiers.isEmpty() || m_key;
    if (any) chips->addWidget(new HotkeyChipWidget(HotkeyNames::displayNames(m_modifiers, m_key.value_or(QStringLiteral("?")))));
    m_chipsHost->setVisible(any);
    m_emptySlot->setVisible(!any);
    m_message->setText(messageText());
    m_message->setStyleFn(settingsCaption(m_error || m_unusable ? SettingsColors::error : SettingsColors::amber));
    m_message->setVisible(!messageText().isEmpty());
    CustomButtonConfig cfg = m_confirm->config();
    cfg.text = m_saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Confirm");
    cfg.onPressed = canConfirm() ? std::function<void()>([this] { confirm(); }) : std::function<void()>();
    m_confirm->setConfig(cfg);
    // The message and the chips may have changed the wanted size, so the parent's layout is told
    // to ask again.
    updateGeometry();
}

// Puts the dialog into a given state without key events: the conflict is taken as passed in, and
// nothing is asked of the provider or logged.
void HotkeyCaptureDialog::previewCapture(QStringList modifiers, std::optional<QString> key, std::optional<QString> conflict,
                                         std::optional<QString> error) {
    m_modifiers = std::move(modifiers);
    m_key = std::move(key);
    m_conflict = std::move(conflict);
    m_error = std::move(error);
    // Derived from the key rather than passed in, so it cannot disagree with it. Without a key it
    // is false.
    m_unusable = m_key && !HotkeyNames::isRegistrable(*m_key);
    refresh();
}

// Qt drops the application's event filter together with the object, so there is nothing to undo
// here.
HotkeyCaptureDialog::~HotkeyCaptureDialog() = default;

void HotkeyCaptureDialog::setRoute(OverlayRoute* route) {
    m_route = route;
    // However the route closes (Escape, Cancel, a tap outside, a save), not when it is deleted
    // after its fade: the player's next press of the combination is the coach's again.
    if (route) connect(route, &OverlayRoute::finished, this, [this] { m_hold.reset(); });
}

// Does nothing until setRoute() has supplied a route.
void HotkeyCaptureDialog::close() {
    if (m_route) m_route->close();
}

void HotkeyCaptureDialog::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The focus is asked for once the dialog is visible, since a hidden widget cannot receive
    // keys.
    setFocus(Qt::OtherFocusReason);
}

bool HotkeyCaptureDialog::event(QEvent* e) {
    // Every handled key-down is consumed before focus handling or shortcuts can see it (Tab too).
    if (e->type() == QEvent::ShortcutOverride) {
        // Qt sends this event before it tries shortcuts. Accepting it makes the key arrive as an
        // ordinary press, so Ctrl+S is captured instead of running a command.
        e->accept();
        return true;
    }
    if (e->type() == QEvent::KeyPress) {
        if (handleKey(static_cast<QKeyEvent*>(e))) return true;
    }
    if (e->type() == QEvent::KeyRelease) return true;  // a key-up changes nothing
    return QWidget::event(e);
}

// True means the key was used up. The order is part of the behaviour: Escape closes and so cannot
// be captured, Enter confirms if it can, a modifier extends or restarts the combination, and any
// other named key completes it.
bool HotkeyCaptureDialog::handleKey(QKeyEvent* e) {
    // A held key repeats many times a second; without this each repeat would look up the conflict
    // and log its warning again.
    if (e->isAutoRepeat()) return true;
    const int key = e->key();
    if (key == Qt::Key_Escape) {
        close();
        return true;
    }
    // After Ctrl+K, Enter saves. With nothing captured yet canConfirm() is false, so Ctrl+Enter
    // goes on and becomes the combination itself.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && canConfirm()) {
        confirm();
        return true;
    }
    if (const QString modifier = HotkeyNames::modifierName(key); !modifier.isEmpty()) {
        // The first modifier after a captured key begins a new combination: of the last one only
        // the modifiers still held carry over, so a refused Ctrl+Shift+7 does not turn a following
        // Ctrl+Alt+K into Ctrl+Shift+Alt+K. The pressed key's own flag is left out of "held".
        if (m_keySinceModifier) {
            Qt::KeyboardModifiers others = e->modifiers();
            if (modifier == QLatin1String("ctrl")) others &= ~Qt::ControlModifier;
            else if (modifier == QLatin1String("shift")) others &= ~Qt::ShiftModifier;
            else if (modifier == QLatin1String("alt")) others &= ~Qt::AltModifier;
            else others &= ~Qt::MetaModifier;
            m_modifiers = HotkeyNames::heldModifiers(m_modifiers, others);
            m_keySinceModifier = false;
            // Nor is the old key kept: the dialog names only what this combination pressed, so a
            // key the dialog never hears (another app grabs it) leaves "?" and Confirm off.
            m_key.reset();
            m_conflict.reset();
            m_unusable = false;
        }
        // The left and right keys of a modifier share one name, so pressing the second adds
        // nothing.
        if (!m_modifiers.contains(modifier)) m_modifiers << modifier;
        refresh();
        return true;
    }
    const QString name = HotkeyNames::keyNameOf(*e);
    // Leaves before any state has changed, so Space or an unknown key does not disturb what was
    // captured.
    if (name.isEmpty()) return false;
    // The combination is what is held with the key, in first-press order. Modifiers pressed and
    // released before the key still count when none is held any more (Ctrl, release, K is Ctrl+K),
    // but not once a key has taken them: J alone after Ctrl+Alt+K is J, not a Ctrl+Alt+J never
    // pressed.
    if (const QStringList held = HotkeyNames::heldModifiers(m_modifiers, e->modifiers()); !held.isEmpty() || m_keySinceModifier)
        m_modifiers = held;
    // From here on the next modifier starts a new combination instead of adding to this one.
    m_keySinceModifier = true;
    // Asked after m_modifiers has been settled, since the conflict depends on the whole
    // combination and not on the key alone.
    m_conflict = m_goals ? m_goals->dotaBindingConflicts(name, m_modifiers) : std::nullopt;
    if (m_conflict)
        analyticsOf(m_analytics).logEvent(QStringLiteral("b_hotkey_collision_warning_shown"),
                                          {{QStringLiteral("position"), m_position}, {QStringLiteral("action"), *m_conflict}});
    m_key = name;
    m_unusable = !HotkeyNames::isRegistrable(name);
    // An error from the last save belonged to the old combination, so a new key clears it.
    m_error.reset();
    refresh();
    return true;
}

// The key and modifiers are handed over as copies, so what is being saved does not change with
// later key presses.
void HotkeyCaptureDialog::confirm() {
    if (!canConfirm() || !m_goals) return;
    // Set before the coroutine starts: it makes canConfirm() false, which keeps a second Enter
    // from starting another save.
    m_saving = true;
    refresh();
    QPointer<HotkeyCaptureDialog> self(this);
    // The lambda captures nothing on purpose of lifetime: it is a temporary and is gone after the
    // first suspension, and captures would go with it. Parameters are copied into the coroutine's
    // own frame and last until it ends.
    [](QPointer<HotkeyCaptureDialog> w, QPointer<GoalSettingProvider> goals, QString key, QStringList modifiers, QString position) -> QCoro::Task<void> {
        // No value means success. Starting from an error makes a provider that has already gone
        // count as a failed save.
        std::optional<QString> error = GoalSettingProvider::kHotkeyNotSaved;
        if (goals) error = co_await goals->saveHotkeyBinding(key, modifiers, position);
        // The dialog may have been deleted during the wait, so w must not be touched before this
        // test.
        if (!w) co_return;
        if (!error) {
            analyticsOf(w->m_analytics).logEvent(QStringLiteral("b_hotkey_confirm"), {{QStringLiteral("position"), position}});
            w->m_saving = false;
            w->close();
            co_return;
        }
        w->m_saving = false;
        w->m_error = *error;
        // The counter rises with each failure, so a second failure in a row is a new trigger value
        // and shakes again.
        w->m_shake->setTrigger(++w->m_shakes);
        w->refresh();
    }(self, m_goals, *m_key, m_modifiers, m_position);
}

void HotkeyCaptureDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const UiMetrics m = UiMetrics::of(this);
    p.setPen(Qt::NoPen);
    p.setBrush(c(SettingsColors::panel));
    p.drawRoundedRect(QRectF(rect()), m.px(2), m.px(2));
}

// ---- RoleHotkeysWidget ----

RoleHotkeysWidget::RoleHotkeysWidget(GoalSettingProvider* goals, AnalyticsService* analytics, QWidget* parent)
    : QWidget(parent), m_goals(goals), m_analytics(analytics), m_result(new ResultLineController(this)) {
    setObjectName(QStringLiteral("role-hotkeys"));
    // rebuild() casts this layout to a box layout, so it has to exist, and be one, before the
    // first call.
    column(this);
    if (m_goals) connect(m_goals, &GoalSettingProvider::changed, this, &RoleHotkeysWidget::rebuild);
    // Builds the group at once from what the provider already knows, so there is something to show
    // before the loads below.
    rebuild();
    QPointer<GoalSettingProvider> g = m_goals;
    // The loads wait until the first frame is up. The provider is held by a guarded pointer
    // because it may be gone by then; what the loads change reaches the screen through the changed
    // signal.
    afterNextFrame(this, [g] {
        if (!g) return;
        g->loadHotkeyBindings();
        g->loadDotaKeybinds();
        g->refreshWatcherStatus();
    });
}

// The body runs before Qt deletes the child objects, so the controller is still alive here.
RoleHotkeysWidget::~RoleHotkeysWidget() { m_result->dispose(); }

// The broadest cause wins: no backend, then no hotkeys on this desktop at all, then refusals of
// single roles.
QString RoleHotkeysWidget::subtitleText() const {
    if (!m_goals || !m_goals->isBackendReady()) return kOffline;
    if (const std::optional<QString> unavailable = m_goals->hotkeysUnavailable())
        return QStringLiteral("Role hotkeys can't be registered on this desktop: ") + *unavailable + QLatin1Char('.');
    const QMap<int, QString>& refused = m_goals->hotkeyRefusals();
    if (refused.isEmpty()) return kOnline;
    // A single refusal for another reason makes this false, and the text then blames the desktop
    // in general.
    const bool heldElsewhere = std::all_of(refused.cbegin(), refused.cend(), [](const QString& why) { return why == kHotkeyHeldElsewhere; });
    if (!heldElsewhere) return QStringLiteral("Some role hotkeys can't be registered: the desktop refused them.");
    const qsizetype bound = m_goals->hotkeyBindings() ? m_goals->hotkeyBindings()->bindings().size() : 0;
    // With five roles bound, five refusals give the "all" text and two give the "some" text. If
    // the bindings are not loaded, bound is 0 and any refusal reads as "all".
    return refused.size() >= bound ? kAllHeldElsewhere : kSomeHeldElsewhere;
}

// Refusals are stored under the position as a number, so "3" is looked up as 3.
std::optional<QString> RoleHotkeysWidget::refusalOf(const QString& position) const {
    if (!m_goals) return std::nullopt;
    const auto it = m_goals->hotkeyRefusals().constFind(position.toInt());
    if (it == m_goals->hotkeyRefusals().constEnd()) return std::nullopt;
    return *it;
}

bool RoleHotkeysWidget::showsDotaTag() const { return m_goals && m_goals->isDotaDetected(); }

// Searches the current group, so the list is valid only until the next rebuild replaces it.
QList<HotkeyRowWidget*> RoleHotkeysWidget::rows() const { return m_group ? m_group->findChildren<HotkeyRowWidget*>() : QList<HotkeyRowWidget*>(); }

// Everything the group shows, in one text: the provider notifies at every change of the coached
// session (each match start among them), and most leave the hotkeys as they are.
QString RoleHotkeysWidget::shownState() const {
    // Whatever rebuild() reads from the provider has to be part of this text. A value shown there
    // but left out here would stay stale on screen, because its change would not cause a rebuild.
    QStringList parts{subtitleText(), showsDotaTag() ? QStringLiteral("tag") : QString()};
    if (m_goals && m_goals->hotkeyBindings()) {
        const HotkeyBindingModel& bindings = *m_goals->hotkeyBindings();
        parts << (m_goals->isBackendReady() ? QStringLiteral("enabled") : QStringLiteral("disabled"));
        // Walks the roles in the same order and skips the same unbound ones as rebuild(). The "-"
        // stands in for a missing conflict or refusal, so each role fills the same number of
        // fields.
        for (const auto& [position, label] : HotkeyNames::roles()) {
            const SingleHotkey* binding = bindings.bindings().find(position);
            if (!binding) continue;
            parts << position << HotkeyNames::displayNames(binding->modifiers(), binding->key()).join(QLatin1Char('+'))
                  << m_goals->dotaBindingConflicts(binding->key(), binding->modifiers()).value_or(QStringLiteral("-"))
                  << refusalOf(position).value_or(QStringLiteral("-"));
        }
    }
    // Joined with a control character that display text does not normally contain, so neighbouring
    // fields cannot run together: "ab", "c" stays different from "a", "bc".
    return parts.join(QChar(0x1f));
}

void RoleHotkeysWidget::rebuild() {
    QString shown = shownState();
    // The group check lets the first call through; later calls stop here unless something visible
    // changed.
    if (m_group && shown == m_shown) return;
    m_shown = std::move(shown);
    QWidget* old = m_group;
    QList<QWidget*> children;
    auto* subtitle = new QWidget;
    auto* subCol = column(subtitle);
    auto* text = new KitText(subtitleText(), settingsCaption());
    text->setObjectName(QStringLiteral("role-hotkeys-status"));
    subCol->addWidget(text);
    // Each rebuild makes a new line on the same controller, which belongs to this widget and not
    // to the group. That is why the result is not part of shownState().
    subCol->addWidget(new ResultLine(m_result));
    SettingsRowConfig head;
    head.title = QStringLiteral("Role override hotkeys");
    head.subtitleContent = subtitle;
    if (showsDotaTag()) {
        auto* tag = new SettingsTag(QStringLiteral("Dota 2 detected"), c(SettingsColors::hairline));
        tag->setObjectName(QStringLiteral("dota-detected-tag"));
        head.trailing = tag;
    }
    children << new SettingsRow(head);
    if (m_goals && m_goals->hotkeyBindings()) {
        const HotkeyBindingModel& bindings = *m_goals->hotkeyBindings();
        const bool enabled = m_goals->isBackendReady();
        for (const auto& [position, label] : HotkeyNames::roles()) {
            const SingleHotkey* binding = bindings.bindings().find(position);
            // A role without a binding gets no row.
            if (!binding) continue;
            // Each callback keeps its own copy of the position, so it does not depend on the loop
            // variable.
            const QString pos = position;
            auto* row = new HotkeyRowWidget(label, *binding, m_goals->dotaBindingConflicts(binding->key(), binding->modifiers()),
                                            [this, pos] { edit(pos); }, [this, pos] { reset(pos); }, enabled, refusalOf(pos));
            // The row is built from a label only and does not know its position, so the property
            // carries it.
            row->setProperty("position", pos);
            children << row;
        }
    }
    m_group = new SettingsGroup(QStringLiteral("HOTKEYS"), children);
    // The provider notifies often (the watcher, a save): a row's Edit or Reset with the keyboard on
    // it keeps it, and the capture dialog gives focus back to the rebuilt Edit.
    rebuilt_in_place::swap(static_cast<QBoxLayout*>(layout()), old, m_group);
}

void RoleHotkeysWidget::edit(const QString& position) {
    const QString label = labelOf(position);
    analyticsOf(m_analytics).logEvent(QStringLiteral("b_hotkey_edit"), {{QStringLiteral("position"), position}, {QStringLiteral("role"), label}});
    OverlayHost* host = OverlayHost::of(this);
    // Without an overlay host nothing opens, though the click has already been logged.
    if (!host) return;
    auto* dialog = new HotkeyCaptureDialog(position, label, m_goals, m_analytics);
    DialogOptions opts;
    opts.barrierDismissible = true;
    m_dialog = host->showDialog(dialog, opts);
    // The route exists only once showDialog() has returned, so it cannot be passed to the dialog's
    // constructor. Without this call Cancel and Escape would do nothing.
    dialog->setRoute(m_dialog);
    dialog->setFocus(Qt::OtherFocusReason);
}

// Acts at once, without a dialog, and reports through the result line. The row is not touched
// here; a new binding appears when the provider signals a change.
void RoleHotkeysWidget::reset(const QString& position) {
    const QString label = labelOf(position);
    analyticsOf(m_analytics).logEvent(QStringLiteral("b_hotkey_reset"), {{QStringLiteral("position"), position}, {QStringLiteral("role"), label}});
    if (!m_goals) return;
    QPointer<RoleHotkeysWidget> self(this);
    // Built like the coroutine in confirm(): no captures, parameters kept in its frame, and w
    // tested after the wait.
    [](QPointer<RoleHotkeysWidget> w, QPointer<GoalSettingProvider> goals, QString pos, QString name) -> QCoro::Task<void> {
        std::optional<QString> error = GoalSettingProvider::kHotkeyNotSaved;
        if (goals) error = co_await goals->resetHotkeyToDefault(pos);
        if (!w) co_return;
        // An error is shown in the provider's own words; success names the role, for example "Soft
        // support hotkey reset".
        if (error) w->m_result->show(*error, true);
        else w->m_result->show(HotkeyNames::firstCapital(name) + QStringLiteral(" hotkey reset"));
    }(self, m_goals, position, label);
}
