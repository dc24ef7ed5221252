/*
 * Draws the player's profile page and the dialogs for logging out, editing the profile and editing
 * the photo. A change in the profile provider leads to rebuild(), which takes a snapshot through
 * shownNow() and replaces the whole body only when the snapshot differs from the last one. The
 * build functions make the edit dialogs as parentless widgets and the show functions put them on
 * the overlay. Their buttons are created before the overlay route exists, so they reach it through
 * a shared box that is filled afterwards.
 */
#include "presentation/screens/profile/profile_screen.h"
#include "presentation/widgets/common/kit_accessible.h"

#include "presentation/providers/sign_out.h"
#include "core/services/telemetry/analytics_service.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/profile_image_loader.h"
#include "presentation/widgets/common/scroll_offset_store.h"
#include "presentation/widgets/common/steam_avatar.h"
#include "presentation/widgets/common/transparent_scroll.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/responsive_util.h"
#include "ui/theme/ui_scale.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {
using argb::c;

// Makes an empty spacer that is fixed along one axis and free along the other. The callback keeps
// the unscaled amount and converts it anew for each set of metrics, so rounding does not build up
// over several scale changes.
QWidget* gap(QWidget* parent, double amount, bool vertical = true, bool design = false) {
    auto* g = new QWidget(parent);
    g->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    watchUiScale(g, [g, amount, vertical, design](const UiMetrics& m) {
        const int v = qRound(design ? m.pxY(amount) : m.logical(amount));
        if (vertical) g->setFixedHeight(v);
        else g->setFixedWidth(v);
    });
    return g;
}

// The style is kept as a function instead of a finished TextStyle, so the text scale is applied
// again for whichever metrics the label is given. The optional colour is set after the style has
// run and therefore wins over the style's own.
KitText* label(const QString& s, std::function<TextStyle(double)> style, QWidget* parent, int maxLines = 0, std::optional<QColor> color = {}) {
    KitTextOptions o;
    o.maxLines = maxLines;
    auto fn = [style, color](const UiMetrics& m) {
        TextStyle t = style(m.textScale());
        if (color) t.color = *color;
        return t;
    };
    return new KitText(s, fn, o, parent);
}

const QString kPlaceholderEmail = QStringLiteral("player@example.com");

// Eats every key and pointer event of the widget it watches, so a control can be shown but never operated.
class InputSwallower : public QObject {
public:
    using QObject::QObject;
protected:
    // Returning true ends delivery before the watched widget's own handler runs. Types not listed
    // here, such as paint and resize, pass through, so the control still draws and takes part in
    // layout.
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Shortcut:
        case QEvent::FocusIn: return true;
        default: return false;
        }
    }
};
}  // namespace

// ---- ProfileAvatar ----

ProfileAvatar::ProfileAvatar(QString imageUrl, double size, QWidget* parent) : QWidget(parent), m_url(std::move(imageUrl)), m_size(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty address starts no load. The avatar counts as settled at once and settled() is not
    // emitted, since nothing can be connected to it while the constructor is still running.
    if (m_url.isEmpty()) {
        m_settled = true;
        return;
    }
    // The loader refuses anything but https (loopback under the test harness), caps the download
    // and the decode, and decodes off the UI thread; a refusal or failure leaves the placeholder.
    QPointer<ProfileAvatar> self(this);
    // The guard covers an avatar deleted while its load is under way. The text argument is
    // ignored, so settled means that the load is over, not that a picture arrived; paintEvent()
    // tells the two apart by testing for a null image.
    ProfileImageLoader::instance().load(QUrl(m_url), this, [self](QImage img, QString) {
        if (!self) return;
        self->m_image = std::move(img);
        self->m_settled = true;
        self->update();
        // Emitted after the image and the flag are stored, so a connected slot sees the final
        // state.
        Q_EMIT self->settled();
    });
}

// The constructor sets a fixed size policy in both directions, so a layout takes this square as
// the avatar's exact size, neither stretching nor squeezing it.
QSize ProfileAvatar::sizeHint() const {
    const int d = qRound(UiMetrics::of(this).logical(m_size));
    return QSize(d, d);
}

void ProfileAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The largest circle that fits, centred on both axes: a widget of 80 by 64 gives a diameter of
    // 64 and a circle starting at x 8, y 0.
    const double d = std::min(width(), height());
    const QRectF circle((width() - d) / 2, (height() - d) / 2, d, d);
    QPainterPath clip;
    clip.addEllipse(circle);
    // Set before either branch draws, because both the photo and the placeholder's fill are
    // rectangles that get their round edge from this clip.
    p.setClipPath(clip);
    if (!m_image.isNull()) {
        // Cover the circle, centred.
        const QSizeF src = m_image.size();
        // The larger ratio makes the photo fill the circle in both directions; the smaller one
        // would leave bare bands. A 200 by 100 photo in a circle of 64 has ratios 0.32 and 0.64,
        // so it is drawn 128 by 64 and loses 32 on the left and on the right.
        const double s = std::max(circle.width() / src.width(), circle.height() / src.height());
        const QSizeF drawn = src * s;
        p.drawImage(QRectF(circle.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), m_image);
        return;
    }
    // Reached whenever there is no image: the address was empty, the load is still running, or it
    // brought nothing. The person icon takes half the diameter, so 32 in a circle of 64.
    p.fillRect(circle, c(0xFF0F1725));
    const double icon = d / 2;
    IconCache::instance().paint(p, QStringLiteral(":/icons/person.svg"), QRectF(circle.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)),
                                c(0xFF8FA6C4));
}

// ---- sign-out ----

void SignOutActions::run() const { SignOut::run(performance, profile, auth); }

OverlayRoute* showSignOutDialog(QWidget* context, SignOutActions actions) {
    // The button handlers below need the route, but it exists only once the finished dialog is
    // shown, so they share this box and read it when pressed. It holds a QPointer, not ownership:
    // the handlers do not keep the route alive, and after its deletion they skip the close.
    auto route = std::make_shared<QPointer<OverlayRoute>>();
    auto* goBack = CustomButton::text(QStringLiteral("Go back"), [route] {
        if (*route) (*route)->close();
    }, false, ButtonSize::medium);
    goBack->setObjectName(QStringLiteral("sign-out-go-back"));
    CustomButtonConfig confirm;
    confirm.text = QStringLiteral("Log out");
    confirm.variant = ButtonVariant::filled;
    confirm.size = ButtonSize::medium;
    confirm.backgroundColor = c(0xFFFF4D4D);
    confirm.textColor = c(0xFF04080E);
    // The actions are captured by value, so the handler does not depend on the caller's copy. The
    // dialog is told to close before the sign-out starts.
    confirm.onPressed = [route, actions] {
        if (*route) (*route)->close();
        actions.run();
    };
    auto* logOut = new CustomButton(confirm);
    logOut->setObjectName(QStringLiteral("sign-out-confirm"));
    CustomDialogConfig cfg;
    cfg.title = QStringLiteral("Log out of Vexarin?");
    cfg.message = QStringLiteral("You’ll be signed out on this device. Progress is saved; sign in again anytime.");
    cfg.actions = {goBack, logOut};
    auto* dialog = new CustomDialog(cfg);
    dialog->setObjectName(QStringLiteral("sign-out-dialog"));
    *route = CustomDialog::show(context, dialog, true);
    return *route;
}

// ---- edit dialogs ----

double clampLoose(double v, double a, double b) { return std::clamp(v, std::min(a, b), std::max(a, b)); }

// Picks one of three layouts by window width, with steps at 1200 and 600. The result depends on
// the given size alone, so a dialog that is already open does not move to another tier when the
// window is resized.
EditDialogSizes editProfileDialogSizes(QSizeF window) {
    const double W = window.width(), H = window.height();
    EditDialogSizes s;
    if (W >= 1200) {
        // A window 1400 wide gives 840. From about 1633 upwards the width stays at 980, and at the
        // tier's lower edge 720 is raised to 760.
        s.maxWidth = std::clamp(0.6 * W, 760.0, 980.0);
        // The window height can be less than 560, and std::clamp with its bounds the wrong way
        // round is undefined behaviour, so clampLoose orders them first. For a height of 900 the
        // result is 810; for 500 the bounds become 500 and 560, and 450 is raised to 500, the full
        // window height.
        s.maxHeight = clampLoose(0.9 * H, 560, H);
        s.padding = 32, s.avatar = 120, s.sideBySide = true, s.nameFieldsSideBySide = true, s.emailWidthFraction = 0.6;
    } else if (W >= 600) {
        s.maxWidth = std::clamp(0.82 * W, 620.0, 760.0);
        s.maxHeight = clampLoose(0.92 * H, 560, H);
        s.padding = 24, s.avatar = 104, s.sideBySide = true, s.nameFieldsSideBySide = false;
    } else {
        s.maxWidth = 0.94 * W;
        s.maxHeight = clampLoose(0.95 * H, 560, H);
        s.padding = 24, s.avatar = 88, s.sideBySide = false, s.nameFieldsSideBySide = false;
    }
    return s;
}

