// Opening "/settings" as the router does it: the screen is built and put into the frame's page area,
// already on screen (offscreen, 1440x900 unless told, with the app bar and tab strip's height
// above the page), and the event loop runs until the page is whole and painted. Each opening
// reports the longest step of the UI thread from the route request until the page is whole: the
// work of one turn of the event loop (every event it hands out before it next waits), the turn
// of the request itself included. Also the time to the page's first painted frame and until the
// page is whole and painted. The first opening (cold icon and text caches) is reported on its
// own. No coach runs and storage is not open, as at a first start; the rows show their not-ready
// states.
// The theme's font warm-up runs first, as the app runs it after its first frame (--no-font-warmup: not).
//   bench_settings_screen [openings] [WxH] [--no-font-warmup]
#include "bench_font_warmup.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/screens/main_layout/main_layout_screen.h"
#include "presentation/screens/settings/settings_screen.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
// Adds up the time of every event the event loop hands out (the events sent from inside one are
// part of it) until the loop next waits: one turn.
class SteppedApp : public QApplication {
public:
    SteppedApp(int& argc, char** argv) : QApplication(argc, argv) {
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] { endTurn(); });
    }
    bool notify(QObject* receiver, QEvent* e) override {
        if (m_depth > 0 || !m_recording) {
            if (e->type() == QEvent::Paint) notePaint(receiver);
            ++m_depth;
            const bool done = QApplication::notify(receiver, e);
            --m_depth;
            return done;
        }
        // Read before: the event may delete its receiver.
        const QMetaObject* kind = receiver->metaObject();
        const int type = int(e->type());
        const bool paint = e->type() == QEvent::Paint;
        if (paint) notePaint(receiver);
        QElapsedTimer t;
        t.start();
        ++m_depth;
        const bool done = QApplication::notify(receiver, e);
        --m_depth;
        const double ms = t.nsecsElapsed() / 1e6;
        m_turnMs += ms;
        if (ms > m_turnLongestMs) {
            m_turnLongestMs = ms;
            m_turnWhat = QByteArray(kind->className()) + " event " + QByteArray::number(type);
        }
        if (check) check();
        return done;
    }
    void record(bool on) {
        endTurn();
        m_recording = on;
        if (!on) return;
        longestMs = 0;
        turns = 0;
        longestWhat.clear();
    }
    std::function<void()> check;
    QPointer<QWidget> page;
    QElapsedTimer sinceRequest;
    double firstPaintMs = -1;
    double lastPaintMs = -1;
    double longestMs = 0;
    int turns = 0;
    QByteArray longestWhat;

private:
    void endTurn() {
        if (m_recording && m_turnMs > 0) {
            ++turns;
            if (m_turnMs > longestMs) {
                longestMs = m_turnMs;
                longestWhat = m_turnWhat;
            }
        }
        m_turnMs = m_turnLongestMs = 0;
    }
    void notePaint(QObject* receiver) {
        auto* w = qobject_cast<QWidget*>(receiver);
        if (!page || !w || !(w == page || page->isAncestorOf(w))) return;
        lastPaintMs = sinceRequest.nsecsElapsed() / 1e6;
        if (firstPaintMs < 0) firstPaintMs = lastPaintMs;
    }
    int m_depth = 0;
    bool m_recording = false;
    double m_turnMs = 0;
    double m_turnLongestMs = 0;
    QByteArray m_turnWhat;
};

template <class Screen>
bool whole(Screen* s) {
    if constexpr (requires { s->isBuilt(); }) return s->isBuilt();
    else return true;
}

struct Opening {
    double longestStepMs, firstFrameMs, wholeMs;
    int turns;
    QByteArray longestWhat;
};

Opening openOnce(SteppedApp& app, GoalSettingProvider* goals, QSize size) {
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    AppScaleShell::install(window.get());
    auto* l = new QVBoxLayout(window.get());
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    // The app bar and the main tab strip above the page.
    auto* bars = new QWidget;
    bars->setFixedHeight(145);
    l->addWidget(bars);
    auto* area = new MainLayoutPageArea(QStringLiteral("settings"), false, {});
    l->addWidget(area);
    window->show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();

    app.page = nullptr;
    app.firstPaintMs = app.lastPaintMs = -1;
    SettingsScreen* screen = nullptr;
    double wholeAtMs = -1;
    app.record(true);
    app.sinceRequest.start();
    // The route request: the router's factory builds the screen and the frame puts it in its area.
    QTimer::singleShot(0, area, [&] {
        SettingsScreenDeps d;
        d.goals = goals;
        d.go = [](const QString&) {};
        screen = new SettingsScreen(d);
        app.page = screen;
        area->setPage(screen);
    });
    QEventLoop loop;
    app.check = [&] {
        if (!screen) return;
        if (wholeAtMs < 0 && whole(screen)) wholeAtMs = app.sinceRequest.nsecsElapsed() / 1e6;
        if (wholeAtMs >= 0 && app.lastPaintMs >= wholeAtMs) loop.quit();
    };
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    app.check = nullptr;
    app.record(false);
    const Opening o{app.longestMs, app.firstPaintMs, app.lastPaintMs, app.turns, app.longestWhat};
    window.reset();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return o;
}

double at(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(v.size() * q))];
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    SteppedApp app(argc, argv);
    installAppTheme(app);
    const bool warmFonts = benchFontWarmupWanted(argc, argv);
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-') args.push_back(argv[i]);
    const int openings = args.size() > 0 ? std::max(1, atoi(args[0])) : 20;
    QSize size(1440, 900);
    if (args.size() > 1) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(QString::fromLatin1(args[1]));
        if (m.hasMatch()) size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }
    benchWarmFonts(warmFonts, size);
    GoalSettingProvider goals;
    const Opening first = openOnce(app, &goals, size);
    benchFontCensus("after the first opening", size);
    std::vector<double> longest, frame, done;
    for (int i = 0; i < openings; ++i) {
        const Opening o = openOnce(app, &goals, size);
        longest.push_back(o.longestStepMs);
        frame.push_back(o.firstFrameMs);
        done.push_back(o.wholeMs);
    }
    std::printf("[bench] settings screen %dx%d, first opening: longest UI-thread step %.1f ms (its longest event: %s) of %d turns, "
                "first frame %.1f ms, whole %.1f ms\n",
                size.width(), size.height(), first.longestStepMs, first.longestWhat.constData(), first.turns, first.firstFrameMs, first.wholeMs);
    std::printf("[bench] settings screen %dx%d, %d openings: longest UI-thread step median %.1f ms, p90 %.1f ms; first frame median %.1f ms; "
                "whole median %.1f ms, p90 %.1f ms (aims: steps under 16 ms, whole under 150 ms)\n",
                size.width(), size.height(), openings, at(longest, 0.5), at(longest, 0.9), at(frame, 0.5), at(done, 0.5), at(done, 0.9));
    return 0;
}
