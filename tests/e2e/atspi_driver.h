#pragma once
// The app read the way a screen reader reads it: over AT-SPI, from another process, on a session
// bus of the test's own (so the accessibility bus it brings up is the test's too, and no desktop's
// reader or another test's app is on it). The reading is done by tests/e2e/atspi_probe.py; this
// side starts the bus and the probe and turns the probe's JSON lines into values.
#include "e2e_driver.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <memory>

namespace vexarin::test::e2e {

// A private session bus. The accessibility bus launcher is started on it on first demand and ends
// with it.
class SessionBus {
public:
    SessionBus() = default;
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    ~SessionBus() {
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) m_proc.kill();
    }
    // False when dbus-daemon is not installed or printed no address.
    bool start(const QString& display) {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return false;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), display);
        e.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_proc.setProcessEnvironment(e);
        endWithThisProcess(m_proc);
        m_proc.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_proc.waitForStarted()) return false;
        QByteArray out;
        QDeadlineTimer deadline(kToolMs);
        while (!out.contains('\n') && !deadline.hasExpired() && m_proc.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            out += m_proc.readAllStandardOutput();
        m_address = QString::fromUtf8(out).trimmed();
        return !m_address.isEmpty();
    }
    QString address() const { return m_address; }

private:
    QProcess m_proc;
    QString m_address;
};

// One focusable node as AT-SPI gives it.
struct AtspiNode {
    QString name;
    QString role;
    QStringList states;
    QRect box;
    QStringList path;  // the ancestors, "role:name", outermost first (the window's content first)
    QString id;        // the object's own path on the bus: two nodes of one id are one object
    // Its caret or selection moved between the Tab and its focus: a reader takes the focus as
    // already there and says nothing for it.
    bool caretFirst = false;

    bool valid() const { return !role.isEmpty(); }
    static AtspiNode from(const QJsonObject& o) {
        AtspiNode n;
        n.name = o.value(QStringLiteral("name")).toString();
        n.role = o.value(QStringLiteral("role")).toString();
        for (const QJsonValue& s : o.value(QStringLiteral("states")).toArray()) n.states << s.toString();
        const QJsonArray b = o.value(QStringLiteral("box")).toArray();
        if (b.size() == 4) n.box = QRect(b[0].toInt(), b[1].toInt(), b[2].toInt(), b[3].toInt());
        for (const QJsonValue& p : o.value(QStringLiteral("path")).toArray()) n.path << p.toString();
        n.caretFirst = o.value(QStringLiteral("caret_first")).toBool();
        n.id = o.value(QStringLiteral("id")).toString();
        return n;
    }
    QString spoken() const { return QStringLiteral("%1 \"%2\"").arg(role, name); }
};

// Roles a screen reader leaves unsaid: a focusable node with one of them is read out as its name
// alone ("Settings."), so the player cannot tell what it does.
inline bool isRoleless(const QString& role) {
    static const QStringList none = {QStringLiteral("filler"), QStringLiteral("unknown"), QStringLiteral("invalid"), QStringLiteral("redundant object"),
                                     QStringLiteral("extended")};
    return none.contains(role);
}

struct AtspiCount {
    int named = -1;
    int unnamed = -1;
    QList<AtspiNode> focusable;
};

// The probe as a child: it registers its focus listener before it says it listens, so it must be
// started before the app.
class AtspiProbe : public ChildProcess {
public:
    AtspiProbe(const QString& display, const QString& bus)
        : ChildProcess(python(), {script()}, environment(display, bus)) {}

