#pragma once
// The one in-window overlay: a stack of modal routes (dialogs over a barrier) and a layer of
// popups and hover cards, all children of the window rather than extra top-level windows.
#include <QColor>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

class ClockTimer;
class OverlayHost;
class ReturnedFocusWatch;

struct DialogOptions {
    bool barrierDismissible = true;  // a click on the barrier closes with no result
    bool escapeDismisses = true;     // Escape (the back gesture) closes with no result
    // What Escape does instead, when the dialog's cancel is its own (a "Go back" that can't be
    // pressed while a request runs); escapeDismisses is not looked at then.
    std::function<void()> onEscape;
    QColor barrierColor = QColor::fromRgba(0x99000000);
    // Anchored popups (menus): the content's top-left in host coordinates, kept inside the window,
    // instead of centred. The route still takes the pointer, so a tap outside or Escape closes it.
    std::optional<QPoint> position;
    // The content's own transition: it fades in over enterMs on the entrance curve and out over
    // exitMs on an ease-in curve, rising by `rise` logical pixels into place unless reduced motion
    // is asked for. Zero durations show and remove it at once. The result is reported when the
    // route closes; the pointer passes through while it fades out.
    int enterMs = 0;
    int exitMs = 0;
    double rise = 0.0;
};

// One modal route: the barrier and the dialog centred on it.
class OverlayRoute : public QWidget {
    Q_OBJECT
public:
    QWidget* content() const { return m_content; }
    const DialogOptions& options() const { return m_options; }
    bool isOpen() const { return m_open; }
    // Closed, and its content still fading out.
    bool isLeaving() const { return !m_open && m_leaving; }
    // The transition's value: 0 hidden, 1 in place.
    double transitionValue() const { return m_value; }
    // Jumps a running transition to its end (a still picture, a test).
    void finishTransition();
    // Closes with result (an invalid QVariant is "no result"). Closing twice does nothing.
    void close(const QVariant& result = {});
    // A dismissal attempt from the barrier or Escape; refused when the options say so.
    bool tryDismiss();
Q_SIGNALS:
    void finished(const QVariant& result);
protected:
    // Escape is the open dialog's: a window-wide Escape key of the page behind (the lesson
    // viewer's way back) does not take it first.
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Tab and Shift+Tab go round the route's own controls, never out to the page behind it.
    bool focusNextPrevChild(bool next) override;
private:
    friend class OverlayHost;
    OverlayRoute(QWidget* content, DialogOptions options, OverlayHost* host);
    void place();
    void startTransition(bool in);
    void applyTransition();
    QWidget* m_content;
    DialogOptions m_options;
    bool m_open = true;
    bool m_leaving = false;
    double m_value = 1.0;
    QGraphicsOpacityEffect* m_fade = nullptr;
    QVariantAnimation* m_anim = nullptr;
    // Where focus goes back to when the route closes: the control that had it when the route
    // opened, then the places that control's own route would have given it back to.
    QList<QPointer<QWidget>> m_returnFocus;
};

class OverlayHost : public QWidget {
    Q_OBJECT
public:
    // The host of w's window, created on first use.
    static OverlayHost* of(QWidget* w);
    ~OverlayHost() override;
    OverlayRoute* showDialog(QWidget* dialog, DialogOptions options = {});
    OverlayRoute* topRoute() const;
    int routeCount() const { return int(m_routes.size()); }
    // Closes the topmost route with no result (the close button of a dialog).
    void popTop();
    // A popup or hover card placed at pos (host coordinates), kept inside the window. A hover tip
    // that belongs to `target` closes when `target` moves within the window (its page or list
    // scrolled under it, its layout moved it) or hides: it would stay pinned over whatever came
    // under it.
    void showPopup(QWidget* popup, QPoint pos, QWidget* target = nullptr);
    void closePopup(QWidget* popup);
    QList<QWidget*> popups() const;

