/*
 * Reads back the last hardware check result and decides whether it may still be used. A lookup
 * takes the stored JSON record through the read callback, matches both versions, checks the type
 * of each field it copies and applies an age limit to results without a firm verdict. The
 * reconcile step works on the same record and overwrites it through the write callback with one
 * that lookup treats as a miss. Exceptions in either are logged and count as no result.
 */
#include "core/services/coach/calibration_cache.h"

#include "core/services/storage/storage_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "core/json/json_read.h"

#include <stdexcept>

namespace {
// An absent value gives none, but a value of another type throws, so one malformed field makes
// lookup reject the whole record.
std::optional<QString> textOrNone(const Json& record, const char* key) {
    const Json& v = jr::at(record, key);
    if (jr::isAbsent(v)) return std::nullopt;
    if (!v.is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(v.get<std::string>());
}

QString shown(const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); }
} // namespace

QString CalibrationResult::toString() const {
    // The texts go in through one multi-argument arg call, so a "%1" inside the summary or driver
    // name is not taken for a placeholder.
    return QStringLiteral("CalibrationResult(verdict: %1, exit: %2, gpu: %3, driver: %4, elapsed: -, voiceOnGpu: %5, fromCache: %6, summary: %7)")
        .arg(shown(verdict), exit ? QString::number(*exit) : QStringLiteral("null"), shown(gpu), shown(driver),
             voiceOnGpu ? (*voiceOnGpu ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null"),
             fromCache ? QStringLiteral("true") : QStringLiteral("false"), summary);
}

CalibrationCache CalibrationCache::forStorage(StorageService& storage) {
    CalibrationCache c;
    // The callbacks hold the storage service by reference, so it must outlive the cache.
    c.read = [&storage] { return storage.readCalibrationLastResult(); };
    c.write = [&storage](const std::optional<Json>& record) { storage.writeCalibrationLastResult(record); };
    c.nowMs = [] { return Clock::instance().nowMsSinceEpoch(); };
    return c;
}

std::optional<CalibrationResult> CalibrationCache::lookup(const QString& appVersion, const QString& coachVersion) const {
    try {
        const std::optional<Json> record = read ? read() : std::nullopt;
        if (!record || !record->is_object()) return std::nullopt;
        // An absent version compares unequal to every text, even an empty one, so a record without
        // its versions is a miss.
        if (textOrNone(*record, "app_version") != appVersion || textOrNone(*record, "coach_version") != coachVersion) return std::nullopt;
        CalibrationResult r;
        r.summary = textOrNone(*record, "summary").value_or(QStringLiteral("Hardware check complete."));
        r.verdict = textOrNone(*record, "verdict");
        const Json& exit = jr::at(*record, "exit_code");
        if (!jr::isAbsent(exit)) {
            if (!exit.is_number_integer()) throw std::runtime_error("\"exit_code\" is not an integer");
            r.exit = exit.get<qint64>();
        }
        r.gpu = textOrNone(*record, "gpu_name");
        r.driver = textOrNone(*record, "driver_version");
        const Json& voice = jr::at(*record, "voice_on_gpu");
        if (!jr::isAbsent(voice)) {
            if (!voice.is_boolean()) throw std::runtime_error("\"voice_on_gpu\" is not a bool");
            r.voiceOnGpu = voice.get<bool>();
        }
        r.fromCache = true;
        // A firm verdict holds for these versions whatever its age; an absent or "unknown" one
        // goes on to the age check.
        if (r.verdict && *r.verdict != QLatin1String("unknown")) return r;
        const Json& stored = jr::at(*record, "stored_at_ms");
        // A record left by dropCpuVoiceVerdict has neither a verdict nor this time, so it ends
        // here as a miss and the check is due again.
        if (!stored.is_number_integer()) return std::nullopt;
        const qint64 age = (nowMs ? nowMs() : Clock::instance().nowMsSinceEpoch()) - stored.get<qint64>();
        // Usable from 0 to 86400000 ms inclusive: a record 25 hours old (90000000 ms) is dropped,
        // and so is one from the future after the clock was set back.
        if (age < 0 || age > kFreshMs) return std::nullopt;
        return r;
    } catch (...) {
        consoleLog(QStringLiteral("[Calibration] cache read failed (treated as empty): ") + exceptionText());
        return std::nullopt;
    }
}

bool CalibrationCache::dropCpuVoiceVerdict() const {
    try {
        const std::optional<Json> record = read ? read() : std::nullopt;
        if (!record || !record->is_object()) return false;
        // A record already replaced stops here, so it is not written again.
        if (jr::at(*record, "voice_reconciled").is_boolean() && jr::at(*record, "voice_reconciled").get<bool>()) return false;
        const std::optional<QString> verdict = jr::at(*record, "verdict").is_string()
            ? std::optional<QString>(QString::fromStdString(jr::at(*record, "verdict").get<std::string>())) : std::nullopt;
        // Other verdicts, and a missing one, say nothing firm about the voice and are left alone.
        if (verdict != QLatin1String("gpu") && verdict != QLatin1String("cpu")) return false;
        const Json& voice = jr::at(*record, "voice_on_gpu");
        bool voiceOnGpu = false;
        if (voice.is_boolean()) {
            voiceOnGpu = voice.get<bool>();
        } else {
            // A record without a boolean voice field is judged by the wording of its summary, so
            // this phrase must match the text the check stores.
            const Json& summary = jr::at(*record, "summary");
            voiceOnGpu = summary.is_string() && QString::fromStdString(summary.get<std::string>()).contains(QLatin1String("used for voice"));
        }
        if (voiceOnGpu) return false;
        Json replaced = Json::object();
        replaced["app_version"] = jr::at(*record, "app_version");
        replaced["coach_version"] = jr::at(*record, "coach_version");
        replaced["voice_reconciled"] = true;
        if (write) write(replaced);
        return true;
    } catch (...) {
        consoleLog(QStringLiteral("[Calibration] cache reconcile failed: ") + exceptionText());
        return false;
    }
}
