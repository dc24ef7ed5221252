#pragma once
// The layout pieces of the scorecard: a wrap of items, the section shell (a titled header over a
// body) and the responsive grid that lays tiles out in balanced rows. Gaps and widths are in
// layout pixels and follow the UI scale.
#include <QColor>
#include <QLayout>
#include <QMarginsF>
#include <QRectF>
#include <optional>
#include <QWidget>
#include <vector>

class KitText;
class QPainter;

// The 2-px rounded box with a hairline border and an optional fill, as pgaStrokeBox draws it, for
// large boxes: only the four corners are drawn antialiased, the body and the straight edges as plain
// rectangles, which keeps a page of cards cheap to repaint.
void scPaintBox(QPainter& p, const QRectF& r, double zoom, const QColor& border, const std::optional<QColor>& fill);

// A column of widgets and layouts with gaps (layout pixels) before some of them and margins around,
// all following the UI scale. Gaps are spacers, not widgets, so a page of rows stays light to paint.
struct ScStackItem {
    QWidget* widget = nullptr;
    double gapBefore = 0;
    QLayout* layout = nullptr;  // used when there is no widget
};
class QVBoxLayout;
QVBoxLayout* scStack(QWidget* owner, const std::vector<ScStackItem>& items, QMarginsF margins = {});

// Items left to right, wrapping to further runs; each item is centred across its run and never
// wider than the wrap (a wider one is narrowed and takes the height it needs at that width).
class ScWrap : public QWidget {
    Q_OBJECT
public:
    ScWrap(std::vector<QWidget*> items, double spacing, double runSpacing, QWidget* parent = nullptr);
    const std::vector<QWidget*>& items() const { return m_items; }
    int runCount(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    std::vector<QRect> arrange(int w, int* height, int* runs = nullptr) const;
    void place();
    std::vector<QWidget*> m_items;
    double m_spacing, m_runSpacing;
};

// Tiles in balanced rows: as many columns as fit at the minimum tile width (up to the maximum),
// rows of n / columns rounded up, the first n mod rows rows one tile longer, tiles sharing a row's
// width equally 12 apart, rows 12 apart. With equal-height rows every tile of a row is as tall as
// the tallest; otherwise tiles keep their own heights at the top of the row. Without tiles the grid
// takes no space.
class ScResponsiveGrid : public QLayout {
public:
    ScResponsiveGrid(int maxColumns, double minTileWidth, bool equalHeightRows, QWidget* parent = nullptr);
    ~ScResponsiveGrid() override;

    // Columns for an available width, all in layout pixels.
    static int columnsFor(double width, int maxColumns, double minTileWidth);
    // Tiles per row, in order, for n tiles on the given columns.
    static std::vector<int> rowSizes(int n, int columns);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    void setGeometry(const QRect& rect) override;

private:
    int doLayout(const QRect& rect, bool apply) const;
    double zoom() const;
    std::vector<QLayoutItem*> m_items;
    int m_maxColumns;
    double m_minTileWidth;
    bool m_equalRows;
};

// A header (title, then the subtitle in the remaining width where it wraps, raised 3 px, both on
// the bottom edge; a hairline 10 px below), 16 px, then the body, all as wide as the shell.
class ScSectionShell : public QWidget {
    Q_OBJECT
public:
    ScSectionShell(const QString& title, const QString& subtitle, QWidget* body, QWidget* parent = nullptr);
    QString title() const;
    QString subtitle() const;
    QWidget* body() const { return m_body; }
    QWidget* header() const { return m_header; }

private:
    QWidget* m_header;
    QWidget* m_body;
};
