/*
 * Steps the keyboard focus through the tab stops of the window around a widget, wrapping at both
 * ends.
 */
#include "presentation/screens/goals/goal_focus_chain.h"

#include "presentation/widgets/common/focus_order.h"

#include <QWidget>

bool moveFocusInChain(QWidget* from, bool forward) {
    if (!from) return false;
    const QList<QWidget*> stops = focus_order::tabStops(from->window());
    const qsizetype at = stops.indexOf(from);
    if (at < 0 || stops.size() < 2) return false;
    const qsizetype n = stops.size();
    // Adding n - 1 steps back without a negative remainder: with 4 stops, back from 0 gives (0 +
    // 3) % 4 = 3.
    stops[(at + (forward ? 1 : n - 1)) % n]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
