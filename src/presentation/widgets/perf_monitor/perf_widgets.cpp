/*
 * Builds the widgets of a performance monitor, from text styles and number formats up to a status
 * header, a row of stat tiles and a subprocess card. Snapshots and samples come in, and factory
 * functions turn them into child widgets, picking warning or alarm colours at fixed thresholds. A
 * sparkline takes its range from SparkScale, its geometry from SparkPainter and its cached image
 * from SparkPlot. PerfTable paints plain cells itself and keeps real labels for selectable ones,
 * while PerfWrapRow places its children without a QLayout. Sizes are kept as logical values and
 * converted through UiMetrics, with watchUiScale callbacks applying them to fixed sizes and
 * margins.
 */
#include "presentation/widgets/perf_monitor/perf_widgets.h"

#include "core/services/coach/flight_recorder.h"
#include "core/services/performance/perf_report.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/font_loader.h"
#include "ui/theme/ui_scale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using PerfColors::c;

namespace {
// Space above and below a table cell's text, in logical units. rowHeight() adds it twice and
// cellRect() takes it off twice, so both have to use the same value.
constexpr double kCellPadV = 6;
// Taken off the right of a column's width, so neighbouring cells do not touch.
constexpr double kCellGap = 8;

KitText* text(const QString& s, TextStyle style, QWidget* parent, KitTextOptions o = {}) {
    return new KitText(s, KitText::fixed(std::move(style)), o, parent);
}

TextStyle caption(QColor colour) { return AppTheme::caption11Fixed().withColor(colour); }

// Works on a copy of the shared style and keeps its family, tabular digits and line height. The
// line height is a ratio, so size 11 gives lines of 17/12 * 11, about 15.6; rowHeight() relies on
// that same figure.
TextStyle monoAt(double size, int weight, QColor colour) {
    TextStyle s = kPerfMono();
    s.fontSize = size;
    s.weight = weight;
    s.color = colour;
    return s;
}

QVBoxLayout* column(QWidget* w, double spacing = 0) {
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    // The logical spacing is captured and converted anew for each scale, so rounding errors do not
    // build up.
    watchUiScale(w, [l, spacing](const UiMetrics& m) { l->setSpacing(qRound(m.logical(spacing))); });
    return l;
}

// The gap is square, so one helper serves both vertical and horizontal layouts. The scaled flag
// chooses which UiMetrics conversion applies, px() or logical().
QWidget* fixedGap(double logical, QWidget* parent, bool scaled = false) {
    auto* g = new QWidget(parent);
    g->setAttribute(Qt::WA_TransparentForMouseEvents);
    watchUiScale(g, [g, logical, scaled](const UiMetrics& m) {
        const int v = qRound(scaled ? m.px(logical) : m.logical(logical));
        g->setFixedSize(v, v);
    });
    return g;
}

QColor shade(unsigned argb, double alpha) { return withAlpha(c(argb), alpha); }
} // namespace

// ---- styles and formats ---------------------------------------------------------------------

const TextStyle& kPerfMono() {
    // Built once on first use and shared by reference; code that needs a variant copies it first,
    // as monoAt() does.
    static const TextStyle style = [] {
        TextStyle s;
        s.family = QString::fromLatin1(FontLoader::kMono);
        s.weight = 500;
        s.fontSize = 12;
        s.lineHeight = 17.0 / 12.0;
        s.color = c(PerfColors::primary);
        // Tabular figures give digits the same width, so a changing number does not shift the text
        // around it.
        s.features = {QStringLiteral("tnum")};
        return s;
    }();
    return style;
}

const TextStyle& kPerfHeader() {
    static const TextStyle style = [] {
        TextStyle s;
        s.family = QString::fromLatin1(FontLoader::kDisplay);
        s.weight = 600;
        s.fontSize = 10;
        s.lineHeight = 1.3;
        s.letterSpacing = 0.8;
        s.color = c(PerfColors::secondary);
        return s;
    }();
    return style;
}

TextStyle perfTileValueStyle(QColor colour) {
    TextStyle s;
    s.family = QString::fromLatin1(FontLoader::kDisplay);
    s.weight = 600;
    s.fontSize = 23;
    // A ratio, not a pixel height: 27 px lines at font size 23.
    s.lineHeight = 27.0 / 23.0;
    s.letterSpacing = 0.0;
    s.color = colour;
    s.features = {QStringLiteral("tnum")};
    return s;
}

TextStyle perfSmallMonoStyle() {
    TextStyle s = kPerfMono();
    s.fontSize = 10;
    s.weight = 400;
    s.lineHeight = 1.2;
    s.color = c(PerfColors::secondary);
    return s;
}

QString fmtMs(double v) { return perfFixed(v, 1); }
QString fmtMb(double v) { return perfFixed(v, 0); }
// A missing value becomes a dash, which keeps "not measured" apart from a real 0%.
QString fmtPct(std::optional<double> v, int decimals) { return v ? perfFixed(*v, decimals) + QStringLiteral("%") : QStringLiteral("—"); }
// Takes a fraction, unlike fmtPct(): 0.125 becomes 12.5%.
QString fmtRatioPct(double ratio) { return perfFixed(ratio * 100.0, 1) + QStringLiteral("%"); }
QString fmtOneDecimal(double v) { return perfFixed(v, 1); }

// ---- coach trend ----------------------------------------------------------------------------

CoachTrend CoachTrend::from(const QList<ProcessSample>& samples) {
    // Keyed by time, so the series come out in time order whatever the order of the samples, and
    // lastKey() is the newest instant.
    QMap<qint64, ProcessSample> instants;
    for (const ProcessSample& s : samples) {
        if (!ProcessSnapshot::isCoachName(s.name)) continue;
        auto it = instants.find(s.tMs);
        if (it == instants.end()) instants.insert(s.tMs, s);
        else *it = ProcessSample::combine(*it, s);
    }
    CoachTrend out;
    if (instants.isEmpty()) return out;
    // The hour counts back from the newest coach sample, not from the clock: with a newest time of
    // 5000000 ms the cutoff is 1400000, and a sample exactly there is kept.
    const qint64 cutoff = instants.lastKey() - 3600000;
    for (auto it = instants.cbegin(); it != instants.cend(); ++it) {
        if (it.key() < cutoff) continue;
        // A sample may carry one figure and lack the other, so each series has its own mask,
        // appended in the same step. Value i and mask entry i thus belong to the same instant.
        if (it->cpuPct) {
            out.cpu << *it->cpuPct;
            out.cpuInMatch << it->coachLive;
        }
        if (it->residentMb) {
            out.rss << *it->residentMb;
            out.rssInMatch << it->coachLive;
        }
    }
    return out;
}

// ---- sparkline geometry ---------------------------------------------------------------------

