/*
 * Runs the coach's folder swap and its zip extraction on real files in a temporary folder and
 * reads back what ended up where. A planted build is one executable file holding a marker such as
 * "old" or "new", so the marker found in a folder tells which build was moved there. The functions
 * under test are QCoro tasks: runTask() starts one, turns the event loop until it ends and returns
 * its value or error text. Failing file operations are simulated through a process-wide hook in
 * CoachFs, removed after each swap test. The zip tests write archives, many of them hostile, and
 * check that a refusal leaves nothing behind.
 */
#include "coach_bundle_zip.h"
#include "coach_sentry_scope.h"
#include "test_registry.h"

#include "core/services/coach/coach_bundle_installer.h"
#include "core/services/coach/coach_swap.h"
#include "core/services/coach/coach_zip_extract.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace coach_zip;

namespace {
bool writeTextCoachSwapZip(const QString& path, const QByteArray& text) {
    // QFile does not create folders, so the parents come first. A short write counts as failure,
    // or a truncated marker would mislead the later comparison.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// A build folder whose executable holds `marker`.
void plantBuild(const QString& dir, const QByteArray& marker) { QVERIFY(writeTextCoachSwapZip(dir + "/Vexarin Coach/Vexarin Coach", marker)); }
QByteArray buildIn(const QString& dir) { return readAll(dir + "/Vexarin Coach/Vexarin Coach"); }

// Outcome of one task. After a std::exception value stays empty and error holds its text; done is
// set in both cases.
template <class T>
struct Pending {
    bool done = false;
    std::optional<T> value;
    QString error;
};
// The parameters are taken by value because the coroutine frame keeps them. The shared pointer
// keeps the result alive even when the caller has stopped waiting.
template <class T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<Pending<T>> out) {
    try {
        out->value = co_await std::move(task);
    } catch (const std::exception& e) {
        out->error = QString::fromUtf8(e.what());
    }
    // Set last, after the try block, so whoever sees done also sees the final value or error.
    out->done = true;
}
// A QCoro task starts running as soon as it is called, and dropping the returned Task does not
// cancel it. The caller gets the Pending at the first suspension, or already done if there was
// none.
template <class T>
std::shared_ptr<Pending<T>> startTask(QCoro::Task<T> task) {
    auto out = std::make_shared<Pending<T>>();
    collect(std::move(task), out);
    return out;
}
template <class T>
std::shared_ptr<Pending<T>> runTask(QCoro::Task<T> task) {
    auto p = startTask(std::move(task));
    // Processes events while waiting, which the tasks need in order to resume. After 60 s the
    // Pending is returned as it stands, with done still false.
    QTest::qWaitFor([&] { return p->done; }, 60000);
    return p;
}

} // namespace

class CoachSwapTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString root() const { return m_tmp->path(); }

