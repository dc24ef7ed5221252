/*
 * Turns the two sides' game counts into a card of two mirrored tiles and a pill with the total.
 * The figures travel one way: the model is first reduced to whole numbers, the card copies them
 * and hands each tile its own set, and the tile passes them on to its sphere and chips. Nothing
 * updates a figure after construction, so new statistics need a new card. Only margins, spacing
 * and the pill's size change later, through the callbacks given to watchUiScale. The coloured
 * boxes share one painting helper.
 */
#include "presentation/widgets/performance/faction_winrate_card.h"

#include "data/models/player_stats/player_stats_models.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/performance/liquid_sphere.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/theme/ui_scale.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kSphereSize = 104.0;

TextStyle chipLabelStyle() { return AppTheme::eyebrow11Fixed(AppPalette::c(AppPalette::dim)); }

// The style is built at scale 1.0 because KitText::fixed takes a finished style, not a function of
// the scale as KitText::scaled does. Tabular digits give every figure the same width.
TextStyle chipCountStyle(QColor color) {
    TextStyle s = AppTheme::displayStyle(700, 1.0, 22, 24, color, {QStringLiteral("tnum")});
    return s;
}

// The alphas are fractions from 0 to 1. The half-pixel inset puts the centre of the 1-pixel pen
// inside the widget, so the outline is not cut at the edges; the corner radius follows the zoom
// while the outline stays 1 pixel. The painter ends when the function returns, which lets a caller
// open its own on the same widget afterwards.
void paintTintedBox(QWidget* w, QColor color, double fillAlpha, double edgeAlpha) {
    const double z = UiMetrics::of(w).zoom;
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(color, edgeAlpha), 1.0));
    p.setBrush(withAlpha(color, fillAlpha));
    p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2 * z, 2 * z);
}

// With 10 games and 12 wins this gives 0 rather than -2. The tile then shows 12 matches, because
// matches are summed from wins and losses and not read from the games count.
qint64 lossesOf(const FactionStatsModel& s) { return std::max<qint64>(0, s.games() - s.wins()); }
int winRateOf(const FactionStatsModel& s) {
    // Truncation, not rounding: 57.9 becomes 57. The clamp comes before the cast because
    // converting a double outside int's range is undefined; it does not hold the rate to 0..100.
    // NaN and infinity give 0.
    const double rate = s.winRatePercentage();
    return std::isfinite(rate) ? int(std::trunc(std::clamp(rate, -1000.0, 1000.0))) : 0;
}

// The side's name in a small tinted box under its sphere.
class SideLabel : public QWidget {
public:
    SideLabel(const QString& text, QColor accent, QWidget* parent) : QWidget(parent), m_accent(accent) {
        auto* l = bare_layouts::hbox(this);
        TextStyle s = AppTheme::displayStyle(700, 1.0, 12, 15, accent, {}, 0.1);
        auto* t = new KitText(text.toUpper(), KitText::fixed(s), KitTextOptions::oneLine(Qt::AlignCenter), this);
        t->setObjectName(QStringLiteral("faction-side-label"));
        l->addWidget(t);
        // The callback reaches the margins through layout(), so the layout has to be installed
        // before this call.
        watchUiScale(this, [this](const UiMetrics& m) { layout()->setContentsMargins(qRound(m.logical(8)), qRound(m.logical(3)), qRound(m.logical(8)), qRound(m.logical(3))); });
    }
protected:
    void paintEvent(QPaintEvent*) override { paintTintedBox(this, m_accent, 0.12, 0.45); }
private:
    QColor m_accent;
};
}  // namespace

FactionWinrateCardData FactionWinrateCardData::fromFactionWinrates(const std::optional<FactionWinratesModel>& winrates) {
    FactionWinrateCardData d;
    // Without statistics the struct's own defaults stand, so the card is still built, with zeros
    // throughout.
    if (!winrates) return d;
    d.radiantWinRate = winRateOf(winrates->radiant());
    d.direWinRate = winRateOf(winrates->dire());
    d.radiantWins = winrates->radiant().wins();
    d.radiantLosses = lossesOf(winrates->radiant());
    d.direWins = winrates->dire().wins();
    d.direLosses = lossesOf(winrates->dire());
    return d;
}

// ---- chips -------------------------------------------------------------------------------------

