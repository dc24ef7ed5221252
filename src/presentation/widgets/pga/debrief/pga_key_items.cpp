/*
 * Places bought items along a match time axis and draws them. PgaKeyItemsSection makes the header
 * texts and hands the items to a PgaKeyItemTimeline, which sorts them and creates its child
 * widgets once. A resize runs place(), which asks PgaKeyItemPlacement for column positions and
 * sets the children's geometry. Placement works in design pixels; the widgets multiply by the
 * zoom. m_showing, set by place(), decides whether the children are visible and the axis is
 * painted.
 */
#include "presentation/widgets/pga/debrief/pga_key_items.h"

#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_item_tile.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace pga_colour;

// Minutes are not split into hours, so 3725 s reads "62:05". A negative value recurses once, with
// a positive magnitude.
QString formatMinSec(qint64 seconds) {
    if (seconds < 0) {
        // The magnitude of the most negative value does not fit; it is far beyond any match anyway.
        const qint64 magnitude = seconds == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : -seconds;
        return QLatin1Char('-') + formatMinSec(magnitude);
    }
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Guards the placement arithmetic: duration >= 1 keeps axisX() from dividing by zero, and a width
// above 48 leaves a track longer than zero.
bool PgaKeyItemPlacement::shows(double width, qint64 duration, int itemCount) { return itemCount > 0 && duration >= 1 && width > kInset; }

// Needs duration >= 1. With duration 2000 and track 200, t = 1800 gives 180, and a purchase before
// the horn gives 0.
double PgaKeyItemPlacement::axisX(double t, qint64 duration, double track) {
    return std::clamp(t, 0.0, double(duration)) / double(duration) * track;
}

std::vector<double> PgaKeyItemPlacement::positions(const std::vector<qint64>& times, double width, qint64 duration) {
    std::vector<double> x;
    if (!shows(width, duration, int(times.size()))) return x;
    const double d = width - kInset;
    x.reserve(times.size());
    for (qint64 t : times) x.push_back(axisX(double(t), duration, d));
    const int n = int(x.size());
    // The forward pass moves a column right until it is 54 from the one before, even past the
    // track. With d = 200, true places 180, 190, 200 become 180, 234, 288.
    for (int k = 1; k < n; ++k)
        if (x[k] < x[k - 1] + kSpacing) x[k] = x[k - 1] + kSpacing;
    // Pulls the last column back to the track's end; the backward pass then shifts earlier ones
    // only as far as the spacing asks, so 180, 234, 288 become 92, 146, 200. If the last column
    // already fitted, nothing moves.
    if (x[n - 1] > d) x[n - 1] = d;
    for (int k = n - 2; k >= 0; --k) {
        x[k] = std::min(x[k], x[k + 1] - kSpacing);
        // On a track too short for all columns the left edge wins over the spacing, so the
        // earliest can end up together at 0.
        if (x[k] < 0) x[k] = 0;
    }
    return x;
}

std::vector<qint64> PgaKeyItemPlacement::phaseMarks(qint64 duration) {
    std::vector<qint64> marks;
    // Strict comparisons keep a border off the very end of the axis: a match of exactly 1800 s
    // gets only the 600 s mark.
    if (duration > 600) marks.push_back(600);
    if (duration > 1800) marks.push_back(1800);
    return marks;
}

std::vector<QLineF> PgaDashedVLinePainter::segments(double height, double unit) {
    std::vector<QLineF> out;
    // unit must be above zero, or y would not advance. A height of 8 at unit 1 gives dashes 0 to 3
    // and 6 to 8, the second cut at the bottom.
    for (double y = 0; y < height; y += 6 * unit) out.emplace_back(0.5 * unit, y, 0.5 * unit, std::min(y + 3 * unit, height));
    return out;
}

void PgaDashedVLinePainter::paint(QPainter& p, QSizeF size, double unit) const {
    QPen pen(m_colour, 1 * unit);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    for (const QLineF& l : segments(size.height(), unit)) p.drawLine(l);
}

PgaDashedVLine::PgaDashedVLine(double height, QColor colour, QWidget* parent)
    : QWidget(parent), m_height(height), m_painter(colour) {
    setObjectName(QStringLiteral("key-item-phase-mark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PgaDashedVLine::setColour(QColor colour) {
    const PgaDashedVLinePainter next(colour);
    if (next.shouldRepaint(m_painter)) {
        m_painter = next;
        update();
    }
}

QSize PgaDashedVLine::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    // At least one pixel wide, or a small zoom would round the line away.
    return QSize(std::max(1, qRound(z)), qRound(m_height * z));
}

void PgaDashedVLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_painter.paint(p, size(), UiMetrics::of(this).zoom);
}

namespace {
KitText* clockText(const QString& text, double size) {
    auto* t = new KitText(text, [size](const UiMetrics& m) { return monoStyle(m.textScale(), size, c(label)); },
                          pgaOneLine(Qt::AlignHCenter | Qt::AlignTop));
    return t;
}
}  // namespace

PgaKeyItemTimeline::PgaKeyItemTimeline(std::vector<PgaV3KeyItem> items, qint64 durationSeconds, QWidget* parent)
    : QWidget(parent), m_items(std::move(items)), m_duration(durationSeconds) {
    setObjectName(QStringLiteral("key-item-timeline"));
    // positions() needs ascending times; the stable sort keeps items with equal times in the order
    // they came.
    std::stable_sort(m_items.begin(), m_items.end(), [](const PgaV3KeyItem& a, const PgaV3KeyItem& b) { return a.time < b.time; });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The end labels stay null here. place() can still run, because shows() refuses the same
    // inputs and place() returns before using them.
    if (m_items.empty() || m_duration < 1) return;
    m_start = clockText(QStringLiteral("00:00"), 9);
    m_end = clockText(formatMinSec(m_duration), 9);
    for (QWidget* w : {static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_end)}) w->setParent(this);
    // Only the number of marks matters here; place() calls phaseMarks() again with the same
    // duration and pairs the results by index.
    for (qint64 mark : PgaKeyItemPlacement::phaseMarks(m_duration)) {
        Q_UNUSED(mark);
        m_marks.push_back(new PgaDashedVLine(60, QColor::fromRgba(0x29FFFFFF), this));
    }
    // m_items, m_tiles and m_times stay parallel: index k is the same purchase in all three.
    for (const PgaV3KeyItem& item : m_items) {
        auto* tile = new PgaV3ItemTile(item.name, item.time, item.id, item.count, this);
        m_tiles.push_back(tile);
        auto* time = clockText(formatMinSec(item.time), 10);
        time->setParent(this);
        time->setObjectName(QStringLiteral("key-item-time"));
        m_times.push_back(time);
    }
}

