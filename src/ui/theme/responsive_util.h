#pragma once
// Width breakpoints, judged on layout pixels (the window width divided by the zoom, see ui_scale.h).
#include <QSizeF>
#include <QString>

#include <functional>
#include <utility>

class QWidget;

enum class ResponsiveBreakpoint { mobile, tablet, desktop, largeDesktop, fourK };
QString breakpointText(ResponsiveBreakpoint b);  // "ResponsiveBreakpoint.desktop"

// Which of a responsive builder's layouts is used.
enum class ResponsiveLayout { desktop, tablet, mobile };

class ResponsiveUtil {
public:
    static ResponsiveUtil& instance();
    static ResponsiveBreakpoint breakpointForWidth(double width);
    // The builder a layout of this width uses, given which of the optional builders exist.
    static ResponsiveLayout layoutForWidth(double width, bool hasTablet, bool hasMobile);

    // The last layout size seen (initially 1440x900); overwritten by every call here.
    void updateFromConstraints(QSizeF maxSize) { m_lastSize = maxSize; }
    QSizeF lastSize() const { return m_lastSize; }

    // The breakpoint of the widget's window at its current zoom.
    ResponsiveBreakpoint breakpointOf(const QWidget* widget) const;
    bool isDesktop(const QWidget* widget) const { return int(breakpointOf(widget)) > int(ResponsiveBreakpoint::tablet); }

    // On the stored width.
    bool isMobile() const { return m_lastSize.width() < 600; }
    bool isTablet() const { return m_lastSize.width() >= 600 && m_lastSize.width() < 1200; }
    bool isDesktopWidth() const { return m_lastSize.width() >= 1200; }
    bool isLargeDesktop() const { return m_lastSize.width() >= 1600; }

    template <typename T>
    T responsiveValue(T desktop, T mobile, T tablet) const {
        if (isDesktopWidth()) return desktop;
        if (isTablet()) return tablet;
        return mobile;
    }

    // For a screen area of layoutSize (layout pixels): stores it, then builds with the layout the
    // stored width selects. tablet and mobile may be empty.
    template <typename R>
    R build(QSizeF layoutSize, const std::function<R()>& desktop, const std::function<R()>& tablet = {},
            const std::function<R()>& mobile = {}) {
        updateFromConstraints(layoutSize);
        switch (layoutForWidth(m_lastSize.width(), bool(tablet), bool(mobile))) {
        case ResponsiveLayout::mobile: return mobile();
        case ResponsiveLayout::tablet: return tablet();
        case ResponsiveLayout::desktop: break;
        }
        return desktop();
    }

private:
    ResponsiveUtil() = default;
    QSizeF m_lastSize{1440.0, 900.0};
};

inline ResponsiveUtil& responsive() { return ResponsiveUtil::instance(); }
