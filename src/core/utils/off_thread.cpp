#include "core/utils/off_thread.h"

QThreadPool* off_thread::workers() {
    // Destroyed after main returns, once the quit has waited for it (endWorkers): only idle threads
    // are left to join by then.
    static QThreadPool pool;
    return &pool;
}
