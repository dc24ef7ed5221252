/*
 * Checks how ProviderScope creates a dependent object on first use and updates it when its input
 * emits changed. The scope runs the update function, which hands the SignIn credentials to
 * Dependent, and Dependent's CredentialTracker decides whether that is worth a rebuild. So two
 * counts are kept apart: updates run by the scope, and rebuilds done by the dependent.
 */
#include "test_registry.h"

#include "core/di/provider_scope.h"

#include <QTest>

namespace {
// Small stand-ins with the shape of the real providers: a sign-in source and a dependent that
// rebuilds its data access only when the credentials change.
class SignIn : public QObject {
    Q_OBJECT
public:
    PlayerCredentials creds;
    QString message;
    void set(PlayerCredentials c) { creds = std::move(c); Q_EMIT changed(); }
    void setMessage(const QString& m) { message = m; Q_EMIT changed(); }
Q_SIGNALS:
    void changed();
};

class Dependent : public QObject {
    Q_OBJECT
public:
    int rebuilds = 0;
    int coachStarts = 0;
    CredentialTracker tracker;
    void updateAuth(const PlayerCredentials& c) {
        if (!tracker.changed(c)) return;
        // Must be read before store replaces the old credentials; afterwards the previous id is
        // gone and a first sign-in could not be told from a change of key.
        const bool wasEmpty = tracker.last().steamId.isEmpty();
        tracker.store(c);
        ++rebuilds;
        if (wasEmpty && !c.steamId.isEmpty()) ++coachStarts;
    }
Q_SIGNALS:
    void changed();
};
} // namespace

class ProviderScopeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lazyCreationAndRebuildOnlyOnChange() {
        SignIn auth;
        ProviderScope scope;
        // The scope refers to an object it doesn't own; auth is declared before scope and so
        // outlives it.
        scope.provideExisting<SignIn>(&auth);
        int created = 0;
        scope.provide<Dependent>(
            [&](ProviderScope&) { ++created; return std::make_unique<Dependent>(); },
            [](ProviderScope& s, Dependent& d) { d.updateAuth(s.get<SignIn>()->creds); }, {ProviderScope::input<SignIn>()});
        QVERIFY(!scope.isCreated(ProviderScope::key<Dependent>()));
        Dependent* d = scope.get<Dependent>();
        QCOMPARE(created, 1);
        // The first get creates the object and also runs one update, and the tracker counts even
        // empty credentials as a change the first time.
        QCOMPARE(d->rebuilds, 1);
        QCOMPARE(scope.get<Dependent>(), d);

        auth.set({QStringLiteral("76561198000000001"), QStringLiteral("key-a")});
        auth.setMessage(QStringLiteral("x")); // two notifications, one update
        // Updates are run later from the event loop, so both signals above fall into one: the
        // count goes from 1 to 2, not 3.
        QTRY_COMPARE(scope.updateCount(ProviderScope::key<Dependent>()), 2);
        QCOMPARE(d->rebuilds, 2);
        QCOMPARE(d->coachStarts, 1);

        auth.setMessage(QStringLiteral("only a message"));
        QTRY_COMPARE(scope.updateCount(ProviderScope::key<Dependent>()), 3);
        QCOMPARE(d->rebuilds, 2); // unchanged key: kept

        auth.set({QStringLiteral("76561198000000001"), QStringLiteral("key-b")});
        QTRY_COMPARE(d->rebuilds, 3);
        QCOMPARE(d->coachStarts, 1); // a new key alone does not start the coach again
        // Signing out is a change too and rebuilds, but starts no coach. It leaves an empty id in
        // the tracker, which is why the next sign-in brings coachStarts to 2.
        auth.set({});
        QTRY_COMPARE(d->rebuilds, 4);
        auth.set({QStringLiteral("76561198000000002"), QStringLiteral("key-c")});
        QTRY_COMPARE(d->coachStarts, 2);
    }
};
VEXARIN_TEST(ProviderScopeTest)
#include "tst_provider_scope.moc"
