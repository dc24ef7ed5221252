#pragma once
// Turns the stream of dot centres a chart reports while it paints into a few commits of positions
// that really moved, so the chart lays its hover targets out again once per settled change instead
// of on every frame of its line transitions.
#include "core/utils/clock.h"

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// An insertion-ordered map from point index to position.
class DotPositions {
public:
    const QPointF* find(int index) const;
    void set(int index, QPointF pos);
    bool isEmpty() const { return m_items.empty(); }
    int size() const { return int(m_items.size()); }
    void clear() { m_items.clear(); }
    const std::vector<std::pair<int, QPointF>>& items() const { return m_items; }
    bool operator==(const DotPositions&) const = default;

private:
    std::vector<std::pair<int, QPointF>> m_items;
};

class DotPositionSettler {
public:
    using CommitFn = std::function<void(const DotPositions& changes)>;
    static constexpr double kTolerance = 0.5;
    static constexpr int kDebounceMs = 150;
    static constexpr int kSettleMs = 170;

    explicit DotPositionSettler(CommitFn onCommit);
    ~DotPositionSettler();
    DotPositionSettler(const DotPositionSettler&) = delete;
    DotPositionSettler& operator=(const DotPositionSettler&) = delete;

    // A dot was drawn with its centre at pos (plot-area coordinates).
    void report(int index, QPointF pos);
    // The chart's points, metric or range changed: hold commits for the settle window.
    void beginSettle();
    // The committed positions for a plot area of this size, scaled from the size they were committed at.
    DotPositions positionsFor(QSizeF size) const;
    // The owner's plot size at its latest layout.
    void setSize(QSizeF size) { m_size = size; }
    QSizeF committedSize() const { return m_committedSize; }
    const DotPositions& committed() const { return m_committed; }
    const DotPositions& pending() const { return m_pending; }
    bool isDebouncing() const { return m_commitTimer && m_commitTimer->isActive(); }
    bool isSettling() const { return m_settleTimer && m_settleTimer->isActive(); }
    void dispose();

private:
    void commit();
    void startCommitTimer(qint64 ms);
    CommitFn m_onCommit;
    DotPositions m_committed, m_pending;
    QSizeF m_size{0, 0}, m_committedSize{0, 0};
    std::unique_ptr<ClockTimer> m_commitTimer, m_settleTimer;
};
