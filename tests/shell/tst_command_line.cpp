// The command line, read before the toolkit starts: what each form asks for, and the link it hands
// over.
#include "test_registry.h"

#include "app/startup/command_line.h"

#include <QTest>

// Checks how a list of arguments is turned into an action, an optional link and an error text, and
// what the version and help texts hold. QtTest runs parse() once for each row of parse_data(),
// which pairs the arguments with the three expected results. The action travels through that table
// as a QVariant, which is why its enum is declared as a metatype.
Q_DECLARE_METATYPE(CommandLine::Action)

class CommandLineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("error");
        using A = CommandLine::Action;
        QTest::newRow("nothing") << QStringList{} << A::run << QString() << QString();
        QTest::newRow("--help") << QStringList{"--help"} << A::help << QString() << QString();
        QTest::newRow("-h") << QStringList{"-h"} << A::help << QString() << QString();
        QTest::newRow("--version") << QStringList{"--version"} << A::version << QString() << QString();
        QTest::newRow("-v") << QStringList{"-v"} << A::version << QString() << QString();
        // The link comes first here and is still dropped: help wins whatever the order, and no
        // link is handed over.
        QTest::newRow("help wins over a link") << QStringList{"vexarin://auth/callback?state=a", "--help"} << A::help << QString() << QString();
        QTest::newRow("the desktop's link") << QStringList{"vexarin://auth/callback?token=t&state=n"} << A::run
                                            << QStringLiteral("vexarin://auth/callback?token=t&state=n") << QString();
        // The scheme is matched without regard to case, and the link is passed on as typed, not
        // lowercased.
        QTest::newRow("link in capitals") << QStringList{"VEXARIN://auth"} << A::run << QStringLiteral("VEXARIN://auth") << QString();
        // The toolkit's own options are its business, not mistakes.
        QTest::newRow("toolkit options") << QStringList{"-platform", "xcb", "-style", "Fusion", "--reverse"} << A::run << QString() << QString();
        // The message names the option without its dashes, for the long and the short form alike.
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << A::error << QString() << QStringLiteral("Unknown option 'frobnicate'.");
        QTest::newRow("unknown short option") << QStringList{"-x"} << A::error << QString() << QStringLiteral("Unknown option 'x'.");
        QTest::newRow("a value where none is taken") << QStringList{"--version=2"} << A::error << QString()
                                                     << QStringLiteral("Unexpected value after '--version'.");
        QTest::newRow("another scheme") << QStringList{"https://evil.example/"} << A::error << QString()
                                        << QStringLiteral("Unexpected argument 'https://evil.example/': only a vexarin:// link is taken.");
        // Either link would do alone; together they are an error, and neither is handed over.
        QTest::newRow("two links") << QStringList{"vexarin://a", "vexarin://b"} << A::error << QString()
                                   << QStringLiteral("Only one vexarin:// link is taken.");
    }
    void parse() {
        // Names and types here must match the columns of parse_data(), or QFETCH aborts the test.
        QFETCH(QStringList, args);
        QFETCH(CommandLine::Action, action);
        QFETCH(QString, link);
        QFETCH(QString, error);
        // The program's path goes in front, as in argv, so the rows list only what follows it.
        const CommandLine c = parseCommandLine(QStringList{QStringLiteral("/usr/bin/vexarin")} + args);
        QCOMPARE(c.action, action);
        // A missing link and an empty one compare the same here: QString() in a row stands for
        // both.
        QCOMPARE(c.link.value_or(QString()), link);
        QCOMPARE(c.error, error);
    }

    void texts() {
        // The two literals are joined at compile time, so VEXARIN_VERSION must be a string
        // literal.
        QCOMPARE(commandLineVersion(), QStringLiteral("Vexarin " VEXARIN_VERSION));
        QVERIFY(commandLineHelp().startsWith(commandLineUsage() + QLatin1Char('\n')));
        QVERIFY(commandLineHelp().contains(QStringLiteral("--version")));
        QVERIFY(commandLineHelp().endsWith(QLatin1Char('\n')));
    }
};
VEXARIN_TEST(CommandLineTest)
#include "tst_command_line.moc"
