// The diagnostics report, line for line against goldens, and the screen's copy notice.
#include "test_files.h"
#include "../providers/provider_test_env.h"
#include "presentation/screens/diagnostics/diagnostics_report.h"
#include "presentation/screens/diagnostics/diagnostics_screen.h"
#include "presentation/widgets/common/text_clipboard.h"
#include "test_registry.h"

#include <QDir>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Compares the text from buildDiagnosticsReport with golden files, then drives a DiagnosticsScreen
// through loading and copying. The report tests fill in the session, GSI state and lookup by hand
// and use a temporary directory as the support directory; its path becomes <root> before the
// comparison, so the goldens must contain that marker. A golden that cannot be opened ends the run
// through qFatal instead of comparing against empty text. The screen test installs a manual clock
// and a clipboard sink, which are shared by the whole process, and clears both when it is done.
QString golden(const QString& name) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/diagnostics/") + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing golden %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

// The temporary directory's path is replaced, so the goldens do not depend on it.
QString portable(QString report, const QString& root) { return report.replace(root, QStringLiteral("<root>")); }

DiagnosticsEnvironment environment(const QString& support, int port) {
    DiagnosticsEnvironment env;
    env.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    env.supportDir = support;
    env.webhookPort = port;
    // Only id 1 has a name. The signed-in test gives hero 1 to its newest match and hero 99 to the
    // others, so the report meets both a known and an unknown hero.
    env.heroName = [](qint64 id) -> std::optional<QString> {
        if (id == 1) return QStringLiteral("Anti-Mage");
        return std::nullopt;
    };
    return env;
}
} // namespace

class DiagnosticsReportTest : public QObject {
    Q_OBJECT
private slots:
    void signedOutOnAFreshMachine() {
        QTemporaryDir dir;
        DiagnosticsLookup lookup;
        lookup.error = QStringLiteral("Host not found");
        const QString report = buildDiagnosticsReport(DiagnosticsSession{}, DiagnosticsGsi{}, environment(dir.path(), 18107), lookup);
        QCOMPARE(portable(report, dir.path()), golden(QStringLiteral("signed_out.txt")));
    }

    void signedInWithACoachAndMatches() {
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString coach = root + QStringLiteral("/vexarin_backend/vexarin-coach-linux/Vexarin Coach");
        // 3 * 1024 * 1024 / 2 is 1,572,864 bytes, or 1.5 MiB, so the golden covers a size that is
        // not a whole number of MiB.
        writeTestFile(coach + QStringLiteral("/Vexarin Coach"), QByteArray(3 * 1024 * 1024 / 2, 'x'));
        writeTestFile(coach + QStringLiteral("/_internal/a.so"), "a");
        writeTestFile(coach + QStringLiteral("/_internal/lib/b.so"), "b");
        // A stray copy elsewhere in the tree is not the executable the spawn starts.
        writeTestFile(root + QStringLiteral("/vexarin_backend/x.failed/Vexarin Coach/Vexarin Coach"), "old");
        writeTestFile(root + QStringLiteral("/dota/game/dota/cfg/gamestate_integration/gamestate_integration_vexarin.cfg"), "a\nb\nc\n");
        DiagnosticsSession s;
        s.steamId = QStringLiteral("76561198000000001");
        s.hasApiKey = true;
        s.backendReady = true;
        s.playerConfigured = true;
        s.currentMatchId = QStringLiteral("8000000005");
        // Counts down so that the newest match comes first: 8000000005 on 2026-12-15, down to
        // 8000000001 on 2026-12-11. Odd numbers are wins, even ones losses, and the first entry
        // has the id set as the current match.
        for (int i = 5; i >= 1; --i)
            s.matchHistory << DiagnosticsMatch{QStringLiteral("800000000%1").arg(i), i == 5 ? 1 : 99, i % 2 ? QStringLiteral("win") : QStringLiteral("loss"),
                                               QStringLiteral("2026-12-1%1").arg(i)};
        s.hasSessionAnalytics = true;
        s.sessionMatchCount = 2;
        DiagnosticsGsi gsi;
        gsi.configured = true;
        gsi.dotaPath = root + QStringLiteral("/dota");
        gsi.configPath = root + QStringLiteral("/dota/game/dota/cfg/gamestate_integration/gamestate_integration_vexarin.cfg");
        gsi.setupDate = QStringLiteral("2026-12-01T10:00:00");
        DiagnosticsLookup lookup;
        lookup.addresses = 2;
        const QString report = buildDiagnosticsReport(s, gsi, environment(root, 18100), lookup);
        QCOMPARE(portable(report, root), golden(QStringLiteral("signed_in.txt")));
    }

    void theCopyNoticeAndTheLoader() {
        ManualClock clock;
        // Installed before the screen exists, because the lookup below waits on whatever clock is
        // the shared instance.
        Clock::setInstance(&clock);
        QStringList copies;
        TextClipboard::setSinkForTest([&](const QString& t) { copies << t; });
        auto release = std::make_shared<bool>(false);
        DiagnosticsScreen::Sources sources;
        sources.session = [] { return DiagnosticsSession{}; };
        sources.gsi = [] { return DiagnosticsGsi{}; };
        sources.environment = [] { return environment(QStringLiteral("/nowhere"), 18100); };
        // Checks the flag every 10 ms of manual time, so the screen stays in its loading state for
        // as long as the test wants.
        sources.lookup = [release]() -> QCoro::Task<DiagnosticsLookup> {
            while (!*release) co_await Clock::instance().delay(10);
            co_return DiagnosticsLookup{1, std::nullopt};
        };
        auto* screen = new DiagnosticsScreen(nullptr, {}, sources);
        screen->resize(1280, 800);
        screen->show();
        QVERIFY(screen->loading());
        QVERIFY(!screen->copyButton()->isEnabled());
        // Called directly, past the disabled button: copyLogs itself has to refuse while the
        // report is loading.
        screen->copyLogs();
        QVERIFY(copies.isEmpty());
        *release = true;
        // Setting the flag is not enough. The lookup is suspended in its delay and sees the new
        // value only once those 10 ms have passed.
        clock.advance(10);
        QTRY_VERIFY(!screen->loading());
        QVERIFY(screen->copyButton()->isEnabled());
        screen->copyLogs();
        QCOMPARE(copies.size(), 1);
        QVERIFY(copies[0].startsWith(QString(35, QChar(0x2550)) + QStringLiteral("\nVEXARIN DIAGNOSTICS\n")));
        QVERIFY(screen->copied());
        clock.advance(1500);
        // A second copy restarts the two seconds. At 1500 + 1999 = 3499 ms the notice is still up,
        // though a timer left from the first copy would have ended it at 2000; one more
        // millisecond clears it.
        screen->copyLogs();
        clock.advance(1999);
        QVERIFY(screen->copied());
        clock.advance(1);
        QVERIFY(!screen->copied());
        delete screen;
        // The sink refers to the local list and the clock is a local too, so both are detached
        // before the function returns, after the screen that used them is gone.
        TextClipboard::setSinkForTest({});
        Clock::setInstance(nullptr);
    }
};

VEXARIN_TEST(DiagnosticsReportTest)
#include "tst_diagnostics_report.moc"
