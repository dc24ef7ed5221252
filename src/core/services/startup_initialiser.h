#pragma once
#include "core/utils/async_budget.h"

#include <QString>

// Runs one start-up initialiser within its 30 s budget. A failure or timeout is printed as
// "[main] <label> init failed (degraded): <error>", appended to the error log and reported with the
// tag startup_init_failure = label; it never stops start-up.
QCoro::Task<void> runStartupInitialiser(const QString& label, AsyncWork initialiser, qint64 budgetMs = 30000);

// Boot-forensics gates (times are seconds since the epoch).
bool shouldRunBootForensics(bool forensicsDone, double lastHeartbeatSec, double nowSec, bool hasSession);
// `cleanExitSec` <= 0 means there is no clean-exit record.
bool cleanExitMarkerIsCurrent(double cleanExitSec, double lastHeartbeatSec);
