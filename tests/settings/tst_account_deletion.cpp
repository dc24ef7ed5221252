// Deleting the account and deleting data from the settings rows, against the account backend fake
// on loopback: the phrase rule, the running request, failure and success, a clean reopen, a dialog
// torn down while the request runs, and the data flow that sends nothing.
#include "settings_env.h"
#include "../auth/auth_test_env.h"
#include "test_registry.h"

#include "fake_account_backend.h"
#include "fake_secure_store.h"
#include "core/services/consent/consent_service.h"
#include "core/utils/console_log.h"
#include "data/datasources/local/auth_local_data_source.h"
#include "data/datasources/remote/auth_remote_data_source.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/widgets/settings/account_deletion.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {
const QString kSteamId = QStringLiteral("76561198000000001");
const QString kApiKey = QStringLiteral("api-key-0123456789");

// Member order matters: the backend comes first because later initializers take its URL, and the
// window comes last so that it and its rows are destroyed before the providers they point to.
struct DeletionWorld {
    FakeBackend backend;
    std::shared_ptr<FakeSecureStore> store = std::make_shared<FakeSecureStore>();
    // Kept to the end of the process: the provider's background work may still use them.
    ConsentApiService* consentApi = new ConsentApiService(backend.baseUrl());
    ConsentService* consent = new ConsentService(*consentApi);
    std::unique_ptr<AuthProvider> auth;
    PerformanceProvider performance;
    ProfileProvider profile{&performance};
    QStringList went;
    QList<QUrl> opened;
    TestWindow window;

    DeletionWorld() {
        // Storage is reset before the provider is built, so nothing stored by an earlier test is
        // there for it to find.
        authtest::freshStorage();
        auth = std::make_unique<AuthProvider>(std::make_shared<AuthRemoteDatasourceImpl>(backend.baseUrl()),
                                              std::make_shared<AuthLocalDataSource>(store), consent);
        auth->setUrlOpener([this](QUrl url, UrlLaunchMode mode) -> QCoro::Task<bool> {
            // Only launches meant for an external application are recorded; a link opened in
            // another mode leaves the list empty and fails the waiting test.
            if (mode == UrlLaunchMode::externalApplication) opened << url;
            co_return false;  // a browser that cannot be opened: ignored
        });
        FakeAccountBackend::signup(backend, 409);
        // The login is waited out here, so every test starts with it finished.
        QCoro::waitFor(auth->loginManually(kSteamId, kApiKey));
    }
    // The row gets raw pointers and a lambda capturing this world, so it must not outlive the
    // world. Navigation is only recorded, in went.
    AccountDeletionDeps deps() {
        return {auth.get(), &performance, &profile, [this](const QString& to) { went << to; }};
    }
    // Works for both deletion rows. The window owns the new row; rowOut is for tests that reopen
    // or delete it. The result is null when no dialog route exists or its content has another
    // type.
    template <class Row>
    DeleteConfirmationDialog* open(Row** rowOut = nullptr) {
        auto* row = new Row(deps());
        window.add(row);
        row->open();
        if (rowOut) *rowOut = row;
        return row->dialogRoute() ? qobject_cast<DeleteConfirmationDialog*>(row->dialogRoute()->content()) : nullptr;
    }
    // The reply stays parked until releaseHeld(), which keeps the request running for as long as a
    // test needs. The body is the same for 500 and 202, so only the status separates failure from
    // success.
    void holdDeletion(int status) {
        FakeBackend::Reply r = FakeBackend::json(status, R"({"status":"queued"})");
        r.hold = true;
        backend.reply("POST", "/account/delete", r);
    }
};

// Climbs from the dialog through its parents to the route that shows it; null when there is none.
OverlayRoute* routeOf(QWidget* dialog) {
    for (QWidget* w = dialog; w; w = w->parentWidget())
        if (auto* r = qobject_cast<OverlayRoute*>(w)) return r;
    return nullptr;
}
}  // namespace

