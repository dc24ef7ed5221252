#pragma once
// The app bar's profile button and its drop-down: a panel under the button with the player's name
// and rank, then "My profile" and "Log out". Usable with the mouse and the keyboard (activate keys
// open it and choose a row, Up and Down move between rows, Escape or a tap outside closes it with
// nothing chosen). The chosen entry's key goes to the owner.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class KitText;
class OverlayRoute;
class PerformanceProvider;
class ProfileProvider;

struct ProfileMenuEntry {
    QString key;    // returned when chosen
    QString label;
    bool destructive = false;
};
// ("profile", "My profile"), ("logout", "Log out", destructive).
const QList<ProfileMenuEntry>& profileMenuEntries();

// Where the panel's header reads the player from: the name of the statistics the profile provider
// holds, and the performance provider's rank name.
struct ProfileMenuSources {
    QPointer<ProfileProvider> profile;
    QPointer<PerformanceProvider> performance;
};

class ProfileMenuRow : public QWidget {
    Q_OBJECT
public:
    ProfileMenuRow(ProfileMenuEntry entry, std::function<void(const QString&)> select, QWidget* parent = nullptr);
    const ProfileMenuEntry& entry() const { return m_entry; }
    bool isHovered() const { return m_hovered; }
    bool isFocusHighlighted() const { return m_focusHighlighted; }
    QColor labelColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool event(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    ProfileMenuEntry m_entry;
    std::function<void(const QString&)> m_select;
    bool m_hovered = false;
    bool m_focusHighlighted = false;
};

class ProfileMenuPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    ProfileMenuPanel(QWidget* avatar, QList<ProfileMenuEntry> entries, ProfileMenuSources sources, std::function<void(const QString&)> select,
                     QWidget* parent = nullptr);
    QString nameText() const;
    // None while no rank is known (the line is then absent).
    std::optional<QString> rankText() const;
    QList<ProfileMenuRow*> rows() const { return m_rows; }
    // Up and Down: the previous or next row, wrapping; from no focused row, the first or last.
    void moveFocus(bool forward);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void refreshHeader();
    ProfileMenuSources m_sources;
    KitText* m_name;
    KitText* m_rank;
    QList<ProfileMenuRow*> m_rows;
};

class ProfileMenuButton : public QWidget {
    Q_OBJECT
public:
    // `face` is the button's content; `makeAvatar` builds the copy of the avatar for the panel's header.
    ProfileMenuButton(QWidget* face, std::function<QWidget*()> makeAvatar, QList<ProfileMenuEntry> entries,
                      std::function<void(const QString&)> onSelected, ProfileMenuSources sources, QWidget* parent = nullptr);
    void open();
    // The open menu's route and panel, or null.
    OverlayRoute* menuRoute() const;
    ProfileMenuPanel* panel() const;
    QSize sizeHint() const override;

protected:
    bool event(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QWidget* m_face;
    std::function<QWidget*()> m_makeAvatar;
    QList<ProfileMenuEntry> m_entries;
    std::function<void(const QString&)> m_onSelected;
    ProfileMenuSources m_sources;
    QPointer<OverlayRoute> m_route;
    QPointer<ProfileMenuPanel> m_panel;
};
