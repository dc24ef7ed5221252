/*
 * Turns the scrolling of one area into analytics events. Each change of the scroll bar restarts a
 * timer, and when it runs out, logSectionStop works out the depth and the most visible section and
 * compares both with the last report. Sections, area and context are held weakly, so widgets may
 * be destroyed while this object lives.
 */
#include "ui/handler/section_scroll_analytics_handler.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <cmath>

SectionScrollAnalyticsHandler::SectionScrollAnalyticsHandler(QString eventName, std::vector<std::pair<QString, QPointer<QWidget>>> sections,
                                                             LogFn log, std::function<QVariantMap()> paramsBuilder, QObject* parent)
    : QObject(parent), m_eventName(std::move(eventName)), m_sections(std::move(sections)), m_log(std::move(log)),
      m_params(std::move(paramsBuilder)) {}

void SectionScrollAnalyticsHandler::attach(QWidget* context) {
    m_context = context;
    QAbstractScrollArea* area = nullptr;
    for (QWidget* w = context; w; w = w->parentWidget())
        if (auto* a = qobject_cast<QAbstractScrollArea*>(w)) {
            area = a;
            break;
        }
    // With the same area only the context is renewed: connection and running timer stay. With no
    // area found, an earlier one stays attached.
    if (!area || area == m_area) return;
    detach();
    m_area = area;
    m_conn = connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &SectionScrollAnalyticsHandler::onScroll);
}

void SectionScrollAnalyticsHandler::detach() {
    disconnect(m_conn);
    m_area.clear();
    m_timer.reset();
}

void SectionScrollAnalyticsHandler::onScroll() {
    if (!m_area || m_area->verticalScrollBar()->maximum() <= 0) return; // content that does not scroll
    // Replacing the timer drops the one still running, so changes at 0, 400 and 800 ms give a
    // single report at 1800 ms.
    m_timer = Clock::instance().createTimer();
    m_timer->setSingleShot(true);
    connect(m_timer.get(), &ClockTimer::timeout, this, &SectionScrollAnalyticsHandler::logSectionStop);
    m_timer->start(kDebounceMs);
}

QString SectionScrollAnalyticsHandler::mostVisibleSection() const {
    if (!m_area) return QStringLiteral("unknown_section");
    QWidget* viewport = m_area->viewport();
    const int h = viewport->height();
    // Starting below zero lets a visible section with no height in view still win, so the unknown
    // name means that no section is visible at all.
    int best = -1;
    QString bestName;
    for (const auto& [name, widget] : m_sections) {
        if (!widget || !widget->isVisible()) continue;
        const int top = widget->mapTo(viewport, QPoint(0, 0)).y();
        // Both edges are clamped to the viewport, so only the part in view counts: with h 600, top
        // -200 and height 500 it is 300 - 0 = 300. On a tie the earlier section stays.
        const int visible = std::clamp(top + widget->height(), 0, h) - std::clamp(top, 0, h);
        if (visible > best) {
            best = visible;
            bestName = name;
        }
    }
    return best < 0 ? QStringLiteral("unknown_section") : bestName;
}

void SectionScrollAnalyticsHandler::logSectionStop() {
    if (!m_area || !m_context) return;
    const QScrollBar* bar = m_area->verticalScrollBar();
    if (bar->maximum() <= 0) return;
    const double depth = std::clamp(double(bar->value() - bar->minimum()) / double(bar->maximum()), 0.0, 1.0);
    const int scrollDepth = int(std::lround(100.0 * depth));
    const QString section = mostVisibleSection();
    // Compared with the last reported depth, not the last stop, so small moves add up: after a
    // report at 0.40, a stop at 0.43 is silent and one at 0.46 is reported.
    if (std::abs(depth - m_lastDepth) < kMinDepthDelta && m_hasLastSection && section == m_lastSection) return;
    m_lastDepth = depth;
    m_lastSection = section;
    m_hasLastSection = true;
    QVariantMap params = m_params ? m_params() : QVariantMap{};
    // Inserted after the builder has run, so these two values replace its own under the same keys.
    params.insert(QStringLiteral("scroll_depth"), scrollDepth);
    params.insert(QStringLiteral("section_viewed"), section);
    if (m_log) m_log(m_eventName, params);
}
