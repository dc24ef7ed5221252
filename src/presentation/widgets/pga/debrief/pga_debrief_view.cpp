/*
 * Builds the debrief screen of one match: a header with headline and evidence, match facts, hero
 * numbers, economy graphs and benchmark bars, then one take per phase. The view's constructor
 * derives the data and facts from the model once and hands them down to builder functions, whose
 * finished widgets are then owned through the layouts and parents they join. Sizes are written in
 * design pixels and multiplied by the zoom, while painting or in scale watchers. When the host
 * passes section keys, sections sit in slots the host owns, so the destructor has to give them
 * back.
 */
#include "presentation/widgets/pga/debrief/pga_debrief_view.h"
#include "presentation/widgets/common/zoom_gap.h"
#include "presentation/widgets/common/text_clipboard.h"

#include "core/utils/clock.h"
#include "presentation/widgets/common/coach_line.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/pga/debrief/pga_debrief_layout.h"
#include "presentation/widgets/pga/debrief/pga_key_items.h"
#include "presentation/widgets/pga/debrief/pga_phase_take.h"
#include "presentation/widgets/pga/debrief/pga_sparkline_card.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_benchmark_bar.h"
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/date_formats.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace pga_colour;

TextStyle rajdhani27Bold() { return AppTheme::headline27(1.0).withColor(c(value)); }

namespace {

// A bordered panel on the shell surface with 2-px corners around one child.
class DebriefPanel : public QWidget {
public:
    DebriefPanel(QWidget* child, double padding, QMarginsF extra = {}) {
        setObjectName(QStringLiteral("debrief-panel"));
        auto* l = new QVBoxLayout(this);
        l->addWidget(child);
        // The extra margins add to the padding side by side: a padding of 24 with an extra top of
        // 4 gives 28 above and 24 on the other three sides.
        pgaSpacingFollowsScale(this, l, 0, QMarginsF(padding + extra.left(), padding + extra.top(), padding + extra.right(), padding + extra.bottom()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        pgaStrokeBox(p, rect(), UiMetrics::of(this).zoom, c(hairline), c(panel));
    }
};

// A bordered box (2-px corners) with no fill of its own.
class OutlineBox : public QWidget {
public:
    // Called with no arguments, as heroStrip does, it paints a hairline border with the card
    // colour inside. Both colours are taken at construction and kept for later paints.
    explicit OutlineBox(QColor border = c(hairline), std::optional<QColor> fill = c(card)) : m_border(border), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        pgaStrokeBox(p, rect(), UiMetrics::of(this).zoom, m_border, m_fill);
    }

private:
    QColor m_border;
    std::optional<QColor> m_fill;
};

KitTextOptions fitOneLine(Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter) {
    KitTextOptions o = pgaOneLine(a);
    // The text shrinks when its box is too narrow, which lets the widgets below accept less width
    // than their text would ask for.
    o.scaleToFit = true;
    return o;
}

KitText* fitText(const QString& text, KitText::StyleFn style, Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* t = new KitText(text, std::move(style), fitOneLine(a));
    // The Ignored policy keeps a long text from pushing its column wider; the layout decides the
    // width and the text scales into it. The price is that layout hints no longer tell how much
    // room the text would like, which is why naturalWidth exists.
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return t;
}

// The 13-px copy and check glyphs of the match-id chip.
void paintCopyGlyph(QPainter& p, QRectF box, QColor colour, double z) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 1.2 * z);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Positions are fractions of the box width, used for the vertical axis too, so the box has to
    // be square for the glyph to keep its shape.
    const double s = box.width();
    p.drawRoundedRect(QRectF(box.left() + s * 0.32, box.top() + s * 0.08, s * 0.6, s * 0.6), 1.5 * z, 1.5 * z);
    // The sheet behind is an open path with just the edges that stick out to the left of and below
    // the front sheet, so no line crosses the front one.
    QPainterPath back;
    back.moveTo(box.left() + s * 0.2, box.top() + s * 0.3);
    back.lineTo(box.left() + s * 0.08, box.top() + s * 0.3);
    back.lineTo(box.left() + s * 0.08, box.top() + s * 0.92);
    back.lineTo(box.left() + s * 0.68, box.top() + s * 0.92);
    back.lineTo(box.left() + s * 0.68, box.top() + s * 0.8);
    p.drawPath(back);
    p.restore();
}

void paintCheckGlyph(QPainter& p, QRectF box, QColor colour, double z) {
    // The pen and render hint set here are undone by the restore at the end, so the caller's
    // painter comes back as it was.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 1.6 * z);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const double s = box.width();
    QPainterPath tick;
    tick.moveTo(box.left() + s * 0.12, box.top() + s * 0.52);
    tick.lineTo(box.left() + s * 0.4, box.top() + s * 0.8);
    tick.lineTo(box.left() + s * 0.9, box.top() + s * 0.22);
    p.drawPath(tick);
    p.restore();
}

// Both chip styles are shared by sizeHint and paintEvent of the chip, so the measured size and the
// drawn text stay in step when a font size changes here.
TextStyle chipLabelStyle(const UiMetrics& m, QColor colour) {
    return pgaDisplayText(11 * m.textScale(), 600, 1.68, 15.0 / 11.0, colour);
}
TextStyle chipValueStyle(const UiMetrics& m, bool mono) {
    return mono ? monoStyle(m.textScale(), 12) : pgaBodyText(12 * m.textScale(), 600, 1.4, c(value));
}

