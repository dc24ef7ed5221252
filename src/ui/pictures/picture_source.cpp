#include "ui/pictures/picture_source.h"

#include "core/network/backend_config.h"
#include "core/network/url_rule.h"
#include "core/utils/app_paths.h"
#include "core/utils/console_log.h"
#include "core/utils/icon_helpers.h"
#include "core/utils/off_thread.h"
#include "core/utils/test_harness.h"
#include "ui/pictures/picture_fetch.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QElapsedTimer>
#include <QTimer>
#include <QHash>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>
#include <QWidget>

#include <cmath>
#include <deque>
#include <list>
#include <map>
#include <utility>
#include <vector>

namespace {
constexpr qint64 kMaxBodyBytes = 2LL * 1024 * 1024;
// The image cache of the run: 50 MiB of decoded pictures, at most 100 of them.
constexpr qint64 kMemoryBytes = 50LL * 1024 * 1024;
constexpr int kMemoryEntries = 100;
// UI-thread time handed to arrived pictures per turn of the event loop.
constexpr qint64 kDeliveryBudgetMs = 4;
// A bundled raster of more pixels than this is decoded on the pool: the PNG reader inflates the
// whole source before scaling it, about 40 ms for a 1440x900 background, while icons and medals
// (up to 160x160 here) take well under a millisecond.
constexpr qint64 kAtOncePixels = 512LL * 512;

int defaultPort(const QString& scheme) { return scheme == QLatin1String("https") ? 443 : 80; }

// scheme://host:port, lower case, with the scheme's port written out; empty for no http(s) host.
QString originOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) return {};
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') + QString::number(url.port(defaultPort(scheme)));
}

bool isLoopback(const QString& host) {
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QString keyOf(const QString& resolved, QSize size) {
    return resolved + QLatin1Char('|') + QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}

qint64 costOf(const QPixmap& pm) { return qint64(pm.width()) * pm.height() * std::max(1, pm.depth()) / 8; }
} // namespace

struct PictureSource::Waiter {
    QString asked;
    QSize size;
    bool bound = false;
    QPointer<QObject> context;
    std::function<void(const QPixmap&)> done;  // empty: a pixmap() caller, told by the signal only
};

struct PictureSource::Impl {
    PictureSourceConfig config;
    bool configured = false;
    QString origin;  // of config.host
    QString defaultOrigin = originOf(QUrl(kLookupPictureHost));
    QNetworkAccessManager* nam = nullptr;
    quint64 generation = 0;

    // Memory cache, least recently used first.
    struct Entry {
        QPixmap pixmap;
        std::list<QString>::iterator order;
    };
    QHash<QString, Entry> memory;
    std::list<QString> order;
    qint64 memoryBytes = 0;

    using Waiter = PictureSource::Waiter;
    struct Fetch {
        QPointer<QNetworkReply> reply;
        std::vector<Waiter> waiters;
        QByteArray body;
        bool decoding = false;
    };
    std::map<QString, Fetch> fetches;  // by resolved address
    // Decoded on the pool, waiting for their turn on the UI thread.
    struct Arrival {
        QString resolved;
        std::vector<QSize> sizes;
        std::vector<QImage> images;
        QString why;
    };
    std::deque<Arrival> arrivals;
    QSet<QString> failed;              // resolved addresses that cannot be had this run
    QHash<QString, bool> atOnce;       // asset address -> read on the UI thread (its header read once)
    QSet<QString> logged;

    QPixmap lookup(const QString& key) {
        const auto it = memory.find(key);
        if (it == memory.end()) return {};
        order.splice(order.end(), order, it->order);
        return it->pixmap;
    }
    void store(const QString& key, const QPixmap& pm) {
        if (pm.isNull()) return;
        if (const auto it = memory.find(key); it != memory.end()) {
            memoryBytes -= costOf(it->pixmap);
            order.erase(it->order);
            memory.erase(it);
        }
        const qint64 cost = costOf(pm);
        if (cost > kMemoryBytes) return;
        while (!order.empty() && (memoryBytes + cost > kMemoryBytes || memory.size() >= kMemoryEntries)) {
            const auto old = memory.find(order.front());
            memoryBytes -= costOf(old->pixmap);
            memory.erase(old);
            order.pop_front();
        }
        order.push_back(key);
        memory.insert(key, Entry{pm, std::prev(order.end())});
        memoryBytes += cost;
    }
    void clearMemory() {
        memory.clear();
        order.clear();
        memoryBytes = 0;
    }

