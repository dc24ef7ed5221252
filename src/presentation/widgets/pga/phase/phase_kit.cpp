/*
 * Supplies the shared pieces of the phase section: the slot table, text styles, small layout
 * widgets that work without a QLayout, and the framed boxes built on them. PhaseFrame goes through
 * the slot table and stacks one block or placeholder per slot, while the shell, placeholder and
 * sub-block assemble their contents with phaseStack. The runs line, flex row and wrap each use one
 * geometry function for both size hints and painting or placement, so measured and drawn results
 * agree. Lengths are kept unscaled and multiplied by the current UiMetrics zoom or text scale when
 * used.
 */
#include "presentation/widgets/pga/phase/phase_kit.h"

#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "ui/theme/number_formats.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <numeric>

using namespace pga_colour;

// Rows must stay in the numeric order of PhaseSlot, because phaseInfo indexes the table by the
// slot's value instead of searching for it.
const std::array<PhaseInfo, 3>& phaseInfos() {
    static const std::array<PhaseInfo, 3> infos{{
        {PhaseSlot::early, phase_key::phase1, QStringLiteral("PHASE 1 \u00B7 0\u201310 MIN"), QStringLiteral("Laning")},
        {PhaseSlot::mid, phase_key::phase2, QStringLiteral("PHASE 2 \u00B7 10\u201330 MIN"), QStringLiteral("Mid game")},
        {PhaseSlot::late, phase_key::phase3, QStringLiteral("PHASE 3 \u00B7 30+ MIN"), QStringLiteral("Late game")},
    }};
    return infos;
}

const PhaseInfo& phaseInfo(PhaseSlot slot) { return phaseInfos()[size_t(slot)]; }

QString fmtN(std::int64_t n) { return fmtCount(n); }

// Matches without regard to case and colours only "won" and "lost". "Won" gives "WON" with the up
// tone, "Draw" gives "DRAW" with the flat tone, and a missing or empty result gives a dash with
// the flat tone.
PhaseLaneVerdict phaseLaneVerdict(const std::optional<QString>& laneResult) {
    const QString lower = laneResult.value_or(QString()).toLower();
    const PhaseTone tone = lower == QLatin1String("won") ? PhaseTone::up : lower == QLatin1String("lost") ? PhaseTone::down : PhaseTone::flat;
    return {lower.isEmpty() ? QStringLiteral("\u2014") : lower.toUpper(), tone};
}

// The flat tone leaves the switch and shares the final return with values outside the enum, so a
// colour is returned in every case.
QColor phaseToneColour(PhaseTone tone) {
    switch (tone) {
    case PhaseTone::up: return c(good);
    case PhaseTone::down: return c(bad);
    case PhaseTone::flat: break;
    }
    return c(edge);
}

namespace phase_text {
TextStyle eyebrow(const UiMetrics& m) { return capsLabelStyle(m.textScale()); }
TextStyle subHeader(const UiMetrics& m) { return smallLabel(m, 1.4, 600); }
// Size and tracking are both multiplied by the text scale so letter spacing keeps its proportion
// to the glyphs; 1.3 is a ratio and stays unscaled.
TextStyle smallLabel(const UiMetrics& m, double tracking, int weight, QColor colour) {
    const double ts = m.textScale();
    return pgaDisplayText(10 * ts, weight, tracking * ts, 1.3, colour);
}
TextStyle value(const UiMetrics& m, double size, QColor colour) {
    // The line height is overridden to exactly the font size, so a large number adds no extra
    // leading to the stack it sits in.
    TextStyle s = statNumberStyle(m.textScale(), size, colour);
    s.lineHeight = 1.0;
    return s;
}
TextStyle mono(const UiMetrics& m, double size, QColor colour) { return monoStyle(m.textScale(), size, colour); }
TextStyle display(const UiMetrics& m, double size, int weight, double tracking, QColor colour) {
    const double ts = m.textScale();
    return pgaDisplayText(size * ts, weight, tracking * ts, 1.0, colour);
}
}  // namespace phase_text

