#pragma once
// The phrase vocabulary of conditional rules: what a fact or an item of the coach's catalog is
// about (its subject), the comparisons offered for it, and the readable phrase of a stored
// condition ("my health drops below 30%"). The tables are the application's own; only the
// catalog comes from the coach, and a fact without a row still works through the fallbacks.
#include "data/models/callouts/callout_rules.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// One comparison offered for a subject.
struct RulePhrase {
    QString label;                     // "drops below"
    QString op;                        // "eq", "lt", "gt" or "gte"
    std::optional<QString> property;   // item phrases: the item property the condition reads
    QString valueKind = QStringLiteral("none");   // "none", "duration" (m:ss) or "number"
    std::optional<QString> defaultValue;          // sample value text
    std::optional<QString> unit;                  // "%"
    bool boolValue = true;                        // the value of a "none" phrase
    std::optional<QString> hint;
};

struct SubjectMeta {
    QString possessive;   // "my", "the" or empty
    QString noun;
};

extern const QHash<QString, SubjectMeta> kSubjectMeta;
extern const QHash<QString, QList<RulePhrase>> kBoolFactPhrases;
extern const QList<RulePhrase> kOnOffPhrases;
extern const QList<RulePhrase> kClockPhrases;
extern const QList<RulePhrase> kDurationPhrases;
extern const QHash<QString, QString> kFactUnits;
extern const QHash<QString, QString> kFactSampleValues;
extern const QList<RulePhrase> kInventoryPhrases;
extern const QList<RulePhrase> kActiveItemPhrases;
extern const QHash<QString, QString> kPickerLabels;

SubjectMeta subjectForFact(const CatalogFact& fact);
SubjectMeta subjectForItem(const CatalogItem& item);
QList<RulePhrase> phrasesForFact(const CatalogFact& fact);
QList<RulePhrase> phrasesForItem(const CatalogItem& item);
QString pickerLabel(const CatalogFact& fact);
// "my health drops below 30%"; the fact key itself for a fact the catalog does not have.
QString describeCondition(const FactCatalog& catalog, const RuleCondition& condition);
// "m:ss": minutes truncated and unpadded, seconds the non-negative remainder on two digits.
QString formatClock(int seconds);