QString roleEntry(const QString& key) {
    // Built once, on first use. roleTitle cuts the entry at the spaced dot, so a new entry needs
    // the same separator or its whole text would be shown.
    static const QHash<QString, QString> entries{{QStringLiteral("carry"), QStringLiteral("Carry · Pos 1")},
                                                 {QStringLiteral("mid"), QStringLiteral("Mid · Pos 2")},
                                                 {QStringLiteral("offlane"), QStringLiteral("Offlane · Pos 3")},
                                                 {QStringLiteral("soft_support"), QStringLiteral("Soft Support · Pos 4")},
                                                 {QStringLiteral("hard_support"), QStringLiteral("Hard Support · Pos 5")}};
    // An unknown or empty key falls back to the carry entry, so the result has text for whatever
    // key comes in.
    return entries.value(key, entries.value(QStringLiteral("carry")));
}

// --- hero strip --------------------------------------------------------------------------------

QWidget* teamChip(const QString& side) {
    // Case and outer spaces are ignored, so " radiant" counts as Radiant. Whatever else comes in
    // is shown as Dire, even an empty string, which is why heroStrip skips the chip when the team
    // is empty.
    const bool radiant = side.trimmed().compare(QLatin1String("Radiant"), Qt::CaseInsensitive) == 0;
    auto* pill = new PgaV3Pill(radiant ? QStringLiteral("Radiant") : QStringLiteral("Dire"), radiant ? PgaV3PillVariant::win : PgaV3PillVariant::loss);
    pill->setObjectName(QStringLiteral("debrief-team-chip"));
    return pill;
}

QWidget* kda(qint64 k, qint64 d, qint64 a) {
    const KitText::StyleFn num = [](const UiMetrics& m) {
        TextStyle s = statNumberStyle(m.textScale());
        // The same style and line height as the text statTile makes for itself, so the K / D / A
        // numbers match the match time in the tile next to them.
        s.lineHeight = 1.0;
        return s;
    };
    const KitText::StyleFn slash = [](const UiMetrics& m) {
        TextStyle s = statNumberStyle(m.textScale(), 23, c(muted));
        s.lineHeight = 1.0;
        return s;
    };
    auto* line = new PgaRunsLine({{QString::number(k), num}, {QStringLiteral("/"), slash}, {QString::number(d), num},
                                  {QStringLiteral("/"), slash}, {QString::number(a), num}});
    line->setObjectName(QStringLiteral("debrief-kda"));
    // The runs shrink together when the tile is narrow, so a long line such as 12/10/25 keeps its
    // slashes and digits in proportion.
    line->setScaleToFit(true);
    return line;
}

QWidget* statTile(const QString& label, const QString& valueText, QWidget* valueWidget) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("debrief-stat-tile"));
    auto* l = new QVBoxLayout(w);
    pgaSpacingFollowsScale(w, l, 4, QMarginsF(10, 6, 10, 6));
    // A given widget wins and valueText is then ignored; with a null widget the text is turned
    // into a scaling label. The K / D / A tile uses the first way, the match time the second.
    if (!valueWidget)
        valueWidget = fitText(valueText, [](const UiMetrics& m) {
            TextStyle s = statNumberStyle(m.textScale());
            s.lineHeight = 1.0;
            return s;
        }, Qt::AlignCenter);
    // Equal stretches above and below keep number and label together in the middle of the tile,
    // however tall the strip gets.
    l->addStretch(1);
    l->addWidget(valueWidget, 0, Qt::AlignHCenter);
    l->addWidget(fitText(label, KitText::scaled(capsLabelStyle), Qt::AlignCenter));
    l->addStretch(1);
    return w;
}

