#pragma once
// Blurred fills of shapes, rendered once per (shape, colour, blur, device ratio) and reused, so
// glows and soft shadows cost a bitmap copy per frame instead of a blur.
#include <QColor>
#include <QHash>
#include <QStringList>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

class QPainter;

class GlowCache {
public:
    static GlowCache& instance();

    // Alpha blur of an 8-bit mask in place (three box passes approximate a Gaussian of sigma).
    static void blurAlpha(QImage& alpha8, double sigma);
    // Blur of a colour image (converted to premultiplied ARGB32) in place. Edges repeat their
    // outermost pixels, so a backdrop cut from a larger scene does not darken towards its sides.
    static void blurColour(QImage& image, double sigma);

    // The path filled with colour and blurred with sigma; returns the image and where its top-left
    // lies relative to the path's coordinates. `key` names the shape (paths are not hashable).
    struct Glow {
        QImage image;
        QPointF origin;
    };
    Glow glow(const QString& key, const QPainterPath& path, const QColor& color, double sigma, double dpr);
    // The same for an image's alpha (a tinted icon, say) rather than a path.
    Glow glowOfImage(const QString& key, const QImage& source, const QColor& color, double sigma);

    // Draws the cached glow of path at its own position.
    void paint(QPainter& p, const QString& key, const QPainterPath& path, const QColor& color, double sigma);

    int size() const { return int(m_entries.size()); }
    void clear() { m_entries.clear(); m_order.clear(); }

private:
    GlowCache() = default;
    void remember(const QString& k, const Glow& g);
    QHash<QString, Glow> m_entries;
    QStringList m_order;
    static constexpr int kMaxEntries = 256;
};
