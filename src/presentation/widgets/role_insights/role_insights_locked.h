#pragma once
// Shown instead of a role's insights while the role has too few games: a padlock, what is missing
// and how far the player has come.
#include "data/models/role_insights/role_insights_models.h"

#include <QWidget>

class KitText;
namespace PerfSkin { class PerfMeter; class PerfPanel; }

class RoleInsightsLocked : public QWidget {
    Q_OBJECT
public:
    // The notice is as tall as its content and some air around it, never a screen of empty panel.
    static constexpr double kMinHeight = 300.0;
    static constexpr double kBodyMaxWidth = 420.0;
    RoleInsightsLocked(RiRole role, qint64 games, qint64 minGames, qint64 window, QWidget* parent = nullptr);

    static QString titleText(RiRole role);
    static QString progressText(RiRole role, qint64 games, qint64 minGames, qint64 window);
    static QString remainderText(qint64 games, qint64 minGames);
    static QString bodyText(RiRole role, qint64 games, qint64 minGames, qint64 window);
    // games / minGames; 0 for a minimum of 0 or less (the meter clamps above 1).
    static double meterValue(qint64 games, qint64 minGames);

    RiRole role() const { return m_role; }
    qint64 games() const { return m_games; }
    KitText* title() const { return m_title; }
    KitText* body() const { return m_body; }
    PerfSkin::PerfMeter* meter() const { return m_meter; }
    QWidget* lockGlyph() const { return m_lock; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    int place(int width, bool apply) const;
    RiRole m_role;
    qint64 m_games;
    PerfSkin::PerfPanel* m_panel = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_lock = nullptr;
    KitText* m_title = nullptr;
    KitText* m_body = nullptr;
    PerfSkin::PerfMeter* m_meter = nullptr;
};
