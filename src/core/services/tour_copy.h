#pragma once
// The guided tour's copy, decoded once at start-up from the built-in document.
#include "data/models/json_fwd.h"

extern const char* const kTourCopyDocument;

class TourCopy {
public:
    // Decodes the document on the first successful call; later calls do nothing. Throws JsonTypeError
    // when the document cannot be decoded (the map then stays empty).
    static void load();
    static bool isLoaded();
    // The decoded document ("_meta" included), keyed by entry id; empty until load() succeeds.
    static const Json& copyMap();
    static int decodeCount();
    // For tests: decode `text` instead of the built-in document.
    static void loadFrom(const char* text);
    static void resetForTest();
};
