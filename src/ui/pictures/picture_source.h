#pragma once
// The one place that turns a picture's address into pixels: hero portraits, item icons, facet and
// rank medals, the player's profile image.
//
// An address is either an asset path (":/..." or "assets/...", read from the bundle) or an http(s)
// address on the picture host (a deployment setting, BackendEndpoints::pictureHost). Pictures are
// decoded at the pixel size asked for, on a pool thread, and kept in a memory cache; fetched
// bodies are also kept on disk ($XDG_CACHE_HOME/vexarin/pictures) under the host's cache headers.
// However many widgets ask for one address, one request is in flight. A picture that cannot be
// had (offline, 404, not an image, too large, too slow) leaves the caller's placeholder in place
// and is logged once per address; nothing is ever shown as an error.
//
// Widgets hold a PictureSlot:
//
//     m_portrait.show(this, HeroIconHelper::heroIconPath(id).value_or(QString()), QSizeF(68, 68));
//     ...
//     if (const QPixmap pm = m_portrait.pixmap(); !pm.isNull()) p.drawPixmap(r, pm);
//     else paintMonogram(p, r);
//
// and are repainted (QWidget::update) when their picture arrives.
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

struct PictureSourceConfig {
    // http(s) addresses must start with this origin ("https://cdn.cloudflare.steamstatic.com");
    // a table address on the default host is rebased onto it.
    QString host;
    QString cacheDir;          // empty: no disk cache
    qint64 diskCacheBytes = 64ll * 1024 * 1024;
    QByteArray userAgent;      // the only identifying header sent; empty: the network library's own
    int timeoutMs = 10000;     // a transfer that takes longer is a failure
};

class PictureSource : public QObject {
    Q_OBJECT
public:
    static PictureSource& instance();

    // Called once at start-up (and by tests). Until then http addresses are not fetched. Each call
    // starts afresh: the memory cache, the failures remembered and the fetches in flight are
    // dropped (their callers are not called), as in a new run; the disk cache stays.
    void configure(const PictureSourceConfig& config);
    PictureSourceConfig config() const;
    // The deployment's settings: the picture host of BackendEndpoints (read after the configuration
    // file), the cache under $XDG_CACHE_HOME/vexarin/pictures, the app's product name as agent.
    static PictureSourceConfig deploymentConfig();

    // True for ":/..." and "assets/..." paths.
    static bool isAsset(const QString& address);
    // The address actually requested: a table address on the default public host rebased onto
    // the configured host; asset paths as ":/..." resource paths; anything else unchanged.
    QString resolve(const QString& address) const;

    // Pictures are decoded at the size covering `pixelSize` with their own aspect (a raster smaller
    // than that keeps its size); cropping to the box drawn is the caller's.
    //
    // The picture at `pixelSize` (device pixels) if it is in memory now; a null pixmap otherwise.
    // Asset pictures are read at once, except a large raster one (a full-window background): its
    // decode would hold the UI thread for tens of milliseconds, so it is decoded on a pool thread
    // as a fetched body is. A network picture or large asset not yet in memory starts that work and
    // `pictureReady` follows.
    QPixmap pixmap(const QString& address, QSize pixelSize);
    // Whether `address` is an asset read at once on the UI thread (see pixmap()).
    bool readsAtOnce(const QString& address);

    // Calls `done` on the UI thread with the picture (null on failure) once it is known; at once
    // (before returning) when it is in memory, is an asset read at once, or is known to fail.
    // `context` bounds the callback's life; without one the callback always runs.
    void request(const QString& address, QSize pixelSize, QObject* context, std::function<void(const QPixmap&)> done);

    // Drops the memory cache (tests, memory pressure); the disk cache stays.
    void clearMemory();

signals:
    // One picture became available (or failed: `ok` false) at one size.
    void pictureReady(const QString& address, QSize pixelSize, bool ok);

private:
    PictureSource();
    ~PictureSource() override;
    struct Impl;
    struct Waiter;
    void start(const QString& resolved, Waiter waiter);
    bool assetAtOnce(const QString& resolved);
    void decode(const QString& resolved);
    void drainArrivals();
    void deliver(const QString& resolved, const std::vector<QSize>& sizes, const std::vector<QImage>& images);
    void fail(const QString& resolved, const QString& why);
    std::unique_ptr<Impl> d;
};

// A widget's hold on one picture: asks at the widget's device pixel ratio and repaints the widget
// when the picture arrives. Not a QObject; copy-free; one per picture a widget paints.
class PictureSlot {
public:
    PictureSlot() = default;
    // A copy shows the same picture for the same owner; it asks on its own.
    PictureSlot(const PictureSlot& other);
    PictureSlot& operator=(const PictureSlot& other);
    PictureSlot(PictureSlot&&) noexcept = default;
    PictureSlot& operator=(PictureSlot&&) noexcept = default;

    // `logicalSize` is the size drawn, in layout pixels; the picture is asked for at that size ×
    // the owner's device pixel ratio. An empty address clears the slot. Cheap when nothing changed,
    // so it may be called from paintEvent. When only the size changes the previous picture stays
    // until the new one arrives.
    void show(QWidget* owner, const QString& address, QSizeF logicalSize);
    // The picture when it has arrived; null while loading, after a failure, or for no address.
    // Asks again when the owner's device pixel ratio has changed since.
    QPixmap pixmap() const;
    bool hasPicture() const { return !pixmap().isNull(); }
    QString address() const { return m_state ? m_state->address : QString(); }

private:
    // Shared with the callback of the request in flight, which outlives neither the slot nor the
    // owner; `ticket` tells an answer to an older show from the current one.
    struct State {
        QPointer<QWidget> owner;
        QString address;
        QSizeF logicalSize;
        QSize pixelSize;
        QPixmap pixmap;
        quint64 ticket = 0;
    };
    static void ask(const std::shared_ptr<State>& state);
    std::shared_ptr<State> m_state;
};
