/*
 * Shows one settings row with a switch and a caption, and stores the chosen build track as the
 * text "staging" or "production". The constructor finds the starting value and builds the row,
 * then apply() makes the switch and caption follow m_staging. A click runs through onToggle(),
 * which asks for confirmation and writes before it changes m_staging. A refused dialog or a failed
 * write therefore leaves m_staging at its earlier value.
 */
#include "presentation/widgets/settings/coach_binary_channel_widget.h"

#include "core/errors/player_facing_failure.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/exception_text.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/app_theme.h"

#include <QVBoxLayout>

namespace {
} // namespace

CoachBinaryChannelWidget::CoachBinaryChannelWidget(QWidget* parent, TrackWriter writer, std::optional<bool> initial)
    : QWidget(parent), m_writer(std::move(writer)) {
    setObjectName(QStringLiteral("coach-binary-channel"));
    // An empty writer is replaced here, so onToggle() can call m_writer without testing it.
    if (!m_writer)
        m_writer = [](const QString& track) {
            StorageService::instance().updateSettingsBox().put(QStringLiteral("coach_binary_track"), Json(track.toStdString()));
        };
    // A given value skips the storage read altogether. Otherwise just the exact text "staging"
    // turns the switch on, and a read that throws counts as production.
    if (initial) {
        m_staging = *initial;
    } else {
        try {
            m_staging = StorageService::instance().getCoachBinaryTrack() == QLatin1String("staging");
        } catch (...) {
            m_staging = false;
        }
    }
    m_result = new ResultLineController(this);
    m_switch = new KitSwitch(m_staging, [this](bool wanted) { onToggle(wanted); });
    m_switch->setObjectName(QStringLiteral("coach-binary-channel-switch"));
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    m_caption = new KitText({}, settingsCaption());
    col->addWidget(m_caption);
    col->addWidget(new ResultLine(m_result));
    SettingsRowConfig cfg;
    cfg.title = QStringLiteral("Experimental coach builds");
    cfg.subtitleContent = content;
    cfg.trailing = m_switch;
    auto* row = new SettingsRow(cfg);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row);
    // The caption was created with no text, so this call gives it its first wording.
    apply();
}

CoachBinaryChannelWidget::~CoachBinaryChannelWidget() {
    if (m_result) m_result->dispose();
}

void CoachBinaryChannelWidget::apply() {
    // Both controls are set from m_staging, so m_staging must be updated before apply() is called.
    m_switch->setValue(m_staging);
    m_caption->setText(m_staging ? QStringLiteral("On. You receive experimental (staging) coach builds.")
                                 : QStringLiteral("Off. You receive stable (production) coach builds."));
}

void CoachBinaryChannelWidget::onToggle(bool wanted) {
    const QPointer<CoachBinaryChannelWidget> self(this);
    // The widget pointer and the wanted value are parameters, not captures: parameters are copied
    // into the coroutine frame, while captures would die with this temporary lambda at the first
    // suspension.
    [](QPointer<CoachBinaryChannelWidget> w, bool on) -> QCoro::Task<void> {
        const QString title = on ? QStringLiteral("Get experimental coach builds?") : QStringLiteral("Return to stable coach builds?");
        const QString body = on ? QStringLiteral("You will receive experimental coach builds before other players, for testing. They may be "
                                                 "unstable. The change applies the next time the app checks for a coach update, after a restart.")
                                : QStringLiteral("You will only receive validated production coach builds.");
        SettingsConfirmOptions options;
        options.confirmLabel = QStringLiteral("Confirm");
        const bool confirmed = co_await showSettingsConfirm(w, title, body, options);
        // The widget may be destroyed while the dialog is open, and the QPointer is then null. It
        // has to be tested after the co_await, before any member is used.
        if (!confirmed || !w) co_return;
        try {
            w->m_writer(on ? QStringLiteral("staging") : QStringLiteral("production"));
        } catch (...) {
            // The write threw, so the early return keeps m_staging and the caption on the old
            // track and shows the reason in the result line.
            w->m_result->show(PlayerFacingFailure::settingNotSaved(exceptionText()), true);
            co_return;
        }
        w->m_staging = on;
        w->apply();
        w->m_result->show(QStringLiteral("Saved. Restart Vexarin to apply."));
    }(self, wanted);
}
