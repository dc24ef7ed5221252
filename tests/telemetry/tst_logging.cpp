/*
 * Covers the logging path from a raw message to a line on disk: secrets are masked, lines get a
 * local timestamp and an optional tag, recent lines stay in a bounded list and one file is written
 * per run. The redactor's registered secrets are shared by the whole process, so they are cleared
 * around each test. The file test depends on order, since lines logged before init must still
 * reach the file that init creates.
 */
#include "test_registry.h"

#include "core/services/logging/secret_redactor.h"
#include "core/services/logging/vexarin_logger.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class LoggingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { SecretRedactor::clearKnownSecrets(); }
    void cleanup() { SecretRedactor::clearKnownSecrets(); }

    void redact_data() {
        QTest::addColumn<QStringList>("registered");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QStringList() << QString() << QString();
        // Registered secrets under 8 characters are left alone, since masking such short text
        // could garble ordinary words. The next row shows that 8 is enough.
        QTest::newRow("7 chars kept") << QStringList{"abc1234"} << "id abc1234 here" << "id abc1234 here";
        QTest::newRow("8 chars everywhere") << QStringList{"abcd1234"} << "abcd1234 and abcd1234"
                                            << "[REDACTED] and [REDACTED]";
        // No key name gives this value away; it is masked just because it was registered.
        QTest::newRow("known secret without trigger") << QStringList{"s3cr3tValue99"}
                                                      << "value=s3cr3tValue99 user=bob" << "value=[REDACTED] user=bob";
        QTest::newRow("api key assignment") << QStringList() << "api_key=AbC123xyz" << "api_key=[REDACTED]";
        // Key names match in any letter case, and their original spelling stays in the output.
        QTest::newRow("names in capitals") << QStringList() << "X-API-KEY: zz99 PASSWORD=hunter22"
                                           << "X-API-KEY: [REDACTED] PASSWORD=[REDACTED]";
        // The word Bearer survives and the token after it is masked, so the log still shows which
        // scheme was used.
        QTest::newRow("bearer header") << QStringList() << "Authorization: Bearer abc.def-123"
                                       << "Authorization: Bearer [REDACTED]";
        // The value ends at its closing quote, so the line stays valid JSON.
        QTest::newRow("json password") << QStringList() << R"({"password": "hunter22", "x": 1})"
                                       << R"({"password": "[REDACTED]", "x": 1})";
        QTest::newRow("stops at & and ;") << QStringList() << "a=1&token=zzz999&b=2;secret=qq;c"
                                          << "a=1&token=[REDACTED]&b=2;secret=[REDACTED];c";
        // All three dot-separated parts go as one piece, with no key name in front.
        QTest::newRow("jwt whole") << QStringList()
                                   << "got eyJhbGciOiJI.eyJzdWIiOiIx.sig_part-1 ok" << "got [REDACTED] ok";
        QTest::newRow("plain text") << QStringList() << "nothing to see" << "nothing to see";
        QTest::newRow("home path") << QStringList() << QDir::homePath() + "/Documents/x.log" << "~/Documents/x.log";
        QTest::newRow("already redacted") << QStringList() << "token=[REDACTED] next" << "token=[REDACTED] next";
    }
    void redact() {
        QFETCH(QStringList, registered);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        for (const QString& s : registered) SecretRedactor::registerSecret(s);
        const QString once = SecretRedactor::redact(input);
        QCOMPARE(once, expected);
        // Redacting twice must change nothing more, because a line may pass through the redactor
        // again on its way to a file or an export.
        QCOMPARE(SecretRedactor::redact(once), once);
        // The same result from a snapshot handed to a worker.
        QCOMPARE(SecretRedactor::redact(input, SecretRedactor::knownSecretsSnapshot()), expected);
    }

    void lineFormat() {
        ManualClock clock(QDateTime(QDate(2026, 12, 14), QTime(5, 12, 33, 123), Qt::UTC));
        // The expected text goes through the same UTC to local conversion, so the test holds in
        // any time zone.
        const QString local = clock.nowUtc().toLocalTime().toString("yyyy-MM-ddTHH:mm:ss.zzz");
        QCOMPARE(VexarinLogger::formatLine("started", "BACKEND"), local + " [BACKEND] started");
        // An empty tag leaves out the brackets too, not just the text inside them.
        QCOMPARE(VexarinLogger::formatLine("plain", {}), local + " plain");
    }

    void recentLinesAreBounded() {
        VexarinLogger logger;
        // Of 600 lines the newest 500 stay: 0 to 99 fall out, so the list runs from 100 to 599.
        for (int i = 0; i < 600; ++i) logger.log(QString::number(i));
        const QStringList lines = logger.recentLines();
        QCOMPARE(lines.size(), 500);
        QVERIFY(lines.first().endsWith(" 100"));
        QVERIFY(lines.last().endsWith(" 599"));
    }

    // The run's file starts once and holds the lines logged before it, redacted; console lines
    // reach it through the sink; old run files beyond the kept count are removed.
    void runFileHoldsTheRun() {
        QTemporaryDir home;
        {
            // On Linux, Qt finds the documents folder through this file in the XDG config
            // directory, so the logs land in the temporary folder and not in the user's own. The
            // inner block closes the file, which puts its content on disk before the logger looks
            // for it.
            QFile dirs(home.path() + "/user-dirs.dirs");
            QVERIFY(dirs.open(QIODevice::WriteOnly));
            dirs.write("XDG_DOCUMENTS_DIR=\"" + home.path().toUtf8() + "\"\n");
        }
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        const QString dir = home.path() + "/vexarin_logs";
        QDir().mkpath(dir);
        // Twelve old runs, dated 10 to 21 January, to give the clean-up something to remove.
        for (int i = 0; i < 12; ++i) {
            QFile f(dir + QString("/vexarin_2020-01-%1T00-00-00.000.log").arg(i + 10));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        ManualClock clock;
        SecretRedactor::registerSecret("planted-api-key-123");
        VexarinLogger logger;
        QVERIFY(!logger.logFilePath().has_value());
        // Logged before a file exists; init has to write it out later, already masked.
        logger.log("early key planted-api-key-123", "BACKEND");
        // Subscribed before init so that the console line below reaches the logger through the
        // sink and not through a direct call.
        logger.subscribeToConsole();
        logger.init();
        QVERIFY(logger.logFilePath().has_value());
        const QString path = *logger.logFilePath();
        QVERIFY2(path.startsWith(dir), qPrintable(path));
        consoleLog("[Webhook] token=abcdef123456 accepted");
        logger.init(); // a later export keeps the same file
        QCOMPARE(*logger.logFilePath(), path);
        // Detached before the file is read, so later console output cannot add lines to it.
        logger.unsubscribeFromConsole();

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        // Four header lines, the early line and the console line. A second header from the
        // repeated init would raise the count.
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines.at(0).endsWith(QString(35, QChar(0x2550))));
        QVERIFY(lines.at(1).endsWith(" Vexarin Session Started"));
        QVERIFY(lines.at(2).contains(" Time: "));
        QVERIFY(lines.at(4).endsWith("[BACKEND] early key [REDACTED]"));
        QVERIFY(lines.at(5).endsWith("[Webhook] token=[REDACTED] accepted"));
        const QStringList files = QDir(dir).entryList({"vexarin_*.log"}, QDir::Files);
        // The twelve old files and the new one exceed the limit; the new run counts towards the
        // kept number.
        QCOMPARE(files.size(), VexarinLogger::kKeptFiles);
        // The dates in the names sort by age, and the oldest file must be among those removed.
        QVERIFY(!files.contains("vexarin_2020-01-10T00-00-00.000.log"));
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }
};

VEXARIN_TEST(LoggingTest)
#include "tst_logging.moc"
