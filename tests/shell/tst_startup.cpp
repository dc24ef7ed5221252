/*
 * Runs the start-up sequence with hooks that record, fail, hang or report a held lock, then checks
 * the order of steps, the performance marks, the console lines and the outcome. A test fills in a
 * StartupHooks value, starts runStartupSequence as a coroutine task and waits in one of two ways:
 * QTRY_VERIFY spins the real event loop, while ManualClock moves time by hand so that step budgets
 * run out at once. The marks, the report handler, the config text and the error log outlive a
 * single test, so tests that depend on a known state reset or restore them. The last tests call
 * the config, error log, timestamp and boot-check functions directly.
 */
#include "test_registry.h"

#include "core/config/app_config.h"
#include "core/services/app_error_log.h"
#include "core/services/error_reporting.h"
#include "core/services/performance/perf_monitor.h"
#include "core/services/startup_initialiser.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "app/root/root_window.h"
#include "app/root/window_placement.h"
#include "app/startup/startup_sequence.h"

#include <QCoroSignal>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {
// Keeps the order of recording, so comparing the result with a full list checks the order and also
// that no extra mark was made.
QStringList markNames() {
    QStringList out;
    for (const auto& m : PerfMonitor::instance().marks()) out << m.name;
    return out;
}

// A signal nobody emits: a step that never finishes.
class NeverStartup : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void never();
};
} // namespace

