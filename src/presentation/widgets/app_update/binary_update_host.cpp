/*
 * Asks for the first update check once a watched source is ready, and puts up a dialog that cannot
 * be dismissed when the service demands an update. These are two separate paths in the host:
 * evaluateGoals leads to the check, evaluateService to the dialog. The dialog turns the service's
 * state into texts, a progress value and one button action through forcedDialogContent, and does
 * so again on every change the service reports. Pressing the button carries out the action shown
 * last.
 */
#include "presentation/widgets/app_update/binary_update_host.h"

#include "core/services/self_update/binary_update_service.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/widgets/app_update/update_indicators.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {
using argb::c;

class DialogIcon : public QWidget {
public:
    DialogIcon() { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    QSize sizeHint() const override {
        const int s = int(std::lround(UiMetrics::of(this).logical(40)));
        return QSize(s, s);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        IconCache::instance().paint(p, UpdateIcons::systemUpdateAlt, rect(), c(ChipColors::amber));
    }
};

class LinearBar : public QWidget {
public:
    LinearBar() { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }
    double value = 0.0;
    // Never thinner than 3 px: at a scale of 0.5 the 4 would become 2 and the bar would be hard to
    // see.
    QSize sizeHint() const override { return QSize(200, std::max(3, int(std::lround(UiMetrics::of(this).logical(4))))); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), c(0x293D8BFF));
        p.fillRect(QRectF(0, 0, width() * std::clamp(value, 0.0, 1.0), height()), c(AppPalette::primary));
    }
};
} // namespace

// Reads the service and changes nothing, so it can be called at any time. Each state sets only
// what differs from a fresh ForcedDialogContent; a state that sets no progress gets no bar.
ForcedDialogContent forcedDialogContent(const BinaryUpdateService& s) {
    ForcedDialogContent content;
    const std::optional<AppVersion> release = s.releaseVersion();
    content.message = QStringLiteral("This version of Vexarin (") + s.currentVersionLabel() + QStringLiteral(") is no longer supported. Vexarin ") +
                   (release ? release->toString() : QString()) + QStringLiteral(" is required.");
    content.button = QStringLiteral("Update now");
    // Rounded down, so 0.999 reads 99% and 100% is not shown before the download is complete.
    const int percent = int(std::floor(s.progress() * 100.0));
    switch (s.state()) {
    case BinaryUpdateState::idle:
    case BinaryUpdateState::checking:
    case BinaryUpdateState::available:
        // A reason here means the update cannot be applied in place, so the player is offered the
        // download instead of waiting for a preparation that would not finish.
        if (s.applier().unavailableReason()) {
            content.status = QStringLiteral("Download and install the new version to keep using Vexarin.");
            content.button = QStringLiteral("Download");
            content.action = ForcedDialogAction::download;
        } else {
            content.status = QStringLiteral("Preparing the update…");
        }
        break;
    case BinaryUpdateState::downloading:
        // Without a known total size no share can be worked out, so neither a bar nor a percentage
        // is shown.
        if (s.totalBytes() < 1) {
            content.status = QStringLiteral("Downloading…");
        } else {
            content.progress = s.progress();
            content.status = QStringLiteral("Downloading… ") + QString::number(percent) + QLatin1Char('%');
        }
        break;
    case BinaryUpdateState::verifying:
        content.progress = 1.0;
        content.status = QStringLiteral("Verifying the download…");
        break;
    case BinaryUpdateState::ready:
        // While the service waits, the text explains the delay and no action is offered; the
        // button gets one only when the update can go ahead.
        if (s.waitingForSafeMoment()) {
            content.status = QStringLiteral("Vexarin will update as soon as Dota 2 closes.");
        } else {
            // This build only ever swaps an AppImage: no system permission prompt follows.
            content.status = QStringLiteral("Vexarin will close, update and reopen.");
            content.action = ForcedDialogAction::updateNow;
        }
        break;
    case BinaryUpdateState::applying: content.status = QStringLiteral("Installing the update…"); break;
    case BinaryUpdateState::failed:
        // The full stop is added here, so the service's error text is expected to come without
        // one. Trying again uses the same action as the first attempt.
        content.status = s.lastError().value_or(QStringLiteral("The update failed")) + QLatin1Char('.');
        content.button = QStringLiteral("Try again");
        content.action = ForcedDialogAction::updateNow;
        break;
    }
    return content;
}

