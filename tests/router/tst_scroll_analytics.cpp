/*
 * Moves a scroll bar in code and steps a manual clock to check which stops become analytics
 * events. Moving the bar reports nothing by itself; the handler is expected to wait one second,
 * then send the section in view and the scroll depth through the callback given to it, with the
 * extra tab property merged in. A stop close to the last reported one in the same section sends
 * nothing.
 */
#include "test_registry.h"

#include "core/utils/clock.h"
#include "ui/handler/section_scroll_analytics_handler.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

class ScrollAnalyticsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void debouncedSectionStops() {
        ManualClock clock;
        QScrollArea area;
        area.resize(400, 300);
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        QWidget* summary = new QWidget;
        QWidget* early = new QWidget;
        // Two 600 px sections in a 300 px view leave about 900 px to scroll, so the step from 20
        // to 30 below is near 1 %, while the jump to the end lands in the second section.
        summary->setFixedHeight(600);
        early->setFixedHeight(600);
        col->addWidget(summary);
        col->addWidget(early);
        area.setWidget(content);
        area.show();
        QVariantList events;
        SectionScrollAnalyticsHandler h(QStringLiteral("s_pga"), {{QStringLiteral("summary"), summary}, {QStringLiteral("early"), early}},
                                        [&](const QString& e, const QVariantMap& p) { events << QVariantMap{{"e", e}, {"p", p}}; },
                                        [] { return QVariantMap{{QStringLiteral("tab"), QStringLiteral("debrief")}}; });
        h.attach(content);
        QScrollBar* bar = area.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(10);
        bar->setValue(20);
        clock.advance(999);
        QCOMPARE(events.size(), 0);
        clock.advance(1);
        QCOMPARE(events.size(), 1); // the first stop always reports
        QVariantMap p = events[0].toMap()["p"].toMap();
        QCOMPARE(p["section_viewed"].toString(), QStringLiteral("summary"));
        QCOMPARE(p["tab"].toString(), QStringLiteral("debrief"));
        bar->setValue(30); // under 5 %, same section
        clock.advance(1000);
        QCOMPARE(events.size(), 1);
        bar->setValue(bar->maximum());
        clock.advance(1000);
        QCOMPARE(events.size(), 2);
        p = events[1].toMap()["p"].toMap();
        QCOMPARE(p["scroll_depth"].toInt(), 100);
        QCOMPARE(p["section_viewed"].toString(), QStringLiteral("early"));
    }
};
VEXARIN_TEST(ScrollAnalyticsTest)
#include "tst_scroll_analytics.moc"