// Each test builds its own DeletionWorld, so login, storage and recorded calls start afresh.
class AccountDeletionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setConsoleEcho(false); }

    // Outer spaces are ignored but case is not: "  DELETE MY ACCOUNT  " enables the button,
    // "Delete My Account" does not.
    void phraseRule_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("the phrase") << "DELETE MY ACCOUNT" << true;
        QTest::newRow("trailing space") << "DELETE MY ACCOUNT " << true;
        QTest::newRow("spaces around") << "  DELETE MY ACCOUNT  " << true;
        QTest::newRow("mixed case") << "Delete My Account" << false;
        QTest::newRow("part of it") << "DELETE MY" << false;
    }
    void phraseRule() {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        DeletionWorld w;
        DeleteConfirmationDialog* dialog = w.open<DeleteMyAccountWidget>();
        QVERIFY(dialog);
        // Checked with the field still empty, so an enabled button later can only come from the
        // typed text.
        QVERIFY(!pressable(dialog->confirm()));
        dialog->field()->setText(typed);
        QCOMPARE(pressable(dialog->confirm()), enabled);
        QCOMPARE(label(dialog->confirm()), QStringLiteral("Delete account"));
        // A click beside the dialog must not dismiss it.
        QVERIFY(!routeOf(dialog)->options().barrierDismissible);
    }

    void runningThenFailing() {
        DeletionWorld w;
        w.holdDeletion(500);
        DeleteConfirmationDialog* dialog = w.open<DeleteMyAccountWidget>();
        dialog->field()->setText(QStringLiteral("DELETE MY ACCOUNT"));
        press(dialog->confirm());
        // Read straight after the press, before any events are waited for: the running state has
        // to be set within the callback itself, or a second press could get through.
        QVERIFY(w.auth->isDeletingAccount());
        QVERIFY(!dialog->field()->lineEdit()->isEnabled());
        QVERIFY(!pressable(dialog->goBack()));
        QVERIFY(!pressable(dialog->confirm()));
        QCOMPARE(label(dialog->confirm()), QStringLiteral("Deleting\u2026"));
        // Waits until the request has reached the backend, so that there is a held reply to
        // release.
        QVERIFY(waitFor([&] { return w.backend.heldCount() == 1; }));
        w.backend.releaseHeld();
        QVERIFY(waitFor([&] { return !w.auth->isDeletingAccount(); }));
        QCOMPARE(dialog->field()->errorText()->text(), QStringLiteral("Failed to submit delete account request."));
        QVERIFY(dialog->field()->errorShown());
        // The phrase survives the failure and the button works again, so the user can retry
        // without typing it anew.
        QCOMPARE(dialog->field()->text(), QStringLiteral("DELETE MY ACCOUNT"));
        QVERIFY(pressable(dialog->confirm()));
        QVERIFY(dialog->field()->lineEdit()->isEnabled());
        QVERIFY(routeOf(dialog)->isOpen());
        // A failed deletion must not sign the user out.
        QCOMPARE(w.auth->state(), AuthState::authenticated);
    }

    void acceptedSignsOutAndLeaves() {
        DeletionWorld w;
        FakeAccountBackend::deleteAccount(w.backend, 202);
        // The spies are attached before the dialog opens so that no reset signal is missed. The
        // checks ask for at least one, since a reset may signal more than once.
        QSignalSpy performanceReset(&w.performance, &PerformanceProvider::changed);
        QSignalSpy profileReset(&w.profile, &ProfileProvider::changed);
        DeleteConfirmationDialog* dialog = w.open<DeleteMyAccountWidget>();
        // Closing may delete the route, so it is held in a QPointer; a null pointer and a closed
        // route both count as gone.
        QPointer<OverlayRoute> route = routeOf(dialog);
        dialog->field()->setText(QStringLiteral("DELETE MY ACCOUNT"));
        press(dialog->confirm());
        // Navigation is the event waited for. The checks after it do not wait, so sign-out, key
        // removal and both resets must be done before the row leaves for /login.
        QVERIFY(waitFor([&] { return !w.went.isEmpty(); }));
        QCOMPARE(w.went, QStringList{"/login"});
        QVERIFY(!route || !route->isOpen());
        QCOMPARE(w.auth->state(), AuthState::unauthenticated);
        QVERIFY(!w.store->entries.contains("api_key"));
        QVERIFY(performanceReset.count() >= 1);
        QVERIFY(profileReset.count() >= 1);
    }

    void reopeningStartsClean() {
        DeletionWorld w;
        DeleteMyAccountWidget* row = nullptr;
        DeleteConfirmationDialog* dialog = w.open<DeleteMyAccountWidget>(&row);
        dialog->field()->setText(QStringLiteral("DELETE MY"));
        // The button is disabled for a partial phrase, so the provider is called directly to
        // produce an error.
        QVERIFY(!QCoro::waitFor(w.auth->submitDeleteMyAccount()));  // leaves an error behind
        QVERIFY(dialog->field()->errorShown());
        press(dialog->goBack());
        QVERIFY(!row->dialogRoute() || !row->dialogRoute()->isOpen());
        // The phrase and the error live in the provider, not the dialog. Without clearing them
        // there, the next dialog would start with the old ones.
        QCOMPARE(w.auth->deleteConfirmationInput(), QString());
        QCOMPARE(w.auth->deleteAccountError(), std::nullopt);
        row->open();
        auto* again = qobject_cast<DeleteConfirmationDialog*>(row->dialogRoute()->content());
        QVERIFY(again && again != dialog);
        QCOMPARE(again->field()->text(), QString());
        QVERIFY(!again->field()->errorShown());
    }

    // Once the backend has deleted the account, this computer signs out even when the dialog is gone.
    void acceptedAfterTheDialogWasTornDown() {
        DeletionWorld w;
        w.holdDeletion(202);
        QSignalSpy performanceReset(&w.performance, &PerformanceProvider::changed);
        DeleteMyAccountWidget* row = nullptr;
        DeleteConfirmationDialog* dialog = w.open<DeleteMyAccountWidget>(&row);
        dialog->field()->setText(QStringLiteral("DELETE MY ACCOUNT"));
        press(dialog->confirm());
        // The dialog is torn down only once the request is held, so the answer is certain to
        // arrive after dialog and row are gone.
        QVERIFY(waitFor([&] { return w.backend.heldCount() == 1; }));
        QPointer<DeleteConfirmationDialog> gone(dialog);
        OverlayRoute* route = routeOf(dialog);
        route->close();
        // Deleted directly instead of leaving it to the event loop; the QPointer then proves that
        // the dialog went with its route.
        delete route;
        delete row;
        QVERIFY(!gone);
        w.backend.releaseHeld();
        QVERIFY(waitFor([&] { return w.auth->state() == AuthState::unauthenticated; }));
        QVERIFY(performanceReset.count() >= 1);
        // Sign-out and reset still happen, but nothing navigates, because the row that would do so
        // no longer exists.
        QVERIFY(w.went.isEmpty());
    }

    void deleteDataSignsOutLocally() {
        DeletionWorld w;
        DeleteMyDataWidget* row = nullptr;
        DeleteConfirmationDialog* dialog = w.open<DeleteMyDataWidget>(&row);
        const QString truthful =
            QStringLiteral("Clears your data on this computer and signs you out. To delete the data we hold, use Review deletion.");
        // Guards the search below: with no texts at all, it would fail without showing why.
        QVERIFY(!row->findChildren<KitText*>().isEmpty());
        bool rowSaysSo = false;
        for (KitText* t : row->findChildren<KitText*>()) rowSaysSo |= t->text() == truthful;
        QVERIFY(rowSaysSo);
        bool dialogSaysSo = false;
        for (KitText* t : dialog->findChildren<KitText*>()) dialogSaysSo |= t->text() == truthful;
        QVERIFY(dialogSaysSo);
        QCOMPARE(dialog->field()->labelText()->text(), QStringLiteral("TYPE DELETE MY DATA TO CONFIRM"));
        QPointer<OverlayRoute> route = routeOf(dialog);
        dialog->field()->setText(QStringLiteral("delete my data"));
        // The phrase for data is case-sensitive too.
        QVERIFY(!pressable(dialog->confirm()));
        dialog->field()->setText(QStringLiteral("DELETE MY DATA"));
        press(dialog->confirm());
        // No waiting in between: unlike account deletion, this dialog closes within the press and
        // does not stay open for a result.
        QVERIFY(!route || !route->isOpen());  // closed at once
        QVERIFY(waitFor([&] { return w.auth->state() == AuthState::unauthenticated; }));
        // Counted after sign-out has completed, so the whole flow has had its chance to send a
        // request.
        QCOMPARE(w.backend.count("POST", "/account/delete"), 0);
        QVERIFY(w.went.isEmpty());
    }

    void reviewDeletionOpensTheBrowser() {
        DeletionWorld w;
        auto* row = new DeleteMyDataWidget(w.deps());
        w.window.add(row);
        // The review button sits on the row itself, so no dialog is opened here.
        press(byName<CustomButton>(row, QStringLiteral("delete-data-review")));
        QVERIFY(waitFor([&] { return !w.opened.isEmpty(); }));
        QCOMPARE(w.opened.first(), QUrl(dataDeletionPageUrl()));
        // The comparison above uses the same function as the row, so the scheme is checked
        // separately.
        QVERIFY(w.opened.first().scheme() == QLatin1String("https"));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below for its
// Q_OBJECT code to be built.
VEXARIN_TEST(AccountDeletionTest)
#include "tst_account_deletion.moc"