class WinLossBadge : public QWidget {
public:
    // The caller passes the score already ordered as own and other, so the player's side stands on
    // the left whichever team it was. The tone follows the won flag, not a comparison of the two
    // scores.
    WinLossBadge(bool won, PgaScoreLine score) : m_won(won) {
        setObjectName(QStringLiteral("debrief-result-badge"));
        // Fixed in both directions, so the badge keeps its hinted size and the stretches around it
        // in heroStrip take up the spare width.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        const QColor tone = c(won ? good : bad);
        auto* l = new QVBoxLayout(this);
        pgaSpacingFollowsScale(this, l, 4, QMarginsF(14, 8, 14, 8));
        const KitText::StyleFn big = [tone](const UiMetrics& m) {
            TextStyle s = bigNumberStyle(m.textScale(), tone);
            s.lineHeight = 1.0;
            return s;
        };
        const KitText::StyleFn sep = [](const UiMetrics& m) {
            TextStyle s = bigNumberStyle(m.textScale(), c(muted));
            s.lineHeight = 1.0;
            return s;
        };
        m_score = new PgaRunsLine({{QString::number(score.own), big}, {QStringLiteral(" : "), sep}, {QString::number(score.other), big}});
        m_score->setObjectName(QStringLiteral("debrief-score-line"));
        m_score->setScaleToFit(true);
        l->addWidget(m_score, 0, Qt::AlignHCenter);
        auto* word = new KitText(won ? QStringLiteral("VICTORY") : QStringLiteral("DEFEAT"),
                                 [tone](const UiMetrics& m) { return pgaDisplayText(10 * m.textScale(), 700, 1.32, 1.2, tone); },
                                 pgaOneLine(Qt::AlignCenter));
        word->setObjectName(QStringLiteral("debrief-result-word"));
        l->addWidget(word, 0, Qt::AlignHCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        pgaStrokeBox(p, rect(), UiMetrics::of(this).zoom, c(m_won ? good : bad));
    }

private:
    bool m_won;
    PgaRunsLine* m_score;
};

// The width a part needs to show its content at its own size. A layout's hint leaves out what
// it may shrink (texts that scale down to fit), which is exactly what the share must know.
int naturalWidth(const QLayout* l);
int naturalWidth(const QWidget* w) {
    // Explicitly hidden widgets need no room. isHidden is used rather than a visibility test,
    // because a child whose parent is not on screen yet is not visible either but still has to be
    // measured.
    if (!w || w->isHidden()) return 0;
    // A widget with a layout is measured through its items, as its own hint would leave out the
    // texts with an Ignored width. The recursion ends at widgets without a layout, whose hint is
    // taken as it is.
    if (const QLayout* l = w->layout()) return naturalWidth(l);
    return w->sizeHint().width();
}
// A horizontal box needs the sum of its items, other layouts the widest one, and the margins come
// on top in both cases. For a row with side margins of 10, a spacing of 10 and children needing 90
// and 70, that makes 90 + 70 + 10 + 20 = 190.
int naturalWidth(const QLayout* l) {
    const QMargins m = l->contentsMargins();
    const auto* box = qobject_cast<const QBoxLayout*>(l);
    const bool across = box && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft);
    int total = 0, shown = 0;
    for (int i = 0; i < l->count(); ++i) {
        QLayoutItem* item = l->itemAt(i);
        int w = 0;
        if (QWidget* child = item->widget()) {
            if (child->isHidden()) continue;
            w = naturalWidth(child);
        } else if (QLayout* inner = item->layout()) {
            w = naturalWidth(inner);
        } else {
            // Spacers and stretches end up here and count with their hinted width, which is zero
            // for a plain stretch.
            w = item->sizeHint().width();
        }
        if (across) total += w, ++shown;
        else total = std::max(total, w);
    }
    // Spacing falls between neighbours, so three shown items add two gaps. Hidden widgets were
    // skipped above and add neither width nor a gap.
    if (across && shown > 1 && box) total += box->spacing() * (shown - 1);
    return total + m.left() + m.right();
}

// The strip's three parts side by side with a divider between each two. Equal thirds while each
// part fits its third; on a narrower strip (a laptop's hero column) each part gets a share of the
// width in proportion to what it needs, so no part is squeezed while another has room to spare.
class HeroStripRow : public QWidget {
public:
    HeroStripRow(QList<QWidget*> parts, QList<QWidget*> dividers) : m_parts(std::move(parts)), m_dividers(std::move(dividers)) {
        setObjectName(QStringLiteral("debrief-hero-strip-row"));
        // No layout adopts these widgets, so the row has to become their parent itself; that also
        // makes it their owner.
        for (QWidget* w : m_parts) w->setParent(this);
        for (QWidget* w : m_dividers) w->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // The widths of the parts for a row of width w.
    QList<int> partWidths(int w) const {
        int dividers = 0;
        for (QWidget* d : m_dividers) dividers += d->sizeHint().width();
        // Dividers keep their hinted width and the parts share what is left. A row narrower than
        // its dividers gives the parts zero rather than a negative width.
        const double avail = std::max(0, w - dividers);
        QList<double> need;
        double total = 0, widest = 0;
        for (QWidget* p : m_parts) {
            // At least 1 for each part, so the total used as a divisor below stays above zero even
            // when the parts are hidden or empty.
            need << std::max(1, naturalWidth(p));
            total += need.last();
            widest = std::max(widest, need.last());
        }
        QList<int> out;
        // With 600 pixels for needs of 180, 190 and 150, a third is 200, the widest fits and the
        // thirds stay equal. With 300 pixels a third is 100, so the needs set the shares: about
        // 104, 110 and 87.
        const bool equal = avail / m_parts.size() >= widest;
        double x = 0;
        for (int i = 0; i < m_parts.size(); ++i) {
            const double share = equal ? avail / m_parts.size() : avail * need[i] / total;
            // Rounds the running edges rather than the widths, so rounding errors do not add up.
            // Three shares of 33.33 give edges at 33, 67 and 100 and widths of 33, 34 and 33,
            // which fill the 100 pixels exactly.
            out << int(std::lround(x + share)) - int(std::lround(x));
            x += share;
        }
        return out;
    }
    QSize sizeHint() const override {
        int w = 0, h = 0;
        // Widths come from naturalWidth so that shrinkable texts are counted in, and heights from
        // the ordinary hint. Parts stand next to each other, so the widths add up while the
        // tallest part sets the height.
        for (QWidget* p : m_parts) w += naturalWidth(p), h = std::max(h, p->sizeHint().height());
        for (QWidget* d : m_dividers) w += d->sizeHint().width();
        return QSize(w, h);
    }
    // A minimum width of zero lets a narrow column squeeze the row, whose texts then scale down;
    // the height is not given up in the same way.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool event(QEvent* e) override {
        // A part's new wishes (a scale change, a font arriving) re-share the row.
        if (e->type() == QEvent::LayoutRequest) {
            // Tells the layout outside that the hint may have changed. The row's own size may well
            // stay the same, and then no resize event follows, so the parts are placed again right
            // here.
            updateGeometry();
            place();
        }
        return QWidget::event(e);
    }

private:
    // Does the work of a layout: parts and dividers are set from left to right at full height. It
    // moves children only and leaves the row's own geometry alone, so it can run from resizeEvent.
    void place() {
        const QList<int> widths = partWidths(width());
        int x = 0;
        for (int i = 0; i < m_parts.size(); ++i) {
            m_parts[i]->setGeometry(x, 0, widths[i], height());
            x += widths[i];
            // There is one divider fewer than parts, so the last part is followed by none.
            if (i < m_dividers.size()) {
                const int dw = m_dividers[i]->sizeHint().width();
                m_dividers[i]->setGeometry(x, 0, dw, height());
                x += dw;
            }
        }
    }
    QList<QWidget*> m_parts;
    QList<QWidget*> m_dividers;
};

