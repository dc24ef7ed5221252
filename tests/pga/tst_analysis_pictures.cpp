/*
 * Checks how portraits and item tiles go from a placeholder to a picture fetched from a fake host,
 * how square portraits crop it, where a fallback background is decoded, and how items are named.
 * Set-up writes small hero and item tables to a temporary folder and loads them into the shared
 * lookup helpers; before each run the shared picture source is pointed at the fake host again. The
 * tests build widgets, most of them through make(), wait for the event loop to deliver a result,
 * then compare widget state and grabbed pixels. The helpers and the picture source outlive the
 * test object, so the final clean-up resets them.
 */
#include "test_registry.h"

#include "core/json/json_read.h"
#include "core/utils/icon_helpers.h"
#include "decode_threads.h"
#include "fake_picture_host.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/match_history/game_history_rows.h"
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/pga/pga_item_tile.h"
#include "ui/pictures/hero_cover.h"
#include "ui/pictures/picture_fetch.h"
#include "ui/pictures/picture_source.h"

#include <QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

// False when the file cannot be opened or nothing is written. The file closes as the function
// returns, so a caller may hand the path to a reader straight away.
bool writeJson(const QString& path, const Json& value) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray::fromStdString(value.dump())) > 0;
}

// Notes whether the widget was painted, by its own update, while it had its picture.
class PaintWatch : public QObject {
public:
    // A filter sees the paint event before the widget handles it, so hasPicture is asked for the
    // state that this very paint will draw from. The callback must stay valid as long as the
    // widget can be painted.
    PaintWatch(QWidget* w, std::function<bool()> hasPicture) : m_hasPicture(std::move(hasPicture)) { w->installEventFilter(this); }
    bool paintedWithPicture = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && m_hasPicture()) paintedWithPicture = true;
        // False lets the event go on to the widget; true would swallow the paint and leave nothing
        // to compare.
        return false;
    }

private:
    std::function<bool()> m_hasPicture;
};

// One of the widgets under test with the two things the test reads of it.
struct Subject {
    // Owned by the parent given to make(). Both callbacks hold the same bare pointer, so a Subject
    // must not be used once that parent is gone.
    QWidget* widget = nullptr;
    std::function<bool()> hasPicture;
    std::function<bool()> showsPlaceholder;  // the placeholder or our drawing, shown at once
};
}  // namespace

class AnalysisPicturesTest : public QObject {
    Q_OBJECT
    FakePictureHost m_host;
    QTemporaryDir m_dir;

    // Builds the widget a row names. The text must match exactly, since any other kind falls
    // through to the hero portrait. Only the two square portraits use size; the item tile and the
    // debrief portrait have fixed arguments. Each widget asks for hero 1 or item 116, the entries
    // whose pictures init() and the tests switch on the host.
    Subject make(const QString& kind, QWidget* parent, double size = 68) {
        Subject s;
        if (kind == QLatin1String("item tile")) {
            auto* t = new PgaV3ItemTile(QStringLiteral("black_king_bar"), 900, 116, 1, parent);
            s = {t, [t] { return t->showsImage(); }, [t] { return t->showsPlaceholder(); }};
        } else if (kind == QLatin1String("debrief portrait")) {
            auto* p = new PgaV3HeroPortrait(QStringLiteral("Anti-Mage"), 1, 72, parent);
            s = {p, [p] { return p->showsImage(); }, [p] { return p->showsMonogram(); }};
        } else if (kind == QLatin1String("history portrait")) {
            auto* p = new PortraitBlock(1, true, size, parent);
            // Here and for the hero portrait the picture is read as the absence of the
            // placeholder, so the two answers are always opposite. The tile and the debrief
            // portrait are asked two separate questions.
            s = {p, [p] { return !p->showsFallback(); }, [p] { return p->showsFallback(); }};
        } else {
            // The focus point is the one squarePortraitsCutTheWidePicture hands to coverSource;
            // change both together or the expected cut moves away from the drawn one.
            auto* p = new HeroPortrait(heroPictureAddress(1), size, std::nullopt, QPointF(0, -0.6), parent);
            s = {p, [p] { return !p->showsPlaceholder(); }, [p] { return p->showsPlaceholder(); }};
        }
        return s;
    }

private Q_SLOTS:
    void initTestCase() {
        // A failure here makes Qt Test skip all the test functions, so none of them runs without a
        // host or a folder for the tables.
        QVERIFY(m_host.port() > 0);
        QVERIFY(m_dir.isValid());
        // Tables as the shipped ones read: pictures on the public host, our drawings as placeholders.
        const QString heroes = m_dir.filePath(QStringLiteral("heroes.json"));
        QVERIFY(writeJson(heroes, Json::array({{{"hero_id", 1},
                                                {"hero_name", "Anti-Mage"},
                                                {"hero_icon_path", FakePictureHost::publicUrlOf("heroes", "antimage").toStdString()},
                                                {"hero_placeholder_path", "assets/lookups/heroes/antimage.svg"}}})));
        const QString items = m_dir.filePath(QStringLiteral("items.json"));
        QVERIFY(writeJson(items, Json{{"116",
                                       {{"name", "Black King Bar"},
                                        {"key", "black_king_bar"},
                                        {"icon_url", FakePictureHost::publicUrlOf("items", "black_king_bar").toStdString()},
                                        {"placeholder_path", "assets/lookups/items/black_king_bar.svg"}}},
                                      {"1",
                                       {{"name", "Blink Dagger"},
                                        {"key", "blink"},
                                        {"icon_url", FakePictureHost::publicUrlOf("items", "blink").toStdString()},
                                        {"placeholder_path", "assets/lookups/items/blink.svg"}}}}));
        // Reset first, so that tables loaded earlier in the same process do not stand in for
        // these. waitFor then runs an event loop until each load is done, and the tests can look
        // names up at once.
        HeroIconHelper::resetForTest();
        KeyItemHelper::resetForTest();
        QCoro::waitFor(HeroIconHelper::initialize(heroes));
        QCoro::waitFor(KeyItemHelper::initialize(items));
    }

