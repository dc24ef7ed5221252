// The three match switches against a real storage: first-run positions, stored flips, a flip that
// could not be stored (storage not open, a failing write), and the match-log choice reaching the
// fake coach with the next player configuration.
#include "settings_env.h"
#include "full_store.h"
#include "../session/session_env.h"
#include "test_registry.h"

#include "core/utils/console_log.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/match_switches.h"

#include <QTest>
#include <functional>
#include <memory>
#include <optional>

namespace {
using RowMaker = std::function<MatchSwitchRow*(StorageService*)>;
using Reader = std::function<bool(StorageService&)>;

struct SwitchCase {
    RowMaker make;
    Reader read;
    const char* setter;
    const char* key;
};

SwitchCase switchCase(const QString& which) {
    if (which == QLatin1String("auto hide"))
        return {[](StorageService* s) { return new AutoHideDuringMatchesWidget(s); }, [](StorageService& s) { return s.getAutoHideDuringMatches(); },
                "setAutoHideDuringMatches", "auto_hide_during_matches"};
    if (which == QLatin1String("bot lobbies"))
        return {[](StorageService* s) { return new BotLobbyCoachingWidget(s); }, [](StorageService& s) { return s.getCoachInBotLobbies(); },
                "setCoachInBotLobbies", "coach_in_bot_lobbies"};
    return {[](StorageService* s) { return new MatchLogAutoUploadWidget(nullptr, s); }, [](StorageService& s) { return s.getMatchLogAutoUpload(); },
            "setMatchLogAutoUpload", "match_log_auto_upload"};
}

void click(MatchSwitchRow* row) { QTest::mouseClick(row->toggle(), Qt::LeftButton); }
}  // namespace

class MatchSwitchesTest : public QObject {
    Q_OBJECT

    static void addCases() {
        QTest::addColumn<QString>("which");
        QTest::newRow("hide during matches") << "auto hide";
        QTest::newRow("bot lobbies") << "bot lobbies";
        QTest::newRow("match logs") << "match logs";
    }

private Q_SLOTS:
    void initTestCase() { setConsoleEcho(false); }

    void firstRunPositions() {
        DataStackEnv env;
        AutoHideDuringMatchesWidget hide(&env.storage);
        BotLobbyCoachingWidget bots(&env.storage);
        MatchLogAutoUploadWidget logs(nullptr, &env.storage);
        QCOMPARE(hide.toggle()->value(), true);
        QCOMPARE(bots.toggle()->value(), false);
        QCOMPARE(logs.toggle()->value(), true);
        QVERIFY(hide.subtitle().startsWith(QStringLiteral("On. Vexarin minimises")));
        QVERIFY(bots.subtitle().startsWith(QStringLiteral("Off. The coach stays quiet")));
        QCOMPARE(logs.subtitle(), QStringLiteral("On. Logs help Vexarin diagnose issues. They are kept for 14 days and only read when you file a "
                                                 "support ticket."));
        QCOMPARE(logs.row()->subtitleText()->text(), logs.subtitle());
    }

    void flipIsStored_data() { addCases(); }
    void flipIsStored() {
        QFETCH(QString, which);
        const SwitchCase sc = switchCase(which);
        DataStackEnv env;
        MatchSwitchRow* row = sc.make(&env.storage);
        TestWindow window(row);
        const bool before = row->enabled();
        const QString subtitleBefore = row->row()->subtitleText()->text();
        click(row);
        QCOMPARE(row->toggle()->value(), !before);
        QCOMPARE(sc.read(env.storage), !before);
        QVERIFY(row->row()->subtitleText()->text() != subtitleBefore);
        // Read once per row: a fresh row shows the stored value.
        std::unique_ptr<MatchSwitchRow> again(sc.make(&env.storage));
        QCOMPARE(again->enabled(), !before);
    }