QWidget* heroStrip(const PGADetailsModel& model, const PgaMatchFacts& facts) {
    const HeroSpecificInfo& hero = model.heroSpecificInfo();
    auto* box = new OutlineBox;
    box->setObjectName(QStringLiteral("debrief-hero-strip"));
    auto* row = new QVBoxLayout(box);
    // The outer box has margins above and below only; the side margins belong to the three parts,
    // so naturalWidth counts them as part of what a part needs.
    pgaSpacingFollowsScale(box, row, 0, QMarginsF(0, 18, 0, 18));

    auto* identity = new QWidget;
    auto* il = new QHBoxLayout(identity);
    pgaSpacingFollowsScale(identity, il, 14, QMarginsF(20, 0, 0, 0));
    il->addWidget(new PgaV3HeroPortrait(hero.hero(), hero.heroId(), 72), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addStretch(1);
    auto* heroName = fitText(hero.hero(), [](const UiMetrics& m) { return pgaDisplayText(19 * m.textScale(), 600, 0, 1.2, c(value)); });
    heroName->setObjectName(QStringLiteral("debrief-hero-name"));
    names->addWidget(heroName);
    auto* role = fitText(PgaDebriefView::roleTitle(facts.role),
                         [](const UiMetrics& m) { return pgaDisplayText(11 * m.textScale(), 600, 1.68, 15.0 / 11.0, c(muted)); });
    role->setObjectName(QStringLiteral("debrief-role-title"));
    names->addWidget(role);
    if (!hero.playerTeam().isEmpty()) names->addWidget(teamChip(hero.playerTeam()), 0, Qt::AlignLeft);
    names->addStretch(1);
    // The names column takes the width the portrait leaves, and the hero name scales down inside
    // it.
    il->addLayout(names, 1);

    auto* numbers = new QWidget;
    auto* nl = new QHBoxLayout(numbers);
    pgaSpacingFollowsScale(numbers, nl, 10, QMarginsF(10, 0, 10, 0));
    nl->addWidget(statTile(QStringLiteral("K / D / A"), QString(), kda(hero.playerKills(), hero.playerDeaths(), hero.playerAssists())), 1);
    nl->addWidget(statTile(QStringLiteral("MATCH TIME"), model.generalMatchInfo().durationDisplay(), nullptr), 1);

    auto* result = new QWidget;
    auto* rl = new QHBoxLayout(result);
    pgaSpacingFollowsScale(result, rl, 0, QMarginsF(0, 0, 20, 0));
    rl->addStretch(1);
    rl->addWidget(new WinLossBadge(facts.won, {facts.ownScore, facts.otherScore}), 0, Qt::AlignCenter);
    rl->addStretch(1);

    auto divider = [] {
        auto* holder = new QWidget;
        auto* l = new QHBoxLayout(holder);
        pgaSpacingFollowsScale(holder, l, 0, QMarginsF(4.5, 0, 4.5, 0));
        l->addWidget(new PgaV3Divider);
        // Fixed in width, and the margins of 4.5 on either side are part of the hint that
        // HeroStripRow reads, so they stay clear of the parts.
        holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        return holder;
    };
    row->addWidget(new HeroStripRow({identity, numbers, result}, {divider(), divider()}));
    // 72 is the portrait and 36 the two margins of 18, so at zoom 1.25 the strip is at least 135
    // pixels high. The minimum has to be set again on a scale change because it is in real pixels.
    watchUiScale(box, [box](const UiMetrics& m) { box->setMinimumHeight(qRound((72 + 36) * m.zoom)); });
    return box;
}

std::vector<double> asReals(const std::vector<std::int64_t>& v) { return std::vector<double>(v.begin(), v.end()); }
// Missing points stay empty instead of turning into zero, and each value keeps its index, so the
// benchmark still lines up with the player's series and a gap is not mistaken for a real zero.
PgaBenchValues asBench(const BenchmarkSeries& v) {
    PgaBenchValues out;
    out.reserve(v.size());
    for (const auto& x : v) out.push_back(x ? std::optional<double>(double(*x)) : std::nullopt);
    return out;
}

QWidget* economyGraphs(const PGADetailsModel& model, const QString& bracket) {
    const GraphInfo& g = model.graphInfo();
    // An empty bracket name would leave the benchmark without a caption, so a general word stands
    // in.
    const QString benchName = bracket.isEmpty() ? QStringLiteral("BENCHMARK") : bracket;
    const QString end = model.generalMatchInfo().durationDisplay();
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("debrief-economy"));
    auto* l = new QHBoxLayout(w);
    pgaSpacingFollowsScale(w, l, 12);
    struct Series {
        const char* title;
        const std::vector<std::int64_t>& own;
        const BenchmarkSeries& bench;
    };
    const Series all[] = {{"NET WORTH", g.netWorth(), g.benchmarkNetWorth()},
                          {"EXPERIENCE", g.xp(), g.benchmarkXp()},
                          {"TOTAL GOLD", g.gold(), g.benchmarkGold()}};
    int cards = 0;
    for (const Series& s : all) {
        // A series without own values gets no card, even if it has a benchmark. The cards that
        // remain share the row equally: two cards take half each.
        if (s.own.empty()) continue;
        auto* card = new PgaV3SparklineCard(QString::fromLatin1(s.title), asReals(s.own), asBench(s.bench), benchName, end,
                                            double(model.generalMatchInfo().durationSeconds()));
        // With the hint ignored and a stretch of 1 for each card, a card with a longer caption
        // does not become wider than its neighbours.
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        l->addWidget(card, 1);
        ++cards;
    }
    if (cards == 0) {
        // Without cards the row is hidden and held at zero height, but a widget is still returned,
        // so the caller can add it without a null check.
        w->setFixedHeight(0);
        w->hide();
    }
    return w;
}

