/*
 * Clicks through the settings row that moves the coach between production and staging builds. Each
 * test starts with no stored track, puts a row into a new window, flips the switch and answers the
 * confirmation shown over that window. It then compares the row's own state, the switch position
 * and the stored value, which have to agree after a cancel, a success and a failed write.
 */
#include "coach_update_world.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/coach_binary_channel_widget.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "test_registry.h"

#include <QTest>

#include <stdexcept>

class UpdatesCoachChannelRowTest : public QObject {
    Q_OBJECT
    QWidget* m_window = nullptr;

    // Gives an empty string both when nothing is stored and when the value is not a string.
    static QString storedTrack() {
        const std::optional<Json> v = StorageService::instance().updateSettingsBox().get(QStringLiteral("coach_binary_track"));
        return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
    }
    // Toggles the switch and answers the confirmation with the named button.
    void toggleAndAnswer(CoachBinaryChannelWidget& row, const char* button) {
        QTest::mouseClick(row.toggle(), Qt::LeftButton, {}, QPoint(5, 5));
        // The confirmation is looked up through the window, so the row has to be a child of
        // m_window.
        OverlayRoute* route = OverlayHost::of(m_window)->topRoute();
        QVERIFY(route);
        auto* b = route->findChild<CustomButton*>(QLatin1String(button));
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
        // Lets the events queued by the click run before the caller checks the result.
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }

private slots:
    void init() {
        coach_update_test::openStore();
        // The settings store is shared by all tests, so a track saved by an earlier one has to be
        // removed.
        StorageService::instance().updateSettingsBox().remove(QStringLiteral("coach_binary_track"));
        m_window = new QWidget;
        m_window->resize(1000, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanup() {
        // The rows live on the test's stack and are gone by now, so the window does not delete
        // them a second time.
        delete m_window;
        m_window = nullptr;
    }

    void cancelChangesNothing() {
        CoachBinaryChannelWidget row(m_window);
        row.show();
        QVERIFY(!row.staging());
        QCOMPARE(row.caption()->text(), QStringLiteral("Off. You receive stable (production) coach builds."));
        toggleAndAnswer(row, "settings-confirm-cancel");
        QVERIFY(!row.staging());
        QVERIFY(!row.toggle()->value());
        QCOMPARE(storedTrack(), QString());
    }

    void confirmStoresTheTrack() {
        CoachBinaryChannelWidget row(m_window);
        row.show();
        toggleAndAnswer(row, "settings-confirm-ok");
        // The track is saved after the click returns, so the row is polled and not read at once.
        QTRY_VERIFY(row.staging());
        QVERIFY(row.toggle()->value());
        QCOMPARE(storedTrack(), QStringLiteral("staging"));
        QCOMPARE(row.caption()->text(), QStringLiteral("On. You receive experimental (staging) coach builds."));
        QCOMPARE(row.result()->message().value_or(QString()), QStringLiteral("Saved. Restart Vexarin to apply."));
        // A new row reads the stored track back.
        CoachBinaryChannelWidget again(m_window);
        QVERIFY(again.staging());
        // Going back to production asks for confirmation as well.
        toggleAndAnswer(again, "settings-confirm-ok");
        QTRY_COMPARE(storedTrack(), QStringLiteral("production"));
    }

    // A track that cannot be stored leaves the switch where it was and says why (a full disk).
    void failingWriteKeepsTheSwitch() {
        // The second argument replaces the write to the store. Its raw error text must not reach
        // the user; the row shows a readable message in the error colour.
        CoachBinaryChannelWidget row(m_window, [](const QString&) { throw std::runtime_error("disk full"); });
        row.show();
        toggleAndAnswer(row, "settings-confirm-ok");
        QTRY_COMPARE(row.result()->message().value_or(QString()), QStringLiteral("Not enough disk space to save settings"));
        QCOMPARE(row.result()->color().rgba(), SettingsColors::error);
        QVERIFY(!row.staging());
        QVERIFY(!row.toggle()->value());
        QCOMPARE(storedTrack(), QString());
    }
};
VEXARIN_TEST(UpdatesCoachChannelRowTest)

#include "tst_coach_channel_row.moc"
