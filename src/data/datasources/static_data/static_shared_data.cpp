/*
 * Turns a role, rank, hero or match length into a dataset key, has the index place it at a file
 * address, and parses what the client loads from there. The fetches share one path: arguments are
 * checked before anything is awaited, then come `pointer()`, `urlFor` and `getJson`, then the
 * shape checks and the model. The client caches raw files; the only state kept here is the memo of
 * parsed similar-hero files, tied to the address each came from.
 */
#include "data/datasources/static_data/static_shared_data.h"

#include "core/network/backend_config.h"
#include "core/services/storage/storage_service.h"

#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>

namespace {
// The order carries meaning: `metaVariantKey` reads position 1 as the first entry and 5 as the
// last, so reordering would send position queries to another role's file.
const QStringList kRoles{QStringLiteral("carry"), QStringLiteral("mid"), QStringLiteral("offlane"),
                         QStringLiteral("soft_support"), QStringLiteral("hard_support")};
// Immortal has no entry; `fetchBenchmark` folds it into divine before it looks here.
const QStringList kBenchmarkRanks{QStringLiteral("herald"), QStringLiteral("guardian"), QStringLiteral("crusader"),
                                  QStringLiteral("archon"), QStringLiteral("legend"), QStringLiteral("ancient"),
                                  QStringLiteral("divine")};

QString underscored(const QString& text) {
    static const QRegularExpression blank(QStringLiteral("\\s"));
    QString out = text.toLower();
    out.replace(blank, QStringLiteral("_"));
    return out;
}
} // namespace

QString normalizeRole(const QString& role) {
    const QString key = underscored(role.trimmed());
    if (!kRoles.contains(key)) throw StaticDataException(QStringLiteral("unknown role: ") + role);
    return key;
}

// Unlike in `normalizeRole`, inner blanks do not become underscores, so "soft support" throws
// while "soft_support" passes. Rank 50 with "2" gives "mid.rank_high"; rank 49 with an empty role
// gives "all.rank_low".
QString metaVariantKey(int playerRank, const QString& selectedRole) {
    const QString text = selectedRole.trimmed().toLower();
    QString role = QStringLiteral("all");
    if (!text.isEmpty()) {
        bool numeric = false;
        const int position = text.toInt(&numeric);
        if (numeric) {
            if (position < 1 || position > 5) throw std::invalid_argument("selectedRole: no role at position " + text.toStdString());
            role = kRoles.at(position - 1);
        } else if (kRoles.contains(text)) {
            role = text;
        } else {
            throw std::invalid_argument("selectedRole: unknown role " + text.toStdString());
        }
    }
    if (playerRank < 0 || playerRank > 80) throw std::invalid_argument("playerRank: out of range " + std::to_string(playerRank));
    return role + QStringLiteral(".rank_") + (playerRank > 49 ? QStringLiteral("high") : QStringLiteral("low"));
}

QString benchmarkDurationBucket(qint64 durationSeconds) {
    // Integer division does the rounding: 2340 seconds is 39 minutes, 39 / 5 * 5 is 35, so the key
    // is "35_40". Both clamp bounds are multiples of 5, so a clamped value still names a whole
    // bucket: a negative duration lands in "15_20", 100 minutes in "85_90".
    const qint64 minutes = std::clamp<qint64>((std::max<qint64>(durationSeconds, 0) / 60) / 5 * 5, 15, 85);
    return QStringLiteral("%1_%2").arg(minutes).arg(minutes + 5);
}

StaticSharedData& StaticSharedData::instance() {
    // Built on the first call, so the static host is read once, at that moment; a later change of
    // endpoints does not reach this instance.
    static StaticSharedData shared(std::make_unique<StaticDataClient>(
        BackendEndpoints::current().staticHost + QStringLiteral("/shared-data/v1/index.json"),
        std::make_shared<StorageServiceStaticDataDiskCache>(StorageService::instance())));
    return shared;
}

QString StaticSharedData::roleFileUrl(const StaticDataPointer& pointer, const QString& dataset, const QString& role) {
    const QString url = pointer.urlFor(dataset, {{QStringLiteral("role"), role}});
    const Json& roles = jr::at(pointer.entry(dataset), "roles");
    // The list is an optional restriction: when "roles" is not an array, the address is returned
    // unchecked. Entries that are not strings never match.
    if (roles.is_array()) {
        const bool listed = std::any_of(roles.begin(), roles.end(),
                                        [&](const Json& r) { return r.is_string() && jr::qs(r.get<std::string>()) == role; });
        if (!listed) throw StaticDataException(dataset + QStringLiteral(" has no ") + role + QStringLiteral(" file"));
    }
    return url;
}

void StaticSharedData::checkSimilarContract(const SimilarHeroesFile& file, const QString& role) {
    if (file.contractVersion() > 1)
        throw StaticDataException(QStringLiteral("similar contract_version %1 not supported").arg(file.contractVersion()));
    if (file.schema() != QLatin1String("similar_heroes_v1"))
        throw StaticDataException(QStringLiteral("similar schema \"") + file.schema() + QStringLiteral("\" not supported"));
    // A file that names no role is accepted; only a name that contradicts the requested role is
    // refused.
    if (!file.roleName().isEmpty() && file.roleName() != role)
        throw StaticDataException(QStringLiteral("similar file is for ") + file.roleName() + QStringLiteral(", not ") + role);
}

