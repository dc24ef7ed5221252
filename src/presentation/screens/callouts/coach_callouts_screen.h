#pragma once
// The call-out editor at "/settings/coach-callouts": the settings header, the bar of its three
// tabs (built-in call-outs, timed prompts, conditional rules) and the selected tab, swapped in
// with a slide and fade and scrolling as one page. It asks the provider for the rules once its
// first frame is shown (rules already loaded in this run are not fetched again).
//
// Built-in edits stay pending until saved, so leaving the built-in tab, or the screen by the back
// button or the app bar, asks first while any are pending: keep editing, discard them, or save
// them (the dialog stays up and says so when the save is refused).
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class BuiltinCalloutsTab;
class CalloutSegmentBar;
class CoachCalloutsProvider;
class ConditionalRulesTab;
class CustomPromptsTab;
class SwapContent;
class SweepRelay;

class CoachCalloutsScreen : public QWidget {
    Q_OBJECT
public:
    // "You have 2 built-in callout changes that are not saved yet. Save them, or discard them?",
    // in the singular for one.
    static QString unsavedText(int count);

    explicit CoachCalloutsScreen(CoachCalloutsProvider* provider, QWidget* parent = nullptr);
    ~CoachCalloutsScreen() override;

    int selectedTab() const { return m_selected; }
    BuiltinCalloutsTab* builtinTab() const;
    CustomPromptsTab* promptsTab() const;
    ConditionalRulesTab* rulesTab() const;
    CalloutSegmentBar* tabBar() const { return m_bar; }
    SwapContent* tabContent() const { return m_swap; }
    bool tabRelayCreated() const;

    // The tab bar's handler: leaving the built-in tab asks first while edits are pending.
    QCoro::Task<void> selectTab(int index);
    // Whether the player may go on: yes at once without pending edits; otherwise the answer of the
    // unsaved-changes dialog ("Discard" and a successful "Save" say yes).
    QCoro::Task<bool> confirmLeave();
    // The guard of the player's moves away (back button, app bar): false holds the move while
    // edits are pending and asks instead, making the move (`proceed`) once the answer allows it.
    bool mayLeave(std::function<void()> proceed = {});

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SweepRelay* tabRelay();
    void rebuildTabBar();
    void showTab(int index);
    QCoro::Task<void> leaveAfterAsking(std::function<void()> proceed);
    QPointer<CoachCalloutsProvider> m_provider;
    QPointer<SweepRelay> m_tabRelay;
    QWidget* m_barHolder = nullptr;
    CalloutSegmentBar* m_bar = nullptr;
    QStringList m_barLabels;
    SwapContent* m_swap = nullptr;
    int m_selected = 0;
};
