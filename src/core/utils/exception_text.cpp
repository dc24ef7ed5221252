#include "core/utils/exception_text.h"

QString exceptionText(std::exception_ptr e) {
    if (!e) return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
