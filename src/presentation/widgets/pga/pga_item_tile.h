#pragma once
// One key item the player bought: its picture (or initials), a count badge, and on hover a tip
// with the name and the purchase time kept inside the visible part of the window.
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/pga/pga_match_nav_bar.h"
#include "ui/pictures/hero_cover.h"

#include <QVariantAnimation>
#include <QWidget>
#include <optional>

// The part of the window a tip of `widget` may use, in the widget's coordinates (shifted by
// offset): the window, cut to the nearest enclosing scroll area's viewport; none before layout.
std::optional<QRectF> visibleArea(const QWidget* widget, QPointF offset = {});

class PgaItemTip : public QWidget {
    Q_OBJECT
public:
    PgaItemTip(const QString& name, qint64 time, double maxWidth, QWidget* parent = nullptr);
    QString name() const { return m_name; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_name, m_time;
    double m_maxWidth;
};

class PgaV3ItemTile : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSide = 48;
    // `name` is the item as the analysis names it: its key ("black_king_bar") or its display name.
    PgaV3ItemTile(const QString& name, qint64 time, qint64 id, qint64 count, QWidget* parent = nullptr);
    // The picture by id, then by name, from the key-item table; empty when neither names one.
    static QString iconFor(qint64 id, const QString& name);
    // Our drawing of the item by id, then by name; empty when neither names one.
    static QString placeholderFor(qint64 id, const QString& name);
    QString icon() const { return m_icon; }
    QString placeholder() const { return m_placeholder; }
    // What the player reads: the table's name for the item.
    QString displayName() const { return m_displayName; }
    QString initials() const { return m_initials; }
    // The picture has arrived; until then, and when it cannot be had, our drawing of the item
    // shows, else the initials.
    bool showsImage() const { return m_picture.hasPicture(); }
    bool showsPlaceholder() const { return !m_picture.hasPicture() && m_drawing.hasPicture(); }
    // "×N" for a count above 1, else empty.
    QString badgeText() const;
    bool hovered() const { return m_hover.hovered(); }
    HoverIntent& hover() { return m_hover; }
    const std::optional<QRectF>& tipArea() const { return m_tipArea; }
    // The tip shown now and its rectangle in the tile's coordinates.
    QWidget* tip() const { return m_tip; }
    QRectF tipRect() const;
    // The tile's square inside the widget (room is left for the lift and the badge).
    QRectF tileRect() const;
    // Hovers at once, as a pointer resting on the tile would (still snapshots).
    void showTipNow();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void applyHover();
    void placeTip();
    void ask();
    QString m_displayName;
    qint64 m_time, m_count;
    QString m_icon;
    QString m_placeholder;
    QString m_initials;
    HeroCover m_picture;
    HeroCover m_drawing;
    HoverIntent m_hover;
    std::optional<QRectF> m_tipArea;
    QVariantAnimation m_lift;
    double m_liftValue = 0.0;
    QPointer<QWidget> m_tip;
};
