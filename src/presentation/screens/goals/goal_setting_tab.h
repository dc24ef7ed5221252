#pragma once
// The two modes of goal setting under the goals header, switched by the mode chips, by Left and
// Right, or by the guided tour. Tab and Shift+Tab move focus on as everywhere else, into the tab
// and out of it: taking them for the switch would leave the keyboard no way out of the page. Both
// modes stay alive (the custom picks survive a switch); the hidden one's animations stand still.
// The mode looked at is reported once it has settled.
#include "presentation/screens/goals/goals_deps.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class CustomGoalSetting;
class GoalModeChips;
class LifecycleTickerMode;
class SuggestedGoalSetting;
class TourProvider;

// Two tabs, index 0 suggested and 1 custom, moved only by an animated 300 ms ease; the index
// changes when the move starts, and the move counts as changing until it ends.
class GoalTabController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMoveMs = 300;
    explicit GoalTabController(QObject* parent = nullptr);
    int index() const { return m_index; }
    int previousIndex() const { return m_previous; }
    bool indexIsChanging() const { return m_changing; }
    void animateTo(int index);
    // Ends a running move now.
    void finish();
Q_SIGNALS:
    void changed();

private:
    int m_index = 0;
    int m_previous = 0;
    bool m_changing = false;
    QVariantAnimation m_move;
};

// Both modes stay alive; only the shown one takes part in the layout, so the page is as tall as
// the mode on screen.
class GoalModeStack : public QWidget {
    Q_OBJECT
public:
    explicit GoalModeStack(QWidget* parent = nullptr);
    void addMode(QWidget* mode);
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    QWidget* mode(int index) const { return m_modes.value(index); }

private:
    QList<QWidget*> m_modes;
    int m_current = -1;
};

class GoalSettingTab : public QWidget {
    Q_OBJECT
public:
    explicit GoalSettingTab(GoalsDeps deps, QWidget* parent = nullptr);
    ~GoalSettingTab() override;

    GoalTabController* controller() const { return m_controller; }
    int lastLoggedIndex() const { return m_lastLogged; }
    SuggestedGoalSetting* suggested() const { return m_suggested; }
    CustomGoalSetting* custom() const { return m_custom; }
    LifecycleTickerMode* modeTickers(int index) const { return index == 0 ? m_suggestedTickers : m_customTickers; }
    GoalModeStack* stack() const { return m_stack; }
    GoalModeChips* chips() const { return m_chips; }
    void resolveDependencies();
    // What the keyboard does with a key press; false when it passes on.
    bool handleKey(int key, bool autoRepeat);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void onTabChanged();
    void report();
    void onTourChanged();
    void applyIndex();

    GoalsDeps m_deps;
    GoalTabController* m_controller;
    int m_lastLogged = -1;
    QPointer<TourProvider> m_tour;
    QMetaObject::Connection m_tourConnection;
    GoalModeChips* m_chips = nullptr;
    GoalModeStack* m_stack;
    SuggestedGoalSetting* m_suggested;
    CustomGoalSetting* m_custom;
    LifecycleTickerMode* m_suggestedTickers;
    LifecycleTickerMode* m_customTickers;
    bool m_focusTaken = false;
};
