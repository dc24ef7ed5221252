/*
 * Measures, places and paints a two-item legend with a note and an optional glossary below. One
 * measuring routine yields the text sizes, the wrap decision and the total height, and its last
 * result is remembered. The static height queries and the widget's own placement both read that
 * result, so the height promised to a parent matches the geometry given to the children. A new
 * glossary, size or style leads back to placement. The remembered result and the run counter are
 * shared by all legends, so calls belong on the GUI thread.
 */
#include "presentation/widgets/role_insights/ri_web_legend.h"

#include "presentation/widgets/common/glow_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/pressable_surface.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {
constexpr unsigned kTextColour = 0xFF8FA6C4;
constexpr unsigned kYouColour = 0xFFE6F1FF;
constexpr unsigned kYouGlow = 0xCCE6F1FF;
constexpr unsigned kBenchmarkColour = 0xFF7088A8;
constexpr double kYouGlowBlur = 8.0;

using argb::c;

// Measuring and the text children must use the same options, or the drawn lines would break
// elsewhere than the measured ones.
KitTextOptions centredOptions() {
    KitTextOptions o;
    o.alignment = Qt::AlignHCenter | Qt::AlignTop;
    o.wrap = true;
    return o;
}

// Sizes in the pixels of the text scale: 1 is the player's caption, 2 the benchmark's, 3 the note,
// 4 the glossary (0 when there is none). Only the captions need widths, since the note and
// glossary span the legend.
struct Measure {
    double w1 = 0, h1 = 0, w2 = 0, h2 = 0, h3 = 0, h4 = 0;
    bool wraps = false;
    double rowHeight = 0;
    double height = 0;
};

// Goes up once per measure() run, however many texts that run lays out; a remembered answer leaves
// it alone.
int g_measures = 0;

Measure measure(double width, double textScale, const QString& glossary) {
    ++g_measures;
    const TextStyle style = RiWebLegend::textStyle(textScale);
    const KitTextOptions o = centredOptions();
    // Gaps and samples are design pixels, taken in the text's pixels like the fonts.
    const double k = textScale > 0 ? textScale : 1.0;
    // Takes off as much as one sample and its gap fill (18 + 6), so a caption wraps within the
    // rest of its row: width 300 at k = 1 leaves 276.
    const double itemMax = std::max(0.0, width - 24.0 * k);
    // A box of 0 means "unbounded" to the text layout; the narrowest box is one pixel.
    const KitTextLayout a = layoutKitText(RiWebLegend::kYouText, style, o, std::max(1.0, itemMax));
    const KitTextLayout b = layoutKitText(RiWebLegend::kBenchmarkText, style, o, std::max(1.0, itemMax));
    const KitTextLayout n = layoutKitText(RiWebLegend::kNoteText, style, o, std::max(1.0, width));
    Measure m;
    m.w1 = a.width;
    m.h1 = a.height;
    m.w2 = b.width;
    m.h2 = b.height;
    m.h3 = n.height;
    const double items = 2.0 * (RiWebLegend::kSampleWidth + RiWebLegend::kSampleGap) * k;  // the two samples and their gaps
    // With captions 100 and 200 wide at k = 1 the row needs 100 + 48 + 24 + 200 = 372, so it
    // stacks at 371 and stays on one line at 372.
    m.wraps = m.w1 + items + RiWebLegend::kItemSpacing * k + m.w2 > width;
    m.rowHeight = m.wraps ? m.h1 + RiWebLegend::kRunSpacing * k + m.h2 : std::max(m.h1, m.h2);
    m.height = m.rowHeight + RiWebLegend::kNoteGap * k + m.h3;
    if (!glossary.isEmpty()) {
        m.h4 = layoutKitText(glossary, style, o, std::max(1.0, width)).height;
        // A second note gap precedes the glossary; place() counts the same two gaps when it
        // positions it.
        m.height += RiWebLegend::kNoteGap * k + m.h4;
    }
    return m;
}

struct CacheEntry {
    bool valid = false;
    double width = 0;
    double textScale = 0;
    TextStyle style;
    QString glossary;
    Measure result;
};

// There is one slot, so callers alternating between two widths measure every time. The reference
// points into that slot and the next miss overwrites it: copy what must outlive another query.
const Measure& cachedMeasure(double width, double textScale, const QString& glossary) {
    static CacheEntry entry;
    const TextStyle style = RiWebLegend::textStyle(textScale);
    // The style is part of the key besides the scale, so a caption style that changes at an
    // unchanged scale is measured again.
    if (!entry.valid || entry.width != width || entry.textScale != textScale || !(entry.style == style) || entry.glossary != glossary) {
        entry.result = measure(width, textScale, glossary);
        entry.valid = true;
        entry.width = width;
        entry.textScale = textScale;
        entry.style = style;
        entry.glossary = glossary;
    }
    return entry.result;
}

