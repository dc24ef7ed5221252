/*
 * Shows the performance profile as one of four views: locked, panels, loading or error. Provider
 * changes lead to render(), which picks the view with performanceViewFor(), brings the panels up
 * to date and hands the widget to setView(). The panels are built once, and a hidden keeper widget
 * owns them while they are out of view; the locked view borrows them as its body and has to give
 * them back before it is deleted. refreshPanels() compares fingerprints of the shown values, so a
 * change that does not touch a panel leaves its widget alone. The first statistics load waits
 * until after the first frame.
 */
#include "presentation/screens/performance/performance_screen.h"

#include "core/errors/player_facing_failure.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/utils/clock.h"
#include "data/models/player_stats/hero_sorter.h"
#include "core/utils/icon_helpers.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/pga_detail_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/rebuild_when_shown.h"
#include "presentation/widgets/common/steam_avatar.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/performance/game_review_header.h"
#include "presentation/widgets/performance/overall_stats_section.h"
#include "presentation/widgets/performance/faction_winrate_card.h"
#include "presentation/widgets/performance/most_played_hero_widget.h"
#include "presentation/widgets/performance/trend_analysis_chart.h"
#include "presentation/widgets/role_insights/role_insights_section.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/performance/performance_locked_view.h"
#include "presentation/widgets/performance/profile_overview_card.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/handler/section_scroll_analytics_handler.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <optional>

using namespace PerfSkin;

namespace {
const QString kLoadingTitle = QStringLiteral("Building your profile");
const QString kLoadingMessage = QStringLiteral(
    "Reading your matches, building your Vexarin score and running the analysis. The more you have played, the longer this takes and "
    "the sharper your insights will be.");
const QString kErrorTitle = QStringLiteral("Unable to load data");
// Used when the provider holds no failure that could be put into words.
const QString kErrorFallback = QStringLiteral("Something went wrong. Try again.");

// A null becomes an invalid QVariant, which keeps a missing value apart from 0. Integers stay
// 64-bit instead of passing through double, and an array or object ends up as its JSON text.
QVariant jsonToVariant(const Json& j) {
    if (j.is_null()) return {};
    if (j.is_boolean()) return j.get<bool>();
    if (j.is_number_integer()) return QVariant::fromValue<qint64>(j.get<qint64>());
    if (j.is_number_unsigned()) return QVariant::fromValue<qint64>(qint64(j.get<quint64>()));
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) return QString::fromStdString(j.get<std::string>());
    return QString::fromStdString(j.dump());
}

// Null, a missing value or the string "0" does not count as zero here; it has to be a JSON number.
bool isZeroNumber(const Json& j) { return j.is_number() && j.get<double>() == 0.0; }

// A box that keeps a persistent piece at its place in a layout while what it holds is replaced.
QWidget* makeAnchor(const QString& name) {
    auto* w = new QWidget;
    w->setObjectName(name);
    bare_layouts::vbox(w);
    return w;
}

void replaceContent(QWidget* anchor, QWidget* content) {
    QLayout* l = anchor->layout();
    // takeAt() hands the layout item to the caller, so it is deleted here, while the widget it
    // held goes separately through deleteLater().
    while (QLayoutItem* item = l->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // Hidden at once because the deletion waits for the event loop; until then the old
            // piece would stay visible over the new one. Passing null as content just empties the
            // anchor.
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    if (content) {
        l->addWidget(content);
        content->show();
    }
}

// Seventeen significant digits tell any two different doubles apart. The default of six would
// print 51.2345678 and 51.2345679 both as 51.2346, and a fingerprint would miss the change.
QString number(double v) { return QString::number(v, 'g', 17); }

// A page area at least `minHeight` below the app bar, holding one centred child.
class MinHeightBox : public QWidget {
public:
    explicit MinHeightBox(QWidget* child, QWidget* parent = nullptr) : QWidget(parent) {
        auto* l = bare_layouts::vbox(this);
        l->addStretch(1);
        l->addWidget(child);
        l->addStretch(1);
        // The minimum height gives the two stretches room to centre the child. A window 900 high
        // with logical(210) at 210 yields 690; a window lower than that share is held at 0.
        watchUiScale(this, [this](const UiMetrics& m) { setMinimumHeight(std::max(0, qRound(m.windowSize.height() - m.logical(210)))); });
    }
};
}  // namespace

// ---- pure parts ----------------------------------------------------------------------------------

bool TrendSelection::operator==(const TrendSelection& o) const {
    // The cheap differences are settled first. A missing list and an empty list count as different
    // selections.
    if (updating != o.updating || trends.has_value() != o.trends.has_value()) return false;
    if (!trends) return true;
    if (trends->size() != o.trends->size()) return false;
    // Rows are compared through their JSON form, in order, so the same rows in another order are a
    // new selection.
    for (size_t i = 0; i < trends->size(); ++i)
        if ((*trends)[i].toJson() != (*o.trends)[i].toJson()) return false;
    return true;
}

