/*
 * Checks the behaviour of the settings widgets with Qt Test: the text field, the result line, the
 * confirmation dialog, role chips, groups and rows, tags, and chips lit by a travelling sweep. Qt
 * Test calls init() and cleanup() around every test function and data row, so a shown window in
 * m_window is fresh each time. Tests of timed messages move a ManualClock by hand instead of
 * waiting, and the sweep test freezes its relay at chosen points. Dialog tests start a task, act
 * on the topmost overlay route, and only then wait for the answer.
 */
#include "test_registry.h"

#include "core/utils/clock.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"

#include <QApplication>
#include <QCoroTask>
#include <QMap>
#include <QImage>
#include <QLineEdit>
#include <QTest>

namespace {
// Runs an eager task to its end on the event loop and gives its value.
template <typename T>
T finish(QCoro::Task<T>& task) {
    // The task is borrowed by reference, so the caller's local variable must stay alive until the
    // wait is over. Call this only after the step that ends the task, such as a click or a close,
    // or the wait has nothing to end it.
    return QCoro::waitFor(task);
}

int pixelsOf(const QImage& img, QRgb colour, int tolerance = 10) {
    int n = 0;
    const QColor want = QColor::fromRgba(colour);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance && std::abs(c.blue() - want.blue()) <= tolerance)
                ++n;
        }
    return n;
}
}  // namespace

