// The voice rows against the real coach service and the fake coach as a child process: the texts
// without a coach, loading, switching speech, choosing and sampling voices, the volume slider, a
// coach that refuses and a coach that answers garbage.
#include "settings_env.h"
#include "../session/session_env.h"
#include "test_registry.h"

#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "presentation/screens/main_layout/main_layout_screen.h"
#include "presentation/screens/settings/settings_screen.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/voice_settings.h"

#include <QJsonArray>
#include <QTest>
#include <QVBoxLayout>

namespace {
QJsonObject voice(const char* id, const char* name) { return QJsonObject{{"id", id}, {"name", name}}; }

// The window is declared last, so it is destroyed first, while the provider, storage and analytics
// that deps() points to still exist. The provider takes env.services(), so env has to come before
// it.
struct VoiceWorld {
    SessionEnv env;
    AnalyticsCapture capture;
    GoalSettingProvider goals{env.services()};
    TestWindow window;

    VoiceRowDeps deps() { return {&goals, &env.data.storage, &capture.analytics}; }
    bool start() { return startSession(goals); }
    // Builds a row and puts it in the window at once. Whether this runs before or after start()
    // picks the case: after it, a row begins in its loading text; before it, the row shows its
    // "Launch the game" text.
    template <class Row>
    Row* row() {
        auto* r = new Row(deps());
        window.add(r);
        return r;
    }
    // The count covers the whole test so far, so callers compare it with an earlier count or with
    // the exact total they expect.
    int requests(const char* path) const { return int(env.coachRequests(QString::fromLatin1(path)).size()); }
    // Needs at least one recorded request for the path, because last() on an empty list is not
    // allowed. Call it only after waiting for the request to finish.
    QJsonObject lastBody(const char* path) const { return SessionEnv::bodyOf(env.coachRequests(QString::fromLatin1(path)).last()); }
};

// An empty optional means the row shows no result line, which is different from a line with empty
// text.
std::optional<QString> lineOf(ResultLineController* c) { return c->message(); }
}  // namespace

class VoiceRowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setConsoleEcho(false); }

    void withoutACoach_data() {
        QTest::addColumn<QString>("stored");  // "-" for none
        QTest::addColumn<double>("volume");
        QTest::newRow("stored volume") << "35" << 35.0;
        QTest::newRow("nothing stored") << "-" << 50.0;
        QTest::newRow("not a number") << "loud" << 50.0;
    }
    void withoutACoach() {
        QFETCH(QString, stored);
        QFETCH(double, volume);
        VoiceWorld w;
        // Stored before the rows are built, because the slider's value is checked right after
        // construction without any wait. With "-" the key stays absent, so the 50 expected there
        // is the default and not a stored value.
        if (stored != QLatin1String("-")) w.env.data.storage.cacheString(QStringLiteral("mentor_volume"), stored);
        auto* speech = w.row<VoiceFeedbackWidget>();
        auto* voices = w.row<VoiceChangeWidget>();
        auto* level = w.row<VoiceVolumeWidget>();
        QCOMPARE(speech->statusText(), QStringLiteral("Launch the game to turn voice coaching on or off."));
        QCOMPARE(voices->statusText(), QStringLiteral("Launch the game to change the voice."));
        QCOMPARE(level->subtitleText(), QStringLiteral("Launch the game to adjust the volume."));
        // Dimmed while there is no coach; the same switch is expected at 1.0 once the coach has
        // answered in speechSwitch.
        QCOMPARE(speech->switchOpacity(), 0.45);
        QVERIFY(!level->slider()->active());
        QCOMPARE(level->slider()->value(), volume);
        // Flipping the dimmed switch says why and changes nothing.
        QTest::mouseClick(speech->toggle(), Qt::LeftButton);
        QCOMPARE(lineOf(speech->resultLine()), std::optional(QStringLiteral("Launch the game to turn voice coaching on or off.")));
        // The click does not leave the switch flipped: it stays on, which is also the value it had
        // before any coach answered.
        QCOMPARE(speech->toggle()->value(), true);
        voices->toggleList();
        QCOMPARE(lineOf(voices->resultLine()), std::optional(QStringLiteral("Please try again later")));
        QVERIFY(!voices->isOpen());
        // The click was answered from the row itself, so no toggle request may have reached the
        // coach.
        QCOMPARE(w.requests("/tts_toggle"), 0);
    }

    void speechSwitch() {
        VoiceWorld w;
        // Answers are registered before start() so that the first request a row makes already
        // finds them.
        w.env.answer("/tts_status", 200, QJsonObject{{"enabled", true}});
        w.env.answer("/tts_toggle", 200, QJsonObject{{"enabled", false}});
        QVERIFY(w.start());
        auto* speech = w.row<VoiceFeedbackWidget>();
        // Read straight after building the row, before the wait below lets the coach's answer in.
        QCOMPARE(speech->statusText(), QStringLiteral("Loading\u2026"));
        QVERIFY(waitFor([&] { return !speech->loading(); }));
        QCOMPARE(speech->statusText(), QStringLiteral("On. The coach speaks during your matches."));
        QCOMPARE(speech->switchOpacity(), 1.0);
        speech->flip(false);
        // flip() enters the saving state before it returns; the new value is only taken as settled
        // when the coach has answered.
        QCOMPARE(speech->statusText(), QStringLiteral("Saving\u2026"));
        QVERIFY(waitFor([&] { return !speech->saving(); }));
        QCOMPARE(speech->statusText(), QStringLiteral("Off. The coach stays silent."));
        QCOMPARE(lineOf(speech->resultLine()), std::optional(QStringLiteral("Voice coaching off")));
        // The coach gets a JSON boolean, while the analytics event checked next carries the same
        // value as the text "false".
        QCOMPARE(w.lastBody("/tts_toggle").value("enabled"), QJsonValue(false));
        QTRY_COMPARE(w.capture.last(QStringLiteral("tab_voicecoach_settings")).value(QStringLiteral("enabled")), QStringLiteral("false"));

        // A refusal keeps the switch where the coach still is.
        w.env.answer("/tts_toggle", 500, QJsonObject{});
        // The coach last confirmed off, so after the 500 both the row's state and the visible
        // switch have to be back at off, although on was asked for.
        speech->flip(true);
        QVERIFY(waitFor([&] { return !speech->saving(); }));
        QCOMPARE(speech->speechEnabled(), false);
        QCOMPARE(speech->toggle()->value(), false);
        QCOMPARE(lineOf(speech->resultLine()), std::optional(QStringLiteral("Voice coaching was not changed. Check the coach is running and try again.")));
        QVERIFY(w.env.data.consoleHas(QStringLiteral("Failed to update voice feedback status: the coach did not confirm the change")));
    }

    // The settings page as the main layout shows it, with the coach up: turning voice coaching
    // off shows "Voice coaching off" for 2 s, and neither its coming nor its going moves the rows
    // under it.
    void turningSpeechOffMovesNothingBelow() {
        VoiceWorld w;
        w.env.answer("/tts_status", 200, QJsonObject{{"enabled", true}});
        w.env.answer("/tts_toggle", 200, QJsonObject{{"enabled", false}});
        QVERIFY(w.start());
        // Taken over only after the session is up. From here on, timers made through Clock wait
        // for advance(), so the result line cannot run out during the real-time waits below.
        ManualClock clock;
        QWidget window;
        window.resize(1440, 900);
        AppScaleShell::install(&window);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        auto* area = new MainLayoutPageArea(QStringLiteral("settings"), false, {});
        col->addWidget(area);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SettingsScreenDeps d;
        d.goals = &w.goals;
        d.storage = &w.env.data.storage;
        d.analytics = &w.capture.analytics;
        auto* screen = new SettingsScreen(d);
        area->setPage(screen);
        // The rows are looked up in the next lines, so the page's content must exist by then.
        screen->ensureBuilt();
        auto* speech = screen->findChild<VoiceFeedbackWidget*>();
        auto* voices = screen->findChild<VoiceChangeWidget*>();
        auto* level = screen->findChild<VoiceVolumeWidget*>();
        QVERIFY(speech && voices && level);
        QVERIFY(waitFor([&] { return !speech->loading() && speech->speechEnabled(); }));
        // Handling one layout change can post further events, so several passes run before any
        // position is read.
        const auto settle = [] {
            for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
        };
        // Measures the top edge of the two rows below the speech row in window coordinates, so a
        // shift caused by any widget around them shows up too, not just one inside their own
        // parent.
        const auto places = [&] {
            QList<int> out;
            for (QWidget* row : {static_cast<QWidget*>(voices), static_cast<QWidget*>(level)}) out << row->mapTo(&window, QPoint(0, 0)).y();
            return out;
        };
        settle();
        const QList<int> before = places();
        QTest::mouseClick(speech->toggle(), Qt::LeftButton);
        // Both parts are needed: not saving is also true before the click has taken effect, and
        // the value alone says nothing about the save having ended.
        QVERIFY(waitFor([&] { return !speech->saving() && !speech->speechEnabled(); }));
        settle();
        QCOMPARE(lineOf(speech->resultLine()), std::optional(QStringLiteral("Voice coaching off")));
        QCOMPARE(places(), before);
        // Moves time by exactly the line's lifetime, so the line has to be gone at that moment and
        // not some time later.
        clock.advance(ResultLineController::clearAfterMs);
        settle();
        QCOMPARE(lineOf(speech->resultLine()), std::nullopt);
        QCOMPARE(places(), before);
    }

    // The settings page opened while the coach was still starting: each row asks the coach as soon
    // as it is ready, once, without the page being built again.
    void rowsBuiltBeforeTheCoachAskItOnceItIsUp() {
        VoiceWorld w;
        w.env.answer("/voice_list", 200, QJsonObject{{"voices", QJsonArray{voice("af_bella", "Bella"), voice("am_adam", "Adam")}}});
        w.env.answer("/voice_get", 200, QJsonObject{{"voice", "am_adam"}});
        w.env.answer("/tts_status", 200, QJsonObject{{"enabled", false}});
        w.env.answer("/volume_get", 200, QJsonObject{{"volume", 70}});
        auto* speech = w.row<VoiceFeedbackWidget>();
        auto* voices = w.row<VoiceChangeWidget>();
        auto* level = w.row<VoiceVolumeWidget>();
        // Confirms that the row was built in its state without a coach, so what follows can only
        // come from the session starting.
        QCOMPARE(voices->statusText(), QStringLiteral("Launch the game to change the voice."));
        QVERIFY(w.start());
        // The loading flags may also be false before the rows have begun to ask, so the wait
        // includes the two voices arriving in the list.
        QVERIFY(waitFor([&] { return !voices->loading() && !speech->loading() && !level->loading() && voices->entries().size() == 2; }));
        QCOMPARE(voices->statusText(), QStringLiteral("Adam"));
        QCOMPARE(speech->statusText(), QStringLiteral("Off. The coach stays silent."));
        // The coach's 70 replaces the 50 that the slider shows when nothing is stored.
        QCOMPARE(level->slider()->value(), 70.0);
        voices->toggleList();
        QVERIFY(voices->isOpen());
        QCOMPARE(voices->entries()[1]->objectName(), QStringLiteral("voice_option_1"));
        // Once: later changes of the session ask nothing more.
        const int asked = w.requests("/voice_list") + w.requests("/tts_status") + w.requests("/volume_get");
        // One request for each of the three paths, 1 + 1 + 1. A row that asked twice would make it
        // 4.
        QCOMPARE(asked, 3);
        const int polls = w.requests("/watcher_status");
        w.goals.refreshWatcherStatus();
        // Waits until the refresh has really reached the coach; comparing the counts earlier would
        // pass before the rows had anything to react to.
        QVERIFY(waitFor([&] { return w.requests("/watcher_status") > polls; }));
        QCOMPARE(w.requests("/voice_list") + w.requests("/tts_status") + w.requests("/volume_get"), asked);
    }

    void unknownCurrentVoiceShownAsItsId() {
        VoiceWorld w;
        w.env.answer("/voice_list", 200, QJsonObject{{"voices", QJsonArray{voice("af_bella", "Bella")}}});
        // This id is missing from the list above, so there is no name to show and the row falls
        // back to the id itself.
        w.env.answer("/voice_get", 200, QJsonObject{{"voice", "zz_unlisted"}});
        QVERIFY(w.start());
        auto* voices = w.row<VoiceChangeWidget>();
        QCOMPARE(voices->statusText(), QStringLiteral("Loading voices\u2026"));
        QVERIFY(waitFor([&] { return !voices->loading(); }));
        QCOMPARE(voices->statusText(), QStringLiteral("zz_unlisted"));
    }

    void choosingAndSampling() {
        VoiceWorld w;
        w.env.answer("/voice_list", 200, QJsonObject{{"voices", QJsonArray{voice("af_bella", "Bella"), voice("am_adam", "Adam")}}});
        w.env.answer("/voice_get", 200, QJsonObject{{"voice", "af_bella"}});
        w.env.answer("/voice_set", 200, QJsonObject{{"status", "ok"}});
        QVERIFY(w.start());
        auto* voices = w.row<VoiceChangeWidget>();
        QVERIFY(waitFor([&] { return !voices->loading(); }));
        QCOMPARE(voices->statusText(), QStringLiteral("Bella"));
        voices->toggleList();
        QVERIFY(voices->isOpen());
        QCOMPARE(label(voices->button()), QStringLiteral("Done"));
        QCOMPARE(voices->entries().size(), 2);
        QCOMPARE(voices->entries()[0]->objectName(), QStringLiteral("voice_option_0"));
        QVERIFY(byName(voices, QStringLiteral("voice_preview_am_adam")));
        // Focus goes to the selected voice's entry once the list is drawn.
        QTRY_VERIFY(voices->entries()[0]->hasFocus());
        QTRY_COMPARE(w.capture.last(QStringLiteral("tab_voiceselect_settings")).value(QStringLiteral("action_type")), QStringLiteral("dropdown_open"));

        // The selected voice chosen again is still sent, but is no new choice.
        QTest::mouseClick(voices->entries()[0]->nameText(), Qt::LeftButton);
        // The count shows that the request went out, and the saving flag that its answer was
        // handled. Either alone could hold too early.
        QVERIFY(waitFor([&] { return w.requests("/voice_set") == 1 && !voices->saving(); }));
        QCOMPARE(lineOf(voices->resultLine()), std::optional(QStringLiteral("Voice changed to Bella")));
        voices->changeVoice(QStringLiteral("am_adam"));
        QVERIFY(waitFor([&] { return w.requests("/voice_set") == 2 && !voices->saving(); }));
        QCOMPARE(voices->selectedVoice(), QStringLiteral("am_adam"));
        QCOMPARE(w.lastBody("/voice_set").value("voice"), QJsonValue("am_adam"));
        QTRY_COMPARE(w.capture.last(QStringLiteral("tab_voiceselect_settings")).value(QStringLiteral("action_type")), QStringLiteral("select_voice"));
        // Two changes have been sent by now, Bella again and then Adam, but only the second
        // changed the selection, so the log must hold one select event.
        int selects = 0;
        for (const EventEntry& e : w.capture.analytics.eventLog())
            if (e.name == QLatin1String("tab_voiceselect_settings") && e.properties.value("action_type", "") == "select_voice") ++selects;
        QCOMPARE(selects, 1);
        QCOMPARE(w.capture.last(QStringLiteral("tab_voiceselect_settings")).value(QStringLiteral("source")), QStringLiteral("tap"));
        QVERIFY(voices->isOpen());

        // A refused change keeps the voice.
        w.env.answer("/voice_set", 500, QJsonObject{});
        // The third request is refused, so the selection stays at am_adam, the last voice the
        // coach accepted.
        voices->changeVoice(QStringLiteral("af_bella"));
        QVERIFY(waitFor([&] { return w.requests("/voice_set") == 3 && !voices->saving(); }));
        QCOMPARE(voices->selectedVoice(), QStringLiteral("am_adam"));
        QCOMPARE(lineOf(voices->resultLine()), std::optional(QStringLiteral("The voice was not changed. Check the coach is running and try again.")));

        // A failed sample marks its voice until the next sample request starts.
        w.env.answer("/voice_sample", 500, QJsonObject{});
        QTest::mouseClick(byName(voices, QStringLiteral("voice_preview_am_adam")), Qt::LeftButton);
        // The pending mark is set by the click itself, so it can be checked before the coach
        // answers.
        QCOMPARE(voices->previewing(), std::optional(QStringLiteral("am_adam")));
        QVERIFY(byName(voices, QStringLiteral("voice_preview_pending_am_adam"))->isVisible());
        // The optional empties when the request ends, whether it failed or succeeded; the outcome
        // is read from failedPreview() and the result line.
        QVERIFY(waitFor([&] { return !voices->previewing(); }));
        QCOMPARE(voices->failedPreview(), std::optional(QStringLiteral("am_adam")));
        QCOMPARE(voices->entries()[1]->preview(), VoiceEntry::Preview::failed);
        QCOMPARE(lineOf(voices->resultLine()),
                 std::optional(QStringLiteral("Couldn't play a preview for Adam. Check the coach is running and try again.")));
        w.env.answer("/voice_sample", 200, QJsonObject{{"status", "ok"}});
        voices->requestSample(QStringLiteral("af_bella"));
        // Checked before the wait: starting Bella's sample already clears Adam's failed mark, and
        // his entry at index 1 offers play again.
        QCOMPARE(voices->failedPreview(), std::nullopt);
        QCOMPARE(voices->entries()[1]->preview(), VoiceEntry::Preview::play);
        QVERIFY(waitFor([&] { return !voices->previewing(); }));
        QCOMPARE(lineOf(voices->resultLine()), std::optional(QStringLiteral("Playing preview for Bella")));
    }

    void volumeSavedRoundedOnRelease() {
        VoiceWorld w;
        w.env.answer("/volume_get", 200, QJsonObject{{"volume", 40}});
        QVERIFY(w.start());
        auto* level = w.row<VoiceVolumeWidget>();
        QVERIFY(waitFor([&] { return !level->loading(); }));
        QCOMPARE(level->volume(), 40.0);
        QCOMPARE(level->subtitleText(), QStringLiteral("How loud the coach speaks."));
        const int before = w.requests("/volume_set");
        // 49.6 is used because it shows the rounding: the label reads 50% during the drag, and the
        // coach and the storage both get 50 after release.
        level->slider()->dragTo(49.6);
        QCOMPARE(level->valueText(), QStringLiteral("50%"));
        QCOMPARE(w.requests("/volume_set"), before);  // dragging sends nothing
        level->slider()->release();
        QCOMPARE(level->subtitleText(), QStringLiteral("Saving\u2026"));
        QVERIFY(waitFor([&] { return !level->saving(); }));
        QCOMPARE(w.lastBody("/volume_set").value("volume"), QJsonValue(50));
        // Saved as text under the same key that withoutACoach reads, so the volume can be shown
        // later without a coach.
        QCOMPARE(w.env.data.storage.getCachedString(QStringLiteral("mentor_volume")), std::optional(QStringLiteral("50")));
        QCOMPARE(level->valueText(), QStringLiteral("50%"));
    }

    // Names and ids are shown as plain text; garbage leaves every row on its defaults, silently.
    void garbageFromTheCoach() {
        VoiceWorld w;
        // All four answers have status 200 but the wrong shape: text for an object, text for a
        // list, a number for an id and a word for a volume. This tests the reading of answers, not
        // the handling of refusals.
        w.env.answer("/tts_status", 200, QJsonValue(QStringLiteral("<b>on</b>")));
        w.env.answer("/voice_list", 200, QJsonObject{{"voices", "none"}});
        w.env.answer("/voice_get", 200, QJsonObject{{"voice", 42}});
        w.env.answer("/volume_get", 200, QJsonObject{{"volume", "loud"}});
        QVERIFY(w.start());
        auto* speech = w.row<VoiceFeedbackWidget>();
        auto* voices = w.row<VoiceChangeWidget>();
        auto* level = w.row<VoiceVolumeWidget>();
        QVERIFY(waitFor([&] { return !speech->loading() && !voices->loading() && !level->loading(); }));
        QCOMPARE(speech->statusText(), QStringLiteral("On. The coach speaks during your matches."));
        QCOMPARE(voices->statusText(), QStringLiteral("The coach has no voices to offer yet."));
        QCOMPARE(level->volume(), 50.0);
        QCOMPARE(lineOf(speech->resultLine()), std::nullopt);
        QCOMPARE(lineOf(voices->resultLine()), std::nullopt);
        // The list can still be opened without voices and then shows its empty note.
        voices->toggleList();
        QVERIFY(byName(voices, QStringLiteral("voice-list-empty"))->isVisible());
    }

    void markupInAVoiceNameIsText() {
        VoiceWorld w;
        w.env.answer("/voice_list", 200, QJsonObject{{"voices", QJsonArray{voice("v1", "<i>Fin</i>")}}});
        w.env.answer("/voice_get", 200, QJsonObject{{"voice", "v1"}});
        QVERIFY(w.start());
        auto* voices = w.row<VoiceChangeWidget>();
        QVERIFY(waitFor([&] { return !voices->loading(); }));
        // The tags must come through unchanged, both in the row's status and in the list entry.
        QCOMPARE(voices->statusText(), QStringLiteral("<i>Fin</i>"));
        QCOMPARE(voices->entries()[0]->nameText()->text(), QStringLiteral("<i>Fin</i>"));
    }
};

VEXARIN_TEST(VoiceRowsTest)
#include "tst_voice_rows.moc"