// Wrapping is switched off only for a limit of one line; other limits, including the 0 passed by
// PhaseEmpty, keep the default wrap setting.
KitText* phaseText(const QString& text, KitText::StyleFn style, int maxLines, QWidget* parent) {
    KitTextOptions o;
    o.maxLines = maxLines;
    if (maxLines == 1) o.wrap = false;
    return new KitText(text, std::move(style), o, parent);
}

// Runs line

PhaseRunsLine::PhaseRunsLine(std::vector<Run> runs, QWidget* parent) : QWidget(parent), m_runs(std::move(runs)) {
    setObjectName(QStringLiteral("phase-runs-line"));
    // The runs are painted, not held in child labels, so their joined text is registered for
    // accessibility. It is read from m_runs because the constructor argument has already been
    // moved from.
    kit_a11y::setPaintedText(this, plainText());
    // Lets clicks and hovers reach the widget underneath, since the line has no interaction of its
    // own.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString PhaseRunsLine::plainText() const {
    QString out;
    for (const Run& r : m_runs) out += r.text;
    return out;
}

namespace {
// Where the glyphs of a style sit in its line box (as the kit's text path draws them).
double baselineIn(const TextStyle& s) {
    // Centres the glyph box in the line box. With a line height of 23, ascent 15 and descent 4,
    // the baseline lies at (23 - 19) / 2 + 15 = 17.
    const QFontMetricsF fm(s.font());
    return (std::max(s.lineHeightPx(), 1.0) - (fm.ascent() + fm.descent())) / 2.0 + fm.ascent();
}
}  // namespace

// Measures the runs and aligns them on one baseline. A width of 0 means unconstrained and yields
// natural widths, which the size hints rely on. The result has one entry per run in the same
// order, so callers index m_runs alongside it.
std::vector<PhaseRunsLine::Placed> PhaseRunsLine::place(double width) const {
    const UiMetrics m = UiMetrics::of(this);
    std::vector<Placed> out;
    double base = 0, natural = 0, fixedWidth = 0;
    for (const Run& r : m_runs) {
        const TextStyle s = r.style(m);
        const double w = kitTextWidth(r.text, s) + 1;
        out.push_back({s, w, 0});
        base = std::max(base, baselineIn(s));
        natural += w + r.gapBefore * m.zoom;
        if (!r.shrinks) fixedWidth += w;
        fixedWidth += r.gapBefore * m.zoom;
    }
    for (size_t i = 0; i < out.size(); ++i) {
        // The run with the deepest baseline stays at top 0 and the others move down to meet it:
        // baselines of 10 and 17 give tops of 7 and 0.
        out[i].top = base - baselineIn(out[i].style);
        // A shrinking run gives up the overflow but never goes below 0. If the line needs 230 and
        // has 200, a shrinking run of 120 becomes 90.
        if (width > 0 && natural > width && m_runs[i].shrinks) out[i].width = std::max(0.0, out[i].width - (natural - width));
    }
    return out;
}

// Takes the lowest bottom edge, not the tallest line box, because a small run pushed down to the
// shared baseline can reach below a larger one. Width does not affect the tops, so place(0) is
// enough.
double PhaseRunsLine::lineHeight() const {
    double h = 0;
    for (const Placed& p : place(0)) h = std::max(h, p.top + std::max(p.style.lineHeightPx(), 1.0));
    return h;
}

std::vector<double> PhaseRunsLine::baselines() const {
    std::vector<double> out;
    for (const Placed& p : place(width())) out.push_back(p.top + baselineIn(p.style));
    return out;
}

QSize PhaseRunsLine::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    double w = 0;
    const auto placed = place(0);
    for (size_t i = 0; i < placed.size(); ++i) w += placed[i].width + m_runs[i].gapBefore * z;
    return QSize(int(std::ceil(w)), int(std::ceil(lineHeight())));
}

// Runs that may shrink count as 0 here while gaps and the other runs keep their full width, which
// allows a layout to squeeze the line below its natural width.
QSize PhaseRunsLine::minimumSizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    double w = 0;
    const auto placed = place(0);
    for (size_t i = 0; i < placed.size(); ++i) w += (m_runs[i].shrinks ? 0 : placed[i].width) + m_runs[i].gapBefore * z;
    return QSize(int(std::ceil(w)), int(std::ceil(lineHeight())));
}

