/*
 * Shows the app's version and update state in the settings and carries out checks, channel changes
 * and resets. Two services feed it: UpdateService for patches and BinaryUpdateService for full
 * releases, the latter through a section of its own. Widgets are built once, and rebuild() refills
 * them from the services, the stored track and the loaded labels whenever a signal, the timer or
 * showEvent() asks for it. The actions are coroutines that can outlast the widget, so they hold
 * guarded pointers across their waits.
 */
#include "presentation/widgets/settings/app_updates_widget.h"
#include "ui/theme/date_formats.h"

#include "core/errors/player_facing_failure.h"
#include "core/services/app_update/app_update_track.h"
#include "core/services/restart_loop_guard.h"
#include "core/services/self_update/binary_update_service.h"
#include "core/services/self_update/update_service.h"
#include "core/services/storage/box_listenable.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include <cmath>

#ifndef VEXARIN_SITE_DOMAIN
// A deployment setting: the site offered when the app cannot replace itself.
#define VEXARIN_SITE_DOMAIN "vexarin.gg"
#endif

namespace {
using argb::c;

// Made without an action; the owner's rebuild() supplies one when a check may be started.
CustomButton* smallOutlined(const QString& label) {
    return CustomButton::outlined({}, label, false, ButtonSize::small);
}

// Changes the label and action on a copy of the current config, so the accessible name given in
// build() survives each redraw.
void setButton(CustomButton* b, const QString& label, std::function<void()> onPressed) {
    CustomButtonConfig cfg = b->config();
    cfg.text = label;
    cfg.onPressed = std::move(onPressed);
    b->setConfig(cfg);
}

// The dash is the placeholder for a missing version, so it gets no suffix: "— Beta" would read as
// a version.
QString shownVersion(const QString& text, bool beta) {
    return beta && text != QStringLiteral("—") ? text + QStringLiteral(" Beta") : text;
}

// A track that can't be read counts as stable. The exception stops here because this runs inside
// redraws, where nothing else would catch it.
bool readBeta() {
    try {
        return AppUpdateTrack::isStaging(readAppUpdateTrack());
    } catch (...) {
        return false;
    }
}
} // namespace

// The macro must expand to a quoted string, since QStringLiteral accepts nothing but a literal.
QString productSiteDomain() { return QStringLiteral(VEXARIN_SITE_DOMAIN); }

QString updateCheckTimeText(const std::optional<QDateTime>& at) {
    // A missing time and an invalid one read the same; formatting an invalid one would show a
    // made-up date.
    if (!at || !at->isValid()) return QStringLiteral("Never");
    // Dates read as they do everywhere else in the app: "17 Dec 2026, 10:05 AM".
    const qint64 secs = at->toSecsSinceEpoch();
    return formatUnixDate(secs) + QStringLiteral(", ") + formatUnixClock(secs);
}

// Turns the service's state into one line for the player. The switch has no default, so a compiler
// that checks enums can point out a state added later; the empty string at the end is for a value
// outside the enum.
QString binaryUpdateStatusText(const BinaryUpdateService& s, const QString& siteDomain) {
    // A reason here means the app can't replace itself. It changes the wording of the idle and
    // available states alone.
    const std::optional<QString> unavailable = s.applier().unavailableReason();
    switch (s.state()) {
    case BinaryUpdateState::idle:
        // Tested first: without a configured source nothing can be said about being up to date.
        if (!s.updatesConfigured()) return QStringLiteral("Updates not configured");
        if (unavailable) return QStringLiteral("Up to date. In-place updates are unavailable: ") + *unavailable;
        return QStringLiteral("Up to date");
    case BinaryUpdateState::checking: return QStringLiteral("Checking…");
    case BinaryUpdateState::available:
        if (unavailable) return QStringLiteral("Update available. Download it from ") + siteDomain;
        return QStringLiteral("Update available");
    case BinaryUpdateState::downloading:
        // Rounded down, so 0.999 shows as 99% and 100% appears only once the download is complete.
        return QStringLiteral("Downloading ") + QString::number(int(std::floor(s.progress() * 100.0))) + QLatin1Char('%');
    case BinaryUpdateState::verifying: return QStringLiteral("Verifying download");
    case BinaryUpdateState::ready:
        // Waiting is shown only when the update was requested and something holds it up. Without
        // the request, the player is told to restart even if the app is busy.
        if (s.applyRequested() && s.busyReason()) return QStringLiteral("Ready. Waiting for Dota 2 to close");
        return QStringLiteral("Ready. Restart to update");
    case BinaryUpdateState::applying: return QStringLiteral("Installing…");
    case BinaryUpdateState::failed:
        // A failure without a stage or message still gives a line: "Failed (unknown): " with
        // nothing after the colon.
        return QStringLiteral("Failed (") + (s.failureStage() ? stageName(*s.failureStage()) : QStringLiteral("unknown")) +
               QStringLiteral("): ") + s.lastError().value_or(QString());
    }
    return QString();
}

