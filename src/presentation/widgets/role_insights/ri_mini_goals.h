#pragma once
// Mini-goal progress for the role card: the tracker state of a role's current run, one RiMiniGoal
// per goal of the run with its sentence, and the fixed tables behind them (goal categories per role,
// fixed-target goal shapes, sentence phrases). Also what the role card is built from for the selected
// role, and the request the card's benchmark link hands to whoever opens the benchmark explorer.
//
// Everything here is a pure function of the mini-goal document, the rules, the role and the role's
// stat sheet; nothing is stored.
#include "data/models/mini_goals/mini_goals_document.h"
#include "data/models/role_insights/role_insights_models.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

class QWidget;

// ---- tables ---------------------------------------------------------------------------------------

using RiGoalCategoryTable = QHash<QString, RiGoalCategory>;  // stat key -> category

// Role wire name -> stat key -> goal category. "soft_support" and "hard_support" hold one shared table.
const QHash<QString, RiGoalCategoryTable>& riGoalCategoryByRole();
// The category of a stat's goal for a role, none when the key has no category for it.
std::optional<RiGoalCategory> riGoalCategoryFor(const QString& roleWire, const QString& key);

// A goal with a fixed target: its shape and the bar as text ("100%+").
struct RiGoalBar {
    RiGoalShape shape;
    QString text;
};
const QHash<QString, RiGoalBar>& riGoalShapes();
// Stat key -> the phrase used inside a sentence instead of the label.
const QHash<QString, QString>& riGoalPhrases();
// Keys whose goal is to stay under the benchmark.
const QStringList& riGoalStayUnderKeys();

// ---- goals ----------------------------------------------------------------------------------------

// The tracker state; the first rule that applies wins: a failed load, no document, no run, a
// complete run, a running one.
RiMiniGoalsState miniGoalsStateFor(const MiniGoalRun* run, const MiniGoalRules& rules, bool documentPresent, bool loadFailed);

// One goal per goal key of the run, in the run's order; empty without a run. `sheet` may be null.
std::vector<RiMiniGoal> buildMiniGoals(const MiniGoalRun* run, const MiniGoalRules& rules, RiRole role, const RiRoleSheet* sheet);

// The sentence of a goal as emphasised segments.
std::vector<RiGoalSegment> goalSegments(qint64 target, const QString& label, const QString& key);

// The label as it reads inside a sentence: the first character lower-cased, unless the first word
// (two characters or more) is all capitals ("XPM", "GPM efficiency" stay as they are).
QString lowerFirstLabel(const QString& label);

// ---- the benchmark link ---------------------------------------------------------------------------

// What the benchmark explorer opens on: the role shown, every role's hero tallies, the stat keys of
// the role's current run's goals and the player's rank name; then the goal keys of every role's
// current run, for the roles the player switches to inside the explorer.
struct RiBenchmarkRequest {
    RiRole role = RiRole::carry;
    std::map<RiRole, std::vector<RiHeroTally>> heroesByRole;
    QStringList goalKeys;
    QString rankName;
    std::map<RiRole, QStringList> goalKeysByRole;
};

// Opens the benchmark explorer. The panel wires the real one; tests and pages record the calls.
class RiBenchmarkOpener {
public:
    virtual ~RiBenchmarkOpener() = default;
    // `source` is the widget whose link was followed; its window hosts the explorer.
    virtual void openBenchmarkExplorer(QWidget* source, const RiBenchmarkRequest& request) = 0;
};

// The card's benchmark action: the opener and what to open it on. Without an opener it does nothing.
struct RiBenchmarkAction {
    RiBenchmarkOpener* opener = nullptr;
    RiBenchmarkRequest request;
    void run(QWidget* source) const {
        if (opener) opener->openBenchmarkExplorer(source, request);
    }
};

RiBenchmarkRequest riBenchmarkRequestFor(const RoleInsightsData& data, RiRole role, const MiniGoalRun* run,
                                         const MiniGoalsDocument* document = nullptr);

// ---- the role card's inputs -----------------------------------------------------------------------

// Everything RoleInsightsRoleCard is created with, in its field order.
struct RiRoleCardInputs {
    RiRoleSummary summary;
    QString roleName;
    qint64 totalMatches = 0;
    bool mostPlayed = false;
    std::vector<RiMiniGoal> goals;
    RiMiniGoalsState goalsState = RiMiniGoalsState::loading;
    qint64 runPlayed = 0;
    qint64 runLength = 10;
    RiBenchmarkAction onOpenBenchmark;
    int topHeroCount = 3;
};

// The card for the selected role: none without a summary or with one of 0 games. `document` is null
// until the mini goals have loaded; `miniGoalsUnavailable` is set when the load failed.
std::optional<RiRoleCardInputs> riRoleCardInputs(const RoleInsightsData& data, RiRole role, const MiniGoalsDocument* document,
                                                 bool miniGoalsUnavailable, RiBenchmarkOpener* opener);
