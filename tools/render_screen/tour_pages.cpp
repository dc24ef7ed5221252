// The guided tour over a stand-in host screen: a tab strip, and panels in a scroll area of which
// one carries the stop's anchor. Each page drives the tour to one stop and waits until the overlay
// has scrolled to the anchor and shown its card.
#include "page_registry.h"

#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/tour_copy.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/custom/main_tab_bar.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "presentation/widgets/tour/tour_overlay.h"
#include "ui/theme/app_theme.h"

#include <QEventLoop>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Each registrar at the bottom pairs a page name with a factory that builds a fresh page from its
// own copy of a spec. Building creates the widgets and the tour overlay, resizing turns the spec's
// fractions into pixels, and the first show queues the drive. The drive steps the provider shared
// with the overlay up to the wanted stop, then runs a nested event loop until the overlay has
// settled or a time limit passes. Layout has to come before the drive, since the overlay measures
// and scrolls to real geometry.
struct DemoSpec {
    int stop = 0;
    QString anchor;           // empty: the stop's anchor is not on screen
    QRectF place;             // the anchor panel, in fractions of the viewport (y may pass 1: scrolled to)
    QString panelTitle;
    double contentHeight = 1.0;  // of the viewport; 1: nothing to scroll
};

class DemoPanel : public QWidget {
public:
    DemoPanel(const QString& title, QWidget* parent) : QWidget(parent) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(16, 14, 16, 14);
        auto* t = new KitText(title, KitText::scaled(&AppTheme::title16), {}, this);
        col->addWidget(t);
        // The stretch takes the spare height, so the title stays at the top, clear of the rows
        // painted from y = 48 down.
        col->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppPalette::c(AppPalette::outline), 1));
        p.setBrush(AppPalette::c(AppPalette::card));
        // The half-pixel inset centres the 1 px pen on pixel centres; on the bare rect half the
        // outline would fall outside the widget and be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        // A few placeholder rows, so the hole shows what it lets through.
        p.setPen(Qt::NoPen);
        p.setBrush(AppPalette::c(AppPalette::raised));
        // A row is drawn only if it ends more than 10 px above the bottom edge. A 196 px filler
        // gets six rows, at y = 48 to 158, and a panel of 68 px or less gets none.
        for (int y = 48; y + 10 < height() - 10; y += 22) p.drawRoundedRect(QRectF(16, y, (width() - 32) * (y % 44 ? 0.8 : 0.55), 10), 2, 2);
    }
};

class TourDemoPage : public QWidget {
public:
    explicit TourDemoPage(DemoSpec desc) : m_desc(std::move(desc)) {
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, AppPalette::c(AppPalette::scaffold));
        setPalette(pal);
        TourCopy::load();
        m_bar = new TabBarContainer({QStringLiteral("Performance Profile"), QStringLiteral("Game Analysis"), QStringLiteral("Goal Setting")}, 0,
                                    nullptr,
                                    {{0, MainTabsTour::tabPerformanceProfile().name()},
                                     {1, MainTabsTour::tabGameAnalysis().name()},
                                     {2, MainTabsTour::tabGoalSetting().name()}},
                                    this);
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setStyleSheet(QStringLiteral("background: transparent;"));
        // A stand-in page: scrolled by the tour only, so no bars to draw.
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_content = new QWidget;
        // The scroll area takes ownership of the content but does not resize it, so resizeEvent
        // sets its size.
        m_scroll->setWidget(m_content);
        for (int i = 0; i < 6; ++i) m_fillers.push_back(new DemoPanel(QStringLiteral("Section %1").arg(i + 1), m_content));
        // With no anchor name there is no panel and m_anchor stays null, which resizeEvent checks
        // for.
        if (!m_desc.anchor.isEmpty()) {
            m_anchor = new DemoPanel(m_desc.panelTitle, m_content);
            TourAnchors::attach(m_desc.anchor, m_anchor);
        }
        // Not opened: the tour reads every flag as false and stores nothing.
        m_overlay = new TourOverlay(this, &m_provider, [](const QString&) {});
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int barH = 64;
        // The bar is 44 px high and ends at y = 56, inside the 64 px strip above the scroll area.
        // Its width stops growing at 720, reached by a page 768 px wide.
        m_bar->setGeometry(24, 12, std::min(width() - 48, 720), barH - 20);
        m_scroll->setGeometry(0, barH, width(), height() - barH);
        const QSize vp(width(), height() - barH);
        // The floor of 1.0 keeps the content at least as high as the viewport.
        m_content->resize(vp.width(), int(vp.height() * std::max(1.0, m_desc.contentHeight)));
        // Filler panels in two columns under the anchor's layer.
        const int colW = (vp.width() - 72) / 2;
        for (int i = 0; i < m_fillers.size(); ++i)
            m_fillers[i]->setGeometry(24 + (i % 2) * (colW + 24), 24 + (i / 2) * 220, colW, 196);
        if (m_anchor) {
            const QRectF f = m_desc.place;
            // The fractions are of the viewport, not of the content, so a y of 1 or more starts
            // below the first screenful.
            m_anchor->setGeometry(QRectF(f.x() * vp.width(), f.y() * vp.height(), f.width() * vp.width(), f.height() * vp.height()).toRect());
            m_anchor->raise();
        }
    }
    void showEvent(QShowEvent*) override {
        // A page can be shown again after being hidden; the tour is driven on the first show only.
        if (m_driven) return;
        m_driven = true;
        // Deferred to the event loop, so the nested loop in drive() does not run inside the show
        // event. With the page as context, the call is dropped if the page is destroyed first.
        QTimer::singleShot(0, this, [this] { drive(); });
    }