FactionWinrateCard::Chip::Chip(const QString& label, qint64 count, QColor color, bool mirrored, QWidget* parent)
    : QWidget(parent), m_label(label), m_count(count), m_color(color), m_mirrored(mirrored) {
    // The name comes from the label, so "WINS" is found as "faction-chip-wins"; changing a label
    // changes the name too.
    setObjectName(QStringLiteral("faction-chip-") + label.toLower());
    auto* l = bare_layouts::hbox(this);
    auto* labelText = new KitText(label, KitText::fixed(chipLabelStyle()), KitTextOptions::oneLine(), this);
    labelText->setObjectName(QStringLiteral("faction-chip-label"));
    // The count takes the chip's colour, except on neutral chips where it stays bright.
    const QColor countColor = color.alpha() == 255 ? color : AppPalette::c(AppPalette::text);
    auto* countText = new KitText(QString::number(count), KitText::fixed(chipCountStyle(countColor)), KitTextOptions::oneLine(), this);
    countText->setObjectName(QStringLiteral("faction-chip-count"));
    // These two hold the order on screen, not the roles: on a mirrored chip the first is the
    // count. The layout below and shownOrder both read them, so they cannot disagree.
    m_first = mirrored ? countText : labelText;
    m_last = mirrored ? labelText : countText;
    l->addWidget(m_first);
    // The stretch takes the spare width and pushes the two texts to opposite ends.
    l->addStretch(1);
    l->addWidget(m_last);
    watchUiScale(this, [this](const UiMetrics& m) {
        const int h = qRound(m.logical(12));
        const int v = qRound(m.logical(6));
        layout()->setContentsMargins(h, v, h, v);
        static_cast<QHBoxLayout*>(layout())->setSpacing(qRound(m.logical(8)));
    });
}

QStringList FactionWinrateCard::Chip::shownOrder() const { return {m_first->text(), m_last->text()}; }

void FactionWinrateCard::Chip::paintEvent(QPaintEvent*) {
    // Only a fully opaque colour tints the box; any other alpha selects the faint white one. The
    // loss grey has alpha 255 and is therefore tinted, while the matches chip passes alpha 0 and
    // gets the neutral look.
    if (m_color.alpha() == 255) paintTintedBox(this, m_color, 0.08, 0.35);
    else paintTintedBox(this, QColor(Qt::white), 0.03, 0.10);
}

FactionWinrateCard::MatchesChip::MatchesChip(qint64 count, bool isRadiant, QWidget* parent)
    // A translucent colour marks the neutral tint.
    : Chip(QStringLiteral("MATCHES"), count, QColor(255, 255, 255, 0), !isRadiant, parent) {
    setObjectName(QStringLiteral("faction-chip-matches"));
}

FactionWinrateCard::MatchesPill::MatchesPill(qint64 total, QWidget* parent) : QWidget(parent), m_total(total) {
    setObjectName(QStringLiteral("faction-matches-pill"));
    // The pill has no child label, so its words are registered for assistive tools here.
    // simplified() folds the suffix's two leading spaces into one: "21  MATCHES" is given as "21
    // MATCHES".
    kit_a11y::setPaintedText(this, (QString::number(m_total) + suffix()).simplified());
    watchUiScale(this, [this](const UiMetrics& m) {
        const double z = m.zoom;
        // These two styles are repeated in paintEvent and have to stay the same there, or the
        // measured width no longer fits the drawn text.
        TextStyle bold = AppTheme::displayStyle(700, z, 12, 15, AppPalette::c(AppPalette::text), {QStringLiteral("tnum")});
        TextStyle light = AppTheme::displayStyle(500, z, 12, 15, AppPalette::c(AppPalette::dim));
        const double w = styledTextWidth(bold, QString::number(m_total)) + styledTextWidth(light, suffix());
        // The width is the text plus a padding of 10 at each end, rounded up so a fraction of a
        // pixel is never taken from the text.
        setFixedSize(qCeil(w + 2 * m.logical(10)), qRound(m.logical(24)));
        // Asked for explicitly, since setting an unchanged size would not cause a repaint.
        update();
    });
}

void FactionWinrateCard::MatchesPill::paintEvent(QPaintEvent*) {
    paintTintedBox(this, QColor(Qt::white), 0.04, 0.12);
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom;
    TextStyle bold = AppTheme::displayStyle(700, z, 12, 15, AppPalette::c(AppPalette::text), {QStringLiteral("tnum")});
    TextStyle light = AppTheme::displayStyle(500, z, 12, 15, AppPalette::c(AppPalette::dim));
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF fm(bold.font());
    // Centres the text box, not the baseline: at height 24 with ascent 12 and descent 4 the
    // baseline falls at 12 + 4 = 16, and the text spans 4 to 20.
    const QPointF base(m.logical(10), height() / 2.0 + (fm.ascent() - fm.descent()) / 2.0);
    const double adv = drawStyledText(p, bold, base, QString::number(m_total));
    // The suffix starts where the count ended, on the same baseline; its own leading spaces make
    // the gap.
    drawStyledText(p, light, base + QPointF(adv, 0), suffix());
}

// ---- tile --------------------------------------------------------------------------------------

