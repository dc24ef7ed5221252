// The focus ring as a player sees it in the real app's window on an X server: the sandbox on a
// private Xvfb, keys typed through the server (xdotool), the screen read back from the server
// (xwd). The log-out dialog opened from the keyboard through the profile menu gives focus back to
// the menu's button on Escape with the ring drawn round it; opened with the mouse, no ring.
#include "test_registry.h"

#include "child_process.h"
#include "sandbox_child.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <unistd.h>

using vexarin::test::freePortBlock;
using vexarin::test::processGone;

namespace {
const QString kSandbox = QStringLiteral(VEXARIN_BINARY_DIR "/tools/sandbox");
// Safety nets only: every wait ends as soon as what it waits for happens.
constexpr int kStartMs = 60000;
constexpr int kStepMs = 10000;
const QSize kScreen(1440, 900);

// A private X server for the test; it picks a free display itself.
class XServer {
public:
    bool start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return false;
        vexarin::test::endWithThisProcess(m_proc);
        m_proc.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height())});
        if (!m_proc.waitForStarted()) return false;
        QByteArray out;
        QDeadlineTimer deadline(kStepMs);
        while (!out.contains('\n') && !deadline.hasExpired() && m_proc.waitForReadyRead(int(deadline.remainingTime()))) out += m_proc.readAllStandardOutput();
        m_display = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
        return out.contains('\n');
    }
    ~XServer() {
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) m_proc.kill();
    }
    QString display() const { return m_display; }

    // A tool run against this server; its standard output, empty when it failed.
    QByteArray run(const QString& tool, const QStringList& args) const {
        QProcess x;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), m_display);
        x.setProcessEnvironment(e);
        x.start(tool, args);
        if (!x.waitForFinished(kStepMs)) {
            x.kill();
            x.waitForFinished();
            return {};
        }
        return x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0 ? x.readAllStandardOutput() : QByteArray();
    }
    void key(const QString& keys) const { run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}); }

    // The whole screen as the server has it (xwd's dump of the root window, 32-bit pixels).
    QImage screen() const {
        const QByteArray d = run(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent")});
        if (d.size() < 100) return {};
        auto field = [&](int i) { return qFromBigEndian<quint32>(d.constData() + 4 * i); };
        const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12),
                      colours = field(19);
        const qsizetype pixels = qsizetype(headerSize) + qsizetype(colours) * 12;
        if (bitsPerPixel != 32 || d.size() < pixels + qsizetype(bytesPerLine) * height) return {};
        QImage img(int(width), int(height), QImage::Format_RGB32);
        for (quint32 y = 0; y < height; ++y) {
            const uchar* line = reinterpret_cast<const uchar*>(d.constData() + pixels + qsizetype(bytesPerLine) * y);
            auto* out = reinterpret_cast<QRgb*>(img.scanLine(int(y)));
            for (quint32 x = 0; x < width; ++x) {
                const uchar* p = line + 4 * x;
                out[x] = byteOrder == 0 ? qRgb(p[2], p[1], p[0]) : qRgb(p[1], p[2], p[3]);
            }
        }
        return img;
    }

private:
    QProcess m_proc;
    QString m_display;
};

// The sandbox on that server, driven through its control channel.
class App {
public:
    App(const XServer& x, QStringList args) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), x.display());
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_proc.setProcessEnvironment(e);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        args << QStringLiteral("--control") << QStringLiteral("--ports") << QString::number(freePortBlock());
        vexarin::test::endWithThisProcess(m_proc);
        m_proc.start(kSandbox, args);
    }
    ~App() {
        const qint64 coach = coachPid();
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(30000)) m_proc.kill();
            m_proc.waitForFinished(5000);
        }
        if (coach > 0 && !processGone(coach)) ::kill(pid_t(coach), SIGKILL);
    }
    const QString& out() const { return m_out; }

    QString waitFor(const QString& pattern, qsizetype from = 0, int timeoutMs = kStartMs) {
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const auto m = re.match(m_out, from);
            if (m.hasMatch()) return m.lastCapturedIndex() >= 1 ? m.captured(1) : m.captured(0);
            if (deadline.hasExpired() || m_proc.state() == QProcess::NotRunning) return {};
            if (m_proc.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) m_out += QString::fromUtf8(m_proc.readAll());
        }
    }
    QString ask(const QString& command, const QString& answer) {
        const qsizetype from = m_out.size();
        m_proc.write(command.toUtf8() + '\n');
        return waitFor(QStringLiteral("^\\[Sandbox\\] (") + QRegularExpression::escape(answer) + QStringLiteral(".*)$"), from, kStepMs);
    }
    // Asks until the widget named `name` is shown (or not).
    bool waitShown(const QString& name, bool shown) {
        QDeadlineTimer deadline(kStepMs);
        while (!deadline.hasExpired() && m_proc.state() == QProcess::Running) {
            if (ask(QStringLiteral("find ") + name, QStringLiteral("find ") + name).endsWith(QLatin1String(" visible")) == shown) return true;
            m_proc.waitForReadyRead(50);
            m_out += QString::fromUtf8(m_proc.readAll());
        }
        return false;
    }
    // "NAME ID ring" or "NAME ID plain": the focused widget, an id telling two of one name apart,
    // and whether the ring shows on it.
    QString focused() { return ask(QStringLiteral("focus"), QStringLiteral("focus ")).mid(6); }
    qint64 coachPid() const {
        qint64 pid = 0;
        for (auto it = QRegularExpression(QStringLiteral("coach (?:is up|restarted) \\(pid (\\d+)\\)")).globalMatch(m_out); it.hasNext();)
            pid = it.next().captured(1).toLongLong();
        return pid;
    }

