#pragma once
// Blurred fills of shapes, rendered once per (shape, colour, blur, device ratio) and reused by every
// widget that draws the same glow, so glows and soft shadows cost a bitmap copy per frame instead of
// a blur. The cache is bounded in entries and in bytes, least recently used out first.
#include <QColor>
#include <QHash>
#include <QStringList>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

#include <list>
#include <optional>

class QPainter;

class GlowCache {
public:
    static GlowCache& instance();

    // Alpha blur of an 8-bit mask in place (three box passes approximate a Gaussian of sigma).
    static void blurAlpha(QImage& alpha8, double sigma);
    // Blur of a colour image (converted to premultiplied ARGB32) in place. Edges repeat their
    // outermost pixels, so a backdrop cut from a larger scene does not darken towards its sides.
    static void blurColour(QImage& image, double sigma);
    // How many pixels away a pixel's colour still reaches under blurColour(sigma), on either axis.
    // A part of an image blurred with this much of its surroundings (or the image's own edge)
    // around it comes out exactly as in a blur of the whole image.
    static int colourBlurReach(double sigma);

    // The path filled with colour and blurred with sigma; returns the image and where its top-left
    // lies relative to the path's coordinates. `key` names the shape (paths are not hashable).
    struct Glow {
        QImage image;
        QPointF origin;
    };
    Glow glow(const QString& key, const QPainterPath& path, const QColor& color, double sigma, double dpr);
    // The entry glow() keeps for those arguments, and the glow it holds there when it still does
    // (counted as drawn now): what a widget that draws the same glow every frame looks up without
    // building the path and the key again.
    static QString entryKey(const QString& key, const QColor& color, double sigma, double dpr);
    std::optional<Glow> kept(const QString& entry);
    // Counts the glows let go so far: a widget that holds a glow between frames looks it up again
    // only once this moved, so what the cache lets go the widget lets go too.
    quint64 removals() const { return m_removals; }
    // The same for an image's alpha (a tinted icon, say) rather than a path.
    Glow glowOfImage(const QString& key, const QImage& source, const QColor& color, double sigma);

    // Draws the cached glow of path at its own position.
    void paint(QPainter& p, const QString& key, const QPainterPath& path, const QColor& color, double sigma);

    int size() const { return int(m_entries.size()); }
    // Bytes of image data held.
    qint64 bytes() const { return m_bytes; }
    void clear();
    // Drops the glows whose key starts with `prefix` (a widget that goes off screen lets its own go;
    // they are made again when it shows).
    void dropWithPrefix(const QString& prefix);
    // Drops the glows not drawn for `ms` on the app's clock. Once a page has settled, what it has not
    // drawn since it came is another page's, or a hover's long gone; made again, it is the same.
    void dropUnusedFor(qint64 ms);

    // Bounds: the least recently used glows go first past either.
    static constexpr int kMaxEntries = 256;
    static constexpr qint64 kMaxBytes = qint64(24) << 20;

private:
    GlowCache() = default;
    void remember(const QString& k, const Glow& g);
    void forget(const QString& k);
    const Glow* lookUp(const QString& k);
    QHash<QString, Glow> m_entries;
    // Least recently used first, with when each was last drawn.
    struct Use {
        QString key;
        qint64 atMs = 0;
    };
    std::list<Use> m_order;
    QHash<QString, std::list<Use>::iterator> m_positions;
    qint64 m_bytes = 0;
    quint64 m_removals = 0;
};
