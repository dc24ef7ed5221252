/*
 * Supplies the shared pieces of the sign-in pages: the route after sign-in, the outside addresses,
 * and small widgets that paint or style themselves. Addresses are looked up afresh at each call,
 * and opening one goes through a single replaceable opener kept for the whole process. The text
 * field funnels typing, clearing and explicit validation into one refresh, which updates the
 * message, its announcement and the border together. The consent row computes its layout in one
 * place, and painting, sizing and link clicks all take their rectangles from it. Sizes are written
 * in unscaled pixels and converted with the current UI metrics, so they must not be used as device
 * pixels directly.
 */
#include "presentation/screens/auth/auth_screen_support.h"


#include "core/config/app_config.h"
#include "core/lifecycle/app_lifecycle.h"
#include "ui/navigation/navigation_history.h"
#include "core/services/storage/storage_service.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/test_harness.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/motion/motion_curves.h"

#include <QPalette>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

// Q_INIT_RESOURCE declares a function of the global namespace, so this wrapper has to stay outside
// every namespace, including the unnamed one below.
static void initAuthResources() { Q_INIT_RESOURCE(auth); }

void ensureAuthResources() {
    // The static's initialiser runs once, on the first call, so pages can call this freely before
    // they use a picture.
    static const bool done = [] {
        initAuthResources();
        return true;
    }();
    (void)done;
}

namespace {
using argb::c;

// A build-time definition, else the configuration file's key, else the default.
QString linkSetting(const char* built, const char* key, const char* fallback) {
    // An empty build-time value counts as not set. A non-empty one is returned as it is, without
    // the trimming that the other two sources get.
    const QString b = QString::fromUtf8(built);
    if (!b.isEmpty()) return b;
    // The default steps in only when readConfigValue returns no value. Trimming comes last, so
    // stray spaces around a configured address do not end up in the URL.
    return readConfigValue(QString::fromUtf8(key)).value_or(QString::fromUtf8(fallback)).trimmed();
}

// Holds the one opener that open() and setOpener() share. As a function-local static it is built
// on first use, so it does not depend on the initialisation order of other source files. An empty
// function means that none is installed.
ExternalUrls::Opener& installedOpener() {
    static ExternalUrls::Opener opener;
    return opener;
}
} // namespace

#ifndef VEXARIN_STEAM_JOIN_URL
// The address functions below name this macro directly, so it has to exist even when the build
// does not define it.
#define VEXARIN_STEAM_JOIN_URL ""
#endif
#ifndef VEXARIN_TERMS_OF_USE_URL
#define VEXARIN_TERMS_OF_USE_URL ""
#endif
#ifndef VEXARIN_PRIVACY_POLICY_URL
#define VEXARIN_PRIVACY_POLICY_URL ""
#endif

QString AuthLinks::steamJoinUrl() { return linkSetting(VEXARIN_STEAM_JOIN_URL, "STEAM_JOIN_URL", "https://store.steampowered.com/join/"); }
QString AuthLinks::termsOfUseUrl() { return linkSetting(VEXARIN_TERMS_OF_USE_URL, "TERMS_OF_USE_URL", "https://vexarin.gg/legal/terms-of-use"); }
QString AuthLinks::privacyPolicyUrl() {
    return linkSetting(VEXARIN_PRIVACY_POLICY_URL, "PRIVACY_POLICY_URL", "https://vexarin.gg/legal/privacy-policy");
}

// The scheme test turns away addresses such as mailto: or file:, which are absolute too, and the
// host test turns away an http address that names no server.
bool ExternalUrls::canOpen(const QUrl& url) {
    return url.isValid() && !url.isRelative() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
           !url.host().isEmpty();
}

bool ExternalUrls::open(const QUrl& url) {
    // Asked before the harness check, so a test can install an opener and see the address; with
    // the order reversed, its opener would not be called under the harness.
    if (installedOpener()) return installedOpener()(url);
    if (isTestHarness()) {
        consoleLog(QStringLiteral("[AuthFlow] not opening an outside address under the test harness"));
        return false;
    }
    // The result tells only whether the desktop took the request, not whether the page loaded.
    return QDesktopServices::openUrl(url);
}

void ExternalUrls::setOpener(Opener opener) { installedOpener() = std::move(opener); }

