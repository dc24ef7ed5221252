#pragma once
// The single-instance lock: "vexarin.lock" in the application-support directory, opened with
// O_CLOEXEC (no child process ever inherits the descriptor) and held with a whole-file fcntl
// write lock until the process ends.
//
// POSIX record locks belong to the process and are dropped when ANY descriptor of the file is
// closed by it, so the file is opened exactly once per process: a second acquire of the same
// directory answers from the descriptor already held, and nothing else may open the file.
#include <QString>

namespace InstanceLock {

inline constexpr const char* kLockFileName = "vexarin.lock";

// Takes the lock on <directory>/vexarin.lock (creating and emptying the file). Returns when this
// process holds it. Throws StorageLockException when another process holds it (EAGAIN/EACCES)
// and StorageFileError for every other failure (file not creatable, another fcntl error).
void acquire(const QString& directory);

// Whether this process holds the lock of that directory.
bool isHeld(const QString& directory);

} // namespace InstanceLock
