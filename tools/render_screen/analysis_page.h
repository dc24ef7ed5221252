#pragma once
// The ground of the analysis pages: the page colour, and work run once the page is first shown
// (tips opened, areas scrolled) so the snapshot catches it.
#include <QEvent>
#include <QPalette>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

class AnalysisPage : public QWidget {
public:
    std::vector<std::function<void()>> onShown;
    AnalysisPage() {
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor::fromRgba(0xFF04080E));
        setPalette(pal);
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::Show)
            QTimer::singleShot(0, this, [this] {
                for (auto& f : onShown) f();
            });
        return QWidget::event(e);
    }
};
