#pragma once
// The application's one dark theme: palette, text styles, component looks and the extensions the UI
// kit reads. All values are plain data; widgets take what they need at paint time.
//
// Scaled styles take `scale`, the size of one text unit in the pixels the caller paints in; inside a
// widget that is UiMetrics::of(this).textScale(). Fixed styles are in layout pixels: put them under the
// zoom with .scaled(UiMetrics::of(this).zoom).
#include "ui/theme/app_shape.h"
#include "ui/theme/argb.h"
#include "ui/theme/text_style.h"

#include <QColor>
#include <QLinearGradient>
#include <QList>
#include <QMarginsF>
#include <QPointF>

#include <optional>


// Palette (0xAARRGGBB).
struct AppPalette {
    static constexpr unsigned scaffold = 0xFF04080E;       // page, canvas, app bar, onError
    static constexpr unsigned surface = 0xFF070D16;        // panels, dialogs
    static constexpr unsigned card = 0xFF0A111B;           // cards, input fill, unselected chip
    static constexpr unsigned raised = 0xFF0F1725;         // tooltips, unselected switch track
    static constexpr unsigned focusFill = 0xFF102036;      // focused input, selected switch track
    static constexpr unsigned primary = 0xFF3D8BFF;        // accent
    static constexpr unsigned onPrimary = 0xFF04101F;
    static constexpr unsigned secondary = 0xFF06B6D4;
    static constexpr unsigned error = 0xFFFF4D4D;
    static constexpr unsigned bright = 0xFFF1F5F9;         // icons, app bar foreground
    static constexpr unsigned text = 0xFFC5DCFF;           // onSurface, display styles
    static constexpr unsigned muted = 0xFF8FA6C4;          // onSurfaceVariant, body styles
    static constexpr unsigned dim = 0xFF7088A8;            // eyebrows, labels, hints
    static constexpr unsigned mutedBody = 0xFF94A3B8;
    static constexpr unsigned outline = 0x29FFFFFF;        // hairline
    static constexpr unsigned outlineVariant = 0x14FFFFFF; // dividers
    static constexpr unsigned dialogBorder = 0xFF262D3A;
    static constexpr unsigned glow = 0x8C3D8BFF;
    static constexpr unsigned glowShadow = 0x4710346B;
    static constexpr unsigned good = 0xFF44D37A;
    static constexpr unsigned caution = 0xFFF5C542;
    static QColor c(unsigned value) { return argb::c(value); }
};

struct ColorScheme {
    QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface, onSurfaceVariant, outline, outlineVariant;
};

struct TextTheme {
    TextStyle displayLarge, displayMedium, displaySmall, headlineLarge, headlineMedium, headlineSmall, titleLarge,
        titleMedium, titleSmall, bodyLarge, bodyMedium, bodySmall, labelLarge, labelMedium, labelSmall;
};

struct BoxShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0.0;
    double spreadRadius = 0.0;
    bool operator==(const BoxShadow& o) const {
        return color.rgba() == o.color.rgba() && offset == o.offset && blurRadius == o.blurRadius && spreadRadius == o.spreadRadius;
    }
    static BoxShadow lerp(const BoxShadow& a, const BoxShadow& b, double t);
};
// Pairs are blended; a shadow present on one side only fades (alpha and sizes towards 0).
QList<BoxShadow> lerpShadows(const QList<BoxShadow>& a, const QList<BoxShadow>& b, double t);

// A linear gradient given in alignment coordinates (-1..1 across the box, as the design states them).
struct LinearGradientDef {
    QPointF begin, end;
    QList<QColor> colors;
    QList<double> stops;  // empty: evenly spaced
    QLinearGradient toGradient(const QRectF& box) const;  // pad (clamp) spread
    bool operator==(const LinearGradientDef& o) const;
    static LinearGradientDef lerp(const LinearGradientDef& a, const LinearGradientDef& b, double t);
};

// Interaction state of a control.
enum class WidgetState { hovered = 1, focused = 2, pressed = 4, disabled = 8, selected = 16, error = 32 };
Q_DECLARE_FLAGS(WidgetStates, WidgetState)
Q_DECLARE_OPERATORS_FOR_FLAGS(WidgetStates)

