#pragma once
// The animated centre of the role-insights webs: a dark disc inside the inner 30 % of the spokes,
// ringed by a blue ring that slowly breathes, with the app's logo mark in the middle.
//
// One RiWebCore is made by the panel and handed to whichever web is shown (reparented, never
// recreated), so its breathing phase and its baked logo survive a change of view. After
// setParent() the new host shows it again, gives it the web's square as its geometry and names the
// web's layers under and over it (setLayers). The core is a child widget of its own covering the
// web's square. A breath frame repaints the part the breath reaches and nothing
// else: the core holds pictures of what shows under and over it there (BeneathSnapshot) and is
// opaque, so the web's layers and the panel around them are not painted for a breath; a frame
// composes pictures made once per web size and pixel ratio (and again after a theme or scale change)
// with the breath's opacities.
//
// Breathing: a back-and-forth controller of 1800 ms each way on the injectable clock, paused outside
// the foreground (ForegroundAnimationGate) and held still at the 0.8 look while motion is reduced.
#include "core/lifecycle/running_animations.h"
#include "presentation/widgets/common/beneath_snapshot.h"
#include "presentation/widgets/motion/motion_curves.h"

#include <QImage>
#include <QPointer>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class ClockTimer;
class ForegroundAnimationGate;
class QPainter;
class OutOfViewHold;
class RiWebLayerView;

// What the core reads of the web's geometry: the web's side and the inner radius of its spokes
// (of an RiRadarGeometry g: {g.size(), g.innerRadius()}).
struct RiCoreGeometry {
    double size = 0.0;
    double innerRadius = 0.0;
    // The usual web of a side: inner radius a sixth of it.
    static RiCoreGeometry forSize(double size) { return {size, size / 6.0}; }
    bool operator==(const RiCoreGeometry&) const = default;
};

// A 0..1 controller that runs back and forth between its ends, driven by the clock's timers.
class RiBreathController : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 1800;
    static constexpr int kFrameMs = 16;
    explicit RiBreathController(double initialValue, QObject* parent = nullptr);
    ~RiBreathController() override;

    double value() const { return m_value; }
    // Moves the controller without running it (previews and tests).
    void setValue(double value);
    bool isForward() const { return m_forward; }
    // Whether its ticker is running.
    bool isAnimating() const;
    // Runs back and forth from the present value and direction; a running controller is left alone.
    void repeatReverse();
    // Stops where it is.
    void stop();

Q_SIGNALS:
    void ticked();

private:
    void tick();
    double m_value;
    bool m_forward = true;
    qint64 m_lastMs = 0;
    std::unique_ptr<ClockTimer> m_timer;
    RunningAnimationToken m_counted;
};

// Sizes of one core paint; every length in the canvas's pixels.
struct PerfCoreMetrics {
    QPointF centre;
    double level = 0.8;
    double intensity = 0.8;
    double r = 0.0;  // breath progress 0..1
    double g = 1.0;  // size swell of the glow
    double u = 1.0;  // one design unit (the core is designed for a 112 px spoke)
    double coreRadius = 0.0;
    double discRadius = 0.0;
    double ringRadius = 0.0;
    double glowWidth = 0.0;
    double glowBlur = 0.0;
    double haloWidth = 0.0;
    double haloBlur = 0.0;
    double ringWidth = 0.0;
    double innerGlowRadius = 0.0;
    std::optional<QRectF> logoRect;
    double logoBlur = 0.0;
    std::optional<QRectF> logoGlowRect;
    double shadowOffset = 0.0;
    double shadowAlpha = 0.6;
    std::optional<QRectF> sheenRect;

    // A blur sigma: x clamped to 0.01..64, 0.01 when not finite.
    static double sigma(double x);
    // None when there is no room to paint: a non-finite or empty canvas, no spoke length, no unit,
    // or no disc or ring. `logoImageSize` is the baked image's size (none before the bake);
    // `logoSource` its opaque bounds (none: the whole image).
    static std::optional<PerfCoreMetrics> compute(const RiCoreGeometry& geometry, std::optional<QSizeF> logoImageSize,
                                                  std::optional<QRectF> logoSource, QSizeF paintSize, bool still,
                                                  double animationValue);
};

// The breath level: 0.15 to 1.0 along the ease-in-out-sine cubic.
struct RiBreathTween {
    static constexpr double begin = 0.15;
    static constexpr double end = 1.0;
    static constexpr CubicCurve curve{0.445, 0.05, 0.55, 0.95};
    static double levelAt(double t);
};
// The controller value whose breath level is exactly 0.8 (40 halvings of [0, 1]).
double riBreathStillT();

// Paints the core for one frame. The static parts (disc, blurred rings, logo) come from images made
// once per web size and kept in GlowCache or the painter's own cache; a frame blends them.
struct PerfCorePainter {
    RiCoreGeometry geometry;
    QImage logo;                        // null before the bake
    std::optional<QRectF> logoSource;   // opaque bounds of logo, none: the whole image
    const void* animation = nullptr;    // identity of what the value is read from
    double value = 0.8;                 // the animation's value for this frame
    bool still = false;

    void paint(QPainter& p, QSizeF size) const;
    // Another geometry, logo image or animation object, another source rect or still flag.
    bool shouldRepaint(const PerfCorePainter& old) const;
};

struct RiBakedLogo {
    QImage image;
    std::optional<QRect> bounds;  // left, top, right + 1, bottom + 1 of the pixels with alpha > 8
};
// Rasterises the SVG at `path` at ten times its natural size; none when it cannot be read.
std::optional<RiBakedLogo> riBakeLogo(const QString& path);

