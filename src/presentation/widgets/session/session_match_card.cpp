/*
 * Shows one finished match as a card and waits for its analysis. refresh() is the centre: it
 * combines the provider's cached analysis with the match data, picks what the score square and the
 * bottom area show, and calls applyMetrics(), which rebuilds the parts that depend on size and
 * then places everything through layoutFor(). While there is neither score nor failure, a periodic
 * poll loads the analysis until it is ready or the attempts run out. Loading is asynchronous and
 * the card can be destroyed meanwhile, so each coroutine checks a QPointer before it touches
 * members again after a wait.
 */
#include "presentation/widgets/session/session_match_card.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "core/utils/icon_helpers.h"
#include "core/json/json_read.h"
#include "core/json/model_support.h"
#include "presentation/providers/pga_detail_provider.h"
#include "presentation/providers/provider_support.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/custom_badge.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_container.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/pga/pga_debrief_adapter.h"
#include "presentation/widgets/pga/pga_format.h"
#include "presentation/widgets/session/custom_circular_meter.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/date_formats.h"
#include "ui/theme/responsive_util.h"
#include "ui/theme/number_formats.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <map>

namespace {
constexpr unsigned kText = 0xFFF1F5F9;
constexpr unsigned kSecondary = 0xFF94A3B8;
constexpr unsigned kLoss = 0xFFEF4444;
constexpr unsigned kWin = 0xFF489766;
constexpr unsigned kDivider = 0xFF2A3140;
const QString kErrorIcon = QStringLiteral(":/icons/error-outline.svg");
const QString kInfoIcon = QStringLiteral(":/icons/callout/info_outline.svg");
const QString kDotIcon = QStringLiteral(":/icons/ellipse.svg");

using argb::c;

// Whole numbers, halves away from zero.
QString whole(double v) { return QString::number(qint64(std::llround(v))); }
QString rounded(double v) { return whole(v); }

TextStyle display(const UiMetrics& m, int weight, double size, unsigned colour) {
    return AppTheme::displayStyle(weight, m.textScale(), size, size * 1.2, c(colour));
}

// One figure beside its benchmark on one line, scaled down to fit its cell, aligned left.
class StatCell : public QWidget {
public:
    explicit StatCell(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("session-stat")); }
    void setStat(const SessionStat& s) {
        m_label = s.label();
        m_value = s.value();
        m_bench = s.benchmark();
        // The painted text is invisible to a screen reader, so it gets the row as one string, such
        // as "N/W: 12.3k/10.5".
        kit_a11y::setPaintedText(this, m_label + QLatin1Char(' ') + m_value + m_bench);
        update();
    }
    QString value() const { return m_value; }
    QString benchmark() const { return m_bench; }
    QString label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        const TextStyle label = display(m, 500, 17, kSecondary), value = display(m, 700, 23, kText);
        const double gap = m.pxY(16);
        const double wl = kitTextWidth(m_label, label), wv = kitTextWidth(m_value, value), wb = kitTextWidth(m_bench, label);
        const double natural = wl + gap + wv + (m_bench.isEmpty() ? 0 : gap + wb);
        // The row only ever shrinks: a natural width of 250 in a cell of 200 gives a scale of 0.8,
        // and a row that fits keeps 1.0.
        const double scale = natural > width() && natural > 0 ? width() / natural : 1.0;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        // The painter is scaled, so the height is divided by the same factor to keep the text
        // centred: 50 px at 0.8 becomes 62.5 units.
        const double h = height() / scale;
        KitTextOptions o;
        o.wrap = false;
        o.overflowVisible = true;
        o.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        double x = 0;
        drawKitText(p, QRectF(x, 0, wl + 1, h), m_label, label, o);
        x += wl + gap;
        drawKitText(p, QRectF(x, 0, wv + 1, h), m_value, value, o);
        x += wv + gap;
        if (!m_bench.isEmpty()) drawKitText(p, QRectF(x, 0, wb + 1, h), m_bench, label, o);
    }

private:
    QString m_label, m_value, m_bench;
};

class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        IconCache::instance().paint(p, kDotIcon, rect(), c(kSecondary));
    }
};

// The red panel of a failed or unanalysable match.
class FailurePanel : public QWidget {
public:
    explicit FailurePanel(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("session-failure-panel")); }

protected:
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor red = c(kLoss);
        // A pen 1 px wide is centred on its path, so the half-pixel inset below puts the border on
        // whole pixels inside the widget.
        p.setPen(QPen(withAlpha(red, 0.35), 1));
        p.setBrush(withAlpha(red, 0.08));
        const double r = m.logical(2);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        const double pad = m.px(24), icon = m.logical(20);
        // The icon is centred on a single title line, so it stays beside the first line when the
        // title wraps. Padding and icon size must agree with the failure branch of layoutFor() and
        // applyGeometry(), which leave the room for it.
        const double titleH = std::max(icon, 17 * m.textScale() * 1.2);
        IconCache::instance().paint(p, kErrorIcon, QRectF(pad, pad + (titleH - icon) / 2, icon, icon), red);
    }
};

CustomButton* outlinedButton(const QString& text, std::function<void()> fn, const QString& name, QWidget* parent) {
    auto* button = CustomButton::outlined(std::move(fn), std::nullopt, true, ButtonSize::medium, 10.0, parent);
    button->setObjectName(name);
    KitTextOptions o;
    o.alignment = Qt::AlignCenter;
    o.wrap = false;
    auto* label = new KitText(text, [](const UiMetrics& m) { return display(m, 700, 17, kText); }, o);
    label->setObjectName(name + QStringLiteral("-label"));
    // The label covers the button, so it lets the mouse through; otherwise it would take the
    // clicks meant for the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->setCustomContent(label);
    return button;
}

