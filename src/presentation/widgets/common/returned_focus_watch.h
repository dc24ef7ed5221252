#pragma once
// The control a dialog gave focus back to often goes on to take none for a while: confirming the
// dialog starts the work it asked about, and the control's row turns busy (disabled, or rebuilt
// disabled) until that work ends. Qt would then hand focus down the window's chain to whatever
// follows, and every scroll view around it would scroll the page there, under the pointer. This
// keeps the player where they were instead: focus moves to the nearest control that still takes
// it (in the opener's own group first, one already in view before one that is not), no scroll view
// moves for it, and once the opener (or the control rebuilt in its place) takes focus again, focus
// goes back to it if it still sits on that stand-in. Any move of the player's own ends the watch.
#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

class ReturnedFocusWatch : public QObject {
public:
    ReturnedFocusWatch(QWidget* window, QObject* parent);
    // Focus has just been given back to `opener`.
    void watch(QWidget* opener);
    // `opener` is still shown but takes no focus now: its stand-in takes it at once, and `opener`
    // gets it back when it can. False when no control near it takes focus.
    bool standInFor(QWidget* opener);
    // `to` was built in place of `from` (a row rebuilt): it is the one focus goes back to.
    void handOver(QWidget* from, QWidget* to);
    void stop();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void setOpener(QWidget* w);
    void setHolder(QWidget* w);
    void notePlace(QWidget* w);
    QRect placeInWindow() const;
    bool pageStillShown() const;
    QWidget* nearestStandIn() const;
    // Puts focus on the stand-in without moving any scroll view around it or around the holder.
    bool moveToStandIn();
    void maybeReturn();
    void refilter(QWidget* was);

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_opener;   // where focus goes back to
    QPointer<QWidget> m_holder;   // the widget that has focus now (the opener, its proxy, or a stand-in)
    QPointer<QWidget> m_holderTwin;  // the stand-in's own twin, when its row was rebuilt
    bool m_usingStandIn = false;
    // Where the opener stood, in the coordinates of the page that scrolls it (or of the window),
    // so that a scroll of the player's in between does not change which control is nearest.
    QPointer<QWidget> m_frame;
    QRect m_place;
};
