// The UI size row over a real store whose writes fail: SQLite itself answers "database or disk is
// full" (its page limit reached), the chips go back to the size that holds and the player is told
// once; the next start finds what was really stored.
#include "settings_env.h"
#include "test_registry.h"

#include "../storage/storage_fixture.h"
#include "full_store.h"
#include "core/errors/player_facing_failure.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/console_log.h"
#include "presentation/widgets/settings/ui_size_widget.h"
#include "ui/theme/ui_scale.h"

namespace {
void tap(SettingsChip* chip) {
    QVERIFY(chip && chip->config().onTap);
    chip->config().onTap();
}
}  // namespace

class UiSizeSaveTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { setConsoleEcho(false); }

    void aSizeThatCannotBeSavedGoesBack() {
        TempAppSupport home;
        ReportCollector reports;
        auto& scale = UiScaleController::instance();
        {
            StorageService storage;
            storage.init();
            scale.attachStorage([&storage] { return storage.getUiScale(); }, [&storage](std::optional<double> v) { storage.setUiScale(v); });
            auto* row = new UiSizeWidget;
            TestWindow window(row);
            QCOMPARE(storage.getUiScale(), std::nullopt);

            FullStore full(home.databaseFile(), QStringLiteral("gsi_box"), QStringLiteral("ui_scale"));
            QVERIFY2(full.isFull(), qPrintable(full.error()));
            tap(row->chips().value(4));  // "Largest" cannot be stored
            QCOMPARE(scale.value(), 1.0);
            QCOMPARE(scale.chosenScale(), std::nullopt);
            QVERIFY(row->chips().value(1)->config().selected);
            QVERIFY(!row->chips().value(4)->config().selected);
            QCOMPARE(row->status(), QStringLiteral("Normal 100%, the default."));
            QCOMPARE(window.host()->currentSnackText(), QStringLiteral("Not enough disk space to save settings"));
            QVERIFY(reports.countWithReason(QStringLiteral("Storage Error - StorageService.setUiScale")) >= 1);
            // Told once: a second failing tap does not queue the notice again.
            tap(row->chips().value(3));
            QCOMPARE(scale.value(), 1.0);
            window.host()->hideCurrentSnackBar();
            QCOMPARE(window.host()->currentSnackText(), QString());
            scale.setPersist(nullptr);
        }
        // The next start reads the size that was really stored.
        StorageService again;
        again.init();
        QCOMPARE(again.getUiScale(), std::nullopt);
        scale.restore(std::nullopt);
    }

    // Ctrl+= on a page without the settings row: the size goes back and the window says why, once.
    void aKeyboardSizeThatCannotBeSavedIsToldOnAnyPage() {
        auto& scale = UiScaleController::instance();
        scale.restore(std::nullopt);
        scale.setPersist([](std::optional<double>) { throw std::runtime_error("setUiScale: database or disk is full"); });
        TestWindow window(new QWidget);
        AppScaleShell::install(window.window.get(), scale);
        UiSizeWidget::announceSaveFailures(window.window.get(), scale);
        QTest::keyClick(window.window.get(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(scale.value(), 1.0);
        QCOMPARE(window.host()->currentSnackText(), QStringLiteral("Not enough disk space to save settings"));
        window.host()->hideCurrentSnackBar();
        scale.setPersist(nullptr);
        scale.restore(std::nullopt);
    }

    void noticeText_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("notice");
        QTest::newRow("full") << "setUiScale: store: database or disk is full Unable to fetch row (sqlite 13)" << "Not enough disk space to save settings";
        QTest::newRow("no space") << "write failed: No space left on device (errno=28)" << "Not enough disk space to save settings";
        QTest::newRow("disk full") << "disk full" << "Not enough disk space to save settings";
        QTest::newRow("read-only") << "store: attempt to write a readonly database (sqlite 8)"
                                   << "Vexarin can't write to its data folder, so your settings were not saved";
        QTest::newRow("locked") << "store: database is locked (sqlite 5)" << "Your settings could not be saved";
        QTest::newRow("store not open") << "" << "Your settings could not be saved";
    }
    void noticeText() {
        QFETCH(QString, error);
        QFETCH(QString, notice);
        QCOMPARE(PlayerFacingFailure::settingNotSaved(error), notice);
    }
};

VEXARIN_TEST(UiSizeSaveTest)
#include "tst_ui_size_save.moc"