    void cleanupTestCase() {
        HeroIconHelper::resetForTest();
        KeyItemHelper::resetForTest();
        // The source is shared by the whole process while m_host goes with this object, so the
        // host's address must not stay configured.
        PictureSource::instance().configure(PictureSourceConfig{});
    }

    // Each run starts afresh: nothing in memory, nothing remembered as failed.
    void init() {
        // Qt Test calls init() before every data row, and a "picture missing" row leaves both
        // paths answering not found.
        m_host.setMode(FakePictureHost::pathOf("heroes", "antimage"), FakePictureHost::Mode::picture);
        m_host.setMode(FakePictureHost::pathOf("items", "black_king_bar"), FakePictureHost::Mode::picture);
        PictureSourceConfig config;
        config.host = m_host.baseUrl();
        PictureSource::instance().configure(config);
    }

    // Four kinds, each with the picture served and missing, make eight rows.
    void placeholderAtOnceThenPicture_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("served");
        for (const char* kind : {"item tile", "debrief portrait", "history portrait", "hero portrait"}) {
            QTest::addRow("%s, picture served", kind) << QString::fromLatin1(kind) << true;
            QTest::addRow("%s, picture missing", kind) << QString::fromLatin1(kind) << false;
        }
    }
    void placeholderAtOnceThenPicture() {
        QFETCH(QString, kind);
        QFETCH(bool, served);
        const FakePictureHost::Mode mode = served ? FakePictureHost::Mode::picture : FakePictureHost::Mode::notFound;
        // Set before the widget exists, so that its first request already meets the chosen answer.
        // The row does not say which of the two paths its kind asks for, so both are switched.
        m_host.setMode(FakePictureHost::pathOf("heroes", "antimage"), mode);
        m_host.setMode(FakePictureHost::pathOf("items", "black_king_bar"), mode);
        QWidget window;
        window.resize(300, 200);
        // Listening starts before make(), so a reply to a request made during construction is not
        // missed.
        QSignalSpy ready(&PictureSource::instance(), &PictureSource::pictureReady);
        const Subject s = make(kind, &window);
        s.widget->move(20, 20);
        // Before anything has come back from the host, the placeholder is there.
        QVERIFY(!s.hasPicture());
        QVERIFY(s.showsPlaceholder());
        PaintWatch watch(s.widget, s.hasPicture);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage before = s.widget->grab().toImage();
        // wait() counts only signals that arrive while it waits. One delivered earlier, while the
        // window was being exposed, makes it return false, and the second half accepts that one.
        QVERIFY(ready.wait(5000) || !ready.isEmpty());
        if (!served) {
            // The third argument of the signal tells whether the picture came; a missing one must
            // still be reported, with false.
            QVERIFY(!ready.constFirst().at(2).toBool());
            QVERIFY(!s.hasPicture());
            QVERIFY(s.showsPlaceholder());
            // A failed fetch must leave the drawing exactly as it was, pixel for pixel.
            QCOMPARE(s.widget->grab().toImage(), before);
            return;
        }
        // The recorded signal does not prove that the widget has taken the picture or painted it,
        // so both are polled.
        QTRY_VERIFY(s.hasPicture());
        // The widget repainted itself when the picture came, and shows it instead of the placeholder.
        QTRY_VERIFY(watch.paintedWithPicture);
        QVERIFY(!s.showsPlaceholder());
        // This grab must come after the watch has been checked: grab() itself sends the widget a
        // paint event, which would count as a repaint of its own.
        QVERIFY(s.widget->grab().toImage() != before);
    }

    // A square portrait shows the middle of the host's wide picture, cut at the sides with the face
    // kept, never the whole picture squeezed into the square.
    void squarePortraitsCutTheWidePicture_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("size");
        QTest::newRow("hero portrait 28") << "hero portrait" << 28.0;
        QTest::newRow("hero portrait 140") << "hero portrait" << 140.0;
        QTest::newRow("history portrait 40") << "history portrait" << 40.0;
    }
    void squarePortraitsCutTheWidePicture() {
        QFETCH(QString, kind);
        QFETCH(double, size);
        QWidget window;
        window.resize(300, 300);
        const Subject s = make(kind, &window, size);
        s.widget->move(10, 10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(s.hasPicture());
        const QImage shown = s.widget->grab().toImage();
        const QImage picture = m_host.pictureOf(FakePictureHost::pathOf("heroes", "antimage"));
        const QSizeF box(s.widget->size());
        // One scale has to serve both directions: a square box needs a square cut, or the picture
        // would be squeezed.
        QCOMPARE(box.width(), box.height());
        const QRectF cut = HeroCover::coverSource(QSizeF(picture.size()), box, QPointF(0, -0.6));
        QCOMPARE(cut.width(), cut.height());
        // Away from the side's leaf (top left) and the name written across the middle.
        const int side = int(box.width());
        // Maps the centre of a shown pixel back into the cut. With a box of 40 the first point is
        // (36, 3); were the cut 80 wide, x would be 36.5 * 80 / 40 = 73 pixels from its left edge.
        for (const QPoint at : {QPoint(side - 4, 3), QPoint(3, side - 4)}) {
            const QColor want = picture.pixelColor(int(cut.x() + (at.x() + 0.5) * cut.width() / box.width()),
                                                   int(cut.y() + (at.y() + 0.5) * cut.height() / box.height()));
            const QColor got = shown.pixelColor(at);
            const int off = std::max({std::abs(want.red() - got.red()), std::abs(want.green() - got.green()), std::abs(want.blue() - got.blue())});
            // Up to 8 levels per channel are allowed, as a scaled pixel blends its neighbours and
            // is not an exact copy of one.
            QVERIFY2(off <= 8, qPrintable(QStringLiteral("at %1,%2: %3 shown, %4 in the picture").arg(at.x()).arg(at.y()).arg(got.name(), want.name())));
        }
    }

    // A hero the table does not know shows the bundled background, decoded away from the UI thread:
    // the fallback square until it arrives, then the pixels a block shows when the picture is
    // already in memory.
    void anUnknownHeroShowsTheBackgroundDecodedOffTheUiThread() {
        // Created before the first block, so that a decode started by its constructor is seen too.
        const DecodeThreads watch;
        QWidget window;
        window.resize(300, 200);
        auto* first = new PortraitBlock(9999, true, 40, &window);
        // Sized before the first grab: images of different sizes are never equal, so a later
        // resize would make the comparison below pass whatever was drawn.
        first->adjustSize();
        first->move(20, 20);
        // Drawn before the event loop runs again: the decode cannot have been handed over yet.
        QVERIFY(first->showsFallback());
        const QImage fallback = first->grab().toImage();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(!first->showsFallback(), 10000);
        const QImage arrived = first->grab().toImage();
        QVERIFY(arrived != fallback);

        auto* second = new PortraitBlock(9999, true, 40, &window);
        second->move(120, 20);
        second->show();
        // No event loop has run since the block was made, so the background can only have come
        // from memory.
        QVERIFY(!second->showsFallback());
        QCOMPARE(second->grab().toImage(), arrived);
        const QList<QThread*> decoders = watch.seen();
        // Two blocks, yet a single decoding thread, and not the one this test and the widgets run
        // on.
        QCOMPARE(decoders.size(), 1);
        QVERIFY(decoders.constFirst() != QThread::currentThread());
    }

    // Items the analysis names by key read by their names; the initials come from the name too.
    void itemsByTheirNames_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("initials");
        QTest::newRow("key") << "black_king_bar" << "Black King Bar" << "BK";
        QTest::newRow("key with prefix") << "item_blink" << "Blink Dagger" << "BD";
        QTest::newRow("display name") << "blink dagger" << "Blink Dagger" << "BD";
        // Not in items.json, so the name is made from the key: the prefix goes, underscores become
        // spaces and the first letter is raised. The initials are capitals even though "cape" is
        // not.
        QTest::newRow("unknown key") << "item_glimmer_cape" << "Glimmer cape" << "GC";
    }
    void itemsByTheirNames() {
        QFETCH(QString, given);
        QFETCH(QString, shown);
        QFETCH(QString, initials);
        QWidget window;
        window.resize(300, 200);
        // The 0 stands where make() passes 116 and matches no entry of items.json, so the name has
        // to be found from the given text.
        auto* tile = new PgaV3ItemTile(given, 754, 0, 1, &window);
        tile->move(100, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(tile->displayName(), shown);
        QCOMPARE(tile->accessibleName(), shown);
        QCOMPARE(tile->initials(), initials);
        // Opens the tip directly, without a hover; it must come before tip() is read.
        tile->showTipNow();
        QVERIFY(tile->tip());
        QCOMPARE(qobject_cast<PgaItemTip*>(tile->tip())->name(), shown);
    }
};

VEXARIN_TEST(AnalysisPicturesTest)
#include "tst_analysis_pictures.moc"
