/*
 * Turns one goal into a row: an edge bar in the goal's tone beside a column with its heading,
 * status tag, sentence, match pips and a closing note. The row is a snapshot, with tone, pips and
 * note derived once in its constructor from the goal, the run length and the games played. The
 * sentence works differently: layoutGoalSentence wraps, elides and locates the link for a given
 * width, and measuring and painting both call it with the same inputs, so the reserved height fits
 * the drawn lines. The baseline row is a separate widget that sets differently styled runs on one
 * shared baseline.
 */
#include "presentation/widgets/role_insights/ri_goal_row.h"

#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/role_insights/ri_glyphs.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

using namespace PerfSkin;
using PerfColors::c;

namespace {
constexpr QChar kNoBreakSpace(0x00A0);
constexpr QChar kEllipsis(0x2026);
}  // namespace

// ---- baseline row ---------------------------------------------------------------------------------

RiBaselineRow::RiBaselineRow(std::vector<Run> runs, QWidget* parent) : QWidget(parent), m_runs(std::move(runs)) {
    setObjectName(QStringLiteral("ri-baseline-row"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The width is whatever the parent has to give, so long runs never push the parent wider; only
    // the height is taken from the hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(text());
}

QString RiBaselineRow::text() const {
    QString t;
    // A gap before a run is only painted distance, so the spoken text needs a real space in its
    // place. The first run gets none, even when it has a gap.
    for (const Run& r : m_runs) t += (r.gapBefore > 0 && !t.isEmpty() ? QStringLiteral(" ") : QString()) + r.text;
    return t;
}

QSize RiBaselineRow::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    double w = 0, h = 0;
    for (const Run& r : m_runs) {
        const TextStyle st = r.style(m.textScale());
        w += m.logical(r.gapBefore) + styledTextWidth(st, r.text);
        h = std::max(h, st.lineHeightPx());
    }
    return QSize(qCeil(w), qCeil(h));
}

QSize RiBaselineRow::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

bool RiBaselineRow::event(QEvent* e) {
    // Layouts keep the height the line gave them while its part of the page was still detached, a
    // window of its own at another scale; shown in the real window, it is measured there again.
    if (e->type() == QEvent::Show) updateGeometry();
    return QWidget::event(e);
}

void RiBaselineRow::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    // Every run sits on the baseline of the tallest one, which is centred in its line box.
    double baseline = 0;
    for (const Run& r : m_runs) {
        const TextStyle st = r.style(m.textScale());
        const QFontMetricsF fm(st.font());
        // Text is centred in its line box and the ascent added: a line of 16 with ascent 10 and
        // descent 3 puts the baseline at (16 - 13) / 2 + 10 = 11.5. The largest result serves all
        // runs, so small text next to a large number stands on the same line.
        baseline = std::max(baseline, (st.lineHeightPx() - (fm.ascent() + fm.descent())) / 2 + fm.ascent());
    }
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The row may be narrower than its runs, since its minimum width is 0; what does not fit is
    // cut at the edge, neither wrapped nor elided.
    p.setClipRect(rect());
    double x = 0;
    for (const Run& r : m_runs) {
        x += m.logical(r.gapBefore);
        const TextStyle st = r.style(m.textScale());
        // The drawing call returns the advance, which places the next run directly after this one
        // plus its own gap.
        x += drawStyledText(p, st, QPointF(x, baseline), r.text);
    }
}

// ---- segment styles -------------------------------------------------------------------------------

TextStyle riSegmentStyle(RiGoalEmphasis emphasis, double s) {
    switch (emphasis) {
    case RiGoalEmphasis::plain: return AppTheme::caption11(s).withColor(c(PerfColors::muted));
    case RiGoalEmphasis::stat: return AppTheme::caption11(s).withColor(c(PerfColors::bright));
    // Digits come from the tabular style, but its size and line height are replaced to match the
    // text around it: 11 times 16/11 is 16 at scale 1.
    case RiGoalEmphasis::value: {
        TextStyle v = tabularSmallStyle(s).withColor(c(PerfColors::bright));
        v.fontSize = 11 * s;
        v.lineHeight = 16.0 / 11.0;
        return v;
    }
    case RiGoalEmphasis::benchmarkLink: return AppTheme::caption11(s).withColor(perfToneColor(PerfTone::signal));
    }
    return AppTheme::caption11(s);
}

// ---- link -----------------------------------------------------------------------------------------

