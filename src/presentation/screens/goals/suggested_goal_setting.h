#pragma once
// The suggested mode of goal setting: a card for each of the two roles the player plays most, or a
// fixed, inert preview of carry and mid when there is nothing to suggest from. It keeps the
// coached-session provider supplied with the meta and the areas to focus of those roles as the
// player's statistics arrive.
#include "data/models/player_stats/player_stats_models.h"
#include "presentation/screens/goals/goals_deps.h"

#include <QWidget>
#include <vector>

class GoalCardGroup;
class RebuildWhenShown;

struct SuggestedRole {
    QString key;
    int position = 0;
    double percentage = 0.0;
    std::vector<RoleHeroStatsModel> heroes;
};

class SuggestedGoalSetting : public QWidget {
    Q_OBJECT
public:
    explicit SuggestedGoalSetting(GoalsDeps deps, QWidget* parent = nullptr);
    ~SuggestedGoalSetting() override;

    // The roles in the distribution, most played first (ties keep carry, mid, offlane, soft support,
    // hard support order), the first two.
    static std::vector<SuggestedRole> suggestedRoles(const RoleDistributionModel& distribution);
    static const QStringList& defaultGoals();
    // The card title of a role key: its icon and "<Role> suggestions"; none for another key.
    static QWidget* titleFor(const QString& roleKey);

    bool showsPreview() const { return m_preview; }
    QString lastSignature() const { return m_signature; }
    GoalCardGroup* cards() const { return m_group; }
    RebuildWhenShown* rebuildWhenShown() const { return m_rebuildWhenShown; }
    // Keeps the provider supplied (after the first frame and on each statistics notification).
    void supply();

private:
    void rebuild();
    std::vector<SuggestedRole> currentRoles() const;
    std::optional<int> rankInfo() const;

    GoalsDeps m_deps;
    QString m_signature;
    bool m_preview = false;
    GoalCardGroup* m_group;
    RebuildWhenShown* m_rebuildWhenShown = nullptr;
};