SparkScale SparkScale::of(const QList<double>& values, bool includeZero, std::optional<double> budget, double minSpan) {
    // min_element and max_element on an empty list return end(), which must not be dereferenced.
    if (values.isEmpty()) return {};
    SparkScale s;
    s.low = *std::min_element(values.begin(), values.end());
    if (includeZero) s.low = std::min(s.low, 0.0);
    s.high = *std::max_element(values.begin(), values.end());
    // The budget line gets headroom: values from 2 to 8 with a budget of 10 give a top of 12, so
    // the line does not lie on the upper edge.
    if (budget) s.high = std::max(s.high, *budget * 1.2);
    // A flat series has no span; for values that are all 5 the range becomes 5 to 6, and y() has
    // something to divide by.
    if (!(s.high > s.low)) s.high = s.low + 1;
    // Widens upward only: values between 0 and 0.03 with a minimum span of 1 are drawn on a range
    // of 0 to 1.
    if (s.high - s.low < minSpan) s.high = s.low + minSpan;
    return s;
}

SparkPainter::SparkPainter(std::shared_ptr<const QList<double>> values, double low, double high, QColor colour, std::optional<double> budget,
                           std::optional<double> warnAbove, std::optional<double> alarmAbove, std::shared_ptr<const QList<bool>> mask)
    : m_values(std::move(values)), m_low(low), m_high(high), m_colour(colour), m_budget(budget), m_warn(warnAbove), m_alarm(alarmAbove),
      m_mask(std::move(mask)) {}

const QList<double>& SparkPainter::values() const {
    // Gives the returned reference something lasting to point at when no list was set.
    static const QList<double> none;
    return m_values ? *m_values : none;
}

// n points have n - 1 gaps: five points over a width of 100 lie 25 apart. Below two points there
// is no gap, and 0 avoids a division by zero.
double SparkPainter::step(double w) const {
    const qsizetype n = values().size();
    return n < 2 ? 0.0 : w / double(n - 1);
}

// Flips the value, because widget y grows downward: the low end lands at h and the high end at 0.
// On a scale of 0 to 10 with h = 40, a value of 5 gives 20, while 12 is clamped to the top edge.
double SparkPainter::y(double v, double h) const {
    const double span = m_high - m_low;
    const double t = span > 0 ? std::clamp((v - m_low) / span, 0.0, 1.0) : 0.0;
    return h - t * h;
}

QList<QRectF> SparkPainter::shading(double w, double h) const {
    QList<QRectF> out;
    if (!m_mask || values().size() < 2) return out;
    const double st = step(w);
    // The mask may be shorter or longer than the values; entries without a partner are ignored.
    const qsizetype n = std::min(m_mask->size(), values().size());
    for (qsizetype i = 0; i < n; ++i) {
        if (!m_mask->at(i)) continue;
        // A band reaches half a step to each side of its point, cut at the plot's edges. With five
        // points over 100, point 0 covers 0 to 12.5 and point 1 covers 12.5 to 37.5, so neighbours
        // join without a gap.
        const double x0 = std::max(0.0, (double(i) - 0.5) * st);
        const double x1 = std::min(w, (double(i) + 0.5) * st);
        out << QRectF(x0, 0, x1 - x0, h);
    }
    return out;
}

std::optional<double> SparkPainter::budgetY(double h) const {
    if (!m_budget) return std::nullopt;
    return y(*m_budget, h);
}

QList<QPointF> SparkPainter::points(double w, double h) const {
    QList<QPointF> out;
    const QList<double>& v = values();
    if (v.size() < 2) return out;
    const double st = step(w);
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) out << QPointF(double(i) * st, y(v.at(i), h));
    return out;
}

QList<SparkPainter::Dot> SparkPainter::dots(double w, double h) const {
    QList<Dot> out;
    if (!m_warn && !m_alarm) return out;
    const QList<QPointF> pts = points(w, h);
    const QList<double>& v = values();
    // points() is empty below two values and otherwise as long as the value list, so the index
    // fits both lists.
    for (qsizetype i = 0; i < pts.size(); ++i) {
        // The alarm limit is tested first, since a value beyond it usually exceeds the warning
        // limit too and would get the milder colour. A value exactly on a limit gets no dot.
        if (m_alarm && v.at(i) > *m_alarm) out << Dot{pts.at(i), c(PerfColors::alarm)};
        else if (m_warn && v.at(i) > *m_warn) out << Dot{pts.at(i), c(PerfColors::warning)};
    }
    return out;
}

void SparkPainter::paint(QPainter& p, QSizeF size) const {
    const double w = size.width();
    const double h = size.height();
    // Also guarantees that points() is not empty when pts.first() is read below.
    if (values().size() < 2 || w <= 0 || h <= 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Later drawing covers earlier: shaded bands, then the budget line, then the curve, with the
    // dots on top.
    for (const QRectF& r : shading(w, h)) p.fillRect(r, shade(PerfColors::accent, 0.18));
    if (const auto by = budgetY(h)) {
        p.setPen(QPen(c(PerfColors::muted), 1));
        p.drawLine(QPointF(0, *by), QPointF(w, *by));
    }
    const QList<QPointF> pts = points(w, h);
    QPainterPath path(pts.first());
    for (qsizetype i = 1; i < pts.size(); ++i) path.lineTo(pts.at(i));
    QPen pen(m_colour, 2);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // With a brush left over from the caller, drawPath() would fill the area the curve encloses.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    for (const Dot& d : dots(w, h)) {
        p.setBrush(d.colour);
        p.drawEllipse(d.centre, 2.5, 2.5);
    }
    p.restore();
}

// Lists are compared by pointer, not by content, so new data has to arrive in a new list to be
// drawn.
bool SparkPainter::shouldRepaint(const SparkPainter& previous) const {
    return m_values != previous.m_values || m_low != previous.m_low || m_high != previous.m_high || m_colour != previous.m_colour ||
           m_budget != previous.m_budget || m_mask != previous.m_mask;
}

SparkPlot::SparkPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("perf-spark-plot"));
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SparkPlot::setPainter(SparkPainter painter) {
    // Compared before the old painter is overwritten; the first painter counts as a change
    // whatever it holds.
    const bool repaint = !m_hasPainter || painter.shouldRepaint(m_painter);
    m_painter = std::move(painter);
    m_hasPainter = true;
    if (repaint) {
        ++m_updates;
        // The cached picture has to be dropped along with the update(), or paintEvent() would draw
        // the old curve again.
        m_pictureValid = false;
        update();
    }
}

void SparkPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The device really painted on: a render into an image of another pixel ratio names the image
    // there, where the painter's device stays this widget.
    const QPaintDevice* target = p.paintEngine() && p.paintEngine()->paintDevice() ? p.paintEngine()->paintDevice() : p.device();
    const double dpr = target ? target->devicePixelRatioF() : devicePixelRatioF();
    // Rounded up so the last partial pixel is covered: 101 wide at a ratio of 1.25 is 126.25,
    // which takes 127 pixels.
    const QSize px(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (px.isEmpty()) return;
    // The picture is reused as long as the data, the pixel size and the pixel ratio stay the same;
    // repaints for other reasons then cost one image copy.
    if (!m_pictureValid || m_picture.size() != px || m_picture.devicePixelRatio() != dpr) {
        if (m_picture.size() != px) m_picture = QImage(px, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(dpr);
        // The image may still hold the previous curve when its size did not change.
        m_picture.fill(Qt::transparent);
        QPainter ip(&m_picture);
        // With the ratio set on the image, the painter works in logical units, so the widget's own
        // size is passed rather than the pixel size.
        m_painter.paint(ip, size());
        m_pictureValid = true;
        ++m_renders;
    }
    p.drawImage(QPointF(0, 0), m_picture);
}

void SparkPlot::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_pictureValid = false;
}

// ---- sparkline ------------------------------------------------------------------------------

PerfSparkline::PerfSparkline(PerfSparklineConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("perf-sparkline"));
    auto* col = column(this);
    auto* head = new PerfWrapRow(8, 4, this);
    QString title = m_config.title;
    if (m_config.note) title += QStringLiteral("  ·  ") + *m_config.note;
    auto* titleText = text(title, caption(c(PerfColors::muted)), head);
    titleText->setObjectName(QStringLiteral("perf-sparkline-title"));
    head->add(titleText);
    // The legend explains the shaded bands, so it needs both a mask and a text for it.
    if (m_config.mask && m_config.maskLabel) {
        auto* legend = new QWidget(head);
        legend->setObjectName(QStringLiteral("perf-sparkline-legend"));
        auto* l = new QHBoxLayout(legend);
        l->setContentsMargins(0, 0, 0, 0);
        auto* square = new QWidget(legend);
        square->setAutoFillBackground(true);
        QPalette pal = square->palette();
        pal.setColor(QPalette::Window, shade(PerfColors::accent, 0.36));
        square->setPalette(pal);
        l->addWidget(square, 0, Qt::AlignVCenter);
        auto* label = text(*m_config.maskLabel, perfSmallMonoStyle(), legend);
        l->addWidget(label, 0, Qt::AlignVCenter);
        watchUiScale(legend, [l, square](const UiMetrics& m) {
            l->setSpacing(qRound(m.logical(4)));
            square->setFixedSize(qRound(m.logical(10)), qRound(m.logical(10)));
        });
        head->add(legend);
    }
    col->addWidget(head);
    col->addWidget(fixedGap(4, this, true));
    // A missing list counts as an empty one and leads to the message below.
    const QList<double> values = m_config.values ? *m_config.values : QList<double>{};
    const double height = m_config.height;
    // One point makes no line, so a message of the same height takes the plot's place. m_plot
    // stays null in this form, which is how setValues() recognises it.
    if (values.size() < 2) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("perf-sparkline-empty"));
        auto* bl = new QVBoxLayout(box);
        bl->setContentsMargins(0, 0, 0, 0);
        KitTextOptions o;
        o.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        auto* none = text(QStringLiteral("not enough samples yet"), perfSmallMonoStyle().withColor(c(PerfColors::muted)), box, o);
        none->setObjectName(QStringLiteral("perf-sparkline-none"));
        bl->addWidget(none, 0, Qt::AlignLeft | Qt::AlignVCenter);
        watchUiScale(box, [box, height](const UiMetrics& m) { box->setFixedHeight(qRound(m.logical(height))); });
        col->addWidget(box);
        return;
    }
    auto* row = new QWidget(this);
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    m_plot = new SparkPlot(row);
    // The plot takes the spare width; the labels beside it keep the width of their text.
    rl->addWidget(m_plot, 1);
    rl->addWidget(fixedGap(8, row, true));
    auto* labels = new QWidget(row);
    auto* ll = new QVBoxLayout(labels);
    ll->setContentsMargins(0, 0, 0, 0);
    // Both labels start empty and are filled by applyValues(), so building and refreshing share
    // one path.
    m_max = text({}, perfSmallMonoStyle(), labels, KitTextOptions{Qt::AlignLeft | Qt::AlignTop, 1, false});
    m_max->setObjectName(QStringLiteral("perf-sparkline-max"));
    m_min = text({}, perfSmallMonoStyle(), labels, KitTextOptions{Qt::AlignLeft | Qt::AlignTop, 1, false});
    m_min->setObjectName(QStringLiteral("perf-sparkline-min"));
    ll->addWidget(m_max, 0, Qt::AlignTop);
    ll->addStretch(1);
    ll->addWidget(m_min, 0, Qt::AlignBottom);
    rl->addWidget(labels, 0);
    watchUiScale(row, [row, height](const UiMetrics& m) { row->setFixedHeight(qRound(m.logical(height))); });
    col->addWidget(row);
    // Needs the plot and both labels, so it runs after they exist.
    applyValues();
}

// Requires a list of at least two values and an existing plot. The constructor calls it past its
// check for too few values, and setValues() repeats both conditions.
void PerfSparkline::applyValues() {
    const QList<double>& values = *m_config.values;
    const SparkScale scale = SparkScale::of(values, m_config.includeZero, m_config.budget, m_config.minSpan);
    m_plot->setPainter(SparkPainter(m_config.values, scale.low, scale.high, m_config.colour, m_config.budget, m_config.warnAbove,
                                    m_config.alarmAbove, m_config.mask));
    // The labels show the data's own extremes, not the scale.
    const auto fmt = m_config.format ? m_config.format : std::function<QString(double)>(&fmtOneDecimal);
    m_max->setText(QStringLiteral("max ") + fmt(*std::max_element(values.begin(), values.end())) + m_config.unit);
    m_min->setText(QStringLiteral("min ") + fmt(*std::min_element(values.begin(), values.end())) + m_config.unit);
}

// Refreshes in place and returns false when the new data needs the other form, plot instead of
// message or the reverse. Going from one sample to two returns false and changes nothing, so the
// caller has to build a new sparkline.
bool PerfSparkline::setValues(std::shared_ptr<const QList<double>> values, std::shared_ptr<const QList<bool>> mask) {
    const bool plots = values && values->size() >= 2;
    if (plots != (m_plot != nullptr)) return false;
    m_config.values = std::move(values);
    m_config.mask = std::move(mask);
    // In the message form the data is stored but nothing needs redrawing.
    if (m_plot) applyValues();
    return true;
}

// ---- tiles, chips, sections -----------------------------------------------------------------