std::optional<qint64> publicCheckStatus(const ProfileProvider* profile) {
    // A missing provider, result, data block or status all come out as no value, which
    // performanceViewFor() treats as not locked.
    if (!profile || !profile->checkResult()) return std::nullopt;
    const auto& data = profile->checkResult()->data();
    if (!data || !data->hasStatus()) return std::nullopt;
    return data->status();
}

PerformanceView performanceViewFor(std::optional<qint64> status, PlayerStatsState state, bool hasStats) {
    // Tested first, so a locked status wins even when statistics are held.
    if (status && (*status == 15 || *status == 16)) return PerformanceView::locked;
    // Held statistics outrank the load state: during a reload, or after one that failed, the
    // panels stay up instead of giving way to the loader or the error.
    if (hasStats) return PerformanceView::panels;
    // The initial state counts as loading, because the first request goes out only after the first
    // frame and an error would otherwise flash up before it.
    if (state == PlayerStatsState::initial || state == PlayerStatsState::loading) return PerformanceView::loading;
    return PerformanceView::error;
}

bool isBrokenTrendPoint(const MatchTrendModel& row) {
    // One zero among the four is enough to drop the row, since a zero would pull the chart's line
    // to the floor. Null values pass.
    return isZeroNumber(row.vexarinScore()) || isZeroNumber(row.gpm()) || isZeroNumber(row.xpm()) || isZeroNumber(row.startTime());
}

QVariantList trendPoints(const std::vector<MatchTrendModel>& rows) {
    // Pointers into rows, which outlives this call; the models are not copied for filtering and
    // sorting.
    std::vector<const MatchTrendModel*> kept;
    for (const MatchTrendModel& r : rows)
        if (!isBrokenTrendPoint(r)) kept.push_back(&r);
    // The newest-first list the chart expects is the reverse of what arrives; but a backend (or the
    // sample) that already sends oldest first would then run time backwards. When every row has a
    // start time, the start times decide, so point 1 is the oldest match whichever way the list came.
    std::reverse(kept.begin(), kept.end());
    // Reads a start time given as a number or as a numeric string; anything else has no start
    // time.
    const auto startOf = [](const MatchTrendModel* r) -> std::optional<double> {
        const Json& t = r->startTime();
        if (t.is_number()) return t.get<double>();
        if (t.is_string()) {
            bool ok = false;
            const double v = QString::fromStdString(t.get<std::string>()).toDouble(&ok);
            if (ok) return v;
        }
        return std::nullopt;
    };
    // One row without a start time leaves the whole list in its reversed order, as it could not be
    // compared. Times arriving as 300, 100, 200 are reversed to 200, 100, 300 and sorted to 100,
    // 200, 300. The sort is stable, so equal times keep their reversed order.
    if (std::all_of(kept.begin(), kept.end(), [&](const MatchTrendModel* r) { return startOf(r).has_value(); }))
        std::stable_sort(kept.begin(), kept.end(), [&](const MatchTrendModel* a, const MatchTrendModel* b) { return *startOf(a) < *startOf(b); });
    QVariantList points;
    // Numbers the rows that were kept, so dropped rows leave no holes: five rows with one broken
    // become games 1 to 4.
    int game = 1;
    for (auto it = kept.begin(); it != kept.end(); ++it, ++game) {
        const MatchTrendModel& r = **it;
        QVariantMap p;
        p.insert(QStringLiteral("game"), game);
        p.insert(QStringLiteral("match_id"), r.matchId());
        p.insert(QStringLiteral("vexarin_score"), jsonToVariant(r.vexarinScore()));
        p.insert(QStringLiteral("gpm"), jsonToVariant(r.gpm()));
        p.insert(QStringLiteral("xpm"), jsonToVariant(r.xpm()));
        p.insert(QStringLiteral("start_time"), jsonToVariant(r.startTime()));
        p.insert(QStringLiteral("isVexairn"), r.coached());
        p.insert(QStringLiteral("result"), r.result());
        points.push_back(p);
    }
    return points;
}

// ---- trend slot ----------------------------------------------------------------------------------

namespace {
class TrendDimmer : public QWidget {
public:
    explicit TrendDimmer(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("trend-updating-dim"));
        auto* l = bare_layouts::vbox(this);
        l->addStretch(1);
        l->addWidget(new MarkLoader(std::nullopt, 40), 0, Qt::AlignCenter);
        l->addStretch(1);
    }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor c = QColor::fromRgba(AppPalette::scaffold);
        // The alpha is set to 0.6 so the chart shows faintly through while new data is on its way.
        c.setAlphaF(0.6);
        p.fillRect(rect(), c);
    }
};
}  // namespace

