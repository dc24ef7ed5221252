#pragma once
// The visual atoms every card and panel of the performance profile is built from: verdict tones, an
// eyebrow, a panel heading and surface, hairlines, tags, edge bars, a selectable chip and a meter.
// None keeps state of its own; the chip follows the selection sweep of its group. The goal-setting and
// role-insight panels use the same atoms, so their look stays shared.
//
// The atoms live in namespace PerfSkin: the performance monitor has chips and colours of its own
// under the plain names. Callers write PerfSkin::PerfChip or take the namespace into their .cpp.
#include "presentation/widgets/common/kit_text.h"
#include "ui/theme/argb.h"
#include "presentation/widgets/motion/pressable_tap.h"
#include "presentation/widgets/motion/select_sweep.h"

#include <QColor>
#include <QMarginsF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace PerfSkin {

// Verdict tones, in this order.
enum class PerfTone { neutral, radiant, dire, warn, signal };

// Text and ink colour of a tone.
QColor perfToneColor(PerfTone tone);
// Borders, bars and meters; differs from the tone colour only for neutral (white at 16 %).
QColor perfToneEdgeColor(PerfTone tone);
// "PerfTone.radiant" and so on.
QString perfToneText(PerfTone tone);

namespace PerfColors {
inline constexpr unsigned panel = 0xFF0A111B;
inline constexpr unsigned eyebrow = 0xFF7088A8;
inline constexpr unsigned hairline = 0x14FFFFFF;   // white at 8 %
inline constexpr unsigned track = 0x14FFFFFF;      // meter track
inline constexpr unsigned accent = 0xFF3D8BFF;
inline constexpr unsigned onAccent = 0xFF04101F;
inline constexpr unsigned muted = 0xFF8FA6C4;
inline constexpr unsigned bright = 0xFFC5DCFF;
inline constexpr unsigned outline = 0x29FFFFFF;
inline constexpr unsigned glow = 0x8C3D8BFF;
using argb::c;
}  // namespace PerfColors

