// The all-stats web view: its layers around the shared core, its geometry from the first category
// run, and the hover-only targets on the stat dots.
#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"

#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/role_insights/ri_radar_layer.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/role_insights_radar.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
RiStat statRiRadarView(const char* key, RiCategory c, double score, std::optional<RiVerdict> v = std::nullopt) {
    RiStat s;
    s.key = QString::fromLatin1(key);
    s.shortLabel = riShortLabelFor(s.key);
    s.category = c;
    s.score = score;
    s.verdict = v;
    s.judged = true;
    return s;
}

const RiStatList kStats = {
    statRiRadarView("net_worth", RiCategory::economy, 0.0, RiVerdict::strength),
    statRiRadarView("last_hits", RiCategory::economy, 10.0),
    statRiRadarView("kills", RiCategory::heroImpact, 5.0, RiVerdict::areaToImprove),
    statRiRadarView("deaths", RiCategory::survival, 7.5),
};

QPointF centreOf(const QWidget* w) { return QRectF(w->geometry()).center(); }

// The regions the web's layers are painted in, on screen.
class RadarViewLayerPaints : public QObject {
public:
    RadarViewLayerPaints() { qApp->installEventFilter(this); }
    ~RadarViewLayerPaints() override { qApp->removeEventFilter(this); }
    std::vector<std::pair<QObject*, QRegion>> paints;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && qobject_cast<RiWebLayerView*>(o)) paints.emplace_back(o, static_cast<QPaintEvent*>(e)->region());
        return false;
    }
};

// The regions the given widgets are painted in, in the coordinates of `in`.
class RadarViewPaintsIn : public QObject {
public:
    RadarViewPaintsIn(std::vector<QWidget*> widgets, QWidget* in) : m_widgets(std::move(widgets)), m_in(in) { qApp->installEventFilter(this); }
    ~RadarViewPaintsIn() override { qApp->removeEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && std::find(m_widgets.begin(), m_widgets.end(), o) != m_widgets.end()) {
            auto* w = static_cast<QWidget*>(o);
            painted += static_cast<QPaintEvent*>(e)->region().translated(w->mapTo(m_in, QPoint(0, 0)));
        }
        return false;
    }

private:
    std::vector<QWidget*> m_widgets;
    QWidget* m_in;
};

// The largest difference of any channel between two pictures of one size.
int radarViewChannelGap(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied), y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (x.size() != y.size()) return 256;
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            most = std::max({most, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                             std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
    }
    return most;
}
}  // namespace

