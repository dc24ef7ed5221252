/*
 * Shows one role's performance stats as a radar web, with a detail card for the focused stat. A
 * rebuild flattens the grouped stats into one list whose positions number the spokes, finds the
 * focus, then either gives builder callbacks to a stage beside a side widget or places web,
 * legend, brackets and card itself. Pointer positions are tested against rectangles from the same
 * geometry that draws the web. Hits go out through onHover and onPin, and the view's focus changes
 * when its owner hands new keys back. The animated core is borrowed and must leave the view before
 * the view is destroyed.
 */
#include "presentation/widgets/role_insights/role_insights_perf_view.h"

#include "data/models/role_insights/role_insights_rubrics.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/role_insights/ri_brackets.h"
#include "presentation/widgets/role_insights/ri_gem.h"
#include "presentation/widgets/role_insights/ri_perf_groups.h"
#include "presentation/widgets/role_insights/ri_radar_layer.h"
#include "presentation/widgets/role_insights/ri_radar_painter.h"
#include "presentation/widgets/role_insights/ri_scroll_extent.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/ri_web_legend.h"
#include "presentation/widgets/role_insights/ri_web_stage.h"
#include "presentation/widgets/role_insights/ri_web_stage_body.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// Design pixels for the arrangement without a stage. The side paddings differ, so the web's centre
// lies 4 to the left of the view's middle.
constexpr double kPadLeft = 14.0;
constexpr double kPerfPadTop = 20.0;
constexpr double kPadRight = 22.0;
constexpr double kPerfPadBottom = 24.0;
constexpr double kLegendGap = 16.0;
constexpr double kCardGap = 24.0;

// Position and size are converted separately, so the right edge is the converted x plus the
// converted width, not the converted sum.
QRect pxRect(double x, double y, double w, double h, double u) { return QRect(riPx(x * u), riPx(y * u), riPx(w * u), riPx(h * u)); }

// The vertical room of a web in design pixels: the panel's value, else the scroll viewport's or the
// window's height (window pixels, turned into design pixels) less 320.
double availableDesignHeight(const QWidget* w, std::optional<double> available) {
    const double u = riUnitOf(w);
    std::optional<double> viewport = scrollViewportExtent(w);
    if (viewport) *viewport /= u;
    const QWidget* win = w->window();
    return riAvailableWebHeight(available, viewport, win ? win->height() / u : 0.0);
}

// Where the first line's baseline sits below the top of its line box.
double baselineOf(const TextStyle& style) {
    // The font's ascent and descent are centred in the line box. A line height of 20 with ascent
    // 11 and descent 3 leaves 3 above the text, so the baseline sits at 14.
    const QFontMetricsF fm(style.font());
    return (style.lineHeightPx() - (fm.ascent() + fm.descent())) / 2.0 + fm.ascent();
}

QString joinedLabel(const QString& label) { return QString(label).replace(QLatin1Char('\n'), QLatin1Char(' ')); }

// A rebuild may run inside a pointer event that one of these widgets is still delivering: they go
// once the event is done.
void discard(QWidget* w) {
    // Null is accepted, so callers can pass members that were never set.
    if (!w) return;
    // Deletion waits for the event loop; hiding takes the widget off the screen at once.
    w->hide();
    w->deleteLater();
}
}  // namespace

TextStyle riLabelStyle(QColor colour, double size, double tracking) {
    return AppTheme::displayStyle(700, 1.0, size, size, colour, {}, tracking);
}

TextStyle riBodyStyle(QColor colour, double size, double lineHeight) {
    // lineHeight is a factor and not a length: size 11 with 1.5 passes on 16.5.
    return AppTheme::bodyStyle(400, 1.0, size, size * lineHeight, colour);
}

// RiPerfWebStack

RiPerfWebStack::RiPerfWebStack(QWidget* parent) : QWidget(parent) {
    // Pointer events go through to the widgets behind, and so to the view, which does the
    // hit-testing for the whole web.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_wheel = new RiWebLayerView(this);
    m_player = new RiWebLayerView(this);
    m_player->raise();
}

void RiPerfWebStack::setWeb(std::vector<RiStat> flat, std::vector<RiPerfStatGroup> groups, double size, double scale,
                            std::optional<QString> focusedKey) {
    // An empty web still gives the geometry counts of at least 1.
    const int first = groups.empty() ? 1 : int(groups.front().second.size());
    m_geometry = RiRadarGeometry(std::max(1, int(flat.size())), std::max(1, first), size);
    m_size = size;
    m_scale = scale;
    // Kept so that setFocusKey() can make new painters without being given the web again.
    m_flat = flat;
    m_groups = groups;
    // The wheel's painter gets copies, because the player's painter below takes the moved
    // originals.
    m_wheel->setPainter(std::make_shared<PerfRadarPainter>(flat, groups, m_geometry, focusedKey, scale, RiWebLayer::wheel));
    m_player->setPainter(
        std::make_shared<PerfRadarPainter>(std::move(flat), std::move(groups), m_geometry, std::move(focusedKey), scale, RiWebLayer::player));
    // The core has to follow each new size, or its drawing would no longer fit the inner radius of
    // the web.
    if (m_core) m_core->setWebGeometry(RiCoreGeometry{size, m_geometry.innerRadius()});
}

