/*
 * Turns a metric key and its number into what a scorecard row shows: a graded verdict, a colour, a
 * note, a label and a value text. Grading runs from scVerdictFor, which picks a scale by key and
 * brings the number into that scale's units, through graded and toneOn to ScVerdict::of, which
 * adds the label and clamps the bar fill. Tone and fill are worked out separately, so one can
 * change without the other. The only lasting state is the note table and two patterns, built once
 * on first use.
 */
#include "presentation/widgets/pga/scorecard/sc_texts.h"

#include "ui/theme/number_formats.h"
#include "core/json/json_read.h"
#include "presentation/widgets/pga/pga_format.h"

#include <QHash>
#include <QRegularExpression>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace pga_colour;

namespace {

// Lowest number that earns each tone; whatever falls under below is weak. toneOn tests the fields
// in this order, so they must not increase from elite to below.
struct Scale {
    double elite, good, onpar, below;
};
constexpr Scale kScore{4, 3, 2, 1};
constexpr Scale kPercent{75, 55, 40, 25};
constexpr Scale kRatio{1.4, 1.12, 0.9, 0.7};

// Bounds are inclusive and the first one met wins: on kPercent 55 is good and 54.9 is onpar. NaN
// would fail each test and come out weak, which is why scVerdictFor turns it away first.
ScVerdictTone toneOn(const Scale& s, double v) {
    if (v >= s.elite) return ScVerdictTone::elite;
    if (v >= s.good) return ScVerdictTone::good;
    if (v >= s.onpar) return ScVerdictTone::onpar;
    if (v >= s.below) return ScVerdictTone::below;
    return ScVerdictTone::weak;
}

ScVerdict graded(const Scale& s, double graded, double fill) { return ScVerdict::of(toneOn(s, graded), fill); }

// Exact, case-sensitive match: GPM_efficiency is found where gpm_efficiency would not be.
bool isOneOf(const QString& key, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (key == QLatin1String(k)) return true;
    return false;
}

const QHash<QString, QString>& notes() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const char* const rows[][2] = {
            {"net_worth", "Gold value of your hero & items"},
            {"xpm", "Experience earned per minute"},
            {"last_hits", "Creeps last-hit for gold"},
            {"denies", "Enemy creeps denied to starve them"},
            {"kills", "Enemy heroes you finished off"},
            {"deaths", "Times you died, fewer is better"},
            {"assists", "Kills you helped your team secure"},
            {"kill_participation", "Share of team kills you joined"},
            {"death_participation", "Share of team deaths that were yours, lower is better"},
            {"observer_wards_placed", "Wards giving your team sight"},
            {"sentry_wards_placed", "Sentries to blind the enemy"},
            {"GPM_efficiency", "Gold income vs your rank's pace (1.0 = on pace)"},
            {"XPM_efficiency", "XP gain vs your rank's pace (1.0 = on pace)"},
            {"damage_output_efficiency_score", "Hero damage relative to your net worth"},
            {"teamfight_participation", "Teamfights you showed up for"},
            {"objective_score", "Pressure on towers, Roshan & buildings"},
            {"early_game_impact_score", "Lane winning & early aggression (0\u20135)"},
            {"relative_core_impact_score", "Your impact vs other cores (0\u20135)"},
            {"resilience_score", "Positioning & staying alive in fights (0\u20135)"},
            {"scaling_and_farming_efficiency_score", "Farm speed vs your hero's potential (0\u20135)"},
            {"camps_stacked", "Neutral camps stacked for your cores"},
            {"combat_score", "All-round fight contribution (0\u2013100)"},
            {"survival_score", "Your death rate vs the expected rate"},
            {"watchers_captured", "Watcher outposts your team secured"},
            {"gank_participation", "Coordinated kill attempts you joined"},
            {"tempo_setting_score", "How much you set the game's pace (0\u20131)"},
            {"total_bounty_runes", "Bounty runes secured"},
            {"total_power_runes", "Power runes secured"},
            {"total_water_runes", "Water runes secured"},
            {"total_dewards", "Enemy observer wards destroyed"},
            {"total_observers_revealed", "Enemy observers your sentries revealed"},
            {"my_kills", "Revealed observers you destroyed yourself"},
            {"ally_kills", "Revealed observers an ally finished"},
            {"dust_purchased", "Dust bought to reveal invisibles"},
            {"gem_purchased", "Gems bought for true sight"},
            {"obs_dewarded", "Enemy observers you destroyed"},
            {"obs_placed", "Observer wards placed for vision"},
            {"sen_placed", "Sentry wards placed for detection"},
            {"smoke_used", "Smokes used to set up ganks"},
            {"healing", "Health restored to allied heroes"},
            {"roaming_impact.kills", "Kills made while roaming"},
            {"roaming_impact.assists", "Assists made while roaming"},
            {"roaming_impact.kill_participation", "Team kills joined via roams"},
        };
        // A key listed twice would keep the later text, since insert replaces.
        for (const auto& r : rows) t.insert(QString::fromUtf8(r[0]), QString::fromUtf8(r[1]));
        return t;
    }();
    return table;
}

}  // namespace

