#pragma once
// The goal-setting cards of one view: side by side and top-aligned on desktop layouts, one under the
// other otherwise. Cards are kept per place, so a rebuild updates them and their rows keep state.
#include "presentation/widgets/goals/goal_setting_card.h"

#include <QList>
#include <QWidget>

class QBoxLayout;

class GoalCardGroup : public QWidget {
    Q_OBJECT
public:
    enum class Sizing {
        shareRow,            // the cards share the row equally
        singleFortyPercent,  // as shareRow, but a card alone is 40 % of the window's width
    };
    GoalCardGroup(Sizing sizing, GoalLogFn log, GoalSettingProvider* goals, QWidget* parent = nullptr);
    // As many cards as configs, in order: kept ones get the new fields, others are made or removed.
    void setCards(const QList<GoalSettingCardConfig>& configs);
    const QList<GoalSettingCard*>& cards() const { return m_cards; }
    bool isRow() const { return m_row; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void relayout();
    Sizing m_sizing;
    GoalLogFn m_log;
    QPointer<GoalSettingProvider> m_goals;
    QList<GoalSettingCard*> m_cards;
    QBoxLayout* m_layout;
    bool m_row = true;
    int m_fixedWidth = -1;
    bool m_laidOut = false;
};
