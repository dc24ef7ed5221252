#pragma once
// The model tests' fixture readers (a file of tests/fixtures as a JSON object or as any JSON value;
// a missing one throws, which fails the test that asked for it) and their check of a refused read.
#include "core/json/json_read.h"

#include <QFile>
#include <QString>
#include <stdexcept>

namespace model_fixtures {
inline QByteArray bytes(const QString& rel) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/") + rel);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(("missing fixture " + rel).toStdString());
    return f.readAll();
}
inline Json fixture(const QString& rel) { return jr::parseJsonObject(bytes(rel)); }
inline Json fixtureValue(const QString& rel) { return jr::parseJsonText(bytes(rel)); }
// True when the reader refuses the document with a type error.
inline bool fails(auto&& read) {
    try {
        read();
    } catch (const JsonTypeError&) {
        return true;
    }
    return false;
}
}  // namespace model_fixtures
