#pragma once
// Process-wide lookup tables that turn the game's identifiers into display data: hero names and
// pictures by hero id, rank names and medals, key items by id or name, facet and role pictures.
//
// Each table is a JSON asset in the core resource bundle, loaded once at start-up by its helper's
// initialize(); until then, and after a failed load, every lookup answers none and callers show
// their own fallbacks. A failed load throws, leaves the table as it was and keeps the once-flag
// clear, so a later call tries again.
//
// Hero and item pictures are addresses on the game's public picture host (kLookupPictureHost,
// which the picture source rebases onto the configured host); each hero and item also names our
// own drawing, an asset path ("assets/lookups/..."), shown until the picture arrives or when it
// can't be had. Facet, rank and role pictures are asset paths only. Nothing here needs Qt Gui.
//
//     co_await HeroIconHelper::initialize();
//     HeroIconHelper::heroIconPath(1);         // "https://cdn.cloudflare.steamstatic.com/apps/dota2/images/dota_react/heroes/antimage.png"
//     HeroIconHelper::heroPlaceholderPath(1);  // "assets/lookups/heroes/antimage.svg"
//     RoleIconHelper::roleIcon("Hard Support");
//
// Tables are written and read on the UI thread only; the hero and key-item documents are decoded
// on a pool worker that shares nothing and hands back the decoded value.
#include "core/json/json_read.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// Resource root of the shipped tables and pictures: ":/" + an asset path.
QString lookupAssetResource(const QString& assetPath);
// The origin every http address in the shipped tables starts with (no trailing "/").
inline const QString kLookupPictureHost = QStringLiteral("https://cdn.cloudflare.steamstatic.com");

class HeroIconHelper {
public:
    static inline const QString kAsset = QStringLiteral("assets/hero_icons_mapped.json");
    // `asset` is an asset path in the bundle or, for tests, a file path.
    static QCoro::Task<void> initialize(QString asset = kAsset);
    static std::optional<Json> heroInfo(qint64 heroId);
    static std::optional<QString> heroIconPath(qint64 heroId);
    // Our own drawing of the hero (an asset path), shown until the picture arrives or when it can't.
    static std::optional<QString> heroPlaceholderPath(qint64 heroId);
    static bool isInitialized() { return s_initialized; }
    static void resetForTest();

private:
    friend QStringList lookupPicturePaths();
    static QHash<qint64, Json> s_heroById;
    static bool s_initialized;
};

class RankIconHelper {
public:
    static inline const QString kAsset = QStringLiteral("assets/rank_medal_data.json");
    static QCoro::Task<void> initialize(QString asset = kAsset);
    // The name under the rank written as decimal text.
    static std::optional<QString> rankName(qint64 rank);
    static std::optional<QString> rankNameForKey(const QString& key);
    static std::optional<QString> rankIcon(const QString& key);
    static bool isInitialized() { return s_initialized; }
    static void resetForTest();

private:
    friend QStringList lookupPicturePaths();
    static QHash<QString, QString> s_rankIconMap;
    static QHash<QString, QString> s_rankNameMap;
    static bool s_initialized;
};

class KeyItemHelper {
public:
    static inline const QString kAsset = QStringLiteral("assets/key_item_mapped.json");
    static QCoro::Task<void> initialize(QString asset = kAsset);
    // The first entry, in the table's order, whose "name" (the display name) equals `name`
    // ignoring case and surrounding blanks; failing that, the first whose "key" (the game's
    // internal name) equals it without its "item_" prefix: "Blink Dagger", "blink", "item_blink".
    static std::optional<Json> itemFor(const QString& name);
    static std::optional<QString> iconUrlForId(qint64 itemId);
    static std::optional<QString> iconUrlForName(const QString& name);
    // Our own drawing of the item (an asset path), the placeholder of its picture.
    static std::optional<QString> placeholderForId(qint64 itemId);
    static std::optional<QString> placeholderForName(const QString& name);
    // What a player reads for an item the analysis names by key or name: the table's display name
    // ("black_king_bar", "item_black_king_bar" -> "Black King Bar"); for a key the table lacks, the
    // key read as a metric identifier ("item_aghanims_shard" -> "Aghanims shard"); any other text
    // trimmed, as given.
    static QString displayName(const QString& keyOrName);
    static bool isInitialized() { return s_initialized; }
    static void resetForTest();

private:
    friend QStringList lookupPicturePaths();
    static Json s_itemsById;   // an object of item id text -> entry, in the asset's order
    static bool s_initialized;
};

class FacetIconHelper {
public:
    static inline const QString kAsset = QStringLiteral("assets/facet_icons_mapped.json");
    static QCoro::Task<void> initialize(QString asset = kAsset);
    // Exactly as given: facet names are not normalised.
    static std::optional<QString> facetIcon(const QString& facetName);
    static bool isInitialized() { return s_initialized; }
    static void resetForTest();

private:
    friend QStringList lookupPicturePaths();
    static QHash<QString, QString> s_facetIconMap;
    static bool s_initialized;
};

class RoleIconHelper {
public:
    static inline const QString kAsset = QStringLiteral("assets/role_icons_mapped.json");
    static QCoro::Task<void> initialize(QString asset = kAsset);
    // Lower case, "_" read as a space, trimmed: "soft_support" and " Soft Support " look up "soft support".
    static QString normaliseRole(const QString& role);
    static std::optional<QString> roleIcon(const QString& role);
    static bool isInitialized() { return s_initialized; }
    static void resetForTest();

private:
    friend QStringList lookupPicturePaths();
    static QHash<QString, QString> s_roleIconMap;
    static bool s_initialized;
};

// Every picture address the five loaded tables name (pictures and placeholders, deduplicated),
// for checks that each one can be had.
QStringList lookupPicturePaths();