PerfStatTile::PerfStatTile(QString label, QString value, std::optional<QString> detail, std::optional<QColor> accent, double width, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_value(std::move(value)), m_detail(std::move(detail)), m_accent(accent), m_width(width) {
    setObjectName(QStringLiteral("perf-stat-tile"));
    auto* col = column(this, 4);
    // The texts wrap inside the tile's fixed width instead of widening it.
    const auto inTile = [](KitText* t) {
        t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return t;
    };
    col->addWidget(inTile(text(m_label, caption(c(PerfColors::muted)), this)));
    // The accent colours the figure alone; the label and the detail keep their own colours.
    auto* v = inTile(text(m_value, perfTileValueStyle(m_accent ? *m_accent : c(PerfColors::primary)), this));
    v->setObjectName(QStringLiteral("perf-stat-tile-value"));
    col->addWidget(v);
    if (m_detail) {
        // Plain figures: the kit's line breaking measures text without the tabular digit cells, so
        // a wrapped tabular line could run past the tile's edge.
        col->addWidget(inTile(text(*m_detail, AppTheme::caption11Fixed(), this)));
    }
    // Collects the extra height below the texts when a taller neighbour stretches the tile.
    col->addStretch(1);
    // PerfWrapRow reads the vertical Expanding policy as a request for the full height of the run,
    // which makes tiles side by side equally tall.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    watchUiScale(this, [this, col](const UiMetrics& m) {
        col->setContentsMargins(qRound(m.logical(12)), qRound(m.logical(10)), qRound(m.logical(12)), qRound(m.logical(10)));
        setFixedWidth(qRound(m.logical(m_width)));
    });
}

// The width is given, so the height is asked for at exactly that width and includes the lines a
// long detail wraps into.
QSize PerfStatTile::sizeHint() const {
    const int w = qRound(UiMetrics::of(this).logical(m_width));
    return QSize(w, layout()->heightForWidth(w));
}

void PerfStatTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), c(PerfColors::tile));
}

PerfChip::PerfChip(QString label, QColor colour, QWidget* parent) : QWidget(parent), m_label(std::move(label)), m_colour(colour) {
    setObjectName(QStringLiteral("perf-chip"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PerfChip::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const TextStyle s = kPerfHeader().scaled(m.zoom);
    // The extra 12 in width is the inset of 6 on each side that paintEvent() leaves around the
    // label; changing one means changing the other.
    return QSize(qCeil(styledTextWidth(s, m_label) + m.logical(12)), qCeil(s.lineHeightPx() + m.logical(4)));
}

void PerfChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const UiMetrics m = UiMetrics::of(this);
    p.setPen(QPen(m_colour, 1));
    p.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its path, so moving in by half a pixel puts the frame on whole
    // pixels inside the widget.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    KitTextOptions o;
    o.alignment = Qt::AlignCenter;
    o.wrap = false;
    drawKitText(p, QRectF(rect()).adjusted(m.logical(6), 0, -m.logical(6), 0), m_label, kPerfHeader().scaled(m.zoom), o);
}

PerfSection::PerfSection(PerfChip* trailing, QString title, std::optional<QString> subtitle, QWidget* child, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)) {
    setObjectName(QStringLiteral("perf-section"));
    m_column = column(this);
    auto* head = new PerfWrapRow(8, 4, this);
    auto* t = text(m_title, AppTheme::title19Fixed(), head);
    t->setObjectName(QStringLiteral("perf-section-title"));
    head->add(t);
    if (trailing) {
        trailing->setParent(head);
        head->add(trailing);
    }
    m_column->addWidget(head);
    m_subtitleGap = fixedGap(4, this);
    m_column->addWidget(m_subtitleGap);
    m_subtitle = text(subtitle.value_or(QString()), AppTheme::caption11Fixed(), this);
    m_subtitle->setObjectName(QStringLiteral("perf-section-subtitle"));
    m_column->addWidget(m_subtitle);
    // The gap hides with the subtitle, or 4 units of empty space would remain under the title.
    // Both widgets exist even without a subtitle, so setSubtitle() can bring them up later.
    m_subtitleGap->setVisible(subtitle.has_value());
    m_subtitle->setVisible(subtitle.has_value());
    m_column->addWidget(fixedGap(12, this));
    // The column's last entry, below the gap of 12; a later setChild() also appends at the end and
    // so lands in the same place.
    setChild(child);
    auto* col = m_column;
    watchUiScale(this, [col](const UiMetrics& m) { col->setContentsMargins(m.pxMargins(20, 16)); });
}

std::optional<QString> PerfSection::subtitle() const {
    // isVisibleTo() ignores whether the section itself is on screen, so the answer is right before
    // the first show. A subtitle set to an empty string comes back as that string, not as none.
    return m_subtitle->isVisibleTo(this) ? std::optional<QString>(m_subtitle->text()) : std::nullopt;
}

void PerfSection::setSubtitle(const std::optional<QString>& subtitle) {
    if (subtitle) m_subtitle->setText(*subtitle);
    m_subtitle->setVisible(subtitle.has_value());
    m_subtitleGap->setVisible(subtitle.has_value());
}

void PerfSection::setChild(QWidget* child) {
    // Passing the current child again must return here, since the next line would delete the
    // widget being set.
    if (child == m_child) return;
    // The section owns its child: replacing it destroys the old one, and deleting a widget also
    // takes it out of the layout. Passing null just empties the section.
    delete m_child;
    m_child = child;
    if (!child) return;
    child->setParent(this);
    m_column->addWidget(child);
    // A widget added to a parent that is already on screen stays hidden until it is shown.
    child->show();
}

void PerfSection::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), c(PerfColors::panel));
}

QWidget* makePerfEmpty(const QString& message, QWidget* parent) {
    auto* t = text(message, AppTheme::caption11Fixed(), parent);
    t->setObjectName(QStringLiteral("perf-empty"));
    return t;
}

// Plain cells become kit text, while selectable ones become a QLabel, which supports selecting
// with mouse and keyboard. PerfTable::setRows() and makePerfHeader() cast the result back to
// QLabel and so depend on this split.
QWidget* makePerfCell(const PerfCellSpec& desc, QWidget* parent) {
    const TextStyle style = monoAt(11, desc.bold ? 700 : 400, desc.colour ? *desc.colour : c(PerfColors::secondary));
    if (!desc.selectable) {
        auto* t = text(desc.text, style, parent);
        t->setObjectName(QStringLiteral("perf-cell"));
        return t;
    }
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("perf-cell-selectable"));
    // Keeps text that happens to contain markup from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(desc.text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, style.color);
    pal.setColor(QPalette::Text, style.color);
    label->setPalette(pal);
    // Scales the captured base style each time, so repeated scale changes do not compound.
    watchUiScale(label, [label, style](const UiMetrics& m) { label->setFont(style.scaled(m.zoom).font()); });
    return label;
}

// ---- table ----------------------------------------------------------------------------------

