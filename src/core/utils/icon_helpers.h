#pragma once
// PLACEHOLDERS for the hero, facet, role, rank and key-item lookups: their tables are not loaded
// yet, so initialising them does nothing. The UI-kit asset work replaces them.
#include <QCoroTask>

#define VEXARIN_PLACEHOLDER_LOOKUP(Name)                    \
    class Name {                                            \
    public:                                                 \
        static QCoro::Task<void> initialize() { co_return; } \
    };
VEXARIN_PLACEHOLDER_LOOKUP(HeroIconHelper)
VEXARIN_PLACEHOLDER_LOOKUP(FacetIconHelper)
VEXARIN_PLACEHOLDER_LOOKUP(RoleIconHelper)
VEXARIN_PLACEHOLDER_LOOKUP(RankIconHelper)
VEXARIN_PLACEHOLDER_LOOKUP(KeyItemHelper)
#undef VEXARIN_PLACEHOLDER_LOOKUP
