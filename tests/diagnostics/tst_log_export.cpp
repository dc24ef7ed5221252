// The text log is kept in memory until the player exports it: only the export makes a file in the
// documents folder, readable by the player alone, holding the lines of the run so far (redacted).
#include "test_registry.h"

#include "core/services/logging/secret_redactor.h"
#include "core/services/logging/vexarin_logger.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
// Documents (and HOME) inside a temporary directory while the object lives.
class FakeDocuments {
public:
    // The old values are copied in the initializer list, before the body overwrites the variables,
    // so the destructor can put them back. The folder for the config file has to exist first,
    // because QFile does not create missing parent directories.
    FakeDocuments() : m_home(qgetenv("HOME")), m_config(qgetenv("XDG_CONFIG_HOME")) {
        QFile dirs(m_dir.filePath(QStringLiteral("config/user-dirs.dirs")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("config")));
        // On Linux, Qt looks up the documents folder in this file under XDG_CONFIG_HOME. Only the
        // path is named here; the Documents folder itself is not created.
        if (dirs.open(QIODevice::WriteOnly)) dirs.write("XDG_DOCUMENTS_DIR=\"" + documents().toUtf8() + "\"\n");
        qputenv("HOME", m_dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
    }
    // The body runs before the members are destroyed, so the environment no longer points into the
    // temporary directory when that is removed.
    ~FakeDocuments() {
        qputenv("HOME", m_home);
        qputenv("XDG_CONFIG_HOME", m_config);
    }
    QString documents() const { return m_dir.filePath(QStringLiteral("Documents")); }
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_home;
    QByteArray m_config;
};

// Lists files at every depth, dotfiles included, so a hidden or nested file shows up too. Empty
// directories do not.
QStringList filesUnder(const QString& dir) {
    QStringList out;
    for (QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) out << it.next();
    return out;
}

// Gives the permission bits with setuid, setgid and sticky, or 0 when stat fails, so a missing
// file cannot pass for 0600. It follows links.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
}  // namespace

// Q_OBJECT in a .cpp file needs the .moc include at the end.
class LogExportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nothingIsWrittenUntilTheExportWhichIsPrivate() {
        FakeDocuments docs;
        ManualClock clock;
        // Not empty even now: user-dirs.dirs is already there, so the later check compares with
        // this list.
        const QStringList before = filesUnder(docs.root());
        SecretRedactor::registerSecret(QStringLiteral("76561198000000042-key"));
        VexarinLogger logger;
        logger.subscribeToConsole();
        // A run's worth of lines, tagged and from the console, before any export.
        for (int i = 0; i < 50; ++i) logger.log(QStringLiteral("line %1").arg(i), QStringLiteral("BACKEND"));
        consoleLog(QStringLiteral("[Webhook] key 76561198000000042-key seen"));
        QCOMPARE(filesUnder(docs.root()), before);
        QVERIFY(!QFileInfo::exists(docs.documents() + QStringLiteral("/vexarin_logs")));
        QVERIFY(!logger.logFilePath());
        // 50 lines from log() plus one from the console: a line lost or taken twice would change
        // the sum.
        QCOMPARE(logger.recentLines().size(), 51);

        logger.init();
        QVERIFY(logger.logFilePath());
        // A failed QVERIFY returns from the test, so the dereference is reached only with a path
        // set.
        const QString path = *logger.logFilePath();
        QCOMPARE(QFileInfo(path).absolutePath(), docs.documents() + QStringLiteral("/vexarin_logs"));
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(modeOf(QFileInfo(path).absolutePath()), mode_t(0700));
        consoleLog(QStringLiteral("[Webhook] after the export"));
        logger.unsubscribeFromConsole();

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.contains(QStringLiteral("Vexarin Session Started")));
        QVERIFY(text.contains(QStringLiteral("[BACKEND] line 0\n")));
        QVERIFY(text.contains(QStringLiteral("[BACKEND] line 49\n")));
        QVERIFY(text.contains(QStringLiteral("[Webhook] key [REDACTED] seen\n")));
        QVERIFY(text.contains(QStringLiteral("[Webhook] after the export\n")));
        QVERIFY(!text.contains(QStringLiteral("76561198000000042-key")));
        // Still the one file, and still private after the lines that followed.
        QCOMPARE(filesUnder(docs.documents()), QStringList{path});
        QCOMPARE(modeOf(path), mode_t(0600));
        SecretRedactor::clearKnownSecrets();
    }

    void theExportNeverWritesThroughALink() {
        FakeDocuments docs;
        ManualClock clock;
        QDir().mkpath(docs.documents() + QStringLiteral("/vexarin_logs"));
        const QString victim = docs.root() + QStringLiteral("/victim.txt");
        {
            QFile v(victim);
            QVERIFY(v.open(QIODevice::WriteOnly));
            v.write("victim");
        }
        // The name the export picks at this moment, planted as a link.
        const QString local = clock.nowUtc().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).replace(QLatin1Char(':'), QLatin1Char('-'));
        // Colons become dashes, so 14:05:09.123 is written 14-05-09.123. The name goes down to the
        // millisecond, so it matches only if the clock reads the same when init() runs.
        const QString planted = docs.documents() + QStringLiteral("/vexarin_logs/vexarin_") + local + QStringLiteral(".log");
        QVERIFY(QFile::link(victim, planted));
        VexarinLogger logger;
        logger.log(QStringLiteral("a line"));
        logger.init();
        QVERIFY(logger.logFilePath());
        QVERIFY(*logger.logFilePath() != planted);
        QFile v(victim);
        QVERIFY(v.open(QIODevice::ReadOnly));
        // Compares the full content, so truncating, overwriting or appending through the link
        // would each fail here.
        QCOMPARE(v.readAll(), QByteArray("victim"));
        QCOMPARE(modeOf(*logger.logFilePath()), mode_t(0600));
    }
};
VEXARIN_TEST(LogExportTest)
#include "tst_log_export.moc"
