#pragma once
#include <QString>

namespace AppPaths {
// ~/.local/share/Vexarin (XDG_DATA_HOME respected): storage, lock file, "app_errors.log".
QString appSupportDir();
// Creates `path` (and parents) with mode 0700 when missing; returns false when it cannot.
bool ensurePrivateDir(const QString& path);
// The documents folder (exports such as "vexarin_logs").
QString documentsDir();
// XDG_CACHE_HOME or ~/.cache.
QString cacheHome();
}