namespace {
// Packs the row into the upper 32 bits and the column into the lower: row 2, column 3 gives
// 0x0000000200000003, which place() takes apart again. The quint32 casts keep a negative number
// from spilling into the other half.
quint64 labelKey(int row, int column) { return (quint64(quint32(row)) << 32) | quint32(column); }

TextStyle cellStyle(const PerfCellSpec& desc) {
    // Event kinds have a weight of 500 whatever their bold flag says; the others choose between
    // 700 and 400.
    return monoAt(11, desc.kind == PerfCellSpec::Kind::eventKind ? 500 : (desc.bold ? 700 : 400),
                  desc.colour ? *desc.colour : c(PerfColors::secondary));
}
} // namespace

PerfCellSpec perfRestartsCell(int count) {
    // Zero or less gives a plain "0" with no icon and no colour of its own, which cellStyle()
    // draws in the secondary colour. A count of 3 reads "3 restarted" in the warning colour.
    if (count < 1) return {QStringLiteral("0")};
    PerfCellSpec cell{QString::number(count) + QStringLiteral(" restarted"), c(PerfColors::warning)};
    cell.kind = PerfCellSpec::Kind::restarts;
    cell.icon = QStringLiteral("perf-warning");
    return cell;
}

PerfCellSpec perfEventKindCell(PerfEventKind kind) {
    // Kinds that match none of the cases below keep this secondary colour and have no icon.
    PerfCellSpec cell{perfEventKindName(kind), c(PerfColors::secondary)};
    cell.kind = PerfCellSpec::Kind::eventKind;
    if (kind == PerfEventKind::stall) {
        cell.icon = QStringLiteral("perf-hourglass");
        cell.colour = c(PerfColors::warning);
    } else if (kind == PerfEventKind::freeze) {
        cell.icon = QStringLiteral("perf-error");
        cell.colour = c(PerfColors::alarm);
    } else if (kind == PerfEventKind::alert) {
        cell.icon = QStringLiteral("perf-warning");
        cell.colour = c(PerfColors::alarm);
    }
    return cell;
}

PerfTable::PerfTable(QStringList headers, QList<double> flex, Rows rows, QWidget* parent)
    : QWidget(parent), m_headers(std::move(headers)), m_flex(std::move(flex)) {
    ensureKitResources();
    setObjectName(QStringLiteral("perf-table"));
    // The height follows from the number of rows, so the layout should not stretch or squeeze it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setRows(std::move(rows));
}

QLabel* PerfTable::label(int row, int column) const { return m_labels.value(labelKey(row, column), nullptr); }

// Labels are reused by row and column instead of being rebuilt. One whose cell did not change is
// left untouched, so a selection in it outlasts the refresh.
void PerfTable::setRows(Rows rows) {
    // Has to be read before m_rows is replaced further down.
    const bool sameCount = rows.size() == m_rows.size();
    QHash<quint64, QLabel*> keep;
    for (int r = 0; r < rows.size(); ++r) {
        for (int col = 0; col < rows.at(r).size(); ++col) {
            const PerfCellSpec& cell = rows.at(r).at(col);
            if (!cell.selectable) continue;
            // take() removes the label from m_labels, so what is left there after the loops
            // belongs to cells that no longer exist or are no longer selectable.
            QLabel* l = m_labels.take(labelKey(r, col));
            const bool fresh = !l;
            if (fresh) {
                // The cast succeeds because the cell is selectable, and makePerfCell() returns a
                // QLabel for those.
                l = qobject_cast<QLabel*>(makePerfCell(cell, this));
                l->setWordWrap(false);
                l->show();
            }
            // m_rows still holds the previous rows here. The bounds are tested before it is
            // indexed, since the new data may have more rows or columns.
            const bool changed = fresh || r >= m_rows.size() || col >= m_rows.at(r).size() || !(m_rows.at(r).at(col) == cell);
            if (changed && !fresh) {
                l->setText(cell.text);
                const TextStyle st = cellStyle(cell);
                QPalette pal = l->palette();
                pal.setColor(QPalette::WindowText, st.color);
                pal.setColor(QPalette::Text, st.color);
                l->setPalette(pal);
                l->setFont(st.scaled(UiMetrics::of(this).zoom).font());
            }
            keep.insert(labelKey(r, col), l);
        }
    }
    // Deletes the leftovers; the labels still in use have moved to keep.
    qDeleteAll(m_labels);
    m_labels = keep;
    m_rows = std::move(rows);
    // The height depends on the row count alone, so new contents in the same number of rows do not
    // disturb the surrounding layout.
    if (!sameCount) updateGeometry();
    place();
    update();
}

double PerfTable::rowHeight() const {
    const UiMetrics m = UiMetrics::of(this);
    // Text line, padding above and below, rounded up, plus 1 for the hairline. At a factor of 1
    // that is 15.58 + 12 = 27.58, so 28 + 1 = 29. cellRect() and paintEvent() both build on this
    // height.
    return std::ceil(m.logical(17.0 / 12.0 * 11.0) + 2 * m.logical(kCellPadV)) + 1;
}

QSize PerfTable::sizeHint() const {
    const int w = qRound(UiMetrics::of(this).logical(800));
    // The added row is the header.
    return QSize(w, qCeil(rowHeight() * (m_rows.size() + 1)));
}

// A minimum width of 0 lets the table shrink with its page; cellRect() then divides the smaller
// width by the same shares.
QSize PerfTable::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

// Row -1 is the header, since (row + 1) * rh then starts at 0. Columns share the width by flex:
// with shares 3 and 1 over 400, column 1 starts at 300 and is 100 - 8 = 92 wide. A column without
// a share gets a width of 1.
QRectF PerfTable::cellRect(int row, int column) const {
    const UiMetrics m = UiMetrics::of(this);
    double total = 0;
    for (double f : m_flex) total += f;
    double x = 0;
    for (int i = 0; i < column && i < m_flex.size(); ++i) x += width() * m_flex.at(i) / total;
    const double colW = column < m_flex.size() ? width() * m_flex.at(column) / total : 0;
    const double rh = rowHeight();
    return QRectF(x, (row + 1) * rh + m.logical(kCellPadV), std::max(1.0, colW - m.logical(kCellGap)), rh - 1 - 2 * m.logical(kCellPadV));
}

void PerfTable::place() {
    for (auto it = m_labels.cbegin(); it != m_labels.cend(); ++it) {
        // Reverses labelKey().
        const int row = int(it.key() >> 32);
        const int col = int(it.key() & 0xFFFFFFFFu);
        const QRectF r = cellRect(row, col);
        // One line: a longer text runs under the next column's start no further than its own cell.
        it.value()->setGeometry(r.toAlignedRect());
    }
}

void PerfTable::resizeEvent(QResizeEvent*) { place(); }

void PerfTable::changeEvent(QEvent* e) {
    // A new UI scale re-polishes the table: the labels follow the new line height.
    if (e->type() == QEvent::StyleChange) {
        updateGeometry();
        place();
    }
    QWidget::changeEvent(e);
}

