#pragma once
// One area to focus on: a thin warning-coloured edge, then the first sentence bright and semi-bold
// and the rest in the body style. Dashes between clauses read as sentences first.
#include <QString>
#include <QWidget>

class GoalTextRuns;

class GoalFocusVerdict : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned kEdgeColor = 0xFFF5C542;
    explicit GoalFocusVerdict(const QString& text, QWidget* parent = nullptr);
    QString head() const { return m_head; }
    QString rest() const { return m_rest; }
    GoalTextRuns* textRuns() const { return m_text; }

private:
    QString m_head;
    QString m_rest;
    GoalTextRuns* m_text;
};
