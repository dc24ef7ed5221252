#include "core/services/deep_link_channel.h"

#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kMaxLinkBytes = 8192;

// The user the other end of a connected local socket runs as; none when it cannot be told.
std::optional<uid_t> peerUser(qintptr descriptor) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
    return cred.uid;
}

bool peerIsThisUser(qintptr descriptor) { return peerUser(descriptor) == ::geteuid(); }

QString describePeer(qintptr descriptor) {
    const std::optional<uid_t> uid = peerUser(descriptor);
    return uid ? QStringLiteral("uid %1").arg(*uid) : QStringLiteral("unknown user");
}

// Connects to the copy listening for `path`: the socket file, or the abstract name that stands for a
// path too long for one. False when nothing answers there, or when what answers is another user's.
bool connectToRunningCopy(QLocalSocket& socket, const QString& path, int timeoutMs) {
    QString target = path;
    if (DeepLinks::needsAbstractName(path)) {
        target = DeepLinks::abstractNameFor(path);
        // No name written: no copy has listened for this folder.
        if (target.isEmpty()) return false;
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    }
    socket.connectToServer(target);
    if (!socket.waitForConnected(timeoutMs)) return false;
    if (peerIsThisUser(socket.socketDescriptor())) return true;
    // An abstract name can be taken by anyone on the machine: links carry the API token.
    consoleLog(QStringLiteral("[main] the single-instance socket for ") + path + QStringLiteral(" is held by another user (") +
               describePeer(socket.socketDescriptor()) + QStringLiteral("); nothing is sent to it"));
    socket.abort();
    return false;
}

// One line to the running copy and its one-line answer; none when no copy of this user answered.
std::optional<QByteArray> exchangeLine(const QString& path, const QByteArray& line, int timeoutMs) {
    QLocalSocket socket;
    if (!connectToRunningCopy(socket, path, timeoutMs)) return std::nullopt;
    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return std::nullopt;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return std::nullopt;
    }
    return socket.readLine().trimmed();
}

// An abstract name nobody can know in advance: 128 random bits.
QString randomAbstractName() {
    QByteArray bits(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bits.data()), bits.size() / int(sizeof(quint32)));
    return QStringLiteral("vexarin-") + QString::fromLatin1(bits.toHex());
}

bool isAbstractName(const QByteArray& text) {
    static const QRegularExpression shape(QStringLiteral("^vexarin-[0-9a-f]{32}$"));
    return shape.match(QString::fromLatin1(text)).hasMatch();
}

// The name in `file` when it is this user's own regular file holding one; empty otherwise.
QString readNameFile(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat st {};
    QByteArray text(64, Qt::Uninitialized);
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) got = ::read(fd, text.data(), size_t(text.size()));
    ::close(fd);
    if (got <= 0) return {};
    text.truncate(qsizetype(got));
    text = text.trimmed();
    return isAbstractName(text) ? QString::fromLatin1(text) : QString();
}

// Writes `name` to `file`, 0600, replacing it whole: a later start never reads half a name.
bool writeNameFile(const QString& file, const QString& name, QString* error) {
    const QByteArray target = QFile::encodeName(file);
    const QByteArray fresh = target + ".new";
    ::unlink(fresh.constData());
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(::strerror(errno));
        return false;
    }
    const QByteArray line = name.toLatin1() + '\n';
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == ssize_t(line.size());
    const int writeErrno = errno;
    ::close(fd);
    if (!written || ::rename(fresh.constData(), target.constData()) != 0) {
        *error = QString::fromLocal8Bit(::strerror(written ? errno : writeErrno));
        ::unlink(fresh.constData());
        return false;
    }
    return true;
}

// The raise request, alone or followed by the launcher's activation values.
std::optional<LaunchActivation> parseRaiseRequest(const QByteArray& line) {
    const QByteArray request(DeepLinks::kRaiseRequest);
    if (line == request) return LaunchActivation{};
    if (!line.startsWith(request + ' ')) return std::nullopt;
    return LaunchActivation::fromRequestWords(line.mid(request.size() + 1));
}
} // namespace

