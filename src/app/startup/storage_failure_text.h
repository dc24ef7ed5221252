#pragma once
// What the fatal page says about a data folder that could not be opened: the cause read from the
// folder as it stands on disk and from the error, in words a player reads, and what to do.
#include "presentation/screens/error/fatal_error_screen.h"

// `dataFolder`: the folder the store lives in; `error`: the error as the store or the folder check
// gave it (kept whole for "Copy details").
FatalPageText describeStorageFailure(const QString& dataFolder, const QString& error);
