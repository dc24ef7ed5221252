/*
 * Builds the hover card of one match as a column of rows: heading, date and length, a hairline,
 * the figures and a closing hint. All the content is made once in the constructor from the card's
 * own copy of the match, so showing another match takes a new card. The small helpers above it
 * make the single-line texts, the separators and the value-over-label pairs. Text styles are
 * functions of the UI metrics, and one scale callback at the end sets the spacing of the rows.
 */
#include "presentation/widgets/match_history/match_point_tooltip.h"

#include "core/utils/icon_helpers.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/match_history/game_history_rows.h"
#include "presentation/widgets/match_history/match_history_format.h"
#include "ui/pictures/hero_cover.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/date_formats.h"

#include <QPainter>

namespace {
using argb::c;

// Makes a text that never wraps. The object name identifies the part within the card, so each
// caller passes its own.
KitText* line(const QString& text, KitText::StyleFn style, const QString& name, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    KitTextOptions o;
    o.wrap = false;
    o.alignment = align;
    auto* t = new KitText(text, std::move(style), o);
    t->setObjectName(name);
    return t;
}

KitText::StyleFn mutedTabular() {
    return [](const UiMetrics& m) { return tabularSmallStyle(m.textScale()).withColor(c(AppPalette::muted)); };
}

// A line one pixel thick: the 1 by 1 hint is fixed across the line, and the expanding policy
// stretches it along its length. The thickness does not follow the zoom.
class Hairline : public QWidget {
public:
    explicit Hairline(bool vertical) : m_vertical(vertical) { setSizePolicy(vertical ? QSizePolicy::Fixed : QSizePolicy::Expanding, vertical ? QSizePolicy::Expanding : QSizePolicy::Fixed); }
    QSize sizeHint() const override { return QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), c(AppPalette::outline)); }

private:
    bool m_vertical;
};

// A value over its small label.
QWidget* figure(const QString& value, const QString& label, const QString& name) {
    // The given name goes to the pair as a whole, and its two texts get it with "-value" and
    // "-label" added, so "ga-tooltip-kills" leads to "ga-tooltip-kills-value".
    auto* w = new QWidget;
    w->setObjectName(name);
    auto* l = bare_layouts::vbox(w);
    l->addWidget(line(value, [](const UiMetrics& m) { return tabularSmallStyle(m.textScale()); }, name + QStringLiteral("-value"), Qt::AlignCenter));
    l->addWidget(line(label, [](const UiMetrics& m) { return AppTheme::eyebrow11(m.textScale()); }, name + QStringLiteral("-label"), Qt::AlignCenter));
    return w;
}
}  // namespace