// The card's content area: it draws the divider under the match row.
class CardBody : public QWidget {
public:
    explicit CardBody(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("session-match-card-body")); }
    void setDividerY(int y) {
        if (y == m_y) return;
        m_y = y;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, m_y, width(), 1), c(kDivider));
    }

private:
    // Above the visible area, so no line shows until applyGeometry() has set the real position.
    int m_y = -1;
};

void setButtonText(CustomButton* button, const QString& text) {
    // The label was handed over as custom content by outlinedButton(), and the accessible name is
    // kept equal to it, so a reader hears "checking" and "try again" changes as well.
    if (auto* label = qobject_cast<KitText*>(button->customContent())) label->setText(text);
    button->setAccessibleName(text);
}
}  // namespace

// ---------------------------------------------------------------- card data

namespace {
// The figures one card row pair reads, the participations in percent.
struct CardFigures {
    // Filled by position in both sessionStats() functions. All members are doubles, so a changed
    // order compiles and silently swaps figures on the card.
    double netWorth = 0, xpm = 0, lastHits = 0, denies = 0, deathPar = 0, observer = 0, sentry = 0, killPar = 0, kills = 0, deaths = 0,
           assists = 0;
};

// Returns seven rows in the order of the card's cells. Without a benchmark set the benchmark texts
// are empty and StatCell leaves them out. A net worth of 12345 against 10500 gives "12.3k" and
// "/10.5".
std::vector<SessionStat> statsOf(const CardFigures& v, const std::optional<CardFigures>& b) {
    auto bench = [&](auto fn) { return b ? fn(*b) : QString(); };
    const auto pair = [](double x, double y) { return whole(x) + QLatin1Char('/') + whole(y); };
    std::vector<SessionStat> out;
    out.emplace_back(QStringLiteral("N/W:"), fmtFixed(v.netWorth / 1000.0, 1) + QLatin1Char('k'),
                     bench([](const CardFigures& x) { return QLatin1Char('/') + fmtFixed(x.netWorth / 1000.0, 1); }));
    out.emplace_back(QStringLiteral("XPM:"), whole(v.xpm), bench([](const CardFigures& x) { return QLatin1Char('/') + whole(x.xpm); }));
    // A pair already contains a slash, so its benchmark is written as a plain pair, without the
    // leading slash that single figures get.
    out.emplace_back(QStringLiteral("LH/DN:"), pair(v.lastHits, v.denies), bench([&](const CardFigures& x) { return pair(x.lastHits, x.denies); }));
    out.emplace_back(QStringLiteral("Death Par:"), rounded(v.deathPar) + QLatin1Char('%'),
                     bench([](const CardFigures& x) { return QLatin1Char('/') + whole(x.deathPar) + QLatin1Char('%'); }));
    out.emplace_back(QStringLiteral("Wards:"), pair(v.observer, v.sentry), bench([&](const CardFigures& x) { return pair(x.observer, x.sentry); }));
    out.emplace_back(QStringLiteral("Kill Par:"), rounded(v.killPar) + QLatin1Char('%'),
                     bench([](const CardFigures& x) { return QLatin1Char('/') + whole(x.killPar) + QLatin1Char('%'); }));
    out.emplace_back(QStringLiteral("KDA:"), pair(v.kills, v.deaths) + QLatin1Char('/') + whole(v.assists),
                     bench([&](const CardFigures& x) { return pair(x.kills, x.deaths) + QLatin1Char('/') + whole(x.assists); }));
    return out;
}
}  // namespace

std::vector<SessionStat> sessionStats(const MatchEndModel& m, const std::optional<BenchmarGCSModel>& b) {
    // The participations go in as the model gives them, while the overload for an analysed match
    // passes its own through sharePercent() first.
    const CardFigures v{double(m.networth()), double(m.xpm()), double(m.lastHit()), double(m.denies()), m.deathParticipant(),
                        double(m.observerWard()), double(m.sentryWard()), m.killParticipant(), double(m.kills()), double(m.deaths()),
                        double(m.assists())};
    std::optional<CardFigures> bench;
    if (b)
        bench = CardFigures{b->netWorth(), b->xpm(), b->lastHits(), b->denies(), b->deathParticipant(), b->observerWard(), b->sentryWard(),
                            b->killParticipant(), b->kills(), b->deaths(), b->assists()};
    return statsOf(v, bench);
}

// The analysis' own figures are the match's once it is held: the debrief and the scorecard show
// these, so the card shows the same numbers (the match end's live figures and the bracket file
// fetched at the match's end are only the first word on it).
std::vector<SessionStat> sessionStats(const SessionScreen& screen) {
    std::map<QString, PgaV3SessionRow> rows;
    // emplace() keeps the first row when a key occurs twice.
    for (const PgaV3SessionRow& r : PgaV3DataAdapter::sessionRows(screen)) rows.emplace(r.key, r);
    // Reads the same eleven keys twice, once for the player's figures and once for the benchmark.
    // A key without a row counts as 0, so an analysed match shows a benchmark text in every cell,
    // "0" included.
    const auto pick = [&](bool raw) {
        const auto n = [&](const char* key) {
            const auto it = rows.find(QString::fromLatin1(key));
            return it == rows.end() ? 0.0 : (raw ? it->second.raw : it->second.benchmark);
        };
        return CardFigures{n("net_worth"), n("xpm"), n("last_hits"), n("denies"), sharePercent(n("death_participation")),
                           n("observer_wards_placed"), n("sentry_wards_placed"), sharePercent(n("kill_participation")), n("kills"),
                           n("deaths"), n("assists")};
    };
    return statsOf(pick(true), pick(false));
}

