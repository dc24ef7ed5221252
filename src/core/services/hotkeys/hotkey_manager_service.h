#pragma once
// The five global role hotkeys: the stored bindings (Ctrl+Shift+1 .. 5 by default) registered with
// the desktop's hotkey facility, and a press sending that position's role override to the coach.
#include "core/services/hotkeys/hotkey_backend.h"
#include "core/services/hotkeys/hotkey_binding_model.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

struct ResolvedHotkey {
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    QStringList modifierNames;  // the known ones, as stored
};

class AnalyticsService;
class HotkeyManagerService;

// Held while the player records a new combination: the service lets its grabs go, so the keys
// reach the recording and no press goes to the coach. When the last hold ends, the bindings asked
// for meanwhile (or the ones let go) are grabbed again.
class HotkeyCaptureHold {
public:
    explicit HotkeyCaptureHold(HotkeyManagerService& service);
    ~HotkeyCaptureHold();
    HotkeyCaptureHold(const HotkeyCaptureHold&) = delete;
    HotkeyCaptureHold& operator=(const HotkeyCaptureHold&) = delete;

private:
    HotkeyManagerService& m_service;
};

class HotkeyManagerService : public QObject {
    Q_OBJECT
public:
    static HotkeyManagerService& instance();

    // The facility to register with; replaces (and first empties) the one before. Null: inert.
    void setBackend(std::unique_ptr<HotkeyBackend> backend);
    HotkeyBackend* backend() const { return m_backend.get(); }

    // Where the press events go; the process-wide analytics by default (tests pass their own).
    void setAnalytics(AnalyticsService* analytics) { m_analytics = analytics; }

    bool active() const { return m_active; }
    int registeredCount() const { return int(m_registered.size()); }

    // "Carry" .. "Hard Support" for positions 1 to 5, none otherwise.
    static std::optional<QString> roleForPosition(int position);
    // Lower-cased, blanks removed: "Arrow Up" finds "arrowup". Unknown names print their line.
    static std::optional<Qt::Key> keyFor(const QString& name);
    static std::optional<Qt::KeyboardModifier> modifierFor(const QString& name);
    // Unknown modifiers are left out (with their line); no key gives none.
    static std::optional<ResolvedHotkey> resolve(const SingleHotkey& hotkey);

    // Clean slate, then each position in turn; the number registered (0 to 5).
    QCoro::Task<int> registerRoleHotkeys(HotkeyBindingModel bindings);
    // Removes every hotkey this app registered and clears `active`; never fails to its caller.
    QCoro::Task<void> unregisterAll();
    // The form the app's lifecycle end awaits.
    QCoro::Task<void> unregisterAllAsync();
    // A press: the role override to the coach, then the analytics event. Never throws.
    QCoro::Task<void> onRoleHotkey(QString role, int position);

    // A combination is being recorded (a HotkeyCaptureHold is alive): nothing is grabbed, and a
    // registration asked for now waits for the recording to end.
    bool isCapturing() const { return m_captureHolds > 0; }

    // What the hotkeys wanted now could not take, for the settings to say: the positions the
    // facility refused (position to its reason; kHotkeyHeldElsewhere when another application holds
    // the combination), and why the facility takes nothing at all. Both empty while nothing is
    // wanted (the game is not running) and once everything wanted is registered.
    const QMap<int, QString>& refused() const { return m_refused; }
    std::optional<QString> unavailable() const { return m_unavailable; }
    // Asks the facility again for each refused position (the other application may have let the
    // combination go); one still refused stays as it is, without a new line or report. The number
    // registered now.
    int retryRefused();

Q_SIGNALS:
    // refused() or unavailable() changed.
    void registrationChanged();

private:
    friend class HotkeyCaptureHold;
    HotkeyManagerService() = default;
    void unregisterNow();
    void fired(int position);
    void beginCapture();
    void endCapture();
    // Grabs one position's combination; the facility's refusal, or none once registered.
    std::optional<QString> grab(int position, const ResolvedHotkey& resolved);
    void setShortfall(QMap<int, QString> refused, std::optional<QString> unavailable);

    std::unique_ptr<HotkeyBackend> m_backend;
    QList<QUuid> m_registered;
    bool m_active = false;
    AnalyticsService* m_analytics = nullptr;
    // What the app wants grabbed: the last registration, until unregisterAll.
    std::optional<HotkeyBindingModel> m_wanted;
    int m_captureHolds = 0;
    QMap<int, QString> m_refused;
    std::optional<QString> m_unavailable;
};
