#pragma once
// "/settings". For now the screen holds its last group, troubleshooting; the groups above it (UI
// size, voice, role hotkeys, match switches, updates, account) join it with the settings-screen work.
#include <QWidget>
#include <functional>

class SettingsProvider;
class TroubleShootingWidget;

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    SettingsScreen(SettingsProvider* provider, std::function<void(const QString&)> go, QWidget* parent = nullptr);
    TroubleShootingWidget* troubleshooting() const { return m_troubleshooting; }

private:
    TroubleShootingWidget* m_troubleshooting;
};
