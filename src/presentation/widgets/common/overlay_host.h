#pragma once
// The one in-window overlay: a stack of modal routes (dialogs over a barrier) and a layer of
// popups and hover cards, all children of the window rather than extra top-level windows.
#include <QColor>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <memory>

class ClockTimer;
class OverlayHost;

struct DialogOptions {
    bool barrierDismissible = true;  // a click on the barrier closes with no result
    bool escapeDismisses = true;     // Escape (the back gesture) closes with no result
    QColor barrierColor = QColor::fromRgba(0x99000000);
};

// One modal route: the barrier and the dialog centred on it.
class OverlayRoute : public QWidget {
    Q_OBJECT
public:
    QWidget* content() const { return m_content; }
    const DialogOptions& options() const { return m_options; }
    bool isOpen() const { return m_open; }
    // Closes with result (an invalid QVariant is "no result"). Closing twice does nothing.
    void close(const QVariant& result = {});
    // A dismissal attempt from the barrier or Escape; refused when the options say so.
    bool tryDismiss();
Q_SIGNALS:
    void finished(const QVariant& result);
protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
private:
    friend class OverlayHost;
    OverlayRoute(QWidget* content, DialogOptions options, OverlayHost* host);
    void place();
    QWidget* m_content;
    DialogOptions m_options;
    bool m_open = true;
};

class OverlayHost : public QWidget {
    Q_OBJECT
public:
    // The host of w's window, created on first use.
    static OverlayHost* of(QWidget* w);
    OverlayRoute* showDialog(QWidget* dialog, DialogOptions options = {});
    OverlayRoute* topRoute() const;
    int routeCount() const { return int(m_routes.size()); }
    // Closes the topmost route with no result (the close button of a dialog).
    void popTop();
    // A popup or hover card placed at pos (host coordinates), kept inside the window.
    void showPopup(QWidget* popup, QPoint pos);
    void closePopup(QWidget* popup);
    QList<QWidget*> popups() const;

    // Window-wide layers kept above the page and below the popups and dialog routes (the guided
    // tour). They are children of the window rather than of the host: the host lets the pointer
    // through while no dialog is open, which would take the pointer from a layer's widgets too.
    // Each layer decides for itself whether it takes the pointer. Added later means higher.
    void addLayer(QWidget* layer);
    void removeLayer(QWidget* layer);
    QList<QWidget*> layers() const;
    // Floating snack bars: one shown at a time for its duration, the others wait in order.
    static constexpr int defaultSnackMs = 4000;
    void showSnackBar(const QString& text, int durationMs = defaultSnackMs);
    void hideCurrentSnackBar();
    void dropQueuedSnackBars();
    // Hides the shown one and drops the queued ones.
    void clearSnackBars() {
        dropQueuedSnackBars();
        hideCurrentSnackBar();
    }
    QWidget* currentSnackBar() const { return m_snack; }
    QString currentSnackText() const;
    int queuedSnackCount() const { return int(m_snackQueue.size()); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    explicit OverlayHost(QWidget* window);
    void sync();
    void restack();
    QList<QPointer<OverlayRoute>> m_routes;
    QList<QPointer<QWidget>> m_layers;
    QList<QPointer<QWidget>> m_popups;
    struct PendingSnack {
        QString text;
        int durationMs;
    };
    void showNextSnack();
    void placeSnack();
    QList<PendingSnack> m_snackQueue;
    QPointer<QWidget> m_snack;
    std::shared_ptr<ClockTimer> m_snackTimer;
};
