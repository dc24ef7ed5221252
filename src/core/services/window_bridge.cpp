/*
 * Holds the process-wide window bridge pointer, null until set and not owned.
 */
#include "core/services/window_bridge.h"

namespace {
WindowBridge* g_bridge = nullptr;
}

WindowBridge* WindowBridge::current() { return g_bridge; }
void WindowBridge::setCurrent(WindowBridge* bridge) { g_bridge = bridge; }
