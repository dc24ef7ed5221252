/*
 * Drives a TourProvider through its operations and checks what they leave behind: the provider's
 * own state, the changed signal, the analytics log, the console lines and the flags in storage.
 * Most tests build a TourEnv, give its storage and analytics to a provider, bring the tour to some
 * stop and then look at the effect of the next call. The rest check the wire names of the modes,
 * the stop table and the copy it is built from. That copy is static state shared by all tests, so
 * init and cleanup load the built-in text again around each one.
 */
#include "test_registry.h"

#include "tour_test_env.h"

#include "core/utils/console_log.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// Runs a few operations written as words: "first next*5 anchor:6 completed" ("completed" plants the
// stored completed flag; "paused" the paused flag).
void run(TourProvider& p, StorageService& s, const QString& script) {
    // Words run from left to right, and empty parts are dropped, so an empty setup runs nothing at
    // all. "first next*5" starts the tour at 0 and leaves it at stop 5.
    for (const QString& word : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(QLatin1Char('*'));
        // The count has to be a number: toInt gives 0 for other text, and the word would then run
        // zero times without a failure.
        const int times = parts.size() > 1 ? parts[1].toInt() : 1;
        const QString op = parts[0];
        // The operations' return values are dropped here; the callers judge by state and events.
        // QFAIL on an unknown word marks the test failed but returns from this helper only, so the
        // caller goes on.
        for (int i = 0; i < times; ++i) {
            if (op == "first") p.maybeStartFirstRun();
            else if (op == "replay") p.replay();
            else if (op == "next") p.next();
            else if (op == "back") p.back();
            else if (op == "jump") p.jumpToGameAnalysis();
            else if (op.startsWith("anchor:")) p.onAnchorAction(op.mid(7).toInt());
            else if (op == "complete") p.complete();
            else if (op == "skip") p.skip();
            else if (op == "pause") p.pauseUntilSessionEnd();
            else if (op == "resume") p.resumeFromSessionEnd();
            else if (op == "mini") p.startSessionEndMiniTour();
            else if (op == "finishMini") p.finishMiniTour();
            else if (op == "seen") p.markSessionEndSeen();
            else if (op == "completed") s.setWelcomeTourCompleted(true);
            else if (op == "paused") s.setWelcomeTourPausedAtSessionEnd(true);
            else QFAIL(qPrintable("unknown step " + op));
        }
    }
}

// Absent keys and values that are not integers come back as -999, which is no stop number or
// total, so a wrong payload shows up as a failed comparison instead of a JSON exception. The
// contains check must come first, as indexing a const object needs an existing key.
int jsonInt(const Json& j, const char* key) { return j.contains(key) && j[key].is_number_integer() ? j[key].get<int>() : -999; }
QString jsonText(const Json& j, const char* key) {
    return j.contains(key) && j[key].is_string() ? QString::fromStdString(j[key].get<std::string>()) : QStringLiteral("<none>");
}
} // namespace

class TourProviderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt calls this before each test and each data row, so a copy replaced by an earlier test is
    // never what the next one sees.
    void init() {
        loadBuiltInTourCopy();
        setConsoleEcho(false);
    }
    // Runs after a failed test too, so neither a broken copy nor the silenced console outlasts the
    // test that left it.
    void cleanup() {
        loadBuiltInTourCopy();
        setConsoleEcho(true);
    }

    // Each row brings a fresh provider to a state with setup, runs op and lists what op alone
    // causes. Events and notifications from setup are not counted.
    void operations_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("active");
        // The index outlives the tour: after an end, a skip or a pause it still names the last
        // stop, so it says nothing without the active column.
        QTest::addColumn<int>("stop");
        QTest::addColumn<bool>("mini");
        QTest::addColumn<QStringList>("events");
        // How often changed is emitted. It is one for an operation that does something, even if
        // that logs two events, and zero for one that is ignored or only marks a flag.
        QTest::addColumn<int>("notified");
        // One digit per flag in that order: "010" is paused only, "101" is completed and session
        // end seen.
        QTest::addColumn<QString>("flags");  // completed, paused, session-end seen
        const QStringList none;
        const QStringList viewed{"tour_stop_viewed"};
        QTest::newRow("first run starts at 0") << "" << "first" << true << 0 << false << QStringList{"tour_started", "tour_stop_viewed"} << 1 << "000";
        QTest::newRow("first run while active") << "first" << "first" << true << 0 << false << none << 0 << "000";
        QTest::newRow("first run once completed") << "completed" << "first" << false << 0 << false << none << 0 << "100";
        // Starting does not clear the paused flag either, hence "010" afterwards; completed is the
        // flag that stops a first run.
        QTest::newRow("first run ignores the paused flag") << "paused" << "first" << true << 0 << false
                                                           << QStringList{"tour_started", "tour_stop_viewed"} << 1 << "010";
        QTest::newRow("next moves one stop") << "first next*4" << "next" << true << 5 << false << viewed << 1 << "000";
        // Stops run from 0 to 30, so next at 30 has nowhere to go and completes the tour. The
        // index stays 30 instead of becoming 31.
        QTest::newRow("next at 30 completes") << "first next*30" << "next" << false << 30 << false << QStringList{"tour_completed"} << 1 << "100";
        QTest::newRow("next while inactive") << "" << "next" << false << 0 << false << none << 0 << "000";
        QTest::newRow("back at 0") << "first" << "back" << true << 0 << false << none << 0 << "000";
        QTest::newRow("back at 3") << "first next*3" << "back" << true << 2 << false << viewed << 1 << "000";
        // The mini tour begins at 15, so back stops there. In the main tour the same call at 15
        // goes on to 14, as the row two below shows.
        QTest::newRow("back at 15 in the mini tour") << "completed mini" << "back" << true << 15 << true << none << 0 << "100";
        QTest::newRow("back at 16 in the mini tour") << "completed mini next" << "back" << true << 15 << true << viewed << 1 << "100";
        QTest::newRow("back at 15 in the main tour") << "first next*15" << "back" << true << 14 << false << viewed << 1 << "000";
        // An anchor action counts only while its own stop is shown; one for stop 6 arriving at
        // stop 5 is ignored.
        QTest::newRow("anchor action 6 at stop 5") << "first next*5" << "anchor:6" << true << 5 << false << none << 0 << "000";
        QTest::newRow("anchor action 6 at stop 6") << "first next*6" << "anchor:6" << true << 7 << false << viewed << 1 << "000";
        // Stop 14 is the exception among the action stops: its action does not advance to 15 but
        // hides the tour and stores the paused flag, from which resume continues.
        QTest::newRow("anchor action 14 pauses") << "first next*14" << "anchor:14" << false << 14 << false << QStringList{"tour_paused"} << 1 << "010";
        QTest::newRow("anchor action while inactive") << "" << "anchor:0" << false << 0 << false << none << 0 << "000";
        // Goes from 14 straight to 18 with one viewed event; the stops between are not reported.
        QTest::newRow("jump to game analysis") << "first next*14" << "jump" << true << 18 << false << viewed << 1 << "000";
        QTest::newRow("replay while active restarts") << "first next*3" << "replay" << true << 0 << false
                                                      << QStringList{"tour_started", "tour_stop_viewed"} << 1 << "000";
        // All three flags are set beforehand, so "000" shows that replay clears each of them.
        QTest::newRow("replay clears every flag") << "completed paused seen" << "replay" << true << 0 << false
                                                  << QStringList{"tour_started", "tour_stop_viewed"} << 1 << "000";
        QTest::newRow("skip the main tour") << "first next*3" << "skip" << false << 3 << false << QStringList{"tour_skipped"} << 1 << "100";
        // Setup has already planted completed; what skipping the mini tour adds is the last digit,
        // session end seen.
        QTest::newRow("skip the mini tour") << "completed mini next" << "skip" << false << 16 << false << QStringList{"tour_skipped"} << 1 << "101";
        QTest::newRow("skip while inactive") << "" << "skip" << false << 0 << false << none << 0 << "000";
        // The flags go from "010" to "100". Complete works from any stop, here from 0, and leaves
        // the index there.
        QTest::newRow("complete clears paused") << "paused first" << "complete" << false << 0 << false << QStringList{"tour_completed"} << 1 << "100";
        // Paused at 14, the tour comes back at 15, the stop after the one whose action paused it,
        // and the paused flag is used up.
        QTest::newRow("resume when paused") << "first next*14 anchor:14" << "resume" << true << 15 << false
                                            << QStringList{"tour_resumed", "tour_stop_viewed"} << 1 << "000";
        QTest::newRow("resume when not paused") << "" << "resume" << false << 0 << false << none << 0 << "000";
        // A running tour ignores resume, and the paused flag is left as it was, not consumed.
        QTest::newRow("resume while active") << "paused first" << "resume" << true << 0 << false << none << 0 << "010";
        QTest::newRow("mini tour starts at 15") << "completed" << "mini" << true << 15 << true
                                                << QStringList{"tour_session_end_started", "tour_stop_viewed"} << 1 << "100";
        QTest::newRow("mini tour while active") << "first" << "mini" << true << 0 << false << none << 0 << "000";
        // From 15 two steps lead to 17. Finishing logs the same tour_completed event as the main
        // tour but marks session end seen.
        QTest::newRow("finish the mini tour") << "completed mini next*2" << "finishMini" << false << 17 << false
                                              << QStringList{"tour_completed"} << 1 << "101";
        QTest::newRow("finish outside the mini tour") << "first" << "finishMini" << true << 0 << false << none << 0 << "000";
        QTest::newRow("mark session end seen") << "" << "seen" << false << 0 << false << none << 0 << "001";
    }
    void operations() {
        QFETCH(QString, setup);
        QFETCH(QString, op);
        QFETCH(bool, active);
        QFETCH(int, stop);
        QFETCH(bool, mini);
        QFETCH(QStringList, events);
        QFETCH(int, notified);
        QFETCH(QString, flags);
        TourEnv env;
        // The provider holds raw pointers into env, so it is declared after it and destroyed
        // before it.
        TourProvider p(env.storage.get(), &env.analytics);
        // The seen flag is planted straight in storage, then the word is taken out of a copy of
        // setup, since remove changes the string it is called on. Left in, it would make run call
        // markSessionEndSeen on the provider.
        if (setup.contains("seen")) env.storage->setWelcomeTourSessionEndSeen(true);
        run(p, *env.storage, QString(setup).remove("seen"));
        // Length of the log after setup; mid(before) below cuts those older events off.
        const int before = int(env.analytics.eventLog().size());
        // Created after setup, so it counts only the signals op causes.
        QSignalSpy changed(&p, &TourProvider::changed);
        run(p, *env.storage, op);
        QCOMPARE(p.isActive(), active);
        QCOMPARE(p.stopIndex(), stop);
        QCOMPARE(p.isMiniTour(), mini);
        QCOMPARE(changed.count(), notified);
        // The log may fill after the call returns, so this waits for the expected length before
        // the names are compared. A missing event fails here by timeout.
        QTRY_COMPARE(int(env.analytics.eventLog().size()), before + int(events.size()));
        QCOMPARE(env.eventNames().mid(before), events);
        const QString stored = QString::number(int(env.storage->isWelcomeTourCompleted())) +
                               QString::number(int(env.storage->isWelcomeTourPausedAtSessionEnd())) +
                               QString::number(int(env.storage->isWelcomeTourSessionEndSeen()));
        QCOMPARE(stored, flags);
    }

    // Every event carries the stop shown (or the one the tour stopped at), the mode and 31.
    void eventPayloadsAndConsoleLines() {
        TourEnv env;
        ConsoleCapture console;
        TourProvider p(env.storage.get(), &env.analytics);
        QVERIFY(p.maybeStartFirstRun());
        p.next();
        p.next();
        p.skip();
        // Four calls give five events: the start logs tour_started and the view of stop 0, each
        // next a view, and skip the last.
        QTRY_COMPARE(env.eventNames(), (QStringList{"tour_started", "tour_stop_viewed", "tour_stop_viewed", "tour_stop_viewed", "tour_skipped"}));
        // eventLog has the newest entry first, the reverse of eventNames: last() is tour_started,
        // and at(1) further down is the view of stop 2, just before the skip at index 0.
        const Json started = env.analytics.eventLog().last().properties;
        QCOMPARE(jsonInt(started, "stop_index"), 0);
        QCOMPARE(jsonText(started, "tour_mode"), QStringLiteral("first_run"));
        QCOMPARE(jsonInt(started, "total_stops"), 31);
        QCOMPARE(jsonInt(env.analytics.eventLog().at(1).properties, "stop_index"), 2);
        QCOMPARE(jsonInt(env.lastProperties("tour_skipped"), "stop_index"), 2);
        QVERIFY(console.contains("[TOUR] should show tour: true (first launch)"));
        QVERIFY(console.contains("[TOUR] advanced to stop 2"));
        QVERIFY(console.contains("[TOUR] skipped at stop 2"));
        // The skip stored the completed flag, and that alone makes a second first run refuse.
        QVERIFY(!p.maybeStartFirstRun());
        QVERIFY(console.contains("[TOUR] should show tour: false (already seen)"));

        // The completed flag does not hold back the mini tour. It runs from 15 to 17, and 17 is
        // the stop its completion event must carry.
        p.startSessionEndMiniTour();
        p.next();
        p.next();
        p.finishMiniTour();
        QTRY_COMPARE(env.eventNames().last(), QStringLiteral("tour_completed"));
        QCOMPARE(jsonInt(env.lastProperties("tour_completed"), "stop_index"), 17);
        QCOMPARE(jsonText(env.lastProperties("tour_completed"), "tour_mode"), QStringLiteral("session_end"));
        QVERIFY(console.contains("[TOUR] mini-tour completed at stop 17"));
    }

    // The mode is not kept across a quit: a replay paused at 14 resumes in the next run as a first run.
    void flagsAcrossARestart() {
        TourEnv env;
        {
            // The inner scope ends this provider before the restart; the next one is given the
            // storage pointer fetched afterwards.
            TourProvider p(env.storage.get(), &env.analytics);
            p.replay();
            run(p, *env.storage, "next*14 anchor:14");
            QVERIFY(!p.isActive());
            QCOMPARE(env.storage->getWelcomeTourMode(), std::optional<QString>("replay"));
        }
        env.restart();
        QVERIFY(env.storage->isWelcomeTourPausedAtSessionEnd());
        // The paused flag survives the restart but the mode does not, so the new provider has no
        // stored mode to take up on resume.
        QCOMPARE(env.storage->getWelcomeTourMode(), std::nullopt);
        TourProvider next(env.storage.get(), &env.analytics);
        // A stored pause does not start the tour on construction; it takes the explicit resume.
        QVERIFY(!next.isActive());
        next.resumeFromSessionEnd();
        QVERIFY(next.isActive());
        QCOMPARE(next.stopIndex(), 15);
        QCOMPARE(next.mode(), TourMode::firstRun);
        QTRY_COMPARE(jsonText(env.lastProperties("tour_resumed"), "tour_mode"), QStringLiteral("first_run"));
        // The event names the stop resumed at, 15, not the 14 where the tour was paused.
        QCOMPARE(jsonInt(env.lastProperties("tour_resumed"), "stop_index"), 15);
        QVERIFY(!env.storage->isWelcomeTourPausedAtSessionEnd());
    }

    // Within one run the stored mode comes back, and a mini tour in between does not replace it.
    void miniTourDoesNotStoreItsMode() {
        TourEnv env;
        TourProvider p(env.storage.get(), &env.analytics);
        p.replay();
        run(p, *env.storage, "next*14 anchor:14");
        // Possible because the pause left the tour inactive. mode() turns to sessionEnd while the
        // stored value stays "replay".
        p.startSessionEndMiniTour();
        QCOMPARE(p.mode(), TourMode::sessionEnd);
        p.next();
        p.next();
        p.finishMiniTour();
        QCOMPARE(env.storage->getWelcomeTourMode(), std::optional<QString>("replay"));
        // The mini tour left the index at 17, yet resume goes to 15: the stop to resume at does
        // not depend on where the index stands.
        p.resumeFromSessionEnd();
        QCOMPARE(p.mode(), TourMode::replay);
        QCOMPARE(p.stopIndex(), 15);
    }

    void storedModeThatIsNoWireValue() {
        TourEnv env;
        TourProvider p(env.storage.get(), &env.analytics);
        // Without this flag resume would do nothing and the test would pass for the wrong reason.
        env.storage->setWelcomeTourPausedAtSessionEnd(true);
        // Set before the bogus value is stored, so that the bogus value is what resume finds.
        // Replay is used because a fall back to firstRun would then be noticed.
        p.setMode(TourMode::replay);
        env.storage->setWelcomeTourMode(QStringLiteral("bogus"));
        p.resumeFromSessionEnd();
        QCOMPARE(p.mode(), TourMode::replay);
    }

    // Only the exact wire text is accepted: no case folding and no trimming.
    void modeFromWire_data() {
        QTest::addColumn<QVariant>("wire");
        QTest::addColumn<int>("mode");  // -1: none
        QTest::newRow("first_run") << QVariant("first_run") << int(TourMode::firstRun);
        QTest::newRow("replay") << QVariant("replay") << int(TourMode::replay);
        QTest::newRow("session_end") << QVariant("session_end") << int(TourMode::sessionEnd);
        QTest::newRow("other case") << QVariant("Replay") << -1;
        QTest::newRow("padded") << QVariant(" replay") << -1;
        QTest::newRow("empty") << QVariant("") << -1;
        QTest::newRow("no text") << QVariant() << -1;
    }
    void modeFromWire() {
        QFETCH(QVariant, wire);
        QFETCH(int, mode);
        // An invalid QVariant stands for no text at all and is passed as nullopt, apart from a
        // text that is merely empty.
        const auto got = tourModeFromWire(wire.isValid() ? std::optional<QString>(wire.toString()) : std::nullopt);
        QCOMPARE(got ? int(*got) : -1, mode);
        // Each accepted text must also come back unchanged from the mode, so the two conversions
        // stay in step.
        if (got) QCOMPARE(tourModeWire(*got), wire.toString());
    }

    // A failed flag write is reported by the storage service under its setter's name, nothing
    // escapes the operation, and listeners still hear that the tour is no longer shown.
    void failedWriteDuringComplete() {
        TourEnv env;
        TourProvider p(env.storage.get(), &env.analytics);
        // Stop 30 is reached before the lock is taken, so the next() under it is the one that
        // completes the tour.
        run(p, *env.storage, "first next*30");
        QSignalSpy changed(&p, &TourProvider::changed);
        ReportCollector reports;
        ConsoleCapture console;
        {
            // Holds the write lock on the database file so that the flag writes in next() fail.
            // The block releases it before the stored flag is read back below.
            WriteLockHolder lock(env.dirs.databaseFile());
            QVERIFY(lock.ok());
            p.next();
        }
        QVERIFY(!p.isActive());
        QCOMPARE(p.currentStop(), nullptr);
        QCOMPARE(changed.count(), 1);
        // The report names the paused setter, although the tour was completing: completing also
        // clears that flag, as the operations rows show.
        QCOMPARE(reports.countWithReason("Storage Error - StorageService.setWelcomeTourPausedAtSessionEnd"), 1);
        QVERIFY(console.contains("[TOUR] completed at stop 30"));
        QVERIFY(console.contains("[TOUR] complete could not store the tour state"));
        QVERIFY(!env.storage->isWelcomeTourCompleted());
    }

    void stopTableFromTheBuiltInCopy() {
        const auto& stops = kTourStops();
        // Stops 0 to 30, the same 31 that the events carry as total_stops.
        QCOMPARE(int(stops.size()), 31);
        QStringList noSkip, onAction, labels;
        for (int i = 0; i < int(stops.size()); ++i) {
            const TourStop& s = stops[size_t(i)];
            // The position in the table and the index field must agree, since the provider speaks
            // of stops by number alone.
            QCOMPARE(s.index, i);
            QVERIFY(!s.title.isEmpty());
            QVERIFY(!s.body.isEmpty());
            // Stop 0 is the welcome modal and points at nothing; each later stop has exactly one
            // anchor.
            QCOMPARE(s.anchors.size(), i == 0 ? 0 : 1);
            QCOMPARE(s.placement == TourPlacement::welcomeModal, i == 0);
            // The exceptions are gathered and compared as whole lists after the loop, so a failure
            // shows which stop was added or lost.
            if (!s.showSkip) noSkip << QString::number(i);
            if (s.advanceOnAnchorAction) onAction << QString::number(i);
            if (s.primaryLabel != "Next") labels << QString::number(i) + "=" + s.primaryLabel;
        }
        QCOMPARE(noSkip, (QStringList{"14", "23", "30"}));
        // Stops 6 and 14 are those used in the anchor action rows above: one advances, the other
        // pauses.
        QCOMPARE(onAction, (QStringList{"6", "14", "19"}));
        QCOMPARE(labels, (QStringList{"14=Continue Tour", "30=Got It"}));
        QCOMPARE(stops[14].body.count(QStringLiteral("\n\n")), 1);
        QCOMPARE(stops[11].scrollIntoView, false);
        QCOMPARE(stops[2].scrollIntoView, true);
        QCOMPARE(stops[18].anchors, QStringList{"MainTabsTour.tabGameAnalysis"});
    }

    // Title and body are required text, the button label is optional. Messages are compared in
    // full, so a change of wording has to be made here too.
    void copyErrors_data() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("accessor");
        QTest::addColumn<QString>("expected");  // the value, or "error: " and the message
        const QString prefix = QStringLiteral("error: ");
        QTest::newRow("missing entry") << R"({"other": {"title": "T", "body": "B"}})" << "title"
                                       << prefix + "TourCopy: missing entry \"welcome\" in tour_copy_data. Did you forget to call "
                                                   "TourCopy.load() during app startup, or did you rename a stop without updating the JSON?";
        // An entry of the wrong type is treated as if it were not there, hence the same message as
        // above.
        QTest::newRow("entry not an object") << R"({"welcome": "text"})" << "body"
                                             << prefix + "TourCopy: missing entry \"welcome\" in tour_copy_data. Did you forget to call "
                                                         "TourCopy.load() during app startup, or did you rename a stop without updating the JSON?";
        QTest::newRow("missing body") << R"({"welcome": {"title": "T"}})" << "body"
                                      << prefix + "TourCopy: entry \"welcome\" is missing required string field \"body\" in tour_copy_data.";
        QTest::newRow("title not text") << R"({"welcome": {"title": 3, "body": "B"}})" << "title"
                                        << prefix + "TourCopy: entry \"welcome\" is missing required string field \"title\" in tour_copy_data.";
        QTest::newRow("label absent") << R"({"welcome": {"title": "T", "body": "B"}})" << "label" << "Next";
        // A null label counts as absent and gives "Next"; other values that are not text are
        // errors naming the type found.
        QTest::newRow("label null") << R"({"welcome": {"title": "T", "body": "B", "primary_button_label": null}})" << "label" << "Next";
        QTest::newRow("label text") << R"({"welcome": {"title": "T", "body": "B", "primary_button_label": "Go"}})" << "label" << "Go";
        QTest::newRow("label a number") << R"({"welcome": {"title": "T", "body": "B", "primary_button_label": 7}})" << "label"
                                        << prefix + "TourCopy: entry \"welcome\" field \"primary_button_label\" must be a string (got number) in tour_copy_data.";
        QTest::newRow("label a list") << R"({"welcome": {"title": "T", "body": "B", "primary_button_label": ["a"]}})" << "label"
                                      << prefix + "TourCopy: entry \"welcome\" field \"primary_button_label\" must be a string (got array) in tour_copy_data.";
    }
    void copyErrors() {
        QFETCH(QString, document);
        QFETCH(QString, accessor);
        QFETCH(QString, expected);
        TourCopy::resetForTest();
        // Stands outside the try on purpose: a faulty entry must load without an exception and
        // fail only when it is asked for.
        TourCopy::loadFrom(document.toUtf8().constData());
        QString got;
        try {
            const QString id = QStringLiteral("welcome");
            got = accessor == "title" ? TourCopy::title(id) : accessor == "body" ? TourCopy::body(id) : TourCopy::primaryButtonLabel(id);
        } catch (const TourCopyError& e) {
            got = QStringLiteral("error: ") + QString::fromUtf8(e.what());
        }
        QCOMPARE(got, expected);
    }

    void beforeLoadEveryLookupFails() {
        TourCopy::resetForTest();
        QVERIFY_THROWS_EXCEPTION(TourCopyError, TourCopy::entry(QStringLiteral("welcome")));
        // The stop table takes its texts from the copy, so it cannot be built without one.
        QVERIFY_THROWS_EXCEPTION(TourCopyError, kTourStops());
    }

    // An incomplete copy never gives a half-built stop: the tour stays off, the fault logged and reported.
    void brokenCopyKeepsTheTourOff() {
        QByteArray doc(kTourCopyDocument);
        const QByteArray body = R"("body": "Your Steam avatar and current Dota 2 rank.",)";
        // Guards the test itself: replacing text that is not there does nothing, and the tour
        // would then start from a complete copy.
        QVERIFY(doc.contains(body));
        // The removed text includes its trailing comma, so the document stays valid JSON and only
        // the one field is missing.
        doc.replace(body, "");
        TourCopy::resetForTest();
        TourCopy::loadFrom(doc.constData());
        // The stops have to be dropped as well, so that the table is built again from the broken
        // copy.
        TourStops::resetForTest();
        TourEnv env;
        ReportCollector reports;
        ConsoleCapture console;
        TourProvider p(env.storage.get(), &env.analytics);
        QSignalSpy changed(&p, &TourProvider::changed);
        QVERIFY(!p.maybeStartFirstRun());
        p.replay();
        p.startSessionEndMiniTour();
        QVERIFY(!p.isActive());
        QCOMPARE(p.currentStop(), nullptr);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(env.analytics.eventLog().size(), 0);
        // One report for each of the three attempts to start: the first run, the replay and the
        // mini tour.
        QCOMPARE(reports.countWithReason("Tour Error - kTourStops"), 3);
        QVERIFY(console.contains("[TOUR] tour copy unusable (tour disabled): TourCopy: entry \"pp.avatar\" is missing required string field \"body\""));
        // The replay stored nothing either.
        QVERIFY(!env.storage->isWelcomeTourCompleted());
    }
};

// Q_OBJECT in a .cpp file needs the .moc include below, placed after the class it describes.
VEXARIN_TEST(TourProviderTest)
#include "tst_tour_provider.moc"