void PhaseRunsLine::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    double x = 0;
    const auto placed = place(width());
    for (size_t i = 0; i < placed.size(); ++i) {
        // The gap is added before drawing, for the first run too, in step with how place and the
        // size hints count it.
        x += m_runs[i].gapBefore * z;
        const Placed& r = placed[i];
        drawKitText(p, QRectF(x, r.top, r.width, r.style.lineHeightPx()), m_runs[i].text, r.style, pgaOneLine(Qt::AlignLeft | Qt::AlignTop));
        x += r.width;
    }
}

// Flex row

PhaseFlexRow::PhaseFlexRow(std::vector<QWidget*> children, std::vector<double> weights, double gap, QWidget* parent)
    : QWidget(parent), m_children(std::move(children)), m_weights(std::move(weights)), m_gap(gap) {
    // Gives each child a weight: absent ones become 1 and surplus ones are dropped. The loops over
    // m_children index the result of spans without a bounds check and depend on this.
    m_weights.resize(m_children.size(), 1.0);
    // The row becomes the Qt parent and so the owner of its children; null entries are not
    // accepted.
    for (QWidget* w : m_children) w->setParent(this);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// Returns (left, width) pairs. For a total of 312, weights 13 and 10 and a gap of 12, the room is
// 300 and the shares are about 169.6 and 130.4, giving (0, 170) and (182, 130). Negative weights
// count as 0, and if no weight is positive the room is split equally.
std::vector<std::pair<int, int>> PhaseFlexRow::spans(int total, const std::vector<double>& weights, double gap) {
    std::vector<std::pair<int, int>> out;
    if (weights.empty()) return out;
    double sum = 0;
    for (double w : weights) sum += std::max(0.0, w);
    const double room = std::max(0.0, total - gap * double(weights.size() - 1));
    double x = 0;
    for (double w : weights) {
        const double share = sum > 0 ? room * std::max(0.0, w) / sum : room / double(weights.size());
        // Both edges are rounded from the running position, not the widths on their own, so
        // rounding errors do not add up and the last edge still meets the total.
        const int left = int(std::lround(x)), right = int(std::lround(x + share));
        out.emplace_back(left, right - left);
        x += share + gap;
    }
    return out;
}

namespace {
// The preferred height at this width, raised to the child's minimum hint and its explicitly set
// minimum height, so a row is never shorter than a child's minimum.
int heightAt(const QWidget* w, int width) {
    const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    return std::max({h, w->minimumSizeHint().height(), w->minimumHeight()});
}
}  // namespace

int PhaseFlexRow::heightForWidth(int w) const {
    const auto s = spans(w, m_weights, m_gap * UiMetrics::of(this).zoom);
    int h = 0;
    for (size_t i = 0; i < m_children.size(); ++i) h = std::max(h, heightAt(m_children[i], s[i].second));
    return h;
}

QSize PhaseFlexRow::sizeHint() const {
    int w = 0;
    for (QWidget* c : m_children) w += c->sizeHint().width();
    // The count is raised to at least 1 before subtracting, because size_t would wrap around for a
    // row without children.
    w += int(std::ceil(m_gap * UiMetrics::of(this).zoom * double(std::max<size_t>(1, m_children.size()) - 1)));
    return QSize(w, heightForWidth(w));
}

// The reported width is 0, so the row never stops its parent from narrowing. The height is the one
// needed at the sum of the children's minimum widths; the inner max skips the -1 that Qt reports
// for a widget without a minimum hint.
QSize PhaseFlexRow::minimumSizeHint() const {
    int w = 0;
    for (QWidget* c : m_children) w += std::max(0, c->minimumSizeHint().width());
    return QSize(0, heightForWidth(std::max(w, 1)));
}

bool PhaseFlexRow::event(QEvent* e) {
    // Without a QLayout, Qt posts this event to the parent when a child's size hint changes. The
    // new hint is passed upwards and the children are placed again at once, since the row's own
    // size may stay the same and then no resize event follows.
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeChildren();
    }
    return QWidget::event(e);
}

