#pragma once
// The benchmark explorer: a modal window over every page where the player looks up the public
// benchmark of one hero in one role at the player's rank bracket. It shows the bracket the rank
// falls in, the role's most-played heroes as quick picks, the five role chips, and one tile per
// tracked stat with its typical value and game-length bands.
//
//     openBenchmarkExplorer(panel, data.rankName, role, heroesByRole, goalKeys);
//
// The window lives on an overlay route of its own: a press on the barrier, Escape or the close
// button closes it; its state (and every benchmark file it loaded) goes with it.
#include "presentation/widgets/benchmark_explorer/explorer_modal_state.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/role_insights/ri_mini_goals.h"

#include <QPointer>
#include <QSet>
#include <QVariantAnimation>
#include <QWidget>

class KitText;
class OverlayRoute;
class QGraphicsOpacityEffect;
class QScrollArea;
class SwapContent;
namespace PerfSkin {
class PerfChip;
class PerfEyebrow;
}  // namespace PerfSkin
namespace BenchmarkExplorer {
class HeroCard;
class ResultsPane;
}  // namespace BenchmarkExplorer

class ExplorerModal : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned kBarrierColor = 0xFF04080E;
    static constexpr double kBarrierOpacity = 0.78;
    static inline const QString kBarrierLabel = QStringLiteral("Dismiss the benchmark explorer");

    // The goal keys of each role: the tiles of the role shown carry its own "Goal" tags.
    ExplorerModal(QString rank, RiRole role, RiHeroesByRole heroesByRole, RiGoalKeysByRole goalKeys, QWidget* parent = nullptr);
    ~ExplorerModal() override;

    // The window's box for a host of `layoutSize` logical pixels: 0.82 of the width within
    // 720..1080, 0.86 of the height.
    static QSizeF boxSizeFor(QSizeF layoutSize);
    // How far below its place the box is at transition value t (logical pixels).
    static double shiftAt(double t);
    // The columns of the stat grid and the width of one cell for an available width (logical pixels).
    static int gridColumnsFor(double width) { return explorerGridColumns(width); }
    static double cellWidthFor(double width);

    ExplorerModalState* state() const { return m_state; }
    QWidget* box() const { return m_box; }
    OverlayRoute* route() const { return m_route; }
    // The route carries the window; Escape on it closes the window as the barrier does.
    void attachRoute(OverlayRoute* route);

    // Transition: 0 hidden, 1 in place.
    double transitionValue() const { return m_t; }
    double boxOpacity() const;
    void finishTransition();
    // Holds the entrance at t (a still picture of the transition).
    void freezeTransitionAt(double t);
    bool isClosing() const { return m_closing; }
    // Closes with the window's own exit transition, then removes the route.
    void dismiss();

    // What is on show, for the pages and tests.
    QString eyebrowText() const;
    QString noteText() const;   // empty without a note
    bool hasPickers() const;    // the quick pick and the hero and role row
    QString quickPickEyebrow() const;
    QString quickPickText() const;
    QString heroRowText() const;
    QList<BenchmarkExplorer::HeroCard*> heroCards() const;
    QList<PerfSkin::PerfChip*> roleChips() const;
    SwapContent* results() const { return m_results; }
    QString resultsKey() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    void settle();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    QSize sizeHint() const override;

private:
    void buildHeader(class QVBoxLayout* col);
    void buildPickers(QVBoxLayout* col);
    void rebuild();
    void rebuildQuickPick();
    QWidget* buildResult(const QString& kind);
    void placeBox();
    void startTransition(bool in);
    void applyTransition();

    ExplorerModalState* m_state;
    RiGoalKeysByRole m_goalKeys;
    QPointer<OverlayRoute> m_route;
    QWidget* m_box = nullptr;
    QGraphicsOpacityEffect* m_fade = nullptr;
    QVariantAnimation m_anim;
    double m_t = 0.0;
    bool m_entered = false;
    bool m_closing = false;
    bool m_frozen = false;

    PerfSkin::PerfEyebrow* m_eyebrow = nullptr;
    KitText* m_note = nullptr;
    QWidget* m_pickers = nullptr;
    PerfSkin::PerfEyebrow* m_quickEyebrow = nullptr;
    KitText* m_quickText = nullptr;
    SwapContent* m_quickSwap = nullptr;
    std::optional<RiRole> m_quickRole;
    QList<QPointer<BenchmarkExplorer::HeroCard>> m_cards;
    KitText* m_heroName = nullptr;
    QList<PerfSkin::PerfChip*> m_chips;
    QScrollArea* m_scroll = nullptr;
    BenchmarkExplorer::ResultsPane* m_pane = nullptr;
    SwapContent* m_results = nullptr;
    QString m_resultsSignature;
};

// Shows the explorer above every page of context's window. Called by the role-insights panel when
// the player follows a goal's benchmark link.
ExplorerModal* openBenchmarkExplorer(QWidget* context, const QString& rank, RiRole role, RiHeroesByRole heroesByRole, RiGoalKeysByRole goalKeys);

// The opener a role card's benchmark link runs: shows the explorer for the card's request in the
// window of the link that was followed.
class ExplorerBenchmarkOpener final : public RiBenchmarkOpener {
public:
    static ExplorerBenchmarkOpener& instance();
    void openBenchmarkExplorer(QWidget* source, const RiBenchmarkRequest& request) override;
    ExplorerModal* lastOpened() const { return m_last; }
private:
    QPointer<ExplorerModal> m_last;
};
