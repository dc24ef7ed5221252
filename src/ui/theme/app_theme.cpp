/*
 * Builds the theme's plain values and answers state queries on them. AppTheme::dark() is the
 * assembly point: it calls the smaller factories for colours, text styles, buttons, input,
 * container, badge and dialog, and stores their results in one ThemeData. The per-state methods on
 * the button, chip, input and switch types then turn a set of WidgetStates flags into a concrete
 * colour, border, text style or cursor; the order of their tests decides which flag wins. The lerp
 * methods blend two themes or their parts for transitions and return new values, leaving their
 * inputs unchanged. installAppTheme() passes the same palette and body font to Qt's own widgets.
 */
#include "ui/theme/app_theme.h"

#include "ui/theme/font_loader.h"

#include <cmath>
#include <QApplication>
#include <QPalette>
#include <QToolTip>

#include <algorithm>

namespace {
using argb::c;
const QString kBody = QString::fromLatin1(FontLoader::kBody);
const QString kDisplay = QString::fromLatin1(FontLoader::kDisplay);
const QString kMono = QString::fromLatin1(FontLoader::kMono);

// The one place where the text styles here get their fields. lineFactor is a multiple of the font
// size, not a pixel height, so callers divide first: a 16 line on size 11 is passed as about
// 1.4545. An empty spacing leaves letterSpacing unset, which is a different value from an explicit
// 0.0.
TextStyle makeStyle(const QString& family, int weight, double size, double lineFactor, std::optional<double> spacing, QColor color,
                    QStringList features = {}) {
    TextStyle s;
    s.family = family;
    s.weight = weight;
    s.fontSize = size;
    s.lineHeight = lineFactor;
    s.letterSpacing = spacing;
    s.color = color;
    s.features = std::move(features);
    return s;
}
}

// Shadows and gradients

BoxShadow BoxShadow::lerp(const BoxShadow& a, const BoxShadow& b, double t) {
    // With t outside 0..1 std::lerp extrapolates, so the blur is held at 0 or more: from 10 to 0
    // at t = 1.2 it would come out as -2. The spread is not clamped because a negative spread is a
    // valid value; dialogTheme() uses -2.0.
    return BoxShadow{lerpColor(a.color, b.color, t), a.offset + (b.offset - a.offset) * t, std::max(0.0, std::lerp(a.blurRadius, b.blurRadius, t)),
                     std::lerp(a.spreadRadius, b.spreadRadius, t)};
}

// Shadows are paired by index, so the order within each list matters. The result has as many
// entries as the longer list at every t: going from two shadows to one, t = 1 still yields two,
// the second with alpha 0.
QList<BoxShadow> lerpShadows(const QList<BoxShadow>& a, const QList<BoxShadow>& b, double t) {
    QList<BoxShadow> out;
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (i < a.size() && i < b.size()) {
            out.append(BoxShadow::lerp(a[i], b[i], t));
        } else if (i < a.size()) {
            // The fade target is a copy of the shadow itself, so its offset stays the same and the
            // shadow vanishes in place instead of sliding towards the origin.
            BoxShadow gone = a[i];
            gone.color = withAlpha(gone.color, 0.0);
            gone.blurRadius = 0;
            gone.spreadRadius = 0;
            out.append(BoxShadow::lerp(a[i], gone, t));
        } else {
            // The mirror case: the shadow exists only in b, so it grows out of a transparent,
            // zero-size copy at its own offset.
            BoxShadow from = b[i];
            from.color = withAlpha(from.color, 0.0);
            from.blurRadius = 0;
            from.spreadRadius = 0;
            out.append(BoxShadow::lerp(from, b[i], t));
        }
    }
    return out;
}

