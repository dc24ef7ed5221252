// The first thing the sandbox's sample player sees: the headline of the profile and of the match
// history, the score with its change since the player has the coach. The sample player is one the
// coach has helped, so the change reads as a rise (green, up) before the scripted match is played
// and after it, with the figure the player's statistics give.
#include "layout_world.h"
#include "routed_pages.h"
#include "sandbox_sample_data.h"
#include "test_registry.h"

#include "core/utils/console_log.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/performance/overall_score_card.h"

#include <QTest>

namespace {
double improvementOf(const SandboxSampleData& sample, bool afterPlay) {
    const SampleAnswer& a = sample.answer("GET", "/stats-api-dev/player/" + sample.steamId().toStdString(), afterPlay);
    return jr::at(jr::at(a.replies.front().second, "vexarin_metrics"), "vexarin_improvement_percentage").get<double>();
}

// The change tag of the score card shown on the current page, and what the card says of it.
struct Headline {
    QString tag;
    QString card;
};
std::optional<Headline> shownHeadline(LayoutWorld& w) {
    for (OverallScoreCard* card : w.window.findChildren<OverallScoreCard*>()) {
        if (!card->isVisible()) continue;
        auto* tag = card->findChild<ScoreDeltaTag*>();
        if (!tag || !tag->isVisible()) continue;
        return Headline{kit_a11y::paintedText(tag), card->accessibleName()};
    }
    return std::nullopt;
}
}  // namespace

class SampleHeadlineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void theSamplePlayerHasImprovedWithTheCoach_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("profile") << QStringLiteral("/performance-profile") << QStringLiteral("role-insights-panel");
        QTest::newRow("match history") << QStringLiteral("/game-analysis") << QStringLiteral("ga-row-net-worth");
    }
    void theSamplePlayerHasImprovedWithTheCoach() {
        QFETCH(QString, route);
        QFETCH(QString, loaded);
        LayoutWorld w;
        const SandboxSampleData sample;
        QVERIFY(openRouted(w, sample, QSize(1440, 900), route, loaded));
        for (const bool afterPlay : {false, true}) {
            const QString figure = QString::number(qAbs(improvementOf(sample, afterPlay)), 'f', 1) + QLatin1Char('%');
            if (afterPlay) {
                // The played match's end reloads the statistics, which now count it.
                sample.installAfterPlay(w.env.backend);
                const qint64 before = w.performance.stats()->overviewSummary().totalMatchesAnalyzed();
                w.performance.loadPlayerStats(w.performance.steamId());
                QVERIFY(settle([&] {
                    return w.performance.stats() && w.performance.stats()->overviewSummary().totalMatchesAnalyzed() == before + 1;
                }));
            }
            std::optional<Headline> shown;
            QVERIFY2(settle([&] {
                         shown = shownHeadline(w);
                         return shown && shown->tag.contains(figure);
                     }),
                     qPrintable(QStringLiteral("%1 %2: %3").arg(route, afterPlay ? QStringLiteral("after play") : QStringLiteral("before play"),
                                                                  shown ? shown->tag : QStringLiteral("no change tag"))));
            QCOMPARE(shown->tag, QStringLiteral("↑ ") + figure + QStringLiteral(" with Vexarin"));
            QVERIFY2(shown->card.contains(QStringLiteral("up ") + figure + QStringLiteral(" with Vexarin")), qPrintable(shown->card));
        }
    }
};
VEXARIN_TEST(SampleHeadlineTest)

#include "tst_sample_headline.moc"
