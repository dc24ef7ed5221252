#include "core/services/tour_copy.h"
#include "data/models/json_read.h"

#include <cstring>

namespace {
Json g_map = Json::object();
bool g_loaded = false;
int g_decodes = 0;
} // namespace

void TourCopy::load() { loadFrom(kTourCopyDocument); }

void TourCopy::loadFrom(const char* text) {
    if (g_loaded) return;
    Json decoded = jr::parseJsonObject(QByteArray(text, static_cast<qsizetype>(std::strlen(text))));
    ++g_decodes;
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
