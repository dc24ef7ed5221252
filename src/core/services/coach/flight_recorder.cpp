/*
 * Decodes the coach's resource samples and digests them into a summary. readBlocking tries the two
 * ring files in turn and falls back to the JSON lines file; read does the same on a worker thread.
 * Ring bytes pass through the header decoder, then the record decoder, and surviving samples go to
 * a WindowKeeper that bounds memory. JSON text is parsed line by line and then windowed. Both
 * paths yield samples sorted by time, which summarizeTrajectory turns into extremes, a memory
 * slope and warning flags. Unusable input gives an empty result or a skipped record, not an
 * exception.
 */
#include "core/services/coach/flight_recorder.h"
#include "core/json/json_read.h"
#include "core/utils/off_thread.h"

#include <QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {
// Even 24 bytes hold the leading sequence (0 to 3), ts (4 to 11), one float at 12 and the trailing
// sequence (20 to 23), so the unconditional reads in decodeFlightRecorderRecord stay inside the
// record.
constexpr int kMinRecordSize = 24;
constexpr int kMaxRecordSize = 4096;
// Times kMaxRecordSize this is about 20 GB, beyond 32 bits, so slot counts and byte sizes are
// computed in qint64.
constexpr quint32 kMaxCapacity = 5000000;
constexpr qint64 kChunkBytes = 1024 * 1024;

