/*
 * Builds the coaching block for one role: the optional coaching data is flattened into one list of
 * verdict and note, and that list drives the count tags, the note rows and their entrances. The
 * group table at the top fixes the order, titles and tones for all of them. Everything is made
 * once in the constructor, so new notes need a new widget. Afterwards only geometry changes:
 * RiCoachingColumns and TagWrap position their children themselves, each through a place() that
 * either measures or applies, so the height they report and the layout they draw come from the
 * same arithmetic.
 */
#include "presentation/widgets/role_insights/role_insights_coaching.h"

#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/role_insights/ri_goal_row.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

using namespace PerfSkin;
using PerfColors::c;

// ---- groups ---------------------------------------------------------------------------------------

const std::vector<RiCoachingGroup>& riCoachingGroups() {
    // The order here is the display order of the tags and of the rows, and the first entry is also
    // the fallback of riCoachingGroupFor. The list is static, so references to its groups stay
    // valid after the call.
    static const std::vector<RiCoachingGroup> groups{
        {RiVerdict::strength, QStringLiteral("Strengths"), QStringLiteral("Strength"), PerfTone::radiant},
        {RiVerdict::areaToImprove, QStringLiteral("Areas to improve"), QStringLiteral("To improve"), PerfTone::dire},
        {RiVerdict::inconsistent, QStringLiteral("Inconsistencies"), QStringLiteral("Inconsistent"), PerfTone::warn},
    };
    return groups;
}

// A linear search over the three groups. A verdict that has no group gets the first one,
// Strengths, so callers can use the reference without a check.
const RiCoachingGroup& riCoachingGroupFor(RiVerdict verdict) {
    for (const RiCoachingGroup& g : riCoachingGroups())
        if (g.verdict == verdict) return g;
    return riCoachingGroups().front();
}

namespace {
// Returns a reference into the coaching passed in, so that object has to outlive the result. The
// return after the switch covers a verdict outside the three groups and agrees with the fallback
// of riCoachingGroupFor.
const std::vector<RiCoachingBullet>& bulletsOf(const RiRoleCoaching& coaching, RiVerdict verdict) {
    switch (verdict) {
    case RiVerdict::strength: return coaching.strengths;
    case RiVerdict::areaToImprove: return coaching.areasToImprove;
    case RiVerdict::inconsistent: return coaching.inconsistent;
    }
    return coaching.strengths;
}
}  // namespace

// Copies each note together with its verdict, since the position in the flat list no longer tells
// the group. Two strengths, nothing to improve and one inconsistency give positions 0 and 1 as
// strengths and 2 as inconsistent. No coaching and coaching with three empty lists both give an
// empty result.
std::vector<RiCoachingEntry> flattenCoaching(const std::optional<RiRoleCoaching>& coaching) {
    std::vector<RiCoachingEntry> out;
    if (!coaching) return out;
    for (const RiCoachingGroup& g : riCoachingGroups())
        for (const RiCoachingBullet& b : bulletsOf(*coaching, g.verdict)) out.push_back({g.verdict, b});
    return out;
}

// Size and letter spacing are multiplied by the text scale s, while the line height stays 1.4 at
// each scale. The count style below uses the same size and line height so that the two runs of a
// tag match.
TextStyle riTagLabelStyle(double s, QColor color) {
    TextStyle st = AppTheme::label12(s);
    st.fontSize = 10 * s;
    st.lineHeight = 1.4;
    st.letterSpacing = 0.6 * s;
    return st.withColor(color);
}

namespace {
TextStyle tagCountStyle(double s, QColor color) {
    TextStyle st = tabularSmallStyle(s);
    st.fontSize = 10 * s;
    st.lineHeight = 1.4;
    return st.withColor(color);
}
// Design sizes: they go through UiMetrics::logical before use, in sizeHint as well as in
// paintEvent.
constexpr double kTagHeight = 24.0;
constexpr double kTagPadding = 8.0;
constexpr double kTagInnerGap = 6.0;
}  // namespace

// ---- count tag ------------------------------------------------------------------------------------

RiCountTag::RiCountTag(const QString& label, int count, PerfTone tone, QWidget* parent)
    : QWidget(parent), m_label(label), m_count(count), m_tone(tone) {
    // The object name takes the label as given, not the upper-cased text that is drawn.
    setObjectName(QStringLiteral("count-tag-") + label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(shownText());
}

QString RiCountTag::shownText() const { return m_label.toUpper() + QLatin1Char(' ') + QString::number(m_count); }

// Has to add up the same parts that paintEvent draws: label, inner gap, count and the padding on
// both sides. The final 2 is one pixel of border on each side. Rounding the width up keeps a
// fractional text width from being cut off.
QSize RiCountTag::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const double s = m.textScale();
    const double w = styledTextWidth(riTagLabelStyle(s, perfToneColor(m_tone)), m_label.toUpper()) + m.logical(kTagInnerGap) +
                     styledTextWidth(tagCountStyle(s, perfToneColor(m_tone)), QString::number(m_count)) + 2 * m.logical(kTagPadding) + 2;
    return QSize(qCeil(w), qRound(m.logical(kTagHeight)));
}

