/*
 * Shows all stats of a role as a web beside a rail of chips, with a dock under the chips that
 * details the focused stat. Hovers and taps leave through the callbacks in m_config; the view does
 * not move its own focus, so the owner has to hand the new keys back. setConfig is the full path:
 * it updates the radar, rebuilds the rail when needed and gives the stage fresh builders.
 * setFocusKeys is the light path for a moving focus and touches chips, radar and dock only. Both
 * rely on m_config being updated before focusKey() or focusedStat() is read.
 */
#include "presentation/widgets/role_insights/role_insights_all_stats_view.h"

#include "core/utils/clock.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/scroll_offset_store.h"
#include "presentation/widgets/common/transparent_scroll.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/ri_web_stage.h"
#include "presentation/widgets/role_insights/ri_web_stage_layout.h"
#include "presentation/widgets/role_insights/role_insights_perf_view.h"
#include "presentation/widgets/role_insights/role_insights_radar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

using namespace PerfSkin;

namespace {
// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int rounded(double v) { return int(std::lround(v)); }
double unit(const QWidget* w) { return UiMetrics::of(w).px(1.0); }

const QColor kGood = QColor::fromRgba(0xFF44D37Au);
const QColor kBad = QColor::fromRgba(0xFFFF4D4Du);
const QColor kSwing = QColor::fromRgba(0xFFF5C542u);
const QColor kNeutralShare = QColor::fromRgba(0x29FFFFFFu);

PerfTone toneOf(const RiStat& s) {
    if (!s.verdict) return PerfTone::neutral;
    switch (*s.verdict) {
    case RiVerdict::strength: return PerfTone::radiant;
    case RiVerdict::areaToImprove: return PerfTone::dire;
    case RiVerdict::inconsistent: return PerfTone::warn;
    }
    return PerfTone::neutral;
}

// Children in rows from the left, `gap` design pixels apart both ways.
class Wrap : public QWidget {
public:
    // Layouts consult heightForWidth() only when the size policy carries the flag too, so
    // overriding hasHeightForWidth() is not enough inside a layout.
    Wrap(double gap, QWidget* parent = nullptr) : QWidget(parent), m_gap(gap) {
        QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Fixed);
        p.setHeightForWidth(true);
        setSizePolicy(p);
    }
    QList<QWidget*> items;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return place(w, false); }
    // Wrappers around the rail ask the plain size: answer it for the width the rail has (or will have).
    QSize sizeHint() const override {
        const int w = width() > 0 ? width() : rounded(RoleInsightsAllStatsView::kSideWidth * unit(this));
        return QSize(w, heightForWidth(w));
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        place(width(), true);
        // A new width can change the number of rows while the height still comes from the old one.
        // Asking again only on a mismatch ends the exchange as soon as the height fits.
        if (height() != heightForWidth(width())) updateGeometry();
    }

private:
    // Measuring and placing share this walk, so the reported height and the real rows cannot drift
    // apart; without `apply` nothing moves. At width 100 and gap 8, items 40, 40 and 30 wide start
    // at 0 and 48, and the third would end at 126, so it opens a new row.
    int place(int width, bool apply) const {
        const int gap = rounded(m_gap * unit(this));
        int x = 0, y = 0, rowH = 0;
        for (QWidget* w : items) {
            const QSize s = w->sizeHint();
            // The x > 0 test lets the first item of a row stay even when it is wider than the row;
            // otherwise it would leave an empty row above itself. Its width is then cut to the
            // row's when it is placed.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += rowH + gap;
                rowH = 0;
            }
            if (apply) w->setGeometry(x, y, std::min(s.width(), std::max(0, width)), s.height());
            x += s.width() + gap;
            rowH = std::max(rowH, s.height());
        }
        return items.isEmpty() ? 0 : y + rowH;
    }
    double m_gap;
};

KitText* text(const QString& t, KitText::StyleFn style, KitTextOptions o = {}) { return new KitText(t, std::move(style), o); }

KitText::StyleFn bodyMuted() {
    return [](const UiMetrics& m) { return AppTheme::body13(m.textScale()).withColor(PerfColors::c(PerfColors::muted)); };
}

