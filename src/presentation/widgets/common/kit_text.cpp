#include "presentation/widgets/common/kit_text.h"

#include "presentation/widgets/common/kit_accessible.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <optional>

namespace {
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

double digitCell(const QFontMetricsF& fm) {
    double w = 0.0;
    for (char d = '0'; d <= '9'; ++d) w = std::max(w, fm.horizontalAdvance(QLatin1Char(d)));
    return w;
}

double measureLineWidth(const QString& s, const QFont& font, bool tabular) {
    const QFontMetricsF fm(font);
    if (!tabular) return fm.horizontalAdvance(s);
    const double cell = digitCell(fm) + font.letterSpacing();
    double w = 0.0;
    QString run;
    for (QChar c : s) {
        if (isDigit(c)) {
            if (!run.isEmpty()) w += fm.horizontalAdvance(run), run.clear();
            w += cell;
        } else {
            run += c;
        }
    }
    if (!run.isEmpty()) w += fm.horizontalAdvance(run);
    return w;
}

// Answers kept for what the pages on screen keep asking, within a bound: the entries asked for
// since the last turn-over and those of the turn before. Texts that come once (a clock's reading,
// a new match's numbers) leave with the turn after theirs, so the cache stays the size of what is
// in use, and entries scattered through the heap pin no more of it than that. One per thread.
template <class Key, class Value>
class RecentAnswers {
public:
    explicit RecentAnswers(qsizetype perTurn) : m_perTurn(perTurn) {}
    std::optional<Value> find(const Key& key) {
        if (const auto it = m_current.constFind(key); it != m_current.constEnd()) return *it;
        const auto old = m_previous.find(key);
        if (old == m_previous.end()) return std::nullopt;
        Value v = std::move(*old);
        m_previous.erase(old);
        keep(key, v);
        return v;
    }
    void keep(const Key& key, const Value& value) {
        if (m_current.size() >= m_perTurn) {
            m_previous = std::move(m_current);
            m_current = {};
        }
        m_current.insert(key, value);
    }

private:
    qsizetype m_perTurn;
    QHash<Key, Value> m_current, m_previous;
};

// Layouts ask for the same labels' widths many times over (hints, minimum sizes, each polish and
// show), and every answer shapes the text again. The width of a text in a font does not change
// within a run, so answers are kept.
struct LineWidthKey {
    QString text;
    QFont font;
    bool tabular;
    bool operator==(const LineWidthKey& o) const { return tabular == o.tabular && text == o.text && font == o.font; }
};
size_t qHash(const LineWidthKey& k, size_t seed = 0) { return qHashMulti(seed, k.text, k.font, k.tabular); }

double lineWidth(const QString& s, const QFont& font, bool tabular) {
    thread_local RecentAnswers<LineWidthKey, double> kept(1024);
    LineWidthKey key{s, font, tabular};
    if (const std::optional<double> w = kept.find(key)) return *w;
    const double w = measureLineWidth(s, font, tabular);
    kept.keep(key, w);
    return w;
}

void drawLine(QPainter& p, QPointF baseline, const QString& s, const QFont& font, bool tabular) {
    if (!tabular) {
        p.drawText(baseline, s);
        return;
    }
    const QFontMetricsF fm(font);
    const double cell = digitCell(fm) + font.letterSpacing();
    double x = baseline.x();
    QString run;
    auto flush = [&] {
        if (run.isEmpty()) return;
        p.drawText(QPointF(x, baseline.y()), run);
        x += fm.horizontalAdvance(run);
        run.clear();
    };
    for (QChar c : s) {
        if (!isDigit(c)) {
            run += c;
            continue;
        }
        flush();
        const double w = fm.horizontalAdvance(c);
        p.drawText(QPointF(x + (cell - w) / 2.0, baseline.y()), QString(c));
        x += cell;
    }
    flush();
}

QString oneLine(QString s) {
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}
}  // namespace

double kitTextWidth(const QString& text, const TextStyle& style) { return lineWidth(text, style.font(), style.tabularFigures()); }

namespace {
// A layout pass asks every wrapped text for its height at the same width many times over (each
// item's hint, its height for the width, the scroll area's measure), and every answer shapes the
// text again. A layout depends only on what this key holds, so answers are kept like the
// single-line widths above.
struct LayoutKey {
    QString text;
    QFont font;
    double lineHeight;
    double width;
    int maxLines;
    bool tabular, wrap, scaleToFit, overflowVisible;
    bool operator==(const LayoutKey& o) const {
        return lineHeight == o.lineHeight && width == o.width && maxLines == o.maxLines && tabular == o.tabular && wrap == o.wrap &&
               scaleToFit == o.scaleToFit && overflowVisible == o.overflowVisible && text == o.text && font == o.font;
    }
};
size_t qHash(const LayoutKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.text, k.font, k.lineHeight, k.width, k.maxLines, k.tabular, k.wrap, k.scaleToFit, k.overflowVisible);
}