// Uses the same width steps as the profile dialog, but a lower height floor of 420 and a larger
// avatar in each tier. A window of 1500 by 1000 gives a panel of at most 600 by 800 with an avatar
// of 240.
EditDialogSizes editPhotoDialogSizes(QSizeF window) {
    const double W = window.width(), H = window.height();
    EditDialogSizes s;
    if (W >= 1200) {
        s.maxWidth = std::clamp(0.4 * W, 520.0, 760.0);
        s.maxHeight = clampLoose(0.8 * H, 420, H);
        s.marginH = 40, s.marginV = 24, s.padding = 32, s.avatar = 240, s.avatarGap = 32, s.closeInset = 16;
    } else if (W >= 600) {
        s.maxWidth = std::clamp(0.62 * W, 420.0, 620.0);
        s.maxHeight = clampLoose(0.86 * H, 420, H);
        s.marginH = 16, s.marginV = 12, s.padding = 28, s.avatar = 200, s.avatarGap = 20, s.closeInset = 10;
    } else {
        s.maxWidth = 0.92 * W;
        s.maxHeight = clampLoose(0.9 * H, 420, H);
        s.marginH = 16, s.marginV = 12, s.padding = 20, s.avatar = 160, s.avatarGap = 20, s.closeInset = 10;
    }
    return s;
}

namespace {
// The dialogs' panel: 0xFF070D16, radius 2, a scrolling column with a visible bar, the close icon.
class EditPanel : public QWidget {
public:
    EditPanel(QWidget* content, QSizeF maxSize, double closeInset, std::function<void()> onClose) : m_max(maxSize) {
        setObjectName(QStringLiteral("edit-dialog-panel"));
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the content follow the viewport's width. With the horizontal bar switched off, the
        // panel scrolls vertically only.
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        clearScrollBackground(scroll);
        scroll->verticalScrollBar()->setStyleSheet(thinScrollBarStyle());
        setClearScrollWidget(scroll, content);
        l->addWidget(scroll);
        m_content = content;
        CustomButtonConfig close;
        close.variant = ButtonVariant::text;
        close.size = ButtonSize::small;
        close.onPressed = std::move(onClose);
        // A child of the panel itself, outside both the layout and the scrolled content, so it
        // stays in its corner while the column scrolls. resizeEvent() gives it its place.
        auto* closeButton = new CustomButton(close, this);
        closeButton->setObjectName(QStringLiteral("edit-dialog-close"));
        closeButton->setToolTip(QStringLiteral("Close"));
        struct CloseIcon : QWidget {
            void paintEvent(QPaintEvent*) override {
                QPainter p(this);
                IconCache::instance().paint(p, QStringLiteral(":/icons/close-icon.svg"), QRectF(rect()), QColor::fromRgba(0xFF8FA6C4));
            }
        };
        auto* ci = new CloseIcon;
        ci->setFixedSize(16, 16);
        closeButton->setCustomContent(ci);
        m_close = closeButton;
        m_closeInset = closeInset;
        // Has to come after m_content and m_close are set: sizeHint() reads the first and
        // resizeEvent() the second, and neither has an initial value. The size is taken once, so
        // content that grows later scrolls inside the same panel.
        setFixedSize(sizeHint());
    }
    // The width is the full allowed width and the height follows the content, from 120 up to the
    // allowed maximum. With a maximum of 810, content of 640 gives a panel of 640, while content
    // of 1000 gives 810 and scrolls. The maximum is applied last, so it also wins over the floor
    // of 120.
    QSize sizeHint() const override {
        const int w = qRound(m_max.width());
        // Wrapped text gets taller as it gets narrower, so content that supports it is measured at
        // the panel's real width instead of by its general size hint.
        const int contentH = m_content->hasHeightForWidth() ? m_content->heightForWidth(w) : m_content->sizeHint().height();
        return QSize(w, std::min(qRound(m_max.height()), std::max(contentH, 120)));
    }
protected:
    // Pins the close button to the top right corner: in a panel 840 wide with an inset of 12, a
    // button 40 wide starts at x 788. Raising it keeps it above the scroll area, a sibling that
    // covers the whole panel.
    void resizeEvent(QResizeEvent*) override {
        const QSize s = m_close->sizeHint();
        m_close->setGeometry(width() - qRound(m_closeInset) - s.width(), qRound(m_closeInset), s.width(), s.height());
        m_close->raise();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c(AppPalette::dialogBorder), 1));
        p.setBrush(c(0xFF070D16));
        // A pen one pixel wide is centred on its path, so moving the path in by half a pixel keeps
        // the whole border inside the widget and on whole pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
private:
    QSizeF m_max;
    QWidget* m_content;
    QWidget* m_close;
    double m_closeInset = 12;
};

