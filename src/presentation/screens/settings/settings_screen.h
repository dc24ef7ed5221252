#pragma once
// "/settings". For now the screen holds the coach group's build-track row, the coach-patch card and
// troubleshooting; the other groups (voice, UI size, hotkeys, app updates, getting started, account)
// join them in their places with the settings-screen work.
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