FactionWinrateCard::Tile::Tile(TileConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    // From here on the code reads m_config, because the parameter has been moved from.
    setObjectName(m_config.isRadiant ? QStringLiteral("faction-tile-radiant") : QStringLiteral("faction-tile-dire"));
    auto* row = bare_layouts::hbox(this);

    m_sphereColumn = new QWidget(this);
    m_sphereColumn->setObjectName(QStringLiteral("faction-sphere-column"));
    auto* sc = bare_layouts::vbox(m_sphereColumn);
    m_sphere = new LiquidSphere(m_config.winRate, m_config.lightColor, m_config.accentColor, kSphereSize, m_sphereColumn);
    sc->addWidget(m_sphere, 0, Qt::AlignHCenter);
    sc->addSpacing(10);
    sc->addWidget(new SideLabel(m_config.label, m_config.accentColor, m_sphereColumn), 0, Qt::AlignHCenter);
    sc->addStretch(1);

    m_stats = new QWidget(this);
    m_stats->setObjectName(QStringLiteral("faction-stats-column"));
    auto* st = bare_layouts::vbox(m_stats);
    const bool mirrored = !m_config.isRadiant;
    m_wins = new Chip(QStringLiteral("WINS"), m_config.wins, m_config.accentColor, mirrored, m_stats);
    m_losses = new Chip(QStringLiteral("LOSSES"), m_config.losses, QColor::fromRgba(kLossGrey), mirrored, m_stats);
    m_matches = new MatchesChip(m_config.matches, m_config.isRadiant, m_stats);
    st->addWidget(m_wins);
    st->addWidget(m_losses);
    st->addWidget(m_matches);
    st->addStretch(1);

    // The order of insertion is what mirrors the tile. The stats column alone has a stretch
    // factor, so it takes the spare width and the sphere column keeps its own.
    if (m_config.isRadiant) {
        row->addWidget(m_sphereColumn);
        row->addWidget(m_stats, 1);
    } else {
        row->addWidget(m_stats, 1);
        row->addWidget(m_sphereColumn);
    }
    watchUiScale(this, [row, st, sc](const UiMetrics& m) {
        row->setSpacing(qRound(m.logical(16)));
        st->setSpacing(qRound(m.logical(8)));
        // No layout spacing here, so the gap between sphere and label is just the spacer item
        // added between them.
        sc->setSpacing(0);
    });
}

// ---- card --------------------------------------------------------------------------------------

QString FactionWinrateCard::spokenSummary(const FactionWinrateCardData& d) {
    auto side = [](const char* name, int rate, qint64 wins, qint64 losses) {
        return QStringLiteral("%1 %2%, ").arg(QLatin1String(name)).arg(rate) + kit_a11y::spokenWinsAndLosses(wins, losses);
    };
    // The two side texts go in through one arg call, which fills %2 and %3 in a single pass. Text
    // already inserted, with its own percent sign as in "Radiant 57%, ", is not searched again for
    // markers.
    return QStringLiteral("Faction winrate over %1 matches: %2; %3")
        .arg(d.totalMatches())
        .arg(side("Radiant", d.radiantWinRate, d.radiantWins, d.radiantLosses), side("Dire", d.direWinRate, d.direWins, d.direLosses));
}

FactionWinrateCard::FactionWinrateCard(FactionWinrateCardData data, QWidget* parent) : QWidget(parent), m_data(data) {
    setObjectName(QStringLiteral("faction-winrate-card"));
    // Created without a parent and handed to the PerfPanel at the end of the constructor.
    auto* body = new QWidget;
    auto* col = bare_layouts::vbox(body);

    auto* header = bare_layouts::hbox();
    auto* title = new KitText(QStringLiteral("Faction Winrate"), KitText::scaled([](double s) { return AppTheme::displayStyle(700, s, 19, 23); }),
                              KitTextOptions::oneLine(), body);
    title->setObjectName(QStringLiteral("faction-title"));
    // The total is the sum of all four counts, so it equals the two tiles' matches added together.
    m_pill = new MatchesPill(m_data.totalMatches(), body);
    header->addWidget(title, 1);
    header->addWidget(m_pill, 0, Qt::AlignVCenter);
    col->addLayout(header);
    auto* gap = new PerfSkin::PerfGap(16, Qt::Vertical, body);
    col->addWidget(gap);

    auto* tiles = bare_layouts::hbox();
    m_radiant = new Tile({QStringLiteral("Radiant"), QColor::fromRgba(kRadiantLight), QColor::fromRgba(kRadiantAccent), m_data.radiantWinRate,
                          m_data.radiantWins, m_data.radiantLosses, m_data.radiantWins + m_data.radiantLosses, true},
                         body);
    m_dire = new Tile({QStringLiteral("Dire"), QColor::fromRgba(kDireLight), QColor::fromRgba(kDireAccent), m_data.direWinRate, m_data.direWins,
                       m_data.direLosses, m_data.direWins + m_data.direLosses, false},
                      body);
    // Equal stretch factors share the row evenly between the tiles, which keeps the mirroring
    // about the card's middle.
    tiles->addWidget(m_radiant, 1);
    tiles->addWidget(m_dire, 1);
    col->addLayout(tiles);

    auto* l = bare_layouts::vbox(this);
    l->addWidget(new PerfSkin::PerfPanel(body, QMarginsF(20, 20, 20, 20), PerfSkin::PerfColors::c(PerfSkin::PerfColors::panel), this));
    watchUiScale(this, [tiles](const UiMetrics& m) { tiles->setSpacing(qRound(m.logical(24))); });
    kit_a11y::setReadableCard(this, spokenSummary(m_data));
}