// One temporary directory serves all the tests, and init() does not clear the error log, so a test
// that needs an empty log removes the file itself.
class StartupSequenceTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // The message comes back in the console line after "[main] StorageLockException — ", which is
    // where expectStoppedByLock looks for its beginning.
    static StorageInitResult lockedElsewhere() {
        return StorageInitResult{StorageInitResult::Kind::locked,
                                 QStringLiteral("StorageLockException(box=vexarin.lock, attempts=1, errno=11)"), {}};
    }

    // Runs start-up to its end: the storage-locked outcome, nothing after the lock, one console line.
    void expectStoppedByLock(const StartupHooks& hooks, const ConsoleCapture& console, const bool& later) {
        // The flag `later` comes in by reference because the sequence only starts inside this
        // helper; a copy would still hold the value from before the run. A failed check returns
        // from this helper and not from the test that called it, so callers make the call their
        // last statement.
        StartupResult result;
        bool done = false;
        // A coroutine lambda keeps its captures in the closure object and not in the coroutine
        // frame, so `run` has to be a named local that outlives the suspended task.
        auto run = [&]() -> QCoro::Task<void> {
            result = co_await runStartupSequence(hooks);
            done = true;
        };
        auto t = run();
        QTRY_VERIFY(done);
        QCOMPARE(result.outcome, StartupOutcome::storageLocked);
        QVERIFY(!later);
        QVERIFY(console.contains(QStringLiteral("[main] StorageLockException — StorageLockException(box=vexarin.lock")));
        // Only the first mark may exist: "storage_ready" would mean that the sequence had gone
        // past the lock.
        QCOMPARE(markNames(), QStringList{"main_start"});
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. PerfMonitor is a single
    // shared instance, so marks left from an earlier run would break the exact list comparisons.
    void init() {
        qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
        PerfMonitor::instance().resetForTest();
    }

    void marksInOrderThroughFirstFrame() {
        // Starts from the default hooks instead of an empty set, so the other steps are the
        // application's own. Only the window step is replaced, which lets the test own the window
        // and inspect it.
        StartupHooks hooks = defaultStartupHooks();
        std::unique_ptr<RootWindow> window;
        hooks.showWindow = [&] {
            window = std::make_unique<RootWindow>();
            window->sizeAndShow();
        };
        auto task = runStartupSequence(hooks);
        // "first_frame" is the last mark expected, so once it is there the whole list can be
        // compared.
        QTRY_VERIFY(markNames().contains(QStringLiteral("first_frame")));
        QCOMPARE(markNames(), (QStringList{"main_start", "storage_ready", "sentry_ready", "services_ready", "auth_restored",
                                           "run_app", "first_frame"}));
        QCOMPARE(window->windowTitle(), QStringLiteral("Vexarin"));
        // Sized for the screen it opened on (the placement itself has its own table test).
        const WindowPlacement place = placeRootWindow(window->screen()->availableGeometry(), window->windowHandle()->frameMargins());
        QCOMPARE(window->size(), place.size);
        QCOMPARE(window->minimumSize(), place.minimum);
        // frameGeometry() includes the window manager's frame while size() does not, so this also
        // catches a title bar or border pushed off the screen.
        QVERIFY(window->screen()->availableGeometry().contains(window->frameGeometry()));
    }

    // storeExists picks between two orders. With a store, "storage" and "ui scale" come before the
    // page, so the page can use stored values; without one, both move behind "page painted". The
    // lock and the sign-in provider come before the page in either case.
    void firstPageIsPaintedBeforeTheRestOfStartup_data() {
        QTest::addColumn<bool>("storeExists");
        QTest::addColumn<bool>("opaquePage");
        QTest::addColumn<QStringList>("expected");
        // The tour's copy is read once the page is out: only the tour, started with the root view, uses it.
        const QStringList afterPage{"page painted", "tour copy", "telemetry", "restore", "show window", "root view"};
        QTest::newRow("stored values read first") << true << false
                                                  << (QStringList{"lock", "storage", "sign-in provider", "ui scale"} + afterPage);
        // A page that covers the whole window leaves the window itself nothing to paint.
        QTest::newRow("opaque page") << true << true << (QStringList{"lock", "storage", "sign-in provider", "ui scale"} + afterPage);
        QTest::newRow("first run: page before the new store")
            << false << true
            << QStringList{"lock", "sign-in provider", "page painted", "storage", "ui scale", "tour copy", "telemetry", "restore",
                           "show window", "root view"};
    }
    void firstPageIsPaintedBeforeTheRestOfStartup() {
        QFETCH(bool, storeExists);
        QFETCH(bool, opaquePage);
        QFETCH(QStringList, expected);
        QStringList order;
        std::unique_ptr<RootWindow> window;
        // A bare StartupHooks is enough for the sequence to run to its end, so each test sets just
        // the hooks it needs to steer or watch.
        StartupHooks hooks;
        hooks.storageLock = [&] {
            order << "lock";
            return StorageInitResult{};
        };
        // Leaves no entry in `order`, so the expected lists do not depend on when or how often it
        // is asked.
        hooks.storeExists = [&] { return storeExists; };
        hooks.storageInit = [&] {
            order << "storage";
            return StorageInitResult{};
        };
        hooks.createAuthProvider = [&] { order << "sign-in provider"; };
        hooks.restoreUiScale = [&] { order << "ui scale"; };
        hooks.loadTourCopy = [&] { order << "tour copy"; };
        // Creates the window that the later hooks go on using, so showWindow below calls
        // sizeAndShow() a second time on the same object.
        hooks.showFirstPage = [&]() -> QCoro::Task<void> {
            window = std::make_unique<RootWindow>();
            auto* page = new QLabel(QStringLiteral("Sign in"));
            page->setAutoFillBackground(opaquePage);
            window->setContent(page);
            // Has to come before the window is shown. Otherwise painting the page would record
            // "first_frame" ahead of "storage_ready" and the later marks; runRootView releases the
            // hold.
            window->holdFirstFrameMark();
            window->sizeAndShow();
            QPointer<RootWindow> w = window.get();
            co_await qCoro(w.data(), &RootWindow::firstFrame);
            // The coroutine resumes here at the window's first frame. If the page is not visible
            // by then, the entry written matches none of the expected lists and the row fails.
            order << (page->isVisible() ? "page painted" : "empty window painted");
        };
        hooks.telemetryInit = [&] { order << "telemetry"; };
        hooks.restoreSession = [&]() -> QCoro::Task<void> {
            order << "restore";
            co_return;
        };
        hooks.showWindow = [&] {
            order << "show window";
            window->sizeAndShow();
        };
        hooks.runRootView = [&] {
            order << "root view";
            // Proves that the hold lasted until here. A failure returns from this lambda alone,
            // before the release, so the wait for "first_frame" in the test body then runs out as
            // well.
            QVERIFY(!markNames().contains(QStringLiteral("first_frame")));
            window->releaseFirstFrameMark();
        };
        auto t = runStartupSequence(hooks);
        QTRY_VERIFY(markNames().contains(QStringLiteral("first_frame")));
        QCOMPARE(order, expected);
        // The page was out long before, but the marks keep their order.
        QCOMPARE(markNames(), (QStringList{"main_start", "storage_ready", "sentry_ready", "services_ready", "auth_restored",
                                           "run_app", "first_frame"}));
        // Checked after the second sizeAndShow(), so showing the window again must leave it at the
        // size the placement gives.
        QCOMPARE(window->size(), placeRootWindow(window->screen()->availableGeometry(), window->windowHandle()->frameMargins()).size);
    }

    void firstPageThatNeverPaintsDoesNotHoldStartup() {
        // While this object exists, time on Clock::instance() moves only through advance(), so it
        // is created before the sequence starts and sets its first budget.
        ManualClock clock;
        NeverStartup never;
        StartupHooks hooks;
        hooks.showFirstPage = [&]() -> QCoro::Task<void> { co_await qCoro(&never, &NeverStartup::never); };
        bool telemetry = false;
        hooks.telemetryInit = [&] { telemetry = true; };
        auto t = runStartupSequence(hooks);
        // The first page has a budget of 2000 ms: at 1999 telemetry has not run, and one
        // millisecond later it has. Waiting steps resume inside advance() itself, so no event loop
        // turn is needed before the check.
        clock.advance(1999);
        QVERIFY(!telemetry);
        clock.advance(1);
        QVERIFY(telemetry);
    }

    // A quit that comes while start-up waits on a step ends start-up there, with the flag read after
    // the step: the steps after it (the window, the root view that starts the coach) never run, and
    // no step runs against a run that has already ended.
    void aQuitDuringAWaitedStepSkipsTheRest_data() {
        // Each expected list ends with the step being waited on. Telemetry is a plain call between
        // the page and the initialisers, so it appears from the second row on.
        QTest::addColumn<QString>("waitedStep");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("first page") << "page" << QStringList{"page"};
        QTest::newRow("an initialiser") << "initialiser" << QStringList{"page", "telemetry", "initialiser"};
        QTest::newRow("the session restore") << "restore" << QStringList{"page", "telemetry", "initialiser", "restore"};
    }
    void aQuitDuringAWaitedStepSkipsTheRest() {
        QFETCH(QString, waitedStep);
        QFETCH(QStringList, expected);
        ConsoleCapture console;
        NeverStartup never;
        // Shared with the timer callback, which holds its own reference, so the flag stays valid
        // even if a failed check ends the test before the timer fires.
        auto quit = std::make_shared<bool>(false);
        QStringList order;
        // The waited step ends only once the quit has been asked for.
        auto step = [&](const QString& name) -> AsyncWork {
            // The name is captured by value because it is a parameter of the outer lambda and is
            // gone once that returns. The rest are locals of the test and may be held by
            // reference.
            return [&, name]() -> QCoro::Task<void> {
                order << name;
                if (name == waitedStep) {
                    // A zero timer fires from the event loop, so the flag turns true only after
                    // this step has suspended. Set directly, it would already be true before the
                    // wait began.
                    QTimer::singleShot(0, [quit] { *quit = true; });
                    co_await qCoro(&never, &NeverStartup::never);
                }
            };
        };
        StartupHooks hooks;
        hooks.quitRequested = [quit] { return *quit; };
        hooks.showFirstPage = step(QStringLiteral("page"));
        hooks.telemetryInit = [&] { order << "telemetry"; };
        hooks.initialisers = {{QStringLiteral("CoachUpdaterService"), step(QStringLiteral("initialiser"))}};
        hooks.restoreSession = step(QStringLiteral("restore"));
        hooks.registerDeepLinks = [&] { order << "deep links"; };
        hooks.showWindow = [&] { order << "show window"; };
        hooks.runRootView = [&] { order << "root view"; };
        bool done = false;
        StartupResult result;
        auto run = [&]() -> QCoro::Task<void> {
            result = co_await runStartupSequence(hooks);
            done = true;
        };
        ManualClock clock;
        auto t = run();
        // Spins the real event loop so that the zero timer can fire. The manual clock stands still
        // meanwhile, so the waited step cannot run out of budget before the quit is requested.
        QTRY_VERIFY(*quit);
        // The step's budget runs out on the test's clock; start-up then reads the quit.
        clock.advance(45000);
        // The budgets are 2000 ms for the page, 30000 ms for an initialiser and 45000 ms for the
        // restore, so the single advance of 45000 ends the wait in each row.
        QVERIFY(done);
        QCOMPARE(order, expected);
        QCOMPARE(result.outcome, StartupOutcome::quit);
        QVERIFY(console.contains(QStringLiteral("[main] quit during start-up: the remaining start-up steps are skipped")));
    }

    void hungInitialiserHitsBudgetAndLateResultApplies() {
        ManualClock clock;
        ConsoleCapture console;
        bool lateEffect = false;
        StartupHooks hooks;
        // The first initialiser finishes at once and the second needs 40000 ms against a budget of
        // 30000, so the name in the console line also shows that the right one was blamed.
        hooks.initialisers = {
            {QStringLiteral("HeroIconHelper"), []() -> QCoro::Task<void> { co_return; }},
            {QStringLiteral("CoachUpdaterService"), [&]() -> QCoro::Task<void> {
                 co_await Clock::instance().delay(40000);
                 lateEffect = true;
             }},
        };
        bool done = false;
        StartupResult result;
        auto run = [&]() -> QCoro::Task<void> {
            result = co_await runStartupSequence(hooks);
            done = true;
        };
        auto t = run();
        // Just below the budget the sequence still waits. At 30000 ms it marks the services ready
        // and runs to its end without the slow initialiser.
        clock.advance(29999);
        QVERIFY(!markNames().contains(QStringLiteral("services_ready")));
        clock.advance(1);
        QVERIFY(markNames().contains(QStringLiteral("services_ready")));
        QVERIFY(done);
        QVERIFY(console.contains(QStringLiteral("[main] CoachUpdaterService init failed (degraded): ")));
        QVERIFY(!lateEffect);
        // Brings the clock to 30000 + 10000 = 40000 ms, when the initialiser's own delay ends.
        // Running out of budget stops the waiting but does not cancel the work, so its effect
        // still arrives.
        clock.advance(10000);
        QVERIFY(lateEffect);
        QFile log(appErrorLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("CoachUpdaterService init failed (degraded)"));
    }

    void restoreTimeoutSendsWarningWithStep() {
        ManualClock clock;
        QList<ErrorReport> reports;
        // The handler is shared by the whole process and this one refers to the local list, so the
        // previous handler is kept and put back before the reports are examined.
        auto previous = setErrorReportHandler([&](const ErrorReport& r) { reports << r; });
        NeverStartup never;
        StartupHooks hooks;
        hooks.restoreSession = [&]() -> QCoro::Task<void> { co_await qCoro(&never, &NeverStartup::never); };
        hooks.currentRestoreStep = [] { return QStringLiteral("signup_check"); };
        bool windowShown = false;
        hooks.showWindow = [&] { windowShown = true; };
        auto t = runStartupSequence(hooks);
        // The restore budget is 45000 ms. When it runs out the window is shown anyway, so a hung
        // restore delays start-up but does not block it.
        clock.advance(44999);
        QVERIFY(!windowShown);
        clock.advance(1);
        QVERIFY(windowShown);
        setErrorReportHandler(previous);
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports[0].warning);
        // The step name is the one returned by currentRestoreStep; it has to appear both in this
        // text and in the "restore_step" tag.
        QCOMPARE(reports[0].reason, QStringLiteral("restoreManualSession exceeded 45s (step: signup_check)"));
        QCOMPARE(reports[0].tags.value("restore_step").toString(), QStringLiteral("signup_check"));
        QCOMPARE(reports[0].tags.value("startup_init_failure").toString(), QStringLiteral("restoreManualSession"));
    }

    // Covers three ways to fail: loadConfig returns its error as a value, the tour copy and
    // telemetry hooks throw from a plain call, and analytics throws inside a coroutine.
    void failingStepsAreLoggedAndStartupGoesOn() {
        ConsoleCapture console;
        StartupHooks hooks;
        hooks.loadConfig = [] { return ConfigLoad{QStringLiteral("asset \".env\" is empty"), false}; };
        hooks.loadTourCopy = [] { throw std::runtime_error("bad copy"); };
        hooks.telemetryInit = [] { throw std::runtime_error("no store"); };
        // The co_return is never reached, but it makes the lambda a coroutine. Without it the
        // exception would leave the call itself instead of travelling through the task to whoever
        // awaits it.
        hooks.analyticsInit = []() -> QCoro::Task<void> { throw std::runtime_error("no token"); co_return; };
        bool ranRoot = false;
        hooks.runRootView = [&] { ranRoot = true; };
        auto t = runStartupSequence(hooks);
        // The root view comes after all the failing steps, so reaching it shows that none of them
        // stopped the sequence.
        QTRY_VERIFY(ranRoot);
        QVERIFY(console.contains(QStringLiteral("[main] .env not loaded (expected in shipped builds): asset \".env\" is empty")));
        QVERIFY(console.contains(QStringLiteral("[main] tour_copy_data load failed (tour disabled): bad copy")));
        QVERIFY(console.contains(QStringLiteral("[main] TelemetryService init failed (consent defaults off): no store")));
        QVERIFY(console.contains(QStringLiteral("[main] AnalyticsService init failed (analytics off): no token")));
    }

    // Shipped builds carry no ".env": one plain console line, and the error log stays for errors.
    // An asset that is there but unusable is one.
    void theConfigFileIsOptional_data() {
        // The console line differs only in its reason, "not found" or "is empty", while `logged`
        // says whether the same line must also be in the error log.
        QTest::addColumn<bool>("shipped");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("logged");
        QTest::newRow("no asset, as shipped") << true << "[main] .env not loaded (expected in shipped builds): asset \".env\" not found" << false;
        QTest::newRow("an empty asset") << false << "[main] .env not loaded (expected in shipped builds): asset \".env\" is empty" << true;
    }
    void theConfigFileIsOptional() {
        QFETCH(bool, shipped);
        QFETCH(QString, line);
        QFETCH(bool, logged);
        // A ".env" record left by an earlier test or row would make the check for an unlogged line
        // fail.
        QFile::remove(appErrorLogPath());
        ConsoleCapture console;
        StartupHooks hooks;
        if (shipped) {
            // The app's own reading of its assets: this build, like a shipped one, has none.
            QVERIFY(!AppConfig::configFileExists());
            hooks.loadConfig = defaultStartupHooks().loadConfig;
        } else {
            hooks.loadConfig = [] { return ConfigLoad{QStringLiteral("asset \".env\" is empty"), false}; };
        }
        bool ranRoot = false;
        hooks.runRootView = [&] { ranRoot = true; };
        auto t = runStartupSequence(hooks);
        QTRY_VERIFY(ranRoot);
        // Filtering gives every console line that mentions ".env", so comparing with a list of one
        // also rules out a second or repeated line.
        QCOMPARE(console.lines().filter(QStringLiteral(".env")), QStringList{line});
        QFile log(appErrorLogPath());
        // The log was removed above and may not exist again, so a file that cannot be opened
        // counts as nothing recorded.
        const QString recorded = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        QCOMPARE(recorded.contains(line), logged);
        // Stricter than the comparison before it: no mention of ".env" in any wording may reach
        // the log. The log text is printed on failure.
        if (!logged) QVERIFY2(!recorded.contains(QLatin1String(".env")), qPrintable(recorded));
    }

    void storageLockStopsEverythingAfterIt() {
        ConsoleCapture console;
        StartupHooks hooks;
        // Here the lock is found only when the storage is opened, not by the earlier storageLock
        // step; both paths must end in the same outcome.
        hooks.storageInit = [] { return lockedElsewhere(); };
        bool later = false;
        hooks.telemetryInit = [&] { later = true; };
        hooks.startCrashReporting = [&]() -> QCoro::Task<void> { later = true; co_return; };
        hooks.showWindow = [&] { later = true; };
        expectStoppedByLock(hooks, console, later);
    }

    void lockHeldElsewhereShowsNoPage() {
        ConsoleCapture console;
        StartupHooks hooks;
        hooks.storageLock = [] { return lockedElsewhere(); };
        // Selects the first-run order, in which the page would come before the storage step. The
        // result of storageLock alone therefore has to keep the page from showing.
        hooks.storeExists = [] { return false; };
        bool later = false;
        hooks.createAuthProvider = [&] { later = true; };
        hooks.showFirstPage = [&]() -> QCoro::Task<void> {
            later = true;
            co_return;
        };
        hooks.storageInit = [&] {
            later = true;
            return StorageInitResult{};
        };
        expectStoppedByLock(hooks, console, later);
    }

    // A blank value counts as a missing one. In the second row the token is three spaces and
    // nothing is returned for it; in the third, "POSTHOG_HOST=" has no value, so the default host
    // comes back. Lines starting with "#" are skipped.
    void configPrecedence_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("host");
        QTest::newRow("no file") << QString() << QString() << QStringLiteral("https://us.i.posthog.com");
        QTest::newRow("blank token falls back, host trimmed") << QStringLiteral("POSTHOG_TOKEN=   \nPOSTHOG_HOST=  https://h.example.test  \n")
                                                              << QString() << QStringLiteral("https://h.example.test");
        QTest::newRow("values") << QStringLiteral("# c\nPOSTHOG_TOKEN=phc_abc\nPOSTHOG_HOST=\n") << QStringLiteral("phc_abc")
                                << QStringLiteral("https://us.i.posthog.com");
    }
    void configPrecedence() {
        QFETCH(QString, file);
        QFETCH(QString, token);
        QFETCH(QString, host);
        // A null string stands for "no file" and becomes nullopt, which is different from a file
        // that exists with some text in it.
        AppConfig::setConfigFileText(file.isNull() ? std::nullopt : std::optional<QString>(file));
        QCOMPARE(analyticsToken(), token);
        QCOMPARE(analyticsHost(), host);
        // This key is in none of the rows' texts, so it must read as no value at all, not as an
        // empty string.
        QVERIFY(!readConfigValue(QStringLiteral("LESSONS_BASE_URL")).has_value());
        // The text is set through a static function and would carry over into later tests, so it
        // is cleared again.
        AppConfig::setConfigFileText(std::nullopt);
    }

    void errorLogRecordFormat() {
        // The pattern below is anchored at both ends, so the file may hold only the two records
        // written here.
        QFile::remove(appErrorLogPath());
        appendAppErrorLog(QStringLiteral("boom"), QStringLiteral("#0 main"));
        appendAppErrorLog(QStringLiteral("second"));
        QFile f(appErrorLogPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // A record is a bracketed local time, "ERROR: " and the message, then the stack if one was
        // given, then a blank line. The second record has no stack, so the blank line follows its
        // message directly. The fraction has three digits, or six.
        static const QRegularExpression re(QStringLiteral(
            R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?\] ERROR: boom\n#0 main\n\n\[[^\]]+\] ERROR: second\n\n$)"));
        QVERIFY2(re.match(text).hasMatch(), qPrintable(text));
        // Masks out everything but the group and other bits and expects none of them set, so only
        // the owner can read or write the log.
        QCOMPARE(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        // Microseconds appear only when they are not zero.
        const QString withMicros = isoLocalTimestamp(1700000000123456LL);
        const QString without = isoLocalTimestamp(1700000000123000LL);
        // The inputs are microseconds: the last six digits, 123456, print in full, while 123000
        // shortens to ".123". Only the ending is compared because the rest depends on the local
        // time zone.
        QVERIFY(withMicros.endsWith(QStringLiteral(".123456")));
        QVERIFY(without.endsWith(QStringLiteral(".123")));
    }

    void forensicsGates_data() {
        QTest::addColumn<bool>("done");
        QTest::addColumn<double>("heartbeat");
        QTest::addColumn<bool>("hasSession");
        QTest::addColumn<bool>("expected");
        // The test body passes the same number as the current time, so the two must be changed
        // together. Heartbeats are in seconds, and 0 means that none is known.
        const double now = 1'800'000'000.0;
        QTest::newRow("already done") << true << now - 500 << true << false;
        QTest::newRow("nothing known") << false << 0.0 << false << false;
        QTest::newRow("heartbeat 30 s old") << false << now - 30 << true << false;
        // With the next row this fixes the limit: an age of 90 s or more asks for the check, while
        // 30 s does not. A session matters only when there is no heartbeat, and a check already
        // done overrides everything else.
        QTest::newRow("heartbeat 91 s old") << false << now - 91 << false << true;
        QTest::newRow("heartbeat exactly 90 s") << false << now - 90 << false << true;
        QTest::newRow("session without heartbeat") << false << 0.0 << true << true;
    }
    void forensicsGates() {
        QFETCH(bool, done);
        QFETCH(double, heartbeat);
        QFETCH(bool, hasSession);
        QFETCH(bool, expected);
        QCOMPARE(shouldRunBootForensics(done, heartbeat, 1'800'000'000.0, hasSession), expected);
    }

    // A marker may be somewhat older than the last heartbeat: 100 s is accepted and 121 s is not.
    // A marker of 0 is refused against a known heartbeat, while with a heartbeat of 0 there is
    // nothing to compare and the marker is accepted.
    void cleanExitGate() {
        const double hb = 1'800'000'000.0;
        QVERIFY(cleanExitMarkerIsCurrent(hb - 100, hb));
        QVERIFY(!cleanExitMarkerIsCurrent(hb - 121, hb));
        QVERIFY(!cleanExitMarkerIsCurrent(0, hb));
        QVERIFY(cleanExitMarkerIsCurrent(hb - 5000, 0));
    }
};
// Both Q_OBJECT classes are defined in this source file, so the moc output has to be included
// here, after their definitions, for their signals and slots to link.
VEXARIN_TEST(StartupSequenceTest)
#include "tst_startup.moc"