// The card writes its date as the rest of the app does ("9 Dec 2026", the player's own day); a date
// it cannot read keeps the model's own form.
QString sessionCardDate(const QString& matchEndDate) {
    if (const std::optional<IsoDateTime> parsed = mr::parseIso8601(matchEndDate); parsed && parsed->value.isValid()) {
        const QString text = formatUnixDate(parsed->value.toSecsSinceEpoch());
        if (!text.isEmpty()) return text;
    }
    return MatchData::displayDate(matchEndDate);
}

MatchData sessionMatchData(const MatchEndModel& match, const std::optional<BenchmarGCSModel>& bench, const PGADetailProvider* pga) {
    // Kept when the hero is not in the table or has an empty name there.
    QString heroName = QStringLiteral("Unknown hero");
    if (const std::optional<Json> info = HeroIconHelper::heroInfo(match.heroId())) {
        const Json& name = jr::at(*info, "hero_name");
        if (name.is_string() && !name.get<std::string>().empty()) heroName = jr::qs(name.get<std::string>());
    }
    std::optional<double> score;
    std::optional<std::vector<SessionStat>> analysed;
    if (pga)
        if (const std::optional<PGADetailsModel> details = pga->cachedDetails(match.matchId()); details && !details->isPending()) {
            // A failed analysis still passes on its score, but its figures are not used: the card
            // then keeps those of the match end. A pending one gives neither.
            score = details->heroSpecificInfo().vexarinScore();
            if (!details->isFailed()) analysed = sessionStats(details->sessionScreen());
        }
    return MatchData(match.matchId(), heroName, HeroIconHelper::heroIconPath(match.heroId()).value_or(QString()), match.role(),
                     match.facetSelected(), sessionCardDate(match.date()), minutesSecondsText(match.gameTime()),
                     analysed ? *analysed : sessionStats(match, bench), score, match.result());
}

// ---------------------------------------------------------------- card

struct SessionSingleMatchAnalysis::Layout {
    // The rectangles are in the body's coordinates, inside the card's padding.
    QRect portrait, name, badge, role, facet, date, dot, duration, score;
    int dividerY = 0;
    std::vector<QRect> cells;
    // bottom belongs to the failure panel or to the view button, whichever shows. timeoutRetry
    // stays null while that button is hidden, and applyGeometry() tests for this.
    QRect bottom, timeoutRetry;
    int height = 0;  // of the body
};

