#pragma once
// The interaction skin of every clickable kit control: white tint, hover glow, resting glow and a
// small press/hover motion, all derived from one live set of states. The keyboard-focus ring
// follows the surface's outline but is drawn by the window's ring layer (focus_ring.h).
// The host widget paints: paintBehind() and paintInFront() around its own content, under
// transform(); the surface drives its animations and asks the host to repaint.
#include "ui/theme/app_theme.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/motion/motion_curves.h"

#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>
#include <optional>

class QWidget;
class QPainter;

// The live set of interaction states shared by a control and its surface; owned by the control.
class WidgetStatesController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    WidgetStates value() const { return m_value; }
    void update(WidgetState s, bool on);
    void setValue(WidgetStates v);
Q_SIGNALS:
    void changed(WidgetStates value);
private:
    WidgetStates m_value;
};

// How focus was last moved: a keyboard-and-mouse desktop is traditional, a touch screen hides rings.
enum class FocusHighlightMode { unknown, traditional, touch };
void setFocusHighlightMode(FocusHighlightMode mode);
FocusHighlightMode focusHighlightMode();
// A control's "focused" state is the window's focus ring on it (focus_ring.h), so the look and the
// ring never disagree: called from the control's event(), it takes the ring's news into states and
// says whether e was that news.
inline bool followFocusRing(QWidget* control, WidgetStatesController* states, QEvent* e) {
    if (e->type() != focus_ring::changedEvent()) return false;
    states->update(WidgetState::focused, focus_ring::isVisible(control));
    return true;
}

// The soft glow under a hovered surface, also painted on its own around an emphasised control: the
// outline moved 4 px down and blurred, clipped so nothing lands inside the surface. The colour's
// alpha is the glow's strength; cacheKey names the outline's shape for the glow cache.
struct PressableHoverGlowPainter {
    QPainterPath outline;
    QColor color;
    QString cacheKey;
    void paint(QPainter& p, double zoom) const;
    bool shouldRepaint(const PressableHoverGlowPainter& old) const { return old.outline != outline || old.color != color; }
};

class PressableSurface : public QObject {
    Q_OBJECT
public:
    struct Flags {
        bool disabled = false, hovered = false, pressed = false, highlighted = false, focusRing = false;
        bool operator==(const Flags&) const = default;
    };
    struct Transition {
        int ms;
        CubicCurve curve;
    };
    struct Motion {
        double dy = 0.0;  // logical pixels, positive down
        double scale = 1.0;
        bool operator==(const Motion&) const = default;
    };
    static Flags flagsFor(WidgetStates s, bool enabled, FocusHighlightMode mode);
    static Transition transitionFor(bool pressedNow, bool pressedBefore);
    static Motion motionFor(const Flags& f, double lift, bool reduce);
    // The blur sigma the rest glow uses for a shadow's blur radius.
    static double restSigma(double blur) { return blur > 0.0 ? blur * 0.57735 + 0.5 : 0.0; }
    static constexpr double kHoverSigma = 7.4282;
    static constexpr double kHoverReach = 27.2846;

    explicit PressableSurface(QWidget* host);

    void setStatesController(WidgetStatesController* c);
    WidgetStatesController* statesController() const { return m_controller; }
    void setGlowColor(QColor c);
    void setEnabled(bool e);
    void setBorderRadius(double r);
    void setShape(std::optional<CutShapeBorder> shape);
    void setShadows(QList<BoxShadow> shadows);
    void setLift(double lift);

    Flags flags() const { return flagsFor(m_seen, m_enabled, focusHighlightMode()); }
    double hoverValue() const { return m_hover; }
    double tintValue() const { return m_tint; }
    Motion motion() const { return m_motion; }
    Motion targetMotion() const;
    Transition currentTransition() const { return m_transition; }
    // Where the hover glow and tint are heading; moves only when the surface rebuilds.
    double hoverTarget() const { return m_hoverTo; }
    // A change of states arrived mid-frame and its rebuild waits for that frame to finish.
    bool rebuildPending() const { return m_rebuildPending; }
    // Jumps every running transition to its end.
    void settle();

    // The outline of rect (window pixels): the cut shape without its side, else the rounded rect.
    QPainterPath outline(const QRectF& rect, double zoom) const;
    QTransform transform(const QRectF& rect, double zoom) const;
    void paintBehind(QPainter& p, const QRectF& rect, double zoom) const;
    void paintInFront(QPainter& p, const QRectF& rect, double zoom) const;

private:
    void onStates(WidgetStates s);
    void shapeFocusRing();
    void animateTo();
    QPointer<QWidget> m_host;
    QPointer<WidgetStatesController> m_controller;
    QMetaObject::Connection m_conn;
    WidgetStates m_seen;
    bool m_pressedBefore = false;
    Transition m_transition{MotionTimings::hoverMs, MotionCurves::easeOutCubic};
    QColor m_glowColor = AppPalette::c(AppPalette::primary);
    bool m_enabled = true;
    double m_radius = 8.0;
    std::optional<CutShapeBorder> m_shape;
    QList<BoxShadow> m_shadows;
    double m_lift = 0.0;
    bool m_rebuildPending = false;
    double m_hover = 0.0, m_tint = 0.0;
    Motion m_motion;
    QVariantAnimation m_hoverAnim, m_motionAnim;
    double m_hoverFrom = 0.0, m_hoverTo = 0.0;
    Motion m_motionFrom, m_motionTo;
};

#include <QGraphicsEffect>
#include <functional>

// Paints a PressableSurface around its widget: glows behind, the widget under the press/hover
// motion, tint and focus ring in front. As an effect it may draw outside the widget's rectangle,
// which the glows, the 1.02 hover scale and the ring need.
class PressableSurfaceEffect : public QGraphicsEffect {
public:
    PressableSurfaceEffect(PressableSurface* surface, QWidget* host);
    void setOpacity(double o) { m_opacity = o; update(); }
protected:
    QRectF boundingRectFor(const QRectF& r) const override;
    void draw(QPainter* p) override;
private:
    PressableSurface* m_surface;
    QWidget* m_host;
    double m_opacity = 1.0;
};
