#pragma once
// System-wide hotkeys through X11 key grabs on the root window. It opens its own connection to the
// display (Qt's own xcb events do not exist under the offscreen platform) and reads it through a
// socket notifier. Without a display it stays inert and says so once.
#include "core/services/hotkeys/hotkey_backend.h"

#include <QHash>
#include <QObject>

#include <memory>

class QSocketNotifier;
struct xcb_connection_t;
struct _XCBKeySymbols;

class X11HotkeyBackend final : public QObject, public HotkeyBackend {
    Q_OBJECT
public:
    // An empty `display` means $DISPLAY.
    explicit X11HotkeyBackend(const QString& display = {}, QObject* parent = nullptr);
    ~X11HotkeyBackend() override;

    std::optional<QString> unavailableReason() const override { return m_unavailable; }
    std::optional<QString> registerHotkey(const QUuid& id, Qt::Key key, Qt::KeyboardModifiers modifiers,
                                          std::function<void()> onPress) override;
    void unregisterHotkey(const QUuid& id) override;

    // The X keysym of a key the service can name; 0 for anything else.
    static quint32 keysymFor(Qt::Key key);

private:
    struct Grab {
        quint8 keycode = 0;
        quint16 modifiers = 0;
        std::function<void()> onPress;
    };
    // The grab with the Lock and NumLock variants, so the combination fires whatever their state.
    QList<quint16> variantsOf(quint16 modifiers) const;
    void ungrab(const Grab& grab);
    void readEvents();
    quint16 findNumLockMask();

    xcb_connection_t* m_conn = nullptr;
    _XCBKeySymbols* m_symbols = nullptr;
    quint32 m_root = 0;
    quint16 m_numLockMask = 0;
    std::optional<QString> m_unavailable;
    QSocketNotifier* m_notifier = nullptr;
    QHash<QUuid, Grab> m_grabs;
};
