#pragma once
// The custom mode of goal setting: the player picks up to two of the five roles from a grid (mouse
// or keyboard); each pick gets a goal-setting card, and picking asks the coached-session provider
// for the position's meta and the picks' areas to focus. The tour's carry stop picks carry itself.
#include "data/models/goal_setting/role_model.h"
#include "presentation/screens/goals/goals_deps.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <vector>

class GoalCardGroup;
class KitText;
class RebuildWhenShown;
class TourProvider;

// Grid index to role key and to position; other indexes are refused with
// std::invalid_argument "Invalid role index: <i>".
QString mapUiIndexToRoleKey(int index);
int mapUiIndexToPosition(int index);

class RoleTile;

// The focusable row of five role tiles.
class RoleGrid : public QWidget {
    Q_OBJECT
public:
    explicit RoleGrid(QWidget* parent = nullptr);
    void setTiles(const QList<RoleTile*>& tiles);
    const QList<RoleTile*>& tiles() const { return m_tiles; }
    std::function<bool(QKeyEvent*)> onKey;

protected:
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void resizeEvent(QResizeEvent*) override;

public:
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    std::function<void()> onFocusChanged;

private:
    void place();
    QList<RoleTile*> m_tiles;
};

class RoleTile : public QWidget {
    Q_OBJECT
public:
    enum class Look { plain, focused, selected };
    RoleTile(const RoleModel& role, int index, std::function<void(int)> onTap, QWidget* parent = nullptr);
    void setLook(Look look);
    Look look() const { return m_look; }
    QString nameText() const;
    // "<games>G  <rate>%".
    QString statsText() const;
    // What a screen reader says for the tile: "Carry, 8 games, win rate 75%".
    QString spokenText() const;
    int index() const { return m_index; }
    void setRole(const RoleModel& role);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    RoleModel m_role;
    int m_index;
    std::function<void(int)> m_onTap;
    Look m_look = Look::plain;
};

class CustomGoalSetting : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPicks = 2;
    explicit CustomGoalSetting(GoalsDeps deps, QWidget* parent = nullptr);
    ~CustomGoalSetting() override;

    const QList<int>& selectedRoles() const { return m_selected; }
    int focusedIndex() const { return m_focused; }
    RoleGrid* roleGrid() const { return m_grid; }
    GoalCardGroup* cards() const { return m_group; }
    QWidget* emptyStrategy() const { return m_empty; }
    std::vector<RoleModel> roles() const;
    RebuildWhenShown* rebuildWhenShown() const { return m_rebuildWhenShown; }

    // A tap, Enter or Space, or the tour: drop or add the role (a third pick replaces the oldest),
    // then ask for the new pick's meta and the picks' areas to focus. Refuses an index outside the
    // grid with its console line and changes nothing.
    void toggleRole(int index);
    // A tap on a tile: the grid takes the focus, the tile becomes the focused one, then toggles.
    void tapTile(int index);
    // Looks the tour provider up again (the screen's dependencies changed).
    void resolveDependencies();

private:
    void rebuild();
    void rebuildCards();
    bool handleGridKey(QKeyEvent* e);
    void onTourChanged();

    GoalsDeps m_deps;
    QList<int> m_selected;
    int m_focused = 0;
    RoleGrid* m_grid;
    GoalCardGroup* m_group;
    QWidget* m_empty;
    RebuildWhenShown* m_rebuildWhenShown = nullptr;
    QPointer<TourProvider> m_tour;
    QMetaObject::Connection m_tourConnection;
};
