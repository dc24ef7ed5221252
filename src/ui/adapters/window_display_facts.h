#pragma once
// Reads the display facts of the application's first window for crash-report tags.
#include "core/services/telemetry/display_tags.h"

#include <optional>

// None while the application has no window (or the window has no screen).
std::optional<DisplayFacts> firstWindowDisplayFacts();
// displayTagsFor of the first window; empty when there is none.
QVariantMap firstWindowDisplayTags();
