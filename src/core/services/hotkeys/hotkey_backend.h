#pragma once
// The desktop's system-wide hotkey facility as the hotkey service sees it. The X11 implementation
// lives with the UI adapters; without one the service registers nothing and says why.
#include <QString>
#include <QUuid>
#include <Qt>

#include <functional>
#include <optional>

// What registerHotkey gives when another client of the display already holds the combination.
inline const QString kHotkeyHeldElsewhere = QStringLiteral("the X server refused the key grab (another application holds this combination)");

class HotkeyBackend {
public:
    virtual ~HotkeyBackend() = default;
    // Why nothing can be registered (no display, no X11), or none when the facility is usable.
    virtual std::optional<QString> unavailableReason() const = 0;
    // Grabs the combination system-wide; `onPress` runs on the UI thread for each press. Gives the
    // error text when the facility refuses it (another client holds it, unknown key), else none.
    virtual std::optional<QString> registerHotkey(const QUuid& id, Qt::Key key, Qt::KeyboardModifiers modifiers,
                                                  std::function<void()> onPress) = 0;
    virtual void unregisterHotkey(const QUuid& id) = 0;
};
