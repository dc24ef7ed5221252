// What a blind player hears while signing in, read the way the desktop's screen reader reads it:
// the real app in the sandbox on a private X server, keys typed through the server, and what the
// app shows a reader heard over AT-SPI from another process (tests/e2e/atspi_probe.py). The
// reader speaks a notification when it shows, and a focus only when the focus event is the first
// it hears of the new stop, so the check is: every change the player must know of shows a
// notification saying it, and a text field Tab reaches is focused before its caret moves.
#include "test_registry.h"

#include "atspi_driver.h"

#include <QRegularExpression>
#include <QTest>

using namespace vexarin::test::e2e;

namespace {
// More stops than a sign-in page has: a stop not met by then is not on the chain.
constexpr int kMaxTabs = 30;

// Tabs until the focus is on a node whose name matches `name`; empty when it got there.
QString tabTo(AtspiProbe& probe, const QString& name) {
    const QRegularExpression re(name);
    QStringList met;
    for (int i = 0; i < kMaxTabs; ++i) {
        const AtspiNode node = probe.tab();
        if (!node.valid()) return QStringLiteral("Tab moved no focus after %1").arg(met.join(QStringLiteral(", ")));
        if (!re.match(node.name).hasMatch()) {
            met << node.spoken();
            continue;
        }
        // Its caret moved first: the reader takes the focus as already there and says nothing.
        if (node.caretFirst) return QStringLiteral("%1 took the focus after its caret moved: a reader says nothing for it").arg(node.spoken());
        return {};
    }
    return QStringLiteral("Tab never reached \"%1\": %2").arg(name, met.join(QStringLiteral(", ")));
}
}  // namespace

class SpokenOverAtspiTest : public QObject {
    Q_OBJECT
    // Each row starts its own app: what it hears must not be left over from another row.
    Q_CLASSINFO("shard", "whole")

private Q_SLOTS:
    void signingInIsHeard_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("ready");
        // "tab NAME" (Tab until the focus is on a node of that name), "type TEXT", "key KEYS"
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("heard");  // the notifications that must show, in this order

