#pragma once
// The score change tag, the hero portrait and the shared large display styles.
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
    // image: an asset path (empty: no picture); alignment in -1..1 on both axes.
    HeroPortrait(QString image, double size, std::optional<double> placeholderIconSize = std::nullopt, QPointF alignment = {},
                 QWidget* parent = nullptr);
    static double iconSizeFor(double size, std::optional<double> placeholderIconSize) { return placeholderIconSize.value_or(size / 2.0); }
    bool showsPlaceholder() const { return m_picture.isNull(); }
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    double m_size;
    std::optional<double> m_iconSize;
    QPointF m_alignment;
    QImage m_picture;
};

struct DisplayStyles {
    static TextStyle rajdhani58Bold(double textScale);
    static TextStyle rajdhani38Bold(double textScale);
    static TextStyle rajdhani34Regular(double textScale);
    // Rajdhani 700 at a fixed 70 px (the name under a hero portrait); layout pixels.
    static TextStyle displayHeadline70TextStyle();
    static double spacing10w(const UiMetrics& m) { return m.px(10); }
};
