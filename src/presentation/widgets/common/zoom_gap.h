#pragma once
// A fixed vertical gap of design pixels that follows the zoom, for columns built of plain layouts.
#include "ui/theme/ui_scale.h"

#include <QWidget>

class ZoomGap : public QWidget {
public:
    explicit ZoomGap(double h) : m_h(h) { setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed); }
    QSize sizeHint() const override { return QSize(0, qRound(m_h * UiMetrics::of(this).zoom)); }

private:
    double m_h;
};