        QTest::newRow("browser sign-in that cannot open the browser")
            << QStringList() << QStringLiteral("/login") << QStringLiteral("sign-in-steam-button")
            << QStringList{QStringLiteral("tab ^Sign in with Steam$"), QStringLiteral("key Return")}
            << QStringList{QStringLiteral("Signing in…"), QStringLiteral("Couldn't open your browser")};
        QTest::newRow("the switch to the manual page")
            << QStringList() << QStringLiteral("/login") << QStringLiteral("sign-in-steam-button")
            << QStringList{QStringLiteral("tab ^Sign in with an API token instead$"), QStringLiteral("key Return")}
            << QStringList{QStringLiteral("Sign in. Enter your Steam ID and API token.")};
        QTest::newRow("a Steam ID too short")
            << QStringList() << QStringLiteral("/manual-auth") << QStringLiteral("manual-auth-sign-in")
            << QStringList{QStringLiteral("tab ^Steam ID$"), QStringLiteral("type 123")}
            << QStringList{QStringLiteral("Steam ID should be exactly 17 digits")};
        QTest::newRow("a manual sign-in offline")
            << QStringList{QStringLiteral("--offline")} << QStringLiteral("/manual-auth") << QStringLiteral("manual-auth-sign-in")
            << QStringList{QStringLiteral("tab ^Steam ID$"), QStringLiteral("type 76561198000000001"), QStringLiteral("tab ^API Token$"),
                           QStringLiteral("type sandbox-token"), QStringLiteral("key Return")}
            << QStringList{QStringLiteral("Signing in…"), QStringLiteral("You're offline. Check your internet connection and try again.")};
    }
    void signingInIsHeard() {
        QString why;
        if (atspiToolsMissing(&why)) QSKIP(qPrintable(why));
        QFETCH(QStringList, args);
        QFETCH(QString, route);
        QFETCH(QString, ready);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, heard);
        AtspiWorld world(args, QStringLiteral("/login"));
        const QString shown = world.show(route, ready, kStateMs);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        AtspiProbe& probe = *world.probe;
        // What the page said as it came is not what the steps are checked for.
        probe.forget();
        for (const QString& step : steps) {
            const QString verb = step.section(QLatin1Char(' '), 0, 0);
            const QString arg = step.section(QLatin1Char(' '), 1);
            if (verb == QLatin1String("tab")) {
                const QString failed = tabTo(probe, arg);
                QVERIFY2(failed.isEmpty(), qPrintable(failed));
            } else if (verb == QLatin1String("type")) {
                probe.type(arg);
            } else {
                probe.key(arg);
            }
        }
        for (const QString& text : heard) {
            QStringList before;
            QVERIFY2(probe.hear(text, &before),
                     qPrintable(QStringLiteral("no notification said \"%1\"; shown: %2\nthe app's last lines:\n%3")
                                    .arg(text, before.join(QStringLiteral(" | ")), world.app->out().right(3000))));
        }
    }

    // Enter on a match of the history opens its analysis, and the next thing a reader says is the
    // analysis's way back: the focus goes straight there, past nothing of the window that a reader
    // would read out on the way (the app bar's buttons, the window itself).
    void openingAMatchIsHeardAsTheMatch() {
        QString why;
        if (atspiToolsMissing(&why)) QSKIP(qPrintable(why));
        AtspiWorld world({QStringLiteral("--signed-in")}, QStringLiteral("/performance-profile"));
        const QString shown = world.show(QStringLiteral("/game-analysis"), QStringLiteral("ga-row-result"), kStateMs);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        AtspiProbe& probe = *world.probe;
        QStringList met;
        AtspiNode row;
        for (int i = 0; i < kMaxTabs && !row.valid(); ++i) {
            const AtspiNode node = probe.tab();
            QVERIFY2(node.valid(), qPrintable(QStringLiteral("Tab moved no focus after %1").arg(met.join(QStringLiteral(", ")))));
            if (node.role == QLatin1String("table row")) row = node;
            met << node.spoken();
        }
        const bool onRow = row.valid();
        QVERIFY2(onRow, qPrintable(QStringLiteral("Tab never reached a match: %1").arg(met.join(QStringLiteral(", ")))));
        bool reached = false;
        QList<AtspiNode> trail = probe.trail(QStringLiteral("Return"), QStringLiteral("^Back$"), &reached);
        // The row told again that it has the focus: a reader says nothing for the place it is on.
        while (!trail.isEmpty() && trail.first().role == row.role && trail.first().name == row.name) trail.removeFirst();
        QStringList heard;
        for (const AtspiNode& n : trail) heard << n.spoken();
        QVERIFY2(reached, qPrintable(QStringLiteral("the analysis's Back never took the focus; focused: %1").arg(heard.join(QStringLiteral(", ")))));
        QVERIFY2(trail.size() == 1, qPrintable(QStringLiteral("the focus went by the way: %1").arg(heard.join(QStringLiteral(", ")))));
        QVERIFY2(world.app->ask(QStringLiteral("route"), QStringLiteral("route ")).startsWith(QLatin1String("route /postgame-game-analysis/")), "no match opened");
    }

    // A page says its title as it shows (the manual sign-in, whose field takes the focus at once;
    // the others a while after), and a reader may be walking the window then, reading the page out
    // or looking for a control. Saying it must leave every child of the window where the reader
    // found it: no event tells a reader that the window's list moved, and one moved a place on
    // mid-walk brought the whole window round again, every control of it heard twice. Read from
    // the window's list as the app gives it, before the page is asked for and after its title is
    // heard, so the move is seen whether or not a walk was under way when it came.
    void aPageSayingItsTitleLeavesTheWindowInPlace() {
        QString why;
        if (atspiToolsMissing(&why)) QSKIP(qPrintable(why));
        AtspiWorld world({}, QStringLiteral("/login"));
        QVERIFY2(world.failure.isEmpty(), qPrintable(world.failure));
        AtspiProbe& probe = *world.probe;
        probe.forget();
        const QStringList before = probe.windowChildren();
        QVERIFY2(!before.isEmpty(), "the reader found nothing in the window");
        const QString went = world.app->ask(QStringLiteral("go /manual-auth"), QStringLiteral("go "));
        QVERIFY2(went.endsWith(QLatin1String(" -> /manual-auth")), qPrintable(went));
        QStringList said;
        QVERIFY2(probe.hear(QStringLiteral("Enter your Steam ID"), &said),
                 qPrintable(QStringLiteral("the page's title was never said; heard: %1").arg(said.join(QStringLiteral(" | ")))));
        const QStringList after = probe.windowChildren();
        // By object: each one found is where it was, or gone (an announcer that first speaks is
        // told to a reader as a new object in its place, a notification).
        auto objects = [](const QStringList& children) {
            QStringList ids;
            for (const QString& c : children) ids << c.section(QLatin1Char(' '), 0, 0);
            return ids;
        };
        const QStringList was = objects(before), is = objects(after);
        for (qsizetype i = 0; i < was.size(); ++i)
            QVERIFY2(is.indexOf(was[i]) == i || is.indexOf(was[i]) < 0,
                     qPrintable(QStringLiteral("saying the title moved the window's child %1 to place %2:\n  before: %3\n  after:  %4")
                                    .arg(i)
                                    .arg(is.indexOf(was[i]))
                                    .arg(before.join(QStringLiteral("; ")), after.join(QStringLiteral("; ")))));
    }
};

VEXARIN_TEST(SpokenOverAtspiTest)
#include "tst_e2e_spoken.moc"
