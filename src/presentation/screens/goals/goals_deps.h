#pragma once
// What the goal screens read: the coached-session, performance, profile and tour providers of the
// provider tree, the analytics service, the router's location and the try-next loader.
#include "presentation/widgets/goals/try_next_selector.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>

class AnalyticsService;
class GoalSettingProvider;
class PerformanceProvider;
class ProfileProvider;
class TourProvider;

struct GoalsDeps {
    QPointer<GoalSettingProvider> goals;
    QPointer<PerformanceProvider> performance;
    QPointer<ProfileProvider> profile;
    // Looked up when the screen's dependencies resolve; none without a tour.
    std::function<TourProvider*()> tour;
    AnalyticsService* analytics = nullptr;  // none: the process-wide service
    // The router's current location; unset counts as "/goals".
    std::function<QString()> location;
    TryNextLoader tryNextLoader = defaultTryNextLoader;

    AnalyticsService& analyticsService() const;
    void logEvent(const QString& event, const QVariantMap& params = {}) const;
    TourProvider* tourProvider() const { return tour ? tour() : nullptr; }
};