void PerfTable::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const UiMetrics m = UiMetrics::of(this);
    const double rh = rowHeight();
    KitTextOptions one;
    one.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    one.wrap = false;
    const TextStyle header = kPerfHeader().scaled(m.zoom);
    // Headers use cellRect() as well, which keeps them aligned with the columns below them.
    for (int col = 0; col < m_headers.size(); ++col) drawKitText(p, cellRect(-1, col), m_headers.at(col).toUpper(), header, one);
    p.fillRect(QRectF(0, rh - 1, width(), 1), c(PerfColors::hairline));
    const QRect exposed = event->rect();
    for (int r = 0; r < m_rows.size(); ++r) {
        const double top = (r + 1) * rh;
        // Rows outside the exposed area are skipped, so a partial repaint does not lay out text
        // for the whole table.
        if (top > exposed.bottom() || top + rh < exposed.top()) continue;
        for (int col = 0; col < m_rows.at(r).size(); ++col) {
            const PerfCellSpec& cell = m_rows.at(r).at(col);
            // The child label draws this cell; painting it here too would double the text.
            if (cell.selectable) continue;
            QRectF box = cellRect(r, col);
            const TextStyle st = cellStyle(cell).scaled(m.zoom);
            if (!cell.icon.isEmpty()) {
                const double is = m.logical(14);
                IconCache::instance().paint(p, PerfIcon::resource(cell.icon), QRectF(box.left(), box.center().y() - is / 2, is, is), st.color);
                // The text starts after the icon and a gap: 14 + 4 = 18 units further right.
                box.setLeft(box.left() + is + m.logical(4));
            }
            drawKitText(p, box, cell.text, st, one);
        }
        // The hairline takes the last unit of the row, the one that rowHeight() adds and
        // cellRect() leaves out.
        p.fillRect(QRectF(0, top + rh - 1, width(), 1), c(PerfColors::hairline));
    }
}

// ---- wrap row -------------------------------------------------------------------------------

PerfWrapRow::PerfWrapRow(double spacing, double runSpacing, QWidget* parent) : QWidget(parent), m_spacing(spacing), m_runSpacing(runSpacing) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Takes over the widget, so callers can pass one without a parent. It is not placed here;
// positions come from resizeEvent().
void PerfWrapRow::add(QWidget* w) {
    w->setParent(this);
    m_items << w;
    w->show();
    updateGeometry();
}

namespace {
// What an item of a wrapping row takes: its hint within its own limits, no wider than the row.
QSize itemSize(const QWidget* w, int rowWidth) {
    const int width = std::min(rowWidth, w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize()).width());
    // Wrapping items are measured at the width they will really get, so a text narrowed to the row
    // reports its extra lines.
    const int height = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().expandedTo(w->minimumSize()).height();
    return QSize(width, height);
}
} // namespace

// One walk serves both measuring and placing, so the height reported by heightForWidth() matches
// what resizeEvent() lays out. Items fill a run from the left: with a width of 300, spacing 8 and
// items 120 wide, two take 248 and a third would need 376, so it starts the next run.
int PerfWrapRow::layoutRuns(int width, bool apply) const {
    const UiMetrics m = UiMetrics::of(this);
    const double sp = m.logical(m_spacing);
    const double run = m.logical(m_runSpacing);
    double y = 0;
    int i = 0;
    while (i < m_items.size()) {
        // One run: as many items as fit, at least one.
        int j = i;
        double x = 0;
        double h = 0;
        QList<QSize> sizes;
        while (j < m_items.size()) {
            QSize s = itemSize(m_items.at(j), width);
            // The first item of a run is accepted whatever its width, so the outer loop moves on
            // at each pass.
            if (j > i && x + sp + s.width() > width) break;
            x += (j > i ? sp : 0) + s.width();
            h = std::max(h, double(s.height()));
            sizes << s;
            ++j;
        }
        if (apply) {
            double cx = 0;
            for (int k = i; k < j; ++k) {
                QSize s = sizes.at(k - i);
                // Items that grow vertically (the stat tiles) take the height of their run.
                if (m_items.at(k)->sizePolicy().verticalPolicy() == QSizePolicy::Expanding) s.setHeight(int(h));
                // Items lower than the run are centred vertically, such as a chip beside a title.
                m_items.at(k)->setGeometry(int(cx), int(y + (h - s.height()) / 2), s.width(), s.height());
                cx += s.width() + sp;
            }
        }
        // The gap between runs is left out after the last one, so the height ends at its bottom.
        y += h + (j < m_items.size() ? run : 0);
        i = j;
    }
    return qCeil(y);
}

int PerfWrapRow::heightForWidth(int w) const { return layoutRuns(std::max(1, w), false); }

// Describes the row with its items side by side in one run; QWIDGETSIZE_MAX as the row width keeps
// items from being narrowed.
QSize PerfWrapRow::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    int w = 0;
    int h = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        const QSize s = itemSize(m_items.at(i), QWIDGETSIZE_MAX);
        w += s.width() + (i ? qRound(m.logical(m_spacing)) : 0);
        h = std::max(h, s.height());
    }
    return QSize(w, h);
}

// A width of 0 lets the row become narrower and wrap, while the height covers the runs at the
// present width. Before the first layout the hint's width stands in for it.
QSize PerfWrapRow::minimumSizeHint() const { return QSize(0, heightForWidth(width() > 0 ? width() : sizeHint().width())); }

void PerfWrapRow::resizeEvent(QResizeEvent*) {
    layoutRuns(width(), true);
    // The minimum height depends on the width just received, so the parent layout has to ask
    // again.
    updateGeometry();
}

// ---- icons, restarts, event kinds -----------------------------------------------------------

PerfIcon::PerfIcon(QString name, double size, QColor colour, QString semanticLabel, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)), m_size(size), m_colour(colour) {
    ensureKitResources();
    setObjectName(QStringLiteral("perf-icon"));
    setAccessibleName(semanticLabel);
    watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(m.logical(m_size)), qRound(m.logical(m_size))); });
}

// Maps a bare name to the icon resource: perf-error becomes :/icons/perf-error.svg. PerfTable uses
// the same mapping for icons in its cells.
QString PerfIcon::resource(const QString& name) { return QStringLiteral(":/icons/%1.svg").arg(name); }

void PerfIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    IconCache::instance().paint(p, resource(m_name), rect(), m_colour);
}

// ---- header and tiles -----------------------------------------------------------------------