namespace DeepLinks {

QString socketPath() { return AppPaths::appSupportDir() + QStringLiteral("/deeplink.sock"); }

bool needsAbstractName(const QString& path) { return QFile::encodeName(path).size() > kMaxSocketPathBytes; }

QString nameFilePath(const QString& path) { return QFileInfo(path).absolutePath() + QStringLiteral("/deeplink.name"); }

QString abstractNameFor(const QString& path) {
    if (!needsAbstractName(path)) return {};
    return readNameFile(nameFilePath(path));
}

bool isAcceptableLink(const QString& url) {
    if (url.isEmpty() || url.toUtf8().size() > kMaxLinkBytes) return false;
    for (const QChar c : url) {
        // A newline would cut the link short on the line-based channel; U+FFFD stands for bytes
        // that were not UTF-8 before they reached us.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSpace() || c.isSurrogate() ||
            c == QChar::ReplacementCharacter)
            return false;
    }
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && u.scheme().compare(QLatin1String("vexarin"), Qt::CaseInsensitive) == 0;
}

bool isAcceptableLinkBytes(const QByteArray& line) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(line);
    return !decoder.hasError() && isAcceptableLink(text);
}

std::optional<QString> linkFromArguments(const QStringList& args) {
    for (int i = 1; i < args.size(); ++i)
        if (args.at(i).startsWith(QLatin1String("vexarin:"), Qt::CaseInsensitive)) return args.at(i);
    return std::nullopt;
}

QString describeForLog(const QString& url) {
    const QUrl u(url);
    QStringList names;
    for (const auto& item : QUrlQuery(u).queryItems()) names << item.first;
    return u.scheme() + QStringLiteral("://") + u.host() + u.path() + QStringLiteral(" params=[") +
           names.join(QLatin1Char(',')) + QLatin1Char(']');
}

HandOver handOverToRunningInstance(const QString& url, const QString& path, int timeoutMs) {
    if (!isAcceptableLink(url)) {
        // The running copy would refuse it anyway; it must not even see a link it would read otherwise.
        QLocalSocket socket;
        return connectToRunningCopy(socket, path, timeoutMs) ? HandOver::refused : HandOver::noRunningCopy;
    }
    const std::optional<QByteArray> answer = exchangeLine(path, url.toUtf8(), timeoutMs);
    if (!answer) return HandOver::noRunningCopy;
    return *answer == "ok" ? HandOver::delivered : HandOver::refused;
}

bool forwardToRunningInstance(const QString& url, const QString& path, int timeoutMs) {
    return handOverToRunningInstance(url, path, timeoutMs) == HandOver::delivered;
}

bool handOverAtStart(const QString& link, QStringList& pending, const QString& path) {
    const bool acceptable = isAcceptableLink(link);
    const QString described = acceptable ? describeForLog(link) : QStringLiteral("(not a well-formed vexarin link)");
    switch (handOverToRunningInstance(link, path)) {
    case HandOver::delivered:
        consoleLog(QStringLiteral("[main] deep link handed to the running copy: ") + described);
        return true;
    case HandOver::refused:
        // The answer proves a copy runs: starting a second one would only meet its lock.
        consoleLog(QStringLiteral("[main] deep link refused, the running copy keeps its window: ") + described);
        return true;
    case HandOver::noRunningCopy:
        break;
    }
    if (acceptable)
        pending << link;
    else
        consoleLog(QStringLiteral("[main] deep link refused: ") + described);
    return false;
}

bool askRunningCopyToRaise(const LaunchActivation& activation, const QString& path, int timeoutMs) {
    QByteArray line(kRaiseRequest);
    if (const QByteArray words = activation.toRequestWords(); !words.isEmpty()) line += ' ' + words;
    return exchangeLine(path, line, timeoutMs) == QByteArray("ok");
}

} // namespace DeepLinks

