// A player's jobs done with the keyboard alone: the real app in the sandbox on a private X server,
// every key typed through the server (xdotool), and nothing pressed any other way. Each job ends on
// the page or in the state it should; the app is asked only where it is and what has the focus.
// The jobs follow one another in one session, as a player's evening would.
#include "test_registry.h"

#include "e2e_driver.h"

#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace vexarin::test::e2e;

namespace {
const QSize kScreenE2eKeyboard(1440, 900);
// More Tab presses than any screen has stops.
constexpr int kMostStops = 120;
}  // namespace

class KeyboardJobsTest : public QObject {
    Q_OBJECT
    // One session: each job starts where the one before it ended.
    Q_CLASSINFO("shard", "whole")
    std::unique_ptr<XServer> m_x;
    std::unique_ptr<Sandbox> m_app;
    // The sign-in jobs' own app, signed out, beside the session above.
    std::unique_ptr<Sandbox> m_signedOut;

    QString failure() const { return m_app ? m_app->out().right(3000) : QString(); }
    QString route() { return m_app->ask(QStringLiteral("route"), QStringLiteral("route ")).mid(6); }
    bool routeBecomes(const QString& location) {
        return m_app->waitUntil([&] { return route() == location; }, kStateMs);
    }
    // The name of the focused widget.
    QString focusName() { return m_app->focused().section(QLatin1Char(' '), 0, 0); }

    // One key, then the wait until the app has moved focus away from where it was: a key typed
    // before the last one was handled could otherwise pass a control by.
    bool keyMovingFocus(const QString& key) {
        const QString was = m_app->focused();
        m_x->key(key);
        return m_app->waitUntil([&] { return m_app->focused() != was; }, kStateMs);
    }
    // Tab (or Shift+Tab) until the control of that name has the focus; the names passed on the way.
    bool tabTo(const QString& name, bool back = false, QStringList* passed = nullptr) {
        for (int i = 0; i < kMostStops; ++i) {
            const QString now = focusName();
            if (now == name) return true;
            if (passed) *passed << now;
            if (!keyMovingFocus(back ? QStringLiteral("shift+Tab") : QStringLiteral("Tab"))) return false;
        }
        return false;
    }
    bool focusedWithRing(const QString& name) {
        return m_app->waitUntil([&] {
            const QString f = m_app->focused();
            return f.startsWith(name + QLatin1Char(' ')) && f.endsWith(QLatin1String(" ring"));
        }, kStateMs);
    }
    QString checked() { return m_app->ask(QStringLiteral("checked"), QStringLiteral("checked ")).mid(8); }

