#pragma once
// Owners of QObjects let go with deleteLater: a timer, a reply or its manager is often released
// inside one of its own signals, where deleting it at once would pull it from under the emitter.
#include <QObject>
#include <memory>

struct LaterDelete {
    void operator()(QObject* o) const {
        if (o) o->deleteLater();
    }
};

template <class T>
using LaterOwned = std::unique_ptr<T, LaterDelete>;
