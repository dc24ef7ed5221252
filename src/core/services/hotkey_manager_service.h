#pragma once
// PLACEHOLDER for the global role hotkeys (X11 key grabs): nothing is registered yet, so there is
// nothing to unregister. The hotkeys work replaces it behind this interface.
#include <QCoroTask>

class HotkeyManagerService {
public:
    static HotkeyManagerService& instance() {
        static HotkeyManagerService s;
        return s;
    }
    QCoro::Task<void> unregisterAll() { co_return; }
    void unregisterAllAsync() {}

private:
    HotkeyManagerService() = default;
};