QString binaryLatestReleaseText(const BinaryUpdateService& s) {
    // A known release is shown first, even if the time of the last check is missing.
    if (s.releaseVersion()) return s.releaseVersion()->toString();
    // Nothing was asked of the release host: no newer release is known, but none is ruled out.
    if (!s.updatesConfigured() || !s.lastCheckedAt() || !s.lastCheckedAt()->isValid()) return QStringLiteral("Not checked");
    return QStringLiteral("Up to date");
}

// ---- AppUpdateValueRow ----

AppUpdateValueRow::AppUpdateValueRow(QString label, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_label = new KitText(std::move(label), settingsCaption(SettingsColors::dim));
    // A fixed width, so the values of stacked rows start at the same column.
    m_label->setFixedWidth(120);
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    KitTextOptions o;
    // Leaves room for long values such as a failure message, which would otherwise stretch the row
    // without limit.
    o.maxLines = 4;
    m_value = new KitText({}, settingsCaption(SettingsColors::bright), o);
    row->addWidget(m_label, 0, Qt::AlignTop);
    row->addWidget(m_value, 1);
}

// Keeps the colour as given, so that no colour means the default and valueColor() can report
// either. The style function captures the resolved colour by value and doesn't depend on the row.
void AppUpdateValueRow::setValue(const QString& value, std::optional<QColor> color) {
    m_color = color;
    const QColor shown = color.value_or(c(SettingsColors::bright));
    m_value->setStyleFn([shown](const UiMetrics& m) { return AppTheme::caption11(m.textScale()).withColor(shown); });
    m_value->setText(value);
}

QString AppUpdateValueRow::value() const { return m_value->text(); }
QColor AppUpdateValueRow::valueColor() const { return m_color.value_or(c(SettingsColors::bright)); }

// ---- BinaryUpdateSettingsSection ----