SessionSingleMatchAnalysis::SessionSingleMatchAnalysis(MatchData data, SessionCardDeps deps, const TourAnchor* viewButtonAnchor,
                                                       QWidget* parent)
    : QWidget(parent), m_data(std::move(data)), m_deps(std::move(deps)), m_viewAnchor(viewButtonAnchor) {
    setObjectName(QStringLiteral("session-match-card"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    CustomContainerConfig config;
    config.alignment = Qt::AlignCenter;
    config.showGradient = true;
    auto* panel = new CustomContainer(nullptr, config, this);
    // applyMetrics() and applyGeometry() find the panel by this name and use the result without a
    // check, so the name must change in all three places together.
    panel->setObjectName(QStringLiteral("session-match-card-panel"));
    m_body = new CardBody(panel);

    KitTextOptions line;
    line.wrap = false;
    m_heroName = new KitText(QString(), [](const UiMetrics& m) {
        TextStyle s = display(m, 700, 23, kText);
        s.letterSpacing = 0.2 * m.zoom;
        return s;
    }, line, m_body);
    m_heroName->setObjectName(QStringLiteral("session-card-hero"));
    auto secondary = [](const UiMetrics& m) { return display(m, 500, 15, kSecondary); };
    m_role = new KitText(QString(), secondary, line, m_body);
    m_role->setObjectName(QStringLiteral("session-card-role"));
    m_facet = new KitText(QString(), secondary, line, m_body);
    m_facet->setObjectName(QStringLiteral("session-card-facet"));
    m_date = new KitText(QString(), secondary, line, m_body);
    m_date->setObjectName(QStringLiteral("session-card-date"));
    m_dot = new Dot(m_body);
    m_duration = new KitText(QString(), secondary, line, m_body);
    m_duration->setObjectName(QStringLiteral("session-card-duration"));
    m_scoreBox = new QWidget(m_body);
    m_scoreBox->setObjectName(QStringLiteral("session-card-score"));
    // One cell for each row that statsOf() returns; refresh() hides cells without a figure, and a
    // row beyond the seventh would not be shown.
    for (int i = 0; i < 7; ++i) m_cells.push_back(new StatCell(m_body));

    // Button clicks and the next-frame callback hold this weak pointer, so one that arrives after
    // the card is gone does nothing.
    QPointer<SessionSingleMatchAnalysis> self(this);
    m_viewButton = outlinedButton(kViewFull, [self] { if (self) self->viewFullMatch(); }, QStringLiteral("session-card-view"), m_body);
    m_timeoutRetry = outlinedButton(kTryAgain, [self] { if (self) self->retryAnalysis(); }, QStringLiteral("session-card-retry"), m_body);
    m_failurePanel = new FailurePanel(m_body);
    KitTextOptions wrap;
    m_failureTitle = new KitText(QString(), [](const UiMetrics& m) { return display(m, 700, 17, kText); }, wrap, m_failurePanel);
    m_failureTitle->setObjectName(QStringLiteral("session-failure-title"));
    m_failureMessage = new KitText(QString(), [](const UiMetrics& m) {
        return AppTheme::displayStyle(500, m.textScale(), 13, 13 * 1.4, c(kSecondary));
    }, wrap, m_failurePanel);
    m_failureMessage->setObjectName(QStringLiteral("session-failure-message"));
    m_failureRetry = outlinedButton(kTryAgain, [self] { if (self) self->retryAnalysis(); }, QStringLiteral("session-failure-retry"), m_failurePanel);
    if (m_viewAnchor) m_viewAnchor->attach(m_viewButton);

    // The signal is taken for any change in the provider; refresh() then looks up this card's own
    // match.
    if (m_deps.pga) connect(m_deps.pga, &PGADetailProvider::changed, this, &SessionSingleMatchAnalysis::refresh);
    watchUiScale(this, [this](const UiMetrics&) { applyMetrics(); });
    refresh();
    afterNextFrame(this, [self] {
        if (!self) return;
        // Until this is set, refresh() does not start a poll by itself, so the first request waits
        // until a frame has passed. A card that already has its score, or has no valid match id,
        // does not poll from here.
        self->m_framed = true;
        if (!self->m_data.score() && isValidMatchId(self->matchId())) self->startPolling();
    });
}

SessionSingleMatchAnalysis::~SessionSingleMatchAnalysis() {
    stopPolling();
    // The anchor is not owned and may outlive the card, so it must let go of the button before the
    // button is destroyed with its parent.
    if (m_viewAnchor) m_viewAnchor->detach(m_viewButton);
}

AnalyticsService& SessionSingleMatchAnalysis::analytics() const { return m_deps.analytics ? *m_deps.analytics : AnalyticsService::instance(); }

// Returns the retry button now on offer, or null. isVisibleTo() ignores whether the card itself is
// on screen, so the answer also holds before it is shown. The failure button is asked about in two
// steps, since its own flag says nothing about a hidden panel around it.
CustomButton* SessionSingleMatchAnalysis::retryButton() const {
    if (m_failureRetry->isVisibleTo(m_failurePanel) && m_failurePanel->isVisibleTo(m_body)) return m_failureRetry;
    if (m_timeoutRetry->isVisibleTo(m_body)) return m_timeoutRetry;
    return nullptr;
}

// Empty without a callback, which the load paths treat like an id that is not known yet.
QString SessionSingleMatchAnalysis::steamId() const { return m_deps.steamId ? m_deps.steamId() : QString(); }

void SessionSingleMatchAnalysis::setMatchData(MatchData data) {
    m_data = std::move(data);
    refresh();
}

bool SessionSingleMatchAnalysis::holdsReadyAnalysis() const {
    if (!m_deps.pga) return false;
    const std::optional<PGADetailsModel> details = m_deps.pga->cachedDetails(matchId());
    // An analysis still being worked on is no answer yet.
    return details && !details->isPending();
}

void SessionSingleMatchAnalysis::refresh() {
    // m_seen keeps the last analysis found, so the card does not fall back to waiting when the
    // provider's cache drops the entry.
    if (m_deps.pga)
        if (std::optional<PGADetailsModel> details = m_deps.pga->cachedDetails(matchId())) m_seen = std::move(details);
    const bool valid = isValidMatchId(matchId());
    const bool pending = m_seen && m_seen->isPending();
    // An analysis that is no longer pending decides the score alone; the score from the match data
    // counts only while there is no such analysis.
    if (m_seen && !pending) m_score = m_seen->heroSpecificInfo().vexarinScore();
    else if (m_data.score()) m_score = m_data.score();
    else m_score.reset();
    // Without a valid match id there is nothing to load, so the card goes straight to the failure
    // panel.
    m_showFailure = !valid || (m_seen && m_seen->isFailed());
    // A score wins over everything: a failed analysis that has one shows the meter above the
    // failure panel, and a score that arrives after a timeout replaces the dash. The loader is
    // left for a card that is still waiting.
    m_scoreView = m_score ? ScoreView::meter : (m_showFailure || m_timedOut) ? ScoreView::dash : ScoreView::loader;

    m_heroName->setText(m_data.heroName());
    m_role->setText(m_data.role());
    m_facet->setText(m_data.facetSelected());
    m_date->setText(m_data.date());
    m_duration->setText(m_data.duration());
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        auto* cell = static_cast<StatCell*>(m_cells[i]);
        const bool has = i < m_data.stats().size();
        cell->setVisible(has);
        if (has) cell->setStat(m_data.stats()[i]);
    }

    // Blank texts from the analysis are replaced by defaults. With an invalid match id the message
    // names that cause, whatever the analysis says.
    QString title = m_seen ? m_seen->failureDisplay().trimmed() : QString();
    if (title.isEmpty()) title = kDefaultTitle;
    QString message;
    if (valid) {
        message = m_seen ? m_seen->failureReason().trimmed() : QString();
        if (message.isEmpty()) message = kDefaultReason;
    } else {
        message = kNoMatchId;
    }
    m_failureTitle->setText(title);
    m_failureMessage->setText(message);
    setButtonText(m_failureRetry, m_isRetrying ? kChecking : kTryAgain);
    setButtonText(m_timeoutRetry, m_isRetrying ? kChecking : kTryAgain);
    m_failurePanel->setVisible(m_showFailure);
    // Retrying needs a match id, so the panel has no button without one.
    m_failureRetry->setVisible(m_showFailure && valid);
    m_viewButton->setVisible(!m_showFailure);
    // The second retry button sits under the view button and serves only a card whose polling ran
    // out. A failed analysis has its own button in the panel.
    m_timeoutRetry->setVisible(!m_showFailure && m_timedOut && !m_score);

    // Comes after all texts and visibilities are set, because layoutFor() measures the labels and
    // asks which buttons are hidden.
    applyMetrics();
    // A card that is waiting again without a poll (its analysis left the provider's cache before
    // it was seen, say) asks again on its own.
    if (m_framed && m_scoreView == ScoreView::loader && valid && !m_poll && !m_timedOut) startPolling();
}

// Brings the children in line with the current scale, breakpoint and state. Portrait, badge and
// score content take their look when they are built, so each is replaced only when the values it
// was built from have changed; otherwise the existing widget stays, and a running count keeps
// running.
void SessionSingleMatchAnalysis::applyMetrics() {
    const UiMetrics m = UiMetrics::of(this);
    const ResponsiveBreakpoint bp = ResponsiveUtil::instance().breakpointOf(this);
    const bool desktop = int(bp) >= int(ResponsiveBreakpoint::desktop);
    const double portrait = desktop ? 140 : 100;
    // The property remembers the path the portrait was built from, untrimmed as in the match data,
    // so a new hero is noticed as well as a new size.
    if (!m_portrait || portrait != m_portraitSize || m_portrait->property("image").toString() != m_data.heroIconPath()) {
        delete m_portrait;
        // The address as the table gives it: an asset path or the picture host's.
        m_portrait = new HeroPortrait(m_data.heroIconPath().trimmed(), portrait, std::nullopt, QPointF(0, 0), m_body);
        m_portrait->setCornerRadius(2);
        m_portrait->setProperty("image", m_data.heroIconPath());
        m_portraitSize = portrait;
        m_portrait->show();
    }
    const QString label = m_data.isLoss() ? QStringLiteral("LOSS") : QStringLiteral("WIN");
    // The scale factors are part of the key because paddings and text size are computed into the
    // badge's config; a zoom change must therefore build a new badge even when the result is the
    // same.
    const QString badgeKey = label + QString::number(m.zoom) + QString::number(m.unitX) + QString::number(m.textUnit);
    if (!m_badge || badgeKey != m_badgeKey) {
        delete m_badge;
        const QColor colour = c(m_data.isLoss() ? kLoss : kWin);
        CustomBadgeConfig b;
        b.label = label;
        b.textStyle = AppTheme::displayStyle(600, m.textUnit, 15, 15 * 1.2, c(kText));
        b.horizontalPadding = 16 * m.unitX;
        b.verticalPadding = 8 * m.unitX;
        b.borderWidth = 1;
        b.borderColor = colour;
        b.gradient = LinearGradientDef{QPointF(-0.8, -0.6), QPointF(0.8, 0.6),
                                       {withAlpha(colour, m_data.isLoss() ? 0.2 : 0.4), withAlpha(colour, 0.0)}, {0.1445, 0.7832}};
        m_badge = new CustomBadge(b, m_body);
        m_badge->setObjectName(QStringLiteral("session-card-result"));
        m_badge->setAccessibleName(label);
        m_badgeKey = badgeKey;
        m_badge->show();
    }
    // The square grows as the window gets narrower: 120 from the large desktop, 160 on a desktop,
    // 200 below. layoutFor() repeats this choice for S, and the two must stay equal.
    const double side = m.px(int(bp) >= int(ResponsiveBreakpoint::largeDesktop) ? 120 : desktop ? 160 : 200);
    // A new size alone rebuilds only the loader. The meter is resized in the last branch, and the
    // dash is centred text that needs no size.
    if (!m_scoreChild || m_scoreChildKind != m_scoreView || (m_scoreView == ScoreView::loader && side != m_scoreChildSide)) {
        delete m_scoreChild;
        m_scoreChild = nullptr;
        switch (m_scoreView) {
        case ScoreView::meter: {
            CircularMeterConfig meter;
            // The meter view is chosen only when m_score holds a value, so it can be read without
            // a check here and in the last branch.
            meter.value = *m_score;
            meter.size = side;
            meter.color = c(m_data.isLoss() ? kLoss : kWin);
            meter.knobSize = m.pxY(24);
            m_scoreChild = new CustomCircularMeter(meter, m_scoreBox);
            break;
        }
        case ScoreView::loader: {
            // The analysis usually takes a minute or more after the match: the square says what it
            // waits for under a smaller loader, rather than leaving an unlabelled mark to guess at.
            auto* waiting = new QWidget(m_scoreBox);
            waiting->setObjectName(QStringLiteral("session-card-waiting"));
            auto* col = new QVBoxLayout(waiting);
            col->setContentsMargins(0, 0, 0, 0);
            col->setSpacing(qRound(m.pxY(8)));
            LoadingWidgetConfig loading;
            loading.size = 0.6 * side / m.zoom;
            // The panel form pads its loader by up to 140 px a side, more than the square holds.
            loading.compact = true;
            col->addStretch(1);
            col->addWidget(new LoadingWidget(loading, waiting), 0, Qt::AlignHCenter);
            KitTextOptions o;
            o.alignment = Qt::AlignHCenter | Qt::AlignTop;
            // Takes the first four words of the message that viewFullMatch() shows in full, so a
            // new wording must still read well when cut there.
            auto* note = new KitText(kProcessing.section(QLatin1Char(' '), 0, 3), [](const UiMetrics& mm) { return display(mm, 500, 13, kSecondary); }, o,
                                     waiting);
            note->setObjectName(QStringLiteral("session-card-waiting-text"));
            col->addWidget(note);
            col->addStretch(1);
            m_scoreChild = waiting;
            break;
        }
        case ScoreView::dash: {
            KitTextOptions o;
            o.alignment = Qt::AlignCenter;
            o.wrap = false;
            m_scoreChild = new KitText(QStringLiteral("—"), [](const UiMetrics& mm) { return display(mm, 700, 23, kLoss); }, o, m_scoreBox);
            m_scoreChild->setObjectName(QStringLiteral("session-card-dash"));
            break;
        }
        }
        m_scoreChildKind = m_scoreView;
        m_scoreChildSide = side;
        m_scoreChild->show();
    } else if (auto* meter = qobject_cast<CustomCircularMeter*>(m_scoreChild)) {
        // The same score does nothing, a different one glides from the figure now shown.
        meter->setValue(*m_score);
        meter->setSizes(side, m.pxY(24));
    }
    auto* panel = findChild<CustomContainer*>(QStringLiteral("session-match-card-panel"));
    CustomContainerConfig config = panel->config();
    const double pad = 32 * m.unitX;
    if (config.horizontalPadding != pad) {
        config.horizontalPadding = pad;
        config.verticalPadding = pad;
        panel->setConfig(config);
    }
    // The first call lets the page ask for the new height; the second places the children at once
    // in the size the card has now.
    updateGeometry();
    applyGeometry();
}

// Computes every rectangle for a given inner width without moving anything. heightForWidth() and
// applyGeometry() both use it, so the height the card asks for and the place of its children come
// from the same sums. It does read the current texts, badge and visibilities, so those must be up
// to date before the call.
SessionSingleMatchAnalysis::Layout SessionSingleMatchAnalysis::layoutFor(int width) const {
    const UiMetrics m = UiMetrics::of(this);
    const ResponsiveBreakpoint bp = ResponsiveUtil::instance().breakpointOf(this);
    const bool desktop = int(bp) >= int(ResponsiveBreakpoint::desktop);
    Layout l;
    const int W = std::max(1, width);
    const int P = qRound(m.logical(desktop ? 140 : 100));
    const int S = qRound(m.px(int(bp) >= int(ResponsiveBreakpoint::largeDesktop) ? 120 : desktop ? 160 : 200));
    const int gap24 = qRound(m.px(24)), gap6 = qRound(m.px(6)), gap12 = qRound(m.px(12));
    const int textX = P + gap24;
    // The text column gets what portrait and score leave. On a desktop at scale 1 with 1036 px: it
    // starts at 140 + 24 = 164 and is 1036 - 164 - 160 - 24 = 688 wide. A window too narrow for
    // both still gives a width of 1.
    const int textW = std::max(1, W - textX - S - gap24);
    const QSize badge = m_badge ? m_badge->sizeHint() : QSize();
    const int nameH = m_heroName->heightForWidth(textW);
    // Role, facet and date share one style and do not wrap, so the height of one line serves for
    // all three.
    const int lineH = m_role->heightForWidth(textW);
    const int headH = std::max(nameH, badge.height());
    const int colH = headH + 3 * (gap6 + lineH);
    // The tallest of the three parts sets the row, and the others are centred in it. With a
    // portrait of 140, a text column of 100 and a score of 160, the row is 160 high, the portrait
    // starts at 10 and the text at 30.
    const int rowH = std::max({P, colH, S});
    l.portrait = QRect(0, (rowH - P) / 2, P, P);
    int y = (rowH - colH) / 2;
    // A long name is limited so that the badge after it still fits the column; a short name keeps
    // its natural width and the badge follows it directly.
    const int nameW = std::min(m_heroName->sizeHint().width(), std::max(1, textW - gap12 - badge.width()));
    l.name = QRect(textX, y + (headH - nameH) / 2, nameW, nameH);
    l.badge = QRect(textX + nameW + gap12, y + (headH - badge.height()) / 2, badge.width(), badge.height());
    y += headH + gap6;
    l.role = QRect(textX, y, textW, lineH);
    y += lineH + gap6;
    l.facet = QRect(textX, y, textW, lineH);
    y += lineH + gap6;
    const int dot = qRound(m.pxY(8));
    const int dateW = std::min(m_date->sizeHint().width(), textW);
    l.date = QRect(textX, y, dateW, lineH);
    l.dot = QRect(textX + dateW + gap6, y + (lineH - dot) / 2, dot, dot);
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1.
    const int durX = l.dot.right() + 1 + gap6;
    l.duration = QRect(durX, y, std::max(1, textX + textW - durX), lineH);
    l.score = QRect(W - S, (rowH - S) / 2, S, S);

    y = rowH + gap24;
    l.dividerY = y;
    y += 1 + gap24;
    // Seven figures make two rows of four columns or, on a tablet, three rows of three. At scale 1
    // that is 2 * 50 + 24 = 124 or 3 * 50 + 2 * 24 = 198 px.
    const int cols = bp == ResponsiveBreakpoint::tablet ? 3 : 4;
    const int cellH = qRound(m.logical(50));
    const int cellW = W / cols;
    int shown = 0;
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        if (i >= m_data.stats().size()) {
            // The null rectangle keeps this list as long as m_cells, since applyGeometry() reads
            // both with the same index.
            l.cells.push_back(QRect());
            continue;
        }
        const int r = shown / cols, col = shown % cols;
        l.cells.push_back(QRect(col * cellW, y + r * (cellH + gap24), cellW, cellH));
        ++shown;
    }
    // Rounds up, so a last row that is only partly filled gets its full height: 7 figures in 4
    // columns give 10 / 4 = 2.
    const int rows = (shown + cols - 1) / cols;
    if (rows > 0) y += rows * cellH + (rows - 1) * gap24;
    y += gap24;
    if (m_showFailure) {
        const int pad = gap24, icon = qRound(m.logical(20)), gap8 = qRound(m.logical(8));
        const int innerW = std::max(1, W - 2 * pad);
        // The title shares its line with the icon and wraps in the width left over, while the
        // message below has the full inner width. applyGeometry() repeats these sums to place the
        // labels, so a change here belongs there too.
        const int titleH = std::max(icon, m_failureTitle->heightForWidth(innerW - icon - gap8));
        int h = pad + titleH + qRound(m.pxY(4)) + m_failureMessage->heightForWidth(innerW);
        // Asks for the button's own flag relative to the panel, so the height is right even while
        // the card is not on screen.
        if (m_failureRetry->isVisibleTo(m_failurePanel)) h += gap24 + m_failureRetry->sizeHint().height();
        h += pad;
        l.bottom = QRect(0, y, W, h);
        y += h;
    } else {
        const int bh = m_viewButton->sizeHint().height();
        l.bottom = QRect(0, y, W, bh);
        y += bh;
        if (m_timeoutRetry->isVisibleTo(m_body)) {
            y += gap12;
            l.timeoutRetry = QRect(0, y, W, m_timeoutRetry->sizeHint().height());
            y += l.timeoutRetry.height();
        }
    }
    l.height = y;
    return l;
}

