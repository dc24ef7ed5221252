// The two web painters and their layer widget: colours and emphasis of stats, band texts, which
// changes repaint a layer, and the accessible sector nodes with their rebuild rule.
#include "test_registry.h"

#include "core/json/json_read.h"
#include "data/models/role_insights/role_insights_payload.h"
#include "presentation/widgets/role_insights/ri_all_stats_painter.h"
#include "presentation/widgets/role_insights/ri_radar_layer.h"
#include "presentation/widgets/role_insights/ri_radar_painter.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cmath>

// Builds sample stats into a web and the web into a painter, then asks that painter for colours,
// band texts, spans and accessible nodes, or renders it into an image and reads the pixels. Small
// builders supply geometry and default sizes, so a case states just what it varies. The change
// tests hand an old painter to a new one through shouldRepaint and shouldRebuildSemantics, and the
// last test follows those answers through RiWebLayerView by its counters. Many cases share kMixed
// and copy it before changing a stat. Slots with a _data partner run once per table row.
Q_DECLARE_METATYPE(RiWebLayer)

namespace {
// An unjudged stat gets zero games but keeps the score and verdict it is given, which lets a test
// check that the judged flag outranks a verdict.
RiStat stat(const char* key, RiCategory c, double score, std::optional<RiVerdict> v = std::nullopt, bool judged = true) {
    RiStat s;
    s.key = QString::fromLatin1(key);
    s.label = riLabelFor(s.key);
    s.shortLabel = riShortLabelFor(s.key);
    s.category = c;
    s.score = score;
    s.verdict = v;
    s.judged = judged;
    s.games = judged ? 10 : 0;
    return s;
}

// The payload and insights parts of the fixture are parsed together into one result. A file that
// cannot be opened ends the whole test run through qFatal, so callers need not check for empty
// data.
RoleInsightsData fixtureRiRadarPainters(const char* name) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/role_insights/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", name);
    const Json doc = Json::parse(f.readAll().toStdString());
    return RoleInsightsPayload::parse(doc["payload"], doc["insights"]);
}

// Holds the same stats twice: flat in spoke order, and split by group. A changed score has to be
// written to both, or the painter is given two answers for one stat.
struct PerfWeb {
    RiStatList flat;
    RiPerfStatGroupList groups;
};

PerfWeb perfWeb(RiRole role, const RiStatList& stats) {
    PerfWeb w;
    w.groups = riPerfStatGroups(role, stats);
    // Joining the groups in their order makes the flat list follow the sectors, whatever order the
    // input had. A stat that riPerfStatGroups puts in no group gets no spoke.
    for (const auto& [g, s] : w.groups) w.flat.insert(w.flat.end(), s.begin(), s.end());
    return w;
}

PerfRadarPainter perfPainter(const PerfWeb& w, std::optional<QString> focus, RiWebLayer layer, double size = 600, double scale = 1.3) {
    // Calling front() on an empty list is undefined, so a web without groups passes a first group
    // of 1.
    const int first = w.groups.empty() ? 1 : int(w.groups.front().second.size());
    return PerfRadarPainter(w.flat, w.groups, RiRadarGeometry(int(w.flat.size()), first, size), std::move(focus), scale, layer);
}

// This web keeps the list's own order, so the geometry gets the length of the first run of one
// category, not that category's total. For kMixed it is 1, although two of its stats are economy.
AllStatsWebPainter allPainter(const RiStatList& stats, std::optional<QString> focus, RiWebLayer layer, double size = 600, double scale = 1.3) {
    return AllStatsWebPainter(stats, RiRadarGeometry(int(stats.size()), riFirstRunLength(stats), size), scale, std::move(focus), layer);
}

// Starts from a transparent square, so alpha alone tells whether a pixel was drawn. Pass the size
// the painter's geometry was made for, so that its coordinates are also pixels of the image.
QImage render(const RiWebLayerPainter& p, double size) {
    const int side = static_cast<int>(size);
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter painter(&img);
    p.paint(painter, 1.0);
    return img;
}

bool blank(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0) return false;
    return true;
}

// A point just outside a stat's vertex along its spoke: inside the dot, clear of the line.
QPoint beyondDot(const RiRadarGeometry& g, int i, double score, double along) {
    const QPointF v = g.pointAt(i, riScoreFraction(score));
    const double a = g.angleAt(i);
    const QPointF at = v + QPointF(along * std::cos(a), along * std::sin(a));
    // floor picks the pixel that contains the point: 10.7 lies in pixel 10, where rounding would
    // pick 11.
    return QPoint(int(std::floor(at.x())), int(std::floor(at.y())));
}

// The order matters: economy, hero impact, economy gives three runs, since equal categories join
// when they are neighbours in the list. The three verdicts differ too, so one list covers each
// verdict colour.
const RiStatList kMixed = {
    stat("net_worth", RiCategory::economy, 7.0, RiVerdict::strength),
    stat("kills", RiCategory::heroImpact, 4.0, RiVerdict::areaToImprove),
    stat("last_hits", RiCategory::economy, 5.0, RiVerdict::inconsistent),
};
}  // namespace