private Q_SLOTS:
    // Runs before each test and each data row; replacing the folder object deletes the previous
    // folder with its contents.
    void init() {
        setConsoleEcho(false);
        m_tmp = std::make_unique<QTemporaryDir>();
    }
    // The hooks capture locals of the test by reference. Qt Test calls cleanup() after a failed
    // test too, so no hook reaches into a later one.
    void cleanup() { CoachFs::setFaultHook({}); }

    void swapOverAnExistingBuildKeepsItAsPrevious() {
        const CoachSwapPaths p = CoachSwapPaths::forUpdater(root());
        plantBuild(p.current, "old");
        plantBuild(p.staging, "new");
        // Has to be cleared before current can be moved to previous; the final marker there is
        // "old", not "older".
        plantBuild(p.previous, "older"); // left by an earlier swap
        const auto r = runTask(performCoachSwap(p));
        QVERIFY(r->value->ok);
        QVERIFY(r->value->canRollback);
        QCOMPARE(buildIn(p.current), QByteArray("new"));
        QCOMPARE(buildIn(p.previous), QByteArray("old"));
        QVERIFY(!QFileInfo::exists(p.staging));
    }

    // With no current build there is nothing to keep, so the swap succeeds without creating
    // previous and offers no rollback.
    void firstSwapHasNoRollback() {
        // Created before the swap so that it catches the closing log line, which the test compares
        // word for word.
        ConsoleCapture console;
        const CoachSwapPaths p = CoachSwapPaths::forBootstrap(root() + "/vexarin-coach-linux");
        plantBuild(p.staging, "new");
        const auto r = runTask(performCoachSwap(p));
        QVERIFY(r->value->ok);
        QVERIFY(!r->value->canRollback);
        QVERIFY(!QFileInfo::exists(p.previous));
        QVERIFY(console.contains("[Swap] EXIT success: current=true, staging=false, previous=false (canRollback=false)"));
    }

    void missingOrEmptyStagingTouchesNothing_data() {
        QTest::addColumn<bool>("createStaging");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << false << "staging directory missing — Phase 2 must run first";
        QTest::newRow("empty") << true << "staging directory is empty — extraction must have failed";
    }
    void missingOrEmptyStagingTouchesNothing() {
        QFETCH(bool, createStaging);
        QFETCH(QString, error);
        // Current and previous both exist, so any step taken before the staging check would show:
        // deleting previous or moving current changes a marker checked below.
        const CoachSwapPaths p = CoachSwapPaths::forUpdater(root());
        plantBuild(p.current, "old");
        plantBuild(p.previous, "older");
        if (createStaging) QVERIFY(QDir().mkpath(p.staging));
        const auto r = runTask(performCoachSwap(p));
        QVERIFY(!r->value->ok);
        QCOMPARE(r->value->error, std::optional(error));
        // False although previous is still there: the flag speaks of this swap, which moved
        // nothing.
        QVERIFY(!r->value->canRollback);
        QCOMPARE(buildIn(p.current), QByteArray("old"));
        QCOMPARE(buildIn(p.previous), QByteArray("older"));
    }

    // The move back retries a sharing error with waits of 200, 400 and 800 ms of the house clock.
    void moveBackRetriesTransientErrors() {
        // The retry waits pass only when the test advances this clock, so they can be measured to
        // the millisecond without real delay.
        ManualClock clock;
        const CoachSwapPaths p = CoachSwapPaths::forUpdater(root());
        plantBuild(p.current, "old");
        plantBuild(p.staging, "new");
        QList<qint64> moveBackAt;
        // 0 lets an operation go ahead; any other number makes it fail with that errno.
        CoachFs::setFaultHook([&](CoachFs::Op op, const QString& from, const QString&) {
            if (op != CoachFs::Op::rename) return 0;
            // Moving staging into place fails each time, which forces the swap to bring the old
            // build back.
            if (from == p.staging) return 13;
            if (from == p.previous) {
                // Noted before the size is tested, so attempts 1 to 3 see sizes 1 to 3 and fail,
                // and the fourth goes through.
                moveBackAt << clock.monotonicMs();
                return moveBackAt.size() <= 3 ? 32 : 0;
            }
            return 0;
        });
        // startTask() and not runTask(): the latter would wait in the event loop while nobody
        // moves the clock.
        auto r = startTask(performCoachSwap(p));
        // 40 steps of 100 ms allow 4000 ms, well over the 200 + 400 + 800 = 1400 the retries need.
        // Each wait is a multiple of the step, so the measured gaps come out exact.
        for (int i = 0; i < 40 && !r->done; ++i) {
            clock.advance(100);
            // Lets the task resume and begin its next wait before the clock moves on; one large
            // advance would blur the gaps.
            QCoreApplication::processEvents();
        }
        QVERIFY(r->done);
        QCOMPARE(moveBackAt.size(), 4);
        QCOMPARE(moveBackAt[1] - moveBackAt[0], 200);
        QCOMPARE(moveBackAt[2] - moveBackAt[1], 400);
        QCOMPARE(moveBackAt[3] - moveBackAt[2], 800);
        QVERIFY(r->value->currentIntact);
        QVERIFY(!r->value->canRollback);
        // The message names errno 13, the failure that broke the swap, and not the 32 met while
        // moving back.
        QCOMPARE(*r->value->error, QStringLiteral("swap failed mid-way but auto-recovered to previous version: swap: CoachFileSystemError (errno 13)"));
        QCOMPARE(buildIn(p.current), QByteArray("old"));
    }

    void aFailedFirstRenameLeavesCurrentInPlace() {
        const CoachSwapPaths p = CoachSwapPaths::forUpdater(root());
        plantBuild(p.current, "old");
        plantBuild(p.staging, "new");
        // Fails the very first move, so current never leaves its place. The result still reports
        // the same auto-recovered wording as a real move back.
        CoachFs::setFaultHook([&](CoachFs::Op op, const QString& from, const QString&) { return op == CoachFs::Op::rename && from == p.current ? 1 : 0; });
        const auto r = runTask(performCoachSwap(p));
        QVERIFY(!r->value->ok);
        QVERIFY(r->value->currentIntact);
        QVERIFY(r->value->error->startsWith("swap failed mid-way but auto-recovered to previous version: swap: CoachFileSystemError (errno 1)"));
        QCOMPARE(buildIn(p.current), QByteArray("old"));
    }

    void anUndeletablePreviousStopsBeforeAnyRename() {
        const CoachSwapPaths p = CoachSwapPaths::forUpdater(root());
        plantBuild(p.current, "old");
        plantBuild(p.staging, "new");
        plantBuild(p.previous, "older");
        // Previous cannot be deleted, so its place stays taken. Going on would leave no free name
        // for the current build, hence the stop before any rename.
        CoachFs::setFaultHook([&](CoachFs::Op op, const QString& path, const QString&) { return op == CoachFs::Op::removeAll && path == p.previous ? 16 : 0; });
        const auto r = runTask(performCoachSwap(p));
        QVERIFY(!r->value->ok);
        QVERIFY(r->value->error->startsWith("swap preparation failed (rollback unsafe): failed to clear old previous/ before swap"));
        QVERIFY(!r->value->canRollback);
        QVERIFY(r->value->currentIntact);
        QCOMPARE(buildIn(p.current), QByteArray("old"));
        // Staging is untouched, so the same swap can be tried again without unpacking the bundle
        // anew.
        QCOMPARE(buildIn(p.staging), QByteArray("new"));
    }

    // What the disk holds after a death between two renames, and which repair puts it right.
    void diedAfterRowsAreRepaired_data() {
        QTest::addColumn<QString>("diedAfter");
        QTest::addColumn<bool>("bootstrap");
        QTest::addColumn<bool>("repaired");
        QTest::addColumn<QByteArray>("live");
        QTest::newRow("deleting previous") << "delete" << false << false << QByteArray("old");
        // The same disk state has two repairs. With current gone, the updater goes forward and
        // puts staging in place, while the bootstrap goes back to previous.
        QTest::newRow("current to previous, updater") << "current" << false << true << QByteArray("new");
        QTest::newRow("current to previous, bootstrap") << "current" << true << true << QByteArray("old");
        // Both renames are done by then, so current already holds the new build and neither repair
        // has work to do.
        QTest::newRow("staging to current, updater") << "staging" << false << false << QByteArray("new");
        QTest::newRow("staging to current, bootstrap") << "staging" << true << false << QByteArray("new");
    }
    void diedAfterRowsAreRepaired() {
        QFETCH(QString, diedAfter);
        QFETCH(bool, bootstrap);
        QFETCH(bool, repaired);
        QFETCH(QByteArray, live);
        const CoachSwapPaths p = bootstrap ? CoachSwapPaths::forBootstrap(root() + "/vexarin-coach-linux") : CoachSwapPaths::forUpdater(root());
        // Plants the folders as the death would leave them: after "delete" there is no previous,
        // after "current" there is no current, and after "staging" both exist and staging is gone.
        if (diedAfter == "delete") {
            plantBuild(p.current, "old");
            plantBuild(p.staging, "new");
        } else if (diedAfter == "current") {
            plantBuild(p.staging, "new");
            plantBuild(p.previous, "old");
        } else {
            plantBuild(p.current, "new");
            plantBuild(p.previous, "old");
        }
        const bool result = bootstrap ? CoachSwapPaths::restoreInterruptedInstall(p) : CoachSwapPaths::finishInterruptedSwap(p);
        QCOMPARE(result, repaired);
        QCOMPARE(buildIn(p.current), live);
        if (diedAfter == "delete") {
            // The next swap simply starts again.
            const auto r = runTask(performCoachSwap(p));
            QVERIFY(r->value->ok);
            QCOMPARE(buildIn(p.current), QByteArray("new"));
        }
    }

    void markFailedReplacesAnOlderFailedCopy() {
        const CoachSwapPaths p = CoachSwapPaths::forUpdater(root());
        plantBuild(p.current, "bad");
        plantBuild(p.previous, "good");
        // A failed copy from an earlier round must not block the move: it is replaced, so at most
        // the latest bad build is kept.
        plantBuild(p.current + ".failed", "earlier bad");
        QVERIFY(CoachSwapPaths::markFailedAndRestorePrevious(p));
        QCOMPARE(buildIn(p.current), QByteArray("good"));
        QCOMPARE(buildIn(p.current + ".failed"), QByteArray("bad"));
        QVERIFY(!QFileInfo::exists(p.previous));
        // The first call used up previous. The second has nothing to restore and reports false.
        QVERIFY(!CoachSwapPaths::markFailedAndRestorePrevious(p)); // no previous left
    }

    void userNamesLeavePaths_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The folder and the user name go together, the rest of the path stays.
        QTest::newRow("home") << "/home/player/.local/share/x" << "~/.local/share/x";
        QTest::newRow("windows") << "C:\\Users\\Player\\AppData" << "%USERPROFILE%\\AppData";
        // Windows paths match in any letter case and with either slash, and the separator after
        // the name is kept as it was.
        QTest::newRow("windows lower case") << "c:/users/Player/AppData" << "%USERPROFILE%/AppData";
        QTest::newRow("mac") << "rename /Users/ann/x failed" << "rename ~/x failed";
        QTest::newRow("no user") << "/opt/share/x" << "/opt/share/x";
    }
    void userNamesLeavePaths() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(redactUserPaths(text), expected);
    }
};

