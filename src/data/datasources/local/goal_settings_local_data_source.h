#pragma once
// The goal-setting cache in the storage cache box: one entry per role's areas to focus
// ("goal_setting_areas_role=<role>") and one per meta role and rank bucket
// ("goal_settingrole=<role>&rank=<bucket>&noCoach=false"; the bucket is "all" without a rank,
// "rank-<rank>" above 9, else "rank-30").
#include "data/models/goal_setting/goal_setting_models.h"

#include <QCoroTask>
#include <optional>

class StorageService;

class GoalSettingsLocalDataSource {
public:
    virtual ~GoalSettingsLocalDataSource() = default;
    virtual std::optional<RoleGoals> getCachedAreasToFocus(const QString& role) = 0;
    virtual QCoro::Task<void> cacheAreasToFocus(QString role, RoleGoals goals) = 0;
    virtual std::optional<MetaDataModel> getCachedMetaData(std::optional<int> playerRank, const QString& selectedRole) = 0;
    virtual QCoro::Task<void> cacheMetaData(MetaDataModel model, std::optional<int> playerRank, QString selectedRole) = 0;
};

class GoalSettingsLocalDataSourceImpl : public GoalSettingsLocalDataSource {
public:
    explicit GoalSettingsLocalDataSourceImpl(StorageService& storage) : m_storage(storage) {}

    std::optional<RoleGoals> getCachedAreasToFocus(const QString& role) override;
    QCoro::Task<void> cacheAreasToFocus(QString role, RoleGoals goals) override;
    std::optional<MetaDataModel> getCachedMetaData(std::optional<int> playerRank, const QString& selectedRole) override;
    QCoro::Task<void> cacheMetaData(MetaDataModel model, std::optional<int> playerRank, QString selectedRole) override;

    static QString areasKey(const QString& role);
    static QString metaKey(std::optional<int> playerRank, const QString& selectedRole);

private:
    StorageService& m_storage;
};