QWidget* heading(QWidget* parent, const QString& title, QVBoxLayout* col) {
    col->addWidget(label(QStringLiteral("PROFILE"), &AppTheme::eyebrow11, parent));
    col->addWidget(gap(parent, 4));
    auto* t = label(title, &AppTheme::headline27, parent);
    col->addWidget(t);
    return t;
}

CustomButton* disabledSave() {
    CustomButtonConfig cfg;
    cfg.text = QStringLiteral("Save changes");
    cfg.variant = ButtonVariant::filled;
    cfg.size = ButtonSize::medium;
    // No action: nothing typed here is sent or stored yet, so nothing can be "saved".
    auto* b = new CustomButton(cfg);
    b->setObjectName(QStringLiteral("edit-save"));
    b->setToolTip(QString::fromLatin1(ProfileScreen::kDisabledSaveTip));
    return b;
}

QWidget* actionsRow(QWidget* parent, std::function<void()> onCancel) {
    auto* cancel = CustomButton::text(QStringLiteral("Cancel"), std::move(onCancel), false, ButtonSize::medium);
    cancel->setObjectName(QStringLiteral("edit-cancel"));
    return new FlowRow({cancel, disabledSave()}, Qt::AlignRight, 12, parent);
}
}  // namespace

// Returns a panel without a parent, which the caller must hand to an owner such as the overlay.
// Nothing here opens or closes a route; that is left to the two callbacks.
QWidget* buildEditProfileDialog(QSizeF window, const QString& photoUrl, std::function<void()> onClose, std::function<void()> onChangePhoto) {
    const EditDialogSizes s = editProfileDialogSizes(window);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    const int pad = qRound(s.padding);
    col->setContentsMargins(pad, pad, pad, pad);
    col->setSpacing(0);
    heading(content, QStringLiteral("Edit profile"), col);
    col->addWidget(gap(content, 24));
    col->addWidget(label(QStringLiteral("PROFILE PICTURE"), &AppTheme::eyebrow11, content, 0, c(0xFF8FA6C4)));
    col->addWidget(gap(content, 8));
    auto* avatar = new ProfileAvatar(SteamAvatar::shownAddress(photoUrl), s.avatar, content);
    auto* change = CustomButton::outlined(std::move(onChangePhoto), QStringLiteral("Change photo"));
    change->setObjectName(QStringLiteral("edit-change-photo"));
    // With room to spare, the equal stretches on both sides centre the picture and its button as a
    // pair. In the narrow tier the two stack at the left edge instead.
    if (s.sideBySide) {
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        row->addStretch(1);
        row->addWidget(avatar, 0, Qt::AlignVCenter);
        row->addWidget(change, 0, Qt::AlignVCenter);
        row->addStretch(1);
        col->addLayout(row);
    } else {
        col->addWidget(avatar, 0, Qt::AlignLeft);
        col->addWidget(gap(content, 12));
        col->addWidget(change, 0, Qt::AlignLeft);
    }
    col->addWidget(gap(content, 24));
    SettingsFieldConfig first;
    first.label = QStringLiteral("FIRST NAME");
    SettingsFieldConfig last;
    last.label = QStringLiteral("LAST NAME");
    auto* firstField = new SettingsField(first, content);
    auto* lastField = new SettingsField(last, content);
    if (s.nameFieldsSideBySide) {
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        row->addWidget(firstField, 1);
        row->addWidget(lastField, 1);
        col->addLayout(row);
    } else {
        col->addWidget(firstField);
        col->addWidget(gap(content, 16));
        col->addWidget(lastField);
    }
    col->addWidget(gap(content, 24));
    SettingsFieldConfig email;
    email.label = QStringLiteral("EMAIL ADDRESS");
    email.enabled = false;
    email.help = QStringLiteral("Your email address cannot be changed.");
    auto* emailField = new SettingsField(email, content);
    emailField->setText(kPlaceholderEmail);
    // Stretch factors are whole numbers, so the fraction is turned into percentages: 0.6 becomes
    // 60 for the field and 40 for the empty space beside it. A fraction of 1 or more gives the
    // field the full width without an extra row.
    if (s.emailWidthFraction < 1.0) {
        auto* row = new QHBoxLayout;
        row->addWidget(emailField, qRound(s.emailWidthFraction * 100));
        row->addStretch(qRound((1.0 - s.emailWidthFraction) * 100));
        col->addLayout(row);
    } else {
        col->addWidget(emailField);
    }
    col->addWidget(gap(content, 32));
    // Cancel gets a copy of the close callback and the panel's corner button gets another, so both
    // ways out do the same thing.
    col->addWidget(actionsRow(content, onClose));
    auto* panel = new EditPanel(content, QSizeF(s.maxWidth, s.maxHeight), 12, onClose);
    // Replaces the general name the panel's constructor gave itself, so that the two edit dialogs
    // can be told apart by object name.
    panel->setObjectName(QStringLiteral("edit-profile-dialog"));
    return panel;
}