void RiPerfWebStack::setFocusKey(std::optional<QString> focusedKey) {
    // Only the labels and dots the focus dims or lights are painted again.
    const auto* before = dynamic_cast<const PerfRadarPainter*>(m_wheel->painter());
    // The previous focus is read back from the wheel's painter. The changed labels lie on the
    // wheel layer and the changed dots on the player layer, so each layer is given its own part.
    const RiFocusChange change = riFocusChange(m_geometry, m_scale, m_flat, before ? before->focusedKey() : std::nullopt, focusedKey);
    m_wheel->setPainter(std::make_shared<PerfRadarPainter>(m_flat, m_groups, m_geometry, focusedKey, m_scale, RiWebLayer::wheel),
                        change.labels);
    m_player->setPainter(
        std::make_shared<PerfRadarPainter>(m_flat, m_groups, m_geometry, std::move(focusedKey), m_scale, RiWebLayer::player), change.dots);
}

// May be called again with the core already mounted, as each rebuild of the view does; a null core
// is just recorded.
void RiPerfWebStack::attachCore(RiWebCore* core) {
    m_core = core;
    if (!core) return;
    // Changing a widget's parent hides it, hence the show() further down. A core that is already
    // here is not moved.
    if (core->parentWidget() != this) core->setParent(this);
    // On the first mount the web may not have been set yet; setWeb() then sends the geometry
    // again.
    core->setWebGeometry(RiCoreGeometry{m_size, m_geometry.innerRadius()});
    // Between the wheel and the player.
    core->stackUnder(m_player);
    core->setLayers(m_wheel, m_player);
    core->show();
    // The stack itself does not change size here, so no resize event would fit the core to it.
    place();
}

void RiPerfWebStack::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    place();
}

void RiPerfWebStack::place() {
    m_wheel->setGeometry(rect());
    m_player->setGeometry(rect());
    if (m_core) m_core->setGeometry(rect());
}

// RiPerfDetailCard