QWidget* heroRight(const PGADetailsModel& model, const PgaV3DebriefData& data, const PgaMatchFacts& facts) {
    QList<QWidget*> bars;
    // heroBenchmarkRows picks and orders the rows; the bars are made in that order and handed to
    // the panel, so a change of order belongs there and not in this loop.
    for (const PgaHeroBenchmarkRow& r : heroBenchmarkRows(data.rows)) {
        PgaV3BenchmarkBar::Values v;
        v.label = shownMetricLabel(r.row);
        v.value = r.row.raw;
        v.benchmark = r.row.benchmark;
        v.tone = r.row.tone;
        v.isPercent = r.isPercent;
        v.higherIsBetter = r.higherIsBetter;
        bars << new PgaV3BenchmarkBar(v);
    }
    auto* panel = new PgaV3BenchmarkPanel(model.heroSpecificInfo().vexarinScore(), model.aiPhaseAnalysis().scoreLogic(), facts.versusLabel, bars);
    panel->setObjectName(QStringLiteral("debrief-hero-right"));
    // The row gives both columns its full height; the panel keeps its content at the top and
    // lets the room below stay empty.
    if (auto* column = qobject_cast<QVBoxLayout*>(panel->layout())) column->addStretch(1);
    return panel;
}
}  // namespace

// --- meta chip ---------------------------------------------------------------------------------

PgaMetaChip::PgaMetaChip(const QString& label, const QString& value, std::optional<QString> copyValue, bool mono, QWidget* parent)
    : QWidget(parent), m_label(label), m_value(value), m_copy(std::move(copyValue)), m_mono(mono) {
    setObjectName(QStringLiteral("debrief-meta-chip"));
    // The chip paints its own text, so the text has to be passed to accessibility separately. It
    // is set again whenever the shown label switches, or a screen reader would keep the old one.
    kit_a11y::setPaintedText(this, shownLabel() + QLatin1Char(' ') + m_value);
    // The width is left to the strip, which gives its chips equal stretch; the height stays at the
    // hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // A copy value is what makes the chip act as a button. Without one it gets no hand cursor, no
    // focus and no button-like name, and handleCopy returns at once.
    if (m_copy) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // Named by what a press does with what ("Copy match id 8100000127"), as the history's tile is.
        setAccessibleName(QStringLiteral("Copy ") + label.toLower() + QLatin1Char(' ') + *m_copy);
        setFocusPolicy(Qt::StrongFocus);
    }
}

PgaMetaChip::~PgaMetaChip() = default;

// The one place that decides which label is current; painting and the accessible text both ask
// here, so they cannot disagree.
QString PgaMetaChip::shownLabel() const { return m_copied ? QStringLiteral("COPIED") : m_label; }

// Reached from both mouse and keyboard. It copies the text, switches the chip to its copied state
// and starts a timer that switches it back after kCopiedMs.
void PgaMetaChip::handleCopy() {
    if (!m_copy) return;
    QPointer<PgaMetaChip> self(this);
    // Qt's clipboard takes the text before setText returns; the guard covers a chip closed meanwhile.
    TextClipboard::setText(*m_copy);
    if (!self) return;
    m_copied = true;
    kit_a11y::setPaintedText(this, shownLabel() + QLatin1Char(' ') + m_value);
    update();
    // The timer is made on the first copy and kept, so the timeout is connected once; making it on
    // each press would stack up connections.
    if (!m_reset) {
        m_reset = Clock::instance().createTimer(this);
        m_reset->setSingleShot(true);
        connect(m_reset.get(), &ClockTimer::timeout, this, [this] {
            m_copied = false;
            kit_a11y::setPaintedText(this, shownLabel() + QLatin1Char(' ') + m_value);
            update();
        });
    }
    // A second press while COPIED is showing starts the full time over, instead of letting the
    // first press's timer end it early.
    m_reset->stop();
    m_reset->start(kCopiedMs);
}

