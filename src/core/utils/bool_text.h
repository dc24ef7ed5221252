#pragma once
// A flag as the logs and report tags write it: "true" or "false".
#include <QString>

inline QString boolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
