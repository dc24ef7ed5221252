#pragma once
// The "Top picks" panel of the performance profile: the heroes the player plays most, one row per
// hero with its portrait, name and roles beside its average net worth, XPM, last hits and denies,
// K/D/A and Vexarin score. Rows light up under the pointer and rise in one after another the first
// time the panel shows in a run. More than six heroes scroll inside the panel; a panel narrower
// than the table's 900 pixels keeps the table at 900 and scrolls it sideways.
//
// The table is the shared panel table, set up with this panel's limits and look. The panel owns
// the two scroll positions (rows, sideways) for as long as it lives, so a new hero list keeps them.
//
//     auto* panel = new MostPlayedHeroWidget(HeroSorter::sortMostPlayed(stats.mostPlayedHeroes()));
#include "data/models/player_stats/player_stats_models.h"
#include "presentation/widgets/common/common_table.h"

#include <QObject>
#include <QPointer>
#include <QScrollBar>
#include <QString>
#include <QWidget>
#include <vector>

class KitText;

namespace PerfSkin {
class PerfPanelHeading;
}

namespace MostPlayedHeroesData {
inline constexpr unsigned kValue = 0xFFC5DCFF;
inline constexpr unsigned kMuted = 0xFF7088A8;
inline constexpr unsigned kHoverFill = 0xFF0F1725;
inline constexpr double kPortrait = 40;
inline constexpr double kPortraitPlaceholderIcon = 20;
inline constexpr double kRoleIcon = 14;

// HERO, AVG. NET WORTH, AVG. XPM, AVG. LH/DN, AVG. K/D/A, AVG. VEXARIN SCORE.
const std::vector<ColumnConfig>& columns();
// Each column writes all its rows in one form, so the figures of a column line up and compare.
// A real with exactly `decimals` decimals, rounded ("702.9" with 0 gives "703").
QString numberText(double value, int decimals);
// From 1000 on thousands with one decimal and "k" (15678 gives "15.7k"); below, a whole number.
QString formatNetWorth(double value);
// Whole experience per minute: "821".
QString formatXpm(double value);
// Both with one decimal: "120.5 / 8.0".
QString formatLhDn(double lastHits, double denies);
// One decimal: "76.0".
QString formatScore(double value);
// The portrait's picture: the hero table's picture address, "" (the placeholder) when unknown.
QString portraitPath(qint64 heroId);
// The role's icon as a resource, "" when the role table has none or the picture is missing.
QString roleIconPath(const QString& role);

// The six cells of a hero, in column order.
std::vector<QWidget*> cellsOf(const MostPlayedHeroModel& hero);
// One cell factory per hero, in the given order.
std::vector<TableRowCells> rowsOf(const std::vector<MostPlayedHeroModel>& heroes);
QWidget* heroCell(const MostPlayedHeroModel& hero);
QWidget* valueCell(const QString& text);
}  // namespace MostPlayedHeroesData

// One scroll position that outlives the scroll areas showing it: an area built again is bound to it
// and starts where the last one was.
class TableScrollController : public QObject {
    Q_OBJECT
public:
    explicit TableScrollController(Qt::Orientation orientation, QObject* parent = nullptr);
    Qt::Orientation orientation() const { return m_orientation; }
    int offset() const { return m_offset; }
    // Binds to the bar (null: to nothing); the bar takes the kept offset once its range allows.
    void attach(QScrollBar* bar);
    bool hasClients() const { return !m_bar.isNull(); }
    QScrollBar* bar() const { return m_bar; }

private:
    Qt::Orientation m_orientation;
    int m_offset = 0;
    bool m_pending = false;
    QPointer<QScrollBar> m_bar;
    QList<QMetaObject::Connection> m_conns;
};

class MostPlayedHeroWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr double kListMaxHeight = 384;
    static constexpr double kNarrowBelow = 900;
    static inline const QString kRevealId = QStringLiteral("performance.most_played_heroes");

    explicit MostPlayedHeroWidget(std::vector<MostPlayedHeroModel> heroes, QWidget* parent = nullptr);
    ~MostPlayedHeroWidget() override;

    // New heroes, in display order: the rows are made again, the scroll positions stay.
    void setHeroes(std::vector<MostPlayedHeroModel> heroes);
    const std::vector<MostPlayedHeroModel>& heroes() const { return m_heroes; }

    CommonTableWidget* table() const { return m_table; }
    PerfSkin::PerfPanelHeading* heading() const { return m_heading; }
    TableScrollController* verticalController() const { return m_verticalController; }
    TableScrollController* horizontalController() const { return m_horizontalController; }

private:
    CommonTableConfig tableConfig() const;

    std::vector<MostPlayedHeroModel> m_heroes;
    // Made first and let go first.
    QPointer<TableScrollController> m_verticalController;
    QPointer<TableScrollController> m_horizontalController;
    CommonTableWidget* m_table = nullptr;
    PerfSkin::PerfPanelHeading* m_heading = nullptr;
};