    void logOnce(const QString& resolved, const QString& why) {
        if (logged.contains(resolved)) return;
        logged.insert(resolved);
        // Never a password of an address that carried one.
        const QString shown = resolved.startsWith(QLatin1String(":/")) ? resolved : QUrl(resolved).toString(QUrl::RemoveUserInfo);
        consoleLog(QStringLiteral("[Pictures] %1 not loaded (%2); its placeholder stays").arg(shown, why));
    }

    // Why an http address may not be fetched; empty when it may.
    QString refusal(const QUrl& url) const {
        if (!configured || origin.isEmpty()) return QStringLiteral("no picture host");
        if (!url.userInfo().isEmpty()) return pictures::kRefused;
        if (originOf(url) != origin) return QStringLiteral("not on the picture host");
        if (!isAllowedRemoteUrl(url)) return pictures::kRefused;
        // Tests and the sandbox never reach a real host, whatever they configure.
        if (isTestHarness() && !isLoopback(url.host())) return QStringLiteral("outside host under the test harness");
        return {};
    }
};

PictureSource& PictureSource::instance() {
    static PictureSource source;
    return source;
}

PictureSource::PictureSource() : d(std::make_unique<Impl>()) {}
PictureSource::~PictureSource() = default;

void PictureSource::configure(const PictureSourceConfig& config) {
    ++d->generation;
    // Abandoned fetches: their answers (the abort included) find a newer generation and are dropped.
    auto fetches = std::move(d->fetches);
    d->fetches.clear();
    for (auto& [address, fetch] : fetches)
        if (fetch.reply) fetch.reply->abort();
    if (d->nam) d->nam->deleteLater();
    d->nam = nullptr;
    d->arrivals.clear();
    d->clearMemory();
    d->failed.clear();
    d->logged.clear();

    d->config = config;
    while (d->config.host.endsWith(QLatin1Char('/'))) d->config.host.chop(1);
    d->origin = originOf(QUrl(d->config.host));
    d->configured = true;

    d->nam = new QNetworkAccessManager(this);
    d->nam->setCookieJar(nullptr);
    d->nam->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    // A loopback host (tests, the sandbox) is reached directly, never through a proxy of the shell.
    if (isLoopback(QUrl(d->config.host).host())) d->nam->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    if (!d->config.cacheDir.isEmpty()) {
        AppPaths::makePrivatePath(d->config.cacheDir);
        auto* disk = new QNetworkDiskCache(d->nam);
        disk->setCacheDirectory(d->config.cacheDir);
        // The cache lays out its folders with the default mode; what the player looked at is theirs.
        AppPaths::makeFoldersPrivate(d->config.cacheDir);
        disk->setMaximumCacheSize(d->config.diskCacheBytes);
        d->nam->setCache(disk);
    }
}

PictureSourceConfig PictureSource::config() const { return d->config; }

PictureSourceConfig PictureSource::deploymentConfig() {
    PictureSourceConfig c;
    c.host = BackendEndpoints::current().pictureHost;
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.cache");
    c.cacheDir = base + QStringLiteral("/vexarin/pictures");
    // The client identity (version, system, processor) goes to the maker's own hosts only.
    c.userAgent = QByteArrayLiteral("Vexarin");
    return c;
}

bool PictureSource::isAsset(const QString& address) {
    return address.startsWith(QLatin1String(":/")) || address.startsWith(QLatin1String("assets/"));
}

QString PictureSource::resolve(const QString& address) const {
    if (address.startsWith(QLatin1String("assets/"))) return QStringLiteral(":/") + address;
    if (address.startsWith(QLatin1String(":/"))) return address;
    const QUrl url(address);
    if (d->configured && !d->origin.isEmpty() && originOf(url) == d->defaultOrigin && d->origin != d->defaultOrigin) {
        // The tables name the public host; the configured host serves the same paths (under its own
        // path, when it has one).
        const QUrl host(d->config.host);
        QUrl rebased = url;
        rebased.setScheme(host.scheme());
        rebased.setHost(host.host());
        rebased.setPort(host.port());
        QString prefix = host.path();
        while (prefix.endsWith(QLatin1Char('/'))) prefix.chop(1);
        rebased.setPath(prefix + url.path());
        return rebased.toString();
    }
    return address;
}

