#pragma once
#include <QString>
#include <exception>

// The text of an exception caught with `catch (...)`: what() for std::exception, else a fixed text.
QString exceptionText(std::exception_ptr e = std::current_exception());
