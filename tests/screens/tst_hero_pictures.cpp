// Hero pictures of the goal tiles, the portrait dialog, the try-next entry, the most-played cell,
// the benchmark explorer's hero card and the role card, fetched from a loopback picture host: each
// shows its placeholder at once and the host's picture once it arrives, cut to its box without
// stretching, centred across and keeping the top of the picture, asked at the box's own pixels.
//
// The host serves a picture of our own whose every pixel names its place: red is the column
// (0..255), green the row (0..143 spread over 0..255) and blue a constant 128, so a pixel of the
// widget tells which part of the picture is drawn there.
#include "test_registry.h"

#include "fake_backend.h"

#include "core/utils/icon_helpers.h"
#include "data/models/player_stats/player_stats_models.h"
#include "presentation/widgets/benchmark_explorer/explorer_parts.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/goals/goal_setting_card.h"
#include "presentation/widgets/goals/try_next_row.h"
#include "presentation/widgets/performance/most_played_hero_widget.h"
#include "presentation/widgets/role_insights/role_insights_role_card.h"
#include "ui/pictures/picture_source.h"

#include <QBuffer>
#include <QCoroTask>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace {
constexpr int kPictureWidth = 256, kPictureHeight = 144;

std::string servedPicture() {
    QImage img(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) img.setPixel(x, y, qRgb(x, qRound(y * 255.0 / (kPictureHeight - 1)), 128));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return png.toStdString();
}

// The picture's column and row drawn at `p`, or none when the pixel is not the host's picture.
std::optional<QPointF> sourceAt(const QImage& shot, QPoint p) {
    const QColor c = shot.pixelColor(p);
    if (std::abs(c.blue() - 128) > 6) return std::nullopt;
    return QPointF(c.red(), c.green() * (kPictureHeight - 1) / 255.0);
}

enum class Kind { goalTile, portraitDialog, tryNextEntry, mostPlayedCell, explorerCard, roleCard };

// One hero picture on screen: the window that holds it and the widget that paints the picture.
struct Shown {
    std::unique_ptr<QWidget> window;
    QPointer<QWidget> picture;
    std::function<bool()> showsMonogram;  // empty: the kind's placeholder is the person icon
};

Shown build(Kind kind, qint64 heroId) {
    Shown s;
    s.window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(s.window.get());
    switch (kind) {
    case Kind::goalTile: {
        auto* tile = new GoalHeroTile(goalHeroImage(heroId), goalHeroMonogram(heroId), QStringLiteral("56%"), [] {});
        column->addWidget(tile);
        s.picture = tile->findChild<HeroPortrait*>();
        s.showsMonogram = [tile = QPointer<GoalHeroTile>(tile)] { return tile && tile->showsMonogram(); };
        break;
    }
    case Kind::portraitDialog: {
        s.window->resize(900, 700);
        s.window->show();
        showHeroPortrait(s.window.get(), goalHeroImage(heroId), goalHeroName(heroId), goalHeroMonogram(heroId));
        s.picture = OverlayHost::of(s.window.get())->topRoute()->content()->findChild<QWidget*>(QStringLiteral("goal-portrait-image"));
        break;
    }
    case Kind::tryNextEntry: {
        TryNextSuggestion suggestion;
        suggestion.heroId = heroId;
        suggestion.sourceHeroId = 1;
        suggestion.reason = QStringLiteral("Farms as fast");
        auto* entry = new TryNextEntry(suggestion, QStringLiteral("carry"), [](const TryNextSuggestion&, const QString&) {});
        column->addWidget(entry);
        s.picture = entry->findChild<HeroPortrait*>();
        break;
    }
    case Kind::mostPlayedCell: {
        QWidget* cell = MostPlayedHeroesData::heroCell(MostPlayedHeroModel::fromJson(Json{{"hero_id", heroId}, {"hero", "Hero"}}));
        column->addWidget(cell);
        s.picture = cell->findChild<HeroPortrait*>();
        break;
    }
    case Kind::explorerCard: {
        auto* card = new BenchmarkExplorer::HeroCard({heroId, 5, 50.0}, false, [] {});
        column->addWidget(card);
        s.picture = card->findChild<QWidget*>(QStringLiteral("hero-card-portrait"));
        break;
    }
    case Kind::roleCard: {
        // A slot far wider than the picture's shape: the cut is above and below.
        auto* card = new RiHeroCard(RiHeroTally{heroId, 4, 50.0});
        card->setFixedWidth(300);
        column->addWidget(card);
        s.picture = card->findChild<QWidget*>(QStringLiteral("ri-hero-picture"));
        break;
    }
    }
    s.window->show();
    return s;
}

// The centre and four points near the corners all show the host's picture (a placeholder's
// anti-aliased edge may match one of them by chance, never all five).
bool showsServedPicture(QWidget* picture) {
    const QImage shot = picture->grab().toImage();
    const int w = shot.width(), h = shot.height();
    for (const QPoint p : {QPoint(w / 2, h / 2), QPoint(w / 4, h / 4), QPoint(3 * w / 4, h / 4), QPoint(w / 4, 3 * h / 4), QPoint(3 * w / 4, 3 * h / 4)})
        if (!sourceAt(shot, p)) return false;
    return true;
}
}  // namespace

Q_DECLARE_METATYPE(Kind)

class HeroPicturesTest : public QObject {
    Q_OBJECT
    FakeBackend m_host;
    std::string m_picture = servedPicture();
    int m_status = 200;

