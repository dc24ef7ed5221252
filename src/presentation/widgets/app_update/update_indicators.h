#pragma once
// The app bar's views of the application's own updates: the patch status icon with its card, and
// the full-update chip. Both read their service and rebuild whenever it notifies.
#include "presentation/widgets/app_bar/app_bar_chip.h"

#include <QPointer>
#include "presentation/widgets/common/overlay_host.h"
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class BinaryUpdateService;
class CustomButton;
class KitText;
class OverlayRoute;
class QVariantAnimation;
class UpdateService;
class UpdatePopover;

namespace UpdateIcons {
inline const QString systemUpdateAlt = QStringLiteral(":/icons/system-update.svg");
inline const QString cloudDownload = QStringLiteral(":/icons/cloud-download-outlined.svg");
inline const QString verified = QStringLiteral(":/icons/verified-outlined.svg");
inline const QString schedule = QStringLiteral(":/icons/schedule.svg");
inline const QString restartAlt = QStringLiteral(":/icons/restart-alt.svg");
inline const QString backupRestore = QStringLiteral(":/icons/settings-backup-restore.svg");
inline const QString errorOutline = QStringLiteral(":/icons/error-outline.svg");
inline const QString warningAmber = QStringLiteral(":/icons/warning-amber-rounded.svg");
inline const QString close = QStringLiteral(":/icons/close-icon.svg");
} // namespace UpdateIcons

// Opens an address in the system browser; false when it could not. Replaceable (tests). The
// default opens nothing under the test harness (the sandbox included), as the sign-in's does.
using UrlOpener = std::function<bool(const QUrl&)>;
UrlOpener& updateUrlOpener();
bool defaultUpdateUrlOpener(const QUrl& url);
// Calls the opener; false when there was no address or the opener refused or failed (never throws).
bool openUpdateUrl(const std::optional<QUrl>& url);

// What an update link falls back to, since a browser may not open (none installed, or the desktop's
// handler gives up after saying yes): a note, the address itself, "Copy link" and the copied note.
// Hidden until showLink.
class UpdateLinkFallback : public QWidget {
    Q_OBJECT
public:
    explicit UpdateLinkFallback(QWidget* parent = nullptr);
    // opened: whether the opener said the browser took it (the note then says what to do if not).
    void showLink(const QUrl& url, bool opened);
    QUrl url() const { return m_url; }
    QString noteText() const;
    QString linkText() const;
    bool copied() const { return m_copied; }
    CustomButton* copyButton() const { return m_copy; }
    void copyLink();

private:
    QUrl m_url;
    bool m_copied = false;
    KitText* m_note;
    KitText* m_link;
    CustomButton* m_copy;
    KitText* m_copiedNote;
};

// A byte count in MiB with one decimal: 12582912 -> "12.0".
QString megabytesText(qint64 bytes);

// ---- full-update chip ----

enum class BinaryChipAction { none, openReleasePage, cancelPendingApply, updateNow, checkNow };
struct BinaryChipContent {
    AppBarChipContent content;
    BinaryChipAction action = BinaryChipAction::none;
};
// The chip for the service's state; nothing when no chip is shown.
std::optional<BinaryChipContent> binaryChipFor(const BinaryUpdateService& service, bool offerRestart);

// The chip look with a tap: the click cursor and the action when onTap is given.
class BinaryUpdateChip : public AppBarChip {
    Q_OBJECT
public:
    explicit BinaryUpdateChip(QWidget* parent = nullptr);
    void setOnTap(std::function<void()> onTap);
    bool tappable() const { return bool(m_onTap); }
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::function<void()> m_onTap;
};

class BinaryUpdateIndicator : public QWidget {
    Q_OBJECT
public:
    // Null service: nothing is shown.
    BinaryUpdateIndicator(BinaryUpdateService* service, bool offerRestart, QWidget* parent = nullptr);
    BinaryUpdateChip* chip() const { return m_chip; }
    bool showing() const { return m_showing; }
    // The card under the chip with the release page's link, open after the chip opened the page
    // (null when closed).
    UpdateLinkFallback* linkCard() const { return m_linkCard; }
    QSize sizeHint() const override;

private:
    void rebuild();
    void act(BinaryChipAction action);
    void showLinkCard(const QUrl& url, bool opened);
    QPointer<BinaryUpdateService> m_service;
    bool m_offerRestart;
    bool m_showing = false;
    BinaryUpdateChip* m_chip;
    QPointer<UpdateLinkFallback> m_linkCard;
};

// ---- patch status icon and card ----

class UpdateStatusIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardWidth = 360;
    explicit UpdateStatusIndicator(UpdateService* service = nullptr, QWidget* parent = nullptr);
    ~UpdateStatusIndicator() override;
    bool cardOpen() const;
    UpdatePopover* popover() const { return m_popover; }
    void toggle();
    void openCard();
    void closeCard();
    // Whether the icon shows (checking, downloading or ready); otherwise it takes no room.
    bool isShowingIcon() const;
    // The shown icon's width in w's window.
    static int iconWidthIn(const QWidget* w);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void rebuild();
    void removeCard();
    QPointer<UpdateService> m_service;
    QPointer<OverlayRoute> m_route;
    QPointer<UpdatePopover> m_popover;
    QVariantAnimation* m_spin = nullptr;
};

class UpdatePopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kExitMs = 120;
    UpdatePopover(UpdateService* service, std::function<void()> onClose, QWidget* parent = nullptr);
    // Asks onClose to take the card away (its route fades it in the foreground), then runs then
    // once the fade is over. A second call does nothing.
    void close(std::function<void()> then = {});
    bool closing() const { return m_closing; }
    QString eyebrowText() const;
    QString bodyText() const;
    double exitValue() const { return m_exit; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuild();
    QList<QWidget*> rows() const;
    int placeChildren(int width, bool apply) const;
    QPointer<UpdateService> m_service;
    std::function<void()> m_onClose;
    bool m_closing = false;
    double m_exit = 1.0;
    QVariantAnimation* m_exitAnim = nullptr;
    QWidget* m_inner = nullptr;
    KitText* m_eyebrow;
    KitText* m_title;
    KitText* m_percent;
    QWidget* m_bar;
    KitText* m_version;
    KitText* m_body;
    QWidget* m_actions;
    CustomButton* m_later;
    CustomButton* m_restart;
};
