#include "presentation/widgets/custom/main_tab_bar.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/tour/tour_anchors.h"

#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/kit_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

namespace {
using argb::c;
const QSizeF kCut(6, 11);
}  // namespace

QColor MainTab::borderColorFor(bool selected, WidgetStates s) {
    if (selected) return c(0xFF3D8BFF);
    if (s & (WidgetState::hovered | WidgetState::pressed | WidgetState::focused)) return c(0xFF8FA6C4);
    return c(0x29FFFFFF);
}

MainTab::MainTab(QString label, bool selected, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), m_label(std::move(label)), m_selected(selected), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("main-tab"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_label);
    // A tab of the main tab list to a screen reader, which says which one is selected.
    kit_a11y::setRole(this, kit_a11y::Role::tab);
    m_states = new WidgetStatesController(this);
    m_surface = new PressableSurface(this);
    m_surface->setStatesController(m_states);
    m_surface->setShape(CutShapeBorder(kCut));
    m_surface->setBorderRadius(0);
    m_surface->setLift(0);
    setGraphicsEffect(new PressableSurfaceEffect(m_surface, this));
    SelectSweep::Config sweep;
    sweep.selected = m_selected;
    sweep.color = c(0xFF3D8BFF);
    sweep.shape = CutShapeBorder(kCut);
    m_sweep = new SelectSweep(this, sweep);
    m_cueBuilder = new SweepCueBuilder(std::nullopt, [this](const SweepCue&) { applyLook(); }, this);
    connect(this, &QAbstractButton::pressed, this, [this] { m_states->update(WidgetState::pressed, true); });
    connect(this, &QAbstractButton::released, this, [this] { m_states->update(WidgetState::pressed, false); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap) m_onTap();
    });
    applyLook();
}

void MainTab::setSelected(bool s) {
    m_sweep->setSelected(s);
    m_selected = s;
    // The bar rebuilt: the looks follow the selection and the cue as they are now.
    m_cueBuilder->rebuild();
}

void MainTab::setSweep(std::optional<SweepSlot> slot, SweepDirection direction) {
    m_sweep->setSlot(slot);
    m_sweep->setDirection(direction);
    m_cueBuilder->setSlot(slot);
    m_cueBuilder->rebuild();
}

void MainTab::applyLook() {
    m_surface->setGlowColor(c(m_selected ? 0xFF3D8BFF : 0xFF8FA6C4));
    m_surface->setShadows(glowShown() ? GlowTheme(1.0).scaleShadows({BoxShadow{c(AppPalette::glow), QPointF(), 12.0, 0.0}}) : QList<BoxShadow>{});
    kit_a11y::setSelected(this, m_selected);
    update();
}

QSize MainTab::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const double w = kitTextWidth(m_label.toUpper(), AppTheme::label12(m.zoom)) + 32 * m.zoom;
    return QSize(qRound(w), qRound(40 * m.zoom));
}

QSize MainTab::minimumSizeHint() const { return QSize(qRound(40 * UiMetrics::of(this).zoom), sizeHint().height()); }

void MainTab::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const QPainterPath shape = cutShapePath(r, kCut * m.zoom);
    p.fillPath(shape, c(0xFF0A111B));
    m_sweep->paint(p, r, m.zoom);
    const double bw = m.zoom;
    QPen pen(borderColorFor(m_selected, m_states->value()), bw);
    pen.setJoinStyle(Qt::MiterJoin);
    p.strokePath(cutShapePath(r.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), kCut * m.zoom), pen);
    KitTextOptions o;
    o.alignment = Qt::AlignCenter;
    o.wrap = false;
    o.scaleToFit = true;
    const QRectF box = r.adjusted(16 * m.zoom, 0, -16 * m.zoom, 0);
    const QString label = m_label.toUpper();
    const TextStyle style = AppTheme::label12(m.zoom);
    const auto draw = [&](QPainter& painter, const QColor& colour) { drawKitText(painter, box, label, style.withColor(colour), o); };
    // The dark label is for the blue fill: while the fill is still on its way (or on its way out of
    // a tab it passes over) the part of the label off it keeps the resting colour, or it would
    // vanish into the dark tab.
    if (m_selected || cue().lit) m_sweep->paintLabel(p, r, labelColorFor(true), labelColorFor(false), draw);
    else draw(p, labelColorFor(false));
}

void MainTab::enterEvent(QEnterEvent* e) {
    QAbstractButton::enterEvent(e);
    m_states->update(WidgetState::hovered, true);
}
void MainTab::leaveEvent(QEvent* e) {
    QAbstractButton::leaveEvent(e);
    m_states->update(WidgetState::hovered, false);
}
void MainTab::keyPressEvent(QKeyEvent* e) {
    // Enter as well as Space, as on every button of the app.
    if (focus_order::isPressKey(e) && e->key() != Qt::Key_Space) return click();
    QAbstractButton::keyPressEvent(e);
}

bool MainTab::event(QEvent* e) {
    if (followFocusRing(this, m_states, e)) return true;
    return QAbstractButton::event(e);
}

CustomTabBar::CustomTabBar(QStringList labels, int selectedIndex, std::function<void(int)> onSelected, QMap<int, QString> tourKeys, QWidget* parent)
    : QWidget(parent), m_selected(selectedIndex), m_relay(new SweepRelay(this)) {
    setObjectName(QStringLiteral("custom-tab-bar"));
    setAccessibleName(QStringLiteral("Main tabs"));
    kit_a11y::setRole(this, kit_a11y::Role::tabList);
    m_relay->select(selectedIndex, this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    watchUiScale(this, [row](const UiMetrics& m) { row->setSpacing(qRound(8 * m.zoom)); });
    for (int i = 0; i < labels.size(); ++i) {
        auto* tab = new MainTab(labels[i], i == selectedIndex, [onSelected, i] { if (onSelected) onSelected(i); }, this);
        tab->setObjectName(tourKeys.value(i, QStringLiteral("main-tab-%1").arg(i)));
        if (tourKeys.contains(i)) TourAnchors::attach(tourKeys.value(i), tab);
        tab->setSweep(SweepSlot{m_relay, i}, m_relay->directionFor(i == selectedIndex));
        m_tabs.push_back(tab);
        row->addWidget(tab, 1);
    }
}

void CustomTabBar::setSelectedIndex(int index) {
    m_selected = index;
    // The relay hears of the selection before the tabs are laid out again, so a jump over several
    // tabs starts its travel from where the highlight is now.
    m_relay->select(index, this);
    for (int i = 0; i < m_tabs.size(); ++i) {
        m_tabs[i]->setSweep(SweepSlot{m_relay, i}, m_relay->directionFor(i == index));
        m_tabs[i]->setSelected(i == index);
    }
}

TabBarContainer::TabBarContainer(QStringList labels, int selectedIndex, std::function<void(int)> onSelected, QMap<int, QString> tourKeys, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tab-bar-container"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_bar = new CustomTabBar(std::move(labels), selectedIndex, std::move(onSelected), std::move(tourKeys), this);
    l->addWidget(m_bar);
    // The margins sit inside the bar so the tabs' glow has room to spread without being clipped.
    watchUiScale(m_bar, [this](const UiMetrics& m) {
        m_bar->layout()->setContentsMargins(qRound(m.px(120)), qRound(12 * m.zoom), qRound(m.px(120)), qRound(16 * m.zoom));
    });
}
