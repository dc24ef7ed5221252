#include "presentation/screens/auth/manual_auth_screen.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/responsive_util.h"
#include "ui/theme/ui_scale.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/vexarin_mark.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

namespace {
QColor c(unsigned argb) { return AppPalette::c(argb); }
const QString kFallbackError = QStringLiteral("Sign in did not finish. Try again.");
const QString kBackground = QStringLiteral(":/images/Background Image.png");

bool isDesktopLayout(const QWidget* w) { return ResponsiveUtil::instance().isDesktop(w); }

TextStyle buttonLabelStyle(const UiMetrics& m) { return AppTheme::displayStyle(600, m.textScale(), 17, 17, c(0xFF04080E)); }

// The card's inner box: padding 24 on every side, 0x0D595D63, corner radius 2.
class CardBox : public QWidget {
public:
    explicit CardBox(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const UiMetrics m = UiMetrics::of(this);
        const double r = std::min(m.px(2), m.pxY(2));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), r, r);
        p.fillPath(path, c(0x0D595D63));
    }
};

CustomButton* roundedFilled(const QString& text, std::function<void()> action, QWidget* parent) {
    CustomButtonConfig cfg;
    cfg.variant = ButtonVariant::filled;
    cfg.size = ButtonSize::medium;
    cfg.isFullWidth = true;
    cfg.backgroundColor = c(0xFFC5DCFF);
    cfg.textColor = c(0xFF04080E);
    cfg.text = text;
    cfg.onPressed = std::move(action);
    auto* b = new CustomButton(cfg, parent);
    // Corner radius 10 and the label style follow the screen-size adapter.
    watchUiScale(b, [b](const UiMetrics& m) {
        CustomButtonConfig next = b->config();
        next.borderRadius = 10.0 * std::min(m.unitX, m.unitY);
        next.textStyle = buttonLabelStyle(m);
        next.height = 48.0 * m.unitY;
        b->setConfig(next);
    });
    return b;
}
} // namespace

std::optional<QString> ManualAuthScreen::validateSteamId(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("Please enter your Steam ID");
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    // The text as typed, spaces included: a trailing space is not a digit.
    bool allDigits = digits.match(text).hasMatch();
    for (const QChar ch : text) allDigits = allDigits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    if (!allDigits) return QStringLiteral("Steam ID should contain only digits");
    if (text.size() != 17) return QStringLiteral("Steam ID should be exactly 17 digits");
    return std::nullopt;
}

std::optional<QString> ManualAuthScreen::validateApiToken(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("Please enter API token");
    return std::nullopt;
}

ManualAuthScreen::ManualAuthScreen(AuthProvider* auth, ScreenGo go, QWidget* parent) : QWidget(parent), m_auth(auth), m_go(std::move(go)) {
    ensureAuthResources();
    setObjectName(QStringLiteral("ManualAuthScreen"));
    // An error already on screen before the player came here is not shown again.
    if (m_auth && m_auth->state() == AuthState::error) m_lastShownError = m_auth->errorMessage().value_or(kFallbackError);

    m_stack = new QStackedLayout(this);
    m_emptyView = new PageBackground(c(AppPalette::scaffold), this);
    m_emptyView->setObjectName(QStringLiteral("manual-auth-empty"));
    m_stack->addWidget(m_emptyView);

    m_loadingView = new PageBackground(c(AppPalette::scaffold), this);
    m_loadingView->setObjectName(QStringLiteral("manual-auth-loading"));
    auto* lcol = new QVBoxLayout(m_loadingView);
    LoadingWidgetConfig lc;
    lc.compact = true;
    lcol->addWidget(new LoadingWidget(lc, m_loadingView));
    m_stack->addWidget(m_loadingView);

    m_restrictedView = buildCard(buildRestricted(), QStringLiteral("manual-auth-restricted"));
    m_stack->addWidget(m_restrictedView);
    m_formView = buildCard(buildForm(), QStringLiteral("manual-auth-form"));
    m_stack->addWidget(m_formView);

    if (m_auth) connect(m_auth, &AuthProvider::changed, this, &ManualAuthScreen::rebuild);
    rebuild();
}

