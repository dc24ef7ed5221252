/*
 * Lets the player pick roles on a row of tiles and shows a goal card for each pick. Clicks and
 * keys on the grid change m_selected and m_focused in CustomGoalSetting, which redraws the tiles
 * and cards from them; the tiles only mirror that state. toggleRole also asks the
 * GoalSettingProvider for data, and its changed signal brings the results back through
 * rebuildCards. One index ties everything together: it selects the tile, the entry of roles(), the
 * role key and the position, so these must all keep the same order.
 */
#include "presentation/screens/goals/custom_goal_setting.h"

#include "presentation/widgets/common/kit_accessible.h"

#include "core/utils/console_log.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/screens/goals/goal_focus_chain.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/rebuild_when_shown.h"
#include "presentation/widgets/goals/goal_card_group.h"
#include "presentation/widgets/goals/goal_skin.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/responsive_util.h"
#include "ui/theme/ui_scale.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <stdexcept>

namespace {
using argb::c;

// Read in parallel with kPositions by tile index, which is not the position: index 1 is "offlane"
// at position 3, and index 2 is "mid" at position 2. Reordering one array alone would fetch the
// wrong role's data.
const char* const kKeys[] = {"carry", "offlane", "mid", "soft_support", "hard_support"};
const int kPositions[] = {1, 3, 2, 4, 5};

// Guards the two arrays above, so the bound 4 has to follow their length. toggleRole catches the
// exception and logs it; the map functions let it through to their caller.
void checkIndex(int index) {
    if (index < 0 || index > 4) throw std::invalid_argument((QStringLiteral("Invalid role index: ") + QString::number(index)).toStdString());
}

constexpr double kTileHeight = 118;

// The box shown before any role is picked.
class EmptyStrategy : public GoalPanel {
public:
    EmptyStrategy() {
        setObjectName(QStringLiteral("goal-strategy-empty"));
        auto* l = new QVBoxLayout(this);
        auto* t = new KitText(QStringLiteral("Select a role to see your strategy."), KitText::fixed(AppTheme::body13Fixed()),
                              KitTextOptions{Qt::AlignCenter});
        l->addWidget(t, 0, Qt::AlignCenter);
        watchUiScale(this, [this](const UiMetrics& m) { setMinimumHeight(qRound(m.logical(220))); });
    }
};
}  // namespace

QString mapUiIndexToRoleKey(int index) {
    checkIndex(index);
    return QString::fromLatin1(kKeys[index]);
}

int mapUiIndexToPosition(int index) {
    checkIndex(index);
    return kPositions[index];
}

// ---- tile ----

RoleTile::RoleTile(const RoleModel& role, int index, std::function<void(int)> onTap, QWidget* parent)
    : QWidget(parent), m_role(role), m_index(index), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("role-tile-") + role.key());
    setCursor(Qt::PointingHandCursor);
    // One of a group the player ticks up to two of.
    kit_a11y::setRole(this, kit_a11y::Role::checkBox);
    setAccessibleName(spokenText());
}

// Replaces the figures and the name, while the index and the object name stay as they were at
// construction. The tile therefore has to be given the same role each time. The accessible name is
// a stored copy and must be set again with it.
void RoleTile::setRole(const RoleModel& role) {
    m_role = role;
    setAccessibleName(spokenText());
    update();
}

// For the role "mid" with 12 games and a win rate of 55 this reads "Mid, 12 games, win rate 55%";
// a single game gives "1 game".
QString RoleTile::spokenText() const {
    return QStringLiteral("%1, %2 %3, win rate %4%")
        .arg(nameText())
        .arg(m_role.games())
        .arg(m_role.games() == 1 ? QStringLiteral("game") : QStringLiteral("games"))
        .arg(m_role.winRate());
}

QString RoleTile::nameText() const {
    QString n = m_role.displayName();
    // Indexing an empty string is not allowed, hence the check before the first letter is raised.
    if (!n.isEmpty()) n[0] = n[0].toUpper();
    return n;
}

QString RoleTile::statsText() const { return QString::number(m_role.games()) + QStringLiteral("G  ") + QString::number(m_role.winRate()) + QLatin1Char('%'); }

