#pragma once
// The kit's one text path: line height, letter spacing, max lines with an ellipsis, optional
// scale-to-fit on one line, and tabular digits. Text is always plain: markup is shown literally.
#include "ui/theme/text_style.h"
#include "ui/theme/ui_scale.h"

#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QPainter;

struct KitTextOptions {
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    int maxLines = 0;          // 0: no limit
    bool wrap = true;          // false: one line, elided unless overflowVisible
    bool scaleToFit = false;   // one line scaled down to the width instead of elided
    bool overflowVisible = false;
    bool underline = false;

    // One line, elided at the end: the options of most labels.
    static KitTextOptions oneLine(Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter) {
        KitTextOptions o;
        o.alignment = a;
        o.wrap = false;
        o.maxLines = 1;
        return o;
    }
};

struct KitTextLine {
    QString text;
    double width = 0.0;
    double y = 0.0;  // top of the line box
};

struct KitTextLayout {
    std::vector<KitTextLine> lines;
    double height = 0.0;
    double width = 0.0;     // widest line
    double fitScale = 1.0;  // < 1 when scaled to fit
    bool elided = false;
};

// Lays text out for a box width (<= 0: unbounded).
KitTextLayout layoutKitText(const QString& text, const TextStyle& style, const KitTextOptions& o, double width);
// Width of a single line in style, tabular digits honoured.
double kitTextWidth(const QString& text, const TextStyle& style);
// Paints into rect; returns the layout used.
KitTextLayout drawKitText(QPainter& p, const QRectF& rect, const QString& text, const TextStyle& style, const KitTextOptions& o = {});

// A widget around drawKitText. The style is a function of the widget's metrics, so the size
// follows the UI scale without caching a scaled size.
class KitText : public QWidget {
    Q_OBJECT
public:
    using StyleFn = std::function<TextStyle(const UiMetrics& metrics)>;
    // A scaled style builder such as AppTheme::title16, given the text scale.
    static StyleFn scaled(std::function<TextStyle(double)> builder);
    // The same in another colour.
    static StyleFn scaled(TextStyle (*builder)(double), QColor colour);
    explicit KitText(QString text = {}, StyleFn style = {}, KitTextOptions options = {}, QWidget* parent = nullptr);
    // A fixed logical-pixel style, put under the zoom.
    static StyleFn fixed(TextStyle style);
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setStyleFn(StyleFn style);
    void setOptions(KitTextOptions options);
    const KitTextOptions& options() const { return m_options; }
    void setMaxWidth(double logicalPx) { m_maxWidth = logicalPx; remeasure(); }
    TextStyle currentStyle() const;
    KitTextLayout currentLayout() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_options.wrap && !m_options.scaleToFit; }
    int heightForWidth(int w) const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    // The widget's metrics, noted as the ones a size answer was measured under (see event()).
    UiMetrics measure() const;
    // updateGeometry(): the layouts ask again, and what they hold is measured afresh.
    void remeasure();
    QString m_text;
    StyleFn m_style;
    KitTextOptions m_options;
    double m_maxWidth = 0.0;
    // What the size answers given since the last updateGeometry() were measured under: the first
    // answer's metrics, and whether a later one was measured under others.
    mutable UiMetrics m_measuredUnder;
    mutable bool m_measured = false;
    mutable bool m_measuredMixed = false;
};
