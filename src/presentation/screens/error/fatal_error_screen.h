#pragma once
// A plain window for the start-up failures the app cannot run without (storage or its directory):
// it says what failed and where. Its Quit asks to end the run; the app ends it with a non-zero code.
#include <QWidget>

class FatalErrorScreen : public QWidget {
    Q_OBJECT
public:
    FatalErrorScreen(const QString& what, const QString& path, const QString& error, QWidget* parent = nullptr);

Q_SIGNALS:
    void quitRequested();
};
