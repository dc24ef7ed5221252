#pragma once
// The score change tag, the hero portrait and the shared large display styles.
#include "ui/pictures/hero_cover.h"
#include "ui/theme/text_style.h"
#include "ui/theme/ui_scale.h"

#include <QPointF>
#include <QWidget>
#include <optional>

class ScoreDeltaTag : public QWidget {
    Q_OBJECT
public:
    ScoreDeltaTag(QString text, bool isUp, QWidget* parent = nullptr);
    static QColor toneFor(bool isUp) { return QColor::fromRgba(isUp ? 0xFF44D37A : 0xFFFF4D4D); }
    // The tone at 10 % over the surface, blended to one opaque colour.
    static QColor fillFor(bool isUp);
    // Any tone at 10 % over the card surface 0xFF0A111B as one opaque colour (shared by the badges).
    static QColor toneOverCard(const QColor& tone);
    // Drawn smaller by f (0..1, clamped) where a narrow space must hold it; 1 by default.
    void setFitScale(double f);
    double fitScale() const { return m_fit; }
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    QString m_text;
    bool m_up;
    double m_fit = 1.0;
};

class HeroPortrait : public QWidget {
    Q_OBJECT
public:
    // image: the picture's address (an asset path or an address on the picture host; empty: no
    // picture); alignment in -1..1 on both axes. Until the picture arrives, and when it cannot be
    // had, the placeholder shows: the person icon, or the drawing set by setPlaceholderImage.
    HeroPortrait(QString image, double size, std::optional<double> placeholderIconSize = std::nullopt, QPointF alignment = {},
                 QWidget* parent = nullptr);
    // An asset drawing (the hero's monogram tile) shown in place of the person icon.
    void setPlaceholderImage(const QString& asset);
    // Corners clipped round at `radius` design pixels (0, square, by default).
    void setCornerRadius(double radius);
    static double iconSizeFor(double size, std::optional<double> placeholderIconSize) { return placeholderIconSize.value_or(size / 2.0); }
    QString image() const { return m_image; }
    bool showsPlaceholder() const { return !m_picture.hasPicture(); }
    bool showsPlaceholderImage() const { return !m_picture.hasPicture() && m_placeholder.hasPicture(); }
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
private:
    void ask();
    QString m_image;
    double m_size;
    std::optional<double> m_iconSize;
    QPointF m_alignment;
    double m_radius = 0;
    QString m_placeholderImage;
    HeroCover m_picture;
    HeroCover m_placeholder;
};

struct DisplayStyles {
    static TextStyle rajdhani58Bold(double textScale);
    static TextStyle rajdhani38Bold(double textScale);
    static TextStyle rajdhani34Regular(double textScale);
    // Rajdhani 700 at a fixed 70 px (the name under a hero portrait); layout pixels.
    static TextStyle displayHeadline70TextStyle();
    static double spacing10w(const UiMetrics& m) { return m.px(10); }
};
