/*
 * Fills five static lookup tables from JSON assets and answers queries from them. Each
 * initialize() reads its asset, decodes it, checks its shape and only then moves the result into
 * the static table and sets the once-flag. The hero and key-item documents go through
 * decodeOnWorker(), so those two can suspend; the other three are decoded on the calling thread.
 * Hero, rank, facet and role tables are hashes, while key items stay a JSON object that is scanned
 * for names and searched directly for ids.
 */
#include "core/utils/icon_helpers.h"

#include "core/utils/metric_identifiers.h"
#include "core/utils/off_thread.h"

#include <QFile>
#include <QRegularExpression>
#include <memory>
#include <stdexcept>

// The tables live in the core library's resource file; nothing else names its initialiser, so the
// linker would drop it unless it is named here.
static void initLookupResources() { Q_INIT_RESOURCE(lookups); }

QString lookupAssetResource(const QString& assetPath) { return QStringLiteral(":/") + assetPath; }

QHash<qint64, Json> HeroIconHelper::s_heroById;
bool HeroIconHelper::s_initialized = false;
QHash<QString, QString> RankIconHelper::s_rankIconMap;
QHash<QString, QString> RankIconHelper::s_rankNameMap;
bool RankIconHelper::s_initialized = false;
Json KeyItemHelper::s_itemsById = Json::object();
bool KeyItemHelper::s_initialized = false;
QHash<QString, QString> FacetIconHelper::s_facetIconMap;
bool FacetIconHelper::s_initialized = false;
QHash<QString, QString> RoleIconHelper::s_roleIconMap;
bool RoleIconHelper::s_initialized = false;

namespace {
// Every message starts with the asset as the caller named it, not with the resource path it was
// mapped to.
[[noreturn]] void fail(const QString& asset, const QString& why) {
    throw std::runtime_error((asset + QStringLiteral(": ") + why).toStdString());
}

// Shipped tables are asset paths inside the bundle; anything else is read as a file.
QByteArray readAsset(const QString& asset) {
    // The function-local static runs the registration once, before the first file is opened. The
    // initialiser sits outside the anonymous namespace because Q_INIT_RESOURCE must be used in a
    // function at global scope.
    static const bool resourcesReady = [] {
        initLookupResources();
        return true;
    }();
    Q_UNUSED(resourcesReady);
    // "assets/role_icons_mapped.json" becomes ":/assets/role_icons_mapped.json"; a path such as
    // "/tmp/roles.json" is opened unchanged.
    const QString path = asset.startsWith(QLatin1String("assets/")) ? lookupAssetResource(asset) : asset;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail(asset, QStringLiteral("cannot be read (") + file.errorString() + QLatin1Char(')'));
    return file.readAll();
}

// Rewraps a parser error so that its text also names the asset; the result is a std::runtime_error
// whichever std::exception the parser threw.
Json decodeOrFail(const QString& asset, const QByteArray& text) {
    try {
        return jr::parseJsonText(text);
    } catch (const std::exception& e) {
        fail(asset, QStringLiteral("malformed JSON: ") + QString::fromUtf8(e.what()));
    }
}

// The plain decoder on a pool thread: the text is moved in, the value (or the error) comes back,
// and nothing else is shared.
QCoro::Task<Json> decodeOnWorker(QString asset, QByteArray text) {
    QCoro::Task<Json> decoding = off_thread::run([asset, text = std::move(text)] { return decodeOrFail(asset, text); });
    Json value = co_await std::move(decoding);
    co_return value;
}

// Hands back the same reference it was given, so the result lives only as long as the document
// passed in.
const Json& requireObject(const QString& asset, const Json& doc) {
    if (!doc.is_object()) fail(asset, QStringLiteral("expected an object, got ") + QString::fromLatin1(jr::kindName(doc)));
    return doc;
}

// Converts a flat object of texts and rejects the whole table at the first value that is not a
// string. `what` only labels the error, as in: role value of "carry" is not a text.
QHash<QString, QString> textMap(const QString& asset, const Json& object, const char* what) {
    QHash<QString, QString> out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().is_string())
            fail(asset, QString::fromLatin1(what) + QStringLiteral(" value of \"") + jr::qs(it.key()) +
                            QStringLiteral("\" is not a text"));
        out.insert(jr::qs(it.key()), jr::qs(it.value().get<std::string>()));
    }
    return out;
}

// Uses constFind, so asking for an absent key inserts nothing. The optional keeps a missing key
// apart from a key whose value is an empty text.
template <class Map>
std::optional<QString> lookup(const Map& map, const QString& key) {
    const auto it = map.constFind(key);
    if (it == map.constEnd()) return std::nullopt;
    return *it;
}

// Tolerates entries of any shape: a non-object, a missing field and a field that is not a string
// all give nullopt. An empty string counts as present and is returned.
std::optional<QString> textField(const Json& entry, const char* key) {
    if (!entry.is_object()) return std::nullopt;
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return jr::qs(it->get<std::string>());
}
} // namespace

// ---- heroes -------------------------------------------------------------------------------------

