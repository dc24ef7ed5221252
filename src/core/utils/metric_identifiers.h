#pragma once
// Snake-case metric identifiers of backend texts ("hero_damage", "net_worth_at_10") read as words:
// from the table of known metrics, else by general rules (underscores become spaces, the first
// word gets a capital, abbreviations such as GPM are written in capitals, a trailing "_10_30"
// reads "10–30 min", a trailing "score" is dropped). Pure functions without state.
#include <QString>

// Every identifier inside `text` rewritten as readable words, its first letter fitted to its place
// in the sentence. A text without an underscore comes back unchanged.
QString humaniseMetricIdentifiers(const QString& text);
// The readable form of one identifier, as at a sentence start ("kda_ratio" -> "KDA ratio").
QString readableMetric(const QString& identifier);
