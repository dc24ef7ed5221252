#pragma once
// The guided tour over the running window: a dimmed backdrop with a rounded hole round the current
// stop's anchor, a breathing glow round each hole, and the stop's tooltip or welcome dialog. The
// pieces are sibling layers of the window's overlay host (above the page, below dialogs), so each
// takes the pointer on its own terms: the backdrop blocks the page except at stops the player
// passes by using the real element, and the card always stays clickable.
#include "presentation/providers/tour_provider.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class ForegroundAnimationGate;
class TourArrow;

// Black at 60 % over the whole overlay with a rounded hole per non-empty rectangle.
class SpotlightBackdropPainter {
public:
    QList<QRectF> rects;
    QColor color = QColor(0, 0, 0, 153);
    double cornerRadius = 2.0;
    QPainterPath path(QSizeF overlay) const;
    void paint(QPainter& p, QSizeF overlay) const;
    bool shouldRepaint(const SpotlightBackdropPainter& old) const { return old.color != color || old.rects != rects; }
};

// The glow round one hole at a moment of its breath (0..1), falling only outside the hole.
class BreathingBorderPainter {
public:
    double breath = 0.0;
    QColor color = QColor::fromRgba(0xFF3D8BFF);
    double cornerRadius = 2.0;
    // hole is in the painter's coordinates.
    void paint(QPainter& p, const QRectF& hole) const;
    bool shouldRepaint(const BreathingBorderPainter& old) const { return old.breath != breath; }
    static constexpr double kReach = 100.0;  // how far outside the hole the glow may fall
};

class TourBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit TourBackdrop(QWidget* parent = nullptr);
    // Repaints only when the rectangles really changed.
    void setRects(const QList<QRectF>& rects);
    const QList<QRectF>& rects() const { return m_painter.rects; }
    int paintCount() const { return m_paints; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    SpotlightBackdropPainter m_painter;
    int m_paints = 0;
};

// One breathing glow, over its hole and the reach round it; repaints alone.
class SpotlightBorder : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHalfBreathMs = 1800;
    explicit SpotlightBorder(QWidget* parent = nullptr);
    ~SpotlightBorder() override;
    // The hole in the coordinates of the border's parent.
    void setHole(const QRectF& hole);
    QRectF hole() const { return m_hole; }
    double breath() const { return m_breath; }
    bool isBreathing() const { return m_anim.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRectF m_hole;
    double m_breath = 0.0;
    QVariantAnimation m_anim;
    ForegroundAnimationGate* m_gate;
};

class TourOverlay : public QObject {
    Q_OBJECT
public:
    using Go = std::function<void(const QString& location)>;
    static constexpr int kAnchorPollMs = 100;
    // A stop's card shows within a second: an anchor not built by then is not waited for longer.
    static constexpr int kAnchorPollAttempts = 10;
    // Work meant for after the next frame runs at the latest this long after it was asked for: a
    // window covered by an opaque page, or one minimised, paints no frame of its own.
    static constexpr int kFrameFallbackMs = 50;
    static constexpr int kScrollMs = 240;
    static constexpr double kScrollAlignment = 0.1;

    using Location = std::function<std::optional<QString>()>;

    // Puts the tour over window; go is the router's navigation, location the page now shown (by
    // default the navigation history's; none when unknown, and then stops never move pages).
    TourOverlay(QWidget* window, TourProvider* provider, Go go, Location location = {});
    ~TourOverlay() override;

    // The page a stop's anchor lives on: whether a location shows it, and where to go for it (none
    // when the page cannot be opened by itself, such as one match's analysis).
    struct StopPage {
        std::function<bool(const QString& path)> shows;
        std::optional<QString> route;
    };
    static StopPage pageOf(int stopIndex);

    bool isScrollingToAnchor() const { return m_isScrollingToAnchor; }
    // The stop the overlay shows now, or none while the tour is off.
    std::optional<int> currentStop() const { return m_currentStop; }
    std::optional<int> lastScrolledStopIndex() const { return m_lastScrolledStopIndex; }
    const QList<QRectF>& anchorRects() const { return m_anchorRects; }
    TourBackdrop* backdrop() const { return m_backdrop; }
    QList<SpotlightBorder*> borders() const;
    // The tooltip card or the welcome dialog now shown, or none.
    QWidget* card() const;
    TourArrow* arrow() const;

    // The room a hole leaves round its anchor, and keeps from the window's edges (logical pixels).
    static constexpr double kSpotlightPadding = 2.0;
    // The stop's anchors in the coordinates of overlay (a widget covering the window): each the box
    // round the anchor's shown parts, cut to what its holders let show, with the padding round it,
    // held inside the window less the padding and inside the page's viewport round the anchor.
    // Anchors not on screen give no rectangle.
    static QList<QRectF> measureAnchors(const TourStop& stop, const QWidget* overlay);
    // The outermost scrolling viewport holding the anchor, in window coordinates; none when it
    // scrolls with nothing.
    static std::optional<QRectF> pageViewportInWindow(const QWidget* anchor);
    // The part of w its parents let show, in window coordinates; empty when none does.
    static QRectF visibleRectInWindow(const QWidget* w);
    // Where the page's scrolling viewport round the stop's first anchor starts, in overlay
    // coordinates: what lies above it (the app bar, the tab strip) is no place for the card. 0
    // when the anchor scrolls with nothing or is not on screen.
    static double pageTop(const TourStop& stop, const QWidget* overlay);
    // Two measurements differ when the count differs or any edge moved by more than 0.5.
    static bool rectsDiffer(const QList<QRectF>& a, const QList<QRectF>& b);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void rebuild();
    void clear();
    void showCard(const TourStop& stop, const std::optional<QRectF>& anchor);
    void dropCard();
    void syncBorders(const QList<QRectF>& rects);
    void watchAnchor(const TourStop& stop);
    void scheduleLayoutCheck();
    void checkAnchorLayout();
    bool stillCurrent(int generation, int stopIndex) const;
    void pollForAnchor(int generation, int stopIndex, int attempt);
    void scrollToAnchor(int generation, int stopIndex, QWidget* anchor);
    void finishScroll(int generation, int stopIndex);
    void afterFrame(std::function<void()> fn);
    std::function<void()> primaryAction(const TourStop& stop);
    // On entering a stop: false when it was handed on (its page opened, or the stop skipped).
    bool bringStopsPage(const TourStop& stop);

    QPointer<QWidget> m_window;
    QPointer<TourProvider> m_provider;
    Go m_go;
    Location m_location;
    QPointer<TourBackdrop> m_backdrop;
    QList<QPointer<SpotlightBorder>> m_borders;
    QPointer<QWidget> m_card;
    QPointer<TourArrow> m_arrow;
    int m_cardStop = -1;

    std::optional<int> m_lastScrolledStopIndex;
    bool m_isScrollingToAnchor = false;
    std::optional<int> m_currentStop;
    std::optional<QSizeF> m_overlaySize;
    QList<QRectF> m_anchorRects;
    bool m_layoutCheckScheduled = false;
    int m_generation = 0;
    QList<QPointer<QObject>> m_watched;
    QList<QPointer<QVariantAnimation>> m_scrolls;
};