// Maps alignment coordinates to the box: -1 is the left or top edge, 0 the centre, 1 the right or
// bottom edge, and values beyond that lie outside the box. In a 100 x 20 box at the origin, (-0.8,
// -1.0) becomes (10, 0) and (0.8, 1.0) becomes (90, 20).
QLinearGradient LinearGradientDef::toGradient(const QRectF& box) const {
    auto at = [&box](QPointF a) {
        return QPointF(box.center().x() + a.x() * box.width() / 2.0, box.center().y() + a.y() * box.height() / 2.0);
    };
    QLinearGradient g(at(begin), at(end));
    g.setSpread(QGradient::PadSpread);
    for (qsizetype i = 0; i < colors.size(); ++i) {
        // A colour without a stop of its own gets its evenly spaced position, so three colours
        // without stops land on 0, 0.5 and 1. The single-colour case is separate because the
        // division would be 0 / 0.
        const double stop = i < stops.size() ? stops[i] : (colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1));
        // QGradient ignores a position outside 0..1 with a warning, which would drop the colour,
        // so the stop is clamped first.
        g.setColorAt(std::clamp(stop, 0.0, 1.0), colors[i]);
    }
    return g;
}

bool LinearGradientDef::operator==(const LinearGradientDef& o) const {
    if (begin != o.begin || end != o.end || stops != o.stops || colors.size() != o.colors.size()) return false;
    for (qsizetype i = 0; i < colors.size(); ++i)
        if (colors[i].rgba() != o.colors[i].rgba()) return false;
    return true;
}

LinearGradientDef LinearGradientDef::lerp(const LinearGradientDef& a, const LinearGradientDef& b, double t) {
    // Gradients with different numbers of colours or stops have no pairwise blend, so the result
    // switches from a to b at the halfway point. An empty stop list against a filled one counts as
    // different even when the colours match in number. Past this check both lists can be indexed
    // together.
    if (a.colors.size() != b.colors.size() || a.stops.size() != b.stops.size()) return t < 0.5 ? a : b;
    LinearGradientDef g;
    g.begin = a.begin + (b.begin - a.begin) * t;
    g.end = a.end + (b.end - a.end) * t;
    for (qsizetype i = 0; i < a.colors.size(); ++i) g.colors.append(lerpColor(a.colors[i], b.colors[i], t));
    for (qsizetype i = 0; i < a.stops.size(); ++i) g.stops.append(std::lerp(a.stops[i], b.stops[i], t));
    return g;
}

// Buttons

std::optional<QColor> ButtonStyle::overlayColor(WidgetStates s) const {
    if (!overlayBase) return std::nullopt;
    // The first matching flag wins: pressed, then hovered, then focused. A control that is both
    // hovered and focused therefore gets 0.06, not 0.1.
    if (s & WidgetState::pressed) return withAlpha(*overlayBase, 0.1);
    if (s & WidgetState::hovered) return withAlpha(*overlayBase, 0.06);
    if (s & WidgetState::focused) return withAlpha(*overlayBase, 0.1);
    return std::nullopt;
}

std::optional<BorderSide> ButtonStyle::side(WidgetStates s) const {
    // Without the rule the resting side is returned whatever the state, including an unset one.
    if (!sideRule) return restingSide;
    if (s & WidgetState::disabled) {
        // Disabling only recolours an existing border, keeping its width and style; a button with
        // no resting side does not gain one. Focus differs: it returns a 2 px side even when there
        // is none at rest, as with elevatedButton.
        if (!restingSide) return std::nullopt;
        return restingSide->withColor(withAlpha(c(AppPalette::bright), 0.12));
    }
    if (s & WidgetState::focused) return BorderSide(c(AppPalette::primary), 2.0, BorderSide::Style::solid, BorderSide::alignInside);
    return restingSide;
}

std::optional<QColor> ButtonStyle::backgroundColor(WidgetStates s) const {
    if (!background) return std::nullopt;
    // The alpha is multiplied rather than replaced, so the fully transparent backgrounds of
    // outlinedButton and textButton stay transparent when disabled: 0 x 0.45 is still 0.
    return (s & WidgetState::disabled) ? alphaTimes(*background, 0.45) : *background;
}

