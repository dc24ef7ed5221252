/*
 * Pins how the goal-setting and mini-goal models read JSON and write it back. Small documents,
 * mostly inline, go through each model's fromJson, and the tests look at the accessors, at the
 * written form or at whether a type error was thrown. The line between strict and lenient keys is
 * the main subject: some wrong kinds throw, others fall back to a default, become text or are
 * dropped. The mini-goal tests also cover the arithmetic that turns recorded hits and the rules
 * into an outcome.
 */
#include "test_registry.h"
#include "model_fixtures.h"
#include "core/json/json_read.h"

#include "data/models/goal_setting/goal_setting_models.h"
#include "data/models/mini_goals/mini_goals_document.h"

#include <QFile>
#include <QTest>

namespace {
using model_fixtures::fixtureValue;
using model_fixtures::fails;
} // namespace

class GoalModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An empty object gives empty values and no error. In the filled one, "mid" is dropped because
    // 5 is not an object, while the list elements 3 and null are kept as the texts "3" and "null".
    // The word "yes" counts as success and "sure" does not.
    void areasToFocus() {
        const auto empty = AreasToFocusResponse::fromJson(Json::object());
        QVERIFY(empty.goals().isEmpty() && empty.steamId().isEmpty() && !empty.success());

        const auto a = AreasToFocusResponse::fromJson(jr::parseJsonText(
            R"({"goals":{"carry":{"focus_areas":["Farm the jungle",3,null]},"mid":5},"success":"yes"})"));
        QCOMPARE(a.goals().keys(), QStringList{"carry"});
        QCOMPARE(a.goals().find("carry")->focusAreas(), (QStringList{"Farm the jungle", "3", "null"}));
        QVERIFY(a.success());
        QVERIFY(!AreasToFocusResponse::fromJson(jr::parseJsonText(R"({"success":"sure"})")).success());
    }

    // Strictness differs by key. A number among meta_heroes throws, but a number in
    // heroes_to_avoid does not. For updated_at the kind is strict and the content is not: a number
    // throws, while a text that is no date is accepted.
    void goalAndMetaStrictKeys_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("meta"); // read as a meta entry, else as areas to focus
        QTest::addColumn<bool>("fails");
        QTest::newRow("goals list") << QByteArray(R"({"goals":[]})") << false << true;
        QTest::newRow("focus areas text") << QByteArray(R"({"goals":{"carry":{"focus_areas":"x"}}})") << false << true;
        QTest::newRow("steam id number") << QByteArray(R"({"steam_id":1})") << false << true;
        QTest::newRow("meta hero number") << QByteArray(R"({"meta_heroes":{"legend":["Slark",3]}})") << true << true;
        QTest::newRow("meta hero list null") << QByteArray(R"({"meta_heroes":{"legend":null}})") << true << true;
        QTest::newRow("meta heroes list") << QByteArray(R"({"meta_heroes":[]})") << true << true;
        QTest::newRow("tarvel number") << QByteArray(R"({"coaching_data":{"tarvel":3}})") << true << true;
        QTest::newRow("updated at number") << QByteArray(R"({"updated_at":20250304})") << true << true;
        QTest::newRow("version number") << QByteArray(R"({"version":7.38})") << true << true;
        QTest::newRow("avoid list element number") << QByteArray(R"({"coaching_data":{"tarvel":{"heroes_to_avoid":[1]}}})") << true << false;
        QTest::newRow("updated at no date") << QByteArray(R"({"updated_at":"soon"})") << true << false;
    }
    void goalAndMetaStrictKeys() {
        QFETCH(QByteArray, json);
        QFETCH(bool, meta);
        QFETCH(bool, fails);
        const Json j = jr::parseJsonText(json);
        // The fetched bool named fails hides the helper of the same name, hence the leading
        // colons. Both branches are cast to void because the two models have different types and
        // the conditional needs a common one.
        QCOMPARE(::fails([&] { meta ? (void)MetaDataModel::fromJson(j) : (void)AreasToFocusResponse::fromJson(j); }), fails);
    }

    // An unreadable date becomes an empty optional, and its key is then left out of the written
    // form instead of being written as null.
    void metaDefaults() {
        const auto m = MetaDataModel::fromJson(jr::parseJsonText(R"({"coaching_data":{},"updated_at":"soon"})"));
        QVERIFY(m.coachingData().tarvel().lowRankAlternates().isEmpty() && m.coachingData().tarvel().heroesToAvoid().isEmpty());
        QVERIFY(!m.updatedAt());
        QVERIFY(!m.toJson().contains("updated_at"));
        // The first key is compared, so the order in which keys are written is part of the result.
        QCOMPARE(m.toJson().begin().key(), std::string("game"));
    }

    // Times with a zone are written in UTC: 12:15:30 at +02:00 becomes 10:15:30Z. Times without a
    // zone stay as they are and get no Z. The fraction has three digits, or six when there are
    // microseconds, as with .000250.
    void updatedAtIsWrittenNormalised_data() {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("written");
        QTest::newRow("utc no fraction") << "2025-03-04T10:15:30Z" << "2025-03-04T10:15:30.000Z";
        QTest::newRow("basic notation") << "20250304T101530Z" << "2025-03-04T10:15:30.000Z";
        QTest::newRow("offset to utc") << "2025-03-04T12:15:30+02:00" << "2025-03-04T10:15:30.000Z";
        QTest::newRow("microseconds") << "2025-03-04T10:15:30.000250Z" << "2025-03-04T10:15:30.000250Z";
        QTest::newRow("local date only") << "2025-03-04" << "2025-03-04T00:00:00.000";
        QTest::newRow("local space time") << "2025-03-04 08:05" << "2025-03-04T08:05:00.000";
    }
    void updatedAtIsWrittenNormalised() {
        QFETCH(QString, read);
        QFETCH(QString, written);
        const auto m = MetaDataModel::fromJson(Json{{"updated_at", read}});
        QCOMPARE(jr::textForm(m.toJson()["updated_at"]), written);
        // Reading the written form and writing it again must give the same text, so repeated
        // saving cannot shift the time.
        const auto again = MetaDataModel::fromJson(m.toJson());
        QCOMPARE(jr::toJsonText(again.toJson()), jr::toJsonText(m.toJson()));
    }

    // The second candidate carries little data: its missing name reads as an empty string, and its
    // missing score as an empty optional that also marks the data as insufficient.
    void similarCandidates() {
        const auto list = SimilarCandidate::listFromJson(fixtureValue("goal_setting/similar_heroes.json"));
        QCOMPARE(list.size(), size_t(2));
        const SimilarCandidate& jugg = list[0];
        QCOMPARE(jugg.heroId(), qint64(8));
        QCOMPARE(jugg.reasons(), (QStringList{"Self-sufficient farmer", "Spin pushes lanes"}));
        QCOMPARE(jugg.meta().score(), std::optional<double>(0.61));
        QCOMPARE(jugg.meta().rank(), std::optional<qint64>(4));
        QVERIFY(!jugg.meta().insufficientData());
        const SimilarCandidate& textId = list[1];
        QCOMPARE(textId.heroId(), qint64(42));
        QCOMPARE(textId.heroDisplay(), QString());
        QVERIFY(textId.meta().insufficientData() && !textId.meta().score() && textId.meta().of() == 0);
    }

    // An id is kept when it is a positive whole number, given as a number or as text. With 0, -3,
    // a word or null, fromJson returns an empty optional, so no candidate with an unusable id is
    // built.
    void candidateIds_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<bool>("kept");
        QTest::newRow("text 7") << QByteArray("\"7\"") << true;
        QTest::newRow("zero") << QByteArray("0") << false;
        QTest::newRow("negative") << QByteArray("-3") << false;
        QTest::newRow("word") << QByteArray("\"seven\"") << false;
        QTest::newRow("absent") << QByteArray("null") << false;
    }
    void candidateIds() {
        QFETCH(QByteArray, id);
        QFETCH(bool, kept);
        QCOMPARE(SimilarCandidate::fromJson(jr::parseJsonText("{\"hero_id\":" + id + "}")).has_value(), kept);
    }

    // An explicit flag wins in both directions: true marks a summary that has a score, and "no"
    // clears one that has none. Without the flag, a missing score decides. A list in place of the
    // object reads like an empty object, so it counts as insufficient.
    void metaSummaryInsufficientData_data() {
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<bool>("insufficient");
        QTest::newRow("score only") << QByteArray(R"({"score":"0.61"})") << false;
        QTest::newRow("empty") << QByteArray("{}") << true;
        QTest::newRow("score but flagged") << QByteArray(R"({"score":0.5,"insufficient_data":true})") << true;
        QTest::newRow("no score, flag no") << QByteArray(R"({"insufficient_data":"no"})") << false;
        QTest::newRow("not an object") << QByteArray("[1]") << true;
    }
    void metaSummaryInsufficientData() {
        QFETCH(QByteArray, meta);
        QFETCH(bool, insufficient);
        QCOMPARE(MetaSummary::fromJson(jr::parseJsonText(meta)).insufficientData(), insufficient);
    }

    // The check asks for the key schema_version, whatever its value, so null passes. It also wants
    // roles to be an object, so a list there is refused, and so is an error reply that has neither
    // key.
    void miniGoalDocumentTest_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("isDocument");
        QTest::newRow("versioned") << QByteArray(R"({"schema_version":1,"roles":{}})") << true;
        QTest::newRow("null version") << QByteArray(R"({"schema_version":null,"roles":{}})") << true;
        QTest::newRow("no version") << QByteArray(R"({"roles":{}})") << false;
        QTest::newRow("roles list") << QByteArray(R"({"schema_version":1,"roles":[]})") << false;
        QTest::newRow("error reply") << QByteArray(R"({"detail":"not found"})") << false;
    }
    void miniGoalDocumentTest() {
        QFETCH(QByteArray, json);
        QFETCH(bool, isDocument);
        QCOMPARE(MiniGoalsDocument::isDocument(jr::parseJsonText(json)), isDocument);
    }

    // Values below one fall back to the defaults, 10 matches and 5 hits. A real number is cut, not
    // rounded, so 7.9 gives 7. A number sent as text throws, yet rules that are null or not an
    // object at all just give the defaults.
    void miniGoalRules_data() {
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<qint64>("runLength");
        QTest::addColumn<qint64>("hits");
        QTest::addColumn<bool>("fails");
        QTest::newRow("below one") << QByteArray(R"({"run_length":0,"hits_to_achieve":-2})") << qint64(10) << qint64(5) << false;
        QTest::newRow("real truncated") << QByteArray(R"({"run_length":7.9})") << qint64(7) << qint64(5) << false;
        QTest::newRow("text number") << QByteArray(R"({"run_length":"7"})") << qint64(0) << qint64(0) << true;
        QTest::newRow("not an object") << QByteArray("3") << qint64(10) << qint64(5) << false;
        QTest::newRow("null") << QByteArray("null") << qint64(10) << qint64(5) << false;
    }
    void miniGoalRules() {
        QFETCH(QByteArray, rules);
        QFETCH(qint64, runLength);
        QFETCH(qint64, hits);
        QFETCH(bool, fails);
        const Json j = jr::parseJsonText("{\"schema_version\":1,\"roles\":{},\"rules\":" + rules + "}");
        // No document exists after the throw, so the row ends here and its two expected numbers go
        // unused.
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, MiniGoalsDocument::fromJson(j));
            return;
        }
        const auto doc = MiniGoalsDocument::fromJson(j);
        QCOMPARE(doc.rules().runLength(), runLength);
        QCOMPARE(doc.rules().hitsToAchieve(), hits);
    }

    // The outcomes follow from 7 played matches in a run of 10, which leaves 3, and a target of 5
    // hits. Net worth has its 5 and is achieved before the run ends. Last hits has 3 and can still
    // reach 6, so it is in progress. Deaths has 1 and can reach 4 at best, so it is already
    // missed.
    void miniGoalFixture() {
        const auto doc = MiniGoalsDocument::fromJson(fixtureValue("mini_goals/mini_goals.json"));
        QCOMPARE(doc.roles().keys(), (QStringList{"carry", "mid"})); // the object under "offlane" is left out
        // A role can be listed and still have no current run, as "mid" is here, so callers have to
        // handle null for known roles too.
        QVERIFY(!doc.currentRun("mid") && !doc.currentRun("offlane"));
        const MiniGoalRun* run = doc.currentRun("carry");
        QVERIFY(run);
        QCOMPARE(run->goals(), (QStringList{"net_worth", "last_hits", "deaths"}));
        QCOMPARE(run->playedMatches(), qint64(7));
        QCOMPARE(run->remainingMatches(doc.rules()), qint64(3));
        QCOMPARE(run->hitsOf("net_worth"), qint64(5));
        QCOMPARE(run->hitsOf("last_hits"), qint64(3)); // the text "true" is no hit
        QCOMPARE(run->hitsOf("deaths"), qint64(1));
        QCOMPARE(toString(run->outcomeOf("net_worth", doc.rules())), toString(MiniGoalOutcome::achieved));
        QCOMPARE(toString(run->outcomeOf("last_hits", doc.rules())), toString(MiniGoalOutcome::inProgress));
        QCOMPARE(toString(run->outcomeOf("deaths", doc.rules())), toString(MiniGoalOutcome::missed));
        QCOMPARE(toString(MiniGoalOutcome::inProgress), QStringLiteral("MiniGoalOutcome.inProgress"));
        // The goal's key is present but its value is empty, which keeps "no usable reading" apart
        // from a recorded miss.
        QVERIFY(!run->matches()[1].hits().find("deaths")->has_value());
        QVERIFY(!run->matches()[2].hits().find("last_hits")->has_value());
    }

    // Elements of the wrong kind are skipped in lists of runs and matches: the 5 and the 1 vanish,
    // leaving two runs and one match. In the goals list they become text instead. A hits value
    // that is a list reads as no hits. The document has no schema_version, so fromJson does not
    // demand what isDocument checks.
    void miniGoalLenientParts() {
        const auto doc = MiniGoalsDocument::fromJson(jr::parseJsonText(
            R"({"roles":{"mid":[5,{"matches":[1,{"hits":[]}]},{"goals":[5,"deaths",null]}]}})"));
        const auto& runs = *doc.roles().find("mid");
        QCOMPARE(runs.size(), size_t(2));
        QVERIFY(runs[0].goals().isEmpty());
        QCOMPARE(runs[0].matches().size(), size_t(1));
        QVERIFY(runs[0].matches()[0].hits().isEmpty());
        QCOMPARE(runs[1].goals(), (QStringList{"5", "deaths", "null"}));
    }

    // Twelve matches against the default run length of 10 must give 0 remaining, not -2. With no
    // hits for "kills" and no matches left, the outcome is missed.
    void longRunIsComplete() {
        const auto run = MiniGoalRun::fromJson(jr::parseJsonText(R"({"matches":[{},{},{},{},{},{},{},{},{},{},{},{}]})"));
        const auto rules = MiniGoalRules::fromJson(Json());
        QVERIFY(run.isComplete(rules));
        QCOMPARE(run.remainingMatches(rules), qint64(0));
        QCOMPARE(toString(run.outcomeOf("kills", rules)), toString(MiniGoalOutcome::missed));
    }
};

VEXARIN_TEST(GoalModelsTest)
#include "tst_goal_models.moc"
