/*
 * Turns an SVG path into a QIcon whose engine renders the picture on request and keeps no bitmaps.
 * Painting asks for a pixmap in device pixels, and the pixmap takes its size from the fitted
 * proportions. Both go through one renderer, loaded from the path on first use and then kept.
 */
#include "app/root/window_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <memory>

namespace {
// Draws as QtSvg's own icon engine does: the picture's own proportions fitted into the size asked
// for, on a transparent ground; the disabled, active and selected looks come from the style.
class SvgIconEngine final : public QIconEngine {
public:
    explicit SvgIconEngine(QString path) : m_path(std::move(path)) {}

    // The copy gets only the path and loads its own renderer when first asked.
    QIconEngine* clone() const override { return new SvgIconEngine(m_path); }
    QString key() const override { return QStringLiteral("svg"); }
    bool isNull() override { return !renderer().isValid(); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        QSize fitted = renderer().defaultSize();
        // A 100x50 picture asked for at 64x64 gives 64x32.
        if (!fitted.isNull()) fitted.scale(size, Qt::KeepAspectRatio);
        return fitted;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const QSize fitted = actualSize(size, mode, state);
        // An empty size or an SVG that did not load gives a null pixmap.
        if (fitted.isEmpty() || !renderer().isValid()) return QPixmap();
        QImage image(fitted, QImage::Format_ARGB32_Premultiplied);
        image.fill(0x00000000);
        QPainter p(&image);
        renderer().render(&p);
        p.end();
        QPixmap out = QPixmap::fromImage(image);
        if (mode != QIcon::Normal) {
            if (const QStyle* style = QApplication::style()) {
                QStyleOption option(0);
                option.palette = QGuiApplication::palette();
                const QPixmap generated = style->generatedIconPixmap(mode, out, &option);
                // When the style generates nothing, the normal look stays.
                if (!generated.isNull()) out = generated;
            }
        }
        return out;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // A 32x32 rect at ratio 2 is rendered at 64x64, so it stays sharp.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * dpr, mode, state));
    }

private:
    QSvgRenderer& renderer() {
        if (!m_renderer) m_renderer = std::make_unique<QSvgRenderer>(m_path);
        return *m_renderer;
    }

    QString m_path;
    std::unique_ptr<QSvgRenderer> m_renderer;
};
} // namespace

// QIcon takes ownership of the engine.
QIcon svgWindowIcon(const QString& path) { return QIcon(new SvgIconEngine(path)); }
