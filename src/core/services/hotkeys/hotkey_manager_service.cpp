/*
 * Turns stored role bindings into system-wide grabs and each press into a role override request
 * followed by an analytics event. registerRoleHotkeys remembers the wanted bindings, resolves
 * their names to Qt keys and grabs them through the backend, keeping the ids for later release and
 * the refusals for retryRefused. A capture hold releases the grabs but keeps the wanted bindings,
 * so the end of the last hold can register them again. unregisterAll and setBackend forget the
 * wanted bindings, so nothing comes back until registerRoleHotkeys is called again.
 */
#include "core/services/hotkeys/hotkey_manager_service.h"

#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"

#include <QHash>

namespace {
const QString kTag = QStringLiteral("[HotkeyManager] ");

// Removes inner blanks as well as outer ones, so "Page Down" becomes "pagedown".
QString normalName(const QString& name) {
    QString out = name.toLower();
    out.remove(QLatin1Char(' '));
    out.remove(QLatin1Char('\t'));
    return out;
}

// Built once, on the first lookup. Names added here must be lower-case and without blanks, because
// keyFor searches with the output of normalName and would never find "Page Up".
const QHash<QString, Qt::Key>& keyTable() {
    static const QHash<QString, Qt::Key> table = [] {
        QHash<QString, Qt::Key> t;
        // The three loops rely on Qt numbering digits, letters and function keys consecutively:
        // 'c' is Key_A + 2, and "f5" is Key_F1 + 5 - 1.
        for (int i = 0; i <= 9; ++i) t.insert(QString::number(i), Qt::Key(Qt::Key_0 + i));
        for (char c = 'a'; c <= 'z'; ++c) t.insert(QString(QLatin1Char(c)), Qt::Key(Qt::Key_A + (c - 'a')));
        for (int i = 1; i <= 24; ++i) t.insert(QStringLiteral("f%1").arg(i), Qt::Key(Qt::Key_F1 + i - 1));
        t.insert(QStringLiteral("space"), Qt::Key_Space);
        // Key_Return is the main Enter key; Qt has a separate Key_Enter for the one on the keypad.
        t.insert(QStringLiteral("enter"), Qt::Key_Return);
        t.insert(QStringLiteral("tab"), Qt::Key_Tab);
        t.insert(QStringLiteral("backspace"), Qt::Key_Backspace);
        t.insert(QStringLiteral("delete"), Qt::Key_Delete);
        t.insert(QStringLiteral("insert"), Qt::Key_Insert);
        t.insert(QStringLiteral("home"), Qt::Key_Home);
        t.insert(QStringLiteral("end"), Qt::Key_End);
        t.insert(QStringLiteral("escape"), Qt::Key_Escape);
        t.insert(QStringLiteral("esc"), Qt::Key_Escape);
        t.insert(QStringLiteral("pageup"), Qt::Key_PageUp);
        t.insert(QStringLiteral("pagedown"), Qt::Key_PageDown);
        for (const auto& [names, key] : {std::pair{QStringList{"arrowup", "up"}, Qt::Key_Up}, std::pair{QStringList{"arrowdown", "down"}, Qt::Key_Down},
                                         std::pair{QStringList{"arrowleft", "left"}, Qt::Key_Left},
                                         std::pair{QStringList{"arrowright", "right"}, Qt::Key_Right}})
            for (const QString& n : names) t.insert(n, key);
        return t;
    }();
    return table;
}
}  // namespace

HotkeyManagerService& HotkeyManagerService::instance() {
    static HotkeyManagerService s;
    return s;
}

// The old grabs must go while m_backend still points to the backend that made them, since their
// ids mean nothing to the next one. Nothing is registered with the new backend here; the caller
// has to ask again.
void HotkeyManagerService::setBackend(std::unique_ptr<HotkeyBackend> backend) {
    m_wanted.reset();
    unregisterNow();
    m_backend = std::move(backend);
    setShortfall({}, std::nullopt);
}

std::optional<QString> HotkeyManagerService::roleForPosition(int position) {
    static const QStringList roles = {QStringLiteral("Carry"), QStringLiteral("Mid"), QStringLiteral("Offlane"), QStringLiteral("Soft Support"),
                                      QStringLiteral("Hard Support")};
    if (position < 1 || position > roles.size()) return std::nullopt;
    return roles.at(position - 1);
}

std::optional<Qt::Key> HotkeyManagerService::keyFor(const QString& name) {
    const auto it = keyTable().constFind(normalName(name));
    if (it == keyTable().constEnd()) {
        consoleLog(kTag + QStringLiteral("Unknown key \"") + name + QStringLiteral("\" — cannot convert"));
        return std::nullopt;
    }
    return *it;
}

