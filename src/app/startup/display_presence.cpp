#include "app/startup/display_presence.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

namespace {
// The toolkit's platforms that open a connection to a display server; the first that loads is used.
bool needsDisplayServer(const QByteArray& name) {
    return name.isEmpty() || name.startsWith("xcb") || name.startsWith("wayland");
}

// A platform as named in the list: options follow its name after a colon ("xcb:foo=bar").
QByteArray bareName(const QByteArray& entry) { return entry.trimmed().split(':').first().toLower(); }

bool connectsToX11(const QByteArray& display) {
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    const bool ok = c && xcb_connection_has_error(c) == 0;
    if (c) xcb_disconnect(c);
    return ok;
}

// The sentence for a toolkit start that failed: `said` is what the toolkit printed before it gave
// up, its last line the reason it gave; the platform list and the displays are the environment's.
QByteArray startFailureSentence(const QList<QByteArray>& said, const QByteArray& platformEnv, const QByteArray& x11Display,
                                const QByteArray& waylandDisplay) {
    // The platforms in the order the toolkit tried them, as it named them, and the ones it has.
    QList<QByteArray> tried;
    QList<QByteArray> available;
    bool availableKnown = false;
    static const QRegularExpression triedLine(QStringLiteral("the Qt platform plugin \"([^\"]+)\""), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression availableLine(QStringLiteral("Available platform plugins are: ([^\n]*?)\\.?\\s*$"),
                                                  QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    for (const QByteArray& line : said) {
        const QString text = QString::fromUtf8(line);
        for (auto it = triedLine.globalMatch(text); it.hasNext();) {
            const QByteArray name = bareName(it.next().captured(1).toUtf8());
            if (!tried.contains(name)) tried << name;
        }
        if (const auto m = availableLine.match(text); m.hasMatch()) {
            availableKnown = true;
            for (const QString& name : m.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts))
                available << name.trimmed().toLower().toUtf8();
        }
    }
    // Not every failed platform is named in a warning: the environment's list, or the toolkit's
    // default, says what else was tried.
    QList<QByteArray> asked;
    for (const QByteArray& entry : platformEnv.split(';'))
        if (!bareName(entry).isEmpty() && !asked.contains(bareName(entry))) asked << bareName(entry);
    if (asked.isEmpty() && tried.isEmpty()) asked << QByteArrayLiteral("xcb");
    for (const QByteArray& name : std::as_const(tried))
        if (!asked.contains(name)) asked << name;
    tried = asked;
    QList<QByteArray> parts;
    for (const QByteArray& name : tried) {
        QByteArray part = "platform \"" + name + '"';
        const bool x11 = name.startsWith("xcb");
        const bool wayland = name.startsWith("wayland");
        const QByteArray display = x11 ? x11Display : wayland ? (waylandDisplay.isEmpty() ? QByteArrayLiteral("wayland-0") : waylandDisplay) : QByteArray();
        if (x11 || wayland) part += " on display \"" + display + '"';
        if (availableKnown && !available.contains(name)) part += " (its plugin is not installed)";
        else if (x11 && !connectsToX11(display)) part += " (the display could not be reached)";
        else if (x11) part += " (its plugin could not be loaded)";
        else part += " (it could not be started)";
        parts << part;
    }
    QByteArray sentence = "Vexarin could not open a window: tried ";
    for (qsizetype i = 0; i < parts.size(); ++i) sentence += (i == 0 ? "" : ", then ") + parts[i];
    return sentence;
}

// What the toolkit says while it starts, with where it was said, for saying it after all.
struct HeldStartMessage {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};

std::mutex g_startGuardMutex;
QtMessageHandler g_handlerBeforeStart = nullptr;
std::vector<HeldStartMessage> g_heldWhileStarting;
bool g_startGuardArmed = false;

void holdWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::unique_lock lock(g_startGuardMutex);
    if (type != QtFatalMsg) {
        g_heldWhileStarting.push_back({type, context.file, context.function, context.category, context.line, text});
        return;
    }
    // The toolkit's end when no platform could start names its plugins; any other is its own.
    if (text.contains(QLatin1String("platform plugin"), Qt::CaseInsensitive)) {
        QList<QByteArray> said;
        for (const HeldStartMessage& m : g_heldWhileStarting) said << m.text.toUtf8();
        said << text.toUtf8();
        const QByteArray sentence = startFailureSentence(said, qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"));
        std::fprintf(stderr, "%s\n", sentence.constData());
        std::fflush(stderr);
        // Inside the toolkit's constructor: nothing of the run exists yet that an orderly exit
        // would need to close.
        std::_Exit(1);
    }
    const QtMessageHandler previous = g_handlerBeforeStart;
    lock.unlock();
    disarmDisplayStartGuard();
    if (previous) previous(type, context, text);
}
} // namespace

void armDisplayStartGuard() {
    std::lock_guard lock(g_startGuardMutex);
    if (std::exchange(g_startGuardArmed, true)) return;
    g_handlerBeforeStart = qInstallMessageHandler(&holdWhileStarting);
}

void disarmDisplayStartGuard() {
    std::vector<HeldStartMessage> held;
    QtMessageHandler previous = nullptr;
    {
        std::lock_guard lock(g_startGuardMutex);
        if (!std::exchange(g_startGuardArmed, false)) return;
        previous = g_handlerBeforeStart;
        qInstallMessageHandler(previous);
        held.swap(g_heldWhileStarting);
    }
    for (const HeldStartMessage& m : held) {
        const QMessageLogContext context(m.file.isEmpty() ? nullptr : m.file.constData(), m.line,
                                         m.function.isEmpty() ? nullptr : m.function.constData(),
                                         m.category.isEmpty() ? nullptr : m.category.constData());
        if (previous) previous(m.type, context, m.text);
        else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(m.type, context, m.text)));
    }
}

bool displayReachable(const QByteArray& platform, const QByteArray& x11Display, const QByteArray& waylandDisplay) {
    if (!x11Display.isEmpty() || !waylandDisplay.isEmpty()) return true;
    // "wayland;xcb" names fallbacks: one of them without a display server is enough.
    const QList<QByteArray> names = platform.trimmed().split(';');
    for (const QByteArray& name : names) {
        // Options follow the name after a colon ("offscreen:fontengine=freetype").
        const QByteArray bare = name.trimmed().split(':').first().toLower();
        if (!needsDisplayServer(bare)) return true;
    }
    return false;
}

const char* noDisplaySentence() {
    return "Vexarin needs a graphical session: no display was found (DISPLAY and WAYLAND_DISPLAY are unset)";
}

std::optional<int> refuseWithoutDisplay() {
    if (displayReachable(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"))) return std::nullopt;
    std::fprintf(stderr, "%s\n", noDisplaySentence());
    return 1;
}