// A missing Steam id is looked up as an empty string. The agreement is checked first, so the GSI
// state matters only once the agreement flag is set: accepted but not configured leads to the GSI
// setup.
QString postSignInLocation(const std::optional<QString>& steamId) {
    StorageService& storage = StorageService::instance();
    if (!storage.isEulaAccepted(steamId.value_or(QString()))) return QStringLiteral("/end-user-license-agreement");
    return storage.isGsiConfigured() ? QStringLiteral("/performance-profile") : QStringLiteral("/gsi-setup");
}

SignInDivider::SignInDivider(QWidget* parent) : QWidget(parent) {
    // Rounding alone could give 0 at a small scale (0.4 rounds to 0) and the line would vanish, so
    // the height is held at 1 pixel or more.
    watchUiScale(this, [this](const UiMetrics& m) { setFixedHeight(std::max(1, int(std::lround(m.logical(1))))); });
}

void SignInDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The leading 0x14 is the alpha, 20 of 255, so this is white at about 8 percent over whatever
    // lies behind.
    p.fillRect(rect(), c(0x14FFFFFF));
}

CustomButton* signInLinkButton(const QString& text, const QString& key, std::function<void()> action, QWidget* parent) {
    constexpr unsigned kLinkColour = 0xFF3D8BFF;
    CustomButton* b = CustomButton::text(text, std::move(action), false, ButtonSize::small, parent);
    // The configuration is taken as a copy, so the changes have no effect until setConfig hands it
    // back.
    CustomButtonConfig cfg = b->config();
    cfg.textColor = c(kLinkColour);
    cfg.padding = QMarginsF(4, 4, 4, 4);
    cfg.height = kSignInLinkHeight;
    b->setConfig(cfg);
    // The same size as the captions next to it, whatever the window width.
    watchUiScale(b, [b](const UiMetrics& m) {
        // Starts from the button's present configuration and replaces only the text style, so
        // colour, padding and height set above, and later changes by a page, survive a change of
        // scale.
        CustomButtonConfig next = b->config();
        next.textStyle = AppTheme::displayStyle(600, m.zoom, 13, 13, c(kLinkColour));
        b->setConfig(next);
    });
    b->setObjectName(key);
    return b;
}

// ---- SignInWordmark ---------------------------------------------------------------------------

namespace {
constexpr double kWordmarkMark = 22.0;
constexpr double kWordmarkGap = 8.0;
constexpr double kNameHeight = 14.0;
constexpr double kNameAspect = 64.0 / 10.0;  // the name picture's view box
const QString kNameLogo = QStringLiteral(":/icons/vexarin_name_logo.svg");

void paintMarkAt(QPainter& p, const QRectF& box, QColor colour) {
    // One mark widget kept off screen does the drawing, so the word-mark has no children that
    // accessibility would read out separately.
    static VexarinMark* painter = [] {
        auto* m = new VexarinMark(kWordmarkMark, QColor(Qt::white), false);
        m->setAttribute(Qt::WA_DontShowOnScreen);
        return m;
    }();
    // The same widget serves each word-mark, so the colour has to be set before each painting.
    painter->setColor(colour);
    painter->paintMark(p, box);
}
} // namespace