std::optional<QColor> ButtonStyle::foregroundColor(WidgetStates s) const {
    if (!foreground) return std::nullopt;
    return (s & WidgetState::disabled) ? alphaTimes(*foreground, 0.45) : *foreground;
}

Qt::CursorShape ButtonStyle::cursor(WidgetStates s) const {
    if (!cursorRule) return Qt::ArrowCursor;
    return (s & WidgetState::disabled) ? Qt::ArrowCursor : Qt::PointingHandCursor;
}

// Values set in this style win and f fills only the gaps. For the plain bool cursorRule, false
// means unset, so a style cannot use it to switch off the fallback's rule.
ButtonStyle ButtonStyle::merged(const ButtonStyle& f) const {
    ButtonStyle m = *this;
    if (!m.overlayBase) m.overlayBase = f.overlayBase;
    // The rule and the resting side are taken over as a pair. A style with sideRule set and no
    // resting side means "no border at rest", and it must not pick up the fallback's border.
    if (!m.sideRule && !m.restingSide) {
        m.sideRule = f.sideRule;
        m.restingSide = f.restingSide;
    }
    if (!m.shape) m.shape = f.shape;
    if (!m.cursorRule) m.cursorRule = f.cursorRule;
    if (!m.animationMs) m.animationMs = f.animationMs;
    if (!m.background) m.background = f.background;
    if (!m.foreground) m.foreground = f.foreground;
    if (!m.elevation) m.elevation = f.elevation;
    return m;
}

// Supplies everything but colours and elevation, while buttonColors() supplies only the two
// colours. The two sets do not overlap, so merging one with the other loses nothing.
ButtonStyle AppTheme::buttonStyle(QColor overlayBase, std::optional<BorderSide> restingSide, std::optional<CutShapeBorder> shape) {
    ButtonStyle s;
    s.overlayBase = overlayBase;
    s.sideRule = true;
    s.restingSide = restingSide;
    s.shape = shape;
    s.cursorRule = true;
    s.animationMs = 180;
    return s;
}

ButtonStyle AppTheme::buttonColors(QColor background, QColor foreground) {
    ButtonStyle s;
    s.background = background;
    s.foreground = foreground;
    return s;
}

// Chips, inputs, switches

QColor ChipThemeData::fill(WidgetStates s) const {
    const QColor base = (s & WidgetState::selected) ? c(AppPalette::primary) : c(AppPalette::card);
    // Both base colours are opaque, so 0.45 is the final alpha of a disabled chip, selected or
    // not.
    return (s & WidgetState::disabled) ? withAlpha(base, 0.45) : base;
}

BorderSide ChipThemeData::side(WidgetStates s) const {
    return BorderSide((s & WidgetState::selected) ? c(AppPalette::primary) : c(AppPalette::outline), 1.0);
}

TextStyle ChipThemeData::labelStyle(double scale, WidgetStates s) const {
    QColor col = c(AppPalette::muted);
    // Selection is tested before disabled, so a chip that is both keeps the onPrimary label,
    // matching the primary fill that fill() gives it.
    if (s & WidgetState::selected) col = c(AppPalette::onPrimary);
    else if (s & WidgetState::disabled) col = c(AppPalette::dim);
    return AppTheme::label12(scale).withColor(col);
}

TextStyle InputDecorationThemeData::labelStyle() const { return AppTheme::eyebrow11(scale); }

TextStyle InputDecorationThemeData::floatingLabelStyle(WidgetStates s) const {
    QColor col = c(AppPalette::dim);
    // An error outranks focus, so a focused field with an error keeps the error colour on its
    // label.
    if (s & WidgetState::error) col = c(AppPalette::error);
    else if (s & WidgetState::focused) col = c(AppPalette::primary);
    return AppTheme::eyebrow11(scale).withColor(col);
}