int SessionSingleMatchAnalysis::heightForWidth(int width) const {
    const int pad = qRound(UiMetrics::of(this).px(32));
    // The padding is taken off both sides before measuring and put back above and below: at scale
    // 1, a card 1100 wide lays out its content in 1036.
    return layoutFor(width - 2 * pad).height + 2 * pad;
}

QSize SessionSingleMatchAnalysis::sizeHint() const {
    // The vertical policy is fixed, so the hint's height is the one the page uses; it is measured
    // at the present width, or at 1100 before the card has any.
    const int w = width() > 0 ? width() : 1100;
    return QSize(w, heightForWidth(w));
}

void SessionSingleMatchAnalysis::applyGeometry() {
    const UiMetrics m = UiMetrics::of(this);
    const int pad = qRound(m.px(32));
    auto* panel = findChild<CustomContainer*>(QStringLiteral("session-match-card-panel"));
    panel->setGeometry(rect());
    const int W = width() - 2 * pad;
    const Layout l = layoutFor(W);
    // The body takes the computed height rather than what is left of the card, so its content is
    // not squeezed while the page has yet to grant a new height.
    m_body->setGeometry(pad, pad, std::max(1, W), l.height);
    if (m_portrait) m_portrait->setGeometry(l.portrait);
    m_heroName->setGeometry(l.name);
    if (m_badge) m_badge->setGeometry(l.badge);
    m_role->setGeometry(l.role);
    m_facet->setGeometry(l.facet);
    m_date->setGeometry(l.date);
    m_dot->setGeometry(l.dot);
    m_duration->setGeometry(l.duration);
    m_scoreBox->setGeometry(l.score);
    if (m_scoreChild) m_scoreChild->setGeometry(m_scoreBox->rect());
    for (std::size_t i = 0; i < m_cells.size(); ++i) m_cells[i]->setGeometry(l.cells[i]);
    if (m_showFailure) {
        m_failurePanel->setGeometry(l.bottom);
        const int p24 = qRound(m.px(24)), icon = qRound(m.logical(20)), gap8 = qRound(m.logical(8));
        const int innerW = std::max(1, W - 2 * p24);
        const int titleH = std::max(icon, m_failureTitle->heightForWidth(innerW - icon - gap8));
        const int th = m_failureTitle->heightForWidth(innerW - icon - gap8);
        // The label keeps its own height and is centred against the icon when the title is the
        // lower of the two.
        m_failureTitle->setGeometry(p24 + icon + gap8, p24 + (titleH - th) / 2, innerW - icon - gap8, th);
        const int my = p24 + titleH + qRound(m.pxY(4));
        const int mh = m_failureMessage->heightForWidth(innerW);
        m_failureMessage->setGeometry(p24, my, innerW, mh);
        // Placed even when it is hidden; layoutFor() counts its height only when it shows.
        m_failureRetry->setGeometry(p24, my + mh + p24, innerW, m_failureRetry->sizeHint().height());
    } else {
        m_viewButton->setGeometry(l.bottom);
        if (!l.timeoutRetry.isNull()) m_timeoutRetry->setGeometry(l.timeoutRetry);
    }
    static_cast<CardBody*>(m_body)->setDividerY(l.dividerY);
}

