#pragma once
// What stands in the way of the data folder when it cannot be made ready: the folder may exist
// and still be unusable (read-only, another user's, a file in its place), which "could not be
// created" would misstate.
#include "core/services/storage/storage_errors.h"

#include <QString>

namespace StorageDirectory {
// Looks at the folder as it is now and names the step that fails, with the system's error:
// "the directory could not be created" only when it does not exist and making it failed.
StorageFileError problemWith(const QString& directory);
}  // namespace StorageDirectory
