// Hero pictures in the match table: the 200-row history at 1440x900 with 100 distinct heroes whose
// pictures a loopback picture host serves.
//   cold:   the memory cache empty, no disk cache: the table is walked once so every row asks for
//           its picture, and the longest stretch the UI thread is held until the 100 pictures
//           have arrived is read from a 1 ms timer's late ticks (budget 16 ms), beside the same
//           walk with no picture host (what the walk alone leaves the UI thread to do);
//   cached: the first paint of a new table and the repaint of each scroll step of one viewport
//           in 60 Hz steps (median budget 8 ms), counting the pictures decoded on the UI thread
//           meanwhile (budget 0), decoded anywhere and fetched again (the memory cache's bound).
//   unknown: a row of a hero the table does not know, which shows our full-window background cut
//           to the portrait: the UI-thread time of its first paint and the decodes made on the UI
//           thread for it (budget 0), then how long until the picture is shown.
// The times are reported beside their budgets, never turned into a verdict: on a shared machine
// they move with its load. The run fails only on what load cannot change: pictures that never
// arrive, a picture the unknown hero never shows, or pictures decoded on the UI thread.
//   bench_pictures [passes]
#include "core/json/json_read.h"
#include "core/utils/icon_helpers.h"
#include "fake_picture_host.h"
#include "presentation/widgets/common/common_table.h"
#include "presentation/widgets/match_history/game_history_rows.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/pictures/picture_fetch.h"
#include "ui/pictures/picture_source.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

// Every picture, ours or fetched, is decoded through QImageReader::read; this build's own copy
// counts the reads made on the UI thread and hands each one to Qt's.
namespace {
std::atomic<int> g_uiReads{0};
std::atomic<int> g_reads{0};
}  // namespace

QImage QImageReader::read() {
    using Real = QImage (*)(QImageReader*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_ZN12QImageReader4readEv"));
    ++g_reads;
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) ++g_uiReads;
    return real(this);
}

bool QImageReader::read(QImage* image) {
    using Real = bool (*)(QImageReader*, QImage*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_ZN12QImageReader4readEP6QImage"));
    ++g_reads;
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) ++g_uiReads;
    return real(this, image);
}

namespace {
// The application with each outermost event timed, so the longest block can be told by what it was.
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool recording = false;
    double longestMs = 0;
    QString longestWhat;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!recording || m_depth > 0) {
            ++m_depth;
            const bool r = QApplication::notify(receiver, event);
            --m_depth;
            return r;
        }
        QElapsedTimer t;
        t.start();
        ++m_depth;
        const QString what = QString::fromLatin1(receiver->metaObject()->className()) + QLatin1Char('/') + QString::number(int(event->type()));
        const bool r = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = t.nsecsElapsed() / 1e6;
        if (ms > longestMs) {
            longestMs = ms;
            longestWhat = what;
        }
        return r;
    }

private:
    int m_depth = 0;
};

constexpr int kRows = 200;
constexpr int kHeroes = 100;

struct Summary {
    double median = 0, p90 = 0, max = 0;
};
Summary summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return {};
    return {ms[ms.size() / 2], ms[size_t(ms.size() * 0.9)], ms.back()};
}