QWidget* buildEditPhotoDialog(QSizeF window, const QString& photoUrl, std::function<void()> onClose) {
    const EditDialogSizes s = editPhotoDialogSizes(window);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    const int pad = qRound(s.padding);
    col->setContentsMargins(pad, pad, pad, pad);
    col->setSpacing(0);
    heading(content, QStringLiteral("Edit photo"), col);
    col->addWidget(gap(content, s.avatarGap));
    col->addWidget(new ProfileAvatar(SteamAvatar::shownAddress(photoUrl), s.avatar, content), 0, Qt::AlignHCenter);
    col->addWidget(gap(content, s.avatarGap));
    // A null text makes a button with an icon only. The accessible name is a separate field so
    // that such a button still has a name to be read out.
    struct Tool {
        const char* icon;
        const char* text;
        const char* accessible;
    };
    const Tool tools[] = {{":/icons/upload-icon.svg", "Upload new", "Upload new"},
                          {":/icons/rotate-icon.svg", "Rotate", "Rotate"},
                          {":/icons/zoom-in-icon.svg", nullptr, "Zoom in"},
                          {":/icons/zoom-out-icon.svg", nullptr, "Zoom out"}};
    QList<QWidget*> buttons;
    for (const Tool& t : tools) {
        auto* b = CustomButton::outlined([] {}, std::nullopt);
        b->setAccessibleName(QString::fromLatin1(t.accessible));
        // Icon and optional text go into the button as one custom widget. The button therefore has
        // no label of its own, which is why its accessible name is set by hand above.
        auto* inner = new QWidget;
        auto* row = new QHBoxLayout(inner);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        const QString path = QString::fromLatin1(t.icon);
        // A local class cannot use the enclosing function's variables, so each icon carries its
        // own copy of the path for painting.
        struct Icon : QWidget {
            QString path;
            void paintEvent(QPaintEvent*) override {
                QPainter p(this);
                IconCache::instance().paint(p, path, QRectF(rect()), QColor::fromRgba(0xFF8FA6C4));
            }
        };
        auto* icon = new Icon;
        icon->path = path;
        icon->setFixedSize(16, 16);
        row->addWidget(icon);
        if (t.text) row->addWidget(label(QString::fromLatin1(t.text), &AppTheme::label12, inner, 1, c(0xFFC5DCFF)));
        b->setCustomContent(inner);
        buttons << b;
    }
    col->addWidget(new FlowRow(buttons, Qt::AlignHCenter, 12, content));
    col->addWidget(gap(content, 32));
    col->addWidget(actionsRow(content, onClose));
    auto* panel = new EditPanel(content, QSizeF(s.maxWidth, s.maxHeight), s.closeInset, onClose);
    panel->setObjectName(QStringLiteral("edit-photo-dialog"));
    return panel;
}

