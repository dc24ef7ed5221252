#pragma once
// "/performance-monitor": the troubleshooting view of the in-process performance monitor. It shows,
// live once a second, where the app is slow, whether it stays quiet behind the game, and what the
// coach costs (measured from outside by pid, and the coach's own flight-recorder report). The user
// can pause the refresh, reset the statistics, copy a plain-text report and export the JSON.
#include "core/services/coach/flight_recorder.h"
#include "core/services/performance/perf_monitor.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/perf_monitor/perf_widgets.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class QScrollArea;
class ScrollAnchor;
class QVBoxLayout;
class PerfActionButton;
class PerfNoticeLine;
enum class AppLifecycleState;

class PerformanceMonitorScreen : public QWidget {
    Q_OBJECT
public:
    using SnapshotProvider = std::function<PerfSnapshot()>;
    using CoachProvider = std::function<QCoro::Task<QList<FlightRecorderSample>>()>;

    static constexpr int kRefreshMs = 1000;
    static constexpr int kNoticeMs = 2000;
    static constexpr int kEventLimit = 50;
    static constexpr double kCoachWindowSec = 120;

    // Without providers the screen reads the process-wide monitor (coach processes only in its
    // process samples) and the coach's flight recorder in the shared runtime directory.
    explicit PerformanceMonitorScreen(SnapshotProvider snapshot = {}, CoachProvider coach = {}, QWidget* parent = nullptr);
    ~PerformanceMonitorScreen() override;

    // State, for the tests and the render tool.
    bool paused() const { return m_paused; }
    bool resumed() const { return m_resumed; }
    bool exporting() const { return m_exporting; }
    bool timerRunning() const;
    int tickCount() const { return m_ticks; }
    int refreshCount() const { return m_refreshes; }
    const std::optional<PerfSnapshot>& snapshot() const { return m_snapshot; }
    const std::optional<FlightRecorderSample>& coachSample() const { return m_coachSample; }
    std::optional<QString> notice() const { return m_notice; }
    bool noticeIsError() const { return m_noticeError; }
    const CoachTrend& coachTrend() const { return m_trend; }
    const QList<double>& cpuSeries() const { return *m_cpuSeries; }
    OverlayRoute* openDialog() const { return m_dialog; }

    PerfActionButton* copyAction() const { return m_copy; }
    PerfActionButton* exportAction() const { return m_export; }
    PerfActionButton* resetAction() const { return m_reset; }
    PerfActionButton* pauseAction() const { return m_pause; }

    // The actions of the app bar.
    void togglePaused();
    void confirmReset();
    QCoro::Task<void> exportJson();
    void copyReport();
    void showNotice(const QString& text, bool error = false);
    // One data refresh in one rebuild, with the coach read when asked.
    void refresh(bool includeCoach = false);
    // The screen's own reading of the coach's flight recorder (120 s window).
    QCoro::Task<QList<FlightRecorderSample>> readCoachFromDisk();
    // Finishes the notice fade at once (render tool).
    void finishAnimations();

private:
    bool mounted() const;
    void onLifecycle(AppLifecycleState state);
    void startTimer();
    void stopTimer();
    void tick();
    void dataRefresh();
    void readCoach();
    void rebuild();
    void updateActions();
    void updateBody();

    SnapshotProvider m_snapshotProvider;
    CoachProvider m_coachProvider;
    std::optional<FlightRecorderReader> m_coachReader;
    std::unique_ptr<ClockTimer> m_timer;
    std::unique_ptr<ClockTimer> m_noticeTimer;
    int m_ticks = 0;
    int m_refreshes = 0;
    int m_coachReads = 0;
    bool m_paused = false;
    bool m_exporting = false;
    bool m_resumed = true;
    bool m_disposed = false;
    std::optional<PerfSnapshot> m_snapshot;
    std::optional<FlightRecorderSample> m_coachSample;
    std::optional<QString> m_notice;
    bool m_noticeError = false;
    std::shared_ptr<const QList<double>> m_frameWorkSeries;
    std::shared_ptr<const QList<double>> m_memorySeries;
    std::shared_ptr<const QList<double>> m_cpuSeries;
    CoachTrend m_trend;
    std::shared_ptr<bool> m_alive;

    PerfActionButton* m_copy = nullptr;
    PerfActionButton* m_export = nullptr;
    PerfActionButton* m_reset = nullptr;
    PerfActionButton* m_pause = nullptr;
    QWidget* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    ScrollAnchor* m_anchor = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_statusHeader = nullptr;
    PerfNoticeLine* m_noticeLine = nullptr;
    QWidget* m_blocks = nullptr;
    QVBoxLayout* m_blocksLayout = nullptr;
    QWidget* m_tiles = nullptr;
    QWidget* m_subprocesses = nullptr;
    QString m_subprocessSignature;
    PerfSection* m_phases = nullptr;
    PerfSection* m_trends = nullptr;
    PerfSection* m_where = nullptr;
    PerfSection* m_operations = nullptr;
    PerfSection* m_marks = nullptr;
    PerfSection* m_events = nullptr;
    QPointer<OverlayRoute> m_dialog;
};

// An icon action of the app bar with its tooltip; dimmed and inert while disabled.
class PerfActionButton : public QWidget {
    Q_OBJECT
public:
    PerfActionButton(QString icon, QString tooltip, std::function<void()> onTap, QWidget* parent = nullptr);
    void setIcon(const QString& icon) { m_icon = icon; update(); }
    QString icon() const { return m_icon; }
    void click();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(class QMouseEvent*) override;
    void keyPressEvent(class QKeyEvent*) override;

private:
    QString m_icon;
    std::function<void()> m_onTap;
    bool m_hovered = false;
};

// The 32-high notice line: the text cross-fades in and out over 220 ms.
class PerfNoticeLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 220;
    explicit PerfNoticeLine(QWidget* parent = nullptr);
    void setNotice(const std::optional<QString>& text, bool error);
    QString text() const { return m_text; }
    bool isError() const { return m_error; }
    void finishNow();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    bool m_error = false;
    QString m_leaving;
    bool m_leavingError = false;
    double m_progress = 1.0;
    class QVariantAnimation* m_anim = nullptr;
};

// The settings row that opens the monitor: logs "performance_monitor_opened" and pushes the route.
class PerformanceMonitorWidget : public QWidget {
    Q_OBJECT
public:
    using Push = std::function<void(const QString& location)>;
    // Without `push` the row goes through the app's router.
    explicit PerformanceMonitorWidget(Push push = {}, QWidget* parent = nullptr);
    void activate();

private:
    Push m_push;
};