RiPerfDetailCard::RiPerfDetailCard(RiPerfFocus focus, RiRole role, bool pinned, QWidget* parent)
    : QWidget(parent), m_focus(std::move(focus)), m_role(role), m_pinned(pinned) {
    setObjectName(QStringLiteral("web-detail-card"));
    // Moves are let through (the view sees the card and ends a hover); taps stop here.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The mean of the judged stats alone: 60 and 71 with a third stat unjudged give 65.5. With none
// judged the dash also avoids a division by zero.
QString RiPerfDetailCard::groupAverageText(const std::vector<RiStat>& stats) {
    double sum = 0.0;
    int n = 0;
    for (const RiStat& s : stats)
        if (s.judged) {
            sum += s.score;
            ++n;
        }
    return n == 0 ? QStringLiteral("—") : QString::number(sum / n, 'f', 1);
}

QString RiPerfDetailCard::valueText(const RiStat& stat) {
    return stat.judged ? QString::number(stat.score, 'f', 1) : QStringLiteral("—");
}

QColor RiPerfDetailCard::valueColour(const RiStat& stat) {
    // A verdict decides the colour first; without one, a judged stat gets the lighter grey and an
    // unjudged one the darker.
    if (stat.verdict) return riVerdictValueColour(*stat.verdict);
    return QColor::fromRgba(stat.judged ? 0xFFCBD5E1u : 0xFF64748Bu);
}

QString RiPerfDetailCard::statLabelText(RiRole role, const RiStat& stat) {
    return riPerfLabelOverride(role, stat.key).value_or(stat.label).toUpper();
}

QString RiPerfDetailCard::definitionText(RiRole role, const QString& key) {
    // A metric without a rubric gets a fixed sentence here, while judgedByText() returns an empty
    // string, which makes the card leave out that paragraph and its gap.
    const std::optional<RiRubric> rubric = riRubricFor(role, key);
    return rubric ? rubric->measures : QStringLiteral("No description for this metric yet.");
}

QString RiPerfDetailCard::judgedByText(RiRole role, const QString& key) {
    const std::optional<RiRubric> rubric = riRubricFor(role, key);
    return rubric ? rubric->judgedBy : QString();
}

QString RiPerfDetailCard::footText(const RiStat& stat) {
    return stat.judged ? QString::number(stat.games) + QStringLiteral(" GAMES JUDGED") : QStringLiteral("NOT JUDGED IN THIS WINDOW");
}

QColor RiPerfDetailCard::borderColour() const { return QColor::fromRgba(m_pinned ? 0xFF3D4C63u : 0xFF182335u); }

namespace {
// One pass over the card's content at a width in window pixels: measures, and paints when given a
// painter. Returns the height in window pixels.
struct CardPass {
    // Held by reference: a pass lives for a single call, and the card that owns the focus outlives
    // it.
    const RiPerfFocus& focus;
    RiRole role;
    bool pinned;
    double border;
    QColor borderColour;

    // Drawing is behind checks of p, but y moves on outside them. Keep it so when adding a block:
    // a height counted just while painting would be missing from the measured card, and its foot
    // would be cut off.
    double run(QPainter* p, const UiMetrics& m, double width) const {
        const double ts = m.textScale();
        const auto px = [&](double d) { return m.px(d); };
        const double b = px(border);
        const double left = px(15) + b;
        // Padding and border are taken off both sides. With one window pixel per design pixel and
        // a border of 1, a width of 250 leaves 218.
        const double inner = std::max(0.0, width - left - px(15) - b);
        double y = px(13) + b;
        const QColor groupColour = QColor::fromRgba(focus.group.argb);

        if (p) {
            QLinearGradient fill(0, 0, 0, 1);
            // The coordinates run from 0 to 1 over the filled rectangle, so the gradient stretches
            // to whatever height the card has.
            fill.setCoordinateMode(QGradient::ObjectMode);
            fill.setColorAt(0, QColor::fromRgba(0xFF0D1624u));
            fill.setColorAt(1, QColor::fromRgba(0xFF070D16u));
            p->fillRect(QRectF(0, 0, width, p->device()->height()), fill);
        }

        // Head row: gem, group label taking the free width, group average.
        {
            const double gem = px(7);
            const TextStyle labelStyle = riLabelStyle(groupColour, 9, 0.2).scaled(ts);
            const TextStyle avgStyle = riLabelStyle(groupColour, 12, 0).scaled(ts);
            const QString avg = RiPerfDetailCard::groupAverageText(focus.groupStats);
            KitTextOptions one;
            one.wrap = false;
            one.overflowVisible = true;
            // With wrapping off and overflow visible, the 0 is no limit: the layout gives the
            // natural width of the text, which the label then has to leave free.
            const KitTextLayout avgLayout = layoutKitText(avg, avgStyle, one, 0);
            // In the same example an average 24 wide leaves 218 - 7 - 9 - 24 = 178 for the group
            // label.
            const double labelWidth = std::max(0.0, inner - gem - px(9) - avgLayout.width);
            const QString label = joinedLabel(focus.group.label).toUpper();
            const KitTextLayout labelLayout = layoutKitText(label, labelStyle, {}, labelWidth);
            // The row is as high as its tallest part, and the three parts are centred in it; a
            // label that wraps makes the row grow.
            const double row = std::max({gem, labelLayout.height, avgLayout.height});
            if (p) {
                RiGem::paint(*p, QPointF(left + gem / 2, y + row / 2), gem, groupColour);
                drawKitText(*p, QRectF(left + gem + px(9), y + (row - labelLayout.height) / 2, labelWidth, labelLayout.height), label,
                            labelStyle);
                drawKitText(*p, QRectF(left + inner - avgLayout.width, y + (row - avgLayout.height) / 2, avgLayout.width, avgLayout.height),
                            avg, avgStyle, one);
            }
            y += row + px(12);
        }

        // Stat line, first baselines aligned: the label (two lines at most), the value.
        {
            const TextStyle labelStyle = riLabelStyle(QColor::fromRgba(0xFFF1F5F9u), 14, 0.06).scaled(ts);
            const TextStyle valueStyle = riLabelStyle(RiPerfDetailCard::valueColour(focus.stat), 17, 0).scaled(ts);
            const QString value = RiPerfDetailCard::valueText(focus.stat);
            KitTextOptions one;
            one.wrap = false;
            one.overflowVisible = true;
            const KitTextLayout valueLayout = layoutKitText(value, valueStyle, one, 0);
            const double labelWidth = std::max(0.0, inner - px(12) - valueLayout.width);
            KitTextOptions two;
            two.maxLines = 2;
            const QString label = RiPerfDetailCard::statLabelText(role, focus.stat);
            const KitTextLayout labelLayout = layoutKitText(label, labelStyle, two, labelWidth);
            // The two texts differ in size, so aligning their tops would put them on different
            // baselines. With baselines at 13 and 16, both go to 16 and the label starts 3 lower.
            const double aboveLabel = baselineOf(labelStyle);
            const double aboveValue = baselineOf(valueStyle);
            const double above = std::max(aboveLabel, aboveValue);
            // Below the shared baseline the deeper text counts, which can be the second line of a
            // long label.
            const double row = above + std::max(labelLayout.height - aboveLabel, valueLayout.height - aboveValue);
            if (p) {
                drawKitText(*p, QRectF(left, y + above - aboveLabel, labelWidth, labelLayout.height), label, labelStyle, two);
                drawKitText(*p, QRectF(left + inner - valueLayout.width, y + above - aboveValue, valueLayout.width, valueLayout.height),
                            value, valueStyle, one);
            }
            y += row + px(10);
        }

        // Rule.
        if (p) p->fillRect(QRectF(left, y, inner, px(1)), QColor::fromRgba(0xFF1B2536u));
        y += px(1) + px(10);

        // Definition and how it is judged.
        {
            const TextStyle defStyle = riBodyStyle(QColor::fromRgba(0xFF8B9CB5u), 11, 1.5).scaled(ts);
            const QString def = RiPerfDetailCard::definitionText(role, focus.stat.key);
            const KitTextLayout defLayout = layoutKitText(def, defStyle, {}, inner);
            if (p) drawKitText(*p, QRectF(left, y, inner, defLayout.height), def, defStyle);
            y += defLayout.height;
            const QString judged = RiPerfDetailCard::judgedByText(role, focus.stat.key);
            if (!judged.isEmpty()) {
                // The gap belongs to this paragraph and is counted just when there is one.
                y += px(8);
                const TextStyle judgedStyle = riBodyStyle(QColor::fromRgba(0xFF5F7291u), 10, 1.45).scaled(ts);
                const KitTextLayout judgedLayout = layoutKitText(judged, judgedStyle, {}, inner);
                if (p) drawKitText(*p, QRectF(left, y, inner, judgedLayout.height), judged, judgedStyle);
                y += judgedLayout.height;
            }
        }
        y += px(11);

        // Foot: judged games (two lines at most), then the pin mark when pinned.
        {
            const TextStyle footStyle = riLabelStyle(QColor::fromRgba(0xFF5A6B84u), 8, 0.2).scaled(ts);
            const TextStyle pinStyle = riLabelStyle(groupColour, 8, 0.16).scaled(ts);
            // This local text hides the flag of the same name, so the block has to read the flag
            // as this->pinned.
            const QString pinned = QStringLiteral("PINNED");
            KitTextOptions one;
            one.wrap = false;
            one.overflowVisible = true;
            const KitTextLayout pinLayout = layoutKitText(pinned, pinStyle, one, 0);
            const double gem = px(6);
            // The pin mark's room is taken from the foot text before that is laid out. Beside 218
            // of inner width, a mark text 40 wide needs 8 + 6 + 5 + 40 = 59 and leaves 159. An
            // unpinned card gives the whole width to the text.
            const double pinWidth = this->pinned ? px(8) + gem + px(5) + pinLayout.width : 0.0;
            KitTextOptions two;
            two.maxLines = 2;
            const QString foot = RiPerfDetailCard::footText(focus.stat);
            const KitTextLayout footLayout = layoutKitText(foot, footStyle, two, std::max(0.0, inner - pinWidth));
            const double row = std::max(footLayout.height, this->pinned ? std::max(gem, pinLayout.height) : 0.0);
            if (p) {
                drawKitText(*p, QRectF(left, y + (row - footLayout.height) / 2, footLayout.width, footLayout.height), foot, footStyle, two);
                if (this->pinned) {
                    // The mark follows the laid-out width of the foot text and is not set against
                    // the right edge.
                    const double x = left + footLayout.width + px(8);
                    RiGem::paint(*p, QPointF(x + gem / 2, y + row / 2), gem, groupColour);
                    drawKitText(*p, QRectF(x + gem + px(5), y + (row - pinLayout.height) / 2, pinLayout.width, pinLayout.height), pinned,
                                pinStyle, one);
                }
            }
            y += row;
        }
        y += px(14) + b;

        if (p) {
            QPen pen(borderColour, b);
            pen.setJoinStyle(Qt::MiterJoin);
            p->setPen(pen);
            p->setBrush(Qt::NoBrush);
            // A pen is centred on the line it draws; moving the rectangle in by half the border
            // keeps the full stroke inside the card.
            p->drawRect(QRectF(b / 2, b / 2, width - b, p->device()->height() - b));
        }
        return y;
    }
};
}  // namespace

double RiPerfDetailCard::contentHeight(const UiMetrics& m, double widthPx) const {
    return CardPass{m_focus, m_role, m_pinned, borderWidth(), borderColour()}.run(nullptr, m, widthPx);
}

// Takes and returns design pixels, while contentHeight() works in window pixels on both sides.
double RiPerfDetailCard::heightFor(double width) const {
    const UiMetrics m = UiMetrics::of(this);
    const double u = riUnitOf(this);
    return contentHeight(m, width * u) / u;
}

QSize RiPerfDetailCard::sizeHint() const {
    const double u = riUnitOf(this);
    const int w = riPx(standAloneWidth * u);
    return QSize(w, heightForWidth(w));
}

// Rounded up, so a fraction does not cut the lower border: 180.2 gives 181.
int RiPerfDetailCard::heightForWidth(int w) const { return int(std::ceil(contentHeight(UiMetrics::of(this), w))); }

void RiPerfDetailCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    CardPass{m_focus, m_role, m_pinned, borderWidth(), borderColour()}.run(&p, UiMetrics::of(this), width());
}

