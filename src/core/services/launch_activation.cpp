/*
 * Reads the two launch values from the environment into one process-wide copy, and turns such a
 * pair into a line of words and back. captureFromEnvironment fills the copy that captured returns,
 * so before it runs both values there are empty. Reading, writing and parsing share one acceptance
 * check, and a value that fails it is treated as not given.
 */
#include "core/services/launch_activation.h"

#include <QList>
#include <cstdlib>

namespace {
constexpr qsizetype kMaxValueBytes = 512;
constexpr char kStartupIdWord[] = "startup-id=";
constexpr char kActivationTokenWord[] = "activation-token=";

LaunchActivation& capturedValues() {
    static LaunchActivation values;
    return values;
}

QByteArray environmentValue(const char* name) {
    const char* v = std::getenv(name);
    const QByteArray value = v ? QByteArray(v) : QByteArray();
    return LaunchActivation::isAcceptableValue(value) ? value : QByteArray();
}
} // namespace

std::optional<quint32> LaunchActivation::startupTime() const {
    // The last marker counts: "a_TIME1_TIME42" gives 42. Text after the digits, as in "_TIME42x",
    // fails the conversion and gives none.
    const qsizetype at = startupId.lastIndexOf("_TIME");
    if (at < 0) return std::nullopt;
    bool ok = false;
    const quint32 time = startupId.mid(at + 5).toUInt(&ok);
    // Zero is the protocol's "current time", which says nothing of the launch.
    if (!ok || time == 0) return std::nullopt;
    return time;
}

void LaunchActivation::captureFromEnvironment() {
    capturedValues() = {environmentValue("DESKTOP_STARTUP_ID"), environmentValue("XDG_ACTIVATION_TOKEN")};
}

const LaunchActivation& LaunchActivation::captured() { return capturedValues(); }

bool LaunchActivation::isAcceptableValue(const QByteArray& value) {
    if (value.isEmpty() || value.size() > kMaxValueBytes) return false;
    for (const char c : value) {
        // The blank is refused because it separates the request words. Bytes from 0x80 up fail
        // whether char is signed (negative) or unsigned.
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '\\') return false;
    }
    return true;
}

QByteArray LaunchActivation::toRequestWords() const {
    QList<QByteArray> words;
    if (isAcceptableValue(startupId)) words << kStartupIdWord + startupId;
    if (isAcceptableValue(activationToken)) words << kActivationTokenWord + activationToken;
    return words.join(' ');
}

LaunchActivation LaunchActivation::fromRequestWords(const QByteArray& words) {
    LaunchActivation out;
    for (const QByteArray& word : words.split(' ')) {
        // sizeof counts the closing null, so 12 - 1 = 11 skips "startup-id=" exactly. Of repeated
        // words the last wins.
        if (word.startsWith(kStartupIdWord)) out.startupId = word.mid(qsizetype(sizeof kStartupIdWord) - 1);
        else if (word.startsWith(kActivationTokenWord)) out.activationToken = word.mid(qsizetype(sizeof kActivationTokenWord) - 1);
    }
    if (!isAcceptableValue(out.startupId)) out.startupId.clear();
    if (!isAcceptableValue(out.activationToken)) out.activationToken.clear();
    return out;
}