SignInWordmark::SignInWordmark(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sign-in-wordmark"));
    setAccessibleName(QStringLiteral("Vexarin"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SignInWordmark::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    // The name picture is 14 * 6.4 = 89.6 wide before scaling. paintEvent places the parts with
    // the same constants, so a change to the row has to be made in both; rounding up keeps the
    // right edge from being cut off.
    const double w = VexarinMark::boxFor(kWordmarkMark).width() + kWordmarkGap + kNameHeight * kNameAspect;
    return QSize(int(std::ceil(m.logical(w))), int(std::ceil(m.logical(kWordmarkMark))));
}

void SignInWordmark::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = c(0xFFC5DCFF);
    const QSizeF markBox = VexarinMark::boxFor(kWordmarkMark) * m.zoom;
    // Mark and name are centred separately because their heights differ: in a row 22 high at scale
    // 1, the name, 14 high, starts at (22 - 14) / 2 = 4.
    const double top = (height() - markBox.height()) / 2.0;
    paintMarkAt(p, QRectF(QPointF(0, top), markBox), colour);
    const double nameH = m.logical(kNameHeight);
    const QRectF name(markBox.width() + m.logical(kWordmarkGap), (height() - nameH) / 2.0, nameH * kNameAspect, nameH);
    IconCache::instance().paint(p, kNameLogo, name, colour);
}

// ---- SignInPanel ------------------------------------------------------------------------------

SignInPanel::SignInPanel(QWidget* child, QWidget* parent)
    : CentredScrollColumn(child, Config{440, 32, c(AppPalette::surface), QStringLiteral("sign-in-panel")}, parent) {}

// ---- AuthTextField ----------------------------------------------------------------------------

namespace {
// Follows textScale(), unlike the link button and the consent row, whose text follows zoom.
TextStyle fieldTextStyle(const UiMetrics& m) { return AppTheme::bodyStyle(400, m.textScale(), 14, 20, c(AppPalette::text)); }
} // namespace

// The column holds the edit, the gap and the message, in that order. refreshError() finds the gap
// by its position, so inserting another item before it would break the showing and hiding.
AuthTextField::AuthTextField(const QString& hint, Validator validator, bool masked, QWidget* parent)
    : QWidget(parent), m_validator(std::move(validator)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_edit = new QLineEdit(this);
    m_edit->setPlaceholderText(hint);
    m_edit->setAccessibleName(hint);
    if (masked) m_edit->setEchoMode(QLineEdit::Password);
    col->addWidget(m_edit);
    auto* gap = scaledGap(this, [](const UiMetrics& m) { return m.logical(6); });
    col->addWidget(gap);
    KitTextOptions o;
    o.maxLines = 2;
    m_errorLabel = new KitText(QString(), KitText::fixed(AppTheme::caption11Fixed().withColor(c(AppPalette::error))), o, this);
    m_errorLabel->setObjectName(QStringLiteral("field-error"));
    kit_a11y::markLiveRegion(m_errorLabel, kit_a11y::Live::alert);
    col->addWidget(m_errorLabel);
    m_errorLabel->hide();
    // The gap is hidden along with the message, so a field without an error takes up no room below
    // its outline.
    gap->setVisible(false);
    // textEdited is sent for the user's edits but not for setText() or clear(), so filling the
    // field from code does not mark it as touched or bring up a message.
    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        m_touched = true;
        refreshError();
    });
    watchUiScale(this, [this](const UiMetrics&) { applyLook(); });
}

QString AuthTextField::text() const { return m_edit->text(); }

void AuthTextField::clear() {
    m_edit->clear();
    m_edit->setCursorPosition(0);
    // With the touched flag off, refreshError() skips the validator, so an emptied field does not
    // at once complain about being empty.
    m_touched = false;
    m_error.reset();
    refreshError();
}

bool AuthTextField::validate() {
    m_touched = true;
    // Has to be read before refreshError() overwrites the label. On a first failing press it is
    // empty, so only refreshError() announces the message; on a second press with the same message
    // refreshError() stays silent and the announcement below is made instead.
    const QString before = m_errorLabel->isVisible() ? m_errorLabel->text() : QString();
    refreshError();
    // The player asked (pressed Sign in): a message already up is read out again, or the press
    // would be heard as nothing happening.
    if (m_error && *m_error == before) kit_a11y::announce(m_errorLabel, *m_error, kit_a11y::Live::alert);
    return !m_error;
}

void AuthTextField::refreshError() {
    // The condition groups as touched and validator present. An untouched field, or one without a
    // validator, therefore has no error, and validate() returns true when there is no validator.
    m_error = m_touched && m_validator ? m_validator(m_edit->text()) : std::nullopt;
    // Read out when it changes, not again at every key that leaves it as it was.
    if (m_error.value_or(QString()) != m_errorLabel->text()) kit_a11y::announce(m_errorLabel, m_error.value_or(QString()), kit_a11y::Live::alert);
    // Must follow the comparison above, which relies on the label still holding the previous
    // message.
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(bool(m_error));
    if (QLayoutItem* gapItem = layout()->itemAt(1); gapItem && gapItem->widget()) gapItem->widget()->setVisible(bool(m_error));
    // The border colours depend on m_error, so the style sheet is built again after each refresh.
    applyLook();
}

void AuthTextField::applyLook() {
    const UiMetrics m = UiMetrics::of(this);
    const TextStyle t = fieldTextStyle(m);
    QFont f = t.font();
    m_edit->setFont(f);
    const QString border = m_error ? QStringLiteral("#FF4D4D") : QStringLiteral("rgba(255,255,255,41)");
    const QString focus = m_error ? QStringLiteral("#FF4D4D") : QStringLiteral("#3D8BFF");
    const int radius = int(std::lround(m.logical(10)));
    const int padX = int(std::lround(m.logical(14)));
    const int height = int(std::lround(m.pxY(48)));
    m_edit->setFixedHeight(height);
    // The two-string arg() fills %1 and %2 in one pass; each later arg() then fills the lowest
    // marker left, so the radius goes to %3 and the padding to %4. Keep the calls in this order.
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: #0A111B; color: #C5DCFF; border: 1px solid %1; border-radius: %3px;"
                                         " padding: 0 %4px; selection-background-color: #3D8BFF; }"
                                         "QLineEdit:focus { border: 1px solid %2; background: #102036; }")
                              .arg(border, focus)
                              .arg(radius)
                              .arg(padX));
    // The style sheet gives no colour for the hint text, so it is set through the palette.
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::PlaceholderText, c(AppPalette::dim));
    m_edit->setPalette(pal);
}