double scVerdictFill(double rawFill) {
    // NaN needs its own test: NaN < 3 is false, so it would otherwise pass both bounds.
    if (std::isnan(rawFill) || rawFill < 3) return 3;
    if (rawFill > 100) return 100;
    return rawFill;
}

// Takes the label from the tone and clamps the fill, which keeps both promises of the struct;
// filling in the aggregate by hand would skip them.
ScVerdict ScVerdict::of(ScVerdictTone tone, double rawFill) { return ScVerdict{tone, scVerdictLabel(tone), scVerdictFill(rawFill)}; }

std::optional<ScVerdict> scVerdictFor(const QString& key, std::optional<double> value, std::optional<double> bench) {
    if (!value || !std::isfinite(*value)) return std::nullopt;
    const double v = *value;
    // Five-point scale: 3.5 reaches good (3) and fills 70 percent. A score above 5 is still elite,
    // with its fill held at 100.
    if (isOneOf(key, {"early_game_impact_score", "relative_core_impact_score", "resilience_score", "scaling_and_farming_efficiency_score",
                      "objective_score", "damage_output_efficiency_score"}))
        return graded(kScore, v, v / 5 * 100);
    if (key == QLatin1String("combat_score")) return graded(kPercent, v, v);
    // Arrives as a fraction: 0.42 becomes 42, which is onpar and fills 42 percent.
    if (key == QLatin1String("tempo_setting_score")) return graded(kPercent, v * 100, v * 100);
    if (isOneOf(key, {"teamfight_participation", "gank_participation", "kill_participation"})) {
        // scFormatValue uses the same conversion, so the grade and the printed percentage rest on
        // the same number.
        const double g = sharePercent(v);
        return graded(kPercent, g, g);
    }
    // A ratio of 1 is half a bar and 2 a full one: 1.12 is good and fills 56 percent.
    if (isOneOf(key, {"GPM_efficiency", "XPM_efficiency"})) return graded(kRatio, v, v / 2 * 100);
    if (key == QLatin1String("survival_score")) {
        // A value of zero or less gets no verdict, which also keeps the division below from
        // dividing by zero.
        if (!bench || !std::isfinite(*bench) || v <= 0) return std::nullopt;
        // Less than the benchmark is better here, so the ratio is turned over: benchmark 6 with
        // value 5 gives 1.2, which is good and fills 60 percent.
        const double ratio = *bench / v;
        return graded(kRatio, ratio, std::min(std::max(ratio, 0.0), 2.0) * 50);
    }
    return std::nullopt;
}