void PhaseFlexRow::resizeEvent(QResizeEvent*) { placeChildren(); }

void PhaseFlexRow::placeChildren() {
    const auto s = spans(width(), m_weights, m_gap * UiMetrics::of(this).zoom);
    // Children get the full row height, so a shorter one is stretched to match its tallest
    // neighbour.
    for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->setGeometry(s[i].first, 0, s[i].second, height());
}

// Wrap

PhaseWrap::PhaseWrap(std::vector<QWidget*> items, double spacing, double runSpacing, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), m_items(std::move(items)), m_spacing(spacing), m_runSpacing(runSpacing), m_alignment(alignment) {
    for (QWidget* w : m_items) w->setParent(this);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// Breaks the items into lines and returns one rectangle per item, in item order, without moving
// any widget. That lets the height and line count queries share it with the real placement.
std::vector<QRect> PhaseWrap::arrange(int w, int* height, int* lineCount) const {
    const double z = UiMetrics::of(this).zoom;
    const int gap = qRound(m_spacing * z), run = qRound(m_runSpacing * z);
    std::vector<QRect> out(m_items.size());
    std::vector<std::vector<size_t>> lines;
    int x = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const QSize s = m_items[i]->sizeHint();
        // With width 100, gap 8 and three items of 40, the second ends at 88 and the third would
        // need 136, so it starts a new line. The x > 0 test lets an item wider than the whole
        // width stay on its line instead of leaving an empty one before it.
        if (lines.empty() || (x > 0 && x + gap + s.width() > w)) {
            lines.emplace_back();
            x = 0;
        } else if (x > 0) {
            x += gap;
        }
        lines.back().push_back(i);
        out[i] = QRect(x, 0, s.width(), s.height());
        x += s.width();
    }
    int y = 0;
    for (const auto& line : lines) {
        int lh = 0, right = 0;
        for (size_t i : line) {
            lh = std::max(lh, out[i].height());
            // QRect::right() is x + width - 1, so 1 is added to get the true edge.
            right = std::max(right, out[i].right() + 1);
        }
        const int shift = (m_alignment & Qt::AlignRight) ? std::max(0, w - right) : 0;
        // Centres items vertically within their line: an item 14 high in a line of 20 moves down
        // by 3.
        for (size_t i : line) out[i].moveTo(out[i].x() + shift, y + (lh - out[i].height()) / 2);
        y += lh + run;
    }
    // The loop adds a run gap after the last line as well, which is taken off here.
    if (height) *height = lines.empty() ? 0 : y - run;
    if (lineCount) *lineCount = int(lines.size());
    return out;
}

int PhaseWrap::heightForWidth(int w) const {
    int h = 0;
    arrange(w, &h);
    return h;
}

int PhaseWrap::lineCount(int w) const {
    int h = 0, n = 0;
    arrange(w, &h, &n);
    return n;
}

QSize PhaseWrap::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    int w = 0;
    for (QWidget* i : m_items) w += i->sizeHint().width();
    // The size is cast to int before subtracting, so an empty wrap gives -1, which the max turns
    // into 0.
    w += qRound(m_spacing * z) * std::max(0, int(m_items.size()) - 1);
    return QSize(w, heightForWidth(w));
}

// The widest item sets the minimum width; the height is then the taller, wrapped one at that
// width.
QSize PhaseWrap::minimumSizeHint() const {
    int w = 0;
    for (QWidget* i : m_items) w = std::max(w, i->sizeHint().width());
    return QSize(w, heightForWidth(w));
}

bool PhaseWrap::event(QEvent* e) {
    // Needed for the same reason as in PhaseFlexRow: an item whose hint changed may move to
    // another line although the wrap itself is not resized.
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        int h = 0;
        const auto rects = arrange(width(), &h);
        for (size_t i = 0; i < m_items.size(); ++i) m_items[i]->setGeometry(rects[i]);
    }
    return QWidget::event(e);
}

void PhaseWrap::resizeEvent(QResizeEvent*) {
    int h = 0;
    const auto rects = arrange(width(), &h);
    for (size_t i = 0; i < m_items.size(); ++i) m_items[i]->setGeometry(rects[i]);
}

