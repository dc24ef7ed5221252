// A screen reader hears a control change as it changes: the volume slider's value under the keys
// and the pointer, a size chip becoming the chosen one, a painted figure or a text saying
// something new. Nothing is sent when nothing changed. The test hears what the kit sends a reader
// through its change witness: without a platform reader (offscreen) the toolkit drops events.
#include "test_registry.h"

#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "presentation/widgets/settings/voice_settings.h"

#include <QAccessible>
#include <QTest>
#include <QVBoxLayout>

namespace {
struct ChangeHeard {
    QAccessible::Event type;
    QObject* object;
    QVariant value;  // a value change's new value
    bool checkedChanged = false;
};
QList<ChangeHeard>* g_changesHeard = nullptr;

void listenForChanges(QAccessibleEvent* e) {
    if (!g_changesHeard) return;
    ChangeHeard h{e->type(), e->object(), {}};
    if (e->type() == QAccessible::ValueChanged) h.value = static_cast<QAccessibleValueChangeEvent*>(e)->value();
    if (e->type() == QAccessible::StateChanged) h.checkedChanged = static_cast<QAccessibleStateChangeEvent*>(e)->changedStates().checked;
    g_changesHeard->append(h);
}

// What the reader heard about `of`, of one kind.
QList<ChangeHeard> heardOf(const QList<ChangeHeard>& all, QObject* of, QAccessible::Event type) {
    QList<ChangeHeard> out;
    for (const ChangeHeard& h : all)
        if (h.object == of && h.type == type) out << h;
    return out;
}
}  // namespace

class ChangeEventsTest : public QObject {
    Q_OBJECT
    QList<ChangeHeard> m_heard;

private Q_SLOTS:
    void init() {
        m_heard.clear();
        g_changesHeard = &m_heard;
        kit_a11y::setChangeWitnessForTest(&listenForChanges);
    }
    void cleanup() {
        kit_a11y::setChangeWitnessForTest(nullptr);
        g_changesHeard = nullptr;
    }

    void sliderValueIsHeard_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("move");
        QTest::addColumn<QVariant>("heard");  // the value heard last; invalid: nothing heard
        QTest::newRow("right key") << 40.0 << "right" << QVariant(41.0);
        QTest::newRow("left key") << 40.0 << "left" << QVariant(39.0);
        QTest::newRow("right key at the end") << 100.0 << "right" << QVariant();
        QTest::newRow("drag to the start") << 40.0 << "drag" << QVariant(0.0);
    }
    void sliderValueIsHeard() {
        QFETCH(double, start);
        QFETCH(QString, move);
        QFETCH(QVariant, heard);
        QWidget window;
        auto* col = new QVBoxLayout(&window);
        auto* slider = new VolumeSlider;
        col->addWidget(slider);
        window.resize(400, 80);
        slider->setActive(true);
        slider->setValue(start);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        m_heard.clear();
        if (move == QLatin1String("right")) QTest::keyClick(slider, Qt::Key_Right);
        else if (move == QLatin1String("left")) QTest::keyClick(slider, Qt::Key_Left);
        else {
            QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
            QTest::mouseMove(slider, QPoint(1, slider->height() / 2));
            QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(1, slider->height() / 2));
        }
        const QList<ChangeHeard> values = heardOf(m_heard, slider, QAccessible::ValueChanged);
        if (!heard.isValid()) {
            QVERIFY2(values.isEmpty(), "a value was heard though the slider did not move");
            return;
        }
        QVERIFY2(!values.isEmpty(), "the slider moved without a reader hearing it");
        QCOMPARE(values.last().value.toDouble(), heard.toDouble());
        // What the reader then asks the slider says the same.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(slider);
        QCOMPARE(iface->valueInterface()->currentValue().toDouble(), heard.toDouble());
    }

    // Choosing a chip of a group is heard on the chip chosen and the one let go, once each.
    void chipChoiceIsHeard() {
        QWidget window;
        auto* col = new QVBoxLayout(&window);
        QList<SettingsChip*> chips;
        for (const char* label : {"Small", "Large"}) {
            SettingsChipConfig c;
            c.label = QString::fromLatin1(label);
            c.selected = chips.isEmpty();
            chips << new SettingsChip(c);
            col->addWidget(chips.last());
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        m_heard.clear();
        chips[0]->rebuild(false, chips[0]->config().sweepFrom, std::nullopt);
        chips[1]->rebuild(true, chips[1]->config().sweepFrom, std::nullopt);
        chips[1]->rebuild(true, chips[1]->config().sweepFrom, std::nullopt);
        for (SettingsChip* chip : chips) {
            const QList<ChangeHeard> states = heardOf(m_heard, chip, QAccessible::StateChanged);
            QCOMPARE(states.size(), 1);
            QVERIFY(states[0].checkedChanged);
        }
        QVERIFY(QAccessible::queryAccessibleInterface(chips[1])->state().checked);
        QVERIFY(!QAccessible::queryAccessibleInterface(chips[0])->state().checked);
    }

    // A painted figure and a text line that change what they show are heard by their new names.
    void newTextIsHeard() {
        QWidget window;
        auto* col = new QVBoxLayout(&window);
        auto* figure = new QWidget;
        kit_a11y::setPaintedText(figure, QStringLiteral("40%"));
        auto* line = new KitText(QStringLiteral("Saved"));
        col->addWidget(figure);
        col->addWidget(line);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAccessibleInterface* fi = QAccessible::queryAccessibleInterface(figure);
        QCOMPARE(fi->role(), QAccessible::StaticText);
        QCOMPARE(fi->text(QAccessible::Name), QStringLiteral("40%"));
        m_heard.clear();
        kit_a11y::setPaintedText(figure, QStringLiteral("41%"));
        kit_a11y::setPaintedText(figure, QStringLiteral("41%"));
        line->setText(QStringLiteral("Saving…"));
        QCOMPARE(heardOf(m_heard, figure, QAccessible::NameChanged).size(), 1);
        QCOMPARE(fi->text(QAccessible::Name), QStringLiteral("41%"));
        QCOMPARE(heardOf(m_heard, line, QAccessible::NameChanged).size(), 1);
        QCOMPARE(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name), QStringLiteral("Saving…"));
    }
};

VEXARIN_TEST(ChangeEventsTest)
#include "tst_change_events.moc"