// Button look by state. Unset parts are filled from another style with merged().
struct ButtonStyle {
    std::optional<QColor> overlayBase;     // overlay: pressed 0.1, hovered 0.06, focused 0.1 of it
    bool sideRule = false;                 // side by state: disabled dim, focused 2 px accent, else resting
    std::optional<BorderSide> restingSide;
    std::optional<CutShapeBorder> shape;
    bool cursorRule = false;
    std::optional<int> animationMs;
    std::optional<QColor> background, foreground;  // at alpha x0.45 when disabled
    std::optional<double> elevation;

    std::optional<QColor> overlayColor(WidgetStates s) const;
    std::optional<BorderSide> side(WidgetStates s) const;
    std::optional<QColor> backgroundColor(WidgetStates s) const;
    std::optional<QColor> foregroundColor(WidgetStates s) const;
    std::optional<QColor> iconColor(WidgetStates s) const { return foregroundColor(s); }
    Qt::CursorShape cursor(WidgetStates s) const;
    ButtonStyle merged(const ButtonStyle& fallback) const;
};

struct ChipThemeData {
    QColor fill(WidgetStates s) const;
    BorderSide side(WidgetStates s) const;
    TextStyle labelStyle(double scale, WidgetStates s) const;
    QColor checkMarkColor = AppPalette::c(AppPalette::onPrimary);
    CutShapeBorder shape{QSizeF(6, 11)};
    double iconSize = 16.0;
    QColor iconColor = AppPalette::c(AppPalette::muted);
};

struct InputDecorationThemeData {
    double scale = 1.0;
    TextStyle labelStyle() const;
    TextStyle floatingLabelStyle(WidgetStates s) const;
    TextStyle helperStyle() const;
    TextStyle hintStyle() const;
    TextStyle errorStyle() const;
    bool labelAlwaysFloats = true;
    QMarginsF contentPadding{12, 12, 12, 12};
    QColor fillColor(WidgetStates s) const;
    CutInputBorder border(WidgetStates s) const;
};

struct SwitchThemeData {
    QColor thumbColor(WidgetStates s) const;
    QColor trackColor(WidgetStates s) const;
    QColor trackOutlineColor(WidgetStates s) const;
    double trackOutlineWidth = 1.0;
};

struct TooltipThemeData {
    QMarginsF padding{12, 8, 12, 8};
    QColor fill = AppPalette::c(AppPalette::raised);
    BorderSide border{AppPalette::c(AppPalette::outline), 1.0};
    double radius = 2.0;
    TextStyle textStyle;
    int waitMs = 80;
    int showMs = 8000;
    int exitMs = 60;
};

// Glow strength for the kit's glowing components (1 = full).
class GlowTheme {
public:
    explicit GlowTheme(double intensity = 1.0) : m_intensity(intensity) {}
    double intensity() const { return m_intensity; }
    // Applies the intensity: at most 0 nothing; at least 1 the given list itself; between, each
    // shadow with its alpha multiplied.
    QList<BoxShadow> scaleShadows(const QList<BoxShadow>& shadows) const;
    GlowTheme lerp(const GlowTheme* other, double t) const;  // clamped to 0..1
    static GlowTheme of(const struct ThemeData* theme);       // GlowTheme(1.0) without one
    bool operator==(const GlowTheme& o) const { return m_intensity == o.m_intensity; }

private:
    double m_intensity;
};

struct CustomContainerTheme {
    QColor backgroundColor;
    LinearGradientDef gradient;
    QList<BoxShadow> innerShadows;
    double borderRadius = 2.0;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    double horizontalPadding = 24.0;
    double verticalPadding = 24.0;
    double borderWidth = 1.0;
    double blurSigma = 75.0;
    CustomContainerTheme lerp(const CustomContainerTheme* other, double t) const;
};

struct AppBadgeTheme {
    double borderWidth = 1.0;
    QColor borderColor;
    double borderRadius = 2.0;
    LinearGradientDef gradient;
    QColor backgroundColor;
    TextStyle labelStyle;
    AppBadgeTheme lerp(const AppBadgeTheme* other, double t) const;
};