// The legend's design sizes (gaps, samples) are taken in the same pixels as the text: `unit` is the
// size of one design pixel there.
double unitOf(const QWidget* w) { return UiMetrics::of(w).textScale(); }

// Fills whatever box place() gives it. The glow has to come from the parent, because a child
// widget cannot paint outside its own rectangle.
class YouSample : public QWidget {
public:
    explicit YouSample(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("web-legend-you")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), c(kYouColour));
    }
};

class BenchmarkSample : public QWidget {
public:
    explicit BenchmarkSample(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("web-legend-benchmark")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const double k = unitOf(this);
        // Scaling the painter and dividing the size by k cancel out, which keeps the dash pattern
        // in design pixels: at k = 2 a 36 x 4 widget is painted as 18 x 2.
        p.scale(k, k);
        BenchmarkSamplePainter{}.paint(p, QSizeF(width() / k, height() / k));
    }
};
}  // namespace

void BenchmarkSamplePainter::paint(QPainter& p, QSizeF size) const {
    // The negated comparisons also turn away NaN, which `<= 0` would let through.
    if (!(size.width() > 0) || !(size.height() > 0)) return;
    p.save();
    QPen pen(c(kBenchmarkColour), 1.0);
    // Qt's default square cap would lengthen each dash by half the pen width at both ends, making
    // 3 px dashes 4 px long.
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    const double y = size.height() / 2.0;
    // At width 18 the dashes start at 0, 5, 10 and 15; the min() cuts the last one off at the edge
    // when less than 3 px remain.
    for (double x = 0; x < size.width(); x += 5.0) p.drawLine(QPointF(x, y), QPointF(std::min(x + 3.0, size.width()), y));
    p.restore();
}

TextStyle RiWebLegend::textStyle(double textScale) { return AppTheme::caption11(textScale).withColor(c(kTextColour)); }

double RiWebLegend::heightFor(double width, double textScale, const QString& glossary) {
    return cachedMeasure(width, textScale, glossary).height;
}

double RiWebLegend::heightFor(const QWidget* context, double width, const QString& glossary) {
    return heightFor(width, unitOf(context), glossary);
}

int RiWebLegend::measureCount() { return g_measures; }

// Wrapping does not depend on the glossary, so an empty one is passed; this still replaces a
// remembered answer that had one.
bool RiWebLegend::wrapsAt(double width, double textScale) { return cachedMeasure(width, textScale, QString()).wraps; }

QString RiWebLegend::glossaryFor(const std::vector<RiStat>& stats) {
    QStringList entries;
    QStringList seen;
    for (const RiStat& s : stats) {
        if (s.shortLabel.isEmpty() || s.label.isEmpty() || s.shortLabel.compare(s.label, Qt::CaseInsensitive) == 0) continue;
        // The first stat with a given short form wins, even if a later one has a different full
        // name.
        if (seen.contains(s.shortLabel)) continue;
        seen.append(s.shortLabel);
        entries.append(s.shortLabel + QLatin1Char(' ') + s.label);
    }
    return entries.join(kGlossarySeparator);
}

void RiWebLegend::setGlossary(const std::vector<RiStat>& stats) {
    const QString text = glossaryFor(stats);
    // An unchanged text ends here, so setting the same stats again causes no relayout.
    if (text == m_glossaryText) return;
    m_glossaryText = text;
    m_glossary->setText(text);
    m_glossary->setVisible(!text.isEmpty());
    updateGeometry();
    place();
}

RiWebLegend::RiWebLegend(QWidget* parent)
    : QWidget(parent), m_you(new YouSample(this)), m_benchmark(new BenchmarkSample(this)) {
    setObjectName(QStringLiteral("web-legend"));
    const KitText::StyleFn style = [](const UiMetrics& m) { return RiWebLegend::textStyle(m.textScale()); };
    m_youText = new KitText(kYouText, style, centredOptions(), this);
    m_benchmarkText = new KitText(kBenchmarkText, style, centredOptions(), this);
    m_note = new KitText(kNoteText, style, centredOptions(), this);
    m_glossary = new KitText(QString(), style, centredOptions(), this);
    m_glossary->setObjectName(QStringLiteral("web-legend-glossary"));
    m_glossary->hide();
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

int RiWebLegend::heightForWidth(int w) const {
    const double k = unitOf(this);
    return int(std::ceil(heightFor(double(w), k, m_glossaryText)));
}

QSize RiWebLegend::sizeHint() const {
    const double k = unitOf(this);
    const TextStyle style = textStyle(k);
    // The captions plus 72 design pixels fill one row; the further 24 are slack, so the hinted
    // width stays clear of the wrap limit.
    const double one = kitTextWidth(kYouText, style) + kitTextWidth(kBenchmarkText, style) +
                       (2.0 * (kSampleWidth + kSampleGap) + kItemSpacing) * k + 24.0 * k;
    const double w = std::max(one, kitTextWidth(kNoteText, style));
    return QSize(int(std::ceil(w)), heightForWidth(int(std::ceil(w))));
}

QSize RiWebLegend::minimumSizeHint() const { return QSize(0, heightForWidth(std::max(1, width()))); }

void RiWebLegend::resizeEvent(QResizeEvent*) { place(); }

void RiWebLegend::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::StyleChange) {
        updateGeometry();
        place();
    }
}