TextStyle InputDecorationThemeData::helperStyle() const { return AppTheme::caption11(scale); }
TextStyle InputDecorationThemeData::hintStyle() const { return AppTheme::body13(scale).withColor(c(AppPalette::dim)); }
TextStyle InputDecorationThemeData::errorStyle() const { return AppTheme::caption11(scale).withColor(c(AppPalette::error)); }

QColor InputDecorationThemeData::fillColor(WidgetStates s) const {
    // The error flag does not affect the fill; it shows in the label and the border instead.
    if (s & WidgetState::disabled) return withAlpha(c(AppPalette::card), 0.45);
    if (s & WidgetState::focused) return c(AppPalette::focusFill);
    return c(AppPalette::card);
}

CutInputBorder InputDecorationThemeData::border(WidgetStates s) const {
    QColor col = c(AppPalette::outline);
    // Priority is disabled, error, focused. Only the colour depends on the state; the stroke stays
    // 1.0 wide, so gaining focus or an error does not thicken the outline.
    if (s & WidgetState::disabled) col = c(AppPalette::outlineVariant);
    else if (s & WidgetState::error) col = c(AppPalette::error);
    else if (s & WidgetState::focused) col = c(AppPalette::primary);
    return CutInputBorder(BorderSide(col, 1.0), QSizeF(6, 11));
}

// Only the scale is set, because the text style methods read it each time they are called; padding
// and the floating-label flag keep their member defaults.
InputDecorationThemeData AppTheme::inputDecorationTheme(double scale) {
    InputDecorationThemeData d;
    d.scale = scale;
    return d;
}

QColor SwitchThemeData::thumbColor(WidgetStates s) const {
    const QColor base = (s & WidgetState::selected) ? c(AppPalette::primary) : c(AppPalette::dim);
    return (s & WidgetState::disabled) ? withAlpha(base, 0.45) : base;
}

QColor SwitchThemeData::trackColor(WidgetStates s) const {
    // The track and its outline follow selection alone; the disabled state shows only in the
    // thumb.
    return (s & WidgetState::selected) ? c(AppPalette::focusFill) : c(AppPalette::raised);
}

QColor SwitchThemeData::trackOutlineColor(WidgetStates s) const {
    return (s & WidgetState::selected) ? c(AppPalette::primary) : c(AppPalette::outline);
}

// Glow and the other extensions

QList<BoxShadow> GlowTheme::scaleShadows(const QList<BoxShadow>& shadows) const {
    if (m_intensity <= 0.0) return {};
    if (m_intensity >= 1.0) return shadows;
    QList<BoxShadow> out;
    out.reserve(shadows.size());
    // Each shadow is taken by value, so dimming it leaves the caller's list untouched. Only the
    // alpha changes; blur, spread and offset stay, so a weaker glow keeps its size.
    for (BoxShadow s : shadows) {
        s.color = alphaTimes(s.color, m_intensity);
        out.append(s);
    }
    return out;
}

GlowTheme GlowTheme::lerp(const GlowTheme* other, double t) const {
    if (!other) return *this;
    // The clamp absorbs overshoot: from 0.5 to 1.0 at t = 1.5 the blend gives 1.25, which becomes
    // 1.0. Without a partner the intensity is returned as it is, unclamped.
    return GlowTheme(std::clamp(std::lerp(m_intensity, other->m_intensity, t), 0.0, 1.0));
}

GlowTheme GlowTheme::of(const ThemeData* theme) {
    // A theme whose glow is unset is treated like a missing theme: the glow runs at full strength.
    if (theme && theme->glow) return *theme->glow;
    return GlowTheme(1.0);
}