void SessionSingleMatchAnalysis::resizeEvent(QResizeEvent*) {
    // A new breakpoint changes the portrait, the score area and the grid.
    const UiMetrics m = UiMetrics::of(this);
    const QString key = QStringLiteral("%1/%2").arg(int(ResponsiveUtil::instance().breakpointOf(this))).arg(m.zoom);
    if (key != m_metricsKey) {
        m_metricsKey = key;
        applyMetrics();
        // applyMetrics() has already placed the children as its last step.
        return;
    }
    applyGeometry();
}

bool SessionSingleMatchAnalysis::event(QEvent* e) {
    // A layout request tells of a child whose size wishes changed. The card places its children by
    // hand, so it has to do here what a QLayout would.
    if (e->type() == QEvent::LayoutRequest) applyGeometry();
    return QWidget::event(e);
}

// ---------------------------------------------------------------- poll

void SessionSingleMatchAnalysis::startPolling() {
    consoleLog(QStringLiteral("[PGA Polling] Starting polling for match ") + matchId());
    // Ends an earlier poll first, so the card holds at most one. The attempt count is left as it
    // is; retryAnalysis() resets it when the player asks for a new round.
    stopPolling();
    m_timedOut = false;
    const int generation = ++m_pollGeneration;
    m_poll = new FocusGatedPeriodic(QStringLiteral("pga_poll"), kPollIntervalMs, [this, generation] {
        // A poller let go of still ticks until it is deleted; only the held one counts.
        if (generation == m_pollGeneration && m_poll) onPollTick();
    }, this);
    m_poll->start();
    // m_poll is set by now, which keeps this refresh from starting another poll and calling back
    // into here without end.
    refresh();
}

