#pragma once
// Selection fills that sweep in from one edge and out towards the next selection, and the relay that
// carries one highlight across the items in between when a group's selection jumps several items.
// The range and cue arithmetic is pure, so it is tested without a window.
#include "ui/theme/app_shape.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <functional>
#include <optional>

class QPainter;
class QWidget;

enum class SweepDirection { up, right, down, left };

// What a travelling highlight means for one item.
struct SweepCue {
    bool lit = false;      // the highlight covers the middle of the item
    bool arrived = false;  // the item is the destination of the running sweep
    bool operator==(const SweepCue&) const = default;
};

// Part of an item's width, as fractions (0 = one edge, 1 = the other).
struct SweepRange {
    double start = 0.0;
    double end = 1.0;
    bool operator==(const SweepRange&) const = default;
};

class SweepRelay : public QObject {
    Q_OBJECT
public:
    explicit SweepRelay(QObject* parent = nullptr);
    ~SweepRelay() override;

    // The group's current selection, given at the start of every rebuild of the group; negative
    // means none. context decides reduced motion.
    void select(int index, const QWidget* context);
    SweepCue cueFor(int index) const;
    SweepDirection directionFor(bool selected) const { return selected == m_movingForward ? SweepDirection::left : SweepDirection::right; }
    // In screen coordinates (0 = left edge); none when the item takes no part in a running sweep.
    std::optional<SweepRange> rangeFor(int index) const;
    // The same in travel coordinates (0 = the edge the highlight comes from).
    std::optional<SweepRange> travelRangeFor(int index) const;
    std::optional<int> stepOf(int index) const;

    std::optional<int> selectedIndex() const { return m_selected; }
    bool movingForward() const { return m_movingForward; }
    bool internalChange() const { return m_internalChange; }
    int generation() const { return m_generation; }
    int fromIndex() const { return m_from; }
    int toIndex() const { return m_to; }
    double segment() const { return m_segment; }
    double originStart() const { return m_originStart; }
    double originEnd() const { return m_originEnd; }
    double arrivalStart() const { return m_arrivalStart; }
    bool isSweeping() const { return m_from >= 0; }
    // Controller value, 0..1 over the 320 ms travel.
    double value() const { return m_value; }
    // Stops the time base at t of a running sweep and repaints the group (still snapshots, benchmarks).
    void freezeAt(double t);
    QVariantAnimation& controller() { return m_controller; }

Q_SIGNALS:
    void changed();

private:
    void reset();
    SweepRange toScreen(SweepRange travel) const;

    QVariantAnimation m_controller;
    double m_value = 0.0;
    std::optional<int> m_selected;
    bool m_movingForward = true;
    bool m_internalChange = false;
    int m_generation = 0;
    int m_from = -1;
    int m_to = -1;
    double m_segment = 1.0;
    double m_originStart = 0.0, m_originEnd = 1.0;
    double m_arrivalStart = 0.0;
};

// An item's place in a relay's group.
struct SweepSlot {
    QPointer<SweepRelay> relay;
    int index = -1;
    bool operator==(const SweepSlot& o) const { return relay.data() == o.relay.data() && index == o.index; }
};

// Follows a slot's relay and calls back only when the slot's cue changes, so an item rebuilds its
// looks once per change of cue rather than on every tick of the sweep.
class SweepCueBuilder : public QObject {
    Q_OBJECT
public:
    using Builder = std::function<void(const SweepCue&)>;
    SweepCueBuilder(std::optional<SweepSlot> slot, Builder builder, QObject* parent = nullptr);
    void setSlot(std::optional<SweepSlot> slot);
    // The group rebuilt the item: build with the present cue whether or not it changed.
    void rebuild();
    SweepCue cue() const { return m_cue; }
    int buildCount() const { return m_builds; }

private:
    void onRelay();
    void build(const SweepCue& cue);
    std::optional<SweepSlot> m_slot;
    Builder m_builder;
    SweepCue m_cue;
    int m_builds = 0;
    QMetaObject::Connection m_conn;
};

// Direction tracking for a group without a relay (two chips side by side).
class SelectSweepTravel {
public:
    void update(int index);
    std::optional<int> lastIndex() const { return m_last; }
    bool movingForward() const { return m_movingForward; }
    SweepDirection directionFor(bool selected) const { return selected == m_movingForward ? SweepDirection::left : SweepDirection::right; }

private:
    std::optional<int> m_last;
    bool m_movingForward = true;
};

// The accent fill of one selectable item. The host paints it under its content with paint(); the
// sweep drives its own 180 ms in / 120 ms out controller and repaints the host on every change, and
// while its slot's relay sweeps, the relay's range decides the clip instead.
class SelectSweep : public QObject {
    Q_OBJECT
public:
    struct Config {
        bool selected = false;
        QColor color = QColor::fromRgba(0xFF3D8BFF);
        SweepDirection direction = SweepDirection::left;
        CutShapeBorder shape = CutShapeBorder(QSizeF(6, 11));
        std::optional<SweepSlot> slot;
    };
    // The kit's cut of a selectable item: 6 by 11, or 4 by 7 on chips lower than 36 pixels.
    static CutShapeBorder shapeForHeight(double height) { return CutShapeBorder(height < 36 ? QSizeF(4, 7) : QSizeF(6, 11)); }
    // The clip of the fill for an item of size `size` (pixels): the relay range when one is given,
    // else the part the own progress p has grown from the direction's edge.
    static QRectF clipRect(QSizeF size, double progress, SweepDirection direction, std::optional<SweepRange> range = std::nullopt);

    SelectSweep(QWidget* host, Config config);
    void setSelected(bool selected);
    void setDirection(SweepDirection d) { m_config.direction = d; }
    void setSlot(std::optional<SweepSlot> slot);
    const Config& config() const { return m_config; }
    // Controller value and the curved progress the clip follows.
    double controllerValue() const { return m_value; }
    double progress() const;
    bool isRunning() const { return m_anim.state() == QAbstractAnimation::Running; }
    void settle();
    // Stops the own controller at value v (still snapshots).
    void freezeAt(double v);
    // Opacity and clip the fill would be painted with in a rect of this size.
    double fillOpacity() const;
    QRectF currentClip(QSizeF size) const;
    void paint(QPainter& p, const QRectF& rect, double zoom) const;
    // Draws a highlighted item's label so it reads at every moment of a sweep: `draw` paints the
    // label in the colour it is given, once in onFill clipped to where the fill lies and once in
    // offFill over the rest. A sweep still travelling towards its destination has not covered it yet.
    void paintLabel(QPainter& p, const QRectF& rect, const QColor& onFill, const QColor& offFill,
                    const std::function<void(QPainter&, const QColor&)>& draw) const;

private:
    QPointer<QWidget> m_host;
    Config m_config;
    QVariantAnimation m_anim;
    double m_value;
    bool m_forward = true;
    QMetaObject::Connection m_relayConn;
};