// An empty fixed gap of `size` logical pixels along one axis, following the UI zoom.
class PerfGap : public QWidget {
    Q_OBJECT
public:
    explicit PerfGap(double size, Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);
    double size() const { return m_size; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
private:
    double m_size;
    Qt::Orientation m_orientation;
};

// Upper-cased label in the eyebrow style, one line with an ellipsis.
class PerfEyebrow : public KitText {
    Q_OBJECT
public:
    explicit PerfEyebrow(const QString& text, QColor color = PerfColors::c(PerfColors::eyebrow), QWidget* parent = nullptr);
    QString sourceText() const { return m_source; }
    void setSourceText(const QString& text);
private:
    QString m_source;
};

// An eyebrow, a 4 px gap and a title that may wrap; only as tall as its content.
class PerfPanelHeading : public QWidget {
    Q_OBJECT
public:
    PerfPanelHeading(const QString& eyebrow, const QString& title, QWidget* parent = nullptr);
    PerfEyebrow* eyebrow() const { return m_eyebrow; }
    KitText* title() const { return m_title; }
private:
    PerfEyebrow* m_eyebrow;
    KitText* m_title;
};

// A filled box with 2 px corners holding one child inside its padding (logical pixels).
class PerfPanel : public QWidget {
    Q_OBJECT
public:
    explicit PerfPanel(QWidget* child, QMarginsF padding = QMarginsF(20, 20, 20, 20), QColor color = PerfColors::c(PerfColors::panel),
                       QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }
    QMarginsF padding() const { return m_padding; }
    QColor color() const { return m_color; }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    QWidget* m_child;
    QMarginsF m_padding;
    QColor m_color;
};

// A card on the panel colour inside a 1 px outline, with 2 px corners; its layout holds the content.
class PerfOutlinedCard : public QWidget {
public:
    explicit PerfOutlinedCard(QWidget* parent = nullptr) : QWidget(parent) {}
protected:
    void paintEvent(QPaintEvent*) override;
};

// A 1 px line in white at 8 %, stretched along its parent.
class PerfHairline : public QWidget {
    Q_OBJECT
public:
    explicit PerfHairline(bool vertical = false, QWidget* parent = nullptr);
    bool isVertical() const { return m_vertical; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    bool m_vertical;
};

// A small bordered tag: numeric tags keep their text in tabular digits, word tags are upper-cased.
class PerfTag : public QWidget {
    Q_OBJECT
public:
    PerfTag(const QString& text, bool numeric, PerfTone tone, const QString& key = {}, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    // What is drawn: the text as given for a numeric tag, upper-cased otherwise.
    QString shownText() const;
    bool isNumeric() const { return m_numeric; }
    PerfTone tone() const { return m_tone; }
    QColor textColor() const { return perfToneColor(m_tone); }
    QColor borderColor() const { return perfToneEdgeColor(m_tone); }
    TextStyle textStyle(double textScale) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    QString m_text;
    bool m_numeric;
    PerfTone m_tone;
};

// A 2 px bar in the tone's edge colour, as high as its parent makes it.
class PerfEdgeBar : public QWidget {
    Q_OBJECT
public:
    explicit PerfEdgeBar(PerfTone tone, QWidget* parent = nullptr);
    PerfTone tone() const { return m_tone; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    PerfTone m_tone;
};

struct PerfMeterConfig {
    double value = 0.0;  // fraction 0..1 (clamped)
    QColor color = PerfColors::c(PerfColors::accent);
    double height = 4.0;
    std::vector<double> ticks;  // fractions (each clamped); empty: no tick strip
    QColor tickColor = PerfColors::c(PerfColors::eyebrow);
    double tickHeight = 2.0;
    QString key;
};

// A track with a fill from the left and, with ticks, a 2 px strip of 1 px marks under it.
class PerfMeter : public QWidget {
    Q_OBJECT
public:
    explicit PerfMeter(PerfMeterConfig config, QWidget* parent = nullptr);
    const PerfMeterConfig& config() const { return m_config; }
    double clampedValue() const;
    // Left edge of a 1 px mark for tick t across a strip `width` wide (alignment 2t - 1).
    static double tickLeft(double t, double width, double markWidth = 1.0);
    // The strip of marks; none without ticks.
    QWidget* tickStrip() const { return m_strip; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
private:
    void placeTicks();
    PerfMeterConfig m_config;
    QWidget* m_strip = nullptr;
    std::vector<QWidget*> m_marks;
};

struct PerfChipConfig {
    QString label;
    bool selected = false;
    std::function<void()> onTap;
    bool muted = false;
    double height = 36.0;  // 32, 36 or 40 in use
    QWidget* trailing = nullptr;  // taken over by the chip
    SweepDirection direction = SweepDirection::left;
    std::optional<SweepSlot> slot;
    std::optional<QColor> verdictColor;
    QString key;
    // What a screen reader says for it, when the label alone leaves out what the chip shows (a
    // padlock); the label otherwise.
    std::optional<QString> accessibleName;
};

// A selectable chip of a sweep group: lit by its selection or the travelling highlight, glowing when
// selected once the highlight has arrived, one accessible button with its selected state.
class PerfChip : public PressableTap {
    Q_OBJECT
public:
    explicit PerfChip(PerfChipConfig config, QWidget* parent = nullptr);
    // A rebuild by the group; the trailing component of the new settings replaces the old one when given.
    void setChipConfig(PerfChipConfig config);
    const PerfChipConfig& chipConfig() const { return m_chip; }

    static QSizeF cutFor(double height) { return height >= 36 ? QSizeF(6, 11) : QSizeF(4, 7); }
    static double verdictBarHeightFor(double height) { return height - 12; }
    SweepCue cue() const;
    bool isLit() const;
    // Hovered or pressed.
    bool isActive() const { return m_active; }
    bool glowShown() const;
    double hoverGlow() const { return m_chip.selected ? 0.0 : 1.0; }
    QColor focusColor() const;
    QColor labelColor() const;
    QColor borderColor() const;
    QWidget* body() const { return m_body; }
    QWidget* verdictBar() const { return m_verdictBar; }
    SelectSweep* sweep() const { return m_sweep; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    friend class PerfChipBody;
    void applyLook();
    void paintBody(QPainter& p, QWidget* body);
    void layoutBody();
    PerfChipConfig m_chip;
    QWidget* m_body = nullptr;
    QWidget* m_verdictBar = nullptr;
    SelectSweep* m_sweep = nullptr;
    SweepCueBuilder* m_cue = nullptr;
    bool m_active = false;
};

}  // namespace PerfSkin
