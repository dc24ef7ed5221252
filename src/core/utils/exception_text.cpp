/*
 * Turns a captured exception into text by rethrowing it and catching it by type, the standard way
 * to look inside an exception_ptr.
 */
#include "core/utils/exception_text.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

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

QString exceptionTypeName(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        int status = 0;
        // typeid on the reference gives the thrown class, not std::exception. The demangled buffer
        // comes from malloc, hence std::free, which accepts null when demangling fails.
        char* demangled = abi::__cxa_demangle(typeid(ex).name(), nullptr, nullptr, &status);
        const QString name = status == 0 && demangled ? QString::fromLatin1(demangled) : QString::fromLatin1(typeid(ex).name());
        std::free(demangled);
        return name;
    } catch (...) {
    }
    return QStringLiteral("unknown");
}
