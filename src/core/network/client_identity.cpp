/*
 * Builds the headers that tell the maker's own hosts which application and platform is calling,
 * and withholds them from other hosts. detect() gathers the platform fields, init() adds version
 * and patch from its loaders, and toHeaders() turns the struct into cleaned values; headersFor()
 * and the interceptor both ask isOwnOrigin() first. The current identity and the own-host set are
 * built on first use under one mutex. It is not recursive, so code running under it must not call
 * current(), install() or isOwnOrigin().
 */
#include "core/network/client_identity.h"

#include "core/network/backend_config.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

namespace {
QMutex g_identityMutex;
std::optional<ClientIdentity> g_current;
// Built once from the endpoints then in force: endpoints installed later are not seen until
// resetForTest() clears it.
std::optional<QSet<QString>> g_ownHosts;

bool isLoopbackName(const QString& host) {
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1") ||
           host == QLatin1String("[::1]");
}

QSet<QString> buildOwnHosts() {
    const auto& e = BackendEndpoints::current();
    // The static, picture and public storage addresses are not in this list, so a host that
    // appears only there gets no identity headers.
    const QStringList addresses{e.productionApiHost, e.statsApiRoot,          e.cloudFunctionsRoot, e.metaService,
                                e.goalSettingService, e.benchmarkApi,         e.sessionSummaryService,
                                lessonsBaseUrl(),     e.primaryApiHost,       e.primaryApiHost,
                                e.diagnosticsUploadUrl};
    QSet<QString> hosts;
    for (const auto& address : addresses) {
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid()) continue;
        const QString host = url.host().toLower();
        if (host.isEmpty() || isLoopbackName(host)) continue;
        hosts.insert(host);
    }
    return hosts;
}

// The architecture as the platform's ABI names it ("linux_x64", "linux_arm64", ...).
QString abiName() {
    const QString cpu = QSysInfo::buildCpuArchitecture();
    QString arch = cpu;
    if (cpu == QLatin1String("x86_64")) arch = QStringLiteral("x64");
    else if (cpu == QLatin1String("i386")) arch = QStringLiteral("ia32");
    else if (cpu == QLatin1String("arm64")) arch = QStringLiteral("arm64");
    else if (cpu == QLatin1String("arm")) arch = QStringLiteral("arm");
    return QStringLiteral("linux_") + arch;
}
} // namespace

std::optional<QString> sanitizeHeaderValue(const std::optional<QString>& value) {
    if (!value) return std::nullopt;
    QString out;
    out.reserve(value->size());
    for (QChar c : *value) {
        const ushort u = c.unicode();
        // A line break inside a value would end the header early, so control characters turn into
        // spaces: "1.4", a tab and "beta" come out as "1.4 beta".
        if (u < 32 || u == 127) out.append(QLatin1Char(' '));
        else if (u <= 126) out.append(c);
    }
    out = out.simplified();
    // The cut can fall just after a space, hence the second trim.
    if (out.size() > 64) out = out.left(64).trimmed();
    if (out.isEmpty()) return std::nullopt;
    return out;
}

std::optional<QString> headerToken(const std::optional<QString>& value) {
    auto s = sanitizeHeaderValue(value);
    if (!s) return std::nullopt;
    // These characters separate the parts of a User-Agent, so "1.4 (beta)" becomes "1.4beta". A
    // value such as "()" passes sanitising yet ends up empty here, hence the second check.
    static const QRegularExpression strip(QStringLiteral("[()\\s;/]"));
    s->remove(strip);
    if (s->isEmpty()) return std::nullopt;
    return s;
}

bool isOwnOrigin(const QUrl& url) {
    const QString host = url.host().toLower();
    if (host.isEmpty() || isLoopbackName(host)) return false;
    QMutexLocker lock(&g_identityMutex);
    if (!g_ownHosts) g_ownHosts = buildOwnHosts();
    // Whole host names are compared, so a subdomain of an own host does not match; scheme, port
    // and path play no part.
    return g_ownHosts->contains(host);
}

ClientIdentity ClientIdentity::detect() {
    ClientIdentity id;
    id.os = sanitizeHeaderValue(QStringLiteral("linux")).value_or(QStringLiteral("unknown"));
    if (id.os != QLatin1String("unknown")) {
        // Takes the first two- or three-part number of the kernel's version: "6.8.0-45-generic"
        // gives "6.8.0". Without a match osVersion stays unset and its header is left out.
        static const QRegularExpression version(QStringLiteral("\\d+\\.\\d+(?:\\.\\d+)?"));
        const auto m = version.match(QSysInfo::kernelVersion());
        if (m.hasMatch()) id.osVersion = m.captured(0);
    }
    const QString abi = abiName();
    const QString tail = abi.mid(abi.lastIndexOf(QLatin1Char('_')) + 1);
    id.arch = sanitizeHeaderValue(tail).value_or(QStringLiteral("unknown"));
    return id;
}

