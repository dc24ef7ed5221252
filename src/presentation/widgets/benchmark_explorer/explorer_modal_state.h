#pragma once
// The benchmark explorer's state: the role and hero on show, the benchmark file loaded for them, a
// load in flight or the last failure's text, and every file loaded while the window is open.
//
// Each benchmark file comes from the public benchmark bucket through ApiClient::publicBenchmarks()
// (no key, no identity headers): GET "/<hero id>/<bracket>/<role wire name>.json". Several loads may
// be in flight after quick changes; only the one whose (hero, role) is still the selection may change
// the state, and nothing changes once the window has closed. Failures are never cached, so choosing
// the same hero again loads again. Everything runs on the UI thread.
#include "presentation/widgets/benchmark_explorer/benchmark_logic.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <map>
#include <optional>
#include <vector>

class SweepRelay;

using RiHeroesByRole = std::map<RiRole, std::vector<RiHeroTally>>;
using RiGoalKeysByRole = std::map<RiRole, QSet<QString>>;

class ExplorerModalState : public QObject {
    Q_OBJECT
public:
    ExplorerModalState(QString rank, RiRole initialRole, RiHeroesByRole heroesByRole, QObject* parent = nullptr);
    ~ExplorerModalState() override;

    // The first insertion: the initial role, its default hero and, with a hero, the first load.
    void start();
    // The window closed: the cache is discarded, the relay released, later answers dropped.
    void close();
    bool isOpen() const { return m_open; }

    const QString& rank() const { return m_rank; }
    // None when the rank is not recognised.
    const std::optional<QString>& bracket() const { return m_bracket; }
    RiRole role() const { return m_role; }
    std::optional<qint64> heroId() const { return m_heroId; }
    const std::optional<BenchmarkTable>& data() const { return m_data; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }

    // The role's tallies, most games first (empty when it has none).
    const std::vector<RiHeroTally>& talliesFor(RiRole role) const;
    std::optional<qint64> defaultHeroFor(RiRole role) const;

    // The role chips' sweep; made on first use, released on close.
    SweepRelay* roleRelay();
    bool hasRoleRelay() const { return !m_roleRelay.isNull(); }

    bool isCached(qint64 heroId, RiRole role) const { return m_cache.contains({heroId, role}); }
    int cacheSize() const { return int(m_cache.size()); }

    // The two user actions; each is one update, then a load when there is something to load.
    void selectRole(RiRole role);
    void pickHero(qint64 heroId);
    // Loads the selection's file or takes it from the cache; nothing without a hero or a bracket.
    void fetchBenchmark();

Q_SIGNALS:
    // One per update.
    void changed();

private:
    using Key = std::pair<qint64, RiRole>;
    friend struct ExplorerFetch;
    void applyAnswer(const Key& key, std::optional<BenchmarkTable> table, std::optional<QString> error);

    QString m_rank;
    std::optional<QString> m_bracket;
    RiRole m_initialRole;
    RiHeroesByRole m_heroes;
    RiRole m_role;
    QPointer<SweepRelay> m_roleRelay;
    std::optional<qint64> m_heroId;
    std::optional<BenchmarkTable> m_data;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::map<Key, BenchmarkTable> m_cache;
    bool m_open = true;
    bool m_started = false;
};
