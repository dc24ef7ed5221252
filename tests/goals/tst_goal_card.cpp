// The goal-setting card on its own: which sections show for how many matches and heroes, the meta
// fallback, comfort tiles with their hover card and portrait dialog, the meta picks and their one
// analytics event, the areas to focus, and the try-next row over the fake static host.
#include "../data/static_data_test_support.h"
#include "../tour/tour_test_env.h"
#include "goals_env.h"

#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/custom/custom_hover_container.h"
#include "presentation/widgets/goals/goal_focus_verdict.h"
#include "presentation/widgets/goals/goal_mode_chips.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "presentation/widgets/goals/goal_setting_card.h"
#include "presentation/widgets/goals/goal_skin.h"
#include "presentation/widgets/goals/goal_text_runs.h"
#include "presentation/widgets/goals/try_next_row.h"
#include "test_registry.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QVBoxLayout>
#include <QTest>

namespace {
// Shows the goal-setting card and the try-next row as real widgets, feeds them hand-made heroes,
// meta picks and focus areas, and reads back their parts and the analytics events they send.
// CardHost shows the window and pumps frames before a test looks at the card. RowHost serves
// similar-heroes files from a fake host and keeps the row's events and taps in plain lists. The
// row loads its file asynchronously, so tests that expect suggestions wait with settle until the
// file is there.
RoleHeroStatsModel hero(int id, int games, double winRate) {
    return RoleHeroStatsModel::fromJson(Json{{"hero_id", id}, {"games_played", games}, {"win_rate", winRate}});
}
// Fills in one role only, so a card asking for another role finds no picks in this model. The ids
// stay strings, which lets a test pass one that is not a number.
MetaDataModel metaOf(const char* role, const QStringList& ids) {
    Json list = Json::array();
    for (const QString& id : ids) list.push_back(id.toStdString());
    Json j{{"game", "dota2"}, {"meta_heroes", Json::object()}};
    j["meta_heroes"][role] = list;
    return MetaDataModel::fromJson(j);
}
QStringList texts(QWidget* root) {
    QStringList out;
    // Visibility is judged relative to root, so a text counts even when root's own window is not
    // on screen, while one inside a hidden section is left out.
    for (KitText* t : root->findChildren<KitText*>())
        if (t->isVisibleTo(root)) out << t->text();
    return out;
}

struct CardHost {
    // The analytics are declared before the window, so the window and the card in it are destroyed
    // first and the card's logging callback never outlives its target.
    TourEnv env;
    QWidget window;
    QVBoxLayout* column = new QVBoxLayout(&window);
    GoalSettingCard* card = nullptr;
    CardHost() {
        setConsoleEcho(false);
        if (!HeroIconHelper::isInitialized()) runTask(HeroIconHelper::initialize());
        window.resize(1440, 900);
    }
    GoalSettingCard* show(GoalSettingCardConfig cfg) {
        card = new GoalSettingCard(cfg, [this](const QString& e, const QVariantMap& p) { env.analytics.logEvent(e, p); });
        // Adding the card to the layout makes the window its parent, and the window deletes it.
        column->addWidget(card);
        window.show();
        pumpGoalFrames();
        return card;
    }
    QStringList events() const { return env.eventNames(); }
};

GoalSettingCardConfig baseConfig() {
    GoalSettingCardConfig c;
    // The title is a function that makes a widget, not a widget, because a rebuilt card needs a
    // new title while the old one is on its way to deletion.
    c.title = [] { return new GoalCardTitle(QStringLiteral("assets/icons/Carry.svg"), QStringLiteral("Carry")); };
    c.role = QStringLiteral("carry");
    // 12 is above the 6 matches at which the comfort block appears, so tests starting from this
    // config see the block unless they lower the count.
    c.totalMatches = 12;
    return c;
}
}  // namespace

class GoalCardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The page hands every card a fresh config on each change of the coached session; only a
    // change of what the card shows rebuilds it (a rebuild makes new section widgets).
    void anEqualConfigKeepsTheCard_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("rebuilt");
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("focus areas") << "areas" << true;
        QTest::newRow("loading") << "loading" << true;
        QTest::newRow("a hero's games") << "hero" << true;
        QTest::newRow("match count") << "matches" << true;
        QTest::newRow("meta") << "meta" << true;
    }
    void anEqualConfigKeepsTheCard() {
        QFETCH(QString, change);
        QFETCH(bool, rebuilt);
        CardHost host;
        GoalSettingCardConfig cfg = baseConfig();
        cfg.heroes = {hero(1, 4, 50), hero(2, 3, 66)};
        cfg.focusAreas = {QStringLiteral("Stack camps")};
        cfg.metaData = metaOf("carry", {QStringLiteral("1")});
        auto* card = host.show(cfg);
        // A QPointer becomes null if the old section is deleted, and null also differs from a new
        // widget, so the comparison below holds whether or not deletion has already run.
        const QPointer<QWidget> comfort = card->comfortSection();
        const QPointer<QWidget> title = card->titleWidget();
        QVERIFY(comfort && title);
        // The copy keeps the same title function and values, so each row differs from the shown
        // config in its one change, or in nothing for the first row.
        GoalSettingCardConfig next = cfg;
        if (change == QLatin1String("areas")) next.focusAreas << QStringLiteral("Ward more");
        if (change == QLatin1String("loading")) next.focusAreasLoading = true;
        // Only the games go from 3 to 4; the id and win rate stay, so the comparison must look
        // inside the heroes and not just at their ids or number.
        if (change == QLatin1String("hero")) next.heroes[1] = hero(2, 4, 66);
        if (change == QLatin1String("matches")) next.totalMatches = 13;
        if (change == QLatin1String("meta")) next.metaData = metaOf("carry", {QStringLiteral("2")});
        card->setConfig(next);
        // The old parts are only scheduled for deletion, so a new one cannot take their address.
        QCOMPARE(card->titleWidget() != title.data(), rebuilt);
        QCOMPARE(card->comfortSection() != comfort.data(), rebuilt);
    }
    void sectionsFollowMatchesAndHeroes_data() {
        QTest::addColumn<int>("totalMatches");
        QTest::addColumn<int>("heroCount");
        QTest::addColumn<bool>("comfort");
        QTest::addColumn<int>("tiles");
        // With heroes present the block needs 6 matches: 5 hides it and 6 shows it. Without heroes
        // the count is not considered, so 0 matches still show the block, with no tiles.
        QTest::newRow("5 matches, two heroes: neither block") << 5 << 2 << false << 0;
        QTest::newRow("6 matches: the block, at most 3 tiles") << 6 << 4 << true << 3;
        QTest::newRow("no heroes shows the block at any count") << 0 << 0 << true << 0;
    }
    void sectionsFollowMatchesAndHeroes() {
        QFETCH(int, totalMatches);
        QFETCH(int, heroCount);
        QFETCH(bool, comfort);
        QFETCH(int, tiles);
        CardHost host;
        GoalSettingCardConfig cfg = baseConfig();
        cfg.totalMatches = totalMatches;
        for (int i = 0; i < heroCount; ++i) cfg.heroes.push_back(hero(i + 1, 4, 50));
        cfg.focusAreas = {QStringLiteral("Stack camps")};
        auto* card = host.show(cfg);
        QCOMPARE(card->showsComfortBlock(), comfort);
        QCOMPARE(card->comfortSection() != nullptr, comfort);
        QCOMPARE(int(card->comfortTiles().size()), tiles);
        // The try-next row needs both the comfort block and at least one hero to suggest from, so
        // 5 matches with two heroes and 0 matches with none both go without it.
        QCOMPARE(card->tryNextRow() != nullptr, comfort && heroCount > 0);
        // The meta picks and the areas to focus show either way.
        QVERIFY(texts(card).contains(QStringLiteral("No meta recommendations available")));
        QVERIFY(card->findChild<GoalFocusVerdict*>());
    }

    void metaFallbackWithoutHeroes() {
        CardHost host;
        GoalSettingCardConfig cfg = baseConfig();
        // Four ids against a limit of three: the fallback keeps the first three in their given
        // order, and the unreadable "x" takes up a place instead of being skipped.
        cfg.metaData = metaOf("carry", {"1", "x", "8", "14"});
        auto* card = host.show(cfg);
        QCOMPARE(card->metaFallback(), (QStringList{"1", "x", "8"}));
        auto* eyebrow = card->comfortSection()->findChild<GoalEyebrow*>();
        // The heading changes with the fallback; a card with neither heroes nor meta picks keeps
        // "COMFORT HEROES", as noHeroesAndNoMeta checks.
        QCOMPARE(eyebrow->text(), QStringLiteral("META PICKS FOR THIS ROLE"));
        const QList<GoalHeroTile*> tiles = card->comfortTiles();
        QCOMPARE(tiles.size(), 3);
        for (GoalHeroTile* t : tiles) QVERIFY(!t->isTappable());
        // "x" reads as hero 0: no picture and no monogram (the person icon), no crash. Hero 1 shows
        // its monogram until a picture arrives.
        QVERIFY(tiles[0]->showsMonogram() || !tiles[0]->showsPlaceholder());
        QVERIFY(tiles[1]->showsPlaceholder());
        QVERIFY(!tiles[1]->showsMonogram());
        auto* row = card->comfortSection()->findChild<QWidget*>(QStringLiteral("goal-meta-fallback"));
        // The tiles are for looking at only: the whole row lets mouse events through, besides each
        // tile being untappable.
        QVERIFY(row->testAttribute(Qt::WA_TransparentForMouseEvents));
        for (GoalHeroTile* t : tiles) QCOMPARE(qobject_cast<QGraphicsOpacityEffect*>(t->graphicsEffect())->opacity(), 0.85);
        QVERIFY(!card->tryNextRow());
        // The meta picks show every entry.
        QCOMPARE(card->metaPickSection()->tiles().size(), 4);
    }

    void noHeroesAndNoMeta() {
        CardHost host;
        auto* card = host.show(baseConfig());
        QCOMPARE(card->comfortSection()->findChild<GoalEyebrow*>()->text(), QStringLiteral("COMFORT HEROES"));
        QVERIFY(texts(card).contains(QStringLiteral("No heroes played in this role")));
    }

    void comfortTileTagHoverAndPortrait() {
        CardHost host;
        GoalSettingCardConfig cfg = baseConfig();
        // 55.5 shows the two roundings: the tile's tag gives 56%, while the hover card keeps the
        // decimal as 55.5%. The id 999999 stands for a hero the app has no name or picture for.
        cfg.heroes = {hero(8, 12, 55.5), hero(999999, 3, 60)};
        auto* card = host.show(cfg);
        const QList<GoalHeroTile*> tiles = card->comfortTiles();
        QCOMPARE(tiles.size(), 2);
        QCOMPARE(tiles[0]->tag(), std::optional<QString>(QStringLiteral("56%")));
        QCOMPARE(tiles[1]->tag(), std::optional<QString>(QStringLiteral("60%")));
        CustomHoverContainer* hover = card->comfortHovers().first();
        // Opens the hover card directly, so the test depends on neither a real pointer nor a hover
        // delay.
        hover->showTipNow();
        pumpGoalFrames();
        QVERIFY(hover->tip());
        QCOMPARE(hover->tip()->findChild<GoalTextRuns*>(QStringLiteral("goal-hover-stats"))->plainText(), QStringLiteral("12M / 55.5%"));
        QCOMPARE(hover->tip()->findChild<KitText*>(QStringLiteral("goal-hover-name"))->text(), QStringLiteral("Juggernaut"));

        // An unknown hero: the placeholder, and the dialog falls back to our own picture.
        QVERIFY(tiles[1]->showsPlaceholder());
        tiles[1]->tap();
        pumpGoalFrames();
        // The tap logs the name as displayed, so an unknown id is sent as "Unknown Hero" and not
        // as a number or an empty text.
        QCOMPARE(host.env.lastProperties(QStringLiteral("b_hport_gsetting"))["hero_name"], Json("Unknown Hero"));
        OverlayHost* overlay = OverlayHost::of(&host.window);
        QCOMPARE(overlay->routeCount(), 1);
        QWidget* dialog = overlay->topRoute()->content();
        QCOMPARE(dialog->findChild<KitText*>(QStringLiteral("goal-portrait-name"))->text(), QStringLiteral("Unknown Hero"));
        QVERIFY(dialog->findChild<QWidget*>(QStringLiteral("goal-portrait-image")));
        QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("goal-portrait-close")), Qt::LeftButton);
        pumpGoalFrames();
        // After the close click the route may already be gone or still be on the overlay while
        // closing, so either state is accepted.
        QVERIFY(!overlay->topRoute() || !overlay->topRoute()->isOpen());
    }

    void areasToFocus_data() {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QStringList>("areas");
        QTest::addColumn<QStringList>("heads");
        QTest::addColumn<bool>("loadingShown");
        // An area is supplied on purpose: while loading, the card must show the loading text in
        // place of areas it already has.
        QTest::newRow("loading hides the areas") << true << QStringList{"Farm"} << QStringList{} << true;
        QTest::newRow("empty when loaded") << false << QStringList{} << QStringList{"No focus areas available"} << false;
        // The first text is cut at " - ": the head gains a full stop and the rest starts with a
        // capital, giving "Last hits are low." and "Aim for 60 by 10:00. Deny more". In the
        // second, the underscore becomes a space and gpm becomes GPM, but the first letter stays
        // small.
        QTest::newRow("split and humanised") << false << QStringList{"Last hits are low - aim for 60 by 10:00. Deny more", "raise gpm_efficiency"}
                                             << QStringList{"Last hits are low.", "raise GPM efficiency"} << false;
    }
    void areasToFocus() {
        QFETCH(bool, loading);
        QFETCH(QStringList, areas);
        QFETCH(QStringList, heads);
        QFETCH(bool, loadingShown);
        CardHost host;
        GoalSettingCardConfig cfg = baseConfig();
        cfg.focusAreas = areas;
        cfg.focusAreasLoading = loading;
        auto* card = host.show(cfg);
        QStringList shown;
        for (GoalFocusVerdict* v : card->areasSection()->findChildren<GoalFocusVerdict*>()) {
            shown << v->head();
            QVERIFY(v->findChild<QWidget*>(QStringLiteral("goal-focus-warn-edge")));
        }
        // The "No focus areas available" message is itself a verdict widget, so the empty case
        // yields one head, while loading yields none.
        QCOMPARE(shown, heads);
        QCOMPARE(texts(card->areasSection()).contains(QStringLiteral("Loading...")), loadingShown);
        // Only the split row has two heads, so the remainder is checked there alone.
        if (heads.size() == 2) QCOMPARE(card->areasSection()->findChildren<GoalFocusVerdict*>().first()->rest(), QStringLiteral("Aim for 60 by 10:00. Deny more"));
    }

    void modeChipsSweepTheWayTheSelectionTravels() {
        int tapped = -1;
        GoalModeChips chips({QStringLiteral("Suggested goal setting"), QStringLiteral("Custom goal setting")}, 0, [&](int i) { tapped = i; },
                            {{0, &GoalsTour::suggestedTab()}, {1, &GoalsTour::customTab()}});
        // chip() hands back a plain widget; the cast relies on the chips being PerfChip objects.
        auto chip = [&](int i) { return static_cast<PerfSkin::PerfChip*>(chips.chip(i)); };
        // The map ties chip indexes to tour anchors, so the tour must find the custom tab at chip
        // 1.
        QCOMPARE(GoalsTour::customTab().widget(), chips.chip(1));
        QVERIFY(chip(0)->chipConfig().selected);
        QCOMPARE(chip(0)->chipConfig().label, QStringLiteral("Suggested goal setting"));
        chips.setSelectedIndex(1);
        QVERIFY(chip(1)->chipConfig().selected);
        // The direction belongs to the chip that becomes selected: going from 0 to 1 sweeps left,
        // and going back from 1 to 0 sweeps right.
        QCOMPARE(int(chip(1)->chipConfig().direction), int(SweepDirection::left));
        chips.setSelectedIndex(0);
        QCOMPARE(int(chip(0)->chipConfig().direction), int(SweepDirection::right));
        QVERIFY(!chip(1)->chipConfig().selected);
        // Calls the chip's own callback, which must report the index of that chip, 1, and not the
        // currently selected index, 0.
        chip(1)->chipConfig().onTap();
        QCOMPARE(tapped, 1);
    }

    void metaPickListIsLoggedOnce() {
        CardHost host;
        GoalSettingCardConfig cfg = baseConfig();
        // The capital letter is deliberate: the picks are stored under "carry" and must still be
        // found, while the event has to carry the role exactly as given.
        cfg.role = QStringLiteral("Carry");
        auto* card = host.show(cfg);
        // There are no picks yet, and an empty list must not use up the single event.
        QCOMPARE(host.env.eventNames().count(QStringLiteral("data_recherolist")), 0);
        // The picks arrive after the section is shown: one event, with the raw role.
        cfg.metaData = metaOf("carry", {"8", "1"});
        card->setConfig(cfg);
        QCOMPARE(card->metaPickSection()->tiles().size(), 2);
        QCOMPARE(host.env.eventNames().count(QStringLiteral("data_recherolist")), 1);
        QCOMPARE(host.env.lastProperties(QStringLiteral("data_recherolist"))["role"], Json("Carry"));
        QCOMPARE(host.env.lastProperties(QStringLiteral("data_recherolist"))["hero_ids"], Json("8,1"));
        // The picks really change here, from two heroes to one, so the count staying at 1 shows
        // that the event is sent once per card and not once per list.
        cfg.metaData = metaOf("carry", {"14"});
        card->setConfig(cfg);
        QCOMPARE(host.env.eventNames().count(QStringLiteral("data_recherolist")), 1);
        // A meta tile taps like a comfort tile.
        card->metaPickSection()->tiles().first()->tap();
        QCOMPARE(host.env.lastProperties(QStringLiteral("b_hport_gsetting"))["hero_name"], Json("Pudge"));
    }
};

