// A browser sign-in finished the way a player's desktop finishes it: the app asks for the sign-in
// page, and the link the page sends back is opened by a second start of the real binary, which
// hands it to the running copy. The window repaints through the whole change of page, and the
// toolkit must never have to say that a widget was painted with a painter in a bad state.
#include "test_registry.h"

#include "e2e_driver.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

using namespace vexarin::test::e2e;

namespace {
// Several times the longest fade of the sign-in page's message.
constexpr int kFadeSettleMs = 1000;

// What the second start sees of the first one: the same data folder, the same runtime folder.
QProcessEnvironment secondStartEnvironment(const QString& home) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("HOME"), home + QStringLiteral("/home"));
    e.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    e.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    e.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("VEXARIN_TEST_HARNESS"), QStringLiteral("1"));
    return e;
}

// Every line of the toolkit's painter warnings in `out`.
QStringList painterLines(const QString& out) {
    QStringList found;
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("QPainter")) || line.contains(QLatin1String("paint device"))) found << line;
    return found;
}
}  // namespace

class BrowserCallbackEndToEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theCallbackPaintsWithoutPainterWarnings() { signInThroughASecondStart({}); }

    // A data folder whose path is far past what a socket file's path may hold (107 bytes): the
    // second start still finds the running copy, and the sign-in completes.
    void theCallbackReachesACopyWithALongDataFolder() {
        // The sandbox makes its home "vexarin-sandbox-XXXXXX" in TMPDIR, and the app's data folder
        // is that home's "data/Vexarin".
        constexpr qsizetype kDataFolderBytes = 200;
        const qsizetype tmpBytes = kDataFolderBytes - qsizetype(sizeof "/vexarin-sandbox-XXXXXX/data/Vexarin") + 1;
        QTemporaryDir base;
        QVERIFY(base.isValid());
        QString tmp = base.path() + QLatin1Char('/');
        tmp += QString(tmpBytes - tmp.size(), QLatin1Char('d'));
        QVERIFY(tmp.size() == tmpBytes && QDir().mkpath(tmp));
        signInThroughASecondStart(tmp, kDataFolderBytes);
    }

private:
    // The player's way through a browser sign-in, with the sandbox's home under `tmpDir` (the
    // system's when empty); `dataFolderBytes`, when given, is the length the app's data folder's path has.
    void signInThroughASecondStart(const QString& tmpDir, qsizetype dataFolderBytes = 0) {
        SandboxLaunch launch{.keep = false};
        if (!tmpDir.isEmpty()) launch.env = {{QStringLiteral("TMPDIR"), tmpDir}};
        Sandbox app({}, launch);
        if (dataFolderBytes > 0) {
            QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] home: ")).isNull(), qPrintable(app.out().right(3000)));
            QCOMPARE(QFile::encodeName(app.home() + QStringLiteral("/data/Vexarin")).size(), dataFolderBytes);
        }
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /login$")).isNull(), qPrintable(app.out().right(3000)));
        const QString steamId = app.waitFor(QStringLiteral("sign in with Steam id (\\d+) and API token"));
        const QString token = app.waitFor(QStringLiteral("sign in with Steam id \\d+ and API token (\\S+)"));
        QVERIFY2(!steamId.isEmpty() && !token.isEmpty(), qPrintable(app.out().right(3000)));
        // Start-up has gone past taking links from a second start (the patch tags come next).
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sentry\\] patch tag")).isNull(), qPrintable(app.out().right(3000)));
        QVERIFY2(app.waitVisible(QStringLiteral("sign-in-steam-button"), kStateMs), qPrintable(app.out().right(3000)));

        const Mark beforeClick = app.mark();
        QCOMPARE(app.ask(QStringLiteral("click sign-in-steam-button"), QStringLiteral("click")), QStringLiteral("click sign-in-steam-button done"));
        const QString asked = app.waitFor(QStringLiteral("the app asked to open (\\S+) \\(not opened\\)"), beforeClick, kStateMs);
        QVERIFY2(!asked.isEmpty(), qPrintable(app.out().right(3000)));
        const QString state = QUrlQuery(QUrl(asked)).queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded);
        QVERIFY2(!state.isEmpty(), qPrintable(asked));
        // The page offers the link to open by hand, as it does when no browser came up.
        QVERIFY2(app.waitVisible(QStringLiteral("sign-in-link-row"), kStateMs), qPrintable(app.out().right(3000)));
        // The message fades in on the toolkit's own animation clock, which no test can move; the
        // callback is meant for the page at rest, as a player's browser finds it. A machine too
        // slow to end the fade by then gives the callback a page still fading, which passes too.
        QTest::qWait(kFadeSettleMs);

        // The page the browser would come back to, opened as the desktop opens a link.
        const QString link = QStringLiteral("vexarin://auth/callback?state=%1&steam_id=%2&token=%3").arg(state, steamId, token);
        const Mark beforeCallback = app.mark();
        ChildProcess second(kVexarin, {link}, secondStartEnvironment(app.home()));
        // The sandbox's output is taken meanwhile: a full pipe would stop the running copy before it
        // could take the link.
        const bool secondDone = QTest::qWaitFor([&] {
                     app.readOutput();
                     second.readOutput();
                     return second.process().state() == QProcess::NotRunning;
                 }, kQuitMs);
        QVERIFY2(secondDone, qPrintable(second.out()));
        second.finish(kAnswerMs);
        QVERIFY2(second.process().exitCode() == 0, qPrintable(second.out()));
        QVERIFY2(second.out().contains(QLatin1String("deep link handed to the running copy")), qPrintable(second.out()));

        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /(performance-profile|gsi-setup|end-user-license-agreement)$"), beforeCallback)
                      .isNull(),
                 qPrintable(app.out().right(3000)));
        // The signed-in page is on the screen: a shot waits for the window's own paint to be done.
        QVERIFY(app.ask(QStringLiteral("shot ") + app.home() + QStringLiteral("/after-callback.png"), QStringLiteral("shot")).endsWith(QLatin1String("saved")));
        app.readOutput();
        const QStringList painter = painterLines(app.out().mid(beforeClick.at));
        QVERIFY2(painter.isEmpty(), qPrintable(painter.join(QLatin1Char('\n'))));
    }
};

VEXARIN_TEST(BrowserCallbackEndToEndTest)
#include "tst_e2e_browser_callback.moc"
