// The coach patch card and the coach build-track row in their states, as render pages.
#include "page_registry.h"

#include "presentation/widgets/settings/coach_binary_channel_widget.h"
#include "presentation/widgets/settings/coach_patch_widget.h"
#include "ui/theme/app_theme.h"

#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Each page is a lambda handed to a namespace-scope RenderPageRegistrar together with a page name
// and a caption. The lambda makes a parentless backdrop that paints the scaffold colour, lays the
// widgets out on it and returns it. Widget states come from plain view values: patchView() fills a
// typical one and the page alters copies of it for the special cases. The widgets get a null first
// argument, so what they show comes from the values passed beside it.
class BackdropCoachUpdate : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(AppPalette::scaffold));
    }
};

// With pluginState false it returns early, so the version, environment and time fields keep their
// defaults, as they would before anything is known.
CoachPatchView patchView(CoachPatchState state, bool pluginState = true) {
    CoachPatchView v;
    v.state = state;
    v.hasPluginState = pluginState;
    if (!pluginState) return v;
    v.binaryVersion = QStringLiteral("1.8.3+41");
    v.patchVersion = QStringLiteral("12");
    v.patchMarker = QStringLiteral("v14");
    v.env = QStringLiteral("production");
    // Both times are relative to now, so the ages stay the same whenever the page is rendered: 7 *
    // 60 is 420 seconds, or seven minutes ago. This one is ISO text, while installedAt stays a
    // QDateTime.
    v.lastCheck = QDateTime::currentDateTime().addSecs(-7 * 60).toString(Qt::ISODate);
    v.installedAt = QDateTime::currentDateTime().addDays(-3);
    v.statusReachable = true;
    v.killSwitchActive = false;
    return v;
}

const RenderPageRegistrar patchCard("coach-patch-card", "Coach patch card: no plugin state, idle, checking, restarting, failed, kill switch", [] {
    auto* page = new BackdropCoachUpdate;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(24, 16, 24, 16);
    grid->setSpacing(16);
    CoachPatchView failed = patchView(CoachPatchState::failed);
    failed.lastError = QStringLiteral("Coach not reachable — cannot check for patches now (CoachHttpError: Connection refused)");
    CoachPatchView killed = patchView(CoachPatchState::idle);
    killed.killSwitchActive = true;
    killed.env = QStringLiteral("staging");
    const QList<CoachPatchView> views{patchView(CoachPatchState::idle, false), patchView(CoachPatchState::idle),
                                      patchView(CoachPatchState::checking), patchView(CoachPatchState::restarting), failed, killed};
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    // Fills three columns row by row: the failed card has index 4, so it lands in row 4 / 3 = 1,
    // column 4 % 3 = 1.
    for (int i = 0; i < views.size(); ++i) grid->addWidget(new CoachPatchWidget(nullptr, views[i]), i / 3, i % 3, Qt::AlignTop);
    return page;
});

const RenderPageRegistrar channelRow("coach-channel-row", "Experimental coach builds row: on and off", [] {
    auto* page = new BackdropCoachUpdate;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 16, 24, 16);
    col->setSpacing(16);
    col->addWidget(new CoachBinaryChannelWidget(nullptr, {}, true));
    col->addWidget(new CoachBinaryChannelWidget(nullptr, {}, false));
    col->addStretch(1);
    return page;
});
}  // namespace
