/*
 * Decides from two environment variables, and the socket file one of them leads to, whether a
 * session bus exists. When there is none, the address variable is filled with a dead path, which
 * later checks must tell from a real one.
 */
#include "core/utils/session_bus.h"

#include <QDir>
#include <QFileInfo>

bool SessionBus::known(const QString& addressVariable, const QString& runtimeDir) {
    if (!addressVariable.trimmed().isEmpty()) return true;
    if (runtimeDir.isEmpty()) return false;
    const QFileInfo socket(QDir(runtimeDir).filePath(QStringLiteral("bus")));
    // A socket is neither a folder nor a regular file.
    return socket.exists() && !socket.isDir() && !socket.isFile();
}

bool SessionBus::available() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    // known() accepts any address that is not blank, the dead one included, so that one is ruled
    // out first.
    return address != unreachableAddress() && known(address, qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

QString SessionBus::unreachableAddress() { return QStringLiteral("unix:path=/nonexistent/vexarin-no-session-bus"); }

bool SessionBus::preventAutolaunch() {
    if (known(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("XDG_RUNTIME_DIR"))) return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", unreachableAddress().toUtf8());
    return true;
}