void SessionSingleMatchAnalysis::stopPolling() {
    ++m_pollGeneration;
    if (!m_poll) return;
    // Deleted later: a tick may be the one stopping it.
    FocusGatedPeriodic* poll = m_poll;
    m_poll = nullptr;
    poll->deleteLater();
}

void SessionSingleMatchAnalysis::onPollTick() {
    // A load that takes longer than the interval makes the ticks in between drop out instead of
    // piling up requests. Dropped ticks do not count as attempts.
    if (m_pollInFlight) return;
    m_pollInFlight = true;
    // Nobody waits for the returned task, so pollTick() has to catch its own exceptions and clear
    // the flag when it ends.
    pollTick();
}

QCoro::Task<void> SessionSingleMatchAnalysis::pollTick() {
    QPointer<SessionSingleMatchAnalysis> self(this);
    // Copied before the wait, because the log line in the handler may run after the card is gone.
    const QString id = matchId();
    try {
        QCoro::Task<void> steps = pollSteps();
        co_await std::move(steps);
    } catch (...) {
        // The tick ends here; the poll goes on and the next tick tries again.
        consoleLog(QStringLiteral("[PGA Polling] Tick failed for match ") + id + QStringLiteral(": ") + exceptionText());
    }
    // Cleared after success and failure alike; if it stayed set, every later tick would be
    // dropped.
    if (self) m_pollInFlight = false;
}

