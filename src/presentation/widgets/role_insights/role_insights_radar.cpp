/*
 * Turns a list of stats into a web with hover targets, keeping the stats, web side, scale and
 * focused key as its only drawing state. setWeb replaces that state and renews both painters,
 * while setFocusKey swaps the focus alone and repaints less. The geometry is recomputed from the
 * stats and size on each use, so no cached copy can fall behind. Target centres and hit tests are
 * in web units, which placeChildren and fullNameAt convert by the ratio of widget width to web
 * size. Entering a target only calls the hover callback; the focus changes when setFocusKey or
 * setWeb is called.
 */
#include "presentation/widgets/role_insights/role_insights_radar.h"

#include "presentation/widgets/role_insights/ri_radar_layer.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "ui/theme/ui_scale.h"

#include <QEnterEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QResizeEvent>

#include <cmath>
#include <utility>

namespace {
constexpr double kTargetSide = 24.0;

// A pointer region over one stat's dot: reports entering and leaving, takes no clicks.
class RiHoverTarget : public QWidget {
public:
    RiHoverTarget(QString key, const QString& fullName, std::function<void(const std::optional<QString>&)> hover, QWidget* parent)
        : QWidget(parent), m_key(std::move(key)), m_hover(std::move(hover)) {
        setObjectName(QStringLiteral("web-target-") + m_key);
        setToolTip(fullName);
        setAccessibleName(fullName);
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // m_hover is called unchecked, so a target needs a callable one; the radar passes a lambda
    // that ends in hovered().
    void enterEvent(QEnterEvent*) override { m_hover(m_key); }
    void leaveEvent(QEvent*) override { m_hover(std::nullopt); }
    // An ignored mouse event goes on to the parent widget, so a click on a dot still reaches
    // whatever holds the radar.
    void mousePressEvent(QMouseEvent* e) override { e->ignore(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->ignore(); }
    void paintEvent(QPaintEvent*) override {}

private:
    QString m_key;
    std::function<void(const std::optional<QString>&)> m_hover;
};
}  // namespace

RoleInsightsRadar::RoleInsightsRadar(QWidget* parent)
    : QWidget(parent), m_wheel(new RiWebLayerView(this)), m_player(new RiWebLayerView(this)) {
    m_wheel->setObjectName(QStringLiteral("web-layer-wheel"));
    m_player->setObjectName(QStringLiteral("web-layer-player"));
    setAttribute(Qt::WA_NoSystemBackground);
    pushPainters();
}

RoleInsightsRadar::~RoleInsightsRadar() {
    // The core belongs to the panel: let it go before the children are deleted.
    if (m_core && m_core->parentWidget() == this) {
        // Done only while the core is still a child here: once another view has taken it, hiding
        // it would blank that view.
        m_core->hide();
        m_core->setParent(nullptr);
    }
}

RiRadarGeometry RoleInsightsRadar::geometry() const { return RiRadarGeometry(int(m_stats.size()), riFirstRunLength(m_stats), m_size); }

void RoleInsightsRadar::setWeb(RiStatList stats, double size, double scale, std::optional<QString> focusKey) {
    // Targets depend on keys and their order, so new scores for the same stats only move them. The
    // comparison must run before m_stats is overwritten.
    bool targetsChange = stats.size() != m_stats.size();
    for (qsizetype i = 0; !targetsChange && i < qsizetype(stats.size()); ++i) targetsChange = stats[size_t(i)].key != m_stats[size_t(i)].key;
    m_stats = std::move(stats);
    m_size = size;
    m_scale = scale;
    m_focus = std::move(focusKey);
    pushPainters();
    pushCoreGeometry();
    if (targetsChange) rebuildTargets();
    placeChildren();
    updateGeometry();
}

void RoleInsightsRadar::pushCoreGeometry() {
    if (auto* core = qobject_cast<RiWebCore*>(m_core.data())) {
        const RiRadarGeometry g = geometry();
        core->setWebGeometry({g.size(), g.innerRadius()});
    }
}

void RoleInsightsRadar::setFocusKey(std::optional<QString> focusKey) {
    if (focusKey == m_focus) return;
    const std::optional<QString> old = std::exchange(m_focus, std::move(focusKey));
    // A focus recolours the labels and dots of the stats it dims or lights, and rings its own dot;
    // the rest of both layers stays as it is, so only those stats' boxes are painted again.
    const RiRadarGeometry g = geometry();
    const RiFocusChange change = riFocusChange(g, m_scale, m_stats, old, m_focus);
    m_wheel->setPainter(std::make_shared<AllStatsWebPainter>(m_stats, g, m_scale, m_focus, RiWebLayer::wheel), change.labels);
    m_player->setPainter(std::make_shared<AllStatsWebPainter>(m_stats, g, m_scale, m_focus, RiWebLayer::player), change.dots);
}

void RoleInsightsRadar::pushPainters() {
    const RiRadarGeometry g = geometry();
    m_wheel->setPainter(std::make_shared<AllStatsWebPainter>(m_stats, g, m_scale, m_focus, RiWebLayer::wheel));
    m_player->setPainter(std::make_shared<AllStatsWebPainter>(m_stats, g, m_scale, m_focus, RiWebLayer::player));
}

void RoleInsightsRadar::setCore(QWidget* core) {
    if (core == m_core) return;
    if (m_core && m_core->parentWidget() == this) {
        m_core->hide();
        m_core->setParent(nullptr);
    }
    m_core = core;
    if (!m_core) return;
    // setParent comes first because stackUnder works between siblings. It also hides the widget,
    // hence the show() further down.
    m_core->setParent(this);
    pushCoreGeometry();
    m_core->stackUnder(m_player);
    if (auto* core = qobject_cast<RiWebCore*>(m_core.data())) core->setLayers(m_wheel, m_player);
    m_core->show();
    placeChildren();
}

std::vector<QWidget*> RoleInsightsRadar::hoverTargets() const { return m_targets; }

QPointF RoleInsightsRadar::targetCentre(int i) const {
    return geometry().pointAt(i, riScoreFraction(m_stats[size_t(i)].score));
}

void RoleInsightsRadar::hovered(const std::optional<QString>& key) {
    // The callback may be unset, in which case hovering does nothing.
    if (m_hover) m_hover(key);
}

void RoleInsightsRadar::rebuildTargets() {
    // Runs after m_stats has been replaced, since targets are made from it in stat order. Each new
    // one needs show(): a child added to a visible parent stays hidden otherwise.
    for (QWidget* t : m_targets) delete t;
    m_targets.clear();
    for (const RiStat& s : m_stats) {
        auto* t = new RiHoverTarget(s.key, s.label, [this](const std::optional<QString>& k) { hovered(k); }, this);
        t->show();
        m_targets.push_back(t);
    }
}

void RoleInsightsRadar::placeChildren() {
    const QRect all(QPoint(0, 0), size());
    m_wheel->setGeometry(all);
    m_player->setGeometry(all);
    if (m_core) m_core->setGeometry(all);
    // The wheel goes to the bottom, then the player is raised, then each target above it, so that
    // the targets get the pointer.
    m_wheel->lower();
    if (m_core) m_core->stackUnder(m_player);
    m_player->raise();
    // A web of 400 in a widget 600 wide gives k = 1.5: a target is 36 wide and a centre at 100
    // lands on 150. Without a size the factor is 1.
    const double k = m_size > 0.0 ? width() / m_size : 1.0;
    const double side = kTargetSide * k;
    for (int i = 0; i < int(m_targets.size()) && i < int(m_stats.size()); ++i) {
        const QPointF c = targetCentre(i) * k;
        m_targets[size_t(i)]->setGeometry(QRectF(c.x() - side / 2.0, c.y() - side / 2.0, side, side).toRect());
        m_targets[size_t(i)]->raise();
    }
}

QSize RoleInsightsRadar::sizeHint() const {
    const int side = int(std::round(UiMetrics::of(this).px(m_size)));
    return QSize(side, side);
}

std::optional<QString> RoleInsightsRadar::fullNameAt(QPointF pos) const {
    // The negated test turns away a NaN size as well as zero and negative ones.
    if (!(m_size > 0.0)) return std::nullopt;
    const double k = width() / m_size;
    const QPointF web = pos / k;
    const RiRadarGeometry g = geometry();
    for (int i = 0; i < int(m_stats.size()); ++i) {
        const RiStat& s = m_stats[size_t(i)];
        const QPointF c = targetCentre(i);
        const QRectF dot(c.x() - kTargetSide / 2.0, c.y() - kTargetSide / 2.0, kTargetSide, kTargetSide);
        // The first match in stat order wins where boxes overlap.
        if (dot.contains(web) || g.labelRect(i, s.shortLabel, m_scale).contains(web)) return s.label;
    }
    return std::nullopt;
}

bool RoleInsightsRadar::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // Serves the labels, which have no widget of their own to carry a tooltip.
        if (const std::optional<QString> name = fullNameAt(help->pos())) QToolTip::showText(help->globalPos(), *name, this);
        else QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

void RoleInsightsRadar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeChildren();
}
