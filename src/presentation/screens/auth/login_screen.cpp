#include "presentation/screens/auth/login_screen.h"
#include "presentation/widgets/common/text_clipboard.h"

#include "presentation/widgets/app_bar/app_bar.h"

#include "core/services/telemetry/analytics_service.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/font_loader.h"
#include "ui/theme/ui_scale.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/custom/page_headers.h"
#include "presentation/widgets/motion/reveal.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace {
using argb::c;

KitText* caption(const QString& text, QWidget* parent, QColor colour = c(AppPalette::muted)) {
    KitTextOptions o;
    o.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    return new KitText(text, KitText::fixed(AppTheme::caption11Fixed().withColor(colour)), o, parent);
}

// The Steam logo, decoded once. Read by the built-in PNG reader alone: letting the reader guess the
// format loads every image plug-in to ask it, which costs more than the picture on the sign-in
// page's first frame.
const QImage& steamLogo() {
    static const QImage logo = [] {
        QImageReader reader(QStringLiteral(":/icons/steam-seeklogo.png"), "png");
        reader.setAutoDetectImageFormat(false);
        return reader.read();
    }();
    return logo;
}

// The Steam button's content: the logo, a gap of 12 and the label; the label alone while signing in.
QWidget* steamContent(bool signingIn) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (!signingIn) {
        auto* logo = new QLabel(content);
        logo->setObjectName(QStringLiteral("sign-in-steam-logo"));
        watchUiScale(logo, [logo](const UiMetrics& m) {
            const int s = int(std::lround(m.logical(20)));
            logo->setFixedSize(s, s);
            const qreal dpr = logo->devicePixelRatioF();
            const QSize device = QSize(s, s) * dpr;
            // The hook runs on every polish and show: scaled again only when the size changes.
            if (logo->property("scaledFor").toSize() == device) return;
            logo->setProperty("scaledFor", device);
            // Drawn pixel for pixel: a picture of the device size, told its ratio, fills the 20 x 20
            // box (without the ratio it is laid out at its pixel size and cut to the box).
            QPixmap picture = QPixmap::fromImage(steamLogo().scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            picture.setDevicePixelRatio(dpr);
            logo->setPixmap(picture);
        });
        row->addWidget(logo, 0, Qt::AlignVCenter);
        auto* gap = new QWidget(content);
        watchUiScale(gap, [gap](const UiMetrics& m) { gap->setFixedWidth(int(std::lround(m.logical(12)))); });
        row->addWidget(gap);
    }
    KitTextOptions o;
    o.alignment = Qt::AlignCenter;
    o.wrap = false;
    auto* label = new KitText(signingIn ? QStringLiteral("Signing in…") : QStringLiteral("Sign in with Steam"),
                              KitText::fixed(AppTheme::title16(1.0).withColor(c(0xFF04080E))), o, content);
    label->setObjectName(QStringLiteral("sign-in-steam-label"));
    row->addWidget(label, 0, Qt::AlignVCenter);
    return content;
}

// The actions' vertical sizes (logical pixels): the gap above the divider, below it, and above the
// manual sign-in link.
constexpr double kDividerGapAbove = 24;
constexpr double kDividerGapBelow = 16;
constexpr double kManualLinkGap = 4;

CustomButtonConfig steamButtonConfig() {
    CustomButtonConfig steam;
    steam.variant = ButtonVariant::filled;
    steam.size = ButtonSize::medium;
    steam.isFullWidth = true;
    steam.backgroundColor = c(0xFFC5DCFF);
    steam.textColor = c(0xFF04080E);
    steam.text = QStringLiteral("Sign in with Steam");
    return steam;
}
} // namespace

