#pragma once
// The self-contained components of the debrief tab and the analysis navigation bar: hero portrait,
// radial phase score, benchmark panel, the sparkline read-out and legend swatch, the view chip, the
// key-item tip layout and the scorecard's information tip.
#include "presentation/widgets/motion/pressable_tap.h"
#include "presentation/widgets/motion/select_sweep.h"
#include "presentation/widgets/pga/pga_enums.h"
#include "ui/pictures/hero_cover.h"

#include <QWidget>
#include <functional>
#include <optional>

class PgaDelayedTip;
class KitText;

class PgaV3HeroPortrait : public QWidget {
    Q_OBJECT
public:
    PgaV3HeroPortrait(const QString& name, qint64 heroId, double size = 72, QWidget* parent = nullptr);
    // The picture's address the hero table names for a hero id above 0; empty otherwise.
    static QString imageResource(qint64 heroId);
    static double initialsSize(double size) { return std::min(std::max(size * 0.39, 12.0), 28.0); }
    QString initials() const { return m_initials; }
    QString image() const { return m_image; }
    // The picture has arrived; until then (and when it cannot be had) the hero's monogram or the
    // initials show.
    bool showsImage() const { return m_picture.hasPicture(); }
    bool showsMonogram() const { return !m_picture.hasPicture() && m_monogram.hasPicture(); }
    bool showsGradient() const { return m_image.isEmpty() && !m_monogram.hasPicture(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void ask();
    QString m_initials;
    QString m_image;
    QString m_monogramImage;
    double m_size;
    HeroCover m_picture;
    HeroCover m_monogram;
};

class PgaV3RadialPhaseScore : public QWidget {
    Q_OBJECT
public:
    explicit PgaV3RadialPhaseScore(double score, double size = 112, QWidget* parent = nullptr);
    static double fraction(double score);
    // Green from 7, amber from 5, red below (and for a score that is not a number).
    static QColor colourFor(double score);
    QString scoreText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_score;
    double m_size;
};

class PgaV3BenchmarkPanel : public QWidget {
    Q_OBJECT
public:
    PgaV3BenchmarkPanel(double score, const QString& scoringNote, const QString& sectionLabel, const QList<QWidget*>& bars,
                        QWidget* parent = nullptr);
    static QString scoreText(double score);
    bool showsInfoBox() const { return m_infoShown; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_infoShown = false;
};

// The hover read-out of a sparkline card, placed by its owner. It never takes the pointer.
class PgaHoverTooltip : public QWidget {
    Q_OBJECT
public:
    static constexpr double kWidth = 96;
    PgaHoverTooltip(double areaWidth, double hoverX, double hoverY, const QString& label, const QString& value,
                    std::optional<QString> benchmark = std::nullopt, QWidget* parent = nullptr);
    // The left edge: x − 48 raised to 0, then pulled back so the box ends inside the area (this
    // wins when the area is narrower than the box).
    static double leftEdge(double areaWidth, double hoverX, double width = kWidth);
    static double topEdge(double hoverY) { return hoverY + 12; }
    QPointF topLeft() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    // Places itself in its chart from its fields once its metrics are known.
    void showEvent(QShowEvent*) override;

private:
    double m_areaWidth, m_x, m_y;
    QString m_label, m_value;
    std::optional<QString> m_benchmark;
};

// A 14 by 2 legend sample: solid (accent by default) or the dashed benchmark line.
class PgaLegendSwatch : public QWidget {
    Q_OBJECT
public:
    explicit PgaLegendSwatch(std::optional<QColor> colour = std::nullopt, bool dashed = false, QWidget* parent = nullptr);
    QColor colour() const { return m_colour; }
    bool dashed() const { return m_dashed; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_colour;
    bool m_dashed;
};

// One view chip of the Debrief/Scorecard switch. One accessible button with its label.
class PgaTabChip : public PressableTap {
    Q_OBJECT
public:
    struct Config {
        QString label;
        bool selected = false;
        std::function<void()> onTap;
        double height = 32;
        bool attention = false;
        SweepDirection sweep = SweepDirection::left;
    };
    explicit PgaTabChip(Config config, QWidget* parent = nullptr);
    // A rebuild with new settings.
    void setChipConfig(Config config);
    const Config& chipConfig() const { return m_chip; }
    bool attentionShown() const { return m_chip.attention && !m_chip.selected; }
    bool isHot() const { return m_hot; }
    SelectSweep* sweep() const { return m_sweep; }
    static QColor bodyColourFor(bool attention);
    static QColor textColourFor(bool selected, bool hot, bool attention);
    static QColor edgeColourFor(bool selected, bool hot, bool attention);
    QSize sizeHint() const override;

private:
    void applyLook();
    Config m_chip;
    bool m_hot = false;
    SelectSweep* m_sweep = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_edge = nullptr;
};

// Places a key item's hover tip over its tile; all values in the tile's coordinates.
struct PgaV3ItemTipLayout {
    std::optional<QRectF> bounds;
    double tileWidth = 48;
    double unit = 1.0;  // pixels of one design pixel (the zoom)

    // Any width without bounds; else the bounds' width − 8, not below 0.
    double maxTipWidth() const;
    // Centred 8 above the tile, kept 4 inside the bounds and no higher than their top + 4.
    QPointF position(QSizeF tip) const;
    bool shouldRelayout(const PgaV3ItemTipLayout& old) const { return old.bounds != bounds || old.tileWidth != tileWidth; }
};

// The 11 by 11 "i" of a scorecard figure with its explanation above it after the tooltip wait.
class ScInfoTip : public QWidget {
    Q_OBJECT
public:
    explicit ScInfoTip(const QString& message, QWidget* parent = nullptr);
    QString message() const { return m_message; }
    PgaDelayedTip* tip() const { return m_tip; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_message;
    PgaDelayedTip* m_tip;
};
