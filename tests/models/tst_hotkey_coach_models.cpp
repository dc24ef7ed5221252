/*
 * Checks the reading, writing and comparing rules of the hotkey bindings and of the Coach
 * manifest, including its app version gate, digest rule and channel addresses. Most checks start
 * from JSON, given inline or taken from a fixture, pass it through a model's fromJson and compare
 * getters or the written text. The data-driven checks take their rows from a function with the
 * same name plus _data, so the column names in the two must match. The models are treated as
 * values: a change returns a new model, and equality and hash have to agree.
 */
#include "test_registry.h"
#include "model_fixtures.h"
#include "core/json/json_read.h"

#include "core/services/coach/coach_manifest.h"
#include "core/services/hotkeys/hotkey_binding_model.h"

#include <QFile>
#include <QTest>

namespace {
using model_fixtures::fixtureValue;
// An empty text has to give an empty list. QString::split would return one empty string for it,
// and a row meant as "no modifiers" would then carry one modifier.
QStringList words(const QString& s) { return s.isEmpty() ? QStringList() : s.split(QLatin1Char(' ')); }
} // namespace

class HotkeyCoachModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Roles "1" to "5" are known, so "9" is dropped although its value is an object. "1" holds a
    // list and "2" a number, and both are dropped without an error, which leaves "3", "4" and "5"
    // in the order written.
    void readsOnlyTheFiveRoles() {
        const auto m = HotkeyBindingModel::fromJson(jr::parseJsonText(
            R"({"hotkey_bindings":{"9":{},"3":{"modifiers":["CTRL","Alt"],"key":"F5"},"1":[1],"2":7,"4":{"key":"x"},"5":{"modifiers":"ctrl"}}})"));
        // The extra parentheses are needed: the preprocessor doesn't treat braces as grouping, so
        // the commas of the list would otherwise split the macro's arguments.
        QCOMPARE(m.bindings().keys(), (QStringList{"3", "4", "5"}));
        // Modifiers and key are both lower-cased on reading: "CTRL" becomes "ctrl" and "F5"
        // becomes "f5".
        QCOMPARE(m.bindings().find("3")->modifiers(), (QStringList{"ctrl", "alt"}));
        QCOMPARE(m.bindings().find("3")->key(), QStringLiteral("f5"));
        QVERIFY(m.bindings().find("4")->modifiers().isEmpty());
        QCOMPARE(m.bindings().find("5")->key(), QString());
        // Missing bindings, or bindings that aren't an object, give an empty model and not the
        // defaults. A caller that wants the defaults has to ask for them.
        QVERIFY(HotkeyBindingModel::fromJson(Json::object()).bindings().isEmpty());
        QVERIFY(HotkeyBindingModel::fromJson(jr::parseJsonText(R"({"hotkey_bindings":"x"})")).bindings().isEmpty());
        // Tolerance ends inside a role: a role that isn't an object is skipped, but a numeric
        // "key" in a role that is one fails the whole read.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, HotkeyBindingModel::fromJson(jr::parseJsonText(R"({"hotkey_bindings":{"1":{"key":1}}})")));
    }

    // The comparison is made on the text, so it fixes the member order too: roles from "1" to "5",
    // and "modifiers" before "key".
    void defaultsDocument() {
        const Json doc = HotkeyBindingModel::defaults().toJson();
        QCOMPARE(jr::toJsonText(doc), QByteArray(R"({"hotkey_bindings":{"1":{"modifiers":["ctrl","shift"],"key":"1"},)"
                                                 R"("2":{"modifiers":["ctrl","shift"],"key":"2"},"3":{"modifiers":["ctrl","shift"],"key":"3"},)"
                                                 R"("4":{"modifiers":["ctrl","shift"],"key":"4"},"5":{"modifiers":["ctrl","shift"],"key":"5"}}})"));
        QVERIFY(HotkeyBindingModel::fromJson(doc) == HotkeyBindingModel::defaults());
    }

    // Modifiers compare as a set, so neither their order nor a repeat counts. Each row is a pair
    // of space-separated lists with the expected answer.
    void hotkeyEquality_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("order") << "shift ctrl" << "ctrl shift" << true;
        QTest::newRow("subset") << "ctrl" << "ctrl shift" << false;
        // Both lists have two entries, and each entry of "ctrl ctrl" also occurs in "ctrl shift".
        // Comparing lengths and then looking in one direction would call them equal, so the
        // comparison has to hold both ways.
        QTest::newRow("repeat vs other") << "ctrl shift" << "ctrl ctrl" << false;
        QTest::newRow("repeat vs same set") << "ctrl ctrl" << "ctrl" << true;
        QTest::newRow("none") << "" << "" << true;
        QTest::newRow("none vs one") << "" << "alt" << false;
    }
    void hotkeyEquality() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        const SingleHotkey x(words(a), "1"), y(words(b), "1");
        QCOMPARE(x == y, equal);
        QCOMPARE(y == x, equal); // symmetric
        // Equal values must hash alike or QHash and QSet lookups miss them, so the hash has to
        // ignore order and repeats as well. Unequal pairs aren't checked, because two different
        // values may share a hash.
        if (equal) QCOMPARE(qHash(x), qHash(y));
        // The modifiers are the same here, so the key alone must make the difference.
        QVERIFY(x != SingleHotkey(words(a), "2"));
    }

    // The second model lists its roles from "5" down to "1" and swaps the modifiers of "5". Role
    // order shows in keys() but must not count in equality or in the hash.
    void modelEquality() {
        const auto d = HotkeyBindingModel::defaults();
        const auto reordered = HotkeyBindingModel::fromJson(jr::parseJsonText(
            R"({"hotkey_bindings":{"5":{"modifiers":["shift","ctrl"],"key":"5"},"4":{"modifiers":["ctrl","shift"],"key":"4"},)"
            R"("3":{"modifiers":["ctrl","shift"],"key":"3"},"2":{"modifiers":["ctrl","shift"],"key":"2"},"1":{"modifiers":["ctrl","shift"],"key":"1"}}})"));
        QVERIFY(d == reordered && reordered == d);
        QCOMPARE(qHash(d), qHash(reordered));
        const auto fewer = HotkeyBindingModel(HotkeyMap{});
        QVERIFY(d != fewer);
        // One changed role is enough to make two models differ, even when its key stays "2" and
        // just the modifiers change.
        QVERIFY(d != d.withBinding("2", SingleHotkey({"alt"}, "2")));
    }

    // Replacing a role keeps its position: "2" stays between "1" and "3" and isn't moved to the
    // end. The order matters because keys() and the written document follow it.
    void withBindingKeepsPlaces() {
        const auto d = HotkeyBindingModel::defaults();
        const auto changed = d.withBinding("2", SingleHotkey({"alt"}, "q"));
        QCOMPARE(changed.bindings().keys(), (QStringList{"1", "2", "3", "4", "5"}));
        QCOMPARE(changed.bindings().find("2")->key(), QStringLiteral("q"));
        QCOMPARE(d.bindings().find("2")->key(), QStringLiteral("2")); // the original is untouched
        // Here "4" comes out after "5", so setting a role doesn't sort the roles by number. An
        // empty modifier list is accepted for a binding.
        const auto partial = HotkeyBindingModel::fromJson(fixtureValue("hotkey/hotkey_bindings.json")).withBinding("4", SingleHotkey({}, "f4"));
        QCOMPARE(partial.bindings().keys(), (QStringList{"1", "2", "3", "5", "4"}));
    }

    // A collision needs the same key and the same set of modifiers, compared without regard to
    // case or order. The first column picks the game binding by its position in the fixture, so
    // reordering that file changes what the rows test.
    void gameBindingCollisions_data() {
        QTest::addColumn<int>("binding"); // index into the fixture
        QTest::addColumn<QString>("modifiers");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("collides");
        // The game binding at index 1 has the modifier text "shift, ctrl". The proposed "CTRL
        // shift" matches it once the text is split at the comma and case and order are ignored.
        QTest::newRow("comma list any order") << 1 << "CTRL shift" << "1" << true;
        // A subset is no collision: "ctrl" with "1" leaves out the shift that the game binding
        // needs.
        QTest::newRow("missing one") << 1 << "ctrl" << "1" << false;
        QTest::newRow("other key") << 1 << "ctrl shift" << "2" << false;
        QTest::newRow("no modifier, none proposed") << 0 << "" << "F1" << true;
        // A binding without a modifier doesn't cover the same key with one, so ctrl with "f1" is
        // free while plain "F1" is taken.
        QTest::newRow("no modifier, one proposed") << 0 << "ctrl" << "f1" << false;
        // The separator may come without a space after it, so splitting can't rely on comma plus
        // space.
        QTest::newRow("no spaces list") << 2 << "ctrl alt" << "f2" << true;
    }
    void gameBindingCollisions() {
        QFETCH(int, binding);
        QFETCH(QString, modifiers);
        QFETCH(QString, key);
        QFETCH(bool, collides);
        const DotaBinding b = DotaBinding::fromJson(fixtureValue("hotkey/dota_keybinds.json").at(binding));
        QCOMPARE(b.collidesWith(SingleHotkey(words(modifiers), key)), collides);
    }

    // The modifier is kept as the text written in the file, "shift, ctrl", and an absent one stays
    // apart from an empty one by being nullopt. A number for the action or a list for the modifier
    // throws.
    void gameBindingReading() {
        const auto b = DotaBinding::fromJson(fixtureValue("hotkey/dota_keybinds.json").at(1));
        QCOMPARE(b.action(), QStringLiteral("Quickcast Ability 1"));
        QCOMPARE(b.modifier(), std::optional<QString>(QStringLiteral("shift, ctrl")));
        QVERIFY(!DotaBinding::fromJson(jr::parseJsonText(R"({"key":"F1"})")).modifier());
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, DotaBinding::fromJson(jr::parseJsonText(R"({"action":3})")));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, DotaBinding::fromJson(jr::parseJsonText(R"({"modifier":["ctrl"]})")));
    }

    void manifestReading() {
        // An empty document is a valid manifest: the schema falls back to 0, and platforms that
        // are absent are left out of the written text, not written as null.
        QCOMPARE(jr::toJsonText(CoachManifest::fromJson(Json::object()).toJson()), QByteArray(R"({"schema":0})"));
        const auto e = CoachPlatformEntry::fromJson(jr::parseJsonText(R"({"version":"2.0.0","url":"c.zip"})"));
        // The digest, size and rollout are written even when they were absent, as "", 0 and 100. A
        // missing rollout_pct therefore means everyone, not nobody.
        QCOMPARE(jr::toJsonText(e.toJson()), QByteArray(R"({"version":"2.0.0","url":"c.zip","sha256":"","size_bytes":0,"rollout_pct":100})"));
        // Odd values that are tolerated: 12.9 is cut to 12, the text "true" doesn't count as a
        // true flag, and an unreadable date counts as none. The last two are also left out when
        // the entry is written again.
        const auto odd = CoachPlatformEntry::fromJson(jr::parseJsonText(
            R"({"rollout_pct":12.9,"allow_downgrade":"true","released_at":"last tuesday","min_app_version":""})"));
        QCOMPARE(odd.rolloutPct(), qint64(12));
        QVERIFY(!odd.allowDowngrade() && !odd.releasedAt());
        QVERIFY(!odd.toJson().contains("released_at") && !odd.toJson().contains("allow_downgrade"));
        // A platform whose value isn't an object reads as absent and doesn't fail the manifest.
        // The schema 1.7 is cut to 1.
        const auto m = CoachManifest::fromJson(jr::parseJsonText(R"({"schema":1.7,"macos":"none","linux":{"version":"1.0.0"}})"));
        QVERIFY(!m.macos() && m.linux());
        QCOMPARE(m.schema(), qint64(1));
        QVERIFY(CoachPlatformEntry::fromJson(jr::parseJsonText(R"({"released_at":5})")).releasedAt() == std::nullopt);
    }

    // These members, unlike the tolerated ones above, refuse a wrong kind. The error isn't
    // confined to the entry: one bad member of one platform fails the whole manifest.
    void manifestStrictKinds_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("schema text") << QByteArray(R"({"schema":"2"})");
        QTest::newRow("version number") << QByteArray(R"({"linux":{"version":2}})");
        QTest::newRow("size text") << QByteArray(R"({"linux":{"size_bytes":"10"}})");
        QTest::newRow("rollout text") << QByteArray(R"({"linux":{"rollout_pct":"50"}})");
        QTest::newRow("min version number") << QByteArray(R"({"windows":{"min_app_version":1.5}})");
    }
    void manifestStrictKinds() {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, CoachManifest::fromJson(jr::parseJsonText(json)));
    }

    // Both bounds are optional, and an empty text sets none. Versions compare part by part as
    // numbers, and the part after the plus sign takes part as well.
    void appGate_data() {
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("gate");
        QTest::newRow("below minimum") << "1.5.0" << "" << "1.4.9+120" << "CoachAppGate.appTooOld";
        // The upper bound is inclusive, but a build number lifts a version above the same version
        // without one: 1.5.0 is accepted for a maximum of 1.5.0 and 1.5.0+3 is not.
        QTest::newRow("build counts above max") << "" << "1.5.0" << "1.5.0+3" << "CoachAppGate.appTooNew";
        QTest::newRow("equal to max") << "" << "1.5.0" << "1.5.0" << "CoachAppGate.eligible";
        // As text "1.10.0" would sort before "1.9.9", because '1' comes before '9'. As numbers 10
        // is above 9, so the app is new enough.
        QTest::newRow("numeric not textual") << "1.9.9" << "" << "1.10.0" << "CoachAppGate.eligible";
        // A minimum with a leading letter doesn't hold back even 0.0.1, so it works as no bound at
        // all.
        QTest::newRow("minimum with a letter") << "v1.5.0" << "" << "0.0.1" << "CoachAppGate.eligible";
        // App 1.5.0 breaks both bounds here, being below 2.0.0 and above 1.0.0. The minimum is
        // checked first and decides the answer.
        QTest::newRow("minimum first") << "2.0.0" << "1.0.0" << "1.5.0" << "CoachAppGate.appTooOld";
        QTest::newRow("empty bounds") << "" << "" << "0.0.0" << "CoachAppGate.eligible";
        // The leading space makes the app version unreadable. It then counts as too old, although
        // 1.5.0 itself would pass a minimum of 1.0.0.
        QTest::newRow("unreadable app") << "1.0.0" << "" << " 1.5.0" << "CoachAppGate.appTooOld";
    }
    void appGate() {
        QFETCH(QString, min);
        QFETCH(QString, max);
        QFETCH(QString, app);
        QFETCH(QString, gate);
        const auto e = CoachPlatformEntry::fromJson(Json{{"version", "2.4.1"}, {"min_app_version", min}, {"max_app_version", max}});
        QCOMPARE(toString(e.appGate(app)), gate);
        // acceptsApp has to agree with appGate on each row, so eligible is the one gate value that
        // lets the app through.
        QCOMPARE(e.acceptsApp(app), gate == QLatin1String("CoachAppGate.eligible"));
    }

    void gateDescriptions() {
        // The entry is copied out of the temporary manifest, so it stays valid after this
        // statement. The texts below depend on the fixture's version 2.4.1+310 and its bounds
        // 1.5.0 and 1.9.9.
        const auto linux = *CoachManifest::fromJson(fixtureValue("coach_manifest/manifest.json").get<Json>()).linux();
        QCOMPARE(linux.describeAppGate("1.6.0+2"), QStringLiteral("Coach 2.4.1+310 accepts app 1.6.0+2"));
        QCOMPARE(linux.describeAppGate("1.4.0"), QStringLiteral("Coach 2.4.1+310 requires app >= 1.5.0 (have 1.4.0)"));
        QCOMPARE(linux.describeAppGate("2.0.0"), QStringLiteral("Coach 2.4.1+310 is pinned to app <= 1.9.9 (have 2.0.0)"));
    }

    void digestRule_data() {
        QTest::addColumn<QString>("sha");
        QTest::addColumn<QString>("result"); // the digest, or the refusal's message
        const QString hex = QStringLiteral("3b4f2c0d9e8a7b6c5d4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f4a3b2c");
        // White space around the digest is trimmed and upper case is folded, so the result is the
        // plain 64-digit lower-case form.
        QTest::newRow("upper case, new line") << hex.toUpper() + "\n" << hex;
        QTest::newRow("63 digits") << hex.left(63)
            << "the Coach manifest sha256 \"" + hex.left(63) + "\" is malformed; refusing to install an unverified bundle";
        // After trimming, this text has the right length of 64 but ends in "g", so a length check
        // alone would let it through. The message quotes the trimmed text, without the two leading
        // spaces.
        QTest::newRow("not hex") << "  " + hex.left(63) + "g"
            << "the Coach manifest sha256 \"" + hex.left(63) + "g\" is malformed; refusing to install an unverified bundle";
        // A blank digest counts as missing, not as malformed, and the message names the download
        // address since there is no digest to quote.
        QTest::newRow("empty") << " "
            << "the Coach manifest has no sha256 for https://h/c.zip; refusing to install an unverified bundle";
    }
    void digestRule() {
        QFETCH(QString, sha);
        QFETCH(QString, result);
        const auto e = CoachPlatformEntry::fromJson(Json{{"url", "https://h/c.zip"}, {"sha256", sha}});
        // Either outcome is compared with the same column, so a wrong one fails too: a digest
        // returned where a refusal is due doesn't equal the message, and a refusal in place of a
        // digest doesn't equal the digest.
        try {
            QCOMPARE(e.verifiedSha256(), result);
        } catch (const CoachInstallException& refused) {
            QVERIFY(refused.stage() == CoachInstallStage::unverifiable);
            QCOMPARE(refused.message(), result);
            QCOMPARE(QString::fromStdString(refused.what()), "CoachInstallException(unverifiable): " + result);
        }
    }

    // Just the staging channel has its own path, whether written "staging" or "Staging". An empty
    // or unknown name such as "beta" falls back to the production manifest.
    void manifestChannels_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("path");
        QTest::newRow("staging") << "staging" << "/coach/staging/manifest.json";
        QTest::newRow("Staging") << "Staging" << "/coach/staging/manifest.json";
        QTest::newRow("production") << "production" << "/coach/manifest.json";
        QTest::newRow("empty") << "" << "/coach/manifest.json";
        QTest::newRow("beta") << "beta" << "/coach/manifest.json";
    }
    void manifestChannels() {
        QFETCH(QString, channel);
        QFETCH(QString, path);
        QCOMPARE(coachManifestUrlForChannel(channel, "https://static.test"), "https://static.test" + path);
        QVERIFY(coachManifestUrlForChannel(channel).startsWith(QLatin1String("https://")));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it. Without that include the meta-object is undefined when linking.
VEXARIN_TEST(HotkeyCoachModelsTest)
#include "tst_hotkey_coach_models.moc"
