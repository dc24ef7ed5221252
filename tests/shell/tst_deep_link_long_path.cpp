// The single-instance socket of a data folder whose path is too long for a socket file: later starts
// still reach the running copy (links and the raise request with the launcher's activation values)
// through a name only the copy's own user can read, and since an abstract name has no file
// permissions, both ends talk only to this user's processes.
#include "test_registry.h"

#include "core/services/deep_link_channel.h"
#include "core/services/launch_activation.h"
#include "core/utils/console_log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kLongWaitMs = 10000;
// The unprivileged user the other user's process runs as, and the system's Python, which that user
// can run (a developer's own may live under a home that user cannot read).
constexpr uid_t kOtherUser = 65534;
const QString kSystemPython = QStringLiteral("/usr/bin/python3");

// A socket path `bytes` long in a folder that exists, as the data folder does (nested, since one
// name holds at most 255 bytes).
QString longSocketPath(const QTemporaryDir& dir, qsizetype bytes) {
    const QString name = QStringLiteral("/deeplink.sock");
    const qsizetype target = bytes - name.size();
    QString folder = dir.path();
    while (target - folder.size() > 201) folder += QLatin1Char('/') + QString(200, QLatin1Char('f'));
    if (target - folder.size() >= 2) folder += QLatin1Char('/') + QString(target - folder.size() - 1, QLatin1Char('f'));
    QDir().mkpath(folder);
    return folder + name;
}

// The name every start of this user with this folder would have met at before: the user and a hash
// of the path, which anyone on the machine can work out and take first.
QString predictableName(const QString& socketPath) {
    const QFileInfo info(socketPath);
    const QByteArray key = QFile::encodeName(info.dir().canonicalPath() + QLatin1Char('/') + info.fileName());
    return QStringLiteral("vexarin-%1-%2").arg(::geteuid()).arg(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32)));
}

// Runs `work` on a thread of its own: the sending side blocks, and the server answers on this one.
template <typename Work>
auto offThread(Work work) {
    using Result = decltype(work());
    Result result {};
    QThread* thread = QThread::create([&] { result = work(); });
    thread->start();
    QTest::qWaitFor([&] { return thread->isFinished(); }, kLongWaitMs);
    thread->wait();
    delete thread;
    return result;
}

// A Python script run as another user: "connect NAME LINE" sends one line to the abstract NAME and
// prints the answer; "hold NAME" listens there and prints whatever one peer sends.
constexpr char kOtherUserScript[] = R"(
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
if sys.argv[1] == 'connect':
    s.connect(b'\0' + sys.argv[2].encode())
    try:
        s.sendall(sys.argv[3].encode() + b'\n')
        print('answer:', s.recv(100), flush=True)
    except Exception as e:
        print('answer: none', e, flush=True)
else:
    s.bind(b'\0' + sys.argv[2].encode())
    s.listen(4)
    print('holding', flush=True)
    c, _ = s.accept()
    c.settimeout(10)
    try:
        print('received:', c.recv(10000), flush=True)
    except Exception as e:
        print('received: none', e, flush=True)
)";

void startAsOtherUser(QProcess& p, const QStringList& args) {
    p.setWorkingDirectory(QStringLiteral("/"));
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(97);
    });
    p.start(kSystemPython, QStringList{QStringLiteral("-c"), QString::fromLatin1(kOtherUserScript)} + args);
}
}  // namespace

class DeepLinkLongPathTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    // Paths that a socket file can hold keep their file; longer ones reach the same copy through
    // the abstract name, a link and a raise request alike.
    void laterStartsReachTheCopyWhateverThePathLength_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("socketFile");
        QTest::newRow("106 bytes: a socket file") << 106 << true;
        QTest::newRow("107 bytes") << 107 << false;
        QTest::newRow("215 bytes") << 215 << false;
        QTest::newRow("4000 bytes") << 4000 << false;
    }
    void laterStartsReachTheCopyWhateverThePathLength() {
        QFETCH(int, bytes);
        QFETCH(bool, socketFile);
        QTemporaryDir dir;
        const QString path = longSocketPath(dir, bytes);
        QCOMPARE(QFile::encodeName(path).size(), qsizetype(bytes));
        QCOMPARE(DeepLinks::needsAbstractName(path), !socketFile);
        QVERIFY(DeepLinks::abstractNameFor(path).isEmpty());

        DeepLinkServer server;
        QVERIFY2(server.listen(path), qPrintable(server.errorString()));
        QCOMPARE(QFileInfo::exists(path), socketFile);
        QCOMPARE(server.abstractName().isEmpty(), socketFile);
        QCOMPARE(DeepLinks::abstractNameFor(path), server.abstractName());
        QCOMPARE(QFileInfo::exists(DeepLinks::nameFilePath(path)), !socketFile);
        QSignalSpy links(&server, &DeepLinkServer::linkReceived);
        QSignalSpy raises(&server, &DeepLinkServer::raiseRequested);

        const QString link = QStringLiteral("vexarin://auth/callback?state=n&steam_id=76561198000000000&token=t");
        QCOMPARE(offThread([&] { return DeepLinks::handOverToRunningInstance(link, path); }), DeepLinks::HandOver::delivered);
        QTRY_COMPARE(links.count(), 1);
        QCOMPARE(links.at(0).at(0).toString(), link);

        const LaunchActivation launch{"launcher-4242-host_TIME918273", "wl-token-1"};
        QVERIFY(offThread([&] { return DeepLinks::askRunningCopyToRaise(launch, path); }));
        QTRY_COMPARE(raises.count(), 1);
        QCOMPARE(raises.at(0).at(0).value<LaunchActivation>(), launch);
    }

    // The same folder spelled another way (through a link to it) meets the same copy; another
    // folder's copy has a name of its own.
    void anotherSpellingOfTheFolderMeetsTheSameCopy() {
        QTemporaryDir dir;
        const QString path = longSocketPath(dir, 180);
        const QString alias = dir.path() + QLatin1Char('/') + QString(150, QLatin1Char('a'));
        QVERIFY(QFile::link(QFileInfo(path).absolutePath(), alias));
        DeepLinkServer server;
        QVERIFY2(server.listen(path), qPrintable(server.errorString()));
        QCOMPARE(DeepLinks::abstractNameFor(alias + QStringLiteral("/deeplink.sock")), server.abstractName());
        DeepLinkServer other;
        QVERIFY(other.listen(longSocketPath(dir, 181)));
        QVERIFY(!other.abstractName().isEmpty() && other.abstractName() != server.abstractName());
    }

    // The name can't be worked out from anything public: it is drawn afresh for every run, kept
    // only in the copy's private folder, 0600, and gone with the copy.
    void theNameIsDrawnAfreshAndKeptPrivate() {
        QTemporaryDir dir;
        const QString path = longSocketPath(dir, 190);
        QStringList names;
        for (int run = 0; run < 2; ++run) {
            DeepLinkServer server;
            QVERIFY2(server.listen(path), qPrintable(server.errorString()));
            names << server.abstractName();
            QVERIFY2(QRegularExpression(QStringLiteral("^vexarin-[0-9a-f]{32}$")).match(names.last()).hasMatch(), qPrintable(names.last()));
            QVERIFY(names.last() != predictableName(path));
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(DeepLinks::nameFilePath(path)).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0600));
            QCOMPARE(st.st_uid, ::geteuid());
        }
        QVERIFY(names[0] != names[1]);
        QVERIFY(!QFileInfo::exists(DeepLinks::nameFilePath(path)));
        QVERIFY(DeepLinks::abstractNameFor(path).isEmpty());
    }

    // What a later start reads must be a name this user wrote: anything else in the file, or a
    // file that is a link, leads nowhere.
    void aNameFileThatIsNotAnOwnNameLeadsNowhere_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("symlink");
        QTest::newRow("a socket path") << QByteArray("/tmp/elsewhere.sock\n") << false;
        QTest::newRow("a short name") << QByteArray("vexarin-1234\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("a link to a file with a name") << QByteArray("vexarin-0123456789abcdef0123456789abcdef\n") << true;
    }
    void aNameFileThatIsNotAnOwnNameLeadsNowhere() {
        QFETCH(QByteArray, content);
        QFETCH(bool, symlink);
        QTemporaryDir dir;
        const QString path = longSocketPath(dir, 170);
        const QString nameFile = DeepLinks::nameFilePath(path);
        QFile f(symlink ? dir.filePath(QStringLiteral("elsewhere")) : nameFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        if (symlink) QVERIFY(QFile::link(f.fileName(), nameFile));
        QVERIFY(DeepLinks::abstractNameFor(path).isEmpty());
        QCOMPARE(offThread([&] { return DeepLinks::handOverToRunningInstance(QStringLiteral("vexarin://auth/callback?state=n"), path, 500); }),
                 DeepLinks::HandOver::noRunningCopy);
    }

    // A name file that can't be written: the copy says so, and listens nowhere no one could find.
    void aNameThatCantBeWrittenIsSaid() {
        QTemporaryDir dir;
        const QString path = longSocketPath(dir, 175);
        QVERIFY(QDir().mkpath(DeepLinks::nameFilePath(path) + QStringLiteral("/in-the-way")));
        DeepLinkServer server;
        QVERIFY(!server.listen(path));
        QVERIFY2(server.errorString().startsWith(QStringLiteral("the socket's name could not be written to ") + DeepLinks::nameFilePath(path)),
                 qPrintable(server.errorString()));
        QVERIFY2(server.errorString().endsWith(QStringLiteral("so later starts could not find this copy")), qPrintable(server.errorString()));
    }

    // What a launcher hands a start crosses the channel only as printable words; anything else is
    // dropped whole, and the raise itself still happens.
    void launchValuesCrossTheChannelIntactOrNotAtAll_data() {
        QTest::addColumn<QByteArray>("startupId");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("startupIdSeen");
        QTest::addColumn<QByteArray>("tokenSeen");
        QTest::addColumn<qint64>("time");  // -1: none
        QTest::newRow("both") << QByteArray("gio-1-host_TIME77") << QByteArray("tok") << QByteArray("gio-1-host_TIME77") << QByteArray("tok") << qint64(77);
        QTest::newRow("no time in the id") << QByteArray("gio-1-host") << QByteArray() << QByteArray("gio-1-host") << QByteArray() << qint64(-1);
        QTest::newRow("time zero") << QByteArray("x_TIME0") << QByteArray() << QByteArray("x_TIME0") << QByteArray() << qint64(-1);
        QTest::newRow("a blank") << QByteArray("a b_TIME5") << QByteArray("tok") << QByteArray() << QByteArray("tok") << qint64(-1);
        QTest::newRow("a quote") << QByteArray("a\"b") << QByteArray("t\\") << QByteArray() << QByteArray() << qint64(-1);
        QTest::newRow("too long") << QByteArray(513, 'a') << QByteArray(512, 'b') << QByteArray() << QByteArray(512, 'b') << qint64(-1);
        QTest::newRow("none") << QByteArray() << QByteArray() << QByteArray() << QByteArray() << qint64(-1);
    }
    void launchValuesCrossTheChannelIntactOrNotAtAll() {
        QFETCH(QByteArray, startupId);
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, startupIdSeen);
        QFETCH(QByteArray, tokenSeen);
        QFETCH(qint64, time);
        const QString path = m_dir.filePath(QStringLiteral("values.sock"));
        DeepLinkServer server;
        QVERIFY(server.listen(path));
        QSignalSpy raises(&server, &DeepLinkServer::raiseRequested);
        QVERIFY(offThread([&] { return DeepLinks::askRunningCopyToRaise({startupId, token}, path); }));
        QTRY_COMPARE(raises.count(), 1);
        const auto seen = raises.at(0).at(0).value<LaunchActivation>();
        QCOMPARE(seen.startupId, startupIdSeen);
        QCOMPARE(seen.activationToken, tokenSeen);
        QCOMPARE(seen.startupTime() ? qint64(*seen.startupTime()) : -1, time);
    }

    // Another user's process that finds the abstract name gets no answer and hands nothing in.
    void anotherUsersPeerIsRefused() {
        if (::geteuid() != 0) QSKIP("needs root, to run a process as another user");
        if (!QFileInfo(kSystemPython).isExecutable()) QSKIP("python3 is not installed (scripts/install-deps installs it)");
        const QString path = longSocketPath(m_dir, 200);
        DeepLinkServer server;
        QVERIFY(server.listen(path));
        QSignalSpy links(&server, &DeepLinkServer::linkReceived);
        QSignalSpy raises(&server, &DeepLinkServer::raiseRequested);
        ConsoleCapture console;
        for (const QString& line : {QStringLiteral("vexarin://auth/callback?state=n&token=t"), QString::fromLatin1(DeepLinks::kRaiseRequest)}) {
            QProcess other;
            // Told the name, as if it had found it out.
            startAsOtherUser(other, {QStringLiteral("connect"), server.abstractName(), line});
            QTRY_VERIFY_WITH_TIMEOUT(other.state() == QProcess::NotRunning, kLongWaitMs);
            const QString out = QString::fromUtf8(other.readAll());
            QVERIFY2(out.startsWith(QLatin1String("answer: ")) && !out.contains(QLatin1String("ok")),
                     qPrintable(out + QStringLiteral(" (exit %1)").arg(other.exitCode()) + other.errorString()));
        }
        QVERIFY(console.contains(QStringLiteral("[DeepLink] refusing a peer of another user (uid 65534)")));
        QCOMPARE(links.count(), 0);
        QCOMPARE(raises.count(), 0);
    }

    // Another user's process that took the name a start could once have worked out first: the copy
    // listens all the same, and a later start hands it the link.
    void aNameTakenFirstByAnotherUserTakesNothingAway() {
        if (::geteuid() != 0) QSKIP("needs root, to run a process as another user");
        if (!QFileInfo(kSystemPython).isExecutable()) QSKIP("python3 is not installed (scripts/install-deps installs it)");
        const QString path = longSocketPath(m_dir, 201);
        QProcess other;
        startAsOtherUser(other, {QStringLiteral("hold"), predictableName(path)});
        QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine() || other.state() == QProcess::NotRunning, kLongWaitMs);
        QCOMPARE(other.readLine().trimmed(), QByteArray("holding"));

        DeepLinkServer server;
        QVERIFY2(server.listen(path), qPrintable(server.errorString()));
        QSignalSpy links(&server, &DeepLinkServer::linkReceived);
        const QString link = QStringLiteral("vexarin://auth/callback?state=n&token=secret-token");
        QCOMPARE(offThread([&] { return DeepLinks::handOverToRunningInstance(link, path); }), DeepLinks::HandOver::delivered);
        QTRY_COMPARE(links.count(), 1);
        other.kill();
        other.waitForFinished();
        QVERIFY2(!other.readAll().contains("received:"), "the other user's process was reached");
    }

    // A name in the file that another user's process holds (written by a copy that has gone, its
    // name since taken): a later start sends that process nothing (links carry the API token).
    void aNameHeldByAnotherUserIsNeverUsed() {
        if (::geteuid() != 0) QSKIP("needs root, to run a process as another user");
        if (!QFileInfo(kSystemPython).isExecutable()) QSKIP("python3 is not installed (scripts/install-deps installs it)");
        const QString path = longSocketPath(m_dir, 202);
        const QString held = QStringLiteral("vexarin-00112233445566778899aabbccddeeff");
        QFile nameFile(DeepLinks::nameFilePath(path));
        QVERIFY(nameFile.open(QIODevice::WriteOnly));
        nameFile.write(held.toLatin1() + '\n');
        nameFile.close();
        QProcess other;
        startAsOtherUser(other, {QStringLiteral("hold"), held});
        QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine() || other.state() == QProcess::NotRunning, kLongWaitMs);
        QCOMPARE(other.readLine().trimmed(), QByteArray("holding"));

        ConsoleCapture console;
        const QString link = QStringLiteral("vexarin://auth/callback?state=n&token=secret-token");
        QCOMPARE(offThread([&] { return DeepLinks::handOverToRunningInstance(link, path); }), DeepLinks::HandOver::noRunningCopy);
        QVERIFY2(console.contains(QStringLiteral("is held by another user (uid 65534); nothing is sent to it")), qPrintable(console.lines().join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(other.state() == QProcess::NotRunning, kLongWaitMs);
        const QString out = QString::fromUtf8(other.readAll());
        QVERIFY2(out.startsWith(QLatin1String("received: ")) && !out.contains(QLatin1String("secret-token")), qPrintable(out));
    }
};

VEXARIN_TEST(DeepLinkLongPathTest)
#include "tst_deep_link_long_path.moc"
