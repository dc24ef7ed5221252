// Where the keyboard is after a dialog, a notice or a page of its own, in the real app's window on
// an X server (the sandbox on a private Xvfb, its window active, keys typed through the server):
// confirming a coach-patch dialog sets its row busy for as long as the coach takes to come back,
// and the page must not move nor the focus run off down it; "View" on the session notice, the
// Steam sign-in page opened from the manual one, and the way back from the lesson viewer each
// leave the keyboard on a control of the page, the one the player came from where there is one.
#include "test_registry.h"

#include "e2e_driver.h"
#include "sandbox_sample_data.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace vexarin::test::e2e;

namespace {
// A focus moved after a key: a state after a step, waited for as long as any (a loaded 2-core
// machine has taken longer than 10 s); each wait ends as soon as the focus moved.
constexpr int kFocusStepMs = kStateMs;
// The coach's restart (stop, a 3 s pause, start, ready) under a loaded machine.
constexpr int kCoachBackMs = 60000;
const QSize kFocusScreen(1440, 900);

// A rect the sandbox printed: "... = X Y W H ...".
QRect rectOf(const QString& answer) {
    const auto m = QRegularExpression(QStringLiteral("= (-?\\d+) (-?\\d+) (\\d+) (\\d+)")).match(answer);
    return m.hasMatch() ? QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()) : QRect();
}