DeepLinkServer::DeepLinkServer(QObject* parent) : QObject(parent), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Only this user's own starts may hand links in or ask for the window.
            if (!peerIsThisUser(socket->socketDescriptor())) {
                consoleLog(QStringLiteral("[DeepLink] refusing a peer of another user (") + describePeer(socket->socketDescriptor()) + QLatin1Char(')'));
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // A sender writes its one line at once; a peer that has not within the bound is dropped,
            // so peers that connect and wait cannot pile up descriptors.
            ClockTimer* idle = Clock::instance().createTimer(socket).release();
            idle->setSingleShot(true);
            connect(idle, &ClockTimer::timeout, socket, [socket] {
                consoleLog(QStringLiteral("[DeepLink] closing a peer that sent no link in time"));
                socket->abort();
                socket->deleteLater();
            });
            idle->start(idlePeerMs);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
                if (socket->bytesAvailable() > kMaxLinkBytes + 2 && !socket->canReadLine()) {
                    idle->stop();
                    socket->abort();
                    socket->deleteLater();
                    return;
                }
                if (!socket->canReadLine()) return;
                idle->stop();
                QByteArray line = socket->readLine(kMaxLinkBytes + 2);
                if (line.endsWith('\n')) line.chop(1);
                // A sender writes exactly one line: more after it is a link with a newline inside,
                // which the sender's own check refuses too.
                if (const std::optional<LaunchActivation> raise = parseRaiseRequest(line); raise && socket->bytesAvailable() == 0) {
                    socket->write("ok\n");
                    socket->flush();
                    socket->disconnectFromServer();
                    consoleLog(QStringLiteral("[DeepLink] another start asked for this window"));
                    Q_EMIT raiseRequested(*raise);
                    return;
                }
                const bool ok = socket->bytesAvailable() == 0 && DeepLinks::isAcceptableLinkBytes(line);
                const QString url = ok ? QString::fromUtf8(line) : QString();
                socket->write(ok ? "ok\n" : "rejected\n");
                socket->flush();
                socket->disconnectFromServer();
                if (ok) {
                    consoleLog(QStringLiteral("[DeepLink] received ") + DeepLinks::describeForLog(url));
                    Q_EMIT linkReceived(url);
                }
            });
        }
    });
}

DeepLinkServer::~DeepLinkServer() {
    // A later start then finds no name rather than one that no longer answers.
    if (!m_nameFile.isEmpty() && readNameFile(m_nameFile) == m_abstractName) ::unlink(QFile::encodeName(m_nameFile).constData());
}

bool DeepLinkServer::listen(const QString& path) {
    m_error.clear();
    if (!DeepLinks::needsAbstractName(path)) {
        QLocalServer::removeServer(path);
        if (m_server->listen(path)) return true;
        m_error = path + QStringLiteral(": ") + m_server->errorString();
        return false;
    }
    // A socket file there could never be made; the abstract name needs no file. A fresh name each
    // run: one taken meanwhile by another process only costs another draw.
    const QString nameFile = DeepLinks::nameFilePath(path);
    m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    QString name;
    for (int attempt = 0; attempt < 3 && name.isEmpty(); ++attempt) {
        const QString drawn = randomAbstractName();
        if (m_server->listen(drawn)) name = drawn;
    }
    if (name.isEmpty()) {
        m_error = QStringLiteral("no abstract socket could be listened on for ") + path + QStringLiteral(": ") + m_server->errorString();
        return false;
    }
    QString writeError;
    if (!writeNameFile(nameFile, name, &writeError)) {
        m_server->close();
        m_error = QStringLiteral("the socket's name could not be written to ") + nameFile + QStringLiteral(" (") + writeError +
                  QStringLiteral("), so later starts could not find this copy");
        return false;
    }
    m_abstractName = name;
    m_nameFile = nameFile;
    consoleLog(QStringLiteral("[main] the data folder's path is too long for a socket file (") + QString::number(QFile::encodeName(path).size()) +
               QStringLiteral(" bytes); later starts reach this copy through an abstract socket named in ") + nameFile);
    return true;
}

QString DeepLinkServer::errorString() const { return m_error.isEmpty() ? m_server->errorString() : m_error; }