// The parts are made before the dialog because the base class takes them in its config. The dialog
// keeps plain pointers to the button, bar, status and link so that rebuild can change them later.
// The button starts without a handler and gets it from the rebuild in the constructor.
ForcedBinaryUpdateDialog* ForcedBinaryUpdateDialog::create(BinaryUpdateService* service) {
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto* bar = new LinearBar;
    // Read from the same start edge as the title and the message above it: a centred line under
    // start-aligned text reads as belonging to something else.
    auto* status = new KitText({}, [](const UiMetrics& m) { return AppTheme::body13(m.textScale()); },
                               KitTextOptions{Qt::AlignLeft | Qt::AlignTop});
    status->setObjectName(QStringLiteral("forced-update-status"));
    auto* link = new UpdateLinkFallback;
    col->addWidget(bar);
    col->addWidget(status);
    col->addWidget(link);
    auto* button = CustomButton::filled({}, QStringLiteral("Update now"), false, ButtonSize::medium);
    button->setObjectName(QStringLiteral("forced-update-button"));
    NonDismissibleDialogConfig config;
    config.icon = new DialogIcon;
    config.title = QStringLiteral("Update required");
    config.message = service ? forcedDialogContent(*service).message : QString();
    config.content = content;
    config.actions = {button};
    return new ForcedBinaryUpdateDialog(service, config, button, bar, status, link);
}

ForcedBinaryUpdateDialog::ForcedBinaryUpdateDialog(BinaryUpdateService* service, NonDismissibleDialogConfig config, CustomButton* button,
                                                   QWidget* bar, KitText* status, UpdateLinkFallback* link)
    : NonDismissibleDialog(config), m_service(service), m_button(button), m_bar(bar), m_status(status), m_link(link) {
    setObjectName(QStringLiteral("forced-binary-update-dialog"));
    if (m_service) connect(m_service, &BinaryUpdateService::changed, this, [this] { rebuild(); });
    rebuild();
}

// The member is a plain QWidget because LinearBar is known only in this source. The cast holds as
// long as the constructor is given a LinearBar, as create does.
double ForcedBinaryUpdateDialog::barValue() const { return static_cast<LinearBar*>(m_bar)->value; }
bool ForcedBinaryUpdateDialog::barShown() const { return !m_bar->isHidden(); }

void ForcedBinaryUpdateDialog::rebuild() {
    // Without a service the dialog keeps what it showed last.
    if (!m_service) return;
    m_content = forcedDialogContent(*m_service);
    if (body() && body()->messageText()) body()->messageText()->setText(m_content.message);
    static_cast<LinearBar*>(m_bar)->value = m_content.progress.value_or(0.0);
    m_bar->setVisible(m_content.progress.has_value());
    m_bar->update();
    m_status->setText(m_content.status);
    // The link belongs to "Download": once the dialog has moved on (an in-place update began), it goes.
    if (m_content.action != ForcedDialogAction::download) m_link->hide();
    // Starts from the button's present config, so its size and style survive and only the text and
    // the handler are replaced.
    CustomButtonConfig cfg = m_button->config();
    cfg.text = m_content.button;
    QPointer<ForcedBinaryUpdateDialog> self(this);
    // The handler is stored in the button, so it holds a guarded pointer and does nothing if
    // called after the dialog is gone. No action means an empty handler.
    cfg.onPressed = m_content.action == ForcedDialogAction::none ? std::function<void()>() : [self] {
        if (self) self->act();
    };
    m_button->setConfig(cfg);
}

// Goes by the content last shown and not by a fresh look at the service, so a press does what the
// button's text said.
void ForcedBinaryUpdateDialog::act() {
    if (!m_service) return;
    if (m_content.action == ForcedDialogAction::updateNow) {
        m_service->updateNow();
        return;
    }
    if (m_content.action == ForcedDialogAction::download) {
        const std::optional<QUrl> artifact = m_service->artifact() ? std::optional<QUrl>(m_service->artifact()->url) : std::nullopt;
        const std::optional<QUrl> notes = m_service->manifest() ? m_service->manifest()->releaseNotesUrl : std::nullopt;
        // The artifact's own address comes first, and the release notes page stands in when that
        // is missing or invalid. With neither, the press does nothing.
        const std::optional<QUrl> url = artifact && artifact->isValid() ? artifact : notes;
        if (!url || !url->isValid()) return;
        // The dialog cannot be closed, so a browser that never opens would leave the player with
        // no way forward: the link is shown to copy, whatever the opener said.
        m_link->showLink(*url, openUpdateUrl(url));
    }
}