// Returns the route of the profile dialog. The window size is read once, here, and serves both
// this dialog and a photo dialog opened from it.
OverlayRoute* showEditProfileDialog(QWidget* context, const QString& photoUrl) {
    OverlayHost* host = OverlayHost::of(context);
    const QSizeF window = context->window()->size();
    auto route = std::make_shared<QPointer<OverlayRoute>>();
    QPointer<QWidget> ctx(context);
    auto close = [route] {
        if (*route) (*route)->close();
    };
    // Opens the photo dialog while the profile dialog stays open beneath it. The context is
    // checked because the widget that opened the first dialog may be gone by the time the button
    // is pressed.
    auto changePhoto = [ctx, photoUrl, window] {
        if (!ctx) return;
        // Each press gets a box of its own, so closing the photo dialog does not touch the profile
        // dialog's route.
        auto photo = std::make_shared<QPointer<OverlayRoute>>();
        DialogOptions o;
        o.barrierDismissible = false;
        *photo = OverlayHost::of(ctx)->showDialog(buildEditPhotoDialog(window, photoUrl, [photo] {
            if (*photo) (*photo)->close();
        }), o);
    };
    DialogOptions o;
    // A press outside the panel does not dismiss the dialog, so a stray click cannot drop what was
    // typed into the fields.
    o.barrierDismissible = false;
    *route = host->showDialog(buildEditProfileDialog(window, photoUrl, close, changePhoto), o);
    return *route;
}

// ---- ProfileScreen ----