QSize PgaMetaChip::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom;
    // The same insets that paintEvent uses: 10 above, the label line, 4 between, the value line
    // and 10 below. A change in one place has to be made in the other, or the text gets cut off.
    const double h = 10 * z + chipLabelStyle(m, c(muted)).lineHeightPx() + 4 * z + chipValueStyle(m, m_mono).lineHeightPx() + 10 * z;
    // 28 is the inset of 14 on both sides, and 21 is the icon of 13 with its gap of 8. The resting
    // label is measured instead of the shown one, so the hint does not change while COPIED is up.
    const double w = 28 * z + std::max(kitTextWidth(m_label, chipLabelStyle(m, c(muted))), kitTextWidth(m_value, chipValueStyle(m, m_mono))) +
                     (m_copy ? 21 * z : 0);
    return QSize(qCeil(w), qCeil(h));
}

// The width may go down to zero because the value scales to fit; the height is kept, as two lines
// of text need it.
QSize PgaMetaChip::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void PgaMetaChip::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The hover fill is kept for chips that can be copied, so a plain chip does not look
    // pressable.
    const QColor fill = m_hovered && m_copy ? QColor::fromRgba(0xFF0F1725) : c(card);
    pgaStrokeBox(p, rect(), z, c(hairline), fill);
    const QColor labelColour = m_copied ? c(good) : c(muted);
    const double icon = m_copy ? 13 * z : 0;
    // The text area stops short of the icon. At zoom 1 a copy chip 200 wide has text from 14 to
    // 165 and its icon from 173 to 186, which leaves the gap of 8 between them.
    const QRectF inner = QRectF(rect()).adjusted(14 * z, 10 * z, -14 * z - (m_copy ? icon + 8 * z : 0), -10 * z);
    const TextStyle ls = chipLabelStyle(m, labelColour);
    drawKitText(p, QRectF(inner.left(), inner.top(), inner.width(), ls.lineHeightPx()), shownLabel(), ls, pgaOneLine());
    KitTextOptions fit = fitOneLine();
    const TextStyle vs = chipValueStyle(m, m_mono);
    drawKitText(p, QRectF(inner.left(), inner.top() + ls.lineHeightPx() + 4 * z, inner.width(), vs.lineHeightPx()), m_value, vs, fit);
    if (m_copy) {
        const QRectF box(width() - 14 * z - icon, (height() - icon) / 2, icon, icon);
        if (m_copied) paintCheckGlyph(p, box, c(good), z);
        else paintCopyGlyph(p, box, c(label), z);
    }
}

void PgaMetaChip::mouseReleaseEvent(QMouseEvent* e) {
    // Acts on release and only inside the chip, so a press can be called off by dragging away
    // before letting go.
    if (m_copy && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) handleCopy();
    QWidget::mouseReleaseEvent(e);
}

void PgaMetaChip::keyPressEvent(QKeyEvent* e) {
    // Returns without the base call, which would ignore the key and pass it on to the parent.
    // Other keys, and plain chips, take the ordinary way.
    if (m_copy && focus_order::isPressKey(e)) return handleCopy();
    QWidget::keyPressEvent(e);
}

void PgaMetaChip::enterEvent(QEnterEvent*) {
    m_hovered = true;
    update();
}

void PgaMetaChip::leaveEvent(QEvent*) {
    m_hovered = false;
    update();
}

// --- meta strip --------------------------------------------------------------------------------

QString PgaMatchMetaStrip::gameModeText(const PGADetailsModel& model) {
    QStringList parts;
    for (const QString& raw : {model.generalMatchInfo().lobbyType(), model.generalMatchInfo().gameMode()})
        if (!raw.isEmpty()) parts << raw.toUpper().replace(QLatin1Char('_'), QLatin1Char(' '));
    return parts.join(QStringLiteral(", "));
}

// Decides which chips there are and in what order. A fact that is missing (an id or start time of
// zero or below, an empty mode) gives no chip, so the result can be empty. Only the match id has a
// copy value and the mono style.
std::vector<PgaMetaChipSpec> PgaMatchMetaStrip::chipsFor(const PGADetailsModel& model) {
    std::vector<PgaMetaChipSpec> out;
    const qint64 id = model.generalMatchInfo().matchId();
    if (id > 0) out.push_back({QStringLiteral("MATCH ID"), QString::number(id), QString::number(id), true});
    const qint64 start = model.heroSpecificInfo().startTime();
    if (start >= 1) out.push_back({QStringLiteral("PLAYED AT"), formatUnixDate(start) + QStringLiteral(", ") + formatUnixClock(start), std::nullopt, false});
    const QString mode = gameModeText(model);
    if (!mode.isEmpty()) out.push_back({QStringLiteral("GAME MODE"), mode, std::nullopt, false});
    return out;
}

PgaMatchMetaStrip::PgaMatchMetaStrip(const PGADetailsModel& model, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("debrief-meta-strip"));
    auto* l = new QHBoxLayout(this);
    pgaSpacingFollowsScale(this, l, 10);
    for (const PgaMetaChipSpec& s : chipsFor(model)) {
        auto* chip = new PgaMetaChip(s.label, s.value, s.copyValue, s.mono);
        m_chips << chip;
        l->addWidget(chip, 1);
    }
    // With no chips the strip is hidden and held at zero height, while the object stays, so m_meta
    // in the view is valid in this case too.
    if (m_chips.isEmpty()) {
        setFixedHeight(0);
        hide();
    }
}

// --- header ------------------------------------------------------------------------------------

