#pragma once
// What lets a widget that keeps animating on a resting page repaint nothing but itself: pictures of
// what shows under and over a part of it, painted once from the widgets around it at its place in
// the window, so the widget can paint every pixel of that part itself and be opaque there.
//
// Beneath: its ancestors (each without its children) and the siblings stacked under each link of
// that chain. Over: the siblings stacked above each link. Qt skips the widget's own lower siblings
// for an opaque widget, but not those of its ancestors nor anything above it, so the pure paint
// layers among those (widgets that take no pointer input, WA_TransparentForMouseEvents) are masked
// out of the part while the pictures are held, and the owner draws their pixels from the pictures.
// A widget over it that takes the pointer is left as it is, with everything stacked above it.
//
// The pictures are taken again when the owner's place in the window, the part, the pixel ratio or a
// masked widget's place changes, when the owner says something around it changed, and once they are
// older than the given age, so a change nobody reported shows within that time. None are taken while
// the owner is off screen or an enabled graphics effect above it (an entrance fade or rise) changes
// how its surroundings show; the owner then paints as a see-through widget does, and nothing is masked.
//
// The owner is opaque (Qt::WA_OpaquePaintEvent) over the part, and masked to it, exactly while
// pictures are held.
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <vector>

class WidgetChainWatch;

class BeneathSnapshot {
public:
    explicit BeneathSnapshot(QWidget* owner, qint64 maxAgeMs = 5000);
    ~BeneathSnapshot();

    // Takes the pictures of `area` (owner coordinates) unless those held still fit; whether pictures
    // are held afterwards. Call it before asking for a frame, never from a paint event.
    bool take(const QRect& area);
    bool held() const { return !m_beneath.isNull(); }
    // The pictures held (null when none are), covering area(), at the owner's pixel ratio.
    const QImage& beneath() const { return m_beneath; }
    const QImage& over() const { return m_over; }
    QRect area() const { return m_area; }
    // Something around the owner painted anew within `part` (owner coordinates), nothing moved:
    // that part of the pictures held is painted again in place, the masks left as they are (a new
    // mask repaints every masked widget whole). Whether pictures are held; none are taken here.
    // Call it before the owner's repaint of the part, never from a paint event.
    // `beneathPart` and `overPart`: what changed under the owner and over it.
    bool refresh(const QRegion& beneathPart, const QRegion& overPart);
    // The same when only the owner's own siblings painted anew: what the ancestors and the widgets
    // stacked under them paint is kept from a picture of its own, so none of them paints for it (each
    // one's paint also walks every widget in it, which made this the costly picture).
    bool refreshSiblings(const QRegion& beneathPart, const QRegion& overPart);
    // Drops the pictures and the masks; the owner becomes see-through again.
    void invalidate();
    // Pictures taken so far.
    int takeCount() const { return m_takes; }
    // Parts painted again in place so far.
    int refreshCount() const { return m_refreshes; }

private:
    struct Hole {
        QPointer<QWidget> widget;
        QRect geometry;    // the widget's rectangle in owner coordinates when masked
        QRegion ownMask;   // what the widget had before (empty: none)
    };
    bool canTake() const;
    bool fits(const QRect& area) const;
    QPoint originOf(const QWidget* w) const;
    // Paints the pictures' `part` (within `area`, owner coordinates) from the widgets around the
    // owner, either picture left alone when null; the paint layers masked for it are added to
    // `holes` when given. The part of the picture beneath that lies under the owner's own siblings
    // is kept in m_base as well; with `siblingsOnly` it is taken from there rather than painted.
    void paintPictures(QImage* beneath, QImage* over, const QRect& area, const QRegion& part, std::vector<QWidget*>* holes,
                       bool siblingsOnly = false);
    bool refreshParts(const QRegion& beneathPart, const QRegion& overPart, bool siblingsOnly);
    void paintInto(QWidget* source, QImage& into, const QRect& area, const QRegion& part, QWidget::RenderFlags flags) const;
    void setHoles(std::vector<QWidget*> widgets, const QRect& area);
    void clearHoles();
    void setOpaque(bool opaque);

    QWidget* m_owner;
    qint64 m_maxAgeMs;
    QImage m_beneath;
    // What lies beneath the owner's own siblings: the picture beneath before they are painted in.
    QImage m_base;
    QImage m_over;
    QRect m_area;
    QPoint m_inWindow;
    double m_dpr = 0.0;
    qint64 m_takenAtMs = 0;
    int m_takes = 0;
    int m_refreshes = 0;
    std::vector<Hole> m_holes;
    // Moves of the owner, its ancestors and the masked widgets since their places were last checked.
    QPointer<WidgetChainWatch> m_watch;
};
