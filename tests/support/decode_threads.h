#pragma once

#include "ui/pictures/picture_fetch.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

// Records the thread each picture decode runs on while it lives, so a test can show that a picture
// was paid for away from the UI thread, and how many times.
class DecodeThreads {
public:
    DecodeThreads() {
        pictures::setDecodeWatch([this](QSize) {
            QMutexLocker held(&m_lock);
            m_threads.append(QThread::currentThread());
        });
    }
    ~DecodeThreads() { pictures::setDecodeWatch({}); }
    DecodeThreads(const DecodeThreads&) = delete;
    DecodeThreads& operator=(const DecodeThreads&) = delete;

    QList<QThread*> seen() const {
        QMutexLocker held(&m_lock);
        return m_threads;
    }

private:
    mutable QMutex m_lock;
    QList<QThread*> m_threads;
};
