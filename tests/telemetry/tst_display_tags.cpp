/*
 * Checks how a display's size, pixel ratio and refresh rate become text tags, and how those tags
 * get into crash events. The first test feeds plain numbers to the formatter; the second goes
 * through the Sentry service with a real window, which needs a running GUI application. Both start
 * and end with a reset telemetry singleton, because consent granted in one test would otherwise
 * carry over to the next.
 */
#include "test_registry.h"

#include "core/services/telemetry/display_tags.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "ui/adapters/window_display_facts.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <limits>

class DisplayTagsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { TelemetryService::instance().resetForTest(); }
    void cleanup() { TelemetryService::instance().resetForTest(); }

    void format_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("refresh");
        QTest::addColumn<QString>("size");   // empty: no tags at all
        QTest::addColumn<QString>("ratioText");
        QTest::addColumn<QString>("refreshText");
        QTest::newRow("whole numbers") << 2560.0 << 1440.0 << 2.0 << 144.0 << "2560x1440" << "2.00" << "144";
        // The sides are cut, not rounded, so 1920.9 by 1080.5 gives 1920x1080, while the rate
        // 59.94 is rounded to 60.
        QTest::newRow("sides cut, rate rounded") << 1920.9 << 1080.5 << 1.25 << 59.94 << "1920x1080" << "1.25" << "60";
        // A refresh rate of zero still gives a tag, "0"; the ratio 1.3333 is shortened to 1.33.
        QTest::newRow("ratio to two decimals") << 1000.0 << 700.0 << 1.3333 << 0.0 << "1000x700" << "1.33" << "0";
        // One value that is not finite drops all three tags, not just its own.
        QTest::newRow("not finite") << 800.0 << 600.0 << std::numeric_limits<double>::quiet_NaN() << 60.0 << "" << "" << "";
    }
    void format() {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, ratio);
        QFETCH(double, refresh);
        QFETCH(QString, size);
        QFETCH(QString, ratioText);
        QFETCH(QString, refreshText);
        const QVariantMap tags = displayTagsFor({QSizeF(width, height), ratio, refresh});
        if (size.isEmpty()) {
            QVERIFY(tags.isEmpty());
            return;
        }
        QCOMPARE(tags.size(), 3);
        QCOMPARE(tags.value("display.physicalSize").toString(), size);
        QCOMPARE(tags.value("display.devicePixelRatio").toString(), ratioText);
        QCOMPARE(tags.value("display.refreshRate").toString(), refreshText);
    }

    // Crash events carry the tags of the application's window once there is one, and none before.
    void eventsCarryTheWindowsTags() {
        SentryService svc;
        // A fixed version keeps the test independent of the installed application.
        svc.versionReader = [] { return std::optional<QString>("1.0.0"); };
        // Set once and used for both events, so the second result shows that the window is looked
        // up per event and not remembered.
        svc.displayInfo = &firstWindowDisplayTags;
        TelemetryService::instance().applyConsent(true);
        const Json event = Json{{"level", "error"}, {"tags", Json{{"own", "kept"}}}};

        auto before = svc.enrichCrashEvent(event);
        QVERIFY(before.has_value());
        QVERIFY(!(*before)["tags"].contains("display.physicalSize"));

        QWidget window;
        window.resize(320, 200);
        window.show();
        // The native window and its actual pixel ratio are needed below, so the test waits until
        // the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const qreal ratio = window.windowHandle()->devicePixelRatio();
        auto after = svc.enrichCrashEvent(event);
        QVERIFY(after.has_value());
        const Json& tags = (*after)["tags"];
        QVERIFY(tags["own"] == Json("kept"));
        // The tag holds physical pixels: a 320x200 window at ratio 1.5 would give 480x300.
        QVERIFY(tags["display.physicalSize"] == Json(QStringLiteral("%1x%2").arg(int(320 * ratio)).arg(int(200 * ratio)).toStdString()));
        QVERIFY(tags["display.devicePixelRatio"] == Json(QString::number(ratio, 'f', 2).toStdString()));
        // The rate depends on the screen the test runs on, so just its presence is checked.
        QVERIFY(tags.contains("display.refreshRate"));
    }
};

VEXARIN_TEST(DisplayTagsTest)
#include "tst_display_tags.moc"
