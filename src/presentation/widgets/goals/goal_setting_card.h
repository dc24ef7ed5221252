#pragma once
// The per-role panel of the goal screens: the player's comfort heroes (or the meta's top heroes
// when the player has none in the role) with the "Try next" row, the meta picks of the role and the
// areas to focus on. A hero tap opens the hero's portrait in a dialog.
#include "data/models/goal_setting/goal_setting_models.h"
#include "data/models/player_stats/role_hero_stats_model.h"
#include "presentation/widgets/goals/try_next_selector.h"

#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class CustomHoverContainer;
class GoalSettingProvider;
class QVBoxLayout;
class TourAnchor;
class TryNextRow;

using GoalLogFn = std::function<void(const QString& event, const QVariantMap& params)>;

// The hero table's "hero_name" of the id, else "Unknown Hero".
QString goalHeroName(qint64 heroId);
// The hero's picture address (the image host's, or an asset path), or "" when the table has none.
QString goalHeroImage(qint64 heroId);
// Our drawing of the hero (an asset path) that stands in until the picture arrives, or "".
QString goalHeroMonogram(qint64 heroId);
// A real in its shortest decimal form, a whole number keeping ".0" (60 reads 60.0).
QString shortestDecimal(double value);
inline const QString kPortraitFallback = QStringLiteral("assets/images/session-img-1.png");

// Opens the hero portrait dialog over the window of `context`: the picture in a large square and
// the name under it, with a close button. `placeholder` (our drawing of the hero) fills the square
// until the picture arrives, and stays when it cannot be had.
QWidget* showHeroPortrait(QWidget* context, const QString& image, const QString& name, const QString& placeholder = QString());

// One hero picture in a square box; the tag sits over its top-right corner. A tile with an action
// shows the click cursor and an accent border while hovered. `placeholderPath` (the hero's monogram
// tile) shows until the picture arrives; without one, the portrait's person icon.
class GoalHeroTile : public QWidget {
    Q_OBJECT
public:
    GoalHeroTile(QString imagePath, QString placeholderPath, std::optional<QString> tag, std::function<void()> onTap, QWidget* parent = nullptr);
    QString imagePath() const { return m_image; }
    std::optional<QString> tag() const { return m_tag; }
    bool isTappable() const { return bool(m_onTap); }
    bool isHovered() const { return m_hovered; }
    // True while the picture is not drawn (the monogram or the person icon stands in).
    bool showsPlaceholder() const;
    // True while the hero's monogram stands in for the picture.
    bool showsMonogram() const;
    void tap() {
        if (m_onTap) m_onTap();
    }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString m_image;
    std::optional<QString> m_tag;
    std::function<void()> m_onTap;
    bool m_hovered = false;
    QWidget* m_portrait;
    QWidget* m_tagWidget = nullptr;
};

// The meta picks of the card's role; logs the pick list once per section.
class GoalMetaPickSection : public QWidget {
    Q_OBJECT
public:
    GoalMetaPickSection(std::optional<MetaDataModel> metaData, QString role, GoalLogFn log, QWidget* parent = nullptr);
    void setInputs(std::optional<MetaDataModel> metaData, QString role);
    QStringList picks() const { return m_picks; }
    bool hasLogged() const { return m_logged; }
    QList<GoalHeroTile*> tiles() const;

private:
    void rebuild();
    std::optional<MetaDataModel> m_meta;
    QString m_role;
    GoalLogFn m_log;
    QStringList m_picks;
    bool m_logged = false;
    QWidget* m_body = nullptr;
};

struct GoalSettingCardConfig {
    std::function<QWidget*()> title;
    std::vector<RoleHeroStatsModel> heroes;
    std::optional<MetaDataModel> metaData;
    QString role;
    QStringList focusAreas;
    bool focusAreasLoading = false;
    qint64 totalMatches = 0;
    const TourAnchor* comfortHeroesKey = nullptr;
    const TourAnchor* metaPicksKey = nullptr;
    const TourAnchor* areasToFocusKey = nullptr;
    TryNextLoader tryNextLoader = defaultTryNextLoader;
};

class GoalSettingCard : public QWidget {
    Q_OBJECT
public:
    // `goals` only rebuilds the meta picks on its notifications; `log` sends analytics events.
    GoalSettingCard(GoalSettingCardConfig config, GoalLogFn log, GoalSettingProvider* goals = nullptr, QWidget* parent = nullptr);
    ~GoalSettingCard() override;
    // A rebuild with new fields; the try-next row and the meta-pick section keep their state.
    void setConfig(GoalSettingCardConfig config);
    const GoalSettingCardConfig& config() const { return m_config; }

    bool showsComfortBlock() const;
    // The meta's first three picks under the raw role key, taken only when the player has no heroes.
    QStringList metaFallback() const;
    QWidget* titleWidget() const { return m_title; }
    QWidget* comfortSection() const { return m_comfort; }
    GoalMetaPickSection* metaPickSection() const { return m_metaPicks; }
    QWidget* areasSection() const { return m_areas; }
    TryNextRow* tryNextRow() const { return m_tryNext; }
    QList<GoalHeroTile*> comfortTiles() const;
    QList<CustomHoverContainer*> comfortHovers() const;

private:
    void rebuild();
    QWidget* buildComfort();
    QWidget* buildAreas();
    void syncTryNext();
    void attachAnchors();

    GoalSettingCardConfig m_config;
    GoalLogFn m_log;
    QPointer<GoalSettingProvider> m_goals;
    QVBoxLayout* m_column;
    QWidget* m_title = nullptr;
    QWidget* m_comfort = nullptr;
    GoalMetaPickSection* m_metaPicks = nullptr;
    QWidget* m_areas = nullptr;
    TryNextRow* m_tryNext = nullptr;
};