bool haveXTools() {
    for (const char* tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return false;
    return true;
}

// The sandbox on its own X server with its window given the keyboard, as a window manager would.
struct KeyboardApp {
    XServer x{kFocusScreen};
    std::unique_ptr<Sandbox> app;

    bool start(QStringList args, const QString& route) {
        if (!x.start()) return false;
        args << QStringLiteral("--size") << QStringLiteral("%1x%2").arg(kFocusScreen.width()).arg(kFocusScreen.height());
        app = std::make_unique<Sandbox>(args, SandboxLaunch{.display = x.display(), .keep = false});
        return !app->waitFor(QStringLiteral("^\\[Sandbox\\] route ") + QRegularExpression::escape(route) + QLatin1Char('$')).isNull();
    }
    bool activate() {
        QString window;
        for (const QString& id : x.xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Vexarin$")}).split(QLatin1Char('\n')))
            if (!id.isEmpty() && x.xdotool({QStringLiteral("getwindowgeometry"), id}).contains(QLatin1String("1440x900"))) window = id;
        if (window.isEmpty()) return false;
        x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        return true;
    }
    QString focused() { return app->focused(); }
    bool focusedIs(const QString& name) { return focused().startsWith(name + QLatin1Char(' ')); }
    // Tab (or Shift+Tab) until `name` has the focus; each key is waited for until focus moved on.
    bool tabTo(const QString& name, bool backwards = false) {
        QString f = focused();
        for (int i = 0; i < 80; ++i) {
            if (f.startsWith(name + QLatin1Char(' '))) return true;
            x.key(backwards ? QStringLiteral("shift+Tab") : QStringLiteral("Tab"));
            const QString was = f;
            if (!QTest::qWaitFor([&] { return (f = focused()) != was; }, kFocusStepMs)) return false;
        }
        return false;
    }
    QRect rect(const QString& name) { return rectOf(app->ask(QStringLiteral("rect ") + name, QStringLiteral("rect ") + name)); }
    QRect focusRect() { return rectOf(app->ask(QStringLiteral("focusrect"), QStringLiteral("focusrect"))); }
    QString log() const { return app->out().right(3000); }
};
}  // namespace

class FocusReturnWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // "Continue" on "Use beta patches" and "Reset patches" sets the card busy until the coach is
    // back: the page stays where it was, the focus waits on a control near the row, in view, with
    // its ring, and goes back to the row's control once the coach is back.
    void confirmingACoachPatchDialogKeepsThePageAndTheFocus_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("use beta patches") << QStringLiteral("coach-patch-beta");
        QTest::newRow("reset patches") << QStringLiteral("coach-patch-reset");
    }
    void confirmingACoachPatchDialogKeepsThePageAndTheFocus() {
        QFETCH(QString, control);
        if (!haveXTools()) QSKIP("Xvfb and xdotool are not installed (scripts/install-deps installs them)");
        KeyboardApp k;
        QVERIFY2(k.start({QStringLiteral("--signed-in"), QStringLiteral("--route"), QStringLiteral("/settings")}, QStringLiteral("/settings")), qPrintable(k.log()));
        QVERIFY2(!k.app->waitFor(QStringLiteral("coach is up")).isNull(), qPrintable(k.log()));
        QVERIFY2(k.app->waitVisible(control, kFocusStepMs), qPrintable(k.log()));
        QVERIFY(k.activate());
        QVERIFY2(k.tabTo(control), qPrintable(k.focused()));
        const QRect card = k.rect(QStringLiteral("coach-patch-card"));
        const QRect opener = k.focusRect();
        QVERIFY(card.isValid() && opener.isValid());

        k.x.key(QStringLiteral("space"));
        QVERIFY2(k.app->waitVisible(QStringLiteral("settings-confirm-ok"), kFocusStepMs), qPrintable(k.log()));
        QVERIFY2(k.tabTo(QStringLiteral("settings-confirm-ok")), qPrintable(k.focused()));
        k.x.key(QStringLiteral("Return"));
        QVERIFY(k.app->waitShown(QStringLiteral("settings-confirm-ok"), false, kFocusStepMs));

        // While the coach restarts: the card has not moved on the screen, and the focus is on a
        // control in view near the row, with its ring (never on the page nor off down it).
        const QRect page(0, 0, kFocusScreen.width(), kFocusScreen.height());
        bool sawBusy = false;
        QString fault;
        const bool back = QTest::qWaitFor([&] {
            const QString f = k.focused();
            const QRect at = k.focusRect();
            const QRect now = k.rect(QStringLiteral("coach-patch-card"));
            if (now.topLeft() != card.topLeft()) {
                fault = QStringLiteral("the page moved the card from y %1 to %2, focus on %3").arg(card.y()).arg(now.y()).arg(f);
                return true;
            }
            if (f.startsWith(control + QLatin1Char(' '))) return sawBusy;
            sawBusy = true;
            if (!page.contains(at) || !f.endsWith(QLatin1String(" ring")) || (at.center() - opener.center()).manhattanLength() > 500) {
                fault = QStringLiteral("the focus went to %1 at %2,%3").arg(f).arg(at.x()).arg(at.y());
                return true;
            }
            return false;
        }, kCoachBackMs);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY2(back, qPrintable(QStringLiteral("the focus never came back to the row: ") + k.focused()));
        QVERIFY2(sawBusy, "the row never went busy");
        QCOMPARE(k.rect(QStringLiteral("coach-patch-card")).topLeft(), card.topLeft());
        QVERIFY2(k.focusedIs(control) && k.focused().endsWith(QLatin1String(" ring")), qPrintable(k.focused()));
    }

    // A settings dialog opened with the mouse where the player found the fault: the wheel takes
    // the page to its end (and back up to the control, when the end leaves it above the view), a
    // click opens the dialog, Escape closes it. The focus is on the control clicked, where it was
    // on the screen, and Space opens the dialog again rather than pressing a control far up the
    // page that still had the focus from before the click.
    void aDialogOpenedWithTheMouseGivesTheFocusBackInView_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("delete data") << QStringLiteral("delete-data-open") << QStringLiteral("delete-data-dialog");
        QTest::newRow("delete account") << QStringLiteral("delete-account-open") << QStringLiteral("delete-account-dialog");
        // Beside the app's role hotkeys, grabbed on this server as while the game runs.
        QTest::newRow("hotkey capture") << QStringLiteral("hotkey-edit") << QStringLiteral("hotkey-capture-dialog");
    }
    void aDialogOpenedWithTheMouseGivesTheFocusBackInView() {
        QFETCH(QString, control);
        QFETCH(QString, dialog);
        if (!haveXTools()) QSKIP("Xvfb and xdotool are not installed (scripts/install-deps installs them)");
        KeyboardApp k;
        QVERIFY2(k.start({QStringLiteral("--signed-in"), QStringLiteral("--route"), QStringLiteral("/settings")}, QStringLiteral("/settings")), qPrintable(k.log()));
        QVERIFY2(k.app->waitVisible(control, kFocusStepMs), qPrintable(k.log()));
        QVERIFY(k.activate());
        if (control == QLatin1String("hotkey-edit"))
            QVERIFY2(!k.app->waitFor(QStringLiteral("Registration complete: 5/5 active=true")).isNull(), qPrintable(k.log()));
        const QString before = k.focused();
        const QString mid = QString::number(kFocusScreen.width() / 2), low = QString::number(kFocusScreen.height() / 2);
        k.x.xdotool({QStringLiteral("mousemove"), mid, low});
        k.x.xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("80"), QStringLiteral("--delay"), QStringLiteral("10"), QStringLiteral("5")});
        // Below the app bar and the tabs, whole.
        const QRect shown(0, 160, kFocusScreen.width(), kFocusScreen.height() - 200);
        QRect at;
        for (int i = 0; i < 80 && !shown.contains(at = k.rect(control)); ++i) {
            k.x.xdotool({QStringLiteral("click"), QStringLiteral("4")});
            QTest::qWait(50);
        }
        QVERIFY2(shown.contains(at), qPrintable(QStringLiteral("%1 never came into view: %2,%3").arg(control).arg(at.x()).arg(at.y())));
        // The wheel's scroll has come to rest.
        QVERIFY(QTest::qWaitFor([&] {
            const QRect was = at;
            QTest::qWait(150);
            return (at = k.rect(control)) == was;
        }, kFocusStepMs));
        QVERIFY2(!before.startsWith(control + QLatin1Char(' ')), qPrintable(before));

        k.x.xdotool({QStringLiteral("mousemove"), QString::number(at.center().x()), QString::number(at.center().y())});
        k.x.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY2(k.app->waitVisible(dialog, kFocusStepMs), qPrintable(k.log()));
        k.x.key(QStringLiteral("Escape"));
        QVERIFY2(k.app->waitShown(dialog, false, kFocusStepMs), qPrintable(k.log()));
        QString f;
        QVERIFY2(QTest::qWaitFor([&] { return (f = k.focused()).startsWith(control + QLatin1Char(' ')); }, kFocusStepMs), qPrintable(f));
        QCOMPARE(k.focusRect(), at);
        // The player presses Space: it is the control clicked that answers.
        k.x.key(QStringLiteral("space"));
        QVERIFY2(k.app->waitVisible(dialog, kFocusStepMs), qPrintable(QStringLiteral("Space pressed ") + k.focused() + QStringLiteral(" and no dialog opened")));
        k.x.key(QStringLiteral("Escape"));
        QVERIFY2(k.app->waitShown(dialog, false, kFocusStepMs), qPrintable(k.log()));
        QVERIFY2(k.focused().startsWith(control + QLatin1Char(' ')), qPrintable(k.focused()));
    }

    // "View" on the session notice, pressed from the keyboard: the summary's first control has
    // the focus, not the view that scrolls the summary (a frame round the whole page).
    void viewOnTheSessionNoticeLandsOnTheSummarysFirstControl() {
        if (!haveXTools()) QSKIP("Xvfb and xdotool are not installed (scripts/install-deps installs them)");
        KeyboardApp k;
        QVERIFY2(k.start({QStringLiteral("--signed-in"), QStringLiteral("--play"), QStringLiteral("--route"), QStringLiteral("/diagnostics")},
                         QStringLiteral("/diagnostics")),
                 "Xvfb could not be started, or the sandbox did not come up");
        QVERIFY2(k.app->waitVisible(QStringLiteral("session-summary-notice"), kCoachBackMs), qPrintable(k.log()));
        QVERIFY(k.activate());
        QVERIFY2(k.tabTo(QStringLiteral("session-summary-notice-view"), true), qPrintable(k.focused()));
        const Mark from = k.app->mark();
        k.x.key(QStringLiteral("Return"));
        QVERIFY2(!k.app->waitFor(QStringLiteral("^\\[Sandbox\\] route /session$"), from, kFocusStepMs).isNull(), qPrintable(k.log()));
        QVERIFY2(k.app->waitVisible(QStringLiteral("session-card-view"), kFocusStepMs), qPrintable(k.log()));
        QString f;
        QVERIFY2(QTest::qWaitFor([&] { return (f = k.focused()).startsWith(QLatin1String("session-card-view ")); }, kFocusStepMs), qPrintable(f));
        QVERIFY2(f.endsWith(QLatin1String(" ring")), qPrintable(f));
    }

    // "Sign in with Steam instead" pressed from the keyboard: the Steam page has its button
    // focused, and Enter presses it.
    void theSteamPageOpenedByKeysHasItsButtonFocused() {
        if (!haveXTools()) QSKIP("Xvfb and xdotool are not installed (scripts/install-deps installs them)");
        KeyboardApp k;
        QVERIFY2(k.start({QStringLiteral("--route"), QStringLiteral("/manual-auth"), QStringLiteral("--browser-opens")}, QStringLiteral("/manual-auth")),
                 "Xvfb could not be started, or the sandbox did not come up");
        QVERIFY2(k.app->waitVisible(QStringLiteral("manual-auth-steam-link"), kFocusStepMs), qPrintable(k.log()));
        QVERIFY(k.activate());
        QVERIFY2(k.tabTo(QStringLiteral("manual-auth-steam-link")), qPrintable(k.focused()));
        const Mark from = k.app->mark();
        k.x.key(QStringLiteral("Return"));
        QVERIFY2(!k.app->waitFor(QStringLiteral("^\\[Sandbox\\] route /login$"), from, kFocusStepMs).isNull(), qPrintable(k.log()));
        QString f;
        QVERIFY2(QTest::qWaitFor([&] { return (f = k.focused()).startsWith(QLatin1String("sign-in-steam-button ")); }, kFocusStepMs), qPrintable(f));
        k.x.key(QStringLiteral("Return"));
        QVERIFY2(k.app->waitVisible(QStringLiteral("sign-in-cancel"), kFocusStepMs), qPrintable(k.log()));
    }

    // Back from the lesson viewer to the match history: the focus is on the row the player was on
    // when the viewer took over the window (the table is built anew for the page shown again).
    void backFromTheLessonViewerReturnsToTheRow() {
        if (!haveXTools()) QSKIP("Xvfb and xdotool are not installed (scripts/install-deps installs them)");
        KeyboardApp k;
        QVERIFY2(k.start({QStringLiteral("--signed-in"), QStringLiteral("--route"), QStringLiteral("/game-analysis")}, QStringLiteral("/game-analysis")),
                 "Xvfb could not be started, or the sandbox did not come up");
        QVERIFY2(k.app->waitVisible(QStringLiteral("common-table-row"), kCoachBackMs), qPrintable(k.log()));
        QVERIFY(k.activate());
        QVERIFY2(k.tabTo(QStringLiteral("common-table-row")), qPrintable(k.focused()));
        const QRect row = k.focusRect();
        const QString lesson = QStringLiteral("/lesson/") + SandboxSampleData().playedMatchId();
        QVERIFY(k.app->ask(QStringLiteral("go ") + lesson, QStringLiteral("go ")).endsWith(lesson));
        QString f;
        QVERIFY2(QTest::qWaitFor([&] { return (f = k.focused()).startsWith(QLatin1String("lesson-viewer-back ")); }, kFocusStepMs), qPrintable(f));
        const Mark from = k.app->mark();
        k.x.key(QStringLiteral("Return"));
        QVERIFY2(!k.app->waitFor(QStringLiteral("^\\[Sandbox\\] route /game-analysis$"), from, kFocusStepMs).isNull(), qPrintable(k.log()));
        QVERIFY2(QTest::qWaitFor([&] { return (f = k.focused()).startsWith(QLatin1String("common-table-row ")) && k.focusRect() == row; }, kFocusStepMs),
                 qPrintable(f + QStringLiteral(" at ") + QString::number(k.focusRect().y()) + QStringLiteral(", was ") + QString::number(row.y())));
    }
};

VEXARIN_TEST(FocusReturnWindowTest)
#include "tst_e2e_focus_return.moc"
