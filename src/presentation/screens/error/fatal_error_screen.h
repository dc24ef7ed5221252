#pragma once
// A plain window for the start-up failures the app cannot run without (storage or its directory):
// it says what failed and where, and its Quit ends the process with a non-zero code.
#include <QWidget>

class FatalErrorScreen : public QWidget {
    Q_OBJECT
public:
    FatalErrorScreen(const QString& what, const QString& path, const QString& error, QWidget* parent = nullptr);

Q_SIGNALS:
    void quitRequested();
};

// Shows the window, runs the event loop and returns 1.
int runFatalErrorApp(const QString& what, const QString& path, const QString& error);
