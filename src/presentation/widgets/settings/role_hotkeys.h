#pragma once
// The "HOTKEYS" group: one row per role with its global key combination, an editor that records
// a new combination from the keyboard, and a reset to the role's default. The bindings, their
// storage and the push to the coach belong to GoalSettingProvider.
#include "core/services/hotkeys/hotkey_binding_model.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AnalyticsService;
class CustomButton;
class GoalSettingProvider;
class HotkeyCaptureHold;
class KitText;
class OverlayRoute;
class QKeyEvent;
class ResultLineController;
class Shake;

namespace HotkeyNames {
// The position's role label ("1" → "Carry" … "5" → "Hard Support"); positions in order.
const QList<QPair<QString, QString>>& roles();
// "Soft Support" → "Soft support".
QString firstCapital(const QString& label);
// The name the rows, the coach and the stored bindings use for a key: the printable character
// ("k", "3", "/"), else the key's words ("arrow up", "page down", "f5", "numpad 1", "caps lock");
// empty for Space and for keys without a name.
QString keyName(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// The name of the key a key-down came from, as the key itself is labelled without Shift: Ctrl+Shift+1
// is "1" (not "!"), and on a German keyboard Shift+7 is "7" (not "/"). On X11 the key's keysym at
// the unshifted level of the event's layout group decides; elsewhere (or when X11 has no keysym for
// it) the shifted characters of a US keyboard are turned back into their keys.
QString keyNameOf(const QKeyEvent& e);
// The key a US keyboard types the character with when Shift is held ("!" → "1", "?" → "/"); the
// character itself when it is no shifted one.
QChar unshiftedUsCharacter(QChar c);
// The modifier names the event says are held, in first-press order: those of `pressed` first,
// then any held one it lacks (held since before the dialog opened) in the order ctrl, shift, alt, meta.
QStringList heldModifiers(const QStringList& pressed, Qt::KeyboardModifiers held);
// "ctrl" for Control and so on; empty for any other key.
QString modifierName(int qtKey);
// Whether the system-wide registration can take the key (it drops the blanks: "arrowup").
bool isRegistrable(const QString& keyName);
// Chip texts: "Ctrl", "Shift", "Alt", "Cmd", others upper-cased, then the key upper-cased.
QStringList displayNames(const QStringList& modifiers, const QString& key);
}  // namespace HotkeyNames

class HotkeyRowWidget : public QWidget {
    Q_OBJECT
public:
    // `refusal`: why the system would not register the combination while the game runs.
    HotkeyRowWidget(QString roleLabel, SingleHotkey binding, std::optional<QString> conflict, std::function<void()> onEdit,
                    std::function<void()> onReset, bool enabled, std::optional<QString> refusal = std::nullopt, QWidget* parent = nullptr);
    CustomButton* editButton() const { return m_edit; }
    CustomButton* resetButton() const { return m_reset; }
    KitText* warning() const { return m_warning; }
    KitText* refusalText() const { return m_refusal; }
    static QString conflictText(const QString& action);
    // The row's words for the facility's reason (`kHotkeyHeldElsewhere` names the other application).
    static QString refusalText(const QString& reason);
    static inline const QString kHeldElsewhere =
        QStringLiteral("Another application holds this combo, so it can't be registered. Close that application or pick another combo.");
private:
    CustomButton* m_edit;
    CustomButton* m_reset;
    KitText* m_warning = nullptr;
    KitText* m_refusal = nullptr;
};

class HotkeyCaptureDialog : public QWidget {
    Q_OBJECT
public:
    static inline const QString kUnusableKey = QStringLiteral("This key can't be used for a role hotkey.");
    HotkeyCaptureDialog(QString position, QString roleLabel, GoalSettingProvider* goals, AnalyticsService* analytics = nullptr,
                        QWidget* parent = nullptr);
    ~HotkeyCaptureDialog() override;
    // The route it is shown in; the app's own hotkeys are taken again as soon as it closes.
    void setRoute(OverlayRoute* route);
    const QStringList& modifiers() const { return m_modifiers; }
    std::optional<QString> key() const { return m_key; }
    std::optional<QString> conflict() const { return m_conflict; }
    std::optional<QString> error() const { return m_error; }
    bool saving() const { return m_saving; }
    bool keyUnusable() const { return m_unusable; }
    bool canConfirm() const;
    // The chips' texts joined by " + " ("Shift + Ctrl + 3"); empty while nothing is captured.
    QString displayText() const;
    // The message under the keys: the error, else the unusable-key text, else the conflict warning.
    QString messageText() const;
    int shakeCount() const { return m_shakes; }
    CustomButton* confirmButton() const { return m_confirm; }
    CustomButton* cancelButton() const { return m_cancel; }
    void confirm();
    // Still snapshots: a capture as it would stand after the keys and a save's answer.
    void previewCapture(QStringList modifiers, std::optional<QString> key, std::optional<QString> conflict, std::optional<QString> error);
    QSize sizeHint() const override;
protected:
    bool event(QEvent* e) override;
    // Sees the keys aimed at the dialog before the app-wide shortcuts do (Ctrl + 0 is a combination
    // here, not a UI size reset).
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
private:
    bool handleKey(QKeyEvent* e);
    void refresh();
    void close();
    QString m_position, m_label;
    QPointer<GoalSettingProvider> m_goals;
    AnalyticsService* m_analytics;
    QPointer<OverlayRoute> m_route;
    // The app's live role hotkeys stay let go while the dialog records.
    std::unique_ptr<HotkeyCaptureHold> m_hold;
    QStringList m_modifiers;
    std::optional<QString> m_key, m_conflict, m_error;
    bool m_unusable = false;
    // A key was captured since the last modifier went down: the next modifier starts a new chord.
    bool m_keySinceModifier = false;
    bool m_saving = false;
    int m_shakes = 0;
    QWidget* m_keyArea = nullptr;
    Shake* m_shake = nullptr;
    QWidget* m_chipsHost = nullptr;
    QWidget* m_emptySlot = nullptr;
    KitText* m_message = nullptr;
    CustomButton* m_confirm = nullptr;
    CustomButton* m_cancel = nullptr;
};

class RoleHotkeysWidget : public QWidget {
    Q_OBJECT
public:
    explicit RoleHotkeysWidget(GoalSettingProvider* goals, AnalyticsService* analytics = nullptr, QWidget* parent = nullptr);
    ~RoleHotkeysWidget() override;
    QList<HotkeyRowWidget*> rows() const;
    ResultLineController* resultLine() const { return m_result; }
    // The group's line: offline, else the hotkeys that could not be registered and why, else how
    // to use them.
    QString subtitleText() const;
    static inline const QString kOnline = QStringLiteral("Press your assigned combo during a game to override your role.");
    static inline const QString kOffline = QStringLiteral("The coach is offline. You can edit hotkeys once it reconnects.");
    static inline const QString kSomeHeldElsewhere =
        QStringLiteral("Some role hotkeys can't be registered: another application holds their combos. They work again once it lets them go.");
    static inline const QString kAllHeldElsewhere =
        QStringLiteral("Role hotkeys can't be registered: another application holds their combos. They work again once it lets them go.");
    bool showsDotaTag() const;
    void edit(const QString& position);
    void reset(const QString& position);
    OverlayRoute* dialogRoute() const { return m_dialog; }
private:
    void rebuild();
    QString shownState() const;
    std::optional<QString> refusalOf(const QString& position) const;
    QPointer<GoalSettingProvider> m_goals;
    AnalyticsService* m_analytics;
    ResultLineController* m_result;
    QWidget* m_group = nullptr;
    QString m_shown;  // shownState() of the group on screen
    QPointer<OverlayRoute> m_dialog;
};
