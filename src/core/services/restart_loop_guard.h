#pragma once
// Notices a code-push patch that crashes the app soon after start: every launch is recorded with
// whether the previous one ever became stable; three launches within 60 s, at least two of them
// after an unfinished boot, are a loop. A patch is only reported and flagged; a full update that
// loops is rolled back to the AppImage kept from before it (through `rollBack`).
#include "core/services/storage/sqlite_box_store.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>

class RestartLoopGuard : public QObject {
    Q_OBJECT
public:
    static RestartLoopGuard& instance();

    static constexpr qint64 kWindowMs = 60000;
    static constexpr int kLoopThreshold = 3;
    static constexpr int kUncleanThreshold = 2;
    static constexpr qint64 kBootStableMs = 8000;
    static constexpr qint64 kAutoClearMs = 60000;
    static constexpr int kMaxEntries = 10;

    QCoro::Task<void> init(StorageBox box);
    void recordLaunch();
    bool isLoopDetected();
    QCoro::Task<void> onLoopDetected();
    // Starts the 8 s stable timer; the caller invokes it after the first frame has been drawn.
    void scheduleBootStable();
    void markBootStable();
    void scheduleAutoClear();
    bool isLoopDetectedRecently();
    QCoro::Task<void> clearLoopState();

    int launchesInWindow();
    int uncleanInWindow();
    // The running code-push patch number; none when there is none or the client is unavailable.
    std::function<std::optional<int>()> patchNumberReader;
    // The version of a full application update installed and not yet stable, when there is one.
    std::function<std::optional<QString>()> recentUpdateReader;
    // Puts the build before that update back and starts it; true when it did. Called once a loop
    // is detected with no patch to blame and an update on probation.
    std::function<bool()> rollBack;
    // Called when the boot became stable (not on a quit): the way back is no longer needed.
    std::function<void()> onBootStable;
    void resetForTest();

Q_SIGNALS:
    void loopStateChanged();

private:
    RestartLoopGuard() = default;
    QList<qint64> readList(const char* key);
    void appendCapped(const char* key, qint64 value);
    int countSince(const char* key, qint64 since);
    void noteBadValue(const char* key);
    std::optional<StorageBox> m_box;
    QSet<QString> m_reportedBadKeys;
};

// "2026-03-01T18:05:09.123" plus microseconds when not zero, local time, no zone.
QString restartLoopTimestamp(const QDateTime& t);
