/*
 * Tests navigation on three levels: the redirect decision, the router over the app's own route
 * table, and the back history. The decision is checked by calling routeRedirect directly with the
 * answers a Player gives. Most Router tests pass nullptr as the redirect function, so go() lands
 * on the location it was given; where redirects matter, a lambda takes that place or
 * createRouter() asks a Player. NavigationHistory is one shared instance, so the tests that use it
 * reset it at both ends and attach it before their first go().
 */
#include "test_registry.h"

#include "presentation/screens/error/route_error_page.h"
#include "presentation/widgets/custom/page_headers.h"
#include "ui/navigation/navigation_history.h"
#include "app/router_config.h"
#include "presentation/screens/auth/end_user_license_agreement_screen.h"
#include "presentation/screens/performance/performance_profile_empty_screen.h"
#include "presentation/screens/match_history/lesson_viewer_screen.h"

#include <QTest>
#include <QVBoxLayout>

namespace {
// What the guard can ask about a player; the defaults are someone signed out with nothing done.
// The tests fill it by position, so swapping two of the bools would still compile and change what
// they test.
struct Player {
    AuthState state = AuthState::unauthenticated;
    bool accepted = false;
    bool gsi = false;
    bool reconsent = false;
    bool setupSuccess = false;
    // Each flag is copied into a local and captured by value, so the returned inputs do not need
    // this Player to stay alive. They are a snapshot: a later change to the Player shows only in a
    // new call.
    RouteGuardInputs inputs() const {
        RouteGuardInputs in;
        in.authState = state;
        in.steamId = QStringLiteral("76561198000000001");
        in.reconsentRequired = reconsent;
        const bool acc = accepted;
        in.isEulaAccepted = [acc](const std::optional<QString>& id) { return id && !id->isEmpty() && acc; };
        const bool g = gsi;
        in.isGsiConfigured = [g] { return g; };
        const bool s = setupSuccess;
        in.setupSucceeded = [s] { return s; };
        return in;
    }
};

// Crossed with the six states added in guardTable_data(), these 16 paths give 96 rows, so a new
// path needs a right answer from each rule there.
const QStringList kAllPaths = {"/gsi-setup", "/login", "/end-user-license-agreement", "/manual-auth", "/diagnostics",
                               "/performance-monitor", "/lesson/9", "/performance-profile", "/game-analysis", "/goals",
                               "/profile", "/settings", "/settings/coach-callouts", "/performance-profile-no-data",
                               "/postgame-game-analysis/123", "/session"};
} // namespace

class RouterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void guardTable_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("gsi");
        QTest::addColumn<bool>("reconsent");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // "" = stay
        // Adds one row per path for a single state. The rule maps the path to its expected target,
        // with an empty string for no redirect. Tag and path together name the row, as in "no gsi
        // /goals".
        auto add = [](const char* tag, AuthState s, bool acc, bool gsi, bool rec, const std::function<QString(const QString&)>& rule) {
            for (const QString& p : kAllPaths)
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(tag), p)))
                    << int(s) << acc << gsi << rec << p << rule(p);
        };
        const auto isAuth = [](const QString& p) { return p == "/login" || p == "/manual-auth"; };
        // Agreement and setup are missing here as well, yet /gsi-setup and the agreement page
        // still lead to /login: signing in comes first.
        add("signed out", AuthState::unauthenticated, false, false, false,
            [&](const QString& p) { return isAuth(p) ? QString() : QStringLiteral("/login"); });
        add("no agreement", AuthState::authenticated, false, true, false, [](const QString& p) {
            return p == "/end-user-license-agreement" ? QString() : QStringLiteral("/end-user-license-agreement");
        });
        // The agreement counts as accepted here, and reconsent alone sends the player back to it:
        // an earlier acceptance does not outweigh it.
        add("agreement outdated", AuthState::authenticated, true, true, true, [](const QString& p) {
            return p == "/end-user-license-agreement" ? QString() : QStringLiteral("/end-user-license-agreement");
        });
        add("no gsi", AuthState::authenticated, true, false, false, [](const QString& p) {
            return p == "/gsi-setup" ? QString() : QStringLiteral("/gsi-setup");
        });
        add("all set", AuthState::authenticated, true, true, false, [&](const QString& p) {
            if (isAuth(p) || p == "/end-user-license-agreement" || p == "/gsi-setup") return QStringLiteral("/performance-profile");
            return QString();
        });
        // The flags say nothing is done, but while the state is still open no path may move.
        // Treating this as signed out would throw the player off the requested page.
        add("initializing", AuthState::initializing, false, false, false, [](const QString&) { return QString(); });
    }
    void guardTable() {
        QFETCH(int, state);
        QFETCH(bool, accepted);
        QFETCH(bool, gsi);
        QFETCH(bool, reconsent);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        Player p{AuthState(state), accepted, gsi, reconsent};
        QCOMPARE(routeRedirect(path, p.inputs()).value_or(QString()), expected);
    }

    void setupPageStaysRightAfterSetup() {
        // The same flags with setupSuccess false are the "all set" case, where /gsi-setup leads to
        // /performance-profile. The fifth value alone keeps the player on the page.
        Player p{AuthState::authenticated, true, true, false, true};
        QVERIFY(!routeRedirect(QStringLiteral("/gsi-setup"), p.inputs()));
    }

    void everyRouteShowsItsPage_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("argKey");
        QTest::addColumn<QVariant>("argValue");
        QTest::newRow("login") << "/login" << "LoginScreen" << QString() << QVariant();
        QTest::newRow("gsi") << "/gsi-setup" << "GsiSetupScreen" << QString() << QVariant();
        QTest::newRow("eula") << "/end-user-license-agreement" << "EndUserLicenseAgreementScreen" << "isReconsent" << QVariant(false);
        QTest::newRow("manual") << "/manual-auth" << "ManualAuthScreen" << QString() << QVariant();
        QTest::newRow("diagnostics") << "/diagnostics" << "DiagnosticsScreen" << QString() << QVariant();
        QTest::newRow("perf monitor") << "/performance-monitor" << "PerformanceMonitorScreen" << QString() << QVariant();
        QTest::newRow("lesson") << "/lesson/123" << "LessonViewerScreen" << "viewerUrl" << QVariant(QString());
        QTest::newRow("profile tab") << "/performance-profile" << "PerformanceScreen" << QString() << QVariant();
        QTest::newRow("analysis tab") << "/game-analysis" << "GameAnalysisScreen" << QString() << QVariant();
        QTest::newRow("goals tab") << "/goals" << "GoalsScreen" << QString() << QVariant();
        QTest::newRow("profile") << "/profile" << "ProfileScreen" << QString() << QVariant();
        QTest::newRow("settings") << "/settings" << "SettingsScreen" << QString() << QVariant();
        QTest::newRow("callouts") << "/settings/coach-callouts" << "CoachCalloutsScreen" << QString() << QVariant();
        QTest::newRow("no data") << "/performance-profile-no-data" << "PerformanceProfileEmptyScreen" << "isNoData" << QVariant(true);
        QTest::newRow("pga") << "/postgame-game-analysis/123" << "PgaDetailScreen" << "matchId" << QVariant(QStringLiteral("123"));
        QTest::newRow("session") << "/session" << "SessionAnalysis" << QString() << QVariant();
    }
    void everyRouteShowsItsPage() {
        QFETCH(QString, location);
        QFETCH(QString, screen);
        QFETCH(QString, argKey);
        QFETCH(QVariant, argValue);
        // Without a redirect function, pages behind the sign-in open directly and the route table
        // alone decides.
        Router router(RouterConfig::routes(), nullptr);
        router.go(location);
        QWidget* page = router.currentPage();
        QVERIFY(page);
        QCOMPARE(page->objectName(), screen);
        // Arguments are read back from the built widget, which shows that the route handed them
        // on. Wrapping the getter in a QVariant lets a bool and a string share the argValue
        // column.
        if (auto* eula = qobject_cast<EndUserLicenseAgreementScreen*>(page)) {
            QCOMPARE(QVariant(eula->isReconsent()), argValue);
        } else if (auto* empty = qobject_cast<PerformanceProfileEmptyScreen*>(page)) {
            QCOMPARE(QVariant(empty->isNoData()), argValue);
        } else if (auto* lesson = qobject_cast<LessonViewerScreen*>(page)) {
            QCOMPARE(QVariant(lesson->viewerUrl()), argValue);
        }
    }

    void tabsKeepStateAndUnknownShowsError() {
        Router router(RouterConfig::routes(), nullptr);
        router.go(QStringLiteral("/goals"));
        QWidget* goals = router.currentPage();
        // Marks this very widget. A page built anew could by chance get the old address, but it
        // would lack the property and read 0 below.
        goals->setProperty("scrolled", 42);
        router.go(QStringLiteral("/game-analysis"));
        router.go(QStringLiteral("/settings"));
        router.go(QStringLiteral("/goals"));
        QCOMPARE(router.currentPage(), goals);
        QCOMPARE(goals->property("scrolled").toInt(), 42);
        router.go(QStringLiteral("/nowhere"));
        QVERIFY(router.isShowingError());
        // /login leads to /settings and /settings back to /login, so no location settles. The
        // router has to notice and end on its error page instead of redirecting without end.
        Router looping(RouterConfig::routes(), [](const QString& p) -> std::optional<QString> {
            return p == QLatin1String("/login") ? QStringLiteral("/settings") : QStringLiteral("/login");
        });
        looping.go(QStringLiteral("/login"));
        QVERIFY(looping.isShowingError());
    }

    void refreshFollowsProviderChange() {
        Player p;
        // Captured by reference, so the assignment to p below reaches the next evaluation, which
        // refresh() sets off. p is declared first and so outlives the router.
        auto router = RouterConfig::createRouter([&p] { return p.inputs(); });
        QCOMPARE(router->currentPath(), QStringLiteral("/login"));
        p = Player{AuthState::authenticated, true, false, false};
        router->refresh();
        QCOMPARE(router->currentPath(), QStringLiteral("/gsi-setup"));
    }

    // The page for an unknown location or a redirect loop says which page is missing and offers
    // the way back of every other page: both its back button and its action lead back.
    void unknownLocationOffersTheWayBack() {
        NavigationHistory& h = NavigationHistory::instance();
        h.resetForTest();
        Router router(RouterConfig::routes(), nullptr);
        router.setErrorPageBuilder(RouterConfig::errorPage());
        h.attach(&router);
        // isVisible() is true only inside a shown top-level window, so the router's view is placed
        // in one before the buttons are checked and clicked.
        QWidget window;
        (new QVBoxLayout(&window))->addWidget(router.view());
        window.resize(1280, 800);
        window.show();
        router.go(QStringLiteral("/settings"));
        router.go(QStringLiteral("/nope"));
        QVERIFY(router.isShowingError());
        auto* page = router.view()->findChild<RouteErrorPage*>();
        QVERIFY(page && page->isVisible());
        QCOMPARE(page->title(), QStringLiteral("Page not found"));
        QCOMPARE(page->message(), QStringLiteral("There is no page at /nope."));
        QVERIFY(page->backButton()->isVisible());
        QTest::mouseClick(page->backButton(), Qt::LeftButton, {}, page->backButton()->rect().center());
        QCOMPARE(router.currentPath(), QStringLiteral("/settings"));
        QVERIFY(!router.isShowingError());
        router.go(QStringLiteral("/nope/again"));
        // page is the widget found at the first error, so this step needs the error page to stay
        // alive while another page is shown.
        QVERIFY(page->actionButton() && page->actionButton()->isVisible());
        QTest::mouseClick(page->actionButton(), Qt::LeftButton, {}, page->actionButton()->rect().center());
        QCOMPARE(router.currentPath(), QStringLiteral("/settings"));
        h.resetForTest();
    }

    void historyBackStack() {
        NavigationHistory& h = NavigationHistory::instance();
        h.resetForTest();
        Router router(RouterConfig::routes(), nullptr);
        h.attach(&router);
        router.go(QStringLiteral("/performance-profile"));
        router.go(QStringLiteral("/settings"));
        // Going to the current location again adds nothing: after /profile the stack holds
        // /performance-profile and a single /settings.
        router.go(QStringLiteral("/settings"));
        router.go(QStringLiteral("/profile"));
        QCOMPARE(h.backStack(), (QStringList{"/performance-profile", "/settings"}));
        h.goBack();
        QCOMPARE(router.currentPath(), QStringLiteral("/settings"));
        QCOMPARE(h.backStack(), QStringList{"/performance-profile"});
        QVERIFY(h.canGoBack());
        // Arriving at /login leaves no way back. goBack() still moves then, to
        // /performance-profile as the fallback.
        router.go(QStringLiteral("/login"));
        QVERIFY(!h.canGoBack());
        h.goBack();
        QCOMPARE(router.currentPath(), QStringLiteral("/performance-profile"));
        // These steps leave 51 places behind, /performance-profile and matches 1 to 50, with 51 as
        // the current one. The limit of 50 drops one, and match 50 still being last shows that it
        // was not the newest.
        for (int i = 1; i <= 51; ++i) router.go(QStringLiteral("/postgame-game-analysis/%1").arg(i));
        QCOMPARE(h.backStack().size(), 50);
        QCOMPARE(h.backStack().last(), QStringLiteral("/postgame-game-analysis/50"));
        h.resetForTest();
    }
};
VEXARIN_TEST(RouterTest)
#include "tst_router.moc"