void RiBenchmarkLink::paintDecoration(QPainter& p, double left, double textRight, double baseline, double lineTop, double lineHeight,
                                      double zoom, bool arrow) {
    const QColor ink = perfToneColor(PerfTone::signal);
    p.save();
    // Dashed underline just under the baseline, as wide as the text.
    const double y = std::round(baseline + 2 * zoom) + 0.5;
    QPen pen(ink, std::max(1.0, zoom));
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    // The last dash is shortened to end at textRight, and a span of no width draws nothing.
    for (double x = left; x < textRight; x += (kDash + kDashGap) * zoom)
        p.drawLine(QPointF(x, y), QPointF(std::min(textRight, x + kDash * zoom), y));
    if (!arrow) {
        p.restore();
        return;
    }
    // The arrow, centred on the line box after a small gap.
    const double size = kArrowSize * zoom;
    const QRectF box(textRight + kArrowGap * zoom, lineTop + (lineHeight - size) / 2, size, size);
    p.translate(box.topLeft());
    OutwardArrowPainter{ink}.paint(p, box.size());
    p.restore();
}

// ---- sentence layout ------------------------------------------------------------------------------

QString RiGoalSentenceLayout::shownText() const { return layout ? layout->text() : QString(); }

namespace {
// Both link positions are offsets into the joined text, and -1 means that no link was found.
struct SentenceSource {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    qsizetype linkStart = -1;
    qsizetype linkEnd = -1;  // exclusive
};

QTextCharFormat formatFor(const TextStyle& st) {
    QTextCharFormat f;
    f.setFont(st.font());
    f.setForeground(st.color);
    return f;
}

SentenceSource sentenceSource(const std::vector<RiGoalSegment>& segments, double s, double zoom) {
    SentenceSource src;
    for (const RiGoalSegment& seg : segments) {
        // Only the first link segment that has text is tracked. A later one keeps the link's
        // colour but gets no underline, no arrow and no joined spaces.
        const bool link = seg.emphasis == RiGoalEmphasis::benchmarkLink && src.linkStart < 0;
        QString text = seg.text;
        // The link is one piece on one line, as an inline widget would be.
        if (link) text.replace(QLatin1Char(' '), kNoBreakSpace);
        if (text.isEmpty()) continue;
        const qsizetype start = src.text.size();
        src.text += text;
        const QTextCharFormat f = formatFor(riSegmentStyle(seg.emphasis, s));
        if (link) {
            src.linkStart = start;
            src.linkEnd = src.text.size();
            // The last character is followed by room for the gap and the arrow.
            if (text.size() > 1) src.formats.append({int(start), int(text.size() - 1), f});
            // Letter spacing on the last character makes the line breaker itself count the arrow's
            // room, so the arrow cannot be left without space at a line's end. A link of 7
            // characters starting at 10 becomes the ranges 10 to 15 and 16 alone; a link of one
            // character has only the second range.
            QTextCharFormat last = f;
            last.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            last.setFontLetterSpacing((RiBenchmarkLink::kArrowGap + RiBenchmarkLink::kArrowSize) * zoom);
            src.formats.append({int(src.linkEnd - 1), 1, last});
        } else {
            src.formats.append({int(start), int(text.size()), f});
        }
    }
    return src;
}

// Lays text out in lines of the given width, each line box `lineHeight` tall.
std::shared_ptr<QTextLayout> layoutLines(const QString& text, const QList<QTextLayout::FormatRange>& formats, const QFont& base, double width,
                                         double lineHeight) {
    auto layout = std::make_shared<QTextLayout>(text, base);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout->setTextOption(option);
    layout->setFormats(formats);
    // Without the cache Qt drops most of the shaping data when the layout ends and has to work it
    // out again for drawing and cursor positions.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        // A widget that has not been laid out yet can have width 0; the floor of 1 keeps the line
        // width positive.
        line.setLineWidth(std::max(1.0, width));
        // The line's natural height is centred in its fixed box: 13 in a box of 16 starts at 1.5,
        // and the next line at 17.5. Line i's box therefore begins at i times lineHeight, not at
        // the line's own y.
        line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
        y += lineHeight;
    }
    layout->endLayout();
    return layout;
}

QList<QTextLayout::FormatRange> clipFormats(const QList<QTextLayout::FormatRange>& formats, qsizetype length) {
    QList<QTextLayout::FormatRange> out;
    for (QTextLayout::FormatRange r : formats) {
        // Ranges are in text order, so dropping those past the cut leaves the one that touches the
        // ellipsis in last place. With ranges 0 to 9 and 10 to 15 and a length of 12, the second
        // shrinks to two characters and then grows by one for the ellipsis. A length of 0 leaves
        // no ranges, and the base font applies.
        if (r.start >= length) continue;
        r.length = int(std::min<qsizetype>(r.length, length - r.start));
        out.append(r);
    }
    // The ellipsis takes the look of the text before it.
    if (!out.isEmpty()) out.last().length += 1;
    return out;
}
}  // namespace

