/*
 * Turns the state of two update services into app-bar widgets and the cards they open. For the
 * full update, each change signal makes BinaryUpdateIndicator ask binaryChipFor() for a chip and
 * an action, and a click sends that action back to the service or opens an address in the browser.
 * For the patch update, UpdateStatusIndicator paints an icon and opens an UpdatePopover in the
 * window's overlay host; both listen to the same service and rebuild separately. The popover
 * closes through a callback into the indicator, which owns the step of ending the overlay route.
 */
#include "presentation/widgets/app_update/update_indicators.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/services/self_update/binary_update_service.h"
#include "core/services/self_update/update_service.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/text_clipboard.h"
#include "core/utils/console_log.h"
#include "core/utils/test_harness.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QDesktopServices>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {
using argb::c;

// A thin bar filled from the left.
class ThinBar : public QWidget {
public:
    explicit ThinBar(QWidget* parent = nullptr) : QWidget(parent) { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }
    void setValue(double v) {
        // Keeps the painted fill inside the bar: 1.4 is stored as 1.0 and -0.2 as 0.0.
        m_value = std::clamp(v, 0.0, 1.0);
        update();
    }
    double value() const { return m_value; }
    // At least 2 px high, so that a small scale does not reduce the bar to a hairline: 1.2 px
    // rounds to 1 and is raised to 2.
    QSize sizeHint() const override { return QSize(100, std::max(2, int(std::lround(UiMetrics::of(this).pxY(4))))); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), c(0x1F3D8BFF));
        p.fillRect(QRectF(0, 0, width() * m_value, height()), c(AppPalette::primary));
    }

private:
    double m_value = 0.0;
};
} // namespace

bool defaultUpdateUrlOpener(const QUrl& url) {
    if (isTestHarness()) {
        consoleLog(QStringLiteral("[AppUpdates] not opening an outside address under the test harness"));
        // Reported as not opened, so callers take the same path as when the browser refuses the
        // address.
        return false;
    }
    return QDesktopServices::openUrl(url);
}

// Hands out a reference to one shared opener, so assigning through it changes what each later
// openUpdateUrl() call uses, for all widgets in the process.
UrlOpener& updateUrlOpener() {
    static UrlOpener opener = defaultUpdateUrlOpener;
    return opener;
}

// Folds every way of not opening into false: no address, an invalid one, an empty opener, an
// opener that returns false and one that throws. Callers therefore need no error handling of their
// own.
bool openUpdateUrl(const std::optional<QUrl>& url) {
    if (!url || !url->isValid()) return false;
    try {
        return updateUrlOpener() && updateUrlOpener()(*url);
    } catch (...) {
        return false;
    }
}

// ---- the link to copy ----

