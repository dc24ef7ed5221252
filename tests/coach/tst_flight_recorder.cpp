/*
 * Checks how flight recorder samples are read back from binary rings and from newline-delimited
 * JSON, how one source is chosen among several, and how samples become a summary. RingBuilder
 * makes ring bytes in memory; the tests change its fields or patch single bytes, then hand the
 * result to the decoders or write it to a temporary folder for the file reader. Slots ending in
 * _data fill the rows that Qt Test feeds to the slot of the same name, one run per row. Expected
 * values are worked out by hand from the builder's defaults, so changing a default changes what
 * several rows must expect.
 */
#include "test_registry.h"
#include "test_files.h"
#include "core/json/json_read.h"

#include "core/services/coach/flight_recorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <bit>
#include <cmath>
#include <cstring>

namespace {
// Writes rings the way the coach lays them out: a 64-byte header, then fixed-size records.
struct RingBuilder {
    // The put helpers, the trailing sequence number and the header all use this size, so set it
    // before building any bytes. Changing it afterwards shifts the limit the helpers check
    // against.
    int recordSize = 96;
    // Only a claim written into the header. ring() doesn't obey it, which lets a test store more
    // records than the header admits.
    quint32 capacity = 100;
    quint16 version = 1;
    QByteArray magic = "VFR1";
    QByteArray incident = QByteArray(16, '\0');

    // Little-endian layout: magic at 0, version at 4, record size at 6, capacity at 8 and incident
    // id at 20. The bytes not written stay zero.
    QByteArray header() const {
        QByteArray h(64, '\0');
        // A magic shorter than four bytes leaves zeros behind it, and a longer one is cut, so
        // neither can spill into the version.
        std::memcpy(h.data(), magic.constData(), std::min<qsizetype>(4, magic.size()));
        qToLittleEndian<quint16>(version, h.data() + 4);
        qToLittleEndian<quint16>(quint16(recordSize), h.data() + 6);
        qToLittleEndian<quint32>(capacity, h.data() + 8);
        // Copies sixteen bytes whatever the array's size, so a test that replaces the incident
        // must supply at least sixteen.
        std::memcpy(h.data() + 20, incident.constData(), 16);
        return h;
    }
    // A record with every kept field set to a recognisable value; `put` overrides single fields.
    QByteArray record(quint32 seq, double ts) const {
        // The sequence number is stored at both ends of the record. A reader can compare the two
        // to notice a record that was only partly overwritten.
        QByteArray r(recordSize, '\0');
        qToLittleEndian<quint32>(seq, r.data());
        // The double is turned into its bit pattern first, so that the byte order can be fixed as
        // for an integer. It starts at offset 4 and is therefore not 8-byte aligned, which this
        // byte-wise store allows.
        qToLittleEndian<quint64>(std::bit_cast<quint64>(ts), r.data() + 4);
        for (auto [at, v] : {std::pair{12, 800.0f}, {16, 900.0f}, {32, 12.5f}, {36, 6000.0f}, {40, 40.0f}, {48, 55.0f},
                             {52, 3000.0f}, {56, 8000.0f}, {64, 70.0f}})
            putF32(r, at, v);
        putU32(r, 80, 0);
        putU8(r, 84, 3);
        putU8(r, 85, 0);
        qToLittleEndian<quint32>(seq, r.data() + recordSize - 4);
        return r;
    }
    // Skips a field that would run into the trailing sequence number. With 24-byte records the
    // limit is 20: a float at 16 ends exactly there and is written, while one at 32 is dropped.
    void putF32(QByteArray& r, int at, float v) const {
        if (at + 4 <= recordSize - 4) qToLittleEndian<quint32>(std::bit_cast<quint32>(v), r.data() + at);
    }
    void putU32(QByteArray& r, int at, quint32 v) const {
        if (at + 4 <= recordSize - 4) qToLittleEndian<quint32>(v, r.data() + at);
    }
    void putU8(QByteArray& r, int at, quint8 v) const {
        if (at + 1 <= recordSize - 4) r[at] = char(v);
    }
    // Sequence numbers count from 1 and timestamps rise by one second. ring(3) gives sequences 1
    // to 3 at 1000, 1001 and 1002.
    QByteArray ring(int records, double firstTs = 1000) const {
        QByteArray out = header();
        for (int i = 0; i < records; ++i) out += record(quint32(i + 1), firstTs + i);
        return out;
    }
};

// Keeps the order of the samples, so comparing the result checks sorting as well as selection.
QList<double> timesOf(const QList<FlightRecorderSample>& samples) {
    QList<double> out;
    for (const auto& s : samples) out << s.ts;
    return out;
}
} // namespace

