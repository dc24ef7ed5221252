#pragma once
// The panel of the pages that stand in for the whole app when it can't start (storage locked, fatal
// error): the app's surface fill with a hairline edge, drawn without the kit, which may not be up.
#include "ui/theme/app_theme.h"

#include <QPainter>
#include <QWidget>

class StartPagePanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), AppPalette::c(AppPalette::surface));
        p.setPen(AppPalette::c(AppPalette::dialogBorder));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};