// The grading tip's bubble: "HOW THIS IS GRADED", a small blank line and the how-judged text. It
// never takes the pointer.
class GradingTipBox : public QWidget {
public:
    explicit GradingTipBox(const QString& judgedBy) {
        setObjectName(QStringLiteral("ri-grading-tip-box"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* col = bare_layouts::vbox(this);
        col->addWidget(text(QStringLiteral("HOW THIS IS GRADED"), KitText::scaled(AppTheme::eyebrow11)));
        col->addWidget(new PerfGap(6));
        auto* body = text(judgedBy, bodyMuted());
        body->setObjectName(QStringLiteral("ri-grading-tip-text"));
        col->addWidget(body);
        watchUiScale(this, [this, col](const UiMetrics& m) {
            const int pad = rounded(m.px(12));
            col->setContentsMargins(pad, pad, pad, pad);
            // This also sets the minimum width, which sizeHint() reads as the bubble's width; the
            // wrapped height follows from it.
            setFixedWidth(rounded(m.px(280)));
        });
    }

    // As tall as its text wraps at the bubble's width: the text's one-line width would leave room
    // for only its first line.
    QSize sizeHint() const override { return QSize(minimumWidth(), heightForWidth(minimumWidth())); }

protected:
    void paintEvent(QPaintEvent*) override {
        const double u = unit(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(PerfColors::c(PerfColors::hairline), 1));
        p.setBrush(QColor::fromRgba(0xFF0F1725u));
        // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside
        // the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2 * u, 2 * u);
    }
};

// An info-outline mark beside the focused stat's name: a tap shows how the stat is graded for 8 s.
class GradingTip : public QWidget {
public:
    static constexpr qint64 kShownMs = 8000;

    explicit GradingTip(QString judgedBy) : m_judgedBy(std::move(judgedBy)) {
        setObjectName(QStringLiteral("ri-grading-tip"));
        setCursor(Qt::PointingHandCursor);
        setToolTip(QString());
        m_timer = Clock::instance().createTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer.get(), &ClockTimer::timeout, this, [this] { close(); });
        watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(rounded(m.px(16)), rounded(m.px(16))); });
    }
    // The bubble is a child of the overlay host, not of this mark, so it would stay on screen
    // after the mark is gone. A dock rebuild deletes the mark and takes the bubble along this way.
    ~GradingTip() override { close(); }
    QWidget* bubble() const { return m_box.data(); }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        show8s();
    }
    void paintEvent(QPaintEvent*) override {
        const double u = unit(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = PerfColors::c(PerfColors::eyebrow);
        const QRectF r = QRectF(rect()).adjusted(1.5 * u, 1.5 * u, -1.5 * u, -1.5 * u);
        p.setPen(QPen(ink, 1.4 * u));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
        const QPointF c = r.center();
        p.drawLine(QPointF(c.x(), c.y() - 0.5 * u), QPointF(c.x(), c.y() + 3.5 * u));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(c.x(), c.y() - 3.2 * u), 0.9 * u, 0.9 * u);
    }

private:
    // Closing first means a second tap replaces the bubble and starts the 8 s afresh. Without an
    // overlay host nothing is shown.
    void show8s() {
        close();
        OverlayHost* host = OverlayHost::of(this);
        if (!host) return;
        auto* box = new GradingTipBox(m_judgedBy);
        box->setParent(host);
        // The position below is worked out from the bubble's width, so it must have its final size
        // before that.
        box->adjustSize();
        // Below the mark, kept inside the window.
        const QPoint below = host->mapFrom(window(), mapTo(window(), QPoint(width() / 2 - box->width() / 2, height() + rounded(unit(this) * 6))));
        // With a host 400 wide and a bubble 280 wide, x is held to 0..120. The inner max keeps the
        // upper bound from going below 0 when the bubble is wider than the host, which std::clamp
        // does not allow.
        const QPoint at(std::clamp(below.x(), 0, std::max(0, host->width() - box->width())), below.y());
        host->showPopup(box, at, this);
        m_box = box;
        m_timer->start(kShownMs);
    }
    // Can be called at any time, also with no bubble open. m_box is a QPointer, so a bubble that
    // was already deleted elsewhere reads as null here and is not closed twice.
    void close() {
        if (m_timer) m_timer->stop();
        if (!m_box) return;
        if (auto* host = qobject_cast<OverlayHost*>(m_box->parentWidget())) host->closePopup(m_box);
        else m_box->deleteLater();
        m_box = nullptr;
    }

    QString m_judgedBy;
    std::unique_ptr<ClockTimer> m_timer;
    QPointer<QWidget> m_box;
};
}  // namespace

// RiHoverRegion

RiHoverRegion::RiHoverRegion(QString key, HoverFn hover, Qt::CursorShape cursor, QWidget* child, QWidget* parent)
    : QWidget(parent), m_key(std::move(key)), m_hover(std::move(hover)), m_child(child) {
    setCursor(cursor);
    if (m_child) m_child->setParent(this);
}

