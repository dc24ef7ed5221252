#pragma once
// What each stat counts and how it is judged, shown in the detail cards of the role-insights webs.
#include "data/models/role_insights/role_insights_models.h"

#include <optional>

// The base table: one rubric per stat key of `riStatLabels`, in its order.
const OrderedMap<RiRubric>& riRubrics();
// A role's own entries laid over the base table (mid and the supports read `runes_secured_pct`
// their own way); empty for the other roles.
const OrderedMap<RiRubric>& riRoleRubricOverrides(RiRole role);
// The base table with the role's own entries laid over it.
OrderedMap<RiRubric> riRubricsForRole(RiRole role);
// The role's own entry for the key, else the base entry, else none.
std::optional<RiRubric> riRubricFor(RiRole role, const QString& key);