std::optional<Qt::KeyboardModifier> HotkeyManagerService::modifierFor(const QString& name) {
    const QString n = normalName(name);
    if (n == QLatin1String("ctrl")) return Qt::ControlModifier;
    if (n == QLatin1String("shift")) return Qt::ShiftModifier;
    if (n == QLatin1String("cmd") || n == QLatin1String("meta")) return Qt::MetaModifier;
    if (n == QLatin1String("alt")) return Qt::AltModifier;
    consoleLog(kTag + QStringLiteral("Unknown modifier \"") + name + QStringLiteral("\" — skipping"));
    return std::nullopt;
}

// An unknown modifier weakens the combination instead of rejecting it: "ctrl", "foo" and "1"
// resolve to Ctrl+1. An unknown key rejects the whole hotkey.
std::optional<ResolvedHotkey> HotkeyManagerService::resolve(const SingleHotkey& hotkey) {
    ResolvedHotkey out;
    for (const QString& m : hotkey.modifiers())
        if (const auto mod = modifierFor(m)) {
            out.modifiers |= *mod;
            out.modifierNames << m;
        }
    const auto key = keyFor(hotkey.key());
    if (!key) return std::nullopt;
    out.key = *key;
    return out;
}

// Empties the id list before talking to the backend, so the state is clear even without a backend
// or when a call throws. The catch sits inside the loop so that one failing id does not keep the
// rest grabbed. m_wanted stays untouched, which beginCapture depends on.
void HotkeyManagerService::unregisterNow() {
    const QList<QUuid> ids = std::exchange(m_registered, {});
    m_active = false;
    if (!m_backend) return;
    for (const QUuid& id : ids) {
        try {
            m_backend->unregisterHotkey(id);
        } catch (...) {
            consoleLog(kTag + QStringLiteral("unregisterAll error (non-fatal): ") + exceptionText());
        }
    }
}

QCoro::Task<void> HotkeyManagerService::unregisterAll() {
    // Without this reset, the end of a capture running now would grab the hotkeys again.
    m_wanted.reset();
    unregisterNow();
    setShortfall({}, std::nullopt);
    co_return;
}

void HotkeyManagerService::setShortfall(QMap<int, QString> refused, std::optional<QString> unavailable) {
    // Listeners hear only of real changes, so a retry that meets the same refusals emits nothing.
    if (refused == m_refused && unavailable == m_unavailable) return;
    m_refused = std::move(refused);
    m_unavailable = std::move(unavailable);
    Q_EMIT registrationChanged();
}

// Callers must have checked that m_backend is set. An exception from the backend is turned into
// refusal text, and the id is kept only on success, so unregisterNow never releases a grab that
// was not made.
std::optional<QString> HotkeyManagerService::grab(int position, const ResolvedHotkey& resolved) {
    const QUuid id = QUuid::createUuid();
    try {
        if (const std::optional<QString> error = m_backend->registerHotkey(id, resolved.key, resolved.modifiers, [this, position] { fired(position); }))
            return error;
    } catch (...) {
        return exceptionText();
    }
    m_registered << id;
    return std::nullopt;
}

int HotkeyManagerService::retryRefused() {
    // When a retry makes no sense, the refused list stays as it is and the current count is
    // returned.
    if (m_refused.isEmpty() || !m_wanted || m_captureHolds > 0 || !m_backend || m_backend->unavailableReason()) return int(m_registered.size());
    // Refusals are gathered in a separate map because m_refused is being iterated. With 2 and 4
    // refused and only 4 now free, this ends as {2}, and setShortfall announces the change.
    QMap<int, QString> still;
    for (auto it = m_refused.cbegin(); it != m_refused.cend(); ++it) {
        const SingleHotkey* binding = m_wanted->bindings().find(QString::number(it.key()));
        const std::optional<ResolvedHotkey> resolved = binding ? resolve(*binding) : std::nullopt;
        if (!resolved) continue;
        if (const std::optional<QString> error = grab(it.key(), *resolved)) {
            still.insert(it.key(), *error);
            continue;
        }
        const QStringList parts = resolved->modifierNames + QStringList{binding->key()};
        consoleLog(kTag + QStringLiteral("Registered position %1 (").arg(it.key()) + parts.join(QLatin1Char('+')) + QStringLiteral(") once it was free"));
    }
    m_active = !m_registered.isEmpty();
    setShortfall(std::move(still), std::nullopt);
    return int(m_registered.size());
}

QCoro::Task<void> HotkeyManagerService::unregisterAllAsync() { co_await unregisterAll(); }