LoginScreen::LoginScreen(AuthProvider* auth, ScreenGo go, QWidget* parent) : QWidget(parent), m_auth(auth), m_go(std::move(go)) {
    ensureAuthResources();
    setObjectName(QStringLiteral("LoginScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c(AppPalette::scaffold));
    setPalette(pal);

    m_stack = new QStackedLayout(this);
    m_emptyView = new PageBackground(c(AppPalette::scaffold), this);
    m_emptyView->setObjectName(QStringLiteral("login-empty"));
    m_stack->addWidget(m_emptyView);
    // The refused-account view is rare and costs a full page of text layout: built when first shown.
    buildPanelView();
    // Only an error of a Steam sign-in still open (its link still completes it) or of the start-up
    // restore is this page's; any other one ended before the player came here.
    if (m_auth && m_auth->state() == AuthState::error && !m_auth->isSteamLoginInProgress() &&
        m_auth->lastAttempt() != AuthProvider::SignInAttempt::restore)
        m_carriedError = m_auth->errorMessage().value_or(QString::fromUtf8(kCancelledFallback));
    if (m_auth) connect(m_auth, &AuthProvider::changed, this, &LoginScreen::rebuild);
    rebuild();
}

void LoginScreen::buildRestrictedView() {
    m_restrictedView = new PageBackground(c(AppPalette::scaffold), this);
    m_restrictedView->setObjectName(QStringLiteral("login-restricted"));
    auto* col = new QVBoxLayout(m_restrictedView);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new CustomAppBar(AppBarConfig::logoOnlyBar(), m_restrictedView));
    auto* empty = new EmptyState(QStringLiteral("Not enough ranked games yet"),
                                 QStringLiteral("You need to play at least 100 hours of Dota 2 ranked matches before Vexarin can "
                                                "generate your performance profile."),
                                 QStringLiteral("Back to sign in"), [this] {
                                     if (m_auth) m_auth->logout();
                                 });
    empty->setObjectName(QStringLiteral("login-restricted-notice"));
    if (empty->actionButton()) empty->actionButton()->setObjectName(QStringLiteral("login-restricted-back"));
    col->addWidget(empty, 1);
    m_stack->addWidget(m_restrictedView);
}

void LoginScreen::buildPanelView() {
    m_panelView = new PageBackground(c(AppPalette::scaffold), this);
    m_panelView->setObjectName(QStringLiteral("login-panel"));
    auto* page = new QVBoxLayout(m_panelView);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new CustomAppBar(AppBarConfig::logoOnlyBar(), m_panelView));
    page->addWidget(buildPanel(), 1);
    m_stack->addWidget(m_panelView);
}

QWidget* LoginScreen::buildPanel() {
    // The app's first page is built before start-up registers the rest of the faces.
    FontLoader::loadSignInFaces();
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    HeaderBandConfig header;
    header.title = QStringLiteral("Sign in");
    header.subtitle = QStringLiteral("Vexarin reads your public Dota 2 match data to build your analysis.");
    header.leading = new SignInWordmark;
    header.revealId = QStringLiteral("sign-in.steam.header");
    auto* band = new HeaderBand(header, content);
    col->addWidget(band);
    // Its entrance draws it only from the first frame in which it is to be seen.
    m_title = band->headlineReveal() ? band->headlineReveal()->child() : nullptr;
    if (m_title) m_title->installEventFilter(this);
    col->addWidget(scaledGap(content, [](const UiMetrics& m) { return m.logical(32); }));
    col->addWidget(buildActions());
    return new SignInPanel(content, m_panelView);
}

