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
    // The stored condition this draft was read from, kept until the player changes the draft: an
    // untouched condition is saved back exactly as it was, even when the catalog no longer has its
    // subject or the vocabulary has no phrase for its comparison.
    std::optional<RuleCondition> stored;
    // Whether the chosen phrase and value say exactly what `stored` holds; when not, the row
    // shows the stored comparison in words instead.
    bool phraseExact = true;

    bool hasSubject() const { return kind == QStringLiteral("item") ? item.has_value() : fact.has_value(); }
    // The comparisons its subject offers; none without a subject.
    QList<RulePhrase> phrases() const;
    // The chosen comparison, the index kept within the list; none when the list is empty.
    std::optional<RulePhrase> selectedPhrase() const;
    // What the subject box shows: the item's label or the fact's noun; for a kept condition whose
    // subject the catalog lacks, its stored key; else "choose a stat or item…".
    QString subjectText() const;
    // A kept condition the catalog cannot name.
    bool keptUnknown() const { return stored && !hasSubject(); }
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
    if (stored) return stored->fact;
    return QStringLiteral("choose a stat or item\u2026");
}

inline QString DraftCondition::possessive() const {
    if (kind == QStringLiteral("item") && item) return subjectForItem(*item).possessive;
    if (kind != QStringLiteral("item") && fact) return subjectForFact(*fact).possessive;
    return QString();
}