class RiRadarPaintersTest : public QObject {
    Q_OBJECT
private slots:
    // ---- performance web ----

    void groupAccent_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<unsigned>("argb");
        QTest::newRow("hero impact") << "Hero Impact" << 0xFF3FBFD6u;
        QTest::newRow("survival") << "Survival" << 0xFF8F82D9u;
        QTest::newRow("support") << "Support Contribution" << 0xFF5ABF85u;
        QTest::newRow("economy") << "Economy" << 0xFFD9AD4Au;
        QTest::newRow("objective, with its line break") << "Objective\nImpact" << 0xFF5ABF85u;
        QTest::newRow("map presence") << "Map Presence" << 0xFF6B8FD6u;
        QTest::newRow("lane impact") << "Lane Impact" << 0xFF6B8FD6u;
        // Labels are matched exactly. With a space in place of the line break no rule applies, and
        // the caller's fallback comes back.
        QTest::newRow("objective without the break is no rule") << "Objective Impact" << 0xFF123456u;
        QTest::newRow("anything else") << "Farming" << 0xFF123456u;
    }
    void groupAccent() {
        QFETCH(QString, label);
        QFETCH(unsigned, argb);
        QCOMPARE(riGroupAccent(label, QColor::fromRgba(0xFF123456)).rgba(), argb);
    }

    void statColour_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<unsigned>("argb");
        // The judged flag is looked at before the verdict: deaths carries a strength verdict below
        // and still gets the colour of unjudged stats.
        QTest::newRow("not judged, whatever its verdict") << "deaths" << 0xFF3D4C63u;
        QTest::newRow("strength") << "net_worth" << 0xFF44D37Au;
        QTest::newRow("area to improve") << "kills" << 0xFFFF4D4Du;
        QTest::newRow("inconsistent") << "assists" << 0xFFF5C542u;
        QTest::newRow("no verdict: its group's accent") << "last_hits" << 0xFFD9AD4Au;
        QTest::newRow("no verdict, in no group") << "denies" << 0xFF277CFFu;
    }
    void statColour() {
        QFETCH(QString, key);
        QFETCH(unsigned, argb);
        const RiStatList stats = {stat("net_worth", RiCategory::economy, 7, RiVerdict::strength), stat("last_hits", RiCategory::economy, 5),
                                  stat("kills", RiCategory::heroImpact, 3, RiVerdict::areaToImprove),
                                  stat("assists", RiCategory::heroImpact, 5, RiVerdict::inconsistent),
                                  stat("deaths", RiCategory::survival, 0, RiVerdict::strength, false)};
        const PerfWeb w = perfWeb(RiRole::carry, stats);
        const PerfRadarPainter p = perfPainter(w, std::nullopt, RiWebLayer::wheel);
        // denies is in neither the list nor the web, so it is built here. The search dereferences
        // its result directly and relies on the other keys being present.
        const RiStat probe = key == QLatin1String("denies") ? stat("denies", RiCategory::economy, 5) : *std::find_if(stats.begin(), stats.end(), [&](const RiStat& s) { return s.key == key; });
        QCOMPARE(p.statColour(probe).rgba(), argb);
    }

    // Focus: only the focused stat keeps full alpha; its label turns white and its dot grows and is
    // ringed. Without focus every stat is emphasised; a focus matching nothing dims them all.
    void perfEmphasis_data() {
        QTest::addColumn<QString>("focus");  // empty: none
        QTest::addColumn<QString>("key");
        QTest::addColumn<unsigned>("label");
        QTest::addColumn<unsigned>("dot");
        QTest::addColumn<double>("alpha");
        QTest::newRow("no focus") << "" << "kills" << 0xFFFF4D4Du << 0xFFE6F1FFu << 1.0;
        // The label gives up its verdict colour, red here, for white, while the dot keeps its own
        // colour.
        QTest::newRow("focused: white label") << "kills" << "kills" << 0xFFFFFFFFu << 0xFFE6F1FFu << 1.0;
        QTest::newRow("another focused: faded") << "net_worth" << "kills" << 0xFFFF4D4Du << 0xFFE6F1FFu << 0.35;
        // No stat here has the key tower_damage. Such a focus is not treated as no focus: the
        // painter fades the stats to 0.35.
        QTest::newRow("focus on nothing dims all") << "tower_damage" << "kills" << 0xFFFF4D4Du << 0xFFE6F1FFu << 0.35;
        QTest::newRow("unjudged dot is grey") << "" << "deaths" << 0xFF3D4C63u << 0xFF3D4C63u << 1.0;
    }
    void perfEmphasis() {
        QFETCH(QString, focus);
        QFETCH(QString, key);
        QFETCH(unsigned, label);
        QFETCH(unsigned, dot);
        QFETCH(double, alpha);
        const RiStatList stats = {stat("net_worth", RiCategory::economy, 7, RiVerdict::strength),
                                  stat("kills", RiCategory::heroImpact, 3, RiVerdict::areaToImprove),
                                  stat("deaths", RiCategory::survival, 2, std::nullopt, false)};
        const PerfWeb w = perfWeb(RiRole::carry, stats);
        const PerfRadarPainter p = perfPainter(w, focus.isEmpty() ? std::nullopt : std::optional<QString>(focus), RiWebLayer::wheel);
        const RiStat& s = *std::find_if(stats.begin(), stats.end(), [&](const RiStat& x) { return x.key == key; });
        QCOMPARE(p.labelColour(s).rgba(), withAlpha(QColor::fromRgba(label), alpha).rgba());
        QCOMPARE(p.dotColour(s).rgba(), withAlpha(QColor::fromRgba(dot), alpha).rgba());
    }

    void emptyWebDrawsNothingAndHasNoNodes_data() {
        // The layer can be a column type because it is declared as a metatype at the top.
        QTest::addColumn<RiWebLayer>("layer");
        QTest::newRow("wheel") << RiWebLayer::wheel;
        QTest::newRow("player") << RiWebLayer::player;
    }
    void emptyWebDrawsNothingAndHasNoNodes() {
        QFETCH(RiWebLayer, layer);
        // An empty list still gives a geometry of one spoke, so the painters themselves have to
        // stop before drawing a web or building a node.
        const PerfRadarPainter perf = perfPainter(PerfWeb{}, std::nullopt, layer, 300);
        QVERIFY(blank(render(perf, 300)));
        QVERIFY(perf.semantics().empty());
        const AllStatsWebPainter all = allPainter({}, std::nullopt, layer, 300);
        QVERIFY(blank(render(all, 300)));
        QVERIFY(all.semantics().empty());
    }

    // The carry fixture has a stat in every group: one node per sector, keyed by the label as the
    // table writes it, announced with its line break as a space.
    void perfSectorNodes() {
        const RoleInsightsData data = fixtureRiRadarPainters("carry_every_group.json");
        // The fixture must hold a carry sheet, because the result of sheetFor is dereferenced
        // straight away.
        const PerfWeb w = perfWeb(RiRole::carry, data.sheetFor(RiRole::carry)->stats);
        QCOMPARE(int(w.groups.size()), 5);
        const double s = 1.3;
        const PerfRadarPainter wheel = perfPainter(w, std::nullopt, RiWebLayer::wheel, 600, s);
        const auto nodes = wheel.semantics();
        QCOMPARE(int(nodes.size()), 5);
        QCOMPARE(nodes[0].key, QStringLiteral("web-sector-Economy"));
        QCOMPARE(nodes[2].key, QStringLiteral("web-sector-Objective\nImpact"));
        QCOMPARE(nodes[2].label, QStringLiteral("Objective Impact"));
        QCOMPARE(nodes[4].label, QStringLiteral("Lane Impact"));
        const auto spans = wheel.spans();
        // Nodes and spans run in the same order, so node i's rectangle can be worked out again
        // from span i and the scale the painter was given.
        for (size_t i = 0; i < nodes.size(); ++i) QCOMPARE(nodes[i].rect, riSectorNodeRect(wheel.geometry(), spans[i], s));
        // The player layer reports no nodes, so showing both layers announces a sector once and
        // not twice.
        QVERIFY(perfPainter(w, std::nullopt, RiWebLayer::player).semantics().empty());
        // The objective band shows the short form.
        QCOMPARE(wheel.bandTexts()[2], QStringLiteral("OBJECTIVE"));
    }

    // A support sheet with only observer_wards_placed of the ward keys: it leads the support sector.
    void supportObserverWardsLeadTheirSector() {
        const RoleInsightsData data = fixtureRiRadarPainters("support_observer_only.json");
        const PerfWeb w = perfWeb(RiRole::hardSupport, data.sheetFor(RiRole::hardSupport)->stats);
        // Looking the group up by label keeps the test independent of where the support sector
        // lies on the web.
        const auto it = std::find_if(w.groups.begin(), w.groups.end(), [](const auto& g) { return g.first.label == QLatin1String("Support Contribution"); });
        QVERIFY(it != w.groups.end());
        QCOMPARE(it->second.front().key, QStringLiteral("observer_wards_placed"));
        const auto nodes = perfPainter(w, std::nullopt, RiWebLayer::wheel).semantics();
        QCOMPARE(int(nodes.size()), int(w.groups.size()));
    }

    // Which change repaints a performance layer, and which rebuilds its nodes.
    void perfRepaintAndRebuild_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("repaint");
        QTest::addColumn<bool>("rebuild");
        QTest::newRow("equal painter") << "none" << false << false;
        // Focus and score alter the picture but not where sectors lie or what they are called, so
        // the nodes can stay. Scale, size, groups and layer affect the nodes' rectangles, names or
        // existence, and those changes ask for new ones.
        QTest::newRow("focus") << "focus" << true << false;
        QTest::newRow("score") << "score" << true << false;
        QTest::newRow("scale") << "scale" << true << true;
        QTest::newRow("layer") << "layer" << true << true;
        QTest::newRow("geometry") << "size" << true << true;
        QTest::newRow("groups") << "groups" << true << true;
    }
    void perfRepaintAndRebuild() {
        QFETCH(QString, change);
        QFETCH(bool, repaint);
        QFETCH(bool, rebuild);
        const PerfWeb w = perfWeb(RiRole::carry, kMixed);
        const PerfRadarPainter old = perfPainter(w, QStringLiteral("kills"), RiWebLayer::wheel);
        PerfWeb w2 = w;
        std::optional<QString> focus = QStringLiteral("kills");
        RiWebLayer layer = RiWebLayer::wheel;
        double size = 600, scale = 1.3;
        if (change == QLatin1String("focus")) focus = QStringLiteral("net_worth");
        if (change == QLatin1String("score")) {
            // Spoke 0 is the first stat of the first group, so both lines change the same stat in
            // its two copies.
            w2.flat[0].score = 9.5;
            w2.groups[0].second[0].score = 9.5;
        }
        if (change == QLatin1String("scale")) scale = 1.4;
        if (change == QLatin1String("layer")) layer = RiWebLayer::player;
        if (change == QLatin1String("size")) size = 500;
        if (change == QLatin1String("groups")) w2.groups[0].first.label = QStringLiteral("Farming");
        const PerfRadarPainter now = perfPainter(w2, focus, layer, size, scale);
        QCOMPARE(now.shouldRepaint(old), repaint);
        // Focus, layer, size and scale are alike in both, so the different painter type is enough
        // to ask for a repaint.
        QCOMPARE(now.shouldRebuildSemantics(old), rebuild);
        // A painter of the other web always repaints.
        QVERIFY(now.shouldRepaint(allPainter(kMixed, focus, layer, size, scale)));
    }

    // ---- all-stats web ----

    void categoryRuns_data() {
        QTest::addColumn<QList<int>>("categories");
        QTest::addColumn<QList<int>>("runs");  // (category, first, last) triples
        QTest::newRow("none") << QList<int>{} << QList<int>{};
        QTest::newRow("one") << QList<int>{3} << QList<int>{3, 0, 0};
        // The last index is included: 0, 0, 1 reads as category 0 on spokes 0 to 1, and 1, 2, 2 as
        // category 1 on spoke 2 alone.
        QTest::newRow("economy, economy, hero") << QList<int>{0, 0, 1} << QList<int>{0, 0, 1, 1, 2, 2};
        // The two economy stats stay apart, even though spoke 2 stands next to spoke 0 on the
        // closed web: runs are not joined across the end of the list.
        QTest::newRow("economy, hero, economy: three runs") << QList<int>{0, 1, 0} << QList<int>{0, 0, 0, 1, 1, 1, 0, 2, 2};
    }
    void categoryRuns() {
        QFETCH(QList<int>, categories);
        QFETCH(QList<int>, runs);
        RiStatList stats;
        for (int c : categories) stats.push_back(stat("kills", RiCategory(c), 5));
        const auto got = riCategoryRuns(stats);
        QCOMPARE(int(got.size()) * 3, int(runs.size()));
        for (size_t i = 0; i < got.size(); ++i) {
            QCOMPARE(int(got[i].category), runs[int(i) * 3]);
            QCOMPARE(got[i].first, runs[int(i) * 3 + 1]);
            QCOMPARE(got[i].last, runs[int(i) * 3 + 2]);
        }
        // An empty list has no runs but still yields 1, matching the single spoke that the
        // geometry keeps for an empty web.
        QCOMPARE(riFirstRunLength(stats), got.empty() ? 1 : got.front().count());
    }

    void runSpansAndSectors() {
        const AllStatsWebPainter p = allPainter(kMixed, std::nullopt, RiWebLayer::wheel);
        const RiRadarGeometry& g = p.geometry();
        const auto spans = p.spans();
        QCOMPARE(int(spans.size()), 3);
        const double step = 2 * 3.14159265358979323846 / 3;
        for (int i = 0; i < 3; ++i) {
            // A run of one spoke reaches half a step to either side of it. With three spokes the
            // step is 120 degrees and the start -270, so the first span goes from -330 to -210.
            QVERIFY(std::abs(spans[size_t(i)].t0 - (i * step + g.startAngle() - step / 2)) < 1e-12);
            QVERIFY(std::abs(spans[size_t(i)].t1 - (i * step + g.startAngle() + step / 2)) < 1e-12);
        }
        // Both economy sectors carry the same band label.
        const auto texts = p.bandTexts();
        QCOMPARE(texts[0], QStringLiteral("ECONOMY"));
        QCOMPARE(texts[2], QStringLiteral("ECONOMY"));
        const auto nodes = p.semantics();
        QCOMPARE(int(nodes.size()), 3);
        QCOMPARE(nodes[0].key, QStringLiteral("web-sector-economy"));
        QCOMPARE(nodes[1].key, QStringLiteral("web-sector-heroImpact"));
        QCOMPARE(nodes[1].label, QStringLiteral("Hero Impact"));
        // Node keys repeat when a category has several runs, so a key does not identify one node.
        QCOMPARE(nodes[2].key, QStringLiteral("web-sector-economy"));
        QVERIFY(allPainter(kMixed, std::nullopt, RiWebLayer::player).semantics().empty());
    }

    void categoryTable_data() {
        QTest::addColumn<int>("category");
        QTest::addColumn<unsigned>("accent");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("band");  // on a full circle
        // The first number is converted straight to RiCategory, so reordering that enum breaks
        // this table.
        QTest::newRow("economy") << 0 << 0xFFD9AD4Au << "web-sector-economy" << "Economy" << "ECONOMY";
        QTest::newRow("hero impact") << 1 << 0xFF3FBFD6u << "web-sector-heroImpact" << "Hero Impact" << "HERO IMPACT";
        QTest::newRow("objective impact") << 2 << 0xFF5ABF85u << "web-sector-objectiveImpact" << "Objective Impact" << "OBJECTIVE";
        QTest::newRow("survival") << 3 << 0xFF8F82D9u << "web-sector-survival" << "Survival" << "SURVIVAL";
        // Key and shown name part here: the key keeps supportContribution, while the node and the
        // band say Utility.
        QTest::newRow("support contribution") << 4 << 0xFF5ABF85u << "web-sector-supportContribution" << "Utility" << "UTILITY";
        QTest::newRow("other stats") << 5 << 0xFF7088A8u << "web-sector-otherStats" << "Other Stats" << "OTHER";
    }
    void categoryTable() {
        QFETCH(int, category);
        QFETCH(unsigned, accent);
        QFETCH(QString, key);
        QFETCH(QString, label);
        QFETCH(QString, band);
        const RiCategory c = RiCategory(category);
        QCOMPARE(riCategoryAccent(c).rgba(), accent);
        // A single stat fills the full circle, with room for both words of Hero Impact. OBJECTIVE
        // and OTHER are therefore fixed short forms, not cuts made for lack of space.
        const AllStatsWebPainter p = allPainter({stat("kills", c, 5)}, std::nullopt, RiWebLayer::wheel);
        QCOMPARE(p.semantics().front().key, key);
        QCOMPARE(p.semantics().front().label, label);
        QCOMPARE(p.bandTexts().front(), band);
    }

    // On a narrow run a two-word label keeps its first word; "Utility" and the short forms stay.
    void narrowRunsCutLongLabels() {
        RiStatList stats;
        for (int i = 0; i < 30; ++i) stats.push_back(stat("net_worth", RiCategory::economy, 5));
        stats[10] = stat("kills", RiCategory::heroImpact, 5);
        stats[20] = stat("obs_placed", RiCategory::supportContribution, 5);
        stats[25] = stat("gpm_efficiency", RiCategory::otherStats, 5);
        // Thirty spokes leave a run of one stat just 12 degrees. The three replaced stats split
        // the list into the runs 0-9, 10, 11-19, 20, 21-24, 25 and 26-29, which is why they are
        // found at 1, 3 and 5.
        const auto texts = allPainter(stats, std::nullopt, RiWebLayer::wheel, 600, 1.3).bandTexts();
        QCOMPARE(texts[1], QStringLiteral("HERO"));
        QCOMPARE(texts[3], QStringLiteral("UTILITY"));
        QCOMPARE(texts[5], QStringLiteral("OTHER"));
    }

    void allStatsColoursAndDimming_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("key");
        QTest::addColumn<unsigned>("label");
        QTest::addColumn<unsigned>("dot");
        QTest::addColumn<double>("alpha");
        QTest::newRow("strength") << "" << "net_worth" << 0xFF44D37Au << 0xFFE6F1FFu << 1.0;
        QTest::newRow("area to improve") << "" << "kills" << 0xFFFF4D4Du << 0xFFE6F1FFu << 1.0;
        QTest::newRow("inconsistent") << "" << "last_hits" << 0xFFF5C542u << 0xFFE6F1FFu << 1.0;
        // This differs from the performance web in two ways: a stat without a verdict gets a fixed
        // label colour and not its sector's accent, and an unjudged stat keeps the normal dot
        // colour.
        QTest::newRow("no verdict, unjudged dot not darker") << "" << "deaths" << 0xFF7088A8u << 0xFFE6F1FFu << 1.0;
        // Focus does not turn the label white on this web; the colour stays at full alpha while
        // the other stats fade.
        QTest::newRow("focused keeps its verdict colour") << "kills" << "kills" << 0xFFFF4D4Du << 0xFFE6F1FFu << 1.0;
        QTest::newRow("others fade to 0.3") << "kills" << "net_worth" << 0xFF44D37Au << 0xFFE6F1FFu << 0.3;
    }
    void allStatsColoursAndDimming() {
        QFETCH(QString, focus);
        QFETCH(QString, key);
        QFETCH(unsigned, label);
        QFETCH(unsigned, dot);
        QFETCH(double, alpha);
        RiStatList stats = kMixed;
        stats.push_back(stat("deaths", RiCategory::survival, 0, std::nullopt, false));
        const AllStatsWebPainter p = allPainter(stats, focus.isEmpty() ? std::nullopt : std::optional<QString>(focus), RiWebLayer::wheel);
        const RiStat& s = *std::find_if(stats.begin(), stats.end(), [&](const RiStat& x) { return x.key == key; });
        QCOMPARE(p.labelColour(s).rgba(), withAlpha(QColor::fromRgba(label), alpha).rgba());
        QCOMPARE(p.dotColour(s).rgba(), withAlpha(QColor::fromRgba(dot), alpha).rgba());
    }

    void allStatsRepaintAndRebuild_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("repaint");
        QTest::addColumn<bool>("rebuild");
        QTest::newRow("equal painter") << "none" << false << false;
        QTest::newRow("focus") << "focus" << true << false;
        // Unlike on the performance web, a changed score asks for new nodes here as well, although
        // the sectors stay where they were.
        QTest::newRow("stats") << "score" << true << true;
        QTest::newRow("scale") << "scale" << true << true;
        QTest::newRow("geometry size") << "size" << true << true;
        QTest::newRow("layer") << "layer" << true << true;
    }
    void allStatsRepaintAndRebuild() {
        QFETCH(QString, change);
        QFETCH(bool, repaint);
        QFETCH(bool, rebuild);
        const AllStatsWebPainter old = allPainter(kMixed, QStringLiteral("kills"), RiWebLayer::wheel);
        RiStatList stats = kMixed;
        std::optional<QString> focus = QStringLiteral("kills");
        RiWebLayer layer = RiWebLayer::wheel;
        double size = 600, scale = 1.3;
        // Dropping the focus counts as a change just as moving it to another stat does.
        if (change == QLatin1String("focus")) focus.reset();
        if (change == QLatin1String("score")) stats[1].score = 2.0;
        if (change == QLatin1String("scale")) scale = 0.9;
        if (change == QLatin1String("size")) size = 680;
        if (change == QLatin1String("layer")) layer = RiWebLayer::player;
        const AllStatsWebPainter now = allPainter(stats, focus, layer, size, scale);
        QCOMPARE(now.shouldRepaint(old), repaint);
        QCOMPARE(now.shouldRebuildSemantics(old), rebuild);
    }

    // ---- painted pixels ----

    // The focused dot is 1.4 times larger and ringed; the others fade.
    void focusedDotGrowsAndIsRinged() {
        // A scale of 3 makes the dots large enough to probe: the radius is 3.2 * 3 = 9.6 pixels
        // plain and 9.6 * 1.4 = 13.44 grown.
        const double s = 3.0, size = 600;
        const AllStatsWebPainter plain = allPainter(kMixed, std::nullopt, RiWebLayer::player, size, s);
        const AllStatsWebPainter focused = allPainter(kMixed, QStringLiteral("kills"), RiWebLayer::player, size, s);
        const QImage a = render(plain, size), b = render(focused, size);
        const RiRadarGeometry& g = plain.geometry();
        // Inside the grown dot, outside the plain one: 3.2 s < 3.85 s < 4.48 s.
        const QPoint grown = beyondDot(g, 1, 4.0, 3.85 * s);
        QVERIFY(qAlpha(a.pixel(grown)) < 250);
        QCOMPARE(qAlpha(b.pixel(grown)), 255);
        // On the ring: dot radius 4.48 s + 3.5 s.
        const QPoint ring = beyondDot(g, 1, 4.0, (3.2 * 1.4 + 3.5) * s);
        QVERIFY(qAlpha(b.pixel(ring)) > qAlpha(a.pixel(ring)) + 60);
        // An unfocused dot fades.
        const QPoint other = beyondDot(g, 0, 7.0, 2.6 * s);
        QCOMPARE(qAlpha(a.pixel(other)), 255);
        QVERIFY(qAlpha(b.pixel(other)) < 200);
    }

    // The wheel draws the dashed benchmark ring at 0.65 L: dashes and gaps alternate along it.
    void benchmarkRingIsDashed() {
        const double size = 600, s = 1.5;
        const AllStatsWebPainter p = allPainter(kMixed, std::nullopt, RiWebLayer::wheel, size, s);
        const QImage img = render(p, size);
        const RiRadarGeometry& g = p.geometry();
        const double r = 0.65 * g.spokeLength();
        int on = 0, off = 0;
        // Samples half a degree apart are about 1.1 pixels from each other on a circle of radius
        // 130, so the walk goes nearly pixel by pixel.
        for (int k = 0; k < 720; ++k) {
            const double t = k * 3.14159265358979323846 / 360;
            const QPoint at = (g.centre() + QPointF(r * std::cos(t), r * std::sin(t))).toPoint();
            const QRgb px = img.pixel(at);
            // Brighter than the sector fill and hairlines: on a dash.
            (qAlpha(px) > 120 ? on : off) += 1;
        }
        // A solid ring would leave too few samples off and a missing ring too few on, so both
        // counts are needed to show dashes with gaps between them.
        QVERIFY2(on > 100 && off > 200, qPrintable(QStringLiteral("%1 on, %2 off").arg(on).arg(off)));
    }

    // Short labels stay on one line at every scale: nothing of a label is drawn below its box.
    void statLabelsDoNotWrap() {
        RiStatList stats;
        for (const char* key : {"net_worth", "kills", "last_hits", "total_camps_stacked", "smoke_used", "assists"})
            stats.push_back(stat(key, RiCategory::economy, 5, RiVerdict::strength));
        for (double size : {330.0, 400.0, 520.0, 680.0}) {
            // The scale follows the web's size within limits: 330 gives 0.715, which is raised to
            // 0.85, and 520 gives about 1.13.
            const double s = std::clamp(size * 0.026 / 12, 0.85, 1.7);
            const AllStatsWebPainter p = allPainter(stats, std::nullopt, RiWebLayer::wheel, size, s);
            const QImage img = render(p, size);
            for (int i = 0; i < int(stats.size()); ++i) {
                const QRectF box = p.geometry().labelRect(i, stats[size_t(i)].shortLabel, s);
                // A wrapped second line would land in this strip, directly under the box and as
                // high as the box itself. It starts one pixel lower to leave out soft edges, and
                // is cut to the image because pixels outside it cannot be read.
                const QRect below = QRectF(box.left(), box.bottom() + 1, box.width(), box.height()).toAlignedRect().intersected(img.rect());
                for (int y = below.top(); y <= below.bottom(); ++y)
                    for (int x = below.left(); x <= below.right(); ++x) {
                        const QColor px = QColor::fromRgba(img.pixel(x, y));
                        // The stats carry a strength verdict, so label ink is 68, 211, 122 in red,
                        // green and blue and passes these limits. The economy accent has a red of
                        // 217 and is not mistaken for a label.
                        const bool labelInk = px.alpha() > 200 && px.green() > 150 && px.red() < 120 && px.blue() < 150;
                        QVERIFY2(!labelInk, qPrintable(QStringLiteral("%1 at web %2: %3,%4").arg(stats[size_t(i)].shortLabel).arg(size).arg(x).arg(y)));
                    }
            }
        }
    }

    // The wheel drawn from its kept base image looks as the wheel drawn directly, before and after a
    // focus change recolours its labels.
    void keptWheelBaseMatchesADirectPaint() {
        // The round without focus comes first, so a base left over from it would show the old
        // label colours in the second round and fail the comparison.
        for (const std::optional<QString>& focus : {std::optional<QString>(), std::optional<QString>(QStringLiteral("kills"))}) {
            const AllStatsWebPainter p = allPainter(kMixed, focus, RiWebLayer::wheel, 400, 1.2);
            QImage kept(400, 400, QImage::Format_ARGB32_Premultiplied), direct(400, 400, QImage::Format_ARGB32_Premultiplied);
            kept.fill(Qt::transparent);
            direct.fill(Qt::transparent);
            {
                QPainter a(&kept);
                // The second argument picks the way: 1.0 goes through the kept base image, 0.0
                // paints straight into the target.
                p.paint(a, 1.0);
                QPainter b(&direct);
                p.paint(b, 0.0);
            }
            int differing = 0;
            for (int y = 0; y < 400; ++y)
                for (int x = 0; x < 400; ++x) {
                    const QRgb u = kept.pixel(x, y), v = direct.pixel(x, y);
                    // Going through an intermediate image can round colours differently, so a
                    // channel may be off by 8, and up to 39 of the 160,000 pixels may be off by
                    // more.
                    if (std::abs(qAlpha(u) - qAlpha(v)) > 8 || std::abs(qRed(u) - qRed(v)) > 8 || std::abs(qGreen(u) - qGreen(v)) > 8) ++differing;
                }
            QVERIFY2(differing < 40, qPrintable(QString::number(differing)));
            // Two blank images would match as well, so something must have been drawn.
            QVERIFY(!blank(kept));
        }
    }

    // The kept images follow the web they were made for: webs painted in turn, more of them than are
    // kept, each look as they did the first time.
    void keptImagesFollowTheirWeb() {
        std::vector<RiStatList> webs;
        for (int w = 0; w < 3; ++w) {
            RiStatList stats = kMixed;
            // fmod keeps the shifted scores below 10: in the second web 7.0 + 3.1 = 10.1 becomes
            // 0.1. Together with the category changed below, this gives the webs different
            // vertices and sectors.
            for (RiStat& s : stats) s.score = std::fmod(s.score + 3.1 * w, 10.0);
            stats[size_t(w)].category = RiCategory::survival;
            webs.push_back(stats);
        }
        for (RiWebLayer layer : {RiWebLayer::wheel, RiWebLayer::player}) {
            std::vector<QImage> first;
            for (const RiStatList& s : webs) first.push_back(render(allPainter(s, std::nullopt, layer, 300, 1.0), 300));
            // If two webs looked alike, showing the wrong kept image would go unnoticed.
            QVERIFY(first[0] != first[1] && first[1] != first[2]);
            // Going round twice brings back webs whose images have made way for others. The
            // comparison is exact, because both pictures are made in the same way.
            for (int round = 0; round < 2; ++round)
                for (size_t i = 0; i < webs.size(); ++i) QCOMPARE(render(allPainter(webs[i], std::nullopt, layer, 300, 1.0), 300), first[i]);
        }
    }

    // ---- the layer widget ----

    void layerCachesUntilItsPainterAsks() {
        RiWebLayerView view;
        view.resize(300, 300);
        view.show();
        // Each call hands over a newly built painter, so whether it counts as a change depends on
        // its contents and not on its address.
        view.setPainter(std::make_shared<AllStatsWebPainter>(allPainter(kMixed, std::nullopt, RiWebLayer::wheel, 300)));
        view.ensureRendered();
        QCOMPARE(view.renderCount(), 1);
        QCOMPARE(view.semanticsBuildCount(), 1);
        // These pointers are kept to tell later whether the very same widgets survive a focus
        // change.
        const std::vector<QWidget*> nodes = view.semanticNodes();
        QCOMPARE(int(nodes.size()), 3);
        QCOMPARE(nodes[1]->objectName(), QStringLiteral("web-sector-heroImpact"));
        QCOMPARE(nodes[1]->accessibleName(), QStringLiteral("Hero Impact"));
        QCOMPARE(nodes[1]->layoutDirection(), Qt::LeftToRight);
        // The nodes lie over the web for accessibility, so mouse events have to pass through them
        // to what is underneath.
        QVERIFY(nodes[1]->testAttribute(Qt::WA_TransparentForMouseEvents));

        // An equal painter: nothing happens.
        view.setPainter(std::make_shared<AllStatsWebPainter>(allPainter(kMixed, std::nullopt, RiWebLayer::wheel, 300)));
        view.ensureRendered();
        QCOMPARE(view.renderCount(), 1);
        QCOMPARE(view.semanticsBuildCount(), 1);

        // A focus: painted again, the same nodes.
        view.setPainter(std::make_shared<AllStatsWebPainter>(allPainter(kMixed, QStringLiteral("kills"), RiWebLayer::wheel, 300)));
        view.ensureRendered();
        QCOMPARE(view.renderCount(), 2);
        QCOMPARE(view.semanticsBuildCount(), 1);
        QCOMPARE(view.semanticNodes(), nodes);

        // Other stats: painted again and new nodes.
        RiStatList fewer(kMixed.begin(), kMixed.begin() + 2);
        view.setPainter(std::make_shared<AllStatsWebPainter>(allPainter(fewer, QStringLiteral("kills"), RiWebLayer::wheel, 300)));
        view.ensureRendered();
        QCOMPARE(view.renderCount(), 3);
        QCOMPARE(view.semanticsBuildCount(), 2);
        // Counting the child widgets shows that the three old nodes are already gone, not merely
        // dropped from the view's list.
        QCOMPARE(int(view.findChildren<QWidget*>().size()), 2);

        // A resize paints again without new nodes, and moves them with the web.
        const QRect before = view.semanticNodes()[0]->geometry();
        view.resize(600, 600);
        view.ensureRendered();
        QCOMPARE(view.renderCount(), 4);
        QCOMPARE(view.semanticsBuildCount(), 2);
        // The painter still holds a geometry for 300, so the view has to scale the nodes itself.
        // Twice the side doubles the centre's x, with 2 pixels allowed for rounding.
        QVERIFY(std::abs(view.semanticNodes()[0]->geometry().center().x() - 2 * before.center().x()) <= 2);
    }
};

VEXARIN_TEST(RiRadarPaintersTest)
#include "tst_ri_radar_painters.moc"