QSize RiHoverRegion::sizeHint() const { return m_child ? m_child->sizeHint() : QSize(); }
// The child covers the whole region, yet Qt sends enter and leave to the region too, and moving
// onto the child is no leave. Going from one region to another reports nullopt first and then the
// new key.
void RiHoverRegion::enterEvent(QEnterEvent*) {
    if (m_hover) m_hover(m_key);
}
void RiHoverRegion::leaveEvent(QEvent*) {
    if (m_hover) m_hover(std::nullopt);
}
// There is no layout here, so the child follows the region's size by hand.
void RiHoverRegion::resizeEvent(QResizeEvent*) {
    if (m_child) m_child->setGeometry(rect());
}

// StatRailChip

namespace {
// Both the constructor and setSelected() build the chip's config here, so a change of selection
// cannot lose the label, colour or tap handler.
PerfChipConfig chipConfig(const RiStat& stat, bool selected, std::function<void()> onTap) {
    PerfChipConfig c;
    c.label = stat.label;
    c.selected = selected;
    c.onTap = std::move(onTap);
    c.muted = !stat.judged;
    c.height = 32.0;
    c.direction = SweepDirection::left;
    c.verdictColor = StatRailChip::verdictColour(stat);
    c.key = QStringLiteral("stat-chip-") + stat.key;
    return c;
}
}  // namespace

// The base class is initialised before the members, so the chip gets its copy of onTap before
// m_onTap takes the original by move.
StatRailChip::StatRailChip(const RiStat& stat, bool selected, HoverFn hover, std::function<void()> onTap, QWidget* parent)
    : RiHoverRegion(stat.key, std::move(hover), Qt::PointingHandCursor, new PerfChip(chipConfig(stat, selected, onTap)), parent),
      m_stat(stat), m_onTap(std::move(onTap)) {}

// The cast holds because the constructor passes a PerfChip as the child.
PerfChip* StatRailChip::chip() const { return static_cast<PerfChip*>(child()); }

// PerfChip takes its config as a whole, so it is rebuilt from the stored stat and handler; an
// unchanged selection stops before that.
void StatRailChip::setSelected(bool selected) {
    if (chip()->chipConfig().selected == selected) return;
    chip()->setChipConfig(chipConfig(m_stat, selected, m_onTap));
}

// A stat without a verdict still tells two cases apart: a lighter grey-blue when it was judged, a
// darker one when it was not.
QColor StatRailChip::verdictColour(const RiStat& stat) {
    if (stat.verdict) {
        switch (*stat.verdict) {
        case RiVerdict::strength: return kGood;
        case RiVerdict::areaToImprove: return kBad;
        case RiVerdict::inconsistent: return kSwing;
        }
    }
    return stat.judged ? QColor::fromRgba(0xFF8FA6C4u) : QColor::fromRgba(0xFF7088A8u);
}

// ShareBar

ShareBar::ShareBar(const RiStat& stat, QWidget* parent) : QWidget(parent), m_stat(stat) { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); }

// What the good and bad shares leave of 100: 45 and 30 give 25. Shares that add up to more, such
// as 70 and 40, give 0 instead of a negative part.
qint64 ShareBar::neutralShare(const RiStat& stat) { return std::clamp<qint64>(100 - stat.goodPct - stat.badPct, 0, 100); }

// The order here is the order on the bar from the left: good, neutral, bad. Empty parts are left
// out.
std::vector<ShareBar::Segment> ShareBar::segments(const RiStat& stat) {
    std::vector<Segment> out;
    const std::pair<qint64, QColor> parts[] = {{stat.goodPct, kGood}, {neutralShare(stat), kNeutralShare}, {stat.badPct, kBad}};
    for (const auto& [share, colour] : parts)
        if (share > 0) out.push_back(Segment{double(share), colour});
    return out;
}

// At least one pixel high, so a small UI scale cannot round the bar away.
QSize ShareBar::sizeHint() const { return QSize(rounded(unit(this) * 380), std::max(1, rounded(unit(this) * 6))); }

void ShareBar::paintEvent(QPaintEvent*) {
    const std::vector<Segment> segs = segments(m_stat);
    double total = 0;
    for (const Segment& s : segs) total += s.share;
    if (total <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = 2 * unit(this);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), r, r);
    // The segments are plain rectangles; the clip rounds only the outer ends of the bar and leaves
    // the joints between colours straight.
    p.setClipPath(clip);
    double x = 0;
    for (const Segment& s : segs) {
        // Divided by the real total rather than by 100, so the segments fill the bar exactly even
        // when the shares exceed 100: 70 and 40 take 70/110 and 40/110 of the width.
        const double w = width() * s.share / total;
        p.fillRect(QRectF(x, 0, w, height()), s.colour);
        x += w;
    }
}