CustomContainerTheme CustomContainerTheme::lerp(const CustomContainerTheme* o, double t) const {
    if (!o) return *this;
    // The result starts as a copy of this theme, so a field added to the struct keeps this theme's
    // value for every t until it gets a line here.
    CustomContainerTheme r = *this;
    r.backgroundColor = lerpColor(backgroundColor, o->backgroundColor, t);
    r.gradient = LinearGradientDef::lerp(gradient, o->gradient, t);
    r.innerShadows = lerpShadows(innerShadows, o->innerShadows, t);
    r.borderRadius = std::lerp(borderRadius, o->borderRadius, t);
    // Alignment flags have no values in between, so they switch at the halfway point.
    r.alignment = t < 0.5 ? alignment : o->alignment;
    r.horizontalPadding = std::lerp(horizontalPadding, o->horizontalPadding, t);
    r.verticalPadding = std::lerp(verticalPadding, o->verticalPadding, t);
    r.borderWidth = std::lerp(borderWidth, o->borderWidth, t);
    r.blurSigma = std::lerp(blurSigma, o->blurSigma, t);
    return r;
}

AppBadgeTheme AppBadgeTheme::lerp(const AppBadgeTheme* o, double t) const {
    if (!o) return *this;
    AppBadgeTheme r = *this;
    r.borderWidth = std::lerp(borderWidth, o->borderWidth, t);
    r.borderColor = lerpColor(borderColor, o->borderColor, t);
    r.borderRadius = std::lerp(borderRadius, o->borderRadius, t);
    r.gradient = LinearGradientDef::lerp(gradient, o->gradient, t);
    r.backgroundColor = lerpColor(backgroundColor, o->backgroundColor, t);
    r.labelStyle = TextStyle::lerp(labelStyle, o->labelStyle, t);
    return r;
}

CustomDialogTheme CustomDialogTheme::lerp(const CustomDialogTheme* o, double t) const {
    if (!o) return *this;
    CustomDialogTheme r = *this;
    r.backgroundColor = lerpColor(backgroundColor, o->backgroundColor, t);
    r.verticalPadding = std::lerp(verticalPadding, o->verticalPadding, t);
    r.horizontalPadding = std::lerp(horizontalPadding, o->horizontalPadding, t);
    r.width = std::lerp(width, o->width, t);
    r.decorationFill = lerpColor(decorationFill, o->decorationFill, t);
    r.decorationBorder = BorderSide::lerp(decorationBorder, o->decorationBorder, t);
    r.decorationRadius = std::lerp(decorationRadius, o->decorationRadius, t);
    r.titleStyle = TextStyle::lerp(titleStyle, o->titleStyle, t);
    r.messageStyle = TextStyle::lerp(messageStyle, o->messageStyle, t);
    r.closeIconColor = lerpColor(closeIconColor, o->closeIconColor, t);
    r.closeButtonTop = std::lerp(closeButtonTop, o->closeButtonTop, t);
    r.closeButtonRight = std::lerp(closeButtonRight, o->closeButtonRight, t);
    r.closeButtonPadding = std::lerp(closeButtonPadding, o->closeButtonPadding, t);
    r.shadows = lerpShadows(shadows, o->shadows, t);
    r.glowShadows = lerpShadows(glowShadows, o->glowShadows, t);
    return r;
}

CustomContainerTheme AppTheme::containerTheme() {
    CustomContainerTheme t;
    t.backgroundColor = c(AppPalette::surface);
    // Both points have y = 0, so the gradient is horizontal. It starts beyond the left edge: in a
    // box 200 wide at x = 0 it runs from -33 to 174. The left edge is thus already about 16% into
    // the fade, and everything right of 174 is fully transparent.
    t.gradient = LinearGradientDef{QPointF(-1.33, 0.0), QPointF(0.74, 0.0), {c(0xFF000E22), QColor(0, 0, 0, 0)}, {}};
    t.innerShadows = {BoxShadow{c(AppPalette::glowShadow), QPointF(0, 0), 13.2, 0.0}};
    return t;
}