// ---- ConsentCheckTile -------------------------------------------------------------------------

namespace {
constexpr double kTileBox = 18.0;
constexpr double kTileGap = 12.0;
constexpr double kTileVPad = 12.0;
TextStyle tileStyle() { return AppTheme::body13Fixed().withColor(c(0xFFC5DCFF)); }
} // namespace

ConsentCheckTile::ConsentCheckTile(Config config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("consent-check-tile"));
    setAccessibleName(m_config.required ? QStringLiteral("Required") : QStringLiteral("Optional"));
    // The two label parts are joined without a separator here and in the layout, so a space
    // between text and link has to be part of one of them.
    setAccessibleDescription(plainText() + linkText());
    // Focus comes by the Tab key and not by a click, so clicking the row does not bring up the
    // focus ring.
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The label wraps, so a narrower row needs more height; this makes layouts ask
    // heightForWidth().
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// Both a second part and an address are needed. With two parts but no address, linkText() is empty
// and only the first part is shown.
bool ConsentCheckTile::hasLink() const { return m_config.labelParts.size() >= 2 && m_config.url.has_value(); }

QString ConsentCheckTile::plainText() const { return m_config.labelParts.value(0); }

QString ConsentCheckTile::linkText() const { return hasLink() ? m_config.labelParts.value(1) : QString(); }

void ConsentCheckTile::setChecked(bool checked) {
    // Setting the present state again sends no signal, so a toggled() handler may set the same
    // value back without starting a loop.
    if (m_checked == checked) return;
    m_checked = checked;
    update();
    Q_EMIT toggled(checked);
}

// At scale 1 the text starts at 18 + 12 = 30, so a row 300 wide leaves 270 for it. With a line
// height of 20 the box starts at 12 + (20 - 18) / 2 = 13, level with the first line however many
// lines follow.
ConsentCheckTile::Geometry ConsentCheckTile::geometryFor(double width) const {
    const UiMetrics m = UiMetrics::of(this);
    const TextStyle style = tileStyle().scaled(m.zoom);
    Geometry g;
    const double boxSide = m.logical(kTileBox);
    const double textLeft = boxSide + m.logical(kTileGap);
    // A row narrower than box and gap would give a negative width; the layout gets at least 1.
    const double textWidth = std::max(1.0, width - textLeft);
    const QString whole = plainText() + linkText();
    const KitTextLayout layout = layoutKitText(whole, style, KitTextOptions{}, textWidth);
    // Keeps room for one line even if the label is empty.
    const double textH = std::max(layout.height, style.lineHeightPx());
    const double vpad = m.logical(kTileVPad);
    g.height = vpad * 2 + std::max(textH, boxSide);
    g.text = QRectF(textLeft, vpad, textWidth, textH);
    g.box = QRectF(0, vpad + (style.lineHeightPx() - boxSide) / 2.0, boxSide, boxSide);
    if (hasLink()) {
        // The link is the tail of the text: find where it sits on the last line.
        const KitTextLine& last = layout.lines.empty() ? KitTextLine{} : layout.lines.back();
        const double linkW = kitTextWidth(linkText(), style);
        const double lastW = last.width;
        g.link = QRectF(textLeft + std::max(0.0, lastW - linkW), vpad + last.y, std::min(linkW, lastW), style.lineHeightPx());
    }
    return g;
}

QRectF ConsentCheckTile::boxRect() const { return geometryFor(width()).box; }
QRectF ConsentCheckTile::linkRect() const { return geometryFor(width()).link; }

QSize ConsentCheckTile::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    // The width at which the whole label fits on one line; the height is then worked out for that
    // same width.
    const double w = m.logical(kTileBox + kTileGap) + kitTextWidth(plainText() + linkText(), tileStyle().scaled(m.zoom));
    return QSize(int(std::ceil(w)), heightForWidth(int(std::ceil(w))));
}

int ConsentCheckTile::heightForWidth(int w) const { return int(std::ceil(geometryFor(w).height)); }

