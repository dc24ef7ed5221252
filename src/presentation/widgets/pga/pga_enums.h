#pragma once
// The enumerations the analysis views share, with the colours each value is drawn in.
#include "ui/theme/argb.h"

#include <QColor>
#include <QString>

// How a value stands against its benchmark: better, worse, or within the tolerance.
enum class PgaV3Tone { up, down, flat };

// The look of PgaV3Pill: grey text, light text with a faint border, green (win), red (loss).
enum class PgaV3PillVariant { neutral, light, win, loss };

// The edge of a verdict row: good (green), fix (red) and caution (amber).
enum class PgaVerdictKind { good, fix, caution };

// Scorecard verdicts and the column mode of its role grid.
enum class ScVerdictTone { elite, good, onpar, below, weak };
enum class ScRoleGridMode { single, halves, thirds };

// Tones and chip looks of the per-role phase views, and the segments of their vision bar.
enum class PhaseTone { up, flat, down };
enum class PhaseChipVariant { good, bad, flat, muted };
enum class VisionKind { observer, sentry, dewarded };

namespace pga_colour {
inline constexpr unsigned good = 0xFF44D37A;
inline constexpr unsigned bad = 0xFFFF4D4D;
inline constexpr unsigned amber = 0xFFF5C542;
inline constexpr unsigned label = 0xFF8FA6C4;
inline constexpr unsigned value = 0xFFC5DCFF;
inline constexpr unsigned muted = 0xFF7088A8;
inline constexpr unsigned accent = 0xFF3D8BFF;
inline constexpr unsigned card = 0xFF0A111B;
inline constexpr unsigned panel = 0xFF070D16;
inline constexpr unsigned tooltip = 0xFF0F1725;
inline constexpr unsigned hairline = 0x14FFFFFF;
inline constexpr unsigned edge = 0x29FFFFFF;
using argb::c;
}  // namespace pga_colour

// Tone colours: the delta badge and text draw flat in the muted colour, bar fills in the label one.
QColor toneColour(PgaV3Tone tone);
QColor toneFillColour(PgaV3Tone tone);
QColor verdictColour(PgaVerdictKind kind);
QColor pillTextColour(PgaV3PillVariant v);
QColor pillBorderColour(PgaV3PillVariant v);
QColor phaseChipColour(PhaseChipVariant v);
double phaseChipOpacity(PhaseChipVariant v);
QColor visionColour(VisionKind kind);

QString scVerdictLabel(ScVerdictTone tone);
// Thirds from 1100 px of width, halves from 640, a single column below.
ScRoleGridMode scRoleGridModeFor(double width);

// "PgaV3Tone.up" and the like, for diagnostics only.
QString debugName(PgaV3Tone v);
QString debugName(PgaV3PillVariant v);
QString debugName(PgaVerdictKind v);
QString debugName(ScVerdictTone v);
QString debugName(ScRoleGridMode v);