// Qt Test finds the tests through the private slots. The names init and cleanup are reserved
// hooks, and a slot ending in _data fills the table for the slot of the same name without that
// ending, so renaming one of a pair breaks the link.
class SettingsKitTest : public QObject {
    Q_OBJECT
    QWidget* m_window = nullptr;

private slots:
    void init() {
        m_window = new QWidget;
        // The window is really shown because isVisible() on a child is true only when its
        // ancestors are visible too, and several tests rely on that.
        m_window->resize(1000, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanup() {
        // Deleting the window also deletes the children still parented to it. Widgets that a test
        // keeps on the stack are gone by then and have removed themselves from the parent, so
        // nothing is deleted twice.
        delete m_window;
        m_window = nullptr;
    }

    // ---- field ----

    void fieldShakesOncePerNewError() {
        SettingsFieldConfig cfg;
        cfg.label = QStringLiteral("Words");
        cfg.help = QStringLiteral("Up to 120 characters.");
        SettingsField field(cfg, m_window);
        field.show();
        QCOMPARE(field.shakeCounter(), 0);
        QVERIFY(field.helpText()->isVisible());
        field.setError(QStringLiteral("Too long"));
        QCOMPARE(field.shakeCounter(), 1);
        QCOMPARE(field.shake()->trigger(), 1);
        // Help is hidden while an error shows; the label turns red.
        QVERIFY(!field.helpText()->isVisible());
        QVERIFY(field.errorText()->isVisible());
        QCOMPARE(field.labelText()->currentStyle().color.rgba(), SettingsColors::error);
        // Repeating the text already on show is not a new error, so the counter stays at 1. A
        // different text counts as new even though no clear came between, which takes it to 2.
        field.setError(QStringLiteral("Too long"));
        QCOMPARE(field.shakeCounter(), 1);
        field.setError(QStringLiteral("Empty"));
        QCOMPARE(field.shakeCounter(), 2);
        // Clearing brings back the help text and the soft label colour but does not shake.
        field.setError(std::nullopt);
        QCOMPARE(field.shakeCounter(), 2);
        QVERIFY(field.helpText()->isVisible());
        QCOMPARE(field.labelText()->currentStyle().color.rgba(), SettingsColors::soft);
        // An empty text counts as no error.
        field.setError(QString());
        QCOMPARE(field.shakeCounter(), 2);
        QVERIFY(!field.errorShown());
    }

    void fieldTextIsPlainAndLimited() {
        SettingsFieldConfig cfg;
        cfg.label = QStringLiteral("<b>x</b>");
        cfg.maxLength = 5;
        SettingsField field(cfg, m_window);
        // The label is upper-cased as a whole, tag characters included. Getting the brackets back
        // shows that the markup was neither stripped nor escaped.
        QCOMPARE(field.labelText()->text(), QStringLiteral("<B>X</B>"));
        field.setText(QStringLiteral("abcdefgh"));
        // Text set from code is cut to maxLength as well: of eight characters the first five stay.
        QCOMPARE(field.text(), QStringLiteral("abcde"));
    }

    // ---- result line ----

    void resultLineKeepsUntilTwoSecondsAfterTheLastShow() {
        ManualClock clock;
        ResultLineController ctl;
        ResultLine line(&ctl, m_window);
        ctl.show(QStringLiteral("Saved."));
        QCOMPARE(line.transitionCount(), 1);
        clock.advance(1500);
        // The second show at 1500 starts a new two-second span, so the message must last until
        // 3500. It is still there at 1500 + 1999 = 3499 and gone one step later.
        ctl.show(QStringLiteral("Saved again."));
        QCOMPARE(line.transitionCount(), 2);
        clock.advance(1999);
        QCOMPARE(ctl.message(), std::optional<QString>(QStringLiteral("Saved again.")));
        clock.advance(1);
        QVERIFY(!ctl.message());
        // Three transitions in all: the first text, its replacement and the clear.
        QCOMPARE(line.transitionCount(), 3);
    }

    void sameTextRestartsTheTimerWithoutATransition() {
        ManualClock clock;
        ResultLineController ctl;
        ResultLine line(&ctl, m_window);
        ctl.show(QStringLiteral("Saved."));
        clock.advance(1000);
        ctl.show(QStringLiteral("Saved."));
        QCOMPARE(line.transitionCount(), 1);
        // This reaches 2999, well past the 2000 at which the first show would have run out, so a
        // message that is still present proves that the repeat restarted the timer.
        clock.advance(1999);
        QVERIFY(ctl.message());
        clock.advance(1);
        QVERIFY(!ctl.message());
    }

    void errorPaintsRedAndColourOutlivesTheClear() {
        ManualClock clock;
        ResultLineController ctl;
        ResultLine line(&ctl, m_window);
        line.resize(300, 30);
        ctl.show(QStringLiteral("Could not reach the coach."), true);
        // The pixel count below needs the text at its final look, so the line is settled before it
        // is rendered.
        line.settle();
        QCOMPARE(ctl.color().rgba(), SettingsColors::error);
        QImage img(line.size(), QImage::Format_ARGB32);
        img.fill(Qt::black);
        // DrawChildren without DrawWindowBackground leaves the black fill in place, so red pixels
        // can come only from what the line paints.
        line.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        int red = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor px = img.pixelColor(x, y);
                // A pixel is red when green and blue are each below half of its red value: (200,
                // 90, 90) counts, (200, 110, 90) does not. Text edges blended into black keep that
                // ratio, and white or grey text never meets it.
                if (px.red() > 120 && px.green() < px.red() / 2 && px.blue() < px.red() / 2) ++red;
            }
        QVERIFY2(red > 5, qPrintable(QString::number(red)));
        clock.advance(2000);
        // The message has expired, yet its colour stays until the next show sets another one.
        QCOMPARE(ctl.color().rgba(), SettingsColors::error);
        ctl.show(QStringLiteral("Saved."));
        QCOMPARE(ctl.color().rgba(), SettingsColors::soft);
        // Disposing comes while the timer of the last show is still running, so the later advance
        // would clear the message if the timer had survived.
        ctl.dispose();
        QVERIFY(!ctl.timerRunning());
        clock.advance(5000);
        QVERIFY(ctl.message());  // a disposed controller has no timer left
    }

    // ---- confirm ----

    void confirmAnswers_data() {
        QTest::addColumn<int>("how");  // 0 outside tap, 1 Cancel, 2 confirm
        QTest::addColumn<bool>("answer");
        QTest::newRow("outside tap") << 0 << false;
        QTest::newRow("cancel") << 1 << false;
        QTest::newRow("confirm") << 2 << true;
    }
    void confirmAnswers() {
        QFETCH(int, how);
        QFETCH(bool, answer);
        // The true beside the label asks for the destructive look. The task runs up to its first
        // wait at once, so the route can be looked up on the next line.
        auto task = showSettingsConfirm(m_window, QStringLiteral("Delete?"), QStringLiteral("It cannot be undone."), {QStringLiteral("Delete"), true});
        OverlayRoute* route = OverlayHost::of(m_window)->topRoute();
        QVERIFY(route);
        auto* ok = route->findChild<CustomButton*>(QStringLiteral("settings-confirm-ok"));
        auto* cancel = route->findChild<CustomButton*>(QStringLiteral("settings-confirm-cancel"));
        QVERIFY(ok && cancel);
        // The destructive look: a small filled red button with the dark label.
        QCOMPARE(ok->config().backgroundColor->rgba(), SettingsColors::error);
        QCOMPARE(ok->config().textColor->rgba(), SettingsColors::onDestructive);
        QCOMPARE(ok->config().size, ButtonSize::small);
        QCOMPARE(ok->config().text, std::optional<QString>(QStringLiteral("Delete")));
        // The point (3, 3) is in the route's coordinates, near its corner and away from the
        // dialog, while (5, 5) is in the coordinates of the button clicked.
        if (how == 0) QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
        else QTest::mouseClick(how == 1 ? cancel : ok, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(finish(task), answer);
    }

    void confirmDefaultsToAFilledConfirm() {
        auto task = showSettingsConfirm(m_window, QStringLiteral("Sign out?"), QStringLiteral("b"));
        OverlayRoute* route = OverlayHost::of(m_window)->topRoute();
        auto* ok = route->findChild<CustomButton*>(QStringLiteral("settings-confirm-ok"));
        QCOMPARE(ok->config().text, std::optional<QString>(QStringLiteral("Confirm")));
        QCOMPARE(ok->config().variant, ButtonVariant::filled);
        // The background colour is optional, so the empty case is tested first and the value is
        // read only when there is one.
        QVERIFY(!ok->config().backgroundColor || ok->config().backgroundColor->rgba() != SettingsColors::error);
        // Closing the route without pressing a button counts as a refusal.
        route->close();
        QCOMPARE(finish(task), false);
    }

    // The settings confirmation and the kit's own dialog are one family: the same surface, title
    // and message type, and a button row that gives each button an equal share, 12 apart.
    void confirmIsOfTheKitDialogFamily() {
        auto task = showSettingsConfirm(m_window, QStringLiteral("Send a report to the support team?"), QStringLiteral("Your logs are sent."));
        // The settings dialog is looked up before the second one opens, because topRoute() gives
        // the newest route from then on.
        OverlayRoute* route = OverlayHost::of(m_window)->topRoute();
        QVERIFY(route);
        auto* settings = route->findChild<SettingsDialog*>();
        QVERIFY(settings);
        auto* kit = new CustomDialog(CustomDialogConfig{nullptr, QStringLiteral("Log out of Vexarin?"), QStringLiteral("m"), {}});
        CustomDialog::show(m_window, kit);
        // Lets pending layout work run, since the widths and positions below are read from real
        // geometry.
        QApplication::processEvents();
        QVERIFY(settings->findChild<DsDialogSurface*>());
        QVERIFY(kit->findChild<DsDialogSurface*>());
        auto* title = settings->findChild<KitText*>(QStringLiteral("settings-dialog-title"));
        auto* kitTitle = kit->findChild<KitText*>(QStringLiteral("ds-dialog-title"));
        QCOMPARE(title->font(), kitTitle->font());
        QCOMPARE(settings->findChild<KitText*>(QStringLiteral("settings-dialog-body"))->font(),
                 kit->findChild<KitText*>(QStringLiteral("ds-dialog-message"))->font());
        auto* cancel = settings->findChild<CustomButton*>(QStringLiteral("settings-confirm-cancel"));
        auto* ok = settings->findChild<CustomButton*>(QStringLiteral("settings-confirm-ok"));
        // One pixel of slack, as an odd width cannot be halved: 301 splits into 150 and 151.
        QVERIFY(std::abs(cancel->width() - ok->width()) <= 1);
        // QRect::right() is left + width - 1, hence the extra 1. With Cancel at 0 and 100 wide,
        // right() is 99, and a confirm button at 112 gives 112 - 99 - 1 = 12.
        QCOMPARE(ok->geometry().left() - cancel->geometry().right() - 1, qRound(UiMetrics::of(settings).logical(12)));
        QCOMPARE(cancel->y(), ok->y());
        // The first close takes down the kit dialog on top, the second the settings dialog beneath
        // it, which ends the task with false.
        OverlayHost::of(m_window)->topRoute()->close();
        OverlayHost::of(m_window)->topRoute()->close();
        QCOMPARE(finish(task), false);
    }

    // Six role chips too wide for one line wrap as a whole, three and three, never five and one.
    void roleChipsWrapAsAWhole() {
        CalloutRoleSelector selector({QStringLiteral("all")}, {}, m_window);
        auto* chips = selector.findChild<FlowRow*>(QStringLiteral("callout-role-chips"));
        QVERIFY(chips);
        // The test width is the sum of the chip widths less half the widest. Six chips of 100 give
        // 600 - 50 = 550: six cannot fit, whatever the gaps, while five need 500 plus their gaps.
        int total = 0, widest = 0;
        for (const auto& [id, label] : CalloutRoleSelector::roleChoices()) {
            const int w = selector.chipFor(id)->sizeHint().width();
            total += w;
            widest = std::max(widest, w);
        }
        // Room for five chips but not six: a greedy wrap would leave the last one alone.
        const int width = total - widest / 2;
        selector.resize(width, chips->heightForWidth(width) + 200);
        selector.show();
        chips->resize(width, chips->heightForWidth(width));
        QApplication::processEvents();
        // Chips on one line share a y, so the map has one key per line and its values are the
        // chips on that line.
        QMap<int, int> perLine;
        for (const auto& [id, label] : CalloutRoleSelector::roleChoices()) ++perLine[selector.chipFor(id)->y()];
        QCOMPARE(perLine.size(), 2);
        for (int count : perLine) QCOMPARE(count, 3);
        // Wide enough, they keep to one line.
        selector.resize(total + 100, selector.height());
        // The extra 100 is room for the five gaps between six chips, enough for up to 20 each.
        chips->resize(total + 100, chips->heightForWidth(total + 100));
        QApplication::processEvents();
        QCOMPARE(selector.chipFor(QStringLiteral("hard_support"))->y(), selector.chipFor(QStringLiteral("all"))->y());
    }

    // ---- group, rows, tags ----

    void groupSeparatorsAndHeader_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("titled");
        QTest::newRow("one row, titled") << 1 << true;
        QTest::newRow("three rows, untitled") << 3 << false;
    }
    void groupSeparatorsAndHeader() {
        QFETCH(int, rows);
        QFETCH(bool, titled);
        QList<QWidget*> children;
        for (int i = 0; i < rows; ++i) children << new SettingsRow({QStringLiteral("Row %1").arg(i)});
        SettingsGroup g(titled ? std::optional<QString>(QStringLiteral("HOTKEYS")) : std::nullopt, children);
        // Separators stand only between rows: three rows have two, a single row has none.
        QCOMPARE(g.separatorCount(), rows - 1);
        QCOMPARE(g.titleText() != nullptr, titled);
    }

    void rowContentReplacesTheSubtitle() {
        SettingsRowConfig cfg;
        cfg.title = QStringLiteral("Coach");
        cfg.subtitle = QStringLiteral("hidden");
        cfg.subtitleContent = new KitText(QStringLiteral("status"));
        SettingsRow row(cfg);
        // The content widget wins even though a subtitle is set as well, so no subtitle text is
        // built.
        QVERIFY(!row.subtitleText());
        SettingsRowConfig empty;
        empty.title = QStringLiteral("Coach");
        // A null string counts as no subtitle, just like an unset one.
        empty.subtitle = QString();
        QVERIFY(!SettingsRow(empty).subtitleText());
    }

    void linkRowWithoutActionIsInert() {
        SettingsLinkRowConfig cfg;
        cfg.icon = QStringLiteral("rule_outlined");
        cfg.title = QStringLiteral("Inert");
        cfg.subtitle = QStringLiteral("s");
        SettingsLinkRow inert(cfg, m_window);
        // Even with the hover state forced on, a row without onTap shows no fill and keeps the
        // arrow cursor.
        inert.setHoveredForPreview(true);
        QVERIFY(!inert.showsHoverFill());
        QCOMPARE(inert.cursor().shape(), Qt::ArrowCursor);
        // Declared before the live row, so the counter captured by reference outlives the callback
        // that uses it.
        int taps = 0;
        cfg.onTap = [&taps] { ++taps; };
        SettingsLinkRow live(cfg, m_window);
        live.resize(300, 60);
        live.setHoveredForPreview(true);
        QVERIFY(live.showsHoverFill());
        QCOMPARE(live.cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(&live, Qt::LeftButton, {}, QPoint(150, 30));
        QCOMPARE(taps, 1);
    }

    void tagColourRule_data() {
        QTest::addColumn<unsigned>("border");
        QTest::addColumn<unsigned>("text");
        // The hairline border is the exception: its text turns soft, while amber and accent colour
        // the text like the border.
        QTest::newRow("hairline") << SettingsColors::hairline << SettingsColors::soft;
        QTest::newRow("amber") << SettingsColors::amber << SettingsColors::amber;
        QTest::newRow("accent") << SettingsColors::accent << SettingsColors::accent;
    }
    void tagColourRule() {
        QFETCH(unsigned, border);
        QFETCH(unsigned, text);
        SettingsTag tag(QStringLiteral("Unsaved"), QColor::fromRgba(border));
        QCOMPARE(tag.textColor().rgba(), text);
        QCOMPARE(tag.borderColor().rgba(), border);
    }

    // ---- chips ----

    void chipWithholdsItsGlowWhileTheSweepTravels() {
        // The chips hold a pointer to this relay through their slots, so it must outlive them.
        SweepRelay relay;
        relay.select(0, nullptr);
        QList<SettingsChip*> chips;
        for (int i = 0; i < 3; ++i) {
            SettingsChipConfig cfg;
            cfg.label = QStringLiteral("Chip %1").arg(i);
            cfg.selected = i == 0;
            cfg.glow = true;
            cfg.slot = SweepSlot{&relay, i};
            chips << new SettingsChip(cfg, m_window);
        }
        QVERIFY(chips[0]->glowShown());
        relay.select(2, nullptr);
        // The relay learns of the new selection first, because directionFor() is asked while the
        // chips are rebuilt.
        for (int i = 0; i < 3; ++i) chips[i]->rebuild(i == 2, relay.directionFor(i == 2), SweepSlot{&relay, i});
        // Holds the sweep halfway from chip 0 to chip 2. The destination counts as arrived but has
        // no glow yet, and chip 1 on the way is lit with the dark label although it is not
        // selected.
        relay.freezeAt(0.5);
        QVERIFY(chips[2]->cue().arrived);
        QVERIFY(!chips[2]->glowShown());
        // The destination is selected, so its label is the dark one, drawn only where the fill is.
        QCOMPARE(chips[2]->labelColor().rgba(), SettingsColors::onHighlight);
        QVERIFY(chips[1]->cue().lit);
        QCOMPARE(chips[1]->labelColor().rgba(), SettingsColors::onHighlight);
        QCOMPARE(chips[0]->labelColor().rgba(), SettingsColors::soft);
        relay.freezeAt(1.0);
        // The end of the sweep is signalled by hand here; after it the relay is no longer sweeping
        // and the destination may glow.
        Q_EMIT relay.controller().finished();
        QVERIFY(!relay.isSweeping());
        QVERIFY(chips[2]->glowShown());
        // Deleted here, while the relay still exists, and not left to the window in cleanup().
        qDeleteAll(chips);
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc include at the end must stay after the
// class, or its meta-object code is missing at link time.
VEXARIN_TEST(SettingsKitTest)
#include "tst_settings_kit.moc"
