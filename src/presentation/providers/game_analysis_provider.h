#pragma once
// The match-history state. This header holds what the provider tree needs: the credentials the
// data access was built for and the rebuild rule. The history state and the load operations the
// screens use come with the match-history screens.
#include "core/di/provider_scope.h"
#include "data/repositories/game_analysis_repository.h"

#include <QObject>
#include <QString>
#include <memory>

class GameAnalysisProvider : public QObject {
    Q_OBJECT
public:
    explicit GameAnalysisProvider(QObject* parent = nullptr);
    ~GameAnalysisProvider() override;

    // Rebuilds the data access when the Steam id or the API key changed; loaded matches stay.
    void updateAuth(const PlayerCredentials& credentials);
    void initRepository();

    const QString& steamId() const { return m_steamId; }
    const QString& apiKey() const { return m_apiKey; }
    GameAnalysisRepository* repository() const { return m_repository.get(); }

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<GameAnalysisRepository> m_repository;
    QString m_steamId;
    QString m_apiKey;
};