// TickStrip

TickStrip::TickStrip(const RiStat& stat, QWidget* parent) : QWidget(parent), m_stat(stat), m_ticks(ticks(stat)) {
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Fixed);
    p.setHeightForWidth(true);
    setSizePolicy(p);
    KitTextOptions one;
    one.wrap = false;
    m_counts = new KitText(countsText(stat), bodyMuted(), one, this);
    m_counts->setObjectName(QStringLiteral("tick-counts"));
}

// Unsigned arithmetic wraps modulo 2^32, which the mixing relies on. The result depends on the
// key's characters alone, so a key gives the same value in every run, which Qt's seeded qHash does
// not promise.
quint32 TickStrip::keyHash(const QString& key) {
    quint32 h = 0x811C9DC5u;
    for (const QChar c : key) h = (h ^ quint32(c.unicode())) * 16777619u;
    return h;
}

// One tick per counted tag, first grouped by tag and then shuffled with a generator seeded from
// the stat's key. The mix looks random but stays the same for the same key and counts, so the
// ticks do not jump when the dock is rebuilt.
std::vector<RiTag> TickStrip::ticks(const RiStat& stat) {
    std::vector<RiTag> out;
    for (RiTag tag : kRiTags)
        for (qint64 i = 0; i < stat.tags.countOf(tag); ++i) out.push_back(tag);
    quint32 h = keyHash(stat.key);
    // An empty list has to start at 0, because size() - 1 would wrap to a huge index. Lists of one
    // tick skip the loop as well.
    for (size_t i = out.empty() ? 0 : out.size() - 1; i >= 1; --i) {
        h = h * 1664525u + 1013904223u;
        // h / 2^32 lies in [0, 1), so j falls in 0..i and stays inside the list. With i = 3 and h
        // = 2147483648 the fraction is 0.5 and j is 2.
        const size_t j = size_t(std::floor(double(h) / 4294967296.0 * double(i + 1)));
        std::swap(out[i], out[j]);
    }
    return out;
}

// The total is the stat's own game count, not the sum of the four tags.
QString TickStrip::countsText(const RiStat& stat) {
    return QStringLiteral("%1 standout   %2 solid   %3 opportunity   %4 critical, of %5 games")
        .arg(stat.tags.standout)
        .arg(stat.tags.solid)
        .arg(stat.tags.opportunity)
        .arg(stat.tags.critical)
        .arg(stat.games);
}

QColor TickStrip::tickColour(RiTag tag) {
    switch (tag) {
    case RiTag::standout: return kGood;
    case RiTag::solid: return QColor::fromRgba(0xFF7088A8u);
    case RiTag::opportunity: return kSwing;
    case RiTag::critical: return kBad;
    }
    return QColor::fromRgba(0xFF7088A8u);
}

// Must wrap exactly as paintEvent() does, or the counts line would overlap the ticks or drift away
// from them. At scale 1 and width 380, 383 / 12 gives 31 ticks a row, so 40 ticks need 2 rows and
// 2 * 24 + 3 = 51 pixels.
int TickStrip::marksHeight(int width) const {
    if (m_ticks.empty()) return 0;
    const double u = unit(this);
    const double step = (9 + 3) * u;
    // The last tick of a row needs no gap after it, hence the extra 3 added to the width. At least
    // one tick per row keeps the division below valid on a very narrow strip.
    const int perRow = std::max(1, int((width + 3 * u) / step));
    const int rows = int((m_ticks.size() + size_t(perRow) - 1) / size_t(perRow));
    return rounded(rows * 24 * u + (rows - 1) * 3 * u);
}

int TickStrip::heightForWidth(int w) const { return marksHeight(w) + rounded(8 * unit(this)) + m_counts->heightForWidth(w); }
QSize TickStrip::sizeHint() const { return QSize(380, heightForWidth(380)); }

// The counts text starts where heightForWidth() assumed it: under the marks and a gap of 8 design
// pixels.
void TickStrip::resizeEvent(QResizeEvent*) {
    const int top = marksHeight(width()) + rounded(8 * unit(this));
    m_counts->setGeometry(0, top, width(), m_counts->heightForWidth(width()));
}

void TickStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double u = unit(this);
    const double w = 9 * u, h = 24 * u, gap = 3 * u, r = 2 * u;
    double x = 0, y = 0;
    for (RiTag tag : m_ticks) {
        // At scale 1 and width 380 the 31st tick spans 360 to 369 and fits; the 32nd would end at
        // 381 and opens the next row.
        if (x > 0 && x + w > width()) {
            x = 0;
            y += h + gap;
        }
        p.setBrush(tickColour(tag));
        p.drawRoundedRect(QRectF(x, y, w, h), r, r);
        x += w + gap;
    }
}