    // Not stored means not moved: the row keeps telling what the app will really do.
    void flipBeforeStorageOpens_data() { addCases(); }
    void flipBeforeStorageOpens() {
        QFETCH(QString, which);
        const SwitchCase sc = switchCase(which);
        TempAppSupport dirs;
        StorageService closed;
        auto* row = sc.make(&closed);
        TestWindow window(row);
        const bool before = row->enabled();
        const QString subtitle = row->subtitle();
        QVERIFY(!row->onToggle(!before));
        QCOMPARE(row->toggle()->value(), before);
        QCOMPARE(row->row()->subtitleText()->text(), subtitle);
    }

    // A write that fails (the store locked by another connection, or a full disk) is reported
    // once, leaves the switch and its line where they were, and tells the player why.
    void failedWriteIsReportedOnceAndNotMoved_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("told");
        for (const char* which : {"auto hide", "bot lobbies", "match logs"}) {
            QTest::addRow("%s, locked", which) << which << false << "Your settings could not be saved";
            QTest::addRow("%s, full disk", which) << which << true << "Not enough disk space to save settings";
        }
    }
    void failedWriteIsReportedOnceAndNotMoved() {
        QFETCH(QString, which);
        QFETCH(bool, fullDisk);
        QFETCH(QString, told);
        const SwitchCase sc = switchCase(which);
        DataStackEnv env;
        auto* row = sc.make(&env.storage);
        TestWindow window(row);
        const bool before = row->enabled();
        const QString subtitle = row->subtitle();
        {
            std::optional<WriteBlocker> blocker;
            std::optional<FullStore> full;
            if (fullDisk) {
                full.emplace(env.dirs.databaseFile(), QStringLiteral("gsi_box"), QString::fromLatin1(sc.key));
                QVERIFY2(full->isFull(), qPrintable(full->error()));
            } else {
                blocker.emplace(env.dirs.databaseFile());
            }
            click(row);  // no exception leaves the slot
        }
        QCOMPARE(row->toggle()->value(), before);
        QCOMPARE(row->row()->subtitleText()->text(), subtitle);
        QCOMPARE(sc.read(env.storage), before);
        QCOMPARE(env.reports.countWithReason(QStringLiteral("Storage Error - StorageService.") + QString::fromLatin1(sc.setter)), 1);
        QCOMPARE(window.host()->currentSnackText(), told);
        window.host()->hideCurrentSnackBar();
    }

    void matchLogChoiceBeforeSignInGoesWithTheNextConfiguration() {
        SessionEnv env;
        GoalSettingProvider goals(env.services());
        auto* row = new MatchLogAutoUploadWidget(&goals, &env.data.storage);
        TestWindow window(row);
        click(row);
        QCOMPARE(env.data.storage.getMatchLogAutoUpload(), false);
        QVERIFY(waitFor([&] {
            return env.data.consoleHas(QStringLiteral("[Consent] skip immediate push \u2014 player not configured yet (value will be sent on "
                                                      "next configurePlayer call)"));
        }));
        QVERIFY(startSession(goals));
        const QList<QJsonObject> configs = env.coachRequests(QStringLiteral("/set_player"));
        QVERIFY(!configs.isEmpty());
        QCOMPARE(SessionEnv::bodyOf(configs.first()).value(QStringLiteral("match_log_auto_upload")), QJsonValue(false));
    }

    void matchLogChoiceIsPushedToAConfiguredCoach() {
        SessionEnv env;
        GoalSettingProvider goals(env.services());
        QVERIFY(startSession(goals));
        const int before = int(env.coachRequests(QStringLiteral("/set_player")).size());
        auto* row = new MatchLogAutoUploadWidget(&goals, &env.data.storage);
        TestWindow window(row);
        click(row);
        QVERIFY(waitFor([&] { return env.coachRequests(QStringLiteral("/set_player")).size() > before; }));
        const QJsonObject body = SessionEnv::bodyOf(env.coachRequests(QStringLiteral("/set_player")).last());
        QCOMPARE(body.value(QStringLiteral("match_log_auto_upload")), QJsonValue(false));
        QCOMPARE(body.value(QStringLiteral("force")), QJsonValue(false));
        QVERIFY(waitFor([&] { return env.data.consoleHas(QStringLiteral("[Consent] pushed match_log_auto_upload = false")); }));
    }
};

VEXARIN_TEST(MatchSwitchesTest)
#include "tst_match_switches.moc"
