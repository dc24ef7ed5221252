#pragma once
#include <QString>
#include <exception>

// The text of an exception caught with `catch (...)`: what() for std::exception, else a fixed text.
QString exceptionText(std::exception_ptr e = std::current_exception());
// The demangled type name of such an exception ("GsiWriteError"); "unknown" for anything else.
QString exceptionTypeName(std::exception_ptr e = std::current_exception());
