#pragma once
// Entrance reveals: content fades in while it rises the last few pixels into place. A reveal plays
// once per insertion, finishes at once when the application leaves the foreground, and plays again
// when the page-entrance generation above it changes (a main tab re-entered).
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class RevealEffect;

// Generation of the page entrances below it; a main tab bumps it each time the player switches to it.
class PageEntrance : public QWidget {
    Q_OBJECT
public:
    explicit PageEntrance(QWidget* child, QWidget* parent = nullptr);
    int generation() const { return m_generation; }
    void setGeneration(int g);
    // The generation of the nearest PageEntrance above w, none outside any.
    static std::optional<int> generationOf(const QWidget* w);
    static PageEntrance* of(const QWidget* w);
Q_SIGNALS:
    void generationChanged(int generation);
private:
    int m_generation = 0;
};

// How often the shell switched to each main tab; the first tab shown is not counted.
class MainTabEntranceCounts {
public:
    // Returns true when the index differs from the previous one (and was counted).
    bool onIndex(int index);
    int generationOf(int index) const;
    std::optional<int> lastIndex() const { return m_last; }
private:
    std::optional<int> m_last;
    QHash<int, int> m_counts;
};

// Wraps the main shell's content (the three main tabs) and counts the player's switches to each
// tab, for the PageEntranceBranch of that tab below it.
class MainTabEntrances : public QWidget {
    Q_OBJECT
public:
    explicit MainTabEntrances(QWidget* navigationShell, QWidget* parent = nullptr);
    // The shell's current tab; one other than the last given counts as a switch to it.
    void setIndex(int index);
    std::optional<int> index() const { return m_counts.lastIndex(); }
    int generationOf(int index) const { return m_counts.generationOf(index); }
    static MainTabEntrances* of(const QWidget* w);
Q_SIGNALS:
    // A switch was counted: one tab's count grew.
    void countsChanged();
private:
    MainTabEntranceCounts m_counts;
};

// The content of one main tab: its page entrances take their generation from the count of
// switches to that tab, so only the tab switched to plays its entrances again.
class PageEntranceBranch : public PageEntrance {
    Q_OBJECT
public:
    PageEntranceBranch(int index, QWidget* child, QWidget* parent = nullptr);
    int index() const { return m_index; }
protected:
    bool event(QEvent* e) override;
private:
    void attach();
    void follow();
    int m_index;
    QPointer<MainTabEntrances> m_scope;
    QMetaObject::Connection m_conn;
};

// The timing of one entrance run: controller length and where the visible part begins.
struct RevealPlan {
    int totalMs = 0;
    double begin = 0.0;   // fraction of the run spent waiting for the delay
    bool reduce = false;  // linear fade, no movement
};

class Reveal : public QWidget {
    Q_OBJECT
public:
    struct Config {
        int delayMs = 0;
        double rise = 12.0;
        int durationMs = 320;
        bool animate = true;
        std::optional<QString> id;
        bool replayOnEntrance = false;
    };
    Reveal(QWidget* child, Config config, QWidget* parent = nullptr);
    ~Reveal() override;

    // Records id as used; true when it had been used before in this run.
    static bool markSeen(const QString& id);
    // Tests: every key plays again, as in a fresh run.
    static void forgetSeenForTest();
    static std::optional<int> staggerDelay(int index, int maxStaggered = 8, int staggerMs = 40, int startDelayMs = 0);
    static RevealPlan plan(int delayMs, int durationMs, bool reduce);
    // The presented progress (opacity) for controller value v of a run.
    static double presented(const RevealPlan& plan, double v);
    // Pixels still to rise for presented progress r.
    static double riseOffset(double rise, double r) { return rise * (1.0 - r); }

    QWidget* child() const { return m_child; }
    const Config& config() const { return m_config; }
    double opacity() const;
    double offset() const;  // logical pixels below rest
    bool isRunning() const { return m_anim.state() == QAbstractAnimation::Running; }
    // Shown, but holding its entrance until the desktop says whether it wants motion.
    bool isWaitingForMotion() const { return m_waitingForMotion; }
    const RevealPlan& currentPlan() const { return m_plan; }
    bool startedAtRest() const { return m_atRest; }
    bool isWatchingLifecycle() const { return bool(m_watch); }
    // Jumps a running or pending entrance to its end (a still snapshot of a page).
    void finishNow();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void firstInsertion();
    void configure(bool reduce);
    void startEntrance();
    void restartEntrance(bool reduce);
    void stopWatching();
    void onGeneration(int g);
    void apply();

    // Both can go while the reveal stays: a section slot that a newer view took over, with the
    // effect that view's reveal put in place of this one's.
    QPointer<QWidget> m_child;
    Config m_config;
    QPointer<RevealEffect> m_effect;
    QVariantAnimation m_anim;
    RevealPlan m_plan;
    double m_value = 0.0;
    bool m_atRest = false;
    bool m_started = false;
    bool m_restMode = false;  // opacity and rise follow the controller directly
    bool m_waitingForMotion = false;
    std::optional<int> m_generation;
    int m_run = 0;
    QMetaObject::Connection m_watch;
    QMetaObject::Connection m_genConn;
};

// Staggered reveals over a list of widgets.
class RevealGroup : public QWidget {
    Q_OBJECT
public:
    struct Config {
        int staggerMs = 40;
        int maxStaggered = 8;
        int startDelayMs = 0;
        double rise = 12.0;
        int durationMs = 320;
        bool replayOnEntrance = true;
        std::optional<QString> id;
        // Rows of a form or a list: the defaults above, starting after `startDelayMs`.
        static Config rows(QString id, int startDelayMs = 0) {
            Config c;
            c.id = std::move(id);
            c.startDelayMs = startDelayMs;
            return c;
        }
        // The large panels of a page: a slower stagger over the first four.
        static Config panels(QString id, int startDelayMs = 0) {
            Config c = rows(std::move(id), startDelayMs);
            c.staggerMs = 60;
            c.maxStaggered = 4;
            return c;
        }
    };
    using LayoutBuilder = std::function<void(QWidget* group, const QList<Reveal*>& items)>;
    RevealGroup(const QList<QWidget*>& children, Config config, LayoutBuilder layout = {}, QWidget* parent = nullptr);
    const QList<Reveal*>& items() const { return m_items; }
    bool startedAtRest() const { return m_atRest; }
private:
    QList<Reveal*> m_items;
    bool m_atRest = false;
};