UpdateLinkFallback::UpdateLinkFallback(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("update-link-fallback"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    const auto captionStyle = [](QColor colour) { return KitText::fixed(AppTheme::caption11Fixed().withColor(colour)); };
    KitTextOptions wrapped;
    wrapped.alignment = Qt::AlignLeft | Qt::AlignTop;
    m_note = new KitText({}, captionStyle(c(AppPalette::muted)), wrapped, this);
    m_note->setObjectName(QStringLiteral("update-link-note"));
    // One line, cut at the end; the whole address is in the tooltip and is what "Copy link" copies.
    m_link = new KitText({}, captionStyle(c(AppPalette::primary)), KitTextOptions::oneLine(), this);
    m_link->setObjectName(QStringLiteral("update-link"));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_copy = CustomButton::text(QStringLiteral("Copy link"), [this] { copyLink(); }, false, ButtonSize::small, this);
    m_copy->setObjectName(QStringLiteral("update-copy-link"));
    // Beside the button in a narrow card: it wraps rather than losing its last words.
    m_copiedNote = new KitText(QStringLiteral("Link copied. Paste it into your browser."), captionStyle(c(AppPalette::muted)), wrapped, this);
    m_copiedNote->setObjectName(QStringLiteral("update-link-copied"));
    m_copiedNote->hide();
    row->addWidget(m_copy, 0, Qt::AlignVCenter);
    row->addWidget(m_copiedNote, 1, Qt::AlignVCenter);
    col->addWidget(m_note);
    col->addWidget(m_link);
    col->addLayout(row);
    // Stays hidden until showLink() supplies an address.
    hide();
}

// Can be called again on a fallback that is already showing: the new address replaces the old one
// and the "copied" note goes, since it spoke of the earlier link. Even with opened true the note
// stays cautious, because the desktop accepting the request does not prove that a page appeared.
void UpdateLinkFallback::showLink(const QUrl& url, bool opened) {
    m_url = url;
    m_copied = false;
    m_note->setText(opened ? QStringLiteral("If your browser didn't open, copy the link and paste it into your browser.")
                           : QStringLiteral("Your browser didn't open. Copy the link and paste it into your browser."));
    const QString text = url.toDisplayString();
    m_link->setText(text);
    m_link->setToolTip(text);
    m_link->setAccessibleName(text);
    m_copiedNote->hide();
    show();
    updateGeometry();
}

QString UpdateLinkFallback::noteText() const { return m_note->text(); }
QString UpdateLinkFallback::linkText() const { return m_link->text(); }

void UpdateLinkFallback::copyLink() {
    if (!m_url.isValid()) return;
    // The label shows the readable form, while the clipboard gets the encoded one so that it
    // survives pasting: an é in the path is copied as %C3%A9.
    TextClipboard::setText(m_url.toString(QUrl::FullyEncoded));
    m_copied = true;
    m_copiedNote->show();
}

// Counts 1024 x 1024 bytes as a megabyte and keeps one decimal: 1572864 bytes give "1.5".
QString megabytesText(qint64 bytes) { return QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 1); }

// ---- full-update chip ----

std::optional<BinaryChipContent> binaryChipFor(const BinaryUpdateService& s, bool offerRestart) {
    const std::optional<AppVersion> release = s.releaseVersion();
    // Without a known release version there is no chip in any state, a failure included.
    if (!release) return std::nullopt;
    const QString name = QStringLiteral("Vexarin ") + release->toString();
    const QColor amber = c(ChipColors::amber);
    const QColor blue = c(ChipColors::lightBlueAccent);
    const QColor red = c(ChipColors::redAccent);
    // Rounded down, so 100% does not appear early: a progress of 0.999 shows 99.
    const int percent = int(std::floor(s.progress() * 100.0));
    BinaryChipContent content;
    // Builds the plain chip with an icon and no progress ring. The download of known size needs a
    // ring instead of an icon, so it fills the content itself and keeps the default action.
    auto chip = [&](QString icon, QString label, QColor color, QString tooltip, BinaryChipAction action) {
        content.content = AppBarChipContent{std::move(icon), std::move(label), color, std::move(tooltip), std::nullopt};
        content.action = action;
        return std::optional<BinaryChipContent>(content);
    };
    switch (s.state()) {
    case BinaryUpdateState::idle:
    case BinaryUpdateState::checking:
        return std::nullopt;
    case BinaryUpdateState::available:
        // A reason from the applier means the update cannot be installed from here, so the click
        // leads to a page in the browser. Without one the chip only informs and has no action.
        if (const std::optional<QString> reason = s.applier().unavailableReason())
            return chip(UpdateIcons::systemUpdateAlt, name + QStringLiteral(" available"), amber,
                        QStringLiteral("A new version of Vexarin is available. Click to download it (") + *reason + QStringLiteral(")."),
                        BinaryChipAction::openReleasePage);
        return chip(UpdateIcons::systemUpdateAlt, name + QStringLiteral(" available"), amber,
                    QStringLiteral("A new version of Vexarin is available and is downloading."), BinaryChipAction::none);
    case BinaryUpdateState::downloading:
        // With no known total, neither a percentage nor a size can be stated, so a plain chip
        // takes the place of the ring.
        if (s.totalBytes() < 1)
            return chip(UpdateIcons::cloudDownload, name + QStringLiteral(" downloading"), blue, QStringLiteral("Downloading ") + name,
                        BinaryChipAction::none);
        // With a progress of 0.25 and 5242880 of 20971520 bytes, the label ends in 25% and the
        // tooltip in (5.0 / 20.0 MB).
        content.content = AppBarChipContent{QString(), name + QStringLiteral("  ") + QString::number(percent) + QLatin1Char('%'), blue,
                                         QStringLiteral("Downloading ") + name + QStringLiteral(" (") + megabytesText(s.downloadedBytes()) +
                                             QStringLiteral(" / ") + megabytesText(s.totalBytes()) + QStringLiteral(" MB)"),
                                         ProgressRingLook{s.progress(), blue, true}};
        return content;
    case BinaryUpdateState::verifying:
        return chip(UpdateIcons::verified, QStringLiteral("Verifying update…"), blue, QStringLiteral("Checking the downloaded update"),
                    BinaryChipAction::none);
    case BinaryUpdateState::ready:
        // Tested before offerRestart, so a pending install can be cancelled even where no restart
        // is offered. The busy reason is dereferenced here, so it has to be set whenever
        // waitingForSafeMoment() is true.
        if (s.waitingForSafeMoment())
            return chip(UpdateIcons::schedule, QStringLiteral("Updates after Dota closes"), amber,
                        QStringLiteral("Vexarin will restart to update once nothing needs it (") + *s.busyReason() +
                            QStringLiteral("). Click to cancel."),
                        BinaryChipAction::cancelPendingApply);
        // Returning nothing hides the whole indicator, for places that leave the restart offer to
        // something else.
        if (!offerRestart) return std::nullopt;
        return chip(UpdateIcons::restartAlt, QStringLiteral("Restart to update"), amber,
                    name + QStringLiteral(" is ready. Vexarin will close, update and reopen."), BinaryChipAction::updateNow);
    case BinaryUpdateState::applying:
        return chip(UpdateIcons::backupRestore, QStringLiteral("Updating…"), blue,
                    QStringLiteral("Installing the update — Vexarin will close shortly"), BinaryChipAction::none);
    case BinaryUpdateState::failed:
        return chip(UpdateIcons::errorOutline, QStringLiteral("Update failed"), red,
                    s.lastError().value_or(QStringLiteral("The update failed")) + QStringLiteral(". Click to try again."),
                    BinaryChipAction::checkNow);
    }
    return std::nullopt;
}

