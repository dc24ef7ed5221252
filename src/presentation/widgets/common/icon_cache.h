#pragma once
// Our SVG icons rendered once per (file, size, colour, device ratio) and reused. A colour tints the
// icon source-in: every drawn pixel takes the colour, keeping the icon's own alpha.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <optional>

class QPainter;

// Registers the kit's icons and animations (":/icons/...", ":/animation/...") once.
void ensureKitResources();

class IconCache {
public:
    static IconCache& instance();
    // path is a resource path such as ":/icons/arrow-back.svg"; no colour keeps the icon's own.
    QImage image(const QString& path, QSizeF size, std::optional<QColor> tint, double dpr = 1.0);
    // Draws the icon centred in box, fitting its aspect ratio.
    void paint(QPainter& p, const QString& path, const QRectF& box, std::optional<QColor> tint);
    bool exists(const QString& path) const;
    int size() const { return int(m_entries.size()); }
private:
    IconCache() = default;
    QHash<QString, QImage> m_entries;
};
