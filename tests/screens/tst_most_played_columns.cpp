/*
 * Checks that the figures of a most-played row are written in one form per column, whether an
 * average is whole or fractional. Each test builds a hero model from JSON, has cellsOf turn it
 * into the cells of one row and reads the text back from the cells that are KitText. The texts are
 * then compared with exact strings, or with one pattern per column over several heroes. No window
 * is shown, since only the texts matter here.
 */
#include "test_registry.h"

#include "data/models/player_stats/player_stats_models.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/performance/most_played_hero_widget.h"

#include <QRegularExpression>
#include <QTest>
#include <memory>

using namespace MostPlayedHeroesData;

namespace {
// The averages of the sandbox's top picks, the mix of whole and fractional figures a real
// account gives.
MostPlayedHeroModel heroWith(double netWorth, double xpm, double lastHits, double denies, double score) {
    return MostPlayedHeroModel::fromJson(Json{{"hero_id", 1},          {"hero", "Hero"},           {"avg_net_worth", netWorth},
                                              {"avg_xpm", xpm},        {"avg_last_hits", lastHits}, {"avg_denies", denies},
                                              {"avg_vexarin_score", score}, {"kda", "9.0/6.5/11.2"}, {"roles", Json::array({"carry"})}});
}

// The cells come without an owner, so each gets the local holder as its parent and is freed with
// it on return. The hero cell is no KitText and drops out at the cast, which leaves five texts:
// net worth, XPM, last hits with denies, K/D/A and score.
QStringList rowTexts(const MostPlayedHeroModel& hero) {
    QWidget holder;
    QStringList texts;
    for (QWidget* cell : cellsOf(hero)) {
        cell->setParent(&holder);
        if (auto* k = qobject_cast<KitText*>(cell)) texts << k->text();
    }
    return texts;
}
}  // namespace

// Every row of a column is written in the same form, whatever the average happens to be.
class MostPlayedColumnsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void columnForms_data() {
        QTest::addColumn<double>("netWorth");
        QTest::addColumn<double>("xpm");
        QTest::addColumn<double>("lastHits");
        QTest::addColumn<double>("denies");
        QTest::addColumn<double>("score");
        QTest::addColumn<QStringList>("texts");
        // 28459.5 is 28.4595 thousands, hence 28.5k. XPM loses its fraction, while last hits,
        // denies and score keep one decimal: 10.39 gives 10.4.
        QTest::newRow("fractional averages") << 28459.5 << 821.25 << 279.3 << 10.39 << 5.03
                                             << QStringList{"28.5k", "821", "279.3 / 10.4", "9.0/6.5/11.2", "5.0"};
        QTest::newRow("whole averages") << 20125.0 << 686.0 << 233.0 << 6.0 << 4.0
                                        << QStringList{"20.1k", "686", "233.0 / 6.0", "9.0/6.5/11.2", "4.0"};
        // Below a thousand the net worth is a whole number without the k, and 301.5 XPM rounds up
        // to 302.
        QTest::newRow("a short game's net worth") << 950.25 << 301.5 << 12.0 << 0.0 << 6.41
                                                  << QStringList{"950", "302", "12.0 / 0.0", "9.0/6.5/11.2", "6.4"};
    }
    void columnForms() {
        QFETCH(double, netWorth);
        QFETCH(double, xpm);
        QFETCH(double, lastHits);
        QFETCH(double, denies);
        QFETCH(double, score);
        QFETCH(QStringList, texts);
        QCOMPARE(rowTexts(heroWith(netWorth, xpm, lastHits, denies, score)), texts);
    }

    // Rows of mixed averages: each column's texts all match one pattern.
    void oneFormPerColumn() {
        const std::vector<MostPlayedHeroModel> heroes = {heroWith(28459.5, 821.25, 279.3, 10.39, 5.03),
                                                         heroWith(20125.33, 686.0, 233.87, 5.78, 4.45),
                                                         heroWith(23668.0, 732.67, 256.0, 4.81, 6.19),
                                                         heroWith(10613.5, 466.5, 120.4, 9.41, 6.0)};
        // One pattern per index of rowTexts. The first demands the k, so each hero above must have
        // a net worth over a thousand; K/D/A is the model's own string and may be anything.
        const QRegularExpression forms[] = {QRegularExpression(QStringLiteral("^\\d+\\.\\dk$")),
                                            QRegularExpression(QStringLiteral("^\\d+$")),
                                            QRegularExpression(QStringLiteral("^\\d+\\.\\d / \\d+\\.\\d$")),
                                            QRegularExpression(QStringLiteral(".*")),
                                            QRegularExpression(QStringLiteral("^\\d+\\.\\d$"))};
        for (const MostPlayedHeroModel& h : heroes) {
            const QStringList texts = rowTexts(h);
            // QCOMPARE leaves the test when it fails, so the loop below cannot index past a short
            // row.
            QCOMPARE(texts.size(), 5);
            for (int c = 0; c < 5; ++c) QVERIFY2(forms[c].match(texts[c]).hasMatch(), qPrintable(texts[c]));
        }
    }
};

VEXARIN_TEST(MostPlayedColumnsTest)
#include "tst_most_played_columns.moc"