private:
    void drive() {
        m_provider.maybeStartFirstRun();
        while (m_provider.isActive() && m_provider.stopIndex() < m_desc.stop) m_provider.next();
        // Until the anchor is scrolled to and the card is up (a stop without its anchor waits longer).
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
            if (!m_overlay->isScrollingToAnchor() && m_overlay->card()) loop.quit();
        });
        // The upper limit, in case the card never comes up. The loop is the context object, so a
        // timeout still pending when polling succeeds goes away with it.
        QTimer::singleShot(7000, &loop, &QEventLoop::quit);
        poll.start();
        loop.exec();
    }

    DemoSpec m_desc;
    // Storage and analytics are declared before the provider because it is given their addresses;
    // they are also destroyed after it.
    StorageService m_storage;
    AnalyticsService m_analytics;
    TourProvider m_provider{&m_storage, &m_analytics};
    TabBarContainer* m_bar;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QList<QWidget*> m_fillers;
    QWidget* m_anchor = nullptr;
    TourOverlay* m_overlay;
    bool m_driven = false;
};

// The lambda keeps the spec by value, since the factory runs after this function has returned.
RenderPageRegistrar page(const char* name, const char* description, DemoSpec desc) {
    return RenderPageRegistrar(name, description, [desc] { return new TourDemoPage(desc); });
}

const RenderPageRegistrar welcome = page("tour-welcome", "Tour stop 0: the welcome dialog over a fully dimmed window", {0});
// With an 800 px viewport the content is 1600 px high and the anchor starts at y = 1040, out of
// sight until the tour scrolls.
const RenderPageRegistrar below = page("tour-below-anchor", "A below-anchor stop with its arrow, scrolled into view",
                                       {2, "PpTour.avatar", QRectF(0.04, 1.3, 0.26, 0.14), "Profile and rank", 2.0});
const RenderPageRegistrar belowRight = page("tour-below-anchor-right-edge", "A below-anchor stop near the right edge",
                                            {24, "SettingsTour.voiceChange", QRectF(0.90, 0.05, 0.08, 0.08), "Voice", 1.0});
const RenderPageRegistrar centredRight = page("tour-centered-right", "A tall centered anchor with room on its right",
                                              {4, "PpTour.strengths", QRectF(0.03, 0.02, 0.4, 0.92), "Strengths and areas to improve", 1.0});
const RenderPageRegistrar centredLeft = page("tour-centered-left", "A tall centered anchor with room on its left",
                                             {5, "PpTour.topPicks", QRectF(0.55, 0.02, 0.42, 0.92), "Top picks", 1.0});
const RenderPageRegistrar centredBelow = page("tour-centered-below", "A centered anchor with the card below it",
                                              {3, "PpTour.aiSummary", QRectF(0.1, 0.04, 0.8, 0.2), "Performance summary", 1.0});
// The same stop and anchor name as the page before; only the panel's place differs, which moves
// the card to the other side.
const RenderPageRegistrar centredAbove = page("tour-centered-above", "A centered anchor low on the page, the card above it",
                                              {3, "PpTour.aiSummary", QRectF(0.1, 0.7, 0.8, 0.22), "Performance summary", 1.0});
// On a 1440x900 page the viewport is 836 px high, so the panel is about 585 px, over 0.6 of 900
// (540), with some 43 px left at each side.
const RenderPageRegistrar centredTall = page("tour-centered-tall", "A centered anchor taller than 0.6 H with no side room",
                                             {21, "PgaTour.matchSummary", QRectF(0.03, 0.03, 0.94, 0.7), "Match summary", 1.0});
const RenderPageRegistrar noAnchor = page("tour-no-anchor", "A stop whose anchor is not on screen", {11});
const RenderPageRegistrar stop14 = page("tour-stop-14", "Stop 14: only \"Continue Tour\"",
                                        {14, "GoalsTour.launchGameButton", QRectF(0.38, 0.3, 0.24, 0.07), "Launch game", 1.0});
const RenderPageRegistrar stop30 = page("tour-stop-30", "Stop 30: \"Back\" and \"Got It\"",
                                        {30, "SettingsTour.deleteAccount", QRectF(0.05, 0.5, 0.5, 0.2), "Delete my account", 1.0});
}  // namespace
