/*
 * Builds a panel with a heading above a table of heroes, one row per model, and keeps the table's
 * scroll positions when its scroll bars are replaced. The models pass through tableConfig(), where
 * rowsOf() wraps each one in a function that makes its cells through cellsOf(). setHeroes() swaps
 * the models and hands the table a fresh configuration. Whenever the table reports its scroll
 * areas, the callback in that configuration attaches their bars to the two TableScrollController
 * objects, which put the remembered offsets back.
 */
#include "presentation/widgets/performance/most_played_hero_widget.h"

#include "core/utils/icon_helpers.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/match_history/game_history_rows.h"
#include "ui/pictures/hero_cover.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/number_formats.h"
#include "ui/theme/ui_scale.h"

#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

using namespace PerfSkin;

namespace {
using argb::c;

// The hero's picture with its corners rounded by 2.
class RoundedPortrait : public HeroPortrait {
public:
    using HeroPortrait::HeroPortrait;

protected:
    // The mask is a region in the widget's own pixels, so it has to be rebuilt for every new size;
    // a stale one would cut a grown portrait.
    void resizeEvent(QResizeEvent* e) override {
        HeroPortrait::resizeEvent(e);
        const double r = UiMetrics::of(this).logical(2);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), r, r);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

// The sideways bar in the look of the list's thin bar: a hairline handle, no track, no arrows.
QString sidewaysBarStyle() {
    return QStringLiteral(
        "QScrollBar:horizontal { background: transparent; height: 6px; margin: 0; border: none; }"
        "QScrollBar::handle:horizontal { background: rgba(255, 255, 255, 41); min-width: 24px; border-radius: 2px; }"
        "QScrollBar::handle:horizontal:hover { background: rgba(255, 255, 255, 72); }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; border: none; background: none; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }");
}

// Each role's icon (an empty box when it has none), with a "/" between two icons.
QWidget* roleLine(const QStringList& roles) {
    using namespace MostPlayedHeroesData;
    // Created without a parent; it gets one when the caller adds it to a layout.
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("most-played-roles"));
    auto* l = bare_layouts::hbox(w);
    for (int i = 0; i < roles.size(); ++i) {
        auto* icon = new TintedIcon(roleIconPath(roles[i]), kRoleIcon, c(kMuted));
        icon->setObjectName(QStringLiteral("most-played-role-icon"));
        icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        l->addWidget(icon, 0, Qt::AlignVCenter);
        // Separators go between icons only: three roles give three icons and two slashes, one role
        // gives no slash.
        if (i + 1 < roles.size()) {
            auto* slash = new KitText(QStringLiteral("/"), KitText::scaled([](double s) { return AppTheme::caption11(s).withColor(c(kMuted)); }),
                                      KitTextOptions::oneLine(Qt::AlignCenter));
            slash->setObjectName(QStringLiteral("most-played-role-separator"));
            slash->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            l->addWidget(slash, 0, Qt::AlignVCenter);
        }
    }
    l->addStretch(1);
    watchUiScale(w, [w, l](const UiMetrics& m) {
        l->setSpacing(qRound(m.logical(4)));
        // Keeps the line's height when a hero has no roles, so the name sits at the same height as
        // in other rows.
        w->setMinimumHeight(qRound(m.logical(kRoleIcon)));
    });
    return w;
}
}  // namespace

