#include "core/utils/constant_time.h"

bool constantTimeEquals(QByteArrayView given, QByteArrayView expected) {
    const qsizetype a = given.size();
    const qsizetype b = expected.size();
    const qsizetype n = a > b ? a : b;
    // volatile keeps the compiler from turning the loop into an early-exit comparison.
    volatile quint64 diff = quint64(a) ^ quint64(b);
    const char* g = given.data();
    const char* e = expected.data();
    for (qsizetype i = 0; i < n; ++i) {
        const quint8 x = i < a ? quint8(g[i]) : 0;
        const quint8 y = i < b ? quint8(e[i]) : 0;
        diff = diff | quint64(x ^ y);
    }
    return diff == 0 && a != 0;
}