int PgaKeyItemTimeline::markCount() const { return m_showing ? int(m_marks.size()) : 0; }

QSize PgaKeyItemTimeline::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    return QSize(qRound(300 * z), qRound(PgaKeyItemPlacement::kHeight * z));
}

QSize PgaKeyItemTimeline::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void PgaKeyItemTimeline::resizeEvent(QResizeEvent*) { place(); }

void PgaKeyItemTimeline::place() {
    const double z = UiMetrics::of(this).zoom;
    const double W = width() / z;
    std::vector<qint64> times;
    for (const PgaV3KeyItem& i : m_items) times.push_back(i.time);
    m_positions = PgaKeyItemPlacement::positions(times, W, m_duration);
    m_showing = !m_positions.empty();
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        w->setVisible(m_showing);
    if (!m_showing) {
        update();
        return;
    }
    // Positions are left edges of 48-wide columns, so centres lie 24 further right and the axis
    // runs from 24 to d + 24. At W = 648 in a 2400 s match, d is 600 and the 600 s mark sits at
    // 150 + 24 = 174.
    const double d = W - PgaKeyItemPlacement::kInset;
    auto px = [z](double v) { return qRound(v * z); };
    const int labelW = px(32);
    m_start->setGeometry(px(24) - labelW / 2, 0, labelW, px(14));
    m_end->setGeometry(px(d + 24) - labelW / 2, 0, labelW, px(14));
    const std::vector<qint64> marks = PgaKeyItemPlacement::phaseMarks(m_duration);
    for (size_t i = 0; i < marks.size(); ++i) {
        const double x = double(marks[i]) / double(m_duration) * d + 24;
        m_marks[i]->setGeometry(px(x) - std::max(1, px(1)) / 2, px(14), std::max(1, px(1)), px(60));
    }
    for (size_t k = 0; k < m_tiles.size(); ++k) {
        const QSize hint = m_tiles[k]->sizeHint();
        const QRectF square = m_tiles[k]->tileRect();
        // The square may start inside the tile widget, so its offset is subtracted to put the
        // square itself on the column's left edge.
        m_tiles[k]->setGeometry(px(m_positions[k]) - qRound(square.left()), px(20) - qRound(square.top()), hint.width(), hint.height());
        m_times[k]->setGeometry(px(m_positions[k]), px(72), px(48), px(14));
        // Lifts tiles above the dashed marks, and later tiles above earlier ones where they
        // overlap.
        m_tiles[k]->raise();
    }
    update();
}