struct CustomDialogTheme {
    QColor backgroundColor;
    double verticalPadding = 24.0;
    double horizontalPadding = 24.0;
    double width = 580.0;
    QColor decorationFill;
    BorderSide decorationBorder;
    double decorationRadius = 2.0;
    Qt::Alignment textAlignment = Qt::AlignHCenter;
    TextStyle titleStyle;
    TextStyle messageStyle;
    QColor closeIconColor;
    double closeButtonTop = 24.0;
    double closeButtonRight = 20.0;
    double closeButtonPadding = 3.75;
    QList<BoxShadow> shadows;
    QList<BoxShadow> glowShadows;
    CustomDialogTheme lerp(const CustomDialogTheme* other, double t) const;
};

struct ThemeData {
    double scale = 1.0;
    ColorScheme colorScheme;
    TextTheme textTheme;
    QColor scaffoldBackground, canvasColor, cardColor, dividerColor, iconColor, dialogBackground, appBarBackground, appBarForeground;
    double dividerThickness = 1.0;
    double iconSize = 24.0;
    double cornerRadius = 2.0;  // cards, dialogs, sheets, snack bars, menus
    ButtonStyle elevatedButton, filledButton, outlinedButton, textButton, iconButton;
    QSizeF legacyButtonMinimum{88, 36};
    ChipThemeData chip;
    InputDecorationThemeData input;
    SwitchThemeData switchTheme;
    TooltipThemeData tooltip;
    std::optional<GlowTheme> glow;
    std::optional<CustomContainerTheme> container;
    std::optional<AppBadgeTheme> badge;
    std::optional<CustomDialogTheme> dialog;
};

class AppTheme {
public:
    AppTheme() = delete;
    static ThemeData dark(double scale);
    static TextTheme textTheme(double scale);
    static ColorScheme colorScheme();

    static TextStyle bodyStyle(int weight, double scale, double size, double lineHeight,
                               QColor color = AppPalette::c(AppPalette::muted));
    static TextStyle displayStyle(int weight, double scale, double size, double lineHeight,
                                  QColor color = AppPalette::c(AppPalette::text), QStringList features = {}, double trackingEm = 0.0);

    static TextStyle caption11(double scale);
    static TextStyle body13(double scale);
    static TextStyle bodyStrong13(double scale);
    static TextStyle eyebrow11(double scale);
    static TextStyle label12(double scale);
    static TextStyle title16(double scale);
    static TextStyle title19(double scale);
    static TextStyle metric(double scale);
    static TextStyle headline27(double scale);
    static TextStyle display43(double scale);

    static TextStyle caption11Fixed();
    static TextStyle body13Fixed();
    static TextStyle eyebrow11Fixed(QColor color = AppPalette::c(AppPalette::dim));
    static TextStyle title19Fixed();

    static ButtonStyle buttonStyle(QColor overlayBase, std::optional<BorderSide> restingSide = std::nullopt,
                                   std::optional<CutShapeBorder> shape = std::nullopt);
    static ButtonStyle buttonColors(QColor background, QColor foreground);
    static InputDecorationThemeData inputDecorationTheme(double scale);

    static GlowTheme glowTheme() { return GlowTheme(1.0); }
    static CustomContainerTheme containerTheme();
    static AppBadgeTheme badgeTheme(double scale);
    static CustomDialogTheme dialogTheme(double scale);
};

TextStyle tabularTextStyle(int weight, double scale, double size, double lineHeight);
TextStyle tabularSmallStyle(double scale);
// Weight 400, size 11 over 16, tabular figures, in the bright text colour 0xFFC5DCFF.
TextStyle tabularCaptionStyle(double scale);
// 13 text units of Rajdhani 400 at line height 1.5 in 0xFF94A3B8; textUnit is one text unit in the
// caller's pixels (UiMetrics::textScale()).
TextStyle mutedBodyTextStyle(double textUnit);
// The display family's regular lines of the charts, loading views and recap headers: 15 text units at
// line height 1.5, and 11 text units at line height 1.0, both in 0xFF94A3B8. Callers change only the
// colour.
TextStyle rajdhani30Regular(double textUnit);
TextStyle rajdhani22RegularTight(double textUnit);

class QApplication;
// Dark palette and the Geist body font for Qt's own widgets, so anything not custom-painted still
// matches (window background, text, highlight, tooltips).
void installAppTheme(QApplication& app, double scale = 1.0);
