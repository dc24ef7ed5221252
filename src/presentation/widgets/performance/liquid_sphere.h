#pragma once
// A glass sphere filled with liquid up to a percentage: the surface is one travelling wavelength that
// also bobs a little. Only the liquid changes from frame to frame; the body, the shading, the gloss
// and the label are drawn once per size and blitted over it.
#include "presentation/widgets/common/beneath_snapshot.h"

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>
#include <vector>

class ForegroundAnimationGate;
class OutOfViewHold;
class QPainter;

// The liquid of one frame, for a canvas of a given size.
struct LiquidPainter {
    double fillPercent = 0.0;  // 0..100
    double phase = 0.0;        // radians
    double bob = 0.0;          // -1..1
    QColor topColor;
    QColor bottomColor;

    static double amplitude(double height) { return 0.035 * height; }
    // Where the surface rests: the fill level, moved by up to 0.4 amplitudes with the bob.
    double level(double height) const;
    double surface(double x, double width, double height) const;
    // The filled shape (one point per pixel across) and the open crest line over it.
    QPainterPath outline(QSizeF size) const;
    QPainterPath crest(QSizeF size) const;
    void paint(QPainter& p, QSizeF size) const;
    bool shouldRepaint(const LiquidPainter& old) const { return !(*this == old); }
    bool operator==(const LiquidPainter&) const = default;
};

class LiquidSphere : public QWidget {
    Q_OBJECT
public:
    // `size` is the diameter in design pixels, scaled with the window's width.
    LiquidSphere(double percent, QColor topColor, QColor bottomColor, double size = 104.0, QWidget* parent = nullptr);
    ~LiquidSphere() override;

    double percent() const { return m_percent; }
    // The percentage as drawn: clamped to 0..100.
    double shownPercent() const;
    QString labelText() const { return labelFor(m_percent); }
    // "58%" for 57.5: clamped, rounded half away from zero.
    static QString labelFor(double percent);
    LiquidPainter currentPainter() const;

    QVariantAnimation* waveController() const { return m_wave; }
    QVariantAnimation* bobController() const { return m_bob; }
    // The two animations the foreground gate stops and resumes, wave first.
    std::vector<QAbstractAnimation*> gatedControllers() const { return {m_wave, m_bob}; }
    // Starts whichever of the two is not running; a paused one continues from where it stopped.
    void resumeGatedAnimations();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void rebuildStaticLayers();
    double m_percent;
    QColor m_top;
    QColor m_bottom;
    double m_designSize;
    double m_diameter = 0.0;  // window pixels
    double m_textScale = 1.0;
    QVariantAnimation* m_wave;
    QVariantAnimation* m_bob;
    ForegroundAnimationGate* m_gate = nullptr;
    QPixmap m_body;     // the round body and its border
    QPixmap m_overlay;  // shade, gloss, highlight and label
    QSize m_layersFor;
    BeneathSnapshot m_surroundings{this};
    OutOfViewHold* m_outOfView = nullptr;
};