QCoro::Task<void> HeroIconHelper::initialize(QString asset) {
    // `asset` is taken by value so that it stays alive in the coroutine frame across the co_await
    // and can still be named in the errors below.
    if (s_initialized) co_return;
    const Json doc = co_await decodeOnWorker(asset, readAsset(asset));
    if (!doc.is_array()) fail(asset, QStringLiteral("expected an array, got ") + QString::fromLatin1(jr::kindName(doc)));
    // One bad element fails the whole load, since the local hash is dropped with the exception.
    // When two elements share a hero_id, the later one replaces the earlier.
    QHash<qint64, Json> byId;
    for (const Json& hero : doc) {
        if (!hero.is_object()) fail(asset, QStringLiteral("a hero element is not an object"));
        const auto id = hero.find("hero_id");
        // Only an integer id is accepted: 1 passes, while "1" and 1.0 fail the load.
        if (id == hero.end() || !id->is_number_integer()) fail(asset, QStringLiteral("a hero element has no integer \"hero_id\""));
        byId.insert(id->get<qint64>(), hero);
    }
    // The flag follows the move, so isInitialized() turns true only once the table can be queried.
    s_heroById = std::move(byId);
    s_initialized = true;
}

std::optional<Json> HeroIconHelper::heroInfo(qint64 heroId) {
    const auto it = s_heroById.constFind(heroId);
    if (it == s_heroById.constEnd()) return std::nullopt;
    return *it;
}

std::optional<QString> HeroIconHelper::heroIconPath(qint64 heroId) {
    const std::optional<Json> hero = heroInfo(heroId);
    return hero ? textField(*hero, "hero_icon_path") : std::nullopt;
}

std::optional<QString> HeroIconHelper::heroPlaceholderPath(qint64 heroId) {
    const std::optional<Json> hero = heroInfo(heroId);
    return hero ? textField(*hero, "hero_placeholder_path") : std::nullopt;
}

void HeroIconHelper::resetForTest() {
    s_heroById.clear();
    s_initialized = false;
}

// ---- ranks --------------------------------------------------------------------------------------

QCoro::Task<void> RankIconHelper::initialize(QString asset) {
    if (s_initialized) co_return;
    const Json doc = decodeOrFail(asset, readAsset(asset));
    requireObject(asset, doc);
    auto part = [&](const char* key) {
        const auto it = doc.find(key);
        // A missing or null part gives an empty map and the load still succeeds; a part of any
        // other non-object kind fails it.
        if (it == doc.end() || it->is_null()) return QHash<QString, QString>();
        if (!it->is_object()) fail(asset, QStringLiteral("\"") + QString::fromLatin1(key) + QStringLiteral("\" is not an object"));
        return textMap(asset, *it, key);
    };
    // Both maps are built before either static is assigned. A bad rankNameMap therefore can't
    // leave new icons beside old names.
    QHash<QString, QString> icons = part("rankIconMap");
    QHash<QString, QString> names = part("rankNameMap");
    s_rankIconMap = std::move(icons);
    s_rankNameMap = std::move(names);
    s_initialized = true;
    co_return;
}

// Keys are texts in the table, so rank 80 is looked up as "80".
std::optional<QString> RankIconHelper::rankName(qint64 rank) { return lookup(s_rankNameMap, QString::number(rank)); }
std::optional<QString> RankIconHelper::rankNameForKey(const QString& key) { return lookup(s_rankNameMap, key); }
std::optional<QString> RankIconHelper::rankIcon(const QString& key) { return lookup(s_rankIconMap, key); }

void RankIconHelper::resetForTest() {
    s_rankIconMap.clear();
    s_rankNameMap.clear();
    s_initialized = false;
}

// ---- key items ----------------------------------------------------------------------------------

QCoro::Task<void> KeyItemHelper::initialize(QString asset) {
    if (s_initialized) co_return;
    Json doc = co_await decodeOnWorker(asset, readAsset(asset));
    requireObject(asset, doc);
    // Only the outer object has been checked. Entries may be of any kind, which is why the lookups
    // below test each one before using it.
    s_itemsById = std::move(doc);
    s_initialized = true;
}

// Two linear scans, by display name and then by key. " Item_Blink " is first reduced to
// "item_blink"; the name scan compares that text, the key scan compares "blink".
std::optional<Json> KeyItemHelper::itemFor(const QString& name) {
    const QString wanted = name.trimmed().toLower();
    // Without this, blank input would match the first entry whose name is an empty text.
    if (wanted.isEmpty()) return std::nullopt;
    const QString wantedKey = wanted.startsWith(QLatin1String("item_")) ? wanted.mid(5) : wanted;
    // `value` must already be lower case, as only the table's side is lowered here. Entries that
    // are not objects or lack the field are skipped.
    auto firstWith = [](const char* field, const QString& value) -> std::optional<Json> {
        for (auto it = s_itemsById.begin(); it != s_itemsById.end(); ++it) {
            if (!it->is_object()) continue;
            const auto v = it->find(field);
            if (v != it->end() && jr::textForm(*v).toLower() == value) return *it;
        }
        return std::nullopt;
    };
    try {
        // Display names first, so an item named like another's key still finds itself.
        if (std::optional<Json> byName = firstWith("name", wanted)) return byName;
        return firstWith("key", wantedKey);
    } catch (...) {
        // A strange entry ends the search as "not found" rather than failing the caller's paint.
    }
    return std::nullopt;
}