BinaryUpdateSettingsSection::BinaryUpdateSettingsSection(BinaryUpdateService* service, QWidget* parent)
    : QWidget(parent), m_service(service) {
    setObjectName(QStringLiteral("binary-update-settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a service the section stays hidden and empty: its rows and button don't exist.
    // rebuild() has the same test for that reason.
    if (!m_service) {
        hide();
        return;
    }
    auto* lines = new QWidget;
    auto* col = new QVBoxLayout(lines);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(2);
    // The order matters: rebuild() fills these rows by index, 0 for the app version to 4 for the
    // status. A label added or moved here needs the same change there.
    for (const char* label : {"App version", "Release channel", "Latest release", "Last checked", "Status"}) {
        auto* r = new AppUpdateValueRow(QString::fromLatin1(label));
        m_rows << r;
        col->addWidget(r);
    }
    m_button = smallOutlined(QStringLiteral("Check version"));
    m_button->setObjectName(QStringLiteral("binary-update-check"));
    SettingsRowConfig cfg;
    cfg.title = QStringLiteral("Full app updates");
    cfg.subtitleContent = lines;
    cfg.trailing = m_button;
    cfg.dense = true;
    layout->addWidget(new SettingsRow(cfg));
    connect(m_service, &BinaryUpdateService::changed, this, [this] { rebuild(); });
    // The track can change from outside this section, and both the version's suffix and the
    // channel row depend on it.
    if (BoxListenable* track = trackListenable()) connect(track, &BoxListenable::changed, this, [this] { rebuild(); });
    rebuild();
}

void BinaryUpdateSettingsSection::rebuild() {
    if (!m_service) return;
    const BinaryUpdateService& s = *m_service;
    const bool beta = readBeta();
    m_rows[0]->setValue(shownVersion(s.currentVersionLabel(), beta));
    m_rows[1]->setValue(beta ? QStringLiteral("Beta") : QStringLiteral("Stable"));
    m_rows[2]->setValue(binaryLatestReleaseText(s));
    m_rows[3]->setValue(updateCheckTimeText(s.lastCheckedAt()));
    // Passing no colour in the other states takes the error colour off again once the service has
    // recovered.
    m_rows[4]->setValue(binaryUpdateStatusText(s, productSiteDomain()),
                        s.state() == BinaryUpdateState::failed ? std::optional<QColor>(c(SettingsColors::error)) : std::nullopt);
    // States with work under way, in which another check mustn't be started. Idle, available,
    // ready and failed leave the button usable, so a failure can be retried.
    const bool busy = s.state() == BinaryUpdateState::checking || s.state() == BinaryUpdateState::downloading ||
                      s.state() == BinaryUpdateState::verifying || s.state() == BinaryUpdateState::applying;
    QPointer<BinaryUpdateService> svc = m_service;
    // The button says "Checking…" through all busy states; the status row tells which one it is.
    setButton(m_button, busy ? QStringLiteral("Checking…") : QStringLiteral("Check version"),
              busy ? std::function<void()>() : [svc] {
                  if (svc) svc->checkNow();
              });
}

// ---- AppUpdatesWidget ----

AppUpdatesWidget::AppUpdatesWidget(QWidget* parent)
    : AppUpdatesWidget(&UpdateService::instance(), &BinaryUpdateService::instance(), parent) {}

// The order of the steps counts. The function members are set before loadLabels() reads
// packageVersion, and m_result exists before build() hands it to its line. rebuild() runs before
// the labels load, so the card has content while the patch is being read.
AppUpdatesWidget::AppUpdatesWidget(UpdateService* patches, BinaryUpdateService* binary, QWidget* parent)
    : QWidget(parent), m_patches(patches), m_binaryService(binary) {
    setObjectName(QStringLiteral("app-updates"));
    packageVersion = [] { return std::optional<QString>(QStringLiteral(VEXARIN_VERSION)); };
    persistTrack = [](bool staging) { AppUpdateTrack::persist(staging); };
    clearLoopState = [] { return RestartLoopGuard::instance().clearLoopState(); };
    m_result = new ResultLineController(this);
    build();
    if (m_patches) connect(m_patches, &UpdateService::changed, this, [this] { rebuild(); });
    // Rereads at intervals for whatever changes without a signal. A hidden card skips the work,
    // and showEvent() catches up when it is shown again.
    m_reread = Clock::instance().createTimer();
    connect(m_reread.get(), &ClockTimer::timeout, this, [this] {
        if (isVisible()) rebuild();
    });
    m_reread->start(kRereadMs);
    if (BoxListenable* track = trackListenable()) connect(track, &BoxListenable::changed, this, [this] { rebuild(); });
    rebuild();
    loadLabels();
}

AppUpdatesWidget::~AppUpdatesWidget() {
    // Runs while the child widgets still exist; QWidget deletes them after this body.
    if (m_result) m_result->dispose();
}

// Read from storage on each call, so there is no second copy to keep in step with the stored
// track.
bool AppUpdatesWidget::beta() const { return readBeta(); }

// Creates the rows and leaves their changing texts empty; rebuild() fills them in. It runs once,
// from the constructor.
void AppUpdatesWidget::build() {
    auto* versionContent = new QWidget;
    auto* vcol = new QVBoxLayout(versionContent);
    vcol->setContentsMargins(0, 0, 0, 0);
    m_versionText = new KitText({}, settingsCaption());
    m_versionText->setObjectName(QStringLiteral("app-updates-version-line"));
    vcol->addWidget(m_versionText);
    m_check = smallOutlined(QStringLiteral("Check now"));
    {
        // The coach patches card has a "Check now" of its own.
        CustomButtonConfig named = m_check->config();
        named.accessibleName = QStringLiteral("Check for app updates");
        m_check->setConfig(named);
    }
    m_check->setObjectName(QStringLiteral("app-updates-check"));
    SettingsRowConfig version;
    version.title = QStringLiteral("Version");
    version.subtitleContent = versionContent;
    version.trailing = m_check;
    version.dense = true;

    // Null without a binary service, in which case the section is left out of the list of rows
    // below.
    m_binary = m_binaryService ? new BinaryUpdateSettingsSection(m_binaryService) : nullptr;

    auto* betaContent = new QWidget;
    auto* bcol = new QVBoxLayout(betaContent);
    bcol->setContentsMargins(0, 0, 0, 0);
    bcol->setSpacing(2);
    m_betaText = new KitText({}, settingsCaption());
    bcol->addWidget(m_betaText);
    bcol->addWidget(new ResultLine(m_result));
    // A press asks for a change and doesn't make one: changeChannel() puts the switch back to the
    // stored track until the player confirms.
    m_switch = new KitSwitch(beta(), [this](bool wanted) { changeChannel(wanted); });
    m_switch->setObjectName(QStringLiteral("app-updates-beta-switch"));
    m_restartBox = new QWidget;
    auto* rrow = new QHBoxLayout(m_restartBox);
    rrow->setContentsMargins(0, 0, 0, 0);
    m_restartNow = CustomButton::outlined([this] { restart(); }, QStringLiteral("Restart now"), false, ButtonSize::small);
    m_restartNow->setObjectName(QStringLiteral("app-updates-restart"));
    rrow->addWidget(m_restartNow);
    rrow->addStretch(1);
    // Stays hidden until changeChannel() has stored a new track and set m_restartOffered.
    m_restartBox->hide();
    SettingsRowConfig betaRow;
    betaRow.title = QStringLiteral("Receive beta updates");
    betaRow.subtitleContent = betaContent;
    betaRow.trailing = m_switch;
    betaRow.below = m_restartBox;
    betaRow.dense = true;

    m_reset = CustomButton::text(QStringLiteral("Reset"), [this] { reset(); });
    m_reset->setObjectName(QStringLiteral("app-updates-reset"));
    {
        CustomButtonConfig named = m_reset->config();
        // Out of context "Reset" says too little to a screen reader, so the full name is given.
        named.accessibleName = QStringLiteral("Reset updates");
        m_reset->setConfig(named);
    }
    SettingsRowConfig resetRow;
    resetRow.title = QStringLiteral("Reset updates");
    resetRow.subtitle = QStringLiteral("Clears cached updates and restarts the app. Your settings and data are kept.");
    resetRow.trailing = m_reset;
    resetRow.dense = true;

    QList<QWidget*> children{new SettingsRow(version)};
    if (m_binary) children << m_binary;
    children << new SettingsRow(betaRow) << new SettingsRow(resetRow);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsGroup(QStringLiteral("APP UPDATES"), children));
}

void AppUpdatesWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuild();
}

