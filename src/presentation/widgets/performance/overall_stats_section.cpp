/*
 * Builds the panel with the overall win rate, current streak and average game duration under an
 * optional trend area. The constructor does the whole assembly from the config, while the static
 * helpers turn raw figures into texts, colours and one spoken sentence for the stats row. The
 * trend area and the row widget may come from the caller and be used again by a later section. For
 * that, release() has to hand them to another parent before this section is destroyed, since Qt
 * deletes children along with their parent.
 */
#include "presentation/widgets/performance/overall_stats_section.h"

#include "ui/theme/number_formats.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "ui/theme/app_theme.h"

#include <QLayout>
#include <QRegularExpression>
#include <cmath>

using namespace PerfSkin;
using PerfColors::c;

namespace {

// The ignored width policy keeps a long text from widening its column. The widget has no parent
// until a layout takes it in.
KitText* metricText(const QString& text, QColor color, const QString& name) {
    auto* t = new KitText(text, [color](const UiMetrics& m) { return AppTheme::metric(m.textScale()).withColor(color); }, KitTextOptions::oneLine());
    t->setObjectName(name);
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return t;
}

// Empties a reused widget so it can take a new layout, as a QWidget accepts no second one while it
// has the first. Child widgets are deleted separately because deleting a layout item leaves its
// widget alive. Without a layout nothing happens.
void clearChildren(QWidget* w) {
    if (QLayout* l = w->layout()) {
        while (QLayoutItem* item = l->takeAt(0)) {
            if (QWidget* child = item->widget()) delete child;
            delete item;
        }
        delete l;
    }
}

// Ignoring the content's width lets the equal stretch factors in the row give the three columns
// the same width. The stretch at the end keeps label and content at the top when a neighbour is
// taller.
QWidget* column(const QString& label, QWidget* content, const QString& name) {
    auto* col = new QWidget;
    col->setObjectName(name);
    col->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* l = bare_layouts::vbox(col);
    l->addWidget(new PerfEyebrow(label));
    l->addWidget(new PerfGap(8));
    l->addWidget(content);
    l->addStretch(1);
    return col;
}

// A vertical hairline with 20 px of space on each side.
QWidget* columnGap() {
    auto* gap = new QWidget;
    gap->setObjectName(QStringLiteral("overall-stats-column-gap"));
    auto* l = bare_layouts::hbox(gap);
    l->addWidget(new PerfGap(20, Qt::Horizontal));
    l->addWidget(new PerfHairline(true));
    l->addWidget(new PerfGap(20, Qt::Horizontal));
    return gap;
}
}  // namespace

QString OverallStatsSection::titleFor(int matchCount) {
    if (matchCount < 1) return QStringLiteral("All roles");
    return QStringLiteral("Last %1 matches, all roles").arg(matchCount);
}

// Rounds to the nearest whole percent, so 56.5 gives "57%". NaN and infinity become "0%", since
// rounding them to an integer has no defined result.
QString OverallStatsSection::winRateText(double winRate) {
    if (!std::isfinite(winRate)) winRate = 0.0;
    return QString::number(std::llround(winRate)) + QLatin1Char('%');
}

// Exactly 50 counts as radiant; NaN fails the comparison and takes the dire colour.
QColor OverallStatsSection::winRateMeterColor(double winRate) { return perfToneEdgeColor(winRate >= 50 ? PerfTone::radiant : PerfTone::dire); }

// Only the first letter counts, in either case: "W3" and "w3" are green, anything else is red. The
// constructor handles an empty streak itself and does not ask here.
QColor OverallStatsSection::streakColor(const QString& streak) {
    return c(streak.toUpper().startsWith(QLatin1Char('W')) ? 0xFF44D37A : 0xFFFF4D4D);
}

// Puts the row's figures into words: "W3" becomes "3 wins", "L1" becomes "1 loss" and "35:03"
// becomes "35 minutes 3 seconds". Empty texts are read as "none" and "not known", and the win and
// loss counts are left out when no game was played.
QString OverallStatsSection::spokenStats(const OverallStatsSectionConfig& config) {
    QString win = QStringLiteral("Win rate ") + winRateText(config.winRate);
    if (config.wins + config.losses > 0) win += QStringLiteral(", ") + kit_a11y::spokenWinsAndLosses(config.wins, config.losses);
    // "W3" is three wins in a row, "L1" one loss; anything else is read as it is shown.
    QString streak = QStringLiteral("none");
    // Static, so the pattern is built once and reused by later calls.
    static const QRegularExpression runOf(QStringLiteral("^([WwLl])(\\d+)$"));
    if (const QRegularExpressionMatch m = runOf.match(config.currentStreak.trimmed()); m.hasMatch()) {
        const int n = m.captured(2).toInt();
        const bool won = m.captured(1).compare(QLatin1String("W"), Qt::CaseInsensitive) == 0;
        streak = QStringLiteral("%1 %2").arg(n).arg(won ? (n == 1 ? QStringLiteral("win") : QStringLiteral("wins")) : (n == 1 ? QStringLiteral("loss") : QStringLiteral("losses")));
    } else if (!config.currentStreak.trimmed().isEmpty()) {
        streak = config.currentStreak.trimmed();
    }
    // "35:03" is minutes and seconds.
    QString duration = QStringLiteral("not known");
    static const QRegularExpression clock(QStringLiteral("^(\\d+):(\\d\\d)$"));
    if (const QRegularExpressionMatch m = clock.match(config.avgDuration.trimmed()); m.hasMatch())
        duration = QStringLiteral("%1 minutes %2 seconds").arg(m.captured(1).toInt()).arg(m.captured(2).toInt());
    else if (!config.avgDuration.trimmed().isEmpty())
        duration = config.avgDuration.trimmed();
    // The three texts go in with a single arg() call, so the percent sign in the win rate cannot
    // be taken for a placeholder, as it could be in chained calls.
    return QStringLiteral("%1; current streak %2; average game duration %3").arg(win, streak, duration);
}