void ConsentCheckTile::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const Geometry g = geometryFor(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double hair = m.logical(1);
    p.fillRect(QRectF(0, 0, width(), hair), c(AppPalette::outlineVariant));
    if (m_config.bottomBorder) p.fillRect(QRectF(0, height() - hair, width(), hair), c(AppPalette::outlineVariant));

    const double r = m.logical(2);
    if (m_checked) {
        QPainterPath box;
        box.addRoundedRect(g.box, r, r);
        p.fillPath(box, c(AppPalette::primary));
        QPainterPath tick;
        const QRectF b = g.box;
        // The tick's points are fractions of the box, so it scales along: in a box of 18 it runs
        // from (4.3, 9.4) through (7.7, 12.6) to (13.9, 5.8).
        tick.moveTo(b.left() + b.width() * 0.24, b.top() + b.height() * 0.52);
        tick.lineTo(b.left() + b.width() * 0.43, b.top() + b.height() * 0.70);
        tick.lineTo(b.left() + b.width() * 0.77, b.top() + b.height() * 0.32);
        p.setPen(QPen(c(AppPalette::onPrimary), m.logical(2), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.drawPath(tick);
    } else {
        const double w = m.logical(1.5);
        p.setPen(QPen(c(AppPalette::outline), w));
        p.setBrush(Qt::NoBrush);
        // A pen draws half its width on either side of the path, so the outline is moved in by
        // half (0.75 of 1.5) to stay inside the box, keeping it as large as the filled one.
        p.drawRoundedRect(g.box.adjusted(w / 2, w / 2, -w / 2, -w / 2), r, r);
    }
    if (hasFocus()) {
        p.setPen(QPen(c(AppPalette::primary), m.logical(1)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(g.box.adjusted(-m.logical(3), -m.logical(3), m.logical(3), m.logical(3)), r, r);
    }

    const TextStyle style = tileStyle().scaled(m.zoom);
    if (!hasLink()) {
        drawKitText(p, g.text, plainText(), style);
        return;
    }
    // The plain part first; the link continues on the same line, in the accent colour, underlined.
    const KitTextLayout whole = layoutKitText(plainText() + linkText(), style, KitTextOptions{}, g.text.width());
    const QString plain = plainText();
    int consumed = 0;
    for (const KitTextLine& line : whole.lines) {
        const QString lineText = line.text;
        const int plainChars = std::clamp(int(plain.size()) - consumed, 0, int(lineText.size()));
        const QString plainPart = lineText.left(plainChars);
        const QString linkPart = lineText.mid(plainChars);
        // Centres the font's ascent and descent in the line height: with a line of 20, ascent 12
        // and descent 4, the baseline lies 14 down and the glyphs span 2 to 18.
        const double baseline = g.text.top() + line.y + (style.lineHeightPx() + QFontMetricsF(style.font()).ascent() -
                                                          QFontMetricsF(style.font()).descent()) / 2.0;
        // The returned advance is where the link begins; it is 0 on a line that holds only link
        // text.
        const double advance = drawStyledText(p, style, QPointF(g.text.left(), baseline), plainPart);
        if (!linkPart.isEmpty()) {
            const TextStyle link = style.withColor(c(AppPalette::primary));
            const double w = drawStyledText(p, link, QPointF(g.text.left() + advance, baseline), linkPart);
            p.setPen(QPen(link.color, m.logical(1)));
            const double underlineY = baseline + m.logical(2);
            p.drawLine(QPointF(g.text.left() + advance, underlineY), QPointF(g.text.left() + advance + w, underlineY));
        }
        consumed += int(lineText.size());
        // A wrapped line drops the space it broke at.
        if (consumed < plain.size() && plain.at(consumed) == QLatin1Char(' ')) ++consumed;
    }
}

void ConsentCheckTile::mouseMoveEvent(QMouseEvent* e) {
    setCursor(Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(e);
}

void ConsentCheckTile::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Tested before the toggle, since the link lies inside the row and the rest of the row ticks
    // the box. hasLink() also guarantees that the address dereferenced below is present.
    if (hasLink() && linkRect().contains(e->position())) {
        // Opening the document does not tick the box.
        Q_EMIT linkActivated(*m_config.url);
        return;
    }
    setChecked(!m_checked);
}

void ConsentCheckTile::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        setChecked(!m_checked);
        return;
    }
    // Keys that do not toggle go to the base class, which leaves them for the parent widget to
    // handle.
    QWidget::keyPressEvent(e);
}