// CustomGoalSetting::rebuild sets the look of each tile every time it runs; returning early spares
// the unchanged ones a repaint.
void RoleTile::setLook(Look look) {
    if (m_look == look) return;
    m_look = look;
    update();
}

QSize RoleTile::sizeHint() const { return QSize(qRound(UiMetrics::of(this).logical(120)), qRound(UiMetrics::of(this).logical(kTileHeight))); }

void RoleTile::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the plain tile's 1 px outline covers whole pixels and is not cut off at the
    // widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 2 * z, 2 * z);
    // Only a selected tile gets the other fill. A focused one keeps the card fill and differs from
    // a plain tile by its outline's colour and width.
    p.fillPath(path, c(m_look == Look::selected ? AppPalette::focusFill : AppPalette::card));
    p.setPen(QPen(c(m_look == Look::plain ? AppPalette::outline : AppPalette::primary), m_look == Look::plain ? 1 : 1.5));
    p.drawPath(path);

    // Everything is placed downwards from the top: at zoom 1 the icon takes 20 to 52, the name
    // starts at 62, and the figures follow 4 below the name's line.
    const double icon = 32 * z;
    const double top = 20 * z;
    IconCache::instance().paint(p, goalAssetResource(m_role.iconAsset()), QRectF((width() - icon) / 2, top, icon, icon), std::nullopt);
    const TextStyle name = AppTheme::title19Fixed().withFontSize(16).scaled(z);
    const double nameTop = top + icon + 10 * z;
    drawKitText(p, QRectF(4 * z, nameTop, width() - 8 * z, name.lineHeightPx()), nameText(), name,
                KitTextOptions{Qt::AlignHCenter | Qt::AlignTop, 1, false});
    const TextStyle stats = tabularCaptionStyle(1.0).withColor(c(AppPalette::muted)).scaled(z);
    drawKitText(p, QRectF(6 * z, nameTop + name.lineHeightPx() + 4 * z, width() - 12 * z, stats.lineHeightPx()), statsText(), stats,
                KitTextOptions{Qt::AlignHCenter | Qt::AlignTop, 1, false, true});
}

// The tap counts on release and only inside the tile, so sliding off before letting go cancels it.
void RoleTile::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap) m_onTap(m_index);
}

// ---- grid ----

RoleGrid::RoleGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("role_grid_focus"));
    setFocusPolicy(Qt::StrongFocus);
    // The focus stays here while the arrows move between the tiles; the tile moved to is what a
    // reader is told is focused.
    kit_a11y::setRole(this, kit_a11y::Role::group);
    setAccessibleName(QStringLiteral("Roles, pick up to two"));
}

// The grid becomes the parent and so the owner of the tiles. Changing a widget's parent hides it,
// which is why each one is shown again.
void RoleGrid::setTiles(const QList<RoleTile*>& tiles) {
    m_tiles = tiles;
    for (RoleTile* t : m_tiles) {
        t->setParent(this);
        t->show();
    }
    place();
    updateGeometry();
}

QSize RoleGrid::sizeHint() const { return QSize(qRound(UiMetrics::of(this).logical(640)), qRound(UiMetrics::of(this).logical(kTileHeight))); }
// No minimum width, so a narrow window can squeeze the tiles, but the height never goes below the
// hint.
QSize RoleGrid::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void RoleGrid::resizeEvent(QResizeEvent*) { place(); }

void RoleGrid::place() {
    if (m_tiles.isEmpty()) return;
    const double z = UiMetrics::of(this).zoom;
    const double gap = (ResponsiveUtil::instance().isDesktop(this) ? 16 : 8) * z;
    const int n = int(m_tiles.size());
    // Five tiles in 640 px with a gap of 16 get (640 - 64) / 5 = 115.2 each. The second starts at
    // 131.2, rounded to 131; rounding each position from the exact value keeps the errors from
    // adding up along the row.
    const double w = (width() - gap * (n - 1)) / n;
    for (int i = 0; i < n; ++i) m_tiles[i]->setGeometry(qRound(i * (w + gap)), 0, qRound(w), height());
}