KitTextLayout computeKitTextLayout(const QString& text, const TextStyle& style, const KitTextOptions& o, double width);
}  // namespace

KitTextLayout layoutKitText(const QString& text, const TextStyle& style, const KitTextOptions& o, double width) {
    thread_local RecentAnswers<LayoutKey, KitTextLayout> kept(256);
    LayoutKey key{text, style.font(), style.lineHeightPx(), width, o.maxLines, style.tabularFigures(), o.wrap, o.scaleToFit, o.overflowVisible};
    if (std::optional<KitTextLayout> found = kept.find(key)) return std::move(*found);
    KitTextLayout out = computeKitTextLayout(text, style, o, width);
    kept.keep(key, out);
    return out;
}

namespace {
KitTextLayout computeKitTextLayout(const QString& text, const TextStyle& style, const KitTextOptions& o, double width) {
    KitTextLayout out;
    const QFont font = style.font();
    const QFontMetricsF fm(font);
    const double lh = std::max(style.lineHeightPx(), 1.0);
    const bool tab = style.tabularFigures();
    const bool bounded = width > 0.0;
    if (!o.wrap || o.scaleToFit || (o.maxLines == 1 && !bounded)) {
        KitTextLine l{oneLine(text), 0.0, 0.0};
        l.width = lineWidth(l.text, font, tab);
        if (bounded && l.width > width) {
            if (o.scaleToFit) {
                out.fitScale = width / l.width;
            } else if (!o.overflowVisible) {
                l.text = fm.elidedText(l.text, Qt::ElideRight, width);
                l.width = lineWidth(l.text, font, tab);
                out.elided = true;
            }
        }
        out.width = l.width * out.fitScale;
        out.height = lh * out.fitScale;
        out.lines.push_back(l);
        return out;
    }
    // Wrapped: QTextLayout breaks the plain string; nothing in it is interpreted as markup.
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    double y = 0.0;
    for (int pi = 0; pi < paragraphs.size(); ++pi) {
        const QString& para = paragraphs[pi];
        QTextLayout tl(para, font);
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        tl.setTextOption(opt);
        tl.beginLayout();
        std::vector<std::pair<int, int>> ranges;
        for (;;) {
            QTextLine line = tl.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(bounded ? width : 1e7);
            ranges.emplace_back(line.textStart(), line.textLength());
        }
        tl.endLayout();
        if (ranges.empty()) ranges.emplace_back(0, 0);
        for (size_t i = 0; i < ranges.size(); ++i) {
            const bool limitHit = o.maxLines > 0 && int(out.lines.size()) == o.maxLines - 1;
            const bool more = i + 1 < ranges.size() || pi + 1 < paragraphs.size();
            KitTextLine l;
            l.y = y;
            if (limitHit && more) {
                // The last allowed line takes the rest of the text, cut with an ellipsis.
                QString rest = para.mid(ranges[i].first);
                for (int pj = pi + 1; pj < paragraphs.size(); ++pj) rest += QLatin1Char(' ') + paragraphs[pj];
                rest = rest.trimmed();
                l.text = fm.elidedText(rest, Qt::ElideRight, bounded ? width : 1e7);
                if (l.text == rest) l.text += QChar(0x2026);
                l.width = lineWidth(l.text, font, tab);
                out.elided = true;
                out.lines.push_back(l);
                out.width = std::max(out.width, l.width);
                out.height = y + lh;
                return out;
            }
            l.text = para.mid(ranges[i].first, ranges[i].second);
            while (l.text.endsWith(QLatin1Char(' '))) l.text.chop(1);
            l.width = lineWidth(l.text, font, tab);
            out.width = std::max(out.width, l.width);
            out.lines.push_back(l);
            y += lh;
        }
    }
    out.height = y;
    return out;
}
}  // namespace

KitTextLayout drawKitText(QPainter& p, const QRectF& rect, const QString& text, const TextStyle& style, const KitTextOptions& o) {
    const KitTextLayout lay = layoutKitText(text, style, o, rect.width());
    QFont font = style.font();
    font.setUnderline(o.underline);
    const QFontMetricsF fm(font);
    const double lh = std::max(style.lineHeightPx(), 1.0);
    p.save();
    p.setFont(font);
    p.setPen(style.color);
    double top = rect.top();
    if (o.alignment & Qt::AlignVCenter) top = rect.top() + (rect.height() - lay.height) / 2.0;
    else if (o.alignment & Qt::AlignBottom) top = rect.bottom() - lay.height;
    if (lay.fitScale < 1.0) {
        p.translate(rect.left(), top);
        p.scale(lay.fitScale, lay.fitScale);
        p.translate(-rect.left(), -top);
    }
    const double boxW = rect.width() / lay.fitScale;
    for (const KitTextLine& l : lay.lines) {
        double x = rect.left();
        if (o.alignment & Qt::AlignHCenter) x = rect.left() + (boxW - l.width) / 2.0;
        else if (o.alignment & Qt::AlignRight) x = rect.left() + boxW - l.width;
        // Glyphs sit centred in the line box, as the line height intends.
        const double baseline = top + l.y + (lh - (fm.ascent() + fm.descent())) / 2.0 + fm.ascent();
        drawLine(p, QPointF(x, baseline), l.text, font, style.tabularFigures());
    }
    p.restore();
    return lay;
}

