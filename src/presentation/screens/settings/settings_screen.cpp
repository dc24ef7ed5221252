#include "presentation/screens/settings/settings_screen.h"

#include "presentation/screens/auth/auth_screen_support.h"
#include "presentation/screens/performance_monitor/performance_monitor_screen.h"
#include "presentation/widgets/settings/coach_binary_channel_widget.h"
#include "presentation/widgets/settings/coach_patch_widget.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "presentation/widgets/settings/troubleshooting.h"
#include "ui/theme/app_theme.h"

#include "ui/theme/ui_scale.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

SettingsScreen::SettingsScreen(SettingsProvider* provider, std::function<void(const QString&)> go, QWidget* parent)
    : QWidget(parent), m_troubleshooting(new TroubleShootingWidget(provider, go, new PerformanceMonitorWidget(go))) {
    setObjectName(QStringLiteral("SettingsScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    auto* background = new PageBackground(QColor::fromRgba(AppPalette::scaffold), this);
    page->addWidget(background);
    // The groups stack from the top of the page in a centred column; the frame's page area scrolls.
    auto* row = new QHBoxLayout(background);
    auto* column = new QWidget(background);
    column->setObjectName(QStringLiteral("settings-column"));
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    // In the screen's order: the "COACH" group, the coach-patch card, then troubleshooting.
    auto* coach = new SettingsGroup(QStringLiteral("COACH"), {new CoachBinaryChannelWidget});
    coach->setObjectName(QStringLiteral("settings-coach-group"));
    col->addWidget(coach);
    auto gap = [](QWidget* owner) {
        auto* g = new QWidget(owner);
        watchUiScale(g, [g](const UiMetrics& m) { g->setFixedHeight(qRound(m.logical(24))); });
        return g;
    };
    col->addWidget(gap(column));
    col->addWidget(new CoachPatchWidget);
    col->addWidget(gap(column));
    col->addWidget(m_troubleshooting);
    col->addStretch(1);
    watchUiScale(column, [column, row](const UiMetrics& m) {
        column->setMaximumWidth(qRound(m.px(720)));
        row->setContentsMargins(m.pxMargins(16, 24));
    });
    row->addStretch(1);
    row->addWidget(column, 100);
    row->addStretch(1);
}
