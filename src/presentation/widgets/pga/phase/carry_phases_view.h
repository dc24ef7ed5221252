#pragma once
// The match of a carry in three phases: the lane, the net-worth race against the enemy carry with
// how the player died, and the late game's objectives, buybacks and the Aegis. Built from the
// analysis alone; also the layout of any role the normaliser does not recognise.
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/pga/phase/phase_kit.h"

#include <QColor>
#include <functional>
#include <optional>

class CarryPhasesView : public QWidget {
    Q_OBJECT
public:
    explicit CarryPhasesView(const PGADetailsModel& analysis, QWidget* parent = nullptr);

    using Formatter = std::function<QString(double)>;
    // Truncated toward zero and grouped, or "—".
    static QString grouped(std::optional<double> v);
    // Rounded half away from zero; "+" from 1 up, else the digits with their own sign; or "—".
    static QString signedWhole(std::optional<double> v);
    static QString whole(std::optional<double> v);
    static QString percent(std::optional<double> v);

    struct Shown {
        QString text;
        QColor colour;
    };
    // A diff beside a verdict: the fixed text as is; "—" muted without a number; else the sign and
    // colour follow the number and the digits the formatter (grouped when none is given).
    static Shown diffValue(std::optional<QString> fixedText, std::optional<double> number, Formatter formatter = {});
    // The you-minus-opponent gap of the net-worth card; "—" in the value colour without both sides.
    static Shown netWorthGap(std::optional<std::int64_t> you, std::optional<std::int64_t> opponent);
    // A number truncated toward zero; anything else (absent, text, boolean) is 0.
    static std::int64_t lenientInt(const Json& map, const char* key);
    // A stats map of the post-Aegis object; anything that is not a map reads as an empty one.
    static Json sideStats(const Json& postAegis, const char* key);
    static bool postAegisApplies(const Json& postAegis);
    // The buyback timeline's end: the match length, else the latest death plus a minute, at least 1860.
    static std::int64_t buybackWindowEnd(std::int64_t durationSeconds, const std::vector<DeathLog>& deaths);

    struct AegisCell {
        QString text;
        int weight;
        QColor colour;
    };
    struct AegisRow {
        AegisCell team, opponent;
    };
    // One row of the post-Aegis table; a tie counts for the player's side.
    static AegisRow aegisRow(std::int64_t team, std::int64_t opponent, bool teamGotAegis);

    PhaseFrame* frame() const { return m_frame; }

private:
    PhaseFrame* m_frame;
};
