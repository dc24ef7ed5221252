#pragma once
// Shown instead of the whole application when another running copy holds "vexarin.lock".
#include <QWidget>

class StorageLockedScreen : public QWidget {
    Q_OBJECT
public:
    explicit StorageLockedScreen(const QString& boxName, QWidget* parent = nullptr);
    QString boxName() const { return m_boxName; }

Q_SIGNALS:
    void quitRequested();

private:
    QString m_boxName;
};

// The replacement application: its own frame (title "Vexarin", a plain dark theme), one page, and a
// "Quit" that ends the process with code 0 at once (nothing was started, so nothing is flushed).
class VexarinStorageLockedApp {
public:
    explicit VexarinStorageLockedApp(QString boxName) : m_boxName(std::move(boxName)) {}
    // Shows the page and runs the event loop; returns the exit code.
    int run();
    QWidget* createWindow(); // for tests and screenshots

private:
    QString m_boxName;
};