// Each test puts its archive at zipPath() and unpacks into staging() beside it. An entry climbing
// one level out of staging would therefore land in the test's own folder, where listTree() finds
// it.
class CoachZipTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString zipPath() const { return m_tmp->path() + "/bundle.zip"; }
    QString staging() const { return m_tmp->path() + "/vexarin-coach-linux.staging"; }

    std::shared_ptr<Pending<ZipExtractResult>> extract() { return runTask(extractCoachBundle(staging(), zipPath())); }

    // After a refusal: staging and the zip are gone and nothing else appeared.
    void expectCleanRefusal(const std::shared_ptr<Pending<ZipExtractResult>>& r, const QString& error, const QStringList& before) {
        // A failed check in here returns from this helper only; the calling test is marked as
        // failed but runs on.
        QVERIFY(r->done);
        QVERIFY(!r->value);
        QCOMPARE(r->error, error);
        QVERIFY(!QFileInfo::exists(staging()));
        QVERIFY(!QFileInfo::exists(zipPath()));
        // The listing was taken with the archive already written, so the archive is the one thing
        // that has to be missing from it now.
        QStringList expected = before;
        expected.removeAll("bundle.zip");
        QCOMPARE(listTree(m_tmp->path()), expected);
    }

private Q_SLOTS:
    void init() {
        setConsoleEcho(false);
        m_tmp = std::make_unique<QTemporaryDir>();
    }

    void aBundleUnpacksWithItsExecutable() {
        QVERIFY(writeZip(zipPath(), coachBundle("1.8.0")));
        const auto r = extract();
        QVERIFY2(r->value, qPrintable(r->error));
        // The path is cleaned because the extraction reports a normalised one and the comparison
        // is by text.
        const QString exe = QDir::cleanPath(staging() + "/Vexarin Coach/Vexarin Coach");
        QCOMPARE(r->value->executablePath, std::optional(exe));
        QCOMPARE(readAll(exe), fakeCoachBytes());
        QCOMPARE(readAll(staging() + "/Vexarin Coach/_internal/VERSION"), QByteArray("1.8.0\n"));
        // No permission bits come from the archive.
        QVERIFY(!(QFileInfo(exe).permissions() & QFile::ExeOwner));
        // The archive is used up on success as well, not just after a refusal.
        QVERIFY(!QFileInfo::exists(zipPath()));
    }

    void entryCountLimit_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("accepted");
        // The limit is inclusive: 50000 entries unpack, one more refuses the archive.
        QTest::newRow("50000") << 50000 << true;
        QTest::newRow("50001") << 50001 << false;
    }
    void entryCountLimit() {
        QFETCH(int, count);
        QFETCH(bool, accepted);
        QList<Entry> entries;
        entries.reserve(count);
        for (int i = 0; i < count; ++i) entries.append({QStringLiteral("f/%1").arg(i), {}, false, false, false});
        QVERIFY(writeZip(zipPath(), entries));
        // Must come after writeZip(), since expectCleanRefusal() takes the archive out of this
        // listing.
        const QStringList before = listTree(m_tmp->path());
        const auto r = extract();
        if (accepted) {
            QVERIFY2(r->value, qPrintable(r->error));
            QCOMPARE(QDir(staging() + "/f").entryList(QDir::Files).size(), count);
        } else {
            expectCleanRefusal(r, "ZipLimitException: archive has 50001 entries, limit 50000", before);
        }
    }

    void hostileNamesAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        // %1 stands for the parent of the staging folder, which differs from run to run and is
        // filled in by the test.
        QTest::newRow("parent") << "../x" << "ZipSlipException: entry escapes staging dir: ../x → %1/x";
        // Descending into a first does not help: a/.. is back at the root and the second .. leaves
        // it.
        QTest::newRow("deep parent") << "a/../../x" << "ZipSlipException: entry escapes staging dir: a/../../x → %1/x";
        QTest::newRow("absolute") << "/etc/x" << "ZipSlipException: absolute path entry: /etc/x";
        QTest::newRow("drive") << "C:x" << "ZipSlipException: absolute path entry: C:x";
        // Backslashes show as slashes in this message, whereas safeEntryRule, which calls the
        // check directly, sees them unchanged.
        QTest::newRow("unc") << "\\\\server\\x" << "ZipSlipException: absolute path entry: //server/x";
    }
    void hostileNamesAreRefused() {
        QFETCH(QString, name);
        QFETCH(QString, error);
        // The harmless entry comes first, so the check for an untouched folder also covers what
        // was accepted before the bad name.
        QVERIFY(writeZip(zipPath(), {{"fine.txt", "ok"}, {name, "evil"}}));
        const QStringList before = listTree(m_tmp->path());
        const auto r = extract();
        expectCleanRefusal(r, error.contains("%1") ? error.arg(QDir::cleanPath(staging() + "/..")) : error, before);
    }

    void safeEntryRule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("resolved");
        QTest::addColumn<QString>("reason");
        // Names are judged by where they end up, not by their dots: a/../b resolves to /s/b and is
        // accepted.
        QTest::newRow("inside") << "a/../b" << "/s/b" << "";
        QTest::newRow("dot segments") << "./a/./b" << "/s/a/b" << "";
        // An entry that resolves to the root itself is no error here; the empty name is one.
        QTest::newRow("root itself") << "a/.." << "/s" << "";
        // /s2/x begins with the text "/s", so a bare prefix comparison would let it through. The
        // root has to match as a whole path segment.
        QTest::newRow("sibling prefix") << "../s2/x" << "" << "entry escapes staging dir: ../s2/x → /s2/x";
        QTest::newRow("empty") << "" << "" << "empty or root entry name";
        QTest::newRow("unc") << "\\\\server\\x" << "" << "absolute path entry: \\\\server\\x";
        QTest::newRow("drive") << "z:/x" << "" << "absolute path entry: z:/x";
    }
    void safeEntryRule() {
        QFETCH(QString, name);
        QFETCH(QString, resolved);
        QFETCH(QString, reason);
        const SafeZipEntry e = safeZipEntryPath("/s", name);
        // An absent path or reason is compared as an empty string, so a row fills one of the two
        // and leaves the other blank.
        QCOMPARE(e.path.value_or(QString()), resolved);
        QCOMPARE(e.reason.value_or(QString()), reason);
    }

    void rootAndDotEntriesAreSkipped() {
        // "./" resolves to the staging root and is passed over. "a/../b" is written as b, and the
        // listing shows that no folder a is made on the way.
        QVERIFY(writeZip(zipPath(), {{"./", {}, true}, {"a/../b", "b"}, {"Vexarin Coach/Vexarin Coach", "x"}}));
        const auto r = extract();
        QVERIFY2(r->value, qPrintable(r->error));
        QCOMPARE(readAll(staging() + "/b"), QByteArray("b"));
        QCOMPARE(listTree(staging()), QStringList({"Vexarin Coach", "Vexarin Coach/Vexarin Coach", "b"}));
    }

    void symlinkEntriesAreRefusedEvenPointingInside() {
        // The link's target lies within the bundle, yet the archive is refused: the entry type
        // decides, not where the link leads.
        QVERIFY(writeZip(zipPath(), {{"Vexarin Coach/Vexarin Coach", "x"}, {"Vexarin Coach/link", "Vexarin Coach", false, true}}));
        const QStringList before = listTree(m_tmp->path());
        expectCleanRefusal(extract(), "ZipSlipException: symlink entry not allowed: Vexarin Coach/link", before);
    }

    void anEntryInflatingPastItsDeclaredSizeIsStopped() {
        QVERIFY(writeZip(zipPath(), {{"big.bin", QByteArray(200000, '\0')}}));
        // Lowers the declared size after writing, so the entry claims 1000 bytes and inflates to
        // 200000. The extraction has to count what really comes out instead of relying on the
        // header.
        QVERIFY(patchDeclaredSize(zipPath(), 1000));
        const QStringList before = listTree(m_tmp->path());
        expectCleanRefusal(extract(), "ZipLimitException: entry big.bin expands past its declared 1000 bytes", before);
    }

    void theDeclaredTotalIsCheckedBeforeWriting() {
        QVERIFY(writeZip(zipPath(), {{"a", QByteArray(600, 'a')}, {"b", QByteArray(600, 'b')}}));
        // The job is run directly here, without extractCoachBundle() around it, so the test makes
        // the staging folder itself.
        QVERIFY(QDir().mkpath(staging()));
        ExtractJob job;
        job.zipPath = zipPath();
        job.stagingRoot = staging();
        // Each entry fits on its own, but the two declare 600 + 600 = 1200 bytes. The empty
        // listing after the throw shows that the sum is checked before a is written.
        job.byteLimit = 1000;
        try {
            runExtractJob(job);
            QFAIL("no limit");
        } catch (const ZipLimitException& e) {
            QCOMPARE(e.message(), QStringLiteral("archive declares more than 1000 expanded bytes"));
        }
        QCOMPARE(listTree(staging()), QStringList());
        // Exactly the declared total is allowed. The second run also relies on the job leaving the
        // archive in place after a refusal.
        job.byteLimit = 1200;
        // An archive without a coach executable still unpacks; the result just carries no path.
        QVERIFY(!runExtractJob(job).executablePath);
        QCOMPARE(readAll(staging() + "/b"), QByteArray(600, 'b'));
    }

    void theLaterExecutableWinsInAnyCase() {
        // The file name is matched in any letter case and in any folder; of two matches the later
        // entry in the archive is reported.
        QVERIFY(writeZip(zipPath(), {{"a/Vexarin Coach", "first"}, {"b/VEXARIN COACH", "second"}}));
        const auto r = extract();
        QVERIFY2(r->value, qPrintable(r->error));
        QCOMPARE(r->value->executablePath, std::optional(QDir::cleanPath(staging() + "/b/VEXARIN COACH")));
    }

    void emptyOrBrokenArchives_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // The start of a ZIP structure without entries gets its own message, apart from bytes that
        // are no archive at all. In both cases the archive is deleted and no staging folder
        // remains.
        QTest::newRow("no entries") << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0') << "not a ZIP archive, or an empty one";
        QTest::newRow("not a zip") << QByteArray("hello, not a zip at all") << "Not a zip archive";
    }
    void emptyOrBrokenArchives() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFile f(zipPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const auto r = extract();
        QVERIFY(!r->value);
        QCOMPARE(r->error, error);
        QVERIFY(!QFileInfo::exists(zipPath()));
        QVERIFY(!QFileInfo::exists(staging()));
    }

    void rejectionsAreReportedUnderTheCallersTag_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("symlink");
        QTest::newRow("updater, slip") << "" << false;
        QTest::newRow("cached bundle, slip") << "backend_extract" << false;
        QTest::newRow("cached bundle, symlink") << "backend_extract" << true;
    }
    void rejectionsAreReportedUnderTheCallersTag() {
        QFETCH(QString, tag);
        QFETCH(bool, symlink);
        // Has to exist before the task starts, as the report is read back from its fake sink.
        SentryScope sentry;
        if (symlink) QVERIFY(writeZip(zipPath(), {{"l", "x", false, true}}));
        else QVERIFY(writeZip(zipPath(), {{"../x", "x"}}));
        // An empty tag stands for the call without the argument, which must fall back to
        // coach_updater as the tag's key.
        auto task = tag.isEmpty() ? CoachBundleInstaller::reportRejection(staging(), zipPath())
                                  : CoachBundleInstaller::reportRejection(staging(), zipPath(), tag);
        const auto r = runTask(std::move(task));
        // Reporting does not swallow the refusal: the caller still receives the exception.
        QVERIFY(r->error.startsWith("ZipSlipException: "));
        // Retries until the event arrives, since the report may be delivered after the task has
        // ended.
        QTRY_COMPARE(sentry.fake.count(), 1);
        const Json ev = sentry.fake.envelopes().first().event();
        const std::string key = (tag.isEmpty() ? QStringLiteral("coach_updater") : tag).toStdString();
        QCOMPARE(QString::fromStdString(ev["level"].get<std::string>()), QStringLiteral("warning"));
        // The tag's key names the caller and its value the kind of refusal, so one caller's slips
        // and symlinks can be told apart.
        QCOMPARE(QString::fromStdString(ev["tags"][key].get<std::string>()), symlink ? QStringLiteral("zip_symlink_rejected") : QStringLiteral("zip_slip_rejected"));
        QCOMPARE(QString::fromStdString(ev["message"]["formatted"].get<std::string>()),
                 symlink ? QStringLiteral("Coach bundle contains symlink entry — rejected") : QStringLiteral("Coach bundle Zip-Slip attempt — rejected"));
        QCOMPARE(QString::fromStdString(ev["contexts"]["handled_warning"]["entry_name"].get<std::string>()), symlink ? QStringLiteral("l") : QStringLiteral("../x"));
    }
};

VEXARIN_TEST(CoachSwapTest)
VEXARIN_TEST(CoachZipTest)
#include "tst_coach_swap_zip.moc"