void RoleGrid::keyPressEvent(QKeyEvent* e) {
    // Repeats of a held key are not handled, or holding Space would pick and unpick the role over
    // and over. Whatever onKey does not take is ignored, so that it travels on to the parent
    // widget.
    if (!e->isAutoRepeat() && onKey && onKey(e)) return;
    e->ignore();
}

void RoleGrid::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    if (onFocusChanged) onFocusChanged();
}
void RoleGrid::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    // A window being taken down moves the focus out of every widget on its way; the looks of the
    // tiles only matter while the grid is still on screen.
    const QWidget* w = window();
    if (!w || !w->isVisible() || w->testAttribute(Qt::WA_WState_Hidden)) return;
    if (onFocusChanged) onFocusChanged();
}

// ---- view ----

CustomGoalSetting::CustomGoalSetting(GoalsDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps)) {
    setObjectName(QStringLiteral("custom-goal-setting"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto* heading = new KitText(QStringLiteral("Select roles"), KitText::fixed(AppTheme::title19Fixed()));
    auto* lead = new KitText(QStringLiteral("Pick up to two and we'll build your strategy around them."),
                             KitText::fixed(AppTheme::body13Fixed().withColor(c(AppPalette::text))));
    auto* body = new KitText(QStringLiteral("Select the roles you're playing this match. Vexarin will provide personalized focus areas based on its "
                                            "assessment of your performance. Our expert coaches recommend focusing on 2 roles for maximum "
                                            "improvement."),
                             KitText::fixed(AppTheme::body13Fixed()));
    col->addWidget(heading);
    col->addWidget(goalGap(6));
    col->addWidget(lead);
    col->addWidget(goalGap(2));
    col->addWidget(body);
    col->addWidget(goalGap(20));
    m_grid = new RoleGrid;
    m_grid->onKey = [this](QKeyEvent* e) { return handleGridKey(e); };
    m_grid->onFocusChanged = [this] { rebuild(); };
    col->addWidget(m_grid);
    col->addWidget(goalGap(24));
    m_empty = new EmptyStrategy;
    col->addWidget(m_empty);
    // The logging callback holds its own copy of the deps and so does not reach back into this
    // view.
    GoalsDeps d = m_deps;
    m_group = new GoalCardGroup(GoalCardGroup::Sizing::singleFortyPercent, [d](const QString& e, const QVariantMap& p) { d.logEvent(e, p); },
                                m_deps.goals);
    col->addWidget(m_group);
    col->addStretch(1);

    QList<RoleTile*> tiles;
    const std::vector<RoleModel> rs = roles();
    for (int i = 0; i < int(rs.size()); ++i) tiles << new RoleTile(rs[size_t(i)], i, [this](int index) { tapTile(index); });
    m_grid->setTiles(tiles);
    // Index 0 is carry; value(0) gives a null pointer if there are no tiles.
    GoalsTour::customCarrySelector().attach(tiles.value(0));

    // Under another page of the window (the session summary) the picks' cards wait for the page
    // to show again, and catch up once then.
    m_rebuildWhenShown = new RebuildWhenShown(this, [this] { rebuild(); });
    // New player stats change the figures on the tiles as well as the cards, so they ask for a
    // full rebuild. A change in the goals provider touches only the cards.
    if (m_deps.performance) connect(m_deps.performance, &PerformanceProvider::changed, m_rebuildWhenShown, &RebuildWhenShown::request);
    if (m_deps.goals)
        connect(m_deps.goals, &GoalSettingProvider::changed, m_rebuildWhenShown,
                [this] { m_rebuildWhenShown->requestPart([this] { rebuildCards(); }); });
    // Runs directly, without waiting for the page to show, so the view is filled from the start.
    // The tour comes last because it may queue a pick at once.
    rebuild();
    resolveDependencies();
}

CustomGoalSetting::~CustomGoalSetting() {
    if (m_tour) disconnect(m_tourConnection);
    // The grid outlives this body: its focus leaves it while the base class takes the children
    // down, and nothing of this half-destroyed view may be rebuilt then.
    m_grid->onFocusChanged = {};
    m_grid->onKey = {};
}

// Without a performance provider or its stats the model is given a null pointer and still supplies
// the role list.
std::vector<RoleModel> CustomGoalSetting::roles() const {
    const PlayerStatsResponseModel* stats = m_deps.performance && m_deps.performance->stats() ? &*m_deps.performance->stats() : nullptr;
    return RoleDistributionModel::rolesWithIcons(stats ? &stats->roleDistribution() : nullptr);
}

// Brings tiles, accessibility state and cards in line with m_selected and m_focused. It can be
// called at any time after construction, and repeating it changes nothing more.
void CustomGoalSetting::rebuild() {
    const std::vector<RoleModel> rs = roles();
    const QList<RoleTile*>& tiles = m_grid->tiles();
    // Keeps the focused index on an existing tile, or at 0 when there are none.
    if (m_focused > int(tiles.size()) - 1) m_focused = std::max(0, int(tiles.size()) - 1);
    const bool gridFocus = m_grid->hasFocus();
    for (int i = 0; i < tiles.size(); ++i) {
        if (size_t(i) < rs.size()) tiles[i]->setRole(rs[size_t(i)]);
        RoleTile::Look look = RoleTile::Look::plain;
        // Selection wins over focus, so a picked tile looks the same with the keyboard on it; the
        // current item set below still tells a screen reader where the focus is.
        if (m_selected.contains(i)) look = RoleTile::Look::selected;
        else if (gridFocus && i == m_focused) look = RoleTile::Look::focused;
        tiles[i]->setLook(look);
        kit_a11y::setChecked(tiles[i], m_selected.contains(i));
    }
    kit_a11y::setCurrentItem(m_grid, gridFocus ? tiles.value(m_focused) : nullptr);
    rebuildCards();
}

// Makes the card configurations anew from the picks and whatever the providers hold now. Data not
// there yet is simply left out of the card, and the loading flag goes along with it. Each picked
// index has to lie inside roles().
void CustomGoalSetting::rebuildCards() {
    m_empty->setVisible(m_selected.isEmpty());
    m_group->setVisible(!m_selected.isEmpty());
    const std::vector<RoleModel> rs = roles();
    const QMap<int, MetaDataModel> meta = m_deps.goals ? m_deps.goals->metaByPosition() : QMap<int, MetaDataModel>();
    const std::optional<AreasToFocusResponse> areas = m_deps.goals ? m_deps.goals->areasToFocus() : std::nullopt;
    const bool loading = m_deps.goals && m_deps.goals->isLoadingAreasToFocus();
    const qint64 total = m_deps.performance && m_deps.performance->stats() ? m_deps.performance->stats()->totalMatchesAvailable() : 0;
    QList<GoalSettingCardConfig> configs;
    // m_selected is in order of picking, so the older pick gets the first card.
    for (int n = 0; n < m_selected.size(); ++n) {
        const int index = m_selected[n];
        const RoleModel& role = rs[size_t(index)];
        GoalSettingCardConfig cfg;
        const QString icon = role.iconAsset();
        QString title = role.displayName();
        if (!title.isEmpty()) title[0] = title[0].toUpper();
        // A function that makes the title widget when called. It captures icon and title by value,
        // because role points into the local list, which is gone once this method returns.
        cfg.title = [icon, title] { return new GoalCardTitle(icon, title); };
        cfg.heroes = role.heroes();
        // The two sources use different keys: for index 1 the meta data is looked up under
        // position 3 and the focus areas under "offlane".
        const int position = mapUiIndexToPosition(index);
        if (meta.contains(position)) cfg.metaData = meta.value(position);
        cfg.role = mapUiIndexToRoleKey(index);
        if (areas)
            if (const RoleGoals* g = areas->goals().find(cfg.role)) cfg.focusAreas = g->focusAreas();
        cfg.focusAreasLoading = loading;
        cfg.totalMatches = total;
        // Only the first card carries the tour's keys, so two cards never claim the same anchor.
        if (n == 0) {
            cfg.metaPicksKey = &GoalsTour::metaPicks();
            cfg.areasToFocusKey = &GoalsTour::areasToFocus();
        }
        cfg.tryNextLoader = m_deps.tryNextLoader;
        configs << cfg;
    }
    m_group->setCards(configs);
}

// Picks a role, or drops it if it was picked already, then redraws and asks for the data the new
// selection needs. An index outside 0 to 4 is logged and changes nothing.
void CustomGoalSetting::toggleRole(int index) {
    try {
        checkIndex(index);
    } catch (const std::invalid_argument& e) {
        consoleLog(QString::fromUtf8(e.what()));
        return;
    }
    // Kept to tell afterwards which role is new.
    const QList<int> before = m_selected;
    if (m_selected.contains(index)) m_selected.removeAll(index);
    else {
        // At the limit the oldest pick makes room: with a limit of two, [0, 3] becomes [3, 4] when
        // 4 is picked.
        if (m_selected.size() >= kMaxPicks) m_selected.removeFirst();
        m_selected << index;
    }
    // Comes before the provider check, so a pick shows even without a provider and without waiting
    // for an answer.
    rebuild();
    GoalSettingProvider* goals = m_deps.goals;
    if (!goals) return;
    const std::optional<int> rank =
        m_deps.performance && m_deps.performance->stats() ? std::optional<int>(int(m_deps.performance->stats()->rankInfo())) : std::nullopt;
    // Meta data is asked for only for a role that was just added; dropping one fetches none.
    for (int i : m_selected)
        if (!before.contains(i)) goals->fetchMetaForPosition(rank, mapUiIndexToPosition(i));
    // The focus areas are requested for the whole selection, after a removal too; dropping the
    // last pick sends an empty list.
    QStringList keys;
    for (int i : m_selected) keys << mapUiIndexToRoleKey(i);
    goals->fetchAreasToFocus(keys);
}

// Taking the focus can itself trigger a rebuild while m_focused still names the old tile, so
// another follows once the index is set. The arrow keys then carry on from the tapped tile.
void CustomGoalSetting::tapTile(int index) {
    m_grid->setFocus(Qt::MouseFocusReason);
    m_focused = index;
    rebuild();
    toggleRole(index);
}

// Returns true when the key was used; false makes the grid ignore the event and pass it on.
bool CustomGoalSetting::handleGridKey(QKeyEvent* e) {
    const int n = int(m_grid->tiles().size());
    if (n == 0) return false;
    switch (e->key()) {
    case Qt::Key_Right:
        m_focused = (m_focused + 1) % n;
        rebuild();
        return true;
    case Qt::Key_Left:
        // Adding n first keeps the remainder from going negative: with five tiles, Left from 0
        // gives (0 - 1 + 5) % 5 = 4, just as Right from 4 wraps to 0.
        m_focused = (m_focused - 1 + n) % n;
        rebuild();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        toggleRole(m_focused);
        return true;
    // Up hands the focus to another widget of the goals page's chain. Down has no case here and
    // falls through to the parent.
    case Qt::Key_Up:
        moveFocusInChain(m_grid, false);
        return true;
    default: return false;
    }
}

// Can be called again without harm: the same tour changes nothing, and a different one is
// connected only after the old connection is cut.
void CustomGoalSetting::resolveDependencies() {
    TourProvider* tour = m_deps.tourProvider();
    if (tour == m_tour) return;
    if (m_tour) disconnect(m_tourConnection);
    m_tour = tour;
    if (!m_tour) return;
    m_tourConnection = connect(m_tour, &TourProvider::changed, this, &CustomGoalSetting::onTourChanged);
    // The tour may have reached its stop before the connection was made, so its present state is
    // checked once by hand.
    onTourChanged();
}

// At stop index 11 the tour needs a card to point at, so carry is picked for the player if it is
// not picked yet.
void CustomGoalSetting::onTourChanged() {
    if (!m_tour || !m_tour->isActive() || m_tour->stopIndex() != 11 || m_selected.contains(0)) return;
    afterNextFrame(this, [self = QPointer<CustomGoalSetting>(this)] {
        // Checked again because the player, or an earlier queued call, may have picked carry in
        // the meantime, and a second toggle would remove it. The QPointer covers a view destroyed
        // before the next frame.
        if (self && !self->m_selected.contains(0)) self->toggleRole(0);
    });
}
