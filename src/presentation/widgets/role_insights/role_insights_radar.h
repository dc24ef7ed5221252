#pragma once
// The all-stats web: a square of the web size holding, bottom to top, the wheel layer, the web core
// (handed in from outside and shared with the performance view, so its breathing and baked logo
// survive a switch of view), the player layer and one 24 x 24 hover target per stat dot.
//
// The radar never owns the core: it parents it while shown and lets it go when destroyed, so the
// panel can hand it to the other view.
#include "data/models/role_insights/role_insights_models.h"
#include "presentation/widgets/role_insights/ri_all_stats_painter.h"
#include "presentation/widgets/role_insights/ri_radar_geometry.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class RiWebLayerView;

class RoleInsightsRadar : public QWidget {
    Q_OBJECT
public:
    // Called with a stat's key when the pointer enters its target, with nothing when it leaves.
    using HoverFn = std::function<void(const std::optional<QString>&)>;

    explicit RoleInsightsRadar(QWidget* parent = nullptr);
    ~RoleInsightsRadar() override;

    // stats in web order; size: the web's side in design pixels; scale: the painters' stroke and
    // text scale; focusKey: the hovered, else pinned, stat.
    void setWeb(RiStatList stats, double size, double scale, std::optional<QString> focusKey);
    void setFocusKey(std::optional<QString> focusKey);
    void setHoverCallback(HoverFn hover) { m_hover = std::move(hover); }
    // The shared web core, placed between the two layers over the whole square (an RiWebCore is
    // told the web's geometry); nullptr leaves the middle empty.
    void setCore(QWidget* core);
    QWidget* core() const { return m_core; }

    const RiStatList& stats() const { return m_stats; }
    double webSize() const { return m_size; }
    double scale() const { return m_scale; }
    const std::optional<QString>& focusKey() const { return m_focus; }
    // From the stat count, the first category run's length (1 without stats) and the web size.
    RiRadarGeometry geometry() const;

    RiWebLayerView* wheelLayer() const { return m_wheel; }
    RiWebLayerView* playerLayer() const { return m_player; }
    // One per stat, in stat order.
    std::vector<QWidget*> hoverTargets() const;
    // A target's centre in the web's own pixels: the stat's point at 0.3 + 0.7 x score / 10.
    QPointF targetCentre(int i) const;

    QSize sizeHint() const override;

    // The full name of the stat whose label or dot lies at a point of the widget (the labels show
    // short forms), none elsewhere.
    std::optional<QString> fullNameAt(QPointF pos) const;

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    void rebuildTargets();
    void placeChildren();
    void pushPainters();
    void pushCoreGeometry();
    void hovered(const std::optional<QString>& key);

    RiStatList m_stats;
    double m_size = 0.0;
    double m_scale = 1.0;
    std::optional<QString> m_focus;
    HoverFn m_hover;
    RiWebLayerView* m_wheel;
    RiWebLayerView* m_player;
    QPointer<QWidget> m_core;
    std::vector<QWidget*> m_targets;
};
