/*
 * Checks the small text helpers of the kit and two pieces around them: the cleaning of status
 * lines, dates and clock times made from Unix seconds, two text styles, a tap surface and its
 * glow. The helpers are called directly with values. The tap is driven in a real window by mouse,
 * key and focus events, with its states and its count of taps read between the steps, so the order
 * of those steps matters. The date test changes the time zone and the default locale of the whole
 * process and puts both back.
 */
#include "test_registry.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/date_formats.h"
#include "presentation/widgets/common/coach_line.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/pressable_tap.h"

#include <QFocusEvent>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <ctime>

namespace {
// Switches the process's local zone for one test and puts it back afterwards.
class ZoneScope {
public:
    // The old value is read while the members are set up, before the body overwrites it. tzset()
    // makes the C library read TZ again.
    explicit ZoneScope(const char* tz) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~ZoneScope() {
        // An empty TZ is not the same as none, and qgetenv() alone does not tell them apart, so
        // m_had decides whether to write the old value back or remove the variable.
        if (m_had) qputenv("TZ", m_old);
        else qunsetenv("TZ");
        tzset();
    }
private:
    bool m_had;
    QByteArray m_old;
};
}  // namespace

class KitTextBitsTest : public QObject {
    Q_OBJECT
private slots:
    void clean_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("expected");
        // Tags at the start go, however many there are, then the first letter is made a capital
        // and the three dots become one ellipsis.
        QTest::newRow("two tags, phrase, three dots") << QStringLiteral("[Coach] [Update] downloading coach build...") << QStringLiteral("Downloading coach build…");
        QTest::newRow("lower-case phrase only") << QStringLiteral("starting the coach") << QStringLiteral("Starting the coach");
        // Once the tag is gone only dots remain. They say nothing by themselves, so the result is
        // empty and not a lone ellipsis.
        QTest::newRow("only a tag and dots") << QStringLiteral("[Coach] ...") << QString();
        QTest::newRow("only spaces") << QStringLiteral("    ") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("tag only") << QStringLiteral("[Vexarin]") << QString();
        // Runs of dots with spaces between them merge into one ellipsis, which also loses the
        // space before it.
        QTest::newRow("several dot runs") << QStringLiteral("waiting for the game .. ... …") << QStringLiteral("Waiting for the game…");
        QTest::newRow("a single dot stays") << QStringLiteral("ready.") << QStringLiteral("Ready.");
        // Only a tag at the start is removed; in the middle the brackets belong to the sentence.
        QTest::newRow("tag inside is kept") << QStringLiteral("checking [GSI] config") << QStringLiteral("Checking [GSI] config");
    }
    void clean() {
        QFETCH(QString, status);
        QFETCH(QString, expected);
        QCOMPARE(StartupStatusLine::clean(status), expected);
    }

    void statusLineShowsNothingWhenEmpty() {
        StartupStatusLine empty(QStringLiteral("[Coach] ..."));
        // A text that cleans down to nothing takes no room, so the line needs no hiding from
        // outside.
        QCOMPARE(empty.sizeHint(), QSize(0, 0));
        QCOMPARE(empty.objectName(), QStringLiteral("startup-status-line"));
        StartupStatusLine line(QStringLiteral("[Coach] starting..."));
        QCOMPARE(line.shownText(), QStringLiteral("Starting…"));
        QVERIFY(line.sizeHint().width() > 0);
    }

    void coachLineWithNeitherTextShowsMarkAndEyebrowOnly() {
        CoachLine bare;
        QVERIFY(!bare.messageText());
        QVERIFY(!bare.evidenceText());
        QVERIFY(!bare.findChild<QWidget*>(QStringLiteral("coach-line-evidence")));
        const QList<KitText*> texts = bare.findChildren<KitText*>();
        // findChildren() searches all levels, so a single KitText means that no empty text widget
        // was made for the missing parts.
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts[0]->text(), QStringLiteral("VEXARIN COACH"));
        // Empty strings have to behave like missing ones and leave the eyebrow as the only text.
        // The braces keep this from being read as a function declaration.
        CoachLine empty{QString(), QString()};
        QCOMPARE(empty.findChildren<KitText*>().size(), 1);
        CoachLine full(QStringLiteral("Finished analyzing 38:12 of replay"), QStringLiteral("Your laning was steady."));
        QVERIFY(full.findChild<KitText*>(QStringLiteral("coach-line-evidence")));
        QCOMPARE(full.messageText()->options().wrap, false);
    }

    void dates_data() {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("clock");
        QTest::newRow("UTC") << QByteArray("UTC") << qint64(1700000000) << QStringLiteral("14 Nov 2023") << QStringLiteral("10:13 PM");
        // The sign in Etc/GMT names is reversed, so this zone is two hours ahead of UTC. The same
        // second, 22:13 in UTC, is then 00:13 on the next day, which changes both date and time.
        QTest::newRow("UTC+2") << QByteArray("Etc/GMT-2") << qint64(1700000000) << QStringLiteral("15 Nov 2023") << QStringLiteral("12:13 AM");
        // Midnight is 12 AM and noon is 12 PM; a plain hour modulo 12 would show 0 for both.
        QTest::newRow("epoch") << QByteArray("UTC") << qint64(0) << QStringLiteral("1 Jan 1970") << QStringLiteral("12:00 AM");
        QTest::newRow("noon") << QByteArray("UTC") << qint64(12 * 3600) << QStringLiteral("1 Jan 1970") << QStringLiteral("12:00 PM");
        // Negative seconds are valid and count back from 1970: this is exactly one day earlier.
        QTest::newRow("before 1970") << QByteArray("UTC") << qint64(-86400) << QStringLiteral("31 Dec 1969") << QStringLiteral("12:00 AM");
    }
    void dates() {
        QFETCH(QByteArray, tz);
        QFETCH(qint64, seconds);
        QFETCH(QString, date);
        QFETCH(QString, clock);
        // Has to live to the end of the test. A failed QCOMPARE returns early, and the destructor
        // then still puts the old zone back.
        const ZoneScope zone(tz.constData());
        // The conversion follows the switched zone (the test would prove nothing otherwise).
        QCOMPARE(QDateTime::fromSecsSinceEpoch(0, Qt::LocalTime).offsetFromUtc(), tz == "UTC" ? 0 : 7200);
        QCOMPARE(formatUnixDate(seconds), date);
        QCOMPARE(formatUnixClock(seconds), clock);
        // The desktop's language changes nothing.
        const QLocale before;
        // A formatter that follows the default locale would now write the December row with a
        // German month name.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(formatUnixDate(seconds), date);
        QCOMPARE(formatUnixClock(seconds), clock);
        QLocale::setDefault(before);
    }

    void datesOutsideTheRangeAreEmpty() {
        // The largest value overflows when turned into milliseconds. The other, about 285,000
        // years before 1970, would still fit as milliseconds, so it checks a limit on the dates
        // themselves. Both give an empty string.
        QCOMPARE(formatUnixDate(std::numeric_limits<qint64>::max()), QString());
        QCOMPARE(formatUnixClock(-9'000'000'000'000LL), QString());
    }

    void chartStyles() {
        const TextStyle a = rajdhani30Regular(2.0);
        // The size is half the number in the name times the argument: 30 / 2 * 2.0 = 30 here, and
        // 22 / 2 * 1.0 = 11 for the style below.
        QCOMPARE(a.fontSize, 30.0);
        QCOMPARE(a.lineHeight, 1.5);
        QCOMPARE(a.weight, 400);
        QCOMPARE(a.color, QColor::fromRgba(0xFF94A3B8));
        QVERIFY(!a.letterSpacing);
        QVERIFY(a.features.isEmpty());
        const TextStyle b = rajdhani22RegularTight(1.0);
        QCOMPARE(b.fontSize, 11.0);
        QCOMPARE(b.lineHeight, 1.0);
        QCOMPARE(b.family, a.family);
    }

    void pressableTapReportsItsStatesAndActsOnce() {
        int taps = 0;
        QList<WidgetStates> seen;
        QWidget window;
        // The tap belongs to the window. The count and the list are declared before it and so
        // outlive the two lambdas that refer to them.
        auto* tap = new PressableTap(new QWidget, [&] { ++taps; }, {}, [&](WidgetStates s) { seen << s; }, &window);
        tap->resize(80, 32);
        // "disabled" set from outside is cleared by the next update of the tap.
        tap->states()->update(WidgetState::disabled, true);
        tap->setConfig({});
        QVERIFY(!tap->states()->value().testFlag(WidgetState::disabled));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), tap->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(tap, &enter);
        QVERIFY(tap->states()->value().testFlag(WidgetState::hovered));
        QVERIFY(tap->surface()->flags().hovered);
        QTest::mousePress(tap, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(tap->states()->value().testFlag(WidgetState::pressed));
        // The press only changes the state; the action waits for the release, so that it can still
        // be cancelled.
        QCOMPARE(taps, 0);
        QTest::mouseRelease(tap, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!tap->states()->value().testFlag(WidgetState::pressed));
        QCOMPARE(taps, 1);
        // A release outside the tap cancels instead of tapping.
        QTest::mousePress(tap, Qt::LeftButton, {}, QPoint(10, 10));
        // x = 200 is beyond the tap's width of 80.
        QTest::mouseRelease(tap, Qt::LeftButton, {}, QPoint(200, 10));
        QCOMPARE(taps, 1);
        // The player moves there with the keyboard (the press above gave it focus from the pointer).
        window.activateWindow();
        // Qt delivers keyboard focus only in the active window, so without this wait the focus
        // checks below could fail.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        tap->clearFocus();
        QVERIFY(!tap->states()->value().testFlag(WidgetState::focused));
        // Has to come before setFocus(): the focused state is meant for keyboard use, and this
        // call marks the keyboard as the way the player is moving.
        focus_ring::noteKeyboardNavigation();
        tap->setFocus(Qt::TabFocusReason);
        QVERIFY(tap->states()->value().testFlag(WidgetState::focused));
        QTest::keyClick(tap, Qt::Key_Space);
        // keyClick() sends a press and a release, and the two together must count as one tap.
        QCOMPARE(taps, 2);
        QTest::keyClick(tap, Qt::Key_Return);
        QCOMPARE(taps, 3);
        tap->clearFocus();
        QVERIFY(!tap->states()->value().testFlag(WidgetState::focused));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(tap, &leave);
        QVERIFY(!tap->states()->value().testFlag(WidgetState::hovered));
        // At least hover, press and focus, each going on and off again. It is a lower limit
        // because the cancelled press and the cleared "disabled" may add reports.
        QVERIFY(seen.size() >= 6);
    }

    void hoverGlowPainterPaintsOnlyOutsideTheOutline() {
        QImage img(120, 80, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainterPath outline;
        outline.addRect(QRectF(30, 20, 60, 30));
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter p(&img);
            PressableHoverGlowPainter{outline, QColor(61, 139, 255, 255), QStringLiteral("test-glow")}.paint(p, 1.0);
        }
        QCOMPARE(qAlpha(img.pixel(60, 35)), 0);    // inside the surface
        QVERIFY(qAlpha(img.pixel(60, 56)) > 0);    // under it, where the glow drops 4 px
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            // The same key as above with only the alpha changed to 0: the glow painted the first
            // time must not come back for a colour that cannot be seen.
            PressableHoverGlowPainter{outline, QColor(61, 139, 255, 0), QStringLiteral("test-glow")}.paint(p, 1.0);
        }
        QCOMPARE(qAlpha(img.pixel(60, 56)), 0);
    }
};
VEXARIN_TEST(KitTextBitsTest)
#include "tst_kit_text_bits.moc"