void RiCountTag::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const double s = m.textScale();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(perfToneEdgeColor(m_tone), 1));
    p.setBrush(Qt::NoBrush);
    // The half pixel inset puts the centre of the 1 px pen on pixel centres, so the border is
    // sharp and stays inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2 * m.zoom, 2 * m.zoom);
    const TextStyle label = riTagLabelStyle(s, perfToneColor(m_tone));
    const TextStyle count = tagCountStyle(s, perfToneColor(m_tone));
    // Both runs on one baseline, centred in the box.
    const QFontMetricsF fm(label.font());
    // Uses the label font's metrics for both runs. With a height of 24, an ascent of 9 and a
    // descent of 3 the baseline is (24 - 12) / 2 + 9 = 15.
    const double baseline = (height() - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
    // Starts after the padding and the 1 px border, the left half of the allowance made in
    // sizeHint. Each run then moves x on by the width drawStyledText returns.
    double x = m.logical(kTagPadding) + 1;
    x += drawStyledText(p, label, QPointF(x, baseline), m_label.toUpper());
    x += m.logical(kTagInnerGap);
    drawStyledText(p, count, QPointF(x, baseline), QString::number(m_count));
}

// ---- row ------------------------------------------------------------------------------------------

QString RiCoachingRow::labelLine(RiVerdict verdict, const std::optional<RiCategory>& category) {
    // The row's constructor puts the same text together as two runs with different colours, so a
    // change to the separator or the casing belongs in both places.
    QString t = riCoachingGroupFor(verdict).rowLabel.toUpper();
    if (category) t += QStringLiteral(" · ") + riCategoryLabel(*category).toUpper();
    return t;
}

// The edge bar and the 12 px gap keep their width and the text column takes the rest through its
// stretch of 1. The row copies what it needs from the bullet and keeps only the verdict.
RiCoachingRow::RiCoachingRow(RiVerdict verdict, const RiCoachingBullet& bullet, QWidget* parent) : QWidget(parent), m_verdict(verdict) {
    setObjectName(QStringLiteral("ri-coaching-row"));
    const RiCoachingGroup& group = riCoachingGroupFor(verdict);
    auto* row = bare_layouts::hbox(this);
    m_edge = new PerfEdgeBar(group.tone);
    row->addWidget(m_edge);
    row->addWidget(new PerfGap(12, Qt::Horizontal));
    auto* col = bare_layouts::vbox();
    row->addLayout(col, 1);

    const QColor tone = perfToneColor(group.tone);
    // The style functions outlive this constructor, so the tone is captured by value. They take
    // the scale as an argument, which lets the label be styled again at another scale.
    std::vector<RiBaselineRow::Run> runs{{group.rowLabel.toUpper(), [tone](double s) { return riTagLabelStyle(s, tone); }, 0}};
    if (bullet.category)
        runs.push_back({QStringLiteral(" · ") + riCategoryLabel(*bullet.category).toUpper(),
                        [](double s) { return riTagLabelStyle(s, c(PerfColors::muted)); }, 0});
    m_label = new RiBaselineRow(runs);
    m_label->setObjectName(QStringLiteral("ri-coaching-label"));
    col->addWidget(m_label);
    col->addWidget(new PerfGap(4));
    // Headline and explanation both wrap, so a row gets taller as its column gets narrower.
    // RiCoachingColumns therefore asks for the height at a given width.
    KitTextOptions whole;
    whole.wrap = true;
    m_headline = new KitText(bullet.headline, KitText::scaled([](double s) { return AppTheme::title19(s).withColor(c(PerfColors::bright)); }), whole);
    m_headline->setObjectName(QStringLiteral("ri-coaching-headline"));
    col->addWidget(m_headline);
    col->addWidget(new PerfGap(4));
    m_explanation = new KitText(bullet.explanation, KitText::scaled([](double s) { return AppTheme::body13(s).withColor(c(PerfColors::muted)); }), whole);
    m_explanation->setObjectName(QStringLiteral("ri-coaching-explanation"));
    col->addWidget(m_explanation);
}

// ---- columns --------------------------------------------------------------------------------------

int RiCoachingColumns::columnsFor(double width) {
    // The limits are inclusive and in design pixels, not widget pixels: 880 gives three columns,
    // 879 two and 619 one.
    if (width >= 880) return 3;
    if (width >= 620) return 2;
    return 1;
}