// ---- try next ----

namespace {
std::string goalsFixture(const char* name) { return fixtureText(QStringLiteral("goals/") + QLatin1String(name)); }

struct RowHost {
    StaticDataEnv env;
    // Made from env and declared after it, so it is destroyed before the fake host it reads from.
    // The window comes later still, so the row goes before the lists its callbacks write to.
    std::unique_ptr<StaticSharedData> shared = env.newShared();
    QList<std::pair<QString, QVariantMap>> logged;
    QList<std::pair<qint64, QString>> tapped;
    QWidget window;
    RowHost() {
        setConsoleEcho(false);
        if (!HeroIconHelper::isInitialized()) runTask(HeroIconHelper::initialize());
        env.host.setFile("/shared-data/v1/similar/carry.json", goalsFixture("similar_carry.json"), "", "no-store");
        env.host.setFile("/shared-data/v1/similar/mid.json", goalsFixture("similar_mid.json"), "", "no-store");
        window.resize(900, 600);
        // The window owns this layout; make() later fetches it through window.layout(), so it has
        // to exist before a row is added.
        new QVBoxLayout(&window);
    }
    int loadsDone = 0;
    // Counts finished loads, so a test can wait for a late one before the client goes away.
    TryNextLoader loader() {
        StaticSharedData* s = shared.get();
        int* done = &loadsDone;
        return [s, done](QString role) -> QCoro::Task<SimilarHeroesFile> {
            QCoro::Task<SimilarHeroesFile> pending = s->similarHeroesForRole(role);
            // The exception is kept and thrown again after the count, so a failed load is counted
            // too and the row still sees the failure.
            std::exception_ptr failure;
            std::optional<SimilarHeroesFile> file;
            try {
                SimilarHeroesFile loaded = co_await std::move(pending);
                file = std::move(loaded);
            } catch (...) {
                failure = std::current_exception();
            }
            // Counted before the result is handed over, so loadsDone says that the fetch has
            // ended, not that the row has already used its answer.
            ++*done;
            if (failure) std::rethrow_exception(failure);
            co_return *file;
        };
    }
    TryNextRow* make(const QString& role, std::vector<RoleHeroStatsModel> heroes, TryNextLoader l = {}) {
        // An empty loader means the counting one above; a test that passes its own loader gets no
        // count in loadsDone.
        auto* row = new TryNextRow(role, std::move(heroes), l ? l : loader(),
                                   [this](const QString& e, const QVariantMap& p) { logged << std::pair{e, p}; },
                                   [this](QWidget*, qint64 id, const QString& name) { tapped << std::pair{id, name}; });
        window.layout()->addWidget(row);
        window.show();
        return row;
    }
    int impressions() const {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& [e, p] : logged) n += e == QLatin1String("try_next_impression");
        return n;
    }
};
}  // namespace

class TryNextRowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsSuggestionsAndLogsEachOnce() {
        // The footer's date is written by locale, and "14 Dec 2026" needs the day first. The
        // default applies to the whole process, so it is set before the row exists.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        RowHost host;
        std::vector<RoleHeroStatsModel> heroes{hero(8, 10, 60), hero(12, 4, 50)};
        TryNextRow* row = host.make(QStringLiteral("carry"), heroes);
        QVERIFY(settle([&] { return row->hasFile(); }));
        pumpGoalFrames();
        const QList<TryNextEntry*> entries = row->entries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0]->heroName(), QStringLiteral("Anti-Mage"));
        QCOMPARE(entries[0]->sourceName(), QStringLiteral("Juggernaut"));
        QCOMPARE(entries[0]->reasonText(), QStringLiteral("Farms fast. Splits the map"));
        QCOMPARE(entries[0]->rankLabel(), std::optional<QString>(QStringLiteral("#3 carry")));
        QCOMPARE(entries[0]->accessibleText(), QStringLiteral("Anti-Mage plays like Juggernaut. Farms fast. Splits the map. Number 3 carry."));
        // Terrorblade has no rank, so no rank label.
        QCOMPARE(entries[1]->heroName(), QStringLiteral("Terrorblade"));
        QVERIFY(!entries[1]->rankLabel());
        QVERIFY(row->findChild<QWidget*>(QStringLiteral("goal-try-next-row")));
        QCOMPARE(row->footerText(), std::optional<QString>(QStringLiteral("From mostly Divine+ games through 14 Dec 2026")));
        QCOMPARE(host.impressions(), 2);
        // The event also names the played hero behind the suggestion: Anti-Mage is offered because
        // of hero 8, Juggernaut.
        QCOMPARE(host.logged.first().second.value(QStringLiteral("source_hero_id")).toLongLong(), 8);

        // The same suggestions from a replaced list log nothing new; a new one logs once.
        heroes.push_back(hero(3, 1, 40));
        // Hero 3 is added but brings no new suggestion, so the count stays at the 2 already
        // logged.
        row->setInputs(QStringLiteral("carry"), heroes);
        QCOMPARE(host.impressions(), 2);
        // Without hero 8, and with 109 now among the played heroes, hero 94 is the one suggestion
        // left. It has not been shown before, so the count goes from 2 to 3.
        row->setInputs(QStringLiteral("carry"), {hero(12, 4, 50), hero(109, 3, 50)});
        QCOMPARE(row->suggestions().size(), size_t(1));
        QCOMPARE(row->suggestions().front().heroId, 94);
        QCOMPARE(host.impressions(), 3);
        // Three hero lists, one request: the file is served as no-store, so the single fetch shows
        // that the row keeps its file while the role stays the same.
        QCOMPARE(host.env.host.gets("/shared-data/v1/similar/carry.json"), 1);

        // A tap: its event, then the card's portrait action with the display name.
        pumpGoalFrames();
        QTest::mouseClick(row->entries().first(), Qt::LeftButton);
        QCOMPARE(host.logged.last().first, QStringLiteral("try_next_tap"));
        QCOMPARE(host.logged.last().second.value(QStringLiteral("hero_id")).toLongLong(), 94);
        QCOMPARE(host.tapped, (QList<std::pair<qint64, QString>>{{94, QStringLiteral("Medusa")}}));
    }

    void aLateLoadOfAnEarlierRoleIsDropped() {
        RowHost host;
        // The hold must be set before the row is made, because the row asks for its file without
        // further prompting.
        host.env.host.setHold("/shared-data/v1/similar/carry.json", true);
        TryNextRow* row = host.make(QStringLiteral("carry"), {hero(8, 10, 60)});
        // Waits until the carry request has reached the host; switching roles earlier might leave
        // no old load to arrive late.
        QVERIFY(settle([&] { return host.env.host.gets("/shared-data/v1/similar/carry.json") == 1; }));
        row->setInputs(QStringLiteral("mid"), {hero(8, 10, 60)});
        QVERIFY(settle([&] { return row->hasFile(); }));
        QCOMPARE(row->suggestions().front().heroId, 106);
        host.env.host.setHold("/shared-data/v1/similar/carry.json", false);
        host.env.host.backend().releaseHeld();
        // The mid load has already finished, so 2 means the held carry load has ended as well.
        // Without this wait the checks below could pass before the late answer had any chance to
        // do harm.
        QVERIFY(settle([&] { return host.loadsDone == 2; }));
        pumpGoalFrames();
        QCOMPARE(row->role(), QStringLiteral("mid"));
        // Still hero 106 from the mid file: the carry answer must not replace the suggestions
        // although it came last.
        QCOMPARE(row->suggestions().front().heroId, 106);
        // One generation for each role asked for, carry and then mid; the dropped answer starts no
        // third load.
        QCOMPARE(row->loadGeneration(), 2);
    }

    void aFailedLoadLeavesTheRowEmpty() {
        RowHost host;
        // This loader bypasses RowHost's count, so there is no finished load to wait for and the
        // test pumps a fixed 10 rounds of events instead.
        TryNextRow* row = host.make(QStringLiteral("carry"), {hero(8, 10, 60)}, defaultTryNextLoader);
        pumpGoalFrames(10);
        QVERIFY(!row->hasFile());
        // The row widget itself exists, but its inner content must not be built without a file,
        // and so nothing is logged as seen either.
        QVERIFY(!row->findChild<QWidget*>(QStringLiteral("goal-try-next-row")));
        QCOMPARE(host.impressions(), 0);
    }
};

VEXARIN_TEST(GoalCardTest)
VEXARIN_TEST(TryNextRowTest)
#include "tst_goal_card.moc"