QCoro::Task<void> SessionSingleMatchAnalysis::loadAnalysis(QString steam) {
    // The loader passed in with the dependencies goes before the provider, and without either
    // nothing is loaded. There is no result to return: callers look afterwards for an answer in
    // the provider's cache, through holdsReadyAnalysis().
    if (m_deps.load) {
        QCoro::Task<void> load = m_deps.load(matchId(), steam);
        co_await std::move(load);
    } else if (m_deps.pga) {
        QCoro::Task<void> load = m_deps.pga->loadPGADetails(matchId(), steam);
        co_await std::move(load);
    }
}

QCoro::Task<void> SessionSingleMatchAnalysis::pollSteps() {
    QPointer<SessionSingleMatchAnalysis> self(this);
    const QString id = matchId();
    // Counted before the checks below, so a tick that finds no steamId uses up an attempt too,
    // although it returns before the limit is looked at.
    ++m_pollAttempts;
    consoleLog(QStringLiteral("[PGA Polling] Attempt %1/%2 for match ").arg(m_pollAttempts).arg(kMaxAttempts) + id);
    // Without a provider or a way to get the steamId no later tick could succeed, so the poll ends
    // instead of idling.
    if (!m_deps.pga || !m_deps.steamId) {
        stopPolling();
        co_return;
    }
    const QString steam = steamId();
    if (steam.isEmpty()) {
        consoleLog(QStringLiteral("[PGA Polling] Skipping tick — steamId not yet available"));
        co_return;
    }
    QCoro::Task<void> load = loadAnalysis(steam);
    co_await std::move(load);
    // The card may have been destroyed during the load; no member may be read before this check.
    if (!self) co_return;
    // An analysis that failed counts as an answer as well, as only a pending one is refused;
    // refresh() then shows the failure panel.
    if (holdsReadyAnalysis()) {
        consoleLog(QStringLiteral("[PGA Polling] Data ready for match ") + id);
        stopPolling();
        refresh();
        co_return;
    }
    // Reached only when a load came back without an answer. The poll goes on until the attempt
    // numbered kMaxAttempts has also brought nothing.
    if (m_pollAttempts < kMaxAttempts) co_return;
    consoleLog(QStringLiteral("[PGA Polling] Timeout for match ") + id);
    stopPolling();
    // Must be set before the refresh: with the poll gone, refresh() would otherwise see a waiting
    // card and start polling again. With it the card shows the dash and the retry button.
    m_timedOut = true;
    refresh();
}

QCoro::Task<void> SessionSingleMatchAnalysis::retryAnalysis() {
    // A second press while one retry is running is ignored, as is one without the means to load.
    if (m_isRetrying || !m_deps.pga || !m_deps.steamId) co_return;
    const QString steam = steamId();
    if (steam.isEmpty()) co_return;
    QPointer<SessionSingleMatchAnalysis> self(this);
    const QString id = matchId();
    m_isRetrying = true;
    // Shows the checking text on the buttons before the load begins.
    refresh();
    try {
        QCoro::Task<void> load = loadAnalysis(steam);
        co_await std::move(load);
        if (!self) co_return;
        if (!holdsReadyAnalysis()) {
            // The direct load brought no answer yet, so a full new round of attempts begins;
            // startPolling() also takes back the timeout.
            m_pollAttempts = 0;
            startPolling();
        }
    } catch (...) {
        consoleLog(QStringLiteral("[PGA Retry] failed for ") + id + QStringLiteral(": ") + exceptionText());
    }
    // Checked again because a load that threw skips the check inside the try block.
    if (!self) co_return;
    // The buttons get their normal text back. After a load that threw, a timed-out card is still
    // timed out, so its retry button is there for another try.
    m_isRetrying = false;
    refresh();
}

void SessionSingleMatchAnalysis::viewFullMatch() {
    // Opening the page depends on the same score as the meter, so the button leads there once the
    // card shows a figure. Before that it only tells the player that the analysis is still being
    // worked on.
    if (m_score) {
        analytics().logEvent(QStringLiteral("b_vanalysis_sessend"));
        if (m_deps.go) m_deps.go(QStringLiteral("/postgame-game-analysis/") + matchId());
        return;
    }
    OverlayHost::of(this)->showSnackBar(kProcessing, kInfoIcon);
}
