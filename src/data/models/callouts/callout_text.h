#pragma once
// The small shared text rules of the call-out editor: which messages the coach may be asked to
// speak, how roles and role lists are shown, the catalog's role labels as role keys, and the shown
// name of a built-in call-out. Game-clock "m:ss" texts are formatMmss/parseMmss (core/utils/mmss.h).
#include "core/utils/mmss.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// The error of a message the player typed (checked after trimming), or none when it may be saved.
std::optional<QString> validateCalloutMessage(const QString& text);

// "All roles", "Carry", ... for a role key; an unknown key unchanged.
QString roleLabel(const QString& roleKey);
// "All roles" for an empty list or one holding "all"; else the labels in list order, ", " joined.
QString rolesLabel(const QStringList& roleKeys);

// The catalog's role label ("Carry" .. "Hard Support", "All Roles") to its role key.
extern const QHash<QString, QString> kCatalogRoleKeys;
// The role key of a catalog label; "all" for a label the table does not know.
QString catalogRoleKey(const QString& catalogLabel);

// "stack_camps_pos5" -> "Stack camps (pos 5)".
QString builtinRuleName(const QString& ruleId);
