#pragma once
// The router's location as the performance monitor reads it.
#include "core/services/performance/perf_frame_source.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class Router;

class RouterLocationSource : public QObject, public PerfLocationSource {
    Q_OBJECT
public:
    // Lives as a child of the router, so it never outlives it.
    explicit RouterLocationSource(Router* router);
    ~RouterLocationSource() override;

    QString currentLocation() const override;
    int subscribe(std::function<void()> listener) override;
    void unsubscribe(int id) override;

private:
    QPointer<Router> m_router;
    QHash<int, QMetaObject::Connection> m_connections;
    int m_nextId = 1;
};
