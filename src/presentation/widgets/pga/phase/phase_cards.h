#pragma once
// The cards, chips, bars and rings placed inside a phase block: lane verdict, kills/deaths/assists,
// survival, teamfight presence, damage and healing, chips, the signed difference bar, the level
// block and the participation ring. Each is drawn from its fields alone.
#include "presentation/widgets/pga/phase/phase_kit.h"

#include <functional>
#include <optional>

struct PhaseVerdictStat {
    QString label;
    QString value;  // already formatted
};

class PhaseVerdictCard : public QWidget {
    Q_OBJECT
public:
    PhaseVerdictCard(const QString& label, const QString& verdict, PhaseTone tone, std::vector<PhaseVerdictStat> stats,
                     QWidget* parent = nullptr);
    QColor edgeColour() const { return phaseToneColour(m_tone); }
    bool hasStatsStrip() const { return m_hasStrip; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PhaseTone m_tone;
    bool m_hasStrip;
};

class PhaseKdaCard : public PhaseBox {
    Q_OBJECT
public:
    PhaseKdaCard(const QString& title, std::int64_t kills, std::int64_t deaths, std::int64_t assists, QWidget* parent = nullptr);
};

class PhaseSurvivalCard : public PhaseBox {
    Q_OBJECT
public:
    PhaseSurvivalCard(std::int64_t deaths, std::int64_t assists, QWidget* parent = nullptr);
    // "7 assists on 3 deaths", or the flawless line at 0 deaths.
    static QString footnote(std::int64_t deaths, std::int64_t assists);
    QString footnoteText() const { return m_footnote; }
    QColor footnoteColour() const;

private:
    QString m_footnote;
    bool m_flawless;
};

// A thin bar: a hairline track and an accent fill from the left over a fraction.
class PhaseProgressBar : public QWidget {
    Q_OBJECT
public:
    PhaseProgressBar(double fraction, double height, QWidget* parent = nullptr);
    double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_fraction;
};

class PhaseTfCard : public PhaseBox {
    Q_OBJECT
public:
    PhaseTfCard(const QString& title, std::optional<double> participation, const QString& caption, QWidget* parent = nullptr);
    // The rounded, unclamped number, or "—".
    static QString numberText(std::optional<double> participation);
    static double barFraction(std::optional<double> participation);
    QString numberShown() const { return m_number; }
    double barShown() const { return m_fraction; }

private:
    QString m_number;
    double m_fraction;
};

struct PhaseChip {
    QString value;
    QString label;
    std::optional<QString> subLine;
    PhaseChipVariant variant = PhaseChipVariant::flat;
};

// A box of stacked texts: the amount of a tile or the value, label and sub-line of a chip.
class PhaseTextTile : public QWidget {
    Q_OBJECT
public:
    struct Line {
        QString text;
        KitText::StyleFn style;
        double gapBefore = 0;
        int maxLines = 1;
    };
    PhaseTextTile(std::vector<Line> lines, QColor border, std::optional<QColor> fill, double opacity, QMarginsF padding,
                  QWidget* parent = nullptr);
    double opacity() const { return m_opacity; }
    QColor border() const { return m_border; }
    QStringList texts() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<Line> m_lines;
    QColor m_border;
    std::optional<QColor> m_fill;
    double m_opacity;
    QMarginsF m_padding;
};

class PhaseDmgHealCard : public PhaseBox {
    Q_OBJECT
public:
    PhaseDmgHealCard(const QString& title, std::int64_t heroDamage, std::int64_t healing, const QString& damageLabel,
                     const QString& healingLabel, QWidget* parent = nullptr);
    PhaseTextTile* healingTile() const { return m_healing; }
    PhaseTextTile* damageTile() const { return m_damage; }

private:
    PhaseTextTile* m_healing;
    PhaseTextTile* m_damage;
};

class PhaseChipBox : public PhaseTextTile {
    Q_OBJECT
public:
    explicit PhaseChipBox(const PhaseChip& chip, QWidget* parent = nullptr);
    const PhaseChip& chip() const { return m_chip; }
    QColor valueColour() const;

private:
    PhaseChip m_chip;
};

class PhaseChipRow : public PhaseFlexRow {
    Q_OBJECT
public:
    explicit PhaseChipRow(const std::vector<PhaseChip>& chips, QWidget* parent = nullptr);
};

class PhaseDiffBar : public QWidget {
    Q_OBJECT
public:
    using Formatter = std::function<QString(double)>;
    PhaseDiffBar(const QString& title, double value, double range, Formatter formatter, QWidget* parent = nullptr);
    // The signed fill fraction, -1..1; 0 when the range is not positive.
    static double fraction(double value, double range);
    // The fill inside a bar of a width and height; empty when there is no fill.
    static QRectF fillRect(double value, double range, double width, double height);
    QString valueText() const;
    QColor toneColour() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double headerHeight() const;
    QString m_title;
    double m_value, m_range;
    Formatter m_formatter;
};

// A square with a progress ring and a text centred on it.
class PhaseRingBox : public QWidget {
    Q_OBJECT
public:
    PhaseRingBox(double percent, double side, double stroke, const QString& text, KitText::StyleFn style, QWidget* parent = nullptr);
    double percent() const { return m_percent; }
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_percent, m_side, m_stroke;
    QString m_text;
    KitText::StyleFn m_style;
};

class PhaseLevelBlock : public QWidget {
    Q_OBJECT
public:
    PhaseLevelBlock(std::optional<std::int64_t> level, std::optional<std::int64_t> xp, std::optional<QString> toNext,
                    const QString& label, QWidget* parent = nullptr);
    // The ring's percentage from "current/needed": 0 without a slash or a needed amount above 0.
    static double progressPercent(const std::optional<QString>& toNext);
    PhaseRingBox* ring() const { return m_ring; }
    bool showsToNext() const { return m_toNext != nullptr; }

private:
    PhaseRingBox* m_ring;
    KitText* m_toNext = nullptr;
};

class PhaseParticipationRing : public QWidget {
    Q_OBJECT
public:
    PhaseParticipationRing(std::optional<double> value, const QString& label, double diameter = 72, double strokeWidth = 7,
                           QWidget* parent = nullptr);
    PhaseRingBox* ring() const { return m_ring; }

private:
    PhaseRingBox* m_ring;
};
