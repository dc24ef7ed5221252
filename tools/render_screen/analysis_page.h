#pragma once
// The ground of the analysis pages: the page colour, and work run once the page is first shown
// (tips opened, areas scrolled) so the snapshot catches it.
#include <QEvent>
#include <QBoxLayout>
#include <QFrame>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <algorithm>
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

// A view in a scroll area on the page ground, as the scorecard holds it, scrolled to a share of its range.
inline QWidget* analysisScrollPage(QWidget* view, double scrollShare) {
    auto* page = new AnalysisPage;
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(28, 18, 12, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: #04080E; }"));
    auto* holder = new QWidget;
    auto* hl = new QVBoxLayout(holder);
    hl->setContentsMargins(0, 0, 16, 18);
    hl->addWidget(view);
    hl->addStretch(1);
    scroll->setWidget(holder);
    l->addWidget(scroll);
    page->onShown.push_back([scroll, holder, scrollShare] {
        // The holder's own hint is taken at a narrower width; at the viewport's it is shorter.
        holder->setFixedHeight(std::max(scroll->viewport()->height(), holder->heightForWidth(scroll->viewport()->width())));
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->setValue(int(bar->maximum() * scrollShare));
    });
    return page;
}