AppBadgeTheme AppTheme::badgeTheme(double scale) {
    AppBadgeTheme t;
    t.borderColor = c(0x80FFFFFF);
    // The stops leave flat areas at both ends: up to 0.1445 of the diagonal the first colour
    // holds, and after 0.7832 the second does.
    t.gradient = LinearGradientDef{QPointF(-0.8, -1.0), QPointF(0.8, 1.0), {withAlpha(Qt::white, 0.2), withAlpha(Qt::white, 0.1)}, {0.1445, 0.7832}};
    t.backgroundColor = c(0x1A267DFF);
    // The label's font size is the only part of the badge that depends on scale; border width and
    // radius keep their unscaled defaults.
    t.labelStyle = makeStyle(kDisplay, 500, 9.0 * scale, 1.0, 0.0, c(0xFFE0E7FF));
    return t;
}

CustomDialogTheme AppTheme::dialogTheme(double scale) {
    CustomDialogTheme t;
    t.backgroundColor = c(AppPalette::scaffold);
    t.decorationFill = c(AppPalette::scaffold);
    t.decorationBorder = BorderSide(c(AppPalette::dialogBorder), 1.0);
    t.titleStyle = makeStyle(kDisplay, 700, 23.0 * scale, 1.0, 0.2, c(AppPalette::bright));
    t.messageStyle = makeStyle(kDisplay, 400, 13.0 * scale, 1.5, 0.0, c(AppPalette::mutedBody));
    t.closeIconColor = c(0xFFCBD5E1);
    t.shadows = {BoxShadow{c(0x33262626), QPointF(0, 3), 10.0, 0.0}};
    t.glowShadows = {BoxShadow{c(AppPalette::glowShadow), QPointF(0, 0), 13.2, -2.0}};
    return t;
}

// Text styles

TextStyle AppTheme::bodyStyle(int weight, double scale, double size, double lineHeight, QColor color) {
    // size and lineHeight are both unscaled, so their ratio does not depend on scale, and size
    // must not be 0. caption11(2) gives font size 22 with factor 16 / 11, a line of 32.
    return makeStyle(kBody, weight, scale * size, lineHeight / size, std::nullopt, color);
}

TextStyle AppTheme::displayStyle(int weight, double scale, double size, double lineHeight, QColor color, QStringList features,
                                 double trackingEm) {
    // Tracking is given in em and turned into a length that grows with the font: eyebrow11(2) gets
    // 0.14 x 11 x 2 = 3.08. The default of 0 produces an explicit 0.0 spacing, whereas bodyStyle()
    // leaves it unset.
    return makeStyle(kDisplay, weight, size * scale, lineHeight / size, trackingEm * size * scale, color, std::move(features));
}

TextStyle AppTheme::caption11(double s) { return bodyStyle(400, s, 11, 16); }
TextStyle AppTheme::body13(double s) { return bodyStyle(400, s, 13, 20); }
TextStyle AppTheme::bodyStrong13(double s) { return bodyStyle(600, s, 13, 20, c(AppPalette::text)); }
TextStyle AppTheme::eyebrow11(double s) { return displayStyle(600, s, 11, 15, c(AppPalette::dim), {}, 0.14); }
TextStyle AppTheme::label12(double s) { return displayStyle(600, s, 12, 15, c(AppPalette::text), {}, 0.06); }
TextStyle AppTheme::title16(double s) { return displayStyle(600, s, 16, 19); }
TextStyle AppTheme::title19(double s) { return displayStyle(600, s, 19, 23); }
// The tnum feature gives all digits the same width, so a changing number does not shift sideways.
TextStyle AppTheme::metric(double s) { return displayStyle(600, s, 23, 27, c(AppPalette::text), {QStringLiteral("tnum")}); }
TextStyle AppTheme::headline27(double s) { return displayStyle(700, s, 27, 29); }
TextStyle AppTheme::display43(double s) { return displayStyle(700, s, 43, 43, c(AppPalette::text), {QStringLiteral("tnum")}); }

