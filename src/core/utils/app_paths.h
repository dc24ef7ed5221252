#pragma once
#include <QString>

namespace AppPaths {
// ~/.local/share/Vexarin (XDG_DATA_HOME respected): storage, lock file, "app_errors.log".
QString appSupportDir();
// Creates `path` (and missing parents) with mode 0700 from the start when missing, and sets 0700
// on it when it exists; returns false when it cannot.
bool ensurePrivateDir(const QString& path);
// Creates the missing folders of `path` with mode 0700 (an existing folder is left as it is).
bool makePrivatePath(const QString& path);
// Sets 0700 on `root` and on every folder below it (links are not followed): for a tree that a
// library lays out with the process's default mode.
void makeFoldersPrivate(const QString& root);
// Creates an empty file with mode 0600 when none exists, so whatever writes it next (SQLite, a
// save-file that keeps the mode of the file it replaces) never has it readable by others, not
// even for a moment. True when the file exists afterwards.
bool ensurePrivateFile(const QString& path);
// Every file the app writes under its own folders: created 0600 (an existing file keeps its mode).
inline constexpr int kPrivateFileMode = 0600;
// The documents folder (exports such as "vexarin_logs").
QString documentsDir();
// XDG_CACHE_HOME or ~/.cache.
QString cacheHome();
}