QWidget* makePerfHeader(const PerfSnapshot& s, bool paused, QWidget* parent) {
    auto* row = new PerfWrapRow(8, 4, parent);
    row->setObjectName(QStringLiteral("perf-status-header"));
    switch (s.phase) {
    case PerfPhase::focused: row->add(new PerfChip(QStringLiteral("focused"), c(PerfColors::good))); break;
    case PerfPhase::unfocusedVisible: row->add(new PerfChip(QStringLiteral("unfocused"), c(PerfColors::warning))); break;
    case PerfPhase::hidden: row->add(new PerfChip(QStringLiteral("hidden"), c(PerfColors::muted))); break;
    }
    if (s.hibernating) row->add(new PerfChip(QStringLiteral("hibernating"), c(PerfColors::secondary)));
    if (paused) row->add(new PerfChip(QStringLiteral("paused"), c(PerfColors::muted)));
    // Created without a parent, since PerfWrapRow::add() adopts it; the widgets added below work
    // the same way.
    row->add(text(QStringLiteral("route"), AppTheme::caption11Fixed(), nullptr));
    QWidget* route = makePerfCell({s.route, c(PerfColors::primary), true}, nullptr);
    if (auto* label = qobject_cast<QLabel*>(route)) {
        // The route stays on one line, unlike the wrapping default of a selectable cell, and takes
        // a weight of 500 where makePerfCell() gave it 400.
        label->setWordWrap(false);
        label->setObjectName(QStringLiteral("perf-route"));
        const TextStyle st = monoAt(11, 500, c(PerfColors::primary));
        watchUiScale(label, [label, st](const UiMetrics& m) { label->setFont(st.scaled(m.zoom).font()); });
    }
    row->add(route);
    row->add(text(QStringLiteral("uptime ") + formatPerfDuration(s.uptimeMs), AppTheme::caption11Fixed(), nullptr));
    return row;
}

// Joins the figures the sample carries and skips the missing ones. A load of 40 with 2048 of 8192
// MB used reads "GPU 40% · VRAM 2048/8192 MB"; the total appears only next to a known used amount.
// With no parts at all a fixed text takes their place.
QString coachTileDetail(const FlightRecorderSample& sample) {
    QStringList parts;
    if (sample.gpuUtil) parts << QStringLiteral("GPU ") + perfFixed(*sample.gpuUtil, 0) + QStringLiteral("%");
    if (sample.gpuMemUsedMb) {
        QString v = QStringLiteral("VRAM ") + fmtMb(*sample.gpuMemUsedMb);
        if (sample.gpuMemTotalMb) v += QStringLiteral("/") + fmtMb(*sample.gpuMemTotalMb);
        parts << v + QStringLiteral(" MB");
    }
    if (sample.gpuTempC) parts << perfFixed(*sample.gpuTempC, 0) + QStringLiteral("°C");
    if (sample.providerInUse) {
        switch (*sample.providerInUse) {
        case 1: parts << QStringLiteral("cpu"); break;
        case 2: parts << QStringLiteral("dml"); break;
        case 3: parts << QStringLiteral("cuda"); break;
        case 4: parts << QStringLiteral("tensorrt"); break;
        // An unknown number adds nothing to the line.
        default: break;
        }
    }
    return parts.isEmpty() ? QStringLiteral("no GPU data") : parts.join(QStringLiteral(" · "));
}

QWidget* makePerfStatTiles(const PerfSnapshot& s, const std::optional<FlightRecorderSample>& coach, QWidget* parent) {
    auto* row = new PerfWrapRow(8, 8, parent);
    row->setObjectName(QStringLiteral("perf-stat-tiles"));
    const QColor warn = c(PerfColors::warning);
    const QColor alarm = c(PerfColors::alarm);
    row->add(new PerfStatTile(QStringLiteral("FPS (recent)"), perfFixed(s.recentFps, 1)));
    std::optional<QColor> workAccent;
    // The alarm test comes first and includes its limit, while the warning one excludes it: 33.4
    // is an alarm, 16.8 a warning, and exactly 16.7 stays plain.
    if (s.recentWorkP95Ms >= 33.4) workAccent = alarm;
    else if (s.recentWorkP95Ms > 16.7) workAccent = warn;
    row->add(new PerfStatTile(QStringLiteral("Frame work p95 (recent)"), fmtMs(s.recentWorkP95Ms) + QStringLiteral(" ms"),
                              QStringLiteral("build ") + fmtMs(s.recentBuildP95Ms) + QStringLiteral(" · raster ") + fmtMs(s.recentRasterP95Ms) +
                                  QStringLiteral(" · span ") + fmtMs(s.recentP95Ms) + QStringLiteral(" ms"),
                              workAccent));
    const double ratio = s.overBudgetRatio();
    // Adds up three separate frame classes, while the detail line shows the ratio the snapshot
    // computes; at 0.1 or more the tile turns to the warning colour.
    row->add(new PerfStatTile(QStringLiteral("Over-budget frames"), QString::number(s.framesJank + s.framesSevere + s.framesFreeze),
                              fmtRatioPct(ratio) + QStringLiteral(" of ") + QString::number(s.framesTotal) + QStringLiteral(" · build or raster > ") +
                                  fmtMs(16.7) + QStringLiteral(" ms"),
                              ratio >= 0.1 ? std::optional<QColor>(warn) : std::nullopt));
    std::optional<QColor> unfocusedAccent;
    // The two levels look at different counts: the alarm at the last minute, where 300 means five
    // frames a second on average, and the warning at the running count. Five earlier frames and
    // none in the last minute still give a warning.
    if (s.unfocusedFramesLastMinute >= 300) unfocusedAccent = alarm;
    else if (s.framesUnfocused >= 1) unfocusedAccent = warn;
    row->add(new PerfStatTile(QStringLiteral("Frames while unfocused"), QString::number(s.framesUnfocused),
                              QString::number(s.unfocusedFramesLastMinute) + QStringLiteral(" in the last minute · budget 0"), unfocusedAccent));
    std::optional<QColor> stallAccent;
    // The worst stall decides the alarm and the number of stalls the warning, so one short stall
    // already colours the tile.
    if (s.worstStallMs >= 2000) stallAccent = alarm;
    else if (s.stallCount >= 1) stallAccent = warn;
    row->add(new PerfStatTile(QStringLiteral("Main-isolate stalls"), QString::number(s.stallCount),
                              s.stallCount == 0 ? QStringLiteral("none") : QStringLiteral("worst ") + fmtMs(s.worstStallMs) + QStringLiteral(" ms"),
                              stallAccent));
    row->add(new PerfStatTile(QStringLiteral("RSS (MB)"), fmtMb(s.rssMb), QStringLiteral("max ") + fmtMb(s.rssMaxMb) + QStringLiteral(" MB"),
                              s.rssMb >= 1500 ? std::optional<QColor>(warn) : std::nullopt));
    row->add(new PerfStatTile(QStringLiteral("App CPU"), fmtPct(s.cpuPct), QStringLiteral("of ") + QString::number(s.cores) + QStringLiteral(" cores")));
    // Without a sample the tile stays in the row with a dash, so its place does not come and go.
    if (!coach) {
        row->add(new PerfStatTile(QStringLiteral("Coach self-report"), QStringLiteral("—"), QStringLiteral("coach not reporting")));
    } else {
        // Either figure may be missing from a sample that did arrive, and each then shows its own
        // dash.
        const QString value = (coach->rssMb ? fmtMb(*coach->rssMb) : QStringLiteral("—")) + QStringLiteral(" MB · ") + fmtPct(coach->cpuPct, 0);
        row->add(new PerfStatTile(QStringLiteral("Coach self-report (RSS · CPU)"), value, coachTileDetail(*coach), std::nullopt, 260));
    }
    return row;
}