OverallStatsSection::OverallStatsSection(OverallStatsSectionConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("overall-stats-section"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("overall-stats-body"));
    auto* col = bare_layouts::vbox(body);
    col->addWidget(new PerfPanelHeading(QStringLiteral("Overall stats"), titleFor(m_config.matchCount)));
    col->addWidget(new PerfGap(16));
    if (m_config.trendArea) {
        m_trend = m_config.trendArea;
        col->addWidget(m_config.trendArea);
        // A widget handed back by release() was hidden explicitly and would stay hidden in its new
        // parent without this.
        m_config.trendArea->show();
    }
    col->addWidget(new PerfGap(16));
    col->addWidget(new PerfHairline(false));
    col->addWidget(new PerfGap(16));

    QWidget* row = m_config.statsKey ? m_config.statsKey : new QWidget;
    // A row from the caller may still hold the columns of an earlier section; they have to go
    // before the new layout is set. A freshly made row has nothing to clear.
    clearChildren(row);
    if (!m_config.statsKey) row->setObjectName(QStringLiteral("overall-stats-row"));
    m_row = row;
    auto* rl = bare_layouts::hbox(row);

    // Win rate: the whole percentage, the W/L tags when any game was played, and the meter.
    auto* win = new QWidget;
    auto* wl = bare_layouts::vbox(win);
    auto* top = new QWidget;
    auto* tl = bare_layouts::hbox(top);
    auto* rate = metricText(winRateText(m_config.winRate), c(AppPalette::text), QStringLiteral("overall-stats-win-rate"));
    // Overrides the ignored width from metricText so the figure keeps its natural width and the
    // tags stand right beside it.
    rate->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    tl->addWidget(rate);
    // Both tags appear once any game was played, so five wins without a loss show "5W" and "0L".
    if (m_config.wins + m_config.losses > 0) {
        tl->addWidget(new PerfGap(12, Qt::Horizontal));
        tl->addWidget(new PerfTag(QString::number(m_config.wins) + QLatin1Char('W'), true, PerfTone::radiant, QStringLiteral("overall-stats-wins")), 0,
                      Qt::AlignVCenter);
        tl->addWidget(new PerfGap(4, Qt::Horizontal));
        tl->addWidget(new PerfTag(QString::number(m_config.losses) + QLatin1Char('L'), true, PerfTone::dire, QStringLiteral("overall-stats-losses")), 0,
                      Qt::AlignVCenter);
    }
    tl->addStretch(1);
    wl->addWidget(top);
    wl->addWidget(new PerfGap(10));
    PerfMeterConfig mc;
    // The meter takes a fraction, so 57 percent becomes 0.57; a rate that is not finite gives an
    // empty meter, matching the "0%" text.
    mc.value = std::isfinite(m_config.winRate) ? m_config.winRate / 100.0 : 0.0;
    mc.color = winRateMeterColor(m_config.winRate);
    mc.height = 3;
    mc.key = QStringLiteral("overall-stats-win-meter");
    wl->addWidget(new PerfMeter(mc));

    // A missing streak or duration shows a dash in the muted label colour, so it does not read as
    // a result.
    const bool noStreak = m_config.currentStreak.isEmpty();
    auto* streak = metricText(noStreak ? kEmDash : m_config.currentStreak, noStreak ? c(PerfColors::eyebrow) : streakColor(m_config.currentStreak),
                              QStringLiteral("overall-stats-streak"));
    const bool noDuration = m_config.avgDuration.isEmpty();
    auto* duration = metricText(noDuration ? kEmDash : m_config.avgDuration, noDuration ? c(PerfColors::eyebrow) : c(AppPalette::text),
                                QStringLiteral("overall-stats-duration"));

    rl->addWidget(column(QStringLiteral("Win rate"), win, QStringLiteral("overall-stats-win-column")), 1);
    rl->addWidget(columnGap());
    rl->addWidget(column(QStringLiteral("Current streak"), streak, QStringLiteral("overall-stats-streak-column")), 1);
    rl->addWidget(columnGap());
    rl->addWidget(column(QStringLiteral("Avg game duration"), duration, QStringLiteral("overall-stats-duration-column")), 1);
    col->addWidget(row);
    // As with the trend area, a reused row arrives hidden.
    row->show();
    kit_a11y::setReadableCard(row, spokenStats(m_config));

    auto* outer = bare_layouts::vbox(this);
    outer->addWidget(new PerfPanel(body));
}

OverallStatsSection::~OverallStatsSection() = default;

// Moves the caller's widgets under keeper, which owns them from then on, so they outlive this
// section. A row made by the constructor is not moved and goes with the section. Hiding comes
// first so the widgets stay out of sight until a new section shows them.
void OverallStatsSection::release(QWidget* keeper) {
    if (m_config.statsKey && m_row) {
        m_row->hide();
        m_row->setParent(keeper);
    }
    if (m_trend) {
        m_trend->hide();
        m_trend->setParent(keeper);
    }
}
