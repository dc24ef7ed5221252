#pragma once
// The hover card of one point of the recent-matches chart: the hero and role, the side and facet,
// the result, the date and length, the K/D/A and the score, and a hint that a click opens the match.
#include "data/models/game_analysis/game_analysis_models.h"

#include <QWidget>

class ToolTipContentWidget : public QWidget {
    Q_OBJECT
public:
    ToolTipContentWidget(GameAnalysisMatchModel match, bool won, QWidget* parent = nullptr);
    const GameAnalysisMatchModel& match() const { return m_match; }
    bool won() const { return m_won; }

private:
    GameAnalysisMatchModel m_match;
    bool m_won;
};
