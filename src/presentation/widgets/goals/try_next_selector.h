#pragma once
// The "Try next" choice of a role: heroes that play like the ones the player already plays in the
// role, rate better in the current meta and are hardly played yet, picked on the device from the
// role's public similar-heroes file.
#include "data/models/player_stats/role_hero_stats_model.h"
#include "data/models/static_data/shared_data_files.h"

#include <QCoroTask>
#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// Trimmed, lower-cased, each run of white space made "_"; one of the five role keys, else an
// std::invalid_argument "Unknown role title after normalize: <text>".
QString normalizeRoleTitle(const QString& title);

class TryNextSuggestion {
public:
    qint64 heroId = 0;
    QString heroDisplay;
    qint64 sourceHeroId = 0;
    QString sourceHeroDisplay;
    QString reason;
    std::optional<qint64> metaRank;
    qint64 metaOf = 0;

    // The display texts do not count.
    bool operator==(const TryNextSuggestion& o) const {
        return heroId == o.heroId && sourceHeroId == o.sourceHeroId && reason == o.reason && metaRank == o.metaRank && metaOf == o.metaOf;
    }
    // "TryNextSuggestion(<hero> plays like <source>, #<rank>/<of>)".
    QString toString() const;
};

// A score this much better than the anchor's counts as better: 0.02, less a hair for floating point.
inline constexpr double kTryNextMinScoreGain = 0.019999999;
inline constexpr qint64 kTryNextMaxGamesPlayed = 2;
// "mostly Divine+" from a Divine and Immortal share of 0.85, less a hair.
inline constexpr double kTryNextDivineShare = 0.849999999;

class StaticSharedData;

// At most two suggestions, one per source; the sources are the first three heroes in list order.
std::vector<TryNextSuggestion> selectTryNextSuggestions(const std::vector<RoleHeroStatsModel>& heroes, const SimilarHeroesFile& file);

using TryNextLoader = std::function<QCoro::Task<SimilarHeroesFile>(QString role)>;
// The role's file through the given static shared data. Under the test harness a host that may be
// the public CDN is refused at once, before any request; loopback and ".test" hosts are read.
TryNextLoader tryNextLoaderOn(StaticSharedData& shared);
// The same over the process-wide static shared data.
QCoro::Task<SimilarHeroesFile> defaultTryNextLoader(QString role);

// The hero table's name, else the file's display text, else "Unknown hero".
QString tryNextDisplayName(qint64 heroId, const QString& fileDisplay);
// The reason as sentences, its first letter upper-cased.
QString tryNextReasonText(const QString& reason);
// "#3 soft support"; none without a rank.
std::optional<QString> tryNextRankLabel(const TryNextSuggestion& s, const QString& role);
// "From mostly Divine+ games through 14 Dec 2026"; none when the file has no corpus.
std::optional<QString> tryNextFooter(const SimilarHeroesFile& file);
// A date read leniently from ISO forms ("2026-12-14", with or without a time); none otherwise.
std::optional<QDate> parseLenientDate(const QString& text);
