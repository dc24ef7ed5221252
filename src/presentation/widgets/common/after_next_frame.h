#pragma once
// Runs work once the widget's next frame has been painted (or at the next turn of the event loop
// when it is not on screen), for changes that arrive while a frame is being built or laid out.
#include <functional>

class QWidget;

void afterNextFrame(QWidget* widget, std::function<void()> fn);

// Marks the span of a paint or layout pass. Kit hosts open one around the code that paints or lays
// out their subtree, so a state change arriving from inside it can tell it is mid-frame. Scopes nest;
// work handed to afterNextFrame while one is open runs once the outermost scope has closed and the
// loop is reached again. UI thread only.
class FrameScope {
public:
    FrameScope();
    ~FrameScope();
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;
};
bool inFrame();
