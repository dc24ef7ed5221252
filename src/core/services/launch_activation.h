#pragma once
// What a launcher hands a started process so that the window the start leads to may take the
// keyboard: the X startup-notification id (DESKTOP_STARTUP_ID, whose "_TIME<n>" suffix is the
// server time of the click that launched it) and the Wayland activation token
// (XDG_ACTIVATION_TOKEN). A later start that finds a copy running passes them on to that copy,
// whose window is the one the player is looking for.
#include <QByteArray>
#include <QMetaType>
#include <optional>

struct LaunchActivation {
    QByteArray startupId;
    QByteArray activationToken;

    bool isEmpty() const { return startupId.isEmpty() && activationToken.isEmpty(); }
    // The launch's server time from the startup id, if it carries one.
    std::optional<quint32> startupTime() const;
    bool operator==(const LaunchActivation&) const = default;

    // Both values as this process was started with them. The toolkit takes DESKTOP_STARTUP_ID out of
    // the environment as it connects to the display, so this is read first, before it starts.
    static void captureFromEnvironment();
    static const LaunchActivation& captured();

    // Either value reaches another process on one line: printable ASCII without blanks or quotes,
    // of bounded length. Anything else is dropped, never cut down.
    static bool isAcceptableValue(const QByteArray& value);
    // The words after the raise request on the single-instance channel, and back.
    QByteArray toRequestWords() const;
    static LaunchActivation fromRequestWords(const QByteArray& words);
};
Q_DECLARE_METATYPE(LaunchActivation)