TextStyle AppTheme::caption11Fixed() { return makeStyle(kBody, 400, 11, 16.0 / 11.0, std::nullopt, c(AppPalette::muted)); }
TextStyle AppTheme::body13Fixed() { return makeStyle(kBody, 400, 13, 20.0 / 13.0, std::nullopt, c(AppPalette::muted)); }
// 1.54 is the 0.14 em tracking of eyebrow11() worked out at size 11; changing either the size or
// the tracking there means recalculating it here.
TextStyle AppTheme::eyebrow11Fixed(QColor color) { return makeStyle(kDisplay, 600, 11, 15.0 / 11.0, 1.54, color); }
TextStyle AppTheme::title19Fixed() { return makeStyle(kDisplay, 600, 19, 23.0 / 19.0, std::nullopt, c(AppPalette::text)); }

TextStyle tabularTextStyle(int weight, double scale, double size, double lineHeight) {
    return makeStyle(kMono, weight, scale * size, lineHeight / size, std::nullopt, c(AppPalette::text), {QStringLiteral("tnum")});
}

TextStyle tabularSmallStyle(double scale) { return tabularTextStyle(500, scale, 12, 17); }

// The literal equals AppPalette::text, the colour tabularTextStyle() already sets, but as a
// literal it does not follow a change to the palette.
TextStyle tabularCaptionStyle(double scale) { return tabularTextStyle(400, scale, 11, 16).withColor(c(0xFFC5DCFF)); }

TextStyle rajdhani30Regular(double textUnit) { return makeStyle(kDisplay, 400, 15.0 * textUnit, 1.5, std::nullopt, c(AppPalette::mutedBody)); }
TextStyle rajdhani22RegularTight(double textUnit) { return makeStyle(kDisplay, 400, 11.0 * textUnit, 1.0, std::nullopt, c(AppPalette::mutedBody)); }

TextStyle mutedBodyTextStyle(double textUnit) { return makeStyle(kDisplay, 400, 13.0 * textUnit, 1.5, std::nullopt, c(AppPalette::mutedBody)); }

TextTheme AppTheme::textTheme(double s) {
    TextTheme t;
    t.displayLarge = display43(s);
    // Several slots share one style, so a change to headline27() shows in four of them at once.
    t.displayMedium = t.displaySmall = t.headlineLarge = t.headlineMedium = headline27(s);
    t.headlineSmall = t.titleLarge = title19(s);
    t.titleMedium = title16(s);
    t.titleSmall = bodyStrong13(s);
    // body13() is muted by default; these two slots take the brighter text colour, while bodySmall
    // stays muted.
    t.bodyLarge = t.bodyMedium = body13(s).withColor(c(AppPalette::text));
    t.bodySmall = caption11(s);
    t.labelLarge = title16(s);
    t.labelMedium = label12(s);
    t.labelSmall = eyebrow11(s);
    return t;
}

ColorScheme AppTheme::colorScheme() {
    // The values are matched to ColorScheme's members by position. All of them are QColor, so
    // reordering the members or swapping two entries still compiles and silently gives the wrong
    // roles.
    return ColorScheme{c(AppPalette::primary), c(AppPalette::onPrimary), c(AppPalette::secondary), QColor(Qt::white),
                       c(AppPalette::error),   c(AppPalette::scaffold),  c(AppPalette::surface),  c(AppPalette::text),
                       c(AppPalette::muted),   c(AppPalette::outline),    c(AppPalette::outlineVariant)};
}

