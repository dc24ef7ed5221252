/*
 * Checks how the desktop's answers about animation turn into the process-wide reduce-motion flag.
 * A table covers the mapping from a GNOME switch and a KDE factor to an optional verdict. A
 * preference fed by a lambda then shows when the answers are read: at install, on a change of a
 * relevant key and on refresh(). The tests see the outcome through reduceMotionOf(nullptr), and
 * cleanup() resets it between them.
 */
#include "test_registry.h"

#include "presentation/widgets/motion/motion_curves.h"
#include "app/desktop_motion.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<bool>)
#include "test_metatypes.h"

// The desktop's "reduce animations" wish reaches every animation, at start and on change.
class DesktopMotionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Replaces the test's reader with an empty one before clearing the flag, so the next test
    // starts with motion on.
    void cleanup() {
        DesktopMotionPreference::install([] { return DesktopMotionAnswers{}; });
        setReduceMotion(false);
    }

    void theDesktopsAnswers_data() {
        QTest::addColumn<std::optional<bool>>("gnome");
        QTest::addColumn<std::optional<double>>("kde");
        QTest::addColumn<std::optional<bool>>("reduce");
        QTest::newRow("no answer") << std::optional<bool>() << std::optional<double>() << std::optional<bool>();
        QTest::newRow("gnome animations off") << std::optional<bool>(false) << std::optional<double>() << std::optional<bool>(true);
        QTest::newRow("gnome animations on") << std::optional<bool>(true) << std::optional<double>() << std::optional<bool>(false);
        QTest::newRow("kde factor 0") << std::optional<bool>() << std::optional<double>(0.0) << std::optional<bool>(true);
        // A factor of 0.5 shortens animations without switching them off, so just 0 counts as a
        // wish for reduced motion.
        QTest::newRow("kde factor 0.5") << std::optional<bool>() << std::optional<double>(0.5) << std::optional<bool>(false);
        QTest::newRow("either one off") << std::optional<bool>(true) << std::optional<double>(0.0) << std::optional<bool>(true);
    }
    void theDesktopsAnswers() {
        QFETCH(std::optional<bool>, gnome);
        QFETCH(std::optional<double>, kde);
        QFETCH(std::optional<bool>, reduce);
        QCOMPARE(reduceMotionFromAnswers({gnome, kde}), reduce);
    }

    void readAtStartAndFollowedOnChange() {
        // Shared with the reader lambda, so the test can alter the desktop's answers after
        // install() has taken it.
        auto answers = std::make_shared<DesktopMotionAnswers>();
        answers->gnomeEnableAnimations = false;
        DesktopMotionPreference& pref = DesktopMotionPreference::install([answers] { return *answers; });
        QVERIFY(reduceMotionOf(nullptr));

        answers->gnomeEnableAnimations = true;
        // A change of another setting is not a reason to read again.
        pref.onSettingChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("font-name"), QVariant());
        QVERIFY(reduceMotionOf(nullptr));
        pref.onSettingChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true);
        QVERIFY(!reduceMotionOf(nullptr));

        answers->kdeAnimationFactor = 0.0;
        pref.onSettingChanged(QStringLiteral("org.kde.kdeglobals.KDE"), QStringLiteral("AnimationDurationFactor"), 0.0);
        QVERIFY(reduceMotionOf(nullptr));

        // The desktop stops answering: motion is on again.
        *answers = {};
        pref.refresh();
        QVERIFY(!reduceMotionOf(nullptr));
    }

    void theMachinesDesktopIsNeverReadUnderTheHarness() {
        // The flag is set beforehand so that an install() without a reader has something to
        // disturb; it must still be set afterwards.
        setReduceMotion(true);
        DesktopMotionPreference::install();
        QVERIFY(reduceMotionOf(nullptr));
    }
};
VEXARIN_TEST(DesktopMotionTest)

#include "tst_desktop_motion.moc"