RiGoalSentenceLayout layoutGoalSentence(const std::vector<RiGoalSegment>& segments, double width, double s, double zoom, int maxLines) {
    RiGoalSentenceLayout out;
    const TextStyle base = riSegmentStyle(RiGoalEmphasis::plain, s);
    // The plain style sets the height of each line, so a line holding a value or a link is no
    // taller than the others.
    out.lineHeight = base.lineHeightPx();
    const SentenceSource src = sentenceSource(segments, s, zoom);
    out.layout = layoutLines(src.text, src.formats, base.font(), width, out.lineHeight);
    qsizetype shownLength = src.text.size();
    // A maxLines of 0 or less means no limit.
    if (maxLines > 0 && out.layout->lineCount() > maxLines) {
        // Cut inside the last kept line: the longest text that, with an ellipsis, keeps to maxLines.
        const QTextLine last = out.layout->lineAt(maxLines - 1);
        // A binary search over the cut position, from the start of the last kept line to its end.
        // A cut that fits moves lo past it and one that does not moves hi before it, so the loop
        // ends and best holds the longest cut that fitted. For a line of 20 characters that is
        // about five layouts.
        qsizetype lo = last.textStart(), hi = last.textStart() + last.textLength();
        std::shared_ptr<QTextLayout> best;
        qsizetype bestLength = lo;
        while (lo <= hi) {
            const qsizetype mid = (lo + hi) / 2;
            QString cut = src.text.left(mid);
            while (cut.endsWith(QLatin1Char(' ')) || cut.endsWith(kNoBreakSpace)) cut.chop(1);
            // The whole text is laid out again on each try, because the added ellipsis can itself
            // push the last word onto another line.
            auto attempt = layoutLines(cut + kEllipsis, clipFormats(src.formats, cut.size()), base.font(), width, out.lineHeight);
            if (attempt->lineCount() <= maxLines) {
                best = attempt;
                // The trimmed length is kept, not mid: spaces removed before the ellipsis are not
                // shown, and the link must not be measured over them.
                bestLength = cut.size();
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        // Not even the shortest cut fitted, so the ellipsis stands alone in the base font.
        if (!best)
            best = layoutLines(QString(kEllipsis), clipFormats(src.formats, 0), base.font(), width, out.lineHeight);
        out.layout = best;
        shownLength = bestLength;
        out.elided = true;
    }
    out.lineCount = out.layout->lineCount();
    out.height = out.lineCount * out.lineHeight;
    // Offsets into the full text stay valid in the cut one, since the cut text is a prefix of it.
    // A link that begins after the cut gets no rectangles.
    if (src.linkStart >= 0 && src.linkStart < shownLength) {
        const qsizetype end = std::min(src.linkEnd, shownLength);
        for (int i = 0; i < out.layout->lineCount(); ++i) {
            const QTextLine line = out.layout->lineAt(i);
            const qsizetype ls = line.textStart(), le = ls + line.textLength();
            // The part of the link on this line. For a link at 30 to 45 with a line break at 38,
            // the first line gives 30 to 38 and the second 38 to 45.
            const qsizetype a = std::max(ls, src.linkStart), b = std::min(le, end);
            if (a >= b) continue;
            double x1 = line.cursorToX(int(a));
            double x2 = line.cursorToX(int(b));
            // In right-to-left text the later position lies further left, and the rectangle needs
            // a positive width.
            if (x2 < x1) std::swap(x1, x2);
            // The size before the append is the index of the rectangle added next. Only the piece
            // that reaches the link's real end carries the arrow, so a link cut by the ellipsis
            // shows none.
            if (b == src.linkEnd) out.arrowRect = int(out.linkRects.size());
            // The width includes the room reserved by the letter spacing, so a click on the arrow
            // counts as a click on the link.
            out.linkRects.append(QRectF(x1, i * out.lineHeight, x2 - x1, out.lineHeight));
        }
    }
    return out;
}

// ---- sentence widget ------------------------------------------------------------------------------

RiGoalSentence::RiGoalSentence(std::vector<RiGoalSegment> segments, RiBenchmarkAction onOpenBenchmark, QWidget* parent)
    : QWidget(parent), m_segments(std::move(segments)) {
    setObjectName(QStringLiteral("ri-goal-sentence"));
    for (const RiGoalSegment& seg : m_segments)
        if (seg.emphasis == RiGoalEmphasis::benchmarkLink) {
            // The action is moved into the link, so the loop has to stop here: a second link would
            // replace this one with an action already moved away.
            m_link.emplace(seg.text, std::move(onOpenBenchmark));
            break;
        }
    // Built from the segments and not from the layout, so a reader hears the full sentence even
    // when the painted one ends in an ellipsis.
    QString plain;
    for (const RiGoalSegment& seg : m_segments) plain += seg.text;
    setAccessibleName(plain);
    // Without tracking, Qt reports moves only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(m_link.has_value());
    // A sentence with a link is a stop of the keyboard, and Enter or Space opens what its link does.
    if (m_link) {
        setFocusPolicy(Qt::StrongFocus);
        kit_a11y::setRole(this, kit_a11y::Role::button);
        setAccessibleDescription(QStringLiteral("Opens ") + m_link->text());
    }
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // This flag makes layouts ask heightForWidth, so the sentence gains lines as its column
    // narrows.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// Worked out anew on each call instead of being stored, so there is nothing to invalidate when the
// width or the UI scale changes.
RiGoalSentenceLayout RiGoalSentence::currentLayout() const {
    const UiMetrics m = UiMetrics::of(this);
    return layoutGoalSentence(m_segments, width(), m.textScale(), m.zoom, kMaxLines);
}

int RiGoalSentence::heightForWidth(int w) const {
    const UiMetrics m = UiMetrics::of(this);
    return qCeil(layoutGoalSentence(m_segments, w, m.textScale(), m.zoom, kMaxLines).height);
}

QSize RiGoalSentence::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const int w = qRound(m.logical(240));
    return QSize(w, heightForWidth(w));
}

QSize RiGoalSentence::minimumSizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    return QSize(0, qCeil(AppTheme::caption11(m.textScale()).lineHeightPx()));
}

void RiGoalSentence::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const RiGoalSentenceLayout l = currentLayout();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    l.layout->draw(&p, QPointF(0, 0));
    for (int i = 0; i < l.linkRects.size(); ++i) {
        const QRectF& r = l.linkRects[i];
        // A rectangle's index is not its line number, as the link may begin on a later line. The
        // line is found from the top edge, and the added half absorbs rounding error before the
        // cast: 32 / 16 + 0.5 becomes 2.
        const QTextLine line = l.layout->lineAt(int(r.top() / l.lineHeight + 0.5));
        const double baseline = line.y() + line.ascent();
        const bool arrow = i == l.arrowRect;
        // The reserved room is taken off again so the dashes end with the text and the arrow falls
        // inside that room.
        const double textRight = arrow ? r.right() - (RiBenchmarkLink::kArrowGap + RiBenchmarkLink::kArrowSize) * m.zoom : r.right();
        RiBenchmarkLink::paintDecoration(p, r.left(), std::max(r.left(), textRight), baseline, r.top(), r.height(), m.zoom, arrow);
    }
}