bool LoginScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_title && event->type() == QEvent::Paint && !m_titlePainted) {
        m_title->removeEventFilter(this);
        m_titlePainted = true;
        // Told once the frame being painted is out.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT titlePainted(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* LoginScreen::buildActions() {
    // The button block: Steam, Cancel while signing in, then the error area.
    auto* buttons = new QWidget;
    auto* bcol = new QVBoxLayout(buttons);
    bcol->setContentsMargins(0, 0, 0, 0);
    bcol->setSpacing(0);
    CustomButtonConfig steam = steamButtonConfig();
    steam.onPressed = [this] { onSteamPressed(); };
    m_steamButton = new CustomButton(steam, buttons);
    m_steamButton->setObjectName(QStringLiteral("sign-in-steam-button"));
    bcol->addWidget(m_steamButton);
    m_cancelGap = scaledGap(buttons, [](const UiMetrics& m) { return m.logical(8); });
    bcol->addWidget(m_cancelGap);
    CustomButtonConfig cancel;
    cancel.variant = ButtonVariant::text;
    cancel.size = ButtonSize::medium;
    cancel.isFullWidth = true;
    cancel.text = QStringLiteral("Cancel");
    cancel.onPressed = [this] {
        if (m_auth) m_auth->cancelSteamLogin();
    };
    m_cancelButton = new CustomButton(cancel, buttons);
    m_cancelButton->setObjectName(QStringLiteral("sign-in-cancel"));
    bcol->addWidget(m_cancelButton);
    m_errorArea = new FadeSwitcher(buttons);
    m_errorArea->setObjectName(QStringLiteral("sign-in-error-area"));
    bcol->addWidget(m_errorArea);

    auto* divider = new QWidget;
    auto* dcol = new QVBoxLayout(divider);
    dcol->setContentsMargins(0, 0, 0, 0);
    dcol->setSpacing(0);
    dcol->addWidget(scaledGap(divider, [](const UiMetrics& m) { return m.logical(kDividerGapAbove); }));
    dcol->addWidget(new SignInDivider(divider));
    dcol->addWidget(scaledGap(divider, [](const UiMetrics& m) { return m.logical(kDividerGapBelow); }));

    auto* join = new QWidget;
    auto* jrow = new QHBoxLayout(join);
    jrow->setContentsMargins(0, 0, 0, 0);
    jrow->setSpacing(0);
    watchUiScale(join, [jrow](const UiMetrics& m) { jrow->setSpacing(int(std::lround(m.logical(4)))); });
    jrow->addStretch(1);
    jrow->addWidget(caption(QStringLiteral("New to Steam?"), join));
    jrow->addWidget(signInLinkButton(QStringLiteral("Create a Steam account"), QStringLiteral("sign-in-create-steam-account"),
                               [] { ExternalUrls::open(QUrl(AuthLinks::steamJoinUrl())); }, join));
    jrow->addStretch(1);

    auto* manual = new QWidget;
    auto* mcol = new QVBoxLayout(manual);
    mcol->setContentsMargins(0, 0, 0, 0);
    mcol->setSpacing(0);
    mcol->addWidget(scaledGap(manual, [](const UiMetrics& m) { return m.logical(kManualLinkGap); }));
    mcol->addWidget(signInLinkButton(QStringLiteral("Sign in with an API token instead"), QStringLiteral("sign-in-manual-auth-link"),
                               [this] {
                                   if (m_auth) m_auth->cancelSteamLogin();
                                   if (m_go) m_go(QStringLiteral("/manual-auth"), {});
                               },
                               manual),
                    0, Qt::AlignHCenter);

    const auto rc = RevealGroup::Config::rows(QStringLiteral("sign-in.steam.actions"), 120);
    return new RevealGroup({buttons, divider, join, manual}, rc, {});
}

void LoginScreen::rebuild() {
    const AuthState state = m_auth ? m_auth->state() : AuthState::unauthenticated;
    if (state == AuthState::authenticated) {
        m_view = View::empty;
        m_stack->setCurrentWidget(m_emptyView);
        scheduleLeave();
        return;
    }
    if (state == AuthState::restricted) {
        m_view = View::restricted;
        if (!m_restrictedView) buildRestrictedView();
        m_stack->setCurrentWidget(m_restrictedView);
        return;
    }
    m_view = View::panel;
    m_stack->setCurrentWidget(m_panelView);
    refreshPanel();
}

void LoginScreen::refreshPanel() {
    const AuthState state = m_auth ? m_auth->state() : AuthState::unauthenticated;
    const bool signingIn = state == AuthState::authenticating;
    const bool wasWaiting = m_cancelButton->isVisibleTo(this);
    // The keyboard follows the attempt: from "Sign in with Steam" to the waiting state's "Cancel",
    // and back to "Sign in with Steam" when the wait ends. Moved before the control it leaves is
    // disabled or hidden, which would pass it down the chain to whatever comes next.
    if (signingIn && !wasWaiting) {
        m_cancelGap->setVisible(true);
        m_cancelButton->setVisible(true);
        if (m_steamButton->hasFocus()) m_cancelButton->setFocus(Qt::OtherFocusReason);
    }
    CustomButtonConfig cfg = m_steamButton->config();
    cfg.text = signingIn ? QStringLiteral("Signing in…") : QStringLiteral("Sign in with Steam");
    cfg.onPressed = signingIn ? std::function<void()>{} : [this] { onSteamPressed(); };
    m_steamButton->setConfig(cfg);
    const bool wasSigningIn = m_steamButton->property("signingIn").toBool();
    // The button's own text turns, which a reader does not speak even on the focused button.
    if (signingIn && !wasSigningIn) kit_a11y::say(this, QStringLiteral("Signing in…"));
    if (!m_steamButton->customContent() || wasSigningIn != signingIn) {
        // The button deletes the old content later; it must not show until then.
        if (QWidget* old = m_steamButton->customContent()) old->hide();
        m_steamButton->setCustomContent(steamContent(signingIn));
    }
    m_steamButton->setProperty("signingIn", signingIn);
    if (!signingIn && m_cancelButton->hasFocus()) m_steamButton->setFocus(Qt::OtherFocusReason);
    m_cancelGap->setVisible(signingIn);
    m_cancelButton->setVisible(signingIn);
    refreshErrorArea();
}