    // ---- the sign-in jobs ------------------------------------------------------------------------
    // Gives the server's keyboard to that app's window, as a window manager would.
    bool focusWindowOf(Sandbox& app) {
        const QString pid = QString::number(app.process().processId());
        for (const QString& id : m_x->xdotool({QStringLiteral("search"), QStringLiteral("--pid"), pid}).split(QLatin1Char('\n'))) {
            if (id.isEmpty() || !m_x->xdotool({QStringLiteral("getwindowgeometry"), id}).contains(QLatin1String("1440x900"))) continue;
            m_x->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
            return true;
        }
        return false;
    }
    // A signed-out app of its own for the sign-in jobs, on the sign-in page.
    bool startSignedOut(const QStringList& args) {
        m_signedOut = std::make_unique<Sandbox>(args + QStringList{QStringLiteral("--size"), QStringLiteral("1440x900")},
                                                SandboxLaunch{.display = m_x->display(), .keep = false});
        if (m_signedOut->waitFor(QStringLiteral("^\\[Sandbox\\] route /login$")).isNull()) return false;
        return m_signedOut->waitVisible(QStringLiteral("sign-in-steam-button"), kStateMs);
    }
    // While it lives, the jobs' helpers drive the signed-out app; then the session has the
    // keyboard back.
    struct OnSignedOut {
        KeyboardJobsTest& t;
        explicit OnSignedOut(KeyboardJobsTest& test) : t(test) {
            std::swap(t.m_app, t.m_signedOut);
            if (t.m_app) t.focusWindowOf(*t.m_app);
        }
        ~OnSignedOut() {
            std::swap(t.m_app, t.m_signedOut);
            if (t.m_app) t.focusWindowOf(*t.m_app);
        }
    };
    QString typed(const QString& name) { return m_app->ask(QStringLiteral("typed ") + name, QStringLiteral("typed ") + name).section(QStringLiteral(" = "), 1); }

private Q_SLOTS:
    void initTestCase() {
        m_x = std::make_unique<XServer>(kScreenE2eKeyboard);
        if (!m_x->start()) QSKIP("Xvfb is not installed (scripts/install-deps installs it)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) QSKIP("xdotool is not installed (scripts/install-deps installs it)");
        m_app = std::make_unique<Sandbox>(QStringList{QStringLiteral("--signed-in"), QStringLiteral("--size"), QStringLiteral("1440x900")},
                                          SandboxLaunch{.display = m_x->display(), .keep = false});
        QVERIFY2(!m_app->waitFor(QStringLiteral("^\\[Sandbox\\] route /performance-profile$")).isNull(), qPrintable(failure()));
        QVERIFY2(m_app->waitVisible(QStringLiteral("profile-menu-button"), kStateMs), qPrintable(failure()));
        // The window takes the keyboard from the server, as a window manager would give it.
        QString window;
        for (const QString& id : m_x->xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Vexarin$")}).split(QLatin1Char('\n')))
            if (!id.isEmpty() && m_x->xdotool({QStringLiteral("getwindowgeometry"), id}).contains(QLatin1String("1440x900"))) window = id;
        QVERIFY2(!window.isEmpty(), "the app's window is not on the server");
        m_x->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }
    // Once the session's app is gone (a sanitizer build stops it at its first report), every job
    // after fails at once, with what the app printed last.
    void init() {
        QVERIFY(m_app);
        m_app->readOutput();
        QVERIFY2(m_app->process().state() == QProcess::Running, qPrintable(failure()));
    }
    void cleanupTestCase() {
        m_signedOut.reset();
        m_app.reset();
        m_x.reset();
    }

    // The history's rows are a list: Tab comes to the first, Down moves on, Enter opens the match,
    // and the keyboard lands on the analysis's way back.
    void openAMatchFromGameAnalysis() {
        QVERIFY2(tabTo(QStringLiteral("MainTabsTour.tabGameAnalysis")), qPrintable(focusName()));
        m_x->key(QStringLiteral("Return"));
        QVERIFY2(routeBecomes(QStringLiteral("/game-analysis")), qPrintable(route()));
        QVERIFY2(m_app->waitVisible(QStringLiteral("common-table-row"), kStateMs), qPrintable(failure()));
        QVERIFY2(tabTo(QStringLiteral("common-table-row")), qPrintable(focusName()));
        QVERIFY(keyMovingFocus(QStringLiteral("Down")));
        QVERIFY(keyMovingFocus(QStringLiteral("Down")));
        QCOMPARE(focusName(), QStringLiteral("common-table-row"));
        m_x->key(QStringLiteral("Return"));
        QVERIFY2(routeBecomes(QStringLiteral("/postgame-game-analysis/8100000128")), qPrintable(route()));
        QVERIFY2(focusedWithRing(QStringLiteral("cut-back-button")), qPrintable(m_app->focused()));
    }

    // Next match keeps the keyboard on Next through the next match's loading, and Prev brings the
    // player back.
    void nextMatchAndBack() {
        QVERIFY2(m_app->waitVisible(QStringLiteral("pga-nav-next"), kStateMs), qPrintable(failure()));
        QVERIFY2(tabTo(QStringLiteral("pga-nav-next")), qPrintable(focusName()));
        m_x->key(QStringLiteral("Return"));
        QVERIFY2(routeBecomes(QStringLiteral("/postgame-game-analysis/8100000127")), qPrintable(route()));
        QVERIFY2(focusedWithRing(QStringLiteral("pga-nav-next")), qPrintable(m_app->focused()));
        QVERIFY2(tabTo(QStringLiteral("pga-nav-prev"), true), qPrintable(focusName()));
        m_x->key(QStringLiteral("space"));
        QVERIFY2(routeBecomes(QStringLiteral("/postgame-game-analysis/8100000128")), qPrintable(route()));
        QVERIFY2(focusedWithRing(QStringLiteral("pga-nav-prev")), qPrintable(m_app->focused()));
    }

    // On goal setting Right picks the custom mode, Tab goes on into the role grid, Right and Enter
    // pick a role, and Shift+Tab goes back out past the modes to "Launch Game".
    void pickACustomRoleAndReachLaunchGame() {
        QVERIFY2(tabTo(QStringLiteral("MainTabsTour.tabGoalSetting")), qPrintable(focusName()));
        m_x->key(QStringLiteral("Return"));
        QVERIFY2(routeBecomes(QStringLiteral("/goals")), qPrintable(route()));
        QVERIFY2(m_app->waitVisible(QStringLiteral("goal-mode-chip-0"), kStateMs), qPrintable(failure()));
        QVERIFY2(tabTo(QStringLiteral("goal-mode-chip-0")), qPrintable(focusName()));
        QVERIFY(keyMovingFocus(QStringLiteral("Right")));
        QCOMPARE(focusName(), QStringLiteral("goal-mode-chip-1"));
        QVERIFY2(m_app->waitVisible(QStringLiteral("role_grid_focus"), kStateMs), qPrintable(failure()));
        QVERIFY(keyMovingFocus(QStringLiteral("Tab")));
        QCOMPARE(focusName(), QStringLiteral("role_grid_focus"));
        QVERIFY(m_app->visible(QStringLiteral("goal-strategy-empty")));
        m_x->key(QStringLiteral("Right"));
        m_x->key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitVisible(QStringLiteral("goal-card-group"), kStateMs), "Enter in the role grid picked no role");
        QVERIFY(!m_app->visible(QStringLiteral("goal-strategy-empty")));
        QStringList passed;
        QVERIFY2(tabTo(QStringLiteral("goal-primary-button"), true, &passed), qPrintable(focusName()));
        QCOMPARE(passed, (QStringList{"role_grid_focus", "goal-mode-chip-1", "goal-mode-chip-0"}));
        QVERIFY2(focusedWithRing(QStringLiteral("goal-primary-button")), qPrintable(m_app->focused()));
    }

    // The call-outs page's section tabs come before their rows; Enter on the second opens it.
    void openCallOutsAndItsSecondTab() {
        QVERIFY2(tabTo(QStringLiteral("appbar_coach_callouts_text"), true), qPrintable(focusName()));
        m_x->key(QStringLiteral("Return"));
        QVERIFY2(routeBecomes(QStringLiteral("/settings/coach-callouts")), qPrintable(route()));
        QVERIFY2(m_app->waitVisible(QStringLiteral("callouts-tab-1"), kStateMs), qPrintable(failure()));
        QStringList passed;
        QVERIFY2(tabTo(QStringLiteral("callouts-tab-1"), false, &passed), qPrintable(focusName()));
        QCOMPARE(passed.mid(passed.indexOf(QStringLiteral("cut-back-button"))), (QStringList{"cut-back-button", "callouts-tab-0"}));
        m_x->key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitVisible(QStringLiteral("custom-prompts-tab"), kStateMs), qPrintable(failure()));
    }

