#pragma once
// Starts the process-wide performance monitor for the root view: its sinks, the frame timing
// adapter, the coach lifecycle feed and the router.
class Router;

void startPerfMonitor(Router* router);
