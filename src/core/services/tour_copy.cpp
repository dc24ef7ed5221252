/*
 * Decodes the tour's JSON text into one map shared by the whole process and answers lookups from
 * it. load must succeed first, since every text lookup goes through entry, which throws while the
 * map is empty. Faults in the copy surface as exceptions that name the entry.
 */
#include "core/services/tour_copy.h"
#include "core/json/json_read.h"

#include <cstring>

namespace {
Json g_map = Json::object();
bool g_loaded = false;
int g_decodes = 0;
} // namespace

void TourCopy::load() { loadFrom(kTourCopyDocument); }

// The text must be non-null and end in a zero byte. Once a document is loaded, a different text is
// ignored until resetForTest.
void TourCopy::loadFrom(const char* text) {
    if (g_loaded) return;
    Json decoded = jr::parseJsonObject(QByteArray(text, static_cast<qsizetype>(std::strlen(text))));
    ++g_decodes;
    // Reached only when parsing did not throw, so a failed decode leaves the map, flag and counter
    // as they were and load can be called again.
    g_map = std::move(decoded);
    g_loaded = true;
}

bool TourCopy::isLoaded() { return g_loaded; }
const Json& TourCopy::copyMap() { return g_map; }
int TourCopy::decodeCount() { return g_decodes; }

void TourCopy::resetForTest() {
    g_map = Json::object();
    g_loaded = false;
    g_decodes = 0;
}

namespace {
[[noreturn]] void fail(const QString& message) { throw TourCopyError(message.toStdString()); }

QString kindName(const Json& v) {
    // The JSON kind ("number", "boolean", "array", ...), which is what an editor of the copy needs to see.
    return QString::fromLatin1(v.type_name());
}
} // namespace

// The reference points into the shared map, so it must not be kept across resetForTest.
const Json& TourCopy::entry(const QString& id) {
    const std::string key = id.toStdString();
    if (g_map.is_object()) {
        const auto it = g_map.find(key);
        if (it != g_map.end() && it->is_object()) return *it;
    }
    fail(QStringLiteral("TourCopy: missing entry \"%1\" in tour_copy_data. Did you forget to call TourCopy.load() during app "
                        "startup, or did you rename a stop without updating the JSON?")
             .arg(id));
}

QString TourCopy::requiredString(const QString& id, const QString& field) {
    const Json& e = entry(id);
    const auto it = e.find(field.toStdString());
    if (it == e.end() || !it->is_string())
        fail(QStringLiteral("TourCopy: entry \"%1\" is missing required string field \"%2\" in tour_copy_data.").arg(id, field));
    return QString::fromStdString(it->get<std::string>());
}

QString TourCopy::primaryButtonLabel(const QString& id) {
    const Json& e = entry(id);
    const auto it = e.find("primary_button_label");
    // Only an absent or null label falls back; an empty string is returned as it is.
    if (it == e.end() || it->is_null()) return QStringLiteral("Next");
    if (!it->is_string())
        fail(QStringLiteral("TourCopy: entry \"%1\" field \"primary_button_label\" must be a string (got %2) in tour_copy_data.")
                 .arg(id, kindName(*it)));
    return QString::fromStdString(it->get<std::string>());
}
