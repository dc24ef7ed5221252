#pragma once
// The app bar's coach update chip: download progress, ready to install (with a menu to install now
// or on the next app launch), installing, done (for 8 s) or failed. Nothing while no update is
// under way.
//
// It reads the updater through CoachUpdateSource, a small seam over CoachUpdaterService: the
// service's own state and installed version, and the download and install members through hooks
// that start-up connects once the updater offers them (unset hooks read as nothing known and do
// nothing). Tests and the screen renderer set a snapshot on a source of their own.
#include "core/services/coach_updater_service.h"
#include "presentation/widgets/app_bar/app_bar_chip.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ClockTimer;

struct CoachUpdateSnapshot {
    CoachUpdaterState state = CoachUpdaterState::idle;
    double progress = 0.0;          // 0..1
    qint64 bytesReceived = 0;
    qint64 bytesTotal = 0;
    QString availableVersion;       // of the manifest entry for this platform; empty when unknown
    QString installedVersion;
    QString lastError;
    bool installDeferred = false;
};

class CoachUpdateSource : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<double()> progress;
        std::function<qint64()> bytesReceived;
        std::function<qint64()> bytesTotal;
        std::function<QString()> availableVersion;
        std::function<QString()> lastError;
        std::function<bool()> installDeferred;
        std::function<void(bool force)> installNow;
        std::function<void()> deferInstall;
    };
    // Over `service` (null: the process-wide updater), following its `changed`.
    explicit CoachUpdateSource(CoachUpdaterService* service = nullptr, QObject* parent = nullptr);
    // The source the app bar uses unless given another; start-up sets its hooks.
    static CoachUpdateSource& instance();

    void setHooks(Hooks hooks);
    CoachUpdateSnapshot snapshot() const;
    void installNow(bool force);
    void deferInstall();

    // TEST SEAM: from now on reads this snapshot instead of the updater, and notifies. installNow and
    // deferInstall then only count their calls (deferInstall also sets the deferred flag).
    void setSnapshotForTest(const CoachUpdateSnapshot& snapshot);
    int installNowCallsForTest() const { return m_installNowCalls; }
    int deferInstallCallsForTest() const { return m_deferCalls; }
    bool lastInstallForceForTest() const { return m_lastForce; }

Q_SIGNALS:
    void changed();

private:
    QPointer<CoachUpdaterService> m_service;
    Hooks m_hooks;
    std::optional<CoachUpdateSnapshot> m_testSnapshot;
    int m_installNowCalls = 0;
    int m_deferCalls = 0;
    bool m_lastForce = false;
};

class CoachUpdateIndicator : public QWidget {
    Q_OBJECT
public:
    enum class Kind { none, downloading, readyToInstall, installing, completed, errored };
    static Kind kindFor(CoachUpdaterState state);
    // The chip of a kind, for every kind but none and completed-after-hiding.
    static AppBarChipContent contentFor(Kind kind, const CoachUpdateSnapshot& s);
    static QString downloadTooltip(const CoachUpdateSnapshot& s);
    static constexpr int kCompletedVisibleMs = 8000;

    // `source` null: CoachUpdateSource::instance().
    explicit CoachUpdateIndicator(CoachUpdateSource* source = nullptr, QWidget* parent = nullptr);
    Kind kind() const { return m_kind; }
    AppBarChip* chip() const { return m_chip; }
    bool isShowingChip() const { return m_showing; }
    // The ready chip's menu: two items, "now" and "later"; open while the returned widget lives.
    QWidget* openInstallMenu();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void rebuild();
    QPointer<CoachUpdateSource> m_source;
    Kind m_kind = Kind::none;
    bool m_completedHidden = false;
    bool m_showing = false;
    std::unique_ptr<ClockTimer> m_hideTimer;
    AppBarChip* m_chip;
};