// ---- subprocesses ---------------------------------------------------------------------------

QList<ProcessSnapshot> orderSubprocesses(const QList<ProcessSnapshot>& processes) {
    QList<ProcessSnapshot> coach;
    QList<ProcessSnapshot> others;
    for (const auto& p : processes) (ProcessSnapshot::isCoachName(p.name) ? coach : others) << p;
    const auto byMax = [](const ProcessSnapshot& a, const ProcessSnapshot& b) { return a.residentMbMax > b.residentMbMax; };
    // A stable sort keeps processes with equal peaks in their incoming order, so they do not swap
    // places between refreshes.
    std::stable_sort(coach.begin(), coach.end(), byMax);
    std::stable_sort(others.begin(), others.end(), byMax);
    return coach + others;
}

namespace {
// Returns a widget without a parent; PerfSection::setChild() adopts it and later deletes it.
QWidget* subprocessBody(int cores, const QList<ProcessSnapshot>& processes, const CoachTrend& trend) {
    auto* body = new QWidget;
    auto* col = column(body);
    if (processes.isEmpty()) {
        col->addWidget(makePerfEmpty(QStringLiteral("no child processes seen yet (the coach appears once it is launched)"), body));
    } else {
        PerfTable::Rows rows;
        for (const ProcessSnapshot& p : orderSubprocesses(processes)) {
            const bool bold = ProcessSnapshot::isCoachName(p.name);
            const auto cell = [bold](const QString& t, std::optional<QColor> colour = std::nullopt, bool selectable = false) {
                return PerfCellSpec{t, colour, selectable, bold};
            };
            // The idle average is multiplied by the core count before the comparison: 4% on 16
            // cores gives 64 and is marked, on 8 cores it gives 32 and is not. A missing average
            // is not marked.
            const bool idleHigh = p.idleAvg && *p.idleAvg * cores >= 50;
            // The recorded peak counts as well, so the cell stays marked after the process has
            // shrunk below the limit.
            const bool rssHigh = (p.residentMbNow && *p.residentMbNow >= 3000) || p.residentMbMax >= 3000;
            // These eight cells must keep the order of the headers and of the flex shares passed
            // to the table below. The name alone is selectable, so each row needs a single label.
            rows << QList<PerfCellSpec>{
                cell(p.name, std::nullopt, true),
                cell(p.pid ? QString::number(*p.pid) : QStringLiteral("—")),
                cell(fmtPct(p.cpuPctNow)),
                cell(fmtPct(p.liveAvg)),
                cell(fmtPct(p.idleAvg), idleHigh ? std::optional<QColor>(c(PerfColors::warning)) : std::nullopt),
                cell((p.residentMbNow ? fmtMb(*p.residentMbNow) : QStringLiteral("—")) + QStringLiteral(" / ") + fmtMb(p.residentMbMax),
                     rssHigh ? std::optional<QColor>(c(PerfColors::alarm)) : std::nullopt),
                cell(p.threads ? QString::number(*p.threads) : QStringLiteral("—")),
                perfRestartsCell(p.restarts),
            };
        }
        auto* table = new PerfTable({QStringLiteral("name"), QStringLiteral("pid"), QStringLiteral("CPU now"), QStringLiteral("CPU in-match avg"),
                                     QStringLiteral("CPU idle avg"), QStringLiteral("RSS now / max MB"), QStringLiteral("threads"),
                                     QStringLiteral("restarts")},
                                    {3.0, 1.2, 1.2, 1.5, 1.5, 2.0, 1.2, 1.6}, rows, body);
        table->setObjectName(QStringLiteral("perf-subprocess-table"));
        col->addWidget(table);
    }
    // Independent of the process list: recorded samples can still fill the trend when no process
    // is listed.
    if (!trend.isEmpty()) {
        col->addWidget(fixedGap(12, body, true));
        PerfSparklineConfig cpu;
        cpu.title = QStringLiteral("Coach CPU (%), last hour");
        // Copies the list into shared ownership, so the sparkline keeps its data after the trend
        // passed in here is gone.
        cpu.values = std::make_shared<const QList<double>>(trend.cpu);
        cpu.format = &fmtOneDecimal;
        cpu.unit = QStringLiteral("%");
        cpu.colour = c(PerfColors::accent);
        cpu.includeZero = true;
        // Its labels have one decimal: a coach idling at a few hundredths of a percent, whose
        // labels read 0.0, is drawn as the flat line they describe, not as spikes to the top.
        cpu.minSpan = 1.0;
        cpu.mask = std::make_shared<const QList<bool>>(trend.cpuInMatch);
        cpu.maskLabel = QStringLiteral("in match");
        auto* cpuLine = new PerfSparkline(cpu, body);
        // Both sparklines share an object name; this property tells them apart.
        cpuLine->setProperty("perfTrend", QStringLiteral("coach-cpu"));
        col->addWidget(cpuLine);
        col->addWidget(fixedGap(12, body, true));
        PerfSparklineConfig rss;
        rss.title = QStringLiteral("Coach RSS (MB), last hour");
        rss.values = std::make_shared<const QList<double>>(trend.rss);
        rss.format = &fmtMb;
        rss.unit = QStringLiteral(" MB");
        rss.colour = c(PerfColors::secondary);
        // The memory series brings its own mask, since its length can differ from the CPU one when
        // a sample lacks one of the two figures.
        rss.mask = std::make_shared<const QList<bool>>(trend.rssInMatch);
        rss.maskLabel = QStringLiteral("in match");
        auto* rssLine = new PerfSparkline(rss, body);
        rssLine->setProperty("perfTrend", QStringLiteral("coach-rss"));
        col->addWidget(rssLine);
    }
    return body;
}
} // namespace

// The chip and the body are built as arguments, before the base class exists, and so start without
// a parent; PerfSection then adopts both. With the coach not live, a null chip leaves the title
// alone in its row.
PerfSubprocessesCard::PerfSubprocessesCard(int cores, const QList<ProcessSnapshot>& processes, bool coachLive, const CoachTrend& trend, QWidget* parent)
    : PerfSection(coachLive ? new PerfChip(QStringLiteral("coach live"), c(PerfColors::good)) : nullptr, QStringLiteral("Subprocesses"),
                  QStringLiteral("Measured from outside by pid. In-match vs idle CPU shows whether the coach goes quiet between matches."),
                  subprocessBody(cores, processes, trend), parent) {
    // Replaces the name that the PerfSection constructor has just set.
    setObjectName(QStringLiteral("perf-subprocesses"));
}
