#pragma once
// The full-height panel shown in place of the analysis while a match is still being worked on or
// after its analysis failed, and the lane-lesson banner slot above the tabs.
#include <QWidget>
#include <functional>

class EmptyState;

// At least `minHeight` design pixels tall on the page colour, 80 above and below an empty state no
// wider than 520 with the title, the message and "Try again".
class PgaV3StatusState : public QWidget {
    Q_OBJECT
public:
    PgaV3StatusState(double minHeight, const QString& title, const QString& message, std::function<void()> retry, QWidget* parent = nullptr);
    double minHeight() const { return m_minHeight; }
    EmptyState* emptyState() const { return m_empty; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_minHeight;
    EmptyState* m_empty;
};

// The lane-lesson banner above the tab content. This build offers no lane-lesson review, so the
// banner has nothing to say and takes no room; the screen keeps its place for it.
class PgaLessonBanner : public QWidget {
    Q_OBJECT
public:
    explicit PgaLessonBanner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(0, 0); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};
