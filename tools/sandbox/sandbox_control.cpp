#include "sandbox_control.h"
#include "step_meter.h"

#include "core/network/transient_retry_gate.h"
#include "core/utils/clock.h"
#include "core/services/hibernation_service.h"
#include "app/router_config.h"
#include "app/root/root_window.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "presentation/widgets/tour/tour_overlay.h"
#include "presentation/widgets/tour/tour_tooltip.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

RootWindow* sandboxRootWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* root = qobject_cast<RootWindow*>(w)) return root;
    return nullptr;
}

namespace {
void say(const QString& line) {
    std::printf("[Sandbox] %s\n", qPrintable(line));
    std::fflush(stdout);
}

// "PARENT/CHILD" names the widgets named CHILD inside one named PARENT, for a part that carries
// the same name in every row ("voice-feedback/kit-switch").
QList<QWidget*> widgetsNamed(const QString& name) {
    QList<QWidget*> out;
    if (const qsizetype slash = name.indexOf(QLatin1Char('/')); slash > 0) {
        for (QWidget* parent : widgetsNamed(name.left(slash)))
            for (QWidget* w : widgetsNamed(name.mid(slash + 1)))
                if (parent->isAncestorOf(w)) out << w;
        return out;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name) out << top;
        out << top->findChildren<QWidget*>(name);
    }
    return out;
}

// What a player reads in a widget: its own text, or the texts shown inside it in their order.
// A widget that paints its figure itself names it for assistive technology; that name is its text.
QString ownText(QWidget* w) {
    if (auto* t = qobject_cast<KitText*>(w)) return t->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty()) return w->accessibleName();
    return {};
}

QString shownText(QWidget* w) {
    if (const QString own = ownText(w); !own.isEmpty()) return own;
    QStringList parts;
    for (QWidget* child : w->findChildren<QWidget*>())
        if (child->isVisibleTo(w))
            if (const QString own = ownText(child); !own.isEmpty()) parts << own;
    return parts.join(QLatin1Char(' '));
}

QString location() {
    Router* router = RouterConfig::currentRouter();
    return router ? router->currentLocation() : QStringLiteral("-");
}

// The app's wall clock, which a test may move forward ("clock +MS"), as time passing between two
// sessions would; timers and the monotonic clock stay the system's.
class ShiftedClock final : public Clock {
public:
    QDateTime nowUtc() const override { return m_system.nowUtc().addMSecs(shiftMs); }
    qint64 monotonicMs() const override { return m_system.monotonicMs(); }
    qint64 monotonicUs() const override { return m_system.monotonicUs(); }
    std::unique_ptr<ClockTimer> createTimer(QObject* parent) override { return m_system.createTimer(parent); }
    qint64 shiftMs = 0;

private:
    SystemClock m_system;
};

// Installed for the whole process: it outlives every timer and the app.
ShiftedClock& shiftedClock() {
    static ShiftedClock* clock = [] {
        auto* c = new ShiftedClock;
        Clock::setInstance(c);
        return c;
    }();
    return *clock;
}
} // namespace

QPixmap grabAppWindow(QWidget* window) {
    QPixmap shot = window->grab();
    // Dialogs and popups are windows of their own; they are painted where they stand over the main one.
    QPainter painter(&shot);
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == window || !top->isVisible() || top->isMinimized()) continue;
        painter.drawPixmap(top->mapToGlobal(QPoint(0, 0)) - origin, top->grab());
    }
    return shot;
}

SandboxControl::SandboxControl(QObject* parent) : QObject(parent) {
    shiftedClock();
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SandboxControl::readCommands);
    // The router exists once the app has built its window.
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, poll] {
        watchRouter();
        if (m_routerWatched) poll->deleteLater();
    });
    poll->start(20);
}

void SandboxControl::watchRouter() {
    Router* router = RouterConfig::currentRouter();
    if (!router || m_routerWatched) return;
    m_routerWatched = true;
    connect(router, &Router::locationChanged, this, [](const QString& location) { say(QStringLiteral("route ") + location); });
    say(QStringLiteral("route ") + router->currentLocation());
}

