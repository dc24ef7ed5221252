// libraryfolders.vdf in the forms Steam and the tools around it write: the game sits in the second
// library each time and must be found there. The texts are written here from the file format.
#include "game_test_env.h"
#include "test_registry.h"

#include "core/services/gsi/steam_vdf.h"
#include "core/utils/console_log.h"

#include <QTest>

#include <ctime>

using namespace gametest;

class SteamLibraryFilesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // %ROOT% is the Steam root and %LIB% the second library (named by `library`, relative to HOME);
    // %DECOY% an existing folder holding the game too, which the text names only where no library
    // is listed. `libraries` are what the file lists after the root, as placeholders.
    void gameInTheSecondLibrary_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QByteArray>("vdf");
        QTest::addColumn<QStringList>("libraries");
        const QString lib = QStringLiteral("ssd/SteamLibrary");
        QTest::newRow("current form") << lib << QByteArray(R"("libraryfolders"
{
	"0"
	{
		"path"		"%ROOT%"
		"label"		""
		"contentid"		"4011520337418813281"
		"totalsize"		"0"
		"apps"
		{
			"228980"		"1029473"
		}
	}
	"1"
	{
		"path"		"%LIB%"
		"label"		"games"
		"contentid"		"7112392120583119611"
		"totalsize"		"500107862016"
		"apps"
		{
			"570"		"39480197034"
		}
	}
}
)") << QStringList{QStringLiteral("%ROOT%"), QStringLiteral("%LIB%")};
        QTest::newRow("older form, paths under numbers") << lib << QByteArray(R"("LibraryFolders"
{
	"TimeNextStatsReport"		"1712345678"
	"ContentStatsID"		"-4321987654321987654"
	"1"		"%LIB%"
}
)") << QStringList{QStringLiteral("%LIB%")};
        QTest::newRow("older form with blocks") << lib << QByteArray(R"("LibraryFolders"
{
	"ContentStatsID"		"-4321987654321987654"
	"1"
	{
		"path"		"%LIB%"
		"label"		""
		"mounted"		"1"
	}
}
)") << QStringList{QStringLiteral("%LIB%")};
        QTest::newRow("no space between key and value") << lib
            << QByteArray(R"("libraryfolders"{"0"{"path""%ROOT%"}"1"{"path""%LIB%""label"""}})")
            << QStringList{QStringLiteral("%ROOT%"), QStringLiteral("%LIB%")};
        QTest::newRow("keys in other capitals") << lib
            << QByteArray("\"LIBRARYFOLDERS\"\n{\n\t\"0\"\n\t{\n\t\t\"Path\"\t\"%ROOT%\"\n\t}\n\t\"1\"\n\t{\n\t\t\"PATH\"\t\"%LIB%\"\n\t}\n}\n")
            << QStringList{QStringLiteral("%ROOT%"), QStringLiteral("%LIB%")};
        QTest::newRow("bare tokens") << lib << QByteArray("libraryfolders {\n  0 { path %ROOT% }\n  1 { path %LIB% label \"\" }\n}\n")
                                     << QStringList{QStringLiteral("%ROOT%"), QStringLiteral("%LIB%")};
        QTest::newRow("escaped backslash") << QStringLiteral("games\\SteamLibrary")
                                           << QByteArray("\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%LIB%\"\n\t}\n}\n")
                                           << QStringList{QStringLiteral("%LIB%")};
        QTest::newRow("escaped quote") << QStringLiteral("my \"fast\" drive")
                                       << QByteArray("\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%LIB%\"\n\t}\n}\n")
                                       << QStringList{QStringLiteral("%LIB%")};
        QTest::newRow("escaped tab") << QStringLiteral("games\tlibrary")
                                     << QByteArray("\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%LIB%\"\n\t}\n}\n")
                                     << QStringList{QStringLiteral("%LIB%")};
        QTest::newRow("comments naming a path") << lib << QByteArray(R"(// "path"		"%DECOY%"
"libraryfolders"
{
	// the drive below used to be "1": "path" "%DECOY%"
	"1" // moved
	{
		// "path"		"%DECOY%"
		"path"		"%LIB%" // "path" "%DECOY%"
	}
}
)") << QStringList{QStringLiteral("%LIB%")};
        QTest::newRow("slashes inside a quoted path") << lib
            << QByteArray("\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%HOME%//ssd//SteamLibrary\"\n\t}\n}\n")
            << QStringList{QStringLiteral("%HOME%//ssd//SteamLibrary")};
        QTest::newRow("windows line ends") << lib
            << QByteArray("\"libraryfolders\"\r\n{\r\n\t\"0\"\r\n\t{\r\n\t\t\"path\"\t\t\"%ROOT%\"\r\n\t}\r\n\t\"1\"\r\n\t{\r\n\t\t\"path\"\t\t\"%LIB%\"\r\n\t}\r\n}\r\n")
            << QStringList{QStringLiteral("%ROOT%"), QStringLiteral("%LIB%")};
        // Conditionals, read for Linux, and braces that do not pair up: the libraries after them are read.
        QTest::newRow("library block for linux") << lib << QByteArray(R"("libraryfolders"
{
	"0"
	{
		"path"		"%ROOT%"
	}
	"1" [$LINUX]
	{
		"path"		"%LIB%"
	}
}
)") << QStringList{QStringLiteral("%ROOT%"), QStringLiteral("%LIB%")};
        QTest::newRow("list under a conditional") << lib << QByteArray(R"("libraryfolders" [$WIN32||$LINUX]
{
	"0"
	{
		"path"		"%ROOT%"
	}
	"1"
	{
		"path"		"%LIB%"
	}
}
)") << QStringList{QStringLiteral("%ROOT%"), QStringLiteral("%LIB%")};
        QTest::newRow("values under conditionals") << lib << QByteArray(R"("libraryfolders"
{
	"0"
	{
		"path"		"%ROOT%"
		"contentid"		"123" [$MOBILE]
		"label"		"" [!$WIN32]
		"apps" [$X360]
		{
			"570"		"1"
		}
	}
	"1"
	{
		"path"		"%DECOY%" [$WIN32]
		"path"		"%LIB%" [$POSIX && !$OSX]
	}
}
)") << QStringList{QStringLiteral("%ROOT%"), QStringLiteral("%LIB%")};
        QTest::newRow("bare tokens with conditionals") << lib
            << QByteArray("libraryfolders [$LINUX]\n{\n  1 [($WIN32 || $LINUX) && !$OSX] { path %LIB% contentid 123 [$MOBILE] }\n}\n")
            << QStringList{QStringLiteral("%LIB%")};
        QTest::newRow("a conditional not made out hides nothing") << lib
            << QByteArray("\"libraryfolders\"\n{\n\t\"1\" [LINUX]\n\t{\n\t\t\"path\"\t\t\"%LIB%\" [$LINUX ||]\n\t}\n}\n")
            << QStringList{QStringLiteral("%LIB%")};
        // A conditional cut off by the end of its line (no "]") leaves out only the entry it follows;
        // the reading goes on with the next line.
        QTest::newRow("broken conditional on a line of its own block") << lib << QByteArray(R"("libraryfolders"
{
	"0"
	{
		"path"		"%ROOT%"
		"x"		"y" [$WIN32
		"label"		""
	}
	"1"
	{
		"path"		"%LIB%"
	}
}
)") << QStringList{QStringLiteral("%ROOT%"), QStringLiteral("%LIB%")};
        QTest::newRow("broken conditional on a path") << lib << QByteArray(R"("libraryfolders"
{
	"1"
	{
		"path"		"%DECOY%" [$LINUX
		"path"		"%LIB%"
	}
}
)") << QStringList{QStringLiteral("%LIB%")};
        QTest::newRow("broken conditionals, one a line, between the libraries") << lib
            << QByteArray("\"libraryfolders\"\n{\n\t\"0\" { \"path\" \"%ROOT%\" }\n\t[ [ [$LINUX\n\t[\n\t\"1\" { \"path\" \"%LIB%\" }\n}\n")
            << QStringList{QStringLiteral("%ROOT%"), QStringLiteral("%LIB%")};
        QTest::newRow("a number other than 0 holds") << lib
            << QByteArray("\"libraryfolders\"\n{\n\t\"1\" [1]\n\t{\n\t\t\"path\"\t\t\"%LIB%\" [!0]\n\t}\n}\n")
            << QStringList{QStringLiteral("%LIB%")};
        QTest::newRow("libraries for other systems left out") << lib << QByteArray(R"("libraryfolders"
{
	"1" [$WIN32]
	{
		"path"		"%DECOY%"
	}
	"2" [!$LINUX]
	{
		"path"		"%DECOY%"
	}
	"3"
	{
		"path"		"%LIB%"
	}
}
)") << QStringList{QStringLiteral("%LIB%")};
        QTest::newRow("stray brace closing the list early") << lib << QByteArray(R"("libraryfolders"
{
	"0"
	{
		"path"		"%ROOT%"
		"apps"
		{
			"228980"		"1029473"
		}
		}
	}
	"1"
	{
		"path"		"%LIB%"
	}
}
)") << QStringList{QStringLiteral("%ROOT%"), QStringLiteral("%LIB%")};
        QTest::newRow("stray brace before the list") << lib
            << QByteArray("}\n\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%LIB%\"\n\t}\n}\n")
            << QStringList{QStringLiteral("%LIB%")};
        QTest::newRow("stray brace at the end") << lib
            << QByteArray("\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%LIB%\"\n\t}\n}\n}\n")
            << QStringList{QStringLiteral("%LIB%")};
        QTest::newRow("cut short after the second library") << lib
            << QByteArray("\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%LIB%\"\n\t\t\"label\"\t\t\"gam")
            << QStringList{QStringLiteral("%LIB%")};
    }
    void gameInTheSecondLibrary() {
        QFETCH(QString, library);
        QFETCH(QByteArray, vdf);
        QFETCH(QStringList, libraries);
        FakeHome home;
        const QString root = home.at(QStringLiteral(".steam/steam"));
        const QString second = home.at(library);
        const QString decoy = home.at(QStringLiteral("decoy"));
        QDir().mkpath(root + QStringLiteral("/steamapps"));
        home.addGame(decoy);
        const QString game = home.addGame(second);
        // The file holds each path in its own escaped form.
        QString escaped = second;
        escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\"")).replace(QLatin1Char('\t'), QLatin1String("\\t"));
        const auto fill = [&](QString s, bool escape) {
            return s.replace(QLatin1String("%ROOT%"), root)
                .replace(QLatin1String("%LIB%"), escape ? escaped : second)
                .replace(QLatin1String("%DECOY%"), decoy)
                .replace(QLatin1String("%HOME%"), home.path());
        };
        writeFile(root + QStringLiteral("/steamapps/libraryfolders.vdf"), fill(QString::fromUtf8(vdf), true).toUtf8());
        QStringList expected{root};
        for (const QString& l : libraries) expected << fill(l, false);
        QCOMPARE(GsiService::librariesOf(root), expected);
        const std::optional<QString> found = GsiService::searchDotaInstallation();
        QVERIFY(found);
        QCOMPARE(QDir::cleanPath(*found), game);
    }

    // Files that list no library holding the game, in the same forms: only the Steam root is read
    // as a library and the game (in %DECOY%, which each text names) is not found.
    void noLibraryWhereNoneIsListed_data() {
        QTest::addColumn<QByteArray>("vdf");
        QTest::newRow("library only for windows") << QByteArray("\"libraryfolders\"\n{\n\t\"1\" [$WIN32]\n\t{\n\t\t\"path\"\t\t\"%DECOY%\"\n\t}\n}\n");
        QTest::newRow("library for anything but linux") << QByteArray("\"libraryfolders\"\n{\n\t\"1\" [!$LINUX]\n\t{\n\t\t\"path\"\t\t\"%DECOY%\"\n\t}\n}\n");
        QTest::newRow("library for linux and windows at once")
            << QByteArray("\"libraryfolders\"\n{\n\t\"1\" [$LINUX && $WIN32]\n\t{\n\t\t\"path\"\t\t\"%DECOY%\"\n\t}\n}\n");
        QTest::newRow("list only for windows") << QByteArray("\"libraryfolders\" [$WIN32]\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%DECOY%\"\n\t}\n}\n");
        QTest::newRow("path only for windows") << QByteArray("\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%DECOY%\" [$WIN32]\n\t}\n}\n");
        // "0" and "$" alone do not hold: what they follow is left out.
        QTest::newRow("library under [0]") << QByteArray("\"libraryfolders\"\n{\n\t\"1\" [0]\n\t{\n\t\t\"path\"\t\t\"%DECOY%\"\n\t}\n}\n");
        QTest::newRow("path under [0]") << QByteArray("\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%DECOY%\" [0]\n\t}\n}\n");
        QTest::newRow("library under [$]") << QByteArray("\"libraryfolders\"\n{\n\t\"1\" [$]\n\t{\n\t\t\"path\"\t\t\"%DECOY%\"\n\t}\n}\n");
        QTest::newRow("path under [$]") << QByteArray("\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%DECOY%\" [$]\n\t}\n}\n");
        QTest::newRow("list under [$ || 0]") << QByteArray("\"libraryfolders\" [$ || 0]\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%DECOY%\"\n\t}\n}\n");
        QTest::newRow("library under a broken conditional") << QByteArray("\"libraryfolders\"\n{\n\t\"1\" [$LINUX\n\t{\n\t\t\"path\"\t\t\"%DECOY%\"\n\t}\n}\n");
        QTest::newRow("stray brace, then a block that is no library")
            << QByteArray("\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"%ROOT%\"\n\t}\n}\n\"contentstats\"\n{\n\t\"path\"\t\t\"%DECOY%\"\n}\n}\n");
        QTest::newRow("stray braces and a folder that is gone")
            << QByteArray("}\n\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%DECOY%/gone\"\n\t}\n}\n}\n// \"2\" { \"path\" \"%DECOY%\" }\n");
    }
    void noLibraryWhereNoneIsListed() {
        QFETCH(QByteArray, vdf);
        FakeHome home;
        const QString root = home.at(QStringLiteral(".steam/steam"));
        const QString decoy = home.at(QStringLiteral("decoy"));
        QDir().mkpath(root + QStringLiteral("/steamapps"));
        home.addGame(decoy);
        writeFile(root + QStringLiteral("/steamapps/libraryfolders.vdf"),
                  QString::fromUtf8(vdf).replace(QLatin1String("%ROOT%"), root).replace(QLatin1String("%DECOY%"), decoy).toUtf8());
        const QStringList libraries = GsiService::librariesOf(root);
        QCOMPARE(libraries, QStringList{root} + (vdf.contains("%ROOT%") ? QStringList{root} : QStringList{}));
        QCOMPARE(GsiService::searchDotaInstallation(), std::nullopt);
    }

    // One line of a megabyte of "[" that never closes (or conditionals left open, one after
    // another), between the libraries: read once, the libraries after it kept. Reading each "[" to
    // the end of its line in search of a "]" took 73 s for such a line; read once, it takes a few
    // milliseconds. The ceiling is on this thread's CPU time, which other work on the machine does
    // not stretch, and sits far above a linear reading (sanitizer builds included) and far below a
    // quadratic one (0.8 s already at 100 kB).
    void aMegabyteLineOfOpenBracketsIsReadOnce_data() {
        QTest::addColumn<QString>("unit");
        QTest::newRow("[ ") << QStringLiteral("[ ");
        QTest::newRow("[$WIN32 ") << QStringLiteral("[$WIN32 ");
        QTest::newRow("after a value: \"x\" [") << QStringLiteral("\"x\" [");
    }
    void aMegabyteLineOfOpenBracketsIsReadOnce() {
        QFETCH(QString, unit);
        FakeHome home;
        const QString root = home.at(QStringLiteral(".steam/steam"));
        const QString second = home.at(QStringLiteral("ssd/SteamLibrary"));
        QDir().mkpath(root + QStringLiteral("/steamapps"));
        const QString game = home.addGame(second);
        QByteArray text = "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + root.toUtf8() + "\"\n\t\t";
        const qsizetype lineStart = text.size();
        while (text.size() - lineStart < 1000 * 1000) text += unit.toUtf8();
        text += "\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + second.toUtf8() + "\"\n\t}\n}\n";
        writeFile(root + QStringLiteral("/steamapps/libraryfolders.vdf"), text);

        timespec before{};
        timespec after{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        const QStringList libraries = GsiService::librariesOf(root);
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        const double cpuMs = double(after.tv_sec - before.tv_sec) * 1e3 + double(after.tv_nsec - before.tv_nsec) / 1e6;
        QVERIFY2(cpuMs < 50.0, qPrintable(QStringLiteral("%1 ms of CPU time for a 1 MB line").arg(cpuMs, 0, 'f', 1)));
        QCOMPARE(libraries, (QStringList{root, root, second}));
        QCOMPARE(GsiService::searchDotaInstallation(), std::optional<QString>(game));
    }

    // A file far larger than any list Steam writes is not read, and the log says so; the root is
    // still searched.
    void anOversizedFileIsNotRead() {
        FakeHome home;
        const QString root = home.at(QStringLiteral(".steam/steam"));
        const QString second = home.at(QStringLiteral("ssd/SteamLibrary"));
        QDir().mkpath(root + QStringLiteral("/steamapps"));
        home.addGame(second);
        QByteArray text = "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + second.toUtf8() + "\"\n\t}\n}\n";
        writeFile(root + QStringLiteral("/steamapps/libraryfolders.vdf"), text);
        QCOMPARE(GsiService::librariesOf(root), (QStringList{root, second}));
        text += QByteArray(GsiService::maxLibraryFoldersBytes + 1 - text.size(), ' ');
        writeFile(root + QStringLiteral("/steamapps/libraryfolders.vdf"), text);
        ConsoleCapture log;
        QCOMPARE(GsiService::librariesOf(root), QStringList{root});
        QVERIFY2(log.contains(QStringLiteral("[GSI] libraryfolders.vdf is larger than 4 MiB; its libraries are not read: ") + root),
                 qPrintable(log.lines().join(QLatin1Char('\n'))));
        QCOMPARE(GsiService::searchDotaInstallation(), std::nullopt);
        // At the limit it is read.
        text.chop(1);
        writeFile(root + QStringLiteral("/steamapps/libraryfolders.vdf"), text);
        QCOMPARE(GsiService::librariesOf(root), (QStringList{root, second}));
    }

    void readingStopsAtAFaultWithWhatCameBefore() {
        const std::vector<VdfNode> top = parseVdf(u"\"a\" { \"b\" \"1\" \"c\" { \"d\" \"x\\\\y\\\"z\\n\" } \"e\" \"2\" } \"f\" { \"g\" \"3\" } } \"h\" \"4\"");
        QCOMPARE(top.size(), size_t(2));
        QVERIFY(top[0].isBlock);
        QCOMPARE(top[0].child(u"C")->child(u"d")->value, QStringLiteral("x\\y\"z\n"));
        QCOMPARE(top[0].child(u"e")->value, QStringLiteral("2"));
        // The stray brace after "f" says "a" was closed early: "f" is taken into it, and the reading
        // goes on to "h".
        QCOMPARE(top[0].children.size(), size_t(4));
        QCOMPARE(top[0].child(u"f")->child(u"g")->value, QStringLiteral("3"));
        QCOMPARE(top[1].key, QStringLiteral("h"));
        QCOMPARE(top[1].value, QStringLiteral("4"));
        // A block left open keeps what it held; a key left without a value is dropped.
        const std::vector<VdfNode> cut = parseVdf(u"\"a\" { \"b\" { \"c\" \"1\" \"d\"");
        QCOMPARE(cut.size(), size_t(1));
        QCOMPARE(cut[0].child(u"b")->children.size(), size_t(1));
        QCOMPARE(cut[0].child(u"b")->child(u"c")->value, QStringLiteral("1"));
        // Nesting far deeper than any of Steam's files is a fault, read up to where it began.
        QString deep;
        for (int i = 0; i < 200000; ++i) deep += QStringLiteral("k{");
        QCOMPARE(parseVdf(deep).size(), size_t(1));
        // So is a conditional nested deeper than any real one: it is not made out, and hides nothing.
        const QString negations = QStringLiteral("\"a\" \"1\" [") + QString(200000, u'!') + QStringLiteral("$WIN32]");
        const QString groups = QStringLiteral("\"a\" \"1\" [") + QString(200000, u'(') + QStringLiteral("$WIN32]");
        for (const QString& text : {negations, groups}) {
            const std::vector<VdfNode> read = parseVdf(text);
            QCOMPARE(read.size(), size_t(1));
            QCOMPARE(read[0].value, QStringLiteral("1"));
        }
    }
};

VEXARIN_TEST(SteamLibraryFilesTest)
#include "tst_steam_library_files.moc"