ProfileScreen::ProfileScreen(ProfileProvider* profile, AuthProvider* auth, Hooks hooks, QWidget* parent)
    : QWidget(parent), m_profile(profile), m_auth(auth) {
    setObjectName(QStringLiteral("ProfileScreen"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // A hook, when given, takes the place of the process-wide analytics service for that one call;
    // the two hooks are tested separately, so either can be left out.
    if (hooks.logScreenView) hooks.logScreenView(QStringLiteral("profile"));
    else AnalyticsService::instance().logScreenView(QStringLiteral("profile"));
    if (hooks.logEvent) hooks.logEvent(QStringLiteral("tab_userprofile"));
    else AnalyticsService::instance().logEvent(QStringLiteral("tab_userprofile"));
    // This is the one signal the constructor connects for refreshing the page. The performance
    // data and the Steam id are read during a rebuild, not watched here themselves.
    if (profile) connect(profile, &ProfileProvider::changed, this, &ProfileScreen::rebuild);
    rebuild();
}

// Shows a given snapshot without any provider and without logging analytics. shownNow() keeps
// returning that same snapshot, so a later rebuild() finds nothing changed.
ProfileScreen::ProfileScreen(Shown fixed, QWidget* parent) : QWidget(parent), m_fixed(std::move(fixed)) {
    setObjectName(QStringLiteral("ProfileScreen"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    rebuild();
}

// Gathers everything the page displays into one value that rebuild() can compare. A check in
// progress wins over an earlier failure, so a retry shows the loading panel instead of the old
// error.
ProfileScreen::Shown ProfileScreen::shownNow() const {
    if (m_fixed) return *m_fixed;
    Shown s;
    if (m_profile && m_profile->isChecking()) s.state = State::loading;
    else if (m_profile && m_profile->failure()) s.state = State::failed;
    // Loading and failed snapshots leave the identity fields empty, so a name or rank that changes
    // during loading does not make the panel rebuild.
    if (s.state != State::content) return s;
    PerformanceProvider* perf = m_profile ? m_profile->performanceProvider() : nullptr;
    // Name, photo and rank are filled in together or not at all. The Steam id comes from the
    // sign-in instead, so it can be shown before any stats exist, next to the fallback name.
    if (perf && perf->stats()) {
        s.name = perf->stats()->playerName();
        s.photo = perf->stats()->playerPhoto();
        s.rank = perf->rankInfo();
    }
    if (m_auth) s.steamId = m_auth->steamId();
    return s;
}

void ProfileScreen::rebuild() {
    const Shown s = shownNow();
    // A provider may signal a change that does not affect this page. Returning here keeps the
    // current widgets, along with any keyboard focus inside them, and m_builds counts only real
    // builds.
    if (m_shown && *m_shown == s) return;
    m_shown = s;
    m_state = s.state;
    ++m_builds;
    // The old body is taken out of the layout and hidden at once, or it would stay visible beside
    // the new one until its deletion. That deletion waits for the event loop, so a widget in it
    // that is still handling an event is not destroyed under its own handler.
    if (m_body) {
        m_column->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    QWidget* body = nullptr;
    if (s.state == State::content) {
        body = buildContent(s);
    } else {
        body = new QWidget;
        auto* l = new QVBoxLayout(body);
        l->setContentsMargins(0, 0, 0, 0);
        if (s.state == State::loading) {
            LoadingWidgetConfig lc;
            lc.title = QStringLiteral("Loading your profile");
            l->addWidget(new LoadingWidget(lc, body), 0, Qt::AlignCenter);
        } else {
            l->addWidget(new EmptyState(QStringLiteral("Profile unavailable"),
                                        QStringLiteral("Your profile did not load. Check your connection and open this page again."), std::nullopt,
                                        {}, body),
                         0, Qt::AlignCenter);
        }
        // Gives the panel enough height to sit centred in: a window 900 high gives 690. The lower
        // bound of 0 matters for windows under 210, where the difference would be negative.
        watchUiScale(body, [body](const UiMetrics& m) { body->setMinimumHeight(std::max(0, qRound(m.windowSize.height()) - 210)); });
    }
    body->setObjectName(s.state == State::content ? QStringLiteral("profile-content")
                                                  : s.state == State::loading ? QStringLiteral("profile-loading") : QStringLiteral("profile-failed"));
    m_body = body;
    m_column->addWidget(body);
}

QWidget* ProfileScreen::buildContent(const Shown& s) {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(gap(page, 47));
    col->addWidget(new SettingsHeader({QStringLiteral("PROFILE"), QStringLiteral("My profile"),
                                       QStringLiteral("Your Steam identity and your account on this device."), QStringLiteral("profile.header")},
                                      page));
    col->addWidget(gap(page, 24));

    // Identity section.
    auto* identity = new QWidget;
    identity->setObjectName(QStringLiteral("profile-identity"));
    auto* row = new QHBoxLayout(identity);
    row->setContentsMargins(0, 16, 0, 16);
    row->setSpacing(0);
    const QString photo = SteamAvatar::shownAddress(s.photo.value_or(QString()));
    auto* avatar = new ProfileAvatar(photo, 64, identity);
    avatar->setObjectName(QStringLiteral("profile-avatar"));
    row->addWidget(avatar, 0, Qt::AlignVCenter);
    row->addWidget(gap(identity, 16, false));
    auto* textCol = new QVBoxLayout;
    textCol->setSpacing(0);
    auto* name = label(s.name.value_or(QStringLiteral("Unknown")), &AppTheme::title19, identity, 2);
    name->setObjectName(QStringLiteral("profile-name"));
    textCol->addWidget(name);
    // The gap is added together with the text, so a missing or empty rank leaves no hole under the
    // name. The Steam line below works the same way.
    if (s.rank && !s.rank->isEmpty()) {
        textCol->addWidget(gap(identity, 2));
        auto* rank = label(*s.rank, &AppTheme::caption11, identity, 1);
        rank->setObjectName(QStringLiteral("profile-rank"));
        textCol->addWidget(rank);
    }
    if (s.steamId && !s.steamId->isEmpty()) {
        textCol->addWidget(gap(identity, 4));
        auto* caption = label(QStringLiteral("Steam ID"), &AppTheme::caption11, identity, 1);
        auto* id = new KitText(*s.steamId, [](const UiMetrics& m) {
            TextStyle t = tabularTextStyle(400, m.textScale(), 11, 15);
            t.color = c(0xFF8FA6C4);
            return t;
        }, KitTextOptions{Qt::AlignLeft | Qt::AlignVCenter, 1, false}, identity);
        id->setObjectName(QStringLiteral("profile-steam-id"));
        auto* tag = new SettingsTag(QStringLiteral("Steam linked"), c(0x29FFFFFF), identity);
        tag->setObjectName(QStringLiteral("profile-steam-linked"));
        textCol->addWidget(new FlowRow({caption, id, tag}, Qt::AlignLeft, 8, identity));
    }
    // Takes up the spare height when the row is taller than the text, so the lines stay together
    // at the top instead of spreading out.
    textCol->addStretch(1);
    row->addLayout(textCol, 1);
    row->addWidget(gap(identity, 16, false));
    // Passes on the address as it came from the snapshot, not the converted one used for the
    // avatar above, because the dialog builders apply shownAddress() themselves.
    auto* edit = CustomButton::outlined([this, photo = s.photo.value_or(QString())] { showEditProfileDialog(this, photo); },
                                        QStringLiteral("Edit profile"));
    edit->setObjectName(QStringLiteral("profile-edit"));
    // Shown, dimmed, and out of reach of pointer and keyboard alike.
    edit->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    edit->setFocusPolicy(Qt::NoFocus);
    // Catches what the two settings above do not stop, such as focus given from code and the keys
    // that would follow it. The filter is the button's child and is deleted with it.
    edit->installEventFilter(new InputSwallower(edit));
    // The effect fades the button as a whole, text and border alike. The button takes ownership of
    // it.
    auto* dim = new QGraphicsOpacityEffect(edit);
    dim->setOpacity(0.45);
    edit->setGraphicsEffect(dim);
    row->addWidget(edit, 0, Qt::AlignVCenter);
    // Who is signed in, read as one stop: the name, the rank and the Steam ID a player may be asked for.
    QStringList said{s.name.value_or(QStringLiteral("Unknown"))};
    // Uses the same conditions as the visible lines, so what is read out matches what is shown,
    // for example "Ann, Gold, Steam ID 42, Steam linked".
    if (s.rank && !s.rank->isEmpty()) said << *s.rank;
    if (s.steamId && !s.steamId->isEmpty()) said << QStringLiteral("Steam ID ") + *s.steamId + QStringLiteral(", Steam linked");
    kit_a11y::setReadableCard(identity, said.join(QStringLiteral(", ")));
    auto* identityGroup = new SettingsGroup(std::nullopt, {identity});
    identityGroup->setObjectName(QStringLiteral("profile-section"));

    // Account section.
    QPointer<ProfileProvider> profile = m_profile;
    QPointer<AuthProvider> auth = m_auth;
    auto* logOut = CustomButton::outlined(
        [this, profile, auth] {
            showSignOutDialog(this, SignOutActions{profile ? profile->performanceProvider() : nullptr, profile, auth});
        },
        QStringLiteral("Log out"), false, ButtonSize::medium);
    logOut->setObjectName(QStringLiteral("profile-log-out"));
    // Medium on a desktop-wide window, small otherwise; judged again whenever the window changes.
    watchUiScale(logOut, [logOut](const UiMetrics& m) {
        // The comparison relies on ResponsiveBreakpoint listing its values from narrow to wide, so
        // that whatever comes after tablet counts as desktop.
        const bool desktop = int(ResponsiveUtil::breakpointForWidth(m.layoutSize.width())) > int(ResponsiveBreakpoint::tablet);
        const ButtonSize size = desktop ? ButtonSize::medium : ButtonSize::small;
        // Most resizes stay within one size class, so the button is left alone unless the class
        // changes. The new configuration starts as a copy of the current one, which keeps the text
        // and the press handler.
        if (logOut->config().size == size) return;
        CustomButtonConfig cfg = logOut->config();
        cfg.size = size;
        logOut->setConfig(cfg);
    });
    SettingsRowConfig account;
    account.title = QStringLiteral("Account");
    account.subtitle = QStringLiteral("You’re signed in on this device. Log out to end your session; your data stays safe.");
    account.trailing = logOut;
    auto* accountGroup = new SettingsGroup(std::nullopt, {new SettingsRow(account)});
    accountGroup->setObjectName(QStringLiteral("profile-account"));

    const auto rc = RevealGroup::Config::panels(QStringLiteral("profile.panels"), 120);
    // On a desktop-wide window the two sections share one row, identity two thirds and account
    // one third, as the performance page pairs its player card and score: a page of two short
    // panels stacked across the full width reads as mostly empty. Narrower, they stack, the account
    // 24 below the identity.
    auto* panels = new RevealGroup({identityGroup, accountGroup}, rc, [](QWidget* group, const QList<Reveal*>& items) {
        auto* l = new QBoxLayout(QBoxLayout::TopToBottom, group);
        l->setContentsMargins(0, 0, 0, 0);
        // The stretch factors give the two-to-one split. A row 1224 wide with a gap of 24 leaves
        // 1200, shared as 800 and 400, provided neither section needs more than its share.
        for (int i = 0; i < items.size(); ++i) l->addWidget(items[i], i == 0 ? 2 : 1);
        watchUiScale(group, [l](const UiMetrics& m) {
            // The same test as for the log-out button, so the button's size and the arrangement of
            // the sections switch at the same width. A change made to one has to be made to the
            // other.
            const bool desktop = int(ResponsiveUtil::breakpointForWidth(m.layoutSize.width())) > int(ResponsiveBreakpoint::tablet);
            l->setDirection(desktop ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
            l->setSpacing(qRound(m.logical(24)));
        });
    });
    panels->setObjectName(QStringLiteral("profile.panels"));
    col->addWidget(panels);
    // Measured with pxY() instead of logical(), unlike the other gaps on the page, so it can scale
    // differently from them.
    col->addWidget(gap(page, 32, true, true));
    // Absorbs any height left over, which keeps the panels at the top of a tall page.
    col->addStretch(1);
    return page;
}
