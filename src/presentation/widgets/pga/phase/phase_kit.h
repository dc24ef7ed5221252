#pragma once
// The frame every role phase view is built from: the three phases with their titles, the lane
// verdict, the integer text, the kit's text roles and the frame components (phase block, empty
// phase, titled sub-block, sub-header, two-card rows). Everything is stateless: a view is rebuilt
// from the analysis whenever it is shown again.
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/pga/pga_enums.h"

#include <QMarginsF>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class PhaseWiseStatsModel;
class PhaseData;
class QVBoxLayout;

enum class PhaseSlot { early, mid, late };

struct PhaseInfo {
    PhaseSlot slot;
    std::string_view modelKey;  // the key under phase_wise_stats
    QString title;              // "PHASE 1 · 0–10 MIN"
    QString name;               // "Laning"
};
const std::array<PhaseInfo, 3>& phaseInfos();
const PhaseInfo& phaseInfo(PhaseSlot slot);

namespace phase_colour {
inline constexpr unsigned shell = 0xFF070D16;
inline constexpr unsigned deep = 0xFF04080E;
}  // namespace phase_colour

// Plain below 1000 in magnitude, else "," between groups of three digits (-1234567 -> -1,234,567).
QString fmtN(std::int64_t n);

struct PhaseLaneVerdict {
    QString text;  // the result upper-cased, or "—"
    PhaseTone tone;
};
// "won" in any case is up, "lost" down, anything else (also nothing) flat.
PhaseLaneVerdict phaseLaneVerdict(const std::optional<QString>& laneResult);
// up good, flat the neutral edge, down bad.
QColor phaseToneColour(PhaseTone tone);

// Text roles of the kit, for the metrics of the widget drawing them.
namespace phase_text {
TextStyle eyebrow(const UiMetrics& m);
TextStyle subHeader(const UiMetrics& m);
TextStyle smallLabel(const UiMetrics& m, double tracking, int weight = 500, QColor colour = pga_colour::c(pga_colour::label));
// Rajdhani 600 tabular at a size, line height 1.
TextStyle value(const UiMetrics& m, double size, QColor colour = pga_colour::c(pga_colour::value));
TextStyle mono(const UiMetrics& m, double size, QColor colour = pga_colour::c(pga_colour::value));
// Rajdhani at a size and weight, line height 1.
TextStyle display(const UiMetrics& m, double size, int weight, double tracking, QColor colour);
}  // namespace phase_text

// A KitText in a role, upper-casing its text when asked (QString::toUpper, never the locale's).
KitText* phaseText(const QString& text, KitText::StyleFn style, int maxLines = 0, QWidget* parent = nullptr);

// One line of runs in different styles standing on a common baseline. The run marked to shrink
// is cut with an ellipsis when the line is short of room.
class PhaseRunsLine : public QWidget {
    Q_OBJECT
public:
    struct Run {
        QString text;
        KitText::StyleFn style;
        double gapBefore = 0;  // design pixels
        bool shrinks = false;
    };
    explicit PhaseRunsLine(std::vector<Run> runs, QWidget* parent = nullptr);
    QString plainText() const;
    // Each run's baseline offset from the top of the line; all equal by construction.
    std::vector<double> baselines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct Placed {
        TextStyle style;
        double width;
        double top;  // top of the run's line box
    };
    std::vector<Placed> place(double width) const;
    double lineHeight() const;
    std::vector<Run> m_runs;
};

