#pragma once
// The one mapping from a role text of an analysis document to the five roles. Both the
// phase-wise statistics and the role-wise metrics choose their classes through it, so a document
// is never read as two different roles by its two blocks.
#include <QString>

#include <optional>

enum class PgaRole { Carry, Mid, Offlane, SoftSupport, HardSupport };

// Lower-cased, trimmed, with blanks and underscores removed: "Pos 4", "soft_support" and
// "Soft Support" all become "pos4" / "softsupport".
QString normalisePgaRoleText(const QString& role);

// The role a text names, or no value for a text that names none (the callers fall back to carry).
// Accepts the app's own role keys ("carry", "mid", "offlane", "soft_support", "hard_support"), the
// lane aliases ("safe core", "safelane", "off", "offlane support", ...) and the positions "pos1" to
// "pos5" or just "1" to "5". The analysis views pick their role view through this same table, so
// the statistics a view reads are always of the class it expects.
std::optional<PgaRole> pgaRoleFromText(const QString& role);
