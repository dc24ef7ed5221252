/*
 * Gathers reported dot positions as pending and moves them to the committed set in batches,
 * calling the owner back with just the entries that moved. A report arms the commit timer, at 0 ms
 * while nothing is committed and at the debounce delay afterwards, unless a settle window is
 * running. Each commit with pending entries also records the plot size last given to setSize, and
 * positionsFor scales from it, so the owner must set the size before the commit.
 */
#include "presentation/widgets/custom/dot_position_settler.h"

#include <cmath>

namespace {
double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }
}  // namespace

// The pointer leads into the vector: a later set that appends, or a clear, can invalidate it, so
// use it before either.
const QPointF* DotPositions::find(int index) const {
    for (const auto& [i, p] : m_items)
        if (i == index) return &p;
    return nullptr;
}

void DotPositions::set(int index, QPointF pos) {
    for (auto& [i, p] : m_items)
        if (i == index) {
            p = pos;
            return;
        }
    m_items.emplace_back(index, pos);
}

DotPositionSettler::DotPositionSettler(CommitFn onCommit) : m_onCommit(std::move(onCommit)) {}

DotPositionSettler::~DotPositionSettler() { dispose(); }

void DotPositionSettler::report(int index, QPointF pos) {
    // Measured from the last accepted position, pending before committed, so slow drift still
    // counts: from 0, a report at 0.3 is dropped and one at 0.6 is taken.
    const QPointF* previous = m_pending.find(index);
    if (!previous) previous = m_committed.find(index);
    if (previous && distance(*previous, pos) < kTolerance) return;
    m_pending.set(index, pos);
    if (!m_committed.isEmpty()) {
        // While a settle window runs its end commits; otherwise wait for the reports to go quiet.
        if (!isSettling()) startCommitTimer(kDebounceMs);
        return;
    }
    // Nothing to lay out with yet: commit as soon as this turn of the loop is over.
    if (!m_commitTimer) startCommitTimer(0);
}

void DotPositionSettler::startCommitTimer(qint64 ms) {
    if (m_commitTimer) m_commitTimer->stop();
    else {
        m_commitTimer = Clock::instance().createTimer();
        m_commitTimer->setSingleShot(true);
        QObject::connect(m_commitTimer.get(), &ClockTimer::timeout, m_commitTimer.get(), [this] { commit(); });
    }
    m_commitTimer->start(ms);
}

void DotPositionSettler::beginSettle() {
    if (!m_settleTimer) {
        m_settleTimer = Clock::instance().createTimer();
        m_settleTimer->setSingleShot(true);
        QObject::connect(m_settleTimer.get(), &ClockTimer::timeout, m_settleTimer.get(), [this] {
            if (m_commitTimer) m_commitTimer->stop();
            commit();
        });
    }
    // A second call restarts the window, so commits wait until kSettleMs after the latest change.
    m_settleTimer->stop();
    m_settleTimer->start(kSettleMs);
}

void DotPositionSettler::commit() {
    // The timer may be the one firing, so it is let go of rather than destroyed inside its signal.
    if (m_commitTimer) {
        m_commitTimer->stop();
        m_commitTimer.release()->deleteLater();
    }
    if (m_pending.isEmpty()) return;
    DotPositions changes;
    for (const auto& [i, p] : m_pending.items()) {
        const QPointF* old = m_committed.find(i);
        // A dot may wander off and return before the commit: committed at 10, reported at 12 and
        // then at 10.2, it is dropped here.
        if (old && distance(*old, p) < kTolerance) continue;
        changes.set(i, p);
    }
    m_pending.clear();
    m_committedSize = m_size;
    if (changes.isEmpty()) return;
    for (const auto& [i, p] : changes.items()) m_committed.set(i, p);
    // Runs last, so a callback that reads committed() or positionsFor() already sees the new
    // state.
    if (m_onCommit) m_onCommit(changes);
}

DotPositions DotPositionSettler::positionsFor(QSizeF size) const {
    if (size == m_committedSize) return m_committed;
    // Avoids dividing by the 0 by 0 size held before the first commit; written as !(x > 0), it
    // catches NaN too. Otherwise a dot at 50, 20 committed at 200 by 100 becomes 100, 20 at 400 by
    // 100.
    if (!(m_committedSize.width() > 0) || !(m_committedSize.height() > 0) || !(size.width() > 0) || !(size.height() > 0)) return m_committed;
    const double sx = size.width() / m_committedSize.width(), sy = size.height() / m_committedSize.height();
    DotPositions out;
    for (const auto& [i, p] : m_committed.items()) out.set(i, QPointF(p.x() * sx, p.y() * sy));
    return out;
}

void DotPositionSettler::dispose() {
    if (m_commitTimer) m_commitTimer->stop();
    if (m_settleTimer) m_settleTimer->stop();
}
