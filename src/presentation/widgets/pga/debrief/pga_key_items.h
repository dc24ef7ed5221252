#pragma once
// The key items the player bought, on one time axis of the match from 00:00 to its end with the
// 10- and 30-minute borders dashed. Purchases close in time are pushed apart so tiles never sit
// closer than 54 px, the last never passes the end, and each stays as near its true time as the
// width allows. The placement is a pure function of the width, the times and the duration.
#include "presentation/widgets/pga/pga_debrief_adapter.h"

#include <QColor>
#include <QLineF>
#include <QWidget>
#include <vector>

// Minutes (at least two digits) ":" two-digit seconds of a whole number of seconds. A time before
// the horn reads "-" and the text of its absolute value (-30 -> "-00:30"), so it is never mistaken
// for one after it.
QString formatMinSec(qint64 seconds);

class PgaKeyItemPlacement {
public:
    static constexpr double kColumn = 48;
    static constexpr double kInset = 48;
    static constexpr double kSpacing = 54;
    static constexpr double kHeight = 86;
    // Whether a timeline shows at all for this width and duration.
    static bool shows(double width, qint64 duration, int itemCount);
    // Left edges of the item columns (times in the given order, ascending), in [0, width − 48].
    static std::vector<double> positions(const std::vector<qint64>& times, double width, qint64 duration);
    // The phase borders drawn for a duration: 600 s when longer than 600, 1800 s when longer than 1800.
    static std::vector<qint64> phaseMarks(qint64 duration);
    // Centre of the axis at time t (clamped), for a track length d.
    static double axisX(double t, qint64 duration, double track);
};

// A 1-wide vertical dashed line: 3 on, 3 off from the top, square caps.
class PgaDashedVLinePainter {
public:
    explicit PgaDashedVLinePainter(QColor colour) : m_colour(colour) {}
    static std::vector<QLineF> segments(double height, double unit = 1.0);
    void paint(QPainter& p, QSizeF size, double unit = 1.0) const;
    bool shouldRepaint(const PgaDashedVLinePainter& old) const { return old.m_colour != m_colour; }
    QColor colour() const { return m_colour; }

private:
    QColor m_colour;
};

class PgaDashedVLine : public QWidget {
    Q_OBJECT
public:
    explicit PgaDashedVLine(double height = 60, QColor colour = QColor::fromRgba(0x29FFFFFF), QWidget* parent = nullptr);
    void setColour(QColor colour);
    double designHeight() const { return m_height; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_height;
    PgaDashedVLinePainter m_painter;
};

class PgaV3ItemTile;
class KitText;

class PgaKeyItemTimeline : public QWidget {
    Q_OBJECT
public:
    PgaKeyItemTimeline(std::vector<PgaV3KeyItem> items, qint64 durationSeconds, QWidget* parent = nullptr);
    // The left edges now laid out (design pixels), and the phase marks drawn.
    const std::vector<double>& laidOut() const { return m_positions; }
    int markCount() const;
    bool showing() const { return m_showing; }
    const std::vector<PgaV3ItemTile*>& tiles() const { return m_tiles; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void place();
    std::vector<PgaV3KeyItem> m_items;
    qint64 m_duration;
    std::vector<double> m_positions;
    bool m_showing = false;
    std::vector<PgaV3ItemTile*> m_tiles;
    std::vector<KitText*> m_times;
    KitText* m_start = nullptr;
    KitText* m_end = nullptr;
    std::vector<PgaDashedVLine*> m_marks;
};

class PgaKeyItemsSection : public QWidget {
    Q_OBJECT
public:
    PgaKeyItemsSection(std::vector<PgaV3KeyItem> items, qint64 durationSeconds, QWidget* parent = nullptr);
    // "FIRST @ 02:10 · LAST @ 31:05", empty without items.
    static QString firstAndLast(const std::vector<PgaV3KeyItem>& items);
    QString countText() const { return m_count; }
    QString spanText() const { return m_span; }
    PgaKeyItemTimeline* timeline() const { return m_timeline; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_count, m_span;
    PgaKeyItemTimeline* m_timeline;
    QWidget* m_panel;
};
