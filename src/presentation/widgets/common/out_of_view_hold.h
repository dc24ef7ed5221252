#pragma once
// Holds a widget's animation while the widget is shown but scrolled or clipped out of sight (no part
// of it inside its ancestors), and lets it go on as soon as part of it is in sight again: a frame
// nobody can see is a wake-up for nothing. The owner asks before each frame; while held, a move,
// resize or show of any of its ancestors (a scroll moves the scrolled content) makes it look again.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class OutOfViewHold : public QObject {
public:
    // `hold` stops the animation, `resume` starts it again from where it stopped.
    OutOfViewHold(QWidget* owner, std::function<void()> hold, std::function<void()> resume);
    ~OutOfViewHold() override;

    // Before a frame: false, and the animation held, when the owner is shown but none of it is in
    // sight. A widget that is not shown is left to its own rules.
    bool inSight();
    bool isHolding() const { return m_holding; }
    // Whether some part of a shown widget lies inside all of its ancestors.
    static bool partInSight(const QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchAncestors(bool on);

    QWidget* m_owner;
    std::function<void()> m_hold;
    std::function<void()> m_resume;
    bool m_holding = false;
    std::vector<QPointer<QWidget>> m_watched;
};
