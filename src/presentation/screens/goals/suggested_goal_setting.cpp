/*
 * Turns the player's role statistics into a row of goal cards and, on a separate path, asks the
 * goal provider for the data those cards need. On the display path a provider change reaches
 * m_rebuildWhenShown, which calls rebuild(), and that replaces the whole set of cards with what
 * the providers hold at that moment. On the request path supply() runs after the first frame and
 * on later performance changes, and fetches metadata and focus areas. Both paths take their roles
 * from currentRoles(), so cards and requests agree. m_signature is written by supply() alone and
 * holds back repeated requests.
 */
#include "presentation/screens/goals/suggested_goal_setting.h"

#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/rebuild_when_shown.h"
#include "presentation/widgets/goals/goal_card_group.h"
#include "presentation/widgets/goals/goal_skin.h"
#include "presentation/widgets/tour/tour_anchors.h"

#include <QVBoxLayout>
#include <algorithm>

namespace {
// Ties a role key to its position number and, through a member pointer, to the distribution getter
// with its statistics, so one loop can walk the five roles.
struct RoleSlot {
    const char* key;
    int position;
    const std::optional<RoleStatsModel>& (RoleDistributionModel::*stats)() const;
};
// The keys must match those in kTitles, or a card gets an empty title, and those of the
// areas-to-focus answer, or its goals are not found.
const RoleSlot kSlots[] = {
    {"carry", 1, &RoleDistributionModel::carry},
    {"mid", 2, &RoleDistributionModel::mid},
    {"offlane", 3, &RoleDistributionModel::offlane},
    {"soft_support", 4, &RoleDistributionModel::softSupport},
    {"hard_support", 5, &RoleDistributionModel::hardSupport},
};

struct TitleRow {
    const char* key;
    const char* icon;
    const char* label;
};
const TitleRow kTitles[] = {
    {"carry", "assets/icons/Carry.svg", "Carry suggestions"},
    {"mid", "assets/icons/mid-white.svg", "Mid suggestions"},
    {"offlane", "assets/icons/offlane-white.svg", "Offlane suggestions"},
    {"soft_support", "assets/icons/soft-icon.svg", "Soft support suggestions"},
    {"hard_support", "assets/icons/hard-support.svg", "Hard support suggestions"},
};
}  // namespace

