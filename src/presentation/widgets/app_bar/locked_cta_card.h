#pragma once
// The card over the blurred match-history and performance views while the public-account check
// says the player's matches cannot be analysed yet. Status 15: the public match data setting must
// be enabled, then the profile refreshed. Any other status: an eligible match must be played,
// ideally as a coached session, which the card launches for a chosen role when it can.
#include "presentation/widgets/app_bar/refresh_profile_action.h"
#include "ui/theme/text_style.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <optional>

class KitText;

namespace LockedCtaStyles {
// Rajdhani 400, 11 text-scaled, in 0xFF94A3B8.
TextStyle rajdhani22Regular(double textUnit);
}

// Hands Steam's settings page to the desktop's URL opener; never under the test harness.
namespace SteamSettings {
inline constexpr const char* kUrl = "steam://open/settings";
// Whether it was handed over.
bool open();
}

struct LockedCtaCardConfig {
    int status = 15;
    std::function<void()> onRefresh;
    std::optional<QDateTime> refreshAvailableAt;
    bool isRefreshBusy = false;
    bool refreshGaveNoVerdict = false;
    // Starts a coached session for the role label as shown ("Soft Support"); unset: no launch.
    std::function<void(const QString& role)> onLaunchCoachedSession;
    // The "Open Steam Settings" pill; unset: SteamSettings::open.
    std::function<void()> onOpenSteamSettings;
};

// A small rounded pill; emphasised pills are filled with the accent blue.
class LockedPill : public QWidget {
    Q_OBJECT
public:
    LockedPill(QString label, std::function<void()> onTap, bool emphasised, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    bool isEmphasised() const { return m_emphasised; }
    void tap();
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
private:
    QString m_label;
    std::function<void()> m_onTap;
    bool m_emphasised;
    bool m_hovered = false;
};

// Children laid out left to right in runs that wrap.
class WrapRow : public QWidget {
    Q_OBJECT
public:
    WrapRow(double hGap, double vGap, QWidget* parent = nullptr);
    void addItem(QWidget* w);
    QList<QWidget*> items() const { return m_items; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
protected:
    void resizeEvent(QResizeEvent*) override;
private:
    int layoutItems(int width, bool apply) const;
    QList<QWidget*> m_items;
    double m_hGap, m_vGap;
};

class LockedCtaCard : public QWidget {
    Q_OBJECT
public:
    static const QStringList& roles();  // "Carry", "Mid", "Offlane", "Soft Support", "Hard Support"
    explicit LockedCtaCard(LockedCtaCardConfig config, QWidget* parent = nullptr);
    // New values from the screen; the picked role and the modes toggle stay.
    void setConfig(LockedCtaCardConfig config);
    bool isNotPublicVariant() const { return m_config.status == 15; }
    bool isLaunchAvailable() const { return !isNotPublicVariant() && bool(m_config.onLaunchCoachedSession); }
    QString selectedRole() const { return m_selectedRole; }
    bool showsSupportedModes() const { return m_showSupportedModes; }
    void selectRole(const QString& role);
    void toggleSupportedModes();
    RefreshProfileAction* refreshAction() const { return m_refresh; }
    QList<LockedPill*> pills() const;
    QWidget* rolePicker() const { return m_rolePicker; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();
    LockedCtaCardConfig m_config;
    bool m_showSupportedModes = false;
    QString m_selectedRole = QStringLiteral("Carry");
    QWidget* m_column = nullptr;
    QWidget* m_rolePicker = nullptr;
    RefreshProfileAction* m_refresh = nullptr;
};