// Fills the columns from the left with the rounded-up share. Seven items at 900 give a share of (7
// + 2) / 3 = 3 and so 3, 3, 1; four items give 2, 2, 0, where the last column is empty but still
// counts when the width is divided. There are never more columns than items.
std::vector<int> RiCoachingColumns::split(int count, double width) {
    if (count <= 0) return {};
    const int cols = std::min(columnsFor(width), count);
    const int per = (count + cols - 1) / cols;
    std::vector<int> out;
    for (int k = 0; k < cols; ++k) out.push_back(std::clamp(count - k * per, 0, per));
    return out;
}

// The items become children of this widget, which has no layout of its own and sets their geometry
// in place(). The height-for-width flag tells the parent's layout that the height depends on the
// width.
RiCoachingColumns::RiCoachingColumns(QList<QWidget*> items, QWidget* parent) : QWidget(parent), m_items(std::move(items)) {
    setObjectName(QStringLiteral("ri-coaching-columns"));
    for (QWidget* w : m_items) w->setParent(this);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

double RiCoachingColumns::designWidth(int w) const {
    const double zoom = UiMetrics::of(this).zoom;
    return zoom > 0 ? w / zoom : w;
}

std::vector<int> RiCoachingColumns::currentSplit() const { return split(int(m_items.size()), designWidth(width())); }

// The exact, fractional width. The pixel width that place() gives a column can differ from it by
// rounding.
double RiCoachingColumns::columnWidth() const {
    const std::vector<int> cols = currentSplit();
    if (cols.empty()) return 0;
    const double gap = UiMetrics::of(this).logical(kColumnGap);
    return std::max(0.0, (width() - gap * (double(cols.size()) - 1)) / double(cols.size()));
}

// Places the items for width w (or only measures); returns the height of the tallest column.
int RiCoachingColumns::place(int w, bool apply) const {
    const std::vector<int> cols = split(int(m_items.size()), designWidth(w));
    if (cols.empty()) return 0;
    const UiMetrics m = UiMetrics::of(this);
    const double gap = m.logical(kColumnGap);
    const int rowGap = qRound(m.logical(kRowGap));
    const double colW = std::max(0.0, (w - gap * (double(cols.size()) - 1)) / double(cols.size()));
    // The first column always holds the full share, so it doubles as the step from one column's
    // first item to the next.
    const int per = cols.front();
    int tallest = 0;
    for (std::size_t k = 0; k < cols.size(); ++k) {
        // Left and right edges are rounded separately, so rounding errors don't add up and the
        // last column ends at w. At 880 pixels with a gap of 24 a column is 277.33 wide, and the
        // three get 277, 278 and 277 pixels.
        const int x = qRound(k * (colW + gap));
        const int cw = std::max(0, qRound((k + 1) * (colW + gap) - gap) - x);
        int y = 0;
        for (int i = 0; i < cols[k]; ++i) {
            QWidget* item = m_items[int(k) * per + i];
            if (i > 0) y += rowGap;
            // Items whose height follows their width are measured at the column's pixel width; the
            // others keep the height of their size hint.
            const int h = item->hasHeightForWidth() ? item->heightForWidth(cw) : item->sizeHint().height();
            if (apply) item->setGeometry(x, y, cw, h);
            y += h;
        }
        tallest = std::max(tallest, y);
    }
    return tallest;
}

int RiCoachingColumns::heightForWidth(int w) const { return place(w, false); }

// Measures for at least 600 design pixels, so a widget that is still narrow does not ask for the
// great height of a squeezed column.
QSize RiCoachingColumns::sizeHint() const {
    const int w = std::max(width(), qRound(UiMetrics::of(this).logical(600)));
    return QSize(w, heightForWidth(w));
}

QSize RiCoachingColumns::minimumSizeHint() const { return QSize(0, 0); }

// Qt sends a layout request here when a child's size hint changes. Without a layout to handle it,
// the items are placed again at the same width and the parent is told that the height may be new.
bool RiCoachingColumns::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest) {
        place(width(), true);
        updateGeometry();
    }
    return QWidget::event(e);
}

void RiCoachingColumns::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A new width can change the number of columns and so the height: let the parent lay out again.
    if (place(width(), true) != height()) updateGeometry();
}

// ---- block ----------------------------------------------------------------------------------------

