#pragma once
// The role card beside the performance web: the role's share of the player's matches and its win
// rate, the most-played heroes in it, and the tracker of the current mini-goal run. A pure view,
// rebuilt with the panel; its only action is the benchmark link of a goal sentence.
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/role_insights/ri_goal_row.h"
#include "presentation/widgets/role_insights/ri_mini_goals.h"

#include <QWidget>
#include <optional>
#include <vector>

class KitText;
class RevealGroup;

// A dim eyebrow with an optional tag at its end, and a bright one-line subtitle under it.
class RiSideHeading : public QWidget {
    Q_OBJECT
public:
    struct Tag {
        QString text;
        bool numeric = false;
        PerfSkin::PerfTone tone = PerfSkin::PerfTone::neutral;
    };
    RiSideHeading(const QString& title, const QString& subtitle, std::optional<Tag> tag, QWidget* parent = nullptr);
    PerfSkin::PerfEyebrow* title() const { return m_title; }
    KitText* subtitle() const { return m_subtitle; }
    // None without a tag.
    PerfSkin::PerfTag* tag() const { return m_tag; }

private:
    PerfSkin::PerfEyebrow* m_title;
    KitText* m_subtitle;
    PerfSkin::PerfTag* m_tag = nullptr;
};

// One hero slot: the picture cropped to fill the slot's width and 68 px, the name, wins and losses.
class RiHeroCard : public QWidget {
    Q_OBJECT
public:
    static constexpr double kImageHeight = 68.0;
    explicit RiHeroCard(const RiHeroTally& hero, QWidget* parent = nullptr);
    // The hero's name, else "Hero <id>".
    static QString heroName(qint64 heroId);
    // The picture's address, empty when the hero has none.
    static QString imageResource(qint64 heroId);
    QString name() const;
    // Whether the person icon stands in for the picture (no picture, or not arrived yet).
    bool showsPersonIcon() const;
    PerfSkin::PerfTag* winsTag() const { return m_wins; }
    PerfSkin::PerfTag* lossesTag() const { return m_losses; }

private:
    KitText* m_name = nullptr;
    PerfSkin::PerfTag* m_wins = nullptr;
    PerfSkin::PerfTag* m_losses = nullptr;
    QWidget* m_picture = nullptr;
};

// The tracker of the current mini-goal run.
class RiMiniGoalsTracker : public QWidget {
    Q_OBJECT
public:
    static inline const QString kUnavailableText = QStringLiteral("Couldn't load your goals.");
    static inline const QString kNoGoalsText = QStringLiteral("No goals set for this role yet.");
    static inline const QString kReanalysisText = QStringLiteral("Profile reanalysis in progress. You get new goals after your next match.");
    // The colour of a missed game: the dire tone at 60 %.
    static QColor missColor();
    RiMiniGoalsTracker(std::vector<RiMiniGoal> goals, RiMiniGoalsState state, qint64 played, qint64 runLength, RiBenchmarkAction onOpenBenchmark,
                       QWidget* parent = nullptr);
    // "4 OF 10 GAMES" while running, "2 OF 3 CLEARED" when complete, none otherwise.
    static std::optional<QString> headerTag(RiMiniGoalsState state, qint64 played, qint64 runLength, const std::vector<RiMiniGoal>& goals);
    qint64 remainingGames() const { return RiGoalProgress::remainingGames(m_runLength, m_played); }
    RiSideHeading* heading() const { return m_heading; }
    // The message shown instead of goals (none while loading or with goals).
    KitText* message() const { return m_message; }
    const QList<RiGoalRow*>& rows() const { return m_rows; }
    RevealGroup* rowGroup() const { return m_rowGroup; }
    KitText* reanalysisNote() const { return m_note; }

private:
    qint64 m_played;
    qint64 m_runLength;
    RiSideHeading* m_heading = nullptr;
    KitText* m_message = nullptr;
    QList<RiGoalRow*> m_rows;
    RevealGroup* m_rowGroup = nullptr;
    KitText* m_note = nullptr;
};

class RoleInsightsRoleCard : public QWidget {
    Q_OBJECT
public:
    explicit RoleInsightsRoleCard(RiRoleCardInputs inputs, QWidget* parent = nullptr);
    const RiRoleCardInputs& inputs() const { return m_in; }
    // "12.3%" style: one decimal and a percent sign.
    static QString winRateText(double rate);
    // Green from 50 up (the unrounded rate), red below.
    static QColor winRateColor(double rate);
    // What a screen reader says for the role share panel and the top heroes panel when Tab
    // reaches them, the figures in words.
    static QString spokenShare(const RiRoleCardInputs& in);
    static QString spokenHeroes(const RiRoleCardInputs& in);

    RevealGroup* panelGroup() const { return m_group; }
    QWidget* roleSharePanel() const { return m_share; }
    // None when the summary lists no heroes.
    QWidget* topHeroesPanel() const { return m_heroes; }
    QWidget* trackerPanel() const { return m_trackerPanel; }
    RiMiniGoalsTracker* tracker() const { return m_tracker; }
    RiSideHeading* shareHeading() const { return m_shareHeading; }
    RiBaselineRow* shareLine() const { return m_shareLine; }
    PerfSkin::PerfMeter* shareMeter() const { return m_shareMeter; }
    // None without a win rate or hero games.
    PerfSkin::PerfTag* winsTag() const { return m_wins; }
    PerfSkin::PerfTag* lossesTag() const { return m_losses; }
    // The rate line and meter, none when there is no rate to show.
    RiBaselineRow* winRateLine() const { return m_rateLine; }
    PerfSkin::PerfMeter* winRateMeter() const { return m_rateMeter; }
    // "Not enough games in this role yet.", none when a rate is shown.
    KitText* noRateText() const { return m_noRate; }
    // One entry per slot; a null entry is an empty slot.
    const QList<RiHeroCard*>& heroSlots() const { return m_slots; }

private:
    QWidget* buildSharePanel();
    QWidget* buildHeroesPanel();
    RiRoleCardInputs m_in;
    RevealGroup* m_group = nullptr;
    QWidget* m_share = nullptr;
    QWidget* m_heroes = nullptr;
    QWidget* m_trackerPanel = nullptr;
    RiMiniGoalsTracker* m_tracker = nullptr;
    RiSideHeading* m_shareHeading = nullptr;
    RiBaselineRow* m_shareLine = nullptr;
    PerfSkin::PerfMeter* m_shareMeter = nullptr;
    PerfSkin::PerfTag* m_wins = nullptr;
    PerfSkin::PerfTag* m_losses = nullptr;
    RiBaselineRow* m_rateLine = nullptr;
    PerfSkin::PerfMeter* m_rateMeter = nullptr;
    KitText* m_noRate = nullptr;
    QList<RiHeroCard*> m_slots;
};
