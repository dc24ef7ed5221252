#pragma once
// One AI-reviewed phase of the match on the debrief tab: the verdict tag, one sentence, what worked
// and what to fix, and the proof card with the phase score ring and the figures behind the verdict.
// Consecutive takes join into one panel; on wide screens every second take mirrors its row.
#include "presentation/widgets/pga/pga_debrief_adapter.h"

#include <QWidget>

class PgaSplitRow;

// One segment of the shared phase panel: rounded only at the panel's ends, a divider between takes.
class PgaPhaseBlock : public QWidget {
    Q_OBJECT
public:
    PgaPhaseBlock(bool first, bool last, QWidget* child, QWidget* parent = nullptr);
    bool isFirst() const { return m_first; }
    bool isLast() const { return m_last; }
    bool hasDivider() const { return !m_first; }
    // The segment's outline: top corners rounded only when first, bottom ones only when last.
    static QPainterPath outline(QRectF r, bool first, bool last, double radius);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_first, m_last;
};

class PgaPhaseVerdictTag : public QWidget {
    Q_OBJECT
public:
    PgaPhaseVerdictTag(const QString& text, QColor colour, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    QColor m_colour;
};

class PgaPhaseTake : public QWidget {
    Q_OBJECT
public:
    static constexpr double kWideAbove = 1000;
    PgaPhaseTake(int position, const PgaV3PhaseTake& take, bool alternate, const PGADetailsModel& model, bool first, bool last,
                 QWidget* parent = nullptr);
    // "01 · 0 — 10 MIN" for position 0.
    static QString positionLabel(int position, const QString& rangeLabel);
    static QString revealId(const PGADetailsModel& model, int position);
    PgaPhaseBlock* block() const { return m_block; }
    PgaSplitRow* row() const { return m_row; }
    QWidget* textSide() const { return m_text; }
    QWidget* proofCard() const { return m_proof; }
    bool alternates() const { return m_alternate; }

private:
    PgaPhaseBlock* m_block;
    PgaSplitRow* m_row;
    QWidget* m_text;
    QWidget* m_proof;
    bool m_alternate;
};