class RiRadarViewTest : public QObject {
    Q_OBJECT
private slots:
    // The labels show short forms; pointing at a label or a dot tells the stat's full name, taken
    // from the same table as the short form.
    void pointingTellsTheFullName_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("atLabel");
        QTest::newRow("net worth's label") << 0 << true;
        QTest::newRow("kills' label") << 2 << true;
        QTest::newRow("deaths' dot") << 3 << false;
    }
    void pointingTellsTheFullName() {
        QFETCH(int, index);
        QFETCH(bool, atLabel);
        RiStatList stats = kStats;
        for (RiStat& s : stats) s.label = riLabelFor(s.key);
        RoleInsightsRadar radar;
        radar.resize(400, 400);
        radar.setWeb(stats, 400, 1.0, std::nullopt);
        const RiStat& s = stats[size_t(index)];
        QVERIFY(s.label != s.shortLabel);
        const QPointF at = atLabel ? radar.geometry().labelRect(index, s.shortLabel, 1.0).center() : radar.targetCentre(index);
        QCOMPARE(radar.fullNameAt(at), std::optional<QString>(s.label));
        if (!atLabel) QCOMPARE(radar.hoverTargets()[size_t(index)]->toolTip(), s.label);
        // Nothing is named between the spokes near the centre.
        QCOMPARE(radar.fullNameAt(QPointF(200, 200)), std::optional<QString>());
    }

    void geometryFollowsTheFirstRun() {
        RoleInsightsRadar radar;
        radar.setWeb(kStats, 400, 1.0, std::nullopt);
        const RiRadarGeometry g = radar.geometry();
        QCOMPARE(g.spokeCount(), 4);
        QCOMPARE(g.size(), 400.0);
        QCOMPARE(g.startAngle(), RiRadarGeometry(4, 2, 400).startAngle());
        radar.setWeb({}, 400, 1.0, std::nullopt);
        QCOMPARE(radar.geometry().startAngle(), RiRadarGeometry(1, 1, 400).startAngle());
    }

    // Score 0 at 30 % of the spoke, 10 at its full length; 24 x 24 each.
    void hoverTargetsSitOnTheDots_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("fraction");
        QTest::newRow("score 0") << 0 << 0.3;
        QTest::newRow("score 10") << 1 << 1.0;
        QTest::newRow("benchmark") << 2 << 0.65;
    }
    void hoverTargetsSitOnTheDots() {
        QFETCH(int, index);
        QFETCH(double, fraction);
        RoleInsightsRadar radar;
        radar.resize(600, 600);
        radar.setWeb(kStats, 600, 1.3, std::nullopt);
        const auto targets = radar.hoverTargets();
        QCOMPARE(int(targets.size()), 4);
        const QWidget* t = targets[size_t(index)];
        QCOMPARE(t->size(), QSize(24, 24));
        QCOMPARE(t->objectName(), QStringLiteral("web-target-") + kStats[size_t(index)].key);
        const QPointF d = centreOf(t) - QPointF(300, 300);
        QVERIFY(std::abs(std::hypot(d.x(), d.y()) - fraction * 200.0) <= 1.0);
        const QPointF exact = radar.targetCentre(index) - QPointF(300, 300);
        QVERIFY(std::abs(std::hypot(exact.x(), exact.y()) - fraction * 200.0) < 1e-9);
    }

    // A web drawn larger than its design size scales its targets with it.
    void targetsScaleWithTheWidget() {
        RoleInsightsRadar radar;
        radar.setWeb(kStats, 300, 1.0, std::nullopt);
        radar.show();
        radar.resize(600, 600);
        const QWidget* t = radar.hoverTargets()[1];
        QCOMPARE(t->size(), QSize(48, 48));
        const QPointF d = centreOf(t) - QPointF(300, 300);
        QVERIFY(std::abs(std::hypot(d.x(), d.y()) - 200.0) <= 1.0);
    }

    void noStatsNoTargetsButLayers() {
        RoleInsightsRadar radar;
        QWidget core;
        radar.resize(400, 400);
        radar.setWeb({}, 400, 1.0, std::nullopt);
        radar.setCore(&core);
        QVERIFY(radar.hoverTargets().empty());
        QVERIFY(radar.wheelLayer() && radar.playerLayer());
        QCOMPARE(radar.wheelLayer()->geometry(), QRect(0, 0, 400, 400));
        QCOMPARE(core.geometry(), QRect(0, 0, 400, 400));
        QVERIFY(radar.wheelLayer()->semanticNodes().empty());
        radar.setCore(nullptr);
    }

    void targetsReportEnterAndLeave() {
        RoleInsightsRadar radar;
        radar.resize(400, 400);
        radar.setWeb(kStats, 400, 1.0, std::nullopt);
        std::vector<std::optional<QString>> seen;
        radar.setHoverCallback([&](const std::optional<QString>& k) { seen.push_back(k); });
        QWidget* t = radar.hoverTargets()[2];
        QEnterEvent enter(QPointF(12, 12), QPointF(12, 12), QPointF(12, 12));
        QApplication::sendEvent(t, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(t, &leave);
        QCOMPARE(int(seen.size()), 2);
        QCOMPARE(seen[0], std::optional<QString>(QStringLiteral("kills")));
        QCOMPARE(seen[1], std::optional<QString>());
        QCOMPARE(t->cursor().shape(), Qt::PointingHandCursor);
    }

    // The core sits between the two layers, the targets above everything; the radar lets the core go
    // when it is destroyed, for the other view to take.
    void coreIsStackedBetweenTheLayersAndSurvivesTheRadar() {
        auto* core = new QWidget;
        core->setObjectName(QStringLiteral("core"));
        {
            RoleInsightsRadar radar;
            radar.resize(400, 400);
            radar.setWeb(kStats, 400, 1.0, std::nullopt);
            radar.setCore(core);
            QCOMPARE(core->parentWidget(), &radar);
            const QObjectList& order = radar.children();
            const auto at = [&](const QObject* o) { return order.indexOf(const_cast<QObject*>(o)); };
            QVERIFY(at(radar.wheelLayer()) < at(core));
            QVERIFY(at(core) < at(radar.playerLayer()));
            for (QWidget* t : radar.hoverTargets()) QVERIFY(at(radar.playerLayer()) < at(t));
            QCOMPARE(core->geometry(), QRect(0, 0, 400, 400));
        }
        QPointer<QWidget> alive(core);
        QVERIFY(alive);
        QCOMPARE(core->parentWidget(), nullptr);
        delete core;
    }

    // The shared core learns the web it sits in, and follows a new size.
    void webCoreIsToldTheGeometry() {
        RiWebCore core(nullptr, QStringLiteral("/nonexistent/logo.svg"));
        RoleInsightsRadar radar;
        radar.resize(480, 480);
        radar.setWeb(kStats, 480, 1.0, std::nullopt);
        radar.setCore(&core);
        QCOMPARE(core.webGeometry(), (RiCoreGeometry{480.0, 80.0}));
        radar.setWeb(kStats, 600, 1.3, std::nullopt);
        QCOMPARE(core.webGeometry(), (RiCoreGeometry{600.0, 100.0}));
        radar.setCore(nullptr);
        QCOMPARE(core.parentWidget(), nullptr);
    }

    // A focus change repaints both layers and keeps the sector nodes; new stats rebuild them and
    // the targets.
    void focusRepaintsBothLayersOnly() {
        RoleInsightsRadar radar;
        radar.resize(400, 400);
        radar.setWeb(kStats, 400, 1.0, std::nullopt);
        radar.wheelLayer()->ensureRendered();
        radar.playerLayer()->ensureRendered();
        const auto nodes = radar.wheelLayer()->semanticNodes();
        const auto targets = radar.hoverTargets();
        QCOMPARE(int(nodes.size()), 3);

        radar.setFocusKey(QStringLiteral("kills"));
        QVERIFY(!radar.wheelLayer()->isCacheValid());
        QVERIFY(!radar.playerLayer()->isCacheValid());
        radar.wheelLayer()->ensureRendered();
        radar.playerLayer()->ensureRendered();
        QCOMPARE(radar.wheelLayer()->renderCount(), 2);
        QCOMPARE(radar.playerLayer()->renderCount(), 2);
        QCOMPARE(radar.wheelLayer()->semanticNodes(), nodes);
        QCOMPARE(radar.hoverTargets(), targets);

        // The same focus again: nothing to paint.
        radar.setWeb(kStats, 400, 1.0, QStringLiteral("kills"));
        QVERIFY(radar.wheelLayer()->isCacheValid());
        QVERIFY(radar.playerLayer()->isCacheValid());

        const int builds = radar.wheelLayer()->semanticsBuildCount();
        RiStatList more = kStats;
        more.push_back(statRiRadarView("assists", RiCategory::heroImpact, 3.0));
        radar.setWeb(more, 400, 1.0, QStringLiteral("kills"));
        QCOMPARE(int(radar.hoverTargets().size()), 5);
        QCOMPARE(radar.wheelLayer()->semanticsBuildCount(), builds + 1);
        QCOMPARE(int(radar.wheelLayer()->semanticNodes().size()), 4);
    }

    // A hover moves the focus from stat to stat: the layers repaint the few labels and dots it
    // changes, and the breathing core keeps the pictures of what lies under and over it. A dot
    // under the core is painted into those pictures at once (none are taken anew, the layers'
    // masks stay, so neither layer is repainted whole; what the web's ancestors paint under the
    // core is kept, so none of them paints there), and the window shows what it shows with the
    // pictures dropped and the core see-through.
    void aFocusChangeKeepsThePicturesAroundTheCore() {
        setReduceMotion(false);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        ManualClock clock;
        QWidget window;
        window.resize(420, 420);
        auto* radar = new RoleInsightsRadar(&window);
        radar->setGeometry(10, 10, 400, 400);
        radar->setWeb(kStats, 400, 1.0, std::nullopt);
        RiWebCore core;
        radar->setCore(&core);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int frame = 0; frame < 10 && !core.hasBackdrop(); ++frame) {
            clock.advance(RiBreathController::kFrameMs);
            QApplication::processEvents();
        }
        QVERIFY(core.hasBackdrop());
        const int takes = core.surroundings().takeCount();
        RadarViewPaintsIn ancestors({&window, radar}, &window);
        std::vector<std::optional<QString>> focus;
        for (const RiStat& s : kStats) focus.push_back(s.key);
        focus.push_back(std::nullopt);
        for (const std::optional<QString>& key : focus) {
            RadarViewLayerPaints log;
            radar->setFocusKey(key);
            for (int turn = 0; turn < 4; ++turn) QApplication::processEvents();
            QVERIFY2(core.hasBackdrop(), qPrintable(key.value_or(QStringLiteral("none"))));
            QCOMPARE(core.surroundings().takeCount(), takes);
            for (const auto& [layer, region] : log.paints)
                QVERIFY2(region != QRegion(static_cast<QWidget*>(layer)->rect()), "a layer was repainted whole");
        }
        // Net worth's dot (score 0) lies at the inner end of its spoke, under the core.
        QVERIFY(core.surroundings().refreshCount() > 0);
        QVERIFY(!ancestors.painted.isEmpty());
        const QRegion underCore = ancestors.painted & core.breathRect().translated(core.mapTo(&window, QPoint(0, 0)));
        QVERIFY2(underCore.isEmpty(), qPrintable(QStringLiteral("the ancestors painted under the core: %1 px")
                                                     .arg(underCore.boundingRect().width() * underCore.boundingRect().height())));

        const QRect part = core.breathRect().translated(core.mapTo(&window, QPoint(0, 0)));
        radar->setFocusKey(QStringLiteral("net_worth"));
        for (int turn = 0; turn < 4; ++turn) QApplication::processEvents();
        QVERIFY(core.hasBackdrop());
        const QImage held = window.grab(part).toImage();
        // The pictures dropped: Qt paints the layers under the core, and the core over them.
        core.setLayers(radar->wheelLayer(), radar->playerLayer());
        QVERIFY(!core.hasBackdrop());
        const QImage seeThrough = window.grab(part).toImage();
        QVERIFY2(radarViewChannelGap(held, seeThrough) <= 2, qPrintable(QString::number(radarViewChannelGap(held, seeThrough))));
        radar->setCore(nullptr);
    }
};

VEXARIN_TEST(RiRadarViewTest)
#include "tst_ri_radar_view.moc"
