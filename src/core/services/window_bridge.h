#pragma once
// What the core needs of the app window, implemented by the root window in the UI layer. Tests
// install their own implementation backed by a real offscreen window.
#include <optional>

class WindowBridge {
public:
    virtual ~WindowBridge() = default;
    virtual void minimise() = 0;
    virtual bool isMinimised() const = 0;
    virtual void restore() = 0;
    virtual void show() = 0;         // shown and activated
    virtual std::optional<bool> isFocused() const = 0; // none when unknown
    virtual void setAlwaysOnTop(bool on) = 0;
    virtual bool hasView() const { return true; }
    virtual long long physicalPixelCount() const { return 0; }

    static WindowBridge* current();
    static void setCurrent(WindowBridge* bridge);
};
