#pragma once
// The desktop session's message bus, when the session has one.
//
// A process that asks for the session bus where none runs makes the bus library start one of its
// own (X11 "autolaunch"), and that bus, with the keyring daemon it activates, outlives the app. So
// the app asks only when the session names a bus (DBUS_SESSION_BUS_ADDRESS) or has the standard
// one ("$XDG_RUNTIME_DIR/bus"); otherwise it points the variable at a socket that cannot exist, so
// every user of the bus in this process (the accessibility bridge, the keyring, the desktop's
// settings) fails at once instead of starting one.
#include <QString>

namespace SessionBus {
// Whether the session has a bus, from these two variables' values.
bool known(const QString& addressVariable, const QString& runtimeDir);
// Whether this process can reach a session bus: one is known and it is not the unreachable
// address that preventAutolaunch set.
bool available();
// Called first thing in main(), before the toolkit: without a session bus, none is ever started.
// True when it had to step in.
bool preventAutolaunch();
// The address set when there is no bus.
QString unreachableAddress();
}
