#pragma once
// The process-wide facade over the static shared data: similar-hero files per role, meta variants
// by role and rank, and benchmark buckets per hero, rank and role. Every call raises
// StaticDataException on failure; its callers fall back to their backend service.
#include "data/datasources/static_data/static_data_client.h"
#include "data/models/game_session/match_end_model.h"
#include "data/models/static_data/shared_data_files.h"

#include <QHash>
#include <utility>

// Trimmed, lower-cased, each blank made "_"; one of the five role keys, else "unknown role: <role>".
QString normalizeRole(const QString& role);

// The meta variant of a rank and a role ("mid.rank_high", "all.rank_low"). `selectedRole` is a
// position number ("1".."5") or a role key; an empty one stands for all roles. Throws
// std::invalid_argument naming "selectedRole" or "playerRank" for what it cannot place.
QString metaVariantKey(int playerRank, const QString& selectedRole);

// "15_20" .. "85_90": whole minutes rounded down to a multiple of 5, held within 15..85.
QString benchmarkDurationBucket(qint64 durationSeconds);

class StaticSharedData {
public:
    explicit StaticSharedData(std::unique_ptr<StaticDataClient> client) : m_client(std::move(client)) {}
    // On the static host's index, with the disk copies in the storage cache box.
    static StaticSharedData& instance();

    QCoro::Task<SimilarHeroesFile> similarHeroesForRole(QString role);
    QCoro::Task<SimilarHeroesFile> similarHeroes(QString role);
    QCoro::Task<MetaDataModel> fetchMeta(int playerRank, QString selectedRole);
    // None when the host has no such file.
    QCoro::Task<std::optional<BenchmarGCSModel>> fetchBenchmark(qint64 durationSeconds, qint64 heroId, QString rank,
                                                                QString role);

    // The role file of a dataset; "<dataset> has no <role> file" when its "roles" list omits the role.
    static QString roleFileUrl(const StaticDataPointer& pointer, const QString& dataset, const QString& role);
    // Contract version, schema, then role name; throws StaticDataException.
    static void checkSimilarContract(const SimilarHeroesFile& file, const QString& role);

    StaticDataClient& client() { return *m_client; }
    bool isMemoised(const QString& role) const { return m_memo.contains(role); }

private:
    std::unique_ptr<StaticDataClient> m_client;
    QHash<QString, std::pair<QString, SimilarHeroesFile>> m_memo;
};