namespace MostPlayedHeroesData {

// The order is a contract with cellsOf(), which returns its six widgets in the same sequence: a
// column added or moved here needs the same change there. The left inset of 52 is repeated in
// heroCell(), which lines the names up with it.
const std::vector<ColumnConfig>& columns() {
    // The hero title starts where the names do: past the portrait and its gap.
    static const std::vector<ColumnConfig> list = {
        {QStringLiteral("HERO"), 14, Qt::AlignLeft, QMarginsF(52, 0, 0, 0)},
        {QStringLiteral("AVG. NET WORTH"), 10, Qt::AlignHCenter, {}},
        {QStringLiteral("AVG. XPM"), 10, Qt::AlignHCenter, {}},
        {QStringLiteral("AVG. LH/DN"), 10, Qt::AlignHCenter, {}},
        {QStringLiteral("AVG. K/D/A"), 10, Qt::AlignHCenter, {}},
        {QStringLiteral("AVG. VEXARIN SCORE"), 14, Qt::AlignHCenter, {}},
    };
    return list;
}

QString numberText(double value, int decimals) { return fmtFixed(value, decimals); }

// The rounded value decides, not the raw one: 999.4 rounds to 999 and passes unchanged, while
// 999.6 rounds to 1000 and is raised to 1000.0 before formatting. Larger values are not altered by
// the max, and infinities or NaN go straight to fmtCompact().
QString formatNetWorth(double value) {
    // 999.6 would read "1000" as a whole number: from there on it is thousands, as in the rows above it.
    if (std::isfinite(value) && std::round(value) >= 1000) return fmtCompact(std::max(value, 1000.0));
    return fmtCompact(value);
}

QString formatXpm(double value) { return numberText(value, 0); }

QString formatLhDn(double lastHits, double denies) { return numberText(lastHits, 1) + QStringLiteral(" / ") + numberText(denies, 1); }

QString formatScore(double value) { return numberText(value, 1); }

QString portraitPath(qint64 heroId) { return heroPictureAddress(heroId); }

// Empty when the role has no icon, when its icon name is empty, or when the cache does not know
// the resource. roleLine() still adds an icon widget for an empty path, so the separators keep
// their places.
QString roleIconPath(const QString& role) {
    const std::optional<QString> icon = RoleIconHelper::roleIcon(role);
    if (!icon || icon->isEmpty()) return {};
    const QString resource = lookupAssetResource(*icon);
    return IconCache::instance().exists(resource) ? resource : QString();
}

QWidget* heroCell(const MostPlayedHeroModel& hero) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("most-played-hero-cell"));
    // With the width hint ignored, here and on the name below, a long hero name cannot widen the
    // cell; the table's column decides the width.
    w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* l = bare_layouts::hbox(w);
    auto* portrait = new RoundedPortrait(portraitPath(hero.heroId()), kPortrait, kPortraitPlaceholderIcon);
    l->addWidget(portrait, 0, Qt::AlignVCenter);

    auto* column = new QWidget;
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* cl = bare_layouts::vbox(column);
    auto* name = new KitText(hero.hero(), KitText::scaled([](double s) { return AppTheme::bodyStrong13(s).withColor(c(kValue)); }),
                             KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignVCenter));
    name->setObjectName(QStringLiteral("most-played-hero-name"));
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    cl->addWidget(name);
    cl->addWidget(roleLine(hero.roles()));
    l->addWidget(column, 1, Qt::AlignVCenter);
    // The inset and the portrait scale by different rules, so the gap is recomputed at each scale
    // change: an inset of 52 pixels and a portrait of 40 leave 12. Both are rounded before
    // subtracting, so that portrait and gap add up to whole pixels, and a portrait wider than the
    // inset gives a gap of 0.
    watchUiScale(w, [l, cl](const UiMetrics& m) {
        // The header's hero title is inset on the design grid; the gap makes up the difference so
        // the names stay under it at every window size.
        l->setSpacing(std::max(0, qRound(m.px(52)) - qRound(m.logical(kPortrait))));
        cl->setSpacing(qRound(m.logical(2)));
    });
    return w;
}

QWidget* valueCell(const QString& text) {
    auto* k = new KitText(text, KitText::scaled([](double s) { return tabularSmallStyle(s).withColor(c(kValue)); }), KitTextOptions::oneLine(Qt::AlignCenter));
    k->setObjectName(QStringLiteral("most-played-value"));
    k->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return k;
}

// Makes a new set of parentless widgets on every call, in the order of columns(). The K/D/A text
// is shown as the model gives it; the other figures are formatted here.
std::vector<QWidget*> cellsOf(const MostPlayedHeroModel& hero) {
    return {heroCell(hero),
            valueCell(formatNetWorth(hero.avgNetWorth())),
            valueCell(formatXpm(hero.avgXpm())),
            valueCell(formatLhDn(hero.avgLastHits(), hero.avgDenies())),
            valueCell(hero.kda()),
            valueCell(formatScore(hero.avgVexarinScore()))};
}

std::vector<TableRowCells> rowsOf(const std::vector<MostPlayedHeroModel>& heroes) {
    std::vector<TableRowCells> rows;
    rows.reserve(heroes.size());
    // The lambda copies the model, so a row can still be built after the widget's own list has
    // been replaced. No widget exists until the table calls it.
    for (const MostPlayedHeroModel& h : heroes) rows.push_back([h] { return cellsOf(h); });
    return rows;
}

}  // namespace MostPlayedHeroesData

// ---- scroll position ---------------------------------------------------------------------------

TableScrollController::TableScrollController(Qt::Orientation orientation, QObject* parent) : QObject(parent), m_orientation(orientation) {}