QPixmap PictureSource::pixmap(const QString& address, QSize pixelSize) {
    if (address.isEmpty() || pixelSize.isEmpty()) return {};
    const QString resolved = resolve(address);
    const QString key = keyOf(resolved, pixelSize);
    if (QPixmap pm = d->lookup(key); !pm.isNull()) return pm;
    if (d->failed.contains(resolved)) return {};
    if (isAsset(address) && assetAtOnce(resolved)) {
        QString why;
        const QImage image = pictures::readCovering(resolved, pixelSize, &why);
        if (image.isNull()) {
            d->failed.insert(resolved);
            d->logOnce(resolved, why);
            return {};
        }
        QPixmap pm = QPixmap::fromImage(image);
        d->store(key, pm);
        return pm;
    }
    Waiter w;
    w.asked = address;
    w.size = pixelSize;
    start(resolved, std::move(w));
    return {};
}

void PictureSource::request(const QString& address, QSize pixelSize, QObject* context, std::function<void(const QPixmap&)> done) {
    if (!done) return;
    if (address.isEmpty() || pixelSize.isEmpty()) return done({});
    const QString resolved = resolve(address);
    if (d->failed.contains(resolved) || (isAsset(address) && assetAtOnce(resolved))) return done(pixmap(address, pixelSize));
    if (QPixmap pm = d->lookup(keyOf(resolved, pixelSize)); !pm.isNull()) return done(pm);
    Waiter w;
    w.asked = address;
    w.size = pixelSize;
    w.bound = context != nullptr;
    w.context = context;
    w.done = std::move(done);
    start(resolved, std::move(w));
}

void PictureSource::clearMemory() { d->clearMemory(); }

bool PictureSource::readsAtOnce(const QString& address) { return isAsset(address) && assetAtOnce(resolve(address)); }

bool PictureSource::assetAtOnce(const QString& resolved) {
    if (const auto it = d->atOnce.constFind(resolved); it != d->atOnce.constEnd()) return *it;
    // Only the header is read here. One that cannot be read is read at once, to fail as it always has.
    QImageReader reader(resolved);
    const QSize size = reader.size();
    const QByteArray format = reader.format();
    const bool vector = format == "svg" || format == "svgz";
    const bool small = !size.isValid() || vector || qint64(size.width()) * size.height() <= kAtOncePixels;
    d->atOnce.insert(resolved, small);
    return small;
}

void PictureSource::start(const QString& resolved, Waiter waiter) {
    if (const auto it = d->fetches.find(resolved); it != d->fetches.end()) {
        // A pixmap() caller asks at each paint: it waits once.
        if (!waiter.done)
            for (const Waiter& w : it->second.waiters)
                if (!w.done && w.asked == waiter.asked && w.size == waiter.size) return;
        it->second.waiters.push_back(std::move(waiter));
        if (!it->second.body.isEmpty() && !it->second.decoding) decode(resolved);
        return;
    }
    if (isAsset(resolved)) {
        // A large bundled picture: its bytes are at hand, only the decode goes to the pool.
        QFile file(resolved);
        QByteArray body;
        if (file.open(QIODevice::ReadOnly)) body = file.readAll();
        Impl::Fetch& fetch = d->fetches[resolved];
        fetch.waiters.push_back(std::move(waiter));
        if (body.isEmpty()) return fail(resolved, pictures::kUnreadable);
        fetch.body = std::move(body);
        decode(resolved);
        return;
    }
    const QUrl url(resolved);
    if (const QString why = d->refusal(url); !why.isEmpty()) {
        if (!d->configured) {
            // Not a failure of the picture: start-up has not named the host yet.
            if (waiter.done && (!waiter.bound || waiter.context)) waiter.done({});
            return;
        }
        d->failed.insert(resolved);
        d->logOnce(resolved, why);
        emit pictureReady(waiter.asked, waiter.size, false);
        if (waiter.done && (!waiter.bound || waiter.context)) waiter.done({});
        return;
    }
    Impl::Fetch& fetch = d->fetches[resolved];
    fetch.waiters.push_back(std::move(waiter));

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    if (!d->config.userAgent.isEmpty()) request.setHeader(QNetworkRequest::UserAgentHeader, d->config.userAgent);
    pictures::FetchLimits limits;
    limits.maxBytes = kMaxBodyBytes;
    limits.timeoutMs = d->config.timeoutMs;
    const QString origin = d->origin;
    limits.allowed = [origin](const QUrl& target) { return originOf(target) == origin && target.userInfo().isEmpty(); };
    const quint64 generation = d->generation;
    fetch.reply = pictures::fetch(d->nam, request, limits, [this, resolved, generation](pictures::FetchOutcome out) {
        if (generation != d->generation) return;
        const auto it = d->fetches.find(resolved);
        if (it == d->fetches.end()) return;
        it->second.reply = nullptr;
        if (!out.ok()) return fail(resolved, out.error);
        if (out.body.isEmpty()) return fail(resolved, pictures::kUnreadable);
        it->second.body = std::move(out.body);
        decode(resolved);
    });
}

