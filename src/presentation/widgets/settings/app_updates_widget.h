#pragma once
// The settings card of the application's own updates ("APP UPDATES"): the running version and
// code-push patch with the last patch check, the full-update status, the stable or beta track, and
// a reset of the cached updates. BinaryUpdateSettingsSection is its full-update part.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class BinaryUpdateService;
class CustomButton;
class KitSwitch;
class KitText;
class ResultLineController;
class UpdateService;

// "MMM d, h:mm AP" in the current locale, or "Never".
QString updateCheckTimeText(const std::optional<QDateTime>& at);
// The full-app card's "Latest release": the offered version, "Up to date" after a check that found
// none, "Not checked" when no check was made (none yet, or updates are not configured).
QString binaryLatestReleaseText(const BinaryUpdateService& s);
// The full-update status line; failed is shown in red by the caller.
QString binaryUpdateStatusText(const BinaryUpdateService& service, const QString& siteDomain);
// The product web site's domain (a deployment setting).
QString productSiteDomain();

// One line of the full-update section: a 120 px label column and a value cut after 4 lines.
class AppUpdateValueRow : public QWidget {
    Q_OBJECT
public:
    AppUpdateValueRow(QString label, QWidget* parent = nullptr);
    void setValue(const QString& value, std::optional<QColor> color = std::nullopt);
    QString value() const;
    QColor valueColor() const;
    KitText* valueText() const { return m_value; }

private:
    KitText* m_label;
    KitText* m_value;
    std::optional<QColor> m_color;
};

class BinaryUpdateSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit BinaryUpdateSettingsSection(BinaryUpdateService* service, QWidget* parent = nullptr);
    AppUpdateValueRow* row(int index) const { return m_rows.value(index); }
    CustomButton* button() const { return m_button; }
    void rebuild();

private:
    QPointer<BinaryUpdateService> m_service;
    QList<AppUpdateValueRow*> m_rows;
    CustomButton* m_button = nullptr;
};

class AppUpdatesWidget : public QWidget {
    Q_OBJECT
public:
    // The process-wide services.
    explicit AppUpdatesWidget(QWidget* parent = nullptr);
    // binary may be null: the full-update part is left out.
    AppUpdatesWidget(UpdateService* patches, BinaryUpdateService* binary, QWidget* parent = nullptr);
    ~AppUpdatesWidget() override;

    // Replaceable steps (tests, previews).
    std::function<std::optional<QString>()> packageVersion;
    std::function<void(bool staging)> persistTrack;
    std::function<QCoro::Task<void>()> clearLoopState;

    QString versionLine() const;
    QString betaLine() const;
    CustomButton* checkButton() const { return m_check; }
    KitSwitch* betaSwitch() const { return m_switch; }
    CustomButton* restartButton() const { return m_restartNow; }
    CustomButton* resetButton() const { return m_reset; }
    ResultLineController* result() const { return m_result; }
    BinaryUpdateSettingsSection* binarySection() const { return m_binary; }
    bool restartOffered() const { return m_restartOffered; }
    bool checking() const { return m_checking; }

    QCoro::Task<void> loadLabels();
    QCoro::Task<void> checkNow();
    QCoro::Task<void> changeChannel(bool beta);
    QCoro::Task<void> reset();
    QCoro::Task<void> restart();
    void rebuild();
    // How often a shown card reads the patch check time again: the background checks stamp it
    // without a notification, so a card built before one would keep saying "Never".
    static constexpr int kRereadMs = 60 * 1000;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QCoro::Task<void> clearCachedUpdates();
    bool beta() const;

    QPointer<UpdateService> m_patches;
    QPointer<BinaryUpdateService> m_binaryService;
    std::unique_ptr<ClockTimer> m_reread;
    QString m_appVersion = QStringLiteral("—");
    QString m_patchLabel = QStringLiteral("—");
    bool m_checking = false;
    bool m_restartOffered = false;
    ResultLineController* m_result = nullptr;
    KitText* m_versionText = nullptr;
    CustomButton* m_check = nullptr;
    BinaryUpdateSettingsSection* m_binary = nullptr;
    KitText* m_betaText = nullptr;
    KitSwitch* m_switch = nullptr;
    QWidget* m_restartBox = nullptr;
    CustomButton* m_restartNow = nullptr;
    CustomButton* m_reset = nullptr;
};