// Moves the controller to another bar while keeping the offset. A null bar only detaches: the
// offset stays in m_offset for the next one.
void TableScrollController::attach(QScrollBar* bar) {
    // The old bar must go silent first, or its last value changes would overwrite the offset meant
    // for the new one.
    for (const QMetaObject::Connection& conn : m_conns) disconnect(conn);
    m_conns.clear();
    m_bar = bar;
    m_pending = false;
    if (!bar) return;
    // The new bar's range grows as its content lays out; the kept offset waits for it.
    m_pending = m_offset > 0;
    auto apply = [this] {
        // Setting the value too early would clamp it: an offset of 300 on a bar whose maximum is
        // still 120 would end at 120. Nothing is set until the range reaches the offset.
        if (!m_pending || !m_bar || m_bar->maximum() < m_offset) return;
        // Cleared before the value is set, so the resulting valueChanged is recorded like any
        // other.
        m_pending = false;
        m_bar->setValue(m_offset);
    };
    // While an offset is waiting, changes that come from the bar's layout are not recorded, since
    // they would replace the offset with a smaller one.
    m_conns << connect(bar, &QScrollBar::valueChanged, this, [this](int v) {
        if (!m_pending) m_offset = v;
    });
    m_conns << connect(bar, &QScrollBar::rangeChanged, this, apply);
    // A scroll of the player's own wins over an offset still waiting.
    m_conns << connect(bar, &QAbstractSlider::actionTriggered, this, [this] { m_pending = false; });
    // A bar that already has its full range may send no further rangeChanged, so the offset is
    // tried at once.
    apply();
}

// ---- panel -------------------------------------------------------------------------------------

MostPlayedHeroWidget::MostPlayedHeroWidget(std::vector<MostPlayedHeroModel> heroes, QWidget* parent)
    : QWidget(parent), m_heroes(std::move(heroes)) {
    setObjectName(QStringLiteral("most-played-heroes"));
    // Both controllers must exist before tableConfig() runs below: its callback copies these
    // pointers, and null copies would leave the scroll bars unattached for good.
    m_verticalController = new TableScrollController(Qt::Vertical, this);
    m_horizontalController = new TableScrollController(Qt::Horizontal, this);

    auto* body = new QWidget;
    auto* col = bare_layouts::vbox(body);
    m_heading = new PerfPanelHeading(QStringLiteral("Top picks"), QStringLiteral("Most played heroes"), body);
    col->addWidget(m_heading);
    col->addWidget(new PerfGap(16, Qt::Vertical, body));
    m_table = new CommonTableWidget(tableConfig(), body);
    col->addWidget(m_table);

    auto* l = bare_layouts::vbox(this);
    l->addWidget(new PerfPanel(body, QMarginsF(20, 20, 20, 20), PerfColors::c(PerfColors::panel), this));
}

MostPlayedHeroWidget::~MostPlayedHeroWidget() {
    // The rows' position first, then the sideways one; the table goes after them.
    delete m_verticalController.data();
    // Deleting through the guarded pointers also clears the copies held by the table's callback,
    // so a call during teardown finds null and attaches nothing.
    delete m_horizontalController.data();
}

void MostPlayedHeroWidget::setHeroes(std::vector<MostPlayedHeroModel> heroes) {
    // The list is replaced first because tableConfig() reads m_heroes. The controllers stay the
    // same, so their offsets carry over to the new rows.
    m_heroes = std::move(heroes);
    m_table->setConfig(tableConfig());
}

CommonTableConfig MostPlayedHeroWidget::tableConfig() const {
    using namespace MostPlayedHeroesData;
    CommonTableConfig c;
    c.columns = columns();
    c.rows = rowsOf(m_heroes);
    c.revealId = kRevealId;
    c.listMaxHeight = kListMaxHeight;
    c.narrowBelow = kNarrowBelow;
    c.narrowByOwnWidth = true;
    c.framed = false;
    c.hoverFill = kHoverFill;
    // The local c hides the colour helper of the same name used elsewhere, so the colour is built
    // directly here.
    c.headerStyle = KitText::scaled([](double s) { return AppTheme::eyebrow11(s).withColor(QColor::fromRgba(kMuted)); });
    c.revealMaxStaggered = 6;
    c.revealRise = 8;
    c.revealDurationMs = 220;
    // Guarded copies rather than the widget itself: the table keeps this callback and is destroyed
    // after the controllers.
    QPointer<TableScrollController> vertical = m_verticalController;
    QPointer<TableScrollController> horizontal = m_horizontalController;
    c.onScrollAreas = [vertical, horizontal](QScrollArea* list, QScrollArea* sideways) {
        // Either area may be null; its controller then lets go of the old bar and keeps its offset
        // until a later call brings a new one.
        if (vertical) vertical->attach(list ? list->verticalScrollBar() : nullptr);
        if (sideways) sideways->horizontalScrollBar()->setStyleSheet(sidewaysBarStyle());
        if (horizontal) horizontal->attach(sideways ? sideways->horizontalScrollBar() : nullptr);
    };
    return c;
}