private:
    QProcess m_proc;
    QString m_out;
};

// Pixels in the accent colour of the ring that were not in it at rest, inside `where`.
QRect ringPixels(const QImage& rest, const QImage& now, const QRect& where, int* count) {
    const QColor accent(0x3D, 0x8B, 0xFF);
    auto isAccent = [&](QRgb c) { return std::abs(qRed(c) - accent.red()) < 40 && std::abs(qGreen(c) - accent.green()) < 40 && std::abs(qBlue(c) - accent.blue()) < 40; };
    QRect box;
    *count = 0;
    const QRect r = where & now.rect() & rest.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (isAccent(now.pixel(x, y)) && !isAccent(rest.pixel(x, y))) {
                ++*count;
                box |= QRect(x, y, 1, 1);
            }
    return box;
}
}  // namespace

class FocusRingWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escapeGivesTheRingBackToTheMenuButtonAfterTheKeyboard() {
        XServer x;
        if (!x.start()) QSKIP("Xvfb is not installed (scripts/install-deps installs it)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xwd")).isEmpty())
            QSKIP("xdotool and xwd are not installed (scripts/install-deps installs them)");
        App app(x, {QStringLiteral("--signed-in"), QStringLiteral("--size"), QStringLiteral("1440x900")});
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /performance-profile$")).isNull(), qPrintable(app.out().right(3000)));
        QVERIFY2(app.waitShown(QStringLiteral("profile-menu-button"), true), qPrintable(app.out().right(3000)));

        // The window takes the keyboard from the server, as a window manager would give it.
        QString window;
        for (const QByteArray& id : x.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Vexarin$")}).split('\n')) {
            const QByteArray geometry = x.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QString::fromLatin1(id)});
            if (!id.isEmpty() && geometry.contains("1440x900")) window = QString::fromLatin1(id);
        }
        QVERIFY2(!window.isEmpty(), "the app's window is not on the server");
        x.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        QImage rest;
        QVERIFY(QTest::qWaitFor([&] { return !(rest = x.screen()).isNull(); }, kStepMs));

        // Tab round to the profile menu's button, the bar's last control. Each Tab is waited for
        // until the app has moved focus on: a key typed before the last one was handled would
        // pass the button by. Then the ring on the screen: the one wider than an icon at the
        // bar's right end.
        QString focused = app.focused();
        for (int i = 0; i < 24 && !focused.startsWith(QLatin1String("profile-menu-button ")); ++i) {
            x.key(QStringLiteral("Tab"));
            const QString was = focused;
            QVERIFY2(QTest::qWaitFor([&] { return (focused = app.focused()) != was; }, kStepMs), "a Tab did not move focus");
        }
        QVERIFY2(focused.startsWith(QLatin1String("profile-menu-button ")) && focused.endsWith(QLatin1String(" ring")),
                 qPrintable(QStringLiteral("Tab ended on ") + focused));
        const QRect end(kScreen.width() - 320, 0, 320, 90);
        QRect button;
        int n = 0;
        QVERIFY2(QTest::qWaitFor([&] { button = ringPixels(rest, x.screen(), end, &n); return n > 150 && button.width() > 80; }, kStepMs),
                 "Tab never rang the profile menu's button");

        // Opened from the keyboard: Space, Down to "Log out", Enter; then Escape.
        x.key(QStringLiteral("space"));
        QVERIFY(app.waitShown(QStringLiteral("profileMenu.panel"), true));
        x.key(QStringLiteral("Down"));
        x.key(QStringLiteral("Down"));
        x.key(QStringLiteral("Return"));
        QVERIFY2(app.waitShown(QStringLiteral("sign-out-dialog"), true), qPrintable(app.out().right(2000)));
        x.key(QStringLiteral("Escape"));
        QVERIFY(app.waitShown(QStringLiteral("sign-out-dialog"), false));
        QVERIFY2(QTest::qWaitFor([&] { ringPixels(rest, x.screen(), button.adjusted(-2, -2, 2, 2), &n); return n > 150; }, kStepMs),
                 "no ring round the profile menu's button after Escape");

        // Opened with the mouse: Escape gives focus back without the ring, and the button looks as
        // it did at rest once the dialog has faded.
        QVERIFY(app.ask(QStringLiteral("click profile-menu-button"), QStringLiteral("click profile-menu-button")).endsWith(QLatin1String("done")));
        QVERIFY(app.waitShown(QStringLiteral("profileMenu.entry.logout"), true));
        QVERIFY(app.ask(QStringLiteral("click profileMenu.entry.logout"), QStringLiteral("click profileMenu.entry.logout")).endsWith(QLatin1String("done")));
        QVERIFY(app.waitShown(QStringLiteral("sign-out-dialog"), true));
        x.key(QStringLiteral("Escape"));
        QVERIFY(app.waitShown(QStringLiteral("sign-out-dialog"), false));
        const QRect round = button.adjusted(-4, -4, 4, 4);
        QVERIFY2(QTest::qWaitFor([&] { return x.screen().copy(round) == rest.copy(round); }, kStepMs),
                 "the profile menu's button does not look as at rest after a dialog opened with the mouse");
    }
};

VEXARIN_TEST(FocusRingWindowTest)
#include "tst_e2e_focus.moc"
