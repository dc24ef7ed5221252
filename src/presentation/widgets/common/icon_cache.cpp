/*
 * Turns SVG files into images and keeps them in one shared hash for reuse. paint() takes the
 * device ratio from the painter and passes the box size to image(), which looks up the key first
 * and renders only on a miss. Going through instance() registers the resources before any lookup.
 */
#include "presentation/widgets/common/icon_cache.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

// Q_INIT_RESOURCE must expand outside any namespace, hence this file-level wrapper.
static void initKitResources() { Q_INIT_RESOURCE(kit); }

void ensureKitResources() {
    static const bool done = [] { initKitResources(); return true; }();
    (void)done;
}

IconCache& IconCache::instance() {
    ensureKitResources();
    static IconCache c;
    return c;
}

bool IconCache::exists(const QString& path) const { return QFile::exists(path); }

QImage IconCache::image(const QString& path, QSizeF size, std::optional<QColor> tint, double dpr) {
    // 20x20 at ratio 1.5 gives 30x30 pixels; the floor of 1 keeps an empty size from making a null
    // image.
    const QSize px(std::max(1, int(std::lround(size.width() * dpr))), std::max(1, int(std::lround(size.height() * dpr))));
    // "|own" keeps an untinted icon apart from a tint whose rgba is 0.
    const QString key = QStringLiteral("%1|%2x%3|%4").arg(path).arg(px.width()).arg(px.height()).arg(tint ? tint->rgba() : 0u, 8, 16) +
                        (tint ? QString() : QStringLiteral("|own"));
    if (auto it = m_entries.constFind(key); it != m_entries.constEnd()) return *it;
    QImage img(px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QSvgRenderer svg(path);
    // An unreadable file leaves the image transparent, and that blank is cached too.
    if (svg.isValid()) {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        svg.setAspectRatioMode(Qt::KeepAspectRatio);
        svg.render(&p, QRectF(QPointF(0, 0), QSizeF(px)));
        if (tint) {
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(img.rect(), *tint);
        }
    }
    img.setDevicePixelRatio(dpr);
    // Emptied whole past 512 entries; images already handed out share their data and stay valid.
    if (m_entries.size() > 512) m_entries.clear();
    m_entries.insert(key, img);
    return img;
}

void IconCache::paint(QPainter& p, const QString& path, const QRectF& box, std::optional<QColor> tint) {
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QImage img = image(path, box.size(), tint, dpr);
    p.drawImage(box.topLeft(), img);
}