BinaryUpdateChip::BinaryUpdateChip(QWidget* parent) : AppBarChip({}, parent) {}

// An empty function marks a chip that only informs: the cursor stays an arrow and tap() does
// nothing.
void BinaryUpdateChip::setOnTap(std::function<void()> onTap) {
    m_onTap = std::move(onTap);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void BinaryUpdateChip::tap() {
    if (m_onTap) m_onTap();
}

void BinaryUpdateChip::mouseReleaseEvent(QMouseEvent* e) {
    // The release has to land on the chip, so dragging off it before letting go cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
}

BinaryUpdateIndicator::BinaryUpdateIndicator(BinaryUpdateService* service, bool offerRestart, QWidget* parent)
    : QWidget(parent), m_service(service), m_offerRestart(offerRestart) {
    setObjectName(QStringLiteral("binary-update-indicator"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_chip = new BinaryUpdateChip(this);
    m_chip->setObjectName(QStringLiteral("binary-update-chip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_chip);
    if (m_service) connect(m_service, &BinaryUpdateService::changed, this, [this] { rebuild(); });
    // The signal reports only later changes, so the present state is read once here. Without a
    // service this hides the indicator.
    rebuild();
}

// Zero while there is no chip, so that the surrounding layout keeps no room for it.
QSize BinaryUpdateIndicator::sizeHint() const { return m_showing ? m_chip->sizeHint() : QSize(0, 0); }

// Asks binaryChipFor() afresh on each change. When it returns nothing, the chip keeps its former
// content and callback but is hidden with the indicator; the next content replaces both before it
// is shown again.
void BinaryUpdateIndicator::rebuild() {
    const std::optional<BinaryChipContent> content = m_service ? binaryChipFor(*m_service, m_offerRestart) : std::nullopt;
    m_showing = content.has_value();
    if (content) {
        m_chip->setContent(content->content);
        const BinaryChipAction action = content->action;
        m_chip->setOnTap(action == BinaryChipAction::none ? std::function<void()>() : [this, action] { act(action); });
    }
    setVisible(m_showing);
    updateGeometry();
}

// Carries out the action that was stored with the chip's content at the last rebuild.
void BinaryUpdateIndicator::act(BinaryChipAction action) {
    if (!m_service) return;
    switch (action) {
    case BinaryChipAction::none: return;
    case BinaryChipAction::openReleasePage: {
        // The release notes are preferred, and the artifact's own address is used when the
        // manifest gives none. With no valid address the click ends here.
        const std::optional<QUrl> notes = m_service->manifest() ? m_service->manifest()->releaseNotesUrl : std::nullopt;
        const std::optional<QUrl> url = notes ? notes : (m_service->artifact() ? std::optional<QUrl>(m_service->artifact()->url) : std::nullopt);
        if (!url || !url->isValid()) return;
        // Whether or not the browser took it, the link is shown under the chip: a browser that
        // never appears would otherwise leave the click without any answer.
        showLinkCard(*url, openUpdateUrl(url));
        return;
    }
    case BinaryChipAction::cancelPendingApply: m_service->cancelPendingApply(); return;
    case BinaryChipAction::updateNow: m_service->updateNow(); return;
    case BinaryChipAction::checkNow: m_service->checkNow(); return;
    }
}

namespace {
// The card under the chip: a dark bordered panel holding the link fallback.
class LinkCard : public QWidget {
public:
    explicit LinkCard(UpdateLinkFallback* fallback) {
        setObjectName(QStringLiteral("update-link-card"));
        auto* col = new QVBoxLayout(this);
        col->addWidget(fallback);
        // Margins and width depend on the scale, so they are set in this callback and not once in
        // the constructor.
        watchUiScale(this, [this, col](const UiMetrics& m) {
            col->setContentsMargins(m.pxMargins(12, 10));
            setFixedWidth(int(std::lround(m.logical(320))));
        });
    }
    // Measured at its own width: the layout's natural width is that of the note on one line, and
    // the height taken there would leave the wrapped note's last line outside the card.
    QSize sizeHint() const override {
        // A fixed width also sets the minimum width, which makes it readable here before the card
        // has been laid out.
        const int w = minimumWidth();
        return QSize(w, hasHeightForWidth() ? heightForWidth(w) : QWidget::sizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c(0x29FFFFFF), 1));
        p.setBrush(c(0xFF0A111B));
        // The 1 px pen is centred on its path; moving the path in by half a pixel puts the border
        // on whole pixels inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
};
} // namespace

void BinaryUpdateIndicator::showLinkCard(const QUrl& url, bool opened) {
    // m_linkCard refers to the fallback inside the card, not to the card. While it is set, a
    // further click updates that link in place and opens no second dialog.
    if (m_linkCard) {
        m_linkCard->showLink(url, opened);
        return;
    }
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return;
    auto* fallback = new UpdateLinkFallback;
    fallback->showLink(url, opened);
    auto* card = new LinkCard(fallback);
    DialogOptions o;
    o.barrierColor = Qt::transparent;
    // The position is in the coordinates of the host's parent widget: the chip's lower left
    // corner, moved 4 px down.
    o.position = m_chip->mapTo(host->parentWidget(), QPoint(0, m_chip->height() + 4));
    o.enterMs = 220;
    o.exitMs = 120;
    host->showDialog(card, o);
    m_linkCard = fallback;
    // Done after the dialog is shown, so the link can be copied from the keyboard without tabbing
    // to the button first.
    fallback->copyButton()->setFocus(Qt::PopupFocusReason);
}

// ---- patch status icon ----

UpdateStatusIndicator::UpdateStatusIndicator(UpdateService* service, QWidget* parent)
    : QWidget(parent), m_service(service ? service : &UpdateService::instance()) {
    setObjectName(QStringLiteral("update-status-indicator"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Runs from 0 to 1 each second without end; each step only asks for a repaint, and
    // paintEvent() reads the current value as the turn of the spinner.
    m_spin = new QVariantAnimation(this);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(1.0);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    ForegroundAnimationGate::forLoop(m_spin, this);
    // The spinner has to rest unless a check is running, so it is stopped here and left for
    // rebuild() to start.
    m_spin->stop();
    connect(m_service, &UpdateService::changed, this, [this] { rebuild(); });
    rebuild();
}

// The card lives in the overlay host and not under this widget, so it would stay open after the
// icon is gone if it were not removed here.
UpdateStatusIndicator::~UpdateStatusIndicator() { removeCard(); }

namespace {
constexpr double kPatchIconSide = 22;
constexpr double kPatchSpinnerSide = 16;
}  // namespace

// Takes any widget, as only its scale matters. Rounded up so the icon is not cut: a scaled side of
// 24.2 gives 25.
int UpdateStatusIndicator::iconWidthIn(const QWidget* w) { return int(std::ceil(UiMetrics::of(w).logical(kPatchIconSide))); }

QSize UpdateStatusIndicator::sizeHint() const {
    if (!isShowingIcon()) return QSize(0, 0);
    const int side = iconWidthIn(this);
    return QSize(side, side);
}

// A failed patch update is treated like idle: the icon takes no room and shows nothing.
// paintEvent() repeats this test.
bool UpdateStatusIndicator::isShowingIcon() const {
    const UpdateState s = m_service ? m_service->state() : UpdateState::idle;
    return s != UpdateState::idle && s != UpdateState::failed;
}

void UpdateStatusIndicator::rebuild() {
    const UpdateState s = m_service ? m_service->state() : UpdateState::idle;
    switch (s) {
    case UpdateState::idle:
    case UpdateState::failed: setToolTip(QString()); break;
    case UpdateState::checking: setToolTip(QStringLiteral("Checking for updates…")); break;
    case UpdateState::downloading:
        setToolTip(QStringLiteral("Updating Vexarin (") + QString::number(m_service->progress()) + QStringLiteral("%)"));
        break;
    case UpdateState::ready: setToolTip(QStringLiteral("Update ready — click to restart")); break;
    }
    // mouseReleaseEvent() and keyPressEvent() test the same two states. They have to change
    // together, or the cursor and Tab order will offer a card that a press does not open.
    const bool tappable = s == UpdateState::downloading || s == UpdateState::ready;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // What can be tapped can be reached with Tab; an icon that goes while focused hands the focus on.
    setAccessibleName(tappable ? toolTip() : QString());
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    if (!tappable && hasFocus()) focusNextChild();
    if (s == UpdateState::checking) {
        // A check that begins while the application is in the background does not start the
        // spinner from here.
        if (ForegroundAnimationGate::isAppInForeground() && m_spin->state() != QAbstractAnimation::Running) m_spin->start();
    } else {
        m_spin->stop();
    }
    updateGeometry();
    update();
}

void UpdateStatusIndicator::paintEvent(QPaintEvent*) {
    if (!m_service) return;
    const UpdateState s = m_service->state();
    if (s == UpdateState::idle || s == UpdateState::failed) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double z = UiMetrics::of(this).logical(1.0);
    const QRectF box = rect();
    const QColor accent = c(AppPalette::primary);
    if (s == UpdateState::checking) {
        const double side = kPatchSpinnerSide * z;
        const QRectF spinner(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        // A ring without a value is the indeterminate one, so the animation's phase turns it. The
        // downloading ring below has a value and a fixed phase of 0.
        paintProgressRing(p, spinner.adjusted(1, 1, -1, -1), ProgressRingLook{std::nullopt, accent, true}, m_spin->currentValue().toDouble(), z);
        return;
    }
    if (s == UpdateState::downloading) {
        // The service counts in whole percent and the ring takes a fraction: 42 becomes 0.42.
        paintProgressRing(p, box.adjusted(1, 1, -1, -1), ProgressRingLook{m_service->progress() / 100.0, accent, true}, 0.0, z);
        TextStyle t = AppTheme::bodyStyle(600, 1.0, 7.5 * z, 1.0, c(AppPalette::text));
        // Digits of equal width keep the number from shifting as it counts up.
        t.features << QStringLiteral("tnum");
        drawKitText(p, box, QString::number(m_service->progress()), t, KitTextOptions{Qt::AlignCenter, 1, false});
        return;
    }
    IconCache::instance().paint(p, UpdateIcons::systemUpdateAlt, box.adjusted(2 * z, 2 * z, -2 * z, -2 * z), c(AppPalette::bright));
    const double r = 3.5 * z;
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    // The centre lies one radius in from the top and right edges, so the dot touches the corner
    // without being cut. At scale 1 the 22 px icon has it at (18.5, 3.5).
    p.drawEllipse(QPointF(box.right() - r, box.top() + r), r, r);
}

void UpdateStatusIndicator::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_service) return;
    const UpdateState s = m_service->state();
    if (s == UpdateState::downloading || s == UpdateState::ready) toggle();
}

void UpdateStatusIndicator::keyPressEvent(QKeyEvent* e) {
    const bool activate = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space;
    const UpdateState s = m_service ? m_service->state() : UpdateState::idle;
    if (activate && (s == UpdateState::downloading || s == UpdateState::ready)) {
        toggle();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool UpdateStatusIndicator::cardOpen() const { return m_route && m_route->isOpen(); }

void UpdateStatusIndicator::toggle() {
    if (cardOpen()) closeCard();
    else openCard();
}

void UpdateStatusIndicator::openCard() {
    if (cardOpen() || !window()) return;
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return;
    const UiMetrics m = UiMetrics::of(this);
    // The card belongs to the overlay, so its callbacks check through this guarded pointer that
    // the indicator still exists.
    QPointer<UpdateStatusIndicator> self(this);
    auto* card = new UpdatePopover(m_service, [self] {
        if (self) self->removeCard();
    });
    card->setObjectName(QStringLiteral("updateCard.panel"));
    DialogOptions o;
    o.barrierColor = Qt::transparent;
    o.enterMs = 220;
    o.rise = 12;
    o.exitMs = UpdatePopover::kExitMs;
    // The card's top-right corner 8 px under the icon's bottom-right corner.
    const QPoint corner = mapTo(window(), QPoint(width(), height()));
    // The card's left edge is found by going back its own width from the icon's right edge. At
    // scale 1, a corner at (900, 40) and a card 300 px wide would give (600, 48).
    o.position = QPoint(corner.x() - int(std::lround(m.px(kCardWidth))), corner.y() + int(std::lround(m.pxY(8))));
    m_popover = card;
    m_route = host->showDialog(card, o);
    // With the icon out of sight the card is hidden too, but its route is kept; cardOpen() goes by
    // the route, not by what can be seen.
    if (!isVisible() || width() <= 0) card->setVisible(isVisible());
    connect(m_route, &OverlayRoute::finished, this, [self] {
        if (self) self->m_popover = nullptr;
    });
}

// The usual way round is through the popover: its close() blocks further clicks and calls back
// into removeCard(), which ends the route. The route is ended directly only when there is no
// popover or it is already closing.
void UpdateStatusIndicator::closeCard() {
    if (m_popover && !m_popover->closing()) {
        m_popover->close();
        return;
    }
    removeCard();
}

void UpdateStatusIndicator::removeCard() {
    if (m_route) {
        m_route->close();
        // Outside the foreground the exit transition is ended at once instead of being left to
        // run.
        if (!ForegroundAnimationGate::isAppInForeground()) m_route->finishTransition();
    }
    m_route = nullptr;
    // Both pointers are cleared without waiting for the fade, so a toggle during it opens a new
    // card. With no route open the call just clears them.
    m_popover = nullptr;
}

// ---- patch card ----

UpdatePopover::UpdatePopover(UpdateService* service, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_service(service), m_onClose(std::move(onClose)) {
    // The content fades as one: the overlay route keeps its own effect on the card itself.
    // The children are placed by hand (placeChildren): wrapped texts get their height for the
    // card's inner width.
    m_inner = new QWidget(this);
    m_eyebrow = new KitText({}, [](const UiMetrics& mm) { return AppTheme::eyebrow11(mm.textScale()); });
    m_title = new KitText({}, [](const UiMetrics& mm) { return AppTheme::title16(mm.textScale()); });
    m_percent = new KitText({}, [](const UiMetrics& mm) {
        TextStyle t = AppTheme::body13(mm.textScale()).withColor(c(AppPalette::text));
        t.features << QStringLiteral("tnum");
        return t;
    });
    // ThinBar is known only in this file, so the member is a plain QWidget and rebuild() casts it
    // back; anything else stored here would break that cast.
    m_bar = new ThinBar;
    m_version = new KitText({}, [](const UiMetrics& mm) {
        TextStyle t = AppTheme::body13(mm.textScale()).withColor(c(AppPalette::text));
        t.features << QStringLiteral("tnum");
        return t;
    });
    m_version->setObjectName(QStringLiteral("updateCard.version"));
    m_body = new KitText({}, [](const UiMetrics& mm) { return AppTheme::body13(mm.textScale()); });
    m_actions = new QWidget;
    auto* row = new QHBoxLayout(m_actions);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    QPointer<UpdatePopover> self(this);
    m_later = CustomButton::text(QStringLiteral("Later"), [self] {
        if (!self) return;
        QPointer<UpdateService> svc = self->m_service;
        // The dismissal is passed as the follow-up, so that a state change it causes does not
        // replace the card's content while it is still fading. The service pointer is copied
        // because the callback must not depend on the popover.
        self->close([svc] {
            if (svc) svc->dismiss();
        });
    });
    m_later->setObjectName(QStringLiteral("updateCard.later"));
    m_restart = CustomButton::filled([self] {
        if (!self) return;
        // Taken before the card is closed, so the restart below needs nothing more from the
        // popover. Unlike "Later", it does not wait for the fade.
        QPointer<UpdateService> svc = self->m_service;
        self->close();
        if (svc) svc->applyAndRestart();
    }, QStringLiteral("Restart now"), false, ButtonSize::small);
    m_restart->setObjectName(QStringLiteral("updateCard.restart"));
    row->addWidget(m_later);
    row->addWidget(m_restart);
    m_later->show();
    m_restart->show();
    for (QWidget* w : {static_cast<QWidget*>(m_eyebrow), static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_percent), m_bar,
                       static_cast<QWidget*>(m_version), static_cast<QWidget*>(m_body), m_actions}) {
        // These widgets were made without a parent, and setParent() hides a widget, so show() has
        // to come after it. rebuild() then hides the rows the state does not need.
        w->setParent(m_inner);
        w->show();
    }
    if (m_service) connect(m_service, &UpdateService::changed, this, [this] { rebuild(); });
    rebuild();
}

QString UpdatePopover::eyebrowText() const { return m_eyebrow->text(); }
QString UpdatePopover::bodyText() const { return m_body->text(); }

QSize UpdatePopover::sizeHint() const {
    const int w = int(std::lround(UiMetrics::of(this).px(UpdateStatusIndicator::kCardWidth)));
    return QSize(w, heightForWidth(w));
}

// The order of this list is the order from top to bottom. isHidden() asks only for a widget's own
// flag, so rows count even before the card is on screen, which sizeHint() depends on.
QList<QWidget*> UpdatePopover::rows() const {
    QList<QWidget*> out;
    for (QWidget* w : {static_cast<QWidget*>(m_eyebrow), static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_percent), m_bar,
                       static_cast<QWidget*>(m_version), static_cast<QWidget*>(m_body), m_actions})
        if (!w->isHidden()) out << w;
    return out;
}

// Measures and places with one loop, so the height the card asks for matches what its rows take;
// with apply false nothing moves. At scale 1 a width of 300 leaves 268 for the rows, and two rows
// of 14 and 20 give 16 + 14 + 8 + 20 + 16 = 74, the gap standing only between rows.
int UpdatePopover::placeChildren(int w, bool apply) const {
    const UiMetrics m = UiMetrics::of(this);
    const int pad = int(std::lround(m.px(16)));
    const int gap = int(std::lround(m.pxY(8)));
    const int inner = std::max(1, w - 2 * pad);
    int y = pad;
    const QList<QWidget*> shown = rows();
    for (int i = 0; i < shown.size(); ++i) {
        QWidget* child = shown[i];
        const int h = child->hasHeightForWidth() ? child->heightForWidth(inner) : child->sizeHint().height();
        if (apply) child->setGeometry(pad, y, inner, h);
        y += h + (i + 1 < shown.size() ? gap : 0);
    }
    return y + pad;
}

int UpdatePopover::heightForWidth(int w) const { return placeChildren(w, false); }

void UpdatePopover::resizeEvent(QResizeEvent*) {
    m_inner->setGeometry(rect());
    placeChildren(width(), true);
}

// Row visibility is settled before the measuring at the end, because rows() leaves hidden ones
// out. A missing service reads as idle, and the progress is clamped to 0..100 for both the text
// and the bar.
void UpdatePopover::rebuild() {
    const UpdateState s = m_service ? m_service->state() : UpdateState::idle;
    const int p = m_service ? std::clamp(m_service->progress(), 0, 100) : 0;
    auto eyebrowStyle = [](QColor color) {
        return [color](const UiMetrics& mm) { return AppTheme::eyebrow11(mm.textScale()).withColor(color); };
    };
    m_eyebrow->setStyleFn(eyebrowStyle(s == UpdateState::ready ? c(AppPalette::primary) : c(AppPalette::dim)));
    m_title->setVisible(s == UpdateState::ready);
    m_percent->setVisible(s == UpdateState::downloading);
    m_bar->setVisible(s == UpdateState::downloading);
    m_version->setVisible(s == UpdateState::ready);
    m_actions->setVisible(s == UpdateState::ready);
    switch (s) {
    case UpdateState::idle:
        m_eyebrow->setText(QStringLiteral("APP UPDATE"));
        m_body->setText(QStringLiteral("You are on the latest version."));
        break;
    case UpdateState::checking:
        m_eyebrow->setText(QStringLiteral("APP UPDATE"));
        m_body->setText(QStringLiteral("Checking for updates…"));
        break;
    case UpdateState::downloading:
        m_eyebrow->setText(QStringLiteral("DOWNLOADING UPDATE"));
        m_percent->setText(QStringLiteral("Downloading ") + QString::number(p) + QLatin1Char('%'));
        static_cast<ThinBar*>(m_bar)->setValue(p / 100.0);
        m_body->setText(QStringLiteral("It applies the next time Vexarin starts."));
        break;
    case UpdateState::ready:
        m_eyebrow->setText(QStringLiteral("UPDATE READY"));
        m_title->setText(QStringLiteral("The new version is downloaded"));
        // The arrow joins the running version's label to the staged one; "(unknown)" stands in
        // when the service has no staged version.
        m_version->setText(m_service->versionLabel() + QStringLiteral(" → ") + m_service->stagedVersion().value_or(QStringLiteral("(unknown)")));
        m_body->setText(QStringLiteral("Vexarin closes and reopens to apply it. You stay signed in."));
        break;
    case UpdateState::failed:
        m_eyebrow->setText(QStringLiteral("APP UPDATE"));
        m_body->setText(QStringLiteral("The update did not download. Vexarin tries again within the hour."));
        break;
    }
    updateGeometry();
    // A shown card grows or shrinks with its content where it stands.
    if (isVisible()) resize(width(), heightForWidth(width()));
    // Called even after the resize: if the size stays the same no resize event comes, and rows
    // just shown or hidden would keep their old places.
    placeChildren(width(), true);
}

// Works once: the flag is set before any callback runs, so a call that comes back in returns at
// once, and the follow-up of such a later call is dropped.
void UpdatePopover::close(std::function<void()> then) {
    if (m_closing) return;
    m_closing = true;
    // Covers the child buttons as well, so neither can be clicked again during the fade.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    update();
    // The overlay route fades the card out (and skips that outside the foreground); the follow-up
    // runs once the fade is over.
    if (m_onClose) m_onClose();
    if (!ForegroundAnimationGate::isAppInForeground()) {
        m_exit = 0.0;
        if (then) then();
        return;
    }
    // Serves to time the follow-up; what is seen fading is the route's own transition, which
    // openCard() gives the same kExitMs.
    m_exitAnim = new QVariantAnimation(this);
    m_exitAnim->setStartValue(m_exit);
    m_exitAnim->setEndValue(0.0);
    m_exitAnim->setDuration(kExitMs);
    m_exitAnim->setEasingCurve(QEasingCurve::InCubic);
    connect(m_exitAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { m_exit = v.toDouble(); });
    connect(m_exitAnim, &QVariantAnimation::finished, this, [then = std::move(then)] {
        if (then) then();
    });
    m_exitAnim->start();
}

void UpdatePopover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the 1 px border falls on whole pixels within the card.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(c(AppPalette::dialogBorder), 1));
    p.setBrush(c(AppPalette::surface));
    p.drawRoundedRect(r, 6, 6);
}