QCoro::Task<SimilarHeroesFile> StaticSharedData::similarHeroesForRole(QString role) {
    const QString key = normalizeRole(role);
    const StaticDataPointer pointer = co_await m_client->pointer();
    // Only checked: an index that cannot place the role's meta is not trusted for its suggestions.
    roleFileUrl(pointer, QStringLiteral("role_meta"), key);
    co_return co_await similarHeroes(key);
}

QCoro::Task<SimilarHeroesFile> StaticSharedData::similarHeroes(QString role) {
    const QString key = normalizeRole(role);
    const StaticDataPointer pointer = co_await m_client->pointer();
    const QString url = roleFileUrl(pointer, QStringLiteral("similar"), key);
    // A memo entry counts only while the index still yields the address it was parsed from; a
    // changed address leads to a load that overwrites it. The iterator stays within this statement
    // because another call may insert during the `co_await` below and invalidate it.
    if (const auto it = m_memo.constFind(key); it != m_memo.constEnd() && it->first == url) co_return it->second;
    const std::optional<Json> body = co_await m_client->getJson(url, QStringLiteral("similar/") + key);
    if (!body) throw StaticDataException(QStringLiteral("similar ") + key + QStringLiteral(" not found (404)"));
    // Declared outside the try so that the contract check can run after it: inside, its
    // StaticDataException would be caught and reworded as a parse failure.
    std::optional<SimilarHeroesFile> file;
    try {
        file = SimilarHeroesFile::fromJson(*body);
    } catch (const std::exception& e) {
        throw StaticDataException(QStringLiteral("similar ") + key + QStringLiteral(" does not parse"), QString::fromUtf8(e.what()));
    }
    checkSimilarContract(*file, key);
    m_memo.insert(key, {url, *file});
    co_return *file;
}

QCoro::Task<MetaDataModel> StaticSharedData::fetchMeta(int playerRank, QString selectedRole) {
    QString variant;
    try {
        variant = metaVariantKey(playerRank, selectedRole);
    } catch (const std::exception& e) {
        throw StaticDataException(QStringLiteral("meta query rejected"), QString::fromUtf8(e.what()));
    }
    const StaticDataPointer pointer = co_await m_client->pointer();
    const QString url = pointer.urlFor(QStringLiteral("meta"), {{QStringLiteral("variant"), variant}});
    const std::optional<Json> body = co_await m_client->getJson(url, QStringLiteral("meta/") + variant);
    if (!body) throw StaticDataException(QStringLiteral("meta variant ") + variant + QStringLiteral(" not found (404)"));
    if (!body->is_object()) throw StaticDataException(QStringLiteral("meta is not an object"));
    try {
        co_return MetaDataModel::fromJson(*body);
    } catch (const std::exception& e) {
        throw StaticDataException(QStringLiteral("meta body does not parse"), QString::fromUtf8(e.what()));
    }
}

QCoro::Task<std::optional<BenchmarGCSModel>> StaticSharedData::fetchBenchmark(qint64 durationSeconds, qint64 heroId,
                                                                              QString rank, QString role) {
    QString rankName = underscored(rank);
    if (rankName == QLatin1String("immortal")) rankName = QStringLiteral("divine");
    const QString roleName = underscored(role);
    if (heroId <= 0 || !kBenchmarkRanks.contains(rankName) || !kRoles.contains(roleName))
        throw StaticDataException(QStringLiteral("benchmark query rejected: %1/%2/%3").arg(heroId).arg(rankName, roleName));
    const StaticDataPointer pointer = co_await m_client->pointer();
    const QString hero = QString::number(heroId);
    const QString url = pointer.urlFor(QStringLiteral("benchmarks"), {{QStringLiteral("hero_id"), hero},
                                                                      {QStringLiteral("rank"), rankName},
                                                                      {QStringLiteral("role"), roleName}});
    const std::optional<Json> body = co_await m_client->getJson(
        url, QStringLiteral("benchmark/") + hero + QLatin1Char('/') + rankName + QLatin1Char('/') + roleName);
    // Absence is an answer here: a 404 gives none, whereas the similar and meta fetches throw on
    // it. A file that exists but lacks the wanted bucket does throw.
    if (!body) co_return std::nullopt;
    const Json& buckets = jr::at(*body, "buckets");
    if (!buckets.is_object()) throw StaticDataException(QStringLiteral("benchmark file has no buckets"));
    // One file holds the buckets of a hero, rank and role, which is why the duration is absent
    // from the cache key and matters only now.
    const Json& bucket = jr::at(buckets, jr::ss(benchmarkDurationBucket(durationSeconds)).c_str());
    if (!bucket.is_object()) throw StaticDataException(QStringLiteral("benchmark bucket missing"));
    co_return BenchmarGCSModel::fromJson(bucket);
}