QString AppUpdatesWidget::versionLine() const { return m_versionText->text(); }
QString AppUpdatesWidget::betaLine() const { return m_betaText->text(); }

void AppUpdatesWidget::rebuild() {
    const bool isBeta = beta();
    const std::optional<QDateTime> checked = m_patches ? m_patches->lastCheckedAt() : std::nullopt;
    // Gives, for example, "Version — , Patch 3. Patches last checked Never." in pieces: the
    // version with its suffix, the patch label and the time of the last check.
    m_versionText->setText(QStringLiteral("Version ") + shownVersion(m_appVersion, isBeta) + QStringLiteral(", ") + m_patchLabel +
                           QStringLiteral(". Patches last checked ") + updateCheckTimeText(checked) + QLatin1Char('.'));
    const UpdateState state = m_patches ? m_patches->state() : UpdateState::idle;
    // The service's own state goes first because it has a percentage to show. m_checking covers
    // the rest of a check: before the service reports one and while the labels are read again. In
    // both cases the button has no action, which prevents a second check.
    if (state == UpdateState::checking || state == UpdateState::downloading) {
        setButton(m_check, QStringLiteral("Checking… ") + QString::number(m_patches->progress()) + QLatin1Char('%'), {});
    } else if (m_checking) {
        setButton(m_check, QStringLiteral("Checking…"), {});
    } else {
        setButton(m_check, QStringLiteral("Check now"), [this] { checkNow(); });
    }
    m_betaText->setText(isBeta ? QStringLiteral("On. Beta channel: patches arrive before they reach stable and may be untested.")
                               : QStringLiteral("Off. Stable channel: only validated updates."));
    // Brings the switch back to the stored track after a change that was declined or couldn't be
    // saved.
    m_switch->setValue(isBeta);
    m_restartBox->setVisible(m_restartOffered);
}

QCoro::Task<void> AppUpdatesWidget::loadLabels() {
    // The widget may be destroyed while the patch is being read, so results are gathered in locals
    // and written to members after a test of this pointer.
    QPointer<AppUpdatesWidget> self(this);
    std::optional<QString> version;
    try {
        version = packageVersion ? packageVersion() : std::nullopt;
    } catch (...) {
        version.reset();
    }
    // Without a version the labels stay as they are, and the patch isn't asked for.
    if (!version) co_return;
    // Remains the answer when there is no client, it isn't available, it knows no patch, or
    // reading fails.
    QString label = QStringLiteral("baseline");
    try {
        // Owned by the coroutine's frame, so the client stays alive until the awaited read has
        // ended.
        std::unique_ptr<CodePushClient> client = createCodePushClient();
        if (client && client->isAvailable()) {
            const std::optional<int> current = co_await client->readCurrentPatch();
            if (current) label = QStringLiteral("Patch ") + QString::number(*current);
        }
    } catch (...) {
        label = QStringLiteral("baseline");
    }
    if (!self) co_return;
    m_appVersion = *version;
    m_patchLabel = label;
    rebuild();
}

