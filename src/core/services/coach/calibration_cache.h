#pragma once
// The coach hardware check's last record ("calibration_last_result_v1" in the coach-updater box):
// read back for the app and coach versions it was made for, and corrected when the running coach
// contradicts it (its voice runs on the graphics processor though the record said it stays on
// the CPU). The check itself is not run on this platform.
#include "core/json/json_fwd.h"

#include <QString>
#include <functional>
#include <optional>

class StorageService;

struct CalibrationResult {
    QString summary;
    std::optional<QString> verdict;
    std::optional<qint64> exit;
    std::optional<QString> gpu;
    std::optional<QString> driver;
    std::optional<bool> voiceOnGpu;
    bool fromCache = false;
    QString toString() const;
};

class CalibrationCache {
public:
    static constexpr qint64 kFreshMs = 24LL * 3600 * 1000;

    std::function<std::optional<Json>()> read;
    std::function<void(const std::optional<Json>&)> write;  // none deletes the record
    std::function<qint64()> nowMs;

    // Over the storage service's record and the app's clock.
    static CalibrationCache forStorage(StorageService& storage);

    // The stored result for these versions, or none (a record of other versions, an unknown
    // verdict older than a day, or one that cannot be read).
    std::optional<CalibrationResult> lookup(const QString& appVersion, const QString& coachVersion) const;
    // When the record says the voice stays on the CPU, replaces it by one that only remembers the
    // versions, so the next launch checks again. True when it was replaced.
    bool dropCpuVoiceVerdict() const;
};
