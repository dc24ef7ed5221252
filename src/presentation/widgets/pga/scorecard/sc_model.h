#pragma once
// What the scorecard sections show, worked out from one analysis before any widget is built: the
// overview stat cards, the general-stats rows, the role-specific cards read from the role metrics
// object in its key order, and the placement of those cards on the 12-column role grid.
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/pga/scorecard/sc_texts.h"

#include <QString>
#include <optional>
#include <utility>
#include <vector>

// One metric row: label, value text, and what may stand beside it.
struct ScKvDesc {
    QString label;
    QString value;
    std::optional<QString> info = std::nullopt;
    std::optional<QString> suffix = std::nullopt;  // the benchmark text, shown after " / "
    std::optional<ScVerdict> verdict = std::nullopt;
    std::optional<QString> metricKey = std::nullopt;  // names the row's note
    bool operator==(const ScKvDesc&) const = default;
};

struct ScRoleBlock {
    std::optional<QString> subhead;  // a titled block stands under a sub-heading
    std::vector<ScKvDesc> rows;
    bool operator==(const ScRoleBlock&) const = default;
};

struct ScRoleCardDesc {
    QString title;
    std::optional<QString> info;
    std::vector<ScRoleBlock> blocks;
    int rowCount() const;
    bool operator==(const ScRoleCardDesc&) const = default;
};

struct ScRolePlacement {
    int index = 0;  // position of the card in the grid's list
    int span = 12;  // grid columns out of 12
    int cols = 1;   // inner columns of the card
    // "ScRolePlacement(2, span 6, 1 col)"
    QString toString() const;
    bool operator==(const ScRolePlacement&) const = default;
};
using ScRoleGridRows = std::vector<std::vector<ScRolePlacement>>;

// Spans by mode, packed into rows of at most 12, each row filled to 12 (in thirds the last wide
// card takes the remainder), then the inner columns of each card.
ScRoleGridRows scPlaceRoleCards(const std::vector<int>& rowCounts, ScRoleGridMode mode);
// The width of a card of span s in a grid W wide with 12 px gutters (all in the same pixels).
double scRoleSpanWidth(double gridWidth, int span, double gutter = 12);

// One of the five role keys; anything unknown is "carry".
QString scNormalizedRole(const QString& position);
// "Carry · Pos 1" ... "Hard Support · Pos 5".
QString scRoleLabel(const QString& normalizedRole);

// Overview

struct ScStatCardDesc {
    QString key;
    QString title;
    double value = 0;
    double benchmark = 0;
    PgaV3Tone tone = PgaV3Tone::flat;
    bool higherIsBetter = true;
    std::optional<QString> info;
    QString note;
};
// The overview's metric keys for a role: denies, kills, deaths, assists, and the wards for supports.
QStringList scOverviewKeys(const QString& normalizedRole);
std::vector<ScStatCardDesc> scOverviewCards(const PGADetailsModel& analysis);
QString scOverviewSubtitle(const PGADetailsModel& analysis);

// General stats

struct ScGeneralCard {
    QString title;
    std::vector<ScKvDesc> rows;
    // Level keys and times, ordered by the key as a whole number (others 0), a missing time as "—";
    // empty: no level timing.
    std::vector<std::pair<QString, QString>> levels;
};
// The "tool_tip" text at a path of the universal metrics' metadata, or none.
std::optional<QString> scTipFromMeta(const Json& metadata, const QStringList& path);
std::vector<ScGeneralCard> scGeneralStatsCards(const PGADetailsModel& analysis);
QString scGeneralStatsSubtitle(const PGADetailsModel& analysis);
std::vector<std::pair<QString, QString>> scOrderedLevels(const OrderedMap<QString>& levelProgress);

// Role specific

// The cards of a role metrics object: "Core Scores" from the plain and measured top-level entries,
// then one card per group; lists and nones are skipped, empty blocks and empty cards dropped.
std::vector<ScRoleCardDesc> scRoleCards(const Json& metrics, const std::optional<role_wise::StatMetaData>& meta);
std::vector<ScRoleCardDesc> scRoleCards(const PGADetailsModel& analysis);
QString scRoleSpecificTitle(const PGADetailsModel& analysis);
QString scRoleSpecificSubtitle(const PGADetailsModel& analysis);
