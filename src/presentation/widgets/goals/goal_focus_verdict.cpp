/*
 * Shows one focus text as a coloured edge beside styled text. The constructor turns dashes into
 * sentences first and then splits off the first one, so a clause that ended in a dash can become
 * the bright head.
 */
#include "presentation/widgets/goals/goal_focus_verdict.h"

#include "presentation/widgets/goals/goal_text_rules.h"
#include "presentation/widgets/goals/goal_text_runs.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {
class Edge : public QWidget {
public:
    Edge() {
        setObjectName(QStringLiteral("goal-focus-warn-edge"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    // The edge is at least 2 pixels wide, even where scaling would give 1. The zero height is
    // harmless because the expanding policy stretches the edge to the row's height.
    QSize sizeHint() const override { return QSize(qMax(2, qRound(UiMetrics::of(this).logical(2))), 0); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(GoalFocusVerdict::kEdgeColor)); }
};
}  // namespace

GoalFocusVerdict::GoalFocusVerdict(const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("goal-focus-verdict"));
    std::tie(m_head, m_rest) = splitFirstSentence(dashesToSentences(text));
    TextStyle head = AppTheme::body13Fixed().withColor(QColor::fromRgba(AppPalette::bright));
    head.weight = 600;
    QList<GoalTextRun> runs{{m_head, head}};
    // The joining space belongs to the second run, so a text of one sentence has neither a
    // trailing space nor an empty run.
    if (!m_rest.isEmpty()) runs << GoalTextRun{QStringLiteral(" ") + m_rest, AppTheme::body13Fixed()};
    m_text = new GoalTextRuns(runs, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new Edge);
    row->addWidget(m_text, 1);
    watchUiScale(this, [row](const UiMetrics& m) { row->setSpacing(qRound(m.logical(10))); });
}
