#pragma once
#include <QColor>
#include <QFont>
#include <QStringList>

#include <optional>

// One text style as the widgets consume it: a family, a CSS-like weight (400..700), a font size in the
// pixels of whatever unit the builder was given, a line height as a factor of the size, an optional
// letter spacing in the same pixels, a colour and OpenType feature tags ("tnum" for tabular digits).
struct TextStyle {
    QString family;
    int weight = 400;
    double fontSize = 14.0;
    double lineHeight = 1.0;                 // factor: line box height = fontSize * lineHeight
    std::optional<double> letterSpacing;     // absent means "not set", distinct from 0.0
    QColor color;
    QStringList features;

    double lineHeightPx() const { return fontSize * lineHeight; }
    // Digits of equal advance were asked for. Qt 6.4 cannot switch OpenType features on a QFont, so
    // drawStyledText() lays digits out in cells of the widest digit instead.
    bool tabularFigures() const { return features.contains(QStringLiteral("tnum")); }

    TextStyle withColor(const QColor& c) const;
    TextStyle withFontSize(double size) const;
    // Size and letter spacing multiplied by f (used to put fixed logical-pixel styles under the zoom).
    TextStyle scaled(double f) const;
    // The QFont for this style. Qt only takes whole pixel sizes, so the size is rounded (at least 1).
    QFont font() const;

    static TextStyle lerp(const TextStyle& a, const TextStyle& b, double t);
    bool operator==(const TextStyle&) const = default;
};

QColor lerpColor(const QColor& a, const QColor& b, double t);
// The colour with its alpha replaced by a (0..1).
QColor withAlpha(const QColor& c, double a);
// The colour with its alpha multiplied by f.
QColor alphaTimes(const QColor& c, double f);

class QPainter;
// Text drawn in a style on a baseline. For tabular styles every digit sits centred in a cell as wide as
// the style's widest digit, so columns of numbers line up and counting numbers do not jitter; other
// text is drawn as Qt shapes it. Both return / use the same advance.
double styledTextWidth(const TextStyle& style, const QString& text);
double drawStyledText(QPainter& p, const TextStyle& style, QPointF baseline, const QString& text);
