/*
 * Checks that the platform's credential store keeps, replaces and removes a secret when a keyring
 * is there, and refuses to save when no session bus can be reached. The parent's functions call
 * runChild() with a mode and the name of one child function; mode() tells each process which side
 * it is on, and the other side's functions skip. The parent then judges the child by its exit
 * code, its printed result and the files it left in its home.
 */
#include "test_registry.h"

#include "auth_test_env.h"

#include "core/services/secure_store/secure_credential_store.h"
#include "data/datasources/local/auth_local_data_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// The real keyring store, always against a throwaway keyring: the test runs itself again as a
// child process with its own HOME, XDG_RUNTIME_DIR and session bus, so the developer's keyring is
// never touched. The checks that need a keyring run only inside that child.
namespace {
// Empty in the parent; "keyring" or "nobus" in a child, matching the one function that child is
// asked to run.
const char* kModeEnv = "VEXARIN_KEYRING_CHILD";

QString mode() { return qEnvironmentVariable(kModeEnv); }

// An exit code of -1 stands for a child that crashed, was killed or never started, so it cannot
// pass for success.
struct ChildRun {
    int exitCode = -1;
    QString output;
};

// Builds the throwaway home, runs one test function in it and searches what is left. The search
// has to happen in here, because the directory is deleted when home goes out of scope.
ChildRun runChild(const QString& childMode, const QString& function, bool ownBus) {
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    // Open to the owner alone, as the XDG specification requires of a runtime directory.
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    env.insert(QString::fromLatin1(kModeEnv), childMode);
    env.insert(QStringLiteral("VEXARIN_TEST_KEYRING"), QStringLiteral("1"));
    // Without its own bus the child must not find any: a socket that does not exist.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-bus"));

    QProcess child;
    child.setProcessEnvironment(env);
    // Puts error output in with the rest, so a failed check in the parent can show all the child
    // said.
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList selfArgs{QStringLiteral("-class"), QStringLiteral("PlatformKeyringTest"), function};
    // sh -c takes the first argument after its script as $0 and the others as $@, so exec runs
    // this program with selfArgs unchanged. The daemon reads its password from standard input, and
    // printf sends it without a newline.
    if (ownBus) {
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // Set a second time because the process holds its own copy of the environment; removing
        // the variable from env alone would not reach it.
        child.setProcessEnvironment(env);
        // A fresh keyring, unlocked with a throwaway password, on the child's own session bus.
        child.start(QStringLiteral("dbus-run-session"),
                    QStringList{QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                                QStringLiteral("printf throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null "
                                               "&& exec \"$0\" \"$@\""),
                                self} +
                        selfArgs);
    } else {
        child.start(self, selfArgs);
    }
    // A generous bound so a wedged keyring fails the run instead of hanging it; not a timing check.
    if (!child.waitForFinished(120000)) child.kill();
    // After a kill this waits for the process to end, so the exit status and output below are
    // final. If the child has already finished, it returns at once.
    child.waitForFinished();
    ChildRun run;
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = QString::fromLocal8Bit(child.readAll());
    // Nothing written in the clear: every file left behind is the keyring's own.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // Files under these two directories are not searched; a copy of the secret anywhere else
        // in the home is reported.
        if (path.contains(QStringLiteral("/keyrings/")) || path.contains(QStringLiteral("/Vexarin/"))) continue;
        QFile f(path);
        // The text is also the start of "keyring-secret-value-2", so this one search finds either
        // value roundTrip() writes.
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("keyring-secret-value")) run.output += "\nplain copy in " + path;
    }
    return run;
}
} // namespace

// The class and function names are repeated as strings in runChild(), its callers and the expected
// PASS lines, so a rename has to reach those too.
class PlatformKeyringTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- run in the parent --------------------------------------------------------------------
    void throwawayKeyring() {
        if (!mode().isEmpty()) QSKIP("parent side only");
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            QSKIP("dbus-run-session or gnome-keyring-daemon is not installed");
        const ChildRun run = runChild(QStringLiteral("keyring"), QStringLiteral("roundTrip"), true);
        QVERIFY2(run.exitCode == 0 && !run.output.contains("plain copy"), qPrintable(run.output));
        // A skipped function also exits with 0, so the exit code does not prove that the check
        // ran; the PASS line does.
        QVERIFY2(run.output.contains("PASS   : PlatformKeyringTest::roundTrip"), qPrintable(run.output));
    }

    void noSecretService() {
        if (!mode().isEmpty()) QSKIP("parent side only");
        const ChildRun run = runChild(QStringLiteral("nobus"), QStringLiteral("refusedWithoutService"), false);
        QVERIFY2(run.exitCode == 0 && !run.output.contains("plain copy"), qPrintable(run.output));
        QVERIFY2(run.output.contains("PASS   : PlatformKeyringTest::refusedWithoutService"), qPrintable(run.output));
    }

    // ---- run in the child ---------------------------------------------------------------------
    void roundTrip() {
        if (mode() != QLatin1String("keyring")) QSKIP("runs inside a throwaway keyring session only");
        PlatformSecureCredentialStore store(QStringLiteral("VexarinTest"));
        QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("api_key"))), std::optional<QString>());
        // An empty text from errorOf() means nothing was thrown.
        QCOMPARE(authtest::errorOf([&] { return store.write(QStringLiteral("api_key"), QStringLiteral("keyring-secret-value")); }), QString());
        QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("api_key"))), std::optional<QString>("keyring-secret-value"));
        // A second write under the same key has to replace the first value, as the next read
        // shows.
        QCOMPARE(authtest::errorOf([&] { return store.write(QStringLiteral("api_key"), QStringLiteral("keyring-secret-value-2")); }), QString());
        QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("api_key"))), std::optional<QString>("keyring-secret-value-2"));
        QCOMPARE(authtest::errorOf([&] { return store.remove(QStringLiteral("api_key")); }), QString());
        QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("api_key"))), std::optional<QString>());
        // Deleting what is not there is not an error.
        QCOMPARE(authtest::errorOf([&] { return store.remove(QStringLiteral("api_key")); }), QString());
    }

    // Goes through AuthLocalDataSource to see what a sign-in leaves when its key cannot be stored:
    // the save throws, reading the key gives nothing, and the steam_id, though no secret, is not
    // written either.
    void refusedWithoutService() {
        if (mode() != QLatin1String("nobus")) QSKIP("runs in a child without a session bus only");
        authtest::freshStorage();
        auto store = std::make_shared<PlatformSecureCredentialStore>(QStringLiteral("VexarinTest"));
        AuthLocalDataSource local(store);
        const QString error = authtest::errorOf([&] {
            return local.saveCredentials(QStringLiteral("76561198000000001"), QStringLiteral("keyring-secret-value"), std::nullopt,
                                         std::nullopt);
        });
        QCOMPARE(error, QString("SecureStorageUnavailableException"));
        QCOMPARE(QCoro::waitFor(local.getApiKey()), std::optional<QString>());
        QVERIFY(!authtest::rawText(StorageService::kAuthBox, "steam_id"));
    }
};

VEXARIN_TEST(PlatformKeyringTest)
#include "tst_platform_keyring.moc"