    static std::string pathOf(qint64 heroId) { return QUrl(goalHeroImage(heroId)).path().toStdString(); }
    void serve(qint64 heroId) {
        m_host.route("GET", pathOf(heroId), [this](const FakeBackend::Request&) {
            FakeBackend::Reply r;
            r.status = m_status;
            r.contentType = "image/png";
            r.body = m_status == 200 ? m_picture : std::string("not here");
            return r;
        });
    }

private slots:
    void initTestCase() {
        // The whole table: its addresses name the public host, which the source rebases onto ours.
        HeroIconHelper::resetForTest();
        QCoro::waitFor(HeroIconHelper::initialize());
        QVERIFY(goalHeroImage(8).startsWith(QLatin1String("http")));
        PictureSourceConfig config;
        config.host = m_host.baseUrl();
        PictureSource::instance().configure(config);
    }
    void cleanupTestCase() {
        // No host for the classes after this one: their pictures stay placeholders.
        PictureSource::instance().configure(PictureSourceConfig{});
        HeroIconHelper::resetForTest();
    }
    void init() { m_status = 200; }

    void placeholderAtOnceThenTheCutPicture_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("heroId");
        QTest::newRow("goal tile, square") << Kind::goalTile << qint64(8);
        QTest::newRow("portrait dialog, large square") << Kind::portraitDialog << qint64(1);
        QTest::newRow("try-next entry, small square") << Kind::tryNextEntry << qint64(2);
        QTest::newRow("most-played cell, rounded square") << Kind::mostPlayedCell << qint64(5);
        QTest::newRow("explorer hero card, tall box") << Kind::explorerCard << qint64(6);
        QTest::newRow("role card, wide slot") << Kind::roleCard << qint64(7);
    }
    void placeholderAtOnceThenTheCutPicture() {
        QFETCH(Kind, kind);
        QFETCH(qint64, heroId);
        serve(heroId);
        const int before = m_host.count("GET", pathOf(heroId));
        Shown s = build(kind, heroId);
        QVERIFY(s.picture);
        // Before the host has answered: the placeholder, our monogram where the kind has one.
        QVERIFY(!showsServedPicture(s.picture));
        if (s.showsMonogram) QVERIFY(s.showsMonogram());

        QTRY_VERIFY_WITH_TIMEOUT(s.picture && showsServedPicture(s.picture), 10000);
        QCOMPARE(m_host.count("GET", pathOf(heroId)) - before, 1);
        if (s.showsMonogram) QVERIFY(!s.showsMonogram());

        const QImage shot = s.picture->grab().toImage();
        const int w = shot.width(), h = shot.height(), in = 3;
        // The whole box is the picture: nothing of a background shows at the edges.
        const QList<QPoint> probes{{in, in}, {w - 1 - in, in}, {in, h - 1 - in}, {w - 1 - in, h - 1 - in}, {w / 2, in}, {w / 2, h - 1 - in}};
        for (const QPoint& p : probes) QVERIFY2(sourceAt(shot, p), qPrintable(QStringLiteral("no picture at %1,%2").arg(p.x()).arg(p.y())));
        const QPointF centre = *sourceAt(shot, QPoint(w / 2, h / 2));
        const QPointF left = *sourceAt(shot, QPoint(in, h / 2)), right = *sourceAt(shot, QPoint(w - 1 - in, h / 2));
        const QPointF top = *sourceAt(shot, QPoint(w / 2, in)), bottom = *sourceAt(shot, QPoint(w / 2, h - 1 - in));
        // Centred across.
        QVERIFY2(std::abs(centre.x() - kPictureWidth / 2.0) <= 5, qPrintable(QString::number(centre.x())));
        // Not stretched: a widget pixel spans as much of the picture across as down.
        const double across = (right.x() - left.x()) / (w - 1 - 2 * in), down = (bottom.y() - top.y()) / (h - 1 - 2 * in);
        QVERIFY2(std::abs(across / down - 1) < 0.1, qPrintable(QStringLiteral("%1 across, %2 down").arg(across).arg(down)));
        // Cut, not squeezed: a box of another shape than the picture loses a part of it.
        const double shownWide = across * w, shownHigh = down * h;
        QVERIFY(shownWide < kPictureWidth - 4 || shownHigh < kPictureHeight - 4);
        // The face is kept: a cut above and below takes less off the top than off the bottom; a
        // box the picture's height fills shows its first row.
        const double offTop = top.y() - down * in, offBottom = kPictureHeight - (bottom.y() + down * in);
        if (shownHigh < kPictureHeight - 4) QVERIFY2(offTop < offBottom, qPrintable(QStringLiteral("%1 off the top, %2 off the bottom").arg(offTop).arg(offBottom)));
        else QVERIFY2(offTop <= 4, qPrintable(QString::number(offTop)));
        // Asked at the box's own device pixels, so nothing is scaled up from a smaller decode.
        const QSize pixels = (QSizeF(s.picture->size()) * s.picture->devicePixelRatioF()).toSize();
        QVERIFY(!PictureSource::instance().pixmap(goalHeroImage(heroId), pixels).isNull());
    }

    void aPictureTheHostCannotGiveLeavesTheMonogram() {
        m_status = 404;
        serve(9);
        QSignalSpy ready(&PictureSource::instance(), &PictureSource::pictureReady);
        Shown s = build(Kind::goalTile, 9);
        QVERIFY(s.showsMonogram());
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(ready.cbegin(), ready.cend(), [](const QList<QVariant>& a) { return !a.at(2).toBool(); }), 10000);
        QVERIFY(s.showsMonogram());
        QVERIFY(!showsServedPicture(s.picture));
    }
};

VEXARIN_TEST(HeroPicturesTest)
#include "tst_hero_pictures.moc"