// The chip and switch themes are not assigned here and come from their member initialisers. scale
// reaches only the text styles and the stored scale fields; lengths such as padding, radii and
// border widths stay unscaled.
ThemeData AppTheme::dark(double scale) {
    ThemeData t;
    t.scale = scale;
    t.colorScheme = colorScheme();
    t.textTheme = textTheme(scale);
    t.scaffoldBackground = t.canvasColor = t.appBarBackground = c(AppPalette::scaffold);
    t.appBarForeground = t.iconColor = c(AppPalette::bright);
    t.cardColor = c(AppPalette::card);
    t.dividerColor = c(AppPalette::outlineVariant);
    t.dialogBackground = c(AppPalette::surface);

    // This constructor gives the shape no side of its own, so a button's border comes from
    // ButtonStyle::side() and can change with the state.
    const CutShapeBorder cut(QSizeF(6, 11));
    t.elevatedButton = buttonStyle(c(AppPalette::scaffold), std::nullopt, cut).merged(buttonColors(c(AppPalette::text), c(AppPalette::scaffold)));
    // Elevation is set only here, as neither button factory fills it; the other button styles
    // leave it unset.
    t.elevatedButton.elevation = 0.0;
    t.filledButton = buttonStyle(c(AppPalette::scaffold), std::nullopt, cut).merged(buttonColors(c(AppPalette::text), c(AppPalette::scaffold)));
    t.outlinedButton = buttonStyle(c(AppPalette::text), BorderSide(c(AppPalette::outline), 1.0), cut)
                           .merged(buttonColors(QColor(0, 0, 0, 0), c(AppPalette::text)));
    t.textButton = buttonStyle(c(AppPalette::muted), std::nullopt, cut).merged(buttonColors(QColor(0, 0, 0, 0), c(AppPalette::muted)));
    // No colours are merged in, so backgroundColor() and foregroundColor() return nothing for icon
    // buttons, and no shape is set either.
    t.iconButton = buttonStyle(c(AppPalette::bright));

    t.input = inputDecorationTheme(scale);
    t.tooltip.textStyle = caption11(scale).withColor(c(AppPalette::muted));
    t.glow = glowTheme();
    t.container = containerTheme();
    t.badge = badgeTheme(scale);
    t.dialog = dialogTheme(scale);
    return t;
}

// Needs an existing QApplication. Fonts are loaded first because the application font set at the
// end refers to the body family by name.
void installAppTheme(QApplication& app, double scale) {
    FontLoader::loadEmbeddedFonts();
    QPalette p;
    p.setColor(QPalette::Window, c(AppPalette::scaffold));
    p.setColor(QPalette::WindowText, c(AppPalette::text));
    p.setColor(QPalette::Base, c(AppPalette::card));
    p.setColor(QPalette::AlternateBase, c(AppPalette::surface));
    p.setColor(QPalette::Text, c(AppPalette::text));
    p.setColor(QPalette::PlaceholderText, c(AppPalette::dim));
    p.setColor(QPalette::Button, c(AppPalette::card));
    p.setColor(QPalette::ButtonText, c(AppPalette::text));
    p.setColor(QPalette::BrightText, c(AppPalette::bright));
    p.setColor(QPalette::Highlight, c(AppPalette::primary));
    p.setColor(QPalette::HighlightedText, c(AppPalette::onPrimary));
    p.setColor(QPalette::ToolTipBase, c(AppPalette::raised));
    p.setColor(QPalette::ToolTipText, c(AppPalette::muted));
    p.setColor(QPalette::Link, c(AppPalette::primary));
    p.setColor(QPalette::Mid, c(AppPalette::outline));
    // setColor() without a group writes the active, inactive and disabled groups alike, so these
    // overrides have to follow the general calls above or they would be overwritten. Roles not
    // listed here look the same when disabled.
    p.setColor(QPalette::Disabled, QPalette::Text, withAlpha(c(AppPalette::text), 0.45));
    p.setColor(QPalette::Disabled, QPalette::WindowText, withAlpha(c(AppPalette::text), 0.45));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(c(AppPalette::text), 0.45));
    app.setPalette(p);
    // QToolTip keeps a palette of its own, so it is set separately from the application's.
    QToolTip::setPalette(p);
    // A QFont carries no colour, so the muted colour of body13() does not take effect here; Qt's
    // widgets take their text colour from the palette.
    app.setFont(AppTheme::body13(scale).font());
}
