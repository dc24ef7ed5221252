#pragma once
// The files of the public static shared data that carry our own models: the similar-heroes file of a
// role with its version block. Reading keeps only what the suggestions use and drops malformed
// parts element by element; only a document that is not an object or has no "heroes" list fails.
#include "data/models/goal_setting/goal_setting_models.h"

#include <QDateTime>
#include <QMap>
#include <map>
#include <stdexcept>

// A file that cannot be read at all ("similar is not an object", "index is not an object", ...).
class SharedDataFormatError : public std::runtime_error {
public:
    explicit SharedDataFormatError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

class SharedDataPatch {
public:
    static SharedDataPatch fromJson(const Json& j);
    VX_FIELD(QString, patch)
    VX_FIELD(QString, majorPatch)
    VX_FIELD(QString, patchSource)
};

using BracketShares = QMap<QString, double>;

class SharedDataCorpus {
public:
    static SharedDataCorpus fromJson(const Json& j);
    // Rank bracket (trimmed, lower-cased) to its share, each finite and within 0..1.
    VX_FIELD(BracketShares, bracketShares)
    VX_FIELD(std::optional<QString>, through)
};

class SharedDataVersion {
public:
    // Anything but an object gives the empty version.
    static SharedDataVersion fromJson(const Json& j);
    VX_FIELD(std::optional<QString>, etag)
    VX_FIELD(std::optional<QDateTime>, generatedUtc)
    VX_FIELD(std::optional<QString>, model)
    VX_FIELD(std::optional<QString>, vocab)
    VX_FIELD(std::optional<SharedDataPatch>, patch)
    VX_FIELD(std::optional<SharedDataCorpus>, corpus)
};

class SimilarAnchor {
public:
    // Nothing for an element that is not an object or has no hero id above 0.
    static std::optional<SimilarAnchor> fromJson(const Json& element);
    VX_FIELD(qint64, heroId, 0)
    VX_FIELD(QString, heroDisplay)
    VX_FIELD(MetaSummary, meta)
    VX_FIELD(std::vector<SimilarCandidate>, similar)
};

using SimilarAnchorMap = std::map<qint64, SimilarAnchor>;

class SimilarHeroesFile {
public:
    // Throws SharedDataFormatError "similar is not an object" / "similar has no heroes list".
    static SimilarHeroesFile fromJson(const Json& document);
    VX_FIELD(qint64, contractVersion, 0)
    VX_FIELD(QString, schema)
    VX_FIELD(QString, roleName)
    VX_FIELD(SharedDataVersion, dataVersion)
    // By hero id; a later anchor of the same hero replaces an earlier one.
    VX_FIELD(SimilarAnchorMap, heroes)
};
