// The text rules and the try-next choice of the goal screens, on plain values.
#include "fake_name_server.h"
#include "../data/static_data_test_support.h"
#include "presentation/screens/goals/custom_goal_setting.h"
#include "presentation/widgets/goals/goal_text_rules.h"
#include "presentation/widgets/goals/try_next_selector.h"
#include "test_registry.h"

#include <QTest>

// Feeds tables of plain values through the goal text rules, the role mapping and the try-next
// selection, then runs the try-next loader against a fake static host. The selection documents are
// built from the inside out: meta goes into candidates and anchors, candidates into an anchor,
// anchors into fileOf, which parses the whole. Each selection row carries its document as dumped
// JSON, and picked turns the result into a short string, so a failed row prints something
// readable. The vector of heroes is declared as a metatype because a QTest column of that type
// needs it.
Q_DECLARE_METATYPE(std::vector<RoleHeroStatsModel>)

namespace {
// The win rate is the same for each hero, so the selection rows differ only in ids, games and list
// order.
RoleHeroStatsModel hero(int id, int games) {
    return RoleHeroStatsModel::fromJson(Json{{"hero_id", id}, {"games_played", games}, {"win_rate", 50.0}});
}

// Leaves out the score or the flag when it is not given, so the parser meets a missing key and not
// a null. The defaults, rank 3 of 20, come back later as "#3/20" and "#3 soft support".
Json meta(std::optional<double> score, std::optional<bool> insufficient = std::nullopt, int rank = 3, int of = 20) {
    Json m = Json::object();
    if (score) m["score"] = *score;
    if (insufficient) m["insufficient_data"] = *insufficient;
    m["rank"] = rank;
    m["of"] = of;
    return m;
}
// Has one reason by default because a candidate with an empty reasons list is skipped; a row that
// wants that case passes an empty array.
Json candidate(int id, std::optional<double> score, Json reasons = Json::array({"Self-sufficient farmer"})) {
    return Json{{"hero_id", id}, {"hero_display", "C" + std::to_string(id)}, {"reasons", reasons}, {"meta", meta(score)}};
}
Json anchor(int id, Json m, Json candidates) {
    return Json{{"hero_id", id}, {"hero_display", "A" + std::to_string(id)}, {"meta", m}, {"similar", candidates}};
}
// Adds data_version only for a corpus that is not null. The "no corpus" footer row passes JSON
// null and so gets a document without that block.
SimilarHeroesFile fileOf(Json heroes, Json corpus = nullptr) {
    Json doc{{"contract_version", 1}, {"schema", "similar_heroes_v1"}, {"role_name", "carry"}, {"heroes", heroes}};
    if (!corpus.is_null()) doc["data_version"] = Json{{"corpus", corpus}};
    return SimilarHeroesFile::fromJson(doc);
}
// Writes "10<1" for hero 10 suggested because of hero 1 and keeps the order of the suggestions, so
// comparing the string checks the order too.
QString picked(const std::vector<TryNextSuggestion>& s) {
    QStringList out;
    for (const auto& t : s) out << QStringLiteral("%1<%2").arg(t.heroId).arg(t.sourceHeroId);
    return out.join(QLatin1Char(' '));
}
}  // namespace

class GoalRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void humanisesMetricIdentifiers_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("result");
        QTest::newRow("inside a sentence") << "Improve your hero_damage." << "Improve your hero damage.";
        QTest::newRow("sentence start") << "hero_damage is low" << "Hero damage is low";
        QTest::newRow("after a colon") << "Focus: net_worth_at_10" << "Focus: Net worth @10";
        // Unlike hero_damage, gpm is an abbreviation and is written in capitals even in the middle
        // of a sentence.
        QTest::newRow("capitals kept") << "Raise your gpm_efficiency" << "Raise your GPM efficiency";
        // A "_score" at the end is dropped, while the score_points row below shows that the same
        // word at the front stays.
        QTest::newRow("trailing score dropped") << "more camps_stacked_score" << "more camps stacked";
        QTest::newRow("trailing range") << "tower_damage_10_30" << QString::fromUtf8("Tower damage 10\u201330 min");
        // The ending is the one of net_worth_at_10 above, yet here it reads "at 10" and there
        // "@10": the ending alone does not decide the wording.
        QTest::newRow("abbreviation first") << "lh_at_10" << "LH at 10";
        QTest::newRow("kda") << "kda_ratio" << "KDA ratio";
        QTest::newRow("range after an abbreviation") << "xp_10_20" << QString::fromUtf8("XP 10\u201320 min");
        QTest::newRow("score alone is kept") << "score_points" << "Score points";
        // One capital letter is enough for the word to be left as it is, underscore included.
        QTest::newRow("capitals are no identifier") << "GPM_efficiency" << "GPM_efficiency";
        QTest::newRow("no underscore") << "a text without any underscore" << "a text without any underscore";
        // Here the range stands in brackets with a plain hyphen, unlike tower_damage_10_30 above,
        // which gets an en dash and no brackets.
        QTest::newRow("table form keeps its hyphen") << "Watch building_damage_10_30" << "Watch building damage (10-30 min)";
        // obs_placed and death_type get wording that is not in their letters. "Death" has a
        // capital because it follows a full stop, while "last hits" in mid-sentence has none.
        QTest::newRow("two in one text") << "Trade last_hits for obs_placed. death_type matters"
                                          << "Trade last hits for observer wards. Death quality matters";
    }
    void humanisesMetricIdentifiers() {
        QFETCH(QString, input);
        QFETCH(QString, result);
        QCOMPARE(humaniseMetricIdentifiers(input), result);
    }

    void joinsDashesAndSplitsTheFirstSentence_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("rest");
        QTest::newRow("em dash") << QString::fromUtf8("Farm faster \u2014 stack camps") << "Farm faster." << "Stack camps";
        // The text before the dash already ends in a colon, so no full stop is added. A colon does
        // not end a sentence either, which leaves the rest empty.
        QTest::newRow("punctuation kept") << QString::fromUtf8("Warding: \u2013 deep wards") << "Warding: Deep wards" << "";
        // The rest keeps everything after the first sentence, here two sentences, and gets no full
        // stop of its own at the end.
        QTest::newRow("hyphen and a second sentence") << "Last hits are low - aim for 60 by 10:00. Deny more" << "Last hits are low."
                                                      << "Aim for 60 by 10:00. Deny more";
        // Both dashes become sentence ends, giving "Push. Rotate. End", but the split is made at
        // the first one only.
        QTest::newRow("two dashes") << "Push - rotate - end" << "Push." << "Rotate. End";
        QTest::newRow("a hyphen inside a word stays") << "Tier-1 tower by 10:00" << "Tier-1 tower by 10:00" << "";
        // Both spaces after the question mark go, so the rest starts at its first letter.
        QTest::newRow("question mark") << "Why die?  Buy wards" << "Why die?" << "Buy wards";
    }
    void joinsDashesAndSplitsTheFirstSentence() {
        QFETCH(QString, input);
        QFETCH(QString, head);
        QFETCH(QString, rest);
        // The dashes are turned first, because the full stop they leave behind is where the split
        // falls: "Farm faster" has no sentence end of its own.
        const auto [h, r] = splitFirstSentence(dashesToSentences(input));
        QCOMPARE(h, head);
        QCOMPARE(r, rest);
    }

    void normalisesRoleTitles_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("key");
        // Outer spaces go, the three inner ones become a single underscore, and the letters are
        // lowered.
        QTest::newRow("spaced") << " Soft   Support " << "soft_support";
        QTest::newRow("key") << "carry" << "carry";
        QTest::newRow("upper") << "HARD SUPPORT" << "hard_support";
        // For a title that is refused, the key column holds the text of the exception, with the
        // title as it reads after normalising ("jungle", not "Jungle").
        QTest::newRow("unknown") << "Jungle" << "Unknown role title after normalize: jungle";
        QTest::newRow("empty") << "" << "Unknown role title after normalize: ";
    }
    void normalisesRoleTitles() {
        QFETCH(QString, title);
        QFETCH(QString, key);
        try {
            // A known title is compared here and a refused one in the catch, against the same
            // column. If "Jungle" were accepted, this comparison would fail, since the column then
            // holds an error text.
            QCOMPARE(normalizeRoleTitle(title), key);
        } catch (const std::invalid_argument& e) {
            QCOMPARE(QString::fromUtf8(e.what()), key);
        }
    }

    void gridIndexesMapToRolesAndPositions() {
        const QStringList keys{"carry", "offlane", "mid", "soft_support", "hard_support"};
        // The grid shows offlane before mid, so index 1 is position 3 and index 2 is position 2.
        // An index must therefore be mapped and not just raised by one.
        const QList<int> positions{1, 3, 2, 4, 5};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(mapUiIndexToRoleKey(i), keys[i]);
            QCOMPARE(mapUiIndexToPosition(i), positions[i]);
        }
        // One below the first index and one past the last.
        for (int bad : {-1, 5}) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, mapUiIndexToRoleKey(bad));
            try {
                mapUiIndexToPosition(bad);
                // Reached only if the bad index was accepted; without it, a call that does not
                // throw would pass unnoticed.
                QFAIL("accepted");
            } catch (const std::invalid_argument& e) {
                QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Invalid role index: %1").arg(bad));
            }
        }
    }

    void selectsTryNext_data() {
        QTest::addColumn<std::vector<RoleHeroStatsModel>>("heroes");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");  // "<hero><source>" pairs in order
        // Hero 4 has the most games but stands fourth. The rows rely on this to show that the
        // place in the list, not the games, makes a hero a source.
        const std::vector<RoleHeroStatsModel> abcd{hero(1, 5), hero(2, 3), hero(3, 2), hero(4, 9)};
        // A score of 0.7 is well above the anchors' 0.5, so a good candidate can be turned down
        // only for some other reason.
        auto good = [](int id) { return candidate(id, 0.7); };
        // Candidate 4 comes first with 0.9 but was played 9 times, so 10 is taken instead. Hero
        // 4's own anchor would offer 11, but hero 4 is no source.
        QTest::newRow("first three are the sources; D never one and rejected for its games")
            << abcd << QByteArray::fromStdString(Json::array({anchor(1, meta(0.5), Json::array({candidate(4, 0.9), good(10)})),
                                                              anchor(4, meta(0.1), Json::array({good(11)}))}).dump())
            << "10<1";
        // The third source has a fitting candidate as well, so "12<3" is missing only because two
        // suggestions are the limit.
        QTest::newRow("only two from three good sources")
            << abcd << QByteArray::fromStdString(Json::array({anchor(1, meta(0.5), Json::array({good(10)})), anchor(2, meta(0.5), Json::array({good(11)})),
                                                              anchor(3, meta(0.5), Json::array({good(12)}))}).dump())
            << "10<1 11<2";
        // The limit itself counts as enough: 0.52 against 0.5 is in, 0.5199 is out.
        QTest::newRow("exactly 0.02 better passes, 0.0199 fails")
            << abcd << QByteArray::fromStdString(Json::array({anchor(1, meta(0.5), Json::array({candidate(10, 0.52)})),
                                                              anchor(2, meta(0.5), Json::array({candidate(11, 0.5199)}))}).dump())
            << "10<1";
        // For source 1, candidate 2 is a source itself, so 10 is taken. For source 2, candidate 10
        // is already picked and 1 is a source, which leaves 11.
        QTest::newRow("sources and earlier picks are passed over")
            << abcd << QByteArray::fromStdString(Json::array({anchor(1, meta(0.5), Json::array({good(2), good(10)})),
                                                              anchor(2, meta(0.5), Json::array({good(10), good(1), good(11)}))}).dump())
            << "10<1 11<2";
        // Hero 21 is listed twice, with 1 and 2 games. They add up to 3, so it is turned down,
        // while 20 with its 2 games passes.
        QTest::newRow("twice played passes, three times fails")
            << std::vector<RoleHeroStatsModel>{hero(1, 5), hero(2, 3), hero(3, 1), hero(20, 2), hero(21, 1), hero(21, 2)}
            << QByteArray::fromStdString(Json::array({anchor(1, meta(0.5), Json::array({good(21), good(20)}))}).dump()) << "20<1";
        // An anchor that cannot be used is passed over without ending the search: 1 has no score,
        // 2 is flagged although it has one, and 3 still gives its suggestion.
        QTest::newRow("anchor without a score or with too little data")
            << abcd << QByteArray::fromStdString(Json::array({anchor(1, meta(std::nullopt), Json::array({good(10)})),
                                                              anchor(2, meta(0.5, true), Json::array({good(11)})), anchor(3, meta(0.5), Json::array({good(12)}))}).dump())
            << "12<3";
        QTest::newRow("candidate without reasons or score is skipped")
            << abcd << QByteArray::fromStdString(Json::array({anchor(1, meta(0.5), Json::array({candidate(10, 0.9, Json::array()),
                                                                                    candidate(11, std::nullopt), good(12)}))}).dump())
            << "12<1";
        QTest::newRow("no heroes") << std::vector<RoleHeroStatsModel>{} << QByteArray::fromStdString(Json::array({anchor(1, meta(0.5), Json::array({good(10)}))}).dump())
                                   << "";
    }
    void selectsTryNext() {
        QFETCH(std::vector<RoleHeroStatsModel>, heroes);
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        // Parsing the dumped text again sends the document through the reading code from its raw
        // form.
        QCOMPARE(picked(selectTryNextSuggestions(heroes, fileOf(Json::parse(file.toStdString())))), expected);
    }

    void suggestionsCompareWithoutTheirTexts() {
        const auto s = selectTryNextSuggestions({hero(1, 5)}, fileOf(Json::array({anchor(1, meta(0.5), Json::array({candidate(10, 0.7)}))})));
        QCOMPARE(int(s.size()), 1);
        TryNextSuggestion other = s[0];
        other.heroDisplay = QStringLiteral("Another name");
        other.sourceHeroDisplay.clear();
        // Two suggestions count as equal when only their display texts differ; the rank below does
        // make a difference.
        QVERIFY(other == s[0]);
        other.metaRank = 4;
        QVERIFY(!(other == s[0]));
        QCOMPARE(s[0].toString(), QStringLiteral("TryNextSuggestion(10 plays like 1, #3/20)"));
        QCOMPARE(s[0].sourceHeroDisplay, QStringLiteral("A1"));
        // The label takes the role key with its underscore turned into a space and leaves out the
        // "of 20".
        QCOMPARE(tryNextRankLabel(s[0], QStringLiteral("soft_support")), std::optional<QString>(QStringLiteral("#3 soft support")));
        TryNextSuggestion unranked = s[0];
        unranked.metaRank.reset();
        // Without a rank there is no label at all, rather than one with a made-up number.
        QVERIFY(!tryNextRankLabel(unranked, QStringLiteral("carry")));
    }

    void footerFromTheCorpus_data() {
        QTest::addColumn<QByteArray>("corpus");
        QTest::addColumn<QString>("footer");
        // Divine and immortal together make 0.85 and earn "mostly Divine+", while the 0.8 of the
        // next row does not.
        QTest::newRow("divine plus") << QByteArray(R"({"bracket_shares":{"divine":0.6,"immortal":0.25},"through":"2026-12-14"})")
                                     << "From mostly Divine+ games through 14 Dec 2026";
        QTest::newRow("high mmr") << QByteArray(R"({"bracket_shares":{"divine":0.6,"immortal":0.2},"through":"2026-12-14T08:30:00Z"})")
                                  << "From high-MMR games through 14 Dec 2026";
        // A missing divine share does not matter when immortal alone is high enough, and a missing
        // date leaves out the "through" part.
        QTest::newRow("no date") << QByteArray(R"({"bracket_shares":{"immortal":0.9}})") << "From mostly Divine+ games";
        // A date that cannot be read is treated like a missing one and is not shown as it stands.
        QTest::newRow("unreadable date") << QByteArray(R"({"bracket_shares":{},"through":"soon"})") << "From high-MMR games";
        QTest::newRow("no corpus") << QByteArray("null") << "";
    }
    void footerFromTheCorpus() {
        QFETCH(QByteArray, corpus);
        QFETCH(QString, footer);
        // The expected texts hold an English date with the day first, so the locale is set here
        // and not taken from the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        const std::optional<QString> f = tryNextFooter(fileOf(Json::array(), Json::parse(corpus.toStdString())));
        // A footer that is absent is compared as empty text, which is what the "no corpus" row
        // expects.
        QCOMPARE(f.value_or(QString()), footer);
    }

    void reasonAndNames() {
        // The reason goes through the same dash rule as the goal texts, and its first letter is
        // raised too.
        QCOMPARE(tryNextReasonText(QStringLiteral("spin pushes lanes - farms fast")), QStringLiteral("Spin pushes lanes. Farms fast"));
        // No hero is known under this id, so the name given in the file is used, and a general
        // text when that is empty as well.
        QCOMPARE(tryNextDisplayName(999999, QStringLiteral("From the file")), QStringLiteral("From the file"));
        QCOMPARE(tryNextDisplayName(999999, QString()), QStringLiteral("Unknown hero"));
    }

    void defaultLoaderRefusesUnderTheHarness() {
        StaticDataEnv env;
        // The file is there to be read, so the error below can only come from the refusal and not
        // from a missing file.
        env.host.setFile(kSimilarCarryPath, staticFixture("similar_carry.json"));
        const QString error = runTask(staticFailureOf(defaultTryNextLoader(QStringLiteral("carry"))));
        QVERIFY2(error.contains(QStringLiteral("live CDN is not read under the test harness")), qPrintable(error));
        // Not even the index was asked for, which shows that the refusal comes before the first
        // request.
        QCOMPARE(env.host.gets(FakeStaticHost::kIndexPath), 0);
        QCOMPARE(env.host.gets(kSimilarCarryPath), 0);
    }

    // A stand-in static host (the sandbox's, a test's) is read under the harness; a host that may be
    // the public one is refused before any request. The harness is on in this process.
    void loaderUnderTheHarnessReadsOnlyAStandInHost_data() {
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("outcome");
        // An empty index stands for the client of the test's own fake host, and "no error" is the
        // text for a load that worked.
        QTest::newRow("loopback host") << QString() << "no error";
        // "read" is a mark for the check below and not an error text: this host is allowed, but
        // nothing answers there.
        QTest::newRow("reserved test name") << "http://static.vexarin.test:1/shared-data/v1/index.json" << "read";
        QTest::newRow("public name") << "http://static.example.com:1/shared-data/v1/index.json"
                                     << "the live CDN is not read under the test harness (similar heroes of carry)";
        // The reserved ending stands in the middle of this name, so a rule that only looked for it
        // somewhere would let a public host through.
        QTest::newRow("test-looking public name") << "http://static.vexarin.test.example.com:1/shared-data/v1/index.json"
                                                  << "the live CDN is not read under the test harness (similar heroes of carry)";
    }
    void loaderUnderTheHarnessReadsOnlyAStandInHost() {
        QFETCH(QString, index);
        QFETCH(QString, outcome);
        StaticDataEnv env;
        // Names are asked of a name server of the test's own, which knows none.
        FakeNameServer names(FakeNameServer::Mode::nameError);
        FakeNameServer::Installed resolver(names);
        env.host.setFile(kSimilarCarryPath, staticFixture("similar_carry.json"));
        StaticSharedData shared(index.isEmpty() ? env.newClient() : std::make_unique<StaticDataClient>(index, env.disk));
        const QString error = runTask(staticFailureOf(tryNextLoaderOn(shared)(QStringLiteral("carry"))));
        if (outcome == QLatin1String("read")) {
            // Nothing serves the name here: the load went out and failed on the way, not on the rule.
            QVERIFY2(!error.contains(QStringLiteral("live CDN")) && error != QLatin1String("no error"), qPrintable(error));
            // The one question asked shows that the load got as far as looking up the host.
            QCOMPARE(names.questions(), QStringList{QStringLiteral("static.vexarin.test")});
        } else {
            QCOMPARE(error, outcome);
            // No name was looked up: a refused host is turned down before that, and the fake host
            // needs no lookup.
            QCOMPARE(names.questions(), QStringList());
        }
        QCOMPARE(names.refusals(), QStringList());
        // The fixture is fetched exactly once through the fake host's own client, and not at all
        // when the row names another index.
        QCOMPARE(env.host.gets(kSimilarCarryPath), index.isEmpty() ? 1 : 0);
    }
};

VEXARIN_TEST(GoalRulesTest)
#include "tst_goal_rules.moc"