// RoleInsightsAllStatsView

RoleInsightsAllStatsView::RoleInsightsAllStatsView(RoleInsightsAllStatsConfig config, QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setObjectName(QStringLiteral("ri-all-stats"));
    // Builds radar, rail and stage, so the view is complete once the constructor returns.
    setConfig(std::move(config));
}

// Left to QWidget's destructor, the stage would be deleted only after this class's members are
// gone, while callbacks below it still capture `this` and read m_config.
RoleInsightsAllStatsView::~RoleInsightsAllStatsView() {
    // The core is the panel's: the radar lets it go as it is deleted with the stage.
    delete m_stage;
}

// Hover wins over the pin, so the pinned stat comes back by itself when the hover ends.
std::optional<QString> RoleInsightsAllStatsView::focusKey() const { return m_config.hoverKey ? m_config.hoverKey : m_config.pinKey; }

// The pointer leads into m_config.stats and is good only until the next setConfig(). A key that
// matches no stat gives null, the same as having no focus.
const RiStat* RoleInsightsAllStatsView::focusedStat() const {
    const std::optional<QString> key = focusKey();
    if (!key) return nullptr;
    for (const RiStat& s : m_config.stats)
        if (s.key == *key) return &s;
    return nullptr;
}

// An empty verdict equals none of the three values, so stats without one are left out of the
// counts.
QString RoleInsightsAllStatsView::summaryText(const std::vector<RiStat>& stats) {
    int good = 0, bad = 0, swing = 0;
    for (const RiStat& s : stats) {
        if (s.verdict == RiVerdict::strength) ++good;
        else if (s.verdict == RiVerdict::areaToImprove) ++bad;
        else if (s.verdict == RiVerdict::inconsistent) ++swing;
    }
    return QStringLiteral("Every point is one stat: %1 strengths, %2 to improve, %3 swings. Hover a chip or a point, and click a chip to pin it.")
        .arg(good)
        .arg(bad)
        .arg(swing);
}

// Uses the shortest digits that read back as the same number, and gives whole scores a decimal: 7
// becomes "7.0 / 10" and 7.25 stays "7.25 / 10". Exponent forms, infinity and NaN get no ".0".
QString RoleInsightsAllStatsView::scoreText(double score) {
    QString t = QString::number(score, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(score) && !t.contains(QLatin1Char('.')) && !t.contains(QLatin1Char('e'))) t += QStringLiteral(".0");
    return t + QStringLiteral(" / 10");
}

// The judged flag is tested first, so a stat without data reads "No data" even if it carries a
// verdict.
QString RoleInsightsAllStatsView::verdictLabel(const RiStat& stat) {
    if (!stat.judged) return QStringLiteral("No data");
    if (!stat.verdict) return QStringLiteral("Unjudged");
    switch (*stat.verdict) {
    case RiVerdict::strength: return QStringLiteral("Consistent strength");
    case RiVerdict::inconsistent: return QStringLiteral("Unstable swing");
    case RiVerdict::areaToImprove: return QStringLiteral("Area to improve");
    }
    return {};
}

// The search is recursive, since the chips sit several widgets down inside the category blocks.
QList<StatRailChip*> RoleInsightsAllStatsView::chips() const {
    return m_side ? m_side->findChildren<StatRailChip*>() : QList<StatRailChip*>{};
}

