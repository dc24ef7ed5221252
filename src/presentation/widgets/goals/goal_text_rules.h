#pragma once
// The text rules of the goal screens: metric identifiers of backend texts turned into words, clause
// dashes turned into sentences, and a focus area split into its first sentence and the rest.
#include "core/utils/metric_identifiers.h"   // humaniseMetricIdentifiers, readableMetric

#include <QString>
#include <utility>

// "Farm faster — stack camps" reads "Farm faster. Stack camps"; "Warding: – deep wards" reads
// "Warding: Deep wards": a dash between two clauses becomes a full stop (unless the first clause
// already ends in punctuation) and the next clause starts with a capital.
QString dashesToSentences(const QString& text);

// The head up to and including the first sentence mark followed by white space, and what follows
// that white space; without one, the whole text and "".
std::pair<QString, QString> splitFirstSentence(const QString& text);