PgaDebriefHeader::PgaDebriefHeader(qint64 matchId, const QString& headline, const QString& evidence, const QString& durationText, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("debrief-header"));
    // The key holds the match id, so what has been seen is tracked per match. A true result turns
    // the entrance off below.
    m_atRest = Reveal::markSeen(QStringLiteral("debrief.headline.") + QString::number(matchId));
    auto* l = new QVBoxLayout(this);
    pgaSpacingFollowsScale(this, l, 0);
    l->addWidget(new CoachLine(QStringLiteral("Finished analyzing ") + durationText + QStringLiteral(" of replay")));
    l->addWidget(new ZoomGap(12));
    m_headline = new KitText(headline, KitText::fixed(rajdhani27Bold()));
    m_headline->setObjectName(QStringLiteral("debrief-headline"));
    Reveal::Config hc;
    hc.rise = 12;
    hc.durationMs = 320;
    hc.animate = !m_atRest;
    hc.replayOnEntrance = true;
    l->addWidget(new Reveal(m_headline, hc));
    // Without evidence neither the gap nor the text is made, and m_evidence is not assigned here,
    // so code that uses it has to allow for that.
    if (!evidence.isEmpty()) {
        l->addWidget(new ZoomGap(8));
        m_evidence = new KitText(evidence, KitText::fixed(AppTheme::body13Fixed()));
        m_evidence->setObjectName(QStringLiteral("debrief-evidence"));
        m_evidence->setMaxWidth(720);
        Reveal::Config ec = hc;
        // Copied from the headline's settings, so both share rise, duration and the at-rest
        // choice; the evidence just starts 60 ms later.
        ec.delayMs = 60;
        auto* holder = new QWidget;
        auto* hl = new QHBoxLayout(holder);
        hl->setContentsMargins(0, 0, 0, 0);
        // The text gets nearly the whole row against a stretch of 1. Once it reaches its maximum
        // width, the rest goes to the stretch and the text stays at the left.
        hl->addWidget(new Reveal(m_evidence, ec), 1000);
        hl->addStretch(1);
        // The limit goes on the widget around the text, so this has to come after the text has
        // been given to its Reveal. At zoom 1.25 it is 900 pixels.
        watchUiScale(m_evidence, [this](const UiMetrics& m) { m_evidence->parentWidget()->setMaximumWidth(qRound(720 * m.zoom)); });
        l->addWidget(holder);
    }
}

// --- the view ----------------------------------------------------------------------------------

const QStringList& PgaDebriefView::sectionNames() {
    // The order matters: sectionForPosition steps past the hero entry and reads the others by
    // phase position. The names also serve as the keys of the host's slots.
    static const QStringList names{QStringLiteral("debrief_hero"), QStringLiteral("debrief_laning"), QStringLiteral("debrief_midgame"),
                                   QStringLiteral("debrief_lategame")};
    return names;
}

QString PgaDebriefView::sectionForPosition(int position) {
    // Position 0 gives debrief_laning and 2 gives debrief_lategame. Outside 0 to 2 the result is
    // empty, and the constructor then leaves the take without a slot.
    return position >= 0 && position < 3 ? sectionNames()[position + 1] : QString();
}

// Takes the part before the dot: soft_support has the entry "Soft Support · Pos 4" and gives "SOFT
// SUPPORT". An unknown key gives "CARRY".
QString PgaDebriefView::roleTitle(const QString& roleKey) { return roleEntry(roleKey).section(QStringLiteral(" · "), 0, 0).toUpper(); }

QWidget* PgaDebriefView::heroSection(const PGADetailsModel& model, const PgaV3DebriefData& data, const PgaMatchFacts& facts) {
    const GeneralMatchInfo& info = model.generalMatchInfo();
    m_header = new PgaDebriefHeader(info.matchId(), storyLine(model, data, facts.won), model.summary().text(), info.durationDisplay());

    auto* left = new QWidget;
    left->setObjectName(QStringLiteral("debrief-hero-left"));
    auto* ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(0);
    m_meta = new PgaMatchMetaStrip(model);
    ll->addWidget(m_meta);
    // Kept as a raw pointer so that applyMode can resize it later; the layout owns it, so it must
    // not be deleted or taken out while the block lives.
    auto* gapA = new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Fixed);
    ll->addItem(gapA);
    ll->addWidget(heroStrip(model, facts));
    auto* gapB = new QSpacerItem(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
    ll->addItem(gapB);
    ll->addWidget(economyGraphs(model, facts.bracketName));
    QWidget* right = heroRight(model, data, facts);

    PgaSplitRow::Config rc;
    // The shares are 10 to 13, so 1150 pixels left after the gap are split into 500 and 650.
    rc.threshold = kHeroWideAbove;
    rc.firstShare = 10;
    rc.secondShare = 13;
    rc.wideGap = 36;
    rc.narrowGap = 24;
    m_heroRow = new PgaSplitRow(left, right, rc);

    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("debrief-hero-block"));
    auto* bl = new QVBoxLayout(block);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(0);
    bl->addWidget(m_header);
    auto* headerGap = new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::Fixed);
    bl->addItem(headerGap);
    bl->addWidget(m_heroRow);
    PgaTour::matchSummary().attach(block);
    m_heroBlock = block;

    // Wide: the left column spreads over the row's height; narrow: packed at the top.
    auto applyMode = [left, ll, gapA, gapB, headerGap, bl, row = m_heroRow](bool) {
        // Captures the spacers and layouts by pointer and lives in connections tied to the block,
        // which owns them through its layouts, so the two go together.
        const double z = UiMetrics::of(left).zoom;
        // Asks the row instead of using the argument, so the scale watcher below can pass a dummy
        // value. This works because the row updates its mode before it emits modeChanged.
        const bool wide = row->isWide();
        // Expanding gaps soak up the height by which the left column falls short of the right one;
        // fixed gaps keep the stacked column tight.
        const QSizePolicy::Policy v = wide ? QSizePolicy::Expanding : QSizePolicy::Fixed;
        gapA->changeSize(0, qRound(12 * z), QSizePolicy::Minimum, v);
        gapB->changeSize(0, qRound(16 * z), QSizePolicy::Minimum, v);
        headerGap->changeSize(0, qRound((wide ? 26 : 24) * z), QSizePolicy::Minimum, QSizePolicy::Fixed);
        // A changed spacer has no effect on a layout that still holds its cached sizes, so both
        // layouts are told to measure again.
        ll->invalidate();
        bl->invalidate();
    };
    connect(m_heroRow, &PgaSplitRow::modeChanged, block, applyMode);
    // Needed besides modeChanged, because a scale change that leaves the mode alone emits nothing,
    // yet the gaps still have to be resized.
    watchUiScale(block, [applyMode](const UiMetrics&) { applyMode(false); });

    auto* section = new QWidget;
    auto* sl = new QVBoxLayout(section);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    sl->addWidget(block);
    // The gap comes with the section, so without key items the panel does not end in 28 pixels of
    // empty space.
    if (!data.keyItems.empty()) {
        sl->addWidget(new ZoomGap(28));
        sl->addWidget(new PgaKeyItemsSection(data.keyItems, info.durationSeconds()));
    }
    auto* panel = new DebriefPanel(section, 24);
    panel->setObjectName(QStringLiteral("debrief-hero-section"));
    return panel;
}

