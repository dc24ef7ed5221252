/*
 * Detects an app that keeps restarting without reaching a stable boot, reports it, and can trigger
 * a rollback. Each launch stores its time and raises a boot flag that is lowered once the boot
 * counts as stable; a launch that finds the flag still raised is also recorded as unclean. A loop
 * needs enough launches and enough unclean ones inside the same time window. All of this state
 * lives in the storage box, so init must come before recordLaunch, and without a box the checks
 * answer no and nothing is recorded.
 */
#include "core/services/restart_loop_guard.h"

#include "core/services/error_reporting.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QSet>

RestartLoopGuard& RestartLoopGuard::instance() {
    static RestartLoopGuard guard;
    return guard;
}

// Written in local time without an offset; isLoopDetectedRecently parses it back as local time.
QString restartLoopTimestamp(const QDateTime& t) {
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QCoro::Task<void> RestartLoopGuard::init(StorageBox box) {
    m_box = std::move(box);
    co_return;
}

// Returns the whole list or nothing: one entry that is not an integer, as in [1, "x", 3], empties
// the result and removes the key. No box, no value and null all give an empty list.
QList<qint64> RestartLoopGuard::readList(const char* key) {
    QList<qint64> out;
    if (!m_box) return out;
    bool undecodable = false;
    const std::optional<Json> v = m_box->getOrDrop(QString::fromLatin1(key), &undecodable);
    if (undecodable) noteBadValue(key);
    if (!v || v->is_null()) return out;
    bool ok = v->is_array();
    if (ok)
        for (const Json& e : *v) {
            if (!e.is_number_integer() && !e.is_number_unsigned()) {
                ok = false;
                break;
            }
            out.append(e.get<qint64>());
        }
    if (!ok) {
        // A damaged value must not switch loop detection off for good: forget it (it is rewritten
        // by the next append) and say so once.
        out.clear();
        noteBadValue(key);
        m_box->remove(QString::fromLatin1(key));
    }
    return out;
}

void RestartLoopGuard::noteBadValue(const char* key) {
    // A damaged value must not switch loop detection off for good: it is forgotten (the next
    // write starts it afresh) and said once.
    if (m_reportedBadKeys.contains(QString::fromLatin1(key))) return;
    // Marked before reporting, so each key is reported once until resetForTest, however often the
    // lists are read.
    m_reportedBadKeys.insert(QString::fromLatin1(key));
    consoleLog(QStringLiteral("[RestartLoopGuard] ignoring malformed \"%1\"").arg(QLatin1String(key)));
    ErrorReport r;
    r.reason = QStringLiteral("RestartLoopGuard malformed state");
    r.error = QStringLiteral("update_guard/%1 could not be read and was reset").arg(QLatin1String(key));
    r.warning = true;
    reportError(r);
}

// Needs a box; recordLaunch checks for it. The oldest entries are dropped first, which also caps
// every count at kMaxEntries, so that limit must not fall below the detection thresholds.
void RestartLoopGuard::appendCapped(const char* key, qint64 value) {
    QList<qint64> list = readList(key);
    list.append(value);
    while (list.size() > kMaxEntries) list.removeFirst();
    Json arr = Json::array();
    for (qint64 v : list) arr.push_back(v);
    m_box->put(QString::fromLatin1(key), arr);
}

void RestartLoopGuard::recordLaunch() {
    if (!m_box) return;
    const qint64 now = Clock::instance().nowMsSinceEpoch();
    bool undecodable = false;
    // Read before the flag is raised again below; the other way round, every launch would look
    // unclean. A true value means the previous start never got as far as markBootStable.
    const std::optional<Json> boot = m_box->getOrDrop(QStringLiteral("boot_in_progress"), &undecodable);
    if (undecodable) noteBadValue("boot_in_progress");
    const bool unclean = boot && boot->is_boolean() && boot->get<bool>();
    // Both lists and the flag change in one transaction, so a launch is not left half recorded. An
    // unclean launch puts the same time in both lists.
    m_box->transaction([&] {
        appendCapped("launch_timestamps", now);
        if (unclean) appendCapped("unclean_launch_timestamps", now);
        m_box->put(QStringLiteral("boot_in_progress"), true);
    });
}

// The bound is inclusive, and the entries need not be in order.
int RestartLoopGuard::countSince(const char* key, qint64 since) {
    int n = 0;
    for (qint64 t : readList(key))
        if (t >= since) ++n;
    return n;
}

int RestartLoopGuard::launchesInWindow() {
    return m_box ? countSince("launch_timestamps", Clock::instance().nowMsSinceEpoch() - kWindowMs) : 0;
}

int RestartLoopGuard::uncleanInWindow() {
    return m_box ? countSince("unclean_launch_timestamps", Clock::instance().nowMsSinceEpoch() - kWindowMs) : 0;
}

// Many launches alone are not a loop: someone reopening the app after stable boots raises the
// first count but not the second.
bool RestartLoopGuard::isLoopDetected() {
    if (!m_box) return false;
    return launchesInWindow() >= kLoopThreshold && uncleanInWindow() >= kUncleanThreshold;
}

// The order matters: the report reads the window counts before the history is wiped, and the
// rollback comes last, after listeners have been told.
QCoro::Task<void> RestartLoopGuard::onLoopDetected() {
    if (!m_box) co_return;
    const QString at = restartLoopTimestamp(Clock::instance().nowUtc());
    m_box->put(QStringLiteral("loop_detected_at"), at.toStdString());
    std::optional<int> patch;
    // A reader that throws is treated as having no answer, so the loop is still reported.
    try {
        if (patchNumberReader) patch = patchNumberReader();
    } catch (...) {
        patch.reset();
    }
    const QString patchText = patch ? QString::number(*patch) : QStringLiteral("null");
    // Only what is installed is blamed: a patch, else a full update still on probation, else
    // nothing (the shipped build itself is crashing).
    std::optional<QString> update;
    // An installed patch takes the blame alone. The update is then not even looked up, which also
    // rules out the rollback further down.
    if (!patch) {
        try {
            if (recentUpdateReader) update = recentUpdateReader();
        } catch (...) {
            update.reset();
        }
    }
    QString advice;
    if (patch)
        advice = QStringLiteral("Recent updates look unstable; the installed code-push patch is suspected.");
    else if (update)
        advice = QStringLiteral("No code-push patch is installed; the update to %1 is suspected.").arg(*update);
    else
        advice = QStringLiteral("No code-push patch is installed; nothing installed to blame.");
    consoleLog(QStringLiteral("[RestartLoopGuard] Loop detected — patch=") + patchText + QStringLiteral(". ") + advice);
    ErrorReport r;
    if (patch)
        r.reason = QStringLiteral("Restart loop detected — installed code-push patch suspected");
    else if (update)
        r.reason = QStringLiteral("Restart loop detected — newly installed update %1 suspected").arg(*update);
    else
        r.reason = QStringLiteral("Restart loop detected — no code-push patch installed");
    // The reason names the suspect; the text says what was seen, so the report never reads the
    // same sentence twice.
    r.error = QStringLiteral("%1 starts within %2 s, %3 of them after a start that never became stable. ")
                  .arg(launchesInWindow())
                  .arg(kWindowMs / 1000)
                  .arg(uncleanInWindow()) +
              advice;
    r.warning = true;
    r.tags.insert(QStringLiteral("codepush_patch_number"), patch ? QString::number(*patch) : QStringLiteral("baseline"));
    QVariantMap ctx{{QStringLiteral("patch_number"), patch ? QVariant(*patch) : QVariant()},
                    {QStringLiteral("detected_at"), at},
                    {QStringLiteral("threshold"), kLoopThreshold},
                    {QStringLiteral("window_seconds"), int(kWindowMs / 1000)},
                    {QStringLiteral("launches_in_window"), launchesInWindow()},
                    {QStringLiteral("unclean_boots_in_window"), uncleanInWindow()}};
    r.extras.insert(QStringLiteral("restart_loop"), ctx);
    // A std::exception from reporting must not keep the signal and the rollback from happening.
    try {
        reportError(r);
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[RestartLoopGuard] Sentry report failed: ") + QString::fromUtf8(e.what()));
    }
    Q_EMIT loopStateChanged();
    // Rolls back only when an update is the suspect and a handler is set; a suspected patch is
    // just reported.
    if (!patch && update && rollBack) {
        // The build put back starts with a clean history: its first boot is not counted unclean.
        try {
            // "loop_detected_at" is kept, so isLoopDetectedRecently can still answer yes after the
            // rollback.
            m_box->transaction([&] {
                m_box->remove(QStringLiteral("launch_timestamps"));
                m_box->remove(QStringLiteral("unclean_launch_timestamps"));
                m_box->put(QStringLiteral("boot_in_progress"), false);
            });
        } catch (const std::exception& e) {
            consoleLog(QStringLiteral("[RestartLoopGuard] could not reset the launch history: ") + QString::fromUtf8(e.what()));
        }
        // Attempted even when resetting the history failed with a std::exception.
        try {
            rollBack();
        } catch (...) {
            consoleLog(QStringLiteral("[RestartLoopGuard] rollback failed"));
        }
    }
}

// A process that ends before this timer fires, with the flag not lowered by another call, leaves
// it raised for the next recordLaunch to count. The flag is lowered before onBootStable runs, so
// the callback already sees a stable boot.
void RestartLoopGuard::scheduleBootStable() {
    Clock::instance().singleShot(kBootStableMs, this, [this] {
        markBootStable();
        if (onBootStable) onBootStable();
    });
}

void RestartLoopGuard::markBootStable() {
    if (!m_box) return;
    // If the write fails the flag stays raised, and the next launch is counted as unclean.
    try {
        m_box->put(QStringLiteral("boot_in_progress"), false);
    } catch (...) {
    }
}

void RestartLoopGuard::scheduleAutoClear() {
    Clock::instance().singleShot(kAutoClearMs, this, [this] {
        if (!isLoopDetectedRecently()) return;
        [this]() -> QCoro::Task<void> {
            co_await clearLoopState();
            consoleLog(QStringLiteral("[RestartLoopGuard] Auto-cleared loop warning after 60s."));
        }();
    });
}

// No box, a failed read, a value that is not a string and an unparsable time all count as no
// recent loop.
bool RestartLoopGuard::isLoopDetectedRecently() {
    if (!m_box) return false;
    std::optional<Json> v;
    try {
        v = m_box->get(QStringLiteral("loop_detected_at"));
    } catch (...) {
        return false;
    }
    if (!v || !v->is_string()) return false;
    const QString text = QString::fromStdString(v->get<std::string>());
    // Microsecond digits beyond what the parser takes are dropped.
    QString trimmed = text;
    const int dot = trimmed.indexOf(QLatin1Char('.'));
    // Keeps the dot and three digits: with the dot at index 19, a text of 26 characters is cut to
    // 23.
    if (dot > 0 && trimmed.size() > dot + 4) trimmed.truncate(dot + 4);
    QDateTime at = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!at.isValid()) return false;
    // Whole seconds, cut toward zero: 59999 ms gives 59 and is recent, 60000 ms gives 60 and is
    // not.
    const qint64 seconds = at.msecsTo(Clock::instance().nowUtc()) / 1000;
    return seconds < 60;
}

// "boot_in_progress" is left alone, since it tracks the current start and not the past loop.
QCoro::Task<void> RestartLoopGuard::clearLoopState() {
    if (!m_box) co_return;
    m_box->remove(QStringLiteral("loop_detected_at"));
    m_box->remove(QStringLiteral("launch_timestamps"));
    m_box->remove(QStringLiteral("unclean_launch_timestamps"));
    Q_EMIT loopStateChanged();
}

// The instance is shared by the whole process, so the box, the reported keys and the callbacks
// would otherwise carry over from one test to the next.
void RestartLoopGuard::resetForTest() {
    m_box.reset();
    m_reportedBadKeys.clear();
    patchNumberReader = nullptr;
    recentUpdateReader = nullptr;
    rollBack = nullptr;
    onBootStable = nullptr;
}
