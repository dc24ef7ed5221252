// A crash leaves a record: a child that crashes after the real start-up armed the handler leaves
// the signal, the version and a backtrace in the data folder; the next start appends it to
// "app_errors.log" and, with telemetry consent only, sends it once to a crash-report host on
// loopback.
#include "test_registry.h"

#include "fake_sentry.h"

#include "app/startup/startup_sequence.h"
#include "core/services/app_error_log.h"
#include "core/services/crash_record.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <cstdlib>

namespace {
// The real start-up's lock step (which reads and re-arms the record) and its crash-reporting step,
// as a start runs them.
QCoro::Task<void> startUpTo(StorageInitResult* lock, bool* done) {
    StartupHooks hooks = defaultStartupHooks();
    *lock = hooks.storageLock();
    co_await hooks.startCrashReporting();
    *done = true;
}

QString exceptionType(const Json& event) {
    const Json& values = jr::at(jr::at(event, "exception"), "values");
    return values.is_array() && !values.empty() ? jr::lenientText(values[0], "type") : QString();
}

int countOf(const QByteArray& haystack, const QByteArray& needle) {
    int n = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) ++n;
    return n;
}
} // namespace

// Runs inside a child copy of this test binary: the start-up step that takes the data folder,
// then the crash the test asks for.
class CrashChildRole : public QObject {
    Q_OBJECT
    // The fault itself, made on purpose: no sanitizer check may turn it into a report of its own first.
    __attribute__((noinline, no_sanitize_undefined, no_sanitize_address)) static void writeToNowhere() {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
private Q_SLOTS:
    void run() {
        if (qEnvironmentVariable("VEXARIN_SHELL_CHILD") != QLatin1String("crash")) return;
        const StorageInitResult lock = defaultStartupHooks().storageLock();
        QVERIFY2(lock.kind == StorageInitResult::Kind::ok, qPrintable(lock.message));
        const QString kind = qEnvironmentVariable("VEXARIN_CRASH_KIND");
        if (kind == QLatin1String("segv")) {
            writeToNowhere();
        } else if (kind == QLatin1String("abort")) {
            std::abort();
        } else if (kind == QLatin1String("bus")) {
            ::raise(SIGBUS);
        }
        QFAIL("the child did not crash");
    }
};
VEXARIN_TEST(CrashChildRole)

class CrashRecordTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void aCrashIsRecordedAndReportedOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("consent");
        QTest::newRow("SIGSEGV") << "segv" << int(SIGSEGV) << "SIGSEGV" << true;
        QTest::newRow("SIGABRT") << "abort" << int(SIGABRT) << "SIGABRT" << true;
        QTest::newRow("SIGBUS, no consent") << "bus" << int(SIGBUS) << "SIGBUS" << false;
    }
    void aCrashIsRecordedAndReportedOnce() {
        QFETCH(QString, kind);
        QFETCH(int, signal);
        QFETCH(QString, name);
        QFETCH(bool, consent);
        const QString home = m_dir.filePath(kind);
        qputenv("XDG_DATA_HOME", home.toUtf8());
        const QString data = AppPaths::appSupportDir();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXARIN_SHELL_CHILD"), QStringLiteral("crash"));
        env.insert(QStringLiteral("VEXARIN_CRASH_KIND"), kind);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home);
        // In a sanitizer build the sanitizer's own handler would take the fault the child makes on
        // purpose (and end it with SIGABRT): the app's handler is what is tested.
        for (const QString& options : {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS")})
            if (env.contains(options)) env.insert(options, env.value(options) + QStringLiteral(":handle_segv=0:handle_sigbus=0"));
        // No core file of the test's own making.
        child.setChildProcessModifier([] {
            struct rlimit none {};
            ::setrlimit(RLIMIT_CORE, &none);
        });
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-class"), QStringLiteral("CrashChildRole")});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray childOut = child.readAll();
        // It still ended as the crash it was.
        QVERIFY2(child.exitStatus() == QProcess::CrashExit, childOut.constData());

        QFile recordFile(QDir(data).filePath(QString::fromLatin1(CrashRecords::kFileName)));
        QVERIFY2(recordFile.open(QIODevice::ReadOnly), childOut.constData());
        const QString text = QString::fromUtf8(recordFile.readAll());
        recordFile.close();
        QCOMPARE(recordFile.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        const std::optional<CrashRecord> record = CrashRecords::parse(text);
        QVERIFY2(record, qPrintable(text));
        QCOMPARE(record->signal, signal);
        QCOMPARE(record->signalName, name);
        QCOMPARE(record->version, QStringLiteral(VEXARIN_VERSION));
        QVERIFY2(text.contains(QStringLiteral("\npid: ")) && text.contains(QStringLiteral("\ntime: ")), qPrintable(text));
        // The frames of the crashing thread, this binary's among them.
        QVERIFY2(record->backtrace.split(QLatin1Char('\n')).size() >= 3, qPrintable(text));
        QVERIFY2(record->backtrace.contains(QFileInfo(QCoreApplication::applicationFilePath()).fileName()), qPrintable(text));

        // The next start, twice: the first finds and reports the record, the second finds nothing.
        FakeSentry sentry;
        QVERIFY(sentry.start());
        qputenv("VEXARIN_TEST_SENTRY_DSN", sentry.dsn().toUtf8());
        TelemetryService::instance().applyConsent(consent);
        for (int start = 0; start < 2; ++start) {
            bool done = false;
            StorageInitResult lock;
            auto t = startUpTo(&lock, &done);
            QTRY_VERIFY(done);
            QVERIFY2(lock.kind == StorageInitResult::Kind::ok, qPrintable(lock.message));
        }
        QVERIFY(!QFile::exists(recordFile.fileName()) || recordFile.size() == 0);
        if (consent) {
            // A marker sent last: once it has arrived, every report sent before it has too.
            SentryService::instance().captureException(QStringLiteral("Exception"), QStringLiteral("marker"), {});
            QTRY_VERIFY_WITH_TIMEOUT(sentry.envelopes().size() >= 2, 10000);
            QTRY_VERIFY(SentryService::instance().transport() && SentryService::instance().transport()->inFlightCount() == 0);
        }
        QList<Json> crashes;
        for (const FakeSentry::Envelope& e : sentry.envelopes()) {
            const Json event = e.event();
            if (exceptionType(event) == QLatin1String("FatalSignal")) crashes << event;
        }
        SentryService::instance().start(CrashReportingOptions{});
        TelemetryService::instance().applyConsent(false);
        qunsetenv("VEXARIN_TEST_SENTRY_DSN");
        QCOMPARE(crashes.size(), consent ? 1 : 0);
        if (consent) {
            const Json& ex = jr::at(jr::at(crashes[0], "exception"), "values")[0];
            QCOMPARE(jr::lenientText(ex, "value"), QStringLiteral("%1 (signal %2) in Vexarin %3").arg(name).arg(signal).arg(VEXARIN_VERSION));
            QVERIFY(jr::at(jr::at(ex, "stacktrace"), "frames").size() >= 3);
            QCOMPARE(jr::lenientText(jr::at(crashes[0], "tags"), "crash_signal"), name);
        }
        // Told in the error log once, with its backtrace, consent or not.
        QFile log(appErrorLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logText = log.readAll();
        const QByteArray line = QStringLiteral("[Crash] the previous run of Vexarin %1 ended with %2 (signal %3)")
                                    .arg(VEXARIN_VERSION, name).arg(signal).toUtf8();
        QCOMPARE(countOf(logText, line), 1);
        QVERIFY(logText.contains("backtrace:"));
    }
};
VEXARIN_TEST(CrashRecordTest)
#include "tst_crash_record.moc"