void PictureSource::decode(const QString& resolved) {
    auto it = d->fetches.find(resolved);
    if (it == d->fetches.end()) return;
    Impl::Fetch& fetch = it->second;
    std::vector<QSize> sizes;
    for (const Waiter& w : fetch.waiters)
        if (std::find(sizes.begin(), sizes.end(), w.size) == sizes.end()) sizes.push_back(w.size);
    if (sizes.empty()) {
        d->fetches.erase(it);
        return;
    }
    fetch.decoding = true;
    const quint64 generation = d->generation;
    off_thread::start(off_thread::workers(), [this, resolved, generation, body = fetch.body, sizes] {
        std::vector<QImage> images;
        QString why;
        for (const QSize& size : sizes) {
            images.push_back(pictures::decodeCovering(body, size, &why));
            if (images.back().isNull()) break;
        }
        off_thread::postTo(this, [this, resolved, generation, sizes, images = std::move(images), why]() mutable {
            if (generation != d->generation) return;
            d->arrivals.push_back(Impl::Arrival{resolved, std::move(sizes), std::move(images), why});
            if (d->arrivals.size() == 1) QTimer::singleShot(0, this, [this] { drainArrivals(); });
        });
    });
}

// A screenful of pictures arriving together would otherwise be handed out in one run of queued
// calls, each repainting its widget, and hold the UI thread for a frame or more: they are handed out
// a few milliseconds' worth per turn of the event loop, so paints and input run between.
void PictureSource::drainArrivals() {
    QElapsedTimer spent;
    spent.start();
    while (!d->arrivals.empty() && spent.elapsed() < kDeliveryBudgetMs) {
        Impl::Arrival a = std::move(d->arrivals.front());
        d->arrivals.pop_front();
        if (a.images.size() != a.sizes.size() || a.images.empty() || a.images.back().isNull()) fail(a.resolved, a.why);
        else deliver(a.resolved, a.sizes, a.images);
    }
    if (!d->arrivals.empty()) QTimer::singleShot(0, this, [this] { drainArrivals(); });
}

void PictureSource::deliver(const QString& resolved, const std::vector<QSize>& sizes, const std::vector<QImage>& images) {
    const auto it = d->fetches.find(resolved);
    if (it == d->fetches.end()) return;
    Impl::Fetch& fetch = it->second;
    fetch.decoding = false;
    std::vector<std::pair<QSize, QPixmap>> ready;
    for (size_t i = 0; i < sizes.size(); ++i) {
        QPixmap pm = QPixmap::fromImage(images[i]);
        d->store(keyOf(resolved, sizes[i]), pm);
        ready.emplace_back(sizes[i], std::move(pm));
    }
    // Waiters served now; any that came for another size during the decode wait for the next round.
    std::vector<std::pair<Waiter, QPixmap>> served;
    std::vector<Waiter> later;
    for (Waiter& w : fetch.waiters) {
        const auto r = std::find_if(ready.begin(), ready.end(), [&w](const auto& p) { return p.first == w.size; });
        if (r == ready.end()) later.push_back(std::move(w));
        else served.emplace_back(std::move(w), r->second);
    }
    fetch.waiters = std::move(later);
    if (fetch.waiters.empty()) d->fetches.erase(it);
    else decode(resolved);

    // Callers may ask again from inside these; the state above is settled first.
    std::vector<std::pair<QString, QSize>> told;
    for (auto& [w, pm] : served) {
        if (std::find(told.begin(), told.end(), std::make_pair(w.asked, w.size)) == told.end()) {
            told.emplace_back(w.asked, w.size);
            emit pictureReady(w.asked, w.size, true);
        }
        if (w.done && (!w.bound || w.context)) w.done(pm);
    }
}