    // A settings switch turns with Space and back with Enter.
    void changeASettingsSwitch() {
        QVERIFY2(tabTo(QStringLiteral("app-bar-settings-gear"), true), qPrintable(focusName()));
        m_x->key(QStringLiteral("Return"));
        QVERIFY2(routeBecomes(QStringLiteral("/settings")), qPrintable(route()));
        QVERIFY2(m_app->waitVisible(QStringLiteral("kit-switch"), kStateMs), qPrintable(failure()));
        QVERIFY2(tabTo(QStringLiteral("kit-switch")), qPrintable(focusName()));
        const QString was = checked();
        QVERIFY2(was == QLatin1String("on") || was == QLatin1String("off"), qPrintable(was));
        const QString turned = was == QLatin1String("on") ? QStringLiteral("off") : QStringLiteral("on");
        m_x->key(QStringLiteral("space"));
        QVERIFY2(m_app->waitUntil([&] { return checked() == turned; }, kStateMs), "Space did not turn the switch");
        m_x->key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitUntil([&] { return checked() == was; }, kStateMs), "Enter did not turn the switch back");
    }

    // The log-out dialog opened through the profile menu closes on its ✕, and the keyboard is back
    // on the menu's button with the ring.
    void openAndCloseTheLogOutDialog() {
        QVERIFY2(tabTo(QStringLiteral("profile-menu-button"), true), qPrintable(focusName()));
        m_x->key(QStringLiteral("space"));
        QVERIFY2(m_app->waitVisible(QStringLiteral("profileMenu.panel"), kStateMs), qPrintable(failure()));
        m_x->key(QStringLiteral("Down"));
        m_x->key(QStringLiteral("Down"));
        m_x->key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitVisible(QStringLiteral("sign-out-dialog"), kStateMs), qPrintable(failure()));
        QVERIFY2(tabTo(QStringLiteral("ds-dialog-close")), qPrintable(focusName()));
        m_x->key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitShown(QStringLiteral("sign-out-dialog"), false, kStateMs), "the dialog's close button did not close it");
        QVERIFY2(focusedWithRing(QStringLiteral("profile-menu-button")), qPrintable(m_app->focused()));
        QCOMPARE(route(), QStringLiteral("/settings"));
    }

    // ---- signing in by keys, in a signed-out app of their own ------------------------------------

    // "Sign in with an API token instead" by keys opens the manual page with the keyboard in its
    // first field: the digits typed next are the Steam ID.
    void typedDigitsAfterOpeningTheManualPageLandInTheSteamId() {
        QVERIFY2(startSignedOut({QStringLiteral("--offline")}), qPrintable(m_signedOut ? m_signedOut->out().right(3000) : QString()));
        OnSignedOut on(*this);
        QVERIFY2(tabTo(QStringLiteral("sign-in-manual-auth-link")), qPrintable(focusName()));
        m_x->key(QStringLiteral("Return"));
        QVERIFY2(routeBecomes(QStringLiteral("/manual-auth")), qPrintable(route()));
        QVERIFY2(m_app->waitVisible(QStringLiteral("manual-auth-steam-id"), kStateMs), qPrintable(failure()));
        m_x->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("76561198000000001")});
        QVERIFY2(m_app->waitUntil([&] { return typed(QStringLiteral("manual-auth-steam-id")) == QLatin1String("76561198000000001"); },
                                 kStateMs),
                 qPrintable(QStringLiteral("the Steam ID field holds \"%1\", the focus is on %2").arg(typed(QStringLiteral("manual-auth-steam-id")), focusName())));
    }

    // The manual sign-in by keys, offline: the error leaves the keyboard on "Sign in", so Enter
    // tries again, and the page stays.
    void manualSignInOfflineRetriedByEnterStaysOnThePage() {
        QVERIFY(m_signedOut);
        OnSignedOut on(*this);
        // The form filled by keys, whatever the job before left in it: back from "Sign in" to the
        // Steam ID, then forward through the token.
        QVERIFY2(tabTo(QStringLiteral("manual-auth-sign-in")), qPrintable(focusName()));
        QVERIFY(keyMovingFocus(QStringLiteral("shift+Tab")));
        QVERIFY(keyMovingFocus(QStringLiteral("shift+Tab")));
        const auto typeOver = [this](const QString& text) {
            m_x->key(QStringLiteral("ctrl+a"));
            m_x->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
        };
        typeOver(QStringLiteral("76561198000000001"));
        QVERIFY2(m_app->waitUntil([&] { return typed(QStringLiteral("manual-auth-steam-id")) == QLatin1String("76561198000000001"); }, kStateMs),
                 qPrintable(typed(QStringLiteral("manual-auth-steam-id"))));
        QVERIFY(keyMovingFocus(QStringLiteral("Tab")));
        typeOver(QStringLiteral("sandbox-token"));
        QVERIFY(keyMovingFocus(QStringLiteral("Tab")));
        QCOMPARE(focusName(), QStringLiteral("manual-auth-sign-in"));
        const QString attempt = QStringLiteral("\\[AuthFlow\\] loginManually\\(\\) started");
        for (int i = 1; i <= 2; ++i) {
            // The first attempt from "Sign in", the second from wherever the error left the keyboard.
            const auto from = m_app->mark();
            m_x->key(QStringLiteral("Return"));
            QVERIFY2(!m_app->waitFor(attempt, from, kStateMs).isNull(), qPrintable(QStringLiteral("Enter %1 made no attempt; the focus is on %2").arg(i).arg(focusName())));
            QVERIFY2(!m_app->waitFor(QStringLiteral("\\[AuthFlow\\] loginManually\\(\\) failed|Manual login checks failed"), from, kStateMs).isNull(),
                     qPrintable(failure()));
            QVERIFY2(m_app->waitVisible(QStringLiteral("manual-auth-error"), kStateMs), qPrintable(failure()));
            QVERIFY2(m_app->waitUntil([&] { return focusName() == QLatin1String("manual-auth-sign-in"); }, kStateMs), qPrintable(focusName()));
        }
        QCOMPARE(route(), QStringLiteral("/manual-auth"));
    }

    // "Sign in with Steam" by keys waits with the keyboard on its "Cancel": Escape leaves it
    // there, and Enter cancels, giving the keyboard back to "Sign in with Steam".
    void escapeThenEnterCancelsTheWaitingSteamSignIn() {
        QVERIFY2(startSignedOut({QStringLiteral("--browser-opens")}), qPrintable(m_signedOut ? m_signedOut->out().right(3000) : QString()));
        OnSignedOut on(*this);
        QVERIFY2(tabTo(QStringLiteral("sign-in-steam-button")), qPrintable(focusName()));
        m_x->key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitVisible(QStringLiteral("sign-in-cancel"), kStateMs), qPrintable(failure()));
        QVERIFY2(m_app->waitUntil([&] { return focusName() == QLatin1String("sign-in-cancel"); }, kStateMs), qPrintable(focusName()));
        m_x->key(QStringLiteral("Escape"));
        m_x->key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitShown(QStringLiteral("sign-in-cancel"), false, kStateMs), "Escape then Enter left the sign-in waiting");
        QCOMPARE(m_app->ask(QStringLiteral("text steam-sign-in-error"), QStringLiteral("text steam-sign-in-error")),
                 QStringLiteral("text steam-sign-in-error = Sign in was cancelled. Select Sign in with Steam to try again."));
        QCOMPARE(route(), QStringLiteral("/login"));
        QVERIFY2(m_app->waitUntil([&] { return focusName() == QLatin1String("sign-in-steam-button"); }, kStateMs), qPrintable(focusName()));
    }

    // ---- Escape, the way back and the quit key ----

    // Every dialog settings opens closes on Escape as its cancel does, and the keyboard is back on
    // the control that opened it, with the ring.
    void escapeClosesEachSettingsDialog_data() {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("hotkey capture") << QStringLiteral("hotkey-edit") << QStringLiteral("hotkey-capture-dialog");
        QTest::newRow("beta updates") << QStringLiteral("app-updates-beta-switch") << QStringLiteral("settings-dialog");
        QTest::newRow("reset updates") << QStringLiteral("app-updates-reset") << QStringLiteral("settings-dialog");
        QTest::newRow("coach beta builds") << QStringLiteral("coach-binary-channel-switch") << QStringLiteral("settings-dialog");
        QTest::newRow("report an issue") << QStringLiteral("report-issue-open") << QStringLiteral("settings-dialog");
        QTest::newRow("log location") << QStringLiteral("export-logs-open") << QStringLiteral("settings-dialog");
        QTest::newRow("delete data") << QStringLiteral("delete-data-open") << QStringLiteral("delete-data-dialog");
        QTest::newRow("delete account") << QStringLiteral("delete-account-open") << QStringLiteral("delete-account-dialog");
    }
    void escapeClosesEachSettingsDialog() {
        QFETCH(QString, opener);
        QFETCH(QString, dialog);
        if (route() != QLatin1String("/settings")) {
            QVERIFY2(tabTo(QStringLiteral("app-bar-settings-gear")), qPrintable(focusName()));
            m_x->key(QStringLiteral("Return"));
            QVERIFY2(routeBecomes(QStringLiteral("/settings")), qPrintable(route()));
        }
        QVERIFY2(m_app->waitVisible(opener, kStateMs), qPrintable(failure()));
        QVERIFY2(tabTo(opener), qPrintable(focusName()));
        const QString switchWas = opener.endsWith(QLatin1String("-switch")) ? checked() : QString();
        m_x->key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitVisible(dialog, kStateMs), qPrintable(QStringLiteral("Enter on %1 opened no %2").arg(opener, dialog)));
        m_x->key(QStringLiteral("Escape"));
        QVERIFY2(m_app->waitShown(dialog, false, kStateMs), qPrintable(QStringLiteral("Escape left %1 open").arg(dialog)));
        QVERIFY2(focusedWithRing(opener), qPrintable(m_app->focused()));
        // Escape is the cancel: nothing the dialog asked about was done.
        QCOMPARE(route(), QStringLiteral("/settings"));
        if (!switchWas.isEmpty()) QCOMPARE(checked(), switchWas);
    }

    // The lesson viewer has one way out, and Escape takes it as its back button does: back to the
    // match's analysis it was opened over.
    void escapeLeavesTheLessonViewer() {
        const QString analysis = m_app->ask(QStringLiteral("go /postgame-game-analysis/8100000127"), QStringLiteral("go "));
        QVERIFY2(analysis.endsWith(QLatin1String(" -> /postgame-game-analysis/8100000127")), qPrintable(analysis));
        QVERIFY2(m_app->waitVisible(QStringLiteral("pga-nav-next"), kStateMs), qPrintable(failure()));
        const QString went = m_app->ask(QStringLiteral("go /lesson/8100000127"), QStringLiteral("go "));
        QVERIFY2(went.endsWith(QLatin1String(" -> /lesson/8100000127")), qPrintable(went));
        QVERIFY2(m_app->waitVisible(QStringLiteral("lesson-viewer-back"), kStateMs), qPrintable(failure()));
        m_x->key(QStringLiteral("Escape"));
        QVERIFY2(routeBecomes(QStringLiteral("/postgame-game-analysis/8100000127")), qPrintable(route()));
    }

    // Ctrl+Q ends the app through its own quit steps, as the window's close does: exit code 0 and
    // the coach it supervised gone. A second app of its own, so this session's app stays for the
    // jobs after it.
    void ctrlQQuitsTheApp() {
        const QStringList before = m_x->xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Vexarin$")}).split(QLatin1Char('\n'));
        Sandbox other({QStringLiteral("--signed-in"), QStringLiteral("--size"), QStringLiteral("1280x800")}, SandboxLaunch{.display = m_x->display(), .keep = false});
        QVERIFY2(!other.waitFor(QStringLiteral("^\\[Sandbox\\] route /performance-profile$")).isNull(), qPrintable(other.out().right(3000)));
        QVERIFY2(other.waitVisible(QStringLiteral("profile-menu-button"), kStateMs), qPrintable(other.out().right(3000)));
        const qint64 coach = other.coachPid();
        QVERIFY2(coach > 0, qPrintable(other.out().right(3000)));
        QString window;
        QVERIFY(QTest::qWaitFor([&] {
            for (const QString& id : m_x->xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Vexarin$")}).split(QLatin1Char('\n')))
                if (!id.isEmpty() && !before.contains(id) && m_x->xdotool({QStringLiteral("getwindowgeometry"), id}).contains(QLatin1String("1280x800"))) window = id;
            return !window.isEmpty();
        }, kStateMs));
        m_x->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        m_x->key(QStringLiteral("ctrl+q"));
        QVERIFY2(other.finish(), "Ctrl+Q did not end the app");
        QCOMPARE(other.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(other.process().exitCode() == 0, qPrintable(other.out().right(3000)));
        QVERIFY2(other.out().contains(QLatin1String("[App] quit steps done, closing the window")), qPrintable(other.out().right(3000)));
        QTRY_VERIFY2_WITH_TIMEOUT(vexarin::test::processGone(coach), qPrintable(QStringLiteral("coach %1 left running").arg(coach)), kStateMs);
        // The keyboard back with this session's app.
        for (const QString& id : before)
            if (!id.isEmpty() && m_x->xdotool({QStringLiteral("getwindowgeometry"), id}).contains(QLatin1String("1440x900")))
                m_x->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
    }
};

VEXARIN_TEST(KeyboardJobsTest)
#include "tst_e2e_keyboard.moc"