// The order matters: the rail is settled before the stage config is made, because the side builder
// captures the rail that m_side holds at that moment.
void RoleInsightsAllStatsView::setConfig(RoleInsightsAllStatsConfig config) {
    m_config = std::move(config);
    QStringList keys;
    for (const RiStat& s : m_config.stats) keys << s.key;
    // Names what the rail was built for: the stat keys in order and the role, as in "a,b|Role".
    // While this stays equal the chips are kept, and only their selection and the dock are brought
    // up to date.
    const QString builtKeys = keys.join(QLatin1Char(',')) + QLatin1Char('|') + m_config.roleName;
    if (!m_radar) {
        m_radar = new RoleInsightsRadar;
        // Set once, when the radar is made. It looks up m_config.onHover at the time of the call,
        // so a later config's callback is used without connecting again.
        m_radar->setHoverCallback([this](const std::optional<QString>& key) {
            if (m_config.onHover) m_config.onHover(key);
        });
    }
    m_radar->setCore(m_config.core.data());
    if (!m_side || builtKeys != m_builtKeys) {
        // A chip's own tap can lead here through onPin and the owner, so the old rail must outlive
        // the event being handled.
        if (m_side) m_side->deleteLater();
        buildSide();
        m_builtKeys = builtKeys;
    } else {
        for (StatRailChip* chip : chips()) chip->setSelected(m_config.pinKey == chip->stat().key);
        buildDock();
    }
    m_radar->setFocusKey(focusKey());

    RiWebStageConfig stage;
    stage.availableHeight = m_config.availableHeight;
    stage.sideWidth = kSideWidth;
    // The stage keeps the builders, possibly longer than the widgets exist; a QPointer makes a
    // builder return null then instead of a dangling pointer.
    QPointer<RoleInsightsRadar> radar = m_radar;
    std::vector<RiStat> stats = m_config.stats;
    stage.legendStats = stats;
    // Returns the one shared radar, resized for the layout, rather than a new one. The stats are a
    // copy from this config, but the focus is read when the builder runs, so a layout after
    // setFocusKeys() still gets the current key.
    stage.webBuilder = [this, radar, stats](const RiWebStageLayout& l) -> QWidget* {
        if (!radar) return nullptr;
        radar->setWeb(stats, l.webSize, l.scale, focusKey());
        return radar.data();
    };
    QPointer<QWidget> side = m_side;
    stage.sideBuilder = [side](const RiWebStageLayout&) { return side.data(); };
    if (!m_stage) {
        m_stage = new RiWebStage(std::move(stage), this);
        m_stage->setGeometry(rect());
        // Qt does not show a child by itself when it is added to a parent that is already visible.
        m_stage->show();
    } else {
        m_stage->setConfig(std::move(stage));
    }
    updateGeometry();
}

// Makes the rail without a parent and leaves it in m_side; the stage receives it through the side
// builder. Ends with buildDock(), so the new rail comes with its dock filled.
void RoleInsightsAllStatsView::buildSide() {
    auto* side = new QWidget;
    side->setObjectName(QStringLiteral("ri-all-stats-side"));
    auto* col = bare_layouts::vbox(side);
    QList<QWidget*> blocks;
    m_blocks.clear();
    for (RiCategory category : kRiCategories) {
        std::vector<const RiStat*> of;
        for (const RiStat& s : m_config.stats)
            if (s.category == category) of.push_back(&s);
        // A category without stats gets no heading, and m_blocks lists just the categories that
        // have a block.
        if (of.empty()) continue;
        m_blocks.push_back(category);
        auto* block = new QWidget;
        auto* bl = bare_layouts::vbox(block);
        bl->setSpacing(8);
        KitTextOptions two;
        two.maxLines = 2;
        bl->addWidget(text(riCategoryLabel(category).toUpper(), KitText::scaled(AppTheme::eyebrow11), two));
        auto* wrap = new Wrap(8);
        for (const RiStat* s : of) {
            // The handler needs its own copy of the key, because `s` points into m_config.stats
            // and would dangle after the next config.
            const QString key = s->key;
            auto* chip = new StatRailChip(*s, m_config.pinKey == key, [this](std::optional<QString> k) {
                if (m_config.onHover) m_config.onHover(std::move(k));
            }, [this, key] {
                if (m_config.onPin) m_config.onPin(key);
            }, wrap);
            // Wrap measures and places only what is in `items`; being its child is not enough for
            // a chip to get a position.
            wrap->items << chip;
        }
        bl->addWidget(wrap);
        blocks << block;
    }
    RevealGroup::Config rc;
    rc.staggerMs = 40;
    rc.durationMs = 320;
    auto* group = new RevealGroup(blocks, rc, [](QWidget* g, const QList<Reveal*>& items) {
        auto* l = bare_layouts::vbox(g);
        l->setSpacing(16);
        for (Reveal* r : items) l->addWidget(r);
    });
    col->addWidget(group);
    col->addSpacing(16);
    col->addWidget(new PerfHairline(false));
    col->addSpacing(16);
    m_dock = new QWidget;
    m_dock->setObjectName(QStringLiteral("ri-focus-dock"));
    watchUiScale(m_dock, [this](const UiMetrics& m) {
        if (m_dock) m_dock->setFixedHeight(rounded(m.px(kDockHeight)));
    });
    bare_layouts::vbox(m_dock);
    col->addWidget(m_dock);
    col->addStretch(1);
    m_side = side;
    // The old rail's dock goes with it; this one gets its own frame.
    m_dockRow = nullptr;
    // The old rail is merely queued for deletion, so these pointers could still lead to live
    // widgets. Without the reset buildDock() would skip makeDockFrame() and fill the old dock.
    m_edgeBar = nullptr;
    m_dockScroll = nullptr;
    buildDock();
}