ClientIdentity ClientIdentity::current() {
    QMutexLocker lock(&g_identityMutex);
    if (!g_current) g_current = detect();
    return *g_current;
}

void ClientIdentity::install(const ClientIdentity& identity) {
    QMutexLocker lock(&g_identityMutex);
    g_current = identity;
}

// The loaders are taken by value and so live in the coroutine's frame across each co_await, where
// a reference could dangle. The mutex is held only inside current() and install(), never while a
// loader is awaited.
QCoro::Task<void> ClientIdentity::init(std::function<QCoro::Task<std::optional<QString>>()> versionLoader,
                                       std::function<QCoro::Task<std::optional<int>>()> patchLoader) {
    const ClientIdentity before = current();
    std::optional<QString> version = before.appVersion;
    std::optional<int> patch = before.patchNumber;
    try {
        if (versionLoader) {
            if (auto v = co_await versionLoader(); v && !v->isEmpty()) version = v;
        }
    } catch (...) {
    }
    try {
        if (patchLoader) {
            if (auto p = co_await patchLoader()) patch = p;
        }
    } catch (...) {
    }
    // Read again after the waits, so OS and architecture fields installed meanwhile survive.
    ClientIdentity next = current();
    next.appVersion = version;
    next.patchNumber = patch;
    install(next);
}

// Version 1.4.2, kernel 6.8.0, x64 and patch 3 give "Vexarin/1.4.2 (Linux 6.8.0; x64) patch/3";
// missing parts drop out together with their separators.
QString ClientIdentity::userAgent(const ClientIdentity& id) {
    QString product = QStringLiteral("Vexarin");
    if (const auto t = headerToken(id.appVersion)) product += QLatin1Char('/') + *t;

    const QString osName = id.os == QLatin1String("linux") ? QStringLiteral("Linux")
                                                           : headerToken(id.os).value_or(QStringLiteral("unknown"));
    QStringList osPart{osName};
    if (const auto v = headerToken(id.osVersion)) osPart << *v;
    QStringList platform;
    const QString osText = osPart.join(QLatin1Char(' '));
    if (!osText.isEmpty()) platform << osText;
    if (const auto a = headerToken(id.arch)) platform << *a;
    const QString platformPart = platform.join(QStringLiteral("; "));

    QString ua = product;
    if (!platformPart.isEmpty()) ua += QStringLiteral(" (") + platformPart + QLatin1Char(')');
    if (id.patchNumber) ua += QStringLiteral(" patch/") + QString::number(*id.patchNumber);
    // Four tokens of up to 64 characters each can push the text past 256; the cut then takes from
    // the end, the patch first.
    return ua.left(256);
}

HttpHeaders ClientIdentity::toHeaders(const ClientIdentity& id) {
    HttpHeaders headers;
    headers.append(qMakePair(QByteArray("User-Agent"), userAgent(id).toUtf8()));
    headers.append(qMakePair(QByteArray("X-Vexarin-Client"), QByteArray("desktop")));
    const auto add = [&](const char* name, const std::optional<QString>& value) {
        if (const auto v = sanitizeHeaderValue(value)) headers.append(qMakePair(QByteArray(name), v->toUtf8()));
    };
    add("X-Vexarin-App-Version", id.appVersion);
    add("X-Vexarin-Patch", id.patchNumber ? std::optional<QString>(QString::number(*id.patchNumber)) : std::nullopt);
    add("X-Vexarin-Os", id.os);
    add("X-Vexarin-Os-Version", id.osVersion);
    add("X-Vexarin-Arch", id.arch);
    return headers;
}

HttpHeaders ClientIdentity::headersFor(const QUrl& url) {
    try {
        if (!isOwnOrigin(url)) return {};
        return toHeaders(current());
    } catch (...) {
        return {};
    }
}

void ClientIdentity::resetForTest() {
    QMutexLocker lock(&g_identityMutex);
    g_current.reset();
    g_ownHosts.reset();
}

void ClientIdentityInterceptor::onRequest(HttpRequest& request) {
    try {
        if (!isOwnOrigin(request.fullUrl())) return;
        // The whole list is built before the first setHeader(), so an identity source that throws
        // leaves the request's headers untouched.
        for (const auto& [name, value] : ClientIdentity::toHeaders(m_identity())) setHeader(request.headers, name, value);
    } catch (...) {
        // Identity headers are best effort; the request goes on without them.
    }
}
