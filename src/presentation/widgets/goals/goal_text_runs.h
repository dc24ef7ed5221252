#pragma once
// Text made of plain runs in their own styles: wrapped over several lines (a focus-area verdict) or
// on one line cut with an ellipsis (a try-next entry). Runs are plain text, never markup.
#include "ui/theme/text_style.h"

#include <QList>
#include <QWidget>

struct GoalTextRun {
    QString text;
    TextStyle style;  // layout pixels; put under the zoom when drawn
};

class GoalTextRuns : public QWidget {
    Q_OBJECT
public:
    explicit GoalTextRuns(QList<GoalTextRun> runs, bool singleLine, QWidget* parent = nullptr);
    void setRuns(QList<GoalTextRun> runs);
    const QList<GoalTextRun>& runs() const { return m_runs; }
    QString plainText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return !m_singleLine; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double lineHeight(double zoom) const;
    QList<GoalTextRun> m_runs;
    bool m_singleLine;
};