// Runs on every hover change, so it avoids setConfig(): the rail and the stage's builders stay as
// they are.
void RoleInsightsAllStatsView::setFocusKeys(std::optional<QString> hoverKey, std::optional<QString> pinKey) {
    if (hoverKey == m_config.hoverKey && pinKey == m_config.pinKey) return;
    m_config.hoverKey = std::move(hoverKey);
    m_config.pinKey = std::move(pinKey);
    for (StatRailChip* chip : chips()) chip->setSelected(m_config.pinKey == chip->stat().key);
    if (m_radar) m_radar->setFocusKey(focusKey());
    const RiStat* stat = focusedStat();
    const std::optional<QString> shows = stat ? std::optional<QString>(stat->key) : std::nullopt;
    // Compares the stat on show, not the keys. Pinning the stat under the pointer changes pinKey
    // but not the dock, so its scroll position and an open grading tip survive.
    if (shows != m_dockShows) buildDock();
}

void RoleInsightsAllStatsView::makeDockFrame() {
    // The frame lasts as long as the dock: the verdict's edge bar (while a stat is focused) beside
    // the scrolling column. Only the column's content is replaced when the focus moves; a scroll
    // bar's style sheet is too costly to apply on every hover.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("ri-focus-dock-row"));
    auto* rl = bare_layouts::hbox(row);
    rl->setSpacing(14);
    // The dock keeps its height; a longer column scrolls inside it.
    auto* scroll = clearVerticalScrollArea();
    scroll->setObjectName(QStringLiteral("ri-focus-dock-scroll"));
    scroll->verticalScrollBar()->setStyleSheet(thinScrollBarStyle());
    rl->addWidget(scroll, 1);
    m_dock->layout()->addWidget(row);
    m_dockRow = row;
    m_dockScroll = scroll;
}

