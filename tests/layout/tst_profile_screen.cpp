/*
 * Runs the profile page against the real sign-in, performance and profile providers, with a fake
 * backend answering the requests. ProfileWorld holds the providers, the backend and a shown
 * window; a test usually signs in, may load statistics, and then has the page built into that
 * window. The order matters: backend replies are registered before the step that asks for them,
 * and the page reads what the providers hold. The sign-out test goes further and puts the page
 * behind a real router, so that the route guards answer to the sign-in state. Two tests leave the
 * page aside and check the avatar and the edit dialog on their own.
 */
#include "test_registry.h"
#include "laptop_sizes.h"
#include "text_audit.h"
#include "../providers/provider_test_env.h"

#include "core/di/provider_scope.h"
#include "core/services/consent/consent_service.h"
#include "core/utils/icon_helpers.h"
#include "data/datasources/local/auth_local_data_source.h"
#include "data/datasources/remote/auth_remote_data_source.h"
#include "fake_secure_store.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/screens/profile/profile_screen.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/steam_avatar.h"
#include "app/root_guard_inputs.h"
#include "ui/navigation/router.h"
#include "app/router_config.h"
#include "ui/theme/ui_scale.h"

#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {
// Goes to the login and to both updateAuth calls together with kSteam, so all three providers hold
// the same identity.
const QString kToken = QStringLiteral("vx_profile_token_0001");

// Starts from the complete fixture and replaces only three fields, so the rest of the body stays
// as the fixture has it. A null photo becomes an empty string in the JSON, not a JSON null.
std::string statsWith(const QString& name, const QString& photo, qint64 rank) {
    Json j = Json::parse(fixtureText(QStringLiteral("player_stats/player_stats.json")));
    j["player_name"] = name.toStdString();
    j["player_photo"] = photo.toStdString();
    j["rank_info"] = rank;
    return j.dump();
}

// The process-wide store the sign-in provider writes its flags to, in a directory of the test run.
struct AppStorageOnce {
    AppStorageOnce() {
        // The static initialiser runs once per process, however many worlds are built.
        // XDG_DATA_HOME points to the temporary directory only while init() runs and is then put
        // back, so code that reads the variable later does not see the test's path.
        static QTemporaryDir* dir = [] {
            auto* d = new QTemporaryDir;
            const QByteArray old = qgetenv("XDG_DATA_HOME");
            qputenv("XDG_DATA_HOME", d->path().toUtf8());
            StorageService::instance().init();
            qputenv("XDG_DATA_HOME", old);
            return d;
        }();
        Q_UNUSED(dir);
    }
};

// A signed-in player on this machine with the real providers; `stats` is what the backend holds.
struct ProfileWorld {
    // Members are built in this order and destroyed in reverse. The store comes first, so it is
    // initialised before a provider is made; the window comes after the providers, so the page
    // inside it is gone before the objects it points to.
    AppStorageOnce appStorage;
    ProviderEnv env;
    std::shared_ptr<FakeSecureStore> secrets = std::make_shared<FakeSecureStore>();
    std::unique_ptr<AuthProvider> auth;
    PerformanceProvider performance{env.storage, ConsentService::instance()};
    // Takes the address of performance, which therefore has to be declared above it.
    ProfileProvider profile{&performance, std::make_shared<const LocalPublicCheckUnlockStore>(env.storage)};
    ProviderScope scope;
    QWidget window;
    QStringList analytics;

