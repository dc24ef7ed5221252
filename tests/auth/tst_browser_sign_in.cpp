#include "test_registry.h"

#include "auth_test_env.h"
#include "fake_account_backend.h"
#include "fake_secure_store.h"
#include "shown_page.h"

#include "core/services/consent/consent_service.h"
#include "core/services/desktop_opener.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "data/datasources/local/auth_local_data_source.h"
#include "data/datasources/remote/auth_remote_data_source.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <signal.h>

namespace {
const QString kBrowserSteamId = QStringLiteral("76561198000000089");
const QString kBrowserApiKey = QStringLiteral("api-key-browser-0089");
const QString kNotOpened = QStringLiteral("Couldn't open your browser for Steam sign-in. Copy the sign-in link and open it manually to continue.");
const QString kNothingCameBack = QStringLiteral("Sign in did not finish. Try again.");

// The desktop's opener played by a real program: a shell script that sees the address as the
// desktop's own opener would, and does what the row says with it.
struct Opener {
    QTemporaryDir dir;
    QString program;
    explicit Opener(const QString& body) {
        program = dir.filePath(QStringLiteral("opener"));
        if (body.isEmpty()) return;  // no such program
        QFile script(program);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.seen\"\n" + body.toUtf8() + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList seen() const {
        QFile f(program + QStringLiteral(".seen"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    qint64 lingeringPid() const {
        QFile f(program + QStringLiteral(".pid"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }
};

struct BrowserRig {
    FakeBackend backend;
    // Kept to the end of the process: the provider's post-sign-in tasks may still use them.
    ConsentApiService* consentApi = nullptr;
    ConsentService* consent = nullptr;
    std::unique_ptr<AuthProvider> provider;

    explicit BrowserRig(const QString& program) {
        FakeAccountBackend::signup(backend, 409);
        consentApi = new ConsentApiService(backend.baseUrl());
        consent = new ConsentService(*consentApi);
        provider = std::make_unique<AuthProvider>(std::make_shared<AuthRemoteDatasourceImpl>(backend.baseUrl()),
                                                  std::make_shared<AuthLocalDataSource>(std::make_shared<FakeSecureStore>()), consent);
        // The app's own opener, with the row's program in the desktop opener's place.
        provider->setUrlOpener([program](QUrl url, UrlLaunchMode) { return DesktopUrlOpener::open(url, program); });
    }
    QString nonce() const { return QString::fromLatin1(QUrl::toPercentEncoding(provider->loginNonce().value_or(QString()))); }
    void callback(const QString& state) {
        QCoro::waitFor(provider->handleAuthCallback(QUrl(QStringLiteral("vexarin://auth/callback?state=") + state + QStringLiteral("&steam_id=") +
                                                         kBrowserSteamId + QStringLiteral("&token=") + kBrowserApiKey)));
    }
};

using authtest::Shown;
using authtest::visibleText;

bool visible(QWidget* root, const char* key) {
    auto* w = root->findChild<QWidget*>(QString::fromUtf8(key));
    return w && w->isVisibleTo(root);
}
} // namespace

class BrowserSignInTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { authtest::freshStorage(); }

    // Whatever keeps the browser from opening ends on the failure with the link to copy, and the
    // copied link, opened by hand, still finishes that same sign-in.
    void aBrowserThatDoesNotOpenEndsOnTheLink_data() {
        QTest::addColumn<QString>("script");  // empty: the opener is not there at all
        QTest::addColumn<bool>("handsOn");    // the opener reports the address handed on
        QTest::addColumn<QString>("reason");
        QTest::newRow("starts and opens nothing") << "exit 0" << true << "no answer from the browser within 120 s";
        QTest::newRow("still running, opens nothing") << "echo $$ > \"$0.pid\"\nexec sleep 600" << true << "no answer from the browser within 120 s";
        QTest::newRow("no browser") << "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3" << false
                                    << "exited with status 3";
        QTest::newRow("opener crashes") << "kill -SEGV $$" << false << "crashed";
        QTest::newRow("no opener") << "" << false << "could not be started";
    }
    void aBrowserThatDoesNotOpenEndsOnTheLink() {
        QFETCH(QString, script);
        QFETCH(bool, handsOn);
        QFETCH(QString, reason);
        ManualClock clock;
        Opener opener(script);
        BrowserRig rig(opener.program);
        ConsoleCapture console;

        QCoro::Task<void> start = rig.provider->startSteamLogin();
        if (script.contains(QLatin1String("sleep"))) {
            // The opener in its foreground (a browser's own start) is left running past its bound.
            QTRY_VERIFY(opener.lingeringPid() > 0);
            clock.advance(DesktopUrlOpener::kSettleMs);
        }
        QCoro::waitFor(std::move(start));
        if (const qint64 pid = opener.lingeringPid()) ::kill(pid_t(pid), SIGKILL);
        const QString state = rig.nonce();
        QVERIFY(!state.isEmpty());
        if (!script.isEmpty()) {
            QCOMPARE(opener.seen().size(), 1);
            QCOMPARE(QUrlQuery(QUrl(opener.seen().first())).queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded), state);
        }

        if (handsOn) {
            // Handed on: the page waits for the browser's answer, for a bounded time.
            QCOMPARE(rig.provider->state(), AuthState::authenticating);
            clock.advance(AuthProvider::kBrowserCallbackWaitMs - 1);
            QCOMPARE(rig.provider->state(), AuthState::authenticating);
            QVERIFY(!rig.provider->browserLoginUrl());
            clock.advance(1);
        }
        QCOMPARE(rig.provider->state(), AuthState::error);
        // A browser that took the address did open: the page says nothing came back, not that it
        // could not open one.
        QCOMPARE(rig.provider->errorMessage(), handsOn ? kNothingCameBack : kNotOpened);
        QVERIFY(rig.provider->browserLoginUrl());
        QCOMPARE(QUrlQuery(QUrl(*rig.provider->browserLoginUrl())).queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded), state);
        QVERIFY(rig.provider->isSigningIn());
        const QStringList said = console.lines().filter(handsOn ? QStringLiteral("[AuthFlow] Steam login got no answer from the browser")
                                                                : QStringLiteral("[AuthFlow] Steam login could not open a browser: "));
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(reason), qPrintable(said.first()));
        QVERIFY2(!said.first().contains(state), "the line keeps the one-time state out");

        rig.callback(state);
        QCOMPARE(rig.provider->state(), AuthState::authenticated);
        QCOMPARE(rig.provider->steamId(), kBrowserSteamId);
        // Its one-time state is spent: the link is not offered again.
        QVERIFY(!rig.provider->browserLoginUrl());
    }

    // The wait belongs to its attempt: an answer in time is not overtaken by it, and a new
    // start begins a whole new wait.
    void theWaitBelongsToItsAttempt() {
        ManualClock clock;
        Opener opener(QStringLiteral("exit 0"));
        BrowserRig rig(opener.program);
        QCoro::waitFor(rig.provider->startSteamLogin());
        const QString first = rig.nonce();
        clock.advance(AuthProvider::kBrowserCallbackWaitMs / 2);
        QCoro::waitFor(rig.provider->startSteamLogin());
        QVERIFY(rig.nonce() != first);
        clock.advance(AuthProvider::kBrowserCallbackWaitMs - 1);
        QCOMPARE(rig.provider->state(), AuthState::authenticating);

        rig.callback(rig.nonce());
        QCOMPARE(rig.provider->state(), AuthState::authenticated);
        clock.advance(AuthProvider::kBrowserCallbackWaitMs);
        QCOMPARE(rig.provider->state(), AuthState::authenticated);
        QVERIFY(!rig.provider->errorMessage());
        QVERIFY(!rig.provider->browserLoginUrl());
    }

    // On the page: "Signing in…" gives way to the failure copy and "Copy link", and "Sign in with
    // Steam" starts again.
    void thePageOffersTheLinkAndAnotherTry() {
        ManualClock clock;
        Opener opener(QStringLiteral("exit 0"));
        BrowserRig rig(opener.program);
        auto* screen = new LoginScreen(rig.provider.get(), {});
        Shown shown(screen);
        CustomButton* steam = nullptr;
        QTRY_VERIFY((steam = screen->findChild<CustomButton*>(QStringLiteral("sign-in-steam-button"))));
        steam->click();
        // The opener has ended and the wait for the browser's answer runs.
        QTRY_VERIFY(clock.hasTimerDueIn(AuthProvider::kBrowserCallbackWaitMs));
        QCOMPARE(opener.seen().size(), 1);
        QCOMPARE(rig.provider->state(), AuthState::authenticating);
        QVERIFY(!steam->isEnabled());
        const QString first = rig.nonce();

        clock.advance(AuthProvider::kBrowserCallbackWaitMs);
        QTRY_COMPARE(visibleText(screen, "steam-sign-in-error"), kNothingCameBack);
        QVERIFY(visible(screen, "sign-in-copy-link"));
        QVERIFY(!visible(screen, "sign-in-cancel"));
        QVERIFY(steam->isEnabled());

        steam->click();
        QTRY_COMPARE(opener.seen().size(), 2);
        QTRY_COMPARE(rig.provider->state(), AuthState::authenticating);
        QVERIFY(rig.nonce() != first);
        QVERIFY(!rig.provider->browserLoginUrl());
        QTRY_VERIFY(!visible(screen, "sign-in-copy-link"));
    }
};

VEXARIN_TEST(BrowserSignInTest)
#include "tst_browser_sign_in.moc"
