/*
 * Checks that the fonts compiled into the program are the ones Qt really draws with. The first
 * test asks Qt which family and weight it resolves for a request, so a silent substitute shows up.
 * The second opens a shipped file on its own and compares its tables and outlines with those of
 * the registered face. Both go through FontLoader::loadEmbeddedFonts first, because the families
 * have to be registered before Qt can match them by name.
 */
#include "test_registry.h"

#include "ui/theme/font_loader.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPainterPath>
#include <QRawFont>
#include <QTest>

// Every family the screens name is shipped and registered, in the four weights they use.
class FontFamiliesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyFamilyIsRegistered_data() {
        QTest::addColumn<QString>("family");
        QTest::newRow("body") << QString::fromLatin1(FontLoader::kBody);
        QTest::newRow("mono") << QString::fromLatin1(FontLoader::kMono);
        QTest::newRow("display") << QString::fromLatin1(FontLoader::kDisplay);
        QTest::newRow("roboto mono") << QString::fromLatin1(FontLoader::kRobotoMono);
    }
    // QFontInfo describes the font Qt matched, while QFont only repeats the request, so a family
    // that Qt had to replace fails here. Each row calls loadEmbeddedFonts again, so repeated calls
    // have to keep returning the full list.
    void everyFamilyIsRegistered() {
        QFETCH(QString, family);
        QVERIFY2(FontLoader::loadEmbeddedFonts().contains(family), qPrintable(FontLoader::loadEmbeddedFonts().join(", ")));
        for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
            QFont font(family);
            font.setWeight(weight);
            const QFontInfo shown(font);
            QCOMPARE(shown.family(), family);
            QCOMPARE(shown.weight(), int(weight));
        }
    }

    // The registered faces are read in place from the program's resources: what the font engine
    // reads of a face, in a face opened before and in one opened after, is the shipped file, table
    // for table, and its glyphs are the file's outlines.
    void facesReadAfterRegistrationAreTheShippedFiles_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("weight");
        QTest::newRow("geist regular") << "Geist-Regular.ttf" << QString::fromLatin1(FontLoader::kBody) << int(QFont::Normal);
        QTest::newRow("geist bold") << "Geist-Bold.ttf" << QString::fromLatin1(FontLoader::kBody) << int(QFont::Bold);
        QTest::newRow("geist mono medium") << "GeistMono-Medium.ttf" << QString::fromLatin1(FontLoader::kMono) << int(QFont::Medium);
        QTest::newRow("rajdhani semibold") << "Rajdhani-SemiBold.ttf" << QString::fromLatin1(FontLoader::kDisplay) << int(QFont::DemiBold);
        QTest::newRow("roboto mono bold") << "RobotoMono-Bold.ttf" << QString::fromLatin1(FontLoader::kRobotoMono) << int(QFont::Bold);
    }
    void facesReadAfterRegistrationAreTheShippedFiles() {
        QFETCH(QString, file);
        QFETCH(QString, family);
        QFETCH(int, weight);
        QVERIFY(FontLoader::loadEmbeddedFonts().contains(family));
        QFile shipped(QStringLiteral(":/fonts/") + file);
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        // A copy of its own, read whole, apart from the registered face.
        const QRawFont fromFile(shipped.readAll(), 40);
        QVERIFY(fromFile.isValid());
        QFont font(family);
        font.setWeight(QFont::Weight(weight));
        // Outlines are scaled to the pixel size, so this has to be the same 40 that fromFile was
        // built with, or the path comparison below would fail.
        font.setPixelSize(40);
        QFont opened(font);
        opened.setPixelSize(12);
        // The glyph lookup makes Qt use the face at 12 pixels before the 40 pixel one is
        // requested.
        QVERIFY(QRawFont::fromFont(opened).glyphIndexesForString(QStringLiteral("x")).size() == 1);
        const QRawFont registered = QRawFont::fromFont(font);
        QVERIFY(registered.isValid());
        QCOMPARE(registered.familyName(), fromFile.familyName());
        for (const char* table : {"head", "cmap", "hmtx", "glyf", "GPOS"})
            QVERIFY2(registered.fontTable(table) == fromFile.fontTable(table), table);
        const QString text = QStringLiteral("Vexarin GPM 0123456789 ragequit");
        const QList<quint32> glyphs = registered.glyphIndexesForString(text);
        QCOMPARE(glyphs, fromFile.glyphIndexesForString(text));
        // glyphIndexesForString maps characters without shaping them, so glyph i belongs to
        // character i of this text and both can share the index. The spaces are exempt from the
        // last check because they have no outline.
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const QPainterPath drawn = registered.pathForGlyph(glyphs.at(i));
            QVERIFY(drawn == fromFile.pathForGlyph(glyphs.at(i)));
            if (!text.at(i).isSpace()) QVERIFY(!drawn.isEmpty());
        }
    }
};
VEXARIN_TEST(FontFamiliesTest)

#include "tst_font_families.moc"
