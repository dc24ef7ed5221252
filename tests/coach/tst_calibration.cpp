/*
 * Checks which stored hardware-check records the calibration cache accepts and how it corrects one
 * that the running coach contradicts. Records are built by hand with a chosen age and handed to a
 * cache whose read, write and clock are lambdas, so no settings or real time are involved. The
 * lookup rows cover age, version and malformed data. The two correction tests go through
 * dropCpuVoiceVerdict(), once by way of the backend singleton, and then look at what is left in
 * the record.
 */
#include "test_registry.h"

#include "core/services/coach/calibration_cache.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/json/json_read.h"

#include <QTest>

namespace {
constexpr qint64 kNow = 1765000000000;
constexpr qint64 kHour = 3600 * 1000;

// A cache over a record held here, with a fixed clock.
struct Record {
    std::optional<Json> value;
    // The read and write lambdas hold this Record's address, so the Record must stay in place and
    // outlive the returned cache. Caches made by repeated calls share the one value, which lets a
    // test correct the record through one and look it up through another.
    CalibrationCache cache() {
        CalibrationCache c;
        c.read = [this] { return value; };
        c.write = [this](const std::optional<Json>& v) { value = v; };
        c.nowMs = [] { return kNow; };
        return c;
    }
};

// A null verdict or an absent voiceOnGpu leaves the key out altogether, which is a different case
// from storing an empty or false value.
Json record(const char* verdict, qint64 ageMs, std::optional<bool> voiceOnGpu = std::nullopt, const char* summary = nullptr) {
    Json r = Json::object();
    r["app_version"] = "1.4.0+77";
    r["coach_version"] = "1.9.0";
    if (verdict) r["verdict"] = verdict;
    r["stored_at_ms"] = kNow - ageMs;
    r["exit_code"] = 0;
    r["gpu_name"] = "GPU X";
    if (voiceOnGpu) r["voice_on_gpu"] = *voiceOnGpu;
    if (summary) r["summary"] = summary;
    return r;
}
} // namespace

Q_DECLARE_METATYPE(Json)

// The coach hardware check's stored record: read back for its versions, corrected when the coach
// contradicts it.
class CalibrationCacheTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lookup_data() {
        QTest::addColumn<Json>("stored");
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("hit");
        QTest::newRow("gpu verdict, old") << record("gpu", 400 * kHour) << "1.4.0+77" << true;
        QTest::newRow("unknown verdict, fresh") << record("unknown", 2 * kHour) << "1.4.0+77" << true;
        // Age counts against an unknown verdict: it hits at 2 hours and misses at 25, while the
        // gpu verdict above still hits after 400.
        QTest::newRow("unknown verdict, 25 hours") << record("unknown", 25 * kHour) << "1.4.0+77" << false;
        QTest::newRow("no verdict, fresh") << record(nullptr, kHour) << "1.4.0+77" << true;
        QTest::newRow("another app version") << record("gpu", kHour) << "1.5.0+80" << false;
        QTest::newRow("verdict of the wrong type") << [] { Json r = record("gpu", kHour); r["verdict"] = 3; return r; }() << "1.4.0+77" << false;
        QTest::newRow("not an object") << Json("x") << "1.4.0+77" << false;
    }
    void lookup() {
        QFETCH(Json, stored);
        QFETCH(QString, app);
        QFETCH(bool, hit);
        Record r{stored};
        const std::optional<CalibrationResult> result = r.cache().lookup(app, QStringLiteral("1.9.0"));
        QCOMPARE(result.has_value(), hit);
        if (!hit) return;
        QVERIFY(result->fromCache);
        QCOMPARE(result->gpu, std::optional<QString>(QStringLiteral("GPU X")));
        QCOMPARE(result->summary, QStringLiteral("Hardware check complete."));
    }

    void aCpuVoiceVerdictIsDroppedOnce() {
        Record r{record("cpu", kHour, false)};
        VexarinBackendService& backend = VexarinBackendService::instance();
        backend.calibrationCache = r.cache();
        // Declared after r, so it runs first on leaving the test, even after a failed check, and
        // the singleton drops its cache before the Record behind it is destroyed.
        const auto restore = qScopeGuard([&backend] { backend.calibrationCache.reset(); });
        backend.reconcileCalibration(QStringLiteral("CUDAExecutionProvider"));
        QVERIFY(r.value.has_value());
        // The verdict, its time and the GPU details are gone; both versions stay, next to a flag
        // that the correction was made.
        QCOMPARE(QString::fromStdString(r.value->dump()),
                 QStringLiteral(R"({"app_version":"1.4.0+77","coach_version":"1.9.0","voice_reconciled":true})"));
        // Nothing left to correct, and the next launch finds no hit.
        QVERIFY(!r.cache().dropCpuVoiceVerdict());
        QVERIFY(!r.cache().lookup(QStringLiteral("1.4.0+77"), QStringLiteral("1.9.0")));
    }

    void aRecordThatAlreadyHasTheVoiceOnTheGpuIsKept_data() {
        QTest::addColumn<Json>("stored");
        QTest::newRow("voice on gpu") << record("gpu", kHour, true);
        QTest::newRow("summary says so") << record("gpu", kHour, std::nullopt, "GPU X used for voice");
        // The voice flag is false here too, yet the record stays, so that flag alone does not
        // cause a drop.
        QTest::newRow("unknown verdict") << record("unknown", kHour, false);
    }
    void aRecordThatAlreadyHasTheVoiceOnTheGpuIsKept() {
        QFETCH(Json, stored);
        Record r{stored};
        QVERIFY(!r.cache().dropCpuVoiceVerdict());
        QCOMPARE(QString::fromStdString(r.value->dump()), QString::fromStdString(stored.dump()));
    }
};
VEXARIN_TEST(CalibrationCacheTest)

#include "tst_calibration.moc"
