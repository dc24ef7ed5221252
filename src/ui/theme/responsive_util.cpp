/*
 * Maps a width to a breakpoint, or to the layout builder to run, by testing lower bounds from the
 * widest down. Those two functions depend on their arguments alone; the shared instance adds a
 * stored size, which breakpointOf uses when it has no widget to measure.
 */
#include "ui/theme/responsive_util.h"

#include "ui/theme/ui_scale.h"

#include <QWidget>

QString breakpointText(ResponsiveBreakpoint b) {
    switch (b) {
    case ResponsiveBreakpoint::mobile: return QStringLiteral("ResponsiveBreakpoint.mobile");
    case ResponsiveBreakpoint::tablet: return QStringLiteral("ResponsiveBreakpoint.tablet");
    case ResponsiveBreakpoint::desktop: return QStringLiteral("ResponsiveBreakpoint.desktop");
    case ResponsiveBreakpoint::largeDesktop: return QStringLiteral("ResponsiveBreakpoint.largeDesktop");
    case ResponsiveBreakpoint::fourK: return QStringLiteral("ResponsiveBreakpoint.fourK");
    }
    return QString();
}

ResponsiveUtil& ResponsiveUtil::instance() {
    static ResponsiveUtil util;
    return util;
}

ResponsiveBreakpoint ResponsiveUtil::breakpointForWidth(double width) {
    // Each bound belongs to the wider class, so 1200 is desktop and 1199.5 is tablet.
    if (width >= 3840) return ResponsiveBreakpoint::fourK;
    if (width >= 1600) return ResponsiveBreakpoint::largeDesktop;
    if (width >= 1200) return ResponsiveBreakpoint::desktop;
    if (width >= 600) return ResponsiveBreakpoint::tablet;
    return ResponsiveBreakpoint::mobile;
}

// Names tablet or mobile only when its flag is set; build relies on this, as it calls the chosen
// function without testing it for empty.
ResponsiveLayout ResponsiveUtil::layoutForWidth(double width, bool hasTablet, bool hasMobile) {
    if (width >= 1200) return ResponsiveLayout::desktop;
    if (width >= 600) return hasTablet ? ResponsiveLayout::tablet : ResponsiveLayout::desktop;
    if (hasMobile) return ResponsiveLayout::mobile;
    return hasTablet ? ResponsiveLayout::tablet : ResponsiveLayout::desktop;
}

ResponsiveBreakpoint ResponsiveUtil::breakpointOf(const QWidget* widget) const {
    if (!widget) return breakpointForWidth(m_lastSize.width());
    return breakpointForWidth(UiMetrics::of(widget).layoutSize.width());
}
