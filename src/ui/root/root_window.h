#pragma once
// The app's one top-level window and the hub of the run: it intercepts the close request once and
// runs the quit steps, records "first_frame", takes deep links and logs "app_start"/"app_quit".
#include <QCoroTask>
#include <QWidget>
#include <functional>

class RootWindow : public QWidget {
    Q_OBJECT
public:
    explicit RootWindow(QWidget* parent = nullptr);
    ~RootWindow() override;

    // Replaces the routed page shown in the window.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    // Only "vexarin" links: raise and focus the window, then hand the link to sign-in.
    void handleDeepLink(const QString& url);
    bool isClosing() const { return m_isClosing; }
    // Runs once after the first frame has been painted (the restart-loop guard's stable timer).
    void addPostFrameCallback(std::function<void()> fn);
    // The window sizing step of start-up: 1440x900, at least 1280x800, centred, shown and activated.
    void sizeAndShow();

Q_SIGNALS:
    void firstFrame();
    void quitFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> onWindowClose();
    QCoro::Task<void> logAppQuit();
    void centre();
    void seedInitialFocus();

    QWidget* m_content = nullptr;
    bool m_isClosing = false;
    bool m_appQuitLogged = false;
    bool m_quitDone = false;
    bool m_firstFramePending = true;
    std::vector<std::function<void()>> m_postFrame;
};
