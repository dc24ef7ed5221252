#pragma once
// The stateless pieces the scorecard is built from: a titled card, the stat card that sets a value
// against its benchmark, the key-value metric row with its verdict pill and bar, a sub-heading and
// the level-timing chips. Every outside text is drawn as plain text.
#include "presentation/widgets/pga/scorecard/sc_model.h"
#include "ui/theme/text_style.h"

#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

class KitText;
class ScInfoTip;
class PhaseRunsLine;

// The title upper-cased in the eyebrow style in a slot that may shrink, then, for a non-empty info,
// 6 px and an information tip.
class ScTitleRow : public QWidget {
    Q_OBJECT
public:
    ScTitleRow(const QString& title, const std::optional<QString>& info, QWidget* parent = nullptr);
    QString shownTitle() const;
    ScInfoTip* tip() const { return m_tip; }

private:
    KitText* m_title;
    ScInfoTip* m_tip = nullptr;
};

// A surface box with a hairline: the title row, 12 px, the child.
class ScCard : public QWidget {
    Q_OBJECT
public:
    ScCard(const QString& title, const std::optional<QString>& info, QWidget* child, QWidget* parent = nullptr);
    ScTitleRow* titleRow() const { return m_titleRow; }
    QWidget* child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ScTitleRow* m_titleRow;
    QWidget* m_child;
};

// The bar of a stat card: a 6-px track, the fill from the left in the tone's colour and the
// benchmark mark whose right edge stands at the middle.
class ScStatBar : public QWidget {
    Q_OBJECT
public:
    ScStatBar(double fraction, QColor colour, QWidget* parent = nullptr);
    double fraction() const { return m_fraction; }
    QWidget* fill() const { return m_fill; }
    QWidget* mark() const { return m_mark; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    double m_fraction;
    QWidget* m_fill;
    QWidget* m_mark;
};

class ScStatCard : public QWidget {
    Q_OBJECT
public:
    explicit ScStatCard(const ScStatCardDesc& desc, QWidget* parent = nullptr);
    // benchmarkFill of the value against the benchmark.
    static double fillFraction(double value, double benchmark, bool higherIsBetter);
    const ScStatCardDesc& desc() const { return m_desc; }
    ScTitleRow* titleRow() const { return m_titleRow; }
    ScStatBar* bar() const { return m_bar; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ScStatCardDesc m_desc;
    ScTitleRow* m_titleRow;
    ScStatBar* m_bar;
};

class ScVerdictPill : public QWidget {
    Q_OBJECT
public:
    explicit ScVerdictPill(const ScVerdict& verdict, QWidget* parent = nullptr);
    QString shownText() const { return m_text; }
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TextStyle style() const;
    QString m_text;
    QColor m_colour;
};

// A 5-px bar clipped to radius 2: the track and, from the left, the fill (percent, clamped 0..100).
class ScVerdictBar : public QWidget {
    Q_OBJECT
public:
    ScVerdictBar(double fill, QColor colour, QWidget* parent = nullptr);
    static double fraction(double fill);
    double filledWidth() const { return fraction(m_fill) * width(); }
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_fill;
    QColor m_colour;
};

// One metric row: the label (with its tip and verdict pill) on the left, the value and the
// benchmark suffix on the right, then the verdict bar and the metric's note.
class ScKv : public QWidget {
    Q_OBJECT
public:
    explicit ScKv(const ScKvDesc& desc, QWidget* parent = nullptr);
    const ScKvDesc& desc() const { return m_desc; }
    QString valueLine() const;
    QColor valueColour() const;
    QString note() const;
    ScVerdictPill* pill() const { return m_pill; }
    ScVerdictBar* bar() const { return m_bar; }
    ScInfoTip* tip() const { return m_tip; }

private:
    ScKvDesc m_desc;
    PhaseRunsLine* m_value;
    ScVerdictPill* m_pill = nullptr;
    ScVerdictBar* m_bar = nullptr;
    ScInfoTip* m_tip = nullptr;
    KitText* m_note = nullptr;
};

// The text upper-cased in small caps, 12 px above and 8 below.
class ScSubhead : public QWidget {
    Q_OBJECT
public:
    explicit ScSubhead(const QString& text, QWidget* parent = nullptr);
    QString shownText() const;

private:
    KitText* m_text;
};

// One chip per level: the key in a 22-px square, 6 px, the time.
class ScLevelChip : public QWidget {
    Q_OBJECT
public:
    ScLevelChip(const QString& key, const QString& value, QWidget* parent = nullptr);
    QString key() const { return m_key; }
    QString value() const { return m_value; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_key, m_value;
};

class ScLevelDots : public QWidget {
    Q_OBJECT
public:
    explicit ScLevelDots(const std::vector<std::pair<QString, QString>>& entries, QWidget* parent = nullptr);
    QList<ScLevelChip*> chips() const;
};

// Children in a column stretched to the width, `gap` apart (layout pixels).
QWidget* scColumn(const std::vector<QWidget*>& children, double gap, QWidget* parent = nullptr);
