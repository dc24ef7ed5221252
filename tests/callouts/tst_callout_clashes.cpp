/*
 * Checks how call-outs that fire too close together are found and how the user is warned about
 * them. The time tests expand triggers into lists of seconds, and the role and window tests cover
 * when two call-outs count as clashing. Further tests build a rules state in memory and run either
 * the draft check for one prompt or the pending check for unsaved built-in edits over it. The last
 * two open the real overlap dialog on a window and wait on the event loop for its route and its
 * answer.
 */
#include "callouts_test_support.h"
#include "data/models/callouts/callout_clashes.h"
#include "presentation/widgets/callouts/callout_overlap_dialog.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "test_registry.h"

#include <QObject>

namespace {
// Times are whole seconds. An omitted argument stays unset in the trigger, which differs from 0:
// timed(std::nullopt) builds a trigger with no clock time at all.
CalloutTrigger timed(std::optional<int> at, std::optional<int> every = std::nullopt, std::optional<int> until = std::nullopt) {
    CalloutTrigger t;
    t.atTimeSeconds = at;
    t.repeatIntervalSeconds = every;
    t.repeatUntilSeconds = until;
    return t;
}

// Takes no display name, because the labels expected below derive from the id: "runes" appears as
// "Runes (All Roles built-in)". Built-ins carry role titles such as "Mid", while prompts and
// drafts use keys such as "mid", so the checks have to match the two forms. Pass plain ASCII,
// since fromLatin1 would garble UTF-8 text.
CatalogRule rule(const char* id, const char* role, CalloutTrigger trigger) {
    CatalogRule r;
    r.id = QString::fromLatin1(id);
    r.role = QString::fromLatin1(role);
    r.trigger = std::move(trigger);
    return r;
}

CustomPrompt prompt(const char* id, const char* text, QStringList roles, CalloutTrigger trigger, bool enabled = true) {
    CustomPrompt p;
    p.id = QString::fromLatin1(id);
    p.text = QString::fromLatin1(text);
    p.roles = std::move(roles);
    p.trigger = std::move(trigger);
    p.enabled = enabled;
    return p;
}

// Sets the time alone, so the override re-times a built-in and leaves its other fields at their
// defaults.
BuiltinOverride at(int seconds) {
    BuiltinOverride o;
    o.atTimeSeconds = seconds;
    return o;
}

// Expected times as an arithmetic series: span(300, 120, 20) runs from 300 to 300 + 19 * 120 =
// 2580.
QList<int> span(int from, int step, int count) {
    QList<int> out;
    for (int i = 0; i < count; ++i) out << from + i * step;
    return out;
}

// Flattens each clash to "label@seconds" and keeps the list order, so comparing the result checks
// sorting as well as content.
QStringList labelsOf(const QList<CalloutClash>& clashes) {
    QStringList out;
    for (const CalloutClash& c : clashes) out << QStringLiteral("%1@%2").arg(c.label).arg(c.at);
    return out;
}
} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it
// supplies the rows for the slot of the same name, and its column names and types must match the
// QFETCH lines there.
class TestCalloutClashes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void promptTimes_data() {
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("every");
        QTest::addColumn<int>("until");   // -1: none
        QTest::addColumn<QList<int>>("times");
        // Two limits apply to open-ended repeats. Here the cap of 20 stops the list at 2580, well
        // before 3600.
        QTest::newRow("every 2:00, no end: 20 times") << 300 << 120 << -1 << span(300, 120, 20);
        // Here the time limit comes first: the 14th time is 300 + 13 * 240 = 3420, and the next,
        // 3660, would pass 3600.
        QTest::newRow("every 4:00: 14 times") << 300 << 240 << -1 << span(300, 240, 14);
        QTest::newRow("start after the end") << 2400 << 60 << 2100 << QList<int>{};
        QTest::newRow("until inclusive") << 60 << 60 << 180 << QList<int>{60, 120, 180};
        // The interval reaches the trigger as a set value of 0, so zero must mean a single firing
        // and not an endless repeat.
        QTest::newRow("no repeat") << 90 << 0 << -1 << QList<int>{90};
    }
    void promptTimes() {
        QFETCH(int, at);
        QFETCH(int, every);
        QFETCH(int, until);
        QFETCH(QList<int>, times);
        // The -1 marker becomes an unset end here. Passing it through would put the end before
        // every start and leave the list empty.
        QCOMPARE(promptFireTimes(timed(at, every, until < 0 ? std::nullopt : std::optional<int>(until))), times);
    }

    void builtinTimes_data() {
        QTest::addColumn<int>("catalogAt");
        QTest::addColumn<QList<int>>("fireTimes");
        QTest::addColumn<int>("newAt");   // -1: none
        QTest::addColumn<QList<int>>("times");
        // A new time moves the whole list by its distance from the catalog time: 150 - 100 = 50,
        // so 100 and 200 become 150 and 250.
        QTest::newRow("list shifted later") << 100 << QList<int>{100, 200} << 150 << QList<int>{150, 250};
        QTest::newRow("list shifted earlier") << 100 << QList<int>{100, 200} << 20 << QList<int>{20, 120};
        // The shift is -100, which would take 50 to -50. That entry is raised to 0 and kept, while
        // 200 moves to 100 as usual.
        QTest::newRow("list raised to 0") << 100 << QList<int>{50, 200} << 0 << QList<int>{0, 100};
        QTest::newRow("list, no re-time") << 100 << QList<int>{100, 200} << -1 << QList<int>{100, 200};
        QTest::newRow("single re-timed") << 100 << QList<int>{} << 130 << QList<int>{130};
    }
    void builtinTimes() {
        QFETCH(int, catalogAt);
        QFETCH(QList<int>, fireTimes);
        QFETCH(int, newAt);
        QFETCH(QList<int>, times);
        CatalogRule r = rule("r", "Carry", timed(catalogAt));
        // An empty list in the row leaves fireTimes unset, so the rule falls back to its single
        // catalog time.
        if (!fireTimes.isEmpty()) r.trigger.fireTimes = fireTimes;
        QCOMPARE(builtinFireTimes(r, newAt < 0 ? std::nullopt : std::optional<int>(newAt)), times);
    }

    // Countdown rules, event rules and rules without a time yield nothing, and a new time does not
    // bring a countdown back. The repeating rule ignores its own end of 1200 and runs 600, 1200
    // and on to 3600, six times, so the limit itself is included.
    void builtinTimesLeftOut() {
        CatalogRule countdown = rule("c", "All Roles", timed(10));
        countdown.trigger.countdown = true;
        QVERIFY(builtinFireTimes(countdown, 20).isEmpty());
        CatalogRule event = rule("e", "All Roles", timed(100));
        event.trigger.type = QStringLiteral("event");
        QVERIFY(builtinFireTimes(event, std::nullopt).isEmpty());
        QVERIFY(builtinFireTimes(rule("n", "Mid", timed(std::nullopt)), std::nullopt).isEmpty());
        // The catalog's own end of repeats is not used: up to 3600, at most 20.
        QCOMPARE(builtinFireTimes(rule("r", "Mid", timed(600, 600, 1200)), std::nullopt), span(600, 600, 6));
    }

    void roleOverlap_data() {
        QTest::addColumn<QStringList>("a");
        QTest::addColumn<QStringList>("b");
        QTest::addColumn<bool>("overlap");
        QTest::newRow("carry / all") << QStringList{"carry"} << QStringList{"all"} << true;
        QTest::newRow("carry / carry, mid") << QStringList{"carry"} << QStringList{"carry", "mid"} << true;
        QTest::newRow("carry / mid") << QStringList{"carry"} << QStringList{"mid"} << false;
        // A call-out with no roles counts as addressed to everyone, so it overlaps any role.
        QTest::newRow("empty / mid") << QStringList{} << QStringList{"mid"} << true;
    }
    void roleOverlap() {
        QFETCH(QStringList, a);
        QFETCH(QStringList, b);
        QFETCH(bool, overlap);
        QCOMPARE(rolesOverlap(a, b), overlap);
        // Overlap must not depend on argument order, so each row is checked both ways.
        QCOMPARE(rolesOverlap(b, a), overlap);
    }

    void draftWindow_data() {
        QTest::addColumn<int>("draftAt");
        QTest::addColumn<int>("clashes");
        // The window is open at its edge: a gap of 9 s clashes and one of 10 s does not. It
        // reaches backwards too, as 591 against 600 shows.
        QTest::newRow("600 / 609") << 609 << 1;
        QTest::newRow("600 / 610") << 610 << 0;
        QTest::newRow("600 / 591") << 591 << 1;
    }
    void draftWindow() {
        QFETCH(int, draftAt);
        QFETCH(int, clashes);
        CalloutRulesState s;
        s.customPrompts << prompt("p", "Check the map", {"all"}, timed(600));
        QCOMPARE(draftClashes({QStringLiteral("carry")}, {draftAt}, std::nullopt, s).size(), clashes);
    }

    // Disabled prompts and muted built-ins are not in the pool; the pending check sees a pending
    // mute, the draft check only saved overrides; the prompt being edited skips its own copy.
    void poolMembers() {
        CalloutRulesState s;
        s.customPrompts << prompt("on", "On", {"all"}, timed(300)) << prompt("off", "Off", {"all"}, timed(300), false);
        s.rules << rule("runes", "All Roles", timed(300)) << rule("muted", "Mid", timed(300));
        BuiltinOverride mute;
        mute.enabled = false;
        s.overrides.insert(QStringLiteral("muted"), mute);
        QCOMPARE(labelsOf(draftClashes({QStringLiteral("mid")}, {305}, std::nullopt, s)),
                 (QStringList{QStringLiteral("\u201COn\u201D@300"), QStringLiteral("Runes (All Roles built-in)@300")}));
        // Passing the id of the edited prompt removes "On" from the pool, leaving only the runes
        // clash.
        QCOMPARE(draftClashes({QStringLiteral("mid")}, {305}, QStringLiteral("on"), s).size(), 1);

        PendingOverrides pending;
        pending.insert(QStringLiteral("runes"), mute);
        pending.insert(QStringLiteral("other"), at(302));
        s.rules << rule("other", "Carry", timed(900));
        // The label puts the edited built-in first and the call-out it hits second. The time is
        // that of the call-out hit, 300, not the edited time of 302.
        QCOMPARE(labelsOf(pendingClashes(pending, s)), QStringList{QStringLiteral("Other \u2192 \u201COn\u201D@300")});
        // The draft check ignores the pending mute: runes still counts there.
        QCOMPARE(draftClashes({QStringLiteral("carry")}, {300}, std::nullopt, s).size(), 2);
    }

    // Two built-ins already closer than 10 s in the catalog are not reported when one is re-timed
    // near the other. Both rows end with a 3 s gap, so only the catalog distance decides the
    // result.
    void catalogNeighbours_data() {
        QTest::addColumn<int>("otherAt");
        QTest::addColumn<int>("clashes");
        QTest::newRow("5 s apart in the catalog") << 305 << 0;
        QTest::newRow("10 s apart in the catalog") << 310 << 1;
    }
    void catalogNeighbours() {
        QFETCH(int, otherAt);
        QFETCH(int, clashes);
        CalloutRulesState s;
        s.rules << rule("a", "Carry", timed(300)) << rule("b", "Carry", timed(otherAt));
        PendingOverrides pending;
        // In the first row this moves a from 300 to 302 against b at 305; in the second, to 307
        // against 310.
        pending.insert(QStringLiteral("a"), at(otherAt - 3));
        QCOMPARE(pendingClashes(pending, s).size(), clashes);
    }

    // Only a pending edit that changes a time can report clashes. Muting or rewording leaves the
    // times as they were, so neither lists anything, whatever else is in the state.
    void muteOrRewordNeverClashes() {
        CalloutRulesState s = calloutState();
        PendingOverrides pending;
        BuiltinOverride mute;
        mute.enabled = false;
        BuiltinOverride reword;
        reword.text = QStringLiteral("Stack now");
        pending.insert(QStringLiteral("lotus_pool"), mute);
        pending.insert(QStringLiteral("bounty_runes"), reword);
        QVERIFY(pendingClashes(pending, s).isEmpty());
    }

    // Two fire times of a repeating edit hitting one call-out at one moment list it once, sorted.
    void dedupedAndSorted() {
        CalloutRulesState s;
        CatalogRule twice = rule("twice", "Mid", timed(100));
        twice.trigger.fireTimes = QList<int>{100, 104};
        s.rules << twice << rule("runes", "All Roles", timed(700));
        s.customPrompts << prompt("p", "Early", {"all"}, timed(402));
        PendingOverrides pending;
        // The shift of 598 gives 698 and 702, both 2 s from the runes at 700, yet one entry is
        // expected.
        pending.insert(QStringLiteral("twice"), at(698));
        QCOMPARE(labelsOf(pendingClashes(pending, s)), QStringList{QStringLiteral("Twice \u2192 Runes (All Roles built-in)@700")});
        // Inserting under the same key replaces the earlier edit. The times are now 400 and 404,
        // close to both 402 and 405.
        pending.insert(QStringLiteral("twice"), at(400));
        s.rules << rule("late", "Mid", timed(405));
        QCOMPARE(labelsOf(pendingClashes(pending, s)), (QStringList{QStringLiteral("Twice \u2192 \u201CEarly\u201D@402"),
                                                                    QStringLiteral("Twice \u2192 Late (Mid built-in)@405")}));
    }

    void fixtureClashes() {
        const CalloutRulesState s = calloutState();
        PendingOverrides pending;
        pending.insert(QStringLiteral("pos4_pull_timing"), at(178));
        // Bounty runes fire at their saved time (the list moved by 5 s); the lotus pool is muted, the
        // hard-support stack at 2:53 plays for another role, the horn countdown has no clock time.
        QCOMPARE(labelsOf(pendingClashes(pending, s)),
                 QStringList{QStringLiteral("(pos 4) pull timing \u2192 Bounty runes (All Roles built-in)@185")});
    }

    void overlapDialog_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("more");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("one") << 1 << 1 << QString()
                             << QStringLiteral("This reminder fires within 10s of another callout. The coach speaks one at a time, so "
                                               "overlapping ones are delayed.");
        // At most six clashes are listed and the rest are summed up: 9 - 6 = 3. The sentence still
        // gives the full count.
        QTest::newRow("nine") << 9 << 6 << QStringLiteral("and 3 more")
                              << QStringLiteral("This reminder fires within 10s of 9 other callouts. The coach speaks one at a time, so "
                                                "overlapping ones are delayed.");
    }
    void overlapDialog() {
        QFETCH(int, count);
        QFETCH(int, lines);
        QFETCH(QString, more);
        QFETCH(QString, sentence);
        QList<CalloutClash> clashes;
        for (int i = 0; i < count; ++i) clashes.append({QStringLiteral("Call-out %1").arg(i), 65 + 60 * i});
        QWidget window;
        window.resize(1440, 900);
        window.show();
        // The outer optional is set once the dialog has finished; the inner one is the answer:
        // true for keep, false for change, unset when dismissed. Two levels are needed to tell
        // "still open" from "closed without an answer".
        auto result = std::make_shared<std::optional<std::optional<bool>>>();
        auto detached = collectInto(showCalloutOverlapDialog(&window, clashes), result);
        OverlayHost* host = OverlayHost::of(&window);
        // The dialog appears asynchronously, so the test spins the event loop until its route
        // exists before reading topRoute().
        QTRY_COMPARE(host->routeCount(), 1);
        QWidget* dialog = host->topRoute()->content();
        QCOMPARE(dialog->findChild<DsDialogBody*>()->titleText()->text(), QStringLiteral("Times overlap"));
        QCOMPARE(dialog->findChild<DsDialogBody*>()->messageText()->text(), sentence);
        const QList<KitText*> times = dialog->findChildren<KitText*>(QStringLiteral("callout-clash-time"));
        QCOMPARE(times.size(), lines);
        QCOMPARE(times.first()->text(), QStringLiteral("1:05"));
        QCOMPARE(dialog->findChildren<KitText*>(QStringLiteral("callout-clash-label")).first()->options().maxLines, 1);
        auto* moreText = dialog->findChild<KitText*>(QStringLiteral("callout-clash-more"));
        // With nothing left over the widget may be absent, which is compared as an empty string.
        QCOMPARE(moreText ? moreText->text() : QString(), more);
        auto* keep = dialog->findChild<CustomButton*>(QStringLiteral("callout-overlap-keep"));
        QCOMPARE(keep->config().variant, ButtonVariant::text);
        QCOMPARE(dialog->findChild<CustomButton*>(QStringLiteral("callout-overlap-change"))->config().variant, ButtonVariant::filled);
        // Calls the button's handler directly, so the test does not depend on layout or mouse
        // events.
        keep->config().onPressed();
        QTRY_VERIFY(result->has_value());
        QCOMPARE(**result, std::optional<bool>(true));
    }

    void overlapDialogAnswers() {
        QWidget window;
        window.resize(1280, 800);
        window.show();
        const QList<CalloutClash> clashes{{QStringLiteral("Runes"), 180}};
        auto change = std::make_shared<std::optional<std::optional<bool>>>();
        auto first = collectInto(showCalloutOverlapDialog(&window, clashes), change);
        OverlayHost* host = OverlayHost::of(&window);
        QTRY_COMPARE(host->routeCount(), 1);
        host->topRoute()->content()->findChild<CustomButton*>(QStringLiteral("callout-overlap-change"))->config().onPressed();
        QTRY_VERIFY(change->has_value());
        QCOMPARE(**change, std::optional<bool>(false));

        // A fresh holder is used, so the answer to the first dialog cannot satisfy the wait for
        // the second.
        auto dismissed = std::make_shared<std::optional<std::optional<bool>>>();
        auto second = collectInto(showCalloutOverlapDialog(&window, clashes), dismissed);
        QTRY_COMPARE(host->routeCount(), 1);
        QVERIFY(host->topRoute()->tryDismiss());
        QTRY_VERIFY(dismissed->has_value());
        QCOMPARE(**dismissed, std::nullopt);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc code has to be included below, after
// the class; without it the test would not link.
VEXARIN_TEST(TestCalloutClashes)
#include "tst_callout_clashes.moc"
