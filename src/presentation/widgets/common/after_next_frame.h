#pragma once
// Runs work once the widget's next frame has been painted (or at the next turn of the event loop
// when it is not on screen), for changes that arrive while a frame is being built or laid out.
#include <functional>

class QWidget;

void afterNextFrame(QWidget* widget, std::function<void()> fn);