// An unaccepted press could travel up through the view, which finds no target under the card, to
// the panel, which would drop the pin.
void RiPerfDetailCard::mousePressEvent(QMouseEvent* e) { e->accept(); }
void RiPerfDetailCard::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void RiPerfDetailCard::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }
void RiPerfDetailCard::mouseMoveEvent(QMouseEvent* e) {
    // A drag that began on the card stays with it; a plain move goes on to the view.
    if (e->buttons() != Qt::NoButton) e->accept();
    else e->ignore();
}

// RoleInsightsPerfView

RoleInsightsPerfView::RoleInsightsPerfView(RoleInsightsPerfViewConfig config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)) {
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Must exist before rebuild(), as both arrangements place this same stack.
    m_web = new RiPerfWebStack(this);
    rebuild();
}

RoleInsightsPerfView::~RoleInsightsPerfView() {
    // The core is the panel's: hand it back before the children go.
    if (m_config.core && isAncestorOf(m_config.core)) {
        // The check above leaves a core alone that has already been mounted elsewhere.
        m_config.core->hide();
        m_config.core->setParent(nullptr);
    }
}

double RoleInsightsPerfView::unit() const { return riUnitOf(this); }

void RoleInsightsPerfView::setConfig(RoleInsightsPerfViewConfig config) {
    // A core that is no longer this view's goes back to the panel.
    if (m_config.core && m_config.core != config.core && isAncestorOf(m_config.core)) {
        m_config.core->hide();
        m_config.core->setParent(nullptr);
    }
    // Comes after the hand-back, which still needs the old core pointer.
    m_config = std::move(config);
    rebuild();
}

