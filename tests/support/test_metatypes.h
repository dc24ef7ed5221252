#pragma once
// The value types several test files carry in their data tables, declared once: a unity batch that
// holds two of those files would otherwise see the declaration twice.
#include <QMetaType>
#include <QString>
#include <optional>
#include <vector>

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::vector<int>)
