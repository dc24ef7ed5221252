#pragma once
// What one stop of the guided tour shows: the welcome dialog for the first stop, and for every other
// stop a tooltip card placed next to the stop's anchor, with an arrow when it sits under it.
#include "presentation/providers/tour_provider.h"
#include "presentation/widgets/common/custom_button.h"

#include <QColor>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <optional>

class KitText;
class QVBoxLayout;

enum class TourArrowDirection { up, down, left, right };

// One filled triangle pointing in a direction; pure geometry plus a paint call.
class TourArrowPainter {
public:
    TourArrowPainter(TourArrowDirection direction, QColor color) : m_direction(direction), m_color(color) {}
    static QPolygonF corners(TourArrowDirection direction, QSizeF box);
    void paint(QPainter& p, QSizeF box) const;
    bool shouldRepaint(const TourArrowPainter& old) const { return old.m_color != m_color; }

private:
    TourArrowDirection m_direction;
    QColor m_color;
};

class TourArrow : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned kTourColor = 0xFF3D8BFF;
    static constexpr double kTourSize = 12.0;
    explicit TourArrow(TourArrowDirection direction = TourArrowDirection::up, QColor color = QColor::fromRgba(kTourColor),
                       double size = kTourSize, QWidget* parent = nullptr);
    TourArrowDirection direction() const { return m_direction; }
    void setDirection(TourArrowDirection direction);
    // 1.6 times the size wide and the size high.
    QSizeF boxSize() const { return {1.6 * m_size, m_size}; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TourArrowDirection m_direction;
    QColor m_color;
    double m_size;
};

// Where the tooltip card (and its arrow) go for a stop, in overlay coordinates.
struct TourTooltipPlacement {
    QRectF card;                 // left, top and width; the height is the card's measured one
    std::optional<QRectF> arrow; // only under (or, where there is no room under it, over) an anchor
    TourArrowDirection arrowDirection = TourArrowDirection::up;
};

namespace TourTooltipLayout {
inline constexpr double kAssumedCardHeight = 210.0;
inline constexpr double kGap = 14.0;
inline constexpr double kEdge = 16.0;
inline constexpr double kArrowWidth = 19.2;
inline constexpr double kArrowHeight = 12.0;
// cardWidth is the scaled 320; cardHeight the card's real height, used where it is aligned without
// an anchor and, round an anchor, in place of the assumed 210 when it is taller. pageTop is where
// the page under the window's fixed header starts: a card set beside, above or clamped round an
// anchor in the page stays 16 below it, clear of the app bar and the tab strip (0: the whole
// overlay is free). Every card keeps 16 from the window's edges: one that would not fit under its
// anchor goes over it (its arrow pointing down), or, with room on neither side, is held in the
// window. Nothing is placed for the welcome stop.
TourTooltipPlacement place(TourPlacement placement, QSizeF overlay, std::optional<QRectF> anchor, double cardWidth, double cardHeight,
                           double pageTop = 0);
}  // namespace TourTooltipLayout

// A text button of the small size: "Skip tour" and "Back".
class TourTextButton : public CustomButton {
    Q_OBJECT
public:
    TourTextButton(const QString& label, std::function<void()> onPressed, QWidget* parent = nullptr);
};

struct TourTooltipCardConfig {
    QString title;
    QString body;
    QString primaryLabel;
    std::function<void()> onPrimary;  // empty: no main button
    std::function<void()> onBack;     // empty: no "Back"
    QString backLabel = QStringLiteral("Back");
    std::function<void()> onSkip;     // empty: no "Skip tour"
};

// The tour's boxes: a filled rounded box round a title, a body and a row of buttons, as tall as
// its column is for the width it is given.
class TourBox : public QWidget {
    Q_OBJECT
public:
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    struct Column {
        double padding;             // width-scaled, all sides
        double titleSize, bodySize; // text-scaled
        double titleGap, bodyGap;   // height-scaled, under the title and under the body
    };
    TourBox(bool bordered, QWidget* parent);
    // Lays out title and body; the caller adds the button row to what it returns.
    QVBoxLayout* buildColumn(const QString& title, const QString& body, Column sizes);
    void paintEvent(QPaintEvent*) override;

private:
    bool m_bordered;
};

// The card: title, body and the button row, 320 width-scaled wide at most.
class TourTooltipCard : public TourBox {
    Q_OBJECT
public:
    explicit TourTooltipCard(TourTooltipCardConfig config, QWidget* parent = nullptr);
    static double cardWidth(const QWidget* inWindow);
    CustomButton* primaryButton() const { return m_primary; }
    CustomButton* backButton() const { return m_back; }
    CustomButton* skipButton() const { return m_skip; }
    QSize sizeHint() const override;

private:
    CustomButton* m_primary = nullptr;
    CustomButton* m_back = nullptr;
    CustomButton* m_skip = nullptr;
};

// The first stop: a dialog centred in the overlay with "Skip tour" and the main button.
class TourWelcomeModal : public TourBox {
    Q_OBJECT
public:
    TourWelcomeModal(const TourStop& stop, std::function<void()> onStart, std::function<void()> onSkip, QWidget* parent = nullptr);
    CustomButton* startButton() const { return m_start; }
    CustomButton* skipButton() const { return m_skip; }
    // The box's width in a window: at most 420 width-scaled, less the 24 width-scaled margins.
    static double boxWidth(const QWidget* inWindow, double overlayWidth);
    QSize sizeHint() const override;

private:
    CustomButton* m_start = nullptr;
    CustomButton* m_skip = nullptr;
};

// The card the overlay shows for a stop other than the welcome one, with the stop's buttons.
struct AnchoredTooltipActions {
    std::function<void()> onPrimary;
    std::function<void()> onSkip;
    std::function<void()> onBack;
    std::optional<QString> primaryLabelOverride;
};
TourTooltipCardConfig anchoredTooltipCard(const TourStop& stop, const AnchoredTooltipActions& actions);
