// The role hotkeys when another application holds their combinations: a second X client (a real
// child process) grabs some or all of Ctrl+Shift+1 to 5 on a private Xvfb before the app registers there while
// Dota 2 runs. The group and those rows must say the combos can't be registered and why, the other
// rows nothing; once the other client lets go, the watcher's next poll takes them, and the group
// reads as it normally does again.
#include "settings_env.h"
#include "../session/session_env.h"
#include "test_registry.h"

#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "presentation/widgets/settings/role_hotkeys.h"
#include "ui/adapters/x11_hotkey_backend.h"

#include <QProcess>
#include <QTest>

namespace {
const QString kHolder = QStringLiteral(VEXARIN_BINARY_DIR "/tests/hotkey_holder");
// The safety net of a wait for a helper process (the X server, the other client): it ends as soon
// as the helper has answered, so it costs time only when failing. Sized for a loaded 2-core
// machine, where the other client has stayed silent past 20 s.
constexpr int kHelperMs = 60000;

// What each row says under its title: the refusal, or "-" for none.
QStringList refusalsShown(const RoleHotkeysWidget& group) {
    QStringList out;
    for (HotkeyRowWidget* row : group.rows()) out << (row->refusalText() ? row->refusalText()->text() : QStringLiteral("-"));
    return out;
}
}  // namespace

class HotkeysHeldElsewhereTest : public QObject {
    Q_OBJECT

    QProcess m_xvfb;
    QString m_display;

    // Starts the other client on the private display and waits until it holds `combinations`.
    void hold(QProcess& holder, const QStringList& combinations) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        holder.setProcessEnvironment(env);
        holder.start(kHolder, combinations);
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() == QProcess::NotRunning, kHelperMs);
        QCOMPARE(holder.readLine().trimmed(), QStringLiteral("held %1").arg(combinations.size()).toLatin1());
    }

private Q_SLOTS:
    void initTestCase() {
        setConsoleEcho(false);
        m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                              QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("320x240x24")});
        QVERIFY2(m_xvfb.waitForStarted(kHelperMs), "Xvfb is not installed (scripts/install-deps installs it)");
        QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine() || m_xvfb.state() == QProcess::NotRunning, kHelperMs);
        QVERIFY2(m_xvfb.canReadLine(), "Xvfb announced no display");
        m_display = QLatin1Char(':') + QString::fromLatin1(m_xvfb.readLine().trimmed());
    }
    void cleanupTestCase() {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }

    void rowsSayWhenAnotherApplicationHoldsTheCombos_data() {
        QTest::addColumn<int>("held");       // Ctrl+Shift+1 up to this one are held elsewhere
        QTest::addColumn<QString>("group");  // the group's line meanwhile
        QTest::newRow("three of five") << 3 << RoleHotkeysWidget::kSomeHeldElsewhere;
        QTest::newRow("all five") << 5 << RoleHotkeysWidget::kAllHeldElsewhere;
    }
    void rowsSayWhenAnotherApplicationHoldsTheCombos() {
        QFETCH(int, held);
        QFETCH(QString, group);
        // The other application, first on the display.
        QProcess holder;
        QStringList combinations;
        for (int i = 1; i <= held; ++i) combinations << QStringLiteral("ctrl+shift+%1").arg(i);
        hold(holder, combinations);
        if (QTest::currentTestFailed()) return;

        SessionEnv env;
        HotkeyManagerService& hotkeys = HotkeyManagerService::instance();
        hotkeys.setBackend(std::make_unique<X11HotkeyBackend>(m_display));
        AnalyticsCapture capture;
        GoalSettingProvider goals(env.services());
        ConsoleCapture log;
        // The fake coach reports Dota 2 running: the start registers the role hotkeys.
        QVERIFY(startSession(goals));
        QTRY_VERIFY(goals.isDotaDetected());
        QTRY_COMPARE(goals.hotkeyRefusals().size(), held);
        QCOMPARE(hotkeys.registeredCount(), 5 - held);
        QVERIFY(log.contains(QStringLiteral("[HotkeyManager] Registration complete: %1/5 active=%2").arg(5 - held).arg(held < 5 ? "true" : "false")));
        auto* rows = new RoleHotkeysWidget(&goals, &capture.analytics);
        TestWindow window(rows, QSize(900, 700));
        QTRY_COMPARE(rows->rows().size(), 5);

        QCOMPARE(rows->subtitleText(), group);
        QCOMPARE(textOf(rows, QStringLiteral("role-hotkeys-status")), group);
        QStringList shown(5, QStringLiteral("-"));
        for (int i = 0; i < held; ++i) shown[i] = HotkeyRowWidget::kHeldElsewhere;
        QCOMPARE(refusalsShown(*rows), shown);
        // Still editable: picking another combo is one way out.
        QVERIFY(rows->rows().first()->editButton()->isEnabled());

        // The other application lets go; the watcher's next poll (on virtual time) takes them.
        ManualClock clock;
        goals.startWatcherPolling();
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(kHelperMs));
        log.clear();
        clock.advance(GoalSettingProvider::kWatcherIntervalMs);
        QTRY_COMPARE(hotkeys.registeredCount(), 5);
        QTRY_COMPARE(rows->subtitleText(), RoleHotkeysWidget::kOnline);
        QTRY_COMPARE(textOf(rows, QStringLiteral("role-hotkeys-status")), RoleHotkeysWidget::kOnline);
        QCOMPARE(refusalsShown(*rows), QStringList(5, QStringLiteral("-")));
        QVERIFY(log.contains(QStringLiteral("[HotkeyManager] Registered position 1 (ctrl+shift+1) once it was free")));
        // Taken on the server: another client can't have them now.
        X11HotkeyBackend third(m_display);
        QCOMPARE(third.registerHotkey(QUuid::createUuid(), Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier, [] {}), kHotkeyHeldElsewhere);

        // The game closes: nothing is wanted, nothing is refused.
        QCoro::waitFor(hotkeys.unregisterAll());
        QVERIFY(goals.hotkeyRefusals().isEmpty());
        hotkeys.setBackend(nullptr);
    }
};

VEXARIN_TEST(HotkeysHeldElsewhereTest)
#include "tst_hotkeys_held_elsewhere.moc"