void RiWebLegend::place() {
    const double k = unitOf(this);
    const double w = width();
    // Same key as heightForWidth() at this width, so the placement normally reuses the answer the
    // parent was given.
    const Measure& m = cachedMeasure(w, k, m_glossaryText);
    const double sampleW = kSampleWidth * k, sampleH = kSampleHeight * k, gap = kSampleGap * k;
    const double item1 = sampleW + gap + m.w1;
    const double item2 = sampleW + gap + m.w2;
    // Rounded edges keep each sample exactly as large as its design size wherever it lands.
    auto box = [](double x, double y, double w, double h) { return QRect(int(std::lround(x)), int(std::lround(y)), int(std::lround(w)), std::max(1, int(std::lround(h)))); };
    auto placeItem = [&](QWidget* sample, KitText* text, double left, double top, double textW, double textH, double rowH) {
        const double sy = top + (rowH - sampleH) / 2.0;
        sample->setGeometry(box(left, sy, sampleW, sampleH));
        // The extra pixel keeps rounding from making the box narrower than the measured text,
        // which would wrap it again.
        text->setGeometry(QRectF(left + sampleW + gap, top + (rowH - textH) / 2.0, std::ceil(textW) + 1.0, textH).toAlignedRect());
    };
    if (m.wraps) {
        // Each stacked item is centred by itself: an item 124 wide in 300 starts at 88. One wider
        // than the legend starts at 0 instead of losing its left end.
        placeItem(m_you, m_youText, std::max(0.0, (w - item1) / 2.0), 0.0, m.w1, m.h1, m.h1);
        placeItem(m_benchmark, m_benchmarkText, std::max(0.0, (w - item2) / 2.0), m.h1 + kRunSpacing * k, m.w2, m.h2, m.h2);
    } else {
        const double row = item1 + kItemSpacing * k + item2;
        const double left = std::max(0.0, (w - row) / 2.0);
        placeItem(m_you, m_youText, left, 0.0, m.w1, m.h1, m.rowHeight);
        placeItem(m_benchmark, m_benchmarkText, left + item1 + kItemSpacing * k, 0.0, m.w2, m.h2, m.rowHeight);
    }
    m_note->setGeometry(QRectF(0, m.rowHeight + kNoteGap * k, w, m.h3).toAlignedRect());
    if (!m_glossaryText.isEmpty()) m_glossary->setGeometry(QRectF(0, m.rowHeight + 2.0 * kNoteGap * k + m.h3, w, m.h4).toAlignedRect());
    update();
}

void RiWebLegend::paintEvent(QPaintEvent*) {
    // The player's line glows like the web's polygon; the glow spills outside its 18 x 2 box, so the
    // legend draws it under the sample.
    const QList<BoxShadow> shadows = AppTheme::glowTheme().scaleShadows({BoxShadow{c(kYouGlow), QPointF(0, 0), kYouGlowBlur, 0.0}});
    if (shadows.isEmpty()) return;
    const double k = unitOf(this);
    QPainter p(this);
    const QRectF bar = QRectF(m_you->geometry());
    for (const BoxShadow& s : shadows) {
        QPainterPath path;
        path.addRect(QRectF(QPointF(0, 0), bar.size()));
        // The path starts at (0, 0) and the key holds only its size, so the same glow serves a bar
        // that has moved; the position is added when drawing. The blur is a design length, hence
        // the factor k.
        const GlowCache::Glow g = GlowCache::instance().glow(QStringLiteral("web-legend-you|%1x%2").arg(bar.width()).arg(bar.height()), path,
                                                             s.color, PressableSurface::restSigma(s.blurRadius) * k, devicePixelRatioF());
        p.drawImage(bar.topLeft() + g.origin, g.image);
    }
}
