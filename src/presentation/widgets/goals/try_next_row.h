#pragma once
// The "Try next" row under a role's comfort heroes: loads the role's similar-heroes file once (again
// only for another role), picks the suggestions on the device, logs one impression per hero and
// source, and hands a tap to the card's portrait action. Draws nothing without suggestions.
#include "presentation/widgets/goals/try_next_selector.h"

#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;
class GoalTextRuns;
class KitText;

// One suggestion: the portrait, the name (accent while hovered) and who it plays like with the rank,
// and the reason underneath. The whole entry is one button.
class TryNextEntry : public QWidget {
    Q_OBJECT
public:
    TryNextEntry(TryNextSuggestion suggestion, QString role, std::function<void(const TryNextSuggestion&, const QString& name)> onTap,
                 QWidget* parent = nullptr);
    const TryNextSuggestion& suggestion() const { return m_suggestion; }
    QString heroName() const { return m_name; }
    QString sourceName() const { return m_source; }
    QString reasonText() const { return m_reason; }
    std::optional<QString> rankLabel() const { return m_rank; }
    // What a screen reader is told.
    QString accessibleText() const;
    bool isHovered() const { return m_hovered; }
    // The pointer entering or leaving (still snapshots use it too).
    void setHovered(bool hovered);
    GoalTextRuns* line() const { return m_line; }

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void restyle();
    TryNextSuggestion m_suggestion;
    QString m_role;
    std::function<void(const TryNextSuggestion&, const QString&)> m_onTap;
    QString m_name, m_source, m_reason;
    std::optional<QString> m_rank;
    bool m_hovered = false;
    GoalTextRuns* m_line;
};

class TryNextRow : public QWidget {
    Q_OBJECT
public:
    using LogFn = std::function<void(const QString& event, const QVariantMap& params)>;
    using HeroTapFn = std::function<void(QWidget* context, qint64 heroId, const QString& name)>;
    static constexpr double kTopSpacing = 16;

    TryNextRow(QString role, std::vector<RoleHeroStatsModel> heroes, TryNextLoader loader, LogFn logEvent, HeroTapFn onHeroTap,
               QWidget* parent = nullptr);
    ~TryNextRow() override;

    // New inputs from the card: another role drops the file and loads again; another heroes list
    // picks again from the file held; the same inputs change nothing.
    void setInputs(const QString& role, const std::vector<RoleHeroStatsModel>& heroes);

    QString role() const { return m_role; }
    bool hasFile() const { return m_file.has_value(); }
    const std::vector<TryNextSuggestion>& suggestions() const { return m_suggestions; }
    int loadGeneration() const { return m_generation; }
    QList<TryNextEntry*> entries() const;
    std::optional<QString> footerText() const;
    // The suggestion's tap: the event, then the card's portrait action.
    void tap(const TryNextSuggestion& s, const QString& name);

private:
    void load();
    void fileArrived(int generation, std::optional<SimilarHeroesFile> file);
    void select();
    void rebuild();
    friend QCoro::Task<void> runTryNextLoad(QPointer<TryNextRow> row, TryNextLoader loader, QString role, int generation);

    QString m_role;
    std::vector<RoleHeroStatsModel> m_heroes;
    TryNextLoader m_loader;
    LogFn m_log;
    HeroTapFn m_onHeroTap;
    std::optional<SimilarHeroesFile> m_file;
    std::vector<TryNextSuggestion> m_suggestions;
    int m_generation = 0;
    QSet<QString> m_impressions;
    QWidget* m_box = nullptr;
    QVBoxLayout* m_column = nullptr;
};