// Fills the dock for the focused stat, or with the role's summary when there is none. The new
// column is built completely before the old one is taken out, and the frame around it is reused.
void RoleInsightsAllStatsView::buildDock() {
    if (!m_dock) return;
    if (!m_dockScroll) makeDockFrame();
    ++m_dockBuilds;
    auto* content = new QWidget;
    auto* col = bare_layouts::vbox(content);
    col->setSpacing(10);
    const RiStat* stat = focusedStat();
    if (!stat) {
        col->addWidget(new PerfPanelHeading(QStringLiteral("All signals live"), QStringLiteral("Your full ") + m_config.roleName + QStringLiteral(" footprint")));
        auto* count = new QWidget;
        auto* row = bare_layouts::hbox(count);
        row->setSpacing(8);
        row->addWidget(text(QString::number(m_config.stats.size()), [](const UiMetrics& m) { return riLabelStyle(PerfColors::c(PerfColors::bright), 44, 0).scaled(m.textScale()); }), 0, Qt::AlignBottom);
        row->addWidget(text(QStringLiteral("stats"), bodyMuted()), 0, Qt::AlignBottom);
        row->addStretch(1);
        col->addWidget(count);
        auto* summary = text(summaryText(m_config.stats), bodyMuted());
        summary->setObjectName(QStringLiteral("dock-summary"));
        col->addWidget(summary);
    } else {
        auto* head = new QWidget;
        auto* hr = bare_layouts::hbox(head);
        hr->setSpacing(10);
        hr->addWidget(new PerfTag(verdictLabel(*stat), false, toneOf(*stat), QStringLiteral("dock-verdict")));
        auto* eyebrow = new PerfEyebrow(riCategoryLabel(stat->category));
        eyebrow->setObjectName(QStringLiteral("dock-category"));
        hr->addWidget(eyebrow, 1);
        // A stat without data has no score: a "0.0 / 10" beside "No data" would read as the worst one.
        auto* score = text(stat->judged ? scoreText(stat->score) : QStringLiteral("\u2014"), [](const UiMetrics& m) { return riLabelStyle(PerfColors::c(PerfColors::bright), 16, 0).scaled(m.textScale()); });
        score->setObjectName(QStringLiteral("dock-score"));
        hr->addWidget(score);
        col->addWidget(head);
        KitTextOptions fit;
        // A long name shrinks to stay on one line instead of pushing the rest of the column down.
        fit.wrap = false;
        fit.scaleToFit = true;
        auto* label = text(stat->label, KitText::scaled(AppTheme::title19), fit);
        label->setObjectName(QStringLiteral("dock-label"));
        const RiRubric* rubric = m_config.rubrics.value(stat->key);
        // The grading mark appears only when there is text for its bubble; a stat may have no
        // rubric at all, which also switches the measures line to a general sentence.
        if (rubric && !rubric->judgedBy.isEmpty()) {
            auto* nameRow = new QWidget;
            auto* nr = bare_layouts::hbox(nameRow);
            nr->setSpacing(8);
            nr->addWidget(label, 1);
            nr->addWidget(new GradingTip(rubric->judgedBy), 0, Qt::AlignVCenter);
            col->addWidget(nameRow);
        } else {
            col->addWidget(label);
        }
        auto* measures = text(rubric ? rubric->measures : QStringLiteral("Judged stat from your recent games."), bodyMuted());
        measures->setObjectName(QStringLiteral("dock-measures"));
        col->addWidget(measures);
        // Without data there are no shares or tagged games to draw, so the column ends at the
        // measures line.
        if (stat->judged) {
            col->addWidget(new ShareBar(*stat));
            auto* shares = new QWidget;
            auto* sr = bare_layouts::hbox(shares);
            const std::pair<qint64, QString> parts[] = {
                {stat->goodPct, QStringLiteral("strong")}, {ShareBar::neutralShare(*stat), QStringLiteral("neutral")}, {stat->badPct, QStringLiteral("problem")}};
            // The captions have equal thirds of the row, aligned to the bar's left end, middle and
            // right end; they do not follow the widths of the segments.
            const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
            for (int i = 0; i < 3; ++i) {
                KitTextOptions o;
                o.maxLines = 2;
                o.alignment = aligns[i] | Qt::AlignTop;
                // The percent sign followed by a space is no placeholder, so 45 and "strong" give
                // "45% strong".
                auto* t = text(QStringLiteral("%1% %2").arg(parts[i].first).arg(parts[i].second), bodyMuted(), o);
                t->setObjectName(QStringLiteral("dock-share-") + parts[i].second);
                sr->addWidget(t, 1);
            }
            col->addWidget(shares);
            col->addWidget(new TickStrip(*stat));
        }
    }
    // Keeps a column shorter than the dock at the top instead of spreading its rows.
    col->addStretch(1);
    content->setAutoFillBackground(false);
    // The old content may be where the pointer is: it goes once the event at hand is done.
    if (QWidget* old = m_dockScroll->takeWidget()) {
        // takeWidget() hands ownership back, so the old column has to be deleted here. A grading
        // mark inside closes its bubble as it goes.
        old->hide();
        old->deleteLater();
    }
    // The focused stat's verdict runs down the dock's edge; a bar of the same tone stays.
    if (m_edgeBar && (!stat || m_edgeBar->tone() != toneOf(*stat))) {
        m_edgeBar->hide();
        m_edgeBar->deleteLater();
        m_edgeBar = nullptr;
    }
    if (stat && !m_edgeBar) {
        m_edgeBar = new PerfEdgeBar(toneOf(*stat));
        // Index 0 puts the bar left of the scroll area. The row's spacing applies only between two
        // items, so without a bar the column has the full width.
        static_cast<QBoxLayout*>(m_dockRow->layout())->insertWidget(0, m_edgeBar);
    }
    setClearScrollWidget(m_dockScroll, content);
    // The scroll area is reused, so it would otherwise open the new stat at the old one's offset.
    m_dockScroll->verticalScrollBar()->setValue(0);
    // Laid out now, not on the next turn of the event loop: the dock is painted once, in place.
    m_dockRow->layout()->activate();
    if (content->layout()) content->layout()->activate();
    // setFocusKeys() compares against this to decide whether the dock needs a rebuild; it must
    // match the content just placed.
    m_dockShows = stat ? std::optional<QString>(stat->key) : std::nullopt;
}

// The fixed size serves only while there is no stage yet.
QSize RoleInsightsAllStatsView::sizeHint() const { return m_stage ? m_stage->sizeHint() : QSize(900, 600); }
int RoleInsightsAllStatsView::heightForWidth(int w) const { return m_stage ? m_stage->heightForWidth(w) : 600; }
// The view has no layout of its own, so the stage is kept at its full size by hand.
void RoleInsightsAllStatsView::resizeEvent(QResizeEvent*) {
    if (m_stage) m_stage->setGeometry(rect());
}

// Null once the radar has been deleted, since the member is a guarded pointer.
RoleInsightsRadar* RoleInsightsAllStatsView::radar() const { return m_radar.data(); }
QScrollArea* RoleInsightsAllStatsView::dockScroll() const { return m_dockScroll.data(); }