// Children side by side with widths in proportion to their weights and a gap between them, all as
// tall as the tallest at its width. Places its children itself so the ratio is exact.
class PhaseFlexRow : public QWidget {
    Q_OBJECT
public:
    PhaseFlexRow(std::vector<QWidget*> children, std::vector<double> weights, double gap, QWidget* parent = nullptr);
    // Left edges and widths for a total width (gaps in the same pixels), rounded so they tile.
    static std::vector<std::pair<int, int>> spans(int total, const std::vector<double>& weights, double gap);
    const std::vector<QWidget*>& items() const { return m_children; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void placeChildren();
    std::vector<QWidget*> m_children;
    std::vector<double> m_weights;
    double m_gap;
};

// Items left to right, wrapping to new lines; centred in their line, lines flush left or right.
class PhaseWrap : public QWidget {
    Q_OBJECT
public:
    PhaseWrap(std::vector<QWidget*> items, double spacing, double runSpacing, Qt::Alignment alignment, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The number of lines at a width.
    int lineCount(int w) const;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    // Item rectangles at a width; the height of the whole in *height.
    std::vector<QRect> arrange(int w, int* height, int* lines = nullptr) const;
    std::vector<QWidget*> m_items;
    double m_spacing, m_runSpacing;
    Qt::Alignment m_alignment;
};

// A painted box: optional fill and border, radius 2, a padding in design pixels, drawn at an
// opacity; its children's layout supplies the content.
class PhaseBox : public QWidget {
    Q_OBJECT
public:
    struct Look {
        std::optional<QColor> fill;
        std::optional<QColor> border;
        double opacity = 1.0;
    };
    PhaseBox(Look look, QWidget* parent = nullptr);
    const Look& look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Look m_look;
};

// A vertical layout with spacing and margins in design pixels that follow the UI scale. Each entry
// is a widget or a gap; no spacing is added between entries otherwise.
struct PhaseStackItem {
    QWidget* widget = nullptr;
    double gapBefore = 0;
};
QVBoxLayout* phaseStack(QWidget* owner, const std::vector<PhaseStackItem>& items, QMarginsF margins = {});

class PhaseSubHeader : public KitText {
    Q_OBJECT
public:
    explicit PhaseSubHeader(const QString& title, QWidget* parent = nullptr);
};

class PhaseV3Shell : public QWidget {
    Q_OBJECT
public:
    PhaseV3Shell(const QString& title, const QString& subtitle, std::vector<QWidget*> children, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_title, m_subtitle;
};

class PhaseEmpty : public QWidget {
    Q_OBJECT
public:
    PhaseEmpty(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    // The subtitle as shown: "Mid game · Match ended before this phase".
    QString shownText() const;
    static constexpr double kBottomMargin = 14;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_title, m_subtitle;
};

class PhaseSubBlock : public QWidget {
    Q_OBJECT
public:
    PhaseSubBlock(const QString& title, QWidget* child, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    QWidget* trailing() const { return m_trailing; }
    // Centred against the trailing component when there is one, else the header stands alone.
    bool centresTitleRow() const { return m_trailing != nullptr; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* m_trailing;
};

class PhaseRow2Hero : public PhaseFlexRow {
    Q_OBJECT
public:
    PhaseRow2Hero(QWidget* left, QWidget* right, QWidget* parent = nullptr);
};

class PhaseRow2Even : public PhaseFlexRow {
    Q_OBJECT
public:
    PhaseRow2Even(QWidget* left, QWidget* right, QWidget* parent = nullptr);
};

// The three phases in one column: a role view's block for each phase whose entry is not empty and
// holds the role's own stats class, else PhaseEmpty; 14 px after the early and mid blocks.
class PhaseFrame : public QWidget {
    Q_OBJECT
public:
    template <class Stats>
    using MakeBlock = std::function<QWidget*(PhaseSlot, const Stats&)>;

    template <class Stats>
    static PhaseFrame* build(const PhaseWiseStatsModel& phases, MakeBlock<Stats> make, QWidget* parent = nullptr);
    // Blocks in phase order; null for a phase drawn as PhaseEmpty.
    explicit PhaseFrame(std::array<QWidget*, 3> blocks, QWidget* parent = nullptr);
    static const PhaseData& entry(const PhaseWiseStatsModel& phases, PhaseSlot slot);
};

#include "data/models/pga_detailed/phase_wise_stats.h"

template <class Stats>
PhaseFrame* PhaseFrame::build(const PhaseWiseStatsModel& phases, MakeBlock<Stats> make, QWidget* parent) {
    std::array<QWidget*, 3> blocks{};
    for (const PhaseInfo& info : phaseInfos()) {
        const PhaseData& data = entry(phases, info.slot);
        const Stats* stats = data.isEmpty() ? nullptr : data.template statsAs<Stats>();
        blocks[size_t(info.slot)] = stats ? make(info.slot, *stats) : nullptr;
    }
    return new PhaseFrame(blocks, parent);
}