PgaDebriefView::PgaDebriefView(const PGADetailsModel& model, PgaSectionKeys* keys, QWidget* parent) : QWidget(parent), m_keys(keys) {
    setObjectName(QStringLiteral("pga-debrief-view"));
    const PgaV3DebriefData data = PgaV3DataAdapter::fromDetails(model);
    // Worked out once and passed on, so the header, the strip and the benchmark panel agree on the
    // winner and the score.
    const PgaMatchFacts facts = matchFacts(model);

    // A keyed section sits in the host's slot, and the slot in a holder of this view's own: the
    // entrance effects go on the holder, so a slot that moves on to a newer view takes none along.
    auto keyed = [this](const QString& name, QWidget* content) -> QWidget* {
        // Without keys, or for a name the host does not hold, the content goes in directly. Asking
        // first avoids making a holder that wrap would fill with the bare content.
        if (!m_keys || !m_keys->has(name)) return content;
        auto* holder = new QWidget;
        holder->setObjectName(name + QStringLiteral("-holder"));
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(0, 0, 0, 0);
        // Adding the slot to this layout moves it here from wherever it was, even from an older
        // view that still exists, since a widget has one parent. wrap has dropped that view's
        // content from the slot by then.
        l->addWidget(m_keys->wrap(name, content));
        return holder;
    };
    QList<QWidget*> children;
    children << keyed(QStringLiteral("debrief_hero"), heroSection(model, data, facts));
    const int n = int(data.phaseTakes.size());
    for (int i = 0; i < n; ++i) {
        // With three takes the second alone gets true for the odd test, the first for i == 0 and
        // the third for the last test; a single take is both first and last.
        auto* take = new PgaPhaseTake(i, data.phaseTakes[size_t(i)], i % 2 == 1, model, i == 0, i == n - 1);
        m_takes << take;
        QWidget* child = take;
        const QString name = sectionForPosition(i);
        // Takes beyond the third have no section name and go in as they are, so the host's slots
        // do not cover them.
        if (!name.isEmpty()) child = keyed(name, child);
        if (i == 0) {
            // The tour's early-game stop points at the first take, whichever phase it is.
            auto* anchor = new QWidget;
            anchor->setObjectName(QStringLiteral("debrief-early-game"));
            auto* al = new QVBoxLayout(anchor);
            al->setContentsMargins(0, 0, 0, 0);
            al->addWidget(child);
            PgaTour::earlyGame().attach(anchor);
            child = anchor;
        }
        children << child;
    }

    // The match id is part of the key here as well, so the panels of one match are told apart from
    // those of another.
    const auto rc = RevealGroup::Config::panels(QStringLiteral("debrief.panels.") + QString::number(model.generalMatchInfo().matchId()));
    m_panels = new RevealGroup(children, rc, [](QWidget* g, const QList<Reveal*>& items) {
        auto* l = new QVBoxLayout(g);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        for (int i = 0; i < items.size(); ++i) {
            // The gap stands only between the hero section and the first take; later takes follow
            // one another without one.
            if (i == 1) l->addWidget(new ZoomGap(24));
            l->addWidget(items[i]);
        }
    });
    auto* l = new QVBoxLayout(this);
    pgaSpacingFollowsScale(this, l, 0, QMarginsF(0, 28, 0, 60));
    l->addWidget(m_panels);
}

PgaDebriefView::~PgaDebriefView() {
    // The host's section slots outlive this view; take them out before the children go.
    if (m_keys) m_keys->release(this);
}
