#pragma once
// The strip over the analysis of one match: "Prev match", the Debrief and Scorecard chips and
// "Next match". The buttons step through the history the game-analysis provider holds; the bar
// never changes the view itself, it reports chip taps and navigates through the host's go.
#include "data/models/game_analysis/game_analysis_models.h"
#include "presentation/widgets/motion/select_sweep.h"

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class GameAnalysisProvider;
class PgaTabChip;
class QScrollBar;

// Hover that settles after the next frame: a quick enter and leave inside one frame changes
// nothing, and no rebuild ever happens inside the pointer event itself.
class HoverIntent {
public:
    HoverIntent(QWidget* host, std::function<void()> rebuild);
    void setHover(bool hovered);
    // Takes the state at once and rebuilds (still snapshots only; pointer events use setHover).
    void setHoverNow(bool hovered);
    bool hovered() const { return m_hovered; }
    std::optional<bool> pending() const { return m_pending; }

private:
    void settle();
    QPointer<QWidget> m_host;
    std::function<void()> m_rebuild;
    bool m_hovered = false;
    std::optional<bool> m_pending;
};

// Where the bar reads the visible match list and hears that it changed.
struct PgaMatchSource {
    QPointer<QObject> notifier;  // emits changed()
    std::function<std::vector<GameAnalysisMatchModel>()> matches;
    static PgaMatchSource of(GameAnalysisProvider* provider);
    // A fixed list (pages rendered from fixtures).
    static PgaMatchSource fixed(std::vector<GameAnalysisMatchModel> rows);
};

// The matches whose scorecard was shown in this run (shared by every bar, never saved).
class PgaScorecardVisits {
public:
    static constexpr int kCap = 500;
    // Emptied first when it holds more than 500 ids, so it never holds more than 501.
    static void record(const QString& matchId);
    static bool contains(const QString& matchId);
    static int size();
    static void clear();  // a new run of the application
};

class PgaNavButton : public QWidget {
    Q_OBJECT
public:
    PgaNavButton(const QString& label, bool leading, QWidget* parent = nullptr);
    void setTarget(std::optional<GameAnalysisMatchModel> target);
    const std::optional<GameAnalysisMatchModel>& target() const { return m_target; }
    bool isActive() const { return m_target.has_value(); }
    void setOnTap(std::function<void(const GameAnalysisMatchModel&)> onTap) { m_onTap = std::move(onTap); }
    HoverIntent& hover() { return m_hover; }
    int rebuildCount() const { return m_rebuilds; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QString m_label;
    bool m_leading;
    std::optional<GameAnalysisMatchModel> m_target;
    std::function<void(const GameAnalysisMatchModel&)> m_onTap;
    HoverIntent m_hover;
    int m_rebuilds = 0;
};

class PgaMatchNavBar : public QWidget {
    Q_OBJECT
public:
    using GoFn = std::function<void(const QString& location)>;
    struct Inputs {
        QPointer<QScrollBar> scroll;  // the page's vertical scroll position
        QString matchId;
        int selectedIndex = 0;        // 0 debrief, 1 scorecard
        std::function<void(int)> onSelected;
        QMap<int, QString> tourKeys;  // object names of the chips
    };
    PgaMatchNavBar(PgaMatchSource source, GoFn go, Inputs inputs, QWidget* parent = nullptr);
    ~PgaMatchNavBar() override;
    // The host rebuilt the bar with new inputs.
    void setInputs(Inputs inputs);

    // The sweep side of chip b for the current index a and the previous one p.
    static SweepDirection sweepFor(int chip, int current, std::optional<int> previous);
    // The location of a neighbour, or none for a match id that is not a positive integer.
    static std::optional<QString> locationFor(const GameAnalysisMatchModel& target);

    PgaNavButton* previousButton() const { return m_prev; }
    PgaNavButton* nextButton() const { return m_next; }
    PgaTabChip* chip(int index) const { return m_chips[index]; }
    bool scrolled() const { return m_scrolled; }
    std::optional<int> previousIndex() const { return m_previousIndex; }
    int buildCount() const { return m_builds; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void build();
    void onScroll();
    bool computeScrolled() const;
    void navigate(const GameAnalysisMatchModel& target);
    PgaMatchSource m_source;
    GoFn m_go;
    Inputs m_inputs;
    bool m_scrolled = false;
    std::optional<int> m_previousIndex;
    bool m_settleChips = true;  // the first build and the first after a change of match
    int m_builds = 0;
    PgaNavButton* m_prev;
    PgaNavButton* m_next;
    PgaTabChip* m_chips[2];
    QMetaObject::Connection m_scrollConn;
};