void PgaKeyItemTimeline::paintEvent(QPaintEvent*) {
    if (!m_showing) return;
    const double z = UiMetrics::of(this).zoom;
    const double d = width() / z - PgaKeyItemPlacement::kInset;
    QPainter p(this);
    p.fillRect(QRectF(24 * z, 44 * z, d * z, std::max(1.0, z)), c(hairline));
    for (double x : {24.0, d + 24}) p.fillRect(QRectF((x - 0.5) * z, 41 * z, std::max(1.0, z), 7 * z), c(hairline));
}

QString PgaKeyItemsSection::firstAndLast(const std::vector<PgaV3KeyItem>& items) {
    if (items.empty()) return QString();
    // Scans the whole list, because the section passes the items before the timeline has sorted
    // them.
    qint64 first = items.front().time, last = items.front().time;
    for (const PgaV3KeyItem& i : items) {
        first = std::min(first, i.time);
        last = std::max(last, i.time);
    }
    return QStringLiteral("FIRST @ ") + formatMinSec(first) + QStringLiteral(" · LAST @ ") + formatMinSec(last);
}

PgaKeyItemsSection::PgaKeyItemsSection(std::vector<PgaV3KeyItem> items, qint64 durationSeconds, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("key-items-section"));
    // Both texts must be made before items is moved into the timeline below.
    m_count = QStringLiteral("KEY ITEMS · ") + QString::number(items.size());
    m_span = firstAndLast(items);
    auto* col = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* count = new PgaV3Label(m_count);
    count->setObjectName(QStringLiteral("key-items-count"));
    auto* span = new PgaV3Label(m_span);
    span->setObjectName(QStringLiteral("key-items-span"));
    head->addWidget(count, 0, Qt::AlignLeft);
    head->addStretch(1);
    head->addWidget(span, 0, Qt::AlignRight);
    col->addLayout(head);
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("key-items-panel"));
    auto* pl = new QVBoxLayout(m_panel);
    m_timeline = new PgaKeyItemTimeline(std::move(items), durationSeconds);
    pl->addWidget(m_timeline);
    pgaSpacingFollowsScale(m_panel, pl, 0, QMarginsF(20, 18, 20, 14));
    col->addWidget(m_panel);
    // The rule along the top edge, 18 under it to the header, 14 from the header to the panel.
    pgaSpacingFollowsScale(this, col, 14, QMarginsF(0, 19, 0, 0));
}

void PgaKeyItemsSection::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.fillRect(QRectF(0, 0, width(), std::max(1.0, z)), c(hairline));
    // The panel is a plain widget, so its frame is drawn here; as a direct child its geometry is
    // already in this widget's coordinates.
    pgaStrokeBox(p, QRectF(m_panel->geometry()), z, c(hairline));
}