void SandboxControl::readCommands() {
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            m_buffer.append(buf, n);
            continue;
        }
        // The test closed its end: no more commands, and no more wake-ups for a closed pipe.
        if (n == 0) m_notifier->setEnabled(false);
        break;
    }
    for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
        const QString command = QString::fromUtf8(m_buffer.left(end)).trimmed();
        m_buffer.remove(0, end + 1);
        if (!command.isEmpty()) run(command);
    }
}

void SandboxControl::run(const QString& command) {
    const QString verb = command.section(QLatin1Char(' '), 0, 0);
    const QString arg = command.section(QLatin1Char(' '), 1).trimmed();
    // A place is told as the next frame paints it: a rebuilt part whose layout pass is still
    // queued would report a geometry no frame ever shows.
    if (verb == QLatin1String("rect") || verb == QLatin1String("focusrect")) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    RootWindow* window = sandboxRootWindow();
    if (verb == QLatin1String("route")) {
        say(QStringLiteral("route ") + location());
    } else if (verb == QLatin1String("find")) {
        const QList<QWidget*> found = widgetsNamed(arg);
        const bool visible = std::any_of(found.begin(), found.end(), [](QWidget* w) { return w->isVisible(); });
        say(QStringLiteral("find %1 %2").arg(arg, visible ? QStringLiteral("visible") : found.isEmpty() ? QStringLiteral("absent") : QStringLiteral("hidden")));
    } else if (verb == QLatin1String("text")) {
        for (QWidget* w : widgetsNamed(arg))
            if (w->isVisible()) return say(QStringLiteral("text %1 = %2").arg(arg, shownText(w).simplified()));
        say(QStringLiteral("text %1 absent").arg(arg));
    } else if (verb == QLatin1String("typed")) {
        // What the player typed into the named field (a masked field says nothing of it).
        for (QWidget* w : widgetsNamed(arg)) {
            auto* edit = qobject_cast<QLineEdit*>(w) ? qobject_cast<QLineEdit*>(w) : w->findChild<QLineEdit*>();
            if (!w->isVisible() || !edit) continue;
            return say(QStringLiteral("typed %1 = %2").arg(arg, edit->echoMode() == QLineEdit::Normal ? edit->text() : QStringLiteral("(masked)")));
        }
        say(QStringLiteral("typed %1 absent").arg(arg));
    } else if (verb == QLatin1String("rect")) {
        for (QWidget* w : widgetsNamed(arg))
            if (w->isVisible()) {
                const QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
                return say(QStringLiteral("rect %1 = %2 %3 %4 %5 hint %6").arg(arg).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                               .arg(w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->sizeHint().height()));
            }
        say(QStringLiteral("rect %1 absent").arg(arg));
    } else if (verb == QLatin1String("tour")) {
        // The stop shown, and where its card, its arrow and its holes are in the window.
        const TourOverlay* tour = window ? window->findChild<TourOverlay*>() : nullptr;
        const auto rectText = [](const QRectF& r) {
            return QStringLiteral("%1,%2,%3,%4").arg(qRound(r.x())).arg(qRound(r.y())).arg(qRound(r.width())).arg(qRound(r.height()));
        };
        if (!tour || !tour->currentStop() || tour->isScrollingToAnchor()) return say(QStringLiteral("tour none"));
        if (arg == QLatin1String("press")) {
            // What a player presses at a stop passed by using the highlighted element: its middle.
            if (tour->anchorRects().isEmpty()) return say(QStringLiteral("tour press nothing"));
            const QPoint at = tour->anchorRects().front().center().toPoint() + tour->backdrop()->mapTo(window, QPoint(0, 0));
            QWidget* hit = window->childAt(at);
            if (!hit) return say(QStringLiteral("tour press nothing"));
            QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(window, at));
            return say(QStringLiteral("tour press %1").arg(hit->objectName().isEmpty() ? QString::fromLatin1(hit->metaObject()->className()) : hit->objectName()));
        }
        if (arg == QLatin1String("anchor")) {
            // The stop's first anchor as shown (the part its holders let show, without the hole's
            // padding) and the page's viewport round it, in the window.
            const TourStop& stop = kTourStops().at(size_t(*tour->currentStop()));
            QRectF at;
            const QWidget* first = nullptr;
            for (QWidget* a : stop.anchors.isEmpty() ? QList<QWidget*>{} : TourAnchors::targets(stop.anchors.first())) {
                if (!a->isVisible() || a->window() != window) continue;
                const QRectF v = TourOverlay::visibleRectInWindow(a);
                if (v.isEmpty()) continue;
                at = at.isNull() ? v : at.united(v);
                if (!first) first = a;
            }
            // The outermost scrolling viewport holding the first part shown.
            std::optional<QRectF> page;
            for (const QWidget* w = first ? first->parentWidget() : nullptr; w && w != window; w = w->parentWidget())
                if (auto* area = qobject_cast<const QAbstractScrollArea*>(w); area && area->viewport()->isAncestorOf(first))
                    page = QRectF(QPointF(area->viewport()->mapTo(window, QPoint(0, 0))), QSizeF(area->viewport()->size()));
            return say(QStringLiteral("tour anchor stop=%1 at=%2 page=%3")
                           .arg(*tour->currentStop())
                           .arg(at.isNull() ? QStringLiteral("-") : rectText(at), page ? rectText(*page) : QStringLiteral("-")));
        }
        const QWidget* card = tour->card();
        const QWidget* arrow = tour->arrow();
        QStringList holes;
        for (const QRectF& r : tour->anchorRects()) holes << rectText(r.translated(tour->backdrop()->mapTo(window, QPoint(0, 0))));
        say(QStringLiteral("tour stop=%1 card=%2 arrow=%3 holes=%4")
                .arg(*tour->currentStop())
                .arg(card && card->isVisible() ? rectText(QRectF(card->mapTo(window, QPoint(0, 0)), card->size())) : QStringLiteral("-"),
                     arrow && arrow->isVisible() ? rectText(QRectF(arrow->mapTo(window, QPoint(0, 0)), arrow->size())) : QStringLiteral("-"),
                     holes.isEmpty() ? QStringLiteral("-") : holes.join(QLatin1Char(';'))));
    } else if (verb == QLatin1String("shot")) {
        say(QStringLiteral("shot %1 %2").arg(arg, window && grabAppWindow(window).save(arg, "PNG") ? QStringLiteral("saved") : QStringLiteral("failed")));
    } else if (verb == QLatin1String("press")) {
        // A left click at an offset inside the widget, for parts of it that are not its middle.
        const QStringList parts = arg.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool okX = false, okY = false;
        const int dx = parts.value(1).toInt(&okX), dy = parts.value(2).toInt(&okY);
        for (QWidget* w : widgetsNamed(parts.value(0)))
            if (w->isVisible() && okX && okY) {
                QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(dx, dy));
                return say(QStringLiteral("press %1 done").arg(parts.value(0)));
            }
        say(QStringLiteral("press %1 absent").arg(parts.value(0)));
    } else if (verb == QLatin1String("click")) {
        bool shown = false;
        for (QWidget* w : widgetsNamed(arg)) {
            if (!w->isVisible()) continue;
            shown = true;
            // The click goes where a player's would: to what is under the widget's middle. A copy
            // still fading out (a closed menu the pointer passes through) or one under a barrier
            // is not what the player would press.
            QWidget* win = w->window();
            const QPoint at = w->mapTo(win, w->rect().center());
            QWidget* hit = win->childAt(at);
            if (!hit) hit = win;
            if (hit != w && !w->isAncestorOf(hit)) continue;
            QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(win, at));
            say(QStringLiteral("click %1 done").arg(arg));
            return;
        }
        say(QStringLiteral("click %1 %2").arg(arg, shown ? QStringLiteral("covered") : QStringLiteral("absent")));
    } else if (verb == QLatin1String("focus")) {
        QWidget* f = QApplication::focusWidget();
        const QString name = !f ? QStringLiteral("-") : f->objectName().isEmpty() ? QString::fromLatin1(f->metaObject()->className()) : f->objectName();
        say(QStringLiteral("focus %1 %2 %3")
                .arg(name, QString::number(quintptr(f), 16), f && focus_ring::isVisible(f) ? QStringLiteral("ring") : QStringLiteral("plain")));
    } else if (verb == QLatin1String("focusrect")) {
        // Where the focused widget stands in its window: "focusrect NAME = X Y W H".
        QWidget* f = QApplication::focusWidget();
        if (!f) return say(QStringLiteral("focusrect - absent"));
        const QRect r(f->mapTo(f->window(), QPoint(0, 0)), f->size());
        say(QStringLiteral("focusrect %1 = %2 %3 %4 %5")
                .arg(f->objectName().isEmpty() ? QString::fromLatin1(f->metaObject()->className()) : f->objectName())
                .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    } else if (verb == QLatin1String("checked")) {
        // What the focused control tells a screen reader of its state: on, off, or none when it
        // has no such state.
        QWidget* f = QApplication::focusWidget();
        QAccessibleInterface* iface = f ? QAccessible::queryAccessibleInterface(f) : nullptr;
        const QAccessible::State st = iface ? iface->state() : QAccessible::State();
        say(QStringLiteral("checked %1").arg(!st.checkable ? QStringLiteral("none") : st.checked ? QStringLiteral("on") : QStringLiteral("off")));
    } else if (verb == QLatin1String("chain")) {
        // The stops Tab visits in the focused window (or the app's window), in the order it visits them.
        QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget()->window() : window;
        QStringList names;
        if (from) {
            focus_order::arrange(from);
            for (QWidget* w : focus_order::tabStops(from))
                names << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
        }
        say(QStringLiteral("chain %1: %2").arg(names.size()).arg(names.join(QLatin1Char(' '))));
    } else if (verb == QLatin1String("shot")) {
        // The window as it stands, its dialogs and the focus ring with it (they are its children).
        const bool saved = window && !arg.isEmpty() && window->grab().save(arg, "PNG");
        say(QStringLiteral("shot %1 %2").arg(arg, saved ? QStringLiteral("saved") : QStringLiteral("failed")));
    } else if (verb == QLatin1String("go")) {
        if (Router* router = RouterConfig::currentRouter()) router->go(arg);
        say(QStringLiteral("go %1 -> %2").arg(arg, location()));
    } else if (verb == QLatin1String("minimise") || verb == QLatin1String("restore")) {
        if (window) {
            if (verb == QLatin1String("minimise")) window->showMinimized();
            else window->showNormal();
        }
        say(QStringLiteral("window ") + (window && window->isMinimized() ? QStringLiteral("minimised") : QStringLiteral("normal")));
    } else if (verb == QLatin1String("clock")) {
        bool ok = false;
        const qint64 ms = arg.startsWith(QLatin1Char('+')) ? arg.mid(1).toLongLong(&ok) : 0;
        if (ok && ms > 0) shiftedClock().shiftMs += ms;
        say(ok && ms > 0 ? QStringLiteral("clock %1").arg(arg) : QStringLiteral("clock takes +MS"));
    } else if (verb == QLatin1String("steps")) {
        // The longest UI-thread step of each match start handled since the last "steps".
        QStringList figures;
        for (double ms : StepMeter::take()) figures << QString::number(ms, 'f', 2);
        say(QStringLiteral("steps %1: %2").arg(figures.size()).arg(figures.join(QLatin1Char(' '))));
    } else if (verb == QLatin1String("state")) {
        const HibernationService& h = HibernationService::instance();
        say(QStringLiteral("state route=%1 window=%2 hibernation=%3 http-retries=%4 settling=%5")
                .arg(location(), window && window->isMinimized() ? QStringLiteral("minimised") : QStringLiteral("normal"),
                     h.isHibernating() ? QStringLiteral("hibernating") : QStringLiteral("awake"),
                     transientRetriesPaused() ? QStringLiteral("off") : QStringLiteral("on"),
                     h.isBusy() ? QStringLiteral("yes") : QStringLiteral("no")));
    } else {
        say(QStringLiteral("unknown command ") + command);
    }
}
