/*
 * Turns the analysis views' enumerations into the colours, opacity, labels and diagnostic names
 * they are shown with, and picks the column mode for a width. The functions keep no changing
 * state, so a result depends on the argument alone. Several switches let one enumerator break out
 * to the return below them, which also gives a value outside the enumeration a defined result.
 */
#include "presentation/widgets/pga/pga_enums.h"

using namespace pga_colour;

QColor toneColour(PgaV3Tone tone) {
    switch (tone) {
    case PgaV3Tone::up: return c(good);
    case PgaV3Tone::down: return c(bad);
    case PgaV3Tone::flat: break;
    }
    return c(muted);
}

// Only flat differs from toneColour: a flat bar takes label (8FA6C4), brighter than the muted
// 7088A8 of flat text.
QColor toneFillColour(PgaV3Tone tone) { return tone == PgaV3Tone::flat ? c(label) : toneColour(tone); }

QColor verdictColour(PgaVerdictKind kind) {
    switch (kind) {
    case PgaVerdictKind::good: return c(good);
    case PgaVerdictKind::fix: return c(bad);
    case PgaVerdictKind::caution: break;
    }
    return c(amber);
}

QColor pillTextColour(PgaV3PillVariant v) {
    switch (v) {
    case PgaV3PillVariant::neutral: return c(label);
    case PgaV3PillVariant::light: return c(value);
    case PgaV3PillVariant::win: return c(good);
    case PgaV3PillVariant::loss: break;
    }
    return c(bad);
}

QColor pillBorderColour(PgaV3PillVariant v) {
    switch (v) {
    case PgaV3PillVariant::neutral: return c(edge);
    case PgaV3PillVariant::light: return c(hairline);
    // Win and loss borrow their text colour, so border and text change together; a variant added
    // later lands here too.
    default: return pillTextColour(v);
    }
}

QColor phaseChipColour(PhaseChipVariant v) {
    switch (v) {
    case PhaseChipVariant::good: return c(good);
    case PhaseChipVariant::bad: return c(bad);
    // Flat and muted share this colour; phaseChipOpacity tells them apart, 1.0 against 0.55.
    default: return c(label);
    }
}

double phaseChipOpacity(PhaseChipVariant v) { return v == PhaseChipVariant::muted ? 0.55 : 1.0; }

QColor visionColour(VisionKind kind) {
    switch (kind) {
    case VisionKind::observer: return c(accent);
    case VisionKind::sentry: return c(value);
    case VisionKind::dewarded: break;
    }
    return c(muted);
}

QString scVerdictLabel(ScVerdictTone tone) {
    switch (tone) {
    case ScVerdictTone::elite: return QStringLiteral("Elite");
    case ScVerdictTone::good: return QStringLiteral("Strong");
    case ScVerdictTone::onpar: return QStringLiteral("On par");
    case ScVerdictTone::below: return QStringLiteral("Below par");
    case ScVerdictTone::weak: break;
    }
    return QStringLiteral("Needs work");
}

ScRoleGridMode scRoleGridModeFor(double width) {
    // The wider limit has to be tested first: 1200 also passes the 640 test and would end up as
    // halves.
    if (width >= 1100) return ScRoleGridMode::thirds;
    if (width >= 640) return ScRoleGridMode::halves;
    return ScRoleGridMode::single;
}

namespace {
// The index is not checked against the table, so each table below needs one name per enumerator,
// in declaration order: PgaVerdictKind::caution is 2 and picks the third name.
QString named(const char* type, const char* const* names, int index) {
    return QLatin1String(type) + QLatin1Char('.') + QLatin1String(names[index]);
}
}  // namespace

QString debugName(PgaV3Tone v) {
    static const char* const n[] = {"up", "down", "flat"};
    return named("PgaV3Tone", n, int(v));
}
QString debugName(PgaV3PillVariant v) {
    static const char* const n[] = {"neutral", "light", "win", "loss"};
    return named("PgaV3PillVariant", n, int(v));
}
QString debugName(PgaVerdictKind v) {
    static const char* const n[] = {"good", "fix", "caution"};
    return named("PgaVerdictKind", n, int(v));
}
QString debugName(ScVerdictTone v) {
    static const char* const n[] = {"elite", "good", "onpar", "below", "weak"};
    return named("ScVerdictTone", n, int(v));
}
QString debugName(ScRoleGridMode v) {
    static const char* const n[] = {"single", "halves", "thirds"};
    return named("ScRoleGridMode", n, int(v));
}
