#pragma once
// The player's deaths over a stretch of the match on a time track: one marker per death coloured by
// its buyback state, the death times as labels that never overlap, the start, middle and end times
// under the track, and a hover card saying what happened.
#include "presentation/widgets/pga/phase/phase_vision_buyback.h"

#include <QPointer>
#include <optional>

class KitText;

enum class BuybackLabelRow { below, above, hidden };

// Label rows for deaths at xs with label widths on a track W wide: the leftmost always below, the
// rightmost below when it keeps the clearance there else above, the ones between below, above or
// not shown, taken left to right.
std::vector<BuybackLabelRow> placeBuybackLabels(const std::vector<double>& xs, const std::vector<double>& widths, double W,
                                                double clearance = 6);
// A label's left edge: centred on x, kept inside 0..W.
double buybackLabelLeft(double x, double width, double W);

class PhaseBuybackTimeline : public QWidget {
    Q_OBJECT
public:
    PhaseBuybackTimeline(std::vector<DeathLog> deaths, std::int64_t start, std::int64_t end, QWidget* parent = nullptr);
    ~PhaseBuybackTimeline() override;

    // |end - start| kept between 1 and 2^30.
    static double span(std::int64_t start, std::int64_t end);
    static double xFor(double deathTime, std::int64_t start, std::int64_t end, double width);
    // " · died with buyback ready" and the like, after the death's time.
    static QString hoverText(const DeathLog& death);

    // Room at each end so a marker at the window's start or end is drawn whole.
    static constexpr double kInset = 9;
    // In the widget's coordinates: the track runs from kInset to width - kInset.
    struct Geometry {
        double inset = 0;
        double trackWidth = 0;
        std::vector<double> xs;  // along the track, from its start
        std::vector<BuybackLabelRow> rows;
        std::vector<QRectF> labels;  // empty rectangles for hidden labels
        std::vector<QRectF> markerBoxes;
        double band = 0;  // the top band holding labels above the track
        double trackY = 0;
        double areaHeight = 0;  // the track area, labels included
        double height = 0;      // with the axis row
    };
    Geometry geometry(double width) const;

    const std::vector<DeathLog>& deaths() const { return m_deaths; }
    std::optional<int> hoverIndex() const { return m_hover; }
    QWidget* hoverCard() const { return m_card; }
    // Pointer handlers of marker i's box.
    void markerEntered(int i);
    void markerLeft(int i);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    TextStyle labelStyle() const;
    TextStyle axisStyle() const;
    void placeChildren();
    void request(std::optional<int> v);
    void settle();
    void showCard();
    void closeCard();
    std::vector<DeathLog> m_deaths;
    std::int64_t m_start, m_end;
    std::vector<QString> m_texts;
    std::vector<QWidget*> m_boxes;
    std::vector<KitText*> m_labels;
    KitText* m_axis[3]{};
    std::optional<int> m_hover;
    std::optional<int> m_pending;
    bool m_hasPending = false;
    std::optional<QRectF> m_tipArea;
    QPointer<QWidget> m_card;
};
