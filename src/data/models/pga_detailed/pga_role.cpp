/*
 * Turns free-form role text into one of five roles by reducing it to a bare key and looking that
 * key up in a fixed alias table.
 */
#include "data/models/pga_detailed/pga_role.h"
#include "core/json/json_read.h"

#include <array>
#include <utility>

QString normalisePgaRoleText(const QString& role) {
    QString t = role.toLower().trimmed();
    // Inside the text only blanks and underscores go, so "soft-support" keeps its hyphen and
    // matches no alias.
    t.remove(QLatin1Char(' '));
    t.remove(QLatin1Char('_'));
    return t;
}

std::optional<PgaRole> pgaRoleFromText(const QString& role) {
    // Spell new aliases in normalised form, since only the incoming text is normalised: " Pos_4 "
    // becomes "pos4" and gives SoftSupport. Keep the size equal to the row count, because a spare
    // slot would hold a null alias, which equals an empty key.
    static const std::array<std::pair<const char*, PgaRole>, 22> aliases{{
        {"carry", PgaRole::Carry},
        {"safecore", PgaRole::Carry},
        {"pos1", PgaRole::Carry},
        {"1", PgaRole::Carry},
        {"safelane", PgaRole::Carry},
        {"mid", PgaRole::Mid},
        {"midcore", PgaRole::Mid},
        {"pos2", PgaRole::Mid},
        {"2", PgaRole::Mid},
        {"offlane", PgaRole::Offlane},
        {"offlanecore", PgaRole::Offlane},
        {"pos3", PgaRole::Offlane},
        {"3", PgaRole::Offlane},
        {"off", PgaRole::Offlane},
        {"softsupport", PgaRole::SoftSupport},
        {"offlanesupport", PgaRole::SoftSupport},
        {"pos4", PgaRole::SoftSupport},
        {"4", PgaRole::SoftSupport},
        {"hardsupport", PgaRole::HardSupport},
        {"safesupport", PgaRole::HardSupport},
        {"pos5", PgaRole::HardSupport},
        {"5", PgaRole::HardSupport},
    }};
    const QString key = normalisePgaRoleText(role);
    for (const auto& [alias, r] : aliases)
        if (key == QLatin1String(alias)) return r;
    return std::nullopt;
}