    // Window-wide layers kept above the page and below the popups and dialog routes (the guided
    // tour). They are children of the window rather than of the host: the host lets the pointer
    // through while no dialog is open, which would take the pointer from a layer's widgets too.
    // Each layer decides for itself whether it takes the pointer. Added later means higher.
    void addLayer(QWidget* layer);
    void removeLayer(QWidget* layer);
    QList<QWidget*> layers() const;
    // A layer that keeps the keyboard while it is shown and no dialog is over it, as a dialog does
    // (the tour's card while its backdrop blocks the page): focus moves into it, Tab goes round its
    // controls, and focus goes back where it was when the layer lets go or is hidden.
    void setLayerHoldsFocus(QWidget* layer, bool holds);

    // The widgets the keyboard is kept inside now (the top dialog route, else a layer holding
    // focus); empty while the page has the keyboard.
    QList<QWidget*> focusScope() const;
    // The controls Tab visits inside the focus scope, in tab order.
    QList<QWidget*> focusScopeTabStops() const;
    // A control rebuilt in place: the routes and layers that would give focus back to `from` when
    // they close give it to `to` instead.
    void handOverFocus(QWidget* from, QWidget* to);
    // Floating snack bars: one shown at a time for its duration, the others wait in order.
    static constexpr int defaultSnackMs = 4000;
    void showSnackBar(const QString& text, int durationMs = defaultSnackMs);
    // With a leading icon (a resource path), 12 px before the text, tinted in the text's colour.
    void showSnackBar(const QString& text, const QString& leadingIcon, int durationMs = defaultSnackMs);
    void hideCurrentSnackBar();
    void dropQueuedSnackBars();
    // Hides the shown one and drops the queued ones.
    void clearSnackBars() {
        dropQueuedSnackBars();
        hideCurrentSnackBar();
    }
    QWidget* currentSnackBar() const { return m_snack; }
    QString currentSnackText() const;
    // The leading icon of the shown one, empty without one.
    QString currentSnackIcon() const;
    int queuedSnackCount() const { return int(m_snackQueue.size()); }

Q_SIGNALS:
    // A dialog route opened or closed (pages under the routes may show themselves differently).
    void routesChanged();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    friend class OverlayRoute;
    explicit OverlayHost(QWidget* window);
    void sync();
    void restack();
    // Focus that has got outside the scope (a page behind setting it, a key the scope let through)
    // is taken back in; Tab inside a holding layer goes round the layer.
    bool keepFocusInScope(QObject* o, QEvent* e);
    bool inScope(const QWidget* w, const QList<QWidget*>& scope) const;
    void cycleFocus(bool next);
    void watchScope();
    void returnFocus(const QList<QPointer<QWidget>>& candidates);
    QList<QPointer<QWidget>> returnCandidates() const;
    struct FocusLayer {
        QPointer<QWidget> layer;
        QList<QPointer<QWidget>> returnFocus;
        bool holding = false;  // it has taken focus and not yet given it back
    };
    QList<FocusLayer> m_focusLayers;
    ReturnedFocusWatch* m_returned = nullptr;
    bool m_filteringApp = false;
    QList<QPointer<OverlayRoute>> m_routes;
    QList<QPointer<OverlayRoute>> m_leaving;
    QList<QPointer<QWidget>> m_layers;
    QList<QPointer<QWidget>> m_popups;
    struct PopupTarget {
        QPointer<QWidget> popup;
        // The target and each widget between it and the window: a move of any of them moves it.
        QList<QPointer<QWidget>> chain;
    };
    QList<PopupTarget> m_popupTargets;
    void forgetPopupTarget(QWidget* popup);
    struct PendingSnack {
        QString text;
        int durationMs;
        QString icon;
    };
    void showNextSnack();
    void placeSnack();
    QList<PendingSnack> m_snackQueue;
    QPointer<QWidget> m_snack;
    std::shared_ptr<ClockTimer> m_snackTimer;
};
