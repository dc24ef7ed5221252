#pragma once
// What the root window calls on the rest of the app. Start-up fills these from the real services;
// each one left empty does nothing, which is how the window runs before a service exists.
#include "core/utils/async_budget.h"

#include <QString>
#include <QVariantMap>
#include <functional>

struct ShellServices {
    std::function<void(const QString& event, const QVariantMap& params)> logEvent;
    // The coached-session provider's stop (the coach service's HTTP stop, then kill and sweep).
    AsyncWork stopBackend;
    // Ends the coach at once (SIGKILL to it and its process group) when its stop outlasts the quit's bound.
    std::function<void()> killBackend;
    // Clears the cache box except the analytics identity, the voice volume and the three tour flags.
    AsyncWork clearCacheKeepingQuitKeys;
    AsyncWork unregisterHotkeys;
    std::function<void(const QString& url)> handleAuthCallback;

    static ShellServices& instance();
};
