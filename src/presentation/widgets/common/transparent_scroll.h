#pragma once
// Scroll areas that let what lies behind them show through, set up without a style sheet.
//
// "QScrollArea { background: transparent; }" on the area would look the same, but a sheet on a
// widget applies to all of its descendants: every widget of the page inside would then be polished
// and drawn through Qt's style-sheet style, which makes each first show and each re-polish dearer
// and keeps caches for every widget. Here only the fills of the area itself are switched off, and
// the widgets inside keep the application's style.
//
//     auto* area = new QScrollArea;
//     clearScrollBackground(area);
//     setClearScrollWidget(area, column);
//
// A sheet on a leaf (the thin scroll bar, a line edit) reaches nothing else and is fine.
class QAbstractScrollArea;
class QScrollArea;
class QWidget;

// The area and its viewport draw no background of their own.
void clearScrollBackground(QAbstractScrollArea* area);
// Scrolls `widget` in `area` without the fill QScrollArea::setWidget() switches on for it.
void setClearScrollWidget(QScrollArea* area, QWidget* widget);