bool RiGoalSentence::overLink(QPointF pos) const {
    if (!m_link) return false;
    for (const QRectF& r : linkRects())
        if (r.contains(pos)) return true;
    return false;
}

void RiGoalSentence::mousePressEvent(QMouseEvent* e) {
    // The press is remembered so that a release acts only when both ends of the click were on the
    // link; dragging on or off it does nothing. Other presses go to QWidget, which ignores them
    // and lets a parent handle them.
    m_pressedOnLink = e->button() == Qt::LeftButton && overLink(e->position());
    if (m_pressedOnLink) e->accept();
    else QWidget::mousePressEvent(e);
}

void RiGoalSentence::mouseReleaseEvent(QMouseEvent* e) {
    const bool tap = m_pressedOnLink && e->button() == Qt::LeftButton && overLink(e->position());
    // Reset before the action runs, and no member is touched after it returns.
    m_pressedOnLink = false;
    if (tap) {
        e->accept();
        m_link->tap(this);
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

void RiGoalSentence::keyPressEvent(QKeyEvent* e) {
    if (m_link && focus_order::isPressKey(e)) return m_link->tap(this);
    QWidget::keyPressEvent(e);
}

void RiGoalSentence::mouseMoveEvent(QMouseEvent* e) {
    if (overLink(e->position())) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
    QWidget::mouseMoveEvent(e);
}

void RiGoalSentence::leaveEvent(QEvent* e) {
    unsetCursor();
    QWidget::leaveEvent(e);
}

// ---- pips -----------------------------------------------------------------------------------------

std::vector<RiPipState> riGoalPips(qint64 runLength, const std::vector<std::optional<bool>>& matchHits) {
    // A run length of at least 1 fixes the number of pips; otherwise there is one for each
    // recorded match. A run of 5 with hit, unjudged and missed gives those three and then two
    // notPlayed; a run of 2 with the same matches shows only the first two.
    const qint64 count = runLength >= 1 ? runLength : qint64(matchHits.size());
    std::vector<RiPipState> pips;
    pips.reserve(std::size_t(std::max<qint64>(0, count)));
    for (qint64 i = 0; i < count; ++i) {
        if (i >= qint64(matchHits.size())) pips.push_back(RiPipState::notPlayed);
        else if (!matchHits[std::size_t(i)]) pips.push_back(RiPipState::notJudged);
        else pips.push_back(*matchHits[std::size_t(i)] ? RiPipState::hit : RiPipState::missed);
    }
    return pips;
}

RiGoalPips::RiGoalPips(std::vector<RiPipState> pips, QWidget* parent) : QWidget(parent), m_pips(std::move(pips)) {
    setObjectName(QStringLiteral("ri-goal-pips"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

std::optional<QColor> RiGoalPips::fillFor(RiPipState s) {
    switch (s) {
    // No fill means a hollow pip: borderFor then falls back to the outline colour, while the other
    // states have a border in their fill's colour.
    case RiPipState::notPlayed: return std::nullopt;
    case RiPipState::hit: return perfToneEdgeColor(PerfTone::radiant);
    case RiPipState::missed: return withAlpha(perfToneColor(PerfTone::dire), 0.6);
    case RiPipState::notJudged: return c(PerfColors::outline);
    }
    return std::nullopt;
}

QColor RiGoalPips::borderFor(RiPipState s) { return fillFor(s).value_or(c(PerfColors::outline)); }

QSize RiGoalPips::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    // Without pips the height is 0, so the widget takes no vertical space.
    return QSize(qRound(m.logical(120)), m_pips.empty() ? 0 : qRound(m.logical(kHeight)));
}

QSize RiGoalPips::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void RiGoalPips::paintEvent(QPaintEvent*) {
    if (m_pips.empty()) return;
    const UiMetrics m = UiMetrics::of(this);
    const double gap = m.logical(kGap);
    const double n = double(m_pips.size());
    // There is one gap fewer than there are pips: 5 pips in 120 with a gap of 4 are (120 - 16) / 5
    // = 20.8 wide. When the gaps alone exceed the width, the result is held at 0.
    const double w = std::max(0.0, (width() - gap * (n - 1)) / n);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < m_pips.size(); ++i) {
        const QRectF box(i * (w + gap), 0, w, height());
        const std::optional<QColor> fill = fillFor(m_pips[i]);
        p.setPen(QPen(borderFor(m_pips[i]), 1));
        p.setBrush(fill ? QBrush(*fill) : QBrush(Qt::NoBrush));
        // Inset by half the border's width, so the stroke stays inside the pip's box.
        p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

// ---- derived values -------------------------------------------------------------------------------

qint64 RiGoalProgress::remainingGames(qint64 runLength, qint64 played) { return std::clamp<qint64>(runLength - played, 0, std::max<qint64>(0, runLength)); }

// Hits beyond the target count as none missing: target 3 with 1 hit gives 2, with 5 hits gives 0.
// The upper bound is raised to at least 0 because std::clamp requires its bounds in order.
qint64 RiGoalProgress::missingHits(const RiMiniGoal& goal) { return std::clamp<qint64>(goal.target - goal.hits, 0, std::max<qint64>(0, goal.target)); }

// A goal with no recorded match is not open yet, so it gets neither the warning tone nor a note.
bool RiGoalProgress::isOpen(const RiMiniGoal& goal) { return !goal.achieved && !goal.missed && !goal.matchHits.empty(); }

bool RiGoalProgress::isAtRisk(const RiMiniGoal& goal, qint64 remaining) {
    const qint64 missing = missingHits(goal);
    // At risk means that no remaining game can be spared: 2 hits missing with 2 games left
    // qualifies, with 3 games left it does not.
    return isOpen(goal) && missing > 0 && remaining > 0 && missing >= remaining;
}

// The order decides: a finished goal keeps its result's tone, and the warning is considered only
// for one that is neither achieved nor missed.
PerfTone RiGoalProgress::toneFor(const RiMiniGoal& goal, qint64 remaining) {
    if (goal.achieved) return PerfTone::radiant;
    if (goal.missed) return PerfTone::dire;
    if (isAtRisk(goal, remaining)) return PerfTone::warn;
    return PerfTone::neutral;
}

QString RiGoalProgress::noteFor(const RiMiniGoal& goal, qint64 remaining) {
    const qint64 missing = missingHits(goal);
    if (!isOpen(goal) || missing <= 0 || remaining <= 0) return {};
    // The same comparison as in isAtRisk, so this wording appears together with the warning tone.
    // Otherwise 1 missing hit with 3 games left reads "1 more hit, 3 games left".
    if (missing >= remaining) return QStringLiteral("Need all %1 remaining").arg(remaining);
    return QStringLiteral("%1 more %2, %3 game%4 left")
        .arg(missing)
        .arg(missing == 1 ? QStringLiteral("hit") : QStringLiteral("hits"))
        .arg(remaining)
        .arg(remaining == 1 ? QString() : QStringLiteral("s"));
}

// ---- row ------------------------------------------------------------------------------------------

RiGoalRow::RiGoalRow(const RiMiniGoal& goal, qint64 runLength, qint64 played, RiBenchmarkAction onOpenBenchmark, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ri-goal-row"));
    const qint64 remaining = RiGoalProgress::remainingGames(runLength, played);
    m_tone = RiGoalProgress::toneFor(goal, remaining);

    auto* row = bare_layouts::hbox(this);
    // Widgets here are created without a parent; the layout they are added to hands them to its
    // widget, which then owns them.
    m_edge = new PerfEdgeBar(m_tone);
    row->addWidget(m_edge);
    auto* gap = new PerfGap(10, Qt::Horizontal);
    row->addWidget(gap);
    auto* colHost = new QWidget;
    auto* col = bare_layouts::vbox(colHost);
    row->addWidget(colHost, 1);

    auto* head = bare_layouts::hbox();
    // A category label is shown as given; only the fallback to the goal's own label is upper-cased
    // here.
    m_eyebrow = new PerfEyebrow(goal.categoryLabel ? *goal.categoryLabel : goal.label.toUpper());
    m_eyebrow->setObjectName(QStringLiteral("ri-goal-eyebrow"));
    head->addWidget(m_eyebrow, 1);
    head->addWidget(new PerfGap(8, Qt::Horizontal));
    // Achieved is tested before missed, as in toneFor. An unfinished goal shows its count in the
    // neutral tone even when the edge bar warns.
    if (goal.achieved) m_status = new PerfTag(QStringLiteral("Cleared"), false, PerfTone::radiant, QStringLiteral("ri-goal-status"));
    else if (goal.missed) m_status = new PerfTag(QStringLiteral("Missed"), false, PerfTone::dire, QStringLiteral("ri-goal-status"));
    else m_status = new PerfTag(QStringLiteral("%1/%2").arg(goal.hits).arg(goal.target), true, PerfTone::neutral, QStringLiteral("ri-goal-status"));
    head->addWidget(m_status, 0, Qt::AlignVCenter);
    col->addLayout(head);

    // The children spread over the row's height: first at the top, last at the bottom.
    col->addStretch(1);
    col->addWidget(new PerfGap(6));
    m_sentence = new RiGoalSentence(goal.segments, std::move(onOpenBenchmark));
    col->addWidget(m_sentence);
    const std::vector<RiPipState> pips = riGoalPips(runLength, goal.matchHits);
    // The stretch and gap are added only along with the pips, so a goal without them leaves no
    // hole in the column.
    if (!pips.empty()) {
        col->addStretch(1);
        col->addWidget(new PerfGap(8));
        m_pips = new RiGoalPips(pips);
        col->addWidget(m_pips);
    }
    const QString note = RiGoalProgress::noteFor(goal, remaining);
    if (!note.isEmpty()) {
        col->addStretch(1);
        col->addWidget(new PerfGap(6));
        KitTextOptions o;
        o.wrap = false;
        o.maxLines = 1;
        m_note = new KitText(note, KitText::scaled([](double s) { return AppTheme::caption11(s).withColor(c(PerfColors::eyebrow)); }), o);
        m_note->setObjectName(QStringLiteral("ri-goal-note"));
        // With its width ignored, a long note cannot widen the row; it stays on one line in the
        // space there is.
        m_note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        col->addWidget(m_note);
    }
}
