#pragma once
// The text rules of the goal screens: metric identifiers of backend texts turned into words, clause
// dashes turned into sentences, and a focus area split into its first sentence and the rest.
#include <QString>
#include <utility>

// Every snake_case metric identifier inside `text` ("hero_damage", "net_worth_at_10") rewritten as
// readable words, from the table of known metrics or by the general rules, its first letter fitted
// to its place in the sentence. A text without an underscore comes back unchanged.
QString humaniseMetricIdentifiers(const QString& text);
// The readable form of one identifier, as at a sentence start.
QString readableMetric(const QString& identifier);

// "Farm faster — stack camps" reads "Farm faster. Stack camps"; "Warding: – deep wards" reads
// "Warding: Deep wards": a dash between two clauses becomes a full stop (unless the first clause
// already ends in punctuation) and the next clause starts with a capital.
QString dashesToSentences(const QString& text);

// The head up to and including the first sentence mark followed by white space, and what follows
// that white space; without one, the whole text and "".
std::pair<QString, QString> splitFirstSentence(const QString& text);
