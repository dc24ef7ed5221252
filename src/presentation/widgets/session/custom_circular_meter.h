#pragma once
// A score on a 270-degree arc gauge: the track, the value arc with a knob at its end, the logo in
// the middle and the score with two decimals over it. The value counts up from 0 when the meter is
// first shown and glides from the value on display to a new one.
#include "ui/pictures/picture_source.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

class QPainter;

struct CircularMeterGeometry {
    static constexpr double kStartDeg = 135.0;  // lower left; angles run clockwise from +x
    static constexpr double kTrackSweepDeg = 270.0;
    QPointF centre;
    double radius = 0;
    QRectF arcBox;
    double trackStroke = 0;
    double valueStroke = 0;
    bool hasValue = false;  // false: only the track is drawn
    double sweepDeg = 0;    // of the value arc; not clamped
    QPointF knob;
    double knobRadius = 0;
    double knobCentreRadius = 0;  // the white disc on the knob
};

// The gauge's painter: pure geometry plus the drawing of it, usable without a window.
class CircularMeterPainter {
public:
    double value = 0;
    double max = 10;
    QColor color;
    QColor trackColor;
    double knobSize = 24;      // window pixels
    bool tabletWidth = false;  // the window's layout width is at least 600 and below 1200

    // At least 600 and below 1200 layout pixels.
    static bool isTabletWidth(double layoutWidth) { return layoutWidth >= 600 && layoutWidth < 1200; }
    CircularMeterGeometry geometry(QSizeF canvas) const;
    void paint(QPainter& p, QSizeF canvas) const;
    bool shouldRepaint(const CircularMeterPainter& old) const;
};

struct CircularMeterConfig {
    double value = 0;
    double max = 10;
    double size = 160;       // window pixels of the square's side
    int durationMs = 1500;
    QColor color = QColor::fromRgba(0xFF489766);
    QColor trackColor = QColor::fromRgba(0xFF2A3A4D);
    QColor textColor = QColor::fromRgba(0xFFF1F5F9);
    bool animate = true;
    double knobSize = 24;    // window pixels
};

class CustomCircularMeter : public QWidget {
    Q_OBJECT
public:
    static inline const QString kLogo = QStringLiteral(":/icons/circular-meter-bg-logo.png");
    explicit CustomCircularMeter(CircularMeterConfig config, QWidget* parent = nullptr);

    // A new value glides from the one shown now over the whole duration; the same value does nothing.
    void setValue(double value);
    // The side and the knob follow the card's layout.
    void setSizes(double size, double knobSize);
    const CircularMeterConfig& config() const { return m_config; }
    double displayedValue() const { return m_shown; }
    // "7.45": the displayed value as drawn.
    QString displayedText() const;
    const CircularMeterPainter& painter() const { return m_painter; }
    QVariantAnimation* animation() { return &m_anim; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void startFrom(double from);
    void onFrame(double t);
    void syncTickers();

    CircularMeterConfig m_config;
    CircularMeterPainter m_painter;
    QVariantAnimation m_anim;
    double m_from = 0;
    double m_shown = 0;
    PictureSlot m_logo;
    bool m_tickersHooked = false;
};