// The logo as read once from its SVG: the drawing itself and where its ink lies, in the drawing's own
// units (found on a raster ten times its size, so the mark's proportions are exact to a tenth of a
// unit). What is kept between paints is only this and an image of the mark at the size it is drawn.
struct RiLogoMark {
    QByteArray svg;
    QSizeF natural;
    std::optional<QRectF> ink;  // none: no pixel above alpha 8
};
// None when the file cannot be read or is no SVG with a size.
std::optional<RiLogoMark> riReadLogoMark(const QString& path);
// The mark's ink rasterised to fill exactly `px` device pixels (the drawing outside the ink is not
// drawn); a null image when there is no ink or no room.
QImage riRenderLogoMark(const RiLogoMark& mark, QSize px);
// The smallest rectangle holding every pixel whose alpha is above 8; none when none is.
std::optional<QRect> riOpaqueBounds(const QImage& image);

class RiWebCore : public QWidget {
    Q_OBJECT
public:
    static inline const QString kLogoPath = QStringLiteral(":/icons/vexarin_appbar_logo.svg");
    // `logoPath` is the app's logo mark unless a test gives another file.
    explicit RiWebCore(QWidget* parent = nullptr, QString logoPath = kLogoPath);
    ~RiWebCore() override;

    // The web the core sits in; the widget covers the web's square (the stage sizes it).
    void setWebGeometry(const RiCoreGeometry& geometry);
    const RiCoreGeometry& webGeometry() const { return m_geometry; }

    // Reads the reduced-motion setting again (the settings changed); also done when shown.
    void refreshMotionSetting();
    bool isStill() const { return m_still; }
    // "still", "held" or "animating": what the performance monitor shows after "breath=".
    QString breathState() const;
    RiBreathController* breathController() const { return m_breath; }
    // The value the painter reads: the fixed 0.8 when still, else the breath level.
    double currentLevel() const;
    // The gate's two hooks.
    std::vector<RiBreathController*> gatedControllers() const { return {m_breath}; }
    void resumeGatedAnimations();

    // The mark at the size the core last drew it (device pixels), null before the first paint.
    const QImage& logoImage() const { return m_logo; }
    // Where the mark's ink lies in the drawing (its own units).
    std::optional<QRect> logoSourceRect() const {
        return m_mark && m_mark->ink ? std::optional<QRect>(m_mark->ink->toAlignedRect()) : std::nullopt;
    }
    bool logoBaked() const { return m_mark && m_mark->ink; }
    // Bakes started by this core (one per core).
    int logoBakeCount() const { return m_bakes; }
    // The painter of one frame drawn at `dpr` device pixels per core pixel; the mark's image is made
    // again at that size when it differs from the one kept.
    PerfCorePainter currentPainter(double dpr);
    PerfCorePainter currentPainter() { return currentPainter(devicePixelRatioF()); }
    // The part of the widget a breath repaints (and the widget's mask while it is opaque there).
    QRect breathRect() const;
    // The web's layers under and over the core in its host (either may be null): a change of either
    // is shown at once rather than when the pictures around the core are next due.
    void setLayers(RiWebLayerView* below, RiWebLayerView* above);
    // Whether the core holds the pictures around it and so is opaque over its part.
    bool hasBackdrop() const { return m_beneath.held(); }
    const BeneathSnapshot& surroundings() const { return m_beneath; }

Q_SIGNALS:
    // The baked logo arrived (or the bake failed and there will be none).
    void logoBakeFinished(bool baked);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void changeEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void moveEvent(QMoveEvent*) override;
    bool event(QEvent*) override;

private:
    struct Frame;
    // The frame's parts for this paint, made again when the size, pixel ratio, logo or what lies
    // beneath changed.
    Frame& frameFor(const RiCoreGeometry& drawn, const PerfCorePainter& painter, const PerfCoreMetrics& m, double deviceDpr);
    // Paints `part` (core pixels) of the frame's top picture again from the picture over the core.
    void repaintTopPart(Frame& f, const QRegion& part, const QRect& area, QSize px, double deviceDpr);
    // A picture of what lies beneath, taken before a breath frame is asked for.
    void prepareBreathFrame();
    void backdropChanged();
    // A layer around the core painted `part` (its own pixels) anew.
    void layerChanged(const RiWebLayerView* layer, const QRegion& part);
    // Paints the parts the layers changed under the core again into its pictures.
    void refreshLayers();
    // Lets go of the pictures the core draws from (made again on its next paint).
    void releaseImages();
    void startBake();
    void takeBake(std::optional<RiLogoMark> mark);
    struct BakeTicket;

    QString m_logoPath;
    RiCoreGeometry m_geometry;
    RiBreathController* m_breath;
    ForegroundAnimationGate* m_gate = nullptr;
    bool m_still = false;
    std::optional<RiLogoMark> m_mark;
    QImage m_logo;
    int m_bakes = 0;
    std::shared_ptr<BakeTicket> m_ticket;
    BeneathSnapshot m_beneath{this};
    QPointer<RiWebLayerView> m_below;
    QPointer<RiWebLayerView> m_above;
    std::unique_ptr<Frame> m_frame;
    // Parts under the core the layers below and above it changed, not yet in its pictures.
    QRegion m_pendingBelow;
    QRegion m_pendingAbove;
    OutOfViewHold* m_outOfView = nullptr;
};
