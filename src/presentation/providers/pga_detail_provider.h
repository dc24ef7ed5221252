#pragma once
// The post-game analysis state. This header holds what the provider tree needs: the credentials
// the data access was built for and the rebuild rule. The analysis state, its cache of analyses and
// outcomes and the operations the screens use come with the post-game analysis screens.
#include "core/di/provider_scope.h"
#include "data/repositories/pga_detail_repository.h"

#include <QObject>
#include <QString>
#include <memory>

class PGADetailProvider : public QObject {
    Q_OBJECT
public:
    explicit PGADetailProvider(QObject* parent = nullptr);
    ~PGADetailProvider() override;

    // Rebuilds the data access when the Steam id or the API key changed; cached analyses stay.
    void updateAuth(const PlayerCredentials& credentials);
    void initRepository();

    const QString& steamId() const { return m_steamId; }
    const QString& apiKey() const { return m_apiKey; }
    PGADetailRepository* repository() const { return m_repository.get(); }

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<PGADetailRepository> m_repository;
    QString m_steamId;
    QString m_apiKey;
};
