#pragma once
// The box that places a role-insights web beside its side column: exactly three children, the web
// square, the legend under it and the side column on the right. The web is centred in the height the
// legend leaves above it; the legend rests on the bottom edge, centred under the web; the side column
// is top-aligned after the gap.
//
// The four lengths are design pixels; they become window pixels only while laying out, so a change of
// the UI scale needs no new values. A setter asks for a new layout only when its value differs from the
// stored one (NaN never equals anything, so a NaN on either side counts as a change); a NaN or
// infinite length is placed as 0 rather than handed to Qt's integer geometry.
//
// Children are stacked web, legend, side: the side column paints over anything of the web that
// reaches into it, and under the pointer the side column wins, then the legend, then the web.
#include <QPointer>
#include <QSizeF>
#include <QWidget>
#include <optional>

struct RiWebStageBodyValues {
    double leading = 0.0;
    double web = 0.0;
    double gap = 0.0;
    double side = 0.0;
};

class RiWebStageBody : public QWidget {
    Q_OBJECT
public:
    static constexpr double legendGap = 16.0;

    RiWebStageBody(RiWebStageBodyValues values, QWidget* web, QWidget* legend, QWidget* side, QWidget* parent = nullptr);

    double leading() const { return m_values.leading; }
    double web() const { return m_values.web; }
    double gap() const { return m_values.gap; }
    double side() const { return m_values.side; }
    RiWebStageBodyValues values() const { return m_values; }

    void setLeading(double v);
    void setWeb(double v);
    void setGap(double v);
    void setSide(double v);
    // Leading, web, gap and side, in this order, each through its setter.
    void updateValues(const RiWebStageBodyValues& values);

    QWidget* webChild() const { return m_web; }
    QWidget* legendChild() const { return m_legend; }
    QWidget* sideChild() const { return m_side; }
    // Takes three new children (a child that stays keeps its place); the ones replaced are not deleted.
    void setChildren(QWidget* web, QWidget* legend, QWidget* side);

    // Size for a maximum width in design pixels (none: unbounded) without placing anything: the
    // width is that maximum, or leading + web + gap + side when unbounded; the height is the larger
    // of the side column's height and web + 16 + the legend's height.
    QSizeF dryLayout(std::optional<double> maxWidth) const;
    // Step 4 of the layout on measured heights (design pixels).
    static double ownHeight(double web, double legendHeight, double sideHeight);

    // Layout passes run so far, and whether one is pending.
    int layoutPasses() const { return m_layoutPasses; }
    bool needsLayout() const { return m_needsLayout; }
    // Runs a pending layout now.
    void layoutIfNeeded();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void setValue(double RiWebStageBodyValues::*field, double v);
    void markNeedsLayout();
    void performLayout();
    double unit() const;
    // Legend and side sizes in design pixels, as laid out for the current values.
    QSizeF legendSize() const;
    double sideHeight() const;

    RiWebStageBodyValues m_values;
    QPointer<QWidget> m_web;
    QPointer<QWidget> m_legend;
    QPointer<QWidget> m_side;
    int m_layoutPasses = 0;
    bool m_needsLayout = false;
    bool m_requestPosted = false;
};

// Height of a widget laid out at a width in window pixels: its height for that width when it has
// one, else its size hint's height, never below its minimum height.
int riMeasuredHeight(const QWidget* w, int width);
// Design pixels to whole device pixels, with a non-finite or runaway value held to the screen.
int riPx(double v);
// One design pixel at the widget's scale; 1 when the scale is unusable.
double riUnitOf(const QWidget* w);