SuggestedGoalSetting::SuggestedGoalSetting(GoalsDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps)) {
    setObjectName(QStringLiteral("suggested-goal-setting"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // The event callback holds its own copy of the dependencies, so it does not reach back through
    // this widget.
    GoalsDeps d = m_deps;
    m_group = new GoalCardGroup(GoalCardGroup::Sizing::shareRow, [d](const QString& e, const QVariantMap& p) { d.logEvent(e, p); }, m_deps.goals);
    l->addWidget(m_group);
    l->addStretch(1);
    // Under another page of the window (the session summary) the cards wait for the page to show
    // again, and catch up once then; what the provider is asked for (supply) is not held.
    m_rebuildWhenShown = new RebuildWhenShown(this, [this] { rebuild(); });
    if (m_deps.performance) connect(m_deps.performance, &PerformanceProvider::changed, m_rebuildWhenShown, &RebuildWhenShown::request);
    if (m_deps.goals) connect(m_deps.goals, &GoalSettingProvider::changed, m_rebuildWhenShown, &RebuildWhenShown::request);
    if (m_deps.profile) connect(m_deps.profile, &ProfileProvider::changed, m_rebuildWhenShown, &RebuildWhenShown::request);
    // The first build is direct, so there are cards before any provider has notified.
    rebuild();
    // The performance connection for supply() is made only here, so a change before the first
    // frame rebuilds cards but requests nothing. The supply() call right after connecting picks up
    // whatever arrived in the meantime.
    afterNextFrame(this, [self = QPointer<SuggestedGoalSetting>(this)] {
        if (!self) return;
        if (self->m_deps.performance)
            connect(self->m_deps.performance, &PerformanceProvider::changed, self, [s = self.data()] { s->supply(); });
        self->supply();
    });
}

SuggestedGoalSetting::~SuggestedGoalSetting() = default;

// Gives zero, one or two roles, since a role without statistics is left out. With carry 30, mid 45
// and offlane 30 the sort gives mid, carry, offlane, and the cut leaves mid and carry.
std::vector<SuggestedRole> SuggestedGoalSetting::suggestedRoles(const RoleDistributionModel& distribution) {
    std::vector<SuggestedRole> roles;
    for (const RoleSlot& s : kSlots) {
        const std::optional<RoleStatsModel>& stats = (distribution.*s.stats)();
        if (!stats) continue;
        roles.push_back({QString::fromLatin1(s.key), s.position, stats->percentage(), stats->heroes()});
    }
    // The sort has to be stable: equal percentages then keep the row order of kSlots.
    std::stable_sort(roles.begin(), roles.end(), [](const SuggestedRole& a, const SuggestedRole& b) { return a.percentage > b.percentage; });
    if (roles.size() > 2) roles.resize(2);
    return roles;
}

const QStringList& SuggestedGoalSetting::defaultGoals() {
    static const QStringList goals{QStringLiteral("Last-hit consistency in lane"), QStringLiteral("Hit Tier-1 tower timing by 10:00"),
                                   QStringLiteral("Stack camps when ahead of curve"), QStringLiteral("Group with team after first item")};
    return goals;
}

// Each call makes a new widget without a parent, which the caller takes over. An unknown key gives
// a widget of zero height, not null, so it can be laid out without a check.
QWidget* SuggestedGoalSetting::titleFor(const QString& roleKey) {
    for (const TitleRow& t : kTitles)
        if (roleKey == QLatin1String(t.key)) return new GoalCardTitle(QString::fromLatin1(t.icon), QString::fromLatin1(t.label));
    auto* empty = new QWidget;
    empty->setFixedHeight(0);
    return empty;
}

// Empty stands both for no statistics yet and for statistics without roles. rebuild() answers it
// with the preview, supply() with metadata for carry and mid.
std::vector<SuggestedRole> SuggestedGoalSetting::currentRoles() const {
    if (!m_deps.performance || !m_deps.performance->stats()) return {};
    return suggestedRoles(m_deps.performance->stats()->roleDistribution());
}

std::optional<int> SuggestedGoalSetting::rankInfo() const {
    if (!m_deps.performance || !m_deps.performance->stats()) return std::nullopt;
    return int(m_deps.performance->stats()->rankInfo());
}

void SuggestedGoalSetting::rebuild() {
    const std::optional<PlayerPublicAccountCheckResult>* check = m_deps.profile ? &m_deps.profile->checkResult() : nullptr;
    bool locked = false;
    // The provider, the result, its data and its status can each be absent. A gap at any level
    // leaves locked false, so an unfinished check does not force the preview.
    if (check && *check && (*check)->data() && (*check)->data()->hasStatus()) {
        const qint64 status = (*check)->data()->status();
        locked = status == 15 || status == 16;
    }
    const std::vector<SuggestedRole> roles = currentRoles();
    // A locked account gets the preview even when roles are known. supply() does not read this
    // flag and goes by the roles alone.
    m_preview = locked || roles.empty();
    const QMap<int, MetaDataModel> meta = m_deps.goals ? m_deps.goals->metaByPosition() : QMap<int, MetaDataModel>();
    const std::optional<AreasToFocusResponse> areas = m_deps.goals ? m_deps.goals->areasToFocus() : std::nullopt;
    const bool loading = m_deps.goals && m_deps.goals->isLoadingAreasToFocus();
    const qint64 total = m_deps.performance && m_deps.performance->stats() ? m_deps.performance->stats()->totalMatchesAvailable() : 0;

    QList<GoalSettingCardConfig> configs;
    if (m_preview) {
        for (const auto& [key, position] : {std::pair{QStringLiteral("carry"), 1}, std::pair{QStringLiteral("mid"), 2}}) {
            GoalSettingCardConfig c;
            // The title is a factory, not a widget: the key is copied into it, and each call
            // builds a fresh title.
            c.title = [key] { return titleFor(key); };
            if (meta.contains(position)) c.metaData = meta.value(position);
            c.role = key;
            c.focusAreas = defaultGoals();
            c.focusAreasLoading = false;
            c.totalMatches = 0;
            c.tryNextLoader = m_deps.tryNextLoader;
            configs << c;
        }
    } else {
        for (size_t i = 0; i < roles.size(); ++i) {
            const SuggestedRole& r = roles[i];
            GoalSettingCardConfig c;
            const QString key = r.key;
            c.title = [key] { return titleFor(key); };
            c.heroes = r.heroes;
            if (meta.contains(r.position)) c.metaData = meta.value(r.position);
            c.role = r.key;
            // Without an answer, or without this role in it, focusAreas keeps its default and
            // focusAreasLoading tells the card whether one is on its way.
            if (areas)
                if (const RoleGoals* g = areas->goals().find(r.key)) c.focusAreas = g->focusAreas();
            c.focusAreasLoading = loading;
            c.totalMatches = total;
            // Only the most played role's card carries the tour anchor, so the anchor points at
            // one card.
            if (i == 0) c.comfortHeroesKey = &GoalsTour::comfortHeroes();
            c.tryNextLoader = m_deps.tryNextLoader;
            configs << c;
        }
    }
    m_group->setCards(configs);
    // The preview only shows what the cards look like: it takes no pointer input.
    m_group->setEnabled(!m_preview);
}

void SuggestedGoalSetting::supply() {
    GoalSettingProvider* goals = m_deps.goals;
    if (!goals || !m_deps.performance) return;
    const std::optional<int> rank = rankInfo();
    const std::vector<SuggestedRole> roles = currentRoles();
    if (roles.empty()) {
        // These are the positions of carry and mid, the two preview cards. m_signature stays as it
        // was, because no areas are asked for here.
        for (int position : {1, 2})
            if (!goals->metaByPosition().contains(position)) goals->fetchMetaForPosition(rank, position);
        return;
    }
    QStringList keys;
    for (const SuggestedRole& r : roles) keys << r.key;
    // Carry before mid gives "carry|mid". If mid overtakes carry the text becomes "mid|carry",
    // which counts as a new set and is asked for again.
    const QString signature = keys.join(QLatin1Char('|'));
    // Complete means the answer held now covers every wanted role; one missing key is enough to
    // ask again once nothing is loading.
    bool complete = goals->areasToFocus().has_value();
    if (complete)
        for (const QString& k : keys) complete = complete && goals->areasToFocus()->goals().contains(k);
    // A statistics load notifies more than once (the statistics, then the mini-goals beside them):
    // the areas already asked for these roles are not asked again while their answer is on its way.
    if (signature == m_signature && (complete || goals->isLoadingAreasToFocus())) return;
    // Stored before the requests go out, so a notification that arrives while they run already
    // finds the same signature.
    m_signature = signature;
    for (const SuggestedRole& r : roles)
        if (!goals->metaByPosition().contains(r.position)) goals->fetchMetaForPosition(rank, r.position);
    goals->fetchAreasToFocus(keys);
}
