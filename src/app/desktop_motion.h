#pragma once
// The desktop's "reduce animations" wish, which every animation reads through reduceMotionOf():
// GNOME's "enable-animations" and KDE's animation factor, read through the desktop settings portal
// (with gsettings and kdeglobals behind it), once at start and again whenever the portal reports a
// change. Without any answer motion stays on.
//
// Nothing here waits on the UI thread: the portal is asked with pending calls and the fallback
// (a gsettings child, the kdeglobals file) runs on a worker thread. The app's own start holds the
// fallback back until its store is open: the child is another program, and dconf behind it writes
// under $XDG_RUNTIME_DIR, so a start that ends on the fatal page starts none and writes nowhere
// but its data folder; the portal, a call on the bus, is asked at once. Until the first answer is in, or
// kFirstAnswerWaitMs have passed, the kit's entrances hold back, so a player who asked for reduced
// motion never sees the first screen rise into place. Under the test harness the real desktop is
// never read; tests give a reader or a bus of their own.
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ClockTimer;
class QDBusPendingCallWatcher;

struct DesktopMotionAnswers {
    std::optional<bool> gnomeEnableAnimations;  // org.gnome.desktop.interface enable-animations
    std::optional<double> kdeAnimationFactor;   // kdeglobals [KDE] AnimationDurationFactor
};

// Reduce when GNOME's animations are off or KDE's factor is 0; none when the desktop said nothing.
std::optional<bool> reduceMotionFromAnswers(const DesktopMotionAnswers& answers);

class DesktopMotionPreference : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<DesktopMotionAnswers()>;
    // How long the first screen's entrances wait for the desktop's answer.
    static constexpr int kFirstAnswerWaitMs = 200;
    // How long one portal call may take before the portal counts as silent.
    static constexpr int kPortalTimeoutMs = 500;

    // When the fallback may run: as soon as the portal gives no answer, or only once
    // releaseFallback() has been called.
    enum class Fallback { atOnce, heldUntilReleased };

    // Reads the wish with `reader` now, on the calling thread (tests). An empty reader is the real
    // desktop's, read asynchronously (refused under the test harness, where motion stays as it is),
    // with its fallback held until releaseFallback().
    static DesktopMotionPreference& install(Reader reader = {});
    // Reads the wish through the settings portal on `bus` without waiting for it and follows the
    // portal's changes; when the portal gives no answer, `fallback` runs on a worker thread (at
    // once, or once released).
    static DesktopMotionPreference& installOnBus(const QDBusConnection& bus, Reader fallback = {},
                                                 Fallback when = Fallback::atOnce);
    // The app's store is open: a fallback held until now runs, when the portal has not answered.
    static void releaseFallback();
    static DesktopMotionPreference* current();

    // Reads again and applies the answer (asynchronously when reading through a bus).
    void refresh();
    // One "SettingChanged" of the portal: applies the new value when it is about animations.
    void onSettingChanged(const QString& nameSpace, const QString& key, const QVariant& value);
    bool reduce() const { return m_reduce; }
    // True once SettingChanged of the portal reaches this object.
    bool isFollowingChanges() const { return m_listening; }
    // True while the fallback is wanted and waits for releaseFallback().
    bool isFallbackWaiting() const { return m_fallbackWanted.has_value(); }

    // The real desktop's answers without the portal: gsettings and kdeglobals. Blocks (it runs a
    // child process): call it only off the UI thread.
    static DesktopMotionAnswers readDesktopFallback();
    // Whether the session names a bus that can be reached without starting one: an address in the
    // environment, or the per-user bus socket under the runtime directory.
    static bool sessionBusKnown(const QString& addressVariable, const QString& runtimeDir);

Q_SIGNALS:
    // An answer (or the end of the wait for one) has been applied.
    void answered();

private Q_SLOTS:
    void onSettingChangedSlot(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
        onSettingChanged(nameSpace, key, value.variant());
    }

private:
    explicit DesktopMotionPreference(QObject* parent = nullptr);
    ~DesktopMotionPreference() override;
    void reset();
    void startFirstAnswerWait();
    void settleFirstAnswer();
    void readPortal();
    void readPortalKey(int generation, const QString& nameSpace, const QString& key, const QString& method,
                       std::shared_ptr<struct PortalRound> round);
    void portalKeyDone(int generation, std::shared_ptr<struct PortalRound> round);
    void runFallback(int generation);
    // Starts the fallback's worker for `generation`.
    void startFallback(int generation);
    // Applies the worker's answer in `slot` for `generation` unless it has been applied already.
    void takeFallbackAnswer(const std::shared_ptr<struct FallbackAnswer>& slot, int generation);
    // Applies every answer that has arrived but not been delivered by the event loop yet.
    void collectArrived();
    void apply(const DesktopMotionAnswers& answers, bool withAnswer);
    void listen();

    // A portal call still out, and what to do with its reply.
    struct OpenCall {
        QDBusPendingCallWatcher* watcher = nullptr;
        std::function<void()> onReply;
    };
    // Runs the call's reply handler once: from its watcher's signal or from collectArrived().
    void replyArrived(QDBusPendingCallWatcher* watcher);

    Reader m_reader;    // synchronous reader (tests)
    Reader m_fallback;  // run on a worker when the portal is silent
    std::optional<QDBusConnection> m_bus;
    bool m_listening = false;
    bool m_async = false;
    int m_generation = 0;
    // The fallback waits for releaseFallback(); the generation that asked for it meanwhile.
    bool m_fallbackHeld = false;
    std::optional<int> m_fallbackWanted;
    DesktopMotionAnswers m_answers;
    std::unique_ptr<ClockTimer> m_wait;
    bool m_reduce = false;
    std::vector<OpenCall> m_openCalls;
    // The worker's answer, taken by its queued delivery or earlier by collectArrived().
    std::shared_ptr<struct FallbackAnswer> m_fallbackAnswer;
};