// Nothing in the body suspends, so the work is done by the time the call returns; endCapture
// relies on this when it drops the task. The bindings come by value, so passing *m_wanted is fine
// although m_wanted is assigned below.
QCoro::Task<int> HotkeyManagerService::registerRoleHotkeys(HotkeyBindingModel bindings) {
    unregisterNow();
    m_wanted = bindings;
    // Only the wish is stored during a recording. The 0 means nothing is grabbed yet, and
    // endCapture repeats the call with the stored bindings.
    if (m_captureHolds > 0) {
        consoleLog(kTag + QStringLiteral("Registration waits until the combination being recorded is set"));
        co_return 0;
    }
    // A missing backend counts as unavailable, which is what lets grab use m_backend unchecked in
    // the loop below.
    const std::optional<QString> unavailable =
        m_backend ? m_backend->unavailableReason() : std::optional<QString>(QStringLiteral("no system hotkey facility"));
    int count = 0;
    QMap<int, QString> refused;
    if (unavailable) {
        consoleLog(kTag + QStringLiteral("Global hotkeys unavailable: ") + *unavailable);
    } else {
        for (int position = 1; position <= 5; ++position) {
            const QString digit = QString::number(position);
            const SingleHotkey* binding = bindings.bindings().find(digit);
            if (!binding) {
                consoleLog(kTag + QStringLiteral("No binding for position %1, skipping").arg(position));
                // A position without a binding or with an unknown key is skipped without entering
                // `refused`, since asking the backend again could not help. Only a failed grab is
                // listed for retryRefused: with five bindings and position 2 held elsewhere, count
                // is 4 and refused is {2}.
                continue;
            }
            const SingleHotkey& hotkey = *binding;
            const std::optional<ResolvedHotkey> resolved = resolve(hotkey);
            if (!resolved) {
                consoleLog(kTag + QStringLiteral("Unknown key \"") + hotkey.key() + QStringLiteral("\" for position %1 — skipping").arg(position));
                continue;
            }
            if (const std::optional<QString> error = grab(position, *resolved)) {
                consoleLog(kTag + QStringLiteral("Failed to register position %1: ").arg(position) + *error);
                reportException(*error, QStringLiteral("hotkey_register_failed"));
                refused.insert(position, *error);
                continue;
            }
            ++count;
            const QStringList parts = resolved->modifierNames + QStringList{hotkey.key()};
            consoleLog(kTag + QStringLiteral("Registered position %1 (").arg(position) + parts.join(QLatin1Char('+')) + QLatin1Char(')'));
        }
    }
    m_active = count > 0;
    consoleLog(kTag + QStringLiteral("Registration complete: %1/5 active=%2").arg(count).arg(m_active ? QStringLiteral("true") : QStringLiteral("false")));
    setShortfall(std::move(refused), unavailable);
    co_return count;
}

// The service is held by reference and must outlive the hold.
HotkeyCaptureHold::HotkeyCaptureHold(HotkeyManagerService& service) : m_service(service) { m_service.beginCapture(); }

HotkeyCaptureHold::~HotkeyCaptureHold() { m_service.endCapture(); }

void HotkeyManagerService::beginCapture() {
    // Holds can overlap, and only the first one releases the grabs.
    if (m_captureHolds++ > 0) return;
    if (!m_registered.isEmpty()) consoleLog(kTag + QStringLiteral("Hotkeys let go while a combination is recorded"));
    unregisterNow();
}

void HotkeyManagerService::endCapture() {
    // The order of the tests matters: the count is lowered only when it is above zero, and with
    // two holds the first to end takes it from 2 to 1 and returns. Nothing is grabbed if
    // unregisterAll cleared the wanted bindings during the recording.
    if (m_captureHolds == 0 || --m_captureHolds > 0 || !m_wanted) return;
    // The grabs go back at once: registration never waits on anything but the display.
    registerRoleHotkeys(*m_wanted);
}

void HotkeyManagerService::fired(int position) {
    // A press the display queued just before the grabs were let go is the recording's, not the coach's.
    if (m_captureHolds > 0) return;
    const std::optional<QString> role = roleForPosition(position);
    if (!role) {
        consoleLog(kTag + QStringLiteral("No role for position %1").arg(position));
        return;
    }
    consoleLog(kTag + QStringLiteral("Hotkey fired: position=%1 role=").arg(position) + *role);
    // Not awaited: quick presses each send their own request.
    onRoleHotkey(*role, position);
}

// The role is taken by value because fired does not wait: its local text is gone while this
// coroutine may still be suspended on the request.
QCoro::Task<void> HotkeyManagerService::onRoleHotkey(QString role, int position) {
    try {
        const bool confirmed = co_await VexarinBackendService::instance().callRoleOverride(role);
        if (!confirmed)
            consoleLog(kTag + QStringLiteral("/role_override returned non-success for role=") + role
                       + QStringLiteral(" (Coach offline or pipeline not running — no action taken)"));
        // The event is logged even when the coach did not confirm; only an exception skips it.
        AnalyticsService& analytics = m_analytics ? *m_analytics : AnalyticsService::instance();
        analytics.logEvent(QStringLiteral("b_role_override_hotkey_fired"), {{QStringLiteral("position"), position}, {QStringLiteral("role"), role}});
    } catch (...) {
        // fired drops the task, so an exception leaving here would reach nobody; it is printed and
        // reported instead.
        const QString error = exceptionText();
        consoleLog(kTag + QStringLiteral("callRoleOverride error: ") + error);
        reportException(error, QStringLiteral("role_override_hotkey_failed"));
    }
}