ToolTipContentWidget::ToolTipContentWidget(GameAnalysisMatchModel match, bool won, QWidget* parent)
    : QWidget(parent), m_match(std::move(match)), m_won(won) {
    // The match has been moved into the member by now, so everything below has to read m_match and
    // not the parameter.
    setObjectName(QStringLiteral("ga-point-tooltip"));
    auto* col = bare_layouts::vbox(this);

    // Heading: portrait, who and which side, the result.
    auto* heading = new QWidget;
    auto* hl = bare_layouts::hbox(heading);
    auto* portrait = new HeroPortrait(heroPictureAddress(m_match.heroId()), 32, 14, QPointF(0, -0.6));
    portrait->setObjectName(QStringLiteral("ga-tooltip-portrait"));
    hl->addWidget(portrait, 0, Qt::AlignTop);
    auto* who = new QWidget;
    // An ignored width keeps this block from asking for room by its text: it takes what the
    // portrait and the result tag leave, and a long hero name cannot push the tag aside.
    who->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* wl = bare_layouts::vbox(who);
    auto* nameRow = new QWidget;
    auto* nl = bare_layouts::hbox(nameRow);
    auto* name = line(m_match.heroName(), [](const UiMetrics& m) { return AppTheme::bodyStrong13(m.textScale()); }, QStringLiteral("ga-tooltip-name"));
    // The same inside the row: the name gives way, so the role icon keeps its place at the end.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    nl->addWidget(name, 1);
    auto* role = new LookupIcon(RoleIconHelper::roleIcon(m_match.role()), 12, LookupIcon::Fallback::mutedPerson);
    role->setObjectName(QStringLiteral("ga-tooltip-role-icon"));
    nl->addWidget(role, 0, Qt::AlignVCenter);
    wl->addWidget(nameRow);
    auto* sideRow = new QWidget;
    auto* sl = bare_layouts::hbox(sideRow);
    sl->addWidget(line(m_match.isRadiant() ? QStringLiteral("RADIANT") : QStringLiteral("DIRE"),
                       [](const UiMetrics& m) { return AppTheme::eyebrow11(m.textScale()); }, QStringLiteral("ga-tooltip-side")));
    // An absent facet and an empty one are treated alike: no icon and no text, and a stretch fills
    // the row so the side stays at the left.
    const QString facet = m_match.facet().value_or(QString());
    if (!facet.isEmpty()) {
        auto* facetIcon = new LookupIcon(FacetIconHelper::facetIcon(facet), 12, LookupIcon::Fallback::personOnDarkSquare);
        facetIcon->setObjectName(QStringLiteral("ga-tooltip-facet-icon"));
        sl->addWidget(facetIcon, 0, Qt::AlignVCenter);
        auto* facetText = line(facet, [](const UiMetrics& m) { return AppTheme::caption11(m.textScale()); }, QStringLiteral("ga-tooltip-facet"));
        facetText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        sl->addWidget(facetText, 1);
    } else {
        sl->addStretch(1);
    }
    wl->addWidget(sideRow);
    hl->addWidget(who, 1);
    // The result comes from the constructor's flag, not from the match, so the caller has to pass
    // the one that belongs to it.
    auto* tag = new PgaV3ResultTag(m_won, m_won ? QStringLiteral("WIN") : QStringLiteral("LOSS"));
    tag->setObjectName(QStringLiteral("ga-tooltip-result"));
    hl->addWidget(tag, 0, Qt::AlignTop);
    col->addWidget(heading);

    // When and how long.
    auto* when = new QWidget;
    auto* whenl = bare_layouts::hbox(when);
    whenl->addWidget(line(formatUnixDate(m_match.startTime()), mutedTabular(), QStringLiteral("ga-tooltip-date")));
    whenl->addStretch(1);
    whenl->addWidget(line(MatchHistoryFormat::formatMatchDuration(m_match.duration()), mutedTabular(), QStringLiteral("ga-tooltip-duration"),
                          Qt::AlignRight | Qt::AlignVCenter));
    col->addWidget(when);
    col->addWidget(new Hairline(false));

    // K / D / A | SCORE
    auto* figures = new QWidget;
    auto* fl = bare_layouts::hbox(figures);
    fl->addStretch(1);
    // Each call makes a new widget, as one widget cannot stand in two places of a layout. Top
    // alignment keeps the slash beside the values instead of halfway down to the labels.
    auto slash = [] {
        return line(QStringLiteral("/"), [](const UiMetrics& m) { return tabularSmallStyle(m.textScale()).withColor(c(AppPalette::dim)); },
                    QStringLiteral("ga-tooltip-slash"), Qt::AlignCenter);
    };
    fl->addWidget(figure(QString::number(m_match.kills()), QStringLiteral("K"), QStringLiteral("ga-tooltip-kills")));
    fl->addWidget(slash(), 0, Qt::AlignTop);
    fl->addWidget(figure(QString::number(m_match.deaths()), QStringLiteral("D"), QStringLiteral("ga-tooltip-deaths")));
    fl->addWidget(slash(), 0, Qt::AlignTop);
    fl->addWidget(figure(QString::number(m_match.assists()), QStringLiteral("A"), QStringLiteral("ga-tooltip-assists")));
    fl->addWidget(new Hairline(true));
    // While the analysis is pending or has failed this shows "Pending" or "Failed" in place of a
    // number.
    fl->addWidget(figure(MatchHistoryFormat::scoreText(m_match.status(), m_match.vexarinScore()), QStringLiteral("Score").toUpper(), QStringLiteral("ga-tooltip-score")));
    fl->addStretch(1);
    col->addWidget(figures);

    col->addWidget(line(QStringLiteral("Click to view details"), [](const UiMetrics& m) { return AppTheme::caption11(m.textScale()); },
                        QStringLiteral("ga-tooltip-hint")));

    // The layouts are captured as plain pointers; they belong to widgets inside this card and live
    // as long as it does. A new row with spacing of its own has to be added here to follow the
    // scale.
    watchUiScale(this, [col, hl, wl, nl, sl, whenl, fl](const UiMetrics& m) {
        col->setSpacing(qRound(m.logical(8)));
        hl->setSpacing(qRound(m.logical(8)));
        wl->setSpacing(qRound(m.logical(2)));
        nl->setSpacing(qRound(m.logical(4)));
        sl->setSpacing(qRound(m.logical(4)));
        whenl->setSpacing(qRound(m.logical(8)));
        fl->setSpacing(qRound(m.logical(6)));
    });
}
