/*
 * Switches off the automatic background fill of a scroll area, its viewport and the widget it
 * scrolls.
 */
#include "presentation/widgets/common/transparent_scroll.h"

#include <QScrollArea>

void clearScrollBackground(QAbstractScrollArea* area) {
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
}

void setClearScrollWidget(QScrollArea* area, QWidget* widget) {
    area->setWidget(widget);
    // Has to come after setWidget(), which would switch the fill on again.
    widget->setAutoFillBackground(false);
}