QCoro::Task<void> AppUpdatesWidget::checkNow() {
    QPointer<AppUpdatesWidget> self(this);
    // Set before the first wait, so the button is turned off as soon as it is pressed.
    m_checking = true;
    rebuild();
    QPointer<UpdateService> patches = m_patches;
    if (patches) co_await patches->checkNow();
    if (!self) co_return;
    // Reads the labels again, so the line shows the patch as it stands after the check.
    co_await loadLabels();
    // Tested a second time because loadLabels() also waits, and it returns quietly when the widget
    // has gone.
    if (!self) co_return;
    m_checking = false;
    rebuild();
}

// A failure is logged and goes no further, so a channel change or reset carries on with the old
// cache still there. Without a binary service there is nothing to clear.
QCoro::Task<void> AppUpdatesWidget::clearCachedUpdates() {
    try {
        if (m_binaryService) m_binaryService->clearCachedUpdates();
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[AppUpdates] Cache clear failed (non-fatal): ") + QString::fromUtf8(e.what()));
    }
    co_return;
}

QCoro::Task<void> AppUpdatesWidget::changeChannel(bool toBeta) {
    QPointer<AppUpdatesWidget> self(this);
    // The switch shows the stored track until the change is confirmed and stored.
    m_switch->setValue(beta());
    const QString title = toBeta ? QStringLiteral("Switch to the beta channel?") : QStringLiteral("Switch to the stable channel?");
    const QString body = toBeta ? QStringLiteral("You will receive updates earlier, including untested patches. Switching clears cached updates.")
                                : QStringLiteral("You will only receive validated stable updates. Switching clears cached updates.");
    SettingsConfirmOptions options;
    options.confirmLabel = QStringLiteral("Continue");
    // The dialog can stay open for long, so an answer counts only if the widget is still there to
    // act on it.
    const bool confirmed = co_await showSettingsConfirm(this, title, body, options);
    if (!confirmed || !self) co_return;
    try {
        // Stored before anything is cleared: if saving fails, the caches are untouched, no restart
        // is offered and the switch returns to the old channel.
        persistTrack(toBeta);
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[AppUpdates] Channel change not saved: ") + QString::fromUtf8(e.what()));
        if (self) {
            m_result->show(PlayerFacingFailure::settingNotSaved(QString::fromUtf8(e.what())), true);
            rebuild();
        }
        co_return;
    }
    co_await clearCachedUpdates();
    // A local copy, so the function outlives the widget if that is destroyed while the clearing is
    // awaited.
    const auto clear = clearLoopState;
    if (clear) co_await clear();
    // From here on it is display only. With the widget gone, the new track is stored and the
    // clearing done all the same.
    if (!self) co_return;
    m_restartOffered = true;
    m_result->show(QStringLiteral("Channel changed. Restart Vexarin to apply it."));
    rebuild();
}

// A patch that is ready is applied on the way; otherwise the app just restarts through the
// checker. Without a patch service nothing happens.
QCoro::Task<void> AppUpdatesWidget::restart() {
    QPointer<UpdateService> patches = m_patches;
    if (!patches) co_return;
    if (patches->state() == UpdateState::ready) co_await patches->applyAndRestart();
    else co_await patches->checker().restart();
}

QCoro::Task<void> AppUpdatesWidget::reset() {
    QPointer<AppUpdatesWidget> self(this);
    SettingsConfirmOptions options;
    options.confirmLabel = QStringLiteral("Reset and restart");
    options.destructive = true;
    const bool confirmed = co_await showSettingsConfirm(
        this, QStringLiteral("Reset updates?"),
        QStringLiteral("This clears all cached updates and restarts the app. Your settings and data are kept."), options);
    if (!confirmed || !self) co_return;
    // The clearing is awaited before the restart, as this process isn't expected to continue past
    // it.
    co_await clearCachedUpdates();
    const auto clear = clearLoopState;
    if (clear) co_await clear();
    QPointer<UpdateService> patches = m_patches;
    // Without a patch service the reset ends here: the caches are cleared, but nothing restarts
    // the app.
    if (!patches) co_return;
    if (patches->state() == UpdateState::ready) co_await patches->applyAndRestart();
    else co_await patches->checker().restart();
}