// Each test builds its own bytes and temporary folder, so none relies on another having run.
class FlightRecorderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ringValidity_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isRing");
        QTest::addColumn<int>("samples");
        RingBuilder b;
        // All 150 records are well formed; the count of 100 comes from the capacity in the header.
        QTest::newRow("150 records, capacity 100") << b.ring(150) << true << 100;
        // One byte short of a 96-byte record: still a valid ring, but with nothing to decode.
        QTest::newRow("95 bytes after the header") << (b.header() + QByteArray(95, '\x01')) << true << 0;
        QTest::newRow("shorter than a header") << b.header().left(63) << false << 0;
        RingBuilder other = b;
        other.magic = "VFR2";
        QTest::newRow("other magic") << other.ring(3) << false << 0;
        other = b;
        other.version = 2;
        QTest::newRow("version 2") << other.ring(3) << false << 0;
        other = b;
        other.recordSize = 23;
        // The body is ten whole 23-byte records, so the refusal comes from the record size and not
        // from a short file.
        QTest::newRow("record size 23") << other.header() + QByteArray(230, '\0') << false << 0;
        other = b;
        other.recordSize = 4097;
        QTest::newRow("record size 4097") << other.header() << false << 0;
        other = b;
        other.capacity = 0;
        QTest::newRow("capacity 0") << other.ring(3) << false << 0;
        other = b;
        // One above the largest capacity accepted; the row with exactly 5,000,000 below must pass.
        other.capacity = 5000001;
        QTest::newRow("capacity above 5,000,000") << other.ring(3) << false << 0;
        // A header that claims 5,000,000 slots of 4096 bytes over a file of three records.
        other = b;
        other.capacity = 5000000;
        other.recordSize = 4096;
        QTest::newRow("oversize claim, small file") << other.ring(3) << true << 3;
        QByteArray garbage(4096, '\0');
        // A fixed formula gives the same bytes on every run. The first is 7, so the magic can't
        // match.
        for (int i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 131 + 7) % 251);
        QTest::newRow("garbage") << garbage << false << 0;
        QByteArray torn = b.ring(3);
        // The second record starts at 64 + 96 = 160 and its trailing number at 252. It now reads 2
        // in front and 99 behind, so it is dropped while its two neighbours stay.
        qToLittleEndian<quint32>(99, torn.data() + 64 + 96 + 92);  // second record's trailing copy
        QTest::newRow("torn record") << torn << true << 2;
        // Both sequence copies agree in all three records. The last two are left out for their
        // timestamps, zero and NaN.
        QByteArray empty = b.header() + b.record(1, 1000) + b.record(2, 0) + b.record(3, std::nan(""));
        QTest::newRow("empty slots") << empty << true << 1;
    }
    void ringValidity() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isRing);
        QFETCH(int, samples);
        const auto ring = decodeFlightRecorderRing(bytes);
        QCOMPARE(ring.has_value(), isRing);
        // An empty optional must not be dereferenced, so the sample count is compared only when a
        // ring came back.
        if (ring) QCOMPARE(ring->samples.size(), samples);

        // The file reader agrees with the in-memory decoder.
        QTemporaryDir dir;
        writeTestFile(dir.filePath("ring.bin"), bytes);
        // The timestamps in a row span at most 149 seconds, so the huge second argument must leave
        // the same count as the decoder, which takes no such argument.
        const auto streamed = FlightRecorderReader::readRingFile(dir.filePath("ring.bin"), 1e12);
        QCOMPARE(streamed.has_value(), isRing);
        if (streamed) QCOMPARE(streamed->samples.size(), samples);
    }

    void recordFields() {
        RingBuilder b;
        // The quarter second survives only if the timestamp is read as a full double; a float near
        // 1.7 billion has steps of 128.
        QByteArray r = b.record(7, 1700000000.25);
        b.putF32(r, 64, 65535.0f);          // gpu_temp_c: no value
        b.putF32(r, 36, std::nanf(""));     // available_mb: no value
        b.putU32(r, 80, 0xFFFFFFFFu);       // gpu_cfg_error_code: no value
        b.putU8(r, 85, 2);                  // any non-zero is true
        // The offset is 64 because the header stands in front here. The later calls pass the bare
        // record and start at 0.
        auto s = decodeFlightRecorderRecord(b.header() + r, 64, 96);
        QVERIFY(s);
        QCOMPARE(s->ts, 1700000000.25);
        QCOMPARE(s->rssMb, std::optional(800.0));
        QCOMPARE(s->cpuPct, std::optional(12.5));
        QVERIFY(!s->availableMb);
        QCOMPARE(s->commitPct, std::optional(40.0));
        QCOMPARE(s->gpuMemTotalMb, std::optional(8000.0));
        QVERIFY(!s->gpuTempC);
        QVERIFY(!s->gpuCfgErrorCode);
        QCOMPARE(s->providerInUse, std::optional<qint64>(3));
        QCOMPARE(s->samplerTimedOut, std::optional(true));

        b.putU32(r, 80, 0xFFFFu);  // a uint32 holding 65535 is no value too
        QVERIFY(!decodeFlightRecorderRecord(r, 0, 96)->gpuCfgErrorCode);
        b.putU32(r, 80, 17);
        QCOMPARE(decodeFlightRecorderRecord(r, 0, 96)->gpuCfgErrorCode, std::optional<qint64>(17));
        // A record reaching past the end of the bytes is not read.
        QVERIFY(!decodeFlightRecorderRecord(r, 1, 96));

        // Size 24: only ts and rss_mb are within reach of the kept fields.
        RingBuilder small;
        // The builder leaves out the fields that don't fit, and the decoder must report them as
        // absent instead of reading the trailing number or bytes past the end.
        small.recordSize = 24;
        s = decodeFlightRecorderRecord(small.record(1, 1000), 0, 24);
        QVERIFY(s);
        QCOMPARE(s->rssMb, std::optional(800.0));
        QVERIFY(!s->cpuPct && !s->availableMb && !s->gpuUtil && !s->gpuTempC && !s->gpuCfgErrorCode && !s->providerInUse
                && !s->samplerTimedOut);
    }

    void incidentId() {
        RingBuilder b;
        QCOMPARE(decodeFlightRecorderRing(b.ring(1))->header.incidentId, QString());
        b.incident = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        // The bytes appear in stored order, grouped 8-4-4-4-12, with no swapping in the first
        // three groups.
        QCOMPARE(decodeFlightRecorderRing(b.ring(1))->header.incidentId, QStringLiteral("00112233-4455-6677-8899-aabbccddeeff"));
    }

    void ndjson() {
        // Only the first and last objects count. The blank line, the plain text, the array, the
        // timestamp given as a string and the zero timestamp are all skipped without stopping the
        // parse.
        const QString text = QStringLiteral(
            "{\"ts\": 1250, \"rss_mb\": 700, \"provider_in_use\": 2.9, \"sampler_timed_out\": true}\r\n"
            "\n"
            "not json\r"
            "[1, 2]\n"
            "{\"ts\": \"1300\", \"rss_mb\": 1}\n"
            "{\"ts\": 0}\n"
            "  {\"ts\": 1100.5, \"gpu_temp_c\": \"hot\", \"sampler_timed_out\": 1, \"gpu_cfg_error_code\": 4}  \n");
        const auto samples = parseFlightRecorderNdjson(text);
        // The result is sorted by time: 1250 comes first in the text but second here.
        QCOMPARE(timesOf(samples), (QList<double>{1100.5, 1250}));
        QVERIFY(!samples[0].gpuTempC);
        // A JSON 1 is not accepted as a boolean, unlike the ring, where any non-zero byte counts
        // as true. A field of the wrong type is left empty and its sample is kept.
        QVERIFY(!samples[0].samplerTimedOut);
        QCOMPARE(samples[0].gpuCfgErrorCode, std::optional<qint64>(4));
        QCOMPARE(samples[1].rssMb, std::optional(700.0));
        // The fraction is cut off, not rounded: 2.9 becomes 2.
        QCOMPARE(samples[1].providerInUse, std::optional<qint64>(2));
        QCOMPARE(samples[1].samplerTimedOut, std::optional(true));
    }

    void windowFromTheNewestSample() {
        QList<FlightRecorderSample> in;
        for (double ts : {1400.0, 1000.0, 1250.0, 1100.0}) in << FlightRecorderSample{ts};
        // The newest is 1400, so the limit is 1400 - 300 = 1100. That sample is still included,
        // 1000 is not, and the input order is kept.
        QCOMPARE(timesOf(windowFlightSamples(in, 300)), (QList<double>{1400, 1250, 1100}));
        QVERIFY(windowFlightSamples({}, 300).isEmpty());
    }

    // The current ring, then the previous one, then the JSON file; the window and the incident id
    // come with whichever is used.
    void sourceChoice_data() {
        QTest::addColumn<QByteArray>("bin");
        QTest::addColumn<QByteArray>("prev");
        QTest::addColumn<QByteArray>("ndjson");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("last");
        QTest::addColumn<QString>("incident");
        RingBuilder cur;
        cur.incident = QByteArray(16, '\x11');
        // The default of 100 would cut off the 400 records used below.
        cur.capacity = 1000;
        RingBuilder prev;
        prev.incident = QByteArray(16, '\x22');
        const QByteArray lines = "{\"ts\": 4000}\n{\"ts\": 5400}\n{\"ts\": 5200}\n";
        const QString curId = QStringLiteral("11111111-1111-1111-1111-111111111111");
        const QString prevId = QStringLiteral("22222222-2222-2222-2222-222222222222");
        // 1000..1399: the window is measured from the newest sample, not from now.
        QTest::newRow("current ring") << cur.ring(400) << prev.ring(2, 9000) << lines << 301 << 1099.0 << 1399.0 << curId;
        QTest::newRow("current ring undecodable") << QByteArray("garbage") << prev.ring(2, 9000) << lines << 2 << 9000.0 << 9001.0 << prevId;
        // A ring that decodes but holds no samples is passed over just like a broken one.
        QTest::newRow("current ring without samples") << cur.header() << prev.ring(1, 9000) << lines << 1 << 9000.0 << 9000.0 << prevId;
        // The newest line is 5400, so 4000 falls outside the limit of 5100. The previous ring's
        // header carries an incident id, but it must not be attached to samples from the JSON
        // file.
        QTest::newRow("no usable ring") << QByteArray() << (prev.header() + QByteArray(95, '\0')) << lines << 2 << 5200.0 << 5400.0
                                        << QString();
        QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray() << 0 << 0.0 << 0.0 << QString();
    }
    void sourceChoice() {
        QFETCH(QByteArray, bin);
        QFETCH(QByteArray, prev);
        QFETCH(QByteArray, ndjson);
        QFETCH(int, count);
        QFETCH(double, first);
        QFETCH(double, last);
        QFETCH(QString, incident);
        QTemporaryDir tmp;
        const CoachRuntimeDir dir(tmp.path());
        // An empty column means the file is not created at all, so these rows test a missing file
        // and not one of zero length.
        if (!bin.isEmpty()) writeTestFile(dir.flightRecorderBin(), bin);
        if (!prev.isEmpty()) writeTestFile(dir.flightRecorderBinPrev(), prev);
        if (!ndjson.isEmpty()) writeTestFile(dir.flightRecorderNdjson(), ndjson);
        const FlightRecorderReading r = QCoro::waitFor(FlightRecorderReader(dir).read(300));
        QCOMPARE(r.samples.size(), count);
        // first() and last() need a non-empty list, so the row without samples checks only the
        // count and the id.
        if (count > 0) {
            QCOMPARE(r.samples.first().ts, first);
            QCOMPARE(r.samples.last().ts, last);
        }
        QCOMPARE(r.incidentId(), incident);
    }

    // A ring whose header claims 20 GB: the file is checked and streamed up to the byte cap, and
    // a record beyond it is not read.
    void oversizeRingStopsAtTheByteCap() {
        QTemporaryDir tmp;
        const CoachRuntimeDir dir(tmp.path());
        RingBuilder b;
        b.recordSize = 4096;
        // 5,000,000 slots of 4096 bytes make 20,480,000,000, more than 32 bits hold, so the file
        // size below is computed in qint64.
        b.capacity = 5000000;
        {
            // The inner scope closes the file, and so flushes it, before the reader opens it.
            QFile f(dir.flightRecorderBin());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(b.ring(2, 1000));
            // Sparse: the slots in between read as empty (ts 0).
            QVERIFY(f.resize(64 + qint64(b.capacity) * b.recordSize));
            // Ten slots past the cap. At 1200 this record would set a window starting at 900,
            // which keeps 1000 and 1001 too, so its absence from the result can only come from the
            // cap.
            QVERIFY(f.seek(64 + (FlightRecorderReader::kMaxRecordBytes / b.recordSize + 10) * b.recordSize));
            f.write(b.record(9, 1200));
        }
        const FlightRecorderReading r = QCoro::waitFor(FlightRecorderReader(dir).read(300));
        QCOMPARE(timesOf(r.samples), (QList<double>{1000, 1001}));
    }

    void trajectory_data() {
        QTest::addColumn<QString>("ndjson");
        QTest::addColumn<QString>("summary");
        // The expected text is compared as a whole, so key order and number format count too.
        // Measurements without data are left out, while the flags are written even when false.
        QTest::newRow("one sample") << QStringLiteral(R"({"ts": 100, "rss_mb": 900})")
                                    << QStringLiteral(R"({"sample_count":1,"span_sec":0.0,"last_sample_ts":100.0,"rss_last_mb":900.0,)"
                                                      R"("sampler_ever_timed_out":false,"oom_suspected":false,"thermal_ramp":false,"vram_exhaustion":false})");
        // The slope is (1600 - 1000) MB over 60 seconds, or 600 per minute, skipping the middle
        // sample without rss_mb. Memory use is 7800 / 8000 = 97.5 percent; the total of 0 gives no
        // percentage. Provider 9 has no name, so the earlier 3 still supplies "cuda".
        QTest::newRow("memory climbing, hot GPU")
            << QStringLiteral("{\"ts\": 100, \"rss_mb\": 1000, \"available_mb\": 4000, \"provider_in_use\": 3, \"gpu_mem_used_mb\": 7800, \"gpu_mem_total_mb\": 8000}\n"
                              "{\"ts\": 130, \"gpu_temp_c\": 88, \"provider_in_use\": 9, \"gpu_cfg_error_code\": 5, \"sampler_timed_out\": true}\n"
                              "{\"ts\": 160, \"rss_mb\": 1600, \"available_mb\": 3000, \"commit_pct\": 50, \"gpu_mem_used_mb\": 1, \"gpu_mem_total_mb\": 0}")
            << QStringLiteral(R"({"sample_count":3,"span_sec":60.0,"last_sample_ts":160.0,"rss_last_mb":1600.0,"rss_slope_mb_per_min":600.0,)"
                              R"("sys_avail_min_mb":3000.0,"commit_max_pct":50.0,"gpu_temp_max_c":88.0,"gpu_mem_max_pct":97.5,"last_provider":"cuda",)"
                              R"("sampler_ever_timed_out":true,"gpu_cfg_error_code":5,"oom_suspected":true,"thermal_ramp":true,"vram_exhaustion":true})");
        // The two rss_mb readings are half a second apart and give no slope, so the 499 MB
        // available must raise oom_suspected without it.
        QTest::newRow("low memory") << QStringLiteral("{\"ts\": 1, \"available_mb\": 499}\n{\"ts\": 1.5, \"rss_mb\": 10}\n{\"ts\": 2, \"rss_mb\": 90}")
                                    << QStringLiteral(R"({"sample_count":3,"span_sec":1.0,"last_sample_ts":2.0,"rss_last_mb":90.0,"sys_avail_min_mb":499.0,)"
                                                      R"("sampler_ever_timed_out":false,"oom_suspected":true,"thermal_ramp":false,"vram_exhaustion":false})");
        // Empty input must still give a full summary, with zeros for count, span and last
        // timestamp.
        QTest::newRow("no samples") << QString()
                                    << QStringLiteral(R"({"sample_count":0,"span_sec":0.0,"last_sample_ts":0.0,"sampler_ever_timed_out":false,)"
                                                      R"("oom_suspected":false,"thermal_ramp":false,"vram_exhaustion":false})");
    }
    void trajectory() {
        QFETCH(QString, ndjson);
        QFETCH(QString, summary);
        QCOMPARE(QString::fromStdString(summarizeTrajectory(parseFlightRecorderNdjson(ndjson)).toJson().dump()), summary);
    }
};

VEXARIN_TEST(FlightRecorderTest)
#include "tst_flight_recorder.moc"