void RoleInsightsPerfView::rebuild() {
    m_groups = riPerfStatGroups(m_config.role, m_config.sheet.stats);
    m_flat.clear();
    // The position in this list is the spoke number used by the painters, the label rectangles,
    // the hit targets and m_index. Groups of 3 and 4 stats take the spokes 0 to 2 and 3 to 6.
    for (const auto& [group, stats] : m_groups) m_flat.insert(m_flat.end(), stats.begin(), stats.end());
    // Has to come before the build, which makes the detail card from the focus.
    findFocus();

    if (m_config.core) m_web->attachCore(m_config.core);
    if (m_config.side) buildSideBySide();
    else buildStandAlone();
    updateGeometry();
}

void RoleInsightsPerfView::setFocusKeys(std::optional<QString> focusedKey, std::optional<QString> pinnedKey) {
    if (focusedKey == m_config.focusedKey && pinnedKey == m_config.pinnedKey) return;
    m_config.focusedKey = std::move(focusedKey);
    m_config.pinnedKey = std::move(pinnedKey);
    findFocus();
    // The card lies over the side column or beside the web; neither changes the view's height.
    if (m_stage) {
        // With a stage, the web repaints what the focus changed and just the card is replaced; the
        // stage's configuration is not touched.
        m_web->setFocusKey(m_config.focusedKey);
        placeCardOverSide();
    } else {
        // Without a stage the pieces are placed again: web, legend and brackets are reused and the
        // card is made anew.
        buildStandAlone();
    }
}

void RoleInsightsPerfView::placeCardOverSide() {
    // The old card leaves the side column before the new one comes, so the side view keeps its
    // place in the stacking order and only the card's own box is painted again.
    if (m_card) {
        m_card->hide();
        m_card->setParent(nullptr);
        m_card->deleteLater();
    }
    m_card = nullptr;
    m_placedCard = nullptr;
    RiPerfDetailCard* card = nullptr;
    if (m_focus && m_index >= 0) {
        card = makeCard();
        m_card = card;
        // Marks the card as made by a focus change and not by the stage's builder, so that a later
        // rebuild knows the view has to discard it.
        m_placedCard = card;
    }
    // A null card leaves the side widget alone in the column.
    m_stage->sideBox()->setContent(m_config.side.data(), card);
}

// Needs a focus to be set. The card counts as pinned just when the pinned stat is the one in
// focus: with b pinned and a hovered, the card for a carries no mark.
RiPerfDetailCard* RoleInsightsPerfView::makeCard(QWidget* parent) const {
    return new RiPerfDetailCard(*m_focus, m_config.role, m_config.pinnedKey && *m_config.pinnedKey == m_focus->stat.key, parent);
}

void RoleInsightsPerfView::findFocus() {
    // Cleared first, so a key that this role's stats do not contain leaves no focus and an index
    // of -1.
    m_focus.reset();
    m_index = -1;
    if (m_config.focusedKey) {
        for (const auto& [group, stats] : m_groups) {
            const auto it = std::find_if(stats.begin(), stats.end(), [&](const RiStat& s) { return s.key == *m_config.focusedKey; });
            if (it != stats.end()) {
                // The whole group goes along because the card shows its average.
                m_focus = RiPerfFocus{group, stats, *it};
                break;
            }
        }
        const auto at = std::find_if(m_flat.begin(), m_flat.end(), [&](const RiStat& s) { return s.key == *m_config.focusedKey; });
        if (at != m_flat.end()) m_index = int(at - m_flat.begin());
    }
}