QColor scVerdictColour(ScVerdictTone tone) {
    switch (tone) {
    case ScVerdictTone::elite:
    case ScVerdictTone::good: return c(good);
    case ScVerdictTone::onpar: return c(muted);
    case ScVerdictTone::below: return c(amber);
    // Leaves the switch for the final return, which also serves a tone value outside the
    // enumeration.
    case ScVerdictTone::weak: break;
    }
    return c(bad);
}

QColor scVerdictColour(const std::optional<ScVerdict>& verdict) { return verdict ? scVerdictColour(verdict->tone) : c(value); }

QString scMetricNote(const QString& key) {
    if (key.isEmpty()) return {};
    const auto& table = notes();
    // The whole key goes first so that roaming_impact.kills gets its own note;
    // roaming_impact.deaths has none and falls back to that of deaths.
    if (const auto it = table.constFind(key); it != table.constEnd()) return *it;
    const qsizetype dot = key.indexOf(QLatin1Char('.'));
    // No dot, or nothing after it, leaves no shorter key to try.
    if (dot < 0 || dot == key.size() - 1) return {};
    return table.value(key.mid(dot + 1));
}

QString scHumanizeKey(const QString& key) {
    static const QRegularExpression obs(QStringLiteral("(?<![\\p{L}\\p{N}_])obs(?![\\p{L}\\p{N}_])"),
                                        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression sen(QStringLiteral("(?<![\\p{L}\\p{N}_])sen(?![\\p{L}\\p{N}_])"),
                                        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString s = key;
    // Must run while the underscores are still there: total_wisdom_runes ends as Total Shrines Of
    // Wisdom.
    s.replace(QStringLiteral("wisdom_runes"), QStringLiteral("shrines_of_wisdom"));
    s.replace(QLatin1Char('_'), QLatin1Char(' '));
    // Both patterns count an underscore as part of a word, so obs_placed would not match before
    // the underscores became spaces.
    s.replace(obs, QStringLiteral("observer"));
    s.replace(sen, QStringLiteral("sentry"));
    // Skipping empty parts drops the gaps left by leading or doubled underscores. Only the first
    // letter is raised, so XPM_efficiency keeps its capitals.
    QStringList pieces = s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& p : pieces) p = p.left(1).toUpper() + p.mid(1);
    return pieces.join(QLatin1Char(' '));
}

QString scGroupThousands(qint64 n) { return fmtCount(n); }

QString scFormatValue(const QString& key, const Json& value) {
    if (value.is_null()) return kEmDash;
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("Yes") : QStringLiteral("No");
    if (!value.is_number()) return jr::textForm(value);
    const double v = value.get<double>();
    // The key rules come before the number-type rules, so a whole score of 3 still prints as 3.00.
    if (key.contains(QLatin1String("participation"))) return fmtFixed(sharePercent(v), 0) + QLatin1Char('%');
    if (key.contains(QLatin1String("score")) || key.contains(QLatin1String("efficiency"))) return fmtFixed(v, 2);
    // A real with a fraction takes two decimals, 2.5 as 2.50; a whole one such as 2.0 goes on to
    // be grouped.
    if (value.is_number_float() && v != std::trunc(v)) return fmtFixed(v, 2);
    if (value.is_number_integer()) return scGroupThousands(value.get<std::int64_t>());
    if (value.is_number_unsigned()) return groupThousands(QString::number(value.get<std::uint64_t>()));
    // A whole real beyond the integer range keeps its digits rather than wrapping.
    if (std::fabs(v) < 9.2e18) return scGroupThousands(qint64(v));
    // Reached from 9.2e18 upwards in size, just under the qint64 limit of about 9.22e18, beyond
    // which the cast above would be undefined.
    return fmtFixed(v, 0, true);
}

QString scStatNumber(double value) {
    // 12.0 prints as 12 and 12.5 as 12.50; NaN and infinity take the two-decimal path.
    if (std::isfinite(value) && value == std::round(value)) return fmtFixed(value, 0);
    return fmtFixed(value, 2);
}

QString scStatDelta(double value, double benchmark) { return fmtSigned(value - benchmark, 0); }
