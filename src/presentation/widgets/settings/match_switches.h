#pragma once
// The three on/off rows that change how the app and the coach behave around matches: hiding the
// window during matches, coaching in bot and custom lobbies, and uploading match logs. Each reads
// its stored flag once and moves only when the new value was really stored.
#include <QPointer>
#include <QWidget>

#include <functional>

class GoalSettingProvider;
class KitSwitch;
class SettingsRow;
class StorageService;

class MatchSwitchRow : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString title, on, off;
    };
    // `read` gives the stored flag; `write` answers whether the flag was stored (and may throw).
    MatchSwitchRow(Texts texts, std::function<bool()> read, std::function<bool(bool)> write, QWidget* parent = nullptr);
    bool enabled() const { return m_enabled; }
    KitSwitch* toggle() const { return m_switch; }
    SettingsRow* row() const { return m_row; }
    QString subtitle() const;
    // The switch was flipped to value: stored, the row follows; not stored, it stays as it was.
    // Answers whether the value was stored.
    bool onToggle(bool value);
Q_SIGNALS:
    void toggled(bool value);
private:
    void apply();
    Texts m_texts;
    std::function<bool(bool)> m_write;
    bool m_enabled;
    KitSwitch* m_switch;
    SettingsRow* m_row;
};

class AutoHideDuringMatchesWidget : public MatchSwitchRow {
    Q_OBJECT
public:
    explicit AutoHideDuringMatchesWidget(StorageService* storage = nullptr, QWidget* parent = nullptr);
};

class BotLobbyCoachingWidget : public MatchSwitchRow {
    Q_OBJECT
public:
    explicit BotLobbyCoachingWidget(StorageService* storage = nullptr, QWidget* parent = nullptr);
};

// After a stored flip it hands the choice to the coach through the provider (when there is one).
class MatchLogAutoUploadWidget : public MatchSwitchRow {
    Q_OBJECT
public:
    explicit MatchLogAutoUploadWidget(GoalSettingProvider* goals, StorageService* storage = nullptr, QWidget* parent = nullptr);
private:
    QPointer<GoalSettingProvider> m_goals;
};