QWidget* RoleInsightsPerfView::webFor(const RiWebStageLayout& layout) {
    // The stage decides size and scale, so the web can be set just when the stage asks for it. The
    // same stack is returned each time.
    m_web->setWeb(m_flat, m_groups, layout.webSize, layout.scale, m_config.focusedKey);
    return m_web;
}

QWidget* RoleInsightsPerfView::overlayFor(const RiWebStageLayout& layout) {
    Q_UNUSED(layout);
    // The stage builds the card now; one the focus placed goes.
    if (m_placedCard) {
        // The pointer is dropped before the widget, so m_card does not keep naming a card on its
        // way out.
        if (m_card == m_placedCard) m_card = nullptr;
        discard(m_placedCard);
    }
    m_placedCard = nullptr;
    // Null tells the stage that there is no card to lay over the side column.
    if (!m_focus || m_index < 0) return nullptr;
    auto* card = makeCard();
    m_card = card;
    return card;
}

void RoleInsightsPerfView::buildSideBySide() {
    // The stage brings a legend and brackets of its own, so the ones from the arrangement without
    // a stage go.
    discard(m_legend);
    m_legend = nullptr;
    discard(m_brackets);
    m_brackets = nullptr;
    // A card the stage built is the stage's to let go; one the focus placed is not.
    if (m_card && (m_card == m_placedCard || !(m_stage && m_stage->isAncestorOf(m_card)))) discard(m_card);
    m_card = nullptr;
    m_placedCard = nullptr;

    RiWebStageConfig stage;
    stage.availableHeight = m_config.availableHeight;
    stage.sideWidth = sideWidth;
    stage.minimumSideHeight = minimumSideHeight;
    stage.legendStats = m_flat;
    stage.webBuilder = [this](const RiWebStageLayout& l) { return webFor(l); };
    // The stage keeps its builder, and the side widget belongs to someone else. The guarded
    // pointer yields null if that widget is gone by the time the builder runs.
    QPointer<QWidget> side = m_config.side;
    stage.sideBuilder = [side](const RiWebStageLayout&) { return side.data(); };
    // Always asked, also without a focus: a focus may come without a rebuild of the stage.
    stage.overlayBuilder = [this](const RiWebStageLayout& l) { return overlayFor(l); };

    if (!m_stage) {
        m_stage = new RiWebStage(std::move(stage), this);
        m_stage->setGeometry(rect());
        // Plain moves over the stage's boxes travel on to the view, which hit-tests the targets.
        m_stage->setMouseTracking(true);
        m_stage->body()->setMouseTracking(true);
        m_stage->sideBox()->setMouseTracking(true);
        // Lets eventFilter() see the pointer enter the side column.
        m_stage->sideBox()->installEventFilter(this);
        // The legend answers no pointer; the view treats it as lying over the targets.
        m_stage->legend()->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_stage->show();
    } else {
        // Tracking, attributes and the filter were set when the stage was made; a new
        // configuration is enough.
        m_stage->setConfig(std::move(stage));
    }
}

void RoleInsightsPerfView::buildStandAlone() {
    if (m_stage) {
        // The web stack stays; the stage and what it built go.
        m_web->setParent(this);
        // Changing the parent has hidden the stack.
        m_web->show();
        discard(m_stage);
        m_stage = nullptr;
        // The card sits inside the stage and goes with it; a null pointer keeps the discard below
        // from handling it again.
        m_card = nullptr;
        m_placedCard = nullptr;
    }
    if (!m_legend) {
        m_legend = new RiWebLegend(this);
        m_legend->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_legend->show();
    }
    m_legend->setGlossary(m_flat);
    if (!m_brackets) {
        m_brackets = new RiWebBrackets(12.0, this);
        m_brackets->show();
    }
    // The card takes its focus in the constructor, so a new focus or pin needs a new card.
    discard(m_card);
    m_card = nullptr;
    if (m_focus && m_index >= 0) {
        m_card = makeCard(this);
        m_card->show();
    }
    placeStandAlone();
}

double RoleInsightsPerfView::standAloneWebSize(double width, double availableHeight) {
    // Room for a card and its gap is kept on both sides, so the web does not move when the card
    // changes sides.
    const double byWidth = std::clamp(width - kPadLeft - kPadRight - 2 * (RiPerfDetailCard::standAloneWidth + kCardGap), 330.0, 648.0);
    // The height can shrink the web further, but the lower bound of 330 has the last word. From a
    // width result of 648, an available height of 600 gives 576, and one of 300 gives 330 and not
    // 276.
    return std::max(330.0, std::min(byWidth, availableHeight - 24.0));
}

QRectF RoleInsightsPerfView::standAloneCardRect(double width, double webSize, double spokeCos, double labelCentreY, double cardHeight) {
    const double w = RiPerfDetailCard::standAloneWidth;
    // The free margin on either side of the web. A width of 1200 with a web of 600 gives (1200 -
    // 36 - 600) / 2 = 282.
    const double m = (width - kPadLeft - kPadRight - webSize) / 2.0;
    // A spoke pointing left puts the card on the left. In the same example a card on the right
    // starts at 14 + 282 + 600 + 24 = 920.
    const double left = spokeCos < 0 ? kPadLeft + m - kCardGap - w : kPadLeft + m + webSize + kCardGap;
    // The card starts 86 above the label's centre but stays within the web's span. For a web of
    // 600, a centre at 300 gives a top of 20 + 214 = 234; a centre at 500 is held at the limit of
    // 350 and gives 370.
    const double top = kPerfPadTop + std::clamp(labelCentreY - 86.0, 0.0, std::max(0.0, webSize - 250.0));
    return QRectF(left, top, w, cardHeight);
}

