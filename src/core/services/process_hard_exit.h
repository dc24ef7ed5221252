#pragma once
#include <optional>

// Ends the process at once with `code` (default 0): no frames, no destructors, no pending writes.
[[noreturn]] void hardExitProcess(std::optional<int> code = std::nullopt);