KitText::KitText(QString text, StyleFn style, KitTextOptions options, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_style(std::move(style)), m_options(options) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(hasHeightForWidth());
    setSizePolicy(sp);
}

KitText::StyleFn KitText::scaled(std::function<TextStyle(double)> builder) {
    return [builder = std::move(builder)](const UiMetrics& m) { return builder(m.textScale()); };
}

KitText::StyleFn KitText::scaled(TextStyle (*builder)(double), QColor colour) {
    return [builder, colour](const UiMetrics& m) { return builder(m.textScale()).withColor(colour); };
}

KitText::StyleFn KitText::fixed(TextStyle style) {
    return [style](const UiMetrics& m) { return style.scaled(m.zoom); };
}

void KitText::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    remeasure();
    update();
    // What a reader reads is the text shown, unless a name was given.
    if (accessibleName().isEmpty()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        kit_a11y::notify(&changed);
    }
}

void KitText::setStyleFn(StyleFn style) {
    m_style = std::move(style);
    remeasure();
    update();
}

void KitText::setOptions(KitTextOptions options) {
    m_options = options;
    QSizePolicy sp = sizePolicy();
    sp.setHeightForWidth(hasHeightForWidth());
    setSizePolicy(sp);
    remeasure();
    update();
}

TextStyle KitText::currentStyle() const {
    const UiMetrics m = UiMetrics::of(this);
    if (!m_style) return AppTheme::body13Fixed().scaled(m.zoom);
    return m_style(m);
}

KitTextLayout KitText::currentLayout() const { return layoutKitText(m_text, currentStyle(), m_options, width()); }

namespace {
// Equal when every size a text derives from them is equal (the window may differ in size).
bool sameScale(const UiMetrics& a, const UiMetrics& b) {
    return a.zoom == b.zoom && a.unitX == b.unitX && a.unitY == b.unitY && a.textUnit == b.textUnit;
}
}  // namespace

UiMetrics KitText::measure() const {
    const UiMetrics m = UiMetrics::of(this);
    if (!m_measured) {
        m_measuredUnder = m;
        m_measured = true;
    } else if (!sameScale(m, m_measuredUnder)) {
        m_measuredMixed = true;
    }
    return m;
}

bool KitText::event(QEvent* e) {
    // Layouts keep the sizes a text gave them until it calls updateGeometry(). A text measured while
    // its part of a page was not yet in the window (a detached parent is a window of its own, of
    // another size) would keep those sizes once the part is moved in, since only the part's root
    // hears of the move; showing is the first thing every text of the part hears in the new window.
    if (e->type() == QEvent::Show && m_measured && (m_measuredMixed || !sameScale(UiMetrics::of(this), m_measuredUnder))) remeasure();
    // A re-polish asks the layouts again by itself.
    else if (e->type() == QEvent::StyleChange) m_measured = m_measuredMixed = false;
    return QWidget::event(e);
}

void KitText::remeasure() {
    m_measured = false;
    m_measuredMixed = false;
    updateGeometry();
}

QSize KitText::sizeHint() const {
    const UiMetrics m = measure();
    const double maxW = m_maxWidth > 0 ? m_maxWidth * m.zoom : 0.0;
    const KitTextLayout l = layoutKitText(m_text, currentStyle(), m_options, maxW);
    return QSize(int(std::ceil(l.width)) + 1, int(std::ceil(l.height)));
}

QSize KitText::minimumSizeHint() const {
    if (m_options.wrap && !m_options.scaleToFit) {
        measure();
        return QSize(0, int(std::ceil(currentStyle().lineHeightPx())));
    }
    if (m_options.scaleToFit || !m_options.overflowVisible) return QSize(0, sizeHint().height());
    return sizeHint();
}

int KitText::heightForWidth(int w) const {
    const UiMetrics m = measure();
    double width = w;
    if (m_maxWidth > 0) width = std::min(width, m_maxWidth * m.zoom);
    return int(std::ceil(layoutKitText(m_text, currentStyle(), m_options, width).height));
}

void KitText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QRectF r = rect();
    const UiMetrics m = UiMetrics::of(this);
    if (m_maxWidth > 0 && r.width() > m_maxWidth * m.zoom) {
        const double w = m_maxWidth * m.zoom;
        double x = r.left();
        if (m_options.alignment & Qt::AlignHCenter) x += (r.width() - w) / 2.0;
        else if (m_options.alignment & Qt::AlignRight) x += r.width() - w;
        r = QRectF(x, r.top(), w, r.height());
    }
    drawKitText(p, r, m_text, currentStyle(), m_options);
}