void RoleInsightsPerfView::placeStandAlone() {
    if (m_stage) return;
    const double u = unit();
    const double width = this->width() / u;
    const double size = standAloneWebSize(width, availableDesignHeight(this, m_config.availableHeight));
    const double scale = riWebScale(size);
    m_web->setWeb(m_flat, m_groups, size, scale, m_config.focusedKey);
    const double m = (width - kPadLeft - kPadRight - size) / 2.0;
    m_web->setGeometry(pxRect(kPadLeft + m, kPerfPadTop, size, size, u));
    if (m_legend) {
        // The legend is as wide as it asks to be, up to the width of the web, and is centred below
        // it.
        const double lw = std::clamp(m_legend->sizeHint().width() / u, 0.0, size);
        // Measured at the width just chosen, since a narrower legend can need more height.
        const double lh = riMeasuredHeight(m_legend, riPx(lw * u)) / u;
        m_legend->setGeometry(pxRect(kPadLeft + m + (size - lw) / 2.0, kPerfPadTop + size + kLegendGap, lw, lh, u));
        m_legend->raise();
    }
    if (m_card && m_index >= 0) {
        // Read after setWeb(), so that angle and label belong to the new size.
        const RiRadarGeometry& g = m_web->geometry();
        const QRectF label = g.labelRect(m_index, m_flat[size_t(m_index)].shortLabel, scale);
        // A spoke straight up or down has a cosine of 0 only up to rounding (cos(-3.5 pi) is about
        // -1.8e-16); it counts as 0, so its card opens on the right.
        double c = std::cos(g.angleAt(m_index));
        if (std::abs(c) < 1e-9) c = 0.0;
        const QRectF box = standAloneCardRect(width, size, c, label.center().y(),
                                              m_card->heightFor(RiPerfDetailCard::standAloneWidth));
        m_card->setGeometry(pxRect(box.x(), box.y(), box.width(), box.height(), u));
        m_card->raise();
    }
    if (m_brackets) {
        // The brackets span the whole view and are raised last, above legend and card.
        m_brackets->setGeometry(rect());
        m_brackets->raise();
    }
}

// These two hide which arrangement is in use, so callers such as blockers() need not ask.
RiWebLegend* RoleInsightsPerfView::legend() const { return m_stage ? m_stage->legend() : m_legend; }
RiWebBrackets* RoleInsightsPerfView::brackets() const { return m_stage ? m_stage->brackets() : m_brackets; }

void RoleInsightsPerfView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_stage) m_stage->setGeometry(rect());
    else placeStandAlone();
}

// Repeats the sums of placeStandAlone() for a width that may not be set yet; change both together.
// The card lies beside the web and adds nothing. A web of 600 with a legend of 40 gives 20 + 600 +
// 16 + 40 + 24 = 700 design pixels.
int RoleInsightsPerfView::heightForWidth(int w) const {
    if (m_stage) return m_stage->heightForWidth(w);
    const double u = unit();
    const double size = standAloneWebSize(w / u, availableDesignHeight(this, m_config.availableHeight));
    double legend = 0.0;
    if (m_legend) {
        const double lw = std::clamp(m_legend->sizeHint().width() / u, 0.0, size);
        legend = riMeasuredHeight(m_legend, riPx(lw * u)) / u;
    }
    return riPx((kPerfPadTop + size + kLegendGap + legend + kPerfPadBottom) * u);
}

QSize RoleInsightsPerfView::sizeHint() const {
    // Before the first layout the width is 0, and 900 design pixels stand in for it.
    const int w = width() > 0 ? width() : riPx(900 * unit());
    return QSize(w, heightForWidth(w));
}

QSize RoleInsightsPerfView::minimumSizeHint() const { return QSize(0, 0); }

