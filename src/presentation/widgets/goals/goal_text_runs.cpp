/*
 * Measures and paints a list of differently styled text runs as one piece of text. The wrapped
 * form goes through one layout helper both for its height and for painting, so the space asked for
 * matches what is drawn. The single-line form places the runs by hand and stops at the first that
 * does not fit. Both take the zoom afresh on every call and share one line height, that of the
 * tallest run.
 */
#include "presentation/widgets/goals/goal_text_runs.h"

#include "presentation/widgets/common/kit_accessible.h"
#include "ui/theme/ui_scale.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace {
// One paragraph of the runs laid out for a width (window pixels); returns its height.
double layoutParagraph(QTextLayout& layout, const QList<GoalTextRun>& runs, double zoom, double width, double lineHeight) {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    // Each format range covers exactly its own run: start is the length of the text gathered so
    // far, so it has to be read before the run is appended.
    for (const GoalTextRun& r : runs) {
        QTextLayout::FormatRange f;
        f.start = int(text.size());
        f.length = int(r.text.size());
        const TextStyle s = r.style.scaled(zoom);
        f.format.setFont(s.font());
        f.format.setForeground(s.color);
        formats << f;
        text += r.text;
    }
    layout.setText(text);
    if (!runs.isEmpty()) layout.setFont(runs.first().style.scaled(zoom).font());
    layout.setFormats(formats);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1.0, width));
        // Every line advances by the same lineHeight and its natural height is centred in it. With
        // a lineHeight of 20 and a natural height of 16, the lines sit at 2, 22 and 42, and three
        // lines return 60.
        line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
        y += lineHeight;
    }
    layout.endLayout();
    return y;
}
}  // namespace

GoalTextRuns::GoalTextRuns(QList<GoalTextRun> runs, bool singleLine, QWidget* parent)
    : QWidget(parent), m_runs(std::move(runs)), m_singleLine(singleLine) {
    // A wrapped text trades width for height. A single line ignores its width hint, so a long text
    // is cut by the layout's width and does not widen it.
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(!singleLine);
    if (singleLine) sp.setHorizontalPolicy(QSizePolicy::Ignored);
    setSizePolicy(sp);
    kit_a11y::setPaintedText(this, plainText());
}

void GoalTextRuns::setRuns(QList<GoalTextRun> runs) {
    m_runs = std::move(runs);
    kit_a11y::setPaintedText(this, plainText());
    // New runs can change the size as well as the look, so the layout is told and a repaint is
    // asked for even if the size stays the same.
    updateGeometry();
    update();
}

QString GoalTextRuns::plainText() const {
    QString t;
    for (const GoalTextRun& r : m_runs) t += r.text;
    return t;
}

double GoalTextRuns::lineHeight(double zoom) const {
    double h = 0;
    for (const GoalTextRun& r : m_runs) h = std::max(h, r.style.scaled(zoom).lineHeightPx());
    return h;
}

QSize GoalTextRuns::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    double w = 0;
    for (const GoalTextRun& r : m_runs) w += styledTextWidth(r.style.scaled(z), r.text);
    if (m_singleLine) return QSize(qCeil(w), qCeil(lineHeight(z)));
    // The preferred width of a wrapped text is its unwrapped width, up to 480 layout pixels: at
    // zoom 1 a text 700 wide asks for 480 and the height that its wrapping then needs.
    const int width = std::min(qCeil(w), qRound(480 * z));
    return QSize(width, heightForWidth(width));
}

QSize GoalTextRuns::minimumSizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    return QSize(0, qCeil(lineHeight(z)));
}

int GoalTextRuns::heightForWidth(int w) const {
    if (m_singleLine) return qCeil(lineHeight(UiMetrics::of(this).zoom));
    const double z = UiMetrics::of(this).zoom;
    QTextLayout layout;
    return qCeil(layoutParagraph(layout, m_runs, z, w, lineHeight(z)));
}

void GoalTextRuns::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!m_singleLine) {
        QTextLayout layout;
        layoutParagraph(layout, m_runs, z, width(), lineHeight(z));
        layout.draw(&p, QPointF(0, 0));
        return;
    }
    // One line: runs one after the other; the first that does not fit is cut with an ellipsis.
    const double lh = lineHeight(z);
    double x = 0;
    for (const GoalTextRun& r : m_runs) {
        const TextStyle s = r.style.scaled(z);
        const QFontMetricsF fm(s.font());
        // Centres each run's font box in the shared line height: with lh 20, height 16 and ascent
        // 12 the baseline is at 14.
        const double baseline = (lh - fm.height()) / 2 + fm.ascent();
        const double w = styledTextWidth(s, r.text);
        p.setPen(s.color);
        if (x + w <= width()) {
            drawStyledText(p, s, QPointF(x, baseline), r.text);
            x += w;
            continue;
        }
        p.setFont(s.font());
        // In a width of 100, runs of 60, 50 and 20 give the first in full, the second cut to the
        // remaining 40, and the third not at all.
        p.drawText(QPointF(x, baseline), fm.elidedText(r.text, Qt::ElideRight, std::max(0.0, width() - x)));
        break;
    }
}
