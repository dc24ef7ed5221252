#pragma once
// Reader of the coach's flight recorder: the resource samples (memory, CPU, commit charge, GPU) the
// coach keeps in its runtime directory so the minutes before a crash, hang or forced shutdown
// survive it. The coach is the only writer; we decode its binary ring ("flight_recorder.bin", then
// the previous ring) or its newline-delimited JSON copy, and digest the recent window.
//
// The ring's header may claim up to 5,000,000 slots of 4096 bytes, so a file is never taken into
// memory whole: its size is checked first, records are streamed in chunks up to a byte cap, only
// the samples that can still fall into the window are kept, and the reading runs on a worker thread.
#include "core/services/coach/coach_runtime_dir.h"
#include "core/json/json_fwd.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

struct FlightRecorderSample {
    double ts = 0;  // seconds since the epoch
    std::optional<double> rssMb;
    std::optional<double> cpuPct;
    std::optional<double> availableMb;
    std::optional<double> commitPct;
    std::optional<double> gpuUtil;
    std::optional<double> gpuMemUsedMb;
    std::optional<double> gpuMemTotalMb;
    std::optional<double> gpuTempC;
    std::optional<qint64> gpuCfgErrorCode;
    std::optional<qint64> providerInUse;
    std::optional<bool> samplerTimedOut;
};

struct FlightRecorderHeader {
    QString incidentId;  // "" when the coach recorded none
    int recordSize = 0;
    qint64 capacity = 0;
};

struct FlightRecorderRing {
    FlightRecorderHeader header;
    QList<FlightRecorderSample> samples;  // oldest first
};

inline constexpr int kFlightRecorderHeaderSize = 64;

// The 64-byte header, or none when the bytes are not a ring header (short, other magic or version,
// record size outside 24..4096, capacity outside 1..5,000,000).
std::optional<FlightRecorderHeader> decodeFlightRecorderHeader(const QByteArray& bytes);
// A whole ring held in memory. Never throws.
std::optional<FlightRecorderRing> decodeFlightRecorderRing(const QByteArray& bytes);
// One record of `recordSize` bytes at `offset`; none when it lies outside the bytes, was torn
// (leading and trailing sequence differ) or is an empty slot (ts not a positive finite number).
std::optional<FlightRecorderSample> decodeFlightRecorderRecord(const QByteArray& bytes, qsizetype offset, int recordSize);
QList<FlightRecorderSample> parseFlightRecorderNdjson(const QString& text);
// The samples no older than `windowSec` before the newest one, oldest first.
QList<FlightRecorderSample> windowFlightSamples(const QList<FlightRecorderSample>& samples, double windowSec);

// A digest of the recent samples, attached to coach incident reports.
struct TrajectorySummary {
    int sampleCount = 0;
    double spanSec = 0;
    double lastSampleTs = 0;
    std::optional<double> rssLastMb;
    std::optional<double> rssSlopeMbPerMin;
    std::optional<double> sysAvailMinMb;
    std::optional<double> commitMaxPct;
    std::optional<double> gpuTempMaxC;
    std::optional<double> gpuMemMaxPct;
    std::optional<QString> lastProvider;
    bool samplerEverTimedOut = false;
    std::optional<qint64> gpuCfgErrorCode;
    bool oomSuspected = false;
    bool thermalRamp = false;
    bool vramExhaustion = false;

    Json toJson() const;
    QVariantMap toVariantMap() const;
};
TrajectorySummary summarizeTrajectory(const QList<FlightRecorderSample>& samples);

// What one read of the recorder gives: the header of the ring the samples came from (none when they
// came from the JSON file or there are none) and the samples of the window, oldest first.
struct FlightRecorderReading {
    std::optional<FlightRecorderHeader> ringHeader;
    QList<FlightRecorderSample> samples;
    QString incidentId() const { return ringHeader ? ringHeader->incidentId : QString(); }
};

class FlightRecorderReader {
public:
    // At most this many bytes of ring records or of the JSON file's tail are read per file; a ring
    // at realistic sample rates fits many times over.
    static constexpr qint64 kMaxRecordBytes = 32LL * 1024 * 1024;
    static constexpr qint64 kMaxNdjsonBytes = 8LL * 1024 * 1024;
    // At most this many samples are kept while a file is scanned (the newest win).
    static constexpr int kMaxKeptSamples = 20000;

    explicit FlightRecorderReader(CoachRuntimeDir dir) : m_dir(std::move(dir)) {}

    // Chooses the source (current ring, previous ring, JSON file) and applies the window. Blocking
    // file I/O: for worker threads; `read` runs it on one. Never throws.
    FlightRecorderReading readBlocking(double windowSec = 300) const;
    QCoro::Task<FlightRecorderReading> read(double windowSec = 300) const;

    // One ring file, streamed under the caps; none when it is missing or not a ring.
    static std::optional<FlightRecorderRing> readRingFile(const QString& path, double windowSec);
    // The JSON file's samples (its last kMaxNdjsonBytes at most), windowed.
    static QList<FlightRecorderSample> readNdjsonFile(const QString& path, double windowSec);

private:
    CoachRuntimeDir m_dir;
};
