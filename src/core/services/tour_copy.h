#pragma once
// The guided tour's copy, decoded once at start-up from the built-in document.
#include "core/json/json_fwd.h"

#include <QString>
#include <stdexcept>

extern const char* const kTourCopyDocument;

// A fault of the copy document itself (a missing entry or field, a label of the wrong kind): a
// programming error of the copy, never a message for the player.
class TourCopyError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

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

    // The entry under id, which must be an object; throws TourCopyError otherwise (also before load()).
    static const Json& entry(const QString& id);
    // The entry's field, which must be text; throws TourCopyError otherwise.
    static QString requiredString(const QString& id, const QString& field);
    static QString title(const QString& id) { return requiredString(id, QStringLiteral("title")); }
    static QString body(const QString& id) { return requiredString(id, QStringLiteral("body")); }
    // "primary_button_label" when it is text, "Next" when absent or null; any other kind throws.
    static QString primaryButtonLabel(const QString& id);
};