    // Registers the standing replies before a test can sign in. A test that needs another answer
    // registers its own for the same path afterwards, as pageStates does for /public-check-dev.
    ProfileWorld() {
        auth = std::make_unique<AuthProvider>(std::make_shared<AuthRemoteDatasourceImpl>(), std::make_shared<AuthLocalDataSource>(secrets),
                                              &ConsentService::instance());
        // Reports every link as not opened, so a sign-in during the tests starts no browser.
        auth->setUrlOpener([](QUrl, UrlLaunchMode) -> QCoro::Task<bool> { co_return false; });
        env.backend.reply("POST", "/signup", FakeBackend::json(409, "{}"));
        env.backend.reply("GET", "/consent/legal-versions", FakeBackend::json(200, R"({"terms_of_use_version":"v2","privacy_policy_version":"v2"})"));
        env.backend.reply("GET", "/consent/records", FakeBackend::json(200, R"({"records":[]})"));
        env.backend.reply("POST", "/posthog-mapping", FakeBackend::json(200, "{}"));
        env.backend.reply("GET", playerPath("/minigoals"), FakeBackend::json(404, "{}"));
        env.backend.reply("GET", "/public-check-dev", FakeBackend::json(200, R"({"status":14})"));
        window.resize(1440, 900);
        // The layout without margins gives a page added later the whole window, so the window's
        // size is the page's size.
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        window.show();
    }
    // signOut points these two process-wide settings at members of its world. The destructor body
    // runs before the members are destroyed, so neither is left pointing at a dead object.
    ~ProfileWorld() {
        RouterConfig::setProviderScope(nullptr);
        AuthProvider::setAppInstance(nullptr);
    }
    // Logs in through the real provider, then hands the same identity to the other two by hand,
    // since nothing in this world connects them to auth. It returns only after the profile check
    // has ended, so a test that wants to see the check running cannot use it.
    void signIn() {
        QCoro::waitFor(auth->loginManually(kSteam, kToken));
        QVERIFY(auth->state() == AuthState::authenticated);
        performance.updateAuth({kSteam, kToken}, false);
        profile.updateAuth(true, {kSteam, kToken});
        QVERIFY(settle([&] { return !profile.isCheckInFlight(); }));
    }
    void loadStats(const std::string& body) {
        // The reply has to be in place before the load below asks for it. The wait at the end lets
        // a check still under way finish before the test looks at the page.
        env.backend.reply("GET", playerPath(""), FakeBackend::json(200, body));
        QCoro::waitFor(performance.loadPlayerStats(kSteam));
        QVERIFY(settle([&] { return !profile.isCheckInFlight(); }));
    }
    ProfileScreen* screen() {
        // Both callbacks write to one list with a different prefix, so a test can check the order
        // of views and events together. The window owns the page once the layout has it, and the
        // event pass lets the layout place it before the test reads it.
        auto* s = new ProfileScreen(&profile, auth.get(), {[this](const QString& v) { analytics << "view " + v; },
                                                          [this](const QString& e) { analytics << "event " + e; }});
        window.layout()->addWidget(s);
        QCoreApplication::processEvents();
        return s;
    }
};

// Gives an empty string both for a missing label and for an empty one; tests that care about
// absence call findChild themselves.
QString textOf(QWidget* root, const char* name) {
    auto* t = root->findChild<KitText*>(QString::fromLatin1(name));
    return t ? t->text() : QString();
}
}  // namespace

class ProfileScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    // The rows differ in photo and rank, yet each expects the placeholder: the default avatar's
    // address counts as no photo. Rank 54 has a name to show, while 9999 has none and must leave
    // the rank line out.
    void identity_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("photo");
        QTest::addColumn<qint64>("rank");
        QTest::addColumn<bool>("rankLine");
        QTest::newRow("default Steam avatar") << "Rune Keeper" << SteamAvatar::kDefaultAvatarUrl << qint64(54) << true;
        QTest::newRow("no photo") << "Rune Keeper" << "" << qint64(54) << true;
        QTest::newRow("no rank name") << "Rune Keeper" << "" << qint64(9999) << false;
        QTest::newRow("markup stays text") << "<b>Rune</b> &amp;" << "" << qint64(9999) << false;
    }
    void identity() {
        QFETCH(QString, name);
        QFETCH(QString, photo);
        QFETCH(qint64, rank);
        QFETCH(bool, rankLine);
        // The rank names have to be loaded before the page is built, and before the expected name
        // is looked up and dereferenced below.
        QCoro::waitFor(RankIconHelper::initialize());
        ProfileWorld w;
        w.signIn();
        w.loadStats(statsWith(name, photo, rank));
        ProfileScreen* s = w.screen();
        QCOMPARE(s->state(), ProfileScreen::State::content);
        // Compares the whole list, so a second view or event, or the two in the other order, fails
        // the test.
        QCOMPARE(w.analytics, (QStringList{"view profile", "event tab_userprofile"}));
        auto* avatar = s->findChild<ProfileAvatar*>(QStringLiteral("profile-avatar"));
        QVERIFY(avatar);
        QVERIFY(avatar->showsPlaceholder());
        QCOMPARE(avatar->imageUrl(), QString());  // never fetched
        QCOMPARE(textOf(s, "profile-name"), name);
        // Without a rank name the label must not exist at all; an empty one would fail here.
        QCOMPARE(s->findChild<KitText*>(QStringLiteral("profile-rank")) != nullptr, rankLine);
        // The expected text comes from the helper under the rank's number as text, "54" for rank
        // 54, so the test holds no rank name of its own.
        if (rankLine) QCOMPARE(textOf(s, "profile-rank"), *RankIconHelper::rankNameForKey(QString::number(rank)));
        QCOMPARE(textOf(s, "profile-steam-id"), kSteam);
        QVERIFY(s->findChild<QWidget*>(QStringLiteral("profile-steam-linked")));
    }

    void noStatisticsShowUnknown() {
        ProfileWorld w;
        w.signIn();
        // The page is built without loadStats, so the provider has no player name, photo or rank
        // to give it.
        ProfileScreen* s = w.screen();
        QCOMPARE(textOf(s, "profile-name"), QStringLiteral("Unknown"));
        QVERIFY(!s->findChild<KitText*>(QStringLiteral("profile-rank")));
        QVERIFY(s->findChild<ProfileAvatar*>(QStringLiteral("profile-avatar"))->showsPlaceholder());
    }

    // A photo that does not load, and one the loader refuses, leave the placeholder.
    void avatarThatFailsShowsThePlaceholder_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("not found") << "/avatar-missing.jpg";
        QTest::newRow("not an image") << "/avatar-text.jpg";
    }
    void avatarThatFailsShowsThePlaceholder() {
        QFETCH(QString, path);
        ProfileWorld w;
        w.env.backend.reply("GET", "/avatar-missing.jpg", FakeBackend::json(404, "{}"));
        w.env.backend.reply("GET", "/avatar-text.jpg", FakeBackend::text(200, "<html>not a picture</html>"));
        ProfileAvatar avatar(w.env.backend.baseUrl() + path, 64);
        QVERIFY(settle([&] { return avatar.isSettled(); }));
        QVERIFY(avatar.showsPlaceholder());
        // Needs no backend reply. Names under .invalid are reserved and never resolve, so no
        // picture can arrive from there.
        ProfileAvatar plain(QStringLiteral("ftp://avatars.example.invalid/a.jpg"), 64);
        QVERIFY(settle([&] { return plain.isSettled(); }));
        QVERIFY(plain.showsPlaceholder());
    }

    void pageStates() {
        ProfileWorld w;
        FakeBackend::Reply held = FakeBackend::json(400, "{}");
        // Keeps the answer back so that the loading state lasts long enough to be checked; the 400
        // then turns the same check into a failure.
        held.hold = true;
        w.env.backend.reply("GET", "/public-check-dev", held);
        // Repeats the steps of signIn without its final wait, which could not end while the reply
        // is held.
        QCoro::waitFor(w.auth->loginManually(kSteam, kToken));
        w.performance.updateAuth({kSteam, kToken}, false);
        w.profile.updateAuth(true, {kSteam, kToken});
        // One page is used for both states: it has to move from loading to failed by itself when
        // the provider changes.
        ProfileScreen* s = w.screen();
        QVERIFY(settle([&] { return w.profile.isChecking(); }));
        QCOMPARE(s->state(), ProfileScreen::State::loading);
        QVERIFY(s->findChild<QWidget*>(QStringLiteral("profile-loading")));
        // Released only once the server holds it: a release before its arrival would hold it for good.
        QVERIFY(settle([&] { return w.env.backend.heldCount() >= 1; }));
        w.env.backend.releaseHeld();
        QVERIFY(settle([&] { return w.profile.failure().has_value() && !w.profile.isCheckInFlight(); }));
        QCOMPARE(s->state(), ProfileScreen::State::failed);
        QVERIFY(s->findChild<QWidget*>(QStringLiteral("profile-failed")));
    }

    void logOutSizeFollowsTheWindow_data() {
        // The button size travels as an int, so the enum needs no metatype registration to be a
        // test column.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("size");
        QTest::newRow("desktop") << 1440 << int(ButtonSize::medium);
        QTest::newRow("1000 wide") << 1000 << int(ButtonSize::small);
    }
    void logOutSizeFollowsTheWindow() {
        QFETCH(int, width);
        QFETCH(int, size);
        ProfileWorld w;
        // The window gets its width before the page is built, so the page meets the final width
        // from the start.
        w.window.resize(width, 800);
        QCoreApplication::processEvents();
        w.signIn();
        ProfileScreen* s = w.screen();
        auto* logOut = s->findChild<CustomButton*>(QStringLiteral("profile-log-out"));
        QVERIFY(logOut);
        QCOMPARE(int(logOut->config().size), size);
    }

    // The profile page shows each of its texts whole at the two common laptop sizes.
    void profileShowsItsTextsWhole_data() {
        addLaptopSizeRows();
    }
    void profileShowsItsTextsWhole() {
        QFETCH(QSize, size);
        ProfileWorld w;
        // Installed before the resize, so the scaling is in place when the window takes the laptop
        // size.
        AppScaleShell::install(&w.window);
        w.window.resize(size);
        QCoreApplication::processEvents();
        w.signIn();
        w.loadStats(statsWith(QStringLiteral("Rune Keeper"), QString(), 54));
        w.screen();
        QStringList seen;
        // Text can settle over several layout passes, so each try processes events three times and
        // audits again. The result of settle is not used: if the time runs out, seen still holds
        // the last offenders, and the check below fails and prints them.
        settle([&] {
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            seen = text_audit::offenders(&w.window);
            return seen.isEmpty();
        }, 3000);
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QStringLiteral("\n  "))));
    }

    // "Edit profile" is shown but can be neither clicked nor reached with the keyboard.
    void editProfileIsInert() {
        ProfileWorld w;
        w.signIn();
        ProfileScreen* s = w.screen();
        auto* edit = s->findChild<CustomButton*>(QStringLiteral("profile-edit"));
        QVERIFY(edit && edit->isVisibleTo(s));
        OverlayHost* host = OverlayHost::of(s);
        // Taken before the input, so the later comparisons show whether anything was opened over
        // the page.
        const int routes = host->routeCount();
        QTest::mouseClick(&w.window, Qt::LeftButton, {}, edit->mapTo(&w.window, edit->rect().center()));
        QCOMPARE(host->routeCount(), routes);
        QCOMPARE(edit->focusPolicy(), Qt::NoFocus);
        // Walks the focus on by Tab and checks after each step, not just at the end, that it has
        // not landed on the button.
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(&w.window, Qt::Key_Tab);
            QVERIFY(!edit->hasFocus());
        }
        // Sends the key straight to the button, without focus, to show that even then nothing
        // opens.
        QTest::keyClick(edit, Qt::Key_Space);
        QCOMPARE(host->routeCount(), routes);
    }

    // The expected figures can be worked out as shares of the window. At 1440x900 they are 0.6 of
    // the width, 864, and 0.9 of the height, 810; at 900x700 they are 0.82, 738, and 0.92, 644. At
    // 1300x500 the width is again 0.6, 780, but 0.9 of the height would be 450, and the full 500
    // is expected instead. The narrow row expects 0.94 of the width, 470, and the full height.
    void editDialogSizes_data() {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::newRow("1300x500: raised to the window") << QSizeF(1300, 500) << 780.0 << 500.0;
        QTest::newRow("1440x900") << QSizeF(1440, 900) << 864.0 << 810.0;
        QTest::newRow("900x700 medium") << QSizeF(900, 700) << 738.0 << 644.0;
        QTest::newRow("500x400 narrow") << QSizeF(500, 400) << 470.0 << 400.0;
    }
    void editDialogSizes() {
        QFETCH(QSizeF, window);
        QFETCH(double, width);
        QFETCH(double, height);
        const EditDialogSizes s = editProfileDialogSizes(window);
        QCOMPARE(s.maxWidth, width);
        QCOMPARE(s.maxHeight, height);
        // The save action is there but not offered: nothing typed is kept.
        std::unique_ptr<QWidget> dialog(buildEditProfileDialog(window, QString(), [] {}, [] {}));
        auto* save = dialog->findChild<CustomButton*>(QStringLiteral("edit-save"));
        QVERIFY(save);
        QVERIFY(!save->config().onPressed);
        QCOMPARE(save->toolTip(), QStringLiteral("Editing is not available yet"));
        // The computed sizes are upper limits, so the built dialog may be smaller; they are
        // rounded because widget sizes are whole pixels.
        QVERIFY(dialog->width() <= qRound(width) && dialog->height() <= qRound(height));
    }

    void signOut_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("go back") << false;
        QTest::newRow("log out") << true;
    }
    void signOut() {
        QFETCH(bool, confirm);
        ProfileWorld w;
        w.signIn();
        w.loadStats(statsWith(QStringLiteral("Rune Keeper"), QString(), 54));
        // Makes sure there are statistics to lose, or the check after the sign-out would prove
        // nothing.
        QVERIFY(w.performance.stats());
        AuthProvider::setAppInstance(w.auth.get());
        // The scope is given pointers to the world's own providers, so the resets made by the
        // sign-out show up in the objects the test checks.
        w.scope.provideExisting<ProfileProvider>(&w.profile);
        w.scope.provideExisting<PerformanceProvider>(&w.performance);
        RouterConfig::setProviderScope(&w.scope);
        std::unique_ptr<Router> router = RouterConfig::createRouter([&w] {
            RouteGuardInputs in = rootGuardInputs(w.auth.get(), nullptr);
            // Both answers are fixed to true, so neither condition can turn the player away from
            // /profile and the sign-in state decides the route.
            in.isEulaAccepted = [](const std::optional<QString>&) { return true; };
            in.isGsiConfigured = [] { return true; };
            return in;
        });
        // Makes the router run its guards again when the sign-in state changes; the move to /login
        // at the end depends on it. The router is declared after the world and so is destroyed
        // first, while the world its guard lambda refers to still exists.
        QObject::connect(w.auth.get(), &AuthProvider::changed, router.get(), &Router::refresh);
        w.window.layout()->addWidget(router->view());
        router->go(QStringLiteral("/profile"));
        QCOMPARE(router->currentPath(), QStringLiteral("/profile"));
        auto* page = qobject_cast<ProfileScreen*>(router->currentPage());
        QVERIFY(page);
        page->findChild<CustomButton*>(QStringLiteral("profile-log-out"))->click();
        OverlayHost* host = OverlayHost::of(page);
        QVERIFY(host->topRoute());
        QWidget* dialog = host->topRoute()->content();
        QCOMPARE(dialog->objectName(), QStringLiteral("sign-out-dialog"));
        dialog->findChild<CustomButton*>(QString::fromLatin1(confirm ? "sign-out-confirm" : "sign-out-go-back"))->click();
        // A closed route may stay on the host for a while, so either no route or one no longer
        // open counts as closed.
        QTRY_VERIFY(!host->topRoute() || !host->topRoute()->isOpen());
        // Going back must leave everything as it was: the statistics, the finished check, the
        // sign-in and the route.
        if (!confirm) {
            QVERIFY(w.performance.stats());
            QVERIFY(w.profile.hasChecked());
            QCOMPARE(w.auth->state(), AuthState::authenticated);
            QCOMPARE(router->currentPath(), QStringLiteral("/profile"));
            return;
        }
        // Both state objects are reset at once; the sign-in page follows the sign-out.
        QVERIFY(!w.performance.stats());
        QVERIFY(!w.profile.hasChecked());
        // These two are waited for, unlike the resets above, because the sign-out finishes later
        // and the router moves only after it.
        QTRY_COMPARE(w.auth->state(), AuthState::unauthenticated);
        QTRY_COMPARE(router->currentPath(), QStringLiteral("/login"));
    }
};

VEXARIN_TEST(ProfileScreenTest)
#include "tst_profile_screen.moc"