// Plain char may be signed: without the cast a byte of 200 could widen to -56.
quint8 u8At(const char* p) { return static_cast<quint8>(*p); }
quint16 u16At(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 u32At(const char* p) { return qFromLittleEndian<quint32>(p); }
float f32At(const char* p) { return std::bit_cast<float>(qFromLittleEndian<quint32>(p)); }
// Reading through a byte pointer needs no alignment, which matters because ts sits at offset 4 of
// a record, not on an 8-byte boundary.
double f64At(const char* p) { return std::bit_cast<double>(qFromLittleEndian<quint64>(p)); }

// Keeps the samples that can still belong to the window while a file is scanned, so memory follows
// the window rather than the file.
class WindowKeeper {
public:
    explicit WindowKeeper(double windowSec) : m_window(windowSec) {}
    // Pruning waits for twice the limit. Each prune leaves at most 20,000 samples, so at least
    // 20,000 more arrive before the next one and its cost is spread over them.
    void add(const FlightRecorderSample& s) {
        m_newest = std::max(m_newest, s.ts);
        m_samples.append(s);
        if (m_samples.size() >= 2 * FlightRecorderReader::kMaxKeptSamples) prune();
    }
    bool isEmpty() const { return m_samples.isEmpty(); }
    // The last prune uses the final newest time. Sorting is still needed after it, because prune
    // sorts only when it has to cut by count.
    QList<FlightRecorderSample> take() {
        prune();
        std::stable_sort(m_samples.begin(), m_samples.end(), [](const auto& a, const auto& b) { return a.ts < b.ts; });
        return windowFlightSamples(m_samples, m_window);
    }

private:
    void prune() {
        // m_newest only grows, so the cutoff only moves forward and a sample dropped now could not
        // have re-entered the window later. With a 300 s window, newest 1000 gives cutoff 700;
        // newest 1200 moves it to 900.
        const double cutoff = m_newest - m_window;
        m_samples.removeIf([cutoff](const FlightRecorderSample& s) { return s.ts < cutoff; });
        if (m_samples.size() > FlightRecorderReader::kMaxKeptSamples) {
            // Slots arrive in file order, not time order, so the sort must come first for the
            // removal from the front to take the oldest.
            std::stable_sort(m_samples.begin(), m_samples.end(), [](const auto& a, const auto& b) { return a.ts < b.ts; });
            m_samples.remove(0, m_samples.size() - FlightRecorderReader::kMaxKeptSamples);
        }
    }
    double m_window;
    // Starts below every real time, so the first sample added sets it.
    double m_newest = -std::numeric_limits<double>::infinity();
    QList<FlightRecorderSample> m_samples;
};

// Sixteen zero bytes mean no incident and give an empty string. Otherwise the 32 hex digits are
// grouped 8-4-4-4-12 in stored byte order, with no swapping of the leading groups.
QString incidentText(const char* p) {
    bool any = false;
    for (int i = 0; i < 16; ++i) any = any || p[i] != 0;
    if (!any) return {};
    const QString hex = QString::fromLatin1(QByteArray(p, 16).toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-')
           + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

std::optional<double> jsonReal(const Json& obj, const char* key) {
    const Json& v = jr::at(obj, key);
    if (!v.is_number()) return std::nullopt;
    return v.get<double>();
}

// Accepts a number written as a float and drops its fraction toward zero: 3.9 gives 3, -3.9 gives
// -3. The bound lies just under 2^63 (about 9.22e18), since converting a larger double to qint64
// is undefined behaviour.
std::optional<qint64> jsonInteger(const Json& obj, const char* key) {
    const Json& v = jr::at(obj, key);
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
        return static_cast<qint64>(d);
    }
    return std::nullopt;
}

// An unknown code gives none, which lets summarizeTrajectory keep the last name it recognised.
std::optional<QString> providerName(qint64 code) {
    switch (code) {
    case 1: return QStringLiteral("cpu");
    case 2: return QStringLiteral("dml");
    case 3: return QStringLiteral("cuda");
    case 4: return QStringLiteral("tensorrt");
    default: return std::nullopt;
    }
}

// A missing reading leaves the running value alone, and the first present one sets it, so the
// result stays empty when no sample had the field.
void maxInto(std::optional<double>& into, const std::optional<double>& v) {
    if (v && (!into || *v > *into)) into = v;
}
void minInto(std::optional<double>& into, const std::optional<double>& v) {
    if (v && (!into || *v < *into)) into = v;
}
} // namespace

// ---------------------------------------------------------------- binary ring

std::optional<FlightRecorderHeader> decodeFlightRecorderHeader(const QByteArray& bytes) {
    // This length check covers all the fixed offsets below: magic at 0, version at 4, record size
    // at 6, capacity at 8 and the incident id at 20 to 35.
    if (bytes.size() < kFlightRecorderHeaderSize) return std::nullopt;
    const char* p = bytes.constData();
    if (std::memcmp(p, "VFR1", 4) != 0) return std::nullopt;
    if (u16At(p + 4) != 1) return std::nullopt;
    const int recordSize = u16At(p + 6);
    const quint32 capacity = u32At(p + 8);
    // Callers divide by the record size, so zero must not get past here.
    if (recordSize < kMinRecordSize || recordSize > kMaxRecordSize) return std::nullopt;
    if (capacity < 1 || capacity > kMaxCapacity) return std::nullopt;
    FlightRecorderHeader h;
    h.incidentId = incidentText(p + 20);
    h.recordSize = recordSize;
    h.capacity = capacity;
    return h;
}

std::optional<FlightRecorderSample> decodeFlightRecorderRecord(const QByteArray& bytes, qsizetype offset, int recordSize) {
    // Subtracting from the size, rather than adding to the offset, cannot overflow. If the bytes
    // are shorter than one record, the right side is negative and any offset is refused.
    if (recordSize < kMinRecordSize || offset < 0 || offset > bytes.size() - recordSize) return std::nullopt;
    const char* r = bytes.constData() + offset;
    const int end = recordSize - 4;  // the trailing sequence copy starts here
    if (u32At(r) != u32At(r + end)) return std::nullopt;
    const double ts = f64At(r + 4);
    // A slot of zeros passes the sequence test, since 0 equals 0; it is this check that drops it.
    if (!std::isfinite(ts) || !(ts > 0)) return std::nullopt;

    FlightRecorderSample s;
    s.ts = ts;
    // Fields that would reach into the trailing sequence are missing, so short records decode
    // partially. With 64-byte records end is 60: the float at 56 fits, the one at 64 does not. NaN
    // and values from 65535 up also count as no reading.
    auto real = [&](int at) -> std::optional<double> {
        if (at + 4 > end) return std::nullopt;
        const float v = f32At(r + at);
        if (std::isnan(v) || v >= 65535.0f) return std::nullopt;
        return static_cast<double>(v);
    };
    // Both all-ones patterns, 16-bit and 32-bit, mean no value; zero is a real value and is kept.
    auto u32 = [&](int at) -> std::optional<qint64> {
        if (at + 4 > end) return std::nullopt;
        const quint32 v = u32At(r + at);
        if (v == 0xFFFFu || v == 0xFFFFFFFFu) return std::nullopt;
        return static_cast<qint64>(v);
    };
    // No byte value is reserved here: 255 comes through as 255, and providerName later ignores it.
    auto u8 = [&](int at) -> std::optional<qint64> {
        if (at + 1 > end) return std::nullopt;
        return static_cast<qint64>(u8At(r + at));
    };
    s.rssMb = real(12);
    s.cpuPct = real(32);
    s.availableMb = real(36);
    s.commitPct = real(40);
    s.gpuUtil = real(48);
    s.gpuMemUsedMb = real(52);
    s.gpuMemTotalMb = real(56);
    s.gpuTempC = real(64);
    s.gpuCfgErrorCode = u32(80);
    s.providerInUse = u8(84);
    // Stays unset, rather than false, when the record ends before byte 85; records need at least
    // 90 bytes to carry it.
    if (const auto t = u8(85)) s.samplerTimedOut = *t != 0;
    return s;
}

std::optional<FlightRecorderRing> decodeFlightRecorderRing(const QByteArray& bytes) {
    try {
        const auto header = decodeFlightRecorderHeader(bytes);
        if (!header) return std::nullopt;
        FlightRecorderRing ring;
        ring.header = *header;
        // Counts whole slots only, capped by the capacity: 64 + 10 * 128 + 50 bytes hold 10 slots,
        // and the last 50 bytes are ignored.
        const qint64 count = std::min<qint64>((bytes.size() - kFlightRecorderHeaderSize) / header->recordSize, header->capacity);
        for (qint64 j = 0; j < count; ++j)
            if (auto s = decodeFlightRecorderRecord(bytes, kFlightRecorderHeaderSize + j * header->recordSize, header->recordSize))
                ring.samples.append(*s);
        // A ring overwrites its oldest slots, so slot order is not time order once it has wrapped.
        std::stable_sort(ring.samples.begin(), ring.samples.end(), [](const auto& a, const auto& b) { return a.ts < b.ts; });
        return ring;
    } catch (...) {
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- JSON lines

QList<FlightRecorderSample> parseFlightRecorderNdjson(const QString& text) {
    QList<FlightRecorderSample> out;
    try {
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
        for (const QString& raw : text.split(lineBreak)) {
            const QString line = raw.trimmed();
            if (line.isEmpty()) continue;
            Json j;
            // The inner try confines a bad line, such as one cut off by a crash, to itself; other
            // exceptions reach the outer catch and end the parsing.
            try {
                j = jr::parseJsonText(line.toUtf8());
            } catch (const JsonTypeError&) {
                continue;
            }
            if (!j.is_object()) continue;
            FlightRecorderSample s;
            // A missing or non-numeric ts becomes 0, which the next test drops.
            s.ts = jsonReal(j, "ts").value_or(0);
            if (!(s.ts > 0)) continue;
            s.rssMb = jsonReal(j, "rss_mb");
            s.cpuPct = jsonReal(j, "cpu_pct");
            s.availableMb = jsonReal(j, "available_mb");
            s.commitPct = jsonReal(j, "commit_pct");
            s.gpuUtil = jsonReal(j, "gpu_util");
            s.gpuMemUsedMb = jsonReal(j, "gpu_mem_used_mb");
            s.gpuMemTotalMb = jsonReal(j, "gpu_mem_total_mb");
            s.gpuTempC = jsonReal(j, "gpu_temp_c");
            // Integers are taken as written here: 65535 stays a value, while the binary decoder
            // reads it as missing.
            s.gpuCfgErrorCode = jsonInteger(j, "gpu_cfg_error_code");
            s.providerInUse = jsonInteger(j, "provider_in_use");
            const Json& t = jr::at(j, "sampler_timed_out");
            if (t.is_boolean()) s.samplerTimedOut = t.get<bool>();
            out.append(s);
        }
    } catch (...) {
        // What was read so far still tells the story.
    }
    // Outside the try, so samples gathered before an exception are sorted too.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.ts < b.ts; });
    return out;
}

// Finds the newest time by scanning, so input order does not matter, but it is preserved: callers
// sort first to get oldest first. The cutoff is inclusive: newest 1000 with 300 s keeps 700 and
// drops 699.9.
QList<FlightRecorderSample> windowFlightSamples(const QList<FlightRecorderSample>& samples, double windowSec) {
    if (samples.isEmpty()) return {};
    double newest = samples.first().ts;
    for (const auto& s : samples) newest = std::max(newest, s.ts);
    const double cutoff = newest - windowSec;
    QList<FlightRecorderSample> out;
    for (const auto& s : samples)
        if (s.ts >= cutoff) out.append(s);
    return out;
}

// ---------------------------------------------------------------- trajectory

TrajectorySummary summarizeTrajectory(const QList<FlightRecorderSample>& input) {
    TrajectorySummary t;
    if (input.isEmpty()) return t;
    QList<FlightRecorderSample> samples = input;
    std::stable_sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.ts < b.ts; });
    t.sampleCount = int(samples.size());
    t.spanSec = samples.last().ts - samples.first().ts;
    t.lastSampleTs = samples.last().ts;

    // These point into the local sorted copy, which must not be modified while they are in use.
    const FlightRecorderSample* firstRss = nullptr;
    const FlightRecorderSample* lastRss = nullptr;
    for (const auto& s : samples) {
        if (s.rssMb) {
            if (!firstRss) firstRss = &s;
            lastRss = &s;
        }
        minInto(t.sysAvailMinMb, s.availableMb);
        maxInto(t.commitMaxPct, s.commitPct);
        maxInto(t.gpuTempMaxC, s.gpuTempC);
        // The percentage is taken per sample, so used and total come from the same moment: 9000 of
        // 12000 gives 75. A total of zero is skipped to avoid dividing by it.
        if (s.gpuMemUsedMb && s.gpuMemTotalMb && *s.gpuMemTotalMb > 0)
            maxInto(t.gpuMemMaxPct, *s.gpuMemUsedMb * 100.0 / *s.gpuMemTotalMb);
        if (s.providerInUse)
            if (auto name = providerName(*s.providerInUse)) t.lastProvider = name;
        // The latest reported code wins, including a zero after an earlier error.
        if (s.gpuCfgErrorCode) t.gpuCfgErrorCode = s.gpuCfgErrorCode;
        if (s.samplerTimedOut && *s.samplerTimedOut) t.samplerEverTimedOut = true;
    }
    if (lastRss) {
        t.rssLastMb = lastRss->rssMb;
        const double dt = lastRss->ts - firstRss->ts;
        // Slope between the first and last samples with a memory reading: 1200 to 1500 MB over 120
        // s is 300 / 2 = 150 MB per minute. Spans of a second or less, including a lone reading,
        // give no slope, as a tiny divisor would inflate it.
        if (dt > 1.0) t.rssSlopeMbPerMin = (*lastRss->rssMb - *firstRss->rssMb) / (dt / 60.0);
    }
    // Any one sign is enough: little free memory, high commit, or fast growth of an already large
    // process. A slope of 30 counts with 1600 MB in use but not with 800. Missing readings never
    // raise a flag.
    t.oomSuspected = (t.sysAvailMinMb && *t.sysAvailMinMb < 500) || (t.commitMaxPct && *t.commitMaxPct >= 92)
                     || (t.rssSlopeMbPerMin && *t.rssSlopeMbPerMin > 25 && t.rssLastMb && *t.rssLastMb > 1500);
    t.thermalRamp = t.gpuTempMaxC && *t.gpuTempMaxC >= 87;
    t.vramExhaustion = t.gpuMemMaxPct && *t.gpuMemMaxPct >= 95;
    return t;
}

// Optional values without a reading are left out rather than written as null. toVariantMap uses
// the same keys, so change the two together.
Json TrajectorySummary::toJson() const {
    Json j = Json::object();
    j["sample_count"] = sampleCount;
    j["span_sec"] = spanSec;
    j["last_sample_ts"] = lastSampleTs;
    if (rssLastMb) j["rss_last_mb"] = *rssLastMb;
    if (rssSlopeMbPerMin) j["rss_slope_mb_per_min"] = *rssSlopeMbPerMin;
    if (sysAvailMinMb) j["sys_avail_min_mb"] = *sysAvailMinMb;
    if (commitMaxPct) j["commit_max_pct"] = *commitMaxPct;
    if (gpuTempMaxC) j["gpu_temp_max_c"] = *gpuTempMaxC;
    if (gpuMemMaxPct) j["gpu_mem_max_pct"] = *gpuMemMaxPct;
    if (lastProvider) j["last_provider"] = lastProvider->toStdString();
    j["sampler_ever_timed_out"] = samplerEverTimedOut;
    if (gpuCfgErrorCode) j["gpu_cfg_error_code"] = *gpuCfgErrorCode;
    j["oom_suspected"] = oomSuspected;
    j["thermal_ramp"] = thermalRamp;
    j["vram_exhaustion"] = vramExhaustion;
    return j;
}

QVariantMap TrajectorySummary::toVariantMap() const {
    QVariantMap m;
    m.insert(QStringLiteral("sample_count"), sampleCount);
    m.insert(QStringLiteral("span_sec"), spanSec);
    m.insert(QStringLiteral("last_sample_ts"), lastSampleTs);
    if (rssLastMb) m.insert(QStringLiteral("rss_last_mb"), *rssLastMb);
    if (rssSlopeMbPerMin) m.insert(QStringLiteral("rss_slope_mb_per_min"), *rssSlopeMbPerMin);
    if (sysAvailMinMb) m.insert(QStringLiteral("sys_avail_min_mb"), *sysAvailMinMb);
    if (commitMaxPct) m.insert(QStringLiteral("commit_max_pct"), *commitMaxPct);
    if (gpuTempMaxC) m.insert(QStringLiteral("gpu_temp_max_c"), *gpuTempMaxC);
    if (gpuMemMaxPct) m.insert(QStringLiteral("gpu_mem_max_pct"), *gpuMemMaxPct);
    if (lastProvider) m.insert(QStringLiteral("last_provider"), *lastProvider);
    m.insert(QStringLiteral("sampler_ever_timed_out"), samplerEverTimedOut);
    if (gpuCfgErrorCode) m.insert(QStringLiteral("gpu_cfg_error_code"), *gpuCfgErrorCode);
    m.insert(QStringLiteral("oom_suspected"), oomSuspected);
    m.insert(QStringLiteral("thermal_ramp"), thermalRamp);
    m.insert(QStringLiteral("vram_exhaustion"), vramExhaustion);
    return m;
}

// ---------------------------------------------------------------- files

std::optional<FlightRecorderRing> FlightRecorderReader::readRingFile(const QString& path, double windowSec) {
    try {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        const qint64 size = f.size();
        if (size < kFlightRecorderHeaderSize) return std::nullopt;
        // This read also moves the file position to the first slot, where the chunk loop starts.
        const auto header = decodeFlightRecorderHeader(f.read(kFlightRecorderHeaderSize));
        if (!header) return std::nullopt;
        const int S = header->recordSize;
        // The slots the file really holds, never more than the header's capacity nor the byte cap.
        qint64 count = std::min<qint64>((size - kFlightRecorderHeaderSize) / S, header->capacity);
        // With 128-byte records the byte cap allows 262,144 slots; slots beyond it are not read.
        count = std::min<qint64>(count, kMaxRecordBytes / S);

        FlightRecorderRing ring;
        ring.header = *header;
        WindowKeeper keep(windowSec);
        // Chunks hold whole records, so none straddles two reads: 100-byte records give 10,485 per
        // chunk.
        const qint64 perChunk = std::max<qint64>(1, kChunkBytes / S);
        for (qint64 done = 0; done < count;) {
            const qint64 n = std::min(perChunk, count - done);
            const QByteArray chunk = f.read(n * S);
            const qint64 whole = chunk.size() / S;  // the file may have shrunk under us
            for (qint64 j = 0; j < whole; ++j)
                if (auto s = decodeFlightRecorderRecord(chunk, j * S, S)) keep.add(*s);
            // A short read ends the scan, but the samples already kept are still returned.
            if (whole < n) break;
            done += n;
        }
        ring.samples = keep.take();
        return ring;
    } catch (...) {
        return std::nullopt;
    }
}

QList<FlightRecorderSample> FlightRecorderReader::readNdjsonFile(const QString& path, double windowSec) {
    try {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const qint64 size = f.size();
        if (size <= 0) return {};
        // The coach appends, so the newest samples are at the end: read the tail and drop the
        // partial line it may start in.
        const bool partial = size > kMaxNdjsonBytes;
        if (partial && !f.seek(size - kMaxNdjsonBytes)) return {};
        QByteArray bytes = f.read(std::min(size, kMaxNdjsonBytes));
        if (partial) {
            // Cutting after a newline also starts the decoding on a character boundary, as that
            // byte never occurs inside a multi-byte UTF-8 character. With no newline the tail
            // holds no complete line start, so nothing is used.
            const qsizetype nl = bytes.indexOf('\n');
            bytes = nl < 0 ? QByteArray() : bytes.mid(nl + 1);
        }
        QStringDecoder utf8(QStringDecoder::Utf8);
        return windowFlightSamples(parseFlightRecorderNdjson(utf8.decode(bytes)), windowSec);
    } catch (...) {
        return {};
    }
}

FlightRecorderReading FlightRecorderReader::readBlocking(double windowSec) const {
    FlightRecorderReading out;
    try {
        for (const QString& path : {m_dir.flightRecorderBin(), m_dir.flightRecorderBinPrev()}) {
            auto ring = readRingFile(path, windowSec);
            // A valid ring without usable samples is passed over along with its header, so the
            // incident id belongs to the ring that supplied the samples.
            if (ring && !ring->samples.isEmpty()) {
                out.ringHeader = ring->header;
                out.samples = std::move(ring->samples);
                return out;
            }
        }
        out.samples = readNdjsonFile(m_dir.flightRecorderNdjson(), windowSec);
    } catch (...) {
        // Resets everything, so a failure cannot leave a ring header without its samples.
        out = {};
    }
    return out;
}

QCoro::Task<FlightRecorderReading> FlightRecorderReader::read(double windowSec) const {
    // QPromise can only be moved; the shared pointer keeps the lambda copyable and the promise
    // alive until the worker finishes.
    auto promise = std::make_shared<QPromise<FlightRecorderReading>>();
    QFuture<FlightRecorderReading> future = promise->future();
    promise->start();
    // The worker gets its own copy instead of `this`, because the reader may be destroyed while
    // the coroutine is suspended.
    const CoachRuntimeDir dir = m_dir;
    off_thread::start(off_thread::workers(), [promise, dir, windowSec] {
        // readBlocking never throws; the promise is always fulfilled.
        promise->addResult(FlightRecorderReader(dir).readBlocking(windowSec));
        promise->finish();
    });
    co_return co_await future;
}
