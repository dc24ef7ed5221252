#pragma once
// Display names and tool tips of analysis figures, keyed by the lower-cased figure key. The
// phase-wise statistics and the role-wise metrics each own a pair of these classes with the same
// JSON form; the tag keeps the two pairs distinct types.
#include "data/models/pga_detailed/pga_fields.h"

template <class Tag>
class BasicMetaDetail {
public:
    static BasicMetaDetail fromJson(const Json& j) {
        BasicMetaDetail d;
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& k = it.key();
            if (!it->is_object() || k == "display_name" || k == "tool_tip" || k == "_description") continue;
            d.m_subDetails.insertOrReplace(jr::qs(k).toLower(), fromJson(*it));
        }
        d.m_displayName = jr::strictText(j, "display_name");
        // The tool tip falls back to the figure's own description when no tool tip was sent.
        d.m_toolTip = jr::at(j, "tool_tip").is_null() ? jr::strictText(j, "_description") : jr::strictText(j, "tool_tip");
        return d;
    }
    Json toJson() const {
        Json out = Json::object();
        out["display_name"] = m_displayName;
        out["tool_tip"] = m_toolTip;
        for (const auto& [k, v] : m_subDetails) out[jr::ss(k)] = v.toJson();
        return out;
    }
    bool hasSubDetails() const { return !m_subDetails.isEmpty(); }
    bool operator==(const BasicMetaDetail&) const = default;

    VX_FIELD(QString, displayName)
    VX_FIELD(QString, toolTip)
    VX_FIELD(OrderedMap<BasicMetaDetail>, subDetails)
};

template <class Tag>
class BasicStatMetaData {
public:
    using Detail = BasicMetaDetail<Tag>;
    static BasicStatMetaData fromJson(const Json& j) {
        BasicStatMetaData m;
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (it.key() == "_description" || !it->is_object()) continue;
            m.m_details.insertOrReplace(jr::qs(it.key()).toLower(), Detail::fromJson(*it));
        }
        m.m_description = jr::strictTextOrNull(j, "_description");
        return m;
    }
    Json toJson() const {
        Json out = Json::object();
        if (m_description) out["_description"] = *m_description;
        for (const auto& [k, v] : m_details) out[jr::ss(k)] = v.toJson();
        return out;
    }
    bool operator==(const BasicStatMetaData&) const = default;

    VX_FIELD(std::optional<QString>, description)
    VX_FIELD(OrderedMap<Detail>, details)
};

struct PhaseWiseMetaTag {};
struct RoleWiseMetaTag {};

namespace phase_wise {
using StatMetaData = BasicStatMetaData<PhaseWiseMetaTag>;
using MetaDetail = BasicMetaDetail<PhaseWiseMetaTag>;
} // namespace phase_wise

namespace role_wise {
using StatMetaData = BasicStatMetaData<RoleWiseMetaTag>;
using MetaDetail = BasicMetaDetail<RoleWiseMetaTag>;
} // namespace role_wise
