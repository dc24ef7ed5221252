#pragma once
// The role grid of the scorecard: the role-specific cards on a 12-column grid whose mode follows
// the width it is given (thirds from 1100 layout pixels, halves from 640, one column below), each
// card drawn by ScRoleCard, which splits a long card into side-by-side columns, or as the compact
// ScRoleTile when it holds a single metric.
#include "presentation/widgets/pga/scorecard/sc_model.h"

#include <QWidget>
#include <map>
#include <vector>

class ScCard;
class ScKv;
class ScInfoTip;
class PhaseRunsLine;
class ScVerdictPill;

// A card that holds one metric: the title, the value with its suffix and pill, and the note.
class ScRoleTile : public QWidget {
    Q_OBJECT
public:
    ScRoleTile(const QString& title, const std::optional<QString>& info, const ScKvDesc& kv, QWidget* parent = nullptr);
    // The tile's own info when not empty, else the row's.
    static QString tipText(const std::optional<QString>& info, const ScKvDesc& kv);
    // The metric's note, else the row's label unless it equals the title ignoring case.
    static QString noteText(const QString& title, const ScKvDesc& kv);
    QString valueLine() const;
    QString note() const { return m_note; }
    ScInfoTip* tip() const { return m_tip; }
    ScVerdictPill* pill() const { return m_pill; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PhaseRunsLine* m_value;
    ScInfoTip* m_tip = nullptr;
    ScVerdictPill* m_pill = nullptr;
    QString m_note;
};

class ScRoleCard : public QWidget {
    Q_OBJECT
public:
    ScRoleCard(const ScRoleCardDesc& desc, int cols, QWidget* parent = nullptr);
    // One block of one row without a subhead.
    static bool isTileDesc(const ScRoleCardDesc& desc);
    // Item counts of consecutive chunks of ceil(items / cols), padded with empty columns to cols.
    static std::vector<int> chunkSizes(int items, int cols);
    bool isTile() const { return m_tile != nullptr; }
    ScRoleTile* tile() const { return m_tile; }
    ScCard* card() const { return m_card; }
    // Items per inner column as laid out (one entry when the items stand in one column).
    const std::vector<int>& columnItems() const { return m_columnItems; }

private:
    ScRoleTile* m_tile = nullptr;
    ScCard* m_card = nullptr;
    std::vector<int> m_columnItems;
};

class ScRoleGrid : public QWidget {
    Q_OBJECT
public:
    explicit ScRoleGrid(std::vector<ScRoleCardDesc> cards, double gap = 12, QWidget* parent = nullptr);
    static ScRoleGridMode modeFor(double layoutWidth) { return scRoleGridModeFor(layoutWidth); }
    ScRoleGridMode mode() const;
    ScRoleGridRows placements() const;
    // The cards of the current mode, in placement order.
    std::vector<ScRoleCard*> shownCards() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    struct Built {
        ScRoleGridRows rows;
        std::vector<std::vector<ScRoleCard*>> cards;
    };
    Built& built(ScRoleGridMode mode) const;
    int layoutAt(int w, bool apply) const;
    std::vector<ScRoleCardDesc> m_descs;
    std::vector<int> m_rowCounts;
    double m_gap;
    mutable std::map<ScRoleGridMode, Built> m_built;
    mutable std::optional<ScRoleGridMode> m_shown;
};
