#pragma once
// One condition of a conditional rule while it is edited: its subject (a fact or an item of the
// coach's catalog), the chosen comparison and the value as typed or picked.
#include "data/models/callouts/callout_rules.h"
#include "data/models/callouts/callout_vocabulary.h"

#include <QList>
#include <QString>
#include <optional>

struct DraftCondition {
    QString kind = QStringLiteral("fact");   // "fact" or "item"
    std::optional<CatalogItem> item;
    std::optional<CatalogFact> fact;
    int phraseIndex = 0;
    QString valueText;

    bool hasSubject() const { return kind == QStringLiteral("item") ? item.has_value() : fact.has_value(); }
    // The comparisons its subject offers; none without a subject.
    QList<RulePhrase> phrases() const;
    // The chosen comparison, the index kept within the list; none when the list is empty.
    std::optional<RulePhrase> selectedPhrase() const;
    // What the subject box shows: the item's label or the fact's noun, else "choose a stat or item…".
    QString subjectText() const;
    QString possessive() const;
};

inline QList<RulePhrase> DraftCondition::phrases() const {
    if (kind == QStringLiteral("item")) return item ? phrasesForItem(*item) : QList<RulePhrase>();
    return fact ? phrasesForFact(*fact) : QList<RulePhrase>();
}

inline std::optional<RulePhrase> DraftCondition::selectedPhrase() const {
    const QList<RulePhrase> list = phrases();
    if (list.isEmpty()) return std::nullopt;
    return list[std::clamp(phraseIndex, 0, int(list.size()) - 1)];
}

inline QString DraftCondition::subjectText() const {
    if (kind == QStringLiteral("item") && item) return item->label;
    if (kind != QStringLiteral("item") && fact) return subjectForFact(*fact).noun;
    return QStringLiteral("choose a stat or item\u2026");
}

inline QString DraftCondition::possessive() const {
    if (kind == QStringLiteral("item") && item) return subjectForItem(*item).possessive;
    if (kind != QStringLiteral("item") && fact) return subjectForFact(*fact).possessive;
    return QString();
}