// Box and stack

PhaseBox::PhaseBox(Look look, QWidget* parent) : QWidget(parent), m_look(look) {}

void PhaseBox::paintEvent(QPaintEvent*) {
    if (!m_look.fill && !m_look.border) return;
    QPainter p(this);
    // The opacity covers the box's fill and border only; child widgets paint with their own
    // painters and are unaffected.
    p.setOpacity(m_look.opacity);
    pgaStrokeBox(p, rect(), UiMetrics::of(this).zoom, m_look.border.value_or(Qt::transparent), m_look.fill);
}

// Installs a vertical layout on the owner, which must not have one yet, and reparents the widgets
// to it. The layout is returned so a caller can append to it, as PhaseSubBlock does with its
// stretch.
QVBoxLayout* phaseStack(QWidget* owner, const std::vector<PhaseStackItem>& items, QMarginsF margins) {
    auto* l = new QVBoxLayout(owner);
    std::vector<QWidget*> gaps;
    for (const PhaseStackItem& item : items) {
        // Gaps differ between items, so each is a spacer widget whose height follows the zoom,
        // while the layout's own spacing stays 0. A gap before the first entry is dropped, which
        // leaves the top distance to the margins.
        if (item.gapBefore > 0 && l->count() > 0) {
            auto* gap = new QWidget(owner);
            gap->setAttribute(Qt::WA_TransparentForMouseEvents);
            const double g = item.gapBefore;
            watchUiScale(gap, [gap, g](const UiMetrics& m) { gap->setFixedHeight(qRound(g * m.zoom)); });
            l->addWidget(gap);
        }
        if (item.widget) l->addWidget(item.widget);
    }
    pgaSpacingFollowsScale(owner, l, 0, margins);
    return l;
}

// Frame components

PhaseSubHeader::PhaseSubHeader(const QString& title, QWidget* parent)
    : KitText(title.toUpper(), phase_text::subHeader, pgaOneLine(Qt::AlignLeft | Qt::AlignTop), parent) {
    setObjectName(QStringLiteral("phase-sub-header"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

namespace {
// The hairline under the shell's header, across the whole box.
class HairlineRule : public QWidget {
public:
    explicit HairlineRule(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("phase-rule"));
        // Kept at 1 pixel or more, since a zoom below 0.5 would round to 0 and hide the rule.
        watchUiScale(this, [this](const UiMetrics& m) { setFixedHeight(std::max(1, qRound(m.zoom))); });
    }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), c(hairline));
    }
};
}  // namespace

// Header and body sit in separate boxes with their own side margins, so the rule between them can
// run from edge to edge. In the header the subtitle is the run that shrinks, leaving the title at
// full width.
PhaseV3Shell::PhaseV3Shell(const QString& title, const QString& subtitle, std::vector<QWidget*> children, QWidget* parent)
    : QWidget(parent), m_title(title), m_subtitle(subtitle) {
    setObjectName(QStringLiteral("phase-shell"));
    auto* header = new PhaseRunsLine(
        {{title, phase_text::eyebrow},
         {subtitle, [](const UiMetrics& m) {
              TextStyle s = phase_text::display(m, 19, 600, 0, c(value));
              s.lineHeight = 23.0 / 19.0;
              return s;
          }, 12, true}},
        this);
    header->setObjectName(QStringLiteral("phase-shell-header"));
    auto* headerBox = new QWidget(this);
    phaseStack(headerBox, {{header}}, QMarginsF(18, 14, 18, 0));
    auto* body = new QWidget(this);
    std::vector<PhaseStackItem> items;
    for (QWidget* child : children) items.push_back({child, 0});
    phaseStack(body, items, QMarginsF(18, 14, 18, 18));
    phaseStack(this, {{headerBox}, {new HairlineRule(this), 10}, {body}});
}

void PhaseV3Shell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    pgaStrokeBox(p, rect(), UiMetrics::of(this).zoom, c(hairline), c(phase_colour::shell));
}