TrendSlot::TrendSlot(PerformanceProvider* performance, PGADetailProvider* pga, QWidget* parent)
    : QWidget(parent), m_performance(performance), m_pga(pga) {
    setObjectName(QStringLiteral("performance-trend-slot"));
    // The slot's height is fixed from the chart's hint by setSelection() and event(), so the
    // layout must not stretch it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Applies a new trend selection and tells whether anything changed. An equal selection returns
// early, which keeps the chart and its state untouched through unrelated provider changes. The
// first call gets past that test because no selection is stored yet.
bool TrendSlot::setSelection(const TrendSelection& selection) {
    if (m_selection && *m_selection == selection) return false;
    m_selection = selection;
    ++m_rebuilds;
    delete m_dim;
    m_dim = nullptr;
    const bool hasRows = selection.trends && !selection.trends->empty();
    const QVariantList points = hasRows ? trendPoints(*selection.trends) : QVariantList{};
    // The cast holds because the one thing stored in m_chart is the TrendAnalysisChart created
    // below; a null pointer passes through as null.
    auto* chart = static_cast<TrendAnalysisChart*>(m_chart);
    if (!hasRows) {
        // No trend list at all: the chart goes, with its outcome polling.
        delete m_chart;
        m_chart = nullptr;
    } else if (chart) {
        // An existing chart takes the new points in place, even when filtering has left none.
        chart->setPoints(points);
    } else if (!points.isEmpty()) {
        // A first chart needs at least one usable point. When all rows were broken and there was
        // no chart yet, the slot stays empty.
        chart = new TrendAnalysisChart(points, TrendChartDeps{m_performance, m_pga}, this);
        m_chart = chart;
        m_chart->show();
    }
    // Dimming needs a chart with points beneath it. The cover is made last and raised so it lies
    // over a chart created in this same call.
    if (m_chart && selection.updating && !points.isEmpty()) {
        m_dim = new TrendDimmer(this);
        m_dim->show();
        m_dim->raise();
    }
    // Without a chart the hint is 0 by 0, so the slot folds away and leaves no blank area.
    setFixedHeight(sizeHint().height());
    updateGeometry();
    // If the size came out the same, Qt sends no resize event and a new chart or cover would have
    // no geometry. The null event marks this direct call, and the handler then skips the base
    // class.
    resizeEvent(nullptr);
    return true;
}

QSize TrendSlot::sizeHint() const {
    if (!m_chart) return QSize(0, 0);
    return QSize(m_chart->sizeHint().width(), m_chart->sizeHint().height());
}

bool TrendSlot::event(QEvent* e) {
    // The chart's height follows the window's (its plot is a share of it): keep the slot as tall.
    if (e->type() == QEvent::LayoutRequest && m_chart && height() != sizeHint().height()) {
        // Reached when the heights differ, so a layout request that changes nothing causes no
        // further resizing.
        setFixedHeight(sizeHint().height());
        resizeEvent(nullptr);
    }
    return QWidget::event(e);
}

void TrendSlot::resizeEvent(QResizeEvent* e) {
    if (e) QWidget::resizeEvent(e);
    // Chart and cover both get the whole slot, so the dimmed area matches the chart exactly.
    if (m_chart) m_chart->setGeometry(rect());
    if (m_dim) m_dim->setGeometry(rect());
}

// ---- header band ---------------------------------------------------------------------------------

PerformanceHeaderBand::PerformanceHeaderBand(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("performance-header-band"));
    auto* col = bare_layouts::vbox(this);
    col->addWidget(new PerfEyebrow(QStringLiteral("Performance profile")));
    col->addWidget(new PerfGap(8));
    KitTextOptions o;
    o.wrap = true;
    auto* title = new KitText(QStringLiteral("Your recent matches, measured"), KitText::scaled(AppTheme::headline27), o);
    title->setObjectName(QStringLiteral("performance-header-title"));
    Reveal::Config rc;
    rc.delayMs = 0;
    rc.rise = 12;
    rc.durationMs = 320;
    rc.animate = true;
    rc.id = QStringLiteral("performance.header");
    rc.replayOnEntrance = true;
    col->addWidget(new Reveal(title, rc));
    // The hint is also the upper limit of the height, so spare room goes to the stretch at the end
    // of the panels and not to the header.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// ---- screen --------------------------------------------------------------------------------------

const std::vector<QString>& PerformanceScreen::sectionNames() {
    // These names label the sections for the scroll reporter and are also the keys for
    // sectionKey(). The lookups in buildPanels() and refreshPanels() repeat them as literals, so a
    // rename has to reach those too, or the lookup returns null.
    static const std::vector<QString> names = {QStringLiteral("profile_card"),   QStringLiteral("overview_summary"),
                                               QStringLiteral("strength_areas"), QStringLiteral("trend_analysis"),
                                               QStringLiteral("faction_winrate"), QStringLiteral("most_played_heroes")};
    return names;
}

QString PerformanceScreen::summaryFallback() {
    return QStringLiteral(
        "Your coach is still reading your recent matches. Your performance summary appears here once they have been analysed.");
}

PerformanceScreen::PerformanceScreen(PerformanceScreenDeps deps, QWidget* parent) : QWidget(parent), m_deps(deps) {
    setObjectName(QStringLiteral("PerformanceScreen"));
    m_host = bare_layouts::vbox(this);
    // Room under the tab bar, as on the frame's other pages.
    watchUiScale(this, [this](const UiMetrics& m) { m_host->setContentsMargins(0, qRound(m.pxY(24)), 0, qRound(m.pxY(24))); });
    // Hidden owner for pieces that are out of view. As a child of the screen it takes whatever it
    // still holds with it when the screen is destroyed.
    m_keeper = new QWidget(this);
    m_keeper->setObjectName(QStringLiteral("performance-keeper"));
    m_keeper->hide();

    // Start-up: the section keys, the opening time, the scroll reporter, then the view events.
    for (const QString& name : sectionNames()) m_sectionKeys.emplace_back(name, makeAnchor(QStringLiteral("section:") + name));
    // Gives the anchors an owner until buildPanels() and refreshPanels() move them to their
    // places.
    for (auto& [name, key] : m_sectionKeys) key->setParent(m_keeper);
    m_openedAtMs = Clock::instance().nowMsSinceEpoch();
    // The scroll callback captures the analytics client itself, so it does not reach back into the
    // screen.
    AnalyticsService* sink = &analytics();
    m_scrollHandler = new SectionScrollAnalyticsHandler(
        QStringLiteral("s_pprofile"), m_sectionKeys, [sink](const QString& e, const QVariantMap& p) { sink->logEvent(e, p); }, nullptr, this);
    analytics().logScreenView(QStringLiteral("pprofile"));
    analytics().logEvent(QStringLiteral("tab_pprofile_open"));

    // Needs the section anchors from above and must precede render(), which uses the panels and
    // the trend slot without a null test.
    buildPanels();

    m_rebuild = new RebuildWhenShown(this, [this] { onDependenciesChanged(); });
    if (m_deps.performance) connect(m_deps.performance, &PerformanceProvider::changed, m_rebuild, &RebuildWhenShown::request);
    if (m_deps.profile) connect(m_deps.profile, &ProfileProvider::changed, m_rebuild, &RebuildWhenShown::request);
    // Drawn directly once, so a view is in place for the first frame without waiting for a
    // provider signal.
    render();

    QPointer<PerformanceScreen> self(this);
    // The load and the scroll reporter wait for a frame, so opening the page is not held up by
    // them. The screen may be gone by then, hence the tracked pointer.
    afterNextFrame(this, [self] {
        if (!self) return;
        self->ensureStats();
        self->m_scrollHandler->attach(self);
    });
}

PerformanceScreen::~PerformanceScreen() {
    // Stops onDependenciesChanged() from rendering into a screen that is being taken down. The
    // child widgets still exist in this body; the base class deletes them afterwards.
    m_closed = true;
    m_scrollHandler->detach();
    // The wall clock can be set back while the page is open, so a negative duration is reported as
    // 0.
    const qint64 elapsed = std::max<qint64>(0, Clock::instance().nowMsSinceEpoch() - m_openedAtMs);
    analytics().logEvent(QStringLiteral("tab_pprofile_close"), {{QStringLiteral("duration_ms"), elapsed}});
    // The locked view borrows the panels; give them back so each piece is deleted once.
    if (auto* locked = qobject_cast<PerformanceLockedView*>(m_current.data())) locked->takeBody(m_keeper);
}

AnalyticsService& PerformanceScreen::analytics() const { return m_deps.analytics ? *m_deps.analytics : AnalyticsService::instance(); }

QWidget* PerformanceScreen::sectionKey(const QString& name) const {
    for (const auto& [n, key] : m_sectionKeys)
        if (n == name) return key;
    return nullptr;
}

int PerformanceScreen::trendRebuilds() const { return m_trendSlot ? m_trendSlot->rebuilds() : 0; }
ProfileOverviewCard* PerformanceScreen::profileCard() const { return m_profileCard; }
OverallStatsSection* PerformanceScreen::overallStats() const { return m_overallStats; }

void PerformanceScreen::onDependenciesChanged() {
    if (m_closed) return;
    render();
    QPointer<PerformanceScreen> self(this);
    // The reporter is attached again after the frame, when sections that render() replaced or
    // moved have their new positions.
    afterNextFrame(this, [self] {
        if (self) self->m_scrollHandler->attach(self);
    });
}

void PerformanceScreen::ensureStats() {
    PerformanceProvider* p = m_deps.performance;
    if (!p) return;
    const QString current = p->steamId();
    // Statistics count as current when they are held and were loaded for the same Steam id. After
    // a change of player the old ones are still held, but under another id, so a load is started.
    const bool held = p->stats().has_value();
    // No request for an unknown player: a load needs a Steam id.
    if (!(held && p->loadedSteamId() == std::optional<QString>(current)) && !current.isEmpty()) p->loadPlayerStats(current);
    // The rank comes from the statistics held now, not from the load just started.
    if (p->stats() && m_deps.goals) {
        const std::optional<QString> name = RankIconHelper::rankNameForKey(QString::number(p->stats()->rankInfo()));
        // A rank without a name is not passed on, which leaves the goal provider's earlier rank as
        // it was.
        if (name && !name->isEmpty()) m_deps.goals->updatePlayerRank(*name);
    }
}

QCoro::Task<void> PerformanceScreen::reloadStats() {
    QPointer<PerformanceProvider> p = m_deps.performance;
    // A press during a running load is dropped, so repeated presses do not stack up requests.
    if (!p || p->state() == PlayerStatsState::loading) co_return;
    QString id = p->steamId();
    // If the current id is empty, the id of the last loaded player is tried; with neither there is
    // nothing to ask for.
    if (id.isEmpty()) id = p->loadedSteamId().value_or(QString());
    if (id.isEmpty()) co_return;
    // The outcome is not handled here: the page is redrawn through the connection to
    // PerformanceProvider::changed.
    co_await p->loadPlayerStats(id);
}

QString PerformanceScreen::summaryText(const PerformanceProvider& provider) {
    const std::optional<QString> s = provider.performanceSummary();
    // A summary of blanks counts as missing. One with text is returned as it came, untrimmed.
    if (s && !s->trimmed().isEmpty()) return *s;
    return summaryFallback();
}

std::vector<MostPlayedHeroModel> PerformanceScreen::sortedHeroes(const std::vector<MostPlayedHeroModel>& heroes) {
    return HeroSorter::sortMostPlayed(heroes);
}

TrendSelection PerformanceScreen::trendSelection(const PerformanceProvider& provider) {
    TrendSelection s;
    // Without statistics the list stays unset, and TrendSlot then removes its chart.
    if (provider.stats()) s.trends = provider.stats()->matchTrends();
    s.updating = provider.isUpdatingTrend();
    return s;
}

std::shared_ptr<const RoleInsightsData> PerformanceScreen::buildRoleInsights(const PerformanceProvider& provider) {
    Json distribution, insights;
    const PlayerStatsResponseModel* stats = provider.stats() ? &*provider.stats() : nullptr;
    return RoleInsightsMemo::build(roleInsightsInputsOf(stats, provider.rankInfo(), distribution, insights));
}

// Goes through the screen's memo, where buildRoleInsights() works from a provider alone and
// touches no screen state. A missing provider gives null statistics and no rank.
std::shared_ptr<const RoleInsightsData> PerformanceScreen::roleInsights() {
    const PerformanceProvider* p = m_deps.performance;
    Json distribution, insights;
    const PlayerStatsResponseModel* stats = p && p->stats() ? &*p->stats() : nullptr;
    return m_roleInsights.get(roleInsightsInputsOf(stats, p ? p->rankInfo() : std::nullopt, distribution, insights));
}

// Lays the panels out for RevealGroup, with a gap after each one, the last included. The gap is a
// separate widget, remembered on its panel under "perfPanelGap"; refreshPanels() reads that same
// property name to hide the two together.
void PerformanceScreen::stackPanels(QWidget* group, const QList<Reveal*>& panels) {
    auto* col = bare_layouts::vbox(group);
    for (Reveal* panel : panels) {
        col->addWidget(panel);
        auto* gap = new QWidget(group);
        gap->setObjectName(QStringLiteral("performance-panel-gap"));
        gap->setAttribute(Qt::WA_TransparentForMouseEvents);
        watchUiScale(gap, [gap](const UiMetrics& m) { gap->setFixedHeight(qRound(m.pxY(24))); });
        // A panel left out takes its gap with it.
        panel->setProperty("perfPanelGap", QVariant::fromValue<QObject*>(gap));
        col->addWidget(gap);
    }
}

void PerformanceScreen::buildPanels() {
    m_panels = new QWidget(m_keeper);
    m_panels->setObjectName(QStringLiteral("performance-panels"));
    auto* col = bare_layouts::vbox(m_panels);
    col->addWidget(new PerformanceHeaderBand);
    auto* gap = new QWidget;
    watchUiScale(gap, [gap](const UiMetrics& m) { gap->setFixedHeight(qRound(m.pxY(24))); });
    col->addWidget(gap);

    // Lives in the keeper until an OverallStatsSection takes it in, and goes back there whenever
    // that section is replaced.
    m_trendSlot = new TrendSlot(m_deps.performance, m_deps.pga, m_keeper);
    m_roleInsightsWrap = sectionKey(QStringLiteral("strength_areas"));
    // The anchor sits in a wrapper so that the tour has a fixed widget to point at while the hero
    // panel inside is filled later.
    auto* topPicks = new QWidget;
    topPicks->setObjectName(QStringLiteral("performance-top-picks"));
    bare_layouts::vbox(topPicks)->addWidget(sectionKey(QStringLiteral("most_played_heroes")));
    PpTour::topPicks().attach(topPicks);

    // The order here is the order on the page. "overview_summary" is absent because that anchor
    // goes inside the overall stats section, which itself fills "trend_analysis".
    const QList<QWidget*> panels = {sectionKey(QStringLiteral("profile_card")), m_roleInsightsWrap, sectionKey(QStringLiteral("trend_analysis")),
                                    sectionKey(QStringLiteral("faction_winrate")), topPicks};
    // Changing a widget's parent hides it, so the anchors are shown explicitly; they really appear
    // once the panels leave the hidden keeper.
    for (QWidget* w : panels) w->show();
    const auto rc = RevealGroup::Config::panels(QStringLiteral("performance.panels"));
    col->addWidget(new RevealGroup(panels, rc, &PerformanceScreen::stackPanels));
    col->addStretch(1);
}

// Brings the panels up to date for both the panels view and the locked view. With no provider or
// no statistics it fills them with defaults, so the locked view has something to show behind it.
void PerformanceScreen::refreshPanels() {
    PerformanceProvider* p = m_deps.performance;
    const PlayerStatsResponseModel* stats = p && p->stats() ? &*p->stats() : nullptr;

    // Profile card.
    ProfileOverviewCardConfig pc;
    const ScoreImprovementBadge badge = p ? scoreImprovementBadge(*p) : ScoreImprovementBadge{};
    if (stats) {
        pc.playerName = stats->playerName();
        pc.photoUrl = SteamAvatar::shownAddress(stats->playerPhoto());
        pc.rank = stats->rankInfo();
        // A missing last match (0) is no date the player played on.
        if (stats->overviewSummary().lastMatchDate() > 0) pc.lastPlayed = stats->overviewSummary().lastMatchDateText();
        pc.matchCount = int(stats->overviewSummary().totalMatchesAnalyzed());
        pc.averageScore = stats->vexarinMetrics().avgVexarinScore();
        pc.metricsHidden = stats->vexarinMetrics().hidden();
    }
    pc.summary = p ? summaryText(*p) : summaryFallback();
    pc.deltaText = badge.text;
    pc.deltaUp = badge.deltaUp();
    // While a load or trend update runs, "0%" is taken as not known yet and shown as a
    // placeholder. Once both have ended, the same text stands as a real zero.
    pc.deltaPlaceholder = p && (p->state() == PlayerStatsState::loading || p->isUpdatingTrend()) && badge.text == QStringLiteral("0%");
    pc.summaryKey = &PpTour::aiSummary();
    // Joins the card's values with a control character that does not turn up in normal text, so
    // "ab", "c" and "a", "bc" give different results. A new field in the config has to be added
    // here as well, or the card will not follow its changes.
    const QString profileFp = QStringList{pc.playerName, pc.photoUrl, pc.rank ? QString::number(*pc.rank) : QStringLiteral("-"),
                                          pc.lastPlayed.value_or(QStringLiteral("-")), QString::number(pc.matchCount), number(pc.averageScore),
                                          pc.summary, pc.deltaText, pc.deltaUp ? QString::number(*pc.deltaUp) : QStringLiteral("-"),
                                          QString::number(pc.deltaPlaceholder), QString::number(pc.metricsHidden)}
                                  .join(QChar(0x1F));
    // The second test forces the first build, when there is no card yet.
    if (profileFp != m_profileFingerprint || !m_profileCard) {
        m_profileFingerprint = profileFp;
        auto* card = new ProfileOverviewCard(pc);
        // The tour marks belong to widgets inside the card, so they are attached anew to each card
        // built.
        PpTour::avatar().attach(card, {QStringLiteral("profile-avatar"), QStringLiteral("profile-rank-block")});
        m_profileCard = card;
        replaceContent(sectionKey(QStringLiteral("profile_card")), card);
    }

    // Role insights, from five matches on.
    const bool insights = stats && stats->totalMatchesAvailable() > 4;
    // RevealGroup wraps the panels, so the wrapper is found through its child. The gap is switched
    // with it; left visible, it would double the space between the neighbours.
    for (Reveal* r : m_panels->findChildren<Reveal*>())
        if (r->child() == m_roleInsightsWrap) {
            r->setVisible(insights);
            if (auto* g = qobject_cast<QWidget*>(r->property("perfPanelGap").value<QObject*>())) g->setVisible(insights);
        }
    // Parsed here, once per distinct input, for the section that will show it.
    if (insights) {
        std::shared_ptr<const RoleInsightsData> data = roleInsights();
        // The provider is not null here: insights needs statistics, and those come from it.
        std::optional<MiniGoalsDocument> goals = p->miniGoals();
        // An existing section takes new inputs in place. If the match count drops to four or
        // fewer, the section is kept, hidden, with its last data.
        if (m_roleInsightsSection) {
            m_roleInsightsSection->setInputs(std::move(data), std::move(goals), p->miniGoalsMissing());
        } else {
            auto* section = new RoleInsightsSection(std::move(data), std::move(goals), p->miniGoalsMissing());
            PpTour::strengths().attach(section, {QStringLiteral("ri-coaching")});
            PpTour::topPicks().attach(section, {QStringLiteral("role-tab"), QStringLiteral("ri-role-card")});
            m_roleInsightsSection = section;
            replaceContent(m_roleInsightsWrap, section);
        }
    }

    // Overall stats around the trend slot; the slot itself follows only the trend selection.
    if (p) m_trendSlot->setSelection(trendSelection(*p));
    else m_trendSlot->setSelection(TrendSelection{});
    OverallStatsSectionConfig oc;
    if (stats) {
        const OverviewSummaryModel& o = stats->overviewSummary();
        oc.matchCount = int(o.totalMatchesAnalyzed());
        oc.winRate = o.winRatePercentage();
        oc.wins = int(o.totalWins());
        oc.losses = int(o.totalLosses());
        oc.currentStreak = o.currentStreak();
        oc.avgDuration = o.avgGameDurationFormatted();
    }
    const QString statsFp = QStringList{QString::number(oc.matchCount), number(oc.winRate), QString::number(oc.wins), QString::number(oc.losses),
                                        oc.currentStreak, oc.avgDuration}
                                .join(QChar(0x1F));
    if (statsFp != m_statsFingerprint || !m_overallStats) {
        m_statsFingerprint = statsFp;
        // The trend slot and the summary anchor sit inside the old section. It has to release them
        // to the keeper first, as replaceContent() deletes the section together with whatever it
        // still contains.
        if (m_overallStats) m_overallStats->release(m_keeper);
        oc.statsKey = sectionKey(QStringLiteral("overview_summary"));
        oc.trendArea = m_trendSlot;
        auto* section = new OverallStatsSection(oc);
        m_overallStats = section;
        replaceContent(sectionKey(QStringLiteral("trend_analysis")), section);
    }

    // Faction win rates: Radiant, then Dire.
    const FactionWinrateCardData faction =
        stats ? FactionWinrateCardData::fromFactionWinrates(stats->factionWinrates()) : FactionWinrateCardData{};
    const QString factionFp = QStringLiteral("%1/%2/%3 %4/%5/%6")
                                  .arg(faction.radiantWinRate).arg(faction.radiantWins).arg(faction.radiantLosses)
                                  .arg(faction.direWinRate).arg(faction.direWins).arg(faction.direLosses);
    // The stored text starts empty and the formatted one contains slashes even without data, so
    // the first pass builds a card.
    if (factionFp != m_factionFingerprint) {
        m_factionFingerprint = factionFp;
        replaceContent(sectionKey(QStringLiteral("faction_winrate")), new FactionWinrateCard(faction));
    }

    // Most-played heroes, in display order; the panel stays and takes a changed list.
    std::vector<MostPlayedHeroModel> heroes = stats ? sortedHeroes(stats->mostPlayedHeroes()) : std::vector<MostPlayedHeroModel>{};
    QStringList heroKey;
    // The whole JSON of a hero goes into the key, in display order, so a changed value or a
    // changed ranking is noticed.
    for (const MostPlayedHeroModel& h : heroes) heroKey << QString::fromStdString(h.toJson().dump());
    const QString heroesFp = heroKey.join(QLatin1Char('\n'));
    QWidget* heroesSlot = sectionKey(QStringLiteral("most_played_heroes"));
    // The panel is found through the anchor's layout, which is empty until the first pass.
    auto* heroesPanel = heroesSlot->layout()->count() ? qobject_cast<MostPlayedHeroWidget*>(heroesSlot->layout()->itemAt(0)->widget()) : nullptr;
    if (!heroesPanel) {
        m_heroesFingerprint = heroesFp;
        replaceContent(heroesSlot, new MostPlayedHeroWidget(std::move(heroes)));
    } else if (heroesFp != m_heroesFingerprint) {
        m_heroesFingerprint = heroesFp;
        heroesPanel->setHeroes(std::move(heroes));
    }
}

PerformanceLockedView* PerformanceScreen::buildLockedView(int status) {
    ProfileProvider* profile = m_deps.profile;
    PerformanceLockedViewConfig c;
    c.status = status;
    QPointer<ProfileProvider> pp = profile;
    c.onRefresh = [pp] {
        if (pp) pp->recheckAfterEnablingPublicData();
    };
    if (profile) {
        c.refreshAvailableAt = profile->publicCheckUnlock();
        // Any of the three running steps marks the view as busy, from the check itself to the wait
        // for the backend.
        c.busy = profile->isChecking() || profile->isRefreshing() || profile->isAwaitingBackendRefresh();
        c.noVerdict = profile->refreshGaveNoVerdict();
    }
    // The locked view shows the panels as its body, so they are filled before it is built or
    // updated.
    refreshPanels();
    // With the panels already in a locked view, a new config is enough. Returning the same widget
    // makes setView() stop early, so nothing is rebuilt.
    if (auto* current = qobject_cast<PerformanceLockedView*>(m_current.data()); current && current->body() == m_panels) {
        current->setConfig(c);
        return current;
    }
    if (auto* current = qobject_cast<PerformanceLockedView*>(m_current.data())) current->takeBody(m_keeper);
    // Coming from the panels view, the panels are taken out of the page and m_current is cleared
    // first. Otherwise setView() would treat them as the old view, hide them and move them to the
    // keeper, out of the locked view that has just adopted them.
    if (m_current == m_panels) {
        m_host->removeWidget(m_panels);
        m_current = nullptr;
    }
    return new PerformanceLockedView(c, m_panels);
}

void PerformanceScreen::render() {
    PerformanceProvider* p = m_deps.performance;
    const std::optional<qint64> status = publicCheckStatus(m_deps.profile);
    const PlayerStatsState state = p ? p->state() : PlayerStatsState::initial;
    const PerformanceView view = performanceViewFor(status, state, p && p->stats().has_value());
    switch (view) {
    case PerformanceView::locked:
        // The status holds a value here, since the locked view is chosen for two set values and no
        // others.
        setView(view, buildLockedView(int(*status)));
        break;
    case PerformanceView::panels:
        // Refreshed before being shown, so the panels do not appear with old content first.
        refreshPanels();
        setView(view, m_panels);
        break;
    case PerformanceView::loading: {
        // A loader already on screen is kept, so further provider changes do not restart it.
        if (m_view == view && m_current) break;
        LoadingWidgetConfig lc;
        lc.title = kLoadingTitle;
        lc.message = kLoadingMessage;
        lc.compact = false;
        auto* box = new MinHeightBox(new LoadingWidget(lc));
        box->setObjectName(QStringLiteral("performance-loading"));
        setView(view, box);
        break;
    }
    case PerformanceView::error: {
        const QString message =
            p && p->failure() ? PlayerFacingFailure::message(*p->failure(), HttpErrorSource::playerStats()) : kErrorFallback;
        // The message is stored on the box as a property. The same message keeps the box, and a
        // different one gets a new box.
        if (m_view == view && m_current && m_current->property("perfMessage").toString() == message) break;
        QPointer<PerformanceScreen> self(this);
        auto* empty = new EmptyState(kErrorTitle, message, QStringLiteral("Try again"), [self] {
            if (self) self->reloadStats();
        });
        auto* box = new MinHeightBox(empty);
        box->setObjectName(QStringLiteral("performance-error"));
        box->setProperty("perfMessage", message);
        setView(view, box);
        break;
    }
    }
}

// Swaps the page's one visible widget and settles what becomes of the old one. From locked to
// panels, the locked view first returns the panels to the keeper and is then deleted, after which
// the panels move into the page and are shown.
void PerformanceScreen::setView(PerformanceView view, QWidget* widget) {
    m_view = view;
    if (m_current == widget) return;
    if (QWidget* old = m_current) {
        m_host->removeWidget(old);
        // Must come before deleteLater() below, or the borrowed panels would be destroyed with the
        // view.
        if (auto* locked = qobject_cast<PerformanceLockedView*>(old)) locked->takeBody(m_keeper);
        // The panels are reused for the life of the screen, so they are parked in the keeper; any
        // other view is thrown away and built anew when needed.
        if (old == m_panels) {
            old->hide();
            old->setParent(m_keeper);
        } else {
            old->hide();
            old->deleteLater();
        }
    }
    m_current = widget;
    if (widget) {
        m_host->addWidget(widget);
        widget->show();
    }
}
