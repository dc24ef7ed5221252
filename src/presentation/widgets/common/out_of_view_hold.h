#pragma once
// Holds a widget's animation while nobody can see the widget: hidden (its page under another, say)
// or scrolled or clipped out of sight (no part of it inside its ancestors), and lets it go on as soon
// as part of it is shown in sight again: a frame nobody can see is a wake-up for nothing. The owner asks before each frame. The answer is looked
// for again only after a move, resize, show, hide or change of parent of the owner or one of its
// ancestors (a scroll moves the scrolled content), so a frame on a resting page walks no ancestors.
#include <QObject>
#include <QWidget>
#include <functional>

class WidgetChainWatch;

class OutOfViewHold : public QObject {
public:
    // `hold` stops the animation, `resume` starts it again from where it stopped.
    OutOfViewHold(QWidget* owner, std::function<void()> hold, std::function<void()> resume);

    // Before a frame: false, and the animation held, when the owner is hidden or none of it is in
    // sight.
    bool inSight();
    bool isHolding() const { return m_holding; }
    // Whether some part of a shown widget lies inside all of its ancestors.
    static bool partInSight(const QWidget* w);

private:
    void somethingMoved();

    QWidget* m_owner;
    std::function<void()> m_hold;
    std::function<void()> m_resume;
    bool m_holding = false;
    // Whether the owner was in sight when last looked at.
    bool m_sawPart = false;
    WidgetChainWatch* m_watch;
};
