/*
 * Resolves the analytics service, the injected one or else the process-wide instance, and sends
 * events through it.
 */
#include "presentation/screens/goals/goals_deps.h"

#include "core/services/telemetry/analytics_service.h"

AnalyticsService& GoalsDeps::analyticsService() const { return analytics ? *analytics : AnalyticsService::instance(); }

void GoalsDeps::logEvent(const QString& event, const QVariantMap& params) const { analyticsService().logEvent(event, params); }
