#pragma once
// The goals tab: a header that explains the pre-game strategy and holds the launch button, and the
// goal-setting modes under it. The launch button asks the coached-session provider to make sure
// the coach runs and to start the game; the label follows the provider's launch state.
#include "presentation/screens/goals/goals_deps.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class CustomButton;
class GoalSettingTab;
class LaunchGameEmphasis;
class SectionScrollAnalyticsHandler;
enum class LaunchGameState;

// The header: eyebrow, title, the two lines of text, and the launch button in its emphasis.
class GoalsHeader : public QWidget {
    Q_OBJECT
public:
    // `launch` absent: the button is disabled. `location` feeds the emphasis.
    GoalsHeader(QString label, std::function<void()> launch, std::function<QString()> location, QWidget* parent = nullptr);
    void setButton(const QString& label, std::function<void()> launch);
    CustomButton* button() const { return m_button; }
    LaunchGameEmphasis* emphasis() const { return m_emphasis; }

private:
    CustomButton* m_button;
    LaunchGameEmphasis* m_emphasis;
};

class GoalsScreen : public QWidget {
    Q_OBJECT
public:
    explicit GoalsScreen(GoalsDeps deps, QWidget* parent = nullptr);
    ~GoalsScreen() override;

    // The button's label for a launch state, and whether it can be pressed there.
    static QString labelFor(LaunchGameState state);
    static bool canLaunchIn(LaunchGameState state);
    static constexpr int kFailureSnackMs = 5000;

    GoalsHeader* header() const { return m_header; }
    GoalSettingTab* tabs() const { return m_tabs; }
    QWidget* headerSection() const { return m_headerSection; }
    QWidget* tabsSection() const { return m_tabsSection; }
    SectionScrollAnalyticsHandler* scrollAnalytics() const { return m_scroll.get(); }
    qint64 openedAtMs() const { return m_openedAtMs; }
    // The launch button's action.
    void launch();
    // Looks the tour up again and re-attaches the scroll analytics after the next frame.
    void resolveDependencies();

protected:
    bool event(QEvent* e) override;

private:
    void rebuildHeader();
    void refreshDataState();
    void attachScrollAnalytics();

    GoalsDeps m_deps;
    qint64 m_openedAtMs = 0;
    std::unique_ptr<SectionScrollAnalyticsHandler> m_scroll;
    QWidget* m_headerSection;
    QWidget* m_tabsSection;
    // Shown instead of the goal-setting modes while the player's statistics could not be loaded:
    // the reason and a way to try again ("goals_error"; none otherwise).
    QWidget* m_errorSection = nullptr;
    QString m_errorMessage;
    GoalsHeader* m_header;
    // What the header's launch button shows: only a change of it touches the button.
    LaunchGameState m_shownLaunchState{};
    GoalSettingTab* m_tabs;
};
