// The focus ring as a player sees it in the real app's window on an X server: the sandbox on a
// private Xvfb, keys typed through the server (xdotool), the screen read back from the server
// (xwd). The log-out dialog opened from the keyboard through the profile menu gives focus back to
// the menu's button on Escape with the ring drawn round it; opened with the mouse, no ring.
#include "test_registry.h"

#include "e2e_driver.h"

#include <QImage>
#include <QStandardPaths>
#include <QTest>

using namespace vexarin::test::e2e;

namespace {
const QSize kScreen(1440, 900);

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
        XServer x(kScreen);
        if (!x.start()) QSKIP("Xvfb is not installed (scripts/install-deps installs it)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xwd")).isEmpty())
            QSKIP("xdotool and xwd are not installed (scripts/install-deps installs them)");
        Sandbox app({QStringLiteral("--signed-in"), QStringLiteral("--size"), QStringLiteral("1440x900")}, {.display = x.display(), .keep = false});
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /performance-profile$")).isNull(), qPrintable(app.out().right(3000)));
        QVERIFY2(app.waitShown(QStringLiteral("profile-menu-button"), true, kStateMs), qPrintable(app.out().right(3000)));

        // The window takes the keyboard from the server, as a window manager would give it.
        QString window;
        for (const QString& id : x.xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Vexarin$")}).split(QLatin1Char('\n'))) {
            const QString geometry = x.xdotool({QStringLiteral("getwindowgeometry"), id});
            if (!id.isEmpty() && geometry.contains(QLatin1String("1440x900"))) window = id;
        }
        QVERIFY2(!window.isEmpty(), "the app's window is not on the server");
        x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        // The bar at rest is the bar with the player's name: the face says "Unknown" until the
        // profile arrives and is wider after it, so a rest taken before would never match again.
        QVERIFY2(app.waitUntil([&] {
                     const QString name = app.ask(QStringLiteral("text profile-face-name"), QStringLiteral("text profile-face-name"));
                     return name.contains(QLatin1String(" = ")) && !name.endsWith(QLatin1String("= Unknown"));
                 }, kStateMs),
                 "the profile menu's button never showed the player's name");
        QImage rest;
        QVERIFY(QTest::qWaitFor([&] { return !(rest = x.screen()).isNull(); }, kStateMs));

        // Tab round to the profile menu's button, the bar's last control. Each Tab is waited for
        // until the app has moved focus on: a key typed before the last one was handled would
        // pass the button by. Then the ring on the screen: the one wider than an icon at the
        // bar's right end.
        QString focused = app.focused();
        for (int i = 0; i < 24 && !focused.startsWith(QLatin1String("profile-menu-button ")); ++i) {
            x.key(QStringLiteral("Tab"));
            const QString was = focused;
            QVERIFY2(app.waitUntil([&] { return (focused = app.focused()) != was; }, kStateMs), "a Tab did not move focus");
        }
        QVERIFY2(focused.startsWith(QLatin1String("profile-menu-button ")) && focused.endsWith(QLatin1String(" ring")),
                 qPrintable(QStringLiteral("Tab ended on ") + focused));
        const QRect end(kScreen.width() - 320, 0, 320, 90);
        QRect button;
        int n = 0;
        QVERIFY2(QTest::qWaitFor([&] { button = ringPixels(rest, x.screen(), end, &n); return n > 150 && button.width() > 80; }, kStateMs),
                 "Tab never rang the profile menu's button");

        // Opened from the keyboard: Space, Down to "Log out", Enter; then Escape.
        x.key(QStringLiteral("space"));
        QVERIFY(app.waitShown(QStringLiteral("profileMenu.panel"), true, kStateMs));
        x.key(QStringLiteral("Down"));
        x.key(QStringLiteral("Down"));
        x.key(QStringLiteral("Return"));
        QVERIFY2(app.waitShown(QStringLiteral("sign-out-dialog"), true, kStateMs), qPrintable(app.out().right(2000)));
        x.key(QStringLiteral("Escape"));
        QVERIFY(app.waitShown(QStringLiteral("sign-out-dialog"), false, kStateMs));
        QVERIFY2(QTest::qWaitFor([&] { ringPixels(rest, x.screen(), button.adjusted(-2, -2, 2, 2), &n); return n > 150; }, kStateMs),
                 "no ring round the profile menu's button after Escape");

        // Opened with the mouse: Escape gives focus back without the ring, and the button looks as
        // it did at rest once the dialog has faded.
        QVERIFY(app.clickWhenUncovered(QStringLiteral("profile-menu-button"), kStateMs));
        QVERIFY(app.waitShown(QStringLiteral("profileMenu.entry.logout"), true, kStateMs));
        QVERIFY(app.ask(QStringLiteral("click profileMenu.entry.logout"), QStringLiteral("click profileMenu.entry.logout")).endsWith(QLatin1String("done")));
        QVERIFY(app.waitShown(QStringLiteral("sign-out-dialog"), true, kStateMs));
        x.key(QStringLiteral("Escape"));
        QVERIFY(app.waitShown(QStringLiteral("sign-out-dialog"), false, kStateMs));
        const QRect round = button.adjusted(-4, -4, 4, 4);
        QVERIFY2(QTest::qWaitFor([&] { return x.screen().copy(round) == rest.copy(round); }, kStateMs),
                 "the profile menu's button does not look as at rest after a dialog opened with the mouse");
    }
};

VEXARIN_TEST(FocusRingWindowTest)
#include "tst_e2e_focus.moc"