PhaseEmpty::PhaseEmpty(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), m_title(title), m_subtitle(subtitle) {
    setObjectName(QStringLiteral("phase-empty"));
    auto* t = phaseText(title, phase_text::eyebrow, 1, this);
    t->setObjectName(QStringLiteral("phase-empty-title"));
    auto* s = phaseText(shownText(), [](const UiMetrics& m) { return pgaBodyText(13 * m.textScale(), 400, 20.0 / 13.0, c(label)); }, 0, this);
    s->setObjectName(QStringLiteral("phase-empty-text"));
    // The bottom margin is part of the widget's own height, and paintEvent leaves that strip
    // unpainted. Both places must use the same constant, or the text would no longer sit evenly in
    // the visible box.
    phaseStack(this, {{t}, {s, 6}}, QMarginsF(18, 14, 18, 14 + kBottomMargin));
}

QString PhaseEmpty::shownText() const { return m_subtitle + QStringLiteral(" \u00B7 Match ended before this phase"); }

void PhaseEmpty::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    pgaStrokeBox(p, QRectF(rect()).adjusted(0, 0, 0, -kBottomMargin * z), z, c(hairline), c(phase_colour::shell));
}

PhaseSubBlock::PhaseSubBlock(const QString& title, QWidget* child, QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_trailing(trailing) {
    setObjectName(QStringLiteral("phase-sub-block"));
    auto* header = new PhaseSubHeader(title, this);
    QWidget* titleRow = header;
    if (trailing) {
        titleRow = new QWidget(this);
        titleRow->setObjectName(QStringLiteral("phase-sub-block-title-row"));
        auto* row = new QHBoxLayout(titleRow);
        // Holds the title at its natural width, so the trailing widget with stretch 1 takes the
        // rest of the row.
        header->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        row->addWidget(header, 0, Qt::AlignVCenter);
        row->addWidget(trailing, 1, Qt::AlignVCenter);
        pgaSpacingFollowsScale(titleRow, row, 12);
    }
    std::vector<PhaseStackItem> items{{titleRow}};
    if (child) items.push_back({child, 10});
    // A block stretched to its row's height keeps its content at the top.
    phaseStack(this, items, QMarginsF(14, 12, 14, 14))->addStretch(1);
}

void PhaseSubBlock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    pgaStrokeBox(p, rect(), UiMetrics::of(this).zoom, c(hairline), c(card));
}

// The left block gets 13 parts of the room and the right 10. Both pointers must be set, because
// the base class reparents them unconditionally.
PhaseRow2Hero::PhaseRow2Hero(QWidget* left, QWidget* right, QWidget* parent) : PhaseFlexRow({left, right}, {13, 10}, 12, parent) {
    setObjectName(QStringLiteral("phase-row-hero"));
}

PhaseRow2Even::PhaseRow2Even(QWidget* left, QWidget* right, QWidget* parent) : PhaseFlexRow({left, right}, {1, 1}, 12, parent) {
    setObjectName(QStringLiteral("phase-row-even"));
}

// Frame

const PhaseData& PhaseFrame::entry(const PhaseWiseStatsModel& phases, PhaseSlot slot) {
    switch (slot) {
    case PhaseSlot::early: return phases.phase1();
    case PhaseSlot::mid: return phases.phase2();
    // The late slot leaves the switch, so it and values outside the enum return the third phase.
    case PhaseSlot::late: break;
    }
    return phases.phase3();
}

// Shows an entry for each slot in table order, with a placeholder where the block is null. The
// blocks array is indexed by slot value.
PhaseFrame::PhaseFrame(std::array<QWidget*, 3> blocks, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("phase-frame"));
    std::vector<PhaseStackItem> items;
    double gap = 0;
    for (const PhaseInfo& info : phaseInfos()) {
        QWidget* block = blocks[size_t(info.slot)];
        if (block) {
            items.push_back({block, gap});
            // The gap is stored for the entry that follows. With the middle block missing, the
            // gaps are 0, 14 and 0, as the placeholder already brings its distance to the late
            // block.
            gap = 14;
        } else {
            items.push_back({new PhaseEmpty(info.title, info.name, this), gap});
            gap = 0;  // PhaseEmpty carries its own margin
        }
    }
    phaseStack(this, items);
}