bool LoginScreen::linkCopied() const {
    return m_auth && m_copiedLink && m_auth->browserLoginUrl() == m_copiedLink;
}

void LoginScreen::refreshErrorArea() {
    if (!m_auth || m_auth->state() != AuthState::error) m_carriedError.reset();
    const bool isError = m_auth && m_auth->state() == AuthState::error &&
                         m_auth->errorMessage().value_or(QString::fromUtf8(kCancelledFallback)) != m_carriedError;
    if (!isError) {
        m_errorArea->show(QString(), [] {
            auto* none = new QWidget;
            none->setObjectName(QStringLiteral("sign-in-error-none"));
            none->setFixedHeight(0);
            return none;
        });
        return;
    }
    const QString message = m_auth->errorMessage().value_or(QString::fromUtf8(kCancelledFallback));
    QWidget* area = m_errorArea->show(QStringLiteral("error:") + message, [this, message] {
        auto* box = new QWidget;
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addWidget(scaledGap(box, [](const UiMetrics& m) { return m.logical(12); }));
        KitTextOptions o;
        o.alignment = Qt::AlignLeft | Qt::AlignTop;
        auto* text = new KitText(message, KitText::fixed(AppTheme::caption11Fixed().withColor(c(0xFFFF4D4D))), o, box);
        text->setObjectName(QStringLiteral("steam-sign-in-error"));
        // Named before the area shows it: its showing is what a screen reader speaks.
        kit_a11y::announce(text, message, kit_a11y::Live::alert);
        col->addWidget(text);
        auto* linkRow = new QWidget(box);
        linkRow->setObjectName(QStringLiteral("sign-in-link-row"));
        auto* lcol = new QVBoxLayout(linkRow);
        lcol->setContentsMargins(0, 0, 0, 0);
        lcol->setSpacing(0);
        lcol->addWidget(scaledGap(linkRow, [](const UiMetrics& m) { return m.logical(4); }));
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        CustomButton* copy = signInLinkButton(QStringLiteral("Copy link"), QStringLiteral("sign-in-copy-link"), [this] { onCopyLink(); }, linkRow);
        CustomButtonConfig flush = copy->config();
        flush.padding = QMarginsF(0, 4, 4, 4);  // lines up with the message above
        copy->setConfig(flush);
        row->addWidget(copy);
        auto* gap = new QWidget(linkRow);
        gap->setObjectName(QStringLiteral("sign-in-link-copied-gap"));
        watchUiScale(gap, [gap](const UiMetrics& m) { gap->setFixedWidth(int(std::lround(m.logical(8)))); });
        row->addWidget(gap);
        auto* copied = caption(QStringLiteral("Link copied. Paste it into your browser."), linkRow);
        copied->setObjectName(QStringLiteral("sign-in-link-copied"));
        row->addWidget(copied);
        row->addStretch(1);
        lcol->addLayout(row);
        col->addWidget(linkRow);
        return box;
    });
    // The link row follows the provider and the page's own flag on every rebuild.
    const bool hasLink = m_auth->browserLoginUrl().has_value();
    if (auto* row = area->findChild<QWidget*>(QStringLiteral("sign-in-link-row"))) row->setVisible(hasLink);
    const bool copied = linkCopied();
    if (auto* gap = area->findChild<QWidget*>(QStringLiteral("sign-in-link-copied-gap"))) gap->setVisible(copied);
    if (auto* note = area->findChild<QWidget*>(QStringLiteral("sign-in-link-copied"))) note->setVisible(copied);
}

void LoginScreen::scheduleLeave() {
    QPointer<LoginScreen> self(this);
    afterNextFrame(this, [self] {
        if (!self || !isPageMounted(self) || !self->m_auth) return;
        if (self->m_go) self->m_go(postSignInLocation(self->m_auth->steamId()), {});
    });
}

void LoginScreen::onSteamPressed() {
    if (!m_auth || m_auth->state() == AuthState::authenticating) return;
    AnalyticsService::instance().logEvent(QStringLiteral("b_signin"));
    m_auth->startSteamLogin();
}

void LoginScreen::onCopyLink() {
    if (!m_auth || !m_auth->browserLoginUrl()) return;
    const QString link = *m_auth->browserLoginUrl();
    TextClipboard::setText(link);
    if (!isPageMounted(this)) return;
    m_copiedLink = link;
    refreshErrorArea();
}
