#pragma once
// The app's one top-level window and the hub of the run: it intercepts the close request once and
// runs the quit steps, records "first_frame", takes deep links and logs "app_start"/"app_quit".
//
// The first frame is the first one delivered after the window is shown; a page set before
// show() is part of it, so the mark is never taken on an empty window fill when a page is there.
// An opaque page covers the window, which then gets no paint of its own: the frame is seen in the
// first paint of any widget of the window.
#include <QCoroTask>
#include <QWidget>
#include <functional>

class RootWindow : public QWidget {
    Q_OBJECT
public:
    // The quit's bounds: the coach stop (as the relaunch's quit sequence bounds it), then the
    // hotkeys; the performance flush overlaps the stop with its own 2 s.
    static constexpr qint64 kCoachStopBudgetMs = 8000;
    static constexpr qint64 kHotkeysBudgetMs = 2000;

    explicit RootWindow(QWidget* parent = nullptr);
    ~RootWindow() override;

    // Replaces the routed page shown in the window.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    // Only "vexarin" links: raise and focus the window, then hand the link to sign-in.
    void handleDeepLink(const QString& url);
    bool isClosing() const { return m_isClosing; }
    // "app_start", once, when the root view runs (the window itself is shown before analytics starts).
    void logAppStart();
    // The same quit steps as the close button (once; later requests do nothing). Used when the
    // session ends or the terminal asks the app to quit.
    void requestQuit();
    // Runs once after the first frame has been painted (the restart-loop guard's stable timer);
    // at the next turn of the event loop when that frame is already out.
    void addPostFrameCallback(std::function<void()> fn);
    bool hasPaintedFirstFrame() const { return m_framePainted; }
    // A window shown before the root view runs holds its "first_frame" mark until the root view
    // runs, so the mark still follows "run_app".
    void holdFirstFrameMark() { m_markHeld = true; }
    void releaseFirstFrameMark();
    // The window sizing step of start-up: 1440x900, at least 1280x800, centred on the available
    // area of its screen (or that whole area on a screen too small for it), shown and activated.
    void sizeAndShow();

Q_SIGNALS:
    void firstFrame();
    // The quit steps begin (the close button or a quit signal).
    void quitStarted();
    void quitFinished();
    // The window manager (or the player) brought the window back from minimised.
    void windowRestored();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> onWindowClose();
    QCoro::Task<void> logAppQuit();
    void seedInitialFocus();
    void markFirstFrame();
    void onFirstPaint();

    QWidget* m_content = nullptr;
    bool m_isClosing = false;
    bool m_appQuitLogged = false;
    bool m_appStartLogged = false;
    bool m_quitDone = false;
    bool m_firstFramePending = true;
    bool m_framePainted = false;
    bool m_markHeld = false;
    bool m_marked = false;
    bool m_watchingPaints = false;
    std::vector<std::function<void()>> m_postFrame;
};
