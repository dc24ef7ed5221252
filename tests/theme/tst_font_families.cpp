#include "test_registry.h"

#include "ui/theme/font_loader.h"

#include <QFontDatabase>
#include <QFontInfo>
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
};
VEXARIN_TEST(FontFamiliesTest)

#include "tst_font_families.moc"