namespace {
// The count tags, wrapped with 8 px between tags and between lines.
class TagWrap : public QWidget {
public:
    // Takes over the tags as children and places them by hand, like RiCoachingColumns.
    explicit TagWrap(QList<QWidget*> items, QWidget* parent = nullptr) : QWidget(parent), m_items(std::move(items)) {
        for (QWidget* w : m_items) w->setParent(this);
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return place(w, false); }
    // The hint is the size of all tags on a single line. Tags of 80, 100 and 90 with gaps of 8 ask
    // for 286; a smaller width is dealt with by heightForWidth.
    QSize sizeHint() const override {
        int w = 0, h = 0;
        const int gap = qRound(UiMetrics::of(this).logical(8));
        for (QWidget* i : m_items) {
            w += (w ? gap : 0) + i->sizeHint().width();
            h = std::max(h, i->sizeHint().height());
        }
        return QSize(w, h);
    }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        place(width(), true);
    }

private:
    // Fills each line from the left. With w = 200 and tags of 80, 100 and 90, the second starts at
    // 88 and ends at 188, and the third would end at 286 and so opens a new line. With tags 24
    // high the result is 24 + 8 + 24 = 56.
    int place(int w, bool apply) const {
        const int gap = qRound(UiMetrics::of(this).logical(8));
        int x = 0, y = 0, lineH = 0;
        for (QWidget* i : m_items) {
            const QSize s = i->sizeHint();
            // The test for x > 0 keeps a tag wider than the whole line at the line's start instead
            // of leaving an empty line above it.
            if (x > 0 && x + s.width() > w) {
                x = 0;
                y += lineH + gap;
                lineH = 0;
            }
            if (apply) i->setGeometry(x, y, s.width(), s.height());
            x += s.width() + gap;
            lineH = std::max(lineH, s.height());
        }
        return y + lineH;
    }
    QList<QWidget*> m_items;
};
}  // namespace

// Position 0 starts at once and position 7 after 280 ms. From position 8 on there is no entrance,
// which bounds the wait however many notes there are.
std::optional<int> RoleInsightsCoaching::entranceDelay(int position) {
    if (position < 0 || position >= kRevealedRows) return std::nullopt;
    return kRevealStaggerMs * position;
}

RoleInsightsCoaching::RoleInsightsCoaching(std::optional<RiRoleCoaching> coaching, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ri-coaching"));
    const std::vector<RiCoachingEntry> entries = flattenCoaching(coaching);
    auto* col = bare_layouts::vbox(this);
    // Returning here leaves the heading and the columns null and the lists empty, so callers check
    // isEmpty() before using them.
    if (entries.empty()) {
        // Nothing to say: the block takes no space at all.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(0);
        return;
    }
    col->addWidget(new PerfHairline(false));
    col->addWidget(new PerfGap(24));
    m_heading = new PerfPanelHeading(QStringLiteral("Vexarin coach"), QStringLiteral("Coaching points"));
    col->addWidget(m_heading);
    col->addWidget(new PerfGap(12));

    QList<QWidget*> tags;
    for (const RiCoachingGroup& g : riCoachingGroups()) {
        // Entries exist at this point, so coaching holds a value and can be dereferenced. Groups
        // without notes get no tag.
        const int n = int(bulletsOf(*coaching, g.verdict).size());
        if (n == 0) continue;
        auto* tag = new RiCountTag(g.title, n, g.tone);
        m_tags.append(tag);
        tags.append(tag);
    }
    auto* wrap = new TagWrap(tags);
    wrap->setObjectName(QStringLiteral("ri-coaching-tags"));
    col->addWidget(wrap);
    col->addWidget(new PerfGap(20));

    QList<QWidget*> items;
    // Each pass appends one element to m_rows and one to m_reveals, so a position in the flat list
    // is an index into both.
    for (int i = 0; i < int(entries.size()); ++i) {
        auto* row = new RiCoachingRow(entries[std::size_t(i)].verdict, entries[std::size_t(i)].bullet);
        m_rows.append(row);
        if (const std::optional<int> delay = entranceDelay(i)) {
            Reveal::Config rc;
            rc.delayMs = *delay;
            rc.rise = 12;
            rc.durationMs = 320;
            rc.replayOnEntrance = true;
            // The wrapper takes the row's place as the item in the columns; the row itself stays
            // reachable through m_rows.
            auto* reveal = new Reveal(row, rc);
            reveal->setObjectName(QStringLiteral("ri-coaching-reveal"));
            reveal->setProperty("entranceDelayMs", *delay);
            m_reveals.append(reveal);
            items.append(reveal);
        } else {
            // The null holds the position, so that revealOf() finds the right entrance for each
            // row.
            m_reveals.append(nullptr);
            items.append(row);
        }
    }
    m_columns = new RiCoachingColumns(items);
    col->addWidget(m_columns);
    // The size hint is the upper limit for the height, so spare room in the parent does not
    // stretch the block.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// Null means either a row shown at rest or a position outside the list.
Reveal* RoleInsightsCoaching::revealOf(int position) const {
    return position >= 0 && position < m_reveals.size() ? m_reveals[position] : nullptr;
}