void PictureSource::fail(const QString& resolved, const QString& why) {
    const auto it = d->fetches.find(resolved);
    if (it == d->fetches.end()) return;
    std::vector<Waiter> waiters = std::move(it->second.waiters);
    d->fetches.erase(it);
    d->failed.insert(resolved);
    d->logOnce(resolved, why);
    std::vector<std::pair<QString, QSize>> told;
    for (Waiter& w : waiters) {
        if (std::find(told.begin(), told.end(), std::make_pair(w.asked, w.size)) == told.end()) {
            told.emplace_back(w.asked, w.size);
            emit pictureReady(w.asked, w.size, false);
        }
        if (w.done && (!w.bound || w.context)) w.done({});
    }
}

// ---- PictureSlot ----------------------------------------------------------------------------------

namespace {
QSize pixelSizeFor(const QWidget* owner, QSizeF logical) {
    const double dpr = owner ? owner->devicePixelRatioF() : 1.0;
    return {int(std::ceil(logical.width() * dpr - 1e-9)), int(std::ceil(logical.height() * dpr - 1e-9))};
}
} // namespace

PictureSlot::PictureSlot(const PictureSlot& other) {
    if (other.m_state) show(other.m_state->owner, other.m_state->address, other.m_state->logicalSize);
}

PictureSlot& PictureSlot::operator=(const PictureSlot& other) {
    if (this == &other) return *this;
    if (!other.m_state) m_state.reset();
    else show(other.m_state->owner, other.m_state->address, other.m_state->logicalSize);
    return *this;
}

void PictureSlot::show(QWidget* owner, const QString& address, QSizeF logicalSize) {
    if (address.isEmpty() || logicalSize.isEmpty()) {
        if (m_state) {
            // An answer still on its way finds a ticket it does not hold.
            ++m_state->ticket;
            m_state->address.clear();
            m_state->pixmap = QPixmap();
        }
        return;
    }
    const QSize pixelSize = pixelSizeFor(owner, logicalSize);
    if (m_state && m_state->owner == owner && m_state->address == address && m_state->pixelSize == pixelSize) {
        m_state->logicalSize = logicalSize;
        return;
    }
    if (!m_state) m_state = std::make_shared<State>();
    const bool samePicture = m_state->owner == owner && m_state->address == address;
    m_state->owner = owner;
    m_state->address = address;
    m_state->logicalSize = logicalSize;
    m_state->pixelSize = pixelSize;
    if (!samePicture) m_state->pixmap = QPixmap();
    ask(m_state);
}

void PictureSlot::ask(const std::shared_ptr<State>& state) {
    const quint64 ticket = ++state->ticket;
    std::weak_ptr<State> weak = state;
    QObject* context = state->owner ? static_cast<QObject*>(state->owner.data()) : &PictureSource::instance();
    PictureSource::instance().request(state->address, state->pixelSize, context, [weak, ticket](const QPixmap& pm) {
        const std::shared_ptr<State> s = weak.lock();
        if (!s || s->ticket != ticket) return;
        s->pixmap = pm;  // null on a failure: the placeholder
        if (s->owner) s->owner->update();
    });
}

QPixmap PictureSlot::pixmap() const {
    if (!m_state || m_state->address.isEmpty()) return {};
    if (m_state->owner) {
        const QSize now = pixelSizeFor(m_state->owner, m_state->logicalSize);
        if (now != m_state->pixelSize) {
            m_state->pixelSize = now;
            ask(m_state);
        }
    }
    return m_state->pixmap;
}
