#pragma once
// The sandbox's control channel for tests that drive the real app as a child process: commands,
// one a line, on standard input, and answers as "[Sandbox] ..." lines on standard output, plus one
// "[Sandbox] route <location>" line for every location the app shows.
//
//   route          the location shown now
//   find NAME      whether a widget of that object name is visible, hidden or absent
//   text NAME      the text a player reads in the first visible widget of that name (its own, or
//                  the texts shown inside it in their order), or "absent"
//   rect NAME      the window-relative x, y, width and height of the first visible widget of that
//                  name, and the height it asks for at that width
//   click NAME     a left click in the middle of the first visible widget of that name that a
//                  player's pointer would reach there ("covered" when none is)
//   press NAME X Y a left click at that offset inside the first visible widget of that name
//   tour           the guided tour's stop shown and the window rects of its card, arrow and holes
//                  ("-" for none), or "none" while no stop is shown; "tour press" clicks the
//                  middle of the first hole, as a player passing a stop by its element does
//   shot FILE      a PNG of the window with the dialogs and popups over it
//   focus          the widget with the keyboard focus (object name, else class; an id that tells
//                  two apart) and whether the focus ring shows on it
//   go PATH        navigates there
//   minimise, restore   the window, as the window manager would
//   state          route, window, hibernation, whether HTTP transient retries run, and whether a
//                  hibernation sequence is still under way
//   clock +MS      the app's wall clock moves that far on (timers keep real time), as between two
//                  sessions
#include <QObject>
#include <QString>

class QPixmap;
class RootWindow;
class QSocketNotifier;
class QWidget;

// The app's window as the player sees it: its own picture with every other shown window painted
// where it stands over it.
QPixmap grabAppWindow(QWidget* window);

// The app's root window among the top-level windows, or null before the app has built it.
RootWindow* sandboxRootWindow();

class SandboxControl : public QObject {
    Q_OBJECT
public:
    explicit SandboxControl(QObject* parent = nullptr);

private:
    void readCommands();
    void run(const QString& command);
    void watchRouter();

    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_buffer;
    bool m_routerWatched = false;
};