std::optional<QString> KeyItemHelper::iconUrlForId(qint64 itemId) {
    // The table's keys are item ids in decimal text, so id 1 is found under "1" without a scan.
    const auto it = s_itemsById.find(QString::number(itemId).toStdString());
    if (it == s_itemsById.end()) return std::nullopt;
    return textField(*it, "icon_url");
}

std::optional<QString> KeyItemHelper::iconUrlForName(const QString& name) {
    const std::optional<Json> item = itemFor(name);
    return item ? textField(*item, "icon_url") : std::nullopt;
}

std::optional<QString> KeyItemHelper::placeholderForId(qint64 itemId) {
    const auto it = s_itemsById.find(QString::number(itemId).toStdString());
    if (it == s_itemsById.end()) return std::nullopt;
    return textField(*it, "placeholder_path");
}

std::optional<QString> KeyItemHelper::placeholderForName(const QString& name) {
    const std::optional<Json> item = itemFor(name);
    return item ? textField(*item, "placeholder_path") : std::nullopt;
}

QString KeyItemHelper::displayName(const QString& keyOrName) {
    // An entry whose name is missing or empty falls through to the handling of unknown keys.
    if (const std::optional<Json> item = itemFor(keyOrName))
        if (const auto n = textField(*item, "name"); n && !n->isEmpty()) return *n;
    QString key = keyOrName.trimmed();
    // Matches lower-case letters and digits in words joined by single underscores:
    // "aghanims_shard" matches; "Blink Dagger", "blink__dagger" and an empty text do not. Those
    // come back trimmed, with any "item_" prefix still on.
    static const QRegularExpression gameKey(QStringLiteral("^[a-z0-9]+(?:_[a-z0-9]+)*$"));
    if (key.startsWith(QLatin1String("item_"))) key = key.mid(5);
    // An unknown key reads as the analysis's metric identifiers do ("aghanims_shard" -> "Aghanims
    // shard", "bkb" -> "BKB"); a text that is no key is taken as already written for players.
    if (!gameKey.match(key).hasMatch()) return keyOrName.trimmed();
    return readableMetric(key);
}

void KeyItemHelper::resetForTest() {
    s_itemsById = Json::object();
    s_initialized = false;
}

// ---- facets and roles ---------------------------------------------------------------------------

QCoro::Task<void> FacetIconHelper::initialize(QString asset) {
    if (s_initialized) co_return;
    // The decoded temporary lives until the end of this statement, so the reference that
    // requireObject() passes through is still valid inside textMap().
    QHash<QString, QString> map = textMap(asset, requireObject(asset, decodeOrFail(asset, readAsset(asset))), "facet");
    s_facetIconMap = std::move(map);
    s_initialized = true;
    co_return;
}

std::optional<QString> FacetIconHelper::facetIcon(const QString& facetName) { return lookup(s_facetIconMap, facetName); }

void FacetIconHelper::resetForTest() {
    s_facetIconMap.clear();
    s_initialized = false;
}

QCoro::Task<void> RoleIconHelper::initialize(QString asset) {
    if (s_initialized) co_return;
    QHash<QString, QString> map = textMap(asset, requireObject(asset, decodeOrFail(asset, readAsset(asset))), "role");
    s_roleIconMap = std::move(map);
    s_initialized = true;
    co_return;
}

QString RoleIconHelper::normaliseRole(const QString& role) {
    // Trimming comes last so that outer underscores go too: "_Hard_Support_" becomes "hard
    // support". Inner runs are kept, so "hard__support" keeps two spaces and is a different key.
    // The table's own keys are not normalised on loading and must already have this form.
    return role.toLower().replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
}

std::optional<QString> RoleIconHelper::roleIcon(const QString& role) { return lookup(s_roleIconMap, normaliseRole(role)); }

void RoleIconHelper::resetForTest() {
    s_roleIconMap.clear();
    s_initialized = false;
}

// Reads the tables as they stand and loads nothing; a table that was not loaded adds no paths.
// Entries without a text in a field are passed over.
QStringList lookupPicturePaths() {
    QStringList out;
    for (const Json& hero : HeroIconHelper::s_heroById)
        for (const char* field : {"hero_icon_path", "hero_placeholder_path"})
            if (const auto p = textField(hero, field)) out << *p;
    for (auto it = KeyItemHelper::s_itemsById.begin(); it != KeyItemHelper::s_itemsById.end(); ++it)
        for (const char* field : {"icon_url", "placeholder_path"})
            if (const auto p = textField(*it, field)) out << *p;
    out << RankIconHelper::s_rankIconMap.values() << FacetIconHelper::s_facetIconMap.values() << RoleIconHelper::s_roleIconMap.values();
    // Keeps the first occurrence of each path, which matters where several entries share one
    // picture.
    out.removeDuplicates();
    return out;
}
