#pragma once
// One statistic of the player against the benchmark of the same bracket: the caps label with the
// benchmark caption, a bar whose centre tick is the benchmark, the value and the delta badge. The
// row explains itself in a plain-text tip after the tooltip wait.
#include "presentation/widgets/pga/pga_enums.h"
#include "presentation/widgets/pga/pga_format.h"

#include <QVariantAnimation>
#include <QWidget>

class PgaDelayedTip;
class KitText;
class PgaV3DeltaBadge;

// The track, the tone fill and the benchmark tick (key "pga-bench-fill").
class PgaBenchTrack : public QWidget {
    Q_OBJECT
public:
    PgaBenchTrack(double fill, QColor colour, QWidget* parent = nullptr);
    double fill() const { return m_fill; }
    // The colour painted now; a change eases over 120 ms.
    QColor colour() const { return m_colour; }
    QColor targetColour() const { return m_target; }
    void setColour(QColor colour);
    void setFill(double fill);
    QVariantAnimation& colourAnimation() { return m_anim; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_fill;
    QColor m_colour, m_from, m_target;
    QVariantAnimation m_anim;
};

class PgaV3BenchmarkBar : public QWidget {
    Q_OBJECT
public:
    struct Values {
        QString label;
        double value = 0.0;
        double benchmark = 0.0;
        PgaV3Tone tone = PgaV3Tone::flat;
        bool isPercent = false;
        bool higherIsBetter = true;
    };
    explicit PgaV3BenchmarkBar(Values values, QWidget* parent = nullptr);
    // A rebuild with new values; the fill's colour eases to the new tone.
    void setValues(Values values);
    const Values& values() const { return m_values; }
    PgaBenchTexts texts() const { return benchTexts(m_values.value, m_values.benchmark, m_values.isPercent); }
    QString tooltipText() const;
    PgaDelayedTip* tip() const { return m_tip; }
    PgaBenchTrack* track() const { return m_track; }

private:
    void apply();
    Values m_values;
    KitText* m_label;
    KitText* m_caption;
    PgaBenchTrack* m_track;
    KitText* m_value;
    class QVBoxLayout* m_valueColumn;
    PgaV3DeltaBadge* m_badge = nullptr;
    PgaDelayedTip* m_tip;
};
