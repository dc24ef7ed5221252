/*
 * Offers a router's location and its change notices through integer subscription ids, each tied to
 * one signal connection.
 */
#include "ui/adapters/router_location_source.h"

#include "core/services/performance/perf_monitor.h"
#include "ui/navigation/router.h"

RouterLocationSource::RouterLocationSource(Router* router) : QObject(router), m_router(router) {}

RouterLocationSource::~RouterLocationSource() {
    for (const auto& c : std::as_const(m_connections)) QObject::disconnect(c);
    // The monitor must not keep reading a router that is gone.
    if (PerfMonitor::instance().boundRouter() == this) PerfMonitor::instance().bindRouter(nullptr);
}

// The guarded pointer turns null with the router, which then reads as an empty location.
QString RouterLocationSource::currentLocation() const { return m_router ? m_router->currentLocation() : QString(); }

// An id is returned even without a router; unsubscribe() finds no connection for it and does
// nothing.
int RouterLocationSource::subscribe(std::function<void()> listener) {
    const int id = m_nextId++;
    if (m_router)
        m_connections.insert(id, connect(m_router, &Router::locationChanged, this, [listener](const QString&) { listener(); }));
    return id;
}

void RouterLocationSource::unsubscribe(int id) {
    const auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    QObject::disconnect(*it);
    m_connections.erase(it);
}
