#pragma once
// One painted layer of a role-insights web as a widget. The layer's painter draws in the web's own
// pixels (a square of the geometry's size); the widget scales that to its size, keeps the result
// in an image and only paints it again when a new painter's repaint test says so, so a breath of
// the web core between the layers costs them a copy of their image, nothing more.
//
// The wheel layer also carries one accessible child per sector (objectName = the node's key),
// rebuilt only when the painter's semantics test says so.
#include "data/models/role_insights/role_insights_models.h"
#include "presentation/widgets/role_insights/ri_radar_drawing.h"
#include "presentation/widgets/role_insights/ri_radar_geometry.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <vector>

class QPainter;

class RiWebLayerPainter {
public:
    virtual ~RiWebLayerPainter() = default;
    virtual RiWebLayer layer() const = 0;
    virtual const RiRadarGeometry& geometry() const = 0;
    // Paints the web in its own pixels; deviceScale is device pixels per web pixel (blurs are
    // rendered at that resolution).
    virtual void paint(QPainter& p, double deviceScale) const = 0;
    // Whether a layer that shows `old` must paint again to show this one.
    virtual bool shouldRepaint(const RiWebLayerPainter& old) const = 0;
    // The accessible nodes of this layer (none for a player layer or an empty web).
    virtual std::vector<RiSemanticNode> semantics() const = 0;
    virtual bool shouldRebuildSemantics(const RiWebLayerPainter& old) const = 0;
};

// What a move of the focus from one stat key to another paints again on a web whose layers draw
// their labels and dots with paintRiWheel and paintRiPlayer, dimming every stat but the focused one:
// the label boxes and the dot boxes (focus ring included) of the stats whose dimmed or focused state
// differs, in the web's own pixels. stats in web order.
struct RiFocusChange {
    std::vector<QRectF> labels;
    std::vector<QRectF> dots;
};
RiFocusChange riFocusChange(const RiRadarGeometry& geometry, double scale, const std::vector<RiStat>& stats,
                            const std::optional<QString>& from, const std::optional<QString>& to);

class RiWebLayerView : public QWidget {
    Q_OBJECT
public:
    explicit RiWebLayerView(QWidget* parent = nullptr);

    // Takes a new painter; the cached image is dropped only when its repaint test asks for it, the
    // accessible children rebuilt only when its semantics test does.
    void setPainter(std::shared_ptr<const RiWebLayerPainter> painter);
    // Takes a new painter that paints like the present one outside `changed` (rectangles in the
    // web's own pixels): only those parts of the image are painted again and repainted on screen.
    // Without a valid image this is the plain setPainter.
    void setPainter(std::shared_ptr<const RiWebLayerPainter> painter, const std::vector<QRectF>& changed);
    const RiWebLayerPainter* painter() const { return m_painter.get(); }

    // Paints the cached image now if it is missing (what the next paint event would do).
    void ensureRendered();
    // How often the layer was painted into its image (whole or in part), and its accessible
    // children rebuilt.
    int renderCount() const { return m_renders; }
    // Of the renders, how many painted only parts of the image again.
    int partialRenderCount() const { return m_partialRenders; }
    int semanticsBuildCount() const { return m_semanticBuilds; }
    // The image shows the present painter everywhere.
    bool isCacheValid() const { return !m_dirty && !m_cache.isNull() && m_stale.isEmpty(); }
    // The accessible children, in sector order.
    std::vector<QWidget*> semanticNodes() const;
Q_SIGNALS:
    // The picture changed (a new painter, a part painted again, a new size), before it is repainted;
    // `part` is where, in the widget's own pixels (all of it for a whole new picture).
    void contentChanged(const QRegion& part);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void rebuildSemantics();
    void placeSemantics();
    double webToWidget() const;
    QSize cacheSize() const;

    std::shared_ptr<const RiWebLayerPainter> m_painter;
    QImage m_cache;
    bool m_dirty = true;
    // Parts of a valid image to paint again, in image pixels.
    QRegion m_stale;
    int m_renders = 0;
    int m_partialRenders = 0;
    int m_semanticBuilds = 0;
    std::vector<RiSemanticNode> m_nodes;
    std::vector<QWidget*> m_nodeWidgets;
};
