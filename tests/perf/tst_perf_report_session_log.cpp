/*
 * Checks the session log that takes one JSON line per flush and moves a full file aside as the
 * previous generation. Each test gives a PerfSessionLog a temporary folder of its own, prepares
 * the files on disk, waits for the appends to end and then reads the files back. Waiting matters
 * because an append finishes later than the call that starts it.
 */
#include "test_registry.h"

#include "test_files.h"
#include "core/services/performance/perf_session_log.h"
#include "core/utils/clock.h"
#include "core/json/json_read.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The number marks the record, so a test can tell which append wrote a line and in what order.
Json summary(int n) { return Json{{"uptime_ms", n}, {"phase", "focused"}}; }

// Parsing each line also proves that it is complete JSON. The piece after the last line feed is
// empty and is passed over.
QList<Json> parsedLines(const QString& path) {
    QList<Json> out;
    for (const QByteArray& line : fileBytes(path).split('\n'))
        if (!line.isEmpty()) out << Json::parse(line.toStdString());
    return out;
}
} // namespace

class PerfSessionLogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstFlushCreatesTheFolderAndOneLine() {
        QTemporaryDir tmp;
        // Five milliseconds must come out as .005Z, with the zeros.
        ManualClock clock(QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7, 5), Qt::UTC));
        const QString dir = tmp.filePath(QStringLiteral("fresh/Vexarin"));
        PerfSessionLog log(dir);
        QCOMPARE(log.previousPath(), QDir(dir).filePath(QStringLiteral("perf_session.jsonl.prev")));
        QCoro::waitFor(log.append(summary(1)));
        QVERIFY(QFileInfo(dir).isDir());
        // The new folder must not be readable by the group.
        QCOMPARE(QFileInfo(dir).permissions() & QFileDevice::ReadGroup, QFileDevice::Permissions());
        const QByteArray text = fileBytes(log.path());
        QCOMPARE(text, QByteArray(R"({"ts":"2026-03-05T09:04:07.005Z","uptime_ms":1,"phase":"focused"})" "\n"));
    }

    void rotationAtTheSizeLimit_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotates");
        QTest::newRow("one byte short") << qint64(PerfSessionLog::kMaxBytes - 1) << false;
        QTest::newRow("exactly 1 MiB") << qint64(PerfSessionLog::kMaxBytes) << true;
    }
    // The size is looked at before the write. One byte short of the limit still takes the whole
    // line and ends up over it; a file at the limit is moved first, replacing the older
    // generation, and the line starts a new file.
    void rotationAtTheSizeLimit() {
        QFETCH(qint64, size);
        QFETCH(bool, rotates);
        QTemporaryDir tmp;
        PerfSessionLog log(tmp.path());
        const QByteArray big(size, 'a');
        writeTestFile(log.path(), big);
        writeTestFile(log.previousPath(), "older generation\n");
        QCoro::waitFor(log.append(summary(2)));
        if (rotates) {
            QCOMPARE(fileBytes(log.previousPath()), big);
            QCOMPARE(parsedLines(log.path()).size(), 1);
        } else {
            QCOMPARE(fileBytes(log.previousPath()), QByteArray("older generation\n"));
            QVERIFY(fileBytes(log.path()).startsWith(big + "{\"ts\":"));
        }
    }

    // A directory at the previous path cannot be replaced, even by root: the log is emptied instead.
    void unreplaceablePreviousEmptiesTheLog() {
        QTemporaryDir tmp;
        PerfSessionLog log(tmp.path());
        // The inner folder keeps the directory from being empty, as an empty one could simply be
        // removed.
        QVERIFY(QDir().mkpath(log.previousPath() + QStringLiteral("/inside")));
        writeTestFile(log.path(), QByteArray(PerfSessionLog::kMaxBytes, 'a'));
        QCoro::waitFor(log.append(summary(3)));
        const QList<Json> lines = parsedLines(log.path());
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0)["uptime_ms"].get<int>(), 3);
        QVERIFY(QFileInfo(log.previousPath()).isDir());
    }

    void backToBackFlushesKeepTheirOrder() {
        QTemporaryDir tmp;
        PerfSessionLog log(tmp.path());
        // A full log makes the first append rotate. The second must then land in the new file and
        // not rotate again, which would push the first line into the previous file.
        writeTestFile(log.path(), QByteArray(PerfSessionLog::kMaxBytes, 'a'));
        QCoro::Task<void> first = log.append(summary(10));
        QCoro::Task<void> second = log.append(summary(11));
        QCOMPARE(log.pending(), 2);
        // The second task is waited for first, so the order of the lines has to come from the log
        // and not from the order of waiting.
        QCoro::waitFor(std::move(second));
        QCoro::waitFor(std::move(first));
        const QList<Json> lines = parsedLines(log.path());
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0)["uptime_ms"].get<int>(), 10);
        QCOMPARE(lines.at(1)["uptime_ms"].get<int>(), 11);
        QCOMPARE(fileBytes(log.previousPath()).size(), PerfSessionLog::kMaxBytes);
        QCOMPARE(log.pending(), 0);
    }

    // A write that cannot happen leaves nothing behind, and the next one works once it can.
    void failedWriteThenAGoodOne() {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("blocked"));
        // A regular file stands where the folder belongs, so the first append can neither make the
        // folder nor open the log. The same object must recover once that file is gone.
        writeTestFile(dir, "a file where the folder should be");
        PerfSessionLog log(dir);
        QCoro::waitFor(log.append(summary(20)));
        QVERIFY(QFileInfo(dir).isFile());
        QVERIFY(QFile::remove(dir));
        QCoro::waitFor(log.append(summary(21)));
        const QList<Json> lines = parsedLines(log.path());
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0)["uptime_ms"].get<int>(), 21);
    }
};

VEXARIN_TEST(PerfSessionLogTest)
#include "tst_perf_report_session_log.moc"