    static QString script() { return QStringLiteral(VEXARIN_FIXTURES_DIR "/../e2e/atspi_probe.py"); }
    // Debian's own interpreter: python3-pyatspi is installed for it, not for one a user put first on PATH.
    static QString python() {
        return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                      : QStandardPaths::findExecutable(QStringLiteral("python3"));
    }
    // Whether the interpreter has the AT-SPI bindings.
    static bool available() {
        if (python().isEmpty()) return false;
        QProcess p;
        p.start(python(), {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
        return p.waitForFinished(kToolMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    bool listening() { return !waitFor(QStringLiteral("^\\{\"listening\": true\\}$"), kStartMs).isNull(); }
    bool waitForApp(const QString& name) {
        const QJsonObject o = ask(QStringLiteral("app ") + name);
        return o.value(QStringLiteral("app")).toString() == name;
    }
    // Types Tab (or Shift+Tab) and gives the node that took focus; an invalid node when none did.
    AtspiNode tab(bool back = false) {
        const QJsonObject o = ask(back ? QStringLiteral("backtab") : QStringLiteral("tab"));
        return o.value(QStringLiteral("stop")).isObject() ? AtspiNode::from(o.value(QStringLiteral("stop")).toObject()) : AtspiNode{};
    }
    // Types text, or presses a key ("Return", "shift+Tab"), on the X server.
    void type(const QString& text) { ask(QStringLiteral("type ") + text); }
    void key(const QString& keys) { ask(QStringLiteral("key ") + keys); }
    // Waits for a notification saying `text` to show (what a screen reader speaks); `before` gets
    // the ones shown before it since the last hear. False when none came.
    bool hear(const QString& text, QStringList* before = nullptr) {
        const QJsonObject o = ask(QStringLiteral("hear ") + text);
        if (before) {
            before->clear();
            for (const QJsonValue& v : o.value(QStringLiteral("before")).toArray()) *before << v.toString();
        }
        return o.value(QStringLiteral("heard")).isString();
    }
    // Drops the notifications heard so far.
    void forget() { ask(QStringLiteral("forget")); }
    // The window's children as the app lists them now, each "id role:name"; `heard` gets the
    // notifications heard and not yet taken by a hear.
    QStringList windowChildren(int* heard = nullptr) {
        const QJsonObject o = ask(QStringLiteral("children"));
        if (heard) *heard = o.value(QStringLiteral("heard")).toInt(-1);
        QStringList out;
        for (const QJsonValue& v : o.value(QStringLiteral("children")).toArray()) {
            const QJsonObject c = v.toObject();
            out << QStringLiteral("%1 %2:%3").arg(c.value(QStringLiteral("id")).toString(), c.value(QStringLiteral("role")).toString(),
                                                  c.value(QStringLiteral("name")).toString());
        }
        return out;
    }
    // Presses keys and gives every node that took the focus after them, up to and with the first
    // whose name matches `until` (a regular expression); `reached` says whether one did.
    QList<AtspiNode> trail(const QString& keys, const QString& until, bool* reached) {
        const QJsonObject o = ask(QStringLiteral("trail ") + keys + QLatin1Char('|') + until);
        QList<AtspiNode> out;
        for (const QJsonValue& v : o.value(QStringLiteral("trail")).toArray()) out << AtspiNode::from(v.toObject());
        *reached = o.value(QStringLiteral("reached")).toBool();
        return out;
    }
    AtspiCount count() {
        const QJsonObject o = ask(QStringLiteral("count"));
        AtspiCount c;
        c.named = o.value(QStringLiteral("named")).toInt(-1);
        c.unnamed = o.value(QStringLiteral("unnamed")).toInt(-1);
        for (const QJsonValue& v : o.value(QStringLiteral("focusable")).toArray()) c.focusable << AtspiNode::from(v.toObject());
        return c;
    }

private:
    // One command and its one-line answer.
    QJsonObject ask(const QString& command) {
        const Mark from = mark();
        process().write(command.toUtf8() + '\n');
        const QString line = waitFor(QStringLiteral("^(\\{.*\\})$"), from, kStartMs);
        return QJsonDocument::fromJson(line.toUtf8()).object();
    }
    static QProcessEnvironment environment(const QString& display, const QString& bus) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), display);
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        // Its answers come as they are written, not when a buffer fills.
        e.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
        // Its safety nets are this driver's; each answer is waited for longer still (kStartMs).
        e.insert(QStringLiteral("VEXARIN_E2E_STATE_MS"), QString::number(kStateMs));
        return e;
    }
};

// What the app needs to be read over AT-SPI on that display and bus.
inline QList<QPair<QString, QString>> atspiEnvironment(const QString& bus) {
    return {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus}, {QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1")}};
}

// Gives the app's main window the keyboard, as a window manager would; false when it is not on
// the server.
inline bool focusAppWindow(const XServer& x, QSize size) {
    const QString wanted = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    for (const QString& id : x.xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Vexarin$")}).split(QLatin1Char('\n'))) {
        if (id.isEmpty() || !x.xdotool({QStringLiteral("getwindowgeometry"), id}).contains(wanted)) continue;
        x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
        return true;
    }
    return false;
}

// The app in the sandbox on its own X server and session bus, read by the probe.
struct AtspiWorld {
    XServer x;
    QSize size;
    SessionBus bus;
    std::unique_ptr<AtspiProbe> probe;
    std::unique_ptr<Sandbox> app;
    QString failure;

    AtspiWorld(const QStringList& args, const QString& landing, QSize screen = QSize(1440, 900)) : x(screen), size(screen) {
        if (!x.start()) {
            failure = QStringLiteral("the private X server did not start");
            return;
        }
        if (!bus.start(x.display())) {
            failure = QStringLiteral("the private session bus did not start");
            return;
        }
        probe = std::make_unique<AtspiProbe>(x.display(), bus.address());
        if (!probe->listening()) {
            failure = QStringLiteral("the AT-SPI probe did not start: ") + probe->out().right(2000);
            return;
        }
        app = std::make_unique<Sandbox>(args + QStringList{QStringLiteral("--size"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height())},
                                        SandboxLaunch{.env = atspiEnvironment(bus.address()), .display = x.display(), .keep = false});
        if (!probe->waitForApp(QStringLiteral("Vexarin"))) {
            failure = QStringLiteral("the app never showed on the accessibility bus: ") + app->out().right(2000);
            return;
        }
        // Routes asked for before start-up has landed would be overruled by its redirect.
        if (app->waitFor(QStringLiteral("^\\[Sandbox\\] route ") + QRegularExpression::escape(landing) + QStringLiteral("$")).isNull())
            failure = QStringLiteral("the app never landed on %1: %2").arg(landing, app->out().right(2000));
    }
    // Shows `route` and waits for `ready` to be on the screen, with the window holding the keyboard.
    QString show(const QString& route, const QString& ready, int waitMs) {
        if (!failure.isEmpty()) return failure;
        const QString went = app->ask(QStringLiteral("go ") + route, QStringLiteral("go "));
        if (!went.endsWith(QStringLiteral(" -> ") + route)) return QStringLiteral("the app did not go to %1: %2").arg(route, went);
        if (!app->waitVisible(ready, waitMs)) return QStringLiteral("%1 never showed %2").arg(route, ready);
        if (!focusAppWindow(x, size)) return QStringLiteral("the app's window is not on the X server");
        return {};
    }
};

// Why the AT-SPI checks cannot run here; false when they can.
inline bool atspiToolsMissing(QString* why) {
    for (const char* tool : {"Xvfb", "xdotool", "dbus-daemon"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            *why = QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(QString::fromLatin1(tool));
            return true;
        }
    if (!QFileInfo::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")) || !AtspiProbe::available()) {
        *why = QStringLiteral("at-spi2-core and python3-pyatspi are not installed (scripts/install-deps installs them)");
        return true;
    }
    return false;
}

}  // namespace vexarin::test::e2e
