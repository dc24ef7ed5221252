#pragma once
// The one gate for side effects that reach outside the temporary directory while the test harness
// is set (VEXARIN_TEST_HARNESS): real Dota 2 detection and GSI writes ask it first.
#include <QString>

class SideEffectGuard {
public:
    // Outside the harness every path is allowed. Under it only paths inside the system temporary
    // directory (compared in normal form, the directory also with its symbolic links resolved).
    static bool allowsWrite(const QString& path);
    // Whether a real Dota 2 detection may run; under the harness it says so once per run.
    static bool allowsDetection();
    // "/a//b/./c/../d" -> "/a/b/d"; relative paths are taken from the working directory and
    // backslashes count as slashes.
    static QString normalForm(const QString& path);
};