// ---- host ----

BinaryUpdateHost::BinaryUpdateHost(BinaryUpdateService* service, QWidget* child, QWidget* parent, std::function<QWidget*()> context)
    : QWidget(parent), m_service(service), m_child(child), m_context(std::move(context)) {
    setObjectName(QStringLiteral("binary-update-host"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_child) layout->addWidget(m_child);
    if (!m_context)
        m_context = [this]() -> QWidget* {
            // The default context: the host itself, but only once it sits inside another window
            // that is visible. Until then it answers null and evaluateService tries again later.
            QWidget* top = window();
            return top && top != this && top->isVisible() ? this : nullptr;
        };
    if (m_service) connect(m_service, &BinaryUpdateService::changed, this, [this] { evaluateService(); });
    // Covers a service that was already demanding an update before the connection above was made.
    // Waiting for the event loop gives the creator time to put the host into its window.
    QTimer::singleShot(0, this, [this] { evaluateService(); });
}

BinaryUpdateHost::~BinaryUpdateHost() {
    if (m_goalsConnection) disconnect(m_goalsConnection);
}

void BinaryUpdateHost::setGoalProvider(GoalSettingProvider* goals) {
    // The readiness test may be kept longer than the provider lives, so it holds a guarded pointer
    // and answers false once the provider is gone.
    QPointer<GoalSettingProvider> held(goals);
    watchCoachReady(goals, [held] { return held && held->isBackendReady(); });
}

void BinaryUpdateHost::watchCoachReady(QObject* source, std::function<bool()> isReady) {
    // Passing the source already watched changes nothing, its readiness test included.
    if (source == m_goals) return;
    if (m_goalsConnection) disconnect(m_goalsConnection);
    m_goals = source;
    m_goalsReady = std::move(isReady);
    // Connected by signal name because the source may be any QObject; it must declare a changed()
    // signal, which is looked up only at run time. Once the first check has been asked for, there
    // is nothing left to listen for.
    if (m_goals && !m_firstCheckAsked) m_goalsConnection = connect(m_goals, SIGNAL(changed()), this, SLOT(evaluateGoals()));
    // The source may be ready already and never signal again, so it is tested at once.
    evaluateGoals();
}

void BinaryUpdateHost::evaluateGoals() {
    if (m_firstCheckAsked || !m_goals || !m_goalsReady || !m_goalsReady()) return;
    // Set before the service is called, so a change signalled during that call cannot ask a second
    // time. It is never reset: each host asks once.
    m_firstCheckAsked = true;
    if (m_goalsConnection) disconnect(m_goalsConnection);
    if (m_service) m_service->requestFirstCheck();
}

void BinaryUpdateHost::evaluateService() {
    if (m_dialogShown || !m_service) return;
    // A forced update alone is not enough: the dialog waits until both the manifest and the
    // artifact are there, since its download action takes its address from them.
    if (!m_service->forced() || !m_service->manifest() || !m_service->artifact()) return;
    QWidget* context = m_context ? m_context() : nullptr;
    if (!context) {
        // No window yet: look again after the next frame.
        if (!m_retryScheduled) {
            // Keeps a single retry pending, however many changes the service reports in the
            // meantime.
            m_retryScheduled = true;
            QTimer::singleShot(16, this, [this] {
                m_retryScheduled = false;
                evaluateService();
            });
        }
        return;
    }
    // Set before the dialog is shown, so a change reported while it opens cannot put up a second
    // one.
    m_dialogShown = true;
    m_route = NonDismissibleDialog::show(context, ForcedBinaryUpdateDialog::create(m_service));
    if (!m_route) {
        // No route means nothing was shown, so the flag is taken back and the next change from the
        // service tries again.
        m_dialogShown = false;
        return;
    }
    // Once the dialog has ended, a later change that still demands the update may show it again.
    connect(m_route, &OverlayRoute::finished, this, [this] { m_dialogShown = false; });
}
