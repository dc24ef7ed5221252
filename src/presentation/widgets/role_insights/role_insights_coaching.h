#pragma once
// The coach's written notes for the selected role under its web view: a hairline, the heading, one
// count tag per verdict group, then the notes in up to three columns. A pure view of the role's
// coaching; without notes it is empty and takes no space.
#include "data/models/role_insights/role_insights_models.h"
#include "presentation/widgets/performance/perf_skin.h"

#include <QList>
#include <QWidget>
#include <optional>
#include <vector>

class KitText;
class Reveal;
class RiBaselineRow;

// One verdict group of the notes, in display order.
struct RiCoachingGroup {
    RiVerdict verdict;
    QString title;     // "Strengths"
    QString rowLabel;  // "Strength"
    PerfSkin::PerfTone tone;
};
const std::vector<RiCoachingGroup>& riCoachingGroups();
const RiCoachingGroup& riCoachingGroupFor(RiVerdict verdict);

struct RiCoachingEntry {
    RiVerdict verdict;
    RiCoachingBullet bullet;
};
// The notes of the kept groups, group by group, each group's notes in order.
std::vector<RiCoachingEntry> flattenCoaching(const std::optional<RiRoleCoaching>& coaching);

// The small spaced label style of word tags, coloured.
TextStyle riTagLabelStyle(double s, QColor color);

// A 24 px box keyed "count-tag-<label>": the label upper-cased, then the count.
class RiCountTag : public QWidget {
    Q_OBJECT
public:
    RiCountTag(const QString& label, int count, PerfSkin::PerfTone tone, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    int count() const { return m_count; }
    PerfSkin::PerfTone tone() const { return m_tone; }
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_label;
    int m_count;
    PerfSkin::PerfTone m_tone;
};

// One note: an edge bar in the verdict's tone, the label line, the headline and the explanation.
class RiCoachingRow : public QWidget {
    Q_OBJECT
public:
    RiCoachingRow(RiVerdict verdict, const RiCoachingBullet& bullet, QWidget* parent = nullptr);
    // "STRENGTH" or "STRENGTH · UTILITY".
    static QString labelLine(RiVerdict verdict, const std::optional<RiCategory>& category);
    RiVerdict verdict() const { return m_verdict; }
    PerfSkin::PerfEdgeBar* edgeBar() const { return m_edge; }
    RiBaselineRow* label() const { return m_label; }
    KitText* headline() const { return m_headline; }
    KitText* explanation() const { return m_explanation; }

private:
    RiVerdict m_verdict;
    PerfSkin::PerfEdgeBar* m_edge = nullptr;
    RiBaselineRow* m_label = nullptr;
    KitText* m_headline = nullptr;
    KitText* m_explanation = nullptr;
};

// Lays its items out in equal, top-aligned columns chosen by its width.
class RiCoachingColumns : public QWidget {
    Q_OBJECT
public:
    static constexpr double kColumnGap = 24.0;
    static constexpr double kRowGap = 16.0;
    // 3 from 880 design pixels, 2 from 620, else 1.
    static int columnsFor(double width);
    // How many items each column holds for `count` items at `width`.
    static std::vector<int> split(int count, double width);
    explicit RiCoachingColumns(QList<QWidget*> items, QWidget* parent = nullptr);
    const QList<QWidget*>& items() const { return m_items; }
    // Item counts per column at the current width.
    std::vector<int> currentSplit() const;
    // The columns' left edges and width at the current width.
    double columnWidth() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    double designWidth(int w) const;
    int place(int w, bool apply) const;
    QList<QWidget*> m_items;
};

class RoleInsightsCoaching : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRevealedRows = 8;
    static constexpr int kRevealStaggerMs = 40;
    explicit RoleInsightsCoaching(std::optional<RiRoleCoaching> coaching, QWidget* parent = nullptr);
    // The entrance delay of the row at a position of the flattened list, none for rows shown at rest.
    static std::optional<int> entranceDelay(int position);
    bool isEmpty() const { return m_rows.isEmpty(); }
    PerfSkin::PerfPanelHeading* heading() const { return m_heading; }
    const QList<RiCountTag*>& countTags() const { return m_tags; }
    const QList<RiCoachingRow*>& rows() const { return m_rows; }
    // The entrance of a row, none for a row shown at rest.
    Reveal* revealOf(int position) const;
    RiCoachingColumns* columns() const { return m_columns; }

private:
    PerfSkin::PerfPanelHeading* m_heading = nullptr;
    QList<RiCountTag*> m_tags;
    QList<RiCoachingRow*> m_rows;
    QList<Reveal*> m_reveals;
    RiCoachingColumns* m_columns = nullptr;
};
