/*
 * Checks the warm-up that opens fonts ahead of their first use. Text styles go in,
 * FontWarmup::fontsOf or themeFonts reduces them to one QFont per distinct engine, and a
 * FontWarmup object then loads that list in small batches after start(). The list tests compare
 * against what TextStyle::font() returns, since a font that differs from it would warm the wrong
 * engine. The loading test drives the turns with a ManualClock, so it depends on no real time.
 */
#include "test_registry.h"

#include "core/utils/clock.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/font_loader.h"
#include "ui/theme/font_warmup.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

namespace {
// Builds a comparison key from family list, weight and pixel size, such as "Name/400/13". Two
// fonts with equal keys count as one engine in the theme test, and the key also serves as the
// failure text.
QString engineOf(const QFont& f) {
    return f.families().join(QLatin1Char(',')) + QLatin1Char('/') + QString::number(f.weight()) + QLatin1Char('/') +
           QString::number(f.pixelSize());
}

TextStyle style(const char* family, int weight, double size) {
    TextStyle s;
    s.family = QString::fromLatin1(family);
    s.weight = weight;
    s.fontSize = size;
    s.color = Qt::white;
    return s;
}
}  // namespace

// QTest keeps column values as meta types, so the list needs this before addColumn and QFETCH can
// carry it.
Q_DECLARE_METATYPE(QList<TextStyle>)

class FontWarmupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this once before the other slots, so the shipped families are already registered
    // when fonts are built and loaded.
    void initTestCase() { FontLoader::loadEmbeddedFonts(); }

    // Styles that a page would draw with the same engine are loaded once; each font loaded is the
    // one the style itself gives the widgets (family, weight, whole pixel size).
    void oneFontPerEngine_data() {
        QTest::addColumn<QList<TextStyle>>("styles");
        QTest::addColumn<int>("engines");
        const TextStyle body = style(FontLoader::kBody, 400, 13);
        TextStyle other = body.withColor(Qt::red);
        other.lineHeight = 1.6;
        other.letterSpacing = 0.4;
        other.features = {QStringLiteral("tnum")};
        QTest::newRow("colour, line height, spacing, features") << QList<TextStyle>{body, other} << 1;
        // Font pixel sizes are whole numbers: 12.6 and 13.4 both become 13 and share an engine,
        // while 13 and 14 in the last row stay apart.
        QTest::newRow("sizes that round alike") << QList<TextStyle>{style(FontLoader::kBody, 400, 12.6), style(FontLoader::kBody, 400, 13.4)} << 1;
        QTest::newRow("weights") << QList<TextStyle>{body, style(FontLoader::kBody, 600, 13)} << 2;
        QTest::newRow("families") << QList<TextStyle>{body, style(FontLoader::kDisplay, 400, 13), style(FontLoader::kMono, 400, 13)} << 3;
        QTest::newRow("sizes") << QList<TextStyle>{body, style(FontLoader::kBody, 400, 14)} << 2;
    }
    void oneFontPerEngine() {
        QFETCH(QList<TextStyle>, styles);
        QFETCH(int, engines);
        const QList<QFont> fonts = FontWarmup::fontsOf(styles);
        // The count catches duplicates and extra fonts, and the loop below catches a style whose
        // font is missing. Either check alone would let the other mistake through.
        QCOMPARE(fonts.size(), engines);
        for (const TextStyle& s : styles) {
            const QFont wanted = s.font();
            const bool found = std::any_of(fonts.begin(), fonts.end(), [&](const QFont& f) {
                return f.families() == wanted.families() && f.weight() == wanted.weight() && f.pixelSize() == wanted.pixelSize() &&
                       f.hintingPreference() == wanted.hintingPreference() && f.styleStrategy() == wanted.styleStrategy();
            });
            QVERIFY2(found, qPrintable(engineOf(wanted)));
        }
    }

    // At any zoom the list holds the engines of the theme's text styles, each once.
    void theThemeAtItsScale_data() {
        QTest::addColumn<double>("scale");
        QTest::newRow("1") << 1.0;
        QTest::newRow("1.25") << 1.25;
        QTest::newRow("0.9") << 0.9;
    }
    void theThemeAtItsScale() {
        QFETCH(double, scale);
        const QList<QFont> fonts = FontWarmup::themeFonts(scale, scale);
        QStringList engines;
        for (const QFont& f : fonts) engines << engineOf(f);
        // A set drops repeated keys, so the sizes agree only when no engine is listed twice. Two
        // styles that round to the same font at this scale must therefore share one entry.
        QCOMPARE(QSet<QString>(engines.begin(), engines.end()).size(), engines.size());
        const TextTheme t = AppTheme::textTheme(scale);
        for (const TextStyle& s : {t.displayLarge, t.headlineMedium, t.titleLarge, t.titleMedium, t.titleSmall, t.bodyMedium, t.bodySmall,
                                   t.labelMedium, t.labelSmall, AppTheme::body13Fixed().scaled(scale)})
            QVERIFY2(engines.contains(engineOf(s.font())), qPrintable(engineOf(s.font())));
    }

    // Nothing is loaded inside start() (it is called in the turn that paints the first frame); the
    // turns after load every font and say so once; a stopped warm-up loads no more.
    void loadsOverTheTurnsAfterStart_data() {
        QTest::addColumn<int>("perTurn");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("runs to its end") << 2 << false;
        QTest::newRow("stopped before its first turn") << 2 << true;
    }
    void loadsOverTheTurnsAfterStart() {
        QFETCH(int, perTurn);
        QFETCH(bool, stopped);
        ManualClock clock;
        const QList<QFont> fonts = FontWarmup::themeFonts(1.0, 1.0);
        // With two fonts per turn, at least four fonts are needed for the work to span more than
        // one turn.
        QVERIFY(fonts.size() > 3);
        FontWarmup warmup(fonts);
        QSignalSpy finished(&warmup, &FontWarmup::finished);
        warmup.start(perTurn);
        QCOMPARE(warmup.loaded(), 0);
        QVERIFY(!warmup.isDone());
        if (stopped) warmup.stop();
        // No time passes here, yet the whole list has to be loaded, so the turns follow each other
        // without a delay. A stopped warm-up has to stay at 0 loaded and not done.
        clock.advance(0);
        QCOMPARE(warmup.isDone(), !stopped);
        QCOMPARE(warmup.loaded(), stopped ? 0 : int(fonts.size()));
        QCOMPARE(finished.size(), stopped ? 0 : 1);
        // Runs the clock on to show that finished is not sent a second time, nor late after a
        // stop.
        clock.advance(1000);
        QCOMPARE(finished.size(), stopped ? 0 : 1);
    }

    void anEmptyListFinishesAtOnce() {
        FontWarmup warmup({});
        // The spy has to be connected before start(), because with nothing to load the signal is
        // sent inside that call and no clock is needed.
        QSignalSpy finished(&warmup, &FontWarmup::finished);
        warmup.start();
        QCOMPARE(finished.size(), 1);
        QVERIFY(warmup.isDone());
    }
};

VEXARIN_TEST(FontWarmupTest)
#include "tst_font_warmup.moc"
