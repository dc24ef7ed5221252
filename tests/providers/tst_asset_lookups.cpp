/*
 * Checks the hero, rank, key item, facet and role lookup tables: what they answer before loading,
 * after loading the bundled assets, and after a malformed asset. The tables are shared state
 * behind static functions, so they are reset around each test, and a test that needs data loads it
 * itself. Loads are coroutines driven to their end by runTask; failureOf turns a thrown load error
 * into text that can be compared. Other tests cover start-up going on past a failed table, the
 * order of most-played heroes, and a sweep over the shipped entries and their pictures.
 */
#include "provider_test_env.h"
#include "core/services/startup_initialiser.h"
#include "data/models/player_stats/hero_sorter.h"
#include "core/utils/icon_helpers.h"
#include "test_registry.h"

#include <QFile>
#include <QRegularExpression>
#include <QObject>
#include <stdexcept>

namespace {
// VEXARIN_FIXTURES_DIR has to be a string literal, because it is joined to "/assets/" at compile
// time.
QString assetFixture(const char* name) { return QStringLiteral(VEXARIN_FIXTURES_DIR "/assets/") + QString::fromLatin1(name); }

// A table left loaded by one test would answer in the next and hide a load that failed there. A
// helper that gains its own table needs a line here as well as in loadShipped.
void resetAll() {
    HeroIconHelper::resetForTest();
    RankIconHelper::resetForTest();
    KeyItemHelper::resetForTest();
    FacetIconHelper::resetForTest();
    RoleIconHelper::resetForTest();
}

// Called without a path, each initialize reads its default asset.
void loadShipped() {
    runTask(HeroIconHelper::initialize());
    runTask(RankIconHelper::initialize());
    runTask(KeyItemHelper::initialize());
    runTask(FacetIconHelper::initialize());
    runTask(RoleIconHelper::initialize());
}

// The error text of a failed initialize, or empty when it loaded.
QString failureOf(QCoro::Task<void> task) {
    // The task is a parameter and not a capture: a coroutine keeps its parameters in its own
    // frame, while captures stay in the lambda object and dangle once that is gone.
    auto wrap = [](QCoro::Task<void> t) -> QCoro::Task<QString> {
        try {
            // Awaiting the task rethrows here whatever the load threw, which brings the error into
            // this try block.
            co_await std::move(t);
        } catch (const std::exception& e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QString();
    };
    return runTask(wrap(std::move(task)));
}

// Sets just the name and the two values the sorter compares, and goes through fromJson as real
// rows do.
MostPlayedHeroModel hero(const char* name, int games, double winRate) {
    return MostPlayedHeroModel::fromJson(Json{{"hero", name}, {"games_played", games}, {"win_rate", winRate}});
}
} // namespace

// Qt Test runs init() before and cleanup() after every test slot, and again for each data row, so
// rows cannot influence one another. A slot ending in _data supplies the rows for the slot of the
// same name.
class AssetLookupsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        setConsoleEcho(false);
        // Resetting here as well as in cleanup() also clears tables loaded by whatever ran before
        // this class.
        resetAll();
    }
    void cleanup() { resetAll(); }

    // The keys asked for are ones that the tests below find once the tables are loaded, so an
    // empty answer here comes from the missing load and not from an unknown key. Asking early must
    // give no value rather than throw.
    void everyLookupIsNoneBeforeLoading() {
        QVERIFY(!HeroIconHelper::heroInfo(1));
        QVERIFY(!HeroIconHelper::heroIconPath(1));
        QVERIFY(!RankIconHelper::rankName(55));
        QVERIFY(!RankIconHelper::rankNameForKey(QStringLiteral("55")));
        QVERIFY(!RankIconHelper::rankIcon(QStringLiteral("55")));
        QVERIFY(!KeyItemHelper::itemFor(QStringLiteral("Blink Dagger")));
        QVERIFY(!KeyItemHelper::iconUrlForId(1));
        QVERIFY(!KeyItemHelper::iconUrlForName(QStringLiteral("Blink Dagger")));
        QVERIFY(!FacetIconHelper::facetIcon(QStringLiteral("antimage_mana_thirst")));
        QVERIFY(!RoleIconHelper::roleIcon(QStringLiteral("carry")));
    }

    void shippedTablesAnswer() {
        loadShipped();
        QCOMPARE(HeroIconHelper::heroInfo(1)->at("hero_name").get<std::string>(), std::string("Anti-Mage"));
        QCOMPARE(HeroIconHelper::heroIconPath(1),
                 std::optional<QString>(QStringLiteral("https://cdn.cloudflare.steamstatic.com/apps/dota2/images/dota_react/heroes/antimage.png")));
        QCOMPARE(HeroIconHelper::heroPlaceholderPath(1), std::optional<QString>(QStringLiteral("assets/lookups/heroes/antimage.svg")));
        QVERIFY(!HeroIconHelper::heroInfo(100000));
        QCOMPARE(RankIconHelper::rankName(55), std::optional<QString>(QStringLiteral("Legend 5")));
        // The numeric and the text form of a rank must lead to the same entry.
        QCOMPARE(RankIconHelper::rankName(55), RankIconHelper::rankNameForKey(QStringLiteral("55")));
        QVERIFY(RankIconHelper::rankIcon(QStringLiteral("55")));
        // Rank keys are matched exactly, blanks included, unlike item names and roles, which are
        // trimmed first.
        QVERIFY(!RankIconHelper::rankNameForKey(QStringLiteral(" 55")));
        // Item names match in any case; the first entry of that name wins.
        QCOMPARE(KeyItemHelper::iconUrlForName(QStringLiteral("blink dagger")), KeyItemHelper::iconUrlForId(1));
        QVERIFY(KeyItemHelper::iconUrlForName(QStringLiteral("BLACK KING BAR")));
        // A beginning of a name is not enough; the whole name has to match.
        QVERIFY(!KeyItemHelper::itemFor(QStringLiteral("Blink Dag")));
        QVERIFY(FacetIconHelper::facetIcon(QStringLiteral("antimage_mana_thirst")));
        // Facet keys are case-sensitive, in contrast to the item names above.
        QVERIFY(!FacetIconHelper::facetIcon(QStringLiteral("ANTIMAGE_MANA_THIRST")));
    }

    // The forms in which analyses name items: timing keys ("blink"), prefixed keys of the purchase
    // lists ("item_glimmer_cape"), display names ("Force Staff"); keys the table lacks read as
    // metric identifiers do, and before the table is loaded every key does.
    void itemsAreFoundByTheirNames_data() {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("given");
        QTest::addColumn<qint64>("itemId");   // 0: no entry
        QTest::addColumn<QString>("shown");
        QTest::newRow("timing key") << true << "black_king_bar" << qint64(116) << "Black King Bar";
        // The key "blink" cannot be derived from "Blink Dagger", so the lookup has to know keys as
        // well as display names.
        QTest::newRow("key unlike its name") << true << "blink" << qint64(1) << "Blink Dagger";
        QTest::newRow("prefixed key") << true << "item_glimmer_cape" << qint64(254) << "Glimmer Cape";
        QTest::newRow("free key item") << true << "ward_observer" << qint64(42) << "Observer Ward";
        QTest::newRow("display name") << true << "Force Staff" << qint64(102) << "Force Staff";
        QTest::newRow("name in any case, blanks around") << true << "  blink DAGGER " << qint64(1) << "Blink Dagger";
        // A text that is neither a known name nor shaped like a key is shown exactly as given.
        QTest::newRow("part of a name") << true << "Blink Dag" << qint64(0) << "Blink Dag";
        // With no entry, the "item_" prefix is dropped, underscores become blanks and the first
        // letter alone is raised: "item_spirit_lantern" gives "Spirit lantern", not "Spirit
        // Lantern".
        QTest::newRow("unknown prefixed key") << true << "item_spirit_lantern" << qint64(0) << "Spirit lantern";
        QTest::newRow("unknown key, abbreviation") << true << "gpm_charm" << qint64(0) << "GPM charm";
        QTest::newRow("unknown one-word key") << true << "bkb" << qint64(0) << "BKB";
        QTest::newRow("unknown display name") << true << "Mystery Box" << qint64(0) << "Mystery Box";
        // Only lower-case text is reworded as a key, so here even the underscore stays.
        QTest::newRow("capitals are no key") << true << "GPM_charm" << qint64(0) << "GPM_charm";
        QTest::newRow("empty") << true << "" << qint64(0) << "";
        // The loaded table shows this item as "Black King Bar"; the lower-case "king bar" proves
        // that the text was made from the key alone.
        QTest::newRow("table not loaded") << false << "item_black_king_bar" << qint64(0) << "Black king bar";
    }
    void itemsAreFoundByTheirNames() {
        QFETCH(bool, loaded);
        QFETCH(QString, given);
        QFETCH(qint64, itemId);
        QFETCH(QString, shown);
        // Just the item table is needed. For the row that skips this, init() has already emptied
        // it.
        if (loaded) runTask(KeyItemHelper::initialize());
        QCOMPARE(KeyItemHelper::itemFor(given).has_value(), itemId != 0);
        // Compared only when an entry is expected: for an unknown item both sides could be empty
        // and equal, which would prove nothing.
        if (itemId) {
            QCOMPARE(KeyItemHelper::iconUrlForName(given), KeyItemHelper::iconUrlForId(itemId));
            QCOMPARE(KeyItemHelper::placeholderForName(given), KeyItemHelper::placeholderForId(itemId));
        }
        // Checked for every row, since displayName has to give a text whether or not an entry
        // exists.
        QCOMPARE(KeyItemHelper::displayName(given), shown);
    }

    void rolesAreNormalised_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("found");
        QTest::newRow("hard_support") << "hard_support" << true;
        QTest::newRow("Hard Support") << "Hard Support" << true;
        QTest::newRow("spaced caps") << "  HARD_SUPPORT " << true;
        // Case, outer blanks and the underscore are evened out, but a separator that is absent is
        // not put back.
        QTest::newRow("hardsupport") << "hardsupport" << false;
    }
    void rolesAreNormalised() {
        QFETCH(QString, role);
        QFETCH(bool, found);
        runTask(RoleIconHelper::initialize());
        QCOMPARE(RoleIconHelper::roleIcon(role).has_value(), found);
        // The spellings must reach the same icon, not merely some icon.
        if (found) QCOMPARE(RoleIconHelper::roleIcon(role), RoleIconHelper::roleIcon(QStringLiteral("hard support")));
    }

    // An icon map is optional in a rank asset: without it the load succeeds and names answer,
    // while icons stay empty.
    void rankAssetWithoutIconMapLoadsItsNames() {
        QCOMPARE(failureOf(RankIconHelper::initialize(assetFixture("rank_without_icon_map.json"))), QString());
        QVERIFY(RankIconHelper::isInitialized());
        // The fixture calls rank 55 "Ancient 5" where the shipped table says "Legend 5", so this
        // name can only have come from the fixture.
        QCOMPARE(RankIconHelper::rankName(55), std::optional<QString>(QStringLiteral("Ancient 5")));
        QVERIFY(!RankIconHelper::rankIcon(QStringLiteral("55")));
    }

    // A malformed asset fails only its own table; the table keeps what it had and a later call retries.
    void malformedAssetFailsItsTableOnly_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("fixture");
        QTest::newRow("hero id as text") << "hero" << "hero_text_id.json";
        QTest::newRow("hero object") << "hero" << "hero_not_array.json";
        QTest::newRow("truncated roles") << "role" << "role_truncated.json";
        QTest::newRow("facet number") << "facet" << "facet_number_value.json";
        QTest::newRow("rank icons as list") << "rank" << "rank_icon_map_list.json";
        // A file that cannot be found has to fail the load just as a malformed one does.
        QTest::newRow("missing file") << "hero" << "no_such_file.json";
    }
    void malformedAssetFailsItsTableOnly() {
        QFETCH(QString, table);
        QFETCH(QString, fixture);
        const QString path = assetFixture(fixture.toUtf8().constData());
        // Calling through std::function loses default arguments, so every call made through this
        // map passes its path explicitly.
        const std::map<QString, std::function<QCoro::Task<void>(QString)>> init{
            {QStringLiteral("hero"), &HeroIconHelper::initialize},
            {QStringLiteral("rank"), &RankIconHelper::initialize},
            {QStringLiteral("facet"), &FacetIconHelper::initialize},
            {QStringLiteral("role"), &RoleIconHelper::initialize}};
        const std::map<QString, std::function<bool()>> loaded{
            {QStringLiteral("hero"), &HeroIconHelper::isInitialized},
            {QStringLiteral("rank"), &RankIconHelper::isInitialized},
            {QStringLiteral("facet"), &FacetIconHelper::isInitialized},
            {QStringLiteral("role"), &RoleIconHelper::isInitialized}};
        // at() throws on a table name that is not in the map, so a mistyped data row cannot pass
        // unnoticed.
        QVERIFY(!failureOf(init.at(table)(path)).isEmpty());
        QVERIFY(!loaded.at(table)());
        // Holds for every row: the hero table either failed to load or was never asked to, and the
        // same goes for the role table below.
        QVERIFY(!HeroIconHelper::heroInfo(1));
        QVERIFY(!RoleIconHelper::roleIcon(QStringLiteral("carry")));
        // The others load, and the failed table loads on the next call.
        const std::map<QString, QString> shipped{{QStringLiteral("hero"), HeroIconHelper::kAsset},
                                                 {QStringLiteral("rank"), RankIconHelper::kAsset},
                                                 {QStringLiteral("facet"), FacetIconHelper::kAsset},
                                                 {QStringLiteral("role"), RoleIconHelper::kAsset}};
        // No reset comes in between, so the table that has just failed is loaded again from its
        // failed state.
        for (const auto& [name, run] : init) QCOMPARE(failureOf(run(shipped.at(name))), QString());
        for (const auto& [name, isLoaded] : loaded) QVERIFY(isLoaded());
    }

    // The failing table runs first, so the role table loading after it shows that start-up was not
    // stopped.
    void failedHeroTableLetsStartUpGoOn() {
        ConsoleCapture console;
        ReportCollector reports;
        runTask(runStartupInitialiser(QStringLiteral("HeroIconHelper"),
                                      [] { return HeroIconHelper::initialize(assetFixture("hero_text_id.json")); }));
        runTask(runStartupInitialiser(QStringLiteral("RoleIconHelper"), [] { return RoleIconHelper::initialize(); }));
        // Only the fixed beginning of the line is compared; the error text after the colon may
        // change freely.
        QVERIFY(console.contains(QStringLiteral("[main] HeroIconHelper init failed (degraded): ")));
        QVERIFY(!console.contains(QStringLiteral("[main] RoleIconHelper init failed")));
        QVERIFY(!HeroIconHelper::heroInfo(1));
        QVERIFY(RoleIconHelper::roleIcon(QStringLiteral("mid")));
    }

    // "Eleven" has the lowest win rate but 11 games, so it leads and shows that games count first.
    // The two heroes with 10 games are then split by win rate, 60 before 40. The expected order is
    // the exact reverse of the input, so a sorter that does nothing fails.
    void sorterOrdersByGamesThenWinRate() {
        const std::vector<MostPlayedHeroModel> given{hero("Forty", 10, 40.0), hero("Sixty", 10, 60.0), hero("Eleven", 11, 10.0)};
        const std::vector<MostPlayedHeroModel> sorted = HeroSorter::sortMostPlayed(given);
        QCOMPARE(sorted.size(), size_t(3));
        QCOMPARE(sorted.at(0).hero(), QStringLiteral("Eleven"));
        QCOMPARE(sorted.at(1).hero(), QStringLiteral("Sixty"));
        QCOMPARE(sorted.at(2).hero(), QStringLiteral("Forty"));
        QCOMPARE(given.at(0).hero(), QStringLiteral("Forty"));   // the given list is untouched
    }

    // Asset pictures are in the bundle; host pictures are plain image addresses on the default host
    // (the picture source rebases exactly that origin); every hero and item has a drawing to show
    // until its picture arrives.
    void everyShippedEntryNamesAPictureThatCanBeHad() {
        loadShipped();
        const QStringList paths = lookupPicturePaths();
        // The size limits in this test are lower bounds: entries can be added freely, while an
        // empty or cut-down list cannot slip through the loops unchecked.
        QVERIFY(paths.size() > 600);
        // The host is escaped because its dots would otherwise match any character. The allowed
        // path characters leave out "?" and "%", so an address with a query or an escape fails.
        const QRegularExpression hostPicture(QStringLiteral("^") + QRegularExpression::escape(kLookupPictureHost) +
                                             QStringLiteral("/[A-Za-z0-9_/.-]+\\.(png|jpg|jpeg|webp)$"));
        int onHost = 0;
        for (const QString& p : paths) {
            // An address on a foreign host also starts with "http", so it is held to the pattern
            // and fails there instead of being taken for a bundled path.
            if (p.startsWith(QLatin1String("http"))) {
                QVERIFY2(hostPicture.match(p).hasMatch(), qPrintable(p));
                ++onHost;
            } else {
                QVERIFY2(p.startsWith(QLatin1String("assets/lookups/")), qPrintable(p));
                QVERIFY2(QFile::exists(lookupAssetResource(p)), qPrintable(p));
            }
        }
        QVERIFY(onHost > 300);

        // Reads the asset itself, so the entries to check do not come from the helpers under test.
        // A file that cannot be opened gives a null Json of size 0, which the size checks below
        // catch.
        auto shipped = [](const QString& asset) {
            QFile file(lookupAssetResource(asset));
            return file.open(QIODevice::ReadOnly) ? jr::parseJsonText(file.readAll()) : Json();
        };
        const Json heroes = shipped(HeroIconHelper::kAsset);
        QVERIFY(heroes.size() > 120);
        for (const Json& h : heroes) {
            const qint64 id = h.at("hero_id").get<qint64>();
            const std::optional<QString> drawing = HeroIconHelper::heroPlaceholderPath(id);
            QVERIFY2(drawing && drawing->startsWith(QLatin1String("assets/lookups/heroes/")), qPrintable(QString::number(id)));
            QVERIFY2(QFile::exists(lookupAssetResource(*drawing)), qPrintable(*drawing));
        }
        const Json items = shipped(KeyItemHelper::kAsset);
        QVERIFY(items.size() > 200);
        // Items are an object keyed by the id as text, unlike heroes, which are a list with the id
        // inside each entry.
        for (auto it = items.begin(); it != items.end(); ++it) {
            const qint64 id = QString::fromStdString(it.key()).toLongLong();
            const std::optional<QString> drawing = KeyItemHelper::placeholderForId(id);
            QVERIFY2(drawing && drawing->startsWith(QLatin1String("assets/lookups/items/")), it.key().c_str());
            QVERIFY2(QFile::exists(lookupAssetResource(*drawing)), qPrintable(*drawing));
            // Each item needs a picture address in addition to its drawing; for heroes the loop
            // above asks for the drawing alone.
            QVERIFY2(KeyItemHelper::iconUrlForId(id), it.key().c_str());
        }
        // Hero pictures, rank icons and role icons are checked by sample, not entry by entry.
        for (qint64 id : {1, 2, 14, 74, 129}) QVERIFY2(HeroIconHelper::heroIconPath(id), qPrintable(QString::number(id)));
        for (qint64 rank : {11, 25, 55, 75, 80}) QVERIFY(RankIconHelper::rankIcon(QString::number(rank)));
        for (const char* role : {"carry", "mid", "offlane", "soft_support", "hard_support"})
            QVERIFY2(RoleIconHelper::roleIcon(QString::fromLatin1(role)), role);
    }
};

// A class with Q_OBJECT defined in a .cpp file needs its generated moc code included after the
// class, which is why the include closes the file.
VEXARIN_TEST(AssetLookupsTest)
#include "tst_asset_lookups.moc"