QWidget* ManualAuthScreen::buildCard(QWidget* content, const QString& key) {
    // Transparent over the page's background picture; the card sits in the middle.
    auto* holder = new QWidget(this);
    holder->setObjectName(key);
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* box = new CardBox;
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setSpacing(0);
    // The form's content box is narrower than the card and sits in its middle.
    boxLayout->addWidget(content, 0, key == QLatin1String("manual-auth-form") ? Qt::AlignHCenter : Qt::Alignment());
    auto* border = new AnimatedBorder(box, [](const UiMetrics& m) {
        const bool desktop = m.layoutSize.width() >= 1200;
        return QSizeF(m.px(desktop ? 600 : 750), m.pxY(503));
    }, 2, 2, 4000);
    watchUiScale(box, [boxLayout](const UiMetrics& m) {
        const int h = int(std::lround(m.px(24))), v = int(std::lround(m.pxY(24)));
        boxLayout->setContentsMargins(h, v, h, v);
    });
    outer->addStretch(1);
    outer->addWidget(border, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return holder;
}

QWidget* ManualAuthScreen::buildForm() {
    // The content box (437 or 550 wide) holding the form column (305 or 400 wide), centred vertically.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("manual-auth-content"));
    auto* ccol = new QVBoxLayout(content);
    ccol->setContentsMargins(0, 0, 0, 0);
    auto* form = new QWidget(content);
    form->setObjectName(QStringLiteral("manual-auth-column"));
    ccol->addStretch(1);
    ccol->addWidget(form, 0, Qt::AlignHCenter);
    ccol->addStretch(1);
    watchUiScale(content, [content, form](const UiMetrics& m) {
        const bool desktop = isDesktopLayout(content);
        content->setFixedWidth(int(std::lround(m.px(desktop ? 437 : 550))));
        form->setFixedWidth(int(std::lround(m.px(desktop ? 305 : 400))));
    });

    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto gap = [form](double design) { return scaledGap(form, [design](const UiMetrics& m) { return m.pxY(design); }); };

    KitTextOptions centred;
    centred.alignment = Qt::AlignHCenter | Qt::AlignTop;
    auto* heading = new KitText(QStringLiteral("Sign in"), [](const UiMetrics& m) {
        TextStyle s = AppTheme::displayStyle(700, m.textScale(), 35, 35 * 1.2, c(0xFFF1F5F9));
        s.letterSpacing = 0.2 * m.textScale();
        return s;
    }, centred, form);
    heading->setObjectName(QStringLiteral("manual-auth-heading"));
    col->addWidget(heading);
    col->addWidget(gap(16));
    auto* subtitle = new KitText(QStringLiteral("Enter your Steam ID and API token."), [](const UiMetrics& m) {
        return AppTheme::displayStyle(400, m.textScale(), 17, 17 * 1.5, c(0xFF94A3B8));
    }, centred, form);
    subtitle->setObjectName(QStringLiteral("manual-auth-subtitle"));
    col->addWidget(subtitle);
    col->addWidget(gap(24));

    m_steamIdField = new AuthTextField(QStringLiteral("Steam ID"), &ManualAuthScreen::validateSteamId, false, form);
    m_steamIdField->setObjectName(QStringLiteral("manual-auth-steam-id"));
    col->addWidget(m_steamIdField);
    col->addWidget(gap(20));
    m_apiTokenField = new AuthTextField(QStringLiteral("API Token"), &ManualAuthScreen::validateApiToken, true, form);
    m_apiTokenField->setObjectName(QStringLiteral("manual-auth-api-token"));
    col->addWidget(m_apiTokenField);
    col->addWidget(gap(48));

    m_signInButton = roundedFilled(QStringLiteral("Sign in"), [this] { submit(); }, form);
    m_signInButton->setObjectName(QStringLiteral("manual-auth-sign-in"));
    col->addWidget(m_signInButton);
    col->addWidget(gap(16));

    CustomButton* back = CustomButton::text(QStringLiteral("Sign in with Steam instead"), [this] {
        if (m_go) m_go(QStringLiteral("/login"), {});
    }, false, ButtonSize::small, form);
    back->setObjectName(QStringLiteral("manual-auth-steam-link"));
    col->addWidget(back, 0, Qt::AlignHCenter);
    connect(m_steamIdField->edit(), &QLineEdit::returnPressed, this, &ManualAuthScreen::submit);
    connect(m_apiTokenField->edit(), &QLineEdit::returnPressed, this, &ManualAuthScreen::submit);
    return content;
}

QWidget* ManualAuthScreen::buildRestricted() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("manual-auth-restricted-column"));
    auto* col = new QVBoxLayout(content);
    col->setSpacing(0);
    watchUiScale(content, [col](const UiMetrics& m) {
        const int side = int(std::lround(m.px(128)));
        col->setContentsMargins(side, 0, side, 0);
    });
    col->addStretch(1);
    col->addWidget(scaledGap(content, [](const UiMetrics& m) { return m.pxY(16); }));
    KitTextOptions centred;
    centred.alignment = Qt::AlignHCenter | Qt::AlignTop;
    auto* text = new KitText(QStringLiteral("You need to play at least 100 hours of Dota 2 ranked matches before Vexarin can generate your "
                                            "performance profile."),
                             [](const UiMetrics& m) { return AppTheme::bodyStyle(400, m.textScale(), 14, 20, c(0xFFEF4444)); }, centred, content);
    text->setObjectName(QStringLiteral("manual-auth-restricted-text"));
    col->addWidget(text);
    col->addWidget(scaledGap(content, [](const UiMetrics& m) { return m.pxY(48); }));
    CustomButton* back = roundedFilled(QStringLiteral("Back to sign in"), [this] {
        m_steamIdField->clear();
        m_apiTokenField->clear();
        if (m_auth) m_auth->logout();
    }, content);
    back->setObjectName(QStringLiteral("manual-auth-restricted-back"));
    col->addWidget(back);
    col->addStretch(1);
    return content;
}

void ManualAuthScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), c(AppPalette::scaffold));
    static const QPixmap picture(kBackground);
    if (picture.isNull()) return;
    // Scaled to cover: the whole page filled, the picture's centre kept in the middle.
    const QSizeF target = QSizeF(picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    const QRectF where((width() - target.width()) / 2.0, (height() - target.height()) / 2.0, target.width(), target.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(where, picture, QRectF(picture.rect()));
}

void ManualAuthScreen::rebuild() {
    const AuthState state = m_auth ? m_auth->state() : AuthState::unauthenticated;
    noteError();
    if (state == AuthState::authenticated) {
        m_view = View::empty;
        m_stack->setCurrentWidget(m_emptyView);
        QPointer<ManualAuthScreen> self(this);
        afterNextFrame(this, [self] {
            if (!self || !isPageMounted(self) || !self->m_auth) return;
            if (self->m_go) self->m_go(postSignInLocation(self->m_auth->steamId()), {});
        });
        return;
    }
    const bool busy = state == AuthState::checkingEligibility || (m_auth && m_auth->isSteamLoginInProgress());
    if (busy) {
        m_view = View::loading;
        m_stack->setCurrentWidget(m_loadingView);
        return;
    }
    if (state == AuthState::restricted) {
        m_view = View::restricted;
        m_stack->setCurrentWidget(m_restrictedView);
        return;
    }
    m_view = View::form;
    m_stack->setCurrentWidget(m_formView);
    refreshSignInButton();
}

void ManualAuthScreen::noteError() {
    if (!m_auth || m_auth->state() != AuthState::error) {
        m_lastShownError.reset();
        return;
    }
    const QString text = m_auth->errorMessage().value_or(kFallbackError);
    if (m_lastShownError == text) return;
    m_lastShownError = text;
    QPointer<ManualAuthScreen> self(this);
    afterNextFrame(this, [self, text] {
        if (!self || !isPageMounted(self)) return;
        FloatingNotice::show(self, text);
    });
}

void ManualAuthScreen::refreshSignInButton() {
    const bool authenticating = m_auth && m_auth->state() == AuthState::authenticating;
    CustomButtonConfig cfg = m_signInButton->config();
    cfg.onPressed = authenticating ? std::function<void()>{} : [this] { submit(); };
    m_signInButton->setConfig(cfg);
    const bool hasSpinner = m_signInButton->customContent() != nullptr;
    if (authenticating && !hasSpinner) m_signInButton->setCustomContent(new ButtonSpinner(c(0xFF04080E)));
    else if (!authenticating && hasSpinner) {
        m_signInButton->customContent()->hide();
        m_signInButton->setCustomContent(nullptr);
    }
}

void ManualAuthScreen::submit() {
    if (m_auth && m_auth->state() == AuthState::authenticating) return;
    const bool steamOk = m_steamIdField->validate();
    const bool tokenOk = m_apiTokenField->validate();
    if (!steamOk || !tokenOk) return;
    if (!m_auth) return;
    m_auth->loginManually(m_steamIdField->text().trimmed(), m_apiTokenField->text().trimmed());
}
