/*
 * Checks the helpers around the coach process one at a time, against real sockets, files and child
 * processes: who listens on a port, bounded output and log files, launch tokens, the runtime
 * folder and the state files in it. A slot that writes to disk makes its own QTemporaryDir and
 * reads the result back through the helper under test or straight from disk. Slots paired with a
 * _data slot run once per row. What outlives a slot is process-wide state, namely environment
 * variables and the CoachLocalAuth singleton, so the slots that change it restore or clear it at
 * their end.
 */
#include "test_ports.h"
#include "test_files.h"
#include "test_registry.h"
#include "core/json/json_read.h"

#include "core/services/coach/coach_launch_auth.h"
#include "core/services/coach/coach_listener_check.h"
#include "core/services/coach/coach_local_auth.h"
#include "core/services/coach/coach_output.h"
#include "core/services/coach/coach_persisted_state.h"
#include "core/services/coach/coach_ports.h"
#include "core/services/coach/coach_process_sweep.h"
#include "core/services/coach/coach_runtime_dir.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {
}  // namespace

class CoachPartsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The listener of a port is the same asked of the kernel as read from /proc: of our uid, held by
    // this process, on each loopback address and on "any"; a port closed again has none.
    void theListenerOfAPortIsFoundAsInProc_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("127.0.0.1") << "127.0.0.1";
        QTest::newRow("any IPv4") << "0.0.0.0";
        QTest::newRow("::1") << "::1";
    }
    void theListenerOfAPortIsFoundAsInProc() {
        QFETCH(QString, address);
        QTcpServer server;
        // Port 0 lets the kernel pick a free port. A machine without IPv6 cannot bind ::1, so that
        // row is skipped instead of failed.
        if (!server.listen(QHostAddress(address), 0)) QSKIP("this machine has no such address");
        const int port = server.serverPort();
        const auto asked = CoachListenerCheck::findListener(port);
        const auto read = CoachListenerCheck::findListenerInProcTables(port);
        // QVERIFY returns from the slot on failure, so neither optional is dereferenced below
        // while empty.
        QVERIFY(asked && read);
        QCOMPARE(asked->inode, read->inode);
        QCOMPARE(asked->uid, read->uid);
        QCOMPARE(asked->uid, uint(::getuid()));
        QVERIFY(CoachListenerCheck::isListenerOwnedBy(port, QCoreApplication::applicationPid()));
        // Both lookups must see the closed port at once; a result remembered from the calls above
        // would fail here.
        server.close();
        QVERIFY(!CoachListenerCheck::findListener(port));
        QVERIFY(!CoachListenerCheck::findListenerInProcTables(port));
    }

    // expectedSize counts the whole text, notice included; -1 leaves the size unchecked for that
    // row.
    void outputBufferKeepsTheTail_data() {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QString>("expectedStart");
        QTest::addColumn<int>("expectedSize");
        // Chunks are not lines: "ab" and "c\nd" join to "abc\nd", 3 + 1 + 1 = 5 characters.
        QTest::newRow("partial line joins") << QStringList{QStringLiteral("ab"), QStringLiteral("c\nd")} << QStringLiteral("abc\nd") << 5;
        QStringList many;
        // Lines line0 to line500 are 501 lines, one over the cap, so line0 alone is dropped and
        // the text goes on with line1 after the notice.
        for (int i = 0; i < 501; ++i) many << QStringLiteral("line%1\n").arg(i);
        QTest::newRow("501 lines") << many << QStringLiteral("(truncated to last 500 lines)\nline1\n") << -1;
        // A single line is cut too. The notice with its newline takes 30 characters and 4096 are
        // left for content, so the text is 4126 long and the 904 leading a's are gone.
        QTest::newRow("long line") << QStringList{QString(904, QLatin1Char('a')) + QString(4096, QLatin1Char('b')) + QStringLiteral("\n")}
                                   << QStringLiteral("(truncated to last 500 lines)\nbbbb") << 30 + 4096;
        QTest::newRow("carriage returns kept") << QStringList{QStringLiteral("x\r\ny")} << QStringLiteral("x\r\ny") << 4;
    }
    void outputBufferKeepsTheTail() {
        QFETCH(QStringList, chunks);
        QFETCH(QString, expectedStart);
        QFETCH(int, expectedSize);
        BoundedOutputBuffer buf;
        for (const QString& c : chunks) buf.add(c);
        QVERIFY(buf.isNotEmpty());
        QVERIFY2(buf.text().startsWith(expectedStart), qPrintable(buf.text().left(80)));
        if (expectedSize >= 0) QCOMPARE(buf.text().size(), expectedSize);
    }

    void backendLogRotatesCapsAndRedacts() {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("vexarin_backend.log"));
        BackendLog log;
        // Redaction happens on the way to the file: the raw token is passed to log() below, and
        // the file read back must hold the replacement.
        log.setRedactor([](const QString& l) { return QString(l).replace(QStringLiteral("s3cret"), QStringLiteral("<redacted>")); });
        log.open(path, 400);
        log.log(QStringLiteral("crash of the first coach, token s3cret"));
        // Base for the size bound further down: whatever the first spawn left, the second may add
        // its limit of 400 bytes plus 200 of slack.
        const qint64 firstSpawn = QFileInfo(path).size();
        log.open(path, 400);  // the respawn
        // The texts alone are 150 characters (ten of 7, ten of 8), so the limit of 400 is reached
        // only through what the log writes around them.
        for (int i = 0; i < 20; ++i) log.log(QStringLiteral("flood %1").arg(i));
        log.close();
        QFile cur(path);
        QVERIFY(cur.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(cur.readAll());
        // The respawn keeps the crash's lines; a flooding spawn stops at its own limit.
        QVERIFY(text.contains(QStringLiteral("crash of the first coach, token <redacted>")));
        // Without the multiline option ^ matches at the start of the text only, so this checks
        // that the file opens with a timestamped header. The count of 2 then shows that the second
        // open appended its own header to the same file.
        QVERIFY(QRegularExpression(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] === Vexarin Backend Log started at ")).match(text).hasMatch());
        QCOMPARE(text.count(QStringLiteral("=== Vexarin Backend Log started at ")), 2);
        QVERIFY(QFileInfo(path).size() <= firstSpawn + 400 + 200);
        QVERIFY(text.contains(QStringLiteral("size limit")));
        // Masks out the owner's read and write bits, which Qt also reports as the current user's.
        // Anything left would be an execute bit or access for group or others.
        QCOMPARE(QFileInfo(path).permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::Permissions());
        log.log(QStringLiteral("after close"));  // dropped, no crash
    }

    // Every file of the log on disk, oldest first, as one text.
    static QString wholeBackendLog(const QString& path, int kept, qint64* largest = nullptr) {
        QString all;
        // Goes one number past the kept files, so that a file which should have been dropped still
        // shows up in the text and in the largest size.
        for (int n = 0; n <= kept + 1; ++n) {
            QFile file(n == 0 ? path : path + QStringLiteral(".%1").arg(n));
            // A gap in the numbering is normal, since a short log has not rotated into all of its
            // files yet.
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = file.readAll();
            // Only ever raised, so the caller has to start it at 0.
            if (largest) *largest = std::max(*largest, qint64(bytes.size()));
            // The unnumbered file is the newest and a higher number is older; putting each one in
            // front gives oldest first.
            all.prepend(QString::fromUtf8(bytes));
        }
        return all;
    }

    // A crash series of six respawns: the back-off line of every respawn is still in the log.
    void backendLogKeepsAWholeCrashSeries() {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("vexarin_backend.log"));
        BackendLog log;
        for (int spawn = 1; spawn <= 6; ++spawn) {
            // Opened with the default limits on purpose: they are what must hold a series of this
            // length.
            log.open(path);
            // The wait doubles with each spawn: 2 s for the first, 64 s for the sixth.
            log.log(QStringLiteral("Coach crashed — respawn %1 in %2 s (back-off)").arg(spawn).arg(1 << spawn));
            log.log(QStringLiteral("Backend process exited with code: 1"));
        }
        log.close();
        const QString all = wholeBackendLog(path, 8);
        for (int spawn = 1; spawn <= 6; ++spawn)
            QVERIFY2(all.contains(QStringLiteral("respawn %1 in").arg(spawn)), qPrintable(QString::number(spawn)));
        // Order matters as well as presence: a rotation that mixed up its file numbers would put
        // respawn 6 ahead of respawn 1.
        QVERIFY(all.indexOf(QStringLiteral("respawn 1 in")) < all.indexOf(QStringLiteral("respawn 6 in")));
    }

    // The series is kept within a size cap: rotated by size into a few files, the oldest dropped.
    void backendLogRotatesBySize() {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("vexarin_backend.log"));
        constexpr qint64 rotateAt = 1500;
        constexpr int kept = 3;
        BackendLog log;
        for (int spawn = 1; spawn <= 12; ++spawn) {
            log.open(path, 1000, rotateAt, kept);
            log.log(QStringLiteral("Coach crashed — respawn %1 in %2 s (back-off)").arg(spawn).arg(2 * spawn));
            // Each line is at least 62 characters, so twelve spawns write 12 * 6 * 62 = 4464 or
            // more, before the back-off lines and whatever the log adds. That pushes the early
            // spawns out of the live file and its three older copies.
            for (int i = 0; i < 6; ++i) log.log(QStringLiteral("spawn %1 output line %2 ").arg(spawn).arg(i) + QString(40, QLatin1Char('.')));
        }
        log.close();
        qint64 largest = 0;
        const QString all = wholeBackendLog(path, kept, &largest);
        // The rotation size is a ceiling for every file found, not a mark that a file may run past
        // before it is moved on.
        QVERIFY(largest <= rotateAt);
        // kept counts the numbered files: with 3, path.1 to path.3 stay beside the live file and
        // path.4 must not appear.
        QVERIFY(QFileInfo::exists(path + QStringLiteral(".%1").arg(kept)));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".%1").arg(kept + 1)));
        // The latest respawns are all there, the earliest went with the oldest file.
        for (int spawn = 8; spawn <= 12; ++spawn)
            QVERIFY2(all.contains(QStringLiteral("respawn %1 in").arg(spawn)), qPrintable(QString::number(spawn)));
        // The trailing " in" is needed: "respawn 1" alone would also match respawns 10, 11 and 12,
        // which are still there.
        QVERIFY(!all.contains(QStringLiteral("respawn 1 in")));
    }

    void freePortSkipsHeldPorts() {
        // In this process's own block, below the kernel's ephemeral range, so neither a parallel
        // test nor an outgoing connection can take base + 2 between the two lookups.
        const int base = vexarin::test::freeSparePorts(3);
        QVERIFY(base > 0);
        QTcpServer a, b;
        QVERIFY(a.listen(QHostAddress::LocalHost, base));
        QVERIFY(b.listen(QHostAddress::LocalHost, base + 1));
        // The search starts at the given port and goes upwards: base and base + 1 are held by the
        // two servers, so the third port of the block is the answer.
        QCOMPARE(findFreeLoopbackPort(base), base + 2);
        QVERIFY(isLoopbackPortBusy(base));
        // Close to the end of the range just 65530 to 65535 are left. A result below the start
        // would mean that the search wrapped round or gave up.
        QVERIFY(findFreeLoopbackPort(65530) >= 65530);
    }

    void spawnPlan() {
        // With protection the coach runs under setpriv, which has the kernel send it TERM when its
        // parent dies. The "--" ends setpriv's own options, and the path stays one argument in
        // spite of its space.
        const auto p = CoachSpawnPlan::forExecutable(QStringLiteral("/c/Vexarin Coach"), true);
        QCOMPARE(p.executable, QStringLiteral("/usr/bin/setpriv"));
        QCOMPARE(p.arguments, (QStringList{QStringLiteral("--pdeathsig"), QStringLiteral("TERM"), QStringLiteral("--"), QStringLiteral("/c/Vexarin Coach")}));
        // Without protection the executable is started directly and has no arguments.
        const auto u = CoachSpawnPlan::forExecutable(QStringLiteral("/c/x"), false);
        QCOMPARE(u.toString(), QStringLiteral("CoachSpawnPlan(executable: /c/x, arguments: [], parentDeathProtected: false)"));
    }

    void launchTokensAndEnvironment() {
        QSet<QString> seen;
        static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
        for (int i = 0; i < 50; ++i) {
            const QString t = CoachLaunchAuth::generateLaunchToken();
            QVERIFY(alphabet.match(t).hasMatch());
            // Fifty tokens without a repeat would catch a generator that is constant or reseeded
            // on each call.
            QVERIFY(!seen.contains(t));
            seen.insert(t);
        }
        QProcessEnvironment env;
        // Stands for a value the app itself was started with. With no GSI token to hand on it must
        // be removed, or the coach would inherit it; with one it must be overwritten.
        env.insert(QStringLiteral("VEXARIN_GSI_AUTH_TOKEN"), QStringLiteral("inherited"));
        const auto none = CoachLaunchAuth::generate(QString());
        QVERIFY(!none.applyToEnvironment(env).contains(QStringLiteral("VEXARIN_GSI_AUTH_TOKEN")));
        // The text form masks the tokens and still tells whether a GSI token is set.
        QCOMPARE(none.toString(), QStringLiteral("CoachLaunchAuth(control: <redacted>, webhook: <redacted>, gsi: none)"));
        const auto with = CoachLaunchAuth::generate(QStringLiteral("gsi-token"));
        QCOMPARE(with.applyToEnvironment(env).value(QStringLiteral("VEXARIN_GSI_AUTH_TOKEN")), QStringLiteral("gsi-token"));
        QVERIFY(constantTimeEquals("abc", "abc"));
        QVERIFY(!constantTimeEquals("abc", "abd"));
        // Inputs of different length are unequal even where one is a prefix of the other.
        QVERIFY(!constantTimeEquals("abc", "ab"));
    }

    void loopbackHosts_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("LOCALHOST") << QStringLiteral("LOCALHOST") << true;
        QTest::newRow("v4") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("v6") << QStringLiteral("::1") << true;
        QTest::newRow("v6 bracket") << QStringLiteral("[::1]") << true;
        QTest::newRow("other 127") << QStringLiteral("127.0.0.2") << false;
        QTest::newRow("name") << QStringLiteral("localhost.evil.com") << false;
    }
    void loopbackHosts() {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(isLoopbackHost(host), loopback);
    }

    // An empty expected token means that the file is refused.
    void controlFileChecks_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("token");
        QTest::newRow("port matches") << QByteArray(R"({"token":"tok","port":39144})") << QStringLiteral("tok");
        QTest::newRow("port missing") << QByteArray(R"({"token":"tok"})") << QStringLiteral("tok");
        // A port that is not a number counts as absent, so it does not refuse the file; a numeric
        // port other than the one asked for does.
        QTest::newRow("port text") << QByteArray(R"({"token":"tok","port":"1"})") << QStringLiteral("tok");
        QTest::newRow("other port") << QByteArray(R"({"token":"tok","port":39145})") << QString();
        QTest::newRow("empty token") << QByteArray(R"({"token":"","port":39144})") << QString();
        QTest::newRow("not an object") << QByteArray(R"(["tok"])") << QString();
        // The cap is inclusive. The head is 22 characters and the closing quote and brace take 2,
        // so 4072 pad characters make exactly 4096, and one more is refused.
        QByteArray big = "{\"token\":\"tok\",\"pad\":\"";
        QByteArray exact = big + QByteArray(4096 - big.size() - 2, 'x') + "\"}";
        QTest::newRow("4096 chars") << exact << QStringLiteral("tok");
        QTest::newRow("4097 chars") << (big + QByteArray(4097 - big.size() - 2, 'x') + "\"}") << QString();
    }
    void controlFileChecks() {
        QFETCH(QByteArray, content);
        QFETCH(QString, token);
        QTemporaryDir tmp;
        // readControlFile() takes a port and no path; it finds the file through this variable,
        // which therefore has to be set before the call.
        qputenv("VEXARIN_RUNTIME_DIR", tmp.path().toUtf8());
        writeTestFile(tmp.filePath(QStringLiteral("coach_control.json")), content);
        QCOMPARE(CoachLocalAuth::readControlFile(39144).value_or(QString()), token);
        qunsetenv("VEXARIN_RUNTIME_DIR");
    }

    void capabilitiesRaiseTheWebhookTokenRequirement() {
        auto& a = CoachLocalAuth::instance();
        a.resetForTest();
        QVERIFY(a.requiresWebhookToken());  // no launch auth: every post refused without a token
        // The compat policy waives the webhook token until the coach announces that it can send
        // one.
        a.resetForSpawn(CoachLaunchAuth::generate(std::nullopt), WebhookTokenPolicy::compatOlderCoach);
        QVERIFY(!a.requiresWebhookToken());
        a.recordCapabilities(R"({"ready":true,"capabilities":["webhook_token"]})");
        QVERIFY(a.requiresWebhookToken());
        // The requirement follows the latest record: an answer without the capability takes it
        // back.
        a.recordCapabilities(R"({"ready":true})");
        QVERIFY(!a.requiresWebhookToken());
        // Validity is judged apart from the requirement, so a wrong token still fails while none
        // is demanded.
        QVERIFY(a.isValidWebhookToken(a.launchAuth()->webhookToken().toUtf8()));
        QVERIFY(!a.isValidWebhookToken("nope"));
        a.resetForTest();
    }

    void runtimeDirChoice_data() {
        QTest::addColumn<QString>("explicitDir");
        QTest::addColumn<QString>("xdgRuntime");
        QTest::addColumn<QString>("xdgCache");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("expected");
        // A set folder is taken exactly as given, spaces included, while one of blanks alone
        // counts as unset and falls through to the cache folder.
        QTest::newRow("explicit kept untrimmed") << " /tmp/rt " << "/run/u" << "/c" << "/h" << " /tmp/rt ";
        QTest::newRow("blank explicit") << "   " << "" << "/c" << "/h" << "/c/vexarin/runtime";
        // The session's runtime folder is emptied at logout: the next start could not read the last one's files.
        QTest::newRow("cache, not the session's runtime folder") << "" << "/run/u" << "/c" << "/h" << "/c/vexarin/runtime";
        QTest::newRow("home") << "" << "/run/u" << "" << "/h" << "/h/.cache/vexarin/runtime";
        // Absolute, so the coach (started in its own folder) is handed the same one.
        QTest::newRow("nothing: the working folder's") << "" << "/run/u" << "" << "" << QDir::current().absoluteFilePath(QStringLiteral("vexarin_runtime"));
    }
    void runtimeDirChoice() {
        QFETCH(QString, explicitDir);
        QFETCH(QString, xdgRuntime);
        QFETCH(QString, xdgCache);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        const QByteArray saved[] = {qgetenv("VEXARIN_RUNTIME_DIR"), qgetenv("XDG_RUNTIME_DIR"), qgetenv("XDG_CACHE_HOME"), qgetenv("HOME")};
        // An empty value removes the variable, so the rows cannot tell an empty variable from an
        // absent one, and a variable that was empty before comes back unset.
        auto set = [](const char* n, const QString& v) { if (v.isEmpty()) qunsetenv(n); else qputenv(n, v.toUtf8()); };
        set("VEXARIN_RUNTIME_DIR", explicitDir);
        set("XDG_RUNTIME_DIR", xdgRuntime);
        set("XDG_CACHE_HOME", xdgCache);
        set("HOME", home);
        // The result is held back until the environment is restored. A failing QCOMPARE returns at
        // once and would leave the later slots with a changed HOME.
        const QString got = CoachRuntimeDir::choosePath();
        set("VEXARIN_RUNTIME_DIR", QString::fromUtf8(saved[0]));
        set("XDG_RUNTIME_DIR", QString::fromUtf8(saved[1]));
        set("XDG_CACHE_HOME", QString::fromUtf8(saved[2]));
        set("HOME", QString::fromUtf8(saved[3]));
        QCOMPARE(got, expected);
    }

    void runtimeDirIsPrivate() {
        QTemporaryDir tmp;
        const QString fresh = tmp.filePath(QStringLiteral("a/b/runtime"));
        // An empty string is success, any other text the reason for refusal. The two parent
        // folders do not exist yet and are created along the way.
        QCOMPARE(securePrivateDir(fresh), QString());
        QCOMPARE(QFileInfo(fresh).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), QFile::Permissions());
        // A folder that already exists is tightened, not refused: 0755 before the call, 0700 after
        // it.
        QDir().mkpath(tmp.filePath(QStringLiteral("open")));
        ::chmod(QFile::encodeName(tmp.filePath(QStringLiteral("open"))).constData(), 0755);
        QCOMPARE(securePrivateDir(tmp.filePath(QStringLiteral("open"))), QString());
        struct stat st {};
        ::stat(QFile::encodeName(tmp.filePath(QStringLiteral("open"))).constData(), &st);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        // The link points to a folder that passed above, so it is refused for being a link and not
        // for its target's permissions.
        QFile::link(fresh, tmp.filePath(QStringLiteral("link")));
        QCOMPARE(securePrivateDir(tmp.filePath(QStringLiteral("link"))), QStringLiteral("is a symbolic link"));
    }

    void persistedStateReads() {
        QTemporaryDir tmp;
        const CoachRuntimeDir dir(tmp.path());
        const CoachPersistedState state(dir);
        QVERIFY(!state.readHeartbeat());
        // Values of the wrong type do not sink the heartbeat. The time given as text becomes 0.0,
        // pid 12.9 is cut to 12, and the worker with "yes" keeps its entry without a value,
        // written back as null.
        writeTestFile(dir.heartbeat(), R"({"ts": "1700000000", "pid": 12.9, "workers": {"tts": true, "gsi": "yes"}})");
        const auto hb = state.readHeartbeat();
        QVERIFY(hb);
        QCOMPARE(hb->ts, 0.0);
        QCOMPARE(*hb->pid, 12);
        QCOMPARE(hb->workers->value(QStringLiteral("tts")), std::optional<bool>(true));
        QCOMPARE(hb->workers->value(QStringLiteral("gsi")), std::optional<bool>());
        QCOMPARE(QString::fromUtf8(jr::toJsonText(hb->toJson())), QStringLiteral(R"({"ts":0.0,"pid":12,"workers":{"gsi":null,"tts":true}})"));
        // An empty workers object reads as no workers at all, so callers need not tell the two
        // apart.
        writeTestFile(dir.heartbeat(), R"({"ts": 5, "workers": {}})");
        QVERIFY(!state.readHeartbeat()->workers);
        writeTestFile(dir.heartbeat(), R"({"ts": 5, )");  // partly written
        QVERIFY(!state.readHeartbeat());

        // An episode without episode_id is dropped whole. A numeric id is accepted and turned into
        // text, and the reported_by value "x" comes back empty.
        writeTestFile(dir.episode(), R"({"owner": "coach", "coach_pid": 3})");
        QVERIFY(!state.readEpisode());
        writeTestFile(dir.episode(), R"({"episode_id": 9, "reported_by": "x"})");
        QCOMPARE(state.readEpisode()->episodeId, QStringLiteral("9"));
        QVERIFY(state.readEpisode()->reportedBy.isEmpty());

        // The session id is taken from the incident_id key. The trailing slash of the folder is
        // ignored in the comparison, but the mismatch message quotes the path as the coach wrote
        // it.
        writeTestFile(dir.session(), R"({"incident_id": "s1", "runtime_dir": "/home/u/.cache/vexarin/runtime/", "runtime_dir_injected": true, "schema_version": 1})");
        const auto session = state.readSession();
        QCOMPARE(session->sessionId, QStringLiteral("s1"));
        QCOMPARE(state.sessionId(), std::optional<QString>(QStringLiteral("s1")));
        QVERIFY(session->contractProblems(QStringLiteral("/home/u/.cache/vexarin/runtime")).isEmpty());
        QCOMPARE(session->contractProblems(QStringLiteral("/other")),
                 QStringList{QStringLiteral("runtime dir mismatch: coach=\"/home/u/.cache/vexarin/runtime/\" app=\"/other\"")});
        // Problems are collected instead of stopping at the first, and a session without
        // incident_id is still read.
        writeTestFile(dir.session(), R"({"runtime_dir_injected": false, "schema_version": 2})");
        QCOMPARE(state.readSession()->contractProblems(QStringLiteral("/x")).size(), 3);

        QByteArray dump(40000, 'a');
        // The Z sits at offset 40000 - 16384 = 23616, the first byte of the tail. A tail one byte
        // too long or too short would begin with an a.
        dump.replace(40000 - 16384, 1, "Z");
        writeTestFile(dir.faulthandlerDump(), dump);
        QCOMPARE(state.readFaulthandlerTail()->size(), 16384);
        QVERIFY(state.readFaulthandlerTail()->startsWith(QLatin1Char('Z')));
        writeTestFile(dir.faulthandlerDump(), "  \n ");
        QVERIFY(!state.readFaulthandlerTail());

        // A time of 0 counts as no marker.
        writeTestFile(dir.shutdownExpectedMarker(), R"({"ts": 0})");
        QVERIFY(!state.shutdownExpectedTs());
        writeTestFile(dir.shutdownExpectedMarker(), R"({"ts": 17.5})");
        QCOMPARE(*state.shutdownExpectedTs(), 17.5);
        QVERIFY(!state.hasCleanExitMarker());
        // The clean-exit marker counts by its existence; the file may be empty.
        writeTestFile(dir.cleanExitMarker(), "");
        QVERIFY(state.hasCleanExitMarker());
    }

    void sweepFindsOnlyOurCoachesAndSparesOthersUnderTheHarness() {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("bundle/Vexarin Coach"));
        QDir().mkpath(folder);
        const QString exe = folder + QStringLiteral("/Vexarin Coach");
        // The sweep is given a bundle folder, so the helper is copied into one under the coach's
        // folder and file name.
        QVERIFY(QFile::copy(QStringLiteral(VEXARIN_BINARY_DIR "/tests/fake_coach"), exe));
        QProcess other;  // a coach this service did not spawn
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXARIN_RUNTIME_DIR"), tmp.filePath(QStringLiteral("rt")));
        env.insert(QStringLiteral("VEXARIN_COACH_HTTP_PORT"), QString::number(vexarin::test::freeSparePorts()));
        other.setProcessEnvironment(env);
        other.start(exe, {});
        QVERIFY(other.waitForStarted());
        // Waits for output, which shows that the program itself is running and can be looked up by
        // its pid.
        QVERIFY(other.waitForReadyRead(10000));
        const qint64 pid = other.processId();
        QVERIFY(CoachProcessSweep::matchingPids(tmp.filePath(QStringLiteral("bundle"))).contains(pid));
        QVERIFY(!CoachProcessSweep::matchingPids(tmp.filePath(QStringLiteral("elsewhere"))).contains(pid));
        QVERIFY(!ProcessKillGuard::allowsSweep());
        // The guard forbids sweeping under the test harness, yet the outcome still reads as
        // exited. The pid check after it is what proves that the process was spared.
        QCOMPARE(toString(QCoro::waitFor(CoachProcessSweep::sweep(tmp.filePath(QStringLiteral("bundle"))))), QStringLiteral("CoachSweepOutcome.exited"));
        QVERIFY(isPidAlive(pid));
        other.kill();
        // Collects the killed child; until then it would remain as a zombie that still holds its
        // pid.
        other.waitForFinished();
        QVERIFY(!isPidAlive(pid));
        QVERIFY(!isPidAlive(0));
    }

    void outboxDrainRemovesOnlyDelivered() {
        QTemporaryDir tmp;
        const CoachRuntimeDir dir(tmp.path());
        QDir().mkpath(dir.outbox());
        writeTestFile(dir.outbox() + QStringLiteral("/1.json"), R"({"endpoint":"a","payload":{}})");
        writeTestFile(dir.outbox() + QStringLiteral("/2.json"), R"({"endpoint":"b","payload":{}})");
        writeTestFile(dir.outbox() + QStringLiteral("/3.txt"), "ignored");
        QStringList order;
        // The callback is a coroutine that captures order by reference. waitFor() finishes it
        // within this statement, so the lambda and the temporary CoachPersistedState outlive every
        // use.
        const int delivered = QCoro::waitFor(CoachPersistedState(dir).drainOutbox([&](const Json& e) -> QCoro::Task<bool> {
            order << QString::fromStdString(e["endpoint"].get<std::string>());
            // The answer decides the file's fate: true deletes 1.json, false leaves 2.json for a
            // later drain. A refusal does not count as delivered, and 3.txt is not offered at all.
            co_return e["endpoint"] == "a";
        }));
        QCOMPARE(delivered, 1);
        QCOMPARE(order, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(QDir(dir.outbox()).entryList(QDir::Files), (QStringList{QStringLiteral("2.json"), QStringLiteral("3.txt")}));
    }
};

VEXARIN_TEST(CoachPartsTest)
#include "tst_coach_parts.moc"
