#include "presentation/screens/settings/settings_screen.h"

#include "presentation/screens/auth/auth_screen_support.h"
#include "presentation/screens/performance_monitor/performance_monitor_screen.h"
#include "presentation/widgets/settings/troubleshooting.h"
#include "ui/theme/app_theme.h"

#include <QVBoxLayout>

SettingsScreen::SettingsScreen(SettingsProvider* provider, std::function<void(const QString&)> go, QWidget* parent)
    : QWidget(parent), m_troubleshooting(new TroubleShootingWidget(provider, go, new PerformanceMonitorWidget(go))) {
    setObjectName(QStringLiteral("SettingsScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    auto* background = new PageBackground(QColor::fromRgba(AppPalette::scaffold), this);
    page->addWidget(background);
    auto* outer = new QVBoxLayout(background);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new CentredScrollColumn(m_troubleshooting, CentredScrollColumn::Config{720, 0, std::nullopt, QStringLiteral("settings-column")},
                                             background));
}
