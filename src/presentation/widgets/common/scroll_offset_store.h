#pragma once
// Remembers the vertical offset of scroll areas by a key and brings an area back to its remembered
// offset once its content has grown tall enough.
//
// An offset is recorded on every change the player (or the program) makes. A change that only
// follows from the content becoming shorter (Qt pulls the value back into the new range) is not
// recorded, so a list that reloads keeps the position it had before.
//
//     ScrollOffsetStore offsets;
//     offsets.track("Game Analysis", historyArea);
//     ...
//     offsets.restore("Game Analysis", historyArea, [this] { return m_key == "Game Analysis"; });
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QAbstractScrollArea;
class QScrollArea;
class QWidget;
class ClockTimer;

// The app's thin vertical scroll bar (a hairline handle on no track, no arrows), for scroll areas.
QString thinScrollBarStyle();
// A frameless, resizable, vertical-only scroll area that shows what lies behind it.
QScrollArea* clearVerticalScrollArea(QWidget* parent = nullptr);
// Calls `changed` with the width the area's vertical bar takes now (0 while it is hidden), at once
// and each time the bar shows, hides or changes width, so a page can give that width back out of
// its own side margin and keep its edges where they were.
void followScrollBarWidth(QAbstractScrollArea* area, std::function<void(int barWidth)> changed);
// Hover feedback belongs to what is under the pointer: when the area scrolls, open tooltips and
// hover cards close, and the widgets now under a pointer that did not move are told so.
void dropHoverOnScroll(QAbstractScrollArea* area);

class ScrollOffsetStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kRestoreAttempts = 40;
    static constexpr int kRestoreIntervalMs = 50;

    explicit ScrollOffsetStore(QObject* parent = nullptr);
    ~ScrollOffsetStore() override;

    // Records area's vertical offset under key from now on (one area per key; a later area replaces it).
    void track(const QString& key, QAbstractScrollArea* area);
    QAbstractScrollArea* area(const QString& key) const;
    std::optional<int> offset(const QString& key) const;
    void setOffset(const QString& key, int offset);

    // Brings area to the offset saved under key: nothing when none above 0 is saved. The first
    // attempt runs now. Each attempt stops when `stillWanted` says no or the area has been scrolled
    // already; it jumps as soon as the content reaches the target. Otherwise it tries again every
    // interval (Clock timers), and the last of `attempts` jumps to the target clamped to what the
    // content allows. A new restore of the same key replaces one in progress.
    void restore(const QString& key, QAbstractScrollArea* area, std::function<bool()> stillWanted, int attempts = kRestoreAttempts,
                 int intervalMs = kRestoreIntervalMs);
    bool isRestoring(const QString& key) const;
    int restoreAttempts(const QString& key) const;

Q_SIGNALS:
    void restored(const QString& key, int offset);

private:
    struct Restore;
    void attempt(const QString& key);
    QHash<QString, QPointer<QAbstractScrollArea>> m_areas;
    QHash<QString, int> m_offsets;
    QHash<QString, QList<QMetaObject::Connection>> m_conns;
    QHash<QString, std::shared_ptr<Restore>> m_restores;
};