std::vector<RoleInsightsPerfView::Target> RoleInsightsPerfView::targets() const {
    std::vector<Target> out;
    if (m_flat.empty()) return out;
    const double u = unit();
    // The web may lie directly in this view or deeper in the stage, so its origin is mapped and
    // not read from its own position.
    const QPointF origin = m_web->mapTo(this, QPoint(0, 0));
    const RiRadarGeometry& g = m_web->geometry();
    // Geometry is in the web's design pixels, targets in this view's pixels. With 1.5 pixels per
    // unit and the web at (100, 20), a corner at (10, 20) lands on (115, 50).
    const auto toView = [&](const QRectF& r) { return QRectF(origin + r.topLeft() * u, r.size() * u); };
    for (int i = 0; i < int(m_flat.size()); ++i) {
        // The dot sits on its spoke as far out as the score's fraction says; the square target is
        // centred on it.
        const QPointF c = g.pointAt(i, riScoreFraction(m_flat[size_t(i)].score));
        out.push_back({m_flat[size_t(i)].key, i, false,
                       toView(QRectF(c.x() - targetSize / 2, c.y() - targetSize / 2, targetSize, targetSize))});
    }
    // This loop cannot be merged with the one above: targetAt() reads the list from its end and
    // needs the labels after the dots.
    for (int i = 0; i < int(m_flat.size()); ++i) {
        // Uses the scale the web was last set with, so the target matches the label as drawn.
        const QRectF r = g.labelRect(i, m_flat[size_t(i)].shortLabel, m_web->webScale());
        out.push_back({m_flat[size_t(i)].key, i, true, toView(r.adjusted(-labelGrow, -labelGrow, labelGrow, labelGrow))});
    }
    return out;
}

std::vector<QRectF> RoleInsightsPerfView::blockers() const {
    std::vector<QRectF> out;
    // Hidden widgets do not block, which matters for those waiting to be deleted.
    const auto add = [&](const QWidget* w) {
        if (w && w->isVisible()) out.emplace_back(QRectF(w->mapTo(this, QPoint(0, 0)), QSizeF(w->size())));
    };
    if (m_stage) add(m_stage->sideBox());
    add(legend());
    add(m_card);
    return out;
}

std::optional<RoleInsightsPerfView::Target> RoleInsightsPerfView::targetAt(QPointF pos) const {
    // Asked before the targets, so a stat lying behind the card, the legend or the side column
    // does not react.
    for (const QRectF& r : blockers())
        if (r.contains(pos)) return std::nullopt;
    // The later a target was stacked, the earlier it is tried: labels over dots, later stats first.
    const std::vector<Target> all = targets();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->rect.contains(pos)) return *it;
    return std::nullopt;
}

void RoleInsightsPerfView::hoverAt(std::optional<QPointF> pos) {
    const std::optional<Target> t = pos ? targetAt(*pos) : std::nullopt;
    const std::optional<QString> key = t ? std::optional<QString>(t->key) : std::nullopt;
    // The cursor is set before the early return below, so it is right even when the key has not
    // changed.
    if (t) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
    // Moving from a stat's dot to its label keeps the same key and reports nothing.
    if (key == m_hovered) return;
    const bool left = m_hovered.has_value();
    // Stored before the callbacks, so the view already holds the new state if one of them calls
    // back into it.
    m_hovered = key;
    // The old target is left before the new one is entered.
    if (left && m_config.onHover) m_config.onHover(std::nullopt);
    if (key && m_config.onHover) m_config.onHover(*key);
}

bool RoleInsightsPerfView::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // The web draws the short label; the tooltip gives the full one. Passing the target's
        // rectangle makes Qt hide the tip once the pointer leaves it.
        const std::optional<Target> t = targetAt(help->pos());
        if (t && t->index >= 0 && t->index < int(m_flat.size()))
            QToolTip::showText(help->globalPos(), m_flat[size_t(t->index)].label, this, t->rect.toAlignedRect());
        else
            QToolTip::hideText();
        // Handled even without a target, so no parent answers with a tooltip of its own.
        return true;
    }
    return QWidget::event(e);
}

void RoleInsightsPerfView::mouseMoveEvent(QMouseEvent* e) {
    hoverAt(e->position());
    e->accept();
}

void RoleInsightsPerfView::mousePressEvent(QMouseEvent* e) {
    // Forgets a press whose release never arrived.
    m_pressed.reset();
    if (e->button() == Qt::LeftButton)
        if (const std::optional<Target> t = targetAt(e->position())) {
            m_pressed = t->key;
            e->accept();
            return;
        }
    // A press that hits no stat goes on to the parents; when it reaches the panel, the pin is
    // cleared.
    e->ignore();
}

void RoleInsightsPerfView::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_pressed) {
        e->ignore();
        return;
    }
    const QString pressed = *m_pressed;
    // Cleared before the callback, so each press can pin at most once.
    m_pressed.reset();
    e->accept();
    const std::optional<Target> t = targetAt(e->position());
    // Press and release have to meet the same stat, though not the same target: pressing its dot
    // and letting go over its label counts. Releasing elsewhere cancels the pin.
    if (t && t->key == pressed && m_config.onPin) m_config.onPin(pressed);
}

void RoleInsightsPerfView::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    // Ends the hover when the pointer leaves the view, where no further move would report it.
    hoverAt(std::nullopt);
}

bool RoleInsightsPerfView::eventFilter(QObject* watched, QEvent* event) {
    // The side column lies over the targets: entering it ends a hover even when the role card keeps
    // the moves to itself.
    if (event->type() == QEvent::Enter && m_stage && watched == m_stage->sideBox()) hoverAt(std::nullopt);
    // The event is just observed, so the side column still receives it.
    return QWidget::eventFilter(watched, event);
}
