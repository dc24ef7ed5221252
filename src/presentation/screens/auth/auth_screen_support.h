#pragma once
// What the sign-in, manual sign-in and agreement pages share: where a signed-in player goes next,
// the outside addresses they open, and the small painted pieces only these pages use.
#include "presentation/widgets/common/page_kit.h"
#include "presentation/widgets/motion/animated_border.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantAnimation>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ForegroundAnimationGate;
class KitText;
class QLineEdit;
class QGraphicsOpacityEffect;
class QVBoxLayout;
struct UiMetrics;

// Registers the pictures of these pages (":/icons/steam-seeklogo.png", the background image).
void ensureAuthResources();

// Where a player who has just signed in goes: the agreement when its flag for the Steam id is not
// set, else the performance profile when GSI is configured, else the GSI setup.
QString postSignInLocation(const std::optional<QString>& steamId);

// Outside addresses (deployment settings: build-time definitions, else the configuration file, else
// the defaults below).
namespace AuthLinks {
QString steamJoinUrl();   // Steam's account creation: "/join/" on Steam's store site
QString termsOfUseUrl();  // the Terms of Use page on the legal site
QString privacyPolicyUrl();
} // namespace AuthLinks

// Opening addresses in the system browser. While the test harness runs, nothing is opened unless a
// test installed its own opener.
namespace ExternalUrls {
using Opener = std::function<bool(const QUrl& url)>;
bool canOpen(const QUrl& url);  // an absolute http(s) address
bool open(const QUrl& url);
void setOpener(Opener opener);  // empty: the desktop's handler again
} // namespace ExternalUrls

// The product's word-mark row: the mark (22, no glow), a gap of 8 and the name picture (14 high),
// both in 0xFFC5DCFF. Read out as "Vexarin" as a whole.
class SignInWordmark : public QWidget {
    Q_OBJECT
public:
    explicit SignInWordmark(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The framed sign-in panel: a box at most 440 wide, padding 32, 0xFF070D16, radius 2, keyed
// "sign-in-panel", centred in a scrollable column on 0xFF04080E.
class SignInPanel : public CentredScrollColumn {
    Q_OBJECT
public:
    explicit SignInPanel(QWidget* child, QWidget* parent = nullptr);
};

// A one-line text field with an outline of corner radius 10, a hint text and its validation message
// below. It validates as the player types once touched, and on validate().
class AuthTextField : public QWidget {
    Q_OBJECT
public:
    using Validator = std::function<std::optional<QString>(const QString& text)>;
    AuthTextField(const QString& hint, Validator validator, bool masked = false, QWidget* parent = nullptr);
    QString text() const;
    void clear();
    // Marks the field as touched and shows its message; true when valid.
    bool validate();
    std::optional<QString> errorText() const { return m_error; }
    QLineEdit* edit() const { return m_edit; }

private:
    void applyLook();
    void refreshError();
    QLineEdit* m_edit;
    KitText* m_errorLabel;
    Validator m_validator;
    std::optional<QString> m_error;
    bool m_touched = false;
};

// A checkbox row: the box before the text, the text optionally ending in a link that opens a
// document instead of ticking the box. Each row has a hairline above (and below, when asked).
class ConsentCheckTile : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QStringList labelParts;      // one part: plain label; two parts and a url: text then link
        std::optional<QUrl> url;
        bool required = false;
        bool bottomBorder = false;
    };
    ConsentCheckTile(Config config, QWidget* parent = nullptr);
    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);
    bool hasLink() const;
    QString plainText() const;
    QString linkText() const;
    QRectF boxRect() const;
    QRectF linkRect() const;  // empty without a link
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

Q_SIGNALS:
    void toggled(bool checked);
    void linkActivated(const QUrl& url);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(class QMouseEvent*) override;
    void mouseReleaseEvent(class QMouseEvent*) override;
    void keyPressEvent(class QKeyEvent*) override;

private:
    struct Geometry {
        QRectF box;
        QRectF text;
        QRectF link;
        double height = 0;
    };
    Geometry geometryFor(double width) const;
    Config m_config;
    bool m_checked = false;
};

// A hairline divider of the sign-in panel, 1 high.
class SignInDivider : public QWidget {
    Q_OBJECT
public:
    explicit SignInDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A small blue text button of the sign-in pages ("Create a Steam account"), keyed `key`, this many
// logical pixels high.
constexpr double kSignInLinkHeight = 28;
class CustomButton;
CustomButton* signInLinkButton(const QString& text, const QString& key, std::function<void()> action, QWidget* parent);