// A hero table of 100 heroes whose pictures are on the public host (the source rebases them onto
// the loopback one) and whose placeholders are our drawings.
bool writeHeroTable(const QString& path) {
    Json heroes = Json::array();
    for (int id = 1; id <= kHeroes; ++id) {
        const std::string key = "bench_hero_" + std::to_string(id);
        heroes.push_back({{"hero_id", id},
                          {"hero_name", "Hero " + std::to_string(id)},
                          {"hero_icon_path", FakePictureHost::publicUrlOf("heroes", key).toStdString()},
                          {"hero_placeholder_path", "assets/lookups/heroes/antimage.svg"},
                          {"primary_attribute", "agi"}});
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(QByteArray::fromStdString(heroes.dump()));
    return true;
}

std::vector<GameAnalysisMatchModel> matches() {
    std::vector<GameAnalysisMatchModel> out;
    for (int i = 0; i < kRows; ++i) {
        Json r = {{"match_id", std::to_string(8000000000LL + i)}, {"hero_id", 1 + i % kHeroes}, {"hero_name", "Hero"},
                  {"role", i % 2 ? "carry" : "soft_support"},     {"facet", i % 3 ? "" : "Facet"}, {"result", i % 2 ? "won" : "lost"},
                  {"duration", "35:12"},                          {"kda", "7/3/12"},               {"net_worth", 20000 + i},
                  {"vexarin_score", (i % 100) / 10.0},            {"start_time", 1741375330 - i * 3600},
                  {"coached", i % 2 == 0},                        {"is_radiant", i % 3 == 0}};
        out.push_back(GameAnalysisMatchModel::fromJson(r));
    }
    return out;
}

struct Table {
    QWidget window;
    CommonTableWidget* table = nullptr;
    Table() {
        window.resize(1440, 900);
        auto* l = new QVBoxLayout(&window);
        CommonTableConfig c;
        c.columns = GameHistoryData::columns();
        c.rows = GameHistoryData::rows(matches(), 6.0);
        c.tableId = QStringLiteral("bench");
        c.revealId = QStringLiteral("bench.rows");
        table = new CommonTableWidget(std::move(c));
        l->addWidget(table);
        l->addStretch(1);
        AppScaleShell::install(&window);
    }
    QScrollBar* bar() const { return table->list()->verticalScrollBar(); }
    int viewport() const { return table->list()->viewport()->height(); }
};
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The picture source fetches from a plain-http loopback host only under the harness.
    qputenv("VEXARIN_TEST_HARNESS", "1");
    TimedApp app(argc, argv);
    installAppTheme(app);
    const int passes = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int framesPerViewport = 20;

    FakePictureHost host;
    if (host.port() <= 0) {
        std::fprintf(stderr, "cannot start the picture host\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString heroTable = dir.filePath(QStringLiteral("heroes.json"));
    if (!writeHeroTable(heroTable)) return 2;
    QCoro::waitFor(HeroIconHelper::initialize(heroTable));
    QCoro::waitFor(RoleIconHelper::initialize());
    QCoro::waitFor(FacetIconHelper::initialize());
    PictureSourceConfig config;
    config.host = host.baseUrl();
    PictureSource& source = PictureSource::instance();
    source.configure(config);
    Reveal::markSeen(QStringLiteral("bench.rows"));

    // --- unknown: the background behind a hero the table does not know ------------------------------
    bool unknownOk = false;
    {
        QWidget window;
        window.resize(200, 100);
        AppScaleShell::install(&window);
        window.show();
        QApplication::processEvents();
        const int uiBefore = g_uiReads;
        QElapsedTimer t;
        t.start();
        auto* portrait = new PortraitBlock(kHeroes + 1000, true, 40, &window);
        portrait->adjustSize();
        portrait->show();
        portrait->repaint();
        const double firstPaintMs = t.nsecsElapsed() / 1e6;
        double longestTurn = 0;
        while (portrait->showsFallback() && t.elapsed() < 10000) {
            QThread::msleep(1);
            QElapsedTimer turn;
            turn.start();
            QApplication::processEvents();
            longestTurn = std::max(longestTurn, turn.nsecsElapsed() / 1e6);
        }
        std::printf("[bench] unknown hero: first paint of its portrait %.2f ms, UI-thread decodes for it %d (budget 0); picture shown after "
                    "%.1f ms, longest turn meanwhile %.2f ms\n",
                    firstPaintMs, g_uiReads - uiBefore, t.nsecsElapsed() / 1e6, longestTurn);
        unknownOk = !portrait->showsFallback() && g_uiReads == uiBefore;
        // What the first paint held the UI thread for while the picture was read on the spot there.
        std::vector<double> onTheSpot;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer r;
            r.start();
            const QImage image = pictures::readCovering(QStringLiteral(":/images/Background Image.png"), QSize(40, 40) * portrait->devicePixelRatioF());
            onTheSpot.push_back(r.nsecsElapsed() / 1e6);
        }
        std::printf("[bench] unknown hero: the same picture read on the UI thread: median %.2f ms of 5\n", summarise(onTheSpot).median);
    }

    // --- cold: the pictures arrive while the UI thread keeps a 1 ms timer --------------------------
    QSet<QString> arrived;
    int arrivalsAll = 0;
    QObject::connect(&source, &PictureSource::pictureReady, &app, [&](const QString& address, QSize, bool ok) {
        ++arrivalsAll;
        if (ok) arrived.insert(address);
    });
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    double longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, (now - last) / 1e6 - 1.0);
        last = now;
    });
    // One walk down the list makes every row once, so every portrait asks for its picture; the
    // timer runs from its end until `done` (the walk leaves work queued: layouts, rows let go).
    struct Watch {
        double walkMs, blockMs, untilMs;
        int uiDecodes;
        double eventMs;     // the longest single event (a block can be many short ones in a row)
        QString eventWhat;  // its receiver's class / event type
    };
    const auto walkAndWatch = [&](const std::function<bool(double sinceWalkMs)>& done) {
        Table t;
        t.window.show();
        QApplication::processEvents();
        QImage target(t.table->size(), QImage::Format_ARGB32_Premultiplied);
        const qint64 start = clock.nsecsElapsed();
        for (int v = 0; v <= t.bar()->maximum() + t.viewport(); v += t.viewport() / 2) {
            t.bar()->setValue(v);
            t.table->render(&target);
        }
        const qint64 walked = clock.nsecsElapsed();
        const int uiBefore = g_uiReads;
        longest = 0;
        app.longestMs = 0;
        app.recording = true;
        last = clock.nsecsElapsed();
        tick.start();
        while (!done((clock.nsecsElapsed() - walked) / 1e6) && clock.nsecsElapsed() - walked < 30000000000LL)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        tick.stop();
        app.recording = false;
        return Watch{(walked - start) / 1e6, longest, (clock.nsecsElapsed() - walked) / 1e6, g_uiReads - uiBefore, app.longestMs, app.longestWhat};
    };
    // The same walk with no picture host: what the walk itself costs the UI thread afterwards.
    source.configure(PictureSourceConfig{});
    const Watch quiet = walkAndWatch([](double since) { return since >= 300; });
    source.configure(config);
    const Watch cold = walkAndWatch([&](double) { return arrived.size() >= kHeroes; });
    std::printf("[bench] cold: %lld pictures arrived from the loopback host within %.1f ms of a %.1f ms walk down the list; longest UI-thread "
                "block meanwhile %.2f ms (budget 16 ms; the same walk without pictures: %.2f ms in the 300 ms after it), its longest "
                "single event %.2f ms (%s); UI-thread decodes meanwhile %d\n",
                qint64(arrived.size()), cold.untilMs, cold.walkMs, cold.blockMs, quiet.blockMs, cold.eventMs, qPrintable(cold.eventWhat),
                cold.uiDecodes);
    const bool allArrived = arrived.size() == kHeroes;

    // --- cached: every picture in memory ------------------------------------------------------------
    QElapsedTimer first;
    first.start();
    Table warm;
    warm.window.show();
    QImage target(warm.table->size(), QImage::Format_ARGB32_Premultiplied);
    warm.table->render(&target);
    const double firstPaintMs = first.nsecsElapsed() / 1e6;
    // One walk down the list first, so every row's own pieces (fonts, icons) are made once.
    for (int v = 0; v <= warm.bar()->maximum(); v += warm.viewport()) {
        warm.bar()->setValue(v);
        warm.table->render(&target);
    }
    const int uiReadsBefore = g_uiReads, readsBefore2 = g_reads;
    const int arrivedBefore = arrivalsAll;
    std::vector<double> ms;
    for (int p = 0; p < passes; ++p) {
        const int start = (p * warm.viewport()) % std::max(1, warm.bar()->maximum() - warm.viewport());
        warm.bar()->setValue(start);
        QApplication::processEvents();
        for (int f = 1; f <= framesPerViewport; ++f) {
            QElapsedTimer t;
            t.start();
            warm.bar()->setValue(start + warm.viewport() * f / framesPerViewport);
            warm.table->render(&target);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    const int scrollDecodes = g_uiReads - uiReadsBefore;
    const int scrollDecodesAnywhere = g_reads - readsBefore2, scrollArrivals = arrivalsAll - arrivedBefore;
    const Summary s = summarise(ms);
    std::printf("[bench] cached: first paint of the table %.2f ms; scroll repaint over %zu frames: median %.3f ms (budget 8 ms), p90 %.3f ms, "
                "max %.3f ms; UI-thread decodes while scrolling %d (budget 0), decodes anywhere %d, pictures fetched again %d; %d decodes in the whole run\n",
                firstPaintMs, ms.size(), s.median, s.p90, s.max, scrollDecodes, scrollDecodesAnywhere, scrollArrivals, int(g_reads));
    const auto against = [](double ms, double budget) { return ms <= budget ? "within" : "over"; };
    std::printf("bench_pictures: cold block %.2f ms (%s its 16 ms budget), scroll median %.3f ms (%s its 8 ms budget), "
                "UI-thread decodes while scrolling %d, pictures fetched again %d\n",
                cold.blockMs, against(cold.blockMs, 16.0), s.median, against(s.median, 8.0), scrollDecodes, scrollArrivals);
    if (!allArrived) std::fprintf(stderr, "bench_pictures: only %lld of %d pictures arrived\n", qint64(arrived.size()), kHeroes);
    if (!unknownOk) std::fprintf(stderr, "bench_pictures: the unknown hero's picture was not shown, or was decoded on the UI thread\n");
    if (scrollDecodes != 0) std::fprintf(stderr, "bench_pictures: pictures were decoded on the UI thread while scrolling\n");
    return allArrived && unknownOk && scrollDecodes == 0 ? 0 : 1;
}
